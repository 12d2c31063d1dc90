#include "grids/ui/GridView.h"

#include "common/Globals.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QToolButton>

namespace {

// Indicator column width and the colours of the look of the grids.
constexpr int IndicatorWidth = 45;
const QColor FooterColor(255, 248, 204);
// Blank space beside a footer text, split between its two sides.
constexpr int FooterCellPadding = 6;
const QColor GroupColor(Qt::white);

// A line edit with a small button at its right (pop-up and button-edit cells).
class ButtonLineEdit : public QLineEdit {
public:
    ButtonLineEdit(QWidget *parent, std::function<void()> clicked) : QLineEdit(parent)
    {
        auto *button = new QToolButton(this);
        button->setText(QStringLiteral("…"));
        button->setCursor(Qt::ArrowCursor);
        connect(button, &QToolButton::clicked, this, std::move(clicked));
        setTextMargins(0, 0, 22, 0);
        button_ = button;
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QLineEdit::resizeEvent(event);
        button_->setGeometry(width() - 22, 0, 22, height());
    }

private:
    QToolButton *button_;
};

QIcon pictureOf(GridImageList list, int picture)
{
    if (picture < 0 || list == GridImageList::None)
        return {};
    QStyle *style = QApplication::style();
    if (list == GridImageList::BillStatus)
        return style->standardIcon(QStyle::SP_DialogCancelButton);
    return style->standardIcon(QStyle::SP_FileIcon);
}

// The column header: with tick boxes on the rows, the indicator's header carries the box that
// ticks or clears them all.
class GridHeader : public QHeaderView {
public:
    GridHeader(GridModel *model, QWidget *parent)
        : QHeaderView(Qt::Horizontal, parent), model_(model)
    {
    }

protected:
    void paintSection(QPainter *painter, const QRect &rect, int section) const override
    {
        if (section != GridModel::IndicatorColumn || !model_->rowChecksVisible()) {
            QHeaderView::paintSection(painter, rect, section);
            return;
        }
        QStyleOptionHeader header;
        initStyleOption(&header);
        header.rect = rect;
        header.section = section;
        style()->drawControl(QStyle::CE_Header, &header, painter, this);
        QStyleOptionButton box;
        box.rect = QRect(rect.left() + 2, rect.top(), 16, rect.height());
        const Qt::CheckState state = model_->headerCheckState();
        box.state = QStyle::State_Enabled | (state == Qt::Checked ? QStyle::State_On
                                             : state == Qt::PartiallyChecked
                                                 ? QStyle::State_NoChange
                                                 : QStyle::State_Off);
        style()->drawControl(QStyle::CE_CheckBox, &box, painter, this);
        painter->save();
        painter->setFont(font());
        painter->drawText(rect.adjusted(20, 0, -2, 0), Qt::AlignLeft | Qt::AlignVCenter,
                          model_->headerData(section, Qt::Horizontal).toString());
        painter->restore();
    }

private:
    GridModel *model_;
};

} // namespace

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

void GridCellDelegate::initStyleOption(QStyleOptionViewItem *option,
                                       const QModelIndex &index) const
{
    GridPaintDelegate::initStyleOption(option, index);
    if (index.column() >= 1 && model_->rowKind(index) == GridModel::RowKind::Data) {
        const GridColumnDef &c = model_->columnDef(index.column());
        const int picture = index.data(GridModel::ImageIndexRole).toInt();
        if (c.kind == GridColumnKind::ImageCombo && picture >= 0) {
            option->icon = pictureOf(c.imageList, picture);
            option->features |= QStyleOptionViewItem::HasDecoration;
        }
    }
    if (model_->rowKind(index) == GridModel::RowKind::GroupFooter)
        option->font.setBold(true);
    if (styler_)
        styler_(*option, index);
}

QStyleOptionViewItem GridCellDelegate::styleFor(const QModelIndex &index,
                                                const QWidget *widget) const
{
    QStyleOptionViewItem option;
    if (widget) {
        option.initFrom(widget);
        option.font = widget->font();
    }
    initStyleOption(&option, index);
    return option;
}

void GridCellDelegate::paintIndicator(QPainter *painter, const QStyleOptionViewItem &option,
                                      const QModelIndex &index) const
{
    IndicatorCell cell = model_->indicatorCell(index);
    cell.selected = option.state & QStyle::State_Selected;
    QRect text = option.rect;
    if (model_->rowChecksVisible() && model_->rowKind(index) == GridModel::RowKind::Data) {
        QStyleOptionButton box;
        box.rect = QRect(option.rect.left() + 2, option.rect.top(), 16, option.rect.height());
        box.state = QStyle::State_Enabled |
                    (index.data(Qt::CheckStateRole).toInt() == Qt::Checked ? QStyle::State_On
                                                                           : QStyle::State_Off);
        painter->fillRect(option.rect, option.palette.button());
        QApplication::style()->drawControl(QStyle::CE_CheckBox, &box, painter);
        text.setLeft(text.left() + 18);
    }
    const QBrush background = option.palette.button();
    if (!model_->rowChecksVisible() || model_->rowKind(index) != GridModel::RowKind::Data)
        RowIndicatorPainter(*painter, option.rect, background, option.font, cell,
                            CurrentGridHeaderFontSize());
    else {
        painter->save();
        painter->setFont(option.font);
        painter->drawText(text.adjusted(1, 1, -1, -1), Qt::AlignLeft | Qt::AlignVCenter,
                          IndicatorCellText(cell));
        painter->restore();
    }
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
        bar.progress = qBound(0, index.data(Qt::EditRole).toInt(), 100);
        bar.text = QString::number(bar.progress) + "%";
        bar.textVisible = true;
        QApplication::style()->drawControl(QStyle::CE_ProgressBar, &bar, painter);
        return;
    }
    GridPaintDelegate::paint(painter, option, index);
}

QWidget *GridCellDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                                        const QModelIndex &index) const
{
    if (index.column() < 1)
        return nullptr;
    const GridColumnDef &c = model_->columnDef(index.column());
    const QPersistentModelIndex at(index);
    switch (c.kind) {
    case GridColumnKind::Currency:
    case GridColumnKind::Calc: {
        auto *box = new QDoubleSpinBox(parent);
        box->setRange(-1e12, 1e12);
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
        combo->setEditable(true);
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
        return new ButtonLineEdit(parent, [self = const_cast<GridCellDelegate *>(this), at] {
            emit self->cellButtonClicked(at);
        });
    case GridColumnKind::CheckBox:
    case GridColumnKind::Picture:
    case GridColumnKind::ProgressBar:
        return nullptr;
    default:
        return QStyledItemDelegate::createEditor(parent, option, index);
    }
}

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

void GridCellDelegate::setModelData(QWidget *editor, QAbstractItemModel *model,
                                    const QModelIndex &index) const
{
    if (auto *box = qobject_cast<QDoubleSpinBox *>(editor))
        model->setData(index, box->value());
    else if (auto *date = qobject_cast<QDateEdit *>(editor))
        model->setData(index, date->date().toString(QStringLiteral("yyyy-MM-dd")));
    else if (auto *combo = qobject_cast<QComboBox *>(editor))
        model->setData(index, combo->isEditable() ? QVariant(combo->currentText())
                                                  : combo->currentData());
    else if (auto *line = qobject_cast<QLineEdit *>(editor))
        model->setData(index, line->text());
    else
        QStyledItemDelegate::setModelData(editor, model, index);
}

// ---------------------------------------------------------------------------------------------

GridView::GridView(QWidget *parent)
    : QTreeView(parent), model_(new GridModel(this)), delegate_(new GridCellDelegate(model_, this))
{
    setHeader(new GridHeader(model_, this));
    setModel(model_);
    setItemDelegate(delegate_);
    setUniformRowHeights(true);
    setRootIsDecorated(false);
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
    emptyText_ = EmptyListText;
    connect(header(), &QHeaderView::sectionClicked, this, &GridView::headerClicked);
    connect(model_, &QAbstractItemModel::modelReset, this, &GridView::applyColumnLayout);
}

void GridView::applyColumnLayout()
{
    setColumnWidth(GridModel::IndicatorColumn, IndicatorWidth);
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
        if (model_->rowKind(group) != GridModel::RowKind::Group)
            break;
        setExpanded(group, true);
        expandGroups(group);
    }
}

void GridView::commitEdits()
{
    QWidget *editor = indexWidget(currentIndex());
    if (!editor)
        editor = focusWidget() && focusWidget()->parentWidget() == viewport() ? focusWidget()
                                                                                : nullptr;
    if (editor) {
        emit commitData(editor);
        emit closeEditor(editor, QAbstractItemDelegate::NoHint);
    }
}

void GridView::headerClicked(int section)
{
    if (section == GridModel::IndicatorColumn) {
        if (model_->rowChecksVisible())
            model_->setAllChecked(model_->headerCheckState() != Qt::Checked);
        return;
    }
    const Qt::SortOrder order =
        header()->sortIndicatorSection() == section &&
                header()->sortIndicatorOrder() == Qt::AscendingOrder
            ? Qt::DescendingOrder
            : Qt::AscendingOrder;
    header()->setSortIndicatorShown(true);
    header()->setSortIndicator(section, order);
    model_->sort(section, order);
}

void GridView::drawRow(QPainter *painter, const QStyleOptionViewItem &options,
                       const QModelIndex &index) const
{
    const auto kind = model_->rowKind(index);
    if (kind != GridModel::RowKind::Group) {
        QStyleOptionViewItem o = options;
        if (kind == GridModel::RowKind::GroupFooter)
            o.palette.setColor(QPalette::Base, FooterColor);
        QTreeView::drawRow(painter, o, index);
        return;
    }
    // A group row: the indicator cell, then the group's text across the rest of the row.
    const QModelIndex first = index.siblingAtColumn(0);
    QStyleOptionViewItem cell = options;
    const int x = columnViewportPosition(0);
    cell.rect = QRect(x, options.rect.top(), columnWidth(0), options.rect.height());
    delegate_->paint(painter, cell, first);
    QRect rest(x + columnWidth(0), options.rect.top(), viewport()->width(), options.rect.height());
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

void GridView::paintEvent(QPaintEvent *event)
{
    QTreeView::paintEvent(event);
    if (model_->rowCount() > 0 || emptyText_.isEmpty())
        return;
    QPainter painter(viewport());
    painter.setPen(palette().color(QPalette::PlaceholderText));
    painter.drawText(viewport()->rect().adjusted(8, 8, -8, -8), Qt::AlignHCenter | Qt::AlignTop,
                     emptyText_);
}

// ---------------------------------------------------------------------------------------------

void WidenColumnsToFooterTexts(QHeaderView *header, const QFont &footerFont, int firstColumn,
                               const std::function<QString(int)> &text)
{
    const QFontMetrics metrics(footerFont);
    for (int c = firstColumn; c < header->count(); ++c) {
        if (header->isSectionHidden(c))
            continue;
        const int needed = metrics.horizontalAdvance(text(c)) + FooterCellPadding;
        if (needed > header->sectionSize(c))
            header->resizeSection(c, needed);
    }
}

GridFooter::GridFooter(GridView *view, QWidget *parent) : QWidget(parent), view_(view)
{
    auto refresh = [this] {
        setVisible(view_->gridModel()->hasFooter());
        WidenColumnsToFooterTexts(view_->header(), footerFont(), 1,
                                  [this](int c) { return cellText(c); });
        update();
    };
    connect(view->gridModel(), &GridModel::footerChanged, this, refresh);
    connect(view->gridModel(), &QAbstractItemModel::modelReset, this, refresh);
    connect(view->header(), &QHeaderView::sectionResized, this, qOverload<>(&QWidget::update));
    connect(view->horizontalScrollBar(), &QScrollBar::valueChanged, this,
            qOverload<>(&QWidget::update));
    setVisible(false);
}

QString GridFooter::cellText(int modelColumn) const
{
    return view_->gridModel()->footerText(modelColumn);
}

QSize GridFooter::sizeHint() const
{
    return {100, fontMetrics().height() + 8};
}

QFont GridFooter::footerFont() const
{
    QFont bold = font();
    bold.setBold(true);
    return bold;
}

void GridFooter::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), FooterColor);
    painter.setFont(footerFont());
    const QHeaderView *header = view_->header();
    const int offset =
        view_->viewport()->mapToGlobal(QPoint(0, 0)).x() - mapToGlobal(QPoint(0, 0)).x();
    for (int col = 1; col < view_->gridModel()->columnCount(); ++col) {
        if (header->isSectionHidden(col))
            continue;
        const QRect cell(offset + header->sectionViewportPosition(col), 0,
                         header->sectionSize(col), height());
        const QString text = cellText(col);
        const bool label = view_->gridModel()->columnDef(col).footerSummary &&
                           view_->gridModel()->columnDef(col).footerSummary->label;
        painter.drawText(cell.adjusted(FooterCellPadding / 2, 0, -FooterCellPadding / 2, 0),
                         (label ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter, text);
    }
}
