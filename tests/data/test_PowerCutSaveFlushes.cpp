// What a save with attachments has on the disk when its transaction commits, seen through the
// program's one flushing routine: every file the commit names, under its name in the attachment
// folder, and the list of the save's files with the name of its staging folder. A power cut at
// any moment after the commit thus finds every file of the claim whole, in its place; one before
// it finds the list that lets the next start take them back.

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

// The files a commit refers to and the save's list, with what of each is not on the disk.
struct CommitWatch {
    const FlushRecorder *flushes = nullptr;
    QString myFile;
    int commits = 0;
    QStringList placed;
    QStringList staged;
    QStringList notOnDisk;

    void check()
    {
        ++commits;
        for (const QString &name : FilesIn(myFile)) {
            placed << name;
            checkFile(myFile + "/" + name);
        }
        QDirIterator it(myFile, {".staging-*"}, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
        while (it.hasNext()) {
            const QString staging = it.next();
            checkName(staging);
            checkFile(staging + "/list.json");
            staged << FilesIn(staging + "/files");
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
    EXPECT_EQ(watch.placed, placed);
    EXPECT_EQ(watch.staged, QStringList());
    EXPECT_EQ(watch.notOnDisk, QStringList());
    EXPECT_EQ(FilesIn(myFile()), placed);
    EXPECT_EQ(QDir(myFile()).entryList({".staging-*"}, QDir::Dirs | QDir::Hidden), QStringList());
}

} // namespace
