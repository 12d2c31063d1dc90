#pragma once
// The data module: the one shared object of the program. At creation it does the start-up
// house-keeping (work folders emptied, a stale updater removed, update addresses set), registers
// the connection definitions of the three data files and reads the backup settings. It holds the
// memory tables that windows fill and read in turn, the shared grid styles, the backup settings
// and the working values of the deliveries. Its widgets (image lists) live in
// data/ui/SharedComponents.h.

#include "common/MemTable.h"
#include "data/BackupSettings.h"
#include "data/SharedGridStyles.h"

#include <QDateTime>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>

// The scratch folders in the program folder, the user's own (ScratchFolder,
// common/PrivateFiles.h), emptied at every start.
inline const QStringList WorkFolders = {"T_Zip",   "T_Img", "T_Video",
                                        "T_Paste", "T_Act", "T_Camera"};
// The file name of the updater in the program folder.
inline const QString UpdaterFileName = QStringLiteral("QvnUpgrader");

class DataModule
{
  public:
    // Sets TheDataModule first and empties it again when a step fails (the exception goes on).
    DataModule();
    ~DataModule();
    DataModule(const DataModule &) = delete;
    DataModule &operator=(const DataModule &) = delete;

    // Registers the three connection definitions anew.
    void DefineConnectionPool();
    // Removes the definitions, so that no connection opens until DefineConnectionPool runs
    // again (the main window's destruction).
    void CloseConnectionPool();

    // Reads the backup and delivery settings from config.ini again (after the settings form
    // saved); may move the stored next backup time forward.
    void ReadBackupSettings();
    // A copy of the backup settings, taken under the module's lock: workers take one copy when
    // they start.
    BackupSettings backupSettings() const;
    // Changes the settings under the module's lock (verification copies, new tokens).
    void updateBackupSettings(const std::function<void(BackupSettings &)> &change);

    // The shared styles with the current font sizes, slot by slot, for one grid view.
    GridViewStyles BindSharedGridStyles();

    // The navigation page's version reminder filled in (see data/NewVersionNotice.h).
    QString NewVersionNotice(int VersionCheckResult, const QString &pageText) const;

    // Font sizes of grid headers and cells; 9 until the function settings are loaded.
    int GridHeaderFontSize = 9;
    int GridContentFontSize = 9;

    // The files the next delivery sends: three entries per file (empty, local path, name).
    QStringList DeliveryFileList;

    // The program's registration with the cloud drive; never logged.
    QString CloudAppId;
    QString CloudApiKey;
    QString CloudSecretKey;

    // Memory tables that windows fill and read in turn.
    MemTable GridColumnTable;   // the column set of the grid being built
    MemTable LabelCaptionTable; // the label captions of the window being opened
    MemTable CategoryTreeTable; // the rows of the item-category tree
    MemTable PrintStyleTable;   // print-style rows of pr_printcfg
    MemTable PrintBillHeaders;  // header rows (ss_sale) of the bills being printed
    MemTable PrintBillLines;    // line rows (ss_saledetail) of the bills being printed
    MemTable CompanyInfoTable;  // company-information rows of xt_userinfo

    SharedGridStylesT SharedGridStyles;

    // Working values of the cloud-drive upload.
    int CloudBlockIndex = 0;
    int CloudBlockCount = 0;
    int CloudFileNumber = 0;
    qint64 CloudFileSize = 0;
    qint64 CloudUploadedBytes = 0;
    qint64 CloudBlockSize = 0;
    QString CloudRemotePath;
    QString CloudUploadId;
    QString CloudBlockMd5;
    QString CloudFilePath;
    // Working values of the FTP delivery; sizes in 64 bits, so archives above 2 GiB count right.
    qint64 FtpUploadedBytes = 0;
    QString FtpFilePath;
    int FtpFileNumber = 0;
    qint64 FtpFileSize = 0;
    int FtpPieceCount = 0;
    int FtpPieceIndex = 0;
    qint64 FtpPieceSize = 0;
    // The manual backup handed to its worker.
    QString ManualBackupPath;
    QDateTime ManualBackupTime;
    // The print-output export request of the bill query: the grid and view frozen meanwhile
    // (guarded, as the window may close), the rows exported, their key field and page number.
    QPointer<QObject> PrintExportGrid;
    QPointer<QObject> PrintExportView;
    MemTable *PrintExportDataSet = nullptr;
    QString PrintExportKeyField;
    int PrintExportPageNumber = 0;

  private:
    void removeStaleUpdater();
    void emptyWorkFolders();
    void setUpdateAddresses();

    mutable QMutex settingsMutex_;
    BackupSettings backupSettings_;
};

// The data module of the process; set while it exists.
extern DataModule *TheDataModule;

// File names of the three data files for the current version.
QString DataFileName();
QString GridConfigFileName();
QString UpdateConfigFileName();
