#pragma once
// The date and state tree of the bill query, the system log and the backup log: the root
// "全部" with the date labels (and "已作废" in the bill query) under it.

#include <QTreeWidget>

class DateFilterTree : public QTreeWidget
{
    Q_OBJECT
  public:
    explicit DateFilterTree(bool withVoided, QWidget *parent = nullptr);
    // Selects the node at an absolute index (0 the root, 1 "今日" ...).
    void selectAbsoluteIndex(int index);
    // Absolute index of a node (its place in the whole tree, root first), or -1.
    int absoluteIndexOf(const QTreeWidgetItem *item) const;
};

// The window's list condition: its base condition, and " and " with the term of the selected
// node unless nothing or the root is selected.
QString ApplyDateTreeFilter(QTreeWidget *tree, const QString &dateColumn,
                            const QString &baseCondition);
