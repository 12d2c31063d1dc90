#pragma once
// The plain reference of the list grid benchmarks: the rows of a statement stepped on a bare
// sqlite3 connection and kept in plain arrays, shown in a plain QTreeView over a minimal model
// of them, flat or grouped by one column (its texts ignoring case) with a row per group, its
// records under it and a row of the group's sums after them, as any Qt program would show a
// list; nothing of the project runs.

#include "support/BareSqlite.h"

#include <QAbstractItemModel>
#include <QHeaderView>
#include <QLocale>
#include <QStringList>
#include <QTreeView>

#include <sqlite3.h>

#include <algorithm>
#include <numeric>
#include <string>
#include <string_view>
#include <vector>

// One value of a row as a plain C++ program keeps it: a text lies in its rows' one buffer of texts.
struct PlainValue {
    int type = SQLITE_NULL;
    qint64 integer = 0;
    double real = 0;
    size_t textStart = 0, textSize = 0;
};

struct PlainRows {
    int columns = 0;
    std::vector<PlainValue> values; // row after row
    std::string texts;              // the texts of all values, one after the other
    int rowCount() const { return columns ? int(values.size() / size_t(columns)) : 0; }
    const PlainValue &at(int row, int column) const
    {
        return values[size_t(row) * size_t(columns) + size_t(column)];
    }
    std::string_view textOf(const PlainValue &v) const
    {
        return std::string_view(texts).substr(v.textStart, v.textSize);
    }
    QString qtext(int row, int column) const
    {
        const std::string_view t = textOf(at(row, column));
        return QString::fromUtf8(t.data(), qsizetype(t.size()));
    }
};

// Steps the statement and keeps every value of every row; finalizes it. A read that fails ends
// the benchmark: its rows would not be what the program's window shows.
inline PlainRows PlainReadRows(sqlite3_stmt *st)
{
    PlainRows rows;
    rows.columns = sqlite3_column_count(st);
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW)
        for (int c = 0; c < rows.columns; ++c) {
            PlainValue &v = rows.values.emplace_back();
            v.type = sqlite3_column_type(st, c);
            if (v.type == SQLITE_INTEGER)
                v.integer = sqlite3_column_int64(st, c);
            else if (v.type == SQLITE_FLOAT)
                v.real = sqlite3_column_double(st, c);
            else if (v.type == SQLITE_TEXT) {
                v.textStart = rows.texts.size();
                v.textSize = size_t(sqlite3_column_bytes(st, c));
                rows.texts.append(reinterpret_cast<const char *>(sqlite3_column_text(st, c)),
                                  v.textSize);
            }
        }
    if (rc != SQLITE_DONE)
        qFatal("plain read failed: %s", sqlite3_errmsg(sqlite3_db_handle(st)));
    sqlite3_finalize(st);
    return rows;
}

// The rows as a tree model: column 0 the row number, then the kept columns from
// `firstShownColumn` on. Without a group column the records are the top rows; with one, the
// groups are (in the order of their values), each holding its records and a row of sums.
class PlainGridModel : public QAbstractItemModel
{
  public:
    PlainGridModel(QStringList captions, int firstShownColumn, std::vector<int> summedColumns)
        : captions_(std::move(captions)), firstShown_(firstShownColumn),
          summed_(std::move(summedColumns)), english_(QLocale::English, QLocale::UnitedStates)
    {
    }

    // Shows these rows, grouped by the kept column `groupColumn` (-1 for none).
    void show(const PlainRows &rows, int groupColumn)
    {
        beginResetModel();
        rows_ = &rows;
        order_.resize(size_t(rows.rowCount()));
        std::iota(order_.begin(), order_.end(), 0);
        groups_.clear();
        if (groupColumn >= 0)
            makeGroups(groupColumn);
        endResetModel();
    }
    int groupCount() const { return int(groups_.size()); }
    // Each record's first column with a tick box, as a list whose rows are ticked shows it.
    void setTicks(bool on) { ticks_ = on; }
    // The kept columns shown, in their order, in place of those from firstShownColumn on.
    void setShownColumns(std::vector<int> columns) { shown_ = std::move(columns); }

    // The sum of a kept column over every row, as the grid's footer shows it.
    double total(int column) const
    {
        double sum = 0;
        for (int r = 0; r < rows_->rowCount(); ++r)
            sum += number(rows_->at(r, column));
        return sum;
    }

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override
    {
        return createIndex(row, column, quintptr(parent.isValid() ? parent.row() + 1 : 0));
    }
    QModelIndex parent(const QModelIndex &child) const override
    {
        return child.internalId() ? createIndex(int(child.internalId()) - 1, 0, quintptr(0))
                                  : QModelIndex();
    }
    int rowCount(const QModelIndex &parent = {}) const override
    {
        if (!rows_)
            return 0;
        if (!parent.isValid())
            return groups_.empty() ? rows_->rowCount() : int(groups_.size());
        if (groups_.empty() || parent.internalId() || parent.column() != 0)
            return 0;
        const Group &g = groups_[size_t(parent.row())];
        return g.last - g.first + 1; // its records and the row of its sums
    }
    int columnCount(const QModelIndex & = {}) const override { return int(captions_.size()); }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
            return captions_.value(section);
        return {};
    }
    Qt::ItemFlags flags(const QModelIndex &index) const override
    {
        Qt::ItemFlags f = QAbstractItemModel::flags(index);
        return ticks_ && index.column() == 0 ? f | Qt::ItemIsUserCheckable : f;
    }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (role == Qt::CheckStateRole && ticks_ && index.column() == 0 && groups_.empty())
            return Qt::Unchecked;
        if (role != Qt::DisplayRole)
            return {};
        if (groups_.empty())
            return recordText(index.row(), index.column());
        if (!index.internalId())
            return index.column() == 0 ? groupText(groups_[size_t(index.row())]) : QVariant();
        const Group &g = groups_[index.internalId() - 1];
        if (g.first + index.row() < g.last)
            return recordText(g.first + index.row(), index.column());
        return sumText(g, index.column());
    }

  private:
    struct Group {
        int first = 0, last = 0; // range of order_
        std::vector<double> sums;
    };

    static double number(const PlainValue &v)
    {
        return v.type == SQLITE_INTEGER ? double(v.integer) : v.real;
    }

    // Groups by the column's texts ignoring case, as the grid groups: each text folded once.
    void makeGroups(int column)
    {
        std::vector<QString> keys(size_t(rows_->rowCount()));
        for (int r = 0; r < rows_->rowCount(); ++r) {
            keys[size_t(r)] = rows_->qtext(r, column).toCaseFolded();
        }
        std::stable_sort(order_.begin(), order_.end(),
                         [&](int a, int b) { return keys[size_t(a)] < keys[size_t(b)]; });
        const auto key = [&](int position) -> const QString & {
            return keys[size_t(order_[size_t(position)])];
        };
        for (int start = 0; start < int(order_.size());) {
            Group g{start, start + 1, std::vector<double>(summed_.size(), 0.0)};
            while (g.last < int(order_.size()) && key(g.last) == key(start))
                ++g.last;
            for (int i = g.first; i < g.last; ++i)
                for (size_t s = 0; s < summed_.size(); ++s)
                    g.sums[s] += number(rows_->at(order_[size_t(i)], summed_[s]));
            groups_.push_back(std::move(g));
            start = groups_.back().last;
        }
        groupColumn_ = column;
    }

    QString valueText(const PlainValue &v) const
    {
        switch (v.type) {
        case SQLITE_INTEGER:
            return QString::number(v.integer);
        case SQLITE_FLOAT:
            return english_.toString(v.real, 'f', 2);
        case SQLITE_TEXT: {
            const std::string_view t = rows_->textOf(v);
            return QString::fromUtf8(t.data(), qsizetype(t.size()));
        }
        default:
            return {};
        }
    }
    QVariant recordText(int position, int column) const
    {
        if (column == 0)
            return QString::number(position + 1);
        const int kept = shown_.empty() ? firstShown_ + column - 1 : shown_.at(size_t(column - 1));
        return valueText(rows_->at(order_[size_t(position)], kept));
    }
    QString groupText(const Group &g) const
    {
        return captions_.value(groupColumn_ - firstShown_ + 1) + QStringLiteral("：") +
               valueText(rows_->at(order_[size_t(g.first)], groupColumn_)) +
               QStringLiteral(" (%1)").arg(g.last - g.first);
    }
    QVariant sumText(const Group &g, int column) const
    {
        for (size_t s = 0; s < summed_.size(); ++s)
            if (summed_[s] == firstShown_ + column - 1)
                return english_.toString(g.sums[s], 'f', 2);
        return {};
    }

    QStringList captions_;
    int firstShown_;
    std::vector<int> summed_;
    QLocale english_;
    const PlainRows *rows_ = nullptr;
    std::vector<int> order_;
    std::vector<Group> groups_;
    int groupColumn_ = -1;
    bool ticks_ = false;
    std::vector<int> shown_;
};

// A plain QTreeView on the model: uniform rows, no decoration, groups expanded one by one.
class PlainGridView : public QTreeView
{
  public:
    PlainGridView(PlainGridModel &model, std::vector<int> widths)
        : model_(model), widths_(std::move(widths))
    {
        setModel(&model);
        setUniformRowHeights(true);
        setRootIsDecorated(false);
        setIndentation(0);
        resize(1200, 800);
        show();
    }
    // Shows the model's new rows: the widths set again and every group opened.
    void showRows()
    {
        for (size_t c = 0; c < widths_.size(); ++c)
            setColumnWidth(int(c), widths_[c]);
        for (int g = 0; g < model_.groupCount(); ++g)
            expand(model_.index(g, 0));
    }

  private:
    PlainGridModel &model_;
    std::vector<int> widths_;
};
