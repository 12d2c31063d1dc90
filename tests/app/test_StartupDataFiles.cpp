// The start-up's check of the three data files: a damaged file or one of another kind stops the
// start naming the file.

#include "ChildProcess.h"

#include "LaterStaffPage.h"
#include "StartupFixture.h"
#include "common/FileFaults.h"
#include "data/Connections.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <functional>

#include <cstdio>

#include <sys/stat.h>

namespace
{

// What restores a damaged file, on the line after its name.
const QString DataFileRemedy =
    QStringLiteral("请用最近的备份恢复（数据恢复）：将备份文件中的.bak文件改名为TP_datacfg16.1.db，"
                   "替换程序文件夹中损坏的文件。");
const QString InstalledFileRemedy =
    QStringLiteral("请从本程序的安装文件中复制该文件，替换程序文件夹中损坏的文件。");

// A damaged file stops the start with its name and what restores it, never with the message of a
// missing database engine; the log names the file with the cause.
TEST_F(StartupTest, DamagedFilesStopTheStartNamingTheFile)
{
    const auto overwrite = [](const QString &path, const QByteArray &bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    };
    const auto withConnection = [](const QString &path,
                                   const std::function<void(QSqlDatabase &)> &work) {
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "damage");
            db.setDatabaseName(path);
            ASSERT_TRUE(db.open());
            work(db);
            db.close();
        }
        QSqlDatabase::removeDatabase("damage");
    };
    const auto noUpdateTable = [&](const QString &path) {
        withConnection(path, [](QSqlDatabase &db) { QSqlQuery(db).exec("drop table detaildb"); });
    };
    // Cut in half beside a -wal of a later write, which holds the header and one page: SQLite
    // reads the size from the -wal, and the pages cut off are gone.
    const auto cutBesideALaterWal = [&](const QString &path) {
        QByteArray wal;
        withConnection(path, [&](QSqlDatabase &db) {
            QSqlQuery q(db);
            q.exec("pragma wal_autocheckpoint=0");
            ASSERT_TRUE(q.exec("update xt_tablekey set maxkey=maxkey+1"));
            QFile f(path + "-wal");
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            wal = f.readAll();
        });
        ASSERT_GT(wal.size(), 4096);
        QFile(path).resize(QFileInfo(path).size() / 2);
        overwrite(path + "-wal", wal);
    };
    // Bytes no writer makes over the page of the staff rows, which the login lists: its indexes
    // stay whole.
    const auto overwriteStaffRows = [&](const QString &path) {
        qint64 page = 0, pageSize = 0;
        withConnection(path, [&](QSqlDatabase &db) {
            QSqlQuery q(db);
            ASSERT_TRUE(q.exec("select rootpage from sqlite_master where name='aa_staff'") &&
                        q.next());
            page = q.value(0).toLongLong();
            ASSERT_TRUE(q.exec("pragma page_size") && q.next());
            pageSize = q.value(0).toLongLong();
        });
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite) && f.seek((page - 1) * pageSize));
        f.write(QByteArray(pageSize, '\x91'));
    };
    struct Case {
        const char *name;
        const char *file;
        std::function<void(const QString &)> damage;
        QString message;
        const char *logged;
    };
    const Case cases[] = {
        {"empty data file", "TP_datacfg16.1.db", [&](const QString &p) { overwrite(p, {}); },
         "数据文件已损坏：TP_datacfg16.1.db\n" + DataFileRemedy, "文件为空"},
        {"data file of other bytes", "TP_datacfg16.1.db",
         [&](const QString &p) { overwrite(p, QByteArray(4096, 'x')); },
         "数据文件已损坏：TP_datacfg16.1.db\n" + DataFileRemedy, "不是SQLite数据库文件"},
        {"grid file of random bytes", "TP_gridcfg16.1.db",
         [&](const QString &p) {
             overwrite(p, QByteArray::fromHex("8f03a1ee77c2") + QByteArray(5000, '\x91'));
         },
         "表格文件已损坏：TP_gridcfg16.1.db\n" + InstalledFileRemedy, "不是SQLite数据库文件"},
        {"update file without its table", "TP_updatecfg16.1.db", noUpdateTable,
         "更新文件已损坏：TP_updatecfg16.1.db\n" + InstalledFileRemedy, "缺少表detaildb"},
        {"data file cut short", "TP_datacfg16.1.db",
         [](const QString &p) { QFile(p).resize(QFileInfo(p).size() / 2); },
         "数据文件已损坏：TP_datacfg16.1.db\n" + DataFileRemedy, "文件被截短"},
        {"data file cut short beside a -wal without its pages", "TP_datacfg16.1.db",
         cutBesideALaterWal, "数据文件已损坏：TP_datacfg16.1.db\n" + DataFileRemedy, "文件被截短"},
        {"data file whose staff rows are overwritten", "TP_datacfg16.1.db", overwriteStaffRows,
         "数据文件已损坏：TP_datacfg16.1.db\n" + DataFileRemedy, "数据文件已损坏"},
        // Operators enough for several pages: the first reads well, the login's list would not.
        {"data file whose later page of staff rows is overwritten", "TP_datacfg16.1.db",
         [](const QString &p) {
             CloseThreadConnections();
             DamageALaterStaffPage(p);
         },
         "数据文件已损坏：TP_datacfg16.1.db\n" + DataFileRemedy, "数据文件已损坏"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ProgramFolder own;
        const QString path = own.file(c.file);
        c.damage(path);
        const QByteArray damaged = [&] {
            QFile f(path);
            f.open(QIODevice::ReadOnly);
            return f.readAll();
        }();
        boxes.texts.clear();
        ProgramSession s;
        EXPECT_FALSE(StartProgram({"quorvane", "--app-folder", own.path()}, s));
        EXPECT_EQ(boxes.texts, QStringList({c.message}));
        EXPECT_EQ(loginForms, 0);
        EXPECT_TRUE(own.errorLogText().contains("[Startup_10000] [0_-1_-1] " + path + "：" +
                                                QString::fromUtf8(c.logged)))
            << own.errorLogText().toStdString();
        QFile after(path); // nothing was created in its place
        ASSERT_TRUE(after.open(QIODevice::ReadOnly));
        EXPECT_EQ(after.readAll(), damaged);
    }
}

// Files of fixed names in the program folder that are no regular files: a pipe waits for a
// writer for ever when opened as a file is. The start reads none of them: a config.ini of that
// kind gives the defaults and the start runs through the login to the main window, and so does
// a lock file of that kind or a link that names nothing (the single-instance check cannot be
// made, as in a read-only folder; the link's file is not made); a data file of that kind stops
// the start naming the file and the reason. Each start runs in a child that is killed when it
// hangs.
class IniFileNotRegularStartup : public StartupTest
{
};

TEST_F(IniFileNotRegularStartup, NoFileOfAFixedNameThatIsNoRegularFileHoldsTheStart)
{
    const auto pipe = [](const QString &path) {
        QFile::remove(path);
        return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
    };
    struct Case {
        const char *name;
        std::function<bool(const QString &folder)> make;
        bool started;
        QString refusedFile; // named by the one message, with the reason
        QString logged;
    };
    const Case cases[] = {
        {"config.ini a pipe",
         [&](const QString &f) { return pipe(f + "/config.ini"); },
         true,
         {},
         {}},
        {"config.ini a folder",
         [](const QString &f) {
             QFile::remove(f + "/config.ini");
             return QDir(f).mkdir("config.ini");
         },
         true,
         {},
         {}},
        {"config.ini a link to a pipe",
         [&](const QString &f) {
             QFile::remove(f + "/config.ini");
             return pipe(f + "/elsewhere") && QFile::link(f + "/elsewhere", f + "/config.ini");
         },
         true,
         {},
         {}},
        {"the lock file a pipe",
         [&](const QString &f) { return pipe(f + "/" + LockName); },
         true,
         {},
         {}},
        {"the lock file a link that names nothing",
         [](const QString &f) { return QFile::link(f + "/nowhere", f + "/" + LockName); },
         true,
         {},
         {}},
        {"the grid-layout file a pipe",
         [&](const QString &f) { return pipe(f + "/TP_gridcfg16.1.db"); }, false,
         "TP_gridcfg16.1.db", "TP_gridcfg16.1.db：不是普通文件"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ProgramFolder own;
        ASSERT_TRUE(c.make(own.path()));
        const ChildOutcome outcome = RunInChild(
            [&] {
                ProgramSession s;
                const bool started = StartProgram({"quorvane", "--app-folder", own.path()}, s);
                const bool shown = s.mainWindow && s.mainWindow->isVisible();
                std::fprintf(stderr, "started %d, main window %d, messages: %s\n", started, shown,
                             boxes.texts.join('|').toUtf8().constData());
                const QStringList messages =
                    c.refusedFile.isEmpty()
                        ? QStringList()
                        : QStringList{"无法读写文件：" + own.file(c.refusedFile) + "（" +
                                      FileFaultText(FileFault::NotRegular) + "）"};
                return started == c.started && shown == c.started && boxes.texts == messages ? 0
                                                                                             : 1;
            },
            {.wallSeconds = 90});
        EXPECT_TRUE(outcome.exited) << outcome.describe().toStdString();
        EXPECT_EQ(outcome.exitCode, 0);
        EXPECT_TRUE(c.logged.isEmpty() ? own.errorLogText().isEmpty()
                                       : own.errorLogText().contains(c.logged))
            << own.errorLogText().toStdString();
        EXPECT_FALSE(QFileInfo::exists(own.file("nowhere"))); // no link is followed to make it
    }
}

} // namespace
