/*
 * Shows records as a grid on top of a tree view, with column 0 as an indicator that stays at the
 * left edge, group rows drawn as bands, editors chosen by column kind and an empty-list text. A
 * model reset drives the display: it restores the column layout, opens the groups and updates the
 * empty-list text and the footer. Header, view and delegate share one model. The view asks the
 * header whether the indicator is pinned, so that painting and hit testing agree. Header clicks
 * either tick rows or sort.
 */
#include "grids/ui/GridView.h"

#include <utility>

#include "common/Globals.h"
#include "common/GridPaint.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QStyle>
#include <QToolButton>

namespace
{

// The look of the grids: the indicator's narrowest width and the margin of its texts, and the
// colours.
constexpr int IndicatorMinimumWidth = 35;
// The header caption, the indicator cells and the width calculation in fitIndicatorColumn all
// build on this margin, so a change here moves the texts and the room kept for them together.
constexpr int IndicatorTextMargin = 2;
const QColor GroupColor(Qt::white);

// A line edit with a small button at its right (pop-up and button-edit cells).
class ButtonLineEdit : public QLineEdit
{
  public:
    ButtonLineEdit(QWidget *parent, std::function<void()> clicked) : QLineEdit(parent)
    {
        auto *button = new QToolButton(this);
        button->setText(QStringLiteral("…"));
        button->setCursor(Qt::ArrowCursor);
        connect(button, &QToolButton::clicked, this, std::move(clicked));
        // The right margin equals the button width used in resizeEvent, which keeps the typed text
        // from running under the button. The two numbers must change together.
        setTextMargins(0, 0, 22, 0);
        button_ = button;
    }

  protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QLineEdit::resizeEvent(event);
        // The button is in no layout, so it is placed by hand at each resize. In an editor 120
        // pixels wide it starts at x 98 and fills the height.
        button_->setGeometry(width() - 22, 0, 22, height());
    }

  private:
    QToolButton *button_;
};

// The picture of an image-combo cell. The style makes its icons anew at every call, from image
// files: each is made once per style, not for every cell painted.
QIcon pictureOf(GridImageList list, int picture)
{
    if (picture < 0 || list == GridImageList::None)
        return {};
    // The QPointer turns null when its style is destroyed, so a new style that happens to get the
    // same address is not taken for the old one. Both icons are renewed together, and a style that
    // gave no bill icon is asked again at the next call.
    static QPointer<QStyle> madeBy;
    static QIcon billStatus, file;
    QStyle *style = QApplication::style();
    if (madeBy != style || billStatus.isNull()) {
        billStatus = style->standardIcon(QStyle::SP_DialogCancelButton);
        file = style->standardIcon(QStyle::SP_FileIcon);
        madeBy = style;
    }
    return list == GridImageList::BillStatus ? billStatus : file;
}

QStyle *styleOf(const QWidget *widget)
{
    return widget ? widget->style() : QApplication::style();
}

// The room a tick box takes at the left of an indicator cell.
int tickBoxRoom(const QWidget *widget)
{
    // The 4 pixels are 2 before the box, where drawIndicatorTickBox puts it, and 2 after. A box 13
    // wide covers x 2 to 14 and the text may start at 17.
    return styleOf(widget)->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, widget) + 4;
}

// A tick box at the left of an indicator cell, centred in its height.
void drawIndicatorTickBox(QPainter *painter, const QRect &cell, Qt::CheckState state,
                          const QWidget *widget)
{
    QStyle *style = styleOf(widget);
    const int w = style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, widget);
    const int h = style->pixelMetric(QStyle::PM_IndicatorHeight, nullptr, widget);
    QStyleOptionButton box;
    // This has to come before the next two assignments, because initFrom also fills the rectangle
    // and the state from the widget and would overwrite them.
    if (widget)
        box.initFrom(widget);
    // The vertical centring rounds down: a box 13 high in a cell of 20 gets (20 - 13) / 2 = 3
    // pixels above and 4 below.
    box.rect = QRect(cell.left() + 2, cell.top() + (cell.height() - h) / 2, w, h);
    box.state = QStyle::State_Enabled | (state == Qt::Checked            ? QStyle::State_On
                                         : state == Qt::PartiallyChecked ? QStyle::State_NoChange
                                                                         : QStyle::State_Off);
    style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, painter, widget);
}

// The column header. The indicator's section reads "序号", after the box that ticks or clears
// every row when the rows carry tick boxes; it stays at the left edge while the grid scrolls
// right, as the indicator cells do.
class GridHeader : public QHeaderView
{
  public:
    GridHeader(GridModel *model, QWidget *parent)
        : QHeaderView(Qt::Horizontal, parent), model_(model)
    {
    }

    // The indicator's section is pinned over the columns scrolled under it.
    bool indicatorPinned() const
    {
        // At offset 0 the section already lies at the left edge in its normal place, so neither
        // the extra painting nor the special mouse handling is needed.
        return offset() > 0 && !isSectionHidden(GridModel::IndicatorColumn);
    }
    bool inPinnedIndicator(const QPoint &at) const
    {
        // The range excludes the width itself: an indicator 35 wide owns x 0 to 34, and x 35
        // belongs to the column next to it.
        return indicatorPinned() && at.x() >= 0 && at.x() < sectionSize(GridModel::IndicatorColumn);
    }

  protected:
    void paintSection(QPainter *painter, const QRect &rect, int section) const override
    {
        if (section != GridModel::IndicatorColumn) {
            QHeaderView::paintSection(painter, rect, section);
            return;
        }
        QStyleOptionHeader header;
        initStyleOption(&header);
        initStyleOptionForIndex(&header, section);
        header.rect = rect;
        // The style draws the section without text, so its frame matches the other columns, and
        // the caption is then drawn by hand to leave room for the tick box.
        header.text.clear();
        style()->drawControl(QStyle::CE_HeaderSection, &header, painter, this);
        QRect text = rect.adjusted(IndicatorTextMargin, 0, -1, 0);
        if (model_->rowChecksVisible()) {
            const Qt::CheckState state = model_->headerCheckState();
            drawIndicatorTickBox(painter, rect, state, this);
            text.setLeft(rect.left() + tickBoxRoom(this));
        }
        IndicatorCell cell;
        cell.kind = IndicatorCell::Header;
        const IndicatorCellLook look = IndicatorCellLookOf(cell);
        painter->save();
        QFont font = this->font();
        font.setBold(false);
        painter->setFont(font);
        painter->setPen(look.color.value_or(palette().color(QPalette::WindowText)));
        painter->drawText(text, int(look.alignment), look.text);
        painter->restore();
    }

    void paintEvent(QPaintEvent *event) override
    {
        QHeaderView::paintEvent(event);
        if (!indicatorPinned())
            return;
        // The pinned section is painted after the base has drawn the scrolled columns, otherwise
        // they would cover it. It gets a rectangle at x 0 instead of its scrolled position.
        QPainter painter(viewport());
        paintSection(&painter,
                     QRect(0, 0, sectionSize(GridModel::IndicatorColumn), viewport()->height()),
                     GridModel::IndicatorColumn);
    }

    // A click on the pinned section is a click on the indicator, whatever lies beneath it.
    void mousePressEvent(QMouseEvent *event) override
    {
        // Where the press began decides who handles the release. The base class never sees a press
        // on the pinned section, so it cannot start resizing or clicking the column beneath.
        pressedPinned_ = inPinnedIndicator(event->position().toPoint());
        if (!pressedPinned_)
            QHeaderView::mousePressEvent(event);
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (!pressedPinned_) {
            QHeaderView::mouseReleaseEvent(event);
            return;
        }
        pressedPinned_ = false;
        // A click counts only when press and release both fall on the pinned section; dragging off
        // it before letting go cancels. The signal carries the indicator's number, so
        // headerClicked takes its tick-box branch.
        if (inPinnedIndicator(event->position().toPoint()))
            emit sectionClicked(GridModel::IndicatorColumn);
    }
    void mouseMoveEvent(QMouseEvent *event) override
    {
        // Over the pinned section the base would show the resize cursor for column edges that are
        // covered. A drag that began there stays swallowed even when the mouse leaves the section.
        if (!pressedPinned_ && !inPinnedIndicator(event->position().toPoint()))
            QHeaderView::mouseMoveEvent(event);
    }
    void mouseDoubleClickEvent(QMouseEvent *event) override
    {
        // On a column edge the base would report a handle double click, which the tree view
        // answers by fitting that column's width, here of a column the operator cannot see.
        if (!inPinnedIndicator(event->position().toPoint()))
            QHeaderView::mouseDoubleClickEvent(event);
    }

  private:
    GridModel *model_;
    bool pressedPinned_ = false;
};

} // namespace

// The resolver captures the model parameter and not the member, since the base class is
// constructed before model_ is set. Column definitions start at column 1, so the indicator and
// rows that are not data rows must be turned away before columnDef is asked.
GridCellDelegate::GridCellDelegate(GridModel *model, QObject *parent)
    : GridPaintDelegate(
          [model](const QModelIndex &index) -> std::optional<int> {
              if (index.column() < 1 || model->rowKind(index) != GridModel::RowKind::Data)
                  return std::nullopt;
              return model->columnDef(index.column()).colorKind;
          },
          parent),
      model_(model)
{
}

void GridCellDelegate::initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const
{
    // The looks are laid on in order and later ones win: colour by value, picture, bold footer,
    // grey zero, and last the styler.
    GridPaintDelegate::initStyleOption(option, index);
    if (index.column() >= 1 && model_->rowKind(index) == GridModel::RowKind::Data) {
        const GridColumnDef &c = model_->columnDef(index.column());
        // A variant without a value converts to 0, which counts as a picture here. The model
        // therefore has to answer a negative number for a cell that should show none.
        const int picture = index.data(GridModel::ImageIndexRole).toInt();
        if (c.kind == GridColumnKind::ImageCombo && picture >= 0) {
            option->icon = pictureOf(c.imageList, picture);
            option->features |= QStyleOptionViewItem::HasDecoration;
        }
    }
    if (model_->rowKind(index) == GridModel::RowKind::GroupFooter)
        option->font.setBold(true);
    if (greyZeros_ && index.column() >= 1 && model_->rowKind(index) == GridModel::RowKind::Data &&
        ShowsZeroInGrey(model_->columnDef(index.column()).field, index.data(Qt::EditRole))) {
        // This replaces the colour that the value may have received from the base class; a font
        // changed there is kept.
        option->palette.setColor(QPalette::Text, ZeroValueColor);
        option->palette.setColor(QPalette::HighlightedText, ZeroValueColor);
    }
    // The styler runs last, so it sees the finished option and can override anything set above.
    if (styler_)
        styler_(*option, index);
}

// Only the height is replaced. It is taken from the option's font as passed in, before the cell's
// own bold is applied, so a bold cell asks for the same height as its neighbours.
QSize GridCellDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // One row height for the grid's font, whatever a row's first cells hold.
    return {QStyledItemDelegate::sizeHint(option, index).width(),
            UniformRowHeight(option.font, option.widget)};
}

void GreyZeros(GridView *view)
{
    view->cellDelegate()->setGreyZeros(true);
}

// Works out a cell's look without painting it, through the same initStyleOption that painting
// uses, so the two cannot differ. Without a widget it starts from a default option.
QStyleOptionViewItem GridCellDelegate::styleFor(const QModelIndex &index,
                                                const QWidget *widget) const
{
    QStyleOptionViewItem option;
    if (widget) {
        option.initFrom(widget);
        // The font is copied separately because initFrom takes over the widget's font metrics but
        // not its font.
        option.font = widget->font();
    }
    initStyleOption(&option, index);
    return option;
}

void GridCellDelegate::paintIndicator(QPainter *painter, const QStyleOptionViewItem &option,
                                      const QModelIndex &index) const
{
    IndicatorCell cell = model_->indicatorCell(index);
    const bool ticks =
        model_->rowChecksVisible() && model_->rowKind(index) == GridModel::RowKind::Data;
    // A ticked row is a chosen row: with tick boxes its number follows the tick, without them
    // the selection.
    cell.selected = ticks ? index.data(Qt::CheckStateRole).toInt() == Qt::Checked
                          : bool(option.state & QStyle::State_Selected);
    const QBrush background = option.palette.button();
    // The whole cell is filled here because RowIndicatorPainter fills only the text's rectangle,
    // and nothing at all for cells it declines.
    painter->fillRect(option.rect, background);
    // RowIndicatorPainter insets the text by one more pixel, so the offset of 2 - 1 ends up as the
    // same 2 pixel margin the header caption has.
    QRect text = option.rect.adjusted(IndicatorTextMargin - 1, 0, 0, 0);
    if (ticks) {
        drawIndicatorTickBox(painter, option.rect,
                             Qt::CheckState(index.data(Qt::CheckStateRole).toInt()), option.widget);
        // Besides making room for the number, this keeps the fill in RowIndicatorPainter off the
        // box that was just drawn.
        text.setLeft(option.rect.left() + tickBoxRoom(option.widget));
    }
    painter->save();
    painter->setPen(option.palette.color(QPalette::WindowText));
    RowIndicatorPainter(*painter, text, background, option.font, cell, CurrentGridHeaderFontSize());
    painter->setPen(option.palette.color(QPalette::Mid));
    painter->drawLine(option.rect.topRight(), option.rect.bottomRight());
    painter->restore();
}

void GridCellDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                             const QModelIndex &index) const
{
    if (index.column() == GridModel::IndicatorColumn) {
        paintIndicator(painter, option, index);
        return;
    }
    if (index.column() >= 1 && model_->rowKind(index) == GridModel::RowKind::Data &&
        model_->columnDef(index.column()).kind == GridColumnKind::ProgressBar) {
        QStyleOptionProgressBar bar;
        bar.rect = option.rect.adjusted(1, 2, -1, -2);
        bar.minimum = 0;
        bar.maximum = 100;
        // Values outside the range are clamped before the text is made, so 130 shows a full bar
        // reading 100% and -5 an empty one reading 0%. A value that is not a number counts as 0.
        bar.progress = qBound(0, index.data(Qt::EditRole).toInt(), 100);
        bar.text = QString::number(bar.progress) + "%";
        bar.textVisible = true;
        QApplication::style()->drawControl(QStyle::CE_ProgressBar, &bar, painter);
        return;
    }
    GridPaintDelegate::paint(painter, option, index);
}

// Chooses the editor by column kind. setEditorData and setModelData later recognise it by its
// widget class alone, so a new editor type needs a matching branch in both.
QWidget *GridCellDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                                        const QModelIndex &index) const
{
    if (index.column() < 1)
        return nullptr;
    const GridColumnDef &c = model_->columnDef(index.column());
    // The button callback runs long after this call, when rows may have moved. A persistent index
    // follows its row, while a plain one must not be kept.
    const QPersistentModelIndex at(index);
    switch (c.kind) {
    case GridColumnKind::Currency:
    case GridColumnKind::Calc: {
        auto *box = new QDoubleSpinBox(parent);
        // A double spin box runs from 0 to 99.99 by default and would clamp the cell's value on
        // loading: 1500 would become 99.99.
        box->setRange(-1e12, 1e12);
        // A negative number of decimals means the column does not set any, and two are used.
        box->setDecimals(c.decimals >= 0 ? c.decimals : 2);
        box->setButtonSymbols(QAbstractSpinBox::NoButtons);
        return box;
    }
    case GridColumnKind::Date: {
        auto *edit = new QDateEdit(parent);
        edit->setCalendarPopup(true);
        edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        return edit;
    }
    case GridColumnKind::ComboBox: {
        auto *combo = new QComboBox(parent);
        // Being editable is also the mark by which the load and store methods tell this combo,
        // which works with text, from the picture combo, which works with values.
        combo->setEditable(true);
        for (const auto &item : c.comboItems)
            combo->addItem(item.text);
        return combo;
    }
    case GridColumnKind::ImageCombo: {
        auto *combo = new QComboBox(parent);
        for (const auto &item : c.comboItems)
            combo->addItem(pictureOf(c.imageList, item.picture), item.text, item.value);
        return combo;
    }
    case GridColumnKind::Popup:
    case GridColumnKind::ButtonEdit:
        // Emitting a signal needs a non-const object, while createEditor is const; hence the cast.
        return new ButtonLineEdit(parent, [self = const_cast<GridCellDelegate *>(this), at] {
            emit self->cellButtonClicked(at);
        });
    case GridColumnKind::CheckBox:
    case GridColumnKind::Picture:
    case GridColumnKind::ProgressBar:
        // A null editor tells the view not to open one, so cells of these kinds are not edited
        // through a widget.
        return nullptr;
    default:
        return QStyledItemDelegate::createEditor(parent, option, index);
    }
}

// The classes tested are unrelated to each other, so one branch at most applies. The line edit
// with a button is caught by the QLineEdit branch, as it is derived from it.
void GridCellDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    const QVariant v = index.data(Qt::EditRole);
    if (auto *box = qobject_cast<QDoubleSpinBox *>(editor))
        box->setValue(v.toDouble());
    else if (auto *date = qobject_cast<QDateEdit *>(editor))
        date->setDate(QDate::fromString(v.toString().left(10), QStringLiteral("yyyy-MM-dd")));
    else if (auto *combo = qobject_cast<QComboBox *>(editor))
        combo->isEditable() ? combo->setCurrentText(v.toString())
                            : combo->setCurrentIndex(combo->findData(v.toInt()));
    else if (auto *line = qobject_cast<QLineEdit *>(editor))
        line->setText(v.toString());
    else
        QStyledItemDelegate::setEditorData(editor, index);
}

// Mirrors setEditorData: dates go back as text in the format they are read in, an editable combo
// gives its text, and the picture combo the value of its item.
void GridCellDelegate::setModelData(QWidget *editor, QAbstractItemModel *model,
                                    const QModelIndex &index) const
{
    if (auto *box = qobject_cast<QDoubleSpinBox *>(editor))
        model->setData(index, box->value());
    else if (auto *date = qobject_cast<QDateEdit *>(editor))
        model->setData(index, date->date().toString(QStringLiteral("yyyy-MM-dd")));
    else if (auto *combo = qobject_cast<QComboBox *>(editor))
        model->setData(index,
                       combo->isEditable() ? QVariant(combo->currentText()) : combo->currentData());
    else if (auto *line = qobject_cast<QLineEdit *>(editor))
        model->setData(index, line->text());
    else
        QStyledItemDelegate::setModelData(editor, model, index);
}

// ---------------------------------------------------------------------------------------------

GridView::GridView(QWidget *parent)
    : QTreeView(parent), model_(new GridModel(this)), delegate_(new GridCellDelegate(model_, this))
{
    // Other methods cast header() to GridHeader without a check, so this header must not be
    // exchanged for one of another class.
    setHeader(new GridHeader(model_, this));
    setModel(model_);
    setItemDelegate(delegate_);
    // The tree then measures a single row and uses its height for all, which holds because the
    // delegate's sizeHint depends on the font and style and not on the row.
    setUniformRowHeights(true);
    setRootIsDecorated(false);
    // Without indentation, rows of all group levels start at x 0, which the rectangles built in
    // drawRow rely on.
    setIndentation(0);
    setAlternatingRowColors(true);
    setAllColumnsShowFocus(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                    QAbstractItemView::AnyKeyPressed);
    setExpandsOnDoubleClick(true);
    setItemsExpandable(true);
    header()->setStretchLastSection(false);
    header()->setDefaultAlignment(Qt::AlignCenter);
    header()->setSectionsMovable(false);
    header()->setSectionsClickable(true);
    // This follows setModel because the label connects to the model the view has when the label is
    // created.
    setEmptyText(EmptyListText);
    connect(header(), &QHeaderView::sectionClicked, this, &GridView::headerClicked);
    // Connected after setModel, so the tree's own reset handler runs first. It forgets which rows
    // were expanded; in the other order the groups opened by applyColumnLayout would be closed
    // again.
    connect(model_, &QAbstractItemModel::modelReset, this, &GridView::applyColumnLayout);
    // Whatever rows come next, however they are set, end what a failed read showed.
    connect(model_, &QAbstractItemModel::modelReset, this, [this] {
        // The flag is cleared as it is read, so only the first reset after a failure puts the
        // normal text back.
        if (std::exchange(failureShown_, false))
            ShowEmptyListText(this, emptyText_);
    });
    // Tick boxes shown or hidden change the room the indicator needs.
    connect(model_, &QAbstractItemModel::headerDataChanged, this, &GridView::fitIndicatorColumn);
}

void GridView::showRows(MemTable rows)
{
    // The arrow, the remembered section and the model's sort are dropped together; if one stayed
    // behind, the header would show an order the rows do not have.
    header()->setSortIndicatorShown(false);
    sortSection_ = -1; // the next click sorts ascending
    model_->dropSort();
    model_->setTable(std::move(rows));
}

void GridView::setEmptyText(const QString &text)
{
    emptyText_ = text;
    // While a read failure is on display the new text is only remembered; the next model reset
    // brings it up.
    if (!failureShown_)
        ShowEmptyListText(this, text);
}

void GridView::showReadFailure(const QString &text)
{
    showRows(MemTable());
    // The flag is raised after the rows are emptied because a model reset clears it. Raised
    // earlier, it would be lost to that reset and the failure text would not be protected.
    failureShown_ = true;
    ShowEmptyListText(this, text);
}

int GridView::uniformRowHeight() const
{
    return UniformRowHeight(font(), this);
}

void GridView::fitIndicatorColumn()
{
    // "序号" in the header's font, the widest number or group mark in bold, and the tick box.
    QFont bold = font();
    bold.setBold(true);
    // With 250 records the sample is "(250+)" when the rows are grouped and "250" when they are
    // not. An empty table is measured as 1, so the sample always has a digit.
    const QString widest = model_->groupLevelCount() > 0
                               ? QStringLiteral("(%1+)").arg(qMax(model_->recordCount(), 1))
                               : QString::number(qMax(model_->recordCount(), 1));
    IndicatorCell caption;
    caption.kind = IndicatorCell::Header;
    int text = qMax(header()->fontMetrics().horizontalAdvance(IndicatorCellText(caption)),
                    QFontMetrics(bold).horizontalAdvance(widest));
    text += 2 * IndicatorTextMargin + 4;
    const int box = model_->rowChecksVisible() ? tickBoxRoom(this) : 0;
    // The margins add 2 * 2 + 4 = 8 pixels. A text of 12 gives 20 and the minimum of 35 applies; a
    // text of 30 with 17 for the tick box gives 55.
    const int width = qMax(IndicatorMinimumWidth, box + text);
    if (columnWidth(GridModel::IndicatorColumn) != width)
        setColumnWidth(GridModel::IndicatorColumn, width);
}

bool GridView::inPinnedIndicator(int x) const
{
    // The header and the viewport share their x coordinates.
    return static_cast<const GridHeader *>(header())->inPinnedIndicator({x, 0});
}

QRect GridView::visualRect(const QModelIndex &index) const
{
    QRect rect = QTreeView::visualRect(index);
    // Anything that asks where the indicator cell is, such as a repaint of one cell, gets the
    // place where it is drawn. The empty rectangle of a cell that is not shown is passed on
    // unchanged.
    if (index.isValid() && index.column() == GridModel::IndicatorColumn && rect.isValid())
        rect.moveLeft(0); // the indicator stays at the left edge
    return rect;
}

QModelIndex GridView::indexAt(const QPoint &point) const
{
    const QModelIndex index = QTreeView::indexAt(point);
    // The base finds the column that is scrolled under the indicator. Going to column 0 of the
    // same row makes a click act on the tick box the operator sees.
    return index.isValid() && inPinnedIndicator(point.x())
               ? index.siblingAtColumn(GridModel::IndicatorColumn)
               : index;
}

// When single cells are selectable, the next and previous moves step through the visible data
// columns and wrap to the neighbouring row. Otherwise, and for other keys, the tree's own movement
// applies.
QModelIndex GridView::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers)
{
    const QModelIndex current = currentIndex();
    if ((action != MoveNext && action != MovePrevious) || selectionBehavior() != SelectItems ||
        !current.isValid())
        return QTreeView::moveCursor(action, modifiers);
    const int step = action == MoveNext ? 1 : -1;
    QModelIndex row = current;
    int column = current.column() + step;
    // The limit ends the search when all data columns are hidden; without it the loop would go on
    // through the rest of the rows.
    for (int guard = 0; guard <= model_->columnCount() * 2; ++guard) {
        // With 5 columns, a step forward from column 4 reaches 5 and continues at column 1 of the
        // row below; a step back from column 1 goes to column 4 of the row above. At the first or
        // last row the cursor stays put.
        if (column < 1 || column >= model_->columnCount()) {
            const QModelIndex next = step > 0 ? indexBelow(row) : indexAbove(row);
            if (!next.isValid())
                return current;
            row = next;
            column = step > 0 ? 1 : model_->columnCount() - 1;
        }
        if (!isColumnHidden(column))
            return row.siblingAtColumn(column);
        column += step;
    }
    return current;
}

void GridView::scrollContentsBy(int dx, int dy)
{
    QTreeView::scrollContentsBy(dx, dy);
    if (dx != 0) { // the pinned indicator is not moved with the rest
        viewport()->update();
        header()->viewport()->update();
    }
}

void GridView::changeEvent(QEvent *event)
{
    QTreeView::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        // The row height follows the new font at once.
        setUniformRowHeights(false);
        setUniformRowHeights(true);
        // The indicator's width is measured in this font, so it has to be fitted again too.
        fitIndicatorColumn();
    }
}

// Runs at each model reset and returns the data columns to the visibility and width in their
// definitions. A width dragged by the operator lasts only until then unless the definition has
// taken it over.
void GridView::applyColumnLayout()
{
    fitIndicatorColumn();
    // The definitions fill the columns after the indicator: three of them are columns 1 to 3,
    // hence the inclusive upper bound.
    for (int col = 1; col <= model_->columns().size(); ++col) {
        const GridColumnDef &c = model_->columnDef(col);
        setColumnHidden(col, !c.visible);
        setColumnWidth(col, c.width);
    }
    if (model_->groupLevelCount() > 0)
        expandGroups({});
}

void GridView::expandGroups(const QModelIndex &parent)
{
    // Group by group: expandAll would make a persistent index of every row of a large table.
    const int rows = model_->rowCount(parent);
    for (int r = 0; r < rows; ++r) {
        const QModelIndex group = model_->index(r, 0, parent);
        // The first row that is not a group ends the level. A level of plain records thus costs
        // one test, however long it is, but groups must come before other rows of their level.
        if (model_->rowKind(group) != GridModel::RowKind::Group)
            break;
        setExpanded(group, true);
        expandGroups(group);
    }
}

void GridView::commitEdits()
{
    // The editor belongs to the current cell as a rule. Failing that, the focused widget is taken
    // if it sits directly on the viewport, where editors are placed.
    QWidget *editor = indexWidget(currentIndex());
    if (!editor)
        editor =
            focusWidget() && focusWidget()->parentWidget() == viewport() ? focusWidget() : nullptr;
    if (editor) {
        // Both are the view's own slots and are called directly, so the value is in the model when
        // this method returns. Storing must come first, because closing gives up the editor with
        // its content.
        emit commitData(editor);
        emit closeEditor(editor, QAbstractItemDelegate::NoHint);
    }
}

void GridView::headerClicked(int section)
{
    if (section == GridModel::IndicatorColumn) {
        // A partly ticked list counts as not ticked: the first click ticks all rows and the next
        // one clears them.
        if (model_->rowChecksVisible())
            model_->setAllChecked(model_->headerCheckState() != Qt::Checked);
        return;
    }
    // Repeated clicks on one column alternate, ascending first, and a different column starts
    // ascending again. After showRows the remembered section is -1, which matches no column.
    sortOrder_ = sortSection_ == section && sortOrder_ == Qt::AscendingOrder ? Qt::DescendingOrder
                                                                             : Qt::AscendingOrder;
    sortSection_ = section;
    header()->setSortIndicatorShown(true);
    header()->setSortIndicator(section, sortOrder_);
    model_->sort(section, sortOrder_);
}

void GridView::drawRow(QPainter *painter, const QStyleOptionViewItem &options,
                       const QModelIndex &index) const
{
    const auto kind = model_->rowKind(index);
    const QModelIndex first = index.siblingAtColumn(GridModel::IndicatorColumn);
    QStyleOptionViewItem cell = options;
    // The options describe the whole row, so the indicator's rectangle is built here, at x 0
    // whatever the scroll position.
    cell.rect = QRect(0, options.rect.top(), columnWidth(0), options.rect.height());
    if (kind != GridModel::RowKind::Group) {
        QStyleOptionViewItem o = options;
        if (kind == GridModel::RowKind::GroupFooter)
            o.palette.setColor(QPalette::Base, FooterColor);
        QTreeView::drawRow(painter, o, index);
        if (static_cast<const GridHeader *>(header())->indicatorPinned()) {
            // The indicator cell again at the left edge, over the columns scrolled under it.
            if (selectionModel() && selectionModel()->isSelected(first))
                cell.state |= QStyle::State_Selected;
            delegate_->paint(painter, cell, first);
        }
        return;
    }
    // A group row: the indicator cell, then the group's text across the rest of the row.
    delegate_->paint(painter, cell, first);
    // The band starts beside the indicator and ignores the scroll offset, so the group's text
    // stays in view while the columns scroll. Its width reaches past the right edge, where the
    // viewport clips it.
    QRect rest(columnWidth(0), options.rect.top(), viewport()->width(), options.rect.height());
    painter->save();
    painter->fillRect(rest, GroupColor);
    QFont bold = options.font;
    bold.setBold(true);
    painter->setFont(bold);
    painter->setPen(options.palette.color(QPalette::Text));
    painter->drawText(rest.adjusted(4, 0, -4, 0), Qt::AlignLeft | Qt::AlignVCenter,
                      model_->groupRowText(first));
    painter->setPen(QColor(220, 220, 220));
    painter->drawLine(rest.bottomLeft(), rest.bottomRight());
    painter->restore();
}

// ---------------------------------------------------------------------------------------------

namespace
{

// The empty-list text over a view's viewport, shown while the view's model has no rows.
class EmptyListLabel : public QLabel
{
  public:
    explicit EmptyListLabel(QAbstractItemView *view) : QLabel(view->viewport()), view_(view)
    {
        // ShowEmptyListText finds the label by this name and casts it to this class, so no other
        // label directly on the viewport may carry it.
        setObjectName(QStringLiteral("emptyListText"));
        // The label lies over the grid, so without this it would catch the clicks and the wheel
        // meant for the view.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        setWordWrap(true);
        // The label is in no layout and learns of the viewport's new size only through this
        // filter.
        view->viewport()->installEventFilter(this);
        QAbstractItemModel *model = view->model();
        if (!model)
            return;
        connect(model, &QAbstractItemModel::modelReset, this, &EmptyListLabel::follow);
        connect(model, &QAbstractItemModel::layoutChanged, this, &EmptyListLabel::follow);
        connect(model, &QAbstractItemModel::rowsInserted, this, &EmptyListLabel::follow);
        connect(model, &QAbstractItemModel::rowsRemoved, this, &EmptyListLabel::follow);
    }
    void follow()
    {
        // The placeholder colour laid over the grid's background, so it reads as grey.
        const QColor over = view_->palette().color(QPalette::PlaceholderText);
        const QColor base = view_->palette().color(QPalette::Base);
        const qreal a = over.alphaF();
        // Each channel is mixed by the placeholder's opacity: black at 0.5 over white gives 0 *
        // 0.5 + 1 * 0.5 = 0.5, an opaque mid grey.
        const QColor grey = QColor::fromRgbF(over.redF() * a + base.redF() * (1 - a),
                                             over.greenF() * a + base.greenF() * (1 - a),
                                             over.blueF() * a + base.blueF() * (1 - a));
        // Set only when it changes: every new palette repaints the grid's rows beneath.
        if (palette().color(QPalette::WindowText) != grey) {
            QPalette p = palette();
            p.setColor(QPalette::WindowText, grey);
            setPalette(p);
        }
        if (foregroundRole() != QPalette::WindowText)
            setForegroundRole(QPalette::WindowText); // over the grid's Base it would take Text
        setGeometry(view_->viewport()->rect().adjusted(8, 8, -8, -8));
        const QAbstractItemModel *model = view_->model();
        // An empty text keeps the label hidden even over an empty list, and a view without a model
        // shows none either.
        setVisible(!text().isEmpty() && model && model->rowCount(view_->rootIndex()) == 0);
    }

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Resize)
            follow();
        return QLabel::eventFilter(watched, event);
    }

  private:
    QAbstractItemView *view_;
};

} // namespace

// The first call for a view creates its label and later calls reuse it, so texts replace one
// another instead of piling up. The view's model should be set before the first call.
void ShowEmptyListText(QAbstractItemView *view, const QString &text)
{
    auto *label = static_cast<EmptyListLabel *>(view->viewport()->findChild<QLabel *>(
        QStringLiteral("emptyListText"), Qt::FindDirectChildrenOnly));
    if (!label)
        label = new EmptyListLabel(view);
    label->setText(text);
    // Changing the text alone does not show or hide the label; follow decides that from the new
    // text and the row count.
    label->follow();
}

QString ShownEmptyListText(const QAbstractItemView *view)
{
    const auto *label = view->viewport()->findChild<QLabel *>(QStringLiteral("emptyListText"),
                                                              Qt::FindDirectChildrenOnly);
    // Visibility is asked relative to the view, so the answer is also right while the window
    // itself is not shown. Once rows hide the label, the result is an empty string.
    return label && label->isVisibleTo(view) ? label->text() : QString();
}

int UniformRowHeight(const QFont &font, const QWidget *widget)
{
    const int text = QFontMetrics(font).height();
    const int box = styleOf(widget)->pixelMetric(QStyle::PM_IndicatorHeight, nullptr, widget);
    constexpr int IconHeight = 16;
    // The tallest of text, tick box and icon decides, plus 4 pixels of air: text 15 and box 13
    // give 16 + 4 = 20, while a font 24 high gives 28.
    return qMax(text, qMax(box, IconHeight)) + 4;
}

// ---------------------------------------------------------------------------------------------

GridFooter::GridFooter(GridView *view, QWidget *parent)
    : FooterStrip(view, view->header(), 1, parent), view_(view)
{
    // One handler serves both signals, as new totals and a new table can each make the footer
    // appear, vanish or change its texts.
    auto refreshFooter = [this] {
        setVisible(view_->gridModel()->hasFooter());
        refresh();
    };
    connect(view->gridModel(), &GridModel::footerChanged, this, refreshFooter);
    connect(view->gridModel(), &QAbstractItemModel::modelReset, this, refreshFooter);
    // The strip starts hidden and stays so until one of these signals finds that the model has a
    // footer.
    setVisible(false);
}

QString GridFooter::cellText(int modelColumn) const
{
    return view_->gridModel()->footerText(modelColumn);
}

bool GridFooter::isLabel(int modelColumn) const
{
    const auto &summary = view_->gridModel()->columnDef(modelColumn).footerSummary;
    // A column without a summary is not a label; testing that first keeps the empty summary from
    // being read.
    return summary && summary->label;
}

int GridFooter::pinnedWidth() const
{
    const QHeaderView *header = view_->header();
    // The size is read from the header at each call, so it follows the width that
    // fitIndicatorColumn sets.
    return header->isSectionHidden(GridModel::IndicatorColumn)
               ? 0
               : header->sectionSize(GridModel::IndicatorColumn);
}
