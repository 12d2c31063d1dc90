/*
 * Supplies the small helpers that the delivery channels build on: path splitting, numbered failure
 * texts, checks on values bound for a server, piece and verification files, and redaction. The
 * functions keep no state apart from the one mutex, which a delivery holds while it runs.
 */
#include "backup/delivery/DeliveryCommon.h"

#include "common/AppException.h"
#include "common/Clock.h"
#include "common/ErrorLog.h"
#include "common/Globals.h"
#include "common/PrivateFiles.h"
#include "common/WholeFile.h"

#include <QFile>
#include <QFileInfo>
#include <QUrl>

std::mutex &DeliveryMutex()
{
    // One instance for the whole program, created on first use. It is not recursive: a thread that
    // holds it must not start another delivery.
    static std::mutex mutex;
    return mutex;
}

QString PathFileName(const QString &path)
{
    // Without a separator all three searches give -1, so mid(0) returns the whole text.
    // "C:\a\b.zip" is cut at 4 and gives "b.zip".
    const qsizetype cut =
        std::max({path.lastIndexOf('\\'), path.lastIndexOf('/'), path.lastIndexOf(':')});
    return path.mid(cut + 1);
}

QString PathFolder(const QString &path)
{
    const qsizetype cut = std::max(path.lastIndexOf('\\'), path.lastIndexOf('/'));
    if (cut < 0)
        return QString();
    // A file in a root ("C:\x", "/x") keeps the root's separator.
    if (cut == 0 || (cut == 2 && path.at(1) == ':'))
        return path.left(cut + 1);
    return path.left(cut);
}

QString FileFailure(int fileNumber, const QString &reason)
{
    return QStringLiteral("序号") + QString::number(fileNumber) + QStringLiteral("：") + reason;
}

QString MissingFileFailure(int fileNumber)
{
    return FileFailure(fileNumber, QStringLiteral("上传图文失败！原始图文不存在！"));
}

void RefuseLineBreaks(const QString &value, const QString &what)
{
    if (value.contains('\r') || value.contains('\n'))
        throw AppException(what + QStringLiteral("含有换行符，不能使用！"));
}

void RefuseBadPort(int port)
{
    if (port < 1 || port > 65535)
        throw AppException(QStringLiteral("端口号必须在1到65535之间：") + QString::number(port));
}

QString PrivatePieceFolder(const QString &name)
{
    // The trailing "/" lets callers append a piece's name directly.
    return RequireScratchFolder(name) + '/';
}

QString WritePieceFile(const QString &path, const QByteArray &bytes, int *error)
{
    return WriteWholeFile(path, bytes, {.access = FileAccess::Private, .sync = false}, error);
}

void PrepareVerificationDelivery(const QString &path, const QString &noticeLine,
                                 const QString &warningLine, QStringList &deliveryFiles)
{
    const QString text = CompanyNameCopy() + QStringLiteral("，您好：\r\n") + noticeLine +
                         QStringLiteral("\r\n") + warningLine + QStringLiteral("\r\n") +
                         Now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) +
                         QStringLiteral("\r\n");
    int error = 0;
    if (const QString failure = WriteWholeFile(path, text.toUtf8(), {}, &error); !failure.isEmpty())
        throw AppException(
            QStringLiteral("无法写入验证文件：") + path + QStringLiteral("，") + failure, error);
    // Reached only once the file is written, so a failed write leaves the caller's list as it was.
    // Two texts are enough, since the path sits at index 1.
    deliveryFiles.clear();
    if (QFileInfo::exists(path))
        deliveryFiles << QString() << path;
}

QString QueryValue(const QString &value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

QString RedactSecrets(QString serverText, const QStringList &secrets)
{
    const QString blank = QStringLiteral("***");
    for (const QString &secret : secrets) {
        // Replacing an empty text would insert the blank between all characters.
        if (secret.isEmpty())
            continue;
        serverText.replace(secret, blank);
        // A server that echoes a request quotes the secret as it travelled in the address:
        // percent-encoded, its hex digits in either case.
        const QString encoded = QueryValue(secret);
        // With the secret "a/b" this also blanks "a%2Fb" and "a%2fb". A secret that encoding
        // leaves unchanged was already handled above.
        if (encoded != secret)
            serverText.replace(encoded, blank, Qt::CaseInsensitive);
    }
    return serverText;
}

void LogDeliveryFailure(const QString &tag, const QString &message)
{
    ErrorLogWriter(tag, message, -1, -1);
}
