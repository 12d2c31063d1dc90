/*
 * Lets the operator edit the backup settings kept in config.ini and try out a delivery channel
 * before saving. build() creates and wires the boxes, the first show fills them through load(),
 * and formValues() collects them again once save() has passed its checks. The writing runs on a
 * background thread that works on a copy of the values and reports back to saveFinished(). The
 * saving_ flag ties this together: while it is set, a second save is refused and requests to close
 * the window are ignored. Verification uses the same port correction and required-box checks as
 * saving, then hands over to StartChannelVerification.
 */
#include "backup/ui/BackupSettingsDialog.h"
#include "backup/ui/BackupFileDialogs.h"

#include "backup/BackupSettingsForm.h"
#include "backup/ui/ChannelVerification.h"
#include "common/AppException.h"
#include "common/Clock.h"
#include "common/Closures.h"
#include "common/Globals.h"
#include "common/ui/BusyState.h"
#include "common/ui/FormRoutines.h"
#include "common/ui/MessageBoxes.h"
#include "data/DataModule.h"
#include "grids/ui/FileDialogs.h"

#include <QCloseEvent>
#include <QDesktopServices>
#include <QGridLayout>
#include <QPointer>
#include <QUrl>
#include <QVBoxLayout>

namespace
{

QLabel *fieldLabel(const QString &text)
{
    auto *label = new QLabel(text);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

QCheckBox *boldBox(const QString &text)
{
    auto *box = new QCheckBox(text);
    QFont f = box->font();
    f.setBold(true);
    box->setFont(f);
    return box;
}

// The href "#" leads nowhere: it only makes Qt emit linkActivated, which runs open. The text is
// escaped because the label renders rich text, so a "<" in it shows as a character instead of
// starting a tag. The label is also the context of the connection, so the copied closure goes away
// with it.
QLabel *linkLabel(const QString &text, const QString &hint, const std::function<void()> &open)
{
    auto *label = new QLabel(QStringLiteral("<a href=\"#\">%1</a>").arg(text.toHtmlEscaped()));
    label->setToolTip(hint);
    label->setCursor(Qt::PointingHandCursor);
    QObject::connect(label, &QLabel::linkActivated, label, [open] { open(); });
    return label;
}

// Only the display is masked; text() still returns what was typed, which load(), formValues() and
// the empty checks rely on.
QLineEdit *maskedEdit()
{
    auto *edit = new QLineEdit;
    edit->setEchoMode(QLineEdit::Password);
    return edit;
}

// The cloud drive's authorisation page, where the operator gets the code for the box beside
// "获取授权码：".
void openCloudAuthorisationPage()
{
    // The API key and the app id in the address come from the data module, so without one the link
    // does nothing.
    if (!TheDataModule)
        return;
    const QString host = QStringLiteral("https://openapi.baidu.com");
    QDesktopServices::openUrl(QUrl(host +
                                   QStringLiteral("/oauth/2.0/authorize?response_type=code"
                                                  "&client_id=") +
                                   TheDataModule->CloudApiKey +
                                   QStringLiteral("&redirect_uri=oob&scope=basic,netdisk"
                                                  "&device_id=") +
                                   TheDataModule->CloudAppId));
}

} // namespace

BackupSettingsDialog::BackupSettingsDialog(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("备份配置"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowCloseButtonHint);
    build();
    setFixedSize(494, 641);
}

// Qt deletes the child widgets in the base class destructor, when the members of this class are
// already gone. The editingFinished closures capture this, so a late one would work on a
// half-destroyed window.
BackupSettingsDialog::~BackupSettingsDialog()
{
    // The boxes lose the focus while they are destroyed: their handlers must not run then.
    DisconnectChildrenFrom(this);
}

// The order matters: buildChannels() creates the port boxes that are connected further down, and
// chainEnterKeys() comes last because it needs the channel boxes and the save button to exist.
void BackupSettingsDialog::build()
{
    auto *grid = new QGridLayout;
    // The last widget or layout placed on a line advances row with row++; the ones before it on
    // the same line use row unchanged.
    int row = 0;
    auto *kindLabel = new QLabel(QStringLiteral("备份方式："));
    QFont bold = kindLabel->font();
    bold.setBold(true);
    kindLabel->setFont(bold);
    grid->addWidget(kindLabel, row++, 0, 1, 4);

    backupOnExitBox = new QCheckBox(QStringLiteral("退出备份"));
    scheduledBackupBox = new QCheckBox(QStringLiteral("软件定时备份"));
    databaseJobBox = new QCheckBox(QStringLiteral("数据库定时备份"));
    printStylesBox = new QCheckBox(QStringLiteral("含打印样式"));
    // The two hidden boxes still take part: load() sets them, formValues() passes them on, and
    // checkValues() counts a ticked one as a backup kind.
    scheduledBackupBox->setVisible(false);
    scheduledBackupBox->setEnabled(false);
    databaseJobBox->setVisible(false);
    auto *kinds = new QHBoxLayout;
    for (QCheckBox *b : {backupOnExitBox, scheduledBackupBox, databaseJobBox, printStylesBox})
        kinds->addWidget(b);
    kinds->addStretch();
    grid->addLayout(kinds, row++, 0, 1, 4);

    // The schedule is kept but not offered: shown greyed.
    intervalEdit = new QLineEdit;
    backupTimeEdit = new QDateTimeEdit;
    backupTimeEdit->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    backupTimeEdit->setToolTip(QStringLiteral("*每天什么时间数据自动备份到服务器电脑上"));
    auto *schedule = new QHBoxLayout;
    schedule->addWidget(new QLabel(QStringLiteral("备份时间：每")));
    schedule->addWidget(intervalEdit);
    schedule->addWidget(new QLabel(QStringLiteral("天的")));
    schedule->addWidget(backupTimeEdit);
    schedule->addWidget(new QLabel(QStringLiteral("进行备份")));
    auto *scheduleBox = new QWidget;
    scheduleBox->setLayout(schedule);
    scheduleBox->setEnabled(false);
    grid->addWidget(scheduleBox, row++, 0, 1, 4);

    backupFolderEdit = new QLineEdit;
    // Nothing can be typed here, so the path comes from load() or from chooseBackupFolder(), which
    // checks it and adds the closing slash.
    backupFolderEdit->setReadOnly(true);
    backupFolderEdit->setPlaceholderText(QStringLiteral("*本机电脑路径"));
    backupFolderEdit->setToolTip(QStringLiteral("*本机电脑路径"));
    chooseFolderButton = new QPushButton(QStringLiteral("…"));
    chooseFolderButton->setAutoDefault(false);
    connect(chooseFolderButton, &QPushButton::clicked, this, [this] { pickBackupFolder(); });
    grid->addWidget(fieldLabel(QStringLiteral("本地备份路径：")), row, 0);
    grid->addWidget(backupFolderEdit, row, 1, 1, 2);
    grid->addWidget(chooseFolderButton, row++, 3);

    retentionEdit = new QLineEdit;
    grid->addWidget(fieldLabel(QStringLiteral("保留最近：")), row, 0);
    grid->addWidget(retentionEdit, row, 1);
    grid->addWidget(new QLabel(QStringLiteral("天备份数据")), row++, 2);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(buildChannels());
    layout->addStretch();

    saveButton = new QPushButton(QStringLiteral("保存(&S)"));
    closeButton = new QPushButton(QStringLiteral("退出(&C)"));
    // In a QDialog a push button is auto-default, so Enter in a text box would press one. It is
    // switched off here and on the other buttons, because Enter moves the focus to the next box
    // instead.
    for (QPushButton *b : {saveButton, closeButton})
        b->setAutoDefault(false);
    connect(saveButton, &QPushButton::clicked, this, [this] { save(); });
    // close() goes through closeEvent(), so this button has no effect while a save runs.
    connect(closeButton, &QPushButton::clicked, this, &QDialog::close);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(saveButton);
    buttons->addStretch();
    buttons->addWidget(closeButton);
    buttons->addStretch();
    layout->addLayout(buttons);

    auto *foot = new QHBoxLayout;
    foot->addWidget(
        linkLabel(MakerNoticeShort, QString(), [this] { ShowHint(this, MakerNoticeLong); }));
    foot->addStretch();
    foot->addWidget(linkLabel(MakerSiteAddress, QStringLiteral("点击打开官方网站"),
                              [] { QDesktopServices::openUrl(QUrl(MakerSiteAddress)); }));
    layout->addLayout(foot);

    // These four corrections run as soon as a box is left. checkValues() repeats them, since
    // save() can be called while the focus is still in a box.
    connect(intervalEdit, &QLineEdit::editingFinished, this,
            [this] { intervalEdit->setText(CorrectNumberText(intervalEdit->text(), 2, 1)); });
    connect(retentionEdit, &QLineEdit::editingFinished, this,
            [this] { retentionEdit->setText(CorrectNumberText(retentionEdit->text(), 0, 0)); });
    connect(mailPortEdit, &QLineEdit::editingFinished, this,
            [this] { correctPort(DeliveryChannel::Mail); });
    connect(ftpPortEdit, &QLineEdit::editingFinished, this,
            [this] { correctPort(DeliveryChannel::Ftp); });
    chainEnterKeys();
}

// Returns a widget without a parent; adding it to the window's layout in build() gives it one, and
// with it an owner. Columns 0 to 3 hold labels and boxes, column 4 the "？" help links.
QWidget *BackupSettingsDialog::buildChannels()
{
    auto *box = new QWidget;
    auto *grid = new QGridLayout(box);
    grid->setContentsMargins(0, 0, 0, 0);
    int row = 0;
    // The inner closure copies channel because it lives as long as the button, long after this
    // function has returned.
    auto verifyButton = [this](const QString &text, DeliveryChannel channel) {
        auto *b = new QPushButton(text);
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, [this, channel] { verifyChannel(channel); });
        return b;
    };
    mailBox = boldBox(QStringLiteral("备份后发到邮箱"));
    verifyMailButton = verifyButton(QStringLiteral("验证发件邮箱"), DeliveryChannel::Mail);
    grid->addWidget(mailBox, row, 0, 1, 2);
    grid->addWidget(verifyMailButton, row++, 2, 1, 2);
    mailHostEdit = new QLineEdit;
    mailPortEdit = new QLineEdit;
    grid->addWidget(fieldLabel(QStringLiteral("邮件服务器：")), row, 0);
    grid->addWidget(mailHostEdit, row, 1);
    grid->addWidget(fieldLabel(QStringLiteral("端口号：")), row, 2);
    grid->addWidget(mailPortEdit, row++, 3);
    mailUserEdit = new QLineEdit;
    mailPasswordEdit = maskedEdit();
    mailRecipientEdit = new QLineEdit;
    const QString smtpHelp = MakerSiteAddress + QStringLiteral("/help/smtp-code.html");
    const QString folderHelp = MakerSiteAddress + QStringLiteral("/help/netdisk-folder.html");
    // The list copies the pointers, so the three boxes have to be created before it.
    const QList<QPair<QString, QLineEdit *>> mailRows = {
        {QStringLiteral("发件邮箱："), mailUserEdit},
        {QStringLiteral("授权码/密码："), mailPasswordEdit},
        {QStringLiteral("收件邮箱："), mailRecipientEdit}};
    for (const auto &[label, edit] : mailRows) {
        grid->addWidget(fieldLabel(label), row, 0);
        grid->addWidget(edit, row, 1, 1, 3);
        // The help link belongs on the password's line, so row is advanced only after this test
        // and not in the addWidget call, as the ftp rows do.
        if (edit == mailPasswordEdit)
            grid->addWidget(linkLabel(QStringLiteral("？"),
                                      QStringLiteral("点击查看如何获取QQ邮箱SMTP授权码"),
                                      [smtpHelp] { QDesktopServices::openUrl(QUrl(smtpHelp)); }),
                            row, 4);
        ++row;
    }

    ftpBox = boldBox(QStringLiteral("备份后发到ftp服务器"));
    verifyFtpButton = verifyButton(QStringLiteral("验证ftp服务器"), DeliveryChannel::Ftp);
    grid->addWidget(ftpBox, row, 0, 1, 2);
    grid->addWidget(verifyFtpButton, row++, 2, 1, 2);
    ftpHostEdit = new QLineEdit;
    ftpPortEdit = new QLineEdit;
    grid->addWidget(fieldLabel(QStringLiteral("ftp服务器：")), row, 0);
    grid->addWidget(ftpHostEdit, row, 1);
    grid->addWidget(fieldLabel(QStringLiteral("端口号：")), row, 2);
    grid->addWidget(ftpPortEdit, row++, 3);
    ftpUserEdit = new QLineEdit;
    ftpPasswordEdit = maskedEdit();
    ftpFolderEdit = new QLineEdit;
    ftpFolderEdit->setPlaceholderText(QStringLiteral("完整的ftp目录"));
    const QList<QPair<QString, QLineEdit *>> ftpRows = {
        {QStringLiteral("用户名："), ftpUserEdit},
        {QStringLiteral("密码："), ftpPasswordEdit},
        {QStringLiteral("ftp存放目录："), ftpFolderEdit}};
    for (const auto &[label, edit] : ftpRows) {
        grid->addWidget(fieldLabel(label), row, 0);
        grid->addWidget(edit, row++, 1, 1, 3);
    }

    cloudBox = boldBox(QStringLiteral("备份后发到百度网盘"));
    verifyCloudButton = verifyButton(QStringLiteral("验证百度网盘"), DeliveryChannel::CloudDrive);
    grid->addWidget(cloudBox, row, 0, 1, 2);
    grid->addWidget(verifyCloudButton, row++, 2, 1, 2);
    cloudCodeEdit = maskedEdit();
    cloudCodeEdit->setPlaceholderText(QStringLiteral("请先获取授权码"));
    cloudFolderEdit = new QLineEdit;
    cloudFolderEdit->setPlaceholderText(QStringLiteral("网盘目录"));
    auto *codeLabel = linkLabel(QStringLiteral("获取授权码："), QStringLiteral("点击获取授权码"),
                                openCloudAuthorisationPage);
    // linkLabel() leaves the default alignment; this lines the link up with the captions made by
    // fieldLabel().
    codeLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    grid->addWidget(codeLabel, row, 0);
    grid->addWidget(cloudCodeEdit, row, 1, 1, 3);
    grid->addWidget(linkLabel(QStringLiteral("？"), QStringLiteral("点击获取授权码"),
                              openCloudAuthorisationPage),
                    row++, 4);
    grid->addWidget(fieldLabel(QStringLiteral("网盘存放目录：")), row, 0);
    grid->addWidget(cloudFolderEdit, row, 1, 1, 3);
    grid->addWidget(linkLabel(QStringLiteral("？"), QStringLiteral("点击查看如何设置网盘存放目录"),
                              [folderHelp] { QDesktopServices::openUrl(QUrl(folderHelp)); }),
                    row++, 4);
    return box;
}

// Enter in a box moves the focus to the next entry of the list: 15 entries give 14 connections,
// the last one from the cloud folder to the save button. The interval and time boxes are left out
// because they are disabled.
void BackupSettingsDialog::chainEnterKeys()
{
    const QList<QWidget *> order = {
        backupFolderEdit, retentionEdit,     mailHostEdit,  mailPortEdit,    mailUserEdit,
        mailPasswordEdit, mailRecipientEdit, ftpHostEdit,   ftpPortEdit,     ftpUserEdit,
        ftpPasswordEdit,  ftpFolderEdit,     cloudCodeEdit, cloudFolderEdit, saveButton};
    for (int i = 0; i + 1 < order.size(); ++i) {
        // The cast holds only while every entry except the last is a QLineEdit. The loop stops one
        // short of the end, so the save button is only ever a target; a widget of another type
        // must not be put before it.
        auto *edit = static_cast<QLineEdit *>(order[i]);
        QWidget *next = order[i + 1];
        connect(edit, &QLineEdit::returnPressed, next, [next] { next->setFocus(); });
    }
}

void BackupSettingsDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // The file is read on the first show only. Hiding and showing the window again keeps what the
    // operator has typed.
    if (!loaded_) {
        loaded_ = true;
        load();
    }
}

// A dialog hands its focus box the focus as a tab would, which selects the whole text; the
// backup folder opens with the caret after it instead.
void BackupSettingsDialog::setVisible(bool visible)
{
    // The base call comes first: it delivers the show event, and so the first load(), and hands
    // out the focus. Only then are the loaded text and its selection there to be adjusted.
    QDialog::setVisible(visible);
    if (visible && focusWidget() == backupFolderEdit) {
        backupFolderEdit->deselect();
        backupFolderEdit->setCursorPosition(backupFolderEdit->text().size());
    }
}

// The counterpart of formValues(): a setting added to one has to be added to the other, or a save
// hands on the form's default in place of the loaded value.
void BackupSettingsDialog::load()
{
    const BackupSettingsForm f =
        LoadBackupSettingsForm(AppPath(QStringLiteral("config.ini")), Now(), CompanyNameCopy());
    backupOnExitBox->setChecked(f.backupOnExit);
    scheduledBackupBox->setChecked(f.scheduledBackup);
    databaseJobBox->setChecked(f.databaseJobBackup);
    printStylesBox->setChecked(f.printStyles);
    intervalEdit->setText(f.intervalDays);
    backupTimeEdit->setDateTime(f.backupTime);
    backupFolderEdit->setText(f.backupFolder);
    retentionEdit->setText(f.retentionDays);
    // These two have no box. They are kept as members so that formValues() can return them
    // unchanged with the next save.
    storedNextDate_ = f.storedNextDate;
    unreadableSecrets_ = f.unreadableSecrets;
    mailBox->setChecked(f.mail);
    mailHostEdit->setText(f.mailHost);
    mailPortEdit->setText(f.mailPort);
    mailUserEdit->setText(f.mailUser);
    mailPasswordEdit->setText(f.mailPassword);
    mailRecipientEdit->setText(f.mailRecipient);
    ftpBox->setChecked(f.ftp);
    ftpHostEdit->setText(f.ftpHost);
    ftpPortEdit->setText(f.ftpPort);
    ftpUserEdit->setText(f.ftpUser);
    ftpPasswordEdit->setText(f.ftpPassword);
    ftpFolderEdit->setText(f.ftpFolder);
    cloudBox->setChecked(f.cloud);
    cloudCodeEdit->setText(f.cloudCode);
    cloudFolderEdit->setText(f.cloudFolder);
    // setVisible() places the caret only if this box holds the focus, so the two belong together.
    backupFolderEdit->setFocus();
    backupFolderEdit->setCursorPosition(backupFolderEdit->text().size());
}

// Reads the widgets and therefore belongs on the main thread; save() calls it before the worker
// starts.
BackupSettingsForm BackupSettingsDialog::formValues() const
{
    BackupSettingsForm f;
    f.backupOnExit = backupOnExitBox->isChecked();
    f.scheduledBackup = scheduledBackupBox->isChecked();
    f.databaseJobBackup = databaseJobBox->isChecked();
    f.printStyles = printStylesBox->isChecked();
    f.intervalDays = intervalEdit->text();
    f.backupTime = backupTimeEdit->dateTime();
    f.backupFolder = backupFolderEdit->text();
    f.retentionDays = retentionEdit->text();
    f.storedNextDate = storedNextDate_;
    f.unreadableSecrets = unreadableSecrets_;
    f.mail = mailBox->isChecked();
    f.mailHost = mailHostEdit->text();
    f.mailPort = mailPortEdit->text();
    f.mailUser = mailUserEdit->text();
    f.mailPassword = mailPasswordEdit->text();
    f.mailRecipient = mailRecipientEdit->text();
    f.ftp = ftpBox->isChecked();
    f.ftpHost = ftpHostEdit->text();
    f.ftpPort = ftpPortEdit->text();
    f.ftpUser = ftpUserEdit->text();
    f.ftpPassword = ftpPasswordEdit->text();
    f.ftpFolder = ftpFolderEdit->text();
    f.cloud = cloudBox->isChecked();
    f.cloudCode = cloudCodeEdit->text();
    f.cloudFolder = cloudFolderEdit->text();
    return f;
}

// Always returns false, so that a check can show its message, put the focus in the box at fault
// and fail in a single return statement.
bool BackupSettingsDialog::refuse(QWidget *box, const QString &message)
{
    ShowHint(this, message);
    box->setFocus();
    return false;
}

// The boxes a channel cannot do without, in the order they are tested. A box of blanks passes.
QList<BackupSettingsDialog::RequiredBox>
BackupSettingsDialog::requiredBoxes(DeliveryChannel channel) const
{
    switch (channel) {
    case DeliveryChannel::Mail:
        return {{mailHostEdit, QStringLiteral("邮件服务器不能为空，请重新输入！")},
                {mailUserEdit, QStringLiteral("发件邮箱不能为空，请重新输入！")},
                {mailPasswordEdit, QStringLiteral("授权码/密码不能为空，请重新输入！")},
                {mailRecipientEdit, QStringLiteral("收件邮箱不能为空，请重新输入！")}};
    case DeliveryChannel::Ftp:
        return {{ftpHostEdit, QStringLiteral("ftp服务器不能为空，请重新输入！")},
                {ftpUserEdit, QStringLiteral("用户名不能为空，请重新输入！")},
                {ftpPasswordEdit, QStringLiteral("密码不能为空，请重新输入！")},
                {ftpFolderEdit, QStringLiteral("ftp存放目录不能为空，请重新输入！")}};
    case DeliveryChannel::CloudDrive:
        return {{cloudCodeEdit, QStringLiteral("授权码不能为空，请重新输入！")},
                {cloudFolderEdit, QStringLiteral("百度网盘存放目录不能为空，请重新输入！")}};
    }
    // Not reached for the three channels above; an empty list would mean that nothing is required.
    return {};
}

// Stops at the first empty box, so the operator sees one message at a time. With both the mail
// server and the recipient empty, only the server is reported.
bool BackupSettingsDialog::checkRequired(DeliveryChannel channel)
{
    for (const RequiredBox &required : requiredBoxes(channel))
        if (required.box->text().isEmpty())
            return refuse(required.box, required.message);
    return true;
}

// A port of 1 or less, or no whole number, becomes the channel's default; leading zeros go.
void BackupSettingsDialog::correctPort(DeliveryChannel channel)
{
    // For mail, "1" or "abc" becomes 25 and "0465" becomes 465; for ftp the fallback is 21. The
    // cloud drive has no port box, so for it the call does nothing and callers need not make an
    // exception.
    if (channel == DeliveryChannel::Mail)
        mailPortEdit->setText(CorrectNumberText(mailPortEdit->text(), 2, 25));
    else if (channel == DeliveryChannel::Ftp)
        ftpPortEdit->setText(CorrectNumberText(ftpPortEdit->text(), 2, 21));
}

// A verify button: the port put right, the channel's boxes checked, the question asked; only
// then does the channel run with the values in the boxes.
void BackupSettingsDialog::verifyChannel(DeliveryChannel channel)
{
    // The port is corrected before the check, so the correction stays visible even when an empty
    // box ends the verification. The channel's tick is not asked for: a channel can be tried
    // before it is switched on.
    correctPort(channel);
    if (!checkRequired(channel))
        return;
    const QString question =
        channel == DeliveryChannel::Mail  ? QStringLiteral("是否确定验证发件邮箱？")
        : channel == DeliveryChannel::Ftp ? QStringLiteral("是否确定验证ftp服务器？")
                                          : QStringLiteral("是否确定验证百度网盘？");
    if (AskQuestion(this, question))
        StartChannelVerification(this, channel);
}

// The checks and corrections in the order of the window's rows; the first refusal ends them.
bool BackupSettingsDialog::checkValues()
{
    // The interval box is greyed, but its value is still saved and so is corrected like the
    // others.
    intervalEdit->setText(CorrectNumberText(intervalEdit->text(), 2, 1));
    // A folder is demanded only when some backup kind is ticked. 含打印样式 is no kind of its own and
    // does not count.
    const bool backupKind = backupOnExitBox->isChecked() || scheduledBackupBox->isChecked() ||
                            databaseJobBox->isChecked();
    if (backupKind && backupFolderEdit->text().isEmpty())
        return refuse(backupFolderEdit, QStringLiteral("本地备份路径不能为空，请重新选择！"));
    // A path of exactly 500 characters passes, one of 501 is refused.
    if (backupKind && backupFolderEdit->text().size() > 500)
        return refuse(backupFolderEdit, QStringLiteral("本地备份路径太长，请重新选择！"));
    retentionEdit->setText(CorrectNumberText(retentionEdit->text(), 0, 0));
    const QList<QPair<DeliveryChannel, QCheckBox *>> channels = {
        {DeliveryChannel::Mail, mailBox},
        {DeliveryChannel::Ftp, ftpBox},
        {DeliveryChannel::CloudDrive, cloudBox}};
    // Ports are corrected for unticked channels too, because their values are saved as well; empty
    // boxes matter only for ticked ones. If mail is ticked without a password, the loop ends there
    // and the ftp port is not yet corrected.
    for (const auto &[channel, chosen] : channels) {
        correctPort(channel);
        if (chosen->isChecked() && !checkRequired(channel))
            return false;
    }
    return true;
}

// True means only that the save has started. Its outcome arrives later in saveFinished(), so a
// caller must not take the settings as written on return.
bool BackupSettingsDialog::save()
{
    if (saving_)
        return false; // one save of the window at a time
    if (!checkValues())
        return false;
    // Set only after the checks, so a refused value leaves the window free for another try. From
    // here on saveFinished() is what clears it.
    saving_ = true;
    // The worker gets its own copy of the values, because widgets may be used on the main thread
    // only.
    const BackupSettingsForm values = formValues();
    const QString iniPath = AppPath(QStringLiteral("config.ini"));
    // The pointer turns null if the window is destroyed. It is tested inside the closures run on
    // the main thread, where widgets are destroyed, so the window cannot vanish between the test
    // and the use.
    QPointer<BackupSettingsDialog> self(this);
    StartBackgroundThread([self, values, iniPath] {
        // This closure and the one at the end capture the worker's locals by reference, so they
        // depend on RunOnMainThread returning only after the closure has run.
        RunOnMainThread([&] {
            if (self)
                ShowBusyState(self, true, WaitTextSaving);
        });
        // Stays empty when the write succeeds; saveFinished() takes any other text as the failure
        // message to show.
        QString result;
        try {
            WriteBackupSettingsForm(iniPath, values, Now());
        } catch (const AppException &e) {
            result = QStringLiteral("设置失败！详细信息：") + e.message();
        } catch (const std::exception &e) {
            result = QStringLiteral("设置失败！详细信息：") + QString::fromUtf8(e.what());
        }
        RunOnMainThread([&] {
            if (self)
                self->saveFinished(result);
        });
    });
    return true;
}

// After a failure the window stays open with the values still in the boxes, so that the operator
// can correct them and save again.
void BackupSettingsDialog::saveFinished(const QString &result)
{
    ShowBusyState(this, false, QString());
    // This has to come before close(), since closeEvent() ignores the request while the flag is
    // set.
    saving_ = false;
    if (!result.isEmpty()) {
        ShowHint(this, result);
        return;
    }
    ShowHint(this, QStringLiteral("设置成功！"));
    SettingsSaved = 1;
    close();
}

// A refused folder leaves the previous one in the box.
void BackupSettingsDialog::chooseBackupFolder(const QString &folder)
{
    if (folder.isEmpty()) {
        ShowHint(this, QStringLiteral("本地备份路径不能为空，请重新选择！"));
        return;
    }
    if (folder.size() > 500) {
        ShowHint(this, QStringLiteral("本地备份路径太长，请重新选择！"));
        return;
    }
    // The stored path always ends in a slash: "D:/backup" becomes "D:/backup/", while "D:/" stays
    // as it is.
    backupFolderEdit->setText(folder.endsWith('/') ? folder : folder + '/');
    backupFolderEdit->setFocus();
    backupFolderEdit->setCursorPosition(backupFolderEdit->text().size());
}

void BackupSettingsDialog::pickBackupFolder()
{
    ProgramFileDialog dialog(this, FileDialogKind::Folder, QStringLiteral("请选择本地备份路径："));
    UseChineseFileDialogTexts(dialog, QStringLiteral("选择"));
    // A cancelled picker passes an empty string, which brings up the empty-path message and keeps
    // the folder shown so far.
    chooseBackupFolder(dialog.choose() ? dialog.chosenPath() : QString());
}

void BackupSettingsDialog::closeEvent(QCloseEvent *event)
{
    if (saving_) {
        event->ignore(); // the save's worker still uses the window
        return;
    }
    // For a visible dialog the base class calls reject() from here, which tests the same flag.
    QDialog::closeEvent(event);
}

// Escape arrives here without a close event, so the guard in closeEvent() alone would not hold the
// window open during a save.
void BackupSettingsDialog::reject()
{
    if (!saving_)
        QDialog::reject();
}
