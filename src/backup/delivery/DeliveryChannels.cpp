/*
 * Binds the mail, FTP and cloud-drive channels to the global data module. Each entry point first
 * checks that the module exists, then hands its settings and delivery list to the channel's own
 * routine and passes the resulting text back. Only the cloud drive also writes settings, because
 * its tokens can change during a run.
 */
#include "backup/delivery/DeliveryChannels.h"

#include "backup/delivery/CloudDriveDelivery.h"
#include "backup/delivery/DeliveryCommon.h"
#include "backup/delivery/FtpDelivery.h"
#include "backup/delivery/MailDelivery.h"
#include "common/Globals.h"
#include "data/DataModule.h"

namespace
{

const QString NoDataModule = QStringLiteral("数据模块未创建，无法发送备份！");

QString configPath()
{
    return AppPath(QStringLiteral("config.ini"));
}

} // namespace

QString DeliverByMail(int mode)
{
    if (!TheDataModule)
        return NoDataModule;
    return SendBackupMail(TheDataModule->backupSettings(), TheDataModule->DeliveryFileList, mode,
                          ReadMailTransport(configPath()));
}

QString DeliverToFtp(int mode)
{
    if (!TheDataModule)
        return NoDataModule;
    return UploadToFtp(TheDataModule->backupSettings(), TheDataModule->DeliveryFileList, mode);
}

QString DeliverToCloudDrive(int mode)
{
    if (!TheDataModule)
        return NoDataModule;
    // Cleared before the settings are read into the context below, so the verification starts
    // without the old token.
    if (mode == VerifyMode)
        TheDataModule->updateBackupSettings([](BackupSettings &s) { s.CloudAccessToken.clear(); });
    CloudDriveContext context;
    context.settings = TheDataModule->backupSettings();
    context.app = {TheDataModule->CloudAppId, TheDataModule->CloudApiKey,
                   TheDataModule->CloudSecretKey};
    context.endpoints = ReadCloudDriveEndpoints(configPath());
    context.iniPath = configPath();
    const QString result = UploadToCloudDrive(context, TheDataModule->DeliveryFileList, mode);
    const BackupSettings &after = context.settings;
    // Runs whatever the result was, so tokens renewed before a later failure are still kept. Only
    // the four token fields are copied.
    TheDataModule->updateBackupSettings([&after](BackupSettings &s) {
        s.CloudAccessToken = after.CloudAccessToken;
        s.CloudRefreshToken = after.CloudRefreshToken;
        s.CloudTokenExpiresIn = after.CloudTokenExpiresIn;
        s.CloudTokenTime = after.CloudTokenTime;
    });
    return result;
}
