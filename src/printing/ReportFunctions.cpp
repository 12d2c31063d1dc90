/*
 * Turns amounts and digits into texts for the print styles and sets the order of the print tables.
 * A call by name enters at CallReportFunction, which fetches each argument by position, converts
 * it to the declared type and passes it to the matching function. A null becomes 0 or an empty
 * text, while a missing or unconvertible argument throws. Nothing is kept between calls; the one
 * lasting effect is the order set on a table the caller passed in.
 */
#include "printing/ReportFunctions.h"

#include "common/AmountText.h"
#include "common/AppException.h"
#include "common/MemTable.h"

#include <cmath>

// CallReportFunction converts arguments to the types declared here, so a changed declaration needs
// the same change there.
const std::array<ReportFunctionDeclaration, 4> ReportFunctionDeclarations = {{
    {"function AmtToCN(dAmt: Double): String;", "小写金额转大写", "小写金额转大写的函数"},
    {"function NumToCN(sTmp: String): String;", "数字转大写", "数字转大写的函数"},
    {"function AmtToNum(iFlag: Integer,dMoney: Double): String;", "金额转数字", "金额转数字的函数"},
    {"function DefineDataSort(iFlag: Integer,t_sSort: String): String;", "数据排序",
     "自定义数据排序的函数"},
}};

QString AmtToCN(double amount)
{
    return AmountInChineseCapitals(amount);
}

QString NumToCN(const QString &digit)
{
    static const char *const Capitals[10] = {"零", "壹", "贰", "叁", "肆",
                                             "伍", "陆", "柒", "捌", "玖"};
    if (digit == QLatin1String("-"))
        return QStringLiteral("负");
    // The test is on the ASCII digits, so a full-width digit falls through to "零". It also keeps
    // the index within the table.
    if (digit.size() == 1 && digit[0] >= u'0' && digit[0] <= u'9')
        return QString::fromUtf8(Capitals[digit[0].digitValue()]);
    return QStringLiteral("零");
}

QString AmtToNum(int place, double amount)
{
    if (place >= 0 && place <= 8)
        return AmountDigitAt(place, amount);
    if (place != 9)
        return {};
    const QString text = AmountText(amount);
    // The last ten characters are the places 0 to 8 and the decimal point. In "12345678.90" they
    // are "2345678.90", which leaves "1".
    return text.size() >= 11 ? text.left(text.size() - 10) : QString();
}

void DefineDataSort(int flag, const QString &sortFields, const ReportPrintTables &tables)
{
    // Any other flag gives no table and so does nothing, as does a table that is absent.
    MemTable *table = flag == 0 ? tables.headerRows : flag == 1 ? tables.lineRows : nullptr;
    if (table)
        table->setIndexFieldNames(sortFields);
}

// ---- Arguments of a script call ----

namespace
{

const QVariant &Argument(const QVariantList &params, int index, const QString &function)
{
    // The name appears in the message as the style spelled it.
    if (index >= params.size())
        throw AppException(QStringLiteral("函数%1的参数不足").arg(function));
    return params[index];
}

bool IsNull(const QVariant &value)
{
    return !value.isValid() || value.isNull();
}

bool IsText(const QVariant &value)
{
    return value.typeId() == QMetaType::QString || value.typeId() == QMetaType::QByteArray;
}

double ToDouble(const QVariant &value)
{
    if (IsNull(value))
        return 0;
    // Blanks around a number are accepted, so " 12.5 " gives 12.5. A text of blanks alone is not
    // null and throws.
    bool ok = false;
    const double number =
        IsText(value) ? value.toString().trimmed().toDouble(&ok) : value.toDouble(&ok);
    if (!ok)
        throw AppException(QStringLiteral("“%1”不是有效的数值").arg(value.toString()));
    return number;
}

int ToInt(const QVariant &value)
{
    if (IsNull(value))
        return 0;
    bool ok = false;
    if (value.typeId() == QMetaType::Int || value.typeId() == QMetaType::LongLong ||
        value.typeId() == QMetaType::Bool) {
        const int number = value.toInt(&ok);
        if (ok)
            return number;
    }
    // "12" is finished here; "12.6" fails toInt, goes on through the double and gives 13.
    if (IsText(value)) {
        const int number = value.toString().trimmed().toInt(&ok);
        if (ok)
            return number;
    }
    const double number = ToDouble(value);
    // The range is checked before the cast, because casting NaN, an infinity or a too large double
    // to int is undefined. A text such as "nan" can get this far.
    if (!std::isfinite(number) || std::fabs(number) > 2147483647.0)
        throw AppException(QStringLiteral("“%1”不是有效的整数").arg(value.toString()));
    // With the default rounding mode 2.5 gives 2 and 3.5 gives 4.
    return int(std::nearbyint(number)); // to even, as the script language's conversion does
}

QString ToText(const QVariant &value)
{
    return IsNull(value) ? QString() : value.toString();
}

} // namespace

QVariant CallReportFunction(const QString &name, const QVariantList &params,
                            const ReportPrintTables &tables)
{
    const QString upper = name.toUpper();
    if (upper == QLatin1String("AMTTOCN"))
        return AmtToCN(ToDouble(Argument(params, 0, name)));
    if (upper == QLatin1String("NUMTOCN"))
        return NumToCN(ToText(Argument(params, 0, name)));
    if (upper == QLatin1String("AMTTONUM"))
        return AmtToNum(ToInt(Argument(params, 0, name)), ToDouble(Argument(params, 1, name)));
    if (upper == QLatin1String("DEFINEDATASORT")) {
        DefineDataSort(ToInt(Argument(params, 0, name)), ToText(Argument(params, 1, name)), tables);
        return {};
    }
    return {};
}
