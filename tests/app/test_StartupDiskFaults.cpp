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

// "无法读写文件：<file>（<reason>，属于用户<the user>，属组<his group>）".
QString OwnFileRefusal(const QString &file, const QString &reason)
{
    return QStringLiteral("无法读写文件：%1（%2，属于用户%3，属组%4）")
        .arg(file, reason, UserNameOf(::geteuid()), GroupNameOf(::getegid()));
}

// What a connection of either kind (the start's check, a kept connection) says of the data file.
struct Said {
    QString check;
    QString kept;
};

// What a kept connection's first read says; empty where it reads.
QString WhatAKeptConnectionSays()
{
    QString said;
    try {
        DbConnection conn(DataConnectionDefName);
        conn.exec(QStringLiteral("select count(*) from aa_staff"));
    } catch (const AppException &e) {
        said = e.message();
    }
    CloseThreadConnections();
    return said;
}

Said WhatOpensSay()
{
    CloseThreadConnections();
    const QString check = DamagedDataFileMessage();
    return {check, WhatAKeptConnectionSays()};
}

// A link of the user's own at the -wal's or -shm's name, to a file of his or to nothing: both
// opens name that companion as a link and whose it is; the link and the file it names stay.
TEST_F(StartupTest, ALinkAtACompanionsNameIsNamedAsALink)
{
    struct Case {
        const char *name;
        const char *suffix;
        bool dangling;
    };
    const Case cases[] = {
        {"-wal to a file of his", "-wal", false},
        {"-shm to a file of his", "-shm", false},
        {"-wal to nothing", "-wal", true},
        {"-shm to nothing", "-shm", true},
    };
    CloseThreadConnections();
    const QString data = QFileInfo(folder.dataFile()).canonicalFilePath();
    const QString target = home.filePath("own.txt");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString companion = data + c.suffix;
        QFile::remove(companion);
        QFile::remove(target);
        if (!c.dangling) {
            QFile own(target);
            ASSERT_TRUE(own.open(QIODevice::WriteOnly));
            own.write("his own");
        }
        ASSERT_TRUE(QFile::link(target, companion));
        const QString refusal = OwnFileRefusal(companion, QStringLiteral("是符号链接"));

        const Said said = WhatOpensSay();
        EXPECT_EQ(said.check, refusal);
        EXPECT_EQ(said.kept, refusal);
        EXPECT_TRUE(QFileInfo(companion).isSymLink());
        EXPECT_EQ(QFileInfo::exists(target), !c.dangling);
        if (!c.dangling) {
            QFile own(target);
            ASSERT_TRUE(own.open(QIODevice::ReadOnly));
            EXPECT_EQ(own.readAll(), "his own");
        }
        ASSERT_TRUE(QFile::remove(companion));
    }
    EXPECT_EQ(WhatOpensSay().check, "");
}

// SQLite's own files, with a step run as SQLite opens a -wal: where a member swaps a link in
// between the first look at the companions and SQLite's open, or just after the open.
class SwappingVfs
{
  public:
    // Runs `step` with the -wal's path as SQLite opens it, before the open (before) or after it.
    SwappingVfs(std::function<void(const QString &)> step, bool before)
    {
        real_ = sqlite3_vfs_find(nullptr);
        vfs_ = *real_;
        vfs_.zName = "swapping";
        vfs_.pAppData = this;
        vfs_.xOpen = &SwappingVfs::open;
        step_ = std::move(step);
        before_ = before;
        sqlite3_vfs_register(&vfs_, 1);
    }
    ~SwappingVfs()
    {
        sqlite3_vfs_unregister(&vfs_);
        sqlite3_vfs_register(real_, 1);
    }

  private:
    static int open(sqlite3_vfs *vfs, sqlite3_filename name, sqlite3_file *file, int flags,
                    int *outFlags)
    {
        auto *self = static_cast<SwappingVfs *>(vfs->pAppData);
        const bool wal = (flags & SQLITE_OPEN_WAL) != 0 && name;
        if (wal && self->before_)
            self->step_(QFile::decodeName(name));
        const int rc = self->real_->xOpen(self->real_, name, file, flags, outFlags);
        if (wal && !self->before_)
            self->step_(QFile::decodeName(name));
        return rc;
    }

    sqlite3_vfs *real_ = nullptr;
    sqlite3_vfs vfs_{};
    std::function<void(const QString &)> step_;
    bool before_ = true;
};

// A link put at the -wal's name after the companions were looked at: the open that fails there
// looks again and names the link; a kept connection that opened before the link came looks again
// too, and closes. Neither says SQLite's code.
TEST_F(StartupTest, ALinkPutAtACompanionWhileTheFileOpensIsNamed)
{
    CloseThreadConnections();
    const QString data = QFileInfo(folder.dataFile()).canonicalFilePath();
    const QString wal = data + "-wal";
    const QString elsewhere = home.filePath("elsewhere");
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    // A folder where SQLite opens the -wal: an open through the link fails.
    const auto putLink = [&](const QString &path) {
        if (path != wal || QFileInfo(path).isSymLink())
            return;
        QFile::remove(path);
        EXPECT_TRUE(QFile::link(elsewhere, path));
    };
    const QString refusal = OwnFileRefusal(wal, QStringLiteral("是符号链接"));
    for (const bool before : {true, false}) {
        SCOPED_TRACE(before ? "before the open" : "after the open");
        QFile::remove(wal);
        Said said;
        {
            SwappingVfs swapping(putLink, before);
            said.check = DamagedDataFileMessage();
            QFile::remove(wal);
            said.kept = WhatAKeptConnectionSays();
        }
        // The check that read the file whole before the link came has nothing to say of it: the
        // kept connections that follow look again.
        EXPECT_EQ(said.check, before ? refusal : QString());
        EXPECT_EQ(said.kept, refusal);
        EXPECT_TRUE(QFileInfo(elsewhere).isDir());
        EXPECT_TRUE(QDir(elsewhere).isEmpty());
        QFile::remove(wal);
    }
    EXPECT_EQ(WhatOpensSay().check, "");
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
