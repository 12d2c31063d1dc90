#pragma once
// Summaries of one column over a set of records, and their display texts.

#include <QString>
#include <QVariant>
#include <QVector>

#include "common/MemTable.h"
#include "grids/GridColumns.h"

// The summary over the given rows of a column: count of records, or maximum, minimum, sum or
// average of the non-empty values (null when there is none); None gives null.
QVariant SummaryValue(SummaryKind kind, const MemTable &table, int column, const int *rows,
                      int rowCount);

// The display text of a summary value: the label's text, or the value in the summary's format.
QString SummaryText(const GridSummary &summary, const QVariant &value);
