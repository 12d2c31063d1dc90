/*
 * Tries out one delivery channel with the values now in the settings window. The channel's boxes
 * are first copied into the data module on the calling thread; a background thread then runs the
 * delivery in VerifyMode and posts the answer back to the window. An empty answer stands for
 * success, any other text is shown as it is.
 */
#include "backup/ui/ChannelVerification.h"

#include "backup/BackupRun.h"
#include "backup/BackupSettingsForm.h"
#include "backup/delivery/DeliveryChannels.h"
#include "backup/delivery/DeliveryCommon.h"
#include "backup/ui/BackupSettingsDialog.h"
#include "common/Closures.h"
#include "common/ui/BusyState.h"
#include "common/ui/MessageBoxes.h"
#include "data/DataModule.h"

#include <QPointer>

namespace
{

const QString VerifyingText = QStringLiteral("正在验证，请稍候......");

// Text that is no whole number gives 0; verifyChannel() has corrected the port box before it gets
// here.
int portOf(const QLineEdit *edit)
{
    return StrictWholeNumber(edit->text()).value_or(0);
}

// The channel's boxes into the data module; the cloud drive's stored access token is dropped
// by the channel itself, so that the authorisation code is exchanged.
void copyChannelValues(const BackupSettingsDialog &d, DeliveryChannel channel)
{
    // Only the chosen channel's fields are written; those of the other two keep their values.
    TheDataModule->updateBackupSettings([&](BackupSettings &s) {
        switch (channel) {
        case DeliveryChannel::Mail:
            s.MailDelivery = d.mailBox->isChecked() ? 1 : 0;
            s.MailHost = d.mailHostEdit->text();
            s.MailPort = portOf(d.mailPortEdit);
            s.MailUserName = d.mailUserEdit->text();
            s.MailPassword = d.mailPasswordEdit->text();
            s.MailRecipient = d.mailRecipientEdit->text();
            break;
        case DeliveryChannel::Ftp:
            s.FtpDelivery = d.ftpBox->isChecked() ? 1 : 0;
            s.FtpHost = d.ftpHostEdit->text();
            s.FtpPort = portOf(d.ftpPortEdit);
            s.FtpUserName = d.ftpUserEdit->text();
            s.FtpPassword = d.ftpPasswordEdit->text();
            s.FtpFolder = d.ftpFolderEdit->text();
            break;
        case DeliveryChannel::CloudDrive:
            s.CloudDelivery = d.cloudBox->isChecked() ? 1 : 0;
            s.CloudAuthCode = d.cloudCodeEdit->text();
            s.CloudFolder = d.cloudFolderEdit->text();
            break;
        }
    });
}

QString runChannel(DeliveryChannel channel)
{
    // Keeps the verification apart from other work under the same mutex. It is taken on the
    // worker, so a wait does not freeze the window.
    std::lock_guard<std::mutex> lock(BackupWorkMutex());
    switch (channel) {
    case DeliveryChannel::Mail:
        return DeliverByMail(VerifyMode);
    case DeliveryChannel::Ftp:
        return DeliverToFtp(VerifyMode);
    case DeliveryChannel::CloudDrive:
        return DeliverToCloudDrive(VerifyMode);
    }
    return QString();
}

} // namespace

void StartChannelVerification(BackupSettingsDialog *dialog, DeliveryChannel channel)
{
    if (!TheDataModule)
        return;
    // The copy must come before the thread starts: the delivery functions are handed only
    // VerifyMode, and the worker must not read the boxes.
    copyChannelValues(*dialog, channel);
    QPointer<BackupSettingsDialog> self(dialog);
    ShowBusyState(dialog, true, VerifyingText);
    StartBackgroundThread([self, channel] {
        QString answer;
        try {
            answer = runChannel(channel);
        } catch (const std::exception &e) {
            answer = QStringLiteral("验证失败！详细信息：") + QString::fromUtf8(e.what());
        }
        RunOnMainThread([&] {
            // The window may have been destroyed during the run; then the answer is dropped.
            if (!self)
                return;
            ShowBusyState(self, false, QString());
            ShowHint(self, answer.isEmpty() ? QStringLiteral("验证成功！") : answer);
        });
    });
}
