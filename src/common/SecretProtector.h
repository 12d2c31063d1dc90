#pragma once
// Secrets of the settings files at rest (mail, FTP and cloud-drive passwords, the authorisation
// code, the tokens): AES-256-GCM under a key of the current user, kept in a key file of mode 0600
// in the user's configuration folder. A protected value is "enc1:" followed by the Base64 of
// nonce, cipher text and tag. A value without the prefix is a plain value written before
// protection existed; it is used as it is and rewritten protected when read through
// ReadSecretSetting. Secret values are never logged.

#include <QString>

class IniFile;

inline const QString ProtectedSecretPrefix = QStringLiteral("enc1:");

// True when the stored text is in the protected form.
bool IsProtectedSecret(const QString &stored);

// The protected form of a secret; the empty text stays empty. Answers an empty text and sets
// *ok false when the user's key can be neither read nor made.
QString ProtectSecret(const QString &plain, bool *ok = nullptr);

// The plain secret of a stored text; a text without the prefix comes back unchanged. A protected
// value that does not decrypt (changed, cut short, or written under another user's key) gives
// the empty text and sets *ok false.
QString UnprotectSecret(const QString &stored, bool *ok = nullptr);

// The folder of the key file: the one set by SetSecretKeyFolder, else $QUORVANE_KEY_DIR, else
// the user's configuration folder ($XDG_CONFIG_HOME or ~/.config) + "/quorvane".
QString SecretKeyFolder();
// Points the key file at another folder (tests); an empty text returns to the default.
void SetSecretKeyFolder(const QString &folder);
QString SecretKeyFilePath();

// Reads a secret of a settings file: unprotected, and a plain value is rewritten protected.
QString ReadSecretSetting(IniFile &ini, const QString &section, const QString &key);
// Writes a secret in its protected form. Answers "" or, when it cannot be protected or written
// (nothing is written in clear then), the text a window shows: "无法读取或创建密钥文件：<key
// file>" or the settings file's own (IniFile::failureText).
QString WriteSecretSetting(IniFile &ini, const QString &section, const QString &key,
                           const QString &plain);
