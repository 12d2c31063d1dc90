// Power cuts during saves with attachments. Emulated exactly: the program folder lies on an ext4
// file system of its own on a loop device, a saving process stops itself at a chosen moment of a
// save, the disk is copied as it stands (what only the page cache held is not in the copy, as at
// a cut), and a start runs on the copy. Every claim the copy holds keeps every file its rows
// name, whole, and nothing of the program's unfinished work is left: no file of a claim the copy
// does not hold either.

#include "FileContents.h"
#include "LoopDisk.h"

#include <QDirIterator>
#include <QImage>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>

namespace
{

constexpr int DiskMegabytes = 64;

// True once the process is stopped by a signal ('T' in its status line).
bool isStopped(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    const qsizetype end = line.lastIndexOf(')');
    return end >= 0 && end + 2 < line.size() && line.at(end + 2) == 'T';
}

// What a start keeps of the program folder on the disk after the cut.
struct Kept {
    int claims = 0;
    int filesNamed = 0;
    QStringList emptyFiles;
    QStringList missingFiles;
    QStringList wrongFiles;   // not the source's bytes
    QStringList unnamedFiles; // in the attachment folder, named by no row
    QStringList leftovers;    // staging folders, notes, temporary files
};

class PowerCutAttachments : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        QImage picture(320, 240, QImage::Format_RGB32);
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                picture.setPixel(x, y, qRgb(x & 255, y & 255, (x ^ y) & 255));
        ASSERT_TRUE(picture.save(sources.filePath("pic.png"), "PNG"));
        WriteFile(sources.filePath("doc.pdf"), QByteArray(256 * 1024, 'd'));
    }

    // A program folder as the build leaves it, on the disk.
    static bool installOn(const LoopDisk &disk)
    {
        const QDir built(QStringLiteral(QV_PROGRAM_DIR));
        if (!QDir().mkpath(disk.file("program")))
            return false;
        for (const QString &name : built.entryList({"*.db", "config.ini"}, QDir::Files))
            if (!QFile::copy(built.filePath(name), disk.file("program/" + name)))
                return false;
        return disk.settle();
    }

    // Runs the saving process until it stops at the moment, then takes the disk as the cut
    // leaves it. Answers the saves it reported.
    int saveUntilCut(LoopDisk &disk, const char *moment, int save)
    {
        QProcess writer;
        writer.start(
            QStringLiteral(QV_SAVE_UNTIL_KILLED),
            {disk.file("program"), sources.path(), "--stop-at", moment, QString::number(save)});
        EXPECT_TRUE(writer.waitForStarted(10000));
        QByteArray out;
        while (!out.contains("stopped\n") && writer.state() == QProcess::Running)
            if (writer.waitForReadyRead(60000))
                out += writer.readAllStandardOutput();
            else
                break;
        EXPECT_TRUE(out.contains("stopped\n"))
            << out.toStdString() << writer.readAllStandardError().toStdString();
        while (writer.state() == QProcess::Running && !isStopped(writer.processId()))
            QThread::msleep(1);
        EXPECT_TRUE(disk.takeCut());
        writer.kill();
        writer.waitForFinished(10000);
        return int(out.count('\n')) - 1;
    }

    // Runs a start on the program folder of the disk.
    static void start(const LoopDisk &disk)
    {
        QProcess program;
        program.start(QStringLiteral(QV_SAVE_UNTIL_KILLED), {disk.file("program"), "--start"});
        ASSERT_TRUE(program.waitForFinished(60000));
        ASSERT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
    }

    Kept whatIsKept(const QString &program) const
    {
        Kept kept;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "power-cut-copy");
            db.setDatabaseName(program + "/TP_datacfg16.1.db");
            EXPECT_TRUE(db.open());
            QSqlQuery claims("select count(*) from ss_sale", db);
            kept.claims = claims.next() ? claims.value(0).toInt() : -1;
            QSqlQuery names("select filename from aa_picfile", db);
            QStringList named;
            while (names.next())
                named << checkFiles(program + "/MyFile/", names.value(0).toString(), kept);
            for (const QString &file : FilesIn(program + "/MyFile"))
                if (!named.contains(file))
                    kept.unnamedFiles << file;
        }
        QSqlDatabase::removeDatabase("power-cut-copy");
        QDirIterator it(program,
                        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString name = QFileInfo(it.next()).fileName();
            if (name.startsWith(".staging-") || name.startsWith("T_PartFiles") ||
                name.contains(".part-"))
                kept.leftovers << QDir(program).relativeFilePath(it.filePath());
        }
        return kept;
    }

    // The stored file of an attachment row and, for a picture, the pictures made from it; answers
    // their names.
    QStringList checkFiles(const QString &myFile, const QString &storedName, Kept &kept) const
    {
        const bool picture = storedName.endsWith(".png");
        QStringList names{storedName};
        if (picture)
            names << "u_" + storedName << "l_" + storedName << "s_" + storedName
                  << "m_" + storedName;
        for (const QString &name : names) {
            ++kept.filesNamed;
            const QFileInfo info(myFile + name);
            if (!info.exists())
                kept.missingFiles << name;
            else if (info.size() == 0)
                kept.emptyFiles << name;
            else if (name == storedName &&
                     ReadAll(info.filePath()) !=
                         ReadAll(sources.filePath(picture ? "pic.png" : "doc.pdf")))
                kept.wrongFiles << name;
            else if (name != storedName && QImage(info.filePath()).isNull())
                kept.wrongFiles << name;
        }
        return names;
    }

    QTemporaryDir sources; // off the disk: the operator's files are not cut
};

TEST_F(PowerCutAttachments, EveryClaimKeptHasItsFilesWholeAfterACut)
{
    struct Case {
        const char *moment;
        int save;
        int claimsKept;
    };
    const Case cases[] = {
        {"saved", 2, 3},      // the last claim reported saved and placed
        {"copying", 3, 3},    // a claim whose files are being staged
        {"committing", 3, 3}, // its files placed, its transaction not yet on the disk: the
                              // start takes them back
        {"committed", 3, 4},  // committed, its staging folder not yet gone
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.moment);
        LoopDisk disk(DiskMegabytes);
        if (!disk.mounted())
            GTEST_SKIP() << "no ext4 on a loop device can be mounted here (needs root)";
        ASSERT_TRUE(installOn(disk));
        const int reported = saveUntilCut(disk, c.moment, c.save);
        ASSERT_TRUE(disk.mountCut());
        start(disk);
        const Kept kept = whatIsKept(disk.file("program"));
        RecordProperty(std::string(c.moment) + "_empty_files", int(kept.emptyFiles.size()));
        EXPECT_GE(kept.claims, reported) << "a claim reported saved is gone";
        EXPECT_EQ(kept.claims, c.claimsKept);
        EXPECT_EQ(kept.filesNamed, kept.claims * 6);
        EXPECT_EQ(kept.emptyFiles, QStringList())
            << kept.emptyFiles.size() << " of " << kept.filesNamed << " files are empty";
        EXPECT_EQ(kept.missingFiles, QStringList());
        EXPECT_EQ(kept.wrongFiles, QStringList());
        EXPECT_EQ(kept.unnamedFiles, QStringList());
        EXPECT_EQ(kept.leftovers, QStringList());
    }
}

} // namespace
