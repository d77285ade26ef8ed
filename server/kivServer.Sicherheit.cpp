/*
 * Creates and checks password hashes, draws random bytes and passwords, and sets up the server's
 * self-signed certificate together with the pin clients can compare. Hashing, passwords and the
 * certificate serial all draw on the same OpenSSL random source, and a failure there raises an
 * exception instead of giving weak bytes. The certificate pair is written once into a folder and
 * left alone while both files exist; the pin is computed from the stored certificate, so the pair
 * has to be there first.
 */
#include "kivServer.Sicherheit.h"

#include "platform/rtl/Exception.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

namespace kivServer {

namespace {

// Derives 32 bytes with PBKDF2 and HMAC-SHA256. Creating and checking a hash both come through
// here, so equal password, salt and iteration count give equal bytes. A failure raises, because
// the zeroed buffer must not pass as a hash.
QByteArray Pbkdf2(const QByteArray &APasswort, const QByteArray &ASalt, int AIterationen)
{
  QByteArray out(32, '\0');
  if (PKCS5_PBKDF2_HMAC(APasswort.constData(), APasswort.size(),
                        reinterpret_cast<const unsigned char *>(ASalt.constData()), ASalt.size(),
                        AIterationen, EVP_sha256(), out.size(),
                        reinterpret_cast<unsigned char *>(out.data())) != 1)
    throw Exception(QStringLiteral("Passwort-Hash konnte nicht berechnet werden."));
  return out;
}

} // namespace

QByteArray ZufallsBytes(int AAnzahl)
{
  QByteArray b(AAnzahl, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char *>(b.data()), AAnzahl) != 1)
    throw Exception(QStringLiteral("Keine Zufallszahlen verfügbar."));
  return b;
}

QString ZufallsPasswort(int AZeichen)
{
  static const char alphabet[] = "abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
  // Without the closing NUL there are 57 characters; l, I, O, 0 and 1 are left out.
  const int n = sizeof(alphabet) - 1;
  QString s;
  while (s.size() < AZeichen) {
    // Bytes are drawn 32 at a time. 256 % 57 is 28, so the values 228 to 255 are skipped and each
    // character is hit by exactly four of the remaining 228 values. A batch gives about 28 usable
    // characters, and the loop draws again when that is not enough.
    const QByteArray b = ZufallsBytes(32);
    for (unsigned char c : b) {
      // Rejection sampling keeps every character equally likely.
      if (c >= 256 - (256 % n))
        continue;
      s += QLatin1Char(alphabet[c % n]);
      if (s.size() == AZeichen)
        break;
    }
  }
  return s;
}

// The iteration count and salt are stored with the hash, so hashes made with an older count still
// verify after the default changes. Base64 contains no $, which keeps the four parts separable.
QString PasswortHash(const QString &APasswort, int AIterationen)
{
  const QByteArray salt = ZufallsBytes(16);
  const QByteArray h = Pbkdf2(APasswort.toUtf8(), salt, AIterationen);
  return QStringLiteral("pbkdf2-sha256$%1$%2$%3")
      .arg(AIterationen)
      .arg(QString::fromLatin1(salt.toBase64()), QString::fromLatin1(h.toBase64()));
}

bool PasswortPruefen(const QString &APasswort, const QString &AHash)
{
  const QStringList teile = AHash.split(QLatin1Char('$'));
  if (teile.size() != 4 || teile[0] != QLatin1String("pbkdf2-sha256"))
    return false;
  bool ok = false;
  const int iter = teile[1].toInt(&ok);
  // The count comes from the stored text; the upper bound limits how long a single check can run.
  if (!ok || iter < 1 || iter > 10000000)
    return false;
  const QByteArray salt = QByteArray::fromBase64(teile[2].toLatin1());
  const QByteArray soll = QByteArray::fromBase64(teile[3].toLatin1());
  // The comparison below reads 32 bytes from both sides, so a decoded hash of another length has
  // to be turned away here.
  if (salt.isEmpty() || soll.size() != 32)
    return false;
  const QByteArray ist = Pbkdf2(APasswort.toUtf8(), salt, iter);
  return CRYPTO_memcmp(ist.constData(), soll.constData(), 32) == 0;
}

const QString &PseudoHash()
{
  // Computed on the first call and kept for the life of the process; that first call also pays for
  // making the hash. The random password is not kept.
  static const QString h = PasswortHash(ZufallsPasswort(24));
  return h;
}

namespace {

// Deleters that let unique_ptr free OpenSSL objects, also when SslFehler throws halfway through
// the set-up.
struct TEvpKeyFrei { void operator()(EVP_PKEY *p) const { EVP_PKEY_free(p); } };
struct TX509Frei { void operator()(X509 *p) const { X509_free(p); } };
struct TBioFrei { void operator()(BIO *p) const { BIO_free(p); } };

[[noreturn]] void SslFehler(const char *AWas)
{
  throw Exception(QStringLiteral("Zertifikat: %1 fehlgeschlagen.").arg(QLatin1String(AWas)));
}

bool DateiSchreiben(const QString &APfad, const QByteArray &AInhalt, QFileDevice::Permissions ARechte)
{
  QFile f(APfad);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
    return false;
  // The mode is set while the file is still empty, before the content goes in.
  f.setPermissions(ARechte);
  const bool ok = f.write(AInhalt) == AInhalt.size();
  f.close();
  // write() may only fill a buffer, so a full disk can show up as late as close(); the error state
  // is therefore read after it.
  return ok && f.error() == QFileDevice::NoError;
}

} // namespace

void ZertifikatSicherstellen(const QString &AOrdner, const QStringList &AHostNamen)
{
  const QString crt = AOrdner + QStringLiteral("/server.crt");
  const QString key = AOrdner + QStringLiteral("/server.key");
  // An existing pair is kept as it is, so host names added later do not enter it. If either file
  // is missing, both are made anew, and with the new key the pin changes too.
  if (QFile::exists(crt) && QFile::exists(key))
    return;

  std::unique_ptr<EVP_PKEY, TEvpKeyFrei> pkey(EVP_EC_gen("P-256"));
  if (!pkey)
    SslFehler("Schlüsselerzeugung");
  std::unique_ptr<X509, TX509Frei> x(X509_new());
  if (!x)
    SslFehler("X509_new");
  // The field counts from zero: 2 stands for X.509 version 3, which the extensions below require.
  X509_set_version(x.get(), 2);
  const QByteArray serial = ZufallsBytes(16);
  BIGNUM *bn = BN_bin2bn(reinterpret_cast<const unsigned char *>(serial.constData()), serial.size(), nullptr);
  BN_clear_bit(bn, 127); // positive serial
  BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(x.get()));
  BN_free(bn);
  // Starting an hour in the past lets clients whose clock runs a little behind accept the new
  // certificate.
  X509_gmtime_adj(X509_getm_notBefore(x.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(x.get()), 10L * 365 * 24 * 3600);
  X509_set_pubkey(x.get(), pkey.get());
  X509_NAME *name = X509_get_subject_name(x.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>("kivERPServer"), -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char *>("kivERP"), -1, -1, 0);
  // Issuer equal to subject makes it self-signed. The name is copied, so its entries have to be
  // complete by now.
  X509_set_issuer_name(x.get(), name);

  QStringList san{QStringLiteral("DNS:localhost"), QStringLiteral("IP:127.0.0.1"), QStringLiteral("IP:::1")};
  for (const QString &h : AHostNamen) {
    const QString t = h.trimmed();
    if (t.isEmpty() || t == QLatin1String("localhost") || t == QLatin1String("127.0.0.1") || t == QLatin1String("::1"))
      continue;
    bool ip = !t.isEmpty() && (t.contains(QLatin1Char(':')) ||
                               (t.split(QLatin1Char('.')).size() == 4 &&
                                std::all_of(t.begin(), t.end(), [](QChar c) { return c.isDigit() || c == QLatin1Char('.'); })));
    san << (ip ? QStringLiteral("IP:") : QStringLiteral("DNS:")) + t;
  }
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, x.get(), x.get(), nullptr, nullptr, 0);
  // The extension table holds a bare pointer into this buffer, so it must live until the loop has
  // ended.
  const QByteArray sanText = san.join(QLatin1Char(',')).toLatin1();
  const std::pair<int, const char *> exts[] = {{NID_subject_alt_name, sanText.constData()},
                                               {NID_basic_constraints, "critical,CA:FALSE"},
                                               {NID_key_usage, "critical,digitalSignature,keyAgreement"},
                                               {NID_ext_key_usage, "serverAuth"}};
  for (const auto &[nid, value] : exts) {
    X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext)
      SslFehler("Erweiterung");
    X509_add_ext(x.get(), ext, -1);
    X509_EXTENSION_free(ext);
  }
  // The signature covers all fields and extensions, so it comes last; a change after it would make
  // the certificate invalid.
  if (X509_sign(x.get(), pkey.get(), EVP_sha256()) <= 0)
    SslFehler("Signatur");

  std::unique_ptr<BIO, TBioFrei> kb(BIO_new(BIO_s_mem()));
  std::unique_ptr<BIO, TBioFrei> cb(BIO_new(BIO_s_mem()));
  // No cipher is given, so the key is written without a passphrase; the owner-only file mode is
  // set when it is stored.
  if (!PEM_write_bio_PrivateKey(kb.get(), pkey.get(), nullptr, nullptr, 0, nullptr, nullptr) ||
      !PEM_write_bio_X509(cb.get(), x.get()))
    SslFehler("PEM");
  auto inhalt = [](BIO *b) {
    char *p = nullptr;
    const long n = BIO_get_mem_data(b, &p);
    // Copies out of the BIO's own memory, so the result does not depend on the BIO.
    return QByteArray(p, static_cast<int>(n));
  };
  QDir().mkpath(AOrdner);
  if (!DateiSchreiben(key, inhalt(kb.get()), QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
      !DateiSchreiben(crt, inhalt(cb.get()), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther)) {
    // Both files go, so the next start does not find half a pair or a truncated file and take it
    // for finished.
    QFile::remove(key);
    QFile::remove(crt);
    throw Exception(QStringLiteral("Zertifikat konnte nicht in %1 gespeichert werden.").arg(AOrdner));
  }
}

// The hash covers the public key and not the whole certificate, so a certificate renewed with the
// same key keeps its pin. The "sha256//" form is the one curl accepts for pinned keys.
QString ZertifikatPin(const QString &ACrtPfad)
{
  QFile f(ACrtPfad);
  if (!f.open(QIODevice::ReadOnly))
    throw Exception(QStringLiteral("Zertifikat %1 nicht lesbar.").arg(ACrtPfad));
  const QByteArray pem = f.readAll();
  std::unique_ptr<BIO, TBioFrei> b(BIO_new_mem_buf(pem.constData(), pem.size()));
  std::unique_ptr<X509, TX509Frei> x(PEM_read_bio_X509(b.get(), nullptr, nullptr, nullptr));
  if (!x)
    throw Exception(QStringLiteral("Zertifikat %1 ist ungültig.").arg(ACrtPfad));
  unsigned char *der = nullptr;
  // With a null pointer passed in, OpenSSL allocates the buffer itself; it is released after
  // hashing.
  const int n = i2d_X509_PUBKEY(X509_get_X509_PUBKEY(x.get()), &der);
  if (n <= 0)
    SslFehler("SPKI");
  unsigned char md[32];
  unsigned int mdLen = 0;
  EVP_Digest(der, n, md, &mdLen, EVP_sha256(), nullptr);
  OPENSSL_free(der);
  return QStringLiteral("sha256//") + QString::fromLatin1(QByteArray(reinterpret_cast<char *>(md), 32).toBase64());
}

} // namespace kivServer
