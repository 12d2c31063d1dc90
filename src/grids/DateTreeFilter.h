#pragma once
// The date and state filter of the list windows' trees: the label of the chosen node becomes
// one SQL term that is joined to the window's base condition.

#include <QString>
#include <QStringList>

// The labels under the root "全部", in the order the trees show them; the bill query adds
// "已作废".
QStringList DateTreeLabels(bool withVoided);
inline const QString DateTreeRootLabel = QStringLiteral("全部");

// The term of a label for a date column: a date label selects the rows of its period as a range
// of the column's texts from today's date() ("今日" on billdate: "billdate>=date() and
// billdate<date(date(),'+1 day')"), the same rows as Access's datediff of the label being 0
// (this period, later days of it included) or 1 (the period before) for dates stored as
// "yyyy-mm-dd" with or without a time; "已作废" gives "billstate=2", any other text "1=1".
QString DateTreeTerm(const QString &label, const QString &dateColumn);

// The list condition for a tree selection. No selection, or the first node of the tree
// (absolute index 0, the root), gives the base condition unchanged; any other node gives
// base + " and " + its term.
QString DateTreeCondition(bool hasSelection, int absoluteIndex, const QString &nodeText,
                          const QString &dateColumn, const QString &baseCondition);
