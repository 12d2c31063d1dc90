/*
 * Brings up the process-wide data module and serves its settings. The constructor publishes the
 * object through Clt_DM1, clears old work files, forms the update addresses, registers the
 * connection definitions and then reads config.ini. The backup settings are guarded by a mutex and
 * handed out as copies.
 */
#include "data/Clt_DM2.h"

#include "common/Folders.h"
#include "common/Globals.h"
#include "data/Connections.h"
#include "data/NewVersionNotice.h"

#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>

TClt_DM1 *Clt_DM1 = nullptr;

// The version is part of the name, so each version opens its own files: version text 7 gives
// TP_datacfg7.db.
QString DataFileName() { return "TP_datacfg" + VersionText() + ".db"; }
QString GridConfigFileName() { return "TP_gridcfg" + VersionText() + ".db"; }
QString UpdateConfigFileName() { return "TP_updatecfg" + VersionText() + ".db"; }


TClt_DM1::TClt_DM1()
{
    Clt_DM1 = this;
    try {
        SharedGridStyles = MakeSharedGridStyles();
        ExitConfirmRequired = true;
        removeStaleUpdater();
        emptyWorkFolders();
        UpdateSerial = 14;
        setUpdateAddresses();
        DefineConnectionPool();
        DeliveryFileList.clear();
        ReadBackupSettings();
        const CloudAppIdentifiers cloud = ReadCloudAppIdentifiers(AppPath("config.ini"));
        CloudAppId = cloud.AppId;
        CloudApiKey = cloud.ApiKey;
        CloudSecretKey = cloud.SecretKey;
    } catch (...) {
        // A constructor that throws gets no destructor call, so the pointer has to be withdrawn
        // here or it would dangle.
        Clt_DM1 = nullptr;
        throw;
    }
}

TClt_DM1::~TClt_DM1()
{
    // Leaves the pointer alone when it refers to another instance.
    if (Clt_DM1 == this)
        Clt_DM1 = nullptr;
}

void TClt_DM1::removeStaleUpdater()
{
    UpdaterFilePath = AppPath(UpdaterFileName);
    const QFileInfo updater(UpdaterFilePath);
    if (updater.exists() && !updater.isDir())
        QFile::remove(UpdaterFilePath); // one that cannot be removed stays
}

void TClt_DM1::emptyWorkFolders()
{
    for (const QString &name : WorkFolders) {
        const QString folder = AppPath(name);
        if (QFileInfo(folder).isDir())
            EmptyFolder(folder);
    }
}

void TClt_DM1::setUpdateAddresses()
{
    const QString base = MakerSiteAddress + "/down/upload/soft/x86/";
    UpdaterDownloadUrl = base + VersionText() + "/c/cltupdate.exe";
    UpdateInfoUrl = base + VersionText() + "/c/clt.ini";
}

void TClt_DM1::DefineConnectionPool()
{
    // Clearing first lets this be called repeatedly without piling up definitions.
    ClearConnectionDefs();
    const QString driver = QStringLiteral("QSQLITE");
    AddPooledConnectionDef(driver, DataFileName(), QString(), DataConnectionDefName);
    AddPooledConnectionDef(driver, GridConfigFileName(), QString(), GridConfigConnectionDefName);
    AddPooledConnectionDef(driver, UpdateConfigFileName(), QString(), UpdateConnectionDefName);
}

void TClt_DM1::CloseConnectionPool()
{
    ClearConnectionDefs();
}

void TClt_DM1::ReadBackupSettings()
{
    // The file is read into a copy with the mutex released, so other threads do not wait for the
    // disk, and a throw leaves the stored settings as they were.
    BackupSettings settings = backupSettings();
    ReadBackupSettingsFile(AppPath("config.ini"), settings);
    QMutexLocker lock(&settingsMutex_);
    backupSettings_ = settings;
}

BackupSettings TClt_DM1::backupSettings() const
{
    QMutexLocker lock(&settingsMutex_);
    return backupSettings_;
}

// The change runs under the mutex and must not call backupSettings(), which takes the same one.
void TClt_DM1::updateBackupSettings(const std::function<void(BackupSettings &)> &change)
{
    QMutexLocker lock(&settingsMutex_);
    change(backupSettings_);
}

GridViewStyles TClt_DM1::BindSharedGridStyles()
{
    return BindGridStyles(SharedGridStyles, GridHeaderFontSize, GridContentFontSize);
}

QString TClt_DM1::NewVersionNotice(int VersionCheckResult, const QString &pageText) const
{
    // The leading :: selects the free function; without it the method would call itself endlessly.
    return ::NewVersionNotice(VersionCheckResult, pageText);
}
