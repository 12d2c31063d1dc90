/*
 * Drives the main window through its commands, by name, by action or by mouse click, and checks
 * what the user would see: tabs, message boxes, tool tips, the status bar and the targets handed
 * to the shell. Most tests first give a command a plain child window or a recording routine, then
 * set the operator whose rights decide between running and refusal. Results are read from the
 * fixture's records and from the captions of the open child windows. Closing a window takes effect
 * only after events have been processed, so tests settle before they look at the remaining tabs.
 */
#include "MainWindowFixture.h"

#include "app/ui/NavigatorView.h"
#include "app/ui/Ribbon.h"
#include "common/ui/FormRoutines.h"

#include <QLabel>
#include <QMenu>
#include <QToolButton>

namespace
{

// The refusal for commands that need the administrator flag, such as systemSettings. No single
// right in the list would help there, so the text names none.
const QString AdminRefusal =
    "操作被阻止！\r\n原因：您没有此项权限！\r\n建议：请联系管理员在基础数据->"
    "员工目录->员工资料中勾选管理员标志！";

// Builds the refusal for a command with its own right: rightRefusal("单据查询", "浏览") ends in
// 单据查询中添加【浏览】权限！
QString rightRefusal(const QString &module, const QString &operation)
{
    return "操作被阻止！\r\n原因：您没有此项权限！\r\n建议：请联系管理员在员工目录->员工资料->" +
           module + "中添加【" + operation + "】权限！";
}

// --- the ribbon ---

TEST_F(MainWindowTest, RibbonHoldsEveryCommandOnItsPage)
{
    Ribbon *ribbon = main->ribbon();
    QStringList pages;
    for (int i = 0; i < ribbon->count(); ++i)
        pages << ribbon->tabText(i);
    EXPECT_EQ(pages, QStringList({"基础数据", "业务", "工具", "窗口", "帮助"}));

    // Buttons are listed in the order findChildren meets them, so the comparisons fix their order
    // as well as their presence. A button without a default action is listed by its own text.
    auto buttonsOn = [&](const QString &page) {
        QStringList names;
        for (QToolButton *b : ribbon->page(page)->findChildren<QToolButton *>())
            names << (b->defaultAction() ? b->defaultAction()->text() : b->text());
        return names;
    };
    EXPECT_EQ(buttonsOn("基础数据"), QStringList({"系统字典", "部门目录", "员工目录", "项目分类",
                                                  "项目目录", "导入项目", "退出系统"}));
    EXPECT_EQ(buttonsOn("工具"),
              QStringList({"我的设置", "打印配置", "备份数据", "恢复数据", "压缩数据", "修复数据",
                           "初始化数据", "刷新数据", "安装目录", "错误日志", "计算器"}));
    EXPECT_EQ(buttonsOn("帮助"), QStringList({"在线升级", "使用说明", "官方网站", "关于我们"}));

    auto *appButton = ribbon->findChild<QToolButton *>("ApplicationButton");
    ASSERT_TRUE(appButton);
    EXPECT_EQ(appButton->text(), "系统");
    QStringList menu;
    // Separators become "-", so the grouping of the menu is checked along with its entries,
    // including the separator that ends it.
    for (QAction *a : appButton->menu()->actions())
        menu << (a->isSeparator() ? "-" : a->text());
    EXPECT_EQ(menu, QStringList({"公司信息", "-", "系统设置", "系统日志", "-", "更改登录密码",
                                 "更换操作员", "离开锁定", "-", "退出系统", "-"}));
    EXPECT_EQ(main->CommandAction("lockScreen")->shortcut(), QKeySequence("F12"));
}

// A command the operator may not run stays clickable; the click shows its refusal and does
// nothing else. Only commands whose window is missing are greyed out.
TEST_F(MainWindowTest, CommandsFollowTheRightsOfTheOperator)
{
    giveChild("billQuery", "单据查询");
    giveChild("detailStatistics", "单据明细统计");
    giveRun("dictionaries");
    giveRun("manualBackup");
    giveChild("systemLog", "系统日志");
    giveRun("backupConfiguration");
    const QStringList tested = {"billQuery",    "detailStatistics", "dictionaries",
                                "manualBackup", "systemLog",        "backupConfiguration"};

    struct Case {
        const char *kind;
        const char *rights;
        QStringList permitted;
    };
    // The administrator passes with an empty list. For others each code opens one of the tested
    // commands: 0100902 the bill query and 0101303 the manual backup. The last list, 010090, is
    // the first six digits of 0100902 and must not match it.
    const Case cases[] = {
        {"管理员权限", "", tested},
        {"其他权限", "0100902-0101303", {"billQuery", "manualBackup"}},
        {"其他权限", "", {}},
        // a right list holding part of a code grants nothing
        {"其他权限", "010090", {}},
    };
    main->show();
    for (const Case &c : cases) {
        SCOPED_TRACE(QString("%1 %2").arg(c.kind, c.rights).toStdString());
        setOperator(c.kind, c.rights);
        for (const QString &name : tested) {
            SCOPED_TRACE(name.toStdString());
            QAction *action = main->CommandAction(name);
            EXPECT_TRUE(action->isEnabled());
            // Both records are emptied for each command, so that a box or run of the command
            // before is not counted for this one.
            boxes.texts.clear();
            ranCommands.clear();
            // clicked on the ribbon (or in the menu, for the administrator's commands)
            if (QToolButton *button = main->ribbon()->findChild<QToolButton *>(name))
                QTest::mouseClick(button, Qt::LeftButton);
            else
                action->trigger();
            settle();
            const bool permitted = c.permitted.contains(name);
            // A refused click shows exactly one box, and its text is the one that the tool tip
            // carries. A permitted click shows none.
            EXPECT_EQ(boxes.texts,
                      permitted ? QStringList() : QStringList({main->Command(name)->refusal}));
            EXPECT_EQ(action->toolTip(), permitted ? action->text() : main->Command(name)->refusal);
            // A command leaves one of two traces: its name in ranCommands, or an active child
            // window with its caption. The null test comes first because a refused command may
            // leave no child window at all.
            const bool ran =
                ranCommands.contains(name) ||
                main->ActiveChildWindow() &&
                    main->ActiveChildWindow()->windowTitle() == main->Command(name)->childCaption;
            EXPECT_EQ(ran, permitted);
            // A window left open would count as a run in a later case: the bill query opened by
            // the administrator would still be active when the operator without rights is refused.
            for (QWidget *child : main->ChildWindows())
                child->close();
            settle();
        }
        // commands without a test are there for everyone
        for (const char *name : {"exitProgram", "showAbout", "closeAllTabs", "changeOperator",
                                 "refreshClock", "openProgramFolder", "openUserManual"})
            EXPECT_TRUE(main->CommandAction(name)->isEnabled()) << name;
    }
}

TEST_F(MainWindowTest, EveryCommandHasItsWindowOrEngine)
{
    // Walks the program's own table with nothing replaced by this test, so a new command without a
    // window or engine fails here under its name.
    for (const MainCommand &command : MainCommandTable()) {
        EXPECT_TRUE(CommandAvailable(command)) << command.name.toStdString();
        EXPECT_TRUE(main->CommandAction(command.name)->isEnabled()) << command.name.toStdString();
    }
}

TEST_F(MainWindowTest, RefusalsNameTheMissingRight)
{
    giveChild("billQuery", "单据查询");
    giveRun("importClaims");
    giveRun("restoreData");
    giveRun("systemSettings");
    // The one code held here permits none of the four commands, so each click ends in its own
    // refusal, in the order of the calls.
    setOperator("其他权限", "0101002");
    main->RunCommand("billQuery");
    main->RunCommand("importClaims");
    main->RunCommand("restoreData");
    main->RunCommand("systemSettings");
    EXPECT_EQ(boxes.texts,
              QStringList({rightRefusal("单据查询", "浏览"), rightRefusal("导入报销单", "新增"),
                           rightRefusal("数据恢复", "新增"), AdminRefusal}));
    EXPECT_EQ(boxes.captions, QStringList(4, "提示"));
    EXPECT_TRUE(ranCommands.isEmpty());
    EXPECT_TRUE(main->ChildWindows().isEmpty());
}

TEST_F(MainWindowTest, ARightGrantedLaterLetsTheCommandRunAfterTheRefresh)
{
    giveChild("billQuery", "单据查询");
    setOperator("其他权限", "");
    main->CommandAction("billQuery")->trigger();
    EXPECT_TRUE(main->ChildWindows().isEmpty());
    // The right is assigned to the global directly, so the states are refreshed by hand; the tool
    // tip then changes from the refusal back to the plain command text.
    OperatorRights = "0100902";
    main->RefreshCommandStates();
    EXPECT_EQ(main->CommandAction("billQuery")->toolTip(), "单据查询");
    main->CommandAction("billQuery")->trigger();
    EXPECT_EQ(captions(), QStringList({"单据查询"}));
    // The single box is the refusal of the first trigger; the second trigger adds none.
    EXPECT_EQ(boxes.texts.size(), 1);
}

TEST_F(MainWindowTest, EveryCommandHasAnIconOfTheProgramsTheme)
{
    for (const MainCommand &c : MainCommandTable()) {
        const QIcon icon = CommandIcon(c.name);
        // Two checks are needed: the theme must know the name, and the icon must really yield a
        // picture at 32 pixels.
        EXPECT_TRUE(QIcon::hasThemeIcon(icon.name())) << c.name.toStdString();
        EXPECT_FALSE(icon.pixmap(32).isNull()) << c.name.toStdString();
    }
    // look-alike commands look apart
    EXPECT_NE(CommandIcon("closeAllTabs").name(), CommandIcon("exitProgram").name());
    EXPECT_NE(CommandIcon("arrangeIcons").name(), CommandIcon("minimiseAllTabs").name());
    EXPECT_FALSE(main->windowIcon().isNull());
}

// --- child windows as tabs ---

TEST_F(MainWindowTest, ACommandOpensItsWindowOnceAndBringsItForward)
{
    giveChild("billQuery", "单据查询");
    giveChild("summaryStatistics", "单据汇总统计");
    main->show();
    settle();
    main->RunCommand("billQuery");
    main->RunCommand("summaryStatistics");
    EXPECT_EQ(captions(), QStringList({"单据查询", "单据汇总统计"}));
    EXPECT_EQ(activeCaption(), "单据汇总统计");

    main->RunCommand("billQuery");
    // The list keeps the order of opening. Running the command again changes only which window is
    // active and adds no second one.
    EXPECT_EQ(captions(), QStringList({"单据查询", "单据汇总统计"}));
    EXPECT_EQ(activeCaption(), "单据查询");
    EXPECT_EQ(main->mdiArea()->subWindowList().size(), 2);

    EXPECT_TRUE(main->ActivateChildWindow("单据汇总统计"));
    EXPECT_EQ(activeCaption(), "单据汇总统计");
    EXPECT_FALSE(main->ActivateChildWindow("项目目录"));
    // Captions are compared whole: 单据 begins both open captions and still finds neither.
    EXPECT_FALSE(main->ActivateChildWindow("单据"));
}

TEST_F(MainWindowTest, ChildWindowsSelectTheirTabThroughTheSharedRoutine)
{
    giveChild("billQuery", "单据查询");
    giveChild("summaryStatistics", "单据汇总统计");
    main->show();
    settle();
    main->RunCommand("billQuery");
    main->RunCommand("summaryStatistics");
    SelectOrCloseMainTab("单据查询", true);
    EXPECT_EQ(activeCaption(), "单据查询");
}

TEST_F(MainWindowTest, AMinimisedWindowComesBackMaximised)
{
    giveChild("billQuery", "单据查询");
    main->show();
    main->RunCommand("billQuery");
    QMdiSubWindow *sub = main->mdiArea()->subWindowList().first();
    sub->showMinimized();
    // Running the command of an open but minimised window must restore it as well as select it.
    main->RunCommand("billQuery");
    EXPECT_TRUE(sub->isMaximized());
    EXPECT_EQ(activeCaption(), "单据查询");
}

TEST_F(MainWindowTest, ClosingAWindowRemovesItsTab)
{
    giveChild("billQuery", "单据查询");
    giveChild("detailStatistics", "单据明细统计");
    main->show();
    main->RunCommand("billQuery");
    main->RunCommand("detailStatistics");
    // The guarded pointer turns null when the window is deleted, so the test tells a real deletion
    // from a window that is merely hidden.
    QPointer<QWidget> query = main->ChildWindows().first();
    query->close();
    settle();
    EXPECT_TRUE(query.isNull());
    EXPECT_EQ(captions(), QStringList({"单据明细统计"}));
    EXPECT_EQ(main->mdiArea()->subWindowList().size(), 1);

    // the close button of a tab closes its window
    main->mdiArea()->subWindowList().first()->close();
    settle();
    EXPECT_TRUE(main->ChildWindows().isEmpty());
}

TEST_F(MainWindowTest, TheNavigationWindowIsNeverClosedFromItsTab)
{
    main->OpenNavigationWindow();
    ASSERT_EQ(captions(), QStringList({"导航窗口"}));
    EXPECT_TRUE(main->mdiArea()->subWindowList().first()->isMaximized());
    // The close request reaches the navigation window like any other and must be turned down, so
    // its tab is still there after the events have run.
    main->mdiArea()->subWindowList().first()->close();
    settle();
    EXPECT_EQ(captions(), QStringList({"导航窗口"}));
    main->OpenNavigationWindow(); // an open one is only brought forward
    EXPECT_EQ(captions(), QStringList({"导航窗口"}));
}

TEST_F(MainWindowTest, CloseAllAsksAndKeepsTheNavigationWindow)
{
    giveChild("billQuery", "单据查询");
    giveChild("detailStatistics", "单据明细统计");
    main->show();
    main->OpenNavigationWindow();
    main->RunCommand("billQuery");
    main->RunCommand("detailStatistics");

    // Answering No leaves all three windows: navigation, query and statistics. Answering Yes below
    // closes the last two only.
    boxes.answerWith(QMessageBox::No);
    main->RunCommand("closeAllTabs");
    settle();
    EXPECT_EQ(boxes.texts, QStringList({"是否确定全部关闭当前子窗口？"}));
    EXPECT_EQ(boxes.captions, QStringList({"询问"}));
    EXPECT_EQ(captions().size(), 3);

    boxes.answerWith(QMessageBox::Yes);
    main->RunCommand("closeAllTabs");
    settle();
    EXPECT_EQ(captions(), QStringList({"导航窗口"}));
}

TEST_F(MainWindowTest, MinimiseAllLeavesTheNavigationWindowInFront)
{
    giveChild("billQuery", "单据查询");
    giveChild("detailStatistics", "单据明细统计");
    main->show();
    main->RunCommand("billQuery");
    main->RunCommand("detailStatistics");
    main->RunCommand("minimiseAllTabs"); // without the navigation window
    for (QMdiSubWindow *sub : main->mdiArea()->subWindowList())
        EXPECT_TRUE(sub->isMinimized());

    main->OpenNavigationWindow();
    // Brings the query back from its minimised state, so the second minimising has a window to act
    // on while the navigation window is open.
    main->RunCommand("billQuery");
    main->RunCommand("minimiseAllTabs");
    EXPECT_EQ(activeCaption(), "导航窗口");
    // A window is minimised exactly when it is not the navigation window, so one comparison covers
    // both directions.
    for (QMdiSubWindow *sub : main->mdiArea()->subWindowList())
        EXPECT_EQ(sub->isMinimized(), sub->widget()->windowTitle() != "导航窗口");
}

TEST_F(MainWindowTest, CascadeAndTileKeepEveryWindowOpenAndTheNavigatorItsSize)
{
    giveChild("billQuery", "单据查询");
    giveChild("detailStatistics", "单据明细统计");
    main->show();
    main->OpenNavigationWindow();
    main->RunCommand("billQuery");
    main->RunCommand("detailStatistics");
    // Child windows are listed in the order of opening, and the navigation window was opened
    // first.
    QWidget *navigator = main->ChildWindows().first();
    // Cascading comes twice, the second time after tiling and arranging, because the navigation
    // window must also get its size back from a layout that may have squeezed it. Its floor of 835
    // by 500 equals the smallest size of the main window.
    for (const char *command :
         {"cascadeWindows", "tileWindows", "arrangeIcons", "cascadeWindows"}) {
        SCOPED_TRACE(command);
        main->RunCommand(command);
        settle();
        EXPECT_EQ(captions().size(), 3);
        EXPECT_GE(navigator->width(), 835);
        EXPECT_GE(navigator->height(), 500);
        // the page fills its window: nothing of it is cut off by a smaller frame
        EXPECT_TRUE(navigator->parentWidget()->rect().contains(
            navigator->geometry().adjusted(0, 0, -1, -1)));
    }
}

TEST_F(MainWindowTest, CopyingABillRestartsAnOpenNewBillWindow)
{
    int copies = 0;
    // The replaced window registers a copy action with the main window, as the bill window is
    // expected to do. The counter then shows whether the main window triggered that action or
    // merely opened the window.
    main->Command("newClaim")->createChild = [&copies](MainWindow &m) {
        auto *window = new FixtureChild("费用报销开单");
        auto *copy = new QAction("复制单据", window);
        QObject::connect(copy, &QAction::triggered, [&copies] { ++copies; });
        m.SetBillCopyAction(copy);
        return window;
    };
    main->show();
    main->RefreshCommandStates();

    main->CopyBillIntoNewBill(1); // only expense claims are copied
    EXPECT_TRUE(main->ChildWindows().isEmpty());

    main->CopyBillIntoNewBill(0); // opens the window, which reads the copy source itself
    EXPECT_EQ(captions(), QStringList({"费用报销开单"}));
    // The flag tells the two paths apart. The first call finds no window, opens one and triggers
    // nothing; the second finds it open, sets the flag and triggers the copy once.
    EXPECT_FALSE(main->NewBillWindowWasOpen);
    EXPECT_EQ(copies, 0);

    main->CopyBillIntoNewBill(0); // the open window starts the copy at once
    EXPECT_TRUE(main->NewBillWindowWasOpen);
    EXPECT_EQ(copies, 1);
    EXPECT_EQ(captions(), QStringList({"费用报销开单"}));

    setOperator("其他权限", "");
    // Both ids get a value other than 0, so the zeros checked below prove that they were cleared.
    // They are set again before the second call because the first has already cleared them.
    CopySourceBillId = CopySourceLinesBillId = 7;
    main->CopyBillIntoNewBill(1);
    EXPECT_TRUE(boxes.texts.isEmpty()); // not even the right test
    EXPECT_EQ(CopySourceBillId, 0);     // a refused copy leaves nothing behind
    EXPECT_EQ(CopySourceLinesBillId, 0);
    CopySourceBillId = CopySourceLinesBillId = 7;
    main->CopyBillIntoNewBill(0);
    // Kind 0 does reach the right test, and the refusal holds although the bill window is already
    // open: the copy count stays at 1.
    EXPECT_EQ(boxes.texts, QStringList({rightRefusal("费用报销开单", "浏览")}));
    EXPECT_EQ(copies, 1);
    EXPECT_EQ(CopySourceBillId, 0);
    EXPECT_EQ(CopySourceLinesBillId, 0);
}

// --- frame, status bar, shell commands ---

TEST_F(MainWindowTest, TheWindowKeepsItsSmallestSizeAndPanelShares)
{
    main->show();
    EXPECT_TRUE(main->isMaximized());
    // The window opens maximised and has to leave that state before a resize can show the lower
    // limit: 600 by 400 becomes 835 by 500.
    main->showNormal();
    main->resize(600, 400);
    settle();
    EXPECT_EQ(main->size(), QSize(835, 500));
    main->resize(1025, 700);
    settle();
    QList<int> widths;
    for (int i = 0; i < 5; ++i)
        widths << main->StatusPanel(i)->maximumWidth();
    // The widths match shares of 10, 20, 30, 20 and 20 percent of the window's 1025 pixels, cut to
    // whole pixels: 102.5 gives 102 and 307.5 gives 307.
    EXPECT_EQ(widths, QList<int>({102, 205, 307, 205, 205}));
    EXPECT_EQ(MainClientWidth, main->mdiArea()->width());
    EXPECT_EQ(MainClientHeight, main->mdiArea()->height());
    EXPECT_EQ(main->StatusPanelText(0), "就绪");
    EXPECT_EQ(main->windowTitle(), "Quorvane费用报销管理软件16.1");
}

TEST_F(MainWindowTest, FirstShowStartsTheStartupRunOnce)
{
    main->show();
    settle();
    // Hiding and showing again must not start a second run, because the run belongs to the first
    // show only.
    main->hide();
    main->show();
    settle();
    EXPECT_EQ(startupRuns, 1);
    EXPECT_EQ(main->ReLogin, 0);
}

TEST_F(MainWindowTest, StartupRunsOpenTheNavigationWindowOnceAndFillTheStatusBar)
{
    // With the hook removed the window does its real start-up run, so the test has to wait for the
    // background threads.
    MainHooks.startStartupRun = nullptr;
    // With an empty name in the settings the window keeps its built-in title.
    folder.execData("update xt_accountset set cfgvalues='' where cfgkey='softname'");
    main->show();
    settle();
    ASSERT_TRUE(WaitForBackgroundThreads(20000));
    EXPECT_EQ(captions(), QStringList({"导航窗口"}));
    EXPECT_EQ(main->windowTitle(), "Quorvane费用报销管理软件16.1");
    EXPECT_EQ(main->StatusPanelText(0), "就绪");
    EXPECT_EQ(main->StatusPanelText(1), "安装目录：" + AppFolder);
    // Only the start is compared, up to the year and its animal; the lunar day that follows is
    // left open.
    EXPECT_TRUE(main->StatusPanelText(2).startsWith("今天是：2026-03-15 星期天 丙午年(马)"))
        << main->StatusPanelText(2).toStdString();
    EXPECT_EQ(main->StatusPanelText(3), "张三[管理员权限]");
    EXPECT_EQ(main->StatusPanelText(4), "官方网站：" + MakerSiteAddress);
    EXPECT_TRUE(main->IdleLockEnabled());

    // a re-login run reads the operator anew and opens no second navigation window
    main->SetIdleLockEnabled(false);
    OperatorName = "李四";
    OperatorRightsKind = "其他权限";
    main->StartReloginRun();
    ASSERT_TRUE(WaitForBackgroundThreads(20000));
    EXPECT_EQ(main->ReLogin, 1);
    EXPECT_EQ(captions(), QStringList({"导航窗口"}));
    EXPECT_EQ(main->StatusPanelText(3), "李四[其他权限]");
    EXPECT_TRUE(main->IdleLockEnabled());
}

TEST_F(MainWindowTest, ShellCommandsOpenTheirTargets)
{
    main->show();
    main->RunCommand("openProgramFolder");
    main->RunCommand("openErrorLog");
    main->RunCommand("openWebsite");
    QTest::mouseClick(main->StatusPanel(1), Qt::LeftButton);
    QTest::mouseClick(main->StatusPanel(4), Qt::LeftButton);
    // Six actions give five targets: panel 2 shows the date and opens nothing, while panels 1 and
    // 4 repeat the folder and website commands.
    QTest::mouseClick(main->StatusPanel(2), Qt::LeftButton);
    EXPECT_EQ(opened, QStringList({AppFolder, AppFolder + "/ErrorLog", MakerSiteAddress, AppFolder,
                                   MakerSiteAddress}));
    EXPECT_TRUE(boxes.texts.isEmpty()); // a missing error-log folder is not reported
}

TEST_F(MainWindowTest, TheManualPrefersTheDocument)
{
    main->RunCommand("openUserManual");
    EXPECT_EQ(boxes.texts, QStringList({"使用说明文件不存在！"}));
    // The files are added one after the other. In the first pass only the CHM file exists and is
    // opened; in the second both exist and the doc file wins.
    for (const char *name : {"使用说明.CHM", "使用说明.doc"}) {
        QFile f(folder.file(QString::fromUtf8(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        main->RunCommand("openUserManual");
    }
    EXPECT_EQ(opened, QStringList({AppFolder + "/使用说明.CHM", AppFolder + "/使用说明.doc"}));
}

TEST_F(MainWindowTest, TheCalculatorIsLookedForAmongTheDesktopsPrograms)
{
    main->RunCommand("openCalculator");
    ASSERT_EQ(opened.size(), 1);
    // The candidates go to the opener as one text, separated by bars, so a single call is
    // recorded.
    EXPECT_TRUE(opened[0].startsWith("gnome-calculator|kcalc"));
    // An opener that returns false means that no candidate could be started, and only then does
    // the message appear.
    SetShellOpener([](const QString &) { return false; });
    main->RunCommand("openCalculator");
    EXPECT_EQ(boxes.texts, QStringList({"未找到计算器程序！"}));
}

} // namespace
