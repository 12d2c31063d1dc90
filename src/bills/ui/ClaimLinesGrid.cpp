/*
 * Shows the rows of a MemTable in an editable Qt grid with a totals strip. Typed text goes from
 * the delegate's editor to the model, which converts it to the field's type, writes it and posts
 * the row; the table's callbacks then come back to the model, which signals the view and drops its
 * cached totals. View columns follow the layout, not the table, so values are reached through
 * tableColumn. Code that reads or changes the lines has to call commitEdits on the view first, or
 * an open edit is missed.
 */
#include "bills/ui/ClaimLinesGrid.h"

#include <QAction>
#include <QComboBox>
#include <QDateEdit>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>

#include <cmath>
#include <optional>
#include <utility>

#include "common/DisplayFormats.h"
#include "common/GridPaint.h"
#include "common/ui/MessageBoxes.h"
#include "data/BillAmounts.h"
#include "grids/GridSummaries.h"
#include "grids/ui/GridPaintDelegate.h"
#include "grids/ui/GridView.h"

namespace
{

// The value kind of the colouring of a line column, or -1 for columns that keep the grid's look.
int colourKindOf(const QString &field)
{
    const QString f = field.toLower();
    if (f == QLatin1String("qty") || f == QLatin1String("curstock") || f == QLatin1String("fixqty"))
        return CellKindQuantity;
    // Must stand before the search for "price" below: "costprice" contains that word and would get
    // the colour kind of an ordinary price.
    if (f == QLatin1String("costprice"))
        return CellKindCostPrice;
    if (f.contains(QLatin1String("price")))
        return CellKindPrice;
    if (f == QLatin1String("amt") || f == QLatin1String("by_wjamt"))
        return CellKindAmount;
    return -1;
}

// The editor of a pop-up cell: its button or the Down arrow asks for the column's picker.
class PopupCellEditor : public QLineEdit
{
  public:
    using QLineEdit::QLineEdit;
    // May be empty; the Down arrow then goes to the line edit as an ordinary key.
    std::function<void()> onPopup;

  protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() == Qt::Key_Down && onPopup) {
            onPopup();
            return;
        }
        QLineEdit::keyPressEvent(event);
    }
};

} // namespace

// Occupies the table's onReset and onValueChanged slots, so a table can serve one such model at a
// time. The table must outlive the model, since the destructor writes to it.
ClaimLinesModel::ClaimLinesModel(MemTable *lines, QObject *parent)
    : QAbstractTableModel(parent), lines_(lines)
{
    lines_->onReset = [this] {
        beginResetModel();
        endResetModel();
        changeFooter();
    };
    // The callback counts columns as the table does, so the field name is used to find the view
    // column. A field that is not in the layout has no cell to repaint, but the footer is still
    // refreshed.
    lines_->onValueChanged = [this](int row, int tableColumn) {
        const QString field = lines_->fields().value(tableColumn).name;
        const int column = columnOfField(field);
        if (column >= 0)
            emit dataChanged(index(row, column), index(row, column));
        changeFooter();
    };
}

// Both callbacks captured this; left in place, the next change of the table would call into a
// destroyed model.
ClaimLinesModel::~ClaimLinesModel()
{
    lines_->onReset = nullptr;
    lines_->onValueChanged = nullptr;
}

void ClaimLinesModel::setColumns(QVector<GridColumnDef> columns)
{
    beginResetModel();
    columns_ = std::move(columns);
    endResetModel();
    changeFooter();
}

// Swaps layout and lines within a single reset, so the view never sees new columns over old lines.
// The table's own reset callback is taken out while fill runs, as it would open a second reset
// inside this one.
void ClaimLinesModel::setColumnsAndLines(QVector<GridColumnDef> columns,
                                         const std::function<void()> &fill)
{
    beginResetModel();
    columns_ = std::move(columns);
    std::function<void()> reset = std::exchange(lines_->onReset, nullptr);
    fill();
    lines_->onReset = std::move(reset);
    endResetModel();
    changeFooter();
}

// The cache is emptied before the signal because the strip asks for the texts again in answer to
// it. The keys are view columns, so a new layout has to pass through here as well.
void ClaimLinesModel::changeFooter()
{
    footerTexts_.clear();
    emit footerChanged();
}

// Ignores case; if a field appears twice in the layout, the first column wins.
int ClaimLinesModel::columnOfField(const QString &field) const
{
    for (int c = 0; c < columns_.size(); ++c)
        if (columns_[c].field.compare(field, Qt::CaseInsensitive) == 0)
            return c;
    return -1;
}

// Sends no signal. flags() reads the value at each query, so it takes effect at the next attempt
// to edit, and an editor already open stays open.
void ClaimLinesModel::setEditable(bool editable)
{
    editable_ = editable;
}

// Maps a view column to the table's column. Callers treat a negative result as a column without a
// field: it cannot be edited, and its typed text is not checked as a number.
int ClaimLinesModel::tableColumn(int column) const
{
    return column >= 0 && column < columns_.size() ? lines_->fieldIndex(columns_[column].field)
                                                   : -1;
}

// The text as shown. Null gives an empty text, distinct from a stored 0. A date keeps its first
// ten characters, the length of yyyy-MM-dd, which cuts off a time behind it. A value that does not
// convert to a number is shown as it is, even in a column with a number format.
QString ClaimLinesModel::cellText(int row, int column) const
{
    const QVariant v = lines_->value(row, tableColumn(column));
    if (v.isNull())
        return {};
    const GridColumnDef &c = columns_[column];
    if (c.kind == GridColumnKind::Date)
        return v.toString().left(10);
    if (c.numberFormat) {
        bool ok = false;
        const double d = v.toDouble(&ok);
        if (ok)
            return FormatNumberByPattern(d, c.displayFormat);
    }
    return v.toString();
}

QString ClaimLinesModel::footerText(int column) const
{
    if (column < 0 || column >= columns_.size() || !columns_[column].footerSummary)
        return {};
    const GridSummary &s = *columns_[column].footerSummary;
    if (s.label)
        return s.format;
    // Summed once per change of the lines: the strip asks again at every paint.
    if (const auto kept = footerTexts_.constFind(column); kept != footerTexts_.cend())
        return *kept;
    // SummaryValue works on a list of row numbers, so all rows are listed: 0, 1, 2 for three
    // lines.
    QVector<int> rows(lines_->rowCount());
    for (int r = 0; r < rows.size(); ++r)
        rows[r] = r;
    const QString text = SummaryText(
        s, SummaryValue(s.kind, *lines_, tableColumn(column), rows.constData(), int(rows.size())));
    footerTexts_.insert(column, text);
    return text;
}

// Reports no rows until there is a layout, even if the table already holds lines. A valid parent
// has no children, as Qt expects of a flat table.
int ClaimLinesModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() || columns_.isEmpty() ? 0 : lines_->rowCount();
}

int ClaimLinesModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(columns_.size());
}

QVariant ClaimLinesModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid))
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ForegroundRole:
    case Qt::FontRole:
        return shownRoleData(index.column(), role, cellText(index.row(), index.column()));
    // Editors get the stored value, not the formatted one; otherwise digits hidden by the display
    // format would be lost on the next commit.
    case Qt::EditRole:
        return lines_->value(index.row(), tableColumn(index.column()));
    case FieldNameRole:
        return columns_[index.column()].field;
    case Qt::TextAlignmentRole: {
        // Every number on the right, as its total in the footer: the quantity and the price
        // have no display format of their own.
        const int source = tableColumn(index.column());
        const FieldType type = source >= 0 ? lines_->fields()[source].type : FieldType::Text;
        const bool number = columns_[index.column()].numberFormat || type == FieldType::Float ||
                            type == FieldType::Integer;
        return number ? QVariant(Qt::AlignRight | Qt::AlignVCenter) : QVariant();
    }
    default:
        return {};
    }
}

void ClaimLinesModel::multiData(const QModelIndex &index, QModelRoleDataSpan roleDataSpan) const
{
    // A cell drawn asks for its text, its colour and its font at once: the line's value is read
    // and formatted once for all of them.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid)) {
        // The base class asks data() for each role, which answers with empty values for such an
        // index.
        QAbstractTableModel::multiData(index, roleDataSpan);
        return;
    }
    // An optional rather than an empty string, so that a blank cell also counts as read and is not
    // fetched again.
    std::optional<QString> text;
    for (QModelRoleData &roleData : roleDataSpan) {
        const int role = roleData.role();
        if (role != Qt::DisplayRole && role != Qt::ForegroundRole && role != Qt::FontRole) {
            roleData.setData(data(index, role));
            continue;
        }
        if (!text)
            text = cellText(index.row(), index.column());
        roleData.setData(shownRoleData(index.column(), role, *text));
    }
}

QVariant ClaimLinesModel::shownRoleData(int column, int role, const QString &text) const
{
    if (role == Qt::DisplayRole)
        return text;
    const GridColumnDef &c = columns_[column];
    // The test is on the shown text: a zero formatted as "0.00" does not match and goes on to the
    // colouring by kind.
    if (text == QLatin1String("0")) { // grey in the columns of numbers, the grid's font
        if (!ShowsZeroInGrey(c.field.toLower(), text) || role == Qt::FontRole)
            return {};
        return ZeroValueColor;
    }
    const int kind = colourKindOf(c.field);
    if (kind < 0)
        return {};
    QFont font;
    QColor colour;
    CellFontByValue(font, colour, kind, text);
    return role == Qt::FontRole ? QVariant(font) : QVariant(colour);
}

// Converts an edited value to what the field stores. An empty text in a number field becomes null,
// not 0. Integer fields round halves away from zero: 2.5 gives 3 and -2.5 gives -3. The column
// must be a valid table column, as it is not checked here.
QVariant ClaimLinesModel::typedValue(int tableColumn, const QVariant &value) const
{
    const FieldType type = lines_->fields()[tableColumn].type;
    const QString text = value.toString().trimmed();
    if (type == FieldType::Float || type == FieldType::Integer) {
        if (text.isEmpty())
            return {};
        const std::optional<double> d = TypedNumber(text);
        if (!d)
            return {};
        return type == FieldType::Integer ? QVariant(qlonglong(std::llround(*d))) : QVariant(*d);
    }
    // Dates are stored as text in this form, the same one that setEditorData parses.
    if (value.typeId() == QMetaType::QDate)
        return value.toDate().toString(QStringLiteral("yyyy-MM-dd"));
    return value.isNull() ? QVariant() : QVariant(value.toString());
}

// Decides whether a text may go into a cell. An empty text passes, since it clears the number.
// Both setData and the delegate's setLineText ask here, so the message to the user and the refusal
// by the model follow one rule.
bool ClaimLinesModel::acceptsText(const QModelIndex &index, const QString &text) const
{
    const int column = tableColumn(index.column());
    if (column < 0 || text.trimmed().isEmpty())
        return true;
    const FieldType type = lines_->fields()[column].type;
    return (type != FieldType::Float && type != FieldType::Integer) ||
           TypedNumber(text).has_value();
}

bool ClaimLinesModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    // Checks flags() itself, because setData can be called without an editor; a read-only column
    // or a locked grid therefore refuses here too.
    if (role != Qt::EditRole || !checkIndex(index, CheckIndexOption::IndexIsValid) ||
        !(flags(index) & Qt::ItemIsEditable))
        return false;
    const int column = tableColumn(index.column());
    if (column < 0)
        return false;
    // A number cell refuses a text that is no number and keeps its value.
    if (value.typeId() == QMetaType::QString && !acceptsText(index, value.toString()))
        return false;
    // No dataChanged is emitted here; that is left to the onValueChanged callback set up in the
    // constructor.
    lines_->setValue(index.row(), column, typedValue(column, value));
    lines_->post(index.row()); // every cell edit posts its row at once
    return true;
}

QVariant ClaimLinesModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && section >= 0 && section < columns_.size()) {
        if (role == Qt::DisplayRole)
            return columns_[section].caption;
        if (role == Qt::TextAlignmentRole)
            return int(Qt::AlignCenter);
        return {};
    }
    return {}; // the indicator column paints the line numbers
}

Qt::ItemFlags ClaimLinesModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    // The validity test comes first because the column number is used as an index right after it.
    // A column whose field is not in the table stays read-only whatever its layout says.
    if (index.isValid() && editable_ && !columns_[index.column()].readOnly &&
        tableColumn(index.column()) >= 0)
        f |= Qt::ItemIsEditable;
    return f;
}

// --- editors ---

ClaimLineDelegate::ClaimLineDelegate(ClaimLinesModel *model, QObject *parent)
    : QStyledItemDelegate(parent), model_(model)
{
}

// Stored under the lower-case name, as createEditor looks it up that way. An editor already open
// keeps the list it was given.
void ClaimLineDelegate::setComboItems(const QString &field, const QStringList &items)
{
    comboItems_.insert(field.toLower(), items);
}

// The column kind picks the editor. setEditorData and setModelData go by the widget class instead,
// so a new kind of editor must be one they recognise or be added to both.
QWidget *ClaimLineDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &,
                                         const QModelIndex &index) const
{
    const GridColumnDef &c = model_->columnDef(index.column());
    switch (c.kind) {
    case GridColumnKind::ComboBox: {
        auto *box = new QComboBox(parent);
        // Typed text that is not in the list is accepted as well.
        box->setEditable(true);
        box->addItems(comboItems_.value(c.field.toLower()));
        return box;
    }
    case GridColumnKind::Date: {
        auto *date = new QDateEdit(parent);
        date->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        date->setCalendarPopup(true);
        return date;
    }
    case GridColumnKind::Popup:
    case GridColumnKind::ButtonEdit: {
        auto *edit = new PopupCellEditor(parent);
        QAction *button = edit->addAction(edit->style()->standardIcon(QStyle::SP_ArrowDown),
                                          QLineEdit::TrailingPosition);
        button->setObjectName(QStringLiteral("popupButton"));
        // A persistent index follows its cell when the model announces inserted or removed rows
        // and turns invalid on a reset; the request is then dropped instead of pointing at another
        // line.
        const QPersistentModelIndex at(index);
        // createEditor is const, but emitting the signal needs a non-const object.
        auto *self = const_cast<ClaimLineDelegate *>(this);
        edit->onPopup = [self, at] {
            if (at.isValid())
                emit self->popupRequested(at);
        };
        // The button and the Down arrow run the same closure.
        connect(button, &QAction::triggered, self, edit->onPopup);
        return edit;
    }
    default:
        return new QLineEdit(parent);
    }
}

void ClaimLineDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    // A double is written with 15 significant digits, so that a sum such as 0.1 + 0.2 opens as 0.3
    // and not as 0.30000000000000004. An empty date cell opens on today, and a commit stores that
    // date.
    const QVariant v = index.data(Qt::EditRole);
    if (auto *box = qobject_cast<QComboBox *>(editor))
        box->setCurrentText(v.toString());
    else if (auto *date = qobject_cast<QDateEdit *>(editor))
        date->setDate(v.isNull() ? QDate::currentDate()
                                 : QDate::fromString(v.toString().left(10), "yyyy-MM-dd"));
    else if (auto *edit = qobject_cast<QLineEdit *>(editor))
        edit->setText(v.typeId() == QMetaType::Double ? QString::number(v.toDouble(), 'g', 15)
                                                      : v.toString());
}

// Only the line edits go through setLineText and can bring up the message about numbers. A combo
// box text is handed straight to setData, which refuses a wrong one silently.
void ClaimLineDelegate::setModelData(QWidget *editor, QAbstractItemModel *model,
                                     const QModelIndex &index) const
{
    if (auto *box = qobject_cast<QComboBox *>(editor))
        model->setData(index, box->currentText());
    else if (auto *date = qobject_cast<QDateEdit *>(editor))
        model->setData(index, date->date());
    else if (auto *edit = qobject_cast<QLineEdit *>(editor))
        setLineText(edit->text(), model, index);
}

void ClaimLineDelegate::setLineText(const QString &text, QAbstractItemModel *model,
                                    const QModelIndex &index) const
{
    if (model_->acceptsText(index, text)) {
        model->setData(index, text);
        return;
    }
    // Said once the editor has closed, so that the box does not end the edit a second time.
    const QString message =
        QStringLiteral("%1必须是数字，请重新输入！").arg(model_->columnDef(index.column()).caption);
    // The message box appears later, so nothing here may depend on the index or the editor: the
    // text is built beforehand, and with the owner as the timer's context the call is dropped if
    // that window is destroyed first.
    QPointer<QWidget> owner = qobject_cast<QWidget *>(parent());
    QTimer::singleShot(0, owner, [owner, message] { ShowHint(owner, message); });
}

// --- view ---

ClaimLinesView::ClaimLinesView(QWidget *parent) : QTableView(parent)
{
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                    QAbstractItemView::AnyKeyPressed | QAbstractItemView::SelectedClicked);
    setTabKeyNavigation(true);
    setSortingEnabled(false);
    // Keeps the order on screen equal to the column numbers, which moveToNextCell counts through.
    horizontalHeader()->setSectionsMovable(false);
    // The indicator column "序号" numbers the lines itself; its sections never size by content.
    QHeaderView *indicator = InstallRowIndicator(this);
    indicator->setSectionResizeMode(QHeaderView::Fixed);
    indicator->setDefaultSectionSize(24);
    indicator->setFixedWidth(35);
}

// Writes an open edit into the model and closes it; without one it does nothing, so callers need
// not ask first. The editor is looked up at the current cell, or else through the focus.
void ClaimLinesView::commitEdits()
{
    QWidget *editor = indexWidget(currentIndex());
    if (!editor && focusWidget() && viewport()->isAncestorOf(focusWidget()))
        editor = focusWidget();
    // The focus may sit in a part of the editor, such as the line edit inside a combo box.
    // Climbing to the direct child of the viewport finds the widget the view knows as the editor.
    while (editor && editor->parentWidget() != viewport())
        editor = editor->parentWidget();
    if (editor && state() == QAbstractItemView::EditingState) {
        // Both are slots of the view and run at once, so the value is in the model when this
        // method returns. The commit has to come first, as closing gives up the editor.
        emit commitData(editor);
        emit closeEditor(editor, QAbstractItemDelegate::NoHint);
    }
}

// Goes one cell to the right past hidden columns, then to the start of the next row: with five
// columns, row 2 column 4 leads to row 3 column 0. At the end of the last row it stays put and
// adds no line.
void ClaimLinesView::moveToNextCell()
{
    const QModelIndex at = currentIndex();
    if (!at.isValid() || !model())
        return;
    int row = at.row();
    int column = at.column() + 1;
    while (column < model()->columnCount() && isColumnHidden(column))
        ++column;
    if (column >= model()->columnCount()) {
        if (row + 1 >= model()->rowCount())
            return;
        ++row;
        column = 0;
    }
    setCurrentIndex(model()->index(row, column));
}

void ClaimLinesView::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Commit before moving: commitEdits looks for the editor at the current cell, which the
        // move changes.
        commitEdits();
        moveToNextCell();
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

// Qt's item delegate closes an editor with SubmitModelCache when Enter is pressed in it. Turned
// into EditNextItem, Enter goes on to edit the next cell as Tab does. Other hints, such as the
// NoHint from commitEdits, pass unchanged.
void ClaimLinesView::closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint)
{
    if (hint == QAbstractItemDelegate::SubmitModelCache)
        hint = QAbstractItemDelegate::EditNextItem;
    QTableView::closeEditor(editor, hint);
}

void ClaimLinesView::setEmptyText(const QString &text)
{
    ShowEmptyListText(this, text);
}

// --- footer ---

ClaimLinesFooter::ClaimLinesFooter(ClaimLinesView *view, ClaimLinesModel *model, QWidget *parent)
    : FooterStrip(view, view->horizontalHeader(), 0, parent), model_(model)
{
    // The model clears its cached sums before it sends this signal, so the refresh gets new
    // totals.
    connect(model, &ClaimLinesModel::footerChanged, this, &ClaimLinesFooter::refresh);
}

QString ClaimLinesFooter::cellText(int column) const
{
    return model_->footerText(column);
}

// True for a summary that shows fixed text; footerText returns its format string as it stands for
// such a column and computes nothing.
bool ClaimLinesFooter::isLabel(int column) const
{
    const auto &summary = model_->columnDef(column).footerSummary;
    return summary && summary->label;
}
