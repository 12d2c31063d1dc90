/*
 * Lets the operator edit one grid's column settings as rows of a table and stores them through
 * worker threads. The first show starts a load; a successful save or restore starts another, so
 * the table is filled again from what is stored. A worker gets the grid name and staff number as
 * copies and reaches the window through steps run with Synchronize(): busy state first, then the
 * work, then the result. The opener must set GridName before the window is shown and reads
 * LayoutChanged after it closes.
 */
#include "grids/ui/GridColumnEditor.h"

#include "common/Closures.h"
#include "common/Globals.h"
#include "common/Rights.h"
#include "common/ui/BusyState.h"
#include "common/ui/FormRoutines.h"
#include "common/ui/MessageBoxes.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QScreen>
#include <QVBoxLayout>

namespace
{

const QString restoreWaitText = QStringLiteral("正在恢复默认列配置，请稍候......");
const QColor systemCaptionText(31, 41, 55);
const QColor systemCaptionBack(231, 231, 231);

GridColumnDef editorColumn(const QString &field, const QString &caption, int width,
                           GridColumnKind kind, bool readOnly)
{
    GridColumnDef c;
    c.field = field;
    c.caption = caption;
    c.width = width;
    c.kind = kind;
    c.readOnly = readOnly;
    c.checkedValue = 1; // m_showflag: 1 shown, 0 hidden
    return c;
}

bool isFixedCaptionField(const QString &field)
{
    return field == QLatin1String("d_colcaption") || field == QLatin1String("b_colcaption") ||
           field == QLatin1String("e_colcaption");
}

} // namespace

GridColumnEditor::GridColumnEditor(QWidget *parent)
    : QDialog(parent), staffId_(OperatorStaffId), grid_(new GridView(this))
{
    setWindowTitle(QStringLiteral("表格列配置"));
    setMinimumSize(835, 500);
    QFont f(QStringLiteral("Segoe UI"));
    f.setPixelSize(12);
    setFont(f);

    GridModel *model = grid_->gridModel();
    model->setEditable(true);
    model->setColumns({
        editorColumn("d_colcaption", QStringLiteral("系统列名"), 120, GridColumnKind::Text, true),
        editorColumn("m_colcaption", QStringLiteral("自定义列名"), 120, GridColumnKind::Text,
                     false),
        editorColumn("m_colwidth", QStringLiteral("自定义列宽"), 90, GridColumnKind::Text, false),
        editorColumn("m_colno", QStringLiteral("自定义顺序"), 90, GridColumnKind::Text, false),
        editorColumn("m_showflag", QStringLiteral("显示列"), 70, GridColumnKind::CheckBox, false),
    });
    // A click on a cell or a move to it opens its editor, so an edit may still be pending when a
    // button is pressed; saving and restoring commit it first.
    grid_->setEditTriggers(QAbstractItemView::AllEditTriggers);
    grid_->cellDelegate()->setCellStyler([model](QStyleOptionViewItem &o, const QModelIndex &i) {
        // Column 0 and rows that are not data keep their normal look; the columns set above are
        // sections 1 to 5.
        if (i.column() < 1 || model->rowKind(i) != GridModel::RowKind::Data)
            return;
        if (isFixedCaptionField(model->columnDef(i.column()).field)) {
            o.palette.setColor(QPalette::Text, systemCaptionText);
            o.backgroundBrush = systemCaptionBack;
        } else {
            o.font.setBold(true);
        }
    });

    restore_ = new QPushButton(QStringLiteral("恢复默认列配置"), this);
    save_ = new QPushButton(QStringLiteral("保存(&S)"), this);
    exit_ = new QPushButton(QStringLiteral("退出(&C)"), this);
    for (QPushButton *b : {restore_, save_, exit_}) {
        b->setFixedSize(120, 36);
        // Qt makes push buttons in a dialog auto-default, so Enter could otherwise press one of
        // them.
        b->setAutoDefault(false);
    }
    auto *side = new QVBoxLayout;
    side->addSpacing(12);
    side->addWidget(restore_);
    side->addStretch(1);
    side->addWidget(save_);
    side->addWidget(exit_);
    side->addSpacing(6);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 4, 10, 4);
    layout->addWidget(grid_, 1);
    layout->addLayout(side);

    connect(restore_, &QPushButton::clicked, this, &GridColumnEditor::restoreDefaults);
    connect(save_, &QPushButton::clicked, this, &GridColumnEditor::saveLayout);
    connect(exit_, &QPushButton::clicked, this, &QDialog::reject);
}

void GridColumnEditor::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // The load waits for the first show because GridName is still empty in the constructor. Later
    // show events must not load again, as that would replace unsaved edits.
    if (shownOnce_)
        return;
    shownOnce_ = true;
    SizeToMostOfScreen(this);
    startLoad();
}

void GridColumnEditor::ShowBusyState(bool show, QString text)
{
    ShowListBusyState(this, grid_, show, text, 0);
}

void GridColumnEditor::ShowEditorRows(GridLayout layout)
{
    layoutState_ = layout.state;
    grid_->gridModel()->setTable(std::move(layout.rows));
    for (int col = 1; col <= 5; ++col)
        grid_->header()->setSectionResizeMode(col, QHeaderView::Stretch);
    setWindowTitle(QStringLiteral("表格列配置(当前：") + layoutState_ + ")");
}

void GridColumnEditor::startLoad()
{
    // The pointer turns null if the window is destroyed while the worker runs; the name and staff
    // number are copied here so that the worker reads no member of the window for them.
    QPointer<GridColumnEditor> self(this);
    const QString name = GridName;
    const int staff = staffId_;
    StartBackgroundThread([self, name, staff] {
        WindowStep2<bool, QString>(self, &GridColumnEditor::ShowBusyState, true, WaitTextLoading)
            .Synchronize();
        GridLayout layout = LoadColumnEditorRows(name, staff);
        WindowStep1<GridLayout>(self, &GridColumnEditor::ShowEditorRows, layout).Synchronize();
        WindowStep2<bool, QString>(self, &GridColumnEditor::ShowBusyState, false, {}).Synchronize();
    });
}

void GridColumnEditor::saveLayout()
{
    // An edit still open in a cell would otherwise be missing from the rows taken below.
    grid_->commitEdits();
    QPointer<GridColumnEditor> self(this);
    const QString name = GridName;
    const int staff = staffId_;
    const MemTable rows = grid_->gridModel()->table();
    StartBackgroundThread([self, name, staff, rows] {
        WindowStep2<bool, QString>(self, &GridColumnEditor::ShowBusyState, true, WaitTextSaving)
            .Synchronize();
        QString reply;
        try {
            reply = SaveStaffGridConfig(name, rows, staff);
        } catch (...) {
            // A failure outside the save's own handling is a failure, never a success.
            reply = QStringLiteral("保存失败！");
        }
        // The busy state ends before the reply is handled: after a success the reply starts a new
        // load, whose own busy state this step could otherwise end.
        WindowStep2<bool, QString>(self, &GridColumnEditor::ShowBusyState, false, {}).Synchronize();
        WindowStep1<QString>(self, &GridColumnEditor::ShowSaveReply, reply).Synchronize();
    });
}

void GridColumnEditor::ShowSaveReply(QString reply)
{
    // An empty reply or "no" counts as saved. Other text is shown as it is, and with no reload the
    // edited rows stay in the table for another try.
    if (!reply.isEmpty() && reply != QLatin1String("no")) {
        ShowHint(this, reply);
        return;
    }
    LayoutChanged = 1;
    ShowHint(this, QStringLiteral("保存成功！"));
    startLoad();
}

void GridColumnEditor::restoreDefaults()
{
    if (!AskQuestion(this, QStringLiteral("是否确定恢复默认列配置？")))
        return;
    grid_->commitEdits();
    QPointer<GridColumnEditor> self(this);
    const QString name = GridName;
    const int staff = staffId_;
    StartBackgroundThread([self, name, staff] {
        WindowStep2<bool, QString>(self, &GridColumnEditor::ShowBusyState, true, restoreWaitText)
            .Synchronize();
        const QString result = RestoreDefaultGridConfig(name, staff);
        WindowStep2<bool, QString>(self, &GridColumnEditor::ShowBusyState, false, {}).Synchronize();
        WindowStep1<QString>(self, &GridColumnEditor::ShowRestoreReply, result).Synchronize();
    });
    // Set on confirmation, without waiting for the worker's reply, so the opener is told to
    // rebuild even when the restore answers with a message.
    LayoutChanged = 1;
}

void GridColumnEditor::ShowRestoreReply(QString reply)
{
    // Only an empty reply counts as success here; "no" would be shown as a message, unlike after a
    // save.
    if (!reply.isEmpty()) {
        ShowHint(this, reply);
        return;
    }
    startLoad();
}

bool OpenGridConfigEditor(QWidget *opener, const QString &gridName)
{
    if (!HasRight(QStringLiteral("0101603"))) {
        ShowHint(opener, RightRefusalText(QStringLiteral("员工目录->员工资料->表格列配置"),
                                          QStringLiteral("新增")));
        return false;
    }
    GridColumnEditor editor(opener);
    editor.GridName = gridName;
    ExecModal(&editor);
    // The exit button rejects the dialog, so the answer comes from the flag and not from the
    // dialog's result: a successful save followed by the exit button answers true.
    return editor.LayoutChanged != 0;
}
