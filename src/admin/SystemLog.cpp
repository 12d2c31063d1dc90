/*
 * Filters, pages and deletes the rows of the log table. The text from SystemLogKeywordCondition is
 * meant for LoadSystemLogPage, which puts it into the query unchanged, so the keyword must be
 * quoted before that. Deletion gathers the removed ids and the failure texts side by side, so a
 * partly successful run reports both.
 */
#include "admin/SystemLog.h"

#include "common/AppException.h"
#include "data/DataAccess.h"

QString SystemLogKeywordCondition(const QString &keyword)
{
    const QString q = QuoteSqlText(keyword);
    if (q.isEmpty())
        return QStringLiteral("1=1");
    const QString like = QStringLiteral(" like '%") + q + QStringLiteral("%'");
    return QStringLiteral("(billcode") + like + QStringLiteral(" or opdate") + like +
           QStringLiteral(" or opcontent") + like + QStringLiteral(" or op_name") + like +
           QLatin1Char(')');
}

GridPageResult LoadSystemLogPage(const QString &condition, int page)
{
    GridPageQuery query;
    query.table = QStringLiteral("xt_log a");
    query.fields = QStringLiteral("*");
    query.order = QStringLiteral("logid desc");
    query.keyField = QStringLiteral("logid");
    query.condition = condition;
    query.page = page;
    return LoadGridPage(query);
}

LogDeletion DeleteSystemLogRows(const QVector<LogRowToDelete> &rows)
{
    LogDeletion outcome;
    // Positions 0, 1 and 2 given in list order are deleted as 2, 1, 0.
    for (auto it = rows.crbegin(); it != rows.crend(); ++it) {
        try {
            const QString answer = DeleteRows(
                QStringLiteral("xt_log"), QStringLiteral("logid=") + QString::number(it->logId));
            // A refusal comes back as text and the loop goes on; position 4 is reported as 序号5.
            if (answer.isEmpty())
                outcome.deletedIds << it->logId;
            else
                outcome.failureText += QStringLiteral("序号") + QString::number(it->position + 1) +
                                       QStringLiteral("：") + answer + QStringLiteral("\r\n");
        } catch (const AppException &e) {
            outcome.failureText +=
                QStringLiteral("操作失败：") + e.message() + QStringLiteral("！\r\n");
            // An exception ends the whole run; the ids deleted so far are still returned.
            break;
        }
    }
    return outcome;
}
