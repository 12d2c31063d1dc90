#pragma once
// What the main window's start-up thread loads: the function settings of xt_accountset, the
// company name of xt_userinfo and the bill defaults, returned by value on the worker thread and
// applied on the GUI thread; and the caption and status-bar texts built from them.
//
// Use from the main window:
//   worker:     MainStartupValues v = LoadMainStartupValues(inputs);   // inputs copied first
//   GUI thread: ApplyMainStartupValues(v); then, on the first run, open the navigation page;
//               then show MakeStatusBarTexts(Today()) and arm the idle lock.

#include "common/Globals.h"

#include <QDate>
#include <QString>

#include <optional>

struct FunctionSettingsT {
    int pageSize = 30;
    QString softwareName;
    bool allowNegativeTotal = false;
    QString amountUnit;
    bool printAsOneReport = false;
    bool repeatPrint = false;
    bool billCodeEditable = false;
    bool billDateEditable = false;
    NumberDisplaySettingsT numbers;
    bool keepUnmatchedPickerText = false;
    bool shortYearInCodes = false;
    int gridHeaderFontSize = 9;
    int gridContentFontSize = 9;
    bool operator==(const FunctionSettingsT &) const = default;
};

struct BillDefaultsT {
    QString paymentMethod;
    QString supervisor;
    QString accountant;
    QString cashier;
    bool operator==(const BillDefaultsT &) const = default;
};

// The values in force now (process-wide values and the data module's font sizes). GUI thread.
FunctionSettingsT CurrentFunctionSettings();
BillDefaultsT CurrentBillDefaults();

// Reads the function settings over the previous values. Rows come by descending accountsetid,
// so the smallest id of a key decides. A value that does not convert: the page size and the
// flags keep the previous value, decimals fall back to 2, separators to 1, font sizes to 9; each
// such value is logged. A page size below 1 counts as 30. A failed query keeps every value.
FunctionSettingsT LoadFunctionSettings(const FunctionSettingsT &previous);

// The username of the row with the highest userinfoid (empty when there is none); nothing
// when the query failed.
std::optional<QString> LoadCompanyName();

// The four default names. The supervisor and the accountant are set only when exactly one
// active employee has the role; the cashier falls back to the operator. When the payment-method
// query fails the previous values stay; a failed staff query keeps that value's preset.
BillDefaultsT LoadBillDefaults(const BillDefaultsT &previous, const QString &operatorName);

struct MainStartupInputs {
    bool firstRun = true;
    FunctionSettingsT settings; // CurrentFunctionSettings() when the run starts
    BillDefaultsT billDefaults; // CurrentBillDefaults() when the run starts
    QString operatorName;       // OperatorName when the run starts
};

struct MainStartupValues {
    FunctionSettingsT settings;
    std::optional<QString> companyName;
    std::optional<BillDefaultsT> billDefaults; // loaded on the first run only
};

// The loading of one start-up run; every step runs even when an earlier one failed.
MainStartupValues LoadMainStartupValues(const MainStartupInputs &inputs);

// Publishes the values: settings, page size, font sizes, company name, bill defaults.
void ApplyFunctionSettings(const FunctionSettingsT &settings);
void ApplyBillDefaults(const BillDefaultsT &defaults);
void ApplyMainStartupValues(const MainStartupValues &values);

struct StatusBarTexts {
    QString caption;
    QString folder;       // panel 1
    QString today;        // panel 2
    QString operatorText; // panel 3
    QString website;      // panel 4
};

// "星期天" .. "星期六".
QString WeekdayName(const QDate &date);
// SoftwareName, or the application name followed by the version text when it is empty.
QString MainCaption(const QString &softwareName);
// "今天是：2024-02-10 星期六 甲辰年(龙) 正月初一".
QString TodayPanelText(const QDate &today);
// The caption and the four panels from the current values.
StatusBarTexts MakeStatusBarTexts(const QDate &today);
