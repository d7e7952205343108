#pragma once
// Secrets: password hashes (Argon2id from libsodium), session tokens and random names.

#include <QByteArray>
#include <QString>

namespace service::security {

// Must be called once before anything else here; false when libsodium cannot start.
bool initialize();

// Argon2id with libsodium's "interactive" limits (2 passes, 64 MiB): about a tenth of a second
// here, slow enough for stolen hashes, fast enough for tests and for a sign-in on the event loop.
QString hashPassword(const QString &password);
bool verifyPassword(const QString &hash, const QString &password);

// 128 random bits, as 32 lower-case hexadecimal digits: what the client holds as its session.
QString newSessionToken();
// What the database keeps of a token: its SHA-256, never the token.
QByteArray tokenHash(const QString &token);

// A random name for a stored media file: 32 hexadecimal digits.
QString randomFileStem();
// A one-time password of 12 letters and digits, without look-alike characters.
QString randomPassword();

} // namespace service::security
