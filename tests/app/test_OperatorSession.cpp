// The credential check, the operator session and the remembered login against a real data file.

#include "LaterStaffPage.h"
#include "ProgramFolder.h"

#include "app/OperatorSession.h"
#include "app/RememberedLogin.h"
#include "common/Globals.h"
#include "common/PasswordHash.h"
#include "data/Connections.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <functional>

namespace
{

// Seeds a fresh data file for each fixture test, calls the login functions and judges them by
// returned values, globals, the error log and raw rows. CheckOperatorCredentials only returns a
// session or a failure text; the globals change in the separate PublishOperatorSession step. A
// successful check may also rewrite the stored password, so the order of checks within a test
// matters.
const QString Wrong = "操作员或密码有误，请重新输入！";

class OperatorSessionTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // Staff 1, the administrator, is not inserted because the folder's data file already holds
        // him. Operator 4 is barred by loginflag 0 and 5 by useflag 1; the NULLs of operator 2
        // must come back as "" and 0.
        folder.execData("insert into aa_staff(staffid,tablecode,name,department_name,loginflag,"
                        "useflag,gly_flag,idlemin,printpreview,defaultprint) values"
                        "(2,'YG0002','李四',NULL,1,0,0,NULL,0,1),"
                        "(3,'YG0003','王五','财务部',1,0,0,5,1,0),"
                        "(4,'YG0004','赵六','',0,0,0,0,0,0),"
                        "(5,'YG0005','孙七','',1,1,0,0,0,0),"
                        "(6,'YG0006','O''Brien','',1,0,0,0,0,0)");
        // These are updates, so they must follow the insert. Operators 4 and 5 get the very
        // password tried later, so their refusal can only come from the flags.
        setPassword(3, HashPassword("s3cret'"));
        setPassword(4, HashPassword("x"));
        setPassword(5, HashPassword("x"));
        // Operator 3's rights go in descending, so the expected "0100702-0100703" also proves the
        // sorting.
        folder.execData("insert into xt_authoritydetail(staffid,tablecode) values"
                        "(3,'0100703'),(3,'0100702'),(2,'0100101'),(1,'0100999')");
    }
    // Writes the value unhashed, so the caller chooses between a hash, clear text and an empty
    // password; binding it lets quotes through.
    void setPassword(int staffId, const QVariant &stored)
    {
        DbConnection conn(DataConnectionDefName);
        conn.exec("update aa_staff set loginpwd=? where staffid=?", {stored, staffId});
    }
    QString storedPassword(int staffId)
    {
        DbConnection conn(DataConnectionDefName);
        return conn.scalar("select loginpwd from aa_staff where staffid=?", {staffId})->toString();
    }
    ProgramFolder folder;
};

TEST(PasswordHash, SaltedHashesVerify)
{
    // Each hash has its own salt, so equal passwords give different strings and can be compared
    // only through VerifyPassword.
    const QString a = HashPassword("密码1");
    const QString b = HashPassword("密码1");
    EXPECT_NE(a, b);
    EXPECT_FALSE(a.contains("密码1"));
    EXPECT_TRUE(IsPasswordHash(a));
    EXPECT_TRUE(VerifyPassword("密码1", a));
    EXPECT_FALSE(VerifyPassword("密码2", a));
    EXPECT_FALSE(VerifyPassword("", a));
    EXPECT_TRUE(VerifyPassword("", HashPassword("")));
    // The second field is the round count. Zero, and a number beyond a 32-bit int (2,147,483,647),
    // must both fail to verify.
    EXPECT_FALSE(VerifyPassword("x", "pbkdf2-sha256$0$AAAA$AAAA"));
    EXPECT_FALSE(VerifyPassword("x", "pbkdf2-sha256$99999999999$AAAA$AAAA"));
}

TEST_F(OperatorSessionTest, PasswordsAreCheckedPerOperator)
{
    struct Case {
        int staffId;
        const char *password;
        bool ok;
    } cases[] = {
        {1, "", true},        {1, "anything", true}, // NULL: no password
        {3, "s3cret'", true}, {3, "s3cret", false},
        {3, "", false},       {4, "x", false}, // may not log in
        {5, "x", false},                       // has left
        {99, "", false},                       // unknown
    };
    for (const Case &c : cases) {
        const LoginCheckResult r =
            CheckOperatorCredentials(c.staffId, QString::fromUtf8(c.password));
        // An empty failure text means success. Every refusal carries the same text, so the
        // operator cannot tell an unknown staffid from a wrong password.
        EXPECT_EQ(r.failureText.isEmpty(), c.ok) << c.staffId << " " << c.password;
        if (!c.ok)
            EXPECT_EQ(r.failureText, Wrong);
    }
    EXPECT_FALSE(folder.errorLogText().contains("s3cret"));
}

TEST_F(OperatorSessionTest, EmptyStoredPasswordMatchesOnlyAnEmptyOneAndIsHashedAfterwards)
{
    // Empty is not NULL: a NULL password accepts anything, an empty one only "". The wrong attempt
    // has to come first, since the successful one replaces the empty value with a hash.
    setPassword(2, "");
    EXPECT_EQ(CheckOperatorCredentials(2, "a").failureText, Wrong);
    EXPECT_TRUE(CheckOperatorCredentials(2, "").failureText.isEmpty());
    EXPECT_TRUE(IsPasswordHash(storedPassword(2)));
    // A password stored in clear still logs in once as it stands, and that login replaces it with
    // its hash.
    setPassword(6, "old'plain");
    EXPECT_TRUE(CheckOperatorCredentials(6, "old'plain").failureText.isEmpty());
    EXPECT_TRUE(VerifyPassword("old'plain", storedPassword(6)));
    EXPECT_TRUE(IsPasswordHash(storedPassword(6)));
}

// A hash as stored before the rounds were raised: 120,000 rounds.
QString olderHash(const QString &password)
{
    const QByteArray salt("0123456789abcdef");
    const QByteArray secret = password.toUtf8();
    QByteArray hash(32, '\0');
    PKCS5_PBKDF2_HMAC(secret.constData(), int(secret.size()),
                      reinterpret_cast<const unsigned char *>(salt.constData()), int(salt.size()),
                      120000, EVP_sha256(), 32, reinterpret_cast<unsigned char *>(hash.data()));
    // The rounds written here must equal those passed to the derivation above, because
    // verification reads them from this text.
    return "pbkdf2-sha256$120000$" + QString::fromLatin1(salt.toBase64()) + "$" +
           QString::fromLatin1(hash.toBase64());
}

TEST_F(OperatorSessionTest, OlderHashesVerifyAndAreStrengthenedAtTheNextLogin)
{
    EXPECT_TRUE(HashPassword("x").startsWith("pbkdf2-sha256$600000$"));
    const QString older = olderHash("旧密码");
    setPassword(6, older);
    EXPECT_EQ(CheckOperatorCredentials(6, "旧密码x").failureText, Wrong);
    EXPECT_EQ(storedPassword(6), older); // a failed check changes nothing
    EXPECT_TRUE(CheckOperatorCredentials(6, "旧密码").failureText.isEmpty());
    // A new hash would get a new salt and so differ; an unchanged string after the second login
    // proves nothing was rewritten.
    const QString renewed = storedPassword(6);
    EXPECT_TRUE(renewed.startsWith("pbkdf2-sha256$600000$"));
    EXPECT_TRUE(CheckOperatorCredentials(6, "旧密码").failureText.isEmpty());
    EXPECT_EQ(storedPassword(6), renewed); // a current hash stays as it is
}

TEST_F(OperatorSessionTest, SessionOfAnOperatorWithRights)
{
    const LoginCheckResult r = CheckOperatorCredentials(3, "s3cret'");
    ASSERT_TRUE(r.failureText.isEmpty());
    EXPECT_EQ(r.session.name, "王五");
    EXPECT_EQ(r.session.rightsKind, "其他权限");
    EXPECT_EQ(r.session.rights, "0100702-0100703");
    EXPECT_EQ(r.session.staffId, 3);
    EXPECT_EQ(r.session.department, "财务部");
    EXPECT_EQ(r.session.idleMinutes, 5);
    EXPECT_TRUE(r.session.printPreview);
    EXPECT_FALSE(r.session.defaultPrint);

    const OperatorSessionT li = CheckOperatorCredentials(2, "").session;
    EXPECT_EQ(li.rights, "0100101");
    EXPECT_EQ(li.department, "");
    EXPECT_EQ(li.idleMinutes, 0);
}

TEST_F(OperatorSessionTest, ChangeToAnAdministratorLeavesNoRightsBehind)
{
    PublishOperatorSession(CheckOperatorCredentials(3, "s3cret'").session);
    EXPECT_EQ(OperatorRights, "0100702-0100703");
    // Reset so that the check below shows the second publish setting it, not the first.
    LoginSucceeded = false;
    PublishOperatorSession(CheckOperatorCredentials(1, "").session);
    EXPECT_TRUE(LoginSucceeded);
    EXPECT_EQ(OperatorName, "管理员");
    EXPECT_EQ(OperatorRightsKind, "管理员权限");
    EXPECT_EQ(OperatorRights, ""); // xt_authoritydetail holds a row for the administrator
    EXPECT_EQ(OperatorStaffId, 1);
    EXPECT_EQ(OperatorDepartment, "管理部");
}

TEST_F(OperatorSessionTest, UnreadableRightsAreALoginError)
{
    folder.execData("drop table xt_authoritydetail");
    // The password is right, so the failure comes from reading the rights. It has its own text and
    // leaves the session empty, while the administrator still gets in without that table.
    const LoginCheckResult r = CheckOperatorCredentials(3, "s3cret'");
    EXPECT_EQ(r.failureText, "登录错误！");
    EXPECT_TRUE(r.session.name.isEmpty());
    EXPECT_TRUE(CheckOperatorCredentials(1, "").failureText.isEmpty());
}

TEST_F(OperatorSessionTest, UnreachableDataFileIsRefusedAndLogged)
{
    folder.execData("drop table aa_staff");
    EXPECT_EQ(CheckOperatorCredentials(1, "pw").failureText, Wrong);
    const QString log = folder.errorLogText();
    EXPECT_EQ(log.count("[A_10000]"), 1);
    // The column name loginpwd also contains "pw", so this fails as well if the logged text names
    // that column.
    EXPECT_FALSE(log.contains("pw"));
}

TEST_F(OperatorSessionTest, OperatorsWhoMayLogIn)
{
    const QVector<LoginOperator> ops = LoadLoginOperators().operators;
    QStringList names;
    for (const LoginOperator &op : ops)
        names << op.name;
    // Staff 1, 2, 3 and 6 remain; 4 and 5 are left out by their flags.
    EXPECT_EQ(names, QStringList({"管理员", "李四", "王五", "O'Brien"}));
    EXPECT_TRUE(ops[0].administrator);
    EXPECT_EQ(ops[2].tablecode, "YG0003");
}

// A list of operators that cannot be read is never a list of no one: a damaged data file is said
// as the start says it, with what restores it; any other failure with its reason. The failure is
// logged with the query.
TEST(LoginOperators, AListThatCannotBeReadSaysWhy)
{
    const struct {
        const char *name;
        std::function<void(const ProgramFolder &)> fault;
        QString failure; // how the text begins
    } cases[] = {
        {"a later page of the staff rows damaged",
         [](const ProgramFolder &folder) {
             // Connections are closed before the file is damaged, so the list is read through a
             // new one and not from pages already held.
             CloseThreadConnections();
             DamageALaterStaffPage(folder.dataFile());
         },
         "数据文件已损坏：TP_datacfg16.1.db\n请用最近的备份恢复（数据恢复）"},
        {"a column gone",
         [](const ProgramFolder &folder) {
             folder.execData("alter table aa_staff drop column namecode");
         },
         "系统启动失败！详细信息：no such column: namecode"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case damages its own folder, so one fault cannot cause the next case's failure.
        const ProgramFolder folder;
        c.fault(folder);
        const LoginOperatorList list = LoadLoginOperators();
        EXPECT_TRUE(list.operators.isEmpty());
        EXPECT_TRUE(list.failureText.startsWith(c.failure)) << list.failureText.toStdString();
        EXPECT_TRUE(folder.errorLogText().contains("[A_10000]"))
            << folder.errorLogText().toStdString();
    }
}

TEST_F(OperatorSessionTest, RememberedLoginIsOneRowRewrittenOrBlanked)
{
    EXPECT_TRUE(LoadRememberedLogin().name.isEmpty());
    SaveRememberedLogin(true, {6, "O'Brien", "pa'ss"});
    SaveRememberedLogin(true, {3, "王五", "s3cret'"});
    DbConnection conn(DataConnectionDefName);
    EXPECT_EQ(conn.scalarInt("select count(*) from xt_userloginpwd"), 1);
    // The password is not stored in clear, yet must load back exactly, so its stored form is
    // reversible, unlike the hash in aa_staff.
    EXPECT_EQ(conn.scalarInt("select count(*) from xt_userloginpwd where pwd like '%s3cret%'"), 0);
    RememberedLoginT back = LoadRememberedLogin();
    EXPECT_EQ(back.staffId, 3);
    EXPECT_EQ(back.name, "王五");
    EXPECT_EQ(back.password, "s3cret'");

    // False blanks the row and keeps it, even though a full login is passed.
    SaveRememberedLogin(false, {3, "王五", "s3cret'"});
    EXPECT_EQ(conn.scalarInt("select count(*) from xt_userloginpwd"), 1);
    back = LoadRememberedLogin();
    EXPECT_TRUE(back.name.isEmpty() && back.password.isEmpty() && back.staffId == 0);
}

TEST_F(OperatorSessionTest, SeveralRowsAreWrittenAlikeAndTheFirstByNameIsRead)
{
    // "b" is inserted first, so reading "a" shows the order is by name and not by insertion.
    folder.execData("insert into xt_userloginpwd(name,pwd) values('b',''),('a','plain')");
    RememberedLoginT first = LoadRememberedLogin();
    EXPECT_EQ(first.name, "a");
    EXPECT_EQ(first.password, "plain"); // a value stored in clear is taken as it stands
    SaveRememberedLogin(true, {2, "李四", "p"});
    DbConnection conn(DataConnectionDefName);
    // Both existing rows take the new login; none is added or removed.
    EXPECT_EQ(
        conn.scalarInt("select count(*) from xt_userloginpwd where name='李四' and staffid=2"), 2);
}

} // namespace
