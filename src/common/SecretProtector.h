#pragma once
// Secrets at rest: AES-256-GCM under a key kept in a key file. A protected value is "enc1:"
// followed by the Base64 of nonce, cipher text and tag. A value without the prefix is a plain
// value written before protection existed; it is used as it is and rewritten protected when read
// through ReadSecretSetting. Secret values are never logged.
//
// Two keys. The user's own (SecretKeeper::User, the remembered login) lies in a key file of mode
// 0600 in his configuration folder. The secrets of the settings (SecretKeeper::Settings: the
// mail, FTP and cloud-drive passwords, the authorisation code, the tokens, the platform's
// secret), which config.ini shares with everyone who uses the installation, are sealed with the
// installation key where a group shares the program folder: the file "installation.key" in it,
// made exclusively by whichever member needs it first (0660, in the folder's group: never
// readable by others), read by the others under the rule for links (another member's link at
// its name is not followed). In a program folder no group shares they are sealed with the
// user's own key. A settings value an earlier version sealed with the user's own key still opens
// with it, and ReadSecretSetting seals it again with the installation key.

#include <QString>

class IniFile;

inline const QString ProtectedSecretPrefix = QStringLiteral("enc1:");
inline const QString InstallationKeyFileName = QStringLiteral("installation.key");

// Whose key seals a secret.
enum class SecretKeeper {
    User,     // the user's own key, wherever the program folder lies
    Settings, // the key of the installation's settings (see above)
};

// True when the stored text is in the protected form.
bool IsProtectedSecret(const QString &stored);

// The protected form of a secret; the empty text stays empty. Answers an empty text and sets
// *ok false when the keeper's key can be neither read nor made.
QString ProtectSecret(const QString &plain, bool *ok = nullptr,
                      SecretKeeper keeper = SecretKeeper::User);

// The plain secret of a stored text; a text without the prefix comes back unchanged. A protected
// value that does not decrypt (changed, cut short, or written under another key) gives the empty
// text and sets *ok false.
QString UnprotectSecret(const QString &stored, bool *ok = nullptr,
                        SecretKeeper keeper = SecretKeeper::User);

// A stored secret opened, or why it could not be.
struct OpenedSecret {
    QString plain;
    bool ok = true;
    // Why a protected value could not be opened, for the error log: "无法读取密钥文件：<key
    // file>（<reason>）", or "密钥文件<key file>解不开此值（由其他用户的密钥加密，或已被更改）".
    QString reason;
    // Opened with the user's own key where the installation key seals the settings.
    bool underOwnKey = false;
};
OpenedSecret OpenSecret(const QString &stored, SecretKeeper keeper);

// The folder of the key file: the one set by SetSecretKeyFolder, else $QUORVANE_KEY_DIR, else
// the user's configuration folder ($XDG_CONFIG_HOME or ~/.config) + "/quorvane".
QString SecretKeyFolder();
// Points the key file at another folder (tests); an empty text returns to the default.
void SetSecretKeyFolder(const QString &folder);
// The user's own key file.
QString SecretKeyFilePath();
// The key file that seals the settings' secrets: the installation key file where a group shares
// the program folder (AppFolder), else the user's own.
QString SettingsKeyFilePath();

// Reads a secret of a settings file: unprotected, and a plain value, or one an earlier version
// sealed with the user's own key in a program folder a group shares, is rewritten protected with
// the settings' key. A stored value that cannot be opened gives the empty text, and its reason
// (OpenedSecret::reason) goes to *unreadable.
QString ReadSecretSetting(IniFile &ini, const QString &section, const QString &key,
                          QString *unreadable = nullptr);
// Writes a secret in its protected form under the settings' key. Answers "" or, when it cannot
// be protected or written (nothing is written in clear then), the text a window shows:
// "无法读取或创建密钥文件：<key file>" or the settings file's own (IniFile::failureText).
QString WriteSecretSetting(IniFile &ini, const QString &section, const QString &key,
                           const QString &plain);
