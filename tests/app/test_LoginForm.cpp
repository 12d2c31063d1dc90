// The login form in its three modes, driven offscreen against a real data file.

#include "BoxRecorder.h"
#include "LaterStaffPage.h"
#include "ProgramFolder.h"

#include "app/RememberedLogin.h"
#include "app/ShellOpen.h"
#include "app/ui/LoginForm.h"
#include "common/Globals.h"
#include "common/PasswordHash.h"
#include "data/Connections.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

#include <gtest/gtest.h>

namespace
{

class LoginFormTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        folder.execData("insert into aa_staff(staffid,tablecode,name,loginflag,useflag,gly_flag,"
                        "idlemin) values(3,'YG0003','王五',1,0,0,5)");
        DbConnection conn(DataConnectionDefName);
        conn.exec("update aa_staff set loginpwd=? where staffid=3", {HashPassword("pw")});
        folder.execData("insert into xt_authoritydetail(staffid,tablecode) values(3,'0100101')");
    }
    void TearDown() override
    {
        form.reset();
        SetShellOpener({});
    }

    // Creates and shows the form, then waits for its start worker.
    LoginForm &open(int mode, QWidget *owner = nullptr)
    {
        form = std::make_unique<LoginForm>(owner);
        form->LoginMode = mode;
        form->show();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !form->isBusy(); }, 10000));
        return *form;
    }
    // Presses 登录 and waits until the worker has answered.
    void login(LoginForm &f, int staffId, const QString &password)
    {
        if (staffId)
            ASSERT_TRUE(f.selectOperator(staffId));
        f.passwordEdit->setText(password);
        QTest::mouseClick(f.loginButton, Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !f.isBusy(); }, 10000));
    }
    int rememberedRows()
    {
        DbConnection conn(DataConnectionDefName);
        return conn.scalarInt("select count(*) from xt_userloginpwd where name<>''");
    }

    ProgramFolder folder;
    BoxRecorder boxes;
    std::unique_ptr<LoginForm> form;
};

TEST_F(LoginFormTest, StartupModeUpgradesListsOperatorsAndLogsIn)
{
    folder.execData("update xt_accountset set cfgvalues='2' where cfgkey='dbver'");
    LoginForm &f = open(1);
    EXPECT_FALSE(f.shortcutLabel->isHidden());
    EXPECT_EQ(f.windowTitle(), "系统登录");
    EXPECT_EQ(f.titleLabel->text(), "系统登录");
    EXPECT_TRUE(f.lockNoticeLabel->isHidden());
    EXPECT_EQ(f.operatorBox->count(), 2);
    EXPECT_EQ(f.operatorBox->currentIndex(), -1);
    {
        DbConnection conn(DataConnectionDefName);
        EXPECT_EQ(
            conn.scalar("select cfgvalues from xt_accountset where cfgkey='dbver'")->toString(),
            "4");
    }
    login(f, 3, "pw");
    EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join("|").toStdString();
    EXPECT_TRUE(LoginSucceeded);
    EXPECT_EQ(f.result(), QDialog::Accepted);
    EXPECT_FALSE(f.isVisible());
    EXPECT_EQ(OperatorName, "王五");
    EXPECT_EQ(OperatorRights, "0100101");
    EXPECT_EQ(OperatorIdleMinutes, 5);
    EXPECT_FALSE(FirstLoginPending);
}

// Damage that came after the start, on a later page of the staff rows: the login of another
// operator says the data file is damaged and what restores it, where it would list no one.
TEST_F(LoginFormTest, OperatorsThatCannotBeReadAreADamagedDataFile)
{
    CloseThreadConnections();
    DamageALaterStaffPage(folder.dataFile());
    LoginForm &f = open(2);
    EXPECT_EQ(boxes.texts,
              QStringList("数据文件已损坏：TP_datacfg16.1.db\n请用最近的备份恢复（数据恢复）："
                          "将备份文件中的.bak文件改名为TP_datacfg16.1.db，"
                          "替换程序文件夹中损坏的文件。"));
    EXPECT_EQ(f.operatorBox->count(), 0);
    EXPECT_TRUE(f.isVisible()); // 退出 stays at hand
}

TEST_F(LoginFormTest, EmptyOperatorIsRefusedWithoutWorker)
{
    LoginForm &f = open(1);
    QTest::mouseClick(f.loginButton, Qt::LeftButton);
    EXPECT_EQ(boxes.texts, QStringList({"操作员不能为空，请重新选择！"}));
    EXPECT_EQ(boxes.captions, QStringList({"提示"}));
    EXPECT_FALSE(f.isBusy());
    EXPECT_TRUE(f.isVisible());
}

TEST_F(LoginFormTest, WrongAndEmptyPasswordsKeepTheFormOpen)
{
    LoginForm &f = open(1);
    login(f, 3, "wrong");
    login(f, 3, "");
    EXPECT_EQ(boxes.texts,
              QStringList({"操作员或密码有误，请重新输入！", "操作员或密码有误，请重新输入！"}));
    EXPECT_FALSE(LoginSucceeded);
    EXPECT_TRUE(f.isVisible());
    EXPECT_TRUE(f.loginButton->isEnabled());
    login(f, 3, "pw"); // the same form, a second, correct attempt
    EXPECT_TRUE(LoginSucceeded);
    EXPECT_FALSE(folder.errorLogText().contains("wrong"));
}

TEST_F(LoginFormTest, LoginButtonIsDisabledWhileTheWorkerRuns)
{
    LoginForm &f = open(1);
    ASSERT_TRUE(f.selectOperator(3));
    f.passwordEdit->setText("pw");
    QTest::keyClick(f.passwordEdit, Qt::Key_Return); // Enter in the password box logs in
    EXPECT_FALSE(f.loginButton->isEnabled());
    EXPECT_TRUE(f.isBusy());
    QTest::mouseClick(f.loginButton, Qt::LeftButton); // a second press starts nothing
    ASSERT_TRUE(QTest::qWaitFor([&] { return !f.isBusy(); }, 10000));
    EXPECT_TRUE(LoginSucceeded);
    EXPECT_TRUE(boxes.texts.isEmpty());
}

TEST_F(LoginFormTest, RememberedLoginIsStoredAndFilledIn)
{
    {
        LoginForm &f = open(1);
        f.rememberBox->setChecked(true);
        login(f, 3, "pw");
        ASSERT_TRUE(LoginSucceeded);
    }
    EXPECT_EQ(rememberedRows(), 1);
    LoginForm &f = open(2);
    EXPECT_EQ(f.operatorBox->currentText(), "王五");
    EXPECT_EQ(f.passwordEdit->text(), "pw");
    EXPECT_TRUE(f.rememberBox->isChecked());
    EXPECT_TRUE(f.shortcutLabel->isHidden());
    EXPECT_EQ(QApplication::focusWidget(), f.loginButton);

    f.rememberBox->setChecked(false);
    login(f, 0, "pw");
    EXPECT_EQ(rememberedRows(), 0);
    LoginForm &again = open(2);
    EXPECT_EQ(again.operatorBox->currentIndex(), -1);
    EXPECT_FALSE(again.rememberBox->isChecked());
}

// The remembered login's texts are stored as texts, empty where there is nothing to keep, never
// as NULL: a login with 记住密码 unticked after a remembered one, and one remembered for an
// operator without a password.
class ClerkReadsRememberedLogin : public LoginFormTest
{
};

TEST_F(ClerkReadsRememberedLogin, NothingKeptIsStoredAsEmptyTexts)
{
    struct Case {
        const char *label;
        int staffId;
        QString password;
        bool remember;
        QString name; // as stored afterwards
    };
    const Case cases[] = {
        {"记住密码 unticked", 3, "pw", false, ""},
        {"an operator without a password remembered", 1, "", true, "管理员"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        {
            LoginForm &first = open(1);
            first.rememberBox->setChecked(true);
            login(first, 3, "pw");
            ASSERT_TRUE(LoginSucceeded);
        }
        LoginForm &f = open(2);
        ASSERT_TRUE(f.rememberBox->isChecked());
        if (!c.remember)
            QTest::mouseClick(f.rememberBox, Qt::LeftButton);
        ASSERT_EQ(f.rememberBox->isChecked(), c.remember);
        login(f, c.staffId, c.password);
        ASSERT_TRUE(LoginSucceeded);
        DbConnection conn(DataConnectionDefName);
        EXPECT_EQ(conn.scalar("select group_concat(typeof(name)||'|'||typeof(pwd)||'|'||name||"
                              "'|'||pwd) from xt_userloginpwd")
                      ->toString(),
                  "text|text|" + c.name + "|");
    }
}

TEST_F(LoginFormTest, OperatorIsTheOnePickedNotTheName)
{
    folder.execData("insert into aa_staff(staffid,tablecode,name,loginflag,useflag) "
                    "values(7,'YG0007','王五',1,0)");
    DbConnection conn(DataConnectionDefName);
    conn.exec("update aa_staff set loginpwd=? where staffid=7", {HashPassword("other")});
    LoginForm &f = open(2);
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

// Records where a login form stands when its show event comes, before its own handlers run.
class FrameWhenShown : public QObject
{
  public:
    FrameWhenShown() { qApp->installEventFilter(this); }
    QRect frame;

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show)
            if (auto *form = qobject_cast<LoginForm *>(watched))
                frame = form->frameGeometry();
        return false;
    }
};

// The form stands centred over the main window, or on the screen before the first login has
// ended, and always wholly inside the work area; it stands there before it is shown.
TEST_F(LoginFormTest, FormStandsCentredAndInsideTheWorkArea)
{
    const bool pending = FirstLoginPending;
    QWidget main;
    const QRect area = main.screen()->availableGeometry();
    const QPoint inside = area.topLeft() + QPoint(60, 40);
    main.setGeometry(QRect(inside, area.size() - QSize(60, 40)));
    main.show();
    const struct {
        bool firstLogin;
        QPoint mainAt; // the main window's top-left corner
    } cases[] = {{false, inside},
                 {true, inside},
                 {false, area.bottomRight() - QPoint(100, 80)}}; // mostly off the screen
    for (const auto &c : cases) {
        FirstLoginPending = c.firstLogin;
        main.move(c.mainAt);
        // Where the form stands as it is being shown: a window that moves only then is put
        // elsewhere by a window manager, and its pop-ups go by the old place.
        FrameWhenShown whenShown;
        LoginForm &f = open(2, &main);
        const QRect frame = f.frameGeometry();
        EXPECT_EQ(whenShown.frame, frame) << c.firstLogin;
        EXPECT_TRUE(area.contains(frame)) << c.firstLogin << " " << frame.x() << "," << frame.y();
        if (c.mainAt == inside) {
            const QPoint expected = c.firstLogin ? area.center() : main.frameGeometry().center();
            EXPECT_LE((frame.center() - expected).manhattanLength(), 2) << c.firstLogin;
        }
        form.reset();
    }
    FirstLoginPending = pending;
}

TEST_F(LoginFormTest, IdleLockKeepsTheOperatorAndTheRememberedLogin)
{
    OperatorName = "王五";
    OperatorStaffId = 3;
    SaveRememberedLogin(true, {1, "管理员", ""});
    LoginForm &f = open(3);
    EXPECT_EQ(f.windowTitle(), "离开锁定");
    // the heading tells that the screen is locked, and by whom
    EXPECT_EQ(f.titleLabel->text(), "离开锁定");
    EXPECT_FALSE(f.lockNoticeLabel->isHidden());
    EXPECT_TRUE(f.lockNoticeLabel->text().contains("【王五】"));
    EXPECT_EQ(f.operatorBox->currentText(), "王五");
    EXPECT_FALSE(f.operatorBox->isEnabled());
    EXPECT_TRUE(f.rememberBox->isHidden());
    EXPECT_TRUE(f.shortcutLabel->isHidden());
    QTest::keyClick(&f, Qt::Key_Escape); // Esc does not leave the lock
    EXPECT_TRUE(f.isVisible());
    f.rememberBox->setChecked(true);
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
        LoginForm &f = open(c.mode);
        QSignalSpy exits(&f, &LoginForm::exitProgramRequested);
        boxes.texts.clear();
        boxes.answerWith(QMessageBox::No);
        QTest::mouseClick(f.exitButton, Qt::LeftButton);
        EXPECT_TRUE(f.isVisible()) << c.mode;
        boxes.answerWith(QMessageBox::Yes);
        QTest::mouseClick(f.exitButton, Qt::LeftButton);
        EXPECT_EQ(boxes.texts, QStringList({c.question, c.question})) << c.mode;
        EXPECT_EQ(boxes.captions.last(), "询问");
        EXPECT_FALSE(f.isVisible()) << c.mode;
        EXPECT_FALSE(LoginSucceeded);
        EXPECT_EQ(exits.count(), c.exitsProgram ? 1 : 0) << c.mode;
    }
}

TEST_F(LoginFormTest, VersionLabelAndManualLink)
{
    LoginForm &f = open(2);
    EXPECT_EQ(f.versionLabel->text(), "V16.1(Build2026103001)[A4-S1]Linux64位");
    QTest::mouseClick(f.versionLabel, Qt::LeftButton);
    EXPECT_EQ(boxes.texts.last(), f.versionLabel->text());
    EXPECT_TRUE(f.manualLabel->isHidden());
    QTest::mouseClick(f.copyrightLabel, Qt::LeftButton);
    EXPECT_EQ(boxes.texts.last(), MakerNoticeLong);
    EXPECT_EQ(f.websiteLabel->text(), MakerSiteAddress);
}

} // namespace

namespace
{

TEST_F(LoginFormTest, EnterMovesFromTheOperatorToThePasswordAndManualShowsWhenPresent)
{
    LoginForm &f = open(1);
    EXPECT_EQ(QApplication::focusWidget(), f.operatorBox); // nothing remembered
    ASSERT_TRUE(f.selectOperator(1));
    QTest::keyClick(f.operatorBox, Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), f.passwordEdit);

    QFile manual(folder.file("使用说明.CHM"));
    ASSERT_TRUE(manual.open(QIODevice::WriteOnly));
    manual.close();
    LoginForm withManual;
    EXPECT_FALSE(withManual.manualLabel->isHidden());
}

TEST_F(LoginFormTest, ManualAndWebsiteLinksOpenThroughTheDesktop)
{
    QStringList opened;
    SetShellOpener([&](const QString &target) {
        opened << target;
        return true;
    });
    LoginForm &f = open(2);
    QTest::mouseClick(f.manualLabel, Qt::LeftButton);
    EXPECT_EQ(boxes.texts.last(), "使用说明文件不存在！");
    for (const char *name : {"使用说明.CHM", "使用说明.doc"}) {
        QFile manual(folder.file(QString::fromUtf8(name)));
        ASSERT_TRUE(manual.open(QIODevice::WriteOnly));
        QTest::mouseClick(f.manualLabel, Qt::LeftButton);
    }
    QTest::mouseClick(f.websiteLabel, Qt::LeftButton);
    EXPECT_EQ(opened, QStringList({AppFolder + "/使用说明.CHM", AppFolder + "/使用说明.doc",
                                   MakerSiteAddress}));
}

} // namespace

namespace
{

// A window manager places a window after it has been shown, wherever it likes: the form is
// moved once it stands on the screen, and its pop-ups must open where the form now is.
class LoginPopupPlacementTest : public LoginFormTest
{
  protected:
    void TearDown() override
    {
        SetMessageBoxAnswerer({});
        LoginFormTest::TearDown();
    }
    // Moves the shown form as a window manager does, by its frame's top-left corner.
    static void moveAsWindowManager(LoginForm &f, const QPoint &to)
    {
        f.move(to);
        QCoreApplication::processEvents();
    }
    // The places a window manager may choose: apart from where the form put itself, inside the
    // work area.
    static QList<QPoint> windowManagerPlaces(const LoginForm &f)
    {
        const QRect area = f.screen()->availableGeometry();
        const QSize size = f.frameGeometry().size();
        return {area.topLeft(), area.topLeft() + QPoint(area.width() - size.width(), 0),
                area.bottomRight() - QPoint(size.width(), size.height()) + QPoint(1, 1)};
    }
    // One notch of the mouse wheel over a widget (delta > 0: up).
    static void turnWheel(QWidget *over, int delta)
    {
        const QPoint at = over->rect().center();
        QWheelEvent wheel(at, over->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(over, &wheel);
    }
    // The opened list as a picture, to be looked at, in the folder QV_SCREENSHOT_DIR names.
    static void saveListPicture(QWidget *popup, const QString &name)
    {
        const QString folder = qEnvironmentVariable("QV_SCREENSHOT_DIR");
        if (folder.isEmpty())
            return;
        QDir().mkpath(folder);
        EXPECT_TRUE(popup->grab().save(QDir(folder).filePath(name + ".png")));
    }
    struct ShownBox {
        QString text;
        QRect frame; // in global coordinates
    };
    // Runs a step that brings up a real message box, and answers the box with 确定, or with 否
    // when it asks.
    static ShownBox answerBoxShownBy(const std::function<void()> &step)
    {
        SetMessageBoxAnswerer({});
        ShownBox shown;
        QTimer finder;
        QObject::connect(&finder, &QTimer::timeout, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            finder.stop();
            shown.text = box->text();
            shown.frame = box->frameGeometry();
            QAbstractButton *answer = box->button(QMessageBox::No);
            (answer ? answer : box->button(QMessageBox::Ok))->click();
        });
        finder.start(10);
        step();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !shown.text.isEmpty(); }, 10000));
        return shown;
    }
};

TEST_F(LoginPopupPlacementTest, OperatorListOpensUnderTheBoxWhereverTheFormWasMoved)
{
    // the two ways a clerk opens it: the Down key in the operator box, which has the focus, and
    // a click on the box
    const std::function<void(LoginForm &)> ways[] = {
        [](LoginForm &) { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down); },
        [](LoginForm &f) { QTest::mouseClick(f.operatorBox, Qt::LeftButton); }};
    const QList<QPoint> places = windowManagerPlaces(open(1));
    for (const auto &openList : ways) {
        for (const QPoint &to : places) {
            SCOPED_TRACE(testing::Message() << &openList - ways << " " << to.x() << "," << to.y());
            LoginForm &f = open(1);
            moveAsWindowManager(f, to);
            ASSERT_EQ(QApplication::focusWidget(), f.operatorBox);
            openList(f);
            QWidget *popup = f.operatorBox->view()->window();
            ASSERT_TRUE(QTest::qWaitFor([&] { return popup->isVisible(); }, 20000));
            const QRect list = popup->frameGeometry();
            const QPoint underBox = f.operatorBox->mapToGlobal(QPoint(0, f.operatorBox->height()));
            EXPECT_EQ(list.top(), underBox.y()) << list.x() << "," << list.y();
            EXPECT_LE(list.left(), underBox.x());
            EXPECT_TRUE(f.frameGeometry().contains(list))
                << list.x() << "," << list.y() << " " << list.width() << "x" << list.height();
            f.operatorBox->hidePopup();
        }
    }
}

// An office with more operators than the screen holds rows: the list lies on the box's screen,
// as tall as the screen lets it be, and scrolls; the first and the last operator are brought into
// sight by the wheel over the list and chosen by a click, and the box then holds the one clicked.
TEST_F(LoginPopupPlacementTest, AListOfManyOperatorsLiesOnTheScreenAndEachCanBeClicked)
{
    int added = 0; // beside 管理员 and 王五
    for (const int operators : {33, 60, 300}) {
        SCOPED_TRACE(testing::Message() << operators << " operators");
        for (; added + 2 < operators; ++added)
            folder.execData(QString("insert into aa_staff(staffid,tablecode,name,loginflag,useflag,"
                                    "gly_flag) values(%1,'YG%1','操作员%1',1,0,0)")
                                .arg(100 + added));
        LoginForm &f = open(1);
        ASSERT_EQ(f.operatorBox->count(), operators);
        const QRect screen = f.operatorBox->screen()->availableGeometry();
        auto *list = static_cast<QTableView *>(f.operatorBox->view());
        QWidget *popup = list->window();
        const int nameColumn = f.operatorBox->modelColumn();
        for (const int row : {operators - 1, 0}) { // the list opens where the box's choice is
            SCOPED_TRACE(testing::Message() << "row " << row);
            f.operatorBox->setFocus();
            QTest::keyClick(f.operatorBox, Qt::Key_Down);
            ASSERT_TRUE(QTest::qWaitFor([&] { return popup->isVisible(); }, 20000));
            EXPECT_TRUE(screen.contains(popup->frameGeometry()))
                << popup->frameGeometry().x() << "," << popup->frameGeometry().y() << " "
                << popup->frameGeometry().width() << "x" << popup->frameGeometry().height();
            const bool everyRowShown =
                list->verticalHeader()->length() <= list->viewport()->height();
            EXPECT_TRUE(everyRowShown || popup->height() == screen.height())
                << "a list that scrolls is as tall as the screen: " << popup->height();

            const QModelIndex index = list->model()->index(row, nameColumn);
            QWidget *viewport = list->viewport();
            for (int turn = 0;
                 turn < operators && !viewport->rect().contains(list->visualRect(index)); ++turn)
                turnWheel(viewport, row == 0 ? 120 : -120);
            const QRect shown = list->visualRect(index);
            saveListPicture(popup, QString("login-operators-%1-row%2").arg(operators).arg(row));
            ASSERT_TRUE(viewport->rect().contains(shown));
            ASSERT_TRUE(
                screen.contains(QRect(viewport->mapToGlobal(shown.topLeft()), shown.size())));
            const QString name = list->model()->data(index).toString();
            QTest::mouseClick(viewport, Qt::LeftButton, {}, shown.center());
            ASSERT_TRUE(QTest::qWaitFor([&] { return !popup->isVisible(); }, 20000));
            EXPECT_EQ(f.operatorBox->currentIndex(), row);
            EXPECT_EQ(f.operatorBox->currentText(), name);
            EXPECT_EQ(name, row == 0 ? "管理员" : QString("操作员%1").arg(100 + added - 1));
        }
    }
}

// The login form's and the lock form's messages, each as the clerk brings it up.
TEST_F(LoginPopupPlacementTest, MessagesStandOverTheMovedForm)
{
    OperatorName = "王五";
    OperatorStaffId = 3;
    QWidget main;
    main.setGeometry(main.screen()->availableGeometry());
    main.show();
    const struct {
        int mode;
        const char *text;
        std::function<void(LoginForm &)> bringUp;
    } cases[] = {
        {1, "操作员不能为空，请重新选择！",
         [](LoginForm &f) { QTest::mouseClick(f.loginButton, Qt::LeftButton); }},
        {3, "操作员或密码有误，请重新输入！",
         [](LoginForm &) {
             QTest::keyClicks(QApplication::focusWidget(), "wrong");
             QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
         }},
        {3, "是否确定退出系统？",
         [](LoginForm &f) { QTest::mouseClick(f.exitButton, Qt::LeftButton); }},
    };
    for (const auto &c : cases) {
        const QList<QPoint> places = windowManagerPlaces(open(c.mode, &main));
        for (const QPoint &to : places) {
            SCOPED_TRACE(testing::Message() << c.text << " " << to.x() << "," << to.y());
            LoginForm &f = open(c.mode, &main);
            moveAsWindowManager(f, to);
            const ShownBox box = answerBoxShownBy([&] { c.bringUp(f); });
            EXPECT_EQ(box.text, QString::fromUtf8(c.text));
            EXPECT_TRUE(f.frameGeometry().contains(box.frame.center()))
                << "box " << box.frame.x() << "," << box.frame.y() << " form "
                << f.frameGeometry().x() << "," << f.frameGeometry().y();
        }
    }
    form.reset(); // before its owner
}

} // namespace
