/*
 * Holds the storage of the program-wide values and the few functions that derive or guard them.
 * SetStartupValues fills the fixed ones in a single pass and calls MakeConnectionDefNames on the
 * way, once the version number that the names end in is set. Theme colours stay packed numbers
 * until ThemeColor or ColorFromBgr turns one into a QColor, and AppPath builds on the stored
 * program folder. The company name alone has a lock here, shared by its copy and set functions.
 */
#include "common/Globals.h"

#include "common/DisplayFormats.h"

#include <QDateTime>
#include <QDir>
#include <QMutexLocker>
#include <QUuid>

int SeriesNumber = 0;
int BuiltInDatabaseVersion = 0;
int BuildNumber = 0;
double ProductVersion = 0;
int PageSize = 0;
bool LoginSucceeded = false;
bool FirstLoginPending = false;
bool FirstCompanyInfoPending = false;
int CopySourceBillId = 0;
int CopySourceLinesBillId = 0;
int LargeImageSize = 0;
int SmallImageSize = 0;
int MediumImageSize = 0;
QString AppFolder;
std::array<uint32_t, ThemeColorCount> ThemeColors{};

QString WaitTextLoading;
QString WaitTextSaving;
QString WaitTextDeleting;
QString WaitTextGridConfig;
QString WaitTextBackup;
QString EmptyListText;
QString MakerNoticeShort;
QString MakerNoticeLong;
QString MakerSiteAddress;
QString ProcessInstancePrefix;
QString DataConnectionDefName;
QString GridConfigConnectionDefName;
QString UpdateConnectionDefName;
QString AppName;
QString ItemQuerySource;
QString ItemQueryFields;

// Each thread has its own pair, starting at 0, so the counts must be read on the thread that ran
// the query.
thread_local int QueryRecordCount = 0;
thread_local int QueryPageCount = 0;

QString OperatorName;
QString OperatorRightsKind;
QString OperatorRights;
int OperatorStaffId = 0;
int OperatorDepartmentId = 0;
QString OperatorDepartment;
int OperatorIdleMinutes = 0;
bool OperatorPrintPreview = false;
bool OperatorDefaultPrint = false;

NumberDisplaySettingsT NumberDisplaySettings;

QString SoftwareName;
bool AllowNegativeTotal = false;
QString AmountUnit;
bool PrintAsOneReport = false;
bool RepeatPrint = false;
bool BillCodeEditable = false;
bool BillDateEditable = false;
bool KeepUnmatchedPickerText = false;
bool ShortYearInCodes = false;

QString CompanyName;
namespace
{
// Guards CompanyName only within the two functions below; code that touches the variable directly
// gets no protection from it.
QMutex companyNameMutex;
}

QString CompanyNameCopy()
{
    QMutexLocker lock(&companyNameMutex);
    // The returned copy is constructed before the lock is released, so a concurrent SetCompanyName
    // cannot change the string halfway through the copying.
    return CompanyName;
}

void SetCompanyName(const QString &name)
{
    QMutexLocker lock(&companyNameMutex);
    CompanyName = name;
}

QString DefaultPaymentMethod;
QString DefaultSupervisor;
QString DefaultAccountant;
QString DefaultCashier;

bool ExitConfirmRequired = false;
QString UpdaterFilePath;
int UpdateSerial = 0;
QString UpdaterDownloadUrl;
QString UpdateInfoUrl;

QString UpdateInfoVersion;
QString UpdateInfoTitle;
QString UpdateInfoContent;

int MainClientWidth = 0;
int MainClientHeight = 0;
QString BillHeaderPrintFields;
QString BillLinePrintFields;
int UpdateStartMode = 0;
// SetStartupValues does not touch the time server or the user agent, so these initial values hold
// until something else assigns them.
QString TimeServerHost = QStringLiteral("ntp.aliyun.com");
int TimeServerPort = 123;
QString UpdateUserAgent = QStringLiteral("Quorvane-Expense-Client");

QColor ColorFromBgr(uint32_t bgr)
{
    // The lowest byte is red, the reverse of the usual RGB order: 0x0057AE gives red 174, green
    // 87, blue 0. The top byte is ignored.
    return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF);
}

QColor ThemeColor(int n)
{
    // Entries count from 1, so 0 and 14 both give black instead of reading outside the array.
    if (n < 1 || n > ThemeColorCount)
        return QColor(Qt::black);
    return ColorFromBgr(ThemeColors[n - 1]);
}

QString VersionText()
{
    return FormatOneDecimal(ProductVersion);
}

void MakeConnectionDefNames()
{
    // The clock is read once, so the date and the time in the prefix belong together even at
    // midnight.
    const QDateTime now = QDateTime::currentDateTime();
    // Id128 writes 32 hexadecimal digits without braces or hyphens; the first 19 are kept, which
    // makes the whole prefix 8 + 1 + 9 + 1 + 19 = 38 characters.
    const QString guid = QUuid::createUuid().toString(QUuid::Id128).toUpper().left(19);
    ProcessInstancePrefix = now.toString("yyyyMMdd") + "_" + now.toString("HHmmsszzz") + "_" + guid;
    const QString version = VersionText();
    DataConnectionDefName = ProcessInstancePrefix + "_Pool_Clt_DBName_" + version;
    GridConfigConnectionDefName = ProcessInstancePrefix + "_Pool_Clt_GridCfg_" + version;
    UpdateConnectionDefName = ProcessInstancePrefix + "_Pool_Clt_UpdateCfg_" + version;
}

void SetStartupValues(const QString &appFolder)
{
    SeriesNumber = 1;
    BuiltInDatabaseVersion = 4; // 4: the serial indexes of the numbered codes
    BuildNumber = 2026103001;
    ProductVersion = 16.1;
    PageSize = 30;
    LoginSucceeded = false;
    FirstLoginPending = true;
    FirstCompanyInfoPending = true;
    CopySourceBillId = 0;
    CopySourceLinesBillId = 0;
    LargeImageSize = 256;
    SmallImageSize = 64;
    MediumImageSize = 90;
    // Cleaning drops a trailing separator, so "/opt/app/" becomes "/opt/app" and AppPath can add
    // its own slash without doubling it.
    AppFolder = QDir::cleanPath(appFolder);
    ThemeColors = {0x7F1DC4, 0x212121, 0x212121, 0x2F2FD3, 0x212121, 0x0057AE, 0x595959,
                   0xE7E7E7, 0xCCF8FF, 0x99E6FF, 0x2F2FD3, 0x327D2E, 0xFF9018};
    WaitTextLoading = QStringLiteral("正在加载数据，请稍候......");
    WaitTextSaving = QStringLiteral("正在保存数据，请稍候......");
    WaitTextDeleting = QStringLiteral("正在删除数据，请稍候......");
    WaitTextGridConfig = QStringLiteral("正在配置表格，请稍候......");
    EmptyListText = QStringLiteral("提示：当前没有可显示的数据！");
    MakerNoticeShort = QStringLiteral("Quorvane软件 · 专注小微企业管理");
    MakerNoticeLong =
        QStringLiteral("Quorvane软件致力于为小微企业提供简单、可靠的费用报销管理工具。");
    // An address assigned before the start-up is kept.
    if (MakerSiteAddress.isEmpty())
        MakerSiteAddress = QStringLiteral("http://www.quorvane.com");
    // Must follow the assignment of ProductVersion, or the three names would end in the text of
    // version 0.
    MakeConnectionDefNames();
    WaitTextBackup = QStringLiteral("正在备份数据，请稍候......");
    AppName = QStringLiteral("Quorvane费用报销管理软件");
    ItemQuerySource =
        QStringLiteral("(aa_goods a left join aa_goodstype b on a.goodstypeid=b.goodstypeid)");
    ItemQueryFields = QStringLiteral("a.*,b.levelcode,b.name as by_goodstype");
}

QString AppPath(const QString &relative)
{
    // Needs SetStartupValues first: with an empty AppFolder the result would start at the root of
    // the file system.
    return AppFolder + QLatin1Char('/') + relative;
}
