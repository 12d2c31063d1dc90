/*
 * Loads the function settings and numbering rules into two memory tables, corrects single rows
 * after an edit and saves both tables through one request. The Apply functions change the memory
 * tables only; nothing reaches the database before SaveSystemSettings. A table that failed to load
 * stays inactive, and the save then leaves it out.
 */
#include "admin/SystemSettings.h"

#include <QJsonObject>

#include "common/MemTable.h"
#include "data/ChangeSet.h"
#include "data/DataAccess.h"
#include "data/SaveEngine.h"

namespace
{

// A yes/no column holds 0 or -1; a ticked box anywhere else reads as not 0.
bool ticked(const QVariant &value)
{
    // -1 and 1 both count as ticked; an empty or non-numeric value converts to 0 and counts as
    // unticked.
    return value.toInt() != 0;
}

} // namespace

void ApplySettingRule(MemTable &settings, int row)
{
    // The whole remark must match, blanks included, or the row is taken for an ordinary setting.
    if (settings.text(row, QStringLiteral("remark")) != FlagSettingRemark)
        return;
    const QString value = settings.text(row, QStringLiteral("cfgvalues"));
    if (value != QLatin1String("0") && value != QLatin1String("1"))
        settings.setValue(row, QStringLiteral("cfgvalues"), QStringLiteral("1"));
}

QString NumberingExample(const QString &prefix, const QString &layout, const QString &separator,
                         bool dateSeparator, const QString &startNumber, const QDate &today)
{
    // dateSeparator rules only the inside of the date; the separators around the date stay. Prefix
    // "XS", layout 年月日, separator "-", start "0001" on 5 March 2024 give "XS-2024-03-05-0001" with
    // it and "XS-20240305-0001" without.
    const QString s = dateSeparator ? separator : QString();
    const QString y = today.toString(QStringLiteral("yyyy"));
    const QString m = today.toString(QStringLiteral("MM"));
    const QString d = today.toString(QStringLiteral("dd"));
    QString datePart;
    if (layout == QStringLiteral("年"))
        datePart = y;
    else if (layout == QStringLiteral("年月"))
        datePart = y + s + m;
    else if (layout == QStringLiteral("月年"))
        datePart = m + s + y;
    else if (layout == QStringLiteral("年月日"))
        datePart = y + s + m + s + d;
    else if (layout == QStringLiteral("月日年"))
        datePart = m + s + d + s + y;
    // "自定义" and unknown layouts leave the date empty. One separator is then used instead of two:
    // "XS-0001".
    if (datePart.isEmpty())
        return prefix + separator + startNumber;
    return prefix + separator + datePart + separator + startNumber;
}

void ApplyNumberingRule(MemTable &rules, int row, const QDate &today)
{
    // Layout and start number are corrected first, because the example below is built from the row
    // as it then stands.
    const QString layout = rules.text(row, QStringLiteral("codetype"));
    if (!CodeLayouts.contains(layout))
        rules.setValue(row, QStringLiteral("codetype"), QStringLiteral("自定义"));
    const QString start = rules.text(row, QStringLiteral("startno"));
    if (!StartNumbers.contains(start))
        rules.setValue(row, QStringLiteral("startno"), QStringLiteral("0001"));
    const QString example = NumberingExample(
        rules.text(row, QStringLiteral("billmark")), rules.text(row, QStringLiteral("codetype")),
        rules.text(row, QStringLiteral("separator")),
        ticked(rules.value(row, QStringLiteral("dateseparator"))),
        rules.text(row, QStringLiteral("startno")), today);
    // Written only when it differs. The dated layouts depend on today, so the same rule can get a
    // new example on another day.
    if (rules.text(row, QStringLiteral("example")) != example)
        rules.setValue(row, QStringLiteral("example"), example);
}

bool LoadFunctionSettings(MemTable &settings)
{
    OpenQueryIntoTable(settings, QStringLiteral("xt_accountset"), QStringLiteral("*"),
                       QStringLiteral("remark asc,cfgkey asc"), QString(),
                       QStringLiteral("typeflag=0"));
    // An inactive table is the sign of a failed load, here and again in SaveSystemSettings.
    return settings.isActive();
}

bool LoadNumberingRules(MemTable &rules)
{
    OpenQueryIntoTable(rules, QStringLiteral("xt_billconfig"), QStringLiteral("*"),
                       QStringLiteral("billconfigid asc"), QString(), QString());
    return rules.isActive();
}

QString SaveSystemSettings(const MemTable &settings, const MemTable &rules)
{
    // No master row: two detail tables and the operation-log row of a settings change.
    QJsonObject request{{"modalflag", 1}, {"billflag", 100}, {"updateflag", 0},
                        {"m_tbname", ""}, {"m_fldname", ""}, {"m_content", ""},
                        {"m_pkname", ""}, {"m_pkid", 0},     {"m_billcodde", ""},
                        {"m_billid", 0},  {"d_tbcnt", 2},    {"m_checkfld", ""}};
    try {
        ChangeLists lists;
        // The two calls fill places 0 and 1 of the same request, in line with d_tbcnt 2; a new
        // detail table needs the next place and a higher count.
        BuildSaveRequest(request, lists, 0, settings.isActive() ? &settings : nullptr,
                         QStringLiteral("xt_accountset"), QStringLiteral("accountsetid"));
        BuildSaveRequest(request, lists, 1, rules.isActive() ? &rules : nullptr,
                         QStringLiteral("xt_billconfig"), QStringLiteral("billconfigid"));
        const QJsonObject reply = SaveEngine(request);
        // The reply's "msg" is the answer, and an empty one means success. A reply without it
        // falls through to the failure text, so it is not mistaken for a success.
        if (reply.contains(QStringLiteral("msg")))
            return reply.value(QStringLiteral("msg")).toString();
    } catch (const std::exception &) {
        // Answered as a failure below.
    }
    return QStringLiteral("保存失败！");
}
