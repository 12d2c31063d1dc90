#pragma once
// The cloud drive's OAuth 2.0 access token: exchanged for the operator's single-use
// authorisation code, or renewed with the refresh token. A new token set goes into the settings
// given and into config.ini (the two tokens protected). The platform's addresses are settings;
// the program's application key and secret must be set by the installation.

#include "data/BackupSettings.h"

#include <QString>

// The platform's three addresses (scheme and host, without a trailing "/"), from config.ini
// [Baidu_NetDisk_Cfg] B_N_oauth_url, B_N_api_url and B_N_upload_url.
struct CloudDriveEndpoints {
    QString oauth;
    QString fileApi;
    QString upload;
};
CloudDriveEndpoints ReadCloudDriveEndpoints(const QString &iniPath);

// What one cloud-drive operation works with. The token members of settings are read and, after
// a successful token request, replaced.
struct CloudDriveContext {
    BackupSettings settings;
    CloudAppIdentifiers app;
    CloudDriveEndpoints endpoints;
    QString iniPath;
    // The key, secret, code and tokens.
    QStringList secrets() const;
    // A text the platform sent, to be quoted: the secrets blanked out of it, since some answers
    // echo the request with them (RedactSecrets).
    QString serverWords(const QString &answer) const;
};

// True when the application key or secret is empty or still the built-in placeholder.
bool CloudAppKeysMissing(const CloudAppIdentifiers &app);
inline const QString CloudAppKeysMissingText =
    QStringLiteral("百度网盘应用的API Key或Secret Key未设置，请在config.ini中设置后再试！");

// The GET of an address: the body as UTF-8 text, or the empty text when no answer came (logged
// under S_10002).
QString CloudDriveGet(const CloudDriveContext &context, const QString &url);

// Mode 0: by authorisation code; any other mode: by refresh token. The empty text when a token
// was obtained and stored, otherwise the failure text.
QString RequestCloudDriveToken(CloudDriveContext &context, int mode);

// The text of a JSON member: a string's characters, a number's digits. Empty for others.
class QJsonValue;
QString JsonMemberText(const QJsonValue &value);
