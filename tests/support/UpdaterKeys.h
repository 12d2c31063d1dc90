#pragma once
// A test key pair for the updater's signatures; the program's setting points at its public key.

#include <QByteArray>
#include <QString>

#include <openssl/evp.h>

namespace admintest
{

class UpdaterKeys
{
  public:
    UpdaterKeys()
    {
        EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
        EVP_PKEY_keygen_init(ctx);
        EVP_PKEY_keygen(ctx, &key_);
        EVP_PKEY_CTX_free(ctx);
    }
    ~UpdaterKeys() { EVP_PKEY_free(key_); }

    QString publicKey() const
    {
        unsigned char raw[32];
        size_t length = sizeof raw;
        EVP_PKEY_get_raw_public_key(key_, raw, &length);
        return QString::fromLatin1(
            QByteArray(reinterpret_cast<const char *>(raw), int(length)).toBase64());
    }

    // The detached signature as the ".sig" file holds it (base64 and a line break).
    QByteArray sign(const QByteArray &data) const
    {
        unsigned char sig[64];
        size_t length = sizeof sig;
        EVP_MD_CTX *ctx = EVP_MD_CTX_new();
        EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key_);
        EVP_DigestSign(ctx, sig, &length, reinterpret_cast<const unsigned char *>(data.constData()),
                       size_t(data.size()));
        EVP_MD_CTX_free(ctx);
        return QByteArray(reinterpret_cast<const char *>(sig), int(length)).toBase64() + "\n";
    }

  private:
    EVP_PKEY *key_ = nullptr;
};

} // namespace admintest
