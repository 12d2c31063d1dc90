#include "admin/ui/SystemSettingsDialog.h"

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

#include "admin/SystemSettings.h"
#include "admin/ui/SettingsTableModel.h"
#include "common/Clock.h"
#include "common/Closures.h"
#include "common/ui/BusyState.h"
#include "common/ui/MessageBoxes.h"
#include "common/ui/FormRoutines.h"

namespace
{

// Editable combo boxes for the columns that offer items; plain text boxes elsewhere.
class ItemsDelegate : public QStyledItemDelegate
{
  public:
    ItemsDelegate(const SettingsTableModel *model, QObject *parent)
        : QStyledItemDelegate(parent), model_(model)
    {
    }
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override
    {
        const QStringList &items = model_->columns().at(index.column()).items;
        if (items.isEmpty())
            return QStyledItemDelegate::createEditor(parent, option, index);
        auto *combo = new QComboBox(parent);
        combo->setEditable(true);
        combo->addItems(items);
        return combo;
    }
    void setEditorData(QWidget *editor, const QModelIndex &index) const override
    {
        if (auto *combo = qobject_cast<QComboBox *>(editor))
            combo->setCurrentText(index.data(Qt::EditRole).toString());
        else
            QStyledItemDelegate::setEditorData(editor, index);
    }
    void setModelData(QWidget *editor, QAbstractItemModel *model,
                      const QModelIndex &index) const override
    {
        if (auto *combo = qobject_cast<QComboBox *>(editor))
            model->setData(index, combo->currentText(), Qt::EditRole);
        else
            QStyledItemDelegate::setModelData(editor, model, index);
    }

  private:
    const SettingsTableModel *model_;
};

QList<SettingsColumn> settingsColumns()
{
    return {{"name", "功能名称", false, false, {}, 300, true},
            {"cfgvalues", "值", true, false, {}, 200},
            {"remark", "说明", false, false, {}, 400}};
}

QList<SettingsColumn> ruleColumns()
{
    return {{"billtype", "单据类型", false, false, {}, 100, true},
            {"billmark", "单据单号", true, false, {}, 100},
            {"codetype", "编号方式", true, false, CodeLayouts, 120},
            {"separator", "分隔符", true, false, {"", "-", "."}, 90},
            {"startno", "起始编号", true, false, StartNumbers, 140},
            {"dateseparator", "日期包含分隔符", true, true, {}, 100},
            {"notype", "当日日期连续流水", true, true, {}, 120},
            {"departmentlimit", "按部门生成编号", true, true, {}, 100},
            {"example", "示例", false, false, {}, 200}};
}

QTableView *makeView(SettingsTableModel *model, QWidget *parent)
{
    auto *view = new QTableView(parent);
    view->setModel(model);
    view->setItemDelegate(new ItemsDelegate(model, view));
    view->setEditTriggers(QAbstractItemView::AllEditTriggers);
    view->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    view->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    view->verticalHeader()->setFixedWidth(35);
    view->setWordWrap(true);
    return view;
}

} // namespace

SystemSettingsDialog::SystemSettingsDialog(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("系统设置"));
    settingsModel = new SettingsTableModel(&settings_, settingsColumns(), this);
    rulesModel = new SettingsTableModel(&rules_, ruleColumns(), this);
    settingsModel->rowRule = [this](int row) { ApplySettingRule(settings_, row); };
    rulesModel->rowRule = [this](int row) { ApplyNumberingRule(rules_, row, Today()); };
    tabs = new QTabWidget(this);
    settingsView = makeView(settingsModel, tabs);
    rulesView = makeView(rulesModel, tabs);
    tabs->addTab(settingsView, QStringLiteral("功能设置"));
    tabs->addTab(rulesView, QStringLiteral("编号设置"));
    rulesIndicator = new QProgressBar(this);
    rulesIndicator->setRange(0, 0);
    rulesIndicator->setMaximumWidth(60);
    rulesIndicator->hide();
    saveButton = new QPushButton(QStringLiteral("保存(&S)"), this);
    exitButton = new QPushButton(QStringLiteral("退出(&C)"), this);
    for (QPushButton *b : {saveButton, exitButton}) {
        b->setMinimumSize(90, 36);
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
    started_ = true;
    SizeToMostOfScreen(this, {835, 500});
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
    loads_ = 2;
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
    settings_ = rows;
    settingsModel->reload();
}

void SystemSettingsDialog::showRules(const MemTable &rows)
{
    rules_ = rows;
    rulesModel->reload();
}

// A value typed and not yet committed is posted first, with its row rule.
void SystemSettingsDialog::commitOpenEditor()
{
    for (QTableView *view : {settingsView, rulesView}) {
        QWidget *editor = view->indexWidget(view->currentIndex());
        if (!editor)
            editor = QApplication::focusWidget();
        if (editor && view->isAncestorOf(editor) && editor != view->viewport()) {
            emit view->itemDelegate()->commitData(editor);
            emit view->itemDelegate()->closeEditor(editor);
        }
    }
}

void SystemSettingsDialog::save()
{
    if (saving_ || loads_ > 0)
        return;
    commitOpenEditor();
    saving_ = true;
    const MemTable settings = settings_;
    const MemTable rules = rules_;
    QPointer<SystemSettingsDialog> self(this);
    StartBackgroundThread([self, settings, rules] {
        WindowStep2<bool, QString>(self, &SystemSettingsDialog::showSettingsBusy, true,
                                   QStringLiteral("正在保存数据，请稍候......"))
            .Synchronize();
        QString answer = QStringLiteral("保存失败！");
        try {
            answer = SaveSystemSettings(settings, rules);
        } catch (...) {
            // Answered as a failure.
        }
        WindowStep2<bool, QString>(self, &SystemSettingsDialog::showSettingsBusy, false, QString())
            .Synchronize();
        WindowStep1<QString>(self, &SystemSettingsDialog::finishSave, answer).Synchronize();
    });
}

void SystemSettingsDialog::finishSave(const QString &answer)
{
    saving_ = false;
    if (!answer.isEmpty()) {
        ShowHint(this, answer);
        return;
    }
    SavedFlag = 1;
    accept();
}
