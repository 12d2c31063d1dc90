// What a save with attachments has on the disk when its transaction commits, seen through the
// program's one flushing routine: every file the commit names, the list of the staged files, and
// the names of all of them in their folders, up to the attachment folder; after the commit the
// attachment folder holds the placed files' names on the disk. A power cut at any moment after
// the commit thus finds every file of the claim whole, in its place or in the staging folder the
// next start completes.

#include "FileContents.h"
#include "FlushRecorder.h"
#include "SaveFixtures.h"

#include "data/SqlFunctions.h"

#include <QDirIterator>
#include <QImage>

#include <sqlite3.h>

namespace
{

using namespace savetest;

// The staged entries a commit refers to, with what of each is not on the disk.
struct CommitWatch {
    const FlushRecorder *flushes = nullptr;
    QString myFile;
    int commits = 0;
    QStringList staged;
    QStringList notOnDisk;

    void check()
    {
        ++commits;
        QDirIterator it(myFile, {".staging-*"}, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
        while (it.hasNext()) {
            const QString staging = it.next();
            checkName(staging);
            checkName(staging + "/files");
            checkFile(staging + "/list.json");
            for (const QString &name : FilesIn(staging + "/files")) {
                staged << name;
                checkFile(staging + "/files/" + name);
            }
        }
    }
    void checkName(const QString &path)
    {
        if (!flushes->nameOnDisk(path))
            notOnDisk << QDir(myFile).relativeFilePath(path) + " (its name)";
    }
    void checkFile(const QString &path)
    {
        checkName(path);
        if (!flushes->fileOnDisk(path))
            notOnDisk << QDir(myFile).relativeFilePath(path) + " (its content)";
    }
};

class PowerCutSaveFlushes : public SaveEngineTest
{
  protected:
    QString myFile() const { return folder.file("MyFile"); }

    // Runs the save with the commit watched on this thread's kept connection, which the save
    // engine borrows.
    QJsonObject saveWatched(const QJsonObject &request, CommitWatch &watch)
    {
        sqlite3 *handle = nullptr;
        {
            DbConnection conn(DataConnectionDefName);
            handle = SqliteHandle(conn.db());
        }
        const auto onCommit = [](void *watch) {
            static_cast<CommitWatch *>(watch)->check();
            return 0;
        };
        sqlite3_commit_hook(handle, onCommit, &watch);
        const QJsonObject reply = SaveEngine(request);
        sqlite3_commit_hook(handle, nullptr, nullptr);
        return reply;
    }
};

TEST_F(PowerCutSaveFlushes, EverythingACommitNamesIsOnTheDiskBeforeItCommits)
{
    QDir().mkpath(folder.file("source"));
    QImage picture(160, 120, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    ASSERT_TRUE(picture.save(folder.file("source/pic.png"), "PNG"));
    WriteFile(folder.file("source/doc.pdf"), QByteArray(64 * 1024, 'd'));
    QJsonObject request = claimRequest(1);
    request["d_tbcnt"] = 0;
    request["picfilecnt"] = 2;
    request["picfiledata0"] = attachmentEntry(1, "pic.png", folder.file("source/pic.png"));
    request["picfiledata1"] = attachmentEntry(0, "doc.pdf", folder.file("source/doc.pdf"));

    const FlushRecorder flushes;
    CommitWatch watch{&flushes, myFile()};
    const QJsonObject reply = saveWatched(request, watch);

    ASSERT_EQ(reply["msg"].toString(), "");
    ASSERT_EQ(watch.commits, 1);
    QStringList placed{"doc.pdf", "l_pic.png", "m_pic.png", "pic.png", "s_pic.png", "u_pic.png"};
    watch.staged.sort();
    EXPECT_EQ(watch.staged, placed);
    EXPECT_EQ(watch.notOnDisk, QStringList());
    // Placed: the new names are on the disk before the staging folder that holds the files goes.
    EXPECT_EQ(FilesIn(myFile()), placed);
    for (const QString &name : placed)
        EXPECT_TRUE(flushes.nameOnDisk(myFile() + "/" + name)) << name.toStdString();
}

} // namespace
