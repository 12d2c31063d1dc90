// The start-up sequence through the login to the main window: the missing files' messages, the
// company-information prompt, leaving the login, the desktop context-menu entry and the desktop
// shortcut.

#include "StartupFixture.h"

#include "app/StartupChecks.h"
#include "common/Globals.h"
#include "data/Connections.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>

namespace
{

TEST_F(StartupTest, StartsThroughTheLoginToTheMainWindow)
{
    ASSERT_TRUE(start());
    EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join("|").toStdString();
    EXPECT_EQ(loginForms, 1);
    ASSERT_NE(session.mainWindow, nullptr);
    EXPECT_TRUE(session.mainWindow->isVisible());
    EXPECT_EQ(OperatorName, "管理员");
    EXPECT_EQ(promptCaptions, QStringList{"请填写您的公司或个人信息|下次再说(&C)"});
    EXPECT_EQ(AppFolder, QDir(folder.path()).absolutePath());
    // The mask leaves out Qt's user bits (0x0700), which depend on who runs the program; what
    // remains must be 0x6000, read and write for the owner alone.
    EXPECT_EQ(QFileInfo(folder.file(LockName)).permissions() & 0x7077,
              QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

TEST_F(StartupTest, CompanyNameGivenAtTheFirstLoginIsSavedWithoutAMessage)
{
    companyName = "青木贸易有限公司";
    ASSERT_TRUE(start());
    EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join("|").toStdString();
    ASSERT_NE(session.mainWindow, nullptr);
    DbConnection conn(DataConnectionDefName);
    EXPECT_EQ(conn.scalar("select username from xt_userinfo order by userinfoid")->toString(),
              companyName);
    // The saved name no longer holds the brand word, so the next login would not ask again.
    EXPECT_FALSE(CompanyInfoPromptDue());
}

// 下次再说 pressed while the prompt's data loads closes the prompt once the load has ended, and
// the start goes on to the main window with nothing saved.
class CompanyPromptDuringLoadStartup : public StartupTest
{
};

TEST_F(CompanyPromptDuringLoadStartup, LaterWhileTheDataLoadsGoesOnToTheMainWindow)
{
    // The held load has to be in place before start(), which shows the prompt, and it lives until
    // the test ends.
    HeldCompanyLoad held;
    heldLoad = &held;
    ASSERT_TRUE(start());
    EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join("|").toStdString();
    EXPECT_EQ(promptCaptions, QStringList{"请填写您的公司或个人信息|下次再说(&C)"});
    ASSERT_NE(session.mainWindow, nullptr);
    EXPECT_TRUE(session.mainWindow->isVisible());
    // Nothing was saved, so the shipped name still stands and the prompt stays due.
    EXPECT_TRUE(CompanyInfoPromptDue());
}

TEST_F(StartupTest, MissingFilesAreReportedInOrder)
{
    // The check goes data, grid, update and stops at the first gap: with the data and grid files
    // both gone, only 数据文件丢失！ appears.
    struct Case {
        QStringList removed;
        const char *message;
    } cases[] = {{{"TP_datacfg16.1.db", "TP_gridcfg16.1.db"}, "数据文件丢失！"},
                 {{"TP_gridcfg16.1.db", "TP_updatecfg16.1.db"}, "表格文件丢失！"},
                 {{"TP_updatecfg16.1.db"}, "更新文件丢失！"}};
    for (const Case &c : cases) {
        // A fresh folder and session for each case, as the removals would otherwise add up.
        ProgramFolder own;
        for (const QString &name : c.removed)
            QFile::remove(own.file(name));
        boxes.texts.clear();
        ProgramSession s;
        EXPECT_FALSE(StartProgram({"quorvane", "--app-folder", own.path()}, s));
        EXPECT_EQ(boxes.texts, QStringList({c.message}));
        EXPECT_EQ(boxes.captions.last(), "提示");
        EXPECT_EQ(loginForms, 0);
    }
}

TEST_F(StartupTest, LeavingTheLoginEndsTheProgramSilently)
{
    exitInstead = true;
    EXPECT_FALSE(start());
    // The question is the one box shown: leaving is confirmed there, and no message follows.
    EXPECT_EQ(boxes.texts, QStringList({"是否确定退出系统？"}));
    EXPECT_EQ(session.mainWindow, nullptr);
}

TEST_F(StartupTest, ContextMenuEntryFollowsTheSetting)
{
    const QString entry = home.filePath("data/file-manager/actions/qvnsoft_clt_d_16.1.desktop");
    // 1 creates the entry, with the program path given in quotes and the icon taken from the
    // program's folder.
    writeConfig("[Other]\ncreaterightmenu=1\n");
    ApplyDesktopContextMenuEntry("/opt/quorvane/quorvane");
    QFile f(entry);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    f.close();
    EXPECT_TRUE(text.contains("Name=Quorvane费用报销管理软件16.1\n"));
    EXPECT_TRUE(text.contains("Exec=\"/opt/quorvane/quorvane\"\n"));
    EXPECT_TRUE(text.contains("Icon=/opt/quorvane/clt_logo.ico\n"));

    // 2 keeps the entry. The different path passed here and in the call after it would turn up in
    // the entry if either had rewritten it.
    writeConfig("[Other]\ncreaterightmenu=2\n");
    ApplyDesktopContextMenuEntry("/other/place");
    EXPECT_TRUE(QFile::exists(entry));
    writeConfig("");
    ApplyDesktopContextMenuEntry("/other/place"); // no key: as 1, an existing entry stays
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(f.readAll()).contains("/opt/quorvane/quorvane"));
    f.close();
    // 0 is the value that removes the entry.
    writeConfig("[Other]\ncreaterightmenu=0\n");
    ApplyDesktopContextMenuEntry("/opt/quorvane/quorvane");
    EXPECT_FALSE(QFile::exists(entry));
}

TEST_F(StartupTest, DesktopShortcutFromTheLoginForm)
{
    ASSERT_TRUE(QDir().mkpath(home.filePath("Desktop")));
    LoginForm login;
    login.LoginMode = 1;
    login.show();
    // The form may still be working after show(), so the click waits up to 10 seconds for it to
    // finish.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !login.isBusy(); }, 10000));
    // No comes first, while the folder is empty, so the single file counted later can only come
    // from the Yes.
    boxes.answerWith(QMessageBox::No);
    QTest::mouseClick(login.shortcutLabel, Qt::LeftButton);
    EXPECT_EQ(boxes.texts, QStringList({"是否确定创建桌面快捷方式？"}));
    EXPECT_TRUE(QDir(home.filePath("Desktop")).isEmpty());
    boxes.answerWith(QMessageBox::Yes);
    QTest::mouseClick(login.shortcutLabel, Qt::LeftButton);
    // By now the list holds the question twice and then this result, hence last().
    EXPECT_EQ(boxes.texts.last(), "创建快捷方式成功！");
    const QStringList files = QDir(home.filePath("Desktop")).entryList(QDir::Files);
    ASSERT_EQ(files.size(), 1);
    QFile f(home.filePath("Desktop/" + files[0]));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(f.readAll())
                    .contains("Exec=\"" + QCoreApplication::applicationFilePath() + "\"\n"));
    // Some desktops start a .desktop file only when its owner may execute it.
    EXPECT_TRUE(f.permissions() & QFile::ExeOwner);
}

TEST(CompanyInfoPrompt, DueForAnAdministratorWhileTheFirstNameHoldsTheBrand)
{
    ProgramFolder folder;
    OperatorRightsKind = "管理员权限";
    EXPECT_TRUE(CompanyInfoPromptDue()); // the shipped name holds the brand word
    OperatorRightsKind = "其他权限";
    EXPECT_FALSE(CompanyInfoPromptDue());
    OperatorRightsKind = "管理员权限";
    folder.execData("update xt_userinfo set username='某某有限公司' where userinfoid=1");
    folder.execData("insert into xt_userinfo(userinfoid,username) values(2,'Quorvane')");
    EXPECT_FALSE(CompanyInfoPromptDue()); // only the first row counts
    // The brand word counts anywhere in the name, here between other characters.
    folder.execData("update xt_userinfo set username='我的Quorvane公司' where userinfoid=1");
    EXPECT_TRUE(CompanyInfoPromptDue());
    // An empty table and then a missing one both mean no prompt; the failed query must not reach
    // the caller as an error.
    folder.execData("delete from xt_userinfo");
    EXPECT_FALSE(CompanyInfoPromptDue());
    folder.execData("drop table xt_userinfo");
    EXPECT_FALSE(CompanyInfoPromptDue());
}

} // namespace
