// A program folder a group shares, updated from the version that kept a member's work folders in
// it ("T_Zip-<his id>", "T_PartFiles-<his id>", "T_Backups-<his id>", or the plain name where the
// folder was his): at his first start the member's program removes what the notes there say a
// killed copy left, carries his record of written backups over, and removes his old folders;
// another member's folders of those names, and a link, stay as they were.
#include "ProgramFolder.h"
#include "SharedInstallation.h"

#include "app/StartupChecks.h"
#include "backup/BackupRun.h"
#include "common/Clock.h"
#include "common/Globals.h"
#include "data/Connections.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace
{

class SharedInstallationUpdatedShare : public GroupShareTest
{
  protected:
    void setUpShare() override { ASSERT_TRUE(ShareAsInstalled(folder.path())); }

    // A folder of the member's in the share as the earlier version made it: his, 0700.
    QString oldFolder(const QString &name, uid_t member) const
    {
        const QString path = folder.file(name);
        EXPECT_TRUE(QDir().mkpath(path));
        give(path, member, 0700);
        return path;
    }
    // A file of the member's, 0660 as the share's files are.
    QString fileOf(const QString &path, uid_t member, const QByteArray &bytes) const
    {
        WriteFile(path, bytes);
        give(path, member, 0660);
        return path;
    }
    // A temporary file of a write the member's earlier program was killed in, and its note in the
    // notes' folder given, as that program named it: "<id>@<its path>".
    QString interruptedWrite(const QString &notes, uid_t member, const QString &id) const
    {
        const QString part = fileOf(folder.file("config.ini.part-" + id), member, "half");
        const QString name = id + "@" + QString(part).replace("%", "%25").replace("/", "%2F");
        fileOf(notes + "/" + name, member, QFile::encodeName(part));
        return part;
    }
    // The member's record of one archive he wrote, in the folder given.
    void recordOf(const QString &records, uid_t member, const QString &archive,
                  const QString &written) const
    {
        struct stat info {
        };
        ASSERT_EQ(::stat(QFile::encodeName(archive).constData(), &info), 0);
        const QJsonObject entry{{"path", archive},
                                {"device", QString::number(quint64(info.st_dev))},
                                {"inode", QString::number(quint64(info.st_ino))},
                                {"written", written}};
        fileOf(records + "/archives.json", member,
               QJsonDocument(QJsonObject{{"archives", QJsonArray{entry}}}).toJson());
    }
    static void give(const QString &path, uid_t member, mode_t mode)
    {
        const QByteArray raw = QFile::encodeName(path);
        EXPECT_EQ(::chown(raw.constData(), member, SharedGroupId), 0) << raw.constData();
        EXPECT_EQ(::chmod(raw.constData(), mode), 0) << raw.constData();
    }
    // What stands under the names: each entry's owner, group and mode, and a file's bytes.
    QStringList stateOf(const QStringList &paths) const
    {
        QStringList state;
        for (const QString &path : paths)
            state << path + " " + OwnerGroupMode(path) + " " +
                         (QFileInfo(path).isFile() ? QString::fromUtf8(BytesOf(path)) : "");
        return state;
    }

    ProgramFolder folder;
};

// B's earlier program left an interrupted write noted in T_PartFiles-<B>, a manual backup in his
// record in T_Backups-<B>, and T_Zip-<B> and T_Img (his, as he ran first there). A's folders of
// the same kinds, T_Zip (his, he ran first), T_PartFiles-<A> with a note of his own and
// T_Backups-<A>, and A's link Tmp-<B> to a folder of B's own outside the share, are A's affair,
// and so is a file of A's in B's T_Act-<B>.
TEST_F(SharedInstallationUpdatedShare, AMembersFirstStartTakesOverWhatHisEarlierVersionLeft)
{
    const QString b = QString::number(MemberB);
    const QString a = QString::number(MemberA);
    const QString bNotes = oldFolder("T_PartFiles-" + b, MemberB);
    const QString bPart = interruptedWrite(bNotes, MemberB, "0123456789ab");
    oldFolder("T_Zip-" + b, MemberB);
    fileOf(folder.file("T_Zip-" + b + "/backup.bak"), MemberB, "copy of the data");
    oldFolder("T_Img", MemberB);
    const QString manual = oldFolder("手动备份", MemberB);
    const QString archive = fileOf(manual + "/old.zip", MemberB, "an archive B wrote");
    recordOf(oldFolder("T_Backups-" + b, MemberB), MemberB, archive, "2025-01-02 18:00:00");
    folder.execData("insert into xt_baklog(baklogid,accountname,bakdate,bakfile,operator) "
                    "values(1,'手动备份','2025-01-02 18:00:00','" +
                    archive + "','管理员')");

    const QString aNotes = oldFolder("T_PartFiles-" + a, MemberA);
    const QString aPart = interruptedWrite(aNotes, MemberA, "aaaaaaaaaaaa");
    oldFolder("T_Zip", MemberA);
    fileOf(folder.file("T_Zip/backup.bak"), MemberA, "A's copy of the data");
    const QString aRecords = oldFolder("T_Backups-" + a, MemberA);
    recordOf(aRecords, MemberA, archive, "2025-01-02 18:00:00");
    // A folder of B's in which something is A's stays whole.
    const QString mixed = oldFolder("T_Act-" + b, MemberB);
    fileOf(mixed + "/a.jpg", MemberA, "A's picture");
    MemberHome bHome(MemberB);
    const QString bOwn = bHome.privateFile("keep/work.doc", "B's work");
    PutLinkOf(MemberA, folder.file("Tmp-" + b), bHome.path() + "/keep");
    const QStringList othersPaths = {folder.file("T_Zip"),
                                     folder.file("T_Zip/backup.bak"),
                                     aNotes,
                                     aPart,
                                     aRecords,
                                     aRecords + "/archives.json",
                                     mixed,
                                     mixed + "/a.jpg",
                                     bOwn};
    const QStringList others = stateOf(othersPaths);

    // His start, then an expiry that removes the backups older than 30 days.
    ExpectChildSucceeded(RunAsGroupMember(MemberB, [] {
        SetFixedNow(QDateTime(QDate(2025, 3, 14), QTime(9, 30)));
        RemoveInterruptedWorkLeftovers();
        RemoveExpiredBackups(30);
        return 0;
    }));

    EXPECT_FALSE(QFileInfo::exists(bPart));
    EXPECT_FALSE(QFileInfo::exists(archive)) << folder.errorLogText().toStdString();
    DbConnection conn(DataConnectionDefName);
    EXPECT_EQ(conn.scalarInt("select count(*) from xt_baklog"), 0);
    for (const QString &name :
         {"T_PartFiles-" + b, "T_Zip-" + b, "T_Backups-" + b, QString("T_Img")})
        EXPECT_FALSE(QFileInfo::exists(folder.file(name))) << name.toStdString();
    EXPECT_EQ(stateOf(othersPaths), others);
    EXPECT_TRUE(QFileInfo(folder.file("Tmp-" + b)).isSymLink());
    EXPECT_EQ(BytesOf(bOwn), "B's work");
}

} // namespace
