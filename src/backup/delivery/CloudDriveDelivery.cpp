/*
 * Sends the files of a delivery list to the cloud drive, one after another and block by block.
 * UploadToCloudDrive holds the delivery mutex for the whole run; run checks settings and token,
 * then walks the list; uploadFile takes one file through the requests. The steps hand values on
 * through members: cutIntoBlocks sets fileSize and blockCount, precreate sets uploadId, and
 * uploadBlocks needs blockCount and uploadId before create can join the blocks. The empty text
 * means success. An AppException inside uploadFile becomes that file's failure text, so the loop
 * goes on with the next file.
 */
#include "backup/delivery/CloudDriveDelivery.h"

#include "backup/delivery/CurlHttp.h"
#include "backup/delivery/DeliveryCommon.h"
#include "common/AppException.h"
#include "common/Clock.h"
#include "common/Globals.h"
#include "common/ReadByRule.h"
#include "common/WholeFile.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

namespace
{

const QString TokenAgeTag = QStringLiteral("S_10004");
const QString LoopTag = QStringLiteral("S_10005");
const QString UploadTag = QStringLiteral("S_10006");
// Age in days from which the token is renewed: one issued on 1 March is renewed from 29 March on.
constexpr int TokenAgeDays = 28;
const HttpTimeouts JsonCallTimeouts{5000, 30000};
// In milliseconds, so 50 minutes, because a block upload carries up to 4 MiB where the JSON calls
// carry a few short fields.
const HttpTimeouts BlockTimeouts{3000000, 3000000};

// Accepts only a JSON object; an empty text, an array or malformed JSON gives false and leaves the
// caller's object untouched.
bool parseObject(const QString &answer, QJsonObject &object)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(answer.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return false;
    object = doc.object();
    return true;
}

// A JSON array of texts written without any blank.
QString blockListText(const QStringList &md5s)
{
    QStringList quoted;
    for (const QString &md5 : md5s)
        quoted << '"' + md5 + '"';
    return '[' + quoted.join(',') + ']';
}

// Reads the form storeTokens writes, date and time, and then a bare date. Both "2024-05-01
// 08:30:00" and "2024-05-01" give 1 May 2024; other text throws.
QDate tokenIssueDate(const QString &text)
{
    QDateTime time = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!time.isValid())
        time = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd"));
    if (!time.isValid())
        throw AppException(QStringLiteral("Token日期无法识别：") + text);
    return time.date();
}

// The one place that names a block file, so cutIntoBlocks and uploadBlocks agree on it. No
// separator is inserted: the folder text must already end with one. Index 2 gives the folder
// followed by "T_BlockList2".
QString blockFile(const QString &folder, int index)
{
    return folder + QStringLiteral("T_BlockList") + QString::number(index);
}

} // namespace

QString Md5OfFile(const QString &path)
{
    // Under the rule for links, as every file the delivery sends (cutIntoBlocks).
    QFile file(path);
    if (const QString unread = OpenForReadingByRule(file); !unread.isEmpty())
        throw AppException(QStringLiteral("无法读取文件：") + path + QStringLiteral("，") + unread);
    QCryptographicHash hash(QCryptographicHash::Md5);
    // The hash reads from the open device up to its end, so a large archive is not held in memory;
    // false means that reading failed.
    if (!hash.addData(&file))
        throw AppException(QStringLiteral("读取文件失败：") + path);
    return QString::fromLatin1(hash.result().toHex());
}

CloudDriveDelivery::CloudDriveDelivery(CloudDriveContext context) : c_(std::move(context)) {}

// Returns the empty text when the upload may go ahead, otherwise the failure text of the token
// request. A token with no recorded time has no known age and is therefore renewed at once.
QString CloudDriveDelivery::secureToken()
{
    BackupSettings &s = c_.settings;
    if (s.CloudAccessToken.isEmpty())
        return RequestCloudDriveToken(c_, 0);
    if (s.CloudTokenTime.isEmpty())
        return RequestCloudDriveToken(c_, 1);
    try {
        if (Today() >= tokenIssueDate(s.CloudTokenTime).addDays(TokenAgeDays))
            return RequestCloudDriveToken(c_, 1);
    } catch (const AppException &e) {
        // An unreadable date does not stop the delivery: it is logged and the token already held
        // is used.
        LogDeliveryFailure(TokenAgeTag, e.logText());
    }
    return QString();
}

// The slash is added only with a non-empty folder, which avoids a double slash. Folder "daily" and
// file "a.zip" give CloudAppFolder followed by "daily/a.zip", an empty folder CloudAppFolder
// followed by "a.zip".
QString CloudDriveDelivery::remotePathFor(const QString &local) const
{
    const QString &folder = c_.settings.CloudFolder;
    return CloudAppFolder + (folder.isEmpty() ? QString() : folder + '/') + PathFileName(local);
}

// Reads the token at the moment of the call, so a token that secureToken has just renewed is the
// one sent.
QString CloudDriveDelivery::fileUrl(const QString &method) const
{
    return c_.endpoints.fileApi + QStringLiteral("/rest/2.0/xpan/file?method=") + method +
           QStringLiteral("&access_token=") + QueryValue(c_.settings.CloudAccessToken);
}

// Writes the file at localPath as numbered pieces and returns their digests in block order. It
// counts on from the members blockIndex and blockCount, so uploadFile must set both to zero first.
QStringList CloudDriveDelivery::cutIntoBlocks(const QString &folder)
{
    // The archive lies in the installation's folder: read under the rule for links, so that a
    // link another member of a group share put in its place sends nothing of what it names.
    QFile source(localPath);
    if (const QString unread = OpenForReadingByRule(source); !unread.isEmpty())
        throw AppException(QStringLiteral("无法读取文件：") + localPath + QStringLiteral("，") +
                           unread);
    fileSize = source.size();
    QStringList md5s;
    qint64 read = 0;
    while (read < fileSize) {
        // The last block takes what is left: 10 MiB are cut into 4194304, 4194304 and 2097152
        // bytes. An empty file never enters the loop and yields no block.
        const QByteArray block = source.read(std::min(CloudBlockBytes, fileSize - read));
        if (block.isEmpty())
            break;
        read += block.size();
        const QString piece = blockFile(folder, blockIndex);
        int error = 0;
        if (const QString failure = WritePieceFile(piece, block, &error); !failure.isEmpty())
            throw AppException(QStringLiteral("无法写入分片文件：") + piece + QStringLiteral("，") +
                                   failure,
                               error);
        // Hashes the piece as it was written to disk, since uploadBlocks later posts that file and
        // not the bytes in memory.
        md5s << Md5OfFile(piece);
        ++blockIndex;
        ++blockCount;
    }
    return md5s;
}

// Announces the file with its size and digests and keeps the uploadid that the later requests must
// quote. Each way the answer can fall short has its own text: no JSON object, no uploadid member,
// or an uploadid that is empty.
QString CloudDriveDelivery::precreate(const QStringList &blockList, const QString &contentMd5)
{
    const QList<HttpFormPart> form = {
        {QStringLiteral("path"), remotePath, {}, {}},
        {QStringLiteral("size"), QString::number(fileSize), {}, {}},
        {QStringLiteral("isdir"), QStringLiteral("0"), {}, {}},
        {QStringLiteral("block_list"), blockListText(blockList), {}, {}},
        {QStringLiteral("autoinit"), QStringLiteral("1"), {}, {}},
        {QStringLiteral("rtype"), QStringLiteral("3"), {}, {}},
        {QStringLiteral("content-md5"), contentMd5, {}, {}}};
    const QString answer = QString::fromUtf8(
        HttpPostFormBody(fileUrl(QStringLiteral("precreate")), form, JsonCallTimeouts));
    QJsonObject object;
    if (!parseObject(answer, object))
        return FileFailure(fileNumber,
                           QStringLiteral("预上传失败！详细信息：") + c_.serverWords(answer));
    if (!object.contains(QStringLiteral("uploadid")))
        return FileFailure(fileNumber, QStringLiteral("预上传解析uploadid失败！详细信息：") +
                                           c_.serverWords(answer));
    uploadId = JsonMemberText(object.value(QStringLiteral("uploadid")));
    if (uploadId.isEmpty())
        return FileFailure(fileNumber, QStringLiteral("预上传获取uploadid失败！详细信息：") +
                                           c_.serverWords(answer));
    return QString();
}

// Posts the pieces in index order and appends the digest the platform reports for each one, so
// position n in returned belongs to partseq n. The first bad answer ends the file.
QString CloudDriveDelivery::uploadBlocks(const QString &folder, QStringList &returned)
{
    for (blockIndex = 0; blockIndex < blockCount; ++blockIndex) {
        const QString url = c_.endpoints.upload +
                            QStringLiteral("/rest/2.0/pcs/superfile2?method=upload&access_token=") +
                            QueryValue(c_.settings.CloudAccessToken) +
                            QStringLiteral("&type=tmpfile&path=") + QueryValue(remotePath) +
                            QStringLiteral("&uploadid=") + QueryValue(uploadId) +
                            QStringLiteral("&partseq=") + QString::number(blockIndex);
        const QString path = blockFile(folder, blockIndex);
        // Checked before the request, so a vanished piece is reported by its path.
        if (!QFileInfo(path).isFile())
            throw AppException(QStringLiteral("分片文件不存在：") + path);
        const QString answer = QString::fromUtf8(HttpPostFormBody(
            url, {{QStringLiteral("file"), {}, path, PathFileName(path)}}, BlockTimeouts));
        const QString block = QStringLiteral("分片") + QString::number(blockIndex);
        QJsonObject object;
        if (!parseObject(answer, object))
            return FileFailure(fileNumber, block + QStringLiteral("上传失败！详细信息：") +
                                               c_.serverWords(answer));
        if (!object.contains(QStringLiteral("md5")))
            return FileFailure(fileNumber, block + QStringLiteral("上传解析md5失败！详细信息：") +
                                               c_.serverWords(answer));
        blockMd5 = JsonMemberText(object.value(QStringLiteral("md5")));
        // Empty also when the member is null, an object or an array, because JsonMemberText gives
        // no text for those.
        if (blockMd5.isEmpty())
            return FileFailure(fileNumber, block + QStringLiteral("上传获取md5失败！详细信息：") +
                                               c_.serverWords(answer));
        returned << blockMd5;
    }
    return QString();
}

// Joins the blocks under the uploadid from precreate. The block list here holds the digests the
// platform returned, whereas precreate sent the ones computed locally.
QString CloudDriveDelivery::create(const QStringList &returned)
{
    const QList<HttpFormPart> form = {
        {QStringLiteral("path"), remotePath, {}, {}},
        {QStringLiteral("size"), QString::number(fileSize), {}, {}},
        {QStringLiteral("isdir"), QStringLiteral("0"), {}, {}},
        {QStringLiteral("rtype"), QStringLiteral("3"), {}, {}},
        {QStringLiteral("uploadid"), uploadId, {}, {}},
        {QStringLiteral("block_list"), blockListText(returned), {}, {}},
        {QStringLiteral("mode"), QStringLiteral("3"), {}, {}}};
    const QString answer = QString::fromUtf8(
        HttpPostFormBody(fileUrl(QStringLiteral("create")), form, JsonCallTimeouts));
    QJsonObject object;
    if (!parseObject(answer, object))
        return FileFailure(fileNumber,
                           QStringLiteral("创建图文失败！详细信息：") + c_.serverWords(answer));
    // JsonMemberText makes the number 0 and the string "0" alike, and both mean success. A missing
    // errno gives the empty text and so counts as a failure.
    const QString errorNumber = JsonMemberText(object.value(QStringLiteral("errno")));
    if (errorNumber == QStringLiteral("0"))
        return QString();
    return FileFailure(fileNumber,
                       QStringLiteral("创建图文失败！详细信息：") + c_.serverWords(errorNumber));
}

QString CloudDriveDelivery::uploadFile()
{
    // The object is reused for the whole list, so an uploadid or block count from the previous
    // file must not carry over.
    uploadId.clear();
    blockIndex = 0;
    blockCount = 0;
    try {
        const QString folder = PrivatePieceFolder(QStringLiteral("B_N_BlockList"));
        // The digest of the whole file goes into precreate beside the list of block digests, so
        // the archive is read once here and again for cutting.
        const QString contentMd5 = Md5OfFile(localPath);
        const QStringList local = cutIntoBlocks(folder);
        QString result = precreate(local, contentMd5);
        if (!result.isEmpty())
            return result;
        QStringList returned;
        result = uploadBlocks(folder, returned);
        if (!result.isEmpty())
            return result;
        return create(returned);
    } catch (const AppException &e) {
        LogDeliveryFailure(UploadTag, e.logText());
        return FileFailure(fileNumber, QStringLiteral("上传失败！详细信息：") + e.message());
    }
}

// Checks the code and the application keys before any request is made. The code must be set even
// when a token is already held.
QString CloudDriveDelivery::run(QStringList &deliveryFiles, int mode)
{
    fileNumber = 1;
    if (c_.settings.CloudAuthCode.isEmpty())
        return QStringLiteral("授权码为空，请重新输入！");
    if (CloudAppKeysMissing(c_.app))
        return CloudAppKeysMissingText;
    QString result = secureToken();
    if (!result.isEmpty())
        return result;
    try {
        if (mode == VerifyMode) {
            localPath = AppPath(CloudVerificationFileName);
            PrepareVerificationDelivery(
                localPath,
                QStringLiteral(
                    "这是一份来自Quorvane软件数据备份测试，备份数据将上传到您的百度网盘上。"),
                QStringLiteral(
                    "请注意当数据备份文件过大时可能会发送不成功，请手动上传到您的百度网盘上！"),
                deliveryFiles);
        }
        // The list is read in groups of three with the local path in second place. For i = 3 the
        // path is entry 4 and fileNumber is 4, so the numbers run 1, 4, 7. In an incomplete last
        // group value() returns an empty path, which is then reported as a missing file.
        for (qsizetype i = 0; i < deliveryFiles.size(); i += 3) {
            fileNumber = int(i + 1);
            const QString local = deliveryFiles.value(i + 1);
            remotePath = remotePathFor(local);
            localPath = local;
            if (QFileInfo(localPath).isFile())
                result += uploadFile();
            else
                result += MissingFileFailure(fileNumber);
        }
    } catch (const AppException &e) {
        LogDeliveryFailure(LoopTag, e.logText());
        result = FileFailure(fileNumber, QStringLiteral("上传图文失败！详细信息：") + e.message());
    }
    // The platform's answers are quoted in the texts with the secrets blanked out of them.
    return result;
}

QString UploadToCloudDrive(CloudDriveContext &context, QStringList &deliveryFiles, int mode)
{
    std::lock_guard<std::mutex> lock(DeliveryMutex());
    CloudDriveDelivery delivery(context);
    const QString result = delivery.run(deliveryFiles, mode);
    // The delivery works on its own context, so this hands renewed tokens back to the caller. It
    // happens after a failed run too, because the token may have been replaced before the upload
    // failed.
    context = delivery.context();
    return result;
}
