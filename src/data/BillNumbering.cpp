#include "data/BillNumbering.h"

#include <QRegularExpression>

#include <optional>

#include "common/AppException.h"
#include "common/Clock.h"
#include "common/Globals.h"
#include "data/Connections.h"

namespace {

// Serials are written into a template of this many zeros.
const QString SerialTemplate(15, QLatin1Char('0'));
// Longer digit runs cannot be a serial of ours (and would not fit a 64-bit integer).
constexpr int MaxSerialDigits = 18;

struct NumberingRule {
    QString mark;
    QString layout;
    QString separator;
    int digits = 0;
    QString table;
    bool dateSeparator = false;
    bool serialPerPrefix = false;
    bool departmentMark = false;
};

bool readRule(DbConnection &conn, int ruleId, NumberingRule &rule)
{
    QSqlQuery query = conn.exec(
        QStringLiteral("select billmark,codetype,separator,startno,tablename,dateseparator,"
                       "notype,departmentlimit from xt_billconfig where billconfigid=?"),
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
    rule.departmentMark = query.value(7).toInt() != 0;
    return true;
}

QString datePartOf(const NumberingRule &rule, const QDate &today)
{
    const QString d = rule.dateSeparator ? rule.separator : QString();
    const QString y =
        today.toString(ShortYearInCodes ? QStringLiteral("yy") : QStringLiteral("yyyy"));
    const QString m = today.toString(QStringLiteral("MM"));
    const QString day = today.toString(QStringLiteral("dd"));
    if (rule.layout == QStringLiteral("年"))
        return y;
    if (rule.layout == QStringLiteral("年月"))
        return y + d + m;
    if (rule.layout == QStringLiteral("月年"))
        return m + d + y;
    if (rule.layout == QStringLiteral("年月日"))
        return y + d + m + d + day;
    if (rule.layout == QStringLiteral("月日年"))
        return m + d + day + d + y;
    return {};
}

// The mark of the operator's department (in use), or nothing when the rule does not ask for it
// or the operator has no department.
std::optional<QString> departmentMarkOf(DbConnection &conn, const NumberingRule &rule)
{
    if (!rule.departmentMark || OperatorDepartment.isEmpty())
        return std::nullopt;
    const auto mark =
        conn.scalar(QStringLiteral("select billmark from aa_department where useflag=0 and name=?"),
                    {OperatorDepartment});
    return mark ? mark->toString() : QString();
}

QString prefixOf(DbConnection &conn, const NumberingRule &rule, const QDate &today)
{
    const QString s = rule.separator;
    const QString date = datePartOf(rule, today);
    QString prefix = date.isEmpty() ? rule.mark + s : rule.mark + s + date + s;
    // An empty mark still puts the date separator in front.
    if (const auto mark = departmentMarkOf(conn, rule))
        prefix = *mark + (rule.dateSeparator ? s : QString()) + prefix;
    return prefix;
}

// The digits at the end of the text, or an empty view.
QStringView trailingDigits(QStringView text)
{
    qsizetype start = text.size();
    while (start > 0 && text[start - 1] >= QLatin1Char('0') && text[start - 1] <= QLatin1Char('9'))
        --start;
    return text.mid(start);
}

// The part of a stored code that holds its serial. Per prefix: what follows the prefix. Over the
// whole table: the last digit-count characters, or everything after a prefix of today's length
// when the code is longer, so that a serial which outgrew the digit count is read in full.
QString serialPartOf(const QString &code, const NumberingRule &rule, const QString &prefix)
{
    if (prefix.isEmpty())
        return code;
    if (rule.serialPerPrefix)
        return code.mid(prefix.size());
    return code.right(qMax<qsizetype>(rule.digits, code.size() - prefix.size()));
}

QString likePrefixPattern(const QString &prefix)
{
    QString escaped = prefix;
    escaped.replace(QLatin1Char('!'), QStringLiteral("!!"));
    escaped.replace(QLatin1Char('%'), QStringLiteral("!%"));
    escaped.replace(QLatin1Char('_'), QStringLiteral("!_"));
    return escaped + QLatin1Char('%');
}

// The greatest numeric serial of the rule's stored codes (0 when there is none).
qint64 greatestSerial(DbConnection &conn, const NumberingRule &rule, const QString &prefix)
{
    static const QRegularExpression identifier(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    if (!identifier.match(rule.table).hasMatch())
        throw AppException(QStringLiteral("编号规则的数据表无效：") + rule.table);
    const QString column = rule.table.left(3) == QLatin1String("aa_") ? QStringLiteral("tablecode")
                                                                      : QStringLiteral("billcode");
    QString sql = "select " + column + " from " + rule.table + " where " + column + " is not null";
    QVariantList binds;
    const bool perPrefix = rule.serialPerPrefix && !prefix.isEmpty();
    if (perPrefix) {
        sql += " and " + column + " like ? escape '!'";
        binds = {likePrefixPattern(prefix)};
    }
    QSqlQuery query = conn.exec(sql, binds);
    qint64 greatest = 0;
    while (query.next()) {
        const QString code = query.value(0).toString();
        if (perPrefix && !code.startsWith(prefix, Qt::CaseInsensitive))
            continue;
        const QStringView digits = trailingDigits(serialPartOf(code, rule, prefix));
        if (digits.isEmpty() || digits.size() > MaxSerialDigits)
            continue; // a hand-typed code, not one of the rule's serials
        greatest = qMax(greatest, digits.toLongLong());
    }
    return greatest;
}

QString serialText(qint64 serial, int digits)
{
    const int width = qMax(digits, int(QString::number(serial).size()));
    return ReplaceTrailingNumber(SerialTemplate, serial).right(width);
}

} // namespace

int TrailingNumberOf(int count, const QString &text)
{
    if (text.size() < count)
        return 0;
    const QStringView digits = trailingDigits(QStringView(text).right(count));
    bool ok = false;
    const qlonglong value = digits.toLongLong(&ok);
    if (!ok || value > 2147483647)
        throw AppException("'" + digits.toString() + "' is not a valid integer value");
    return int(value);
}

QString ReplaceTrailingNumber(const QString &templateText, qint64 number)
{
    const QString digits = QString::number(number);
    if (digits.size() >= templateText.size())
        return digits;
    return templateText.left(templateText.size() - digits.size()) + digits;
}

QString BillNumberGenerator(DbConnection &conn, int ruleId, const QString &current)
{
    // The caller's code (empty or already taken) plays no part: a failure answers empty.
    Q_UNUSED(current);
    try {
        const QDate today = Today();
        NumberingRule rule;
        if (!readRule(conn, ruleId, rule) || rule.digits < 1)
            return {};
        const QString prefix = prefixOf(conn, rule, today);
        const qint64 serial = greatestSerial(conn, rule, prefix) + 1;
        return prefix + serialText(serial, rule.digits);
    } catch (...) {
        return {};
    }
}
