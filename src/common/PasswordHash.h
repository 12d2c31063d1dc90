#pragma once
// Operators' login passwords, stored as salted PBKDF2-SHA256 hashes:
// "pbkdf2-sha256$<iterations>$<salt, Base64>$<hash, Base64>". A NULL column means "no password"
// and is handled by the caller; the check runs here, never in SQL text.

#include <QString>

// A new salted hash of the password, of 600,000 rounds. Hashes of fewer rounds, made before,
// still verify.
QString HashPassword(const QString &password);

// True when the stored value is a hash made by HashPassword.
bool IsPasswordHash(const QString &stored);

// True when the stored value is a hash of today's strength (600,000 rounds); anything else is
// rehashed after the next successful check.
bool IsCurrentPasswordHash(const QString &stored);

// True when the password matches the stored value. A stored value that is not a hash (a file
// written before hashing) is compared as it stands, in constant time.
bool VerifyPassword(const QString &password, const QString &stored);
