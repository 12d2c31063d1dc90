/*
 * Obtains and stores the cloud drive's access token and supplies the helpers around it.
 * RequestCloudDriveToken builds the query for the chosen grant, fetches it with CloudDriveGet,
 * judges the JSON answer and lets storeTokens update the settings and then the ini file. The
 * helpers that read the answer throw AppException, which requestToken catches and turns into a
 * failure text. Platform answers quoted in such texts go through serverWords first.
 */
#include "backup/delivery/CloudDriveToken.h"

#include "backup/delivery/CurlHttp.h"
#include "backup/delivery/DeliveryCommon.h"
#include "common/AppException.h"
#include "common/Clock.h"
#include "common/IniFile.h"
#include "common/SecretProtector.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QUrl>

#include <cmath>

namespace
{

const QString GetTag = QStringLiteral("S_10002");
const QString TokenTag = QStringLiteral("S_10003");
const QString TokenFailed = QStringLiteral("获取Token失败！详细信息：");

QString withoutTrailingSlash(QString url)
{
    while (url.endsWith('/'))
        url.chop(1);
    return url;
}

// An integer that fits 32 bits, from a JSON number or a decimal text.
int expiresInValue(const CloudDriveContext &c, const QJsonObject &answer)
{
    const QJsonValue v = answer.value(QStringLiteral("expires_in"));
    if (v.isUndefined())
        throw AppException(QStringLiteral("应答中缺少expires_in"));
    const QString text = JsonMemberText(v);
    bool ok = false;
    // The text "2592000" is accepted, while 1.5, an empty text and 3000000000, which exceeds the
    // int range, are refused.
    const int value = text.toInt(&ok, 10);
    if (!ok)
        throw AppException(QStringLiteral("expires_in不是有效的整数：") + c.serverWords(text));
    return value;
}

// Only an absent member throws; one that is present but null gives the empty text.
QString memberText(const QJsonObject &answer, const QString &name)
{
    const QJsonValue v = answer.value(name);
    if (v.isUndefined())
        throw AppException(QStringLiteral("应答中缺少") + name);
    return JsonMemberText(v);
}

// Reads the whole answer before changing anything, so a missing refresh_token or a bad expires_in
// leaves the old token set in place.
void storeTokens(CloudDriveContext &c, const QJsonObject &answer)
{
    const QString access = JsonMemberText(answer.value(QStringLiteral("access_token")));
    const QString refresh = memberText(answer, QStringLiteral("refresh_token"));
    const int expiresIn = expiresInValue(c, answer);
    c.settings.CloudAccessToken = access;
    c.settings.CloudRefreshToken = refresh;
    c.settings.CloudTokenExpiresIn = expiresIn;
    // Same format as the first one tokenIssueDate tries; the age of the token is counted from this
    // time.
    c.settings.CloudTokenTime = Now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    IniFile ini(c.iniPath);
    const QString &sec = BackupCfg::CloudSection;
    QString failure = WriteSecretSetting(ini, sec, QStringLiteral("B_N_access_token"), access);
    // Each write runs only if those before it succeeded, so failure keeps the first reason. The
    // settings in memory already hold the new set by then.
    if (failure.isEmpty())
        failure = WriteSecretSetting(ini, sec, QStringLiteral("B_N_refresh_token"), refresh);
    if (failure.isEmpty() &&
        (!ini.writeInteger(sec, QStringLiteral("B_N_expires_in"), expiresIn) ||
         !ini.writeString(sec, QStringLiteral("B_N_date_token"), c.settings.CloudTokenTime)))
        failure = ini.failureText();
    if (!failure.isEmpty())
        throw AppException(failure);
}

} // namespace

QString JsonMemberText(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    if (value.isDouble()) {
        const double d = value.toDouble();
        // Below 9.0e15 a double holds whole numbers exactly (the limit is 2^53, about 9.007e15),
        // so 31045.0 becomes "31045" with no exponent or fraction. Other numbers get 17
        // significant digits, enough to restore the same double.
        if (std::floor(d) == d && std::fabs(d) < 9.0e15)
            return QString::number(qint64(d));
        return QString::number(d, 'g', 17);
    }
    return QString();
}

CloudDriveEndpoints ReadCloudDriveEndpoints(const QString &iniPath)
{
    const IniFile ini(iniPath);
    const QString &sec = BackupCfg::CloudSection;
    auto read = [&](const char *key, const char *fallback) {
        const QString value = ini.readString(sec, QString::fromLatin1(key));
        // A missing or empty setting falls back to the built-in address.
        return withoutTrailingSlash(value.isEmpty() ? QString::fromLatin1(fallback) : value);
    };
    // The order must match the members of CloudDriveEndpoints: oauth, fileApi, upload.
    return {read("B_N_oauth_url", "https://openapi.baidu.com"),
            read("B_N_api_url", "https://pan.baidu.com"),
            read("B_N_upload_url", "https://d.pcs.baidu.com")};
}

// Built anew on each call, so tokens replaced by storeTokens are covered from then on.
QStringList CloudDriveContext::secrets() const
{
    return {app.ApiKey, app.SecretKey, settings.CloudAuthCode, settings.CloudAccessToken,
            settings.CloudRefreshToken};
}

QString CloudDriveContext::serverWords(const QString &answer) const
{
    return RedactSecrets(answer, secrets());
}

// One unusable value of the two is enough, and a value of blanks counts as empty.
bool CloudAppKeysMissing(const CloudAppIdentifiers &app)
{
    const CloudAppIdentifiers placeholder = DefaultCloudAppIdentifiers();
    return app.ApiKey.trimmed().isEmpty() || app.SecretKey.trimmed().isEmpty() ||
           app.ApiKey == placeholder.ApiKey || app.SecretKey == placeholder.SecretKey;
}

// A failed request becomes the empty text, which requestToken then rejects as not being a JSON
// object.
QString CloudDriveGet(const CloudDriveContext &context, const QString &url)
{
    try {
        return QString::fromUtf8(HttpGetBody(url, HttpTimeouts{5000, 30000}));
    } catch (const AppException &e) {
        LogDeliveryFailure(GetTag, e.logText());
        return QString();
    }
}

namespace
{

QString requestToken(CloudDriveContext &c, int mode)
{
    QString query;
    if (mode == 0)
        query = QStringLiteral("/oauth/2.0/token?grant_type=authorization_code&code=") +
                QueryValue(c.settings.CloudAuthCode) + QStringLiteral("&client_id=") +
                QueryValue(c.app.ApiKey) + QStringLiteral("&client_secret=") +
                QueryValue(c.app.SecretKey) + QStringLiteral("&redirect_uri=oob");
    else
        query = QStringLiteral("/oauth/2.0/token?grant_type=refresh_token&refresh_token=") +
                QueryValue(c.settings.CloudRefreshToken) + QStringLiteral("&client_id=") +
                QueryValue(c.app.ApiKey) + QStringLiteral("&client_secret=") +
                QueryValue(c.app.SecretKey);
    const QString url = c.endpoints.oauth + query;
    try {
        const QString answer = CloudDriveGet(c, url);
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(answer.toUtf8(), &error);
        if (error.error != QJsonParseError::NoError || !doc.isObject())
            return TokenFailed + c.serverWords(answer);
        const QJsonObject object = doc.object();
        if (object.contains(QStringLiteral("access_token"))) {
            // An empty token is turned away before storeTokens, so it cannot overwrite the set
            // already held.
            if (JsonMemberText(object.value(QStringLiteral("access_token"))).isEmpty())
                return QStringLiteral("获取Token失败！Token为空！");
            storeTokens(c, object);
            return QString();
        }
        // Quoted as error[error_description]. If the description is absent, memberText throws and
        // the handler below reports the missing member instead.
        if (object.contains(QStringLiteral("error")))
            return TokenFailed +
                   c.serverWords(memberText(object, QStringLiteral("error")) + '[' +
                                 memberText(object, QStringLiteral("error_description")) + ']');
        return TokenFailed + c.serverWords(answer);
    } catch (const AppException &e) {
        LogDeliveryFailure(TokenTag, e.logText());
        return TokenFailed + e.message();
    }
}

} // namespace

QString RequestCloudDriveToken(CloudDriveContext &c, int mode)
{
    // The platform's refusal is quoted with the keys and the code blanked out of it.
    return requestToken(c, mode);
}
