#include "grids/ui/ListGrid.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "common/GridPaint.h"

QPushButton *NewPagerButton(const QString &text, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setFlat(true);
    button->setAutoDefault(false);
    button->setFocusPolicy(Qt::NoFocus);
    QPalette palette = button->palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
        palette.setColor(group, QPalette::ButtonText, Qt::blue);
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, ZeroValueColor);
    button->setPalette(palette);
    return button;
}

GridPagingBar::GridPagingBar(QWidget *parent) : QWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(4, 2, 4, 2);
    const struct {
        QPushButton **button;
        const char *text;
        PagerAction action;
    } buttons[] = {{&first_, "首页", PagerAction::First},
                   {&previous_, "上一页", PagerAction::Prior},
                   {&next_, "下一页", PagerAction::Next},
                   {&last_, "尾页", PagerAction::Last},
                   {&all_, "全部", PagerAction::All}};
    for (const auto &b : buttons) {
        *b.button = NewPagerButton(QString::fromUtf8(b.text), this);
        row->addWidget(*b.button);
        const PagerAction action = b.action;
        connect(*b.button, &QPushButton::clicked, this, [this, action] {
            emit pageRequested(action);
        });
    }
    row->addStretch(1);
    records_ = new QLabel(this);
    pages_ = new QLabel(this);
    current_ = new QLabel(this);
    for (QLabel *l : {records_, pages_, current_})
        row->addWidget(l);
    showPager(GridPager(), PagerButtons());
}

void GridPagingBar::showPager(const GridPager &pager, const PagerButtons &buttons)
{
    records_->setText(QStringLiteral("总记录：") + QString::number(pager.recordTotal));
    pages_->setText(QStringLiteral("总页数：") + QString::number(pager.pageTotal));
    current_->setText(QStringLiteral("当前页：") + QString::number(pager.currentPage));
    first_->setEnabled(buttons.first);
    previous_->setEnabled(buttons.prior);
    next_->setEnabled(buttons.next);
    last_->setEnabled(buttons.last);
    all_->setEnabled(buttons.all);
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
}

void ListGrid::applyColumns(const GridColumnSet &set)
{
    model()->setColumns(set.columns);
    model()->setTable(MemTable());
    model()->setGroupFields(set.groupFields);
}

void ListGrid::showPage(GridPageResult page)
{
    view_->showRows(std::move(page.rows));
    pager_.takeCounts(page);
    buttons_ = UpdatePagerButtons(pager_, buttons_);
    pagingBar_->showPager(pager_, buttons_);
}
