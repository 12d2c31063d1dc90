/*
 * Carries the start-up values from the database to the process-wide variables in two separate
 * steps. The Load functions start from values handed in, read the tables and return a struct; the
 * Apply functions copy that struct into the globals and the data module. An empty optional in the
 * struct means the value was not loaded and leaves the global as it is. MakeStatusBarTexts reads
 * the globals, so it shows the loaded software name only after the values have been applied.
 */
#include "app/MainStartup.h"

#include "app/IntegerText.h"
#include "app/LunarDate.h"
#include "common/ErrorLog.h"
#include "common/MemTable.h"
#include "data/DataAccess.h"
#include "data/DataModule.h"

namespace
{

const QString SettingErrorTag = QStringLiteral("Main_10001");

enum class Form { Text, Flag, Integer, IntegerWithFallback };

struct SettingKey {
    const char *key;
    Form form;
    int fallback; // for IntegerWithFallback
};

void logUnconvertible(const QString &key, const QString &value)
{
    ErrorLogWriter(SettingErrorTag,
                   QStringLiteral("功能设置的值无法转换：") + key + QStringLiteral("=") + value, -1,
                   0);
}

// Stores one row's value into the settings; false when the key is none of the eighteen.
bool storeSetting(FunctionSettingsT &s, const QString &key, const QString &value)
{
    // Any nonzero number, negative ones included, sets the flag. A text that does not convert
    // leaves the target as it was.
    auto flag = [&](bool &target) {
        int v = 0;
        if (TextToInt(value, v))
            target = v != 0;
        else
            logUnconvertible(key, value);
    };
    // Unlike flag, a text that does not convert overwrites the target with the fallback, even when
    // an earlier row had set a good value.
    auto integer = [&](int &target, int fallback) {
        int v = 0;
        if (TextToInt(value, v)) {
            target = v;
        } else {
            target = fallback;
            logUnconvertible(key, value);
        }
    };
    if (key == QLatin1String("pagesize")) {
        int v = 0;
        // Three outcomes: a number of at least 1 is taken, a smaller one becomes 30, and a text
        // that does not convert leaves the page size unchanged.
        if (TextToInt(value, v))
            s.pageSize = v < 1 ? 30 : v;
        else
            logUnconvertible(key, value);
    } else if (key == QLatin1String("softname")) {
        s.softwareName = value;
    } else if (key == QLatin1String("amtminus")) {
        flag(s.allowNegativeTotal);
    } else if (key == QLatin1String("amtunit")) {
        s.amountUnit = value;
    } else if (key == QLatin1String("printfixed")) {
        flag(s.printAsOneReport);
    } else if (key == QLatin1String("repeatprint")) {
        flag(s.repeatPrint);
    } else if (key == QLatin1String("editbillcode")) {
        flag(s.billCodeEditable);
    } else if (key == QLatin1String("editbilldate")) {
        flag(s.billDateEditable);
    } else if (key == QLatin1String("point_qty")) {
        integer(s.numbers.point_qty, 2);
    } else if (key == QLatin1String("point_price")) {
        integer(s.numbers.point_price, 2);
    } else if (key == QLatin1String("point_amt")) {
        integer(s.numbers.point_amt, 2);
    } else if (key == QLatin1String("comma_qty")) {
        integer(s.numbers.comma_qty, 1);
    } else if (key == QLatin1String("comma_price")) {
        integer(s.numbers.comma_price, 1);
    } else if (key == QLatin1String("comma_amt")) {
        integer(s.numbers.comma_amt, 1);
    } else if (key == QLatin1String("autosave_billboxdata")) {
        flag(s.keepUnmatchedPickerText);
    } else if (key == QLatin1String("twoyear")) {
        flag(s.shortYearInCodes);
    } else if (key == QLatin1String("desk_grid_title_fontsize")) {
        integer(s.gridHeaderFontSize, 9);
    } else if (key == QLatin1String("desk_grid_data_fontsize")) {
        integer(s.gridContentFontSize, 9);
    } else {
        // An unknown key changes nothing and is not logged; LoadFunctionSettings ignores this
        // result, so such rows are simply passed over.
        return false;
    }
    return true;
}

// The name of the only row of a staff role, or nothing when there is not exactly one.
std::optional<QString> onlyStaffWithRole(const QString &roleFlag)
{
    // roleFlag is a column name that goes into the condition as it stands; the callers here pass
    // fixed names such as zg_flag.
    MemTable table;
    OpenQueryIntoTable(table, QStringLiteral("aa_staff a"), QStringLiteral("name"),
                       QStringLiteral("name asc"), QString(), roleFlag + "=1 and useflag=0");
    // With two or more holders of a role there is no basis for choosing one, so the caller's
    // fallback applies just as it does with none.
    if (table.rowCount() != 1)
        return std::nullopt;
    return table.text(0, QStringLiteral("name"));
}

} // namespace

FunctionSettingsT CurrentFunctionSettings()
{
    FunctionSettingsT s;
    s.pageSize = PageSize;
    s.softwareName = SoftwareName;
    s.allowNegativeTotal = AllowNegativeTotal;
    s.amountUnit = AmountUnit;
    s.printAsOneReport = PrintAsOneReport;
    s.repeatPrint = RepeatPrint;
    s.billCodeEditable = BillCodeEditable;
    s.billDateEditable = BillDateEditable;
    s.numbers = NumberDisplaySettings;
    s.keepUnmatchedPickerText = KeepUnmatchedPickerText;
    s.shortYearInCodes = ShortYearInCodes;
    // Without a data module the font sizes stay at the struct's default of 9.
    if (TheDataModule) {
        s.gridHeaderFontSize = TheDataModule->GridHeaderFontSize;
        s.gridContentFontSize = TheDataModule->GridContentFontSize;
    }
    return s;
}

BillDefaultsT CurrentBillDefaults()
{
    // The order must follow the fields of BillDefaultsT. All four are strings, so swapped names
    // would still compile.
    return {DefaultPaymentMethod, DefaultSupervisor, DefaultAccountant, DefaultCashier};
}

FunctionSettingsT LoadFunctionSettings(const FunctionSettingsT &previous)
{
    FunctionSettingsT settings = previous;
    MemTable table;
    OpenQueryIntoTable(table, QStringLiteral("xt_accountset a"), QStringLiteral("cfgkey,cfgvalues"),
                       QStringLiteral("accountsetid desc"), QString(),
                       QStringLiteral("typeflag=0"));
    // Later rows overwrite earlier ones, which is how the smallest id wins. A flag whose last row
    // does not convert keeps the value of an earlier row, while a number falls back: comma_qty "0"
    // in row 7 and "x" in row 3 end as 1.
    for (int row = 0; row < table.rowCount(); ++row)
        storeSetting(settings, table.text(row, QStringLiteral("cfgkey")),
                     table.text(row, QStringLiteral("cfgvalues")));
    return settings;
}

std::optional<QString> LoadCompanyName()
{
    MemTable table;
    OpenQueryIntoTable(table, QStringLiteral("xt_userinfo a"), QStringLiteral("*"),
                       QStringLiteral("userinfoid desc"), QString(), QString());
    // All columns are selected, so the field is checked by name. Returning nothing keeps the
    // current company name, whereas the empty text returned for an empty table replaces it.
    if (!table.isActive() || !table.hasField(QStringLiteral("username")))
        return std::nullopt;
    return table.isEmpty() ? QString() : table.text(0, QStringLiteral("username"));
}

BillDefaultsT LoadBillDefaults(const BillDefaultsT &previous, const QString &operatorName)
{
    MemTable payment;
    // The filter leaves only rows with defaultflag 1, so the order is in effect by name and the
    // first name is taken when several methods are marked as default.
    OpenQueryIntoTable(payment, QStringLiteral("aa_chargetype a"), QStringLiteral("name"),
                       QStringLiteral("defaultflag asc,name asc"), QString(),
                       QStringLiteral("defaultflag=1 and useflag=0"));
    // Gives up before the staff queries, so the four names are either all previous or all built
    // anew.
    if (!payment.isActive())
        return previous;
    // Starts blank instead of from previous: a role without exactly one holder must not keep the
    // name of an earlier run.
    BillDefaultsT defaults;
    defaults.paymentMethod =
        payment.isEmpty() ? QString() : payment.text(0, QStringLiteral("name"));
    defaults.supervisor = onlyStaffWithRole(QStringLiteral("zg_flag")).value_or(QString());
    defaults.accountant = onlyStaffWithRole(QStringLiteral("kj_flag")).value_or(QString());
    // The only role with a fallback name: the operator is entered as cashier when the role does
    // not point to one person.
    defaults.cashier = onlyStaffWithRole(QStringLiteral("sk_flag")).value_or(operatorName);
    return defaults;
}

MainStartupValues LoadMainStartupValues(const MainStartupInputs &inputs)
{
    MainStartupValues values;
    // The results go into the returned struct and not into the globals, which are left for
    // ApplyMainStartupValues on the GUI thread.
    values.settings = LoadFunctionSettings(inputs.settings);
    values.companyName = LoadCompanyName();
    // On later runs the optional stays empty, so applying the values does not overwrite the bill
    // defaults in force.
    if (inputs.firstRun)
        values.billDefaults = LoadBillDefaults(inputs.billDefaults, inputs.operatorName);
    return values;
}

void ApplyFunctionSettings(const FunctionSettingsT &s)
{
    // Checked again because LoadFunctionSettings passes the previous page size through untested
    // when no pagesize row exists.
    PageSize = s.pageSize < 1 ? 30 : s.pageSize;
    SoftwareName = s.softwareName;
    AllowNegativeTotal = s.allowNegativeTotal;
    AmountUnit = s.amountUnit;
    PrintAsOneReport = s.printAsOneReport;
    RepeatPrint = s.repeatPrint;
    BillCodeEditable = s.billCodeEditable;
    BillDateEditable = s.billDateEditable;
    NumberDisplaySettings = s.numbers;
    KeepUnmatchedPickerText = s.keepUnmatchedPickerText;
    ShortYearInCodes = s.shortYearInCodes;
    // With no data module the two font sizes are dropped, matching the check in
    // CurrentFunctionSettings.
    if (TheDataModule) {
        TheDataModule->GridHeaderFontSize = s.gridHeaderFontSize;
        TheDataModule->GridContentFontSize = s.gridContentFontSize;
    }
}

void ApplyBillDefaults(const BillDefaultsT &d)
{
    DefaultPaymentMethod = d.paymentMethod;
    DefaultSupervisor = d.supervisor;
    DefaultAccountant = d.accountant;
    DefaultCashier = d.cashier;
}

void ApplyMainStartupValues(const MainStartupValues &values)
{
    ApplyFunctionSettings(values.settings);
    // Tests whether a name was loaded, not whether it is empty: a loaded empty name is still set.
    if (values.companyName)
        SetCompanyName(*values.companyName);
    if (values.billDefaults)
        ApplyBillDefaults(*values.billDefaults);
}

QString WeekdayName(const QDate &date)
{
    static const char16_t *const names[7] = {u"星期一", u"星期二", u"星期三", u"星期四",
                                             u"星期五", u"星期六", u"星期天"};
    const int day = date.dayOfWeek(); // 1 Monday .. 7 Sunday
    // An invalid date has day of week 0, which would index before the array; it gives the empty
    // text instead.
    return day >= 1 && day <= 7 ? QString::fromUtf16(names[day - 1]) : QString();
}

QString MainCaption(const QString &softwareName)
{
    return softwareName.isEmpty() ? AppName + VersionText() : softwareName;
}

QString TodayPanelText(const QDate &today)
{
    // For a date outside the lunar tables the last part is empty and the text ends with the blank
    // after the weekday.
    return QStringLiteral("今天是：") + today.toString(QStringLiteral("yyyy-MM-dd")) +
           QLatin1Char(' ') + WeekdayName(today) + QLatin1Char(' ') + LunarDateText(today);
}

StatusBarTexts MakeStatusBarTexts(const QDate &today)
{
    StatusBarTexts t;
    // Takes the global and not a loaded struct, so the caption follows whatever
    // ApplyFunctionSettings set last.
    t.caption = MainCaption(SoftwareName);
    t.folder = QStringLiteral("安装目录：") + AppFolder;
    t.today = TodayPanelText(today);
    t.operatorText = OperatorName + QLatin1Char('[') + OperatorRightsKind + QLatin1Char(']');
    t.website = QStringLiteral("官方网站：") + MakerSiteAddress;
    return t;
}
