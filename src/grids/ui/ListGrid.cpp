/*
 * Builds the pager buttons and the paging bar, and joins view, footer and bar into one grid that
 * keeps its totals right while rows change. The grid runs no query: a button press leaves as
 * pageRequested, and the owner answers with showPage. A page may arrive before its count, which
 * then follows through showCount. Rows added or deleted in between are gathered in
 * uncountedChange_ and applied once the count is in. loadingRows_ marks the grid's own refills, so
 * that they aren't taken for edits.
 */
#include "grids/ui/ListGrid.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <utility>

#include "common/GridPaint.h"

namespace
{

// Starts disabled until EnablePagerButtons switches it. It takes no focus, so a click on it leaves
// the keyboard where it was, and Enter in a dialog doesn't press it.
QPushButton *newPagerButton(const QString &text, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setFlat(true);
    button->setAutoDefault(false);
    button->setFocusPolicy(Qt::NoFocus);
    button->setEnabled(false);
    QPalette palette = button->palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
        palette.setColor(group, QPalette::ButtonText, Qt::blue);
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, ZeroValueColor);
    button->setPalette(palette);
    return button;
}

} // namespace

// The connections use parent as their context, so they end with it and requested isn't called
// after parent is destroyed.
PagerButtonRow NewPagerButtons(QWidget *parent, std::function<void(PagerAction)> requested)
{
    const PagerButtonRow row{newPagerButton(QStringLiteral("首页"), parent),
                             newPagerButton(QStringLiteral("上一页"), parent),
                             newPagerButton(QStringLiteral("下一页"), parent),
                             newPagerButton(QStringLiteral("尾页"), parent),
                             newPagerButton(QStringLiteral("全部"), parent)};
    const std::pair<QPushButton *, PagerAction> actions[] = {{row.first, PagerAction::First},
                                                             {row.prior, PagerAction::Prior},
                                                             {row.next, PagerAction::Next},
                                                             {row.last, PagerAction::Last},
                                                             {row.all, PagerAction::All}};
    // A structured binding can't be captured by name in C++17, hence the copy action = action.
    for (const auto &[button, action] : actions)
        QObject::connect(button, &QPushButton::clicked, parent,
                         [requested, action = action] { requested(action); });
    return row;
}

void EnablePagerButtons(const PagerButtonRow &row, const PagerButtons &buttons)
{
    row.first->setEnabled(buttons.first);
    row.prior->setEnabled(buttons.prior);
    row.next->setEnabled(buttons.next);
    row.last->setEnabled(buttons.last);
    row.all->setEnabled(buttons.all);
}

GridPagingBar::GridPagingBar(QWidget *parent) : QWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(4, 2, 4, 2);
    buttons_ = NewPagerButtons(this, [this](PagerAction action) { emit pageRequested(action); });
    for (QPushButton *b : buttons_.inOrder())
        row->addWidget(b);
    row->addStretch(1);
    records_ = new QLabel(this);
    pages_ = new QLabel(this);
    current_ = new QLabel(this);
    for (QLabel *l : {records_, pages_, current_})
        row->addWidget(l);
    showPager(GridPager(), PagerButtons());
}

// With a count of 45 the first label ends in 45; while uncounted it ends after the colon. The
// current page is known without a count and is shown either way.
void GridPagingBar::showPager(const GridPager &pager, const PagerButtons &buttons)
{
    // Rows still being counted stand under no count rather than under the list's before them.
    const auto counter = [&pager](int value) {
        return pager.counted ? QString::number(value) : QString();
    };
    records_->setText(QStringLiteral("总记录：") + counter(pager.recordTotal));
    pages_->setText(QStringLiteral("总页数：") + counter(pager.pageTotal));
    current_->setText(QStringLiteral("当前页：") + QString::number(pager.currentPage));
    EnablePagerButtons(buttons_, buttons);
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
    // Each of the three signals can change the number of records; followRowChange finds out by how
    // many.
    GridModel *rows = model();
    connect(rows, &QAbstractItemModel::modelReset, this, &ListGrid::followRowChange);
    connect(rows, &QAbstractItemModel::rowsInserted, this, &ListGrid::followRowChange);
    connect(rows, &QAbstractItemModel::rowsRemoved, this, &ListGrid::followRowChange);
}

// Sets new columns and empties the grid. Without loadingRows_ the emptying would count as the
// deletion of all listed rows and could ask for a reload.
void ListGrid::applyColumns(const GridColumnSet &set)
{
    loadingRows_ = true; // the rows go until the load that follows
    model()->setColumns(set.columns);
    model()->setTable(MemTable());
    model()->setGroupFields(set.groupFields);
    loadingRows_ = false;
    listedRecords_ = 0;
}

// Shows the rows of a load, or the reason it failed. The record count taken here is the base from
// which followRowChange measures later changes; changes gathered for the previous rows are
// dropped.
void ListGrid::showPage(GridPageResult page)
{
    const bool failed = page.failure.failed();
    loadingRows_ = true;
    if (failed)
        view_->showReadFailure(page.failure.text);
    else
        view_->showRows(std::move(page.rows));
    loadingRows_ = false;
    listedRecords_ = model()->recordCount();
    uncountedChange_ = 0;
    if (failed) {
        showUncounted();
        return;
    }
    if (page.counted) {
        showCount(page);
        return;
    }
    // The buttons' rule needs the count: until it comes they keep their state, switched off.
    pager_.counted = false;
    // The bar gets all buttons off while buttons_ keeps its old state, which showCount hands to
    // UpdatePagerButtons.
    pagingBar_->showPager(pager_, PagerButtons());
}

// Takes a count that came with the page or after it. If 2 rows were deleted while it was read and
// it says 45, the pager takes 45 and is then told of a change of -2. The gathered change is
// cleared as it is read, so it is applied once.
void ListGrid::showCount(const GridPageResult &counts)
{
    if (counts.failure.failed()) {
        uncountedChange_ = 0;
        showUncounted();
        return;
    }
    pager_.takeCounts(counts);
    buttons_ = UpdatePagerButtons(pager_, buttons_);
    // The count was read as the rows were: rows deleted or added since are not in it.
    if (const int change = std::exchange(uncountedChange_, 0); change != 0)
        takeRowChange(change);
    else
        pagingBar_->showPager(pager_, buttons_);
}

// The state after a failed read or count: no totals and all buttons off. Here buttons_ itself is
// reset, so no earlier state comes back with the next count. counted is cleared after takeCounts
// so that nothing set there can bring the totals back.
void ListGrid::showUncounted()
{
    pager_.takeCounts(GridPageResult());
    pager_.counted = false;
    buttons_ = PagerButtons();
    pagingBar_->showPager(pager_, buttons_);
}

// Compares record counts because a model reset doesn't say what changed: 20 listed and 19 now
// gives -1. A reset that keeps the number, such as a reordering, gives 0 and ends here.
void ListGrid::followRowChange()
{
    if (loadingRows_)
        return;
    const int records = model()->recordCount();
    const int change = records - listedRecords_;
    listedRecords_ = records;
    if (change == 0)
        return;
    if (!pager_.counted) {
        uncountedChange_ += change;
        return;
    }
    takeRowChange(change);
}

// Moves totals and buttons along with rows added or deleted in the grid. The reload is asked for
// only after a deletion that leaves the page short, and last, since a connected slot may call
// showPage at once and needs the pager settled.
void ListGrid::takeRowChange(int change)
{
    pager_.takeRowChange(change);
    buttons_ = PagerButtonsAfterRowChange(pager_, buttons_);
    pagingBar_->showPager(pager_, buttons_);
    if (change < 0 && pager_.pageShort(model()->recordCount()))
        emit pageReloadNeeded();
}
