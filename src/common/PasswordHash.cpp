/*
 * Turns passwords into self-describing hash strings and checks passwords against them. Each string
 * carries its own round count and salt, so VerifyPassword can repeat the derivation that
 * HashPassword made and compare the results, even after Iterations has changed.
 */
#include "common/PasswordHash.h"

#include <QByteArray>
#include <QStringList>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace
{

const QString Scheme = QStringLiteral("pbkdf2-sha256");
constexpr int Iterations = 600000; // older hashes of fewer rounds still verify
constexpr int SaltBytes = 16;
constexpr int HashBytes = 32;
// Bounds the work a stored value can demand of VerifyPassword. It must not fall below Iterations,
// or new hashes would be refused.
constexpr int MaxIterations = 10000000;

QByteArray derive(const QString &password, const QByteArray &salt, int iterations)
{
    const QByteArray secret = password.toUtf8();
    QByteArray out(HashBytes, '\0');
    const int ok = PKCS5_PBKDF2_HMAC(secret.constData(), int(secret.size()),
                                     reinterpret_cast<const unsigned char *>(salt.constData()),
                                     int(salt.size()), iterations, EVP_sha256(), HashBytes,
                                     reinterpret_cast<unsigned char *>(out.data()));
    // An empty array means the derivation failed; a real result has HashBytes bytes.
    return ok == 1 ? out : QByteArray();
}

bool sameBytes(const QByteArray &a, const QByteArray &b)
{
    // Sizes are compared first because CRYPTO_memcmp reads the same number of bytes from both.
    return a.size() == b.size() &&
           CRYPTO_memcmp(a.constData(), b.constData(), size_t(a.size())) == 0;
}

} // namespace

QString HashPassword(const QString &password)
{
    QByteArray salt(SaltBytes, '\0');
    // Without random salt no hash is made; callers must treat the empty string as failure.
    if (RAND_bytes(reinterpret_cast<unsigned char *>(salt.data()), SaltBytes) != 1)
        return {};
    const QByteArray hash = derive(password, salt, Iterations);
    if (hash.isEmpty())
        return {};
    return Scheme + '$' + QString::number(Iterations) + '$' + QString::fromLatin1(salt.toBase64()) +
           '$' + QString::fromLatin1(hash.toBase64());
}

bool IsPasswordHash(const QString &stored)
{
    // Three separators give four parts, so indexes 1 to 3 exist after a split.
    return stored.startsWith(Scheme + '$') && stored.count('$') == 3;
}

bool IsCurrentPasswordHash(const QString &stored)
{
    // A count that is not a number reads as 0 and so is not current.
    return IsPasswordHash(stored) && stored.split('$').at(1).toInt() >= Iterations;
}

bool VerifyPassword(const QString &password, const QString &stored)
{
    if (!IsPasswordHash(stored))
        return sameBytes(password.toUtf8(), stored.toUtf8());
    const QStringList parts = stored.split('$');
    bool ok = false;
    const int iterations = parts[1].toInt(&ok);
    if (!ok || iterations < 1 || iterations > MaxIterations)
        return false;
    const QByteArray salt = QByteArray::fromBase64(parts[2].toLatin1());
    const QByteArray expected = QByteArray::fromBase64(parts[3].toLatin1());
    if (salt.isEmpty() || expected.size() != HashBytes)
        return false;
    // A failed derivation is empty and cannot match, since expected has 32 bytes here.
    return sameBytes(derive(password, salt, iterations), expected);
}
