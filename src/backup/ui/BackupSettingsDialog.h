#pragma once
// 备份配置: backup on exit, print styles, the local backup folder, the retention period and the
// three delivery channels, read from and saved into config.ini. The save runs on a worker under
// the window's busy state; after "设置成功！" the window closes with SettingsSaved set.

#include <QCheckBox>
#include <QDateTimeEdit>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "backup/BackupSettingsForm.h"
#include "backup/ui/ChannelVerification.h"

class BackupSettingsDialog : public QDialog
{
    Q_OBJECT
  public:
    explicit BackupSettingsDialog(QWidget *parent = nullptr);
    ~BackupSettingsDialog() override;

    // 1 after a successful save: the opener has the data module read the settings again.
    int SettingsSaved = 0;

    // Checks and corrects the values as "保存(&S)" does and starts the save; false when a check
    // refused a value (its message shown, the focus in its box).
    bool save();
    // Sets the local backup folder as the folder picker does, with its checks.
    void chooseBackupFolder(const QString &folder);
    // True while a save runs.
    bool saving() const { return saving_; }
    // A verify button: the channel's port put right and its boxes checked, the question asked,
    // and on yes the channel run with the values in the boxes.
    void verifyChannel(DeliveryChannel channel);

    QCheckBox *backupOnExitBox, *scheduledBackupBox, *databaseJobBox, *printStylesBox;
    QLineEdit *intervalEdit;
    QDateTimeEdit *backupTimeEdit;
    QLineEdit *backupFolderEdit, *retentionEdit;
    QCheckBox *mailBox;
    QLineEdit *mailHostEdit, *mailPortEdit, *mailUserEdit, *mailPasswordEdit, *mailRecipientEdit;
    QCheckBox *ftpBox;
    QLineEdit *ftpHostEdit, *ftpPortEdit, *ftpUserEdit, *ftpPasswordEdit, *ftpFolderEdit;
    QCheckBox *cloudBox;
    QLineEdit *cloudCodeEdit, *cloudFolderEdit;
    QPushButton *saveButton, *closeButton, *verifyMailButton, *verifyFtpButton, *verifyCloudButton;
    QPushButton *chooseFolderButton;

    void setVisible(bool visible) override;

  protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void reject() override;

  private:
    void build();
    QWidget *buildChannels();
    void load();
    BackupSettingsForm formValues() const;
    bool refuse(QWidget *box, const QString &message);
    struct RequiredBox {
        QLineEdit *box;
        QString message;
    };
    QList<RequiredBox> requiredBoxes(DeliveryChannel channel) const;
    bool checkRequired(DeliveryChannel channel);
    void correctPort(DeliveryChannel channel);
    bool checkValues();
    void pickBackupFolder();
    void chainEnterKeys();
    void saveFinished(const QString &result);

    QString storedNextDate_;
    QSet<QString> unreadableSecrets_; // as loaded: see BackupSettingsForm
    bool loaded_ = false;
    bool saving_ = false;
};
