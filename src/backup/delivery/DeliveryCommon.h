#pragma once
// What the three delivery channels (mail, FTP, cloud drive) share: the two modes, the texts of
// the delivery list, the checks of values that reach a remote command, the verification file,
// the error log with the redaction of secrets and the lock that lets one delivery run at a time.
//
// The delivery list holds three texts per file: the empty text, the local path and the
// attachment name. A file's number in the failure texts is the index of its path text: 1, 4, 7.

#include <QString>
#include <QStringList>

#include <mutex>

// Mode 0 verifies a channel's settings; any other value delivers the files of the list.
constexpr int VerifyMode = 0;
constexpr int DeliverMode = 1;

// One delivery or verification at a time, across all channels.
std::mutex &DeliveryMutex();

// The text after the last "\", "/" or ":" of a path (the whole path when it holds none).
QString PathFileName(const QString &path);
// The path up to its last "\" or "/", without it; a file in a root keeps the root's separator.
QString PathFolder(const QString &path);

// "序号" + n + "：" + reason.
QString FileFailure(int fileNumber, const QString &reason);
// "序号" + n + "：上传图文失败！原始图文不存在！"
QString MissingFileFailure(int fileNumber);

// Throws AppException when the value holds a CR or LF (it would end a remote command early).
void RefuseLineBreaks(const QString &value, const QString &what);
// Throws AppException for a port outside 1 to 65535.
void RefuseBadPort(int port);

// The work folder of a channel's piece files, the user's scratch folder of the name in the
// program folder (ScratchFolder, common/PrivateFiles.h), with a trailing "/": made when missing,
// the user's alone (0700) whatever the umask, as the pieces of the archive are; throws
// AppException when none can be had.
QString PrivatePieceFolder(const QString &name);

// Writes a piece of an archive, the user's alone as the archive is, whole or not at all
// (WriteWholeFile) but not flushed to the disk: every upload cuts its pieces afresh and nothing
// refers to one after a power cut, so a flush would only make a large archive wait for the disk
// once per piece. Answers "" or the reason, with the system's error in *error.
QString WritePieceFile(const QString &path, const QByteArray &bytes, int *error);

// Writes the four-line verification file (UTF-8, CR LF) of the FTP or cloud-drive channel and
// makes it the only file of the delivery list; throws AppException when it cannot be written.
void PrepareVerificationDelivery(const QString &path, const QString &noticeLine,
                                 const QString &warningLine, QStringList &deliveryFiles);

// One error-log entry of a delivery routine (numbers -1, -1). What a server sent is redacted
// where it enters a message (RedactSecrets), so no key, secret or token reaches the log.
void LogDeliveryFailure(const QString &tag, const QString &message);
// The value percent-encoded for a URL query (RFC 3986 unreserved characters unchanged).
QString QueryValue(const QString &value);
// A text a server sent (a reply, an answer's body), with every non-empty secret replaced by
// "***", in clear or percent-encoded as QueryValue puts it into an address: a server may echo
// the request with its password, key or token. Only such texts are redacted, never the
// program's own words around them, which hold no secret.
QString RedactSecrets(QString serverText, const QStringList &secrets);
