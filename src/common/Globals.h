#pragma once
// Process-wide values of the program. Plain globals, set by the start-up in a fixed order
// (SetStartupValues) before any window or worker thread exists; the operator session and the
// function settings are filled later by the login and the main window's start-up thread.

#include <QAtomicInt>
#include <QColor>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>

// Fixed values
extern int SeriesNumber;
extern int BuiltInDatabaseVersion;
extern int BuildNumber;
extern double ProductVersion;
extern int PageSize;
extern bool LoginSucceeded;
extern bool FirstLoginPending;
extern bool FirstCompanyInfoPending;
extern int CopySourceBillId;
extern int CopySourceLinesBillId;
extern int LargeImageSize;
extern int SmallImageSize;
extern int MediumImageSize;
extern QString AppFolder;

// Colours in the Windows layout 0x00BBGGRR, entries 1 to 13 of the start-up.
constexpr int ThemeColorCount = 13;
extern std::array<uint32_t, ThemeColorCount> ThemeColors;
// Colour of a 0x00BBGGRR value.
QColor ColorFromBgr(uint32_t bgr);
// Entry n (1-based) of ThemeColors as a colour.
QColor ThemeColor(int n);

extern QString WaitTextLoading;
extern QString WaitTextSaving;
extern QString WaitTextDeleting;
extern QString WaitTextGridConfig;
extern QString WaitTextBackup;
extern QString EmptyListText;
extern QString MakerNoticeShort;
extern QString MakerNoticeLong;
extern QString MakerSiteAddress;
extern QString ProcessInstancePrefix;
extern QString DataConnectionDefName;
extern QString GridConfigConnectionDefName;
extern QString UpdateConnectionDefName;
extern QString AppName;
extern QString ItemQuerySource;
extern QString ItemQueryFields;

// Counters of the last query into a memory table on the calling thread.
extern thread_local int QueryRecordCount;
extern thread_local int QueryPageCount;

// Operator session (filled by the login; replaced as a whole on a change of operator).
extern QString OperatorName;
extern QString OperatorRightsKind; // "管理员权限" or "其他权限"
extern QString OperatorRights;     // right codes joined by "-"
extern int OperatorStaffId;
extern int OperatorDepartmentId;
extern QString OperatorDepartment;
extern int OperatorIdleMinutes;
extern bool OperatorPrintPreview;
extern bool OperatorDefaultPrint;

// Decimals and thousands separators shown for quantities, prices and amounts.
struct NumberDisplaySettingsT {
    int point_qty = 0;
    int point_price = 0;
    int point_amt = 0;
    int comma_qty = 0;
    int comma_price = 0;
    int comma_amt = 0;
    bool operator==(const NumberDisplaySettingsT &) const = default;
};
extern NumberDisplaySettingsT NumberDisplaySettings;

// Function settings of xt_accountset (published by the main window's start-up on the GUI thread).
extern QString SoftwareName;
extern bool AllowNegativeTotal;
extern QString AmountUnit;
extern bool PrintAsOneReport;
extern bool RepeatPrint;
extern bool BillCodeEditable;
extern bool BillDateEditable;
extern bool KeepUnmatchedPickerText;
extern bool ShortYearInCodes;

// The company name of xt_userinfo. Worker threads read it through CompanyNameCopy().
extern QString CompanyName;
QString CompanyNameCopy();
void SetCompanyName(const QString &name);

// Default names of a new bill.
extern QString DefaultPaymentMethod;
extern QString DefaultSupervisor;
extern QString DefaultAccountant;
extern QString DefaultCashier;

// Values the data module sets at creation.
extern bool ExitConfirmRequired;
extern QString UpdaterFilePath;
extern int UpdateSerial;
extern QString UpdaterDownloadUrl;
extern QString UpdateInfoUrl;

// The version-information document last read from the maker's site.
extern QString UpdateInfoVersion;
extern QString UpdateInfoTitle;
extern QString UpdateInfoContent;

// The main window: its client size, stored at every resize; child windows take it as theirs.
extern int MainClientWidth;
extern int MainClientHeight;
// Select lists that give the columns of a bill header and of a bill line their print names.
extern QString BillHeaderPrintFields;
extern QString BillLinePrintFields;
// Read by the online-update window: 1 when it is opened from the main window or the page.
extern int UpdateStartMode;
// The time server of the clock refresh (a setting) and the user agent of the version fetch.
extern QString TimeServerHost;
extern int TimeServerPort;
extern QString UpdateUserAgent;

// The version text: ProductVersion rounded half up to one decimal, "%.1f" ("16.1").
QString VersionText();

// Sets the values of the start-up in their order; appFolder without a trailing separator.
void SetStartupValues(const QString &appFolder);

// The three connection-definition names made from a fresh instance prefix.
void MakeConnectionDefNames();

// A path below the program folder: AppFolder + "/" + relative.
QString AppPath(const QString &relative);
