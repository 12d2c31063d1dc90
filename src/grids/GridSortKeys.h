#pragma once
// The values of one memory-table column prepared for fast comparison: numbers as numbers, texts
// case-folded, empty values first. Used to sort and group 100,000 rows without converting
// values at every comparison.

#include <QString>
#include <QVector>

#include "common/MemTable.h"

class GridSortKey
{
  public:
    GridSortKey() = default;
    GridSortKey(const MemTable &table, int column);
    // Negative, zero or positive as row a sorts before, with or after row b.
    int compare(int a, int b) const;

  private:
    bool numeric_ = false;
    QVector<bool> null_;
    QVector<double> numbers_;
    QVector<QString> texts_;
};
