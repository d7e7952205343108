/*
 * Wraps libsodium and Qt's SHA-256 for password hashing, session tokens and random names. Random
 * values come from libsodium's generator, and hashing and checking a password both work on its
 * UTF-8 bytes.
 */
#include "security/Security.h"

#include <QCryptographicHash>

#include <sodium.h>

namespace service::security {

bool initialize()
{
    return sodium_init() >= 0;
}

QString hashPassword(const QString &password)
{
    const QByteArray utf8 = password.toUtf8();
    char out[crypto_pwhash_STRBYTES];
    // Fails mainly when the memory for the hash cannot be had; the empty result is one that
    // verifyPassword refuses.
    if (crypto_pwhash_str(out, utf8.constData(), quint64(utf8.size()),
                          crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE)
        != 0)
        return {};
    // The text holds the salt and the limits too, so verifyPassword needs nothing else.
    return QString::fromLatin1(out);
}

bool verifyPassword(const QString &hash, const QString &password)
{
    if (hash.isEmpty())
        return false;
    const QByteArray stored = hash.toLatin1();
    const QByteArray utf8 = password.toUtf8();
    return crypto_pwhash_str_verify(stored.constData(), utf8.constData(), quint64(utf8.size())) == 0;
}

namespace {
QString randomHex(size_t bytes)
{
    QByteArray raw(qsizetype(bytes), Qt::Uninitialized);
    randombytes_buf(raw.data(), bytes);
    return QString::fromLatin1(raw.toHex());
}
} // namespace

QString newSessionToken()
{
    return randomHex(16);
}

QByteArray tokenHash(const QString &token)
{
    return QCryptographicHash::hash(token.toLatin1(), QCryptographicHash::Sha256);
}

QString randomFileStem()
{
    return randomHex(16);
}

QString randomPassword()
{
    static const char alphabet[] = "abcdefghjkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    // Leaves out the terminating NUL: 55 characters, so randombytes_uniform draws an index from 0
    // to 54, without bias.
    const uint32_t n = uint32_t(sizeof(alphabet) - 1);
    QString out;
    for (int i = 0; i < 12; ++i)
        out += QLatin1Char(alphabet[randombytes_uniform(n)]);
    return out;
}

} // namespace service::security
