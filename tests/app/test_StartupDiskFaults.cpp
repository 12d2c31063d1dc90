// The start-up's check of the data file, and the kept connections, where what stops them lies
// beside the file or on its disk: a link at the -wal's or -shm's name, a link put there while the
// file opens, a disk without room, a read-only mount. Each is named by what is found, never by
// SQLite's code alone.

#include "SmallDisk.h"
#include "StartupFixture.h"

#include "app/StartupChecks.h"
#include "common/FailureReasons.h"
#include "common/Globals.h"
#include "common/SystemNames.h"
#include "data/Connections.h"
#include "data/DataAccess.h"
#include "data/DataModule.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <cerrno>
#include <functional>

#include <sys/mount.h>
#include <unistd.h>

namespace
{

// What a connection of either kind (the start's check, a kept connection) says of the data file.
struct Said {
    QString check;
    QString kept;
};

Said WhatOpensSay()
{
    CloseThreadConnections();
    Said said{DamagedDataFileMessage(), {}};
    try {
        DbConnection conn(DataConnectionDefName);
        conn.exec(QStringLiteral("select count(*) from aa_staff"));
    } catch (const AppException &e) {
        said.kept = e.message();
    }
    CloseThreadConnections();
    return said;
}

// The data file on a disk of its own, through a link, as an installation may keep it.
class StartupOnASmallDisk : public StartupTest
{
  protected:
    void SetUp() override
    {
        StartupTest::SetUp();
        if (!disk.mounted())
            GTEST_SKIP() << "a disk of its own can be mounted by root only";
        CloseThreadConnections();
        ASSERT_TRUE(QFile::copy(folder.dataFile(), kept()));
        ASSERT_TRUE(QFile::remove(folder.dataFile()));
        ASSERT_TRUE(QFile::link(kept(), folder.dataFile()));
    }
    void TearDown() override
    {
        CloseThreadConnections();
        remount(false);
        StartupTest::TearDown();
    }
    QString kept() const { return disk.file(DataFileName()); }
    bool remount(bool readOnly)
    {
        return ::mount(nullptr, QFile::encodeName(disk.path()).constData(), nullptr,
                       MS_REMOUNT | MS_NOSUID | MS_NODEV | (readOnly ? MS_RDONLY : 0),
                       nullptr) == 0;
    }

    SmallDisk disk{4 * 1024 * 1024};
};

// No room for the -shm the open makes, or a read-only mount: the start and a kept connection name
// the file and what they found, 磁盘空间不足 or 只读; with room again, or writable again, it
// starts.
TEST_F(StartupOnASmallDisk, AFullOrReadOnlyDiskIsNamedByWhatIsFound)
{
    struct Case {
        const char *name;
        bool readOnly;
        int error;
        const char *named; // after the data file's name
    };
    // The -shm its open could not grow; the data file on a disk that takes no write at all.
    const Case cases[] = {{"no room", false, ENOSPC, "-shm"},
                          {"a read-only mount", true, EROFS, ""}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CloseThreadConnections();
        ASSERT_FALSE(QFileInfo::exists(kept() + "-shm"));
        if (c.readOnly) {
            ASSERT_TRUE(remount(true));
        } else {
            ASSERT_TRUE(disk.leaveRoom(0));
        }
        const QString reason = FileErrorText(c.error);
        const Said said = WhatOpensSay();
        const QString file = kept() + c.named;
        EXPECT_EQ(said.check, "无法读写文件：" + file + "（" + reason + "）");
        EXPECT_EQ(said.kept, "无法写入文件：" + file + "（" + reason + "）");
        EXPECT_TRUE(folder.errorLogText().contains(file + "（" + reason + "）"));
        ASSERT_TRUE(remount(false));
        disk.lift();
        EXPECT_EQ(WhatOpensSay().check, "");
        EXPECT_EQ(WhatOpensSay().kept, "");
    }
}

// A write that finds no room in the -wal after a checkpoint (the backup's history row): its reason
// names the -wal and the full disk, and the row goes in once there is room.
TEST_F(StartupOnASmallDisk, ARowWithoutRoomNamesTheLogFileAndTheFullDisk)
{
    {
        DbConnection conn(DataConnectionDefName);
        conn.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    }
    ASSERT_TRUE(disk.leaveRoom(0));
    const auto insert = [](QString *failure) {
        return InsertWithDuplicateCheck("xt_baklog", "accountname,bakdate,bakfile,operator",
                                        "'x','2026-01-01','a.zip','管理员'", "baklogid=0",
                                        "备份日志", "baklogid", failure);
    };
    QString failure;
    EXPECT_EQ(insert(&failure), DataFileFullText());
    EXPECT_EQ(failure, "无法写入文件：" + kept() + "-wal（" + FileErrorText(ENOSPC) + "）");
    disk.lift();
    failure.clear();
    EXPECT_EQ(insert(&failure), "");
    DbConnection conn(DataConnectionDefName);
    EXPECT_EQ(conn.scalarInt("select count(*) from xt_baklog where bakfile='a.zip'"), 1);
}

} // namespace
