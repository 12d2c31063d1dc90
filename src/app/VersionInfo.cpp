/*
 * Fetches a small JSON document over HTTP, decodes it and compares the number in it with
 * UpdateSerial. FetchVersionInfo hands the text from HttpGetText to ReadVersionDocument, which
 * stores three values in globals under the lock of VersionInfoMutex. A failed transfer is logged
 * and goes on as an empty text, so it ends in VersionUnknown just as an unreadable document does.
 * The network wait is over before the mutex is taken, so a slow server does not hold up a thread
 * that copies the values.
 */
#include "app/VersionInfo.h"

#include "common/ErrorLog.h"
#include "common/FailureReasons.h"
#include "common/Globals.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QStringDecoder>

#include <curl/curl.h>

#include <mutex>
#include <stdexcept>

namespace
{

constexpr long ConnectTimeoutMs = 3000;
constexpr long ResponseTimeoutMs = 10000;

// The document is a few hundred bytes; a reply beyond this is no version document.
constexpr qsizetype MaxBodyBytes = 64 * 1024;

struct ReplyBody {
    QByteArray bytes;
    bool tooLarge = false;
};

// Keeps the body up to the cap; past it the transfer is stopped (curl's write error).
size_t collectBody(char *data, size_t size, size_t count, void *target)
{
    auto *body = static_cast<ReplyBody *>(target);
    const size_t bytes = size * count;
    // Compared with the room left, so the body never grows past the cap and the subtraction stays
    // at zero or above: with 65000 bytes held, 536 more still fit and 537 stop the transfer.
    if (bytes > size_t(MaxBodyBytes - body->bytes.size())) {
        body->tooLarge = true;
        return 0;
    }
    body->bytes.append(data, qsizetype(bytes));
    return bytes;
}

void initCurlOnce()
{
    // Fetches may run on several threads, and curl's global set-up is not thread-safe in every
    // build; call_once makes a second caller wait until the first has finished it.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The text of a value as the document holds it: a number as its digits, a text unchanged.
// Throws when the key is missing or holds neither.
QString valueText(const QJsonObject &doc, const QString &key)
{
    const QJsonValue v = doc.value(key);
    if (v.isString())
        return v.toString();
    if (v.isDouble()) {
        const double d = v.toDouble();
        // JSON numbers arrive as doubles: 120 becomes "120", which the version's toInt takes
        // later, while 1.5 keeps its fraction and is no version number there.
        if (d == qint64(d))
            return QString::number(qint64(d));
        return QString::number(d, 'g', 17);
    }
    throw std::runtime_error("missing value");
}

} // namespace

bool HttpGetText(const QString &url, QString *body, QString *error)
{
    initCurlOnce();
    CURL *curl = curl_easy_init();
    if (!curl) {
        *error = CurlErrorText(CURLE_FAILED_INIT);
        return false;
    }
    ReplyBody reply;
    curl_slist *headers = nullptr;
    for (const char *h :
         {"Accept: application/json;", "Accept-Charset: UTF-8", "Accept-Encoding: UTF-8",
          "Accept-Language: zh-CN", "Content-Type: application/json;UTF-8;"})
        headers = curl_slist_append(headers, h);
    const QByteArray urlBytes = url.toUtf8();
    const QByteArray agent = UpdateUserAgent.toUtf8();

    curl_easy_setopt(curl, CURLOPT_URL, urlBytes.constData());
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, agent.constData());
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, ConnectTimeoutMs);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, ResponseTimeoutMs);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(curl, CURLOPT_COOKIEFILE, "");
    // Keeps curl from using signals for its timeouts, which a program with several threads cannot
    // bear.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collectBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply);
    // Refuses a reply whose announced length is over the cap; collectBody catches one that
    // announces none.
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(MaxBodyBytes));

    const CURLcode code = curl_easy_perform(curl);
    // curl keeps only a pointer to the header list, so the list must live until the transfer is
    // over.
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    // Tested before the general case: a stop by collectBody comes back as a plain write error,
    // whose text would not tell the reason.
    if (reply.tooLarge || code == CURLE_FILESIZE_EXCEEDED) {
        *error = QStringLiteral("应答超过%1字节").arg(MaxBodyBytes);
        return false;
    }
    if (code != CURLE_OK) {
        // The generic text only: the detailed one names the maker's host, which is not logged.
        *error = CurlErrorText(code);
        return false;
    }
    // The document is UTF-8; anything else is a damaged transfer, not a version to offer.
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8.decode(reply.bytes);
    if (utf8.hasError()) {
        *error = QStringLiteral("应答不是有效的UTF-8文本");
        return false;
    }
    *body = text;
    return true;
}

std::mutex &VersionInfoMutex()
{
    static std::mutex mutex;
    return mutex;
}

int ReadVersionDocument(const QString &answer)
{
    // The empty text of a failed transfer leaves here, before the lock and with the stored values
    // untouched.
    if (!answer.contains(QLatin1String("version")))
        return VersionUnknown;
    std::lock_guard<std::mutex> lock(VersionInfoMutex());
    try {
        const QJsonDocument parsed = QJsonDocument::fromJson(answer.toUtf8());
        if (!parsed.isObject())
            return VersionUnknown;
        const QJsonObject doc = parsed.object();
        UpdateInfoVersion = valueText(doc, QStringLiteral("version"));
        UpdateInfoTitle = valueText(doc, QStringLiteral("title"));
        UpdateInfoContent = valueText(doc, QStringLiteral("content"));
        bool ok = false;
        const int published = UpdateInfoVersion.trimmed().toInt(&ok);
        // A version such as "1.2" is no integer and answers VersionUnknown, though all three
        // values are stored by then.
        if (!ok)
            return VersionUnknown;
        return published > UpdateSerial ? VersionNewer : VersionNotNewer;
    } catch (...) {
        return VersionUnknown;
    }
}

int FetchVersionInfo()
{
    QString answer;
    QString error;
    if (!HttpGetText(UpdateInfoUrl, &answer, &error)) {
        ErrorLogWriter(QStringLiteral("geturlinfo_10002"), error, -1, -1);
        answer.clear();
    }
    return ReadVersionDocument(answer);
}
