/*
 * Shows the marks held in marks_ as a table of modules by operations and changes them by click or
 * menu. A change goes to marks_ first and the cell text is then written from it; the cells are
 * never read back. Left clicks and keys record a row and column, and the menu's row and column
 * commands work on that record.
 */
#include "masterdata/ui/RightsGrid.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>

RightsGrid::RightsGrid(QWidget *parent) : QTableWidget(RightsModuleCount, 10, parent)
{
    QStringList headers = {QStringLiteral("序"), QStringLiteral("模块名称")};
    headers << RightsOperationNames();
    setHorizontalHeaderLabels(headers);
    verticalHeader()->hide();
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setColumnWidth(0, 25);
    setColumnWidth(1, 160);
    setToolTip(QStringLiteral("单击右键批量处理"));
    QFont markFont = font();
    markFont.setBold(true);
    // Modules count from 1, rows and names from 0: module 1 is in row 0 and takes name 0. Each
    // operation cell gets its item here because refreshCells and the click handler use the result
    // of item() directly.
    for (int m = 1; m <= RightsModuleCount; ++m) {
        const int r = rowOfModule(m);
        auto *number = new QTableWidgetItem(QString::number(m));
        number->setTextAlignment(Qt::AlignCenter);
        setItem(r, 0, number);
        setItem(r, 1, new QTableWidgetItem(RightsModuleNames().at(m - 1)));
        for (int o = RightsFirstOperation; o <= RightsLastOperation; ++o) {
            auto *cell = new QTableWidgetItem;
            cell->setTextAlignment(Qt::AlignCenter);
            cell->setForeground(Qt::red);
            cell->setFont(markFont);
            setItem(r, columnOfOperation(o), cell);
        }
    }
    menu_ = new QMenu(this);
    menu_->addAction(QStringLiteral("添加所有权限"), this, [this] { setAllMarks(true); });
    menu_->addAction(QStringLiteral("清除所有权限"), this, [this] { setAllMarks(false); });
    menu_->addSeparator();
    menu_->addAction(QStringLiteral("添加本行所有权限"), this, [this] { setRowMarks(true); });
    menu_->addAction(QStringLiteral("清除本行所有权限"), this, [this] { setRowMarks(false); });
    menu_->addSeparator();
    menu_->addAction(QStringLiteral("添加本列所有权限"), this, [this] { setColumnMarks(true); });
    menu_->addAction(QStringLiteral("清除本列所有权限"), this, [this] { setColumnMarks(false); });
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &p) { menu_->popup(viewport()->mapToGlobal(p)); });
}

void RightsGrid::showRights(const QStringList &codes)
{
    marks_.load(codes);
    refreshCells();
}

void RightsGrid::refreshCells()
{
    for (int m = 1; m <= RightsModuleCount; ++m)
        for (int o = RightsFirstOperation; o <= RightsLastOperation; ++o)
            item(rowOfModule(m), columnOfOperation(o))
                ->setText(marks_.marked(m, o) ? RightMark : QString());
}

void RightsGrid::mousePressEvent(QMouseEvent *event)
{
    QTableWidget::mousePressEvent(event);
    // Only a left click selects and toggles, and only the cell it lands in.
    if (event->button() != Qt::LeftButton)
        return;
    const QModelIndex index = indexAt(event->position().toPoint());
    if (!index.isValid())
        return;
    // Recorded before the test for operation columns, so a click on a module's name toggles
    // nothing but still chooses the row for the menu's row commands.
    selectedRow_ = index.row();
    selectedColumn_ = index.column();
    if (index.column() < RightsFirstOperation)
        return;
    // Undoes rowOfModule: row 3 is module 4. The column needs no shift, as an operation's number
    // is its column.
    const int module = index.row() + 1;
    const int operation = index.column();
    marks_.toggle(module, operation);
    item(index.row(), index.column())
        ->setText(marks_.marked(module, operation) ? RightMark : QString());
}

void RightsGrid::resizeEvent(QResizeEvent *event)
{
    QTableWidget::resizeEvent(event);
    // The operation columns share the width beside the number and module columns.
    const int width =
        (viewport()->width() - columnWidth(0) - columnWidth(1)) / RightsOperationCount;
    // The floor of 40 pixels keeps the marks readable in a narrow grid, which then scrolls
    // sideways.
    for (int o = RightsFirstOperation; o <= RightsLastOperation; ++o)
        setColumnWidth(columnOfOperation(o), qMax(width, 40));
}

void RightsGrid::keyPressEvent(QKeyEvent *event)
{
    // The base class moves the current cell first, so the position read below is the new one.
    QTableWidget::keyPressEvent(event);
    // Keys move the selection; none toggles.
    if (currentIndex().isValid()) {
        selectedRow_ = currentRow();
        selectedColumn_ = currentColumn();
    }
}

void RightsGrid::setRowMarks(bool mark)
{
    if (selectedRow_ < 0)
        return;
    marks_.setRow(selectedRow_ + 1, mark);
    refreshCells();
}

void RightsGrid::setColumnMarks(bool mark)
{
    // One test covers both the initial -1 and the number and name columns, which hold no marks.
    if (selectedColumn_ < RightsFirstOperation)
        return;
    marks_.setColumn(selectedColumn_, mark);
    refreshCells();
}

void RightsGrid::setAllMarks(bool mark)
{
    marks_.setAll(mark);
    refreshCells();
}
