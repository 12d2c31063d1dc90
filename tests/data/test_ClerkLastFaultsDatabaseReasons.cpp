// A save that the data file cannot take names its cause as a clerk reads it: a file that is no
// database, a damaged one, one the user may only read, each said in Chinese by SQLite's result
// code, while the error log keeps SQLite's own text with its code.
#include "ModeOverride.h"
#include "ProgramFolder.h"

#include "data/Connections.h"
#include "data/DataAccess.h"

#include <QFile>

#include <sys/stat.h>

#include <functional>
#include <memory>

#include <gtest/gtest.h>

namespace
{

void Overwrite(const QString &path, qint64 at, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.seek(at));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

TEST(ClerkLastFaultsDatabaseReasons, ASaveTheDataFileCannotTakeNamesItsCauseInChinese)
{
    struct Case {
        const char *label;
        std::function<void(const QString &dataFile)> damage;
        QString reason;
        QString logged;
        bool needsModes = false;
        bool damaged = false; // said as the start says it, with what restores the file
    };
    const Case cases[] = {
        {"a data file that is no database",
         [](const QString &f) {
             ASSERT_TRUE(QFile::resize(f, 0));
             Overwrite(f, 0, QByteArray(8192, 'x'));
         },
         "不是数据文件", "file is not a database (SQLITE_NOTADB, 26)", false, true},
        {"a damaged data file", [](const QString &f) { Overwrite(f, 100, QByteArray(3996, 'Z')); },
         "数据文件已损坏", "database disk image is malformed (SQLITE_CORRUPT, 11)", false, true},
        {"a data file the user may only read",
         [](const QString &f) { ASSERT_EQ(::chmod(QFile::encodeName(f).constData(), 0444), 0); },
         "数据文件只读，不能写入", "attempt to write a readonly database (SQLITE_READONLY, 8)",
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        ProgramFolder folder;
        CloseThreadConnections(); // the next use opens the file as it is now
        c.damage(folder.dataFile());
        std::unique_ptr<ModeOverrideDropped> modes;
        if (c.needsModes) {
            modes = std::make_unique<ModeOverrideDropped>();
            if (!modes->modesHold())
                continue; // the modes of files cannot be made to hold here
        }
        QString failure;
        EXPECT_EQ(
            InsertWithDuplicateCheck("aa_unit", "name", "'件'", "name='件'", "单位", "unitid",
                                     &failure),
            c.damaged
                ? "保存失败！\n数据文件已损坏：TP_datacfg16.1.db\n请用最近的备份恢复（数据恢复）"
                  "：将备份文件中的.bak文件改名为TP_datacfg16.1.db，替换程序文件夹中损坏"
                  "的文件。"
                : "保存失败！");
        EXPECT_EQ(failure, c.reason);
        const QString log = folder.errorLogText();
        EXPECT_TRUE(log.contains("[A_10001] [0_-1_0] " + c.reason)) << log.toStdString();
        EXPECT_TRUE(log.contains("[Db_10000] [0_-1_0] " + c.logged)) << log.toStdString();
        CloseThreadConnections();
    }
}

} // namespace
