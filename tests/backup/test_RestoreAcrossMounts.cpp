// A restore whose Print or whose work folder is reached through a bind mount of a folder of the
// same disk (as an administrator mounts a share's data folder): both report one device, the system
// renames nothing between the two mounts, and the restore goes through all the same.

#include "BackupFixtures.h"
#include "BindMount.h"
#include "FileModes.h"

#include "backup/BackupFiles.h"
#include "backup/RestoreEngine.h"
#include "common/Folders.h"

#include <QDirIterator>

#include <memory>

#include <sys/stat.h>

namespace
{

class RestoreAcrossMounts : public BackupTest
{
  protected:
    // An archive as a backup writes it: the data with a marker row, and two styles.
    void makeBackup(const QString &archive)
    {
        folder.execData("insert into aa_unit(unitid,name) values(999,'restored')");
        const QString copy = folder.file("copy.bak");
        ASSERT_EQ(CopyDatabaseFile(folder.dataFile(), copy), "");
        folder.execData("delete from aa_unit where unitid=999");
        MakeTestZip(archive, {{"16.1_管理员_手动备份_20250301180000_data.bak", ReadTestFile(copy)},
                              {"Print/ss_expense_y1.fr3", TestStyle("new")},
                              {"Print/b.fr3", TestStyle("b")}});
    }
    QString liveMarker() const
    {
        DbConnection conn(DataConnectionDefName);
        const auto v = conn.scalar("select name from aa_unit where unitid=999");
        return v ? v->toString() : QString();
    }
    // Whatever a restore staged or copied on the way: temporary files and staging folders.
    QStringList workLeftovers() const
    {
        QStringList found;
        QDirIterator it(folder.path(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString name = QFileInfo(it.next()).fileName();
            if (name.contains(".part-") || name.startsWith(".restore-"))
                found << it.filePath();
        }
        return found;
    }
};

TEST_F(RestoreAcrossMounts, StylesArriveThroughABindMountOfTheSameDisk)
{
    struct Case {
        const char *label;
        const char *mounted; // the folder reached through the bind mount, "" for none
    };
    const Case cases[] = {
        {"no mount", ""},
        {"Print through a bind mount", "Print"},
        {"the restore's work folder through a bind mount", "T_Zip"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        RemoveFolderTree(folder.file("Print"));
        RemoveFolderTree(folder.file("T_Zip"));
        std::unique_ptr<BindMount> mount;
        if (*c.mounted) {
            mount = std::make_unique<BindMount>(folder.file(QString("disk-") + c.mounted),
                                                folder.file(c.mounted));
            if (!mount->mounted())
                GTEST_SKIP() << "only a process that may mount (root) makes a bind mount";
            struct stat inside {
            };
            struct stat beside {
            };
            ASSERT_EQ(::stat(QFile::encodeName(folder.file(c.mounted)).constData(), &inside), 0);
            ASSERT_EQ(::stat(QFile::encodeName(folder.path()).constData(), &beside), 0);
            ASSERT_EQ(inside.st_dev, beside.st_dev) << "one disk, two mounts";
        }
        WriteTestFile(folder.file("Print/ss_expense_y1.fr3"), TestStyle("old"));
        makeBackup(folder.file("b.zip"));
        const BackupVerification v = VerifyBackupFile(folder.file("b.zip"));
        ASSERT_EQ(v.failure, "");
        ASSERT_EQ(v.entries.size(), 3);

        EXPECT_EQ(RestoreCheckedFiles(v.entries), "");
        EXPECT_EQ(liveMarker(), "restored");
        EXPECT_EQ(ReadTestFile(folder.file("Print/ss_expense_y1.fr3")), TestStyle("new"));
        EXPECT_EQ(ReadTestFile(folder.file("Print/b.fr3")), TestStyle("b"));
        EXPECT_EQ(ModeOf(folder.file("Print/b.fr3")), 0600);
        EXPECT_EQ(workLeftovers(), QStringList());
        EXPECT_FALSE(QFileInfo::exists(folder.file("T_PartFiles")));
        folder.execData("delete from aa_unit where unitid=999");
    }
}

} // namespace
