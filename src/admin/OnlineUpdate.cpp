/*
 * Fetches an updater and its detached signature over HTTP, keeps them on disk only if the
 * signature verifies, and verifies them again from disk before starting the program. Both
 * downloads are held in memory, so unverified bytes are not written to a file. The signature check
 * and the ownership test are shared by the download and the start, and either side deletes the
 * pair when its own step fails. The remaining functions are plain text helpers that work without
 * any of this state.
 */
#include "admin/OnlineUpdate.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <curl/curl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/FailureReasons.h"
#include "common/Folders.h"
#include "common/Globals.h"
#include "common/RegularFile.h"
#include "common/WholeFile.h"

// Both hooks are empty until set, and calling an empty std::function throws
// std::bad_function_call, so callers test them first.
std::function<PublishedVersion()> FetchPublishedVersion;
std::function<bool(const QString &url)> OpenUpdateLink;
// Must decode to exactly 32 bytes, or VerifyEd25519 refuses every signature.
QString UpdaterPublicKey = QStringLiteral("hsruYwxARQ4EpgOlTNJqf+4H+jIBwLt9J6Jw8xqrUXo=");

namespace
{

constexpr long DownloadConnectTimeoutMs = 5000;
// Bounds the whole transfer, body included: 600000 ms is ten minutes.
constexpr long DownloadResponseTimeoutMs = 600000;
// An Ed25519 signature is 64 bytes; the signature file may carry a line break after it.
constexpr qsizetype MaxSignatureBytes = 1024;

QString signaturePath(const QString &path)
{
    return path + QStringLiteral(".sig");
}

// State of one GET, handed to both curl callbacks. A null progress means nobody is told, and a
// negative limit means no bound on the size.
struct Transfer {
    QByteArray body;
    const DownloadProgress *progress = nullptr;
    qsizetype limit = -1;
};

// Appends one chunk to the body. Returning fewer bytes than were offered makes curl abort: with a
// limit of 1024 and 1000 bytes held, a chunk of 100 is refused and the request fails.
size_t collect(char *data, size_t size, size_t count, void *target)
{
    auto *transfer = static_cast<Transfer *>(target);
    const size_t bytes = size * count;
    if (transfer->limit >= 0 && transfer->body.size() + qsizetype(bytes) > transfer->limit)
        return 0;
    transfer->body.append(data, qsizetype(bytes));
    return bytes;
}

// Curl stops the transfer on a nonzero return, so the callback's true becomes 0. Curl reports an
// unknown length as 0, which is passed on as -1.
int onProgress(void *target, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t)
{
    auto *transfer = static_cast<Transfer *>(target);
    if (!transfer->progress || !*transfer->progress)
        return 0;
    return (*transfer->progress)(total > 0 ? qint64(total) : -1, qint64(now)) ? 0 : 1;
}

// One GET into memory; false with the error text when no answer came.
bool httpGet(const QString &url, Transfer &transfer, long *status, QString *error)
{
    curl_global_init(CURL_GLOBAL_DEFAULT);
    CURL *curl = curl_easy_init();
    if (!curl) {
        *error = CurlErrorText(CURLE_FAILED_INIT);
        return false;
    }
    curl_slist *headers = nullptr;
    for (const char *h : {"Accept: text/javascript, text/html, application/xml, text/xml",
                          "Accept-Charset: UTF-8;", "Accept-Language: zh-CN"})
        headers = curl_slist_append(headers, h);
    const QByteArray urlBytes = url.toUtf8();
    const QByteArray agent = UpdateUserAgent.toUtf8();
    curl_easy_setopt(curl, CURLOPT_URL, urlBytes.constData());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, agent.constData());
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, DownloadConnectTimeoutMs);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, DownloadResponseTimeoutMs);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirects are followed, so their targets are held to the same two protocols.
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_COOKIEFILE, "");
    // Keeps curl from using signals for its timeouts, which is needed when a transfer runs outside
    // the main thread.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
    const CURLcode code = curl_easy_perform(curl);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, status);
    // Curl does not copy the header list, so it may be freed only after the transfer.
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    if (code != CURLE_OK) {
        *error = CurlErrorText(code);
        return false;
    }
    return true;
}

// A folder or file nobody but this user can change.
bool privateToUser(const QString &path, bool directory)
{
    struct stat st {
    };
    // lstat looks at the link itself, so a symbolic link is refused as neither folder nor regular
    // file. Mode 0755 passes below, while 0775 fails on the group's write bit.
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    if (directory ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode))
        return false;
    return st.st_uid == ::geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// A file that cannot be opened or is over the limit gives empty bytes, which then fail the
// signature's length check.
QByteArray readSmallFile(const QString &path, qsizetype limit)
{
    QFile f(path);
    if (OpenRegularFile(f) != FileOpening::Opened || f.size() > limit)
        return {};
    return f.readAll();
}

QByteArray readWholeFile(const QString &path)
{
    QFile f(path);
    if (OpenRegularFile(f) != FileOpening::Opened)
        return {};
    return f.readAll();
}

QByteArray signatureBytes(const QByteArray &text)
{
    // The length test uses the untrimmed text, because a raw signature may begin or end with a
    // byte that looks like white space. In base64, 64 bytes take 88 characters, so the two forms
    // cannot be confused. Invalid base64 gives an empty result.
    const QByteArray trimmed = text.trimmed();
    // Our own ".sig" is base64 text; raw 64 bytes are taken as they are.
    if (text.size() == 64)
        return text;
    return QByteArray::fromBase64(trimmed, QByteArray::AbortOnBase64DecodingErrors);
}

void removeUpdater(const QString &path)
{
    RemoveOwnFile(path);
    RemoveOwnFile(signaturePath(path));
}

} // namespace

bool IsWebLink(const QString &url)
{
    const QString lower = url.trimmed().toLower();
    return lower.startsWith(QLatin1String("http://")) ||
           lower.startsWith(QLatin1String("https://"));
}

// With 10485760 bytes announced and 524288 received in 2000 ms, 512 KB * 1000 / 2000 gives
// "256K/s[512K/10240K]". An announced -1 divides to 0, and so does the speed when no time has
// passed.
QString DownloadProgressText(qint64 announcedBytes, qint64 receivedBytes, qint64 elapsedMs)
{
    const qint64 totalKB = announcedBytes / 1024;
    const qint64 receivedKB = receivedBytes / 1024;
    const qint64 speed = elapsedMs > 0 ? receivedKB * 1000 / elapsedMs : 0;
    return QStringLiteral("%1K/s[%2K/%3K]").arg(speed).arg(receivedKB).arg(totalKB);
}

QList<QPair<int, int>> ChangeTextEmphasis(const QString &content)
{
    QList<QPair<int, int>> ranges;
    int start = 0;
    const QStringList lines = content.split(QLatin1Char('\n'));
    for (QString line : lines) {
        // Measured before the carriage return is cut, so that start stays a position in the
        // original text. In "增加：\r\n未知" the first line counts 4, giving the ranges (0, 3) and (5,
        // 2).
        const int length = int(line.size());
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (line == QStringLiteral("增加：") || line == QStringLiteral("优化：") ||
            line == QStringLiteral("修正："))
            ranges.append({start, 3});
        else if (line == QStringLiteral("未知"))
            ranges.append({start, 2});
        else if (line.contains(QStringLiteral("正式版发布！")))
            ranges.append({start, 14});
        start += length + 1;
    }
    return ranges;
}

bool VerifyEd25519(const QByteArray &data, const QByteArray &signature,
                   const QString &publicKeyBase64)
{
    const QByteArray key = QByteArray::fromBase64(publicKeyBase64.toLatin1());
    if (key.size() != 32 || signature.size() != 64)
        return false;
    EVP_PKEY *pkey = EVP_PKEY_new_raw_public_key(
        EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char *>(key.constData()),
        size_t(key.size()));
    if (!pkey)
        return false;
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    bool valid = false;
    // Ed25519 does its own hashing, so no digest is named and the data is passed in a single call.
    // Only a result of 1 means valid; errors may be negative.
    if (ctx && EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, pkey) == 1)
        valid =
            EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char *>(signature.constData()),
                             size_t(signature.size()),
                             reinterpret_cast<const unsigned char *>(data.constData()),
                             size_t(data.size())) == 1;
    EVP_MD_CTX_free(ctx);
    EVP_PKEY_free(pkey);
    return valid;
}

QString DownloadUpdater(const DownloadProgress &progress)
{
    const QString failed = QStringLiteral("网络错误或更新文件不存在！");
    if (UpdaterFilePath.isEmpty())
        return QStringLiteral("暂无更新文件！");
    removeUpdater(UpdaterFilePath);

    Transfer updater;
    updater.progress = &progress;
    long status = 0;
    QString error;
    // A transfer stopped by the callback also returns false; ExitConfirmRequired tells that stop,
    // which answers the empty text, from a network failure.
    if (!httpGet(UpdaterDownloadUrl, updater, &status, &error))
        return ExitConfirmRequired ? QString() : failed + error;
    if (status < 200 || status > 299)
        return failed;
    if (updater.body.isEmpty())
        return QStringLiteral("暂无更新文件！");
    if (ExitConfirmRequired)
        return QString(); // stopped: nothing is kept

    Transfer signature;
    signature.limit = MaxSignatureBytes;
    long signatureStatus = 0;
    if (!httpGet(UpdaterDownloadUrl + QStringLiteral(".sig"), signature, &signatureStatus, &error))
        return failed + error;
    if (signatureStatus < 200 || signatureStatus > 299)
        return QStringLiteral("更新文件缺少签名，已拒绝使用！");
    const QByteArray sig = signatureBytes(signature.body);
    if (!VerifyEd25519(updater.body, sig, UpdaterPublicKey))
        return QStringLiteral("更新文件签名校验失败，已拒绝使用！");

    const QString folder = QFileInfo(UpdaterFilePath).absolutePath();
    // The same folder test is made again by UpdaterVerifies, so an updater that would be refused
    // at the start is not stored.
    if (!privateToUser(folder, true))
        return failed + QStringLiteral("程序目录可被其他用户修改，已拒绝保存更新文件。");
    // The signature goes first, so an updater file does not appear without one beside it. It is
    // stored as base64 with a line break, the form signatureBytes reads back.
    if (!WriteWholeFile(signaturePath(UpdaterFilePath), sig.toBase64() + '\n',
                        {.access = FileAccess::Private})
             .isEmpty() ||
        !WriteWholeFile(UpdaterFilePath, updater.body, {.access = FileAccess::PrivateProgram})
             .isEmpty()) {
        removeUpdater(UpdaterFilePath);
        return failed + QStringLiteral("无法保存更新文件");
    }
    return QString();
}

bool UpdaterVerifies(const QString &path)
{
    const QString sigPath = signaturePath(path);
    const bool files = privateToUser(QFileInfo(path).absolutePath(), true) &&
                       privateToUser(path, false) && privateToUser(sigPath, false);
    const bool valid =
        files &&
        VerifyEd25519(readWholeFile(path),
                      signatureBytes(readSmallFile(sigPath, MaxSignatureBytes)), UpdaterPublicKey);
    // Any failed check deletes both files, including a missing signature, so the next attempt
    // needs a new download.
    if (!valid)
        removeUpdater(path);
    return valid;
}

bool StartVerifiedUpdater(const QString &path)
{
    // The verification comes last because it deletes what it refuses.
    if (path.isEmpty() || !QFileInfo::exists(path) || !UpdaterVerifies(path))
        return false;
    // Started directly (no shell), without arguments, in its own folder.
    return QProcess::startDetached(path, {}, QFileInfo(path).absolutePath());
}
