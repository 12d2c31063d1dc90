/*
 * Carries out the HTTP requests of the delivery with libcurl. HttpGetBody and HttpPostFormBody
 * each create a handle for a single request and pass it to perform, which checks the address, sets
 * the common options and returns the body. Transport failures are thrown as AppException.
 */
#include "backup/delivery/CurlHttp.h"

#include "common/AppException.h"
#include "common/FailureReasons.h"
#include "common/Globals.h"

#include <QFile>
#include <QUrl>

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace
{

// Answers of the platform are small JSON texts; a longer body is cut off here.
constexpr qsizetype MaxBodyBytes = 8 * 1024 * 1024;

// curl's global setup must run once before handles are used, and call_once keeps concurrent first
// requests from racing in it.
void initCurlOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

size_t collect(char *data, size_t size, size_t count, void *target)
{
    auto *body = static_cast<QByteArray *>(target);
    const size_t bytes = size * count;
    // Returning fewer bytes than were delivered makes curl abort, so a body over the limit ends as
    // an exception from perform and not as a shortened answer.
    if (body->size() + qsizetype(bytes) > MaxBodyBytes)
        return 0;
    body->append(data, qsizetype(bytes));
    return bytes;
}

// Owns what one request needs. The header list and form must stay alive until the transfer has
// ended, so they are freed here together with the handle, also when an exception leaves the
// function.
struct CurlHandle {
    CURL *curl = curl_easy_init();
    curl_slist *headers = nullptr;
    curl_mime *mime = nullptr;
    char error[CURL_ERROR_SIZE] = {};
    ~CurlHandle()
    {
        if (mime)
            curl_mime_free(mime);
        curl_slist_free_all(headers);
        curl_easy_cleanup(curl);
    }
};

// Tokens travel in the query: plain HTTP is allowed only to this machine.
void refusePlainRemote(const QString &url)
{
    const QUrl parsed(url);
    const QString host = parsed.host();
    if (parsed.scheme() == QStringLiteral("https"))
        return;
    if (parsed.scheme() == QStringLiteral("http") &&
        (host == QStringLiteral("127.0.0.1") || host == QStringLiteral("localhost") ||
         host == QStringLiteral("::1")))
        return;
    // Only scheme and host are quoted, which keeps the query with its tokens out of the message.
    throw AppException(QStringLiteral("接口地址必须使用https：") + parsed.scheme() +
                       QStringLiteral("://") + host);
}

QByteArray perform(CurlHandle &h, const QString &url, const HttpTimeouts &timeouts)
{
    refusePlainRemote(url);
    const QByteArray urlBytes = url.toUtf8();
    const QByteArray agent = QByteArrayLiteral("Quorvane/") + VersionText().toUtf8();
    // "Expect:" without a value removes the header curl may add itself, so an upload does not wait
    // for a 100 Continue answer.
    for (const char *line : {"Accept: application/json;", "Accept-Charset: UTF-8",
                             "Accept-Language: zh-CN", "Expect:"})
        h.headers = curl_slist_append(h.headers, line);
    QByteArray body;
    curl_easy_setopt(h.curl, CURLOPT_URL, urlBytes.constData());
    curl_easy_setopt(h.curl, CURLOPT_HTTPHEADER, h.headers);
    curl_easy_setopt(h.curl, CURLOPT_USERAGENT, agent.constData());
    curl_easy_setopt(h.curl, CURLOPT_PROTOCOLS_STR, "http,https");
    // Keeps curl from using signals for its timeouts, which would be unsuitable in a program with
    // several threads.
    curl_easy_setopt(h.curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h.curl, CURLOPT_CONNECTTIMEOUT_MS, timeouts.connectMs);
    curl_easy_setopt(h.curl, CURLOPT_TIMEOUT_MS, timeouts.totalMs);
    // Sets the lowest version accepted; newer TLS versions remain possible.
    curl_easy_setopt(h.curl, CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2));
    curl_easy_setopt(h.curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(h.curl, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(h.curl, CURLOPT_ERRORBUFFER, h.error);
    const CURLcode code = curl_easy_perform(h.curl);
    // Covers transport errors only. An HTTP error status still returns its body, and the callers
    // read the refusal from the JSON.
    if (code != CURLE_OK) {
        throw AppException(CurlErrorText(code, QString::fromUtf8(h.error)));
    }
    return body;
}

} // namespace

QByteArray HttpGetBody(const QString &url, const HttpTimeouts &timeouts)
{
    initCurlOnce();
    CurlHandle h;
    if (!h.curl)
        throw AppException(QStringLiteral("无法创建HTTP连接"));
    return perform(h, url, timeouts);
}

QByteArray HttpPostFormBody(const QString &url, const QList<HttpFormPart> &parts,
                            const HttpTimeouts &timeouts)
{
    initCurlOnce();
    CurlHandle h;
    if (!h.curl)
        throw AppException(QStringLiteral("无法创建HTTP连接"));
    h.mime = curl_mime_init(h.curl);
    for (const HttpFormPart &p : parts) {
        curl_mimepart *part = curl_mime_addpart(h.mime);
        curl_mime_name(part, p.name.toUtf8().constData());
        // An empty filePath marks a plain field. The length is given explicitly, and curl copies
        // the name and value, so the temporaries may go.
        if (p.filePath.isEmpty()) {
            const QByteArray value = p.value.toUtf8();
            curl_mime_data(part, value.constData(), size_t(value.size()));
            continue;
        }
        if (curl_mime_filedata(part, QFile::encodeName(p.filePath).constData()) != CURLE_OK)
            throw AppException(QStringLiteral("无法读取文件：") + p.filePath);
        // Must come after curl_mime_filedata, which sets the file name from the local path itself.
        curl_mime_filename(part, p.fileName.toUtf8().constData());
        curl_mime_type(part, "application/octet-stream");
    }
    curl_easy_setopt(h.curl, CURLOPT_MIMEPOST, h.mime);
    return perform(h, url, timeouts);
}
