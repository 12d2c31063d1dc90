// The program keeps its SQLite locks on the data files whatever file dialog it opens: the
// dialogs list the program folder without reading a file, and a data file cannot be chosen.
#include "BoxRecorder.h"
#include "ChildProcess.h"
#include "ProgramFolder.h"

#include "common/Globals.h"
#include "common/ui/MessageBoxes.h"
#include "data/Connections.h"
#include "data/DataModule.h"
#include "grids/ui/FileDialogs.h"

#include <QAbstractFileIconProvider>
#include <QElapsedTimer>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace
{

// True when another process holds any POSIX lock on the file (asked from a child process: a
// process never sees its own locks as conflicting).
bool LockedByThisProcess(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    const ChildOutcome outcome = RunInChild([&name] {
        const int fd = ::open(name.constData(), O_RDONLY);
        if (fd < 0)
            return 2;
        struct flock probe {
        };
        probe.l_type = F_WRLCK;
        probe.l_whence = SEEK_SET;
        probe.l_start = 0;
        probe.l_len = 0; // to the end of every offset, SQLite's lock bytes included
        const int rc = ::fcntl(fd, F_GETLK, &probe);
        ::close(fd);
        if (rc != 0)
            return 3;
        return probe.l_type == F_UNLCK ? 1 : 0;
    });
    return outcome.exited && outcome.exitCode == 0;
}

struct OutsideAnswer {
    bool ok = false;
    QString output;
};

// Another program (a database browser, the sqlite3 shell) opens the file, runs one statement
// and closes it again.
OutsideAnswer RunOutsideClient(const QString &file, const QString &sql)
{
    QProcess client;
    client.start(QStringLiteral(QV_OUTSIDE_SQLITE_CLIENT), {file, sql});
    if (!client.waitForFinished(30000))
        return {};
    const QString output = QString::fromUtf8(client.readAllStandardOutput()).trimmed();
    const QString error = QString::fromUtf8(client.readAllStandardError()).trimmed();
    const bool ok = client.exitStatus() == QProcess::NormalExit && client.exitCode() == 0;
    return {ok, ok ? output : error};
}

void ProcessEventsFor(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Shows the dialog on the folder until its model has listed it and every entry's icon and type
// have been asked for, as the view does while it paints.
void LetTheDialogList(ProgramFileDialog &dialog, const QString &folder)
{
    auto *model = dialog.findChild<QFileSystemModel *>();
    ASSERT_NE(model, nullptr);
    bool listed = false;
    QObject::connect(model, &QFileSystemModel::directoryLoaded, &dialog,
                     [&](const QString &path) { listed = listed || path == folder; });
    dialog.setDirectory(folder);
    dialog.show();
    QElapsedTimer timer;
    timer.start();
    while (!listed && timer.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_TRUE(listed);
    const QModelIndex root = model->index(folder);
    for (int row = 0; row < model->rowCount(root); ++row) {
        const QModelIndex entry = model->index(row, 0, root);
        model->data(entry, Qt::DecorationRole);
        model->type(entry);
    }
    ProcessEventsFor(300); // the model's fetches run on its own thread
    dialog.close();
}

class DataFileLocksTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // The program's connections are open: a write leaves the data file in WAL mode with
        // its -wal and -shm beside it, and the connections stay kept for the next use.
        folder.execData("insert into aa_goods(goodsid,tablecode,name) values(9001,'G1','纸张')");
        DbConnection grid(GridConfigConnectionDefName);
        grid.scalarInt("select count(*) from xt_gridcfg");
        ASSERT_TRUE(QFileInfo::exists(folder.dataFile() + "-shm"));
    }
    void TearDown() override { SetModalDialogHandler({}); }

    int programGoodsCount()
    {
        DbConnection conn(DataConnectionDefName);
        return conn.scalarInt("select count(*) from aa_goods");
    }

    ProgramFolder folder;
};

TEST_F(DataFileLocksTest, EveryKindOfDialogLeavesTheLocksAndTheDataWhole)
{
    const struct {
        const char *name;
        FileDialogKind kind;
    } kinds[] = {{"open", FileDialogKind::OpenFile},
                 {"open many", FileDialogKind::OpenFiles},
                 {"save", FileDialogKind::SaveFile},
                 {"folder", FileDialogKind::Folder}};
    const QString data = folder.dataFile();
    const QStringList lockedFiles = {data, data + "-shm", folder.file(GridConfigFileName()),
                                     folder.file(GridConfigFileName() + "-shm")};
    for (const QString &file : lockedFiles)
        ASSERT_TRUE(LockedByThisProcess(file)) << file.toStdString();
    int expected = programGoodsCount();
    for (const auto &kind : kinds) {
        SCOPED_TRACE(kind.name);
        {
            ProgramFileDialog dialog(nullptr, kind.kind);
            LetTheDialogList(dialog, folder.path());
        }
        for (const QString &file : lockedFiles)
            EXPECT_TRUE(LockedByThisProcess(file)) << file.toStdString();

        const OutsideAnswer before = RunOutsideClient(data, "select count(*) from aa_goods");
        ASSERT_TRUE(before.ok) << before.output.toStdString();
        EXPECT_EQ(before.output, QString::number(expected));
        EXPECT_TRUE(QFileInfo::exists(data + "-wal")) << "an outside client removed the live WAL";

        const int key = 9100 + expected;
        folder.execData(QString("insert into aa_goods(goodsid,tablecode,name) "
                                "values(%1,'G%1','信封')")
                            .arg(key));
        ++expected;
        const OutsideAnswer after = RunOutsideClient(data, "select count(*) from aa_goods");
        ASSERT_TRUE(after.ok) << after.output.toStdString();
        EXPECT_EQ(after.output, QString::number(expected));
        DbConnection conn(DataConnectionDefName);
        EXPECT_EQ(conn.scalar("PRAGMA integrity_check").value_or(QVariant()).toString(), "ok");
    }
}

TEST_F(DataFileLocksTest, TheDialogsUseTheirOwnWidgetsAndAnIconProviderThatReadsNothing)
{
    for (FileDialogKind kind : {FileDialogKind::OpenFile, FileDialogKind::OpenFiles,
                                FileDialogKind::SaveFile, FileDialogKind::Folder}) {
        ProgramFileDialog dialog(nullptr, kind);
        EXPECT_TRUE(dialog.testOption(QFileDialog::DontUseNativeDialog));
        EXPECT_EQ(dialog.iconProvider(), ContentBlindIconProvider());
    }
    // The type shown comes from the name: a data file's bytes would say "SQLite".
    const QFileInfo data(folder.dataFile());
    EXPECT_EQ(ContentBlindIconProvider()->type(data), "DB 文件");
    EXPECT_EQ(ContentBlindIconProvider()->type(QFileInfo(folder.path())), "文件夹");
}

TEST_F(DataFileLocksTest, ADataFileCannotBeChosenUnderAnyName)
{
    const QString data = folder.dataFile();
    ASSERT_EQ(::link(QFile::encodeName(data).constData(),
                     QFile::encodeName(folder.file("second-name.db")).constData()),
              0);
    ASSERT_TRUE(QFile::link(data, folder.file("shortcut.db")));
    QFile other(folder.file("other.xlsx"));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.close();

    const struct {
        const char *path;
        FileDialogKind kind;
        bool refused;
    } cases[] = {
        {"TP_datacfg16.1.db", FileDialogKind::OpenFile, true},
        {"TP_datacfg16.1.db", FileDialogKind::SaveFile, true},
        {"TP_datacfg16.1.db-wal", FileDialogKind::OpenFile, true},
        {"TP_datacfg16.1.db-shm", FileDialogKind::OpenFiles, true},
        {"TP_gridcfg16.1.db", FileDialogKind::SaveFile, true},
        {"second-name.db", FileDialogKind::OpenFile, true},
        {"shortcut.db", FileDialogKind::OpenFile, true},
        {"other.xlsx", FileDialogKind::OpenFile, false},
        {"new-export.xlsx", FileDialogKind::SaveFile, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        const QString path = folder.file(c.path);
        BoxRecorder boxes;
        SetModalDialogHandler([&](QDialog *d) {
            qobject_cast<QFileDialog *>(d)->selectFile(path);
            return int(QDialog::Accepted);
        });
        ProgramFileDialog dialog(nullptr, c.kind);
        dialog.setDirectory(folder.path());
        EXPECT_EQ(dialog.choose(), !c.refused);
        EXPECT_EQ(boxes.texts.size(), c.refused ? 1 : 0);
        if (c.refused)
            EXPECT_TRUE(
                boxes.texts.value(0).startsWith("该文件是本程序正在使用的数据文件，不能选择："));
    }
}

TEST_F(DataFileLocksTest, TheOpenButtonKeepsTheDialogOpenOnADataFile)
{
    BoxRecorder boxes;
    ProgramFileDialog dialog(nullptr, FileDialogKind::OpenFile);
    dialog.setDirectory(folder.path());
    dialog.show();
    QApplication::setActiveWindow(&dialog);
    auto *name = dialog.findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(name, nullptr);
    name->setFocus();
    QTest::keyClicks(QApplication::focusWidget(), DataFileName());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), 0);
    ASSERT_EQ(boxes.texts.size(), 1);
    EXPECT_TRUE(LockedByThisProcess(folder.dataFile()));
}

} // namespace
