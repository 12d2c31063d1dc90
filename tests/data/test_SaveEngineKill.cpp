// Saves killed at random moments (kill -9) leave whole bills, and every attachment row names a
// file in the attachment folder, once the next start has run, which leaves no file of a save that
// did not commit; nothing the saves did not make changes, in the folder or outside it.

#include "ProgramFolder.h"

#include "common/Globals.h"
#include "common/MemTable.h"
#include "data/AttachmentStaging.h"
#include "data/Connections.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>

#include <gtest/gtest.h>

namespace
{

QByteArray fileHash(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return "<missing>";
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex();
}

// Every file below a folder with the hash of its content, links not followed.
QMap<QString, QByteArray> snapshot(const QString &folder)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(QDir(folder).relativeFilePath(path), fileHash(path));
    }
    return files;
}

QStringList column(const QString &sql)
{
    QStringList values;
    DbConnection conn(DataConnectionDefName);
    MemTable table;
    conn.selectInto(table, sql);
    for (int row = 0; row < table.rowCount(); ++row)
        values << table.value(row, 0).toString();
    return values;
}

class SaveEngineKill : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(QDir().mkpath(folder.file("source")));
        ASSERT_TRUE(QDir().mkpath(folder.file("outside")));
        ASSERT_TRUE(QDir().mkpath(myFile()));
        QImage picture(320, 240, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        ASSERT_TRUE(picture.save(folder.file("source/pic.png"), "PNG"));
        write(folder.file("source/doc.pdf"), QByteArray(256 * 1024, 'd'));
        // Links in the attachment folder, pointing out of it, that no save made.
        for (const QString &name : Planted) {
            write(folder.file("outside/" + name), "outside " + name.toUtf8());
            ASSERT_TRUE(QFile::link(folder.file("outside/" + name), myFile() + "/" + name));
        }
    }
    static void write(const QString &path, const QByteArray &bytes)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QString myFile() const { return folder.file("MyFile"); }

    // Starts a saving process and kills it after the delay, counted from its start (which may
    // land in its own start-up) or from its first save; answers the saves it reported.
    int killAfter(int milliseconds, bool fromFirstSave)
    {
        QProcess child;
        child.start(QStringLiteral(QV_SAVE_UNTIL_KILLED), {folder.path(), folder.file("source")});
        EXPECT_TRUE(child.waitForStarted(30000));
        if (fromFirstSave)
            EXPECT_TRUE(child.waitForReadyRead(30000))
                << child.readAllStandardError().toStdString();
        QThread::msleep(milliseconds);
        child.kill();
        EXPECT_TRUE(child.waitForFinished(30000));
        EXPECT_EQ(child.exitStatus(), QProcess::CrashExit)
            << "the saving process ended by itself: " << child.readAllStandardError().toStdString();
        return int(child.readAllStandardOutput().count('\n'));
    }

    void expectWholeBillsWithTheirFiles()
    {
        EXPECT_EQ(column("select saleid from ss_sale s where "
                         "(select count(*) from ss_saledetail d where d.saleid=s.saleid)<>2 or "
                         "(select count(*) from aa_picfile p where p.refermasterid=s.saleid)<>2"),
                  QStringList());
        EXPECT_EQ(column("select picfileid from aa_picfile where refermasterid not in "
                         "(select saleid from ss_sale)"),
                  QStringList());
        QStringList named = Planted;
        for (const QString &name : column("select distinct filename from aa_picfile")) {
            QStringList expected{name};
            if (name.endsWith(".png"))
                expected << "u_" + name << "l_" + name << "s_" + name << "m_" + name;
            for (const QString &file : expected) {
                const QFileInfo info(myFile() + "/" + file);
                EXPECT_TRUE(info.isFile() && !info.isSymLink()) << file.toStdString();
            }
            named << expected;
        }
        named.sort();
        // Nothing else: no staging folder, no file of a save that did not commit.
        EXPECT_EQ(QDir(myFile()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                               QDir::NoDotAndDotDot,
                                           QDir::Name),
                  named);
        for (const QString &name : Planted)
            EXPECT_TRUE(QFileInfo(myFile() + "/" + name).isSymLink()) << name.toStdString();
    }
    static inline const QStringList Planted{"k1.pdf", "u_k2.png", "k0.png"};

    ProgramFolder folder;
};

TEST_F(SaveEngineKill, KilledSavesLeaveWholeBillsAndTheirFiles)
{
    const QMap<QString, QByteArray> outside = snapshot(folder.file("outside"));
    const QMap<QString, QByteArray> sources = snapshot(folder.file("source"));
    const quint32 seed = QRandomGenerator::global()->generate();
    SCOPED_TRACE("seed " + std::to_string(seed));
    QRandomGenerator random(seed);
    int saves = 0;
    for (int round = 0; round < 16; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        saves += killAfter(int(random.bounded(0, 700)), round % 2 == 0);
        DbConnection conn(DataConnectionDefName); // as the next start does
        CompleteStagedAttachments(conn);
        expectWholeBillsWithTheirFiles();
        if (HasFailure())
            break;
    }
    RecordProperty("saves", saves);
    EXPECT_GT(saves, 0);
    EXPECT_EQ(snapshot(folder.file("outside")), outside);
    EXPECT_EQ(snapshot(folder.file("source")), sources);
}

} // namespace
