#include "app/ui/RibbonCommands.h"

#include "app/ShellOpen.h"
#include "app/ui/About.h"
#include "app/ui/Main.h"
#include "app/ui/MainTools.h"
#include "app/ui/Ribbon.h"
#include "common/Globals.h"
#include "common/Rights.h"
#include "common/ui/MessageBoxes.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QStyle>

namespace {

MainCommand plain(const char *name, const char *caption,
                  std::function<void(TFrm_Main &)> run = {})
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
    using M = TFrm_Main;
    QList<MainCommand> t;
    // 基础数据
    t << byRight("B_B_BaseList", "系统字典", "0100102", "系统字典", "浏览");
    t << byRight("B_B_DepartmentList", "部门目录", "0100202", "部门目录", "浏览");
    t << child(byRight("B_B_StaffList", "员工目录", "0100302", "员工目录", "浏览"), "员工目录");
    t << byRight("B_B_GoodsType", "项目分类", "0100402", "项目分类", "浏览");
    t << child(byRight("B_B_GoodsList", "项目目录", "0100502", "项目目录", "浏览"), "项目目录");
    t << byRight("B_B_Input_Goods", "导入项目", "0100603", "导入项目", "新增");
    t << plain("B_B_Close1", "退出系统", B_B_Close1Click);
    // 业务
    t << child(byRight("B_Y_NewYmx", "费用报销开单", "0100702", "费用报销开单", "浏览"),
               "费用报销开单");
    t << byRight("B_Y_Input_Bill", "批量导入报销单", "0100803", "导入报销单", "新增");
    t << child(byRight("B_Y_BillCx", "单据查询", "0100902", "单据查询", "浏览"), "单据查询");
    t << child(byRight("B_Y_BillMxTj", "单据明细统计", "0101002", "单据明细统计", "浏览"),
               "单据明细统计");
    t << child(byRight("B_Y_BillHzTj", "单据汇总统计", "0101102", "单据汇总统计", "浏览"),
               "单据汇总统计");
    // 工具
    t << plain("B_T_Wdsz", "我的设置");
    t << byRight("B_T_Dypz", "打印配置", "0101202", "打印配置", "浏览");
    t << byAdministrator("B_T_Bfpz", "备份配置");
    t << byRight("B_T_Sdbf", "手动备份", "0101303", "备份数据", "新增");
    t << byAdministrator("B_T_Bfrz", "备份日志");
    t << byRight("B_T_Hfsj", "恢复数据", "0101403", "数据恢复", "新增");
    MainCommand compact = byRight("B_T_Yssj", "压缩数据", "0101503", "数据压缩", "新增");
    compact.run = B_T_YssjClick;
    compact.ready = [] { return bool(CompactDataFileEngine); };
    t << compact;
    MainCommand repair = plain("B_T_Xfsj", "修复数据", B_T_XfsjClick);
    repair.ready = [] { return bool(RunDataMaintenanceEngine); };
    t << repair;
    t << byAdministrator("B_T_Cshsj", "初始化数据");
    MainCommand keys = plain("B_T_Sxzjz", "刷新主键值", B_T_SxzjzClick);
    keys.ready = repair.ready;
    t << keys;
    MainCommand initials = plain("B_T_Sxspm", "刷新首拼码", B_T_SxspmClick);
    initials.ready = repair.ready;
    t << initials;
    t << plain("B_T_Sxdnsj", "刷新电脑时间", B_T_SxdnsjClick);
    t << plain("B_T_Azml", "安装目录", B_T_AzmlClick);
    t << plain("B_T_Cwrz", "错误日志", B_T_CwrzClick);
    t << plain("B_T_Jsq", "计算器", B_T_JsqClick);
    // 窗口
    t << plain("B_C_Cd", "层叠", [](M &m) { m.B_C_CdClick(); });
    t << plain("B_C_Pp", "平铺", [](M &m) { m.B_C_PpClick(); });
    t << plain("B_C_Pltb", "排列图标", [](M &m) { m.B_C_PltbClick(); });
    t << plain("B_C_Qbgb", "全部关闭", [](M &m) { m.B_C_QbgbClick(); });
    t << plain("B_C_Qbzxh", "全部最小化", [](M &m) { m.B_C_QbzxhClick(); });
    // 帮助
    t << plain("B_M_Update", "在线升级");
    t << plain("B_M_Zswj", "使用说明", B_M_ZswjClick);
    t << plain("B_M_URL", "官方网站", B_M_URLClick);
    t << plain("B_M_About", "关于我们", B_M_AboutClick);
    // 系统 (application menu)
    t << byAdministrator("B_S_ConCfg", "公司信息");
    t << byAdministrator("B_S_SysSet", "系统设置");
    t << child(byAdministrator("B_S_SysLog", "系统日志"), "系统日志");
    t << plain("B_S_EditMyPWD", "更改登录密码");
    t << plain("B_S_ChangeOP", "更换操作员", [](M &m) { m.B_S_ChangeOPClick(); });
    MainCommand lock = plain("B_S_Lock", "离开锁定", [](M &m) { m.B_S_LockClick(); });
    lock.shortcut = QStringLiteral("F12");
    t << lock;
    t << plain("B_S_Close2", "退出系统", B_B_Close1Click);
    return t;
}

bool CommandPermitted(const MainCommand &command)
{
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
    if (command.ready && !command.ready())
        return false;
    return command.childCaption.isEmpty() ? bool(command.run) : bool(command.createChild);
}

void ExecuteCommand(TFrm_Main &main, const MainCommand &command)
{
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
    const bool wasOpen = main.OpenChildWindow(command.childCaption, [&] { return create(main); });
    if (wasOpen && command.name == QLatin1String("B_Y_NewYmx"))
        main.NewBillWindowWasOpen = true;
}

QIcon CommandIcon(const QString &name)
{
    static const QHash<QString, QStyle::StandardPixmap> icons = {
        {"B_B_BaseList", QStyle::SP_FileDialogDetailedView},
        {"B_B_DepartmentList", QStyle::SP_DirHomeIcon},
        {"B_B_StaffList", QStyle::SP_FileDialogInfoView},
        {"B_B_GoodsType", QStyle::SP_DirOpenIcon},
        {"B_B_GoodsList", QStyle::SP_FileDialogListView},
        {"B_B_Input_Goods", QStyle::SP_ArrowDown},
        {"B_B_Close1", QStyle::SP_DialogCloseButton},
        {"B_Y_NewYmx", QStyle::SP_FileIcon},
        {"B_Y_Input_Bill", QStyle::SP_ArrowDown},
        {"B_Y_BillCx", QStyle::SP_FileDialogContentsView},
        {"B_Y_BillMxTj", QStyle::SP_FileDialogDetailedView},
        {"B_Y_BillHzTj", QStyle::SP_FileDialogListView},
        {"B_T_Wdsz", QStyle::SP_DesktopIcon},
        {"B_T_Dypz", QStyle::SP_DialogSaveButton},
        {"B_T_Hfsj", QStyle::SP_BrowserReload},
        {"B_T_Yssj", QStyle::SP_DriveHDIcon},
        {"B_T_Xfsj", QStyle::SP_DialogApplyButton},
        {"B_T_Cshsj", QStyle::SP_DialogResetButton},
        {"B_T_Azml", QStyle::SP_DirIcon},
        {"B_T_Cwrz", QStyle::SP_MessageBoxWarning},
        {"B_T_Jsq", QStyle::SP_ComputerIcon},
        {"B_C_Cd", QStyle::SP_TitleBarNormalButton},
        {"B_C_Pp", QStyle::SP_TitleBarMaxButton},
        {"B_C_Pltb", QStyle::SP_TitleBarShadeButton},
        {"B_C_Qbgb", QStyle::SP_DialogCloseButton},
        {"B_C_Qbzxh", QStyle::SP_TitleBarMinButton},
        {"B_M_Update", QStyle::SP_ArrowUp},
        {"B_M_Zswj", QStyle::SP_DialogHelpButton},
        {"B_M_URL", QStyle::SP_DriveNetIcon},
        {"B_M_About", QStyle::SP_MessageBoxInformation},
        {"B_S_Lock", QStyle::SP_DialogNoButton},
    };
    return QApplication::style()->standardIcon(icons.value(name, QStyle::SP_FileIcon));
}

void BuildMainRibbon(Ribbon &ribbon, QMenu &applicationMenu,
                     const std::function<QAction *(const QString &)> &action)
{
    struct Page {
        const char *caption;
        QList<QStringList> groups; // "menu:caption:a,b,c" is a drop-down button
    };
    const QList<Page> pages = {
        {"基础数据",
         {{"B_B_BaseList"},
          {"B_B_DepartmentList", "B_B_StaffList"},
          {"B_B_GoodsType", "B_B_GoodsList", "B_B_Input_Goods"},
          {"B_B_Close1"}}},
        {"业务", {{"B_Y_NewYmx", "B_Y_Input_Bill"}, {"B_Y_BillCx"}, {"B_Y_BillMxTj", "B_Y_BillHzTj"}}},
        {"工具",
         {{"B_T_Wdsz", "B_T_Dypz"},
          {"menu:备份数据:B_T_Bfpz,B_T_Sdbf,B_T_Bfrz", "B_T_Hfsj", "B_T_Yssj", "B_T_Xfsj",
           "B_T_Cshsj"},
          {"menu:刷新数据:B_T_Sxzjz,B_T_Sxspm,B_T_Sxdnsj"},
          {"B_T_Azml", "B_T_Cwrz", "B_T_Jsq"}}},
        {"窗口", {{"B_C_Cd", "B_C_Pp", "B_C_Pltb", "B_C_Qbgb", "B_C_Qbzxh"}}},
        {"帮助", {{"B_M_Update", "B_M_Zswj"}, {"B_M_URL"}, {"B_M_About"}}},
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
                const QStringList parts = entry.split(QLatin1Char(':'));
                QList<QAction *> items;
                for (const QString &name : parts.at(2).split(QLatin1Char(',')))
                    items << action(name);
                ribbon.addMenuButton(page, parts.at(1),
                                     QApplication::style()->standardIcon(QStyle::SP_DirLinkIcon),
                                     items);
            }
        }
    }
    const QStringList menu = {"B_S_ConCfg", "-",           "B_S_SysSet", "B_S_SysLog", "-",
                              "B_S_EditMyPWD", "B_S_ChangeOP", "B_S_Lock", "-",
                              "B_S_Close2", "-"};
    for (const QString &entry : menu) {
        if (entry == QLatin1String("-"))
            applicationMenu.addSeparator();
        else
            applicationMenu.addAction(action(entry));
    }
    ribbon.setApplicationMenu(QStringLiteral("系统"), &applicationMenu);
}

void B_B_Close1Click(TFrm_Main &main)
{
    main.close();
}

void B_T_AzmlClick(TFrm_Main &)
{
    ShellOpen(AppFolder);
}

void B_T_CwrzClick(TFrm_Main &)
{
    ShellOpen(AppPath(QStringLiteral("ErrorLog")));
}

void B_T_JsqClick(TFrm_Main &main)
{
    const QStringList calculators = {"gnome-calculator", "kcalc", "mate-calc", "galculator",
                                     "qalculate-gtk", "xcalc"};
    if (!StartFirstProgram(calculators))
        ShowHint(&main, QStringLiteral("未找到计算器程序！"));
}

void B_M_ZswjClick(TFrm_Main &main)
{
    const QString manual = UserManualPath();
    if (manual.isEmpty())
        ShowHint(&main, QStringLiteral("使用说明文件不存在！"));
    else
        ShellOpen(manual);
}

void B_M_URLClick(TFrm_Main &)
{
    ShellOpen(MakerSiteAddress);
}

void B_M_AboutClick(TFrm_Main &main)
{
    TFrm_About about(&main);
    ExecModal(&about);
}

void StatusPanel1Click(TFrm_Main &)
{
    ShellOpen(AppFolder);
}

void StatusPanel4Click(TFrm_Main &)
{
    ShellOpen(MakerSiteAddress);
}
