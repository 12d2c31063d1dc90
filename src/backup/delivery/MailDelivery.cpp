/*
 * Sends one mail through libcurl and turns an AppException into a logged failure text.
 * SendBackupMail checks the settings' values, composes the whole content and only then connects,
 * all under the delivery mutex. During the transfer libcurl calls back into one shared
 * SmtpSession: the debug callback notes what the server answered, and the read callback gives out
 * message bytes only once that callback has seen a 235. After the transfer, the curl code, the
 * session and the message source together decide whether the mail went and which reason is
 * reported.
 */
#include "backup/delivery/MailDelivery.h"

#include "backup/delivery/DeliveryCommon.h"
#include "backup/delivery/MailMessage.h"
#include "common/AppException.h"
#include "common/Clock.h"
#include "common/FailureReasons.h"
#include "common/Globals.h"
#include "common/IniFile.h"

#include <QFileInfo>

#include <curl/curl.h>

#include <mutex>

namespace
{

const QString MailTag = QStringLiteral("S_10001");
const QString Separator(140, QLatin1Char('-'));

// State shared by the two libcurl callbacks and read afterwards by curlFailure. It lives on the
// stack of sendOverSmtp, which outlasts the transfer; source is borrowed, not owned.
struct SmtpSession {
    MailMessageSource *source = nullptr;
    bool authenticated = false;
    bool authOffered = false;
    bool loginOffered = false;
    QString refusal;
    QString lastServerRefusal; // the server's last 4xx or 5xx reply
};

size_t readMessage(char *buffer, size_t size, size_t count, void *data)
{
    auto *session = static_cast<SmtpSession *>(data);
    // The mail goes only to a server that accepted the login.
    if (!session->authenticated) {
        // The reason is stored before aborting, because libcurl itself would report no more than
        // that a callback aborted the transfer.
        session->refusal = QStringLiteral("邮件服务器未接受AUTH LOGIN登录，邮件未发送。");
        return CURL_READFUNC_ABORT;
    }
    // size * count is the room in libcurl's buffer. A return of 0 tells libcurl that the message
    // is complete.
    const size_t n = session->source->read(buffer, size * count);
    // A failed read also yields 0 bytes, which libcurl would take for the regular end and so
    // deliver a truncated mail. The abort prevents that.
    if (session->source->failed())
        return CURL_READFUNC_ABORT;
    return n;
}

// Watches the server's replies for the end of a successful login (235). Sent lines, which hold
// the encoded credentials, are never looked at or kept.
int watchReplies(CURL *, curl_infotype type, char *data, size_t size, void *user)
{
    if (type != CURLINFO_HEADER_IN)
        return 0;
    auto *session = static_cast<SmtpSession *>(user);
    const QByteArray reply = QByteArray(data, qsizetype(size)).trimmed();
    // The upper-case copy serves matching only; the refusal kept for the operator retains the
    // server's own spelling.
    const QByteArray line = reply.toUpper();
    if (line.startsWith('4') || line.startsWith('5'))
        session->lastServerRefusal = QString::fromUtf8(reply);
    if (line.startsWith("235"))
        session->authenticated = true;
    // Both forms count because "250-" marks a continued reply line and "250 " the last one.
    // "250-AUTH PLAIN LOGIN" leaves " PLAIN LOGIN" after its 8 characters, and the split finds
    // LOGIN as a whole word. A later AUTH line overwrites loginOffered, so the reply to the EHLO
    // repeated after STARTTLS decides.
    if (line.startsWith("250-AUTH") || line.startsWith("250 AUTH")) {
        session->authOffered = true;
        session->loginOffered = line.mid(8).split(' ').contains("LOGIN");
    }
    return 0;
}

// Global initialisation must happen once per process; call_once also makes a second thread wait
// until the first has finished it.
void initCurlOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

QStringList recipientList(const QString &text)
{
    QStringList list;
    for (const QString &part : text.split(',')) {
        const QString address = part.trimmed();
        if (!address.isEmpty())
            list << address;
    }
    if (list.isEmpty())
        throw AppException(QStringLiteral("收件邮箱为空"));
    return list;
}

MailContent composeMail(const BackupSettings &s, const QStringList &files, int mode)
{
    MailContent mail;
    mail.fromName = CompanyNameCopy();
    mail.fromAddress = s.MailUserName;
    mail.recipients = recipientList(s.MailRecipient);
    mail.subject = MailSubject(mode);
    // For a backup mail this call also rejects a list that is not made of whole triples, before
    // the loop below relies on them.
    mail.lines = MailBodyLines(mode, files, mail.fromName);
    mail.multipart = mode != VerifyMode;
    if (mail.multipart) {
        // Of each triple, the second entry is the local path and the third the name shown to the
        // recipient. Six entries give two attachments, from indexes 1, 2 and 4, 5.
        for (qsizetype i = 0; i + 2 < files.size(); i += 3) {
            const MailAttachment a{files.at(i + 1), files.at(i + 2)};
            // Tested before any connection is made, so a missing archive fails without a login.
            // The file is opened again later, while the mail is being sent, and can still fail
            // then.
            if (!QFileInfo(a.path).isFile() || !QFileInfo(a.path).isReadable())
                throw AppException(QStringLiteral("附件文件不存在或无法读取：") + a.path);
            mail.attachments << a;
        }
    }
    return mail;
}

// These values end up in the URL, the login, SMTP commands or mail headers. A line break would
// start a further line there, and an angle bracket would end the bracketed address early, so this
// runs before anything is composed.
void checkCommandValues(const BackupSettings &s)
{
    RefuseBadPort(s.MailPort);
    RefuseLineBreaks(s.MailHost, QStringLiteral("邮件服务器"));
    RefuseLineBreaks(s.MailUserName, QStringLiteral("发件邮箱"));
    RefuseLineBreaks(s.MailPassword, QStringLiteral("授权码/密码"));
    RefuseLineBreaks(s.MailRecipient, QStringLiteral("收件邮箱"));
    for (const QChar ch : s.MailUserName + s.MailRecipient)
        if (ch == '<' || ch == '>')
            throw AppException(QStringLiteral("邮箱地址含有无效字符：") + ch);
}

// Why the mail did not go, in the program's words; what the server or libcurl said beside them
// has the password blanked out (a server may quote what it was sent).
QString curlFailure(CURLcode code, const char *errorBuffer, const SmtpSession &session,
                    const MailMessageSource &source, const QString &password)
{
    // The program's own reasons come first: both abort the transfer, and the curl code would then
    // hide the real cause.
    if (source.failed())
        return source.failure();
    if (!session.refusal.isEmpty())
        return session.refusal;
    // Tells a missing login method apart from a wrong password, since both can end in
    // CURLE_LOGIN_DENIED.
    if (code == CURLE_LOGIN_DENIED && session.authOffered && !session.loginOffered)
        return QStringLiteral("邮件服务器未提供AUTH LOGIN登录方式，邮件未发送。");
    if (code == CURLE_USE_SSL_FAILED)
        return QStringLiteral("邮件服务器不支持STARTTLS加密连接，为保护密码未登录，邮件未发送。");
    const QString text =
        CurlErrorText(code, RedactSecrets(QString::fromUtf8(errorBuffer), {password}));
    // The kept reply did not pass through the error buffer, so it needs its own blanking. It is
    // appended only when libcurl's text does not already contain it.
    const QString refusal = RedactSecrets(session.lastServerRefusal, {password});
    if (refusal.isEmpty() || text.contains(refusal))
        return text;
    return text + QStringLiteral("（") + refusal + QStringLiteral("）");
}

void sendOverSmtp(const BackupSettings &s, const MailContent &mail, const MailTransport &t)
{
    initCurlOnce();
    CURL *curl = curl_easy_init();
    if (!curl)
        throw AppException(QStringLiteral("无法创建SMTP连接"));
    // libcurl copies the string options but keeps bare pointers to the session, the error buffer
    // and the recipient list. All of them must stay valid until curl_easy_perform returns.
    MailMessageSource source(mail);
    SmtpSession session{&source};
    curl_slist *recipients = nullptr;
    for (const QString &r : mail.recipients)
        recipients = curl_slist_append(recipients, ("<" + r.toUtf8() + ">").constData());
    // A colon in the host means an IPv6 address. "::1" becomes "[::1]", as the URL would otherwise
    // take a colon for the start of the port.
    const QByteArray host =
        s.MailHost.contains(':') ? '[' + s.MailHost.toUtf8() + ']' : s.MailHost.toUtf8();
    const QByteArray url = "smtp://" + host + ':' + QByteArray::number(MailConnectPort(s.MailPort));
    const QByteArray from = "<" + s.MailUserName.toUtf8() + ">";
    const QByteArray user = s.MailUserName.toUtf8(), password = s.MailPassword.toUtf8();
    const QByteArray caFile = QFile::encodeName(t.caFile);
    char error[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "smtp");
    // Keeps libcurl from using signals for time-outs, which does not work well in a program with
    // several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // Makes TLS compulsory: without STARTTLS the transfer ends in CURLE_USE_SSL_FAILED before the
    // login, instead of going on unencrypted.
    curl_easy_setopt(curl, CURLOPT_USE_SSL, long(CURLUSESSL_ALL));
    curl_easy_setopt(curl, CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2));
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    // The value 2 demands that the certificate names the host that was connected to.
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!t.caFile.isEmpty())
        curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.constData());
    curl_easy_setopt(curl, CURLOPT_USERNAME, user.constData());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, password.constData());
    curl_easy_setopt(curl, CURLOPT_LOGIN_OPTIONS, "AUTH=LOGIN");
    curl_easy_setopt(curl, CURLOPT_MAIL_FROM, from.constData());
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, recipients);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, t.connectTimeoutMs);
    curl_easy_setopt(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, t.replyTimeoutSeconds);
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, readMessage);
    curl_easy_setopt(curl, CURLOPT_READDATA, &session);
    // libcurl calls the debug callback only in verbose mode. Without this line authenticated would
    // stay false and readMessage would refuse every mail.
    curl_easy_setopt(curl, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(curl, CURLOPT_DEBUGFUNCTION, watchReplies);
    curl_easy_setopt(curl, CURLOPT_DEBUGDATA, &session);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
    const CURLcode code = curl_easy_perform(curl);
    curl_slist_free_all(recipients);
    curl_easy_cleanup(curl);
    // The source and the session are asked as well, so that a failure noted there counts even if
    // libcurl reports success.
    if (code != CURLE_OK || source.failed() || !session.refusal.isEmpty())
        throw AppException(curlFailure(code, error, session, source, s.MailPassword));
}

} // namespace

MailTransport ReadMailTransport(const QString &iniPath)
{
    MailTransport t;
    // An empty value leaves CURLOPT_CAINFO unset, so libcurl's default authorities apply.
    t.caFile = IniFile(iniPath).readString(BackupCfg::EmailSection, QStringLiteral("E_cafile"));
    return t;
}

int MailConnectPort(int configuredPort)
{
    // The connection starts in plain SMTP and is raised by STARTTLS, whereas port 465 expects TLS
    // from the first byte. So 465 gives 587, while 2525 stays 2525.
    return configuredPort == 25 || configuredPort == 465 ? 587 : configuredPort;
}

QString MailSubject(int mode)
{
    if (mode == VerifyMode)
        return QStringLiteral("Quorvane数据备份_验证邮件");
    return QStringLiteral("Quorvane数据备份_") + VersionText() + '_' +
           Today().toString(QStringLiteral("yyyy-MM-dd"));
}

QStringList MailBodyLines(int mode, const QStringList &files, const QString &companyName)
{
    const QString greeting = companyName + QStringLiteral("，您好：");
    if (mode == VerifyMode)
        return {greeting,
                QStringLiteral(
                    "这是一封来自Quorvane软件数据备份测试，备份数据将以附件的方式发送给您。"),
                QStringLiteral("请注意由于邮件服务商一般会对邮件附件大小进行限制，因此当数据备份文"
                               "件过大时可能会发送不成功，请手动发送超大附件邮件！")};
    // Reached only for a backup mail; the verification mail ignores the list, whatever its length.
    if (files.size() % 3 != 0)
        throw AppException(QStringLiteral("备份文件列表不完整（") + QString::number(files.size()) +
                           QStringLiteral("项）"));
    // Three opening lines plus four for each triple: a list of one file gives seven lines.
    QStringList lines = {greeting, QStringLiteral("以下是备份文件说明。"), Separator};
    for (qsizetype i = 0; i < files.size(); i += 3) {
        lines << QStringLiteral("备份路径：") + PathFolder(files.at(i + 1))
              << QStringLiteral("备份名称：") + PathFileName(files.at(i + 1))
              << QStringLiteral("附件名称：") + PathFileName(files.at(i + 2)) << Separator;
    }
    return lines;
}

QString SendBackupMail(const BackupSettings &settings, const QStringList &deliveryFiles, int mode,
                       const MailTransport &transport)
{
    // Held for the whole transfer, so another delivery that takes this mutex waits until this mail
    // is finished.
    std::lock_guard<std::mutex> lock(DeliveryMutex());
    try {
        checkCommandValues(settings);
        const MailContent mail = composeMail(settings, deliveryFiles, mode);
        sendOverSmtp(settings, mail, transport);
        return QString();
    } catch (const AppException &e) {
        // The log gets logText() and the caller message(). Exceptions of other types pass through
        // to the caller.
        LogDeliveryFailure(MailTag, e.logText());
        return QStringLiteral("验证失败！详细信息：") + e.message();
    }
}
