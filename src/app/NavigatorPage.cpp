/*
 * Builds the navigation page: a fixed HTML template whose $...$ markers are replaced by the
 * version notice and the bill figures of today and this month. CountTodayAndMonthBills reads the
 * figures, FillNavigatorPage puts them into the template, and WriteNavigatorPage stores the text
 * beside its style sheet and pictures. Amounts go through a formatter of their own, which rounds
 * on decimal digits, and are split at the decimal point because the page shows the two parts in
 * different styles. Figures that could not be read appear as dashes, not as zero.
 */
#include "app/NavigatorPage.h"

#include "common/DecimalText.h"
#include "common/DisplayFormats.h"
#include "common/ErrorLog.h"
#include "common/Globals.h"
#include "common/PrivateFiles.h"
#include "common/WholeFile.h"
#include "data/DataAccess.h"
#include "data/NewVersionNotice.h"
#include "grids/DateTreeFilter.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>

#include <cmath>
#include <exception>

namespace
{

// What a number pattern asks for, reduced to the counts FormatNumberPattern needs. The pattern
// "#,##0.00##" gives grouping, 1 integer digit, at least 2 decimals and at most 4.
struct PatternShape {
    bool grouping = false;
    int minIntegerDigits = 0;
    int minDecimals = 0;
    int maxDecimals = 0;
};

PatternShape shapeOf(const QString &pattern)
{
    PatternShape shape;
    // A pattern without a point is all integer part and gets no decimals at all.
    const int point = pattern.indexOf(QLatin1Char('.'));
    const QString integerPart = point < 0 ? pattern : pattern.left(point);
    const QString decimalPart = point < 0 ? QString() : pattern.mid(point + 1);
    shape.grouping = integerPart.contains(QLatin1Char(','));
    shape.minIntegerDigits = int(integerPart.count(QLatin1Char('0')));
    shape.minDecimals = int(decimalPart.count(QLatin1Char('0')));
    // Each "0" is a decimal that must be shown and each "#" one that may be, so the maximum is the
    // sum of both.
    shape.maxDecimals = shape.minDecimals + int(decimalPart.count(QLatin1Char('#')));
    return shape;
}

// Adds one unit at the last digit of a digit string ("199" -> "200", "99" -> "100").
QString incrementDigits(QString digits)
{
    // Works from the right: a 9 becomes 0 and carries on, and the first other digit takes the
    // carry and ends the loop.
    for (int i = int(digits.size()) - 1; i >= 0; --i) {
        if (digits[i] != QLatin1Char('9')) {
            digits[i] = QChar(digits[i].unicode() + 1);
            return digits;
        }
        digits[i] = QLatin1Char('0');
    }
    // Reached when every digit was 9, or when there was none; the result is one digit longer than
    // the input, which the caller has to allow for.
    return QLatin1Char('1') + digits;
}

bool queryFigures(const QString &condition, double *amount, int *count)
{
    MemTable table;
    const QString sql = QStringLiteral("select count(1) as T_Cnt,sum(totalamt) as T_Amt from "
                                       "ss_sale a ") +
                        WhereClause(condition);
    // Returns before either output is written, so on failure the caller's figures keep their
    // earlier values.
    if (QueryIntoTable(table, DataConnectionDefName, sql).failed() || table.rowCount() < 1)
        return false;
    *count = table.intValue(0, QStringLiteral("T_Cnt"));
    *amount = table.floatValue(0, QStringLiteral("T_Amt")); // an empty sum reads as 0
    return true;
}

// The page template. The style sheet and the pictures lie beside the page in Navigator/.
const char *const PageTemplate[] = {
    "<!DOCTYPE html>",
    "<html>",
    "<head>",
    "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">",
    "<title>无标题文档</title>",
    "<link rel=\"stylesheet\" type=\"text/css\" href=\"navigator.css\">",
    "</head>",
    "<body scroll=\"no\" style=\"border:0px;overflow:hidden;\">",
    "<table id=\"mainTable\" class=\"mainTable\" width=\"100%\" cellspacing=\"0\" "
    "cellpadding=\"0\">",
    "<tr>",
    "<td class=\"TD_Diagram\" width=\"70%\" style=\"width:70%;vertical-align:top; "
    "text-align:center; padding-top:40px\">",
    "<table class=\"diagram\" width=\"100%\" cellspacing=\"0\" cellpadding=\"0\">",
    // row 1
    "<tr>",
    "<td width=\"11%\" align=\"center\"><a href=\"ShowForm_XMML\"><img class=\"menuImage\" "
    "src=\"images/xmml.svg\" alt=\"\"><br><span class=\"menuCaption3\">项目目录</span></a></td>",
    "<td width=\"11%\">&nbsp;</td><td width=\"11%\">&nbsp;</td><td width=\"11%\">&nbsp;</td>",
    "<td width=\"11%\" align=\"center\"><a href=\"ShowForm_FYBXKD\"><img class=\"menuImage\" "
    "src=\"images/fybxkd.svg\" alt=\"\"><br><span "
    "class=\"menuCaption3\">费用报销开单</span></a></td>",
    "<td width=\"11%\">&nbsp;</td><td width=\"11%\">&nbsp;</td><td width=\"11%\">&nbsp;</td>",
    "<td width=\"11%\" align=\"center\"><a href=\"ShowForm_XTSZ\"><img class=\"menuImage\" "
    "src=\"images/xtsz.svg\" alt=\"\"><br><span class=\"menuCaption3\">系统设置</span></a></td>",
    "</tr>",
    "<tr><td colspan=\"9\">&nbsp;</td></tr>",
    "<tr><td colspan=\"9\">&nbsp;</td></tr>",
    // row 2
    "<tr>",
    "<td>&nbsp;</td><td>&nbsp;</td><td>&nbsp;</td><td>&nbsp;</td>",
    "<td align=\"center\"><img src=\"images/b_arrow_bottom.svg\" alt=\"\" align=\"middle\"></td>",
    "<td>&nbsp;</td><td>&nbsp;</td><td>&nbsp;</td><td>&nbsp;</td>",
    "</tr>",
    "<tr><td colspan=\"9\" height=\"16\" style=\"height:16px\">&nbsp;</td></tr>",
    "<tr><td colspan=\"9\">&nbsp;</td></tr>",
    // row 3
    "<tr>",
    "<td align=\"center\"><img src=\"images/r_arrow_top.svg\" alt=\"\" align=\"middle\"></td>",
    "<td>&nbsp;</td>",
    "<td align=\"center\"><a href=\"ShowForm_PLDRBXD\"><img class=\"menuImage\" "
    "src=\"images/excel.svg\" alt=\"\"><br><span "
    "class=\"menuCaption3\">批量导入报销单</span></a></td>",
    "<td align=\"center\"><img src=\"images/b_arrow_right.svg\" alt=\"\" align=\"middle\"></td>",
    "<td align=\"center\"><a href=\"ShowForm_DJCX\"><img class=\"menuImage\" "
    "src=\"images/djcx.svg\" alt=\"\"><br><span class=\"menuCaption3\">单据查询</span></a></td>",
    "<td align=\"center\"><img src=\"images/g_arrow_right.svg\" alt=\"\" align=\"middle\"></td>",
    "<td align=\"center\"><a href=\"ShowForm_MXTJ\"><img class=\"menuImage\" "
    "src=\"images/djmxtj.svg\" alt=\"\"><br><span "
    "class=\"menuCaption3\">单据明细统计</span></a></td>",
    "<td>&nbsp;</td>",
    "<td align=\"center\"><a href=\"ShowForm_WDSZ\"><img class=\"menuImage\" "
    "src=\"images/wdsz.svg\" alt=\"\"><br><span class=\"menuCaption3\">我的设置</span></a></td>",
    "</tr>",
    "<tr><td colspan=\"9\">&nbsp;</td></tr>",
    "<tr><td colspan=\"9\">&nbsp;</td></tr>",
    // row 4
    "<tr>",
    "<td>&nbsp;</td><td>&nbsp;</td><td>&nbsp;</td><td>&nbsp;</td>",
    "<td align=\"center\"><img src=\"images/g_arrow_bottom.svg\" alt=\"\" align=\"middle\"></td>",
    "<td>&nbsp;</td><td>&nbsp;</td><td>&nbsp;</td><td>&nbsp;</td>",
    "</tr>",
    "<tr><td colspan=\"9\"></td></tr>",
    "<tr><td colspan=\"9\">&nbsp;</td></tr>",
    "<tr><td colspan=\"9\">&nbsp;</td></tr>",
    // row 5
    "<tr>",
    "<td align=\"center\"><a href=\"ShowForm_DRXM\"><img class=\"menuImage\" "
    "src=\"images/excel.svg\" alt=\"\"><br><span class=\"menuCaption3\">导入项目</span></a></td>",
    "<td>&nbsp;</td><td>&nbsp;</td><td>&nbsp;</td>",
    "<td align=\"center\"><a href=\"ShowForm_HZTJ\"><img class=\"menuImage\" "
    "src=\"images/djhztj.svg\" alt=\"\"><br><span "
    "class=\"menuCaption3\">单据汇总统计</span></a></td>",
    "<td>&nbsp;</td>",
    "<td align=\"center\"><a href=\"ShowForm_HZTJ\"></a></td>",
    "<td>&nbsp;</td>",
    "<td align=\"center\"><a href=\"ShowForm_DYPZ\"><img class=\"menuImage\" "
    "src=\"images/dypz.svg\" alt=\"\"><br><span class=\"menuCaption3\">打印配置</span></a></td>",
    "</tr>",
    "</table>",
    "</td>",
    // the reminder box
    "<td class=\"TD_Report_Border\" width=\"30%\" valign=\"top\">",
    "<table class=\"report\" width=\"100%\" cellspacing=\"0\" cellpadding=\"4\">",
    "<tr><td colspan=\"2\" class=\"TD_Report_Title\"><a href=\"ShowForm_XTTX\" "
    "title=\"点击刷新\">系统提醒</a></td></tr>",
    "<tr><td colspan=\"2\">&nbsp;</td></tr>",
    "<tr><td colspan=\"2\" style=\"line-height:24px\">",
    "<ul>",
    "<li><a href=\"ShowForm_CheckNewVer\"><span class=\"Warn_Red\">$xt_checknewver1$</span> "
    "<span class=\"Warn_Blue_U_S\">$xt_checknewver1_01$</span></a></li>",
    "<li><a href=\"ShowForm_D_BillAmt\">今日报销金额<span "
    "class=\"Warn_Deeppink\">$xt_warn2$</span><span "
    "class=\"Warn_Deeppink_S\">$xt_warn2_01$</span></a></li>",
    "<li><a href=\"ShowForm_D_BillCnt\">今日报销单数<span "
    "class=\"Warn_Deeppink\">$xt_warn3$</span></a></li>",
    "<li><a href=\"ShowForm_M_BillAmt\">本月报销金额<span "
    "class=\"Warn_Red\">$xt_warn4$</span><span "
    "class=\"Warn_Red_S\">$xt_warn4_01$</span></a></li>",
    "<li><a href=\"ShowForm_M_BillCnt\">本月报销单数<span "
    "class=\"Warn_Red\">$xt_warn5$</span></a></li>",
    "</ul>",
    "</td></tr>",
    "</table>",
    "</td>",
    "</tr>",
    "</table>",
    "</body>",
    "</html>",
};

} // namespace

NavigatorFigures CountTodayAndMonthBills()
{
    NavigatorFigures figures;
    // The date nodes' terms: today's and this month's bills read through the billdate index.
    const QString billDate = QStringLiteral("billdate");
    // Both queries must succeed for the figures to count. When the first fails the second is not
    // run; when the second fails today's values are already filled in, so readers have to check
    // valid first.
    figures.valid =
        queryFigures("billstate=0 and " + DateTreeTerm(QStringLiteral("今日"), billDate),
                     &figures.todayAmount, &figures.todayCount) &&
        queryFigures("billstate=0 and " + DateTreeTerm(QStringLiteral("本月"), billDate),
                     &figures.monthAmount, &figures.monthCount);
    return figures;
}

namespace
{

// Formats a value by a pattern of the kinds DisplayFormatByDecimals gives: "0" a digit always
// shown, "#" only when significant, "," groups thousands. Unlike FormatNumberByPattern it rounds
// the value's exact binary expansion half away from zero (1.005 gives "1.00" under "0.00").
QString FormatNumberPattern(double value, const QString &pattern)
{
    const PatternShape shape = shapeOf(pattern);
    // Infinity and NaN have no digits to work on and are shown as zero.
    if (!std::isfinite(value))
        value = 0;
    // The exact decimal expansion, rounded half away from zero at the pattern's decimals.
    const QString expanded = QString::number(std::fabs(value), 'f', 30);
    // The digits come from the absolute value, so everything up to the sign step below works on
    // plain digits. With 30 decimals requested there is a point to find.
    const int point = int(expanded.indexOf(QLatin1Char('.')));
    QString integerDigits = expanded.left(point);
    QString decimals = expanded.mid(point + 1);
    // The first dropped digit alone decides, since 5 or more there means at least half a unit. The
    // size test comes first so that the index stays inside the text.
    const bool roundUp =
        decimals.size() > shape.maxDecimals && decimals[shape.maxDecimals] >= QLatin1Char('5');
    decimals.truncate(shape.maxDecimals);
    if (roundUp) {
        // Integer digits and decimals are raised as one string so that a carry can cross the
        // point. 9.996 with two decimals becomes "999", then "1000", which splits into "10" and
        // "00".
        const QString joined = incrementDigits(integerDigits + decimals);
        // Split by the number of decimals counted from the right, because the carry may have added
        // a digit on the left.
        integerDigits = joined.left(joined.size() - decimals.size());
        decimals = joined.right(decimals.size());
    }
    // Drops only the optional zeros: 1.50 under "0.0#" becomes 1.5, while under "0.00" both
    // decimals stay.
    while (decimals.size() > shape.minDecimals && decimals.endsWith(QLatin1Char('0')))
        decimals.chop(1);
    // Decided on the rounded digits, so that -0.004 under "0.00" comes out as "0.00" and not
    // "-0.00".
    const bool isZero = !(integerDigits + decimals).contains(QRegularExpression("[1-9]"));
    // Removes even a single 0, and the next loop puts back as many as the pattern demands: 0.5
    // gives "0.50" under "0.00" but ".50" under "#.00".
    while (integerDigits.startsWith(QLatin1Char('0')))
        integerDigits.remove(0, 1);
    while (integerDigits.size() < shape.minIntegerDigits)
        integerDigits.prepend(QLatin1Char('0'));
    // Grouping follows the padding, which counts characters and would take separators for digits.
    if (shape.grouping)
        integerDigits = GroupThousands(integerDigits);

    QString text = integerDigits;
    if (!decimals.isEmpty())
        text += QLatin1Char('.') + decimals;
    // Comes last so that the sign is neither counted as a digit nor grouped.
    if (value < 0 && !isZero)
        text.prepend(QLatin1Char('-'));
    return text;
}

} // namespace

QString FormatNavigatorAmount(int part, double value)
{
    // Both parts are cut from the same rounded text, so they always fit together. Under a pattern
    // of "0.00", 12.5 gives "12" for part 0 and ".50" for part 1; any other part gives the whole
    // text. Formatting the parts separately could lose a carry from the decimals.
    const QString text = FormatNumberPattern(value, DisplayFormatByDecimals(NumberKindAmount));
    const int point = int(text.indexOf(QLatin1Char('.')));
    // A text without a point is all part 0, and part 1 is then empty.
    if (part == 0)
        return point < 0 ? text : text.left(point);
    if (part == 1)
        return point < 0 ? QString() : text.mid(point);
    return text;
}

QString NavigatorPageTemplate()
{
    QStringList lines;
    // The literals hold Chinese text, so they are decoded as UTF-8.
    for (const char *line : PageTemplate)
        lines << QString::fromUtf8(line);
    return lines.join(QStringLiteral("\r\n"));
}

QString FillNavigatorFigures(QString page, const NavigatorFigures &figures)
{
    // The leading blank goes with the integer part and the trailing one with the decimals, so that
    // nothing separates the two spans: " 12" is followed by ".50 ".
    const QString space = QStringLiteral(" ");
    const QString unknown = QStringLiteral(" -- ");
    auto amountPart = [&](double v, int part) {
        return figures.valid ? FormatNavigatorAmount(part, v) : QString();
    };
    // Each marker ends in its own "$", so "$xt_warn2$" does not match inside "$xt_warn2_01$" and
    // the order of the replacements does not matter.
    page.replace(QStringLiteral("$xt_warn2$"),
                 figures.valid ? space + amountPart(figures.todayAmount, 0) : unknown);
    // Without valid figures the dashes stand in the integer part alone; this marker is replaced by
    // nothing so that it does not show on the page.
    page.replace(QStringLiteral("$xt_warn2_01$"),
                 figures.valid ? amountPart(figures.todayAmount, 1) + space : QString());
    // A valid count of 0 is shown as 0, which keeps a day without bills apart from a failed query.
    page.replace(QStringLiteral("$xt_warn3$"),
                 figures.valid ? space + QString::number(figures.todayCount) + space : unknown);
    page.replace(QStringLiteral("$xt_warn4$"),
                 figures.valid ? space + amountPart(figures.monthAmount, 0) : unknown);
    page.replace(QStringLiteral("$xt_warn4_01$"),
                 figures.valid ? amountPart(figures.monthAmount, 1) + space : QString());
    page.replace(QStringLiteral("$xt_warn5$"),
                 figures.valid ? space + QString::number(figures.monthCount) + space : unknown);
    return page;
}

QString FillNavigatorPage(int versionResult, const NavigatorFigures &figures)
{
    // A failure while building the page is logged and ends in an empty text. The template itself
    // is never empty, so a caller can take an empty result as failure.
    try {
        QString page = NavigatorPageTemplate();
        page = NewVersionNotice(versionResult, page);
        return FillNavigatorFigures(page, figures);
    } catch (const std::exception &e) {
        ErrorLogWriter(QStringLiteral("Welcome_10000"), QString::fromUtf8(e.what()), -1, 0);
    } catch (...) {
        // Catches what does not derive from std::exception, so that it does not leave this
        // function either.
        ErrorLogWriter(QStringLiteral("Welcome_10000"), QStringLiteral("unknown failure"), -1, 0);
    }
    return QString();
}

QString NavigatorPagePath()
{
    // The page must lie in this folder because its links to navigator.css and images/ are
    // relative.
    return AppPath(QStringLiteral("Navigator/index.html"));
}

bool WriteNavigatorPage(const QString &pageText)
{
    QString text = pageText;
    // Line ends are first reduced to a single form, so text with mixed line ends does not get a
    // stray carriage return before the added one.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QStringList lines = text.split(QLatin1Char('\n'));
    QByteArray bytes;
    // Every line gets an ending, the last one included. The template has none after its last line,
    // so the file ends with exactly one. The bytes are UTF-8, as the page's meta tag declares.
    for (const QString &line : lines)
        bytes += line.toUtf8() + "\r\n";

    // The folder has to exist before the file is written; if it cannot be made, nothing is
    // written.
    if (!MakeOwnFolder(AppPath(QStringLiteral("Navigator"))))
        return false;
    // An empty text from WriteWholeFile counts as success. The write is not synced; the page can
    // be generated again from the template and the figures.
    return WriteWholeFile(NavigatorPagePath(), bytes, {.sync = false}).isEmpty();
}
