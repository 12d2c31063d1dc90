#include "data/BillNumbering.h"

#include <QRegularExpression>

#include <optional>
#include <vector>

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

qint64 largestWithDigits(qsizetype count)
{
    qint64 value = 0;
    for (qsizetype i = 0; i < count && i < MaxSerialDigits; ++i)
        value = value * 10 + 9;
    return value;
}

QString codeColumnOf(const NumberingRule &rule)
{
    static const QRegularExpression identifier(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    if (!identifier.match(rule.table).hasMatch())
        throw AppException(QStringLiteral("编号规则的数据表无效：") + rule.table);
    return rule.table.left(3) == QLatin1String("aa_") ? QStringLiteral("tablecode")
                                                      : QStringLiteral("billcode");
}

// Counted among the codes that carry the prefix: the serial is what follows the prefix. SQLite
// reads the codes through the column's index as a range and answers the greatest serial
// (qv_trailing_serial, SqlFunctions.h), without the rows leaving it.
qint64 greatestSerialAfterPrefix(DbConnection &conn, const NumberingRule &rule,
                                 const QString &prefix)
{
    const QString column = codeColumnOf(rule);
    // Above every text that starts with the prefix, whatever its letter case.
    const QString upperBound = prefix + QString::fromUcs4(U"\U0010FFFF");
    const auto greatest = conn.scalar("select max(qv_trailing_serial(" + column + ",?)) from " +
                                          rule.table + " where " + column + ">=? and " + column +
                                          "<?",
                                      {int(prefix.toUtf8().size()), prefix, upperBound});
    return greatest && !greatest->isNull() ? greatest->toLongLong() : 0;
}

// Counted over the whole table: the serial is the last digit-count characters of a code. A code
// longer than today's prefix and those digits holds a widened serial only when the count really
// reached it, that is when a serial one digit narrower stood at its largest value (9999 before
// 10000); otherwise its extra characters belong to something else, such as the longer date of
// an older layout ("BX202610300005" read with "BX202610" holds the serial 0005).
qint64 greatestSerialOfTable(DbConnection &conn, const NumberingRule &rule, const QString &prefix)
{
    const QString column = codeColumnOf(rule);
    if (prefix.isEmpty()) {
        const auto greatest = conn.scalar("select max(qv_trailing_serial(" + column + ",0)) from " +
                                          rule.table + " where " + column + " is not null");
        return greatest && !greatest->isNull() ? greatest->toLongLong() : 0;
    }
    // Per code length: the greatest serial in the last digit-count characters, and the greatest
    // in everything after a prefix of today's length. SQLite reads the codes; a few rows leave it.
    const QString bytes = "length(cast(" + column + " as blob))";
    QSqlQuery query = conn.exec(
        "select length(" + column + "),max(qv_trailing_serial(" + column + "," + bytes +
            "-?)),max(qv_trailing_serial(" + column + "," + bytes + "-(length(" + column +
            ")-?))) from " + rule.table + " where " + column + " is not null group by length(" +
            column + ")",
        {rule.digits, int(prefix.size())});
    const qsizetype baseLength = prefix.size() + rule.digits;
    qint64 greatest = 0;
    std::vector<qint64> widened; // [k]: the greatest serial read k + 1 digits wider
    while (query.next()) {
        greatest = qMax(greatest, query.value(1).toLongLong());
        const qsizetype extra = query.value(0).toLongLong() - baseLength;
        if (extra <= 0 || extra > MaxSerialDigits || query.value(2).isNull())
            continue;
        if (widened.size() < size_t(extra))
            widened.resize(extra, 0);
        widened[extra - 1] = qMax(widened[extra - 1], query.value(2).toLongLong());
    }
    for (size_t k = 0; k < widened.size(); ++k) {
        if (greatest < largestWithDigits(rule.digits + qsizetype(k)))
            break; // the count never filled the narrower width
        greatest = qMax(greatest, widened[k]);
    }
    return greatest;
}

// The greatest numeric serial of the rule's stored codes (0 when there is none).
qint64 greatestSerial(DbConnection &conn, const NumberingRule &rule, const QString &prefix)
{
    if (rule.serialPerPrefix && !prefix.isEmpty())
        return greatestSerialAfterPrefix(conn, rule, prefix);
    return greatestSerialOfTable(conn, rule, prefix);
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
