// The login form in its three modes, driven offscreen against a real data file.

#include "BoxRecorder.h"
#include "ProgramFolder.h"

#include "app/RememberedLogin.h"
#include "app/ShellOpen.h"
#include "app/ui/Clt_LoginUser.h"
#include "common/Globals.h"
#include "common/PasswordHash.h"
#include "data/Connections.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace
{

// Drives the login form with simulated clicks and keys against a data file made afresh for each
// test. SetUp adds operator 3 with the password pw and one right; open() shows a form in mode 1
// (startup), 2 (change of operator) or 3 (idle lock), and login() picks an operator, types a
// password and presses the button. Both wait until the form's worker is done, so checks after them
// see the final state. Refusals are read from the texts boxes recorded, successes from globals
// such as LoginSucceeded and OperatorName. One form exists at a time: a further open() destroys
// the former one.
class LoginFormTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        folder.execData("insert into aa_staff(staffid,tablecode,name,loginflag,useflag,gly_flag,"
                        "idlemin) values(3,'YG0003','王五',1,0,0,5)");
        DbConnection conn(DataConnectionDefName);
        // The hash is made in C++ and bound as a parameter, so the password is set apart from the
        // plain insert above.
        conn.exec("update aa_staff set loginpwd=? where staffid=3", {HashPassword("pw")});
        folder.execData("insert into xt_authoritydetail(staffid,tablecode) values(3,'0100101')");
    }
    void TearDown() override
    {
        form.reset();
        // The opener outlives the fixture, and a test's lambda may capture its locals by
        // reference. Left in place, it could be called by a later test after those locals are
        // gone.
        SetShellOpener({});
    }

    // Creates and shows the form, then waits for its start worker.
    TFrm_Clt_LoginUser &open(int mode)
    {
        // The new form is built first, then the assignment destroys the former one; references
        // from an earlier open() dangle from here on.
        form = std::make_unique<TFrm_Clt_LoginUser>();
        form->LoginMode = mode;
        form->show();
        // EXPECT, because ASSERT needs a function returning void. After a timeout the test goes on
        // with a form that is still busy.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !form->isBusy(); }, 10000));
        return *form;
    }
    // Presses 登录 and waits until the worker has answered.
    void login(TFrm_Clt_LoginUser &f, int staffId, const QString &password)
    {
        // A staffId of 0 leaves the selection alone, for forms that fill in the operator
        // themselves. A failing ASSERT here leaves only this helper, not the calling test.
        if (staffId)
            ASSERT_TRUE(f.selectOperator(staffId));
        f.MaskEdit1->setText(password);
        QTest::mouseClick(f.BitBtn1, Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !f.isBusy(); }, 10000));
    }
    // Counts only rows with a non-empty name, so a row that is kept but blanked counts as nothing
    // remembered.
    int rememberedRows()
    {
        DbConnection conn(DataConnectionDefName);
        return conn.scalarInt("select count(*) from xt_userloginpwd where name<>''");
    }

    // Declared first and so destroyed last: the data file is still there while the form is taken
    // down.
    ProgramFolder folder;
    BoxRecorder boxes;
    std::unique_ptr<TFrm_Clt_LoginUser> form;
};

TEST_F(LoginFormTest, StartupModeUpgradesListsOperatorsAndLogsIn)
{
    folder.execData("update xt_accountset set cfgvalues='2' where cfgkey='dbver'");
    TFrm_Clt_LoginUser &f = open(1);
    EXPECT_FALSE(f.LB_CreateShortCut->isHidden());
    EXPECT_EQ(f.windowTitle(), "系统登录");
    // Operator 3 from SetUp and staffid 1, which a new data file already holds.
    EXPECT_EQ(f.Box_LoginUser->count(), 2);
    EXPECT_EQ(f.Box_LoginUser->currentIndex(), -1);
    {
        DbConnection conn(DataConnectionDefName);
        EXPECT_EQ(
            conn.scalar("select cfgvalues from xt_accountset where cfgkey='dbver'")->toString(),
            "3");
    }
    login(f, 3, "pw");
    EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join("|").toStdString();
    EXPECT_TRUE(LoginSucceeded);
    EXPECT_EQ(f.result(), QDialog::Accepted);
    EXPECT_FALSE(f.isVisible());
    // The name, the right and the 5 idle minutes are the values SetUp stored for staffid 3.
    EXPECT_EQ(OperatorName, "王五");
    EXPECT_EQ(OperatorRights, "0100101");
    EXPECT_EQ(OperatorIdleMinutes, 5);
    EXPECT_FALSE(FirstLoginPending);
}

TEST_F(LoginFormTest, EmptyOperatorIsRefusedWithoutWorker)
{
    TFrm_Clt_LoginUser &f = open(1);
    QTest::mouseClick(f.BitBtn1, Qt::LeftButton);
    EXPECT_EQ(boxes.texts, QStringList({"操作员不能为空，请重新选择！"}));
    EXPECT_EQ(boxes.captions, QStringList({"提示"}));
    // Checked right after the click, without waiting: the refusal comes from the form itself,
    // before any work is started.
    EXPECT_FALSE(f.isBusy());
    EXPECT_TRUE(f.isVisible());
}

TEST_F(LoginFormTest, WrongAndEmptyPasswordsKeepTheFormOpen)
{
    TFrm_Clt_LoginUser &f = open(1);
    login(f, 3, "wrong");
    // An empty password gets the same words as a wrong one, so the message does not tell which it
    // was.
    login(f, 3, "");
    EXPECT_EQ(boxes.texts,
              QStringList({"操作员或密码有误，请重新输入！", "操作员或密码有误，请重新输入！"}));
    EXPECT_FALSE(LoginSucceeded);
    EXPECT_TRUE(f.isVisible());
    EXPECT_TRUE(f.BitBtn1->isEnabled());
    login(f, 3, "pw"); // the same form, a second, correct attempt
    EXPECT_TRUE(LoginSucceeded);
    // What was typed into the password box must not turn up in the error log.
    EXPECT_FALSE(folder.errorLogText().contains("wrong"));
}

TEST_F(LoginFormTest, LoginButtonIsDisabledWhileTheWorkerRuns)
{
    TFrm_Clt_LoginUser &f = open(1);
    ASSERT_TRUE(f.selectOperator(3));
    f.MaskEdit1->setText("pw");
    QTest::keyClick(f.MaskEdit1, Qt::Key_Return); // Enter in the password box logs in
    // These checks stand before qWaitFor, which lets queued events run and the worker's answer be
    // handled.
    EXPECT_FALSE(f.BitBtn1->isEnabled());
    EXPECT_TRUE(f.isBusy());
    QTest::mouseClick(f.BitBtn1, Qt::LeftButton); // a second press starts nothing
    ASSERT_TRUE(QTest::qWaitFor([&] { return !f.isBusy(); }, 10000));
    EXPECT_TRUE(LoginSucceeded);
    EXPECT_TRUE(boxes.texts.isEmpty());
}

TEST_F(LoginFormTest, RememberedLoginIsStoredAndFilledIn)
{
    {
        // The block ends the use of this reference before open(2) destroys its form.
        TFrm_Clt_LoginUser &f = open(1);
        f.CheckBox1->setChecked(true);
        login(f, 3, "pw");
        ASSERT_TRUE(LoginSucceeded);
    }
    EXPECT_EQ(rememberedRows(), 1);
    TFrm_Clt_LoginUser &f = open(2);
    EXPECT_EQ(f.Box_LoginUser->currentText(), "王五");
    EXPECT_EQ(f.MaskEdit1->text(), "pw");
    EXPECT_TRUE(f.CheckBox1->isChecked());
    EXPECT_TRUE(f.LB_CreateShortCut->isHidden());
    // With name and password filled in, the focus starts on the login button; with nothing
    // remembered it starts on the operator list.
    EXPECT_EQ(QApplication::focusWidget(), f.BitBtn1);

    f.CheckBox1->setChecked(false);
    // The operator is the one filled in, hence 0. It is this login with the box cleared that
    // removes the stored row.
    login(f, 0, "pw");
    EXPECT_EQ(rememberedRows(), 0);
    TFrm_Clt_LoginUser &again = open(2);
    EXPECT_EQ(again.Box_LoginUser->currentIndex(), -1);
    EXPECT_FALSE(again.CheckBox1->isChecked());
}

TEST_F(LoginFormTest, OperatorIsTheOnePickedNotTheName)
{
    // A second operator of the same name but with another password: only the staffid tells the two
    // apart.
    folder.execData("insert into aa_staff(staffid,tablecode,name,loginflag,useflag) "
                    "values(7,'YG0007','王五',1,0)");
    DbConnection conn(DataConnectionDefName);
    conn.exec("update aa_staff set loginpwd=? where staffid=7", {HashPassword("other")});
    TFrm_Clt_LoginUser &f = open(2);
    login(f, 7, "pw"); // the password of the other 王五
    EXPECT_EQ(boxes.texts, QStringList({"操作员或密码有误，请重新输入！"}));
    login(f, 7, "other");
    EXPECT_TRUE(LoginSucceeded);
    EXPECT_EQ(OperatorStaffId, 7);
}

TEST_F(LoginFormTest, ChangeOfOperatorRunsNoUpgrade)
{
    folder.execData("update xt_accountset set cfgvalues='2' where cfgkey='dbver'");
    open(2);
    DbConnection conn(DataConnectionDefName);
    EXPECT_EQ(conn.scalar("select cfgvalues from xt_accountset where cfgkey='dbver'")->toString(),
              "2");
}

TEST_F(LoginFormTest, IdleLockKeepsTheOperatorAndTheRememberedLogin)
{
    // The lock takes its operator from these globals, so they are set before the form opens.
    OperatorName = "王五";
    OperatorStaffId = 3;
    // Someone other than the locked operator is remembered, so the test shows which of the two the
    // form fills in, and whether the login overwrites the entry.
    SaveRememberedLogin(true, {1, "管理员", ""});
    TFrm_Clt_LoginUser &f = open(3);
    EXPECT_EQ(f.windowTitle(), "离开锁定");
    EXPECT_EQ(f.Box_LoginUser->currentText(), "王五");
    EXPECT_FALSE(f.Box_LoginUser->isEnabled());
    EXPECT_TRUE(f.CheckBox1->isHidden());
    EXPECT_TRUE(f.LB_CreateShortCut->isHidden());
    QTest::keyClick(&f, Qt::Key_Escape); // Esc does not leave the lock
    EXPECT_TRUE(f.isVisible());
    // The box is hidden in this mode but ticked by code; even so the login must not store 王五 in
    // place of 管理员.
    f.CheckBox1->setChecked(true);
    login(f, 0, "pw");
    EXPECT_TRUE(LoginSucceeded);
    EXPECT_EQ(LoadRememberedLogin().name, "管理员");
}

TEST_F(LoginFormTest, ExitAsksTheQuestionOfItsMode)
{
    struct Case {
        int mode;
        const char *question;
        bool exitsProgram;
    } cases[] = {{1, "是否确定退出系统？", false},
                 {2, "是否确定退出更换操作员？", false},
                 {3, "是否确定退出系统？", true}};
    for (const Case &c : cases) {
        OperatorName = "王五";
        OperatorStaffId = 3;
        TFrm_Clt_LoginUser &f = open(c.mode);
        // Made anew for each form, so the count covers one round: 1 in mode 3, where leaving the
        // lock ends the program, and 0 in the others.
        QSignalSpy exits(&f, &TFrm_Clt_LoginUser::exitProgramRequested);
        boxes.texts.clear();
        boxes.answerWith(QMessageBox::No);
        QTest::mouseClick(f.BitBtn2, Qt::LeftButton);
        EXPECT_TRUE(f.isVisible()) << c.mode;
        boxes.answerWith(QMessageBox::Yes);
        QTest::mouseClick(f.BitBtn2, Qt::LeftButton);
        // Two presses, two questions: the one answered No leaves the form open, the one answered
        // Yes closes it.
        EXPECT_EQ(boxes.texts, QStringList({c.question, c.question})) << c.mode;
        EXPECT_EQ(boxes.captions.last(), "询问");
        EXPECT_FALSE(f.isVisible()) << c.mode;
        EXPECT_FALSE(LoginSucceeded);
        EXPECT_EQ(exits.count(), c.exitsProgram ? 1 : 0) << c.mode;
    }
}

TEST_F(LoginFormTest, VersionLabelAndManualLink)
{
    TFrm_Clt_LoginUser &f = open(2);
    EXPECT_EQ(f.LB_Ver->text(), "V16.1(Build2026103001)[A3-S1]Linux64位");
    QTest::mouseClick(f.LB_Ver, Qt::LeftButton);
    EXPECT_EQ(boxes.texts.last(), f.LB_Ver->text());
    EXPECT_TRUE(f.LB_UseDoc->isHidden());
    QTest::mouseClick(f.LB_CopyRight_S, Qt::LeftButton);
    EXPECT_EQ(boxes.texts.last(), MakerNoticeLong);
    EXPECT_EQ(f.LB_OfficialURL->text(), MakerSiteAddress);
}

} // namespace

namespace
{

TEST_F(LoginFormTest, EnterMovesFromTheOperatorToThePasswordAndManualShowsWhenPresent)
{
    TFrm_Clt_LoginUser &f = open(1);
    EXPECT_EQ(QApplication::focusWidget(), f.Box_LoginUser); // nothing remembered
    ASSERT_TRUE(f.selectOperator(1));
    QTest::keyClick(f.Box_LoginUser, Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), f.MaskEdit1);

    // An empty file is enough, since the link depends only on the manual being there.
    QFile manual(folder.file("使用说明.CHM"));
    ASSERT_TRUE(manual.open(QIODevice::WriteOnly));
    manual.close();
    // Never shown, so the constructor alone has decided about the link. isHidden() is used because
    // isVisible() is false for every child of a form not yet shown.
    TFrm_Clt_LoginUser withManual;
    EXPECT_FALSE(withManual.LB_UseDoc->isHidden());
}

TEST_F(LoginFormTest, ManualAndWebsiteLinksOpenThroughTheDesktop)
{
    QStringList opened;
    SetShellOpener([&](const QString &target) {
        opened << target;
        return true;
    });
    TFrm_Clt_LoginUser &f = open(2);
    // The label is hidden while there is no manual, but the click is sent straight to it and its
    // handler still answers.
    QTest::mouseClick(f.LB_UseDoc, Qt::LeftButton);
    EXPECT_EQ(boxes.texts.last(), "使用说明文件不存在！");
    // The first round has only the .CHM; in the second both files exist and the .doc is the one
    // opened.
    for (const char *name : {"使用说明.CHM", "使用说明.doc"}) {
        QFile manual(folder.file(QString::fromUtf8(name)));
        ASSERT_TRUE(manual.open(QIODevice::WriteOnly));
        QTest::mouseClick(f.LB_UseDoc, Qt::LeftButton);
    }
    QTest::mouseClick(f.LB_OfficialURL, Qt::LeftButton);
    EXPECT_EQ(opened, QStringList({AppFolder + "/使用说明.CHM", AppFolder + "/使用说明.doc",
                                   MakerSiteAddress}));
}

} // namespace
