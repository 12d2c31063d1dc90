#pragma once
// Batch operations of the list windows over their selected rows: each row by its key, from the
// lowest row of the view up, each in a transaction of its own; refused rows give failure lines.

#include <QString>
#include <QVector>

#include <functional>

struct BatchRow {
    int position = 0; // position in the view, from 0
    int key = 0;
};

struct BatchOutcome {
    QVector<int> doneKeys; // keys of the rows written (or deleted), in the order worked
    QString failureText;   // the collected lines; empty when every row was done
};

// Runs `operation` (an empty answer for done, else the reason) for the rows from the last to the
// first. A refused row adds linePrefix + (position + 1) + "：" + reason + "\r\n" and the run goes
// on; an unexpected error ends it with "操作失败：" + its message + "！\r\n".
BatchOutcome RunBatchRows(const QVector<BatchRow> &rows,
                          const std::function<QString(int key)> &operation,
                          const QString &linePrefix);

// The failure-line prefixes: "序号" for deletions, "序号：" for the item batch update.
inline const QString DeleteLinePrefix = QStringLiteral("序号");
inline const QString PatchLinePrefix = QStringLiteral("序号：");
