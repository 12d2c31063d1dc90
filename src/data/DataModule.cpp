/*
 * Builds the process-wide data module and keeps its backup settings. The constructor publishes the
 * object, clears leftovers of earlier runs, then registers the connection definitions and reads
 * config.ini. Afterwards the settings are shared between threads through one mutex: readers take
 * copies, and writers replace or change the stored value under the lock.
 */
#include "data/DataModule.h"

#include "common/Folders.h"
#include "common/Globals.h"
#include "data/Connections.h"
#include "data/NewVersionNotice.h"

#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>

DataModule *TheDataModule = nullptr;

// The version is part of the name, so each version text has its own file: "7" would give
// TP_datacfg7.db.
QString DataFileName()
{
    return "TP_datacfg" + VersionText() + ".db";
}
QString GridConfigFileName()
{
    return "TP_gridcfg" + VersionText() + ".db";
}
QString UpdateConfigFileName()
{
    return "TP_updatecfg" + VersionText() + ".db";
}

DataModule::DataModule()
{
    TheDataModule = this;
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
        // C++ runs no destructor for an object whose constructor throws, so the pointer must be
        // cleared here or it would dangle.
        TheDataModule = nullptr;
        throw;
    }
}

DataModule::~DataModule()
{
    // Destroying an older module leaves the pointer alone once a newer one has taken it over.
    if (TheDataModule == this)
        TheDataModule = nullptr;
}

void DataModule::removeStaleUpdater()
{
    UpdaterFilePath = AppPath(UpdaterFileName);
    const QFileInfo updater(UpdaterFilePath);
    if (updater.exists() && !updater.isDir())
        QFile::remove(UpdaterFilePath); // one that cannot be removed stays
}

void DataModule::emptyWorkFolders()
{
    // The user's own scratch folders: a link or another user's folder under the name stays as
    // it is, and what it names is never looked into.
    for (const QString &name : WorkFolders)
        EmptyScratchFolders(name);
}

void DataModule::setUpdateAddresses()
{
    const QString base = MakerSiteAddress + "/down/upload/soft/x86/";
    UpdaterDownloadUrl = base + VersionText() + "/c/cltupdate.exe";
    UpdateInfoUrl = base + VersionText() + "/c/clt.ini";
}

void DataModule::DefineConnectionPool()
{
    ClearConnectionDefs();
    const QString driver = QStringLiteral("QSQLITE");
    AddPooledConnectionDef(driver, DataFileName(), QString(), DataConnectionDefName);
    AddPooledConnectionDef(driver, GridConfigFileName(), QString(), GridConfigConnectionDefName);
    AddPooledConnectionDef(driver, UpdateConfigFileName(), QString(), UpdateConnectionDefName);
}

void DataModule::CloseConnectionPool()
{
    ClearConnectionDefs();
}

void DataModule::ReadBackupSettings()
{
    // backupSettings() takes the mutex itself, and QMutex is not recursive, so this call must come
    // before the lock below. The file is read unlocked, so other threads do not wait for the disk.
    BackupSettings settings = backupSettings();
    ReadBackupSettingsFile(AppPath("config.ini"), settings);
    QMutexLocker lock(&settingsMutex_);
    backupSettings_ = settings;
}

BackupSettings DataModule::backupSettings() const
{
    QMutexLocker lock(&settingsMutex_);
    return backupSettings_;
}

void DataModule::updateBackupSettings(const std::function<void(BackupSettings &)> &change)
{
    QMutexLocker lock(&settingsMutex_);
    // Runs with the mutex held: a callback that calls backupSettings() or ReadBackupSettings()
    // would deadlock.
    change(backupSettings_);
}

GridViewStyles DataModule::BindSharedGridStyles()
{
    return BindGridStyles(SharedGridStyles, GridHeaderFontSize, GridContentFontSize);
}

QString DataModule::NewVersionNotice(int VersionCheckResult, const QString &pageText) const
{
    // The leading :: picks the free function; without it this method would call itself endlessly.
    return ::NewVersionNotice(VersionCheckResult, pageText);
}
