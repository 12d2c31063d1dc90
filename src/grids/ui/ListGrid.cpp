#include "grids/ui/ListGrid.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

GridPagingBar::GridPagingBar(QWidget *parent) : QWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(4, 2, 4, 2);
    auto button = [&](const QString &text) {
        auto *b = new QPushButton(text, this);
        b->setAutoDefault(false);
        row->addWidget(b);
        return b;
    };
    first_ = button(QStringLiteral("首页"));
    previous_ = button(QStringLiteral("上一页"));
    next_ = button(QStringLiteral("下一页"));
    last_ = button(QStringLiteral("尾页"));
    all_ = button(QStringLiteral("全部"));
    row->addStretch(1);
    records_ = new QLabel(this);
    pages_ = new QLabel(this);
    current_ = new QLabel(this);
    for (QLabel *l : {records_, pages_, current_})
        row->addWidget(l);
    connect(first_, &QPushButton::clicked, this,
            [this] { emit pageRequested(pager_.firstPage()); });
    connect(previous_, &QPushButton::clicked, this,
            [this] { emit pageRequested(pager_.previousPage()); });
    connect(next_, &QPushButton::clicked, this, [this] { emit pageRequested(pager_.nextPage()); });
    connect(last_, &QPushButton::clicked, this, [this] { emit pageRequested(pager_.lastPage()); });
    connect(all_, &QPushButton::clicked, this, [this] { emit pageRequested(GridPager::AllRows); });
    showCounters(pager_);
}

void GridPagingBar::showCounters(const GridPager &pager)
{
    pager_ = pager;
    const int shownPage =
        pager.page == GridPager::AllRows ? (pager.recordCount > 0 ? 1 : 0) : pager.page;
    records_->setText(QStringLiteral("总记录：") + QString::number(pager.recordCount));
    pages_->setText(QStringLiteral("总页数：") + QString::number(pager.pageCount));
    current_->setText(QStringLiteral("当前页：") + QString::number(shownPage));
    const bool paged = pager.page != GridPager::AllRows;
    // 首页 and 尾页 as 上一页 and 下一页: nothing to move to on a single page.
    first_->setEnabled(!paged || pager.page > 1);
    previous_->setEnabled(!paged || pager.page > 1);
    next_->setEnabled(!paged || pager.page < pager.pageCount);
    last_->setEnabled(!paged || pager.page < pager.pageCount);
}

ListGrid::ListGrid(QWidget *parent) : QWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    view_ = new GridView(this);
    footer_ = new GridFooter(view_, this);
    pagingBar_ = new GridPagingBar(this);
    column->addWidget(view_, 1);
    column->addWidget(footer_);
    column->addWidget(pagingBar_);
    connect(pagingBar_, &GridPagingBar::pageRequested, this, &ListGrid::pageRequested);
    connect(model(), &QAbstractItemModel::modelReset, this, &ListGrid::followRowCount);
}

void ListGrid::applyColumns(const GridColumnSet &set)
{
    settingPage_ = true;
    model()->setColumns(set.columns);
    model()->setTable(MemTable());
    model()->setGroupFields(set.groupFields);
    settingPage_ = false;
    countedRows_ = 0;
}

void ListGrid::showPage(GridPageResult page)
{
    pager_.page = page.page;
    pager_.pageCount = page.pageCount;
    pager_.recordCount = page.recordCount;
    settingPage_ = true;
    model()->setTable(std::move(page.rows));
    settingPage_ = false;
    countedRows_ = model()->recordCount();
    pagingBar_->showCounters(pager_);
}

void ListGrid::followRowCount()
{
    if (settingPage_)
        return;
    const int rows = model()->recordCount();
    if (rows == countedRows_)
        return;
    pager_.recordCount = qMax(0, pager_.recordCount + rows - countedRows_);
    pager_.pageCount = pager_.recordCount == 0 ? 0 : qMax(pager_.pageCount, 1);
    if (pager_.recordCount > 0 && pager_.page != GridPager::AllRows)
        pager_.page = qMax(pager_.page, 1);
    countedRows_ = rows;
    pagingBar_->showCounters(pager_);
}
