#pragma once
// The mail channel: one SMTP connection raised to TLS (1.2 at least, certificate verified) by
// STARTTLS, AUTH LOGIN, and one mail. Mode 0 sends the three-line verification mail; any other
// mode the backup mail with every file of the delivery list attached. A server that does not
// offer STARTTLS gets no login and no mail: the password never travels in clear.

#include "data/BackupSettings.h"

#include <QString>
#include <QStringList>

// How the client reaches the server, beyond the mail settings: the certificate authorities
// to trust instead of the system's (config.ini [Email_Cfg] E_cafile) and the time-outs.
struct MailTransport {
    QString caFile;
    long connectTimeoutMs = 5000;
    long replyTimeoutSeconds = 300;
};
MailTransport ReadMailTransport(const QString &iniPath);

// The port the client connects to: 25 and 465 become 587.
int MailConnectPort(int configuredPort);
// The subject of the mode's mail.
QString MailSubject(int mode);
// The body lines of the mode's mail; mode 1 describes each triple of the list. Throws
// AppException for a list whose count is not a multiple of three.
QStringList MailBodyLines(int mode, const QStringList &deliveryFiles, const QString &companyName);

// The channel: the empty text when the mail was handed to the server, otherwise
// "验证失败！详细信息：" + the reason (logged under S_10001).
QString SendBackupMail(const BackupSettings &settings, const QStringList &deliveryFiles, int mode,
                       const MailTransport &transport);
