/*
 * Uploads the files of the delivery list to an FTP folder in pieces. run() logs in, settles how
 * names are encoded, walks to the remote folder and then handles the files one by one. Each file
 * is cut into local pieces, which are appended to a remote file under a partial name, and this is
 * renamed once complete. The members localPath, fileNumber, pieceCount and fileSize carry the
 * current file between the steps, so the steps must run in that order.
 */
#include "backup/delivery/FtpDelivery.h"

#include "backup/delivery/DeliveryCommon.h"
#include "common/AppException.h"
#include "common/FailureReasons.h"
#include "common/Globals.h"
#include "common/ReadByRule.h"
#include "common/WholeFile.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <cerrno>

namespace
{

const QString DeliveryTag = QStringLiteral("S_10008");
const QString ListingTag = QStringLiteral("S_10007");
const QString PieceTag = QStringLiteral("S_10009");
const QString NotOnServer = QStringLiteral("ftp服务器上图文不存在！");
// The reply text with which some servers refuse to list an empty directory.
const QString DirectoryNotFound = QStringLiteral("Directory not found.\r\n");

// The folder must already end in "/". Index 0 gives "T_BlockList0". The names repeat for every
// file, so pieceCount decides which pieces belong to the current one.
QString pieceFile(const QString &folder, qint64 index)
{
    return folder + QStringLiteral("T_BlockList") + QString::number(index);
}

} // namespace

FtpDelivery::FtpDelivery(const BackupSettings &settings) : settings_(settings) {}

void FtpDelivery::connectAndLogin()
{
    // Checked before the cast to quint16 below, which would silently wrap a number above 65535:
    // 65557 would become 21.
    RefuseBadPort(settings_.FtpPort);
    RefuseLineBreaks(settings_.FtpHost, QStringLiteral("ftp服务器"));
    RefuseLineBreaks(settings_.FtpUserName, QStringLiteral("ftp用户名"));
    RefuseLineBreaks(settings_.FtpPassword, QStringLiteral("ftp密码"));
    RefuseLineBreaks(settings_.FtpFolder, QStringLiteral("ftp存放目录"));
    client_.setTimeouts(connectTimeoutMs, replyTimeoutMs, dataTimeoutMs);
    client_.connectAndLogin(settings_.FtpHost, quint16(settings_.FtpPort), settings_.FtpUserName,
                            settings_.FtpPassword);
}

void FtpDelivery::settleNameEncoding()
{
    // Must run before any remote name is sent or a listing decoded. A server that does not
    // announce UTF8 gets names in the ANSI code page.
    if (!client_.hasFeature(QStringLiteral("UTF8"))) {
        client_.setNameEncoding(FtpControlClient::NameEncoding::Ansi);
        return;
    }
    // Some servers know only the second form. Its answer is not examined: UTF-8 is used either
    // way, since the server announced it.
    if (client_.raw(QStringLiteral("OPTS UTF8 ON")).code != 200)
        client_.raw(QStringLiteral("OPTS UTF-8 NLST"));
    client_.setNameEncoding(FtpControlClient::NameEncoding::Utf8);
}

void FtpDelivery::enterRemoteFolder()
{
    // Empty levels (a leading, trailing or doubled "/") are passed over.
    const QStringList levels = settings_.FtpFolder.split('/', Qt::SkipEmptyParts);
    // "/a//b/" gives "a" and "b", entered one after the other from the login directory. Each level
    // is looked up in the directory entered before it, so the order matters.
    for (const QString &level : levels) {
        if (!checkRemoteEntry(false, level).isEmpty())
            client_.makeDirectory(level);
        client_.changeDirectory(level);
    }
}

QString FtpDelivery::checkRemoteEntry(bool fileNameOnly, const QString &name)
{
    // Answers the empty text when the entry is listed, and a failure text otherwise. A failed
    // listing is answered as text too, except for a closed connection.
    fileSize = 0;
    try {
        const QString entry = fileNameOnly ? PathFileName(name) : name;
        const QStringList listing = client_.nameList();
        const bool listed = std::any_of(listing.cbegin(), listing.cend(), [&](const QString &l) {
            return l.compare(entry, Qt::CaseInsensitive) == 0;
        });
        // Names are compared without regard to case, so "Backup" on the server satisfies "backup".
        if (!listed)
            return NotOnServer;
        fileSize = client_.size(entry);
        return QString();
    } catch (const AppException &e) {
        const auto *refusal = dynamic_cast<const FtpRefusal *>(&e);
        // A server that closed the connection ends the work here, with its reason.
        if (refusal && refusal->closedConnection())
            throw;
        LogDeliveryFailure(ListingTag, e.logText());
        // The reply text carries no code and keeps its line end, so "550 Directory not found."
        // matches the constant exactly. It then counts as an empty directory, not as a failure.
        if (refusal && refusal->reply().text == DirectoryNotFound)
            return NotOnServer;
        return FileFailure(fileNumber, NotOnServer + QStringLiteral("详细信息：") + e.message());
    }
}

void FtpDelivery::cutIntoPieces(const QString &folder)
{
    // The archive lies in the installation's folder: read under the rule for links, so that a
    // link another member of a group share put in its place sends nothing of what it names.
    QFile source(localPath);
    if (const QString unread = OpenForReadingByRule(source); !unread.isEmpty())
        throw AppException(QStringLiteral("无法读取文件：") + localPath + QStringLiteral("，") +
                           unread);
    fileSize = source.size();
    // Rounds up: with pieces of 100 bytes, a file of 250 gives 2 + 1 = 3. An empty file gives 0
    // pieces.
    pieceCount = fileSize / FtpPieceBytes + (fileSize % FtpPieceBytes > 0 ? 1 : 0);
    for (pieceIndex = 0; pieceIndex < pieceCount; ++pieceIndex) {
        const QByteArray piece = source.read(FtpPieceBytes);
        // The last piece may be shorter: in the same example index 2 expects min(100, 250 - 200) =
        // 50. Any other length means that the read failed or the file changed meanwhile, and the
        // upload stops.
        const qint64 expected = std::min(FtpPieceBytes, fileSize - pieceIndex * FtpPieceBytes);
        if (piece.size() != expected)
            throw AppException(QStringLiteral("读取文件失败：") + localPath);
        const QString path = pieceFile(folder, pieceIndex);
        int error = 0;
        if (const QString failure = WritePieceFile(path, piece, &error); !failure.isEmpty())
            throw AppException(QStringLiteral("无法写入分块文件：") + path + QStringLiteral("，") +
                                   failure,
                               error);
    }
}

void FtpDelivery::sendPieces(const QString &folder, const QString &remoteName)
{
    // Relies on the pieceCount set by cutIntoPieces(). The order must be kept, because each append
    // lands at the current end of the remote file.
    for (pieceIndex = 0; pieceIndex < pieceCount; ++pieceIndex) {
        QThread::msleep(1);
        QFile piece(pieceFile(folder, pieceIndex));
        // Cleared so that a value left by an earlier call is not reported as the reason for this
        // one.
        errno = 0;
        if (!piece.open(QIODevice::ReadOnly))
            throw AppException(QStringLiteral("无法读取分块文件：") + piece.fileName() +
                               QStringLiteral("，") +
                               LoggedFileErrorText(piece.fileName(), LastSystemError()));
        client_.append(remoteName, piece);
    }
}

// Answers failures as text instead of throwing, so run() goes on to the next file. The final name
// appears on the server only after all pieces have arrived.
QString FtpDelivery::uploadFileInPieces()
{
    const QString name = PathFileName(localPath);
    const QString partial = name + FtpPartialSuffix;
    bool partialStored = false;
    try {
        RefuseLineBreaks(name, QStringLiteral("文件名"));
        const QString folder = PrivatePieceFolder(QStringLiteral("F_BlockList"));
        // All pieces are cut before anything is sent, so a local read or write error leaves
        // nothing on the server.
        cutIntoPieces(folder);
        QByteArray nothing;
        QBuffer empty(&nothing);
        empty.open(QIODevice::ReadOnly);
        // Storing an empty file creates the partial file or empties one left by an earlier
        // attempt. Without this the appends would add to the old content.
        client_.store(partial, empty);
        partialStored = true;
        sendPieces(folder, partial);
        try {
            client_.rename(partial, name);
        } catch (const AppException &) {
            // Servers that refuse to rename onto an existing file: the old copy goes first.
            client_.remove(name);
            client_.rename(partial, name);
        }
        return QString();
    } catch (const AppException &e) {
        LogDeliveryFailure(PieceTag, e.logText());
        // Removes the partial file only if this run created it and the server can still be asked.
        // A failure here is swallowed so that the first reason is the one reported.
        if (partialStored && client_.isConnected()) {
            try {
                client_.abortTransfer();
                client_.remove(partial);
            } catch (const AppException &) {
            }
        }
        return FileFailure(fileNumber, QStringLiteral("上传失败！详细信息：") + e.message());
    }
}

QString FtpDelivery::run(QStringList &deliveryFiles, int mode)
{
    QString result;
    // Failures before the loop are reported under number 1.
    fileNumber = 1;
    try {
        connectAndLogin();
        settleNameEncoding();
        enterRemoteFolder();
        // Done only after login and folder have succeeded, so a failure there leaves the delivery
        // list untouched. The verification file then takes the same path through the loop as a
        // real one.
        if (mode == VerifyMode) {
            localPath = AppPath(FtpVerificationFileName);
            PrepareVerificationDelivery(
                localPath,
                QStringLiteral(
                    "这是一份来自Quorvane软件数据备份测试，备份数据将上传到您的ftp服务器上。"),
                QStringLiteral(
                    "请注意当数据备份文件过大时可能会发送不成功，请手动上传到您的ftp服务器上！"),
                deliveryFiles);
        }
        // Three texts per file: i = 0 reads path 1, i = 3 reads path 4. The verification list has
        // only two texts, which still gives one pass. value() answers an empty text past the end,
        // which is then reported as a missing file.
        for (qsizetype i = 0; i < deliveryFiles.size(); i += 3) {
            fileNumber = int(i + 1);
            localPath = deliveryFiles.value(i + 1);
            // Failure texts are joined, so one missing or refused file does not keep the others
            // from being sent.
            if (QFileInfo(localPath).isFile())
                result += uploadFileInPieces();
            else
                result += MissingFileFailure(fileNumber);
        }
    } catch (const AppException &e) {
        // uploadFileInPieces() handles its own failures, so what arrives here comes from the
        // login, the folder or the verification file and ends the whole run.
        LogDeliveryFailure(DeliveryTag, e.logText());
        result =
            mode == VerifyMode
                ? QStringLiteral("验证失败！详细信息：") + e.message()
                : FileFailure(fileNumber, QStringLiteral("上传图文失败！详细信息：") + e.message());
    }
    client_.quit();
    client_.abortTransfer();
    // The server's replies, which may quote the password it was sent, reach only the log, and
    // the client blanks the password out of them.
    return result;
}

QString UploadToFtp(const BackupSettings &settings, QStringList &deliveryFiles, int mode)
{
    // Held for the entire run. Being declared first, it is released last, after the client has
    // closed its connections.
    std::lock_guard<std::mutex> lock(DeliveryMutex());
    FtpDelivery delivery(settings);
    return delivery.run(deliveryFiles, mode);
}
