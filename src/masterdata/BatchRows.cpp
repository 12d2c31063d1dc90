/*
 * Works the selected rows one at a time through the caller's operation and sorts them into
 * finished keys and failure lines.
 */
#include "masterdata/BatchRows.h"

#include "common/AppException.h"

#include <exception>

BatchOutcome RunBatchRows(const QVector<BatchRow> &rows,
                          const std::function<QString(int key)> &operation,
                          const QString &linePrefix)
{
    BatchOutcome outcome;
    for (int i = int(rows.size()) - 1; i >= 0; --i) {
        const BatchRow &row = rows[i];
        try {
            const QString reason = operation(row.key);
            // An empty reason means done. With the prefix "序号", a refusal at position 2 gives a
            // line starting "序号3：", and the loop goes on.
            if (reason.isEmpty())
                outcome.doneKeys << row.key;
            else
                outcome.failureText += linePrefix + QString::number(row.position + 1) +
                                       QStringLiteral("：") + reason + QStringLiteral("\r\n");
        } catch (const AppException &e) {
            outcome.failureText +=
                QStringLiteral("操作失败：") + e.message() + QStringLiteral("！\r\n");
            // The rows above stay untried, while keys already in doneKeys stay reported as done.
            break;
        } catch (const std::exception &e) {
            outcome.failureText += QStringLiteral("操作失败：") + QString::fromUtf8(e.what()) +
                                   QStringLiteral("！\r\n");
            break;
        }
    }
    return outcome;
}
