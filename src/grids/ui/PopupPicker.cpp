#include "grids/ui/PopupPicker.h"

#include "common/Rights.h"
#include "common/ui/BusyState.h"
#include "common/ui/HeldInput.h"
#include "common/ui/MessageBoxes.h"
#include "grids/PickerLines.h"
#include "grids/ui/PickerBox.h"

#include <QAbstractItemDelegate>
#include <QAbstractItemView>
#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QScreen>
#include <QTableView>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>
#include <QWindow>

#include <exception>

namespace
{

constexpr int PopupHeight = 280;

QPushButton *flatButton(const QString &text, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    b->setFlat(true);
    b->setAutoDefault(false);
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

bool isEnterKey(const QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    const int key = static_cast<const QKeyEvent *>(event)->key();
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

bool columnHidden(const QAbstractItemView *grid, int column)
{
    if (const auto *tree = qobject_cast<const QTreeView *>(grid))
        return tree->isColumnHidden(column);
    if (const auto *table = qobject_cast<const QTableView *>(grid))
        return table->isColumnHidden(column);
    return false;
}

// True when a modal box open now keeps the input from `window`: the window is neither the box
// nor one opened over it.
bool blockedByModalBox(const QWidget *window)
{
    const QWidget *modal = QApplication::activeModalWidget();
    for (const QWidget *w = window; modal && w; w = w->parentWidget())
        if (w == modal)
            return false;
    return modal != nullptr;
}

} // namespace

PopupPicker::PopupPicker(QWidget *parent)
    : QFrame(parent, Qt::Popup), runner_(new PickerQueryRunner(this))
{
    setFrameShape(QFrame::Box);
    // A click outside closes the pop-up and goes on where the picker hands it on itself, at once
    // (clickOutside), not once more later from the window system.
    setAttribute(Qt::WA_NoMouseReplay);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(2, 2, 2, 2);
    column->setSpacing(2);

    auto *searchRow = new QHBoxLayout;
    search_ = new QLineEdit(this);
    search_->setPlaceholderText(QStringLiteral("请输入查询内容"));
    search_->setToolTip(QStringLiteral("按回车(Enter)选择数据......"));
    QFont big = search_->font();
    big.setPixelSize(15);
    search_->setFont(big);
    searchButton_ = flatButton(QStringLiteral("查询"), this);
    searchButton_->hide();
    clear_ = flatButton(QStringLiteral("清空数据"), this);
    clear_->setToolTip(QStringLiteral("清空已选数据"));
    searchRow->addWidget(search_, 1);
    searchRow->addWidget(searchButton_);
    searchRow->addWidget(clear_);
    column->addLayout(searchRow);

    list_ = new GridView(this);
    list_->header()->hide();
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setToolTip(QStringLiteral("双击选择数据......"));
    list_->header()->setStretchLastSection(true);
    column->addWidget(list_, 1);
    busy_ = new QProgressBar(list_);
    busy_->setRange(0, 0);
    busy_->setTextVisible(false);
    busy_->setFixedSize(80, 12);
    busy_->hide();

    auto *pager = new QHBoxLayout;
    pageLabel_ = new QLabel(QStringLiteral("第0/0[0]页"), this);
    pageLabel_->setAlignment(Qt::AlignCenter);
    pageLabel_->setEnabled(false);
    pager->addWidget(pageLabel_, 25);
    pagerButtons_ = NewPagerButtons(this, [this](PagerAction action) { page(action); });
    pageLabel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    for (QPushButton *b : pagerButtons_.inOrder()) {
        b->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed); // the pop-up sets the width
        pager->addWidget(b, 15);
    }
    column->addLayout(pager);

    auto *bottom = new QHBoxLayout;
    add_ = flatButton(QStringLiteral("新增"), this);
    close_ = flatButton(QStringLiteral("退出"), this);
    bottom->addWidget(add_);
    bottom->addStretch(1);
    bottom->addWidget(close_);
    column->addLayout(bottom);

    connect(search_, &QLineEdit::textChanged, this, &PopupPicker::search);
    connect(searchButton_, &QPushButton::clicked, this, &PopupPicker::search);
    connect(clear_, &QPushButton::clicked, this, &PopupPicker::clearChoice);
    connect(close_, &QPushButton::clicked, this, &PopupPicker::closePicker);
    connect(add_, &QPushButton::clicked, this, &PopupPicker::addEntry);
    connect(list_, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex &index) {
        if (index.isValid())
            choose();
    });
    connect(runner_, &PickerQueryRunner::loaded, this, &PopupPicker::showPage);
    connect(runner_, &PickerQueryRunner::busyChanged, this, &PopupPicker::setBusy);
    // After the view's own column layout, so the indicator column stays as the picker wants.
    connect(list_->gridModel(), &QAbstractItemModel::modelReset, this,
            [this] { list_->setColumnHidden(GridModel::IndicatorColumn, !showsIndicator()); });
    search_->installEventFilter(this);
    GreyZeros(list_);
    list_->installEventFilter(this);
}

PopupPicker::~PopupPicker() = default;

void PopupPicker::attach(PickerBox *box, const PickerSource &source)
{
    QPointer<PickerBox> guard(box);
    connect(box, &PickerBox::popupRequested, this, [this, guard, source] {
        if (guard)
            openForBox(guard, source);
    });
}

void PopupPicker::openForBox(PickerBox *box, const PickerSource &source)
{
    box_ = box;
    cell_ = {};
    grid_ = nullptr;
    cellIndex_ = QPersistentModelIndex();
    open(Mode::Box, source, box, box->rect());
}

void PopupPicker::openForCell(const PickerCellTarget &target, const PickerSource &source)
{
    box_ = nullptr;
    cell_ = target;
    grid_ = target.grid;
    QRect cellRect;
    cellIndex_ = QPersistentModelIndex();
    openRow_ = openColumn_ = -1;
    if (QAbstractItemView *grid = target.grid) {
        const QModelIndex current = grid->currentIndex();
        openRow_ = current.isValid() ? current.row() : -1;
        openColumn_ = target.cellColumn >= 0 ? target.cellColumn : current.column();
        if (current.isValid()) {
            cellIndex_ = current.siblingAtColumn(openColumn_);
            cellRect = grid->visualRect(cellIndex_);
        }
    }
    QWidget *anchor = target.grid ? target.grid->viewport() : parentWidget();
    open(Mode::Cell, source, anchor, cellRect);
}

void PopupPicker::open(Mode mode, const PickerSource &source, QWidget *anchor,
                       const QRect &anchorRect)
{
    opening_ = true;
    dropWaitingChoice(); // opened anew while a choice waited: that choice is dropped
    runner_->cancel();
    search_->clear();
    mode_ = mode;
    source_ = source;
    searchPart_ = QStringLiteral(" 1=1");
    list_->gridModel()->setColumns(listColumns());
    list_->gridModel()->setTable(MemTable());
    add_->setVisible(addVisible());
    const auto entry = addEntryFor();
    add_->setEnabled(entry && entry->hook && *entry->hook);

    int width = popupWidth();
    if (mode == Mode::Box && box_ && box_->width() >= width)
        width = box_->width();
    resize(width, PopupHeight);
    if (anchor)
        placeBelow(anchor, anchorRect.isValid() ? anchorRect : QRect(0, 0, anchor->width(), 0));
    show();
    raise();
    search_->setFocus();

    paging_ = GridPager();
    startQuery();
    opening_ = false;
}

void PopupPicker::placeBelow(QWidget *anchor, const QRect &anchorRect)
{
    QPoint at = anchor->mapToGlobal(anchorRect.bottomLeft());
    if (const QScreen *screen = anchor->screen()) {
        const QRect area = screen->availableGeometry();
        if (at.y() + height() > area.bottom()) // no room below: above the box or cell
            at.setY(anchor->mapToGlobal(anchorRect.topLeft()).y() - height());
        at.setX(qBound(area.left(), at.x(), qMax(area.left(), area.right() - width())));
        at.setY(qMax(at.y(), area.top()));
    }
    move(at);
}

void PopupPicker::startQuery()
{
    lastCondition_ = PickerQueryCondition(searchPart_, source_.condition);
    GridPageQuery query;
    query.table = PickerTableExpression(source_.table);
    query.fields = source_.fields;
    query.order = source_.keyField + QStringLiteral(" asc");
    query.keyField = source_.keyField;
    query.condition = lastCondition_;
    query.page = paging_.queryPage();
    runner_->start(query);
}

void PopupPicker::search()
{
    if (opening_)
        return;
    searchPart_ = searchCondition(search_->text());
    paging_.restart();
    startQuery();
}

void PopupPicker::page(PagerAction action)
{
    paging_.request(action);
    startQuery();
}

void PopupPicker::showPage(const GridPageResult &result)
{
    paging_.takeCounts(result);
    // What stopped the read is said over the list: a box would take the keys typed on.
    if (result.failure.failed())
        list_->showReadFailure(result.failure.text);
    else
        list_->gridModel()->setTable(result.rows);
    pagerState_ = UpdatePagerButtons(paging_, pagerState_);
    EnablePagerButtons(pagerButtons_, pagerState_);
    pageLabel_->setText(PagerLabelText(paging_));
    pageLabel_->setEnabled(PagerLabelEnabled(paging_));
    if (list_->gridModel()->recordCount() > 0)
        list_->setCurrentIndex(
            list_->gridModel()->indexOfSourceRow(list_->gridModel()->recordOrder().value(0), 1));
}

void PopupPicker::setBusy(bool busy)
{
    FreezeListRows(list_, busy); // the busy bar over them is drawn
    busy_->move((list_->width() - busy_->width()) / 2, (list_->height() - busy_->height()) / 2);
    busy_->setVisible(busy);
    if (!busy)
        chooseWaitingChoice();
}

void PopupPicker::chooseWaitingChoice()
{
    // The newest search has been shown and nothing loads: the choice that waited for it is made
    // now, and the keys and clicks given after it go on from where it leaves the focus.
    if (!chooseWhenLoaded_)
        return;
    chooseWhenLoaded_ = false;
    if (isVisible())
        choose();
    ReleaseHeldInput(this);
}

int PopupPicker::currentListRow() const
{
    const GridModel *model = list_->gridModel();
    if (model->recordCount() == 0)
        return -1;
    const int row = model->sourceRow(list_->currentIndex());
    return row >= 0 ? row : model->recordOrder().value(0, -1);
}

void PopupPicker::moveListRow(int step)
{
    const GridModel *model = list_->gridModel();
    const int rows = model->rowCount();
    if (rows == 0)
        return;
    const QModelIndex current = list_->currentIndex();
    const int row = qBound(0, (current.isValid() ? current.row() : 0) + step, rows - 1);
    list_->setCurrentIndex(model->index(row, 1));
}

QVariantHash PopupPicker::rowValues(int listRow) const
{
    QVariantHash values;
    const MemTable &rows = listRows();
    if (listRow < 0 || listRow >= rows.rowCount())
        return values;
    for (const MemField &f : rows.fields())
        values.insert(f.name, rows.value(listRow, f.name));
    return values;
}

int PopupPicker::editLine()
{
    PickerLines *lines = cell_.lines;
    if (!lines)
        return -1;
    const int line = lines->currentLine();
    if (line >= 0)
        return line;
    return lines->insertLine(lines->lineCount());
}

void PopupPicker::choose()
{
    if (runner_->isLoading()) {
        // The rows of the newest search decide; what the clerk types and clicks meanwhile is
        // meant for after the choice and waits for it.
        if (!chooseWhenLoaded_)
            HoldInput(this, this);
        chooseWhenLoaded_ = true;
        return;
    }
    const int row = currentListRow();
    const PickerChoice choice = choiceOf(row);
    if (mode_ == Mode::Box) {
        hide();
        if (box_) {
            box_->setChoice(choice.text, choice.id);
            box_->setFocus();
        }
        emit chosen(choice);
        return;
    }
    closeCellEditor();
    if (cell_.lines) {
        const int line = writeIntoLine(row);
        if (line >= 0) {
            try {
                cell_.lines->postLine(line);
            } catch (const std::exception &e) {
                cell_.lines->cancelLine(line);
                hide();
                ShowHint(this, QStringLiteral("操作失败：") + QString::fromUtf8(e.what()) +
                                   QStringLiteral("！"));
                return;
            }
        }
    }
    hide();
    finishInGrid();
    emit chosen(choice);
}

void PopupPicker::clearCell()
{
    if (!cell_.lines)
        return;
    const int line = cell_.lines->currentLine();
    if (line >= 0)
        cell_.lines->setValue(line, cell_.cellField, QString());
}

void PopupPicker::clearChoice()
{
    if (mode_ == Mode::Box) {
        if (box_)
            box_->setChoice(QString(), 0);
    } else {
        closeCellEditor();
        clearCell();
    }
    emit cleared();
    closePicker();
}

void PopupPicker::closePicker()
{
    hide();
    if (mode_ == Mode::Box) {
        if (box_) {
            box_->setFocus();
            box_->end(false);
        }
        return;
    }
    closeCellEditor();
    finishInGrid();
}

void PopupPicker::addEntry()
{
    const auto entry = addEntryFor();
    if (!entry || !entry->hook || !*entry->hook)
        return;
    if (!HasRight(entry->right)) {
        ShowHint(this, entry->refusal);
        return;
    }
    PickerAddRequest request = entry->request;
    request.parent = this;
    request.initialName = search_->text();
    QPointer<PopupPicker> self(this);
    request.addRow = [self](const QVariantHash &record) {
        if (self)
            self->appendListRow(record);
    };
    (*entry->hook)(request);
}

void PopupPicker::appendListRow(const QVariantHash &record)
{
    GridModel *model = list_->gridModel();
    MemTable rows = model->table();
    if (!rows.isActive())
        return; // no list loaded: the next search shows the entry
    const int row = rows.appendRow();
    for (auto it = record.begin(); it != record.end(); ++it)
        rows.setValue(row, it.key(), it.value());
    model->setTable(rows);
    list_->setCurrentIndex(model->indexOfSourceRow(row, 1));
}

void PopupPicker::closeCellEditor()
{
    QAbstractItemView *grid = grid_;
    if (!grid || !cellIndex_.isValid())
        return;
    // Closed without writing its text back: the choice has gone into the line.
    if (QWidget *editor = grid->indexWidget(cellIndex_))
        emit grid->itemDelegateForIndex(cellIndex_)
            ->closeEditor(editor, QAbstractItemDelegate::NoHint);
}

void PopupPicker::finishInGrid()
{
    if (!grid_)
        return; // the grid has gone
    grid_->setFocus();
    moveEditorOn();
}

void PopupPicker::moveEditorOn()
{
    QAbstractItemView *grid = grid_;
    QAbstractItemModel *model = grid->model();
    if (!model || openColumn_ < 0)
        return;
    const QModelIndex current = grid->currentIndex();
    int row = current.isValid() ? current.row() : openRow_;
    if (row < 0 && cell_.lines)
        row = cell_.lines->currentLine();
    if (row < 0 || row >= model->rowCount())
        return;
    for (int column = openColumn_ + 1; column < model->columnCount(); ++column) {
        if (columnHidden(grid, column))
            continue;
        const QModelIndex next = model->index(row, column);
        grid->setCurrentIndex(next);
        grid->edit(next);
        return;
    }
    if (row + 1 < model->rowCount())
        grid->setCurrentIndex(model->index(row + 1, openColumn_));
}

void PopupPicker::mousePressEvent(QMouseEvent *event)
{
    // The pop-up has the mouse while it is open: a click anywhere comes to it.
    const bool outside = !rect().contains(event->position().toPoint());
    QFrame::mousePressEvent(event); // a press outside closes the pop-up
    if (outside && !isVisible())
        clickOutside(*event);
}

void PopupPicker::clickOutside(const QMouseEvent &press)
{
    // The press has closed the pop-up as a leave without a choice does, and goes on now, before
    // any key typed after it is read, to the window under it, as the window system gives a press
    // with no pop-up open: it does there what it does (a cell of the served grid becomes current,
    // a box takes the focus, a button is pressed and its release clicks it, a tab is chosen), and
    // the keys typed next go where it put the focus. A window a modal box keeps it from takes
    // none, as Qt gives it none.
    const QPointF global = press.globalPosition();
    QWidget *window = QApplication::topLevelAt(global.toPoint());
    QWindow *handle = window ? window->windowHandle() : nullptr;
    if (!handle || blockedByModalBox(window))
        return;
    if (!window->isActiveWindow())
        window->activateWindow();
    QMouseEvent click(press.type(), handle->mapFromGlobal(global), global, press.button(),
                      press.buttons(), press.modifiers());
    click.setTimestamp(press.timestamp());
    QApplication::sendEvent(handle, &click);
}

void PopupPicker::hideEvent(QHideEvent *event)
{
    // A pop-up closed while its choice waits (its window closed or left) chooses nothing later.
    dropWaitingChoice();
    QFrame::hideEvent(event);
}

void PopupPicker::dropWaitingChoice()
{
    if (!chooseWhenLoaded_)
        return;
    chooseWhenLoaded_ = false;
    // What was held behind the choice goes on once the events of now have passed, unless a new
    // choice waits by then, which keeps it all behind itself.
    QTimer::singleShot(0, this, [this] {
        if (!chooseWhenLoaded_)
            ReleaseHeldInput(this);
    });
}

QWidget *PopupPicker::lateInputTarget() const
{
    if (QWidget *popup = QApplication::activePopupWidget()) // another pop-up opened since
        return popup->focusWidget() ? popup->focusWidget() : popup;
    QWidget *window = parentWidget() ? parentWidget()->window() : nullptr;
    if (!window || !window->isVisible())
        return nullptr;
    return window->focusWidget() ? window->focusWidget() : window;
}

bool PopupPicker::passOnLateInput(QEvent *event)
{
    // The pop-up has the keyboard while it is open: the keys typed just before it closed may come
    // to it after it has gone, and they are the keys typed next, for where the focus is now.
    switch (event->type()) {
    case QEvent::ShortcutOverride:
        event->accept(); // no shortcut here: the press that follows meets the target's shortcuts
        return true;
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        if (QWidget *target = lateInputTarget())
            SendKeyAsTyped(target, *static_cast<QKeyEvent *>(event));
        return true;
    case QEvent::InputMethod:
        if (QWidget *target = lateInputTarget())
            QApplication::sendEvent(target, event);
        return true;
    default:
        return false;
    }
}

bool PopupPicker::eventFilter(QObject *watched, QEvent *event)
{
    if ((watched == search_ || watched == list_) && !isVisible() && passOnLateInput(event))
        return true;
    if (watched == search_) {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent *>(event)->key();
            if (key == Qt::Key_Down || key == Qt::Key_Up) {
                moveListRow(key == Qt::Key_Down ? 1 : -1);
                return true;
            }
        }
        if (isEnterKey(event)) {
            choose();
            return true;
        }
        if (event->type() == QEvent::MouseButtonDblClick) {
            search_->clear();
            return true;
        }
    } else if (watched == list_ && isEnterKey(event)) {
        choose();
        return true;
    }
    return QFrame::eventFilter(watched, event);
}
