/*
 * Builds a two-tab dialog of editable grids, fills each grid from a background thread on first
 * show, and saves both tables in one call on another thread. The workers touch the widgets only
 * through window steps, which run the dialog's own methods. Two pieces of state guard the order: a
 * count of unfinished loads and a saving flag. While either is set, neither a save nor a rejection
 * goes through. A save first commits the open editors, then copies both tables for the worker, and
 * its answer text decides whether the dialog closes.
 */
#include "admin/ui/SystemSettingsDialog.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "admin/SystemSettings.h"
#include "common/Clock.h"
#include "common/Closures.h"
#include "common/Globals.h"
#include "common/ui/BusyState.h"
#include "common/ui/FormRoutines.h"
#include "common/ui/MessageBoxes.h"
#include "grids/ui/GridView.h"

namespace
{

// A column of the two grids: read-only columns are grey, editable ones bold (settingsLook).
GridColumnDef column(const char *field, const char *caption, int width, bool editable,
                     GridColumnKind kind = GridColumnKind::Text, const QStringList &items = {})
{
    GridColumnDef c;
    c.field = QString::fromLatin1(field);
    c.caption = QString::fromUtf8(caption);
    c.width = width;
    c.kind = kind;
    c.readOnly = !editable;
    // The two numbers are the same for every choice, so only the text tells one item from another.
    for (const QString &item : items)
        c.comboItems.append({0, item, -1});
    return c;
}

QVector<GridColumnDef> settingsColumns()
{
    return {column("name", "功能名称", 300, false), column("cfgvalues", "值", 200, true),
            column("remark", "说明", 400, false)};
}

// In the grid these are columns 1 to 9: the first and last are read-only, 2 to 8 editable.
QVector<GridColumnDef> ruleColumns()
{
    const auto combo = GridColumnKind::ComboBox;
    const auto box = GridColumnKind::CheckBox;
    return {column("billtype", "单据类型", 100, false),
            column("billmark", "单据单号", 100, true),
            column("codetype", "编号方式", 120, true, combo, CodeLayouts),
            column("separator", "分隔符", 90, true, combo, {"", "-", "."}),
            column("startno", "起始编号", 140, true, combo, StartNumbers),
            column("dateseparator", "日期包含分隔符", 100, true, box),
            column("notype", "当日日期连续流水", 120, true, box),
            column("departmentlimit", "按部门生成编号", 100, true, box),
            column("example", "示例", 200, false)};
}

// The row's name column (功能名称, 单据类型) is dark on the light grey of the read-only
// columns; the editable columns are bold.
void settingsLook(const GridModel *model, QStyleOptionViewItem &option, const QModelIndex &index)
{
    // The definitions count from 1 here, and column 0 is not one of them, so it must leave before
    // the lookup. In the settings grid, column 1 gets dark text on grey, 2 turns bold, and 3 is
    // grey with its usual text colour.
    if (index.column() < 1)
        return;
    const GridColumnDef &c = model->columnDef(index.column());
    if (c.readOnly) {
        option.backgroundBrush = ThemeColor(8);
        if (index.column() == 1)
            option.palette.setColor(QPalette::Text, QColor(31, 41, 55));
    } else {
        option.font.setBold(true);
    }
}

GridView *makeGrid(const QVector<GridColumnDef> &columns, GridModel::RowRule rule, QWidget *parent)
{
    auto *grid = new GridView(parent);
    GridModel *model = grid->gridModel();
    model->setColumns(columns);
    model->setEditable(true);
    model->setRowRule(std::move(rule));
    // Any trigger opens an editor, even a cell becoming current, so one may well be open when the
    // user saves; commitOpenEditor deals with that.
    grid->setEditTriggers(QAbstractItemView::AllEditTriggers);
    grid->setSelectionBehavior(QAbstractItemView::SelectItems);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setAllColumnsShowFocus(false);
    grid->setTabKeyNavigation(true);
    grid->setAlternatingRowColors(false);
    grid->cellDelegate()->setCellStyler(
        [model](QStyleOptionViewItem &o, const QModelIndex &i) { settingsLook(model, o, i); });
    // The columns fill the grid's width.
    for (int c = 1; c <= columns.size(); ++c)
        grid->header()->setSectionResizeMode(c, QHeaderView::Stretch);
    return grid;
}

} // namespace

SystemSettingsDialog::SystemSettingsDialog(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("系统设置"));
    tabs = new QTabWidget(this);
    settingsView = makeGrid(settingsColumns(), ApplySettingRule, tabs);
    // Today() is read each time the rule runs, not once here, so a dialog left open past midnight
    // works with the new date.
    rulesView = makeGrid(
        ruleColumns(), [](MemTable &rules, int row) { ApplyNumberingRule(rules, row, Today()); },
        tabs);
    settingsModel = settingsView->gridModel();
    rulesModel = rulesView->gridModel();
    tabs->addTab(settingsView, QStringLiteral("功能设置"));
    tabs->addTab(rulesView, QStringLiteral("编号设置"));
    rulesIndicator = new QProgressBar(this);
    // An empty range makes the bar a moving busy indicator without a percentage.
    rulesIndicator->setRange(0, 0);
    rulesIndicator->setMaximumWidth(60);
    rulesIndicator->hide();
    saveButton = new QPushButton(QStringLiteral("保存(&S)"), this);
    exitButton = new QPushButton(QStringLiteral("退出(&C)"), this);
    for (QPushButton *b : {saveButton, exitButton}) {
        b->setMinimumSize(90, 36);
        // Otherwise Enter pressed in the dialog could click a button, as QDialog makes its push
        // buttons auto-default.
        b->setAutoDefault(false);
    }
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(rulesIndicator);
    bottom->addStretch();
    bottom->addWidget(saveButton);
    bottom->addWidget(exitButton);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(tabs);
    layout->addLayout(bottom);
    setMinimumSize(835, 500);

    connect(saveButton, &QPushButton::clicked, this, &SystemSettingsDialog::save);
    connect(exitButton, &QPushButton::clicked, this, &QDialog::reject);
}

void SystemSettingsDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (started_)
        return;
    // Show events can come again after the window was hidden; a second load would overwrite edits
    // in the grids. The flag also keeps loaded() false before the first show, when the count is
    // still 0.
    started_ = true;
    SizeToMostOfScreen(this);
    startLoads();
}

void SystemSettingsDialog::reject()
{
    // Closing waits for the loads and the save, whose last steps need the window.
    if (loads_ == 0 && !saving_)
        QDialog::reject();
}

void SystemSettingsDialog::startLoads()
{
    // Set before either thread starts, since each load takes one off at its end: 2, then 1, then
    // 0, whichever finishes first.
    loads_ = 2;
    // A QPointer turns null when the dialog is destroyed, where a captured this would dangle.
    QPointer<SystemSettingsDialog> self(this);
    StartBackgroundThread([self] {
        WindowStep2<bool, QString>(self, &SystemSettingsDialog::showSettingsBusy, true,
                                   QStringLiteral("正在加载数据，请稍候......"))
            .Synchronize();
        MemTable rows;
        LoadFunctionSettings(rows);
        WindowStep1<MemTable>(self, &SystemSettingsDialog::showSettings, rows).Synchronize();
        WindowStep2<bool, QString>(self, &SystemSettingsDialog::showSettingsBusy, false, QString())
            .Synchronize();
        // Counted down only after the rows are shown and the busy state is off, so a count of 0
        // means both are done.
        WindowStep(self, &SystemSettingsDialog::settingsLoaded).Synchronize();
    });
    StartBackgroundThread([self] {
        WindowStep1<bool>(self, &SystemSettingsDialog::showRulesIndicator, true).Synchronize();
        MemTable rows;
        LoadNumberingRules(rows);
        WindowStep1<MemTable>(self, &SystemSettingsDialog::showRules, rows).Synchronize();
        WindowStep1<bool>(self, &SystemSettingsDialog::showRulesIndicator, false).Synchronize();
    });
}

void SystemSettingsDialog::showSettingsBusy(bool on, const QString &text)
{
    ShowBusyState(this, on, text);
}

void SystemSettingsDialog::showRulesIndicator(bool on)
{
    // Hiding the bar is also the end of the rules load, so showRulesIndicator(false) must run
    // exactly once per load. A further call would make the count negative, and neither save() nor
    // reject() would then work as meant.
    rulesIndicator->setVisible(on);
    if (!on)
        --loads_;
}

void SystemSettingsDialog::settingsLoaded()
{
    --loads_;
}

void SystemSettingsDialog::showSettings(const MemTable &rows)
{
    settingsView->showRows(rows);
}

void SystemSettingsDialog::showRules(const MemTable &rows)
{
    rulesView->showRows(rows);
}

// A value typed and not yet committed is posted first, with its row rule.
void SystemSettingsDialog::commitOpenEditor()
{
    // Both grids are committed, not just the one on the visible tab, because both tables are
    // saved.
    for (GridView *view : {settingsView, rulesView})
        view->commitEdits();
}

void SystemSettingsDialog::save()
{
    if (saving_ || loads_ > 0)
        return;
    // Must come before the tables are copied below, or a value still in an editor would be left
    // out of the save.
    commitOpenEditor();
    saving_ = true;
    // Both tables are taken here, on the window's thread, so the worker never reads the grid
    // models.
    const MemTable settings = settingsModel->table();
    const MemTable rules = rulesModel->table();
    QPointer<SystemSettingsDialog> self(this);
    StartBackgroundThread([self, settings, rules] {
        WindowStep2<bool, QString>(self, &SystemSettingsDialog::showSettingsBusy, true,
                                   QStringLiteral("正在保存数据，请稍候......"))
            .Synchronize();
        // Stands unless SaveSystemSettings returns: a throw leaves this text in place, and an
        // empty answer means success.
        QString answer = QStringLiteral("保存失败！");
        try {
            answer = SaveSystemSettings(settings, rules);
        } catch (...) {
            // Answered as a failure.
        }
        // The busy state ends before finishSave, which may show a hint or close the dialog.
        WindowStep2<bool, QString>(self, &SystemSettingsDialog::showSettingsBusy, false, QString())
            .Synchronize();
        WindowStep1<QString>(self, &SystemSettingsDialog::finishSave, answer).Synchronize();
    });
}

void SystemSettingsDialog::finishSave(const QString &answer)
{
    // Cleared on failure too, so the user can correct the values, which stay in the grids, and
    // save again or leave.
    saving_ = false;
    if (!answer.isEmpty()) {
        ShowHint(this, answer);
        return;
    }
    // Set before accept() ends the dialog, so that the opener finds it when it gets control back.
    SavedFlag = 1;
    accept();
}
