#pragma once
// The plain reference of the bill-typing benchmark: a plain Qt window with a table of lines (item
// code, name, unit, quantity, price, amount, remark) edited in place. The item code cell opens
// on the Down arrow a pop-up list that a worker thread searches at every keystroke on a bare
// sqlite3 connection (support/PlainQueryWindow.h), showing only the newest search; Enter there
// writes the item into the line, Enter in a cell commits it and moves on, and every change of a
// line works its amount out again and shows the totals. Nothing of the project runs.

#include "support/PlainQueryWindow.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QFrame>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>

#include <functional>
#include <vector>

struct PlainClaimLine {
    QString code, name, unit, remark;
    double qty = 0, price = 0, amt = 0;
};

// The quantity and the amount of the lines, summed.
struct PlainTotals {
    double qty = 0, amt = 0;
};
inline PlainTotals PlainTotalsOf(const std::vector<PlainClaimLine> &lines)
{
    PlainTotals totals;
    for (const PlainClaimLine &l : lines) {
        totals.qty += l.qty;
        totals.amt += l.amt;
    }
    return totals;
}

// The statements of one search of the pop-up: the count of what it finds, then its first page.
struct PlainPickStatements {
    QByteArray count, page;
};

// Where the pop-up's rows keep the item's values (their column in the page statement).
struct PlainItemColumns {
    int code = -1, name = -1, unit = -1, price = -1;
};

class PlainLinesModel : public QAbstractTableModel
{
  public:
    enum Column { Code, Name, Unit, Qty, Price, Amount, Remark, ColumnCount };

    std::vector<PlainClaimLine> lines;
    std::function<void()> changed; // after every change of the lines

    int rowCount(const QModelIndex &parent = {}) const override
    {
        return parent.isValid() ? 0 : int(lines.size());
    }
    int columnCount(const QModelIndex &parent = {}) const override
    {
        return parent.isValid() ? 0 : ColumnCount;
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        static const char *const captions[] = {"项目编号", "项目名称", "单位", "数量",
                                               "单价",     "金额",     "备注"};
        if (role != Qt::DisplayRole)
            return {};
        if (orientation == Qt::Vertical)
            return section + 1;
        return QString::fromUtf8(captions[section]);
    }
    QVariant data(const QModelIndex &index, int role) const override
    {
        const PlainClaimLine &l = lines[size_t(index.row())];
        const bool number = index.column() >= Qty && index.column() <= Amount;
        if (role == Qt::TextAlignmentRole)
            return number ? QVariant(Qt::AlignRight | Qt::AlignVCenter) : QVariant();
        if (role != Qt::DisplayRole && role != Qt::EditRole)
            return {};
        switch (index.column()) {
        case Code:
            return l.code;
        case Name:
            return l.name;
        case Unit:
            return l.unit;
        case Qty:
            return QString::number(l.qty, 'f', 2);
        case Price:
            return QString::number(l.price, 'f', 2);
        case Amount:
            return QString::number(l.amt, 'f', 2);
        default:
            return l.remark;
        }
    }
    Qt::ItemFlags flags(const QModelIndex &index) const override
    {
        const Qt::ItemFlags f = QAbstractTableModel::flags(index);
        return index.column() == Amount ? f : f | Qt::ItemIsEditable;
    }
    bool setData(const QModelIndex &index, const QVariant &value, int role) override
    {
        if (role != Qt::EditRole)
            return false;
        PlainClaimLine &l = lines[size_t(index.row())];
        const QString text = value.toString();
        switch (index.column()) {
        case Code:
            l.code = text;
            break;
        case Name:
            l.name = text;
            break;
        case Unit:
            l.unit = text;
            break;
        case Qty:
            l.qty = text.toDouble();
            break;
        case Price:
            l.price = text.toDouble();
            break;
        default:
            l.remark = text;
            break;
        }
        lineChanged(index.row());
        return true;
    }
    int append()
    {
        const int row = int(lines.size());
        beginInsertRows({}, row, row);
        lines.push_back({});
        endInsertRows();
        lineChanged(row);
        return row;
    }
    void writeItem(int row, const PlainClaimLine &item)
    {
        PlainClaimLine &l = lines[size_t(row)];
        l.code = item.code;
        l.name = item.name;
        l.unit = item.unit;
        l.qty = 1;
        l.price = item.price;
        lineChanged(row);
    }
    void clear()
    {
        beginResetModel();
        lines.clear();
        endResetModel();
        changed();
    }
    // Takes lines read elsewhere in one go, each amount worked out.
    void assign(std::vector<PlainClaimLine> taken)
    {
        beginResetModel();
        lines = std::move(taken);
        for (PlainClaimLine &l : lines)
            l.amt = l.qty * l.price;
        endResetModel();
        changed();
    }

  private:
    void lineChanged(int row)
    {
        PlainClaimLine &l = lines[size_t(row)];
        l.amt = l.qty * l.price;
        emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
        changed();
    }
};

// The editor of the item code cell: the Down arrow asks for the pop-up.
class PlainCodeEditor : public QLineEdit
{
  public:
    using QLineEdit::QLineEdit;
    std::function<void()> onDown;

  protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() == Qt::Key_Down && onDown) {
            onDown();
            return;
        }
        QLineEdit::keyPressEvent(event);
    }
};

class PlainLinesDelegate : public QStyledItemDelegate
{
  public:
    std::function<void(const QModelIndex &)> onDown;

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override
    {
        if (index.column() != PlainLinesModel::Code)
            return QStyledItemDelegate::createEditor(parent, option, index);
        auto *editor = new PlainCodeEditor(parent);
        const QPersistentModelIndex at(index);
        editor->onDown = [this, at] { onDown(at); };
        return editor;
    }
};

// The lines: Enter in a cell commits it and edits the next one; Enter on a cell not edited moves
// on.
class PlainLinesView : public QTableView
{
  protected:
    void closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint) override
    {
        QTableView::closeEditor(editor, hint == QAbstractItemDelegate::SubmitModelCache
                                            ? QAbstractItemDelegate::EditNextItem
                                            : hint);
    }
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter) {
            QTableView::keyPressEvent(event);
            return;
        }
        const QModelIndex at = currentIndex();
        if (at.isValid() && at.column() + 1 < model()->columnCount())
            setCurrentIndex(at.siblingAtColumn(at.column() + 1));
    }
};

// The pop-up list of items: a search box, the list of the newest search and its count.
class PlainItemPicker : public QFrame
{
  public:
    PlainItemPicker(PlainWorker &worker, const PlainQueryWindow::ListShape &shape,
                    std::vector<int> shownColumns, QWidget *parent)
        : QFrame(parent, Qt::Popup), worker_(worker),
          list_(shape.captions, shape.firstShownColumn, shape.widths, shape.ticks)
    {
        setFrameShape(QFrame::Box);
        list_.model.setShownColumns(std::move(shownColumns));
        list_.view.setParent(this); // made as a window of its own, it goes into the pop-up
        list_.view.show();
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(2, 2, 2, 2);
        column->addWidget(&search_);
        column->addWidget(&list_.view, 1);
        column->addWidget(&count_);
        search_.installEventFilter(this);
        QObject::connect(&search_, &QLineEdit::textChanged, this,
                         [this](const QString &text) { query(text); });
        resize(600, 280);
    }

    std::function<PlainPickStatements(const QString &)> statementsFor;
    std::function<void(const PlainRows &rows, int row)> chosen;

    void open(const QPoint &at)
    {
        chooseWhenLoaded_ = false;
        search_.blockSignals(true);
        search_.clear();
        search_.blockSignals(false);
        list_.show(PlainRows());
        move(at);
        show();
        raise();
        search_.setFocus();
        query(QString());
    }
    bool loading() const { return delivered_ != latest_; }
    // The list as large as the program's pop-up list, without a header as it has none.
    void sizeListAs(const QWidget *list)
    {
        list_.view.header()->hide();
        list_.view.setFixedSize(list->size());
    }

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == &search_ && event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent *>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                choose();
                return true;
            }
        }
        return QFrame::eventFilter(watched, event);
    }

  private:
    void query(const QString &text)
    {
        const quint64 sequence = ++latest_;
        worker_.post([this, sequence, sql = statementsFor(text)](BareDb &db) {
            const qint64 total = PlainSelect(db, sql.count).at(0, 0).integer;
            PlainRows rows = PlainSelect(db, sql.page);
            PlainOnGuiThread([this, sequence, total, rows = std::move(rows)]() mutable {
                if (sequence != latest_)
                    return; // a newer search is on its way
                delivered_ = sequence;
                list_.show(std::move(rows));
                count_.setText(QStringLiteral("第1/%1[%2]页").arg((total + 29) / 30).arg(total));
                if (chooseWhenLoaded_)
                    choose();
            });
        });
    }
    void choose()
    {
        if (loading()) {
            chooseWhenLoaded_ = true; // the rows of the newest search decide
            return;
        }
        chooseWhenLoaded_ = false;
        const QModelIndex current = list_.view.currentIndex();
        hide();
        chosen(list_.rows, current.isValid() ? current.row() : -1);
    }

    PlainWorker &worker_;
    QLineEdit search_;
    PlainList list_;
    QLabel count_;
    quint64 latest_ = 0, delivered_ = 0;
    bool chooseWhenLoaded_ = false;
};

// The window: 增行, the lines and their totals, the pop-up and the worker that searches.
class PlainClaimEntryWindow : public QWidget
{
  public:
    PlainClaimEntryWindow(const QString &dataFile, const PlainQueryWindow::ListShape &pickShape,
                          std::vector<int> pickColumns, PlainItemColumns itemColumns)
        : worker_(dataFile), picker_(worker_, pickShape, std::move(pickColumns), this),
          item_(itemColumns)
    {
        addLineButton = new QPushButton(QStringLiteral("增行"), this);
        totals_ = new QLabel(this);
        capitals_ = new QLabel(this);
        view.setModel(&model);
        view.setItemDelegate(&delegate_);
        view.setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                             QAbstractItemView::AnyKeyPressed);
        view.setSelectionMode(QAbstractItemView::SingleSelection);
        view.setTabKeyNavigation(true);
        auto *column = new QVBoxLayout(this);
        column->addWidget(addLineButton);
        column->addWidget(&view, 1);
        column->addWidget(totals_);
        column->addWidget(capitals_);
        QObject::connect(addLineButton, &QPushButton::clicked, this, [this] { addLine(); });
        delegate_.onDown = [this](const QModelIndex &at) { openPicker(at); };
        picker_.chosen = [this](const PlainRows &rows, int row) { writeChosen(rows, row); };
        model.changed = [this] { showTotals(); };
        resize(1200, 700);
        show();
    }

    PlainItemPicker &picker() { return picker_; }
    bool idle() { return worker_.idle() && !picker_.loading(); }

    PlainLinesModel model;
    PlainLinesView view;
    QPushButton *addLineButton = nullptr;

  private:
    void addLine()
    {
        const int row = model.append();
        view.setFocus();
        const QModelIndex first = model.index(row, PlainLinesModel::Code);
        view.setCurrentIndex(first);
        view.edit(first);
    }
    void openPicker(const QModelIndex &at)
    {
        view.setCurrentIndex(at);
        codeCell_ = at;
        const QRect cell = view.visualRect(at);
        picker_.open(view.viewport()->mapToGlobal(cell.bottomLeft()));
    }
    void writeChosen(const PlainRows &rows, int row)
    {
        // The code editor closes without writing its text back: the item goes into the line.
        if (QWidget *editor = view.indexWidget(codeCell_))
            emit delegate_.closeEditor(editor, QAbstractItemDelegate::NoHint);
        if (row >= 0) {
            const auto text = [&](int column) { return rows.qtext(row, column); };
            const PlainValue &price = rows.at(row, item_.price);
            model.writeItem(codeCell_.row(),
                            {text(item_.code), text(item_.name), text(item_.unit), QString(), 1,
                             price.type == SQLITE_INTEGER ? double(price.integer) : price.real});
        }
        view.setFocus();
        const QModelIndex next = model.index(codeCell_.row(), PlainLinesModel::Name);
        view.setCurrentIndex(next);
        view.edit(next);
    }
    void showTotals()
    {
        const PlainTotals t = PlainTotalsOf(model.lines);
        totals_->setText(QStringLiteral("数量：%1  金额：%2")
                             .arg(QString::number(t.qty, 'f', 2), QString::number(t.amt, 'f', 2)));
        capitals_->setText(QStringLiteral("金额合计：") + QString::number(t.amt, 'f', 2));
    }

    PlainWorker worker_;
    PlainItemPicker picker_;
    PlainItemColumns item_;
    PlainLinesDelegate delegate_;
    QLabel *totals_ = nullptr, *capitals_ = nullptr;
    QPersistentModelIndex codeCell_;
};
