// Saving employees with their rights through the save engine, and the password reset.
#include "MasterDataFixture.h"

#include "app/OperatorSession.h"
#include "common/PasswordHash.h"
#include "masterdata/RightsCatalogue.h"
#include "masterdata/StaffSave.h"

#include <QJsonArray>

namespace
{

// Prepares the two arguments of a save, the employee's boxes and his table of rights with pending
// rows, so that a test changes only what it is about.
class StaffSaveTest : public MasterDataTest
{
  protected:
    // Without a number the tablecode box is empty, which leaves it to SaveStaff to number the
    // employee. The quote in the operator's name shows whether texts are escaped in the request.
    StaffSaveInput newEmployee(const QString &name, const QString &number = {})
    {
        StaffSaveInput in;
        in.saveMode = 1;
        in.boxes.texts.insert("name", name);
        in.boxes.texts.insert("tablecode", number);
        in.boxes.flags.insert("loginflag", true);
        in.operatorName = QStringLiteral("O'Brien");
        in.now = Now();
        return in;
    }
    // Fills the boxes with the values just loaded, so an untouched input holds no difference and a
    // test's own edits are the only columns the request should set.
    StaffSaveInput change(int staffId)
    {
        StaffSaveInput in;
        in.saveMode = 2;
        in.staffId = staffId;
        in.loaded = LoadStaffRow(staffId);
        for (const QString &c : StaffTextColumns()) {
            // Only the first ten characters of a date are kept, yyyy-mm-dd, so that a stored time
            // does not reach the box.
            if (StaffDateColumns().contains(c))
                in.boxes.dates.insert(c, in.loaded.text(0, c).left(10));
            else
                in.boxes.texts.insert(c, in.loaded.text(0, c));
        }
        for (const QString &f : StaffFlagColumns())
            in.boxes.flags.insert(f, in.loaded.intValue(0, f) != 0);
        in.operatorName = QStringLiteral("管理员");
        in.now = Now();
        return in;
    }
    QStringList codesOf(int staffId)
    {
        QStringList codes;
        const MemTable t = LoadStaffRights(staffId);
        for (int r = 0; r < t.rowCount(); ++r)
            codes << t.text(r, "tablecode");
        return codes;
    }
    // Starts from the stored rights, so applyTo leaves pending rows only for real differences. The
    // answer of ParseGridRightCode is not looked at: pass codes of the grid only. A code in both
    // lists is granted.
    MemTable withRights(int staffId, const QStringList &grant, const QStringList &revoke = {})
    {
        MemTable rights = LoadStaffRights(staffId);
        RightsMarks marks;
        marks.load(codesOf(staffId));
        for (const QString &code : grant + revoke) {
            int m = 0, o = 0;
            ParseGridRightCode(code, &m, &o);
            marks.set(m, o, grant.contains(code));
        }
        marks.applyTo(rights);
        return rights;
    }
};

} // namespace

TEST_F(StaffSaveTest, ANewEmployeeListsOnlyFilledBoxesAndTheFlags)
{
    StaffSaveInput in = newEmployee("张三");
    // A date of zeros counts as not filled in, so birthday is missing from the column list below,
    // as is the empty tablecode. The flags are listed even when they are 0.
    in.boxes.dates.insert("birthday", "0000-00-00");
    in.boxes.texts.insert("remark", "it's");
    const QJsonObject r = BuildStaffSaveRequest(in, LoadStaffRights(0));
    EXPECT_EQ(r["updateflag"].toString(), "1");
    EXPECT_EQ(r["m_fldname"].toString(),
              "name,remark,useflag,loginflag,zg_flag,kj_flag,sk_flag,ywy_flag,gly_flag,"
              "startdate,updatetime,updateop");
    // The values stand in the order of the columns above. Quotes inside a text are doubled, and
    // startdate takes the day alone while updatetime takes the full time.
    EXPECT_EQ(r["m_content"].toString(),
              "'张三','it''s',0,1,0,0,0,0,0,'2024-05-06','2024-05-06 10:20:30','O''Brien'");
    EXPECT_FALSE(r["m_fldname"].toString().contains("loginpwd"));
}

TEST_F(StaffSaveTest, AChangeSetsTheDifferingColumnsEmptiedTextsAndNullDates)
{
    // Both columns need a stored value first, or emptying their boxes would be no difference and
    // neither would be listed.
    exec("update aa_staff set phone='123', birthday='1990-01-02' where staffid=1");
    StaffSaveInput in = change(1);
    in.boxes.texts["phone"] = "";
    in.boxes.dates["birthday"] = "";
    in.boxes.flags["zg_flag"] = true;
    const QJsonObject r = BuildStaffSaveRequest(in, LoadStaffRights(1));
    // An emptied text is written as '' but an emptied date as null. Columns that kept their value
    // are not listed, except the time and operator of the change.
    EXPECT_EQ(r["m_content"].toString(),
              "phone='',birthday=null,zg_flag=1,updatetime='2024-05-06 10:20:30',"
              "updateop='管理员'");
    EXPECT_EQ(r["m_checkfld"].toString(), "staffid<0");
}

TEST_F(StaffSaveTest, ANewEmployeeIsNumberedAndGetsHisRightsInOneSave)
{
    // A password on another employee shows at the end that the save touched the new row only.
    exec("update aa_staff set loginpwd='x' where staffid=1");
    const StaffSaveResult result =
        SaveStaff(newEmployee("李四"), withRights(0, {"0100302", "0101703"}));
    ASSERT_EQ(result.answer, "");
    EXPECT_GT(result.staffId, 1);
    const MemTable row = LoadStaffRow(result.staffId);
    EXPECT_EQ(row.text(0, "tablecode"), "YG0002");
    EXPECT_TRUE(row.value(0, "loginpwd").isNull());
    EXPECT_EQ(codesOf(result.staffId), (QStringList{"0100302", "0101703"}));
    EXPECT_EQ(scalar("select loginpwd from aa_staff where staffid=1").toString(), "x");
}

TEST_F(StaffSaveTest, RightsAreGrantedAndRevokedWithTheChange)
{
    // 0109999 lies outside the grid, so it cannot be marked or cleared there and has to outlive
    // the save. Of the two others only 0100302 is revoked.
    exec("insert into xt_authoritydetail(authoritydetailid,staffid,tablecode) values"
         "(1,1,'0100302'),(2,1,'0100303'),(3,1,'0109999')");
    // The rows above were written with keys chosen by hand, so the highest one is passed on before
    // the save needs a key for its new row.
    raiseKey("xt_authoritydetail", 3);
    EXPECT_EQ(SaveStaff(change(1), withRights(1, {"0100504"}, {"0100302"})).answer, "");
    EXPECT_EQ(codesOf(1), (QStringList{"0100303", "0100504", "0109999"}));
}

TEST_F(StaffSaveTest, NumbersAreTestedWithoutRegardToCaseAndEmptyOnesNotAtAll)
{
    exec("insert into aa_staff(staffid,tablecode,name) values(5,'',  '无编号')");
    raiseKey("aa_staff", 5);
    // Counted before the refused save, to prove that the right sent along with it was not stored
    // on its own.
    const int rights = count("select count(*) from xt_authoritydetail");
    EXPECT_EQ(SaveStaff(newEmployee("王五", "yg0001"), withRights(0, {"0100302"})).answer,
              "员工编号重复！");
    EXPECT_EQ(count("select count(*) from xt_authoritydetail"), rights);
    EXPECT_EQ(SaveStaff(newEmployee("赵六"), LoadStaffRights(0)).answer, "");

    // Taking the number of another employee is refused in a change as well. Employee 1 may rewrite
    // his own number in small letters, since his own row is no duplicate.
    StaffSaveInput renumber = change(5);
    renumber.boxes.texts["tablecode"] = "YG0001";
    EXPECT_EQ(SaveStaff(renumber, LoadStaffRights(5)).answer, "员工编号重复！");
    StaffSaveInput ownCase = change(1);
    ownCase.boxes.texts["tablecode"] = "yg0001";
    EXPECT_EQ(SaveStaff(ownCase, LoadStaffRights(1)).answer, "");
}

TEST_F(StaffSaveTest, AResetLetsTheEmployeeLogInWithAnEmptyPassword)
{
    exec("update aa_staff set loginpwd=? where staffid=1", {HashPassword("secret")});
    // As long as a hash is stored, an empty password fails. After the reset the column is null
    // rather than a hash of an empty text, and the same login passes.
    EXPECT_NE(CheckOperatorCredentials(1, "").failureText, "");
    EXPECT_EQ(ResetLoginPassword(1), "");
    EXPECT_TRUE(scalar("select loginpwd from aa_staff where staffid=1").isNull());
    EXPECT_EQ(CheckOperatorCredentials(1, "").failureText, "");
}

TEST_F(StaffSaveTest, AResetRefusesAMissingEmployeeAndANegativeKey)
{
    EXPECT_EQ(ResetLoginPassword(99), "操作员不存在！");
    // The reset names employee 1, yet the row with the negative key stops it with the message for
    // a record that already exists. Changes carry the check staffid<0, which such a row fulfils.
    exec("insert into aa_staff(staffid,name,loginpwd) values(-1,'怪','p')");
    EXPECT_EQ(ResetLoginPassword(1), "保存失败！该资料已存在！");
}
