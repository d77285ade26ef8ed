#pragma once
// Password hashes, random secrets and the server's self-signed certificate.
#include <QByteArray>
#include <QString>

namespace kivServer {

inline constexpr int kPbkdf2Iterationen = 120000;

// "pbkdf2-sha256$<iterations>$<salt base64>$<hash base64>" with a fresh 16-byte salt.
QString PasswortHash(const QString &APasswort, int AIterationen = kPbkdf2Iterationen);
// Constant-time comparison against a stored hash; false for anything malformed.
bool PasswortPruefen(const QString &APasswort, const QString &AHash);
// A hash of a random password, so unknown users cost as much time as known ones.
const QString &PseudoHash();

QByteArray ZufallsBytes(int AAnzahl);
// A random password of AZeichen characters from an unambiguous alphabet.
QString ZufallsPasswort(int AZeichen = 20);

// Creates "server.crt" and "server.key" (mode 0600) in AOrdner unless both exist: an EC P-256
// key and a self-signed certificate valid for 10 years for localhost, 127.0.0.1, ::1 and
// AHostNamen. Raises Exception on failure.
void ZertifikatSicherstellen(const QString &AOrdner, const QStringList &AHostNamen);
// "sha256//" + Base64 of the SHA-256 of the certificate's DER SubjectPublicKeyInfo.
QString ZertifikatPin(const QString &ACrtPfad);

} // namespace kivServer
