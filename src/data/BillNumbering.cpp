#include "data/BillNumbering.h"

#include <QRegularExpression>

#include "common/AppException.h"
#include "common/Clock.h"
#include "data/Connections.h"

namespace {

struct NumberingRule {
    QString mark;
    QString layout;
    QString separator;
    int digits = 0;
    QString table;
    bool dateSeparator = false;
    bool serialPerPrefix = false;
};

bool readRule(DbConnection &conn, int ruleId, NumberingRule &rule)
{
    QSqlQuery query = conn.exec(
        QStringLiteral("select billmark,codetype,separator,startno,tablename,dateseparator,"
                       "notype from xt_billconfig where billconfigid=?"),
        {ruleId});
    if (!query.next())
        return false;
    rule.mark = query.value(0).toString();
    rule.layout = query.value(1).toString();
    rule.separator = query.value(2).toString();
    rule.digits = int(query.value(3).toString().size());
    rule.table = query.value(4).toString();
    rule.dateSeparator = query.value(5).toInt() != 0;
    rule.serialPerPrefix = query.value(6).toInt() != 0;
    return true;
}

QString prefixOf(const NumberingRule &rule, const QDate &today)
{
    const QString s = rule.separator;
    const QString d = rule.dateSeparator ? s : QString();
    const QString y = today.toString(QStringLiteral("yyyy"));
    const QString m = today.toString(QStringLiteral("MM"));
    const QString day = today.toString(QStringLiteral("dd"));
    QString date;
    if (rule.layout == QStringLiteral("年"))
        date = y;
    else if (rule.layout == QStringLiteral("年月"))
        date = y + d + m;
    else if (rule.layout == QStringLiteral("月年"))
        date = m + d + y;
    else if (rule.layout == QStringLiteral("年月日"))
        date = y + d + m + d + day;
    else if (rule.layout == QStringLiteral("月日年"))
        date = m + d + day + d + y;
    else
        return rule.mark + s;
    return rule.mark + s + date + s;
}

// The serial part of a stored code: what follows the prefix, or its last digit-count characters.
QString serialPartOf(const QString &code, const NumberingRule &rule, const QString &prefix)
{
    if (rule.serialPerPrefix && !prefix.isEmpty())
        return code.mid(prefix.size());
    return code.right(rule.digits);
}

// The greatest numeric serial of the rule's codes; codes whose serial part is no number are
// passed over.
qint64 greatestSerial(DbConnection &conn, const NumberingRule &rule, const QString &prefix)
{
    static const QRegularExpression identifier(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    if (!identifier.match(rule.table).hasMatch())
        throw AppException(QStringLiteral("invalid numbering table"));
    const QString column = rule.table.left(3) == QLatin1String("aa_") ? QStringLiteral("tablecode")
                                                                       : QStringLiteral("billcode");
    QString sql = "select " + column + " from " + rule.table + " where " + column + " is not null";
    QVariantList binds;
    if (rule.serialPerPrefix && !prefix.isEmpty()) {
        sql += " and substr(" + column + ",1,?)=?";
        binds = {prefix.size(), prefix};
    }
    QSqlQuery query = conn.exec(sql, binds);
    qint64 greatest = 0;
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,15}$"));
    while (query.next()) {
        const QString serial = serialPartOf(query.value(0).toString(), rule, prefix);
        if (digits.match(serial).hasMatch())
            greatest = qMax(greatest, serial.toLongLong());
    }
    return greatest;
}

} // namespace

QString BillNumberGenerator(DbConnection &conn, int ruleId, const QString &current)
{
    try {
        NumberingRule rule;
        if (!readRule(conn, ruleId, rule) || rule.digits < 1)
            return current;
        const QString prefix = prefixOf(rule, Today());
        const qint64 serial = greatestSerial(conn, rule, prefix) + 1;
        return prefix + QStringLiteral("%1").arg(serial, rule.digits, 10, QLatin1Char('0'));
    } catch (const AppException &) {
        return current;
    }
}
