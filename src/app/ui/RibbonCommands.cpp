/*
 * Describes the main window's commands as data and then tests, runs and lays them out.
 * MainCommandTable builds one entry per command, ExecuteCommand checks the operator's right and
 * the command's availability before it runs the entry or opens its child window, and
 * BuildMainRibbon places actions on the ribbon and in the application menu. The command name ties
 * these together: the table, the icon list and the layout lists must spell it alike. The handlers
 * at the end are plain functions that table entries point to.
 */
#include "app/ui/RibbonCommands.h"

#include "admin/ui/SystemLogWindow.h"
#include "app/MainStartup.h"
#include "app/ShellOpen.h"
#include "app/ui/AboutBox.h"
#include "app/ui/AdminCommands.h"
#include "app/ui/MainTools.h"
#include "app/ui/MainWindow.h"
#include "app/ui/Ribbon.h"
#include "attachments/ui/AttachmentOpeners.h"
#include "backup/ui/BackupCommands.h"
#include "bills/ui/BillQueryWindow.h"
#include "bills/ui/ClaimWindows.h"
#include "common/Globals.h"
#include "common/Rights.h"
#include "common/ui/MessageBoxes.h"
#include "import/ui/ImportWizard.h"
#include "masterdata/ui/CategoryTreeWindow.h"
#include "masterdata/ui/DepartmentListWindow.h"
#include "masterdata/ui/DictionaryWindow.h"
#include "masterdata/ui/ItemListWindow.h"
#include "masterdata/ui/StaffListWindow.h"
#include "printing/ui/PrintStyleListWindow.h"
#include "statistics/ui/DetailStatisticsWindow.h"
#include "statistics/ui/SummaryStatisticsWindow.h"

#include <QAction>
#include <QApplication>
#include <QMenu>

namespace
{

// The test stays CommandTest::None, so the command is open to every operator. With run left out
// the entry counts as not available until run is set, or createChild for a child command.
MainCommand plain(const char *name, const char *caption, std::function<void(MainWindow &)> run = {})
{
    MainCommand c;
    c.name = QString::fromUtf8(name);
    c.caption = QString::fromUtf8(caption);
    c.run = std::move(run);
    return c;
}

// A command tested by a right code; module and operation name the refusal's place.
MainCommand byRight(const char *name, const char *caption, const char *code, const char *module,
                    const char *operation)
{
    MainCommand c = plain(name, caption);
    c.test = CommandTest::Right;
    c.rightCode = QString::fromLatin1(code);
    // The refusal is worded once, when the table is built. Module and operation are given apart
    // from the caption because they can differ from it: importClaims shows "批量导入报销单" on its button
    // but names "导入报销单" and "新增" in the refusal.
    c.refusal = RightRefusalText(QStringLiteral("员工目录->员工资料->") + QString::fromUtf8(module),
                                 QString::fromUtf8(operation));
    return c;
}

MainCommand byAdministrator(const char *name, const char *caption)
{
    MainCommand c = plain(name, caption);
    c.test = CommandTest::Administrator;
    c.refusal = AdministratorRefusalText();
    return c;
}

// Setting the child caption is what turns an entry into a child window command: from then on
// CommandAvailable and ExecuteCommand look at createChild and ignore run. Such an entry needs
// createChild filled in as well.
MainCommand child(MainCommand c, const char *childCaption)
{
    c.childCaption = QString::fromUtf8(childCaption);
    return c;
}

} // namespace

QString NotAvailableText()
{
    return QStringLiteral("此功能在当前版本中尚未提供！");
}

// Commands whose windows belong to other areas carry no opener here; each area gives its
// command a createChild or run when its window exists.
QList<MainCommand> MainCommandTable()
{
    using M = MainWindow;
    QList<MainCommand> t;
    // 基础数据
    t << byRight("dictionaries", "系统字典", "0100102", "系统字典", "浏览");
    // last() is the entry appended just above, so each such assignment must stay directly under
    // its own append. An entry put in between would receive the opener instead.
    t.last().run = openDictionaries;
    t << byRight("departmentList", "部门目录", "0100202", "部门目录", "浏览");
    t.last().run = [](M &m) {
        // Modal windows live on the stack and are gone when the lambda returns. The child windows
        // below are made with new, because they have to outlive the call that creates them.
        DepartmentListWindow window(&m);
        ExecModal(&window);
    };
    t << child(byRight("staffList", "员工目录", "0100302", "员工目录", "浏览"), "员工目录");
    t.last().createChild = [](M &m) -> QWidget * { return new StaffListWindow(&m); };
    t << byRight("itemCategories", "项目分类", "0100402", "项目分类", "浏览");
    t.last().run = openItemCategories;
    t << child(byRight("itemList", "项目目录", "0100502", "项目目录", "浏览"), "项目目录");
    t.last().createChild = [](M &m) -> QWidget * { return new ItemListWindow(&m); };
    t << byRight("importItems", "导入项目", "0100603", "导入项目", "新增");
    t.last().run = [](M &m) {
        // The same wizard serves importClaims further down; the import kind is what sets the two
        // commands apart.
        ImportWizard w(&m, ImportKind::Items, ShellOpen);
        ExecModal(&w);
    };
    t << plain("exitProgram", "退出系统", exitProgram);
    // 业务
    MainCommand newClaim = child(
        byRight("newClaim", "费用报销开单", "0100702", "费用报销开单", "浏览"), "费用报销开单");
    // Entries held in a variable must be complete before they are appended, since the list stores
    // a copy and later changes to the variable would not reach it. The main window is given the
    // new window's copy action here, while its concrete type is still known; the caller gets just
    // a QWidget.
    newClaim.createChild = [](M &m) -> QWidget * {
        auto *window = new NewClaimWindow;
        m.SetBillCopyAction(window->copyAction);
        return window;
    };
    t << newClaim;
    t << byRight("importClaims", "批量导入报销单", "0100803", "导入报销单", "新增");
    t.last().run = [](M &m) {
        ImportWizard w(&m, ImportKind::Claims, ShellOpen);
        ExecModal(&w);
    };
    MainCommand billQuery =
        child(byRight("billQuery", "单据查询", "0100902", "单据查询", "浏览"), "单据查询");
    billQuery.createChild = [](M &m) -> QWidget * {
        auto *window = new BillQueryWindow;
        // The callback is kept in the query window and holds the main window by reference, so the
        // query window must not call it after the main window is gone. Through it a bill picked in
        // the query can be copied into a new bill without the query window knowing MainWindow.
        window->copyIntoNewBill = [&m](int billType) { m.CopyBillIntoNewBill(billType); };
        window->openAttachments = [](QWidget *w, int saleId) { OpenBillAttachments(w, saleId); };
        return window;
    };
    t << billQuery;
    MainCommand detail =
        child(byRight("detailStatistics", "单据明细统计", "0101002", "单据明细统计", "浏览"),
              "单据明细统计");
    detail.createChild = [](M &m) -> QWidget * { return new DetailStatisticsWindow(&m); };
    t << detail;
    MainCommand summary =
        child(byRight("summaryStatistics", "单据汇总统计", "0101102", "单据汇总统计", "浏览"),
              "单据汇总统计");
    summary.createChild = [](M &m) -> QWidget * { return new SummaryStatisticsWindow(&m); };
    t << summary;
    // 工具
    t << plain("preferences", "我的设置", openPreferences);
    t << byRight("printStyles", "打印配置", "0101202", "打印配置", "浏览");
    t.last().run = [](M &m) {
        PrintStyleListWindow window(&m);
        ExecModal(&window);
    };
    // Adapts a function taking a QWidget pointer to the signature of run. The function pointer is
    // captured by value because the parameter of onMain is gone by the time the command runs.
    const auto onMain = [](void (*run)(QWidget *)) { return [run](M &m) { run(&m); }; };
    MainCommand settings = byAdministrator("backupConfiguration", "备份配置");
    settings.run = onMain(RunBackupSettingsCommand);
    MainCommand manual = byRight("manualBackup", "手动备份", "0101303", "备份数据", "新增");
    manual.run = onMain(RunManualBackupCommand);
    MainCommand history = byAdministrator("backupHistory", "备份日志");
    history.run = onMain(RunBackupHistoryCommand);
    MainCommand restore = byRight("restoreData", "恢复数据", "0101403", "数据恢复", "新增");
    restore.run = onMain(RunRestoreCommand);
    t << settings << manual << history << restore;
    MainCommand compact = byRight("compactData", "压缩数据", "0101503", "数据压缩", "新增");
    compact.run = compactData;
    // The engine is looked up on each call and not when the table is built, so one installed later
    // makes the command available without a new table.
    compact.ready = [] { return bool(CompactDataFileEngine); };
    t << compact;
    MainCommand repair = plain("repairData", "修复数据", repairData);
    repair.ready = [] { return bool(RunDataMaintenanceEngine); };
    t << repair;
    t << byAdministrator("initialiseData", "初始化数据");
    t.last().run = openInitialiseData;
    MainCommand keys = plain("refreshKeys", "刷新主键值", refreshKeys);
    // These two maintenance commands depend on the same engine as repairData and share its check.
    // Reading it from repair after the append is fine, as the list took a copy.
    keys.ready = repair.ready;
    t << keys;
    MainCommand initials = plain("refreshInitials", "刷新首拼码", refreshInitials);
    initials.ready = repair.ready;
    t << initials;
    t << plain("refreshClock", "刷新电脑时间", refreshClock);
    t << plain("openProgramFolder", "安装目录", openProgramFolder);
    t << plain("openErrorLog", "错误日志", openErrorLog);
    t << plain("openCalculator", "计算器", openCalculator);
    // 窗口
    t << plain("cascadeWindows", "层叠", [](M &m) { m.cascadeWindows(); });
    t << plain("tileWindows", "平铺", [](M &m) { m.tileWindows(); });
    t << plain("arrangeIcons", "排列图标", [](M &m) { m.arrangeIcons(); });
    t << plain("closeAllTabs", "全部关闭", [](M &m) { m.closeAllTabs(); });
    t << plain("minimiseAllTabs", "全部最小化", [](M &m) { m.minimiseAllTabs(); });
    // 帮助
    t << plain("onlineUpdate", "在线升级", openOnlineUpdate);
    t << plain("openUserManual", "使用说明", openUserManual);
    t << plain("openWebsite", "官方网站", openWebsite);
    t << plain("showAbout", "关于我们", showAbout);
    // 系统 (application menu)
    t << byAdministrator("companyInfo", "公司信息");
    t.last().run = openCompanyInfo;
    t << byAdministrator("systemSettings", "系统设置");
    t.last().run = openSystemSettings;
    t << child(byAdministrator("systemLog", "系统日志"), "系统日志");
    t.last().createChild = [](M &m) -> QWidget * { return new SystemLogWindow(&m); };
    t << plain("changePassword", "更改登录密码", openChangePassword);
    t << plain("changeOperator", "更换操作员", [](M &m) { m.changeOperator(); });
    MainCommand lock = plain("lockScreen", "离开锁定", [](M &m) { m.lockScreen(); });
    // This is the one entry in the table that sets a shortcut.
    lock.shortcut = QStringLiteral("F12");
    t << lock;
    // The same handler and caption as exitProgram under a second name: the ribbon layout asks for
    // exitProgram, the application menu for exitProgramMenu.
    t << plain("exitProgramMenu", "退出系统", exitProgram);
    return t;
}

bool CommandPermitted(const MainCommand &command)
{
    // CommandTest::None leaves the switch and reaches the final true. A new kind of test needs its
    // own case here, or its commands would be permitted to everyone.
    switch (command.test) {
    case CommandTest::Right:
        return HasRight(command.rightCode);
    case CommandTest::Administrator:
        return IsAdministrator();
    case CommandTest::None:
        break;
    }
    return true;
}

bool CommandAvailable(const MainCommand &command)
{
    // An opener alone is not enough when ready is set: refreshKeys has its run from the start but
    // stays unavailable until the maintenance engine is there. An entry without ready is judged by
    // its opener alone, createChild if it has a child caption and run otherwise.
    if (command.ready && !command.ready())
        return false;
    return command.childCaption.isEmpty() ? bool(command.run) : bool(command.createChild);
}

void ExecuteCommand(MainWindow &main, const MainCommand &command)
{
    // The right is tested before availability, so an operator without it gets the refusal even for
    // a command that could not run anyway. Both checks come before the calls below, because
    // calling an empty std::function throws.
    if (!CommandPermitted(command)) {
        ShowHint(&main, command.refusal);
        return;
    }
    if (!CommandAvailable(command)) {
        ShowHint(&main, NotAvailableText());
        return;
    }
    if (command.childCaption.isEmpty()) {
        command.run(main);
        return;
    }
    const auto create = command.createChild;
    // The inner lambda refers to local variables, so OpenChildWindow may use it during the call
    // but must not keep it.
    const bool wasOpen = main.OpenChildWindow(command.childCaption, [&] { return create(main); });
    // A claim window that was already open is reported to the main window through this flag. It is
    // only ever set here; opening a fresh window leaves its value as it was.
    if (wasOpen && command.name == QLatin1String("newClaim"))
        main.NewBillWindowWasOpen = true;
}

// Freedesktop icon names, drawn from the program's icon theme.
QIcon CommandIcon(const QString &name)
{
    // Built on the first call and kept for the later ones. The keys are command names, except
    // those beginning with "menu:", which belong to drop-down buttons that have no command of
    // their own and are looked up by caption. A name not listed yields an icon with no picture.
    static const QHash<QString, QString> icons = {
        {"dictionaries", "view-list-details"},
        {"departmentList", "group"},
        {"staffList", "system-users"},
        {"itemCategories", "view-list-tree"},
        {"itemList", "view-list-text"},
        {"importItems", "document-import"},
        {"exitProgram", "application-exit"},
        {"newClaim", "document-new"},
        {"importClaims", "x-office-spreadsheet"},
        {"billQuery", "edit-find"},
        {"detailStatistics", "view-statistics"},
        {"summaryStatistics", "office-chart-pie"},
        {"preferences", "preferences-desktop-user"},
        {"printStyles", "document-print"},
        {"backupConfiguration", "configure"},
        {"manualBackup", "document-save"},
        {"backupHistory", "view-history"},
        {"restoreData", "document-revert"},
        {"compactData", "archive-insert"},
        {"repairData", "tools-wizard"},
        {"initialiseData", "edit-clear-history"},
        {"refreshKeys", "view-refresh"},
        {"refreshInitials", "view-refresh"},
        {"refreshClock", "clock"},
        {"openProgramFolder", "folder-open"},
        {"openErrorLog", "text-x-log"},
        {"openCalculator", "accessories-calculator"},
        {"cascadeWindows", "window-duplicate"},
        {"tileWindows", "view-grid"},
        {"arrangeIcons", "view-list-icons"},
        {"closeAllTabs", "tab-close-other"},
        {"minimiseAllTabs", "window-minimize"},
        {"onlineUpdate", "system-software-update"},
        {"openUserManual", "help-contents"},
        {"openWebsite", "internet-web-browser"},
        {"showAbout", "help-about"},
        {"companyInfo", "view-bank"},
        {"systemSettings", "configure"},
        {"systemLog", "view-history"},
        {"changePassword", "dialog-password"},
        {"changeOperator", "system-switch-user"},
        {"lockScreen", "system-lock-screen"},
        {"exitProgramMenu", "application-exit"},
        {"menu:备份数据", "backup"},
        {"menu:刷新数据", "view-refresh"},
    };
    return QIcon::fromTheme(icons.value(name));
}

// The callback must return an action for every name in the lists below, as addButton reads the
// action's object name without a null check. The actions stay the caller's: ribbon and menu only
// show them.
void BuildMainRibbon(Ribbon &ribbon, QMenu &applicationMenu,
                     const std::function<QAction *(const QString &)> &action)
{
    struct Page {
        const char *caption;
        QList<QStringList> groups; // "menu:caption:a,b,c" is a drop-down button
    };
    // Each inner list is one group, shown in this order with a separator line between groups. 业务,
    // for example, gets three groups of two, one and two buttons.
    const QList<Page> pages = {
        {"基础数据",
         {{"dictionaries"},
          {"departmentList", "staffList"},
          {"itemCategories", "itemList", "importItems"},
          {"exitProgram"}}},
        {"业务",
         {{"newClaim", "importClaims"}, {"billQuery"}, {"detailStatistics", "summaryStatistics"}}},
        {"工具",
         {{"preferences", "printStyles"},
          {"menu:备份数据:backupConfiguration,manualBackup,backupHistory", "restoreData",
           "compactData", "repairData", "initialiseData"},
          {"menu:刷新数据:refreshKeys,refreshInitials,refreshClock"},
          {"openProgramFolder", "openErrorLog", "openCalculator"}}},
        {"窗口",
         {{"cascadeWindows", "tileWindows", "arrangeIcons", "closeAllTabs", "minimiseAllTabs"}}},
        {"帮助", {{"onlineUpdate", "openUserManual"}, {"openWebsite"}, {"showAbout"}}},
    };
    for (const Page &p : pages) {
        QWidget *page = ribbon.addPage(QString::fromUtf8(p.caption));
        for (const QStringList &group : p.groups) {
            ribbon.addGroup(page);
            for (const QString &entry : group) {
                if (!entry.startsWith(QLatin1String("menu:"))) {
                    ribbon.addButton(page, action(entry));
                    continue;
                }
                // "menu:刷新数据:refreshKeys,refreshInitials,refreshClock" splits at the colons into
                // three parts: the mark, the caption and the names, which the commas then split
                // into three actions. An entry needs both colons, and its caption must contain
                // none, or at(2) would miss the names.
                const QStringList parts = entry.split(QLatin1Char(':'));
                QList<QAction *> items;
                for (const QString &name : parts.at(2).split(QLatin1Char(',')))
                    items << action(name);
                ribbon.addMenuButton(page, parts.at(1), CommandIcon("menu:" + parts.at(1)), items);
            }
        }
    }
    // A dash stands for a separator. By default QMenu hides a separator at the very end, so the
    // last one shows only if something is added after it.
    const QStringList menu = {
        "companyInfo", "-", "systemSettings",  "systemLog", "-", "changePassword", "changeOperator",
        "lockScreen",  "-", "exitProgramMenu", "-"};
    for (const QString &entry : menu) {
        if (entry == QLatin1String("-"))
            applicationMenu.addSeparator();
        else
            applicationMenu.addAction(action(entry));
    }
    // The ribbon's button only points to the menu, so the caller has to keep it alive as long as
    // the button can be clicked.
    ribbon.setApplicationMenu(QStringLiteral("系统"), &applicationMenu);
}

void exitProgram(MainWindow &main)
{
    // close() sends the window a close event, which it may refuse, so the program does not
    // necessarily end here.
    main.close();
}

void openProgramFolder(MainWindow &)
{
    ShellOpen(AppFolder);
}

void openErrorLog(MainWindow &)
{
    ShellOpen(AppPath(QStringLiteral("ErrorLog")));
}

void openCalculator(MainWindow &main)
{
    const QStringList calculators = {"gnome-calculator", "kcalc",         "mate-calc",
                                     "galculator",       "qalculate-gtk", "xcalc"};
    // The list names the calculators of several desktops, since none is certain to be installed;
    // the hint appears when no program could be started.
    if (!StartFirstProgram(calculators))
        ShowHint(&main, QStringLiteral("未找到计算器程序！"));
}

void openUserManual(MainWindow &main)
{
    const QString manual = UserManualPath();
    // An empty path means there is no manual to open, so the operator is told instead of ShellOpen
    // being called with nothing.
    if (manual.isEmpty())
        ShowHint(&main, QStringLiteral("使用说明文件不存在！"));
    else
        ShellOpen(manual);
}

void openWebsite(MainWindow &)
{
    ShellOpen(MakerSiteAddress);
}

void showAbout(MainWindow &main)
{
    AboutBox about(&main);
    ExecModal(&about);
}

void openItemCategories(MainWindow &main)
{
    CategoryTreeWindow window(&main);
    ExecModal(&window);
}

void openDictionaries(MainWindow &main)
{
    {
        // The inner block destroys the dictionary window before the defaults are loaded again, so
        // the reload comes after the operator's work in it has ended.
        DictionaryWindow window(&main);
        ExecModal(&window);
    }
    // A new bill proposes the default payment method as the dictionary now holds it.
    ApplyBillDefaults(LoadBillDefaults(CurrentBillDefaults(), OperatorName));
}

void openCalendarPanel(MainWindow &)
{
    ShellOpen(AppFolder);
}

void openWebsitePanel(MainWindow &)
{
    ShellOpen(MakerSiteAddress);
}
