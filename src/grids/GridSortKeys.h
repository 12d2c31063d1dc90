#pragma once
// The values of one memory-table column prepared for fast comparison: numbers as numbers, texts
// case-folded, empty values first. Used to sort and group 100,000 rows without converting
// values at every comparison.

#include <QString>
#include <QStringView>
#include <QVector>

#include "common/MemTable.h"

class GridSortKey
{
  public:
    GridSortKey() = default;
    GridSortKey(const MemTable &table, int column);
    // Negative, zero or positive as row a sorts before, with or after row b. Inline: a sort
    // of 100,000 rows calls it some 1.7 million times.
    int compare(int a, int b) const
    {
        if (anyNull_ && (null_[a] || null_[b]))
            return int(null_[b]) - int(null_[a]);
        if (numeric_)
            return numbers_[a] < numbers_[b] ? -1 : (numbers_[a] > numbers_[b] ? 1 : 0);
        return QStringView(texts_[a]).compare(QStringView(texts_[b]));
    }

  private:
    bool numeric_ = false;
    bool anyNull_ = false; // whether null_ holds a true at all
    QVector<bool> null_;
    QVector<double> numbers_;
    QVector<QString> texts_;
};
