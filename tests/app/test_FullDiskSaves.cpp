// Every save on a disk that is full: the data file and MyFile kept on a small disk of their own
// (as an installation may keep them, through links), filled to its last byte after a checkpoint.
// Each save says 磁盘空间不足, naming the file it could not write where that is not the data file,
// stores nothing, and the same save succeeds once there is room.

#include "AttachmentClaims.h"
#include "ProgramFolder.h"
#include "SmallDisk.h"

#include "admin/PasswordChange.h"
#include "common/FailureReasons.h"
#include "common/Globals.h"
#include "common/PasswordHash.h"
#include "data/Connections.h"
#include "data/DataAccess.h"
#include "data/DataModule.h"
#include "data/SaveEngine.h"
#include "masterdata/CategoryTree.h"
#include "masterdata/DepartmentSave.h"
#include "masterdata/Dictionaries.h"
#include "masterdata/ItemSave.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>

namespace
{

class FullDiskSaves : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        if (!disk.mounted())
            GTEST_SKIP() << "a disk of its own can be mounted by root only";
        OperatorName = QStringLiteral("管理员");
        OperatorStaffId = 1;
        CloseThreadConnections();
        const QString kept = disk.file(DataFileName());
        ASSERT_TRUE(QFile::copy(folder.dataFile(), kept));
        ASSERT_TRUE(QFile::remove(folder.dataFile()));
        ASSERT_TRUE(QFile::link(kept, folder.dataFile()));
        ASSERT_TRUE(QDir(disk.path()).mkdir("MyFile"));
        QDir(folder.file("MyFile")).removeRecursively();
        ASSERT_TRUE(QFile::link(disk.file("MyFile"), folder.file("MyFile")));
    }
    void TearDown() override { CloseThreadConnections(); }

    // The connection of this thread stays open, its -wal given back to the disk by a checkpoint,
    // and then the disk is filled.
    void fillAfterCheckpoint()
    {
        DbConnection conn(DataConnectionDefName);
        conn.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
        ASSERT_TRUE(disk.leaveRoom(0));
    }
    int count(const QString &sql)
    {
        DbConnection conn(DataConnectionDefName);
        return conn.scalarInt(sql);
    }

    SmallDisk disk{4 * 1024 * 1024};
    ProgramFolder folder;
    Receipts receipts;
};

TEST_F(FullDiskSaves, EachSaveSaysTheDiskIsFullAndSucceedsOnceThereIsRoom)
{
    const DictionaryKind unit = DictionaryKinds().constFirst();
    const QString picture = folder.file("MyFile/p.png");
    struct Case {
        const char *name;
        std::function<QString()> save;
        QString said;                 // on the full disk
        std::function<bool()> stored; // the rows (and the file) read back
    };
    const Case cases[] = {
        {"项目目录 新增",
         [] {
             ItemInput in;
             in.name = QStringLiteral("满盘项目");
             return SaveItem(in, ItemSaveAction::SaveNewAndClose, 0, {}).answer;
         },
         DataFileFullText(),
         [&] { return count("select count(*) from aa_goods where name='满盘项目'") == 1; }},
        {"部门目录 新增",
         [] {
             MemTable saved;
             return SaveDepartment(1, 0, {QStringLiteral("满盘部门")}, {}, saved);
         },
         DataFileFullText(),
         [&] { return count("select count(*) from aa_department where name='满盘部门'") == 1; }},
        {"项目分类 新增", [] { return AddCategory(QStringLiteral("满盘分类"), {}, -1, {}); },
         DataFileFullText(),
         [&] { return count("select count(*) from aa_goodstype where name='满盘分类'") == 1; }},
        {"系统字典 新增",
         [&] {
             return SaveDictionaryEntry(unit, {QStringLiteral("满盘字典")}, false, 0, {}).answer;
         },
         DataFileFullText(),
         [&] {
             return count("select count(*) from " + unit.table + " where name='满盘字典'") == 1;
         }},
        {"更改登录密码", [] { return ChangeLoginPassword(ChangePassword, "", "新密码", 1); },
         DataFileFullText(),
         [&] {
             DbConnection conn(DataConnectionDefName);
             return VerifyPassword(
                 "新密码",
                 conn.scalar("select loginpwd from aa_staff where staffid=1")->toString());
         }},
        {"费用报销单 with a picture",
         [&] {
             return SaveEngine(ClaimWithAttachments({{"p.png", "png", true, receipts.png()}}))
                 .value("msg")
                 .toString();
         },
         "保存失败！\n无法写入附件文件：" + picture + "（" + FileErrorText(ENOSPC) + "）",
         [&] {
             return count("select count(*) from ss_sale") == 1 &&
                    count("select count(*) from aa_picfile where filename='p.png'") == 1 &&
                    ReadAll(picture) == ReadAll(receipts.png());
         }},
    };
    folder.execData("update aa_staff set loginpwd=null where staffid=1");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fillAfterCheckpoint();
        EXPECT_EQ(c.save(), c.said);
        disk.lift();
        EXPECT_FALSE(c.stored());
        EXPECT_EQ(c.save(), "");
        EXPECT_TRUE(c.stored());
    }
    EXPECT_TRUE(folder.errorLogText().contains(FileErrorText(ENOSPC)));
}

} // namespace
