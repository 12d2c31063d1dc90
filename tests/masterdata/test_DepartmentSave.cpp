// Saving departments: the insert under a new key, the change of the differing columns, and
// the refusals.
#include "MasterDataFixture.h"

#include "masterdata/DepartmentSave.h"

namespace
{

// Drives SaveDepartment against the fixture's database and checks three results of each kind of
// save: the answer text, the row read back into saved, and the tables. An empty answer means
// success; a refusal comes back as the text for the operator.
class DepartmentSaveTest : public MasterDataTest
{
  protected:
    MemTable loaded(int id) { return LoadDepartmentRow(id); }
    // Key 0 stands for a new department and passes an empty table as the loaded row. Any other key
    // loads the row just before the save, so a test about a stale row has to call SaveDepartment
    // itself.
    QString save(int mode, int id, const DepartmentBoxes &b)
    {
        // Emptied first, so that a row from an earlier save cannot satisfy a check after a
        // refusal.
        saved = MemTable();
        return SaveDepartment(mode, id, b, id ? loaded(id) : MemTable(), saved);
    }
    MemTable saved;
};

} // namespace

TEST_F(DepartmentSaveTest, ANewDepartmentGetsTheNextKeyAndIsReadBack)
{
    // With both the counter entry and the rows gone, the next key must be 1 and the counter entry
    // must be made anew.
    exec("delete from xt_tablekey where tablename='aa_department'");
    exec("delete from aa_department");
    const DepartmentBoxes b{" 财务'部 ", "CWB", "张三", "CW", "", true};
    EXPECT_EQ(save(1, 0, b), "");
    EXPECT_EQ(scalar("select maxkey from xt_tablekey where tablename='aa_department'").toInt(), 1);
    ASSERT_EQ(saved.rowCount(), 1);
    EXPECT_EQ(saved.intValue(0, "departmentid"), 1);
    EXPECT_EQ(saved.text(0, "name"), " 财务'部 "); // stored exactly as typed
    EXPECT_EQ(saved.intValue(0, "useflag"), 1);
}

TEST_F(DepartmentSaveTest, NamesAreUniqueWithoutRegardToCase)
{
    exec("insert into aa_department(departmentid,name,useflag) values(7,'Sales',1)");
    const int before =
        scalar("select maxkey from xt_tablekey where tablename='aa_department'").toInt();
    // The counter is compared before and after, because a refused insert must not use up a key.
    EXPECT_EQ(save(0, 0, {"sales", "", "", "", "", false}), "名称重复！");
    EXPECT_EQ(scalar("select maxkey from xt_tablekey where tablename='aa_department'").toInt(),
              before);
    EXPECT_EQ(save(2, 1, {"SALES", "", "", "", "", false}), "保存失败！名称重复！");
    EXPECT_EQ(scalar("select name from aa_department where departmentid=1").toString(), "管理部");
    // Only the case of its own name changes: no clash with itself.
    EXPECT_EQ(save(2, 7, {"SALES", "", "", "", "", true}), "");
    EXPECT_EQ(scalar("select name from aa_department where departmentid=7").toString(), "SALES");
}

TEST_F(DepartmentSaveTest, AChangeWritesOnlyWhatDiffers)
{
    // This row stays the baseline for the second save too, even after the table has changed
    // underneath it.
    const MemTable row = loaded(1);
    const DepartmentBoxes same{row.text(0, "name"),       row.text(0, "namecode"),
                               row.text(0, "controller"), row.text(0, "billmark"),
                               row.text(0, "remark"),     false};
    EXPECT_EQ(save(2, 1, same), NothingToSaveAnswer);
    EXPECT_EQ(saved.rowCount(), 0);

    // Someone else renames it meanwhile: a stop flag alone does not write the name back.
    exec("update aa_department set name='别处改名' where departmentid=1");
    DepartmentBoxes stop = same;
    stop.stopped = true;
    saved = MemTable();
    // The boxes are compared with the older row, so just the stop flag differs and is written. The
    // row read back then shows the other user's name next to useflag 1.
    EXPECT_EQ(SaveDepartment(2, 1, stop, row, saved), "");
    EXPECT_EQ(saved.text(0, "name"), "别处改名");
    EXPECT_EQ(saved.intValue(0, "useflag"), 1);
}

TEST_F(DepartmentSaveTest, ADepartmentGoneMeanwhileIsNotRecreated)
{
    const MemTable row = loaded(1);
    exec("delete from aa_department where departmentid=1");
    // The row existed when it was loaded, so the refusal has to come from the save finding nothing
    // under key 1.
    EXPECT_EQ(SaveDepartment(2, 1, {"新名", "", "", "", "", false}, row, saved),
              "保存失败！该资料不存在！");
    EXPECT_EQ(count("select count(*) from aa_department"), 0);
}

TEST_F(DepartmentSaveTest, ADatabaseFailureStoresNothingAndIsLogged)
{
    // The trigger lets the insert itself fail after the name test has passed. The operator sees
    // the short answer, while the cause goes to the error log.
    exec("create trigger refuse before insert on aa_department begin "
         "select raise(abort,'磁盘已满'); end");
    const int before =
        scalar("select maxkey from xt_tablekey where tablename='aa_department'").toInt();
    EXPECT_EQ(save(1, 0, {"新部门", "", "", "", "", false}), "保存失败！");
    EXPECT_EQ(scalar("select maxkey from xt_tablekey where tablename='aa_department'").toInt(),
              before);
    EXPECT_TRUE(folder.errorLogText().contains("A_10001"));
    EXPECT_TRUE(folder.errorLogText().contains("磁盘已满"));
}
