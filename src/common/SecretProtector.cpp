#include "common/SecretProtector.h"

#include "common/Globals.h"
#include "common/IniFile.h"
#include "common/PathRule.h"
#include "common/PrivateFiles.h"
#include "common/ReadByRule.h"
#include "common/RegularFile.h"
#include "common/WholeFile.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QStandardPaths>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cerrno>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace
{

constexpr int KeySize = 32;
constexpr int NonceSize = 12;
constexpr int TagSize = 16;

QMutex keyMutex;
QString folderOverride;
QString cachedKeyPath;
QByteArray cachedKey;

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

CipherContext newContext()
{
    return CipherContext(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
}

// Makes a new key file, written whole and flushed to the disk: the values protected under the
// key depend on it. Private: 0600, or 0660 in the folder's group where a group shares the folder.
// False when another one appeared meanwhile (the name is taken exclusively) or the file cannot be
// made.
bool createKeyFile(const QString &path)
{
    QByteArray key(KeySize, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char *>(key.data()), KeySize) != 1)
        return false;
    return WriteWholeFile(path, key, {.access = FileAccess::Private, .replace = false}).isEmpty();
}

QByteArray readKeyFile(const QString &path)
{
    QFile file(path);
    if (OpenRegularFile(file) != FileOpening::Opened)
        return {};
    const QByteArray key = file.read(KeySize + 1);
    if (key.size() != KeySize)
        return {}; // a damaged key file is never replaced: it may still unlock stored values
    // Keep the key the user's own, whatever made the file.
    if (file.permissions() & ~(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                               QFileDevice::ReadUser | QFileDevice::WriteUser))
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return key;
}

// The user's key; made on first use when asked. Empty when it can be neither read nor made.
QByteArray userKey(bool make = true)
{
    const QString path = SecretKeyFilePath();
    QMutexLocker lock(&keyMutex);
    if (path == cachedKeyPath && !cachedKey.isEmpty())
        return cachedKey;
    if (!make && !QFileInfo::exists(path))
        return {};
    const QString folder = QFileInfo(path).absolutePath();
    if (!QFileInfo(folder).isDir() && !MakePrivateFolder(folder))
        return {};
    if (!QFileInfo::exists(path))
        createKeyFile(path);
    QByteArray key = readKeyFile(path);
    if (!key.isEmpty()) {
        cachedKeyPath = path;
        cachedKey = key;
    }
    return key;
}

// The installation key file, where a group shares the program folder; empty elsewhere.
QString installationKeyPath()
{
    if (AppFolder.isEmpty())
        return {};
    const HeldFolder program = OpenFolderByRule(AppFolder, FolderKind::Found, false);
    ModeFolder folder;
    if (!program.isOpen() || !ReadModeFolder(program.fd.fd(), folder) || !folder.groupShared)
        return {};
    return AppPath(InstallationKeyFileName);
}

struct KeyReading {
    QByteArray key;
    QString reason; // why there is none; empty with no key when the file is missing
    bool missing = false;
};

// Reads the installation key under the rule for links: another member's link at its name, or on
// the way, is not followed. A key file that others may read is narrowed to the group where it is
// the user's own, and refused where it is another member's: nothing is sealed with a key that
// anyone outside the group can read.
KeyReading readInstallationKey(const QString &path)
{
    KeyReading reading;
    const FileForReading file = OpenFileByRule(path);
    if (!file.ok()) {
        reading.missing = file.error == ENOENT;
        reading.reason = file.reason;
        return reading;
    }
    if (file.info.st_mode & S_IRWXO) {
        if (file.info.st_uid != ::geteuid() ||
            ::fchmod(file.fd.fd(), file.info.st_mode & 07770 & ~mode_t(S_IRWXO)) != 0) {
            reading.reason = QStringLiteral("其他用户可以读取此文件");
            return reading;
        }
    }
    QByteArray key;
    if (const QString unread = ReadOpenedFile(file.fd.fd(), KeySize, key); !unread.isEmpty()) {
        reading.reason = unread;
        return reading;
    }
    if (key.size() != KeySize) { // never replaced: it may still unlock stored values
        reading.reason = QStringLiteral("密钥文件已损坏");
        return reading;
    }
    reading.key = key;
    return reading;
}

// The installation key, made by the first member who needs it when asked. Another member may
// make it at the same moment: the name is taken exclusively, and the one that took it is read.
KeyReading installationKey(const QString &path, bool make)
{
    KeyReading reading = readInstallationKey(path);
    if (reading.missing && make) {
        createKeyFile(path);
        reading = readInstallationKey(path);
    }
    return reading;
}

QString unreadableKeyText(const QString &path, const QString &reason)
{
    return QStringLiteral("无法读取密钥文件：") + path + QStringLiteral("（") + reason +
           QStringLiteral("）");
}

QString wrongKeyText(const QString &path)
{
    return QStringLiteral("密钥文件") + path +
           QStringLiteral("解不开此值（由其他用户的密钥加密，或已被更改）");
}

QByteArray encrypt(const QByteArray &key, const QByteArray &plain)
{
    QByteArray nonce(NonceSize, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char *>(nonce.data()), NonceSize) != 1)
        return {};
    CipherContext ctx = newContext();
    QByteArray cipher(plain.size() + 16, '\0');
    QByteArray tag(TagSize, '\0');
    int len = 0;
    int total = 0;
    const auto *k = reinterpret_cast<const unsigned char *>(key.constData());
    const auto *n = reinterpret_cast<const unsigned char *>(nonce.constData());
    auto *out = reinterpret_cast<unsigned char *>(cipher.data());
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, k, n) != 1 ||
        EVP_EncryptUpdate(ctx.get(), out, &len,
                          reinterpret_cast<const unsigned char *>(plain.constData()),
                          int(plain.size())) != 1)
        return {};
    total = len;
    if (EVP_EncryptFinal_ex(ctx.get(), out + total, &len) != 1)
        return {};
    total += len;
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, TagSize, tag.data()) != 1)
        return {};
    cipher.truncate(total);
    return nonce + cipher + tag;
}

bool decrypt(const QByteArray &key, const QByteArray &sealed, QByteArray &plain)
{
    if (sealed.size() < NonceSize + TagSize)
        return false;
    const QByteArray nonce = sealed.left(NonceSize);
    const QByteArray cipher = sealed.mid(NonceSize, sealed.size() - NonceSize - TagSize);
    QByteArray tag = sealed.right(TagSize);
    CipherContext ctx = newContext();
    plain = QByteArray(cipher.size() + 16, '\0');
    int len = 0;
    int total = 0;
    const auto *k = reinterpret_cast<const unsigned char *>(key.constData());
    const auto *n = reinterpret_cast<const unsigned char *>(nonce.constData());
    auto *out = reinterpret_cast<unsigned char *>(plain.data());
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, k, n) != 1 ||
        EVP_DecryptUpdate(ctx.get(), out, &len,
                          reinterpret_cast<const unsigned char *>(cipher.constData()),
                          int(cipher.size())) != 1)
        return false;
    total = len;
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, TagSize, tag.data()) != 1 ||
        EVP_DecryptFinal_ex(ctx.get(), out + total, &len) != 1)
        return false;
    plain.truncate(total + len);
    return true;
}

// The key that seals new secrets of the keeper; empty, with the reason, when it can be neither
// read nor made.
KeyReading sealingKey(SecretKeeper keeper)
{
    if (keeper == SecretKeeper::Settings) {
        if (const QString path = installationKeyPath(); !path.isEmpty())
            return installationKey(path, true);
    }
    KeyReading reading;
    reading.key = userKey();
    return reading;
}

QString seal(const QByteArray &key, const QString &plain)
{
    const QByteArray sealed = key.isEmpty() ? QByteArray() : encrypt(key, plain.toUtf8());
    return sealed.isEmpty() ? QString()
                            : ProtectedSecretPrefix + QString::fromLatin1(sealed.toBase64());
}

} // namespace

bool IsProtectedSecret(const QString &stored)
{
    return stored.startsWith(ProtectedSecretPrefix);
}

QString ProtectSecret(const QString &plain, bool *ok, SecretKeeper keeper)
{
    if (ok)
        *ok = true;
    if (plain.isEmpty())
        return {};
    const QString sealed = seal(sealingKey(keeper).key, plain);
    if (sealed.isEmpty() && ok)
        *ok = false;
    return sealed;
}

OpenedSecret OpenSecret(const QString &stored, SecretKeeper keeper)
{
    OpenedSecret opened;
    if (!IsProtectedSecret(stored)) {
        opened.plain = stored;
        return opened;
    }
    opened.ok = false;
    const auto decoded = QByteArray::fromBase64Encoding(
        stored.mid(ProtectedSecretPrefix.size()).trimmed().toLatin1(),
        QByteArray::AbortOnBase64DecodingErrors);
    const QString sharedPath = keeper == SecretKeeper::Settings ? installationKeyPath() : QString();
    QByteArray plain;
    if (!sharedPath.isEmpty()) {
        const KeyReading shared = installationKey(sharedPath, false);
        if (decoded && !shared.key.isEmpty() && decrypt(shared.key, *decoded, plain)) {
            opened.plain = QString::fromUtf8(plain);
            opened.ok = true;
            return opened;
        }
        // A value an earlier version sealed with the user's own key.
        const QByteArray own = userKey(false);
        if (decoded && !own.isEmpty() && decrypt(own, *decoded, plain)) {
            opened.plain = QString::fromUtf8(plain);
            opened.ok = true;
            opened.underOwnKey = true;
            return opened;
        }
        opened.reason = shared.key.isEmpty() && !shared.missing
                            ? unreadableKeyText(sharedPath, shared.reason)
                            : wrongKeyText(sharedPath);
        return opened;
    }
    const QByteArray key = decoded ? userKey() : QByteArray();
    if (!key.isEmpty() && decrypt(key, *decoded, plain)) {
        opened.plain = QString::fromUtf8(plain);
        opened.ok = true;
        return opened;
    }
    opened.reason = decoded && key.isEmpty()
                        ? unreadableKeyText(SecretKeyFilePath(), QStringLiteral("无法创建或读取"))
                        : wrongKeyText(SecretKeyFilePath());
    return opened;
}

QString UnprotectSecret(const QString &stored, bool *ok, SecretKeeper keeper)
{
    const OpenedSecret opened = OpenSecret(stored, keeper);
    if (ok)
        *ok = opened.ok;
    return opened.plain;
}

QString SecretKeyFolder()
{
    {
        QMutexLocker lock(&keyMutex);
        if (!folderOverride.isEmpty())
            return folderOverride;
    }
    const QString fromEnvironment = qEnvironmentVariable("QUORVANE_KEY_DIR");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/quorvane");
}

void SetSecretKeyFolder(const QString &folder)
{
    QMutexLocker lock(&keyMutex);
    folderOverride = folder;
    cachedKeyPath.clear();
    cachedKey.clear();
}

QString SecretKeyFilePath()
{
    return SecretKeyFolder() + QStringLiteral("/secret.key");
}

QString SettingsKeyFilePath()
{
    const QString shared = installationKeyPath();
    return shared.isEmpty() ? SecretKeyFilePath() : shared;
}

QString ReadSecretSetting(IniFile &ini, const QString &section, const QString &key,
                          QString *unreadable)
{
    const QString stored = ini.readString(section, key);
    if (stored.isEmpty())
        return {};
    const OpenedSecret opened = OpenSecret(stored, SecretKeeper::Settings);
    if (!opened.ok) {
        if (unreadable)
            *unreadable = opened.reason;
        return {};
    }
    // A plain value, or one that only this user's key opens, is sealed with the settings' key,
    // so that every member of the installation can use it.
    if (!IsProtectedSecret(stored) || opened.underOwnKey) {
        bool ok = false;
        const QString sealed = ProtectSecret(opened.plain, &ok, SecretKeeper::Settings);
        if (ok)
            ini.writeString(section, key, sealed); // a refused write keeps the old value
    }
    return opened.plain;
}

QString WriteSecretSetting(IniFile &ini, const QString &section, const QString &key,
                           const QString &plain)
{
    bool ok = false;
    const QString sealed = ProtectSecret(plain, &ok, SecretKeeper::Settings);
    if (!ok)
        return QStringLiteral("无法读取或创建密钥文件：") + SettingsKeyFilePath();
    return ini.writeString(section, key, sealed) ? QString() : ini.failureText();
}
