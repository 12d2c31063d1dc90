#include "common/SecretProtector.h"

#include "common/IniFile.h"
#include "common/PrivateFiles.h"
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

#include <memory>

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
// key depend on it. False when another one appeared meanwhile or the file cannot be made.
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

// The user's key, made on first use. Empty when it can be neither read nor made.
QByteArray userKey()
{
    const QString path = SecretKeyFilePath();
    QMutexLocker lock(&keyMutex);
    if (path == cachedKeyPath && !cachedKey.isEmpty())
        return cachedKey;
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

} // namespace

bool IsProtectedSecret(const QString &stored)
{
    return stored.startsWith(ProtectedSecretPrefix);
}

QString ProtectSecret(const QString &plain, bool *ok)
{
    if (ok)
        *ok = true;
    if (plain.isEmpty())
        return {};
    const QByteArray key = userKey();
    const QByteArray sealed = key.isEmpty() ? QByteArray() : encrypt(key, plain.toUtf8());
    if (sealed.isEmpty()) {
        if (ok)
            *ok = false;
        return {};
    }
    return ProtectedSecretPrefix + QString::fromLatin1(sealed.toBase64());
}

QString UnprotectSecret(const QString &stored, bool *ok)
{
    if (ok)
        *ok = true;
    if (!IsProtectedSecret(stored))
        return stored;
    const auto decoded = QByteArray::fromBase64Encoding(
        stored.mid(ProtectedSecretPrefix.size()).trimmed().toLatin1(),
        QByteArray::AbortOnBase64DecodingErrors);
    const QByteArray key = decoded ? userKey() : QByteArray();
    QByteArray plain;
    if (key.isEmpty() || !decrypt(key, *decoded, plain)) {
        if (ok)
            *ok = false;
        return {};
    }
    return QString::fromUtf8(plain);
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

QString ReadSecretSetting(IniFile &ini, const QString &section, const QString &key)
{
    const QString stored = ini.readString(section, key);
    if (stored.isEmpty() || IsProtectedSecret(stored))
        return UnprotectSecret(stored);
    bool ok = false;
    const QString sealed = ProtectSecret(stored, &ok);
    if (ok)
        ini.writeString(section, key, sealed); // a refused write keeps the old plain value
    return stored;
}

QString WriteSecretSetting(IniFile &ini, const QString &section, const QString &key,
                           const QString &plain)
{
    bool ok = false;
    const QString sealed = ProtectSecret(plain, &ok);
    if (!ok)
        return QStringLiteral("无法读取或创建密钥文件：") + SecretKeyFilePath();
    return ini.writeString(section, key, sealed) ? QString() : ini.failureText();
}
