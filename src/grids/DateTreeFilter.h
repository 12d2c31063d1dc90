#pragma once
// The date and state filter of the list windows' trees: the label of the chosen node becomes
// one SQL term that is joined to the window's base condition.

#include <QString>
#include <QStringList>

// The labels under the root "全部", in the order the trees show them; the bill query adds
// "已作废".
QStringList DateTreeLabels(bool withVoided);
inline const QString DateTreeRootLabel = QStringLiteral("全部");

// The term of a label for a date column ("datediff('d',billdate,date())=0"), "billstate=2"
// for "已作废", or "1=1" for any other text.
QString DateTreeTerm(const QString &label, const QString &dateColumn);

// The list condition for a tree selection. No selection, or the first node of the tree
// (absolute index 0, the root), gives the base condition unchanged; any other node gives
// base + " and " + its term.
QString DateTreeCondition(bool hasSelection, int absoluteIndex, const QString &nodeText,
                          const QString &dateColumn, const QString &baseCondition);
