#pragma once
// The three verify buttons of the backup settings window: the channel's values are copied from
// the window's boxes into the data module's settings (not saved to config.ini), and the channel
// runs in its verification mode on a worker under the busy state; its answer, or "验证成功！",
// is shown.

class BackupSettingsDialog;

enum class DeliveryChannel { Mail, Ftp, CloudDrive };

void StartChannelVerification(BackupSettingsDialog *dialog, DeliveryChannel channel);
