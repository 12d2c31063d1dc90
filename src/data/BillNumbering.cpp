#include "data/BillNumbering.h"

#include <QRegularExpression>

#include <optional>

#include "common/AppException.h"
#include "common/Clock.h"
#include "common/Globals.h"
#include "data/CodeSerials.h"
#include "data/Connections.h"

namespace
{

// Serials are written into a template of this many zeros.
const QString SerialTemplate(15, QLatin1Char('0'));
// Stored serials in a row at the top that the numbering passes over before it gives up.
constexpr int MaxPassedOverSerials = 100;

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
    const auto row = conn.firstRow(
        QStringLiteral("select billmark,codetype,separator,startno,tablename,dateseparator,"
                       "notype,departmentlimit from xt_billconfig where billconfigid=?"),
        {ruleId});
    if (!row)
        return false;
    rule.mark = row->at(0).toString();
    rule.layout = row->at(1).toString();
    rule.separator = row->at(2).toString();
    rule.digits = int(row->at(3).toString().size());
    rule.table = row->at(4).toString();
    rule.dateSeparator = row->at(5).toInt() != 0;
    rule.serialPerPrefix = row->at(6).toInt() != 0;
    rule.departmentMark = row->at(7).toInt() != 0;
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

QString codeColumnOf(const NumberingRule &rule)
{
    static const QRegularExpression identifier(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    if (!identifier.match(rule.table).hasMatch())
        throw AppException(QStringLiteral("编号规则的数据表无效：") + rule.table);
    return rule.table.left(3) == QLatin1String("aa_") ? QStringLiteral("tablecode")
                                                      : QStringLiteral("billcode");
}

// The greatest numeric serial of the rule's stored codes below the ceiling (0 when there is
// none).
qint64 greatestSerial(DbConnection &conn, const NumberingRule &rule, const QString &prefix,
                      qint64 ceiling)
{
    const SerialSearch search{rule.table, codeColumnOf(rule), prefix, rule.digits, ceiling};
    if (rule.serialPerPrefix && !prefix.isEmpty())
        return GreatestSerialAfterPrefix(conn, search);
    return GreatestSerialOfTable(conn, search);
}

bool codeStored(DbConnection &conn, const NumberingRule &rule, const QString &code)
{
    return conn
        .scalar("select 1 from " + rule.table + " where " + codeColumnOf(rule) + "=? limit 1",
                {code})
        .has_value();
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
        // A serial whose successor could not be read back is passed over, and so is one whose
        // successor is stored already: the answer is always a code not yet stored.
        qint64 ceiling = LargestContinuableSerial + 1;
        for (int passedOver = 0; passedOver < MaxPassedOverSerials; ++passedOver) {
            const qint64 greatest = greatestSerial(conn, rule, prefix, ceiling);
            const QString code = prefix + serialText(greatest + 1, rule.digits);
            // Below the ceiling, a stored code of that serial would have been read.
            if (greatest + 1 < ceiling || !codeStored(conn, rule, code))
                return code;
            ceiling = greatest;
        }
        return {};
    } catch (...) {
        return {};
    }
}
