// The start-up's check of the three data files: a damaged file or one of another kind stops the
// start naming the file.

#include "ChildProcess.h"
#include "StartupFixture.h"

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

TEST_F(StartupTest, DamagedFilesStopTheStartNamingTheFile)
{
    const auto overwrite = [](const QString &path, const QByteArray &bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    };
    const auto noUpdateTable = [](const QString &path) {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "damage");
        db.setDatabaseName(path);
        ASSERT_TRUE(db.open());
        QSqlQuery(db).exec("drop table detaildb");
        db.close();
    };
    struct Case {
        const char *name;
        const char *file;
        std::function<void(const QString &)> damage;
        const char *message;
        const char *logged;
    };
    const Case cases[] = {
        {"empty data file", "TP_datacfg16.1.db", [&](const QString &p) { overwrite(p, {}); },
         "数据文件已损坏：TP_datacfg16.1.db", "文件为空"},
        {"data file of other bytes", "TP_datacfg16.1.db",
         [&](const QString &p) { overwrite(p, QByteArray(4096, 'x')); },
         "数据文件已损坏：TP_datacfg16.1.db", "不是SQLite数据库文件"},
        {"grid file of random bytes", "TP_gridcfg16.1.db",
         [&](const QString &p) {
             overwrite(p, QByteArray::fromHex("8f03a1ee77c2") + QByteArray(5000, '\x91'));
         },
         "表格文件已损坏：TP_gridcfg16.1.db", "不是SQLite数据库文件"},
        {"update file without its table", "TP_updatecfg16.1.db", noUpdateTable,
         "更新文件已损坏：TP_updatecfg16.1.db", "缺少表detaildb"},
        {"data file cut short", "TP_datacfg16.1.db",
         [](const QString &p) { QFile(p).resize(QFileInfo(p).size() / 2); },
         "当前操作系统未安装数据库引擎！", "文件被截短"},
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
    QSqlDatabase::removeDatabase("damage");
}

// Files of fixed names in the program folder that are no regular files: a pipe waits for a
// writer for ever when opened as a file is. The start reads none of them: a config.ini of that
// kind gives the defaults and the start runs through the login to the main window, and so does
// a lock file of that kind or a link that names nothing (the single-instance check cannot be
// made, as in a read-only folder; the link's file is not made); a data file of that kind stops
// the start with the message of an unreadable data file. Each start runs in a child that is
// killed when it hangs.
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
        QStringList messages;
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
         [&](const QString &f) { return pipe(f + "/TP_gridcfg16.1.db"); },
         false,
         {"当前操作系统未安装数据库引擎！"},
         "TP_gridcfg16.1.db：不是普通文件"},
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
                return started == c.started && shown == c.started && boxes.texts == c.messages ? 0
                                                                                               : 1;
            },
            {.timeoutSeconds = 90});
        EXPECT_TRUE(outcome.exited) << outcome.describe().toStdString();
        EXPECT_EQ(outcome.exitCode, 0);
        EXPECT_TRUE(c.logged.isEmpty() ? own.errorLogText().isEmpty()
                                       : own.errorLogText().contains(c.logged))
            << own.errorLogText().toStdString();
        EXPECT_FALSE(QFileInfo::exists(own.file("nowhere"))); // no link is followed to make it
    }
}

} // namespace
