/*
 * Implements PDF encryption: it reads or creates the encryption dictionary, derives the file key
 * from a password, and encrypts or decrypts strings and streams. A TpdfSecurity first takes its
 * ciphers and key length from the dictionary; Authenticate then checks the password and sets the
 * file key, and after that Transform derives a key per object and runs RC4 or AES. Revisions below
 * 5 build the file key with MD5 and RC4, while 5 and 6 unwrap a stored random key with AES.
 * CreateAes256 and CreateWithKey skip the password check and start out authenticated. OpenSSL
 * supplies the digests and AES; failures there are thrown as EpdfError.
 */
#include "pdf/core/kivPdf.Crypt.h"

#include "pdf/core/kivPdf.Random.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace kivPdf {

// Authenticate calls this for certificate encryption; it has to fill in the file key and the
// permission value and return true. While it is empty, such documents cannot be authenticated.
std::function<bool(const TpdfDict *AEncrypt, QByteArray &AKey, int32_t &AP)> PdfCertificateKeyHook;

namespace {

// Fills short passwords up to 32 bytes and is also the known plaintext that CheckUserPadded
// compares with U, so changing a byte breaks both.
const uint8_t PasswordPadding[32] = {0x28, 0xBF, 0x4E, 0x5E, 0x4E, 0x75, 0x8A, 0x41, 0x64, 0x00, 0x4E,
                                     0x56, 0xFF, 0xFA, 0x01, 0x08, 0x2E, 0x2E, 0x00, 0xB6, 0xD0, 0x68,
                                     0x3E, 0x80, 0x2F, 0x0C, 0xA9, 0xFE, 0x64, 0x53, 0x69, 0x7A};

QByteArray Padding() { return QByteArray(reinterpret_cast<const char *>(PasswordPadding), 32); }

// Lowest byte first, whatever the byte order of the machine: 0xFFFFF0C0 gives C0 F0 FF FF.
QByteArray Le32(int32_t AValue)
{
  const uint32_t v = uint32_t(AValue);
  const char b[4] = {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
  return QByteArray(b, 4);
}

QByteArray Digest(const EVP_MD *AMd, const QByteArray &AData)
{
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(AData.constData(), size_t(AData.size()), md, &len, AMd, nullptr) != 1)
    throw EpdfError(QStringLiteral("Hash-Berechnung fehlgeschlagen."));
  return QByteArray(reinterpret_cast<const char *>(md), int(len));
}

// Lengths other than 16 and 24 select AES-256, for which OpenSSL reads 32 bytes from the key
// pointer, so callers must not pass a shorter key of another length.
const EVP_CIPHER *AesCipher(int AKeyBytes, bool ACbc)
{
  switch (AKeyBytes) {
  case 16: return ACbc ? EVP_aes_128_cbc() : EVP_aes_128_ecb();
  case 24: return ACbc ? EVP_aes_192_cbc() : EVP_aes_192_ecb();
  default: return ACbc ? EVP_aes_256_cbc() : EVP_aes_256_ecb();
  }
}

// One raw pass of AES (no padding) with OpenSSL; the caller guarantees whole blocks.
QByteArray AesRun(const QByteArray &AKey, const QByteArray *AIv, const QByteArray &AData, bool AEncrypt)
{
  // Without padding the output is as long as the input, so this buffer suffices. A null AIv
  // selects ECB; otherwise AIv has to hold 16 bytes.
  QByteArray out(AData.size(), Qt::Uninitialized);
  if (AData.isEmpty()) return out;
  EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
  if (!ctx) throw EpdfError(QStringLiteral("AES: Initialisierung fehlgeschlagen."));
  int len1 = 0, len2 = 0;
  const bool ok =
      EVP_CipherInit_ex(ctx, AesCipher(int(AKey.size()), AIv != nullptr), nullptr,
                        reinterpret_cast<const unsigned char *>(AKey.constData()),
                        AIv ? reinterpret_cast<const unsigned char *>(AIv->constData()) : nullptr, AEncrypt ? 1 : 0) == 1 &&
      EVP_CIPHER_CTX_set_padding(ctx, 0) == 1 &&
      EVP_CipherUpdate(ctx, reinterpret_cast<unsigned char *>(out.data()), &len1,
                       reinterpret_cast<const unsigned char *>(AData.constData()), int(AData.size())) == 1 &&
      EVP_CipherFinal_ex(ctx, reinterpret_cast<unsigned char *>(out.data()) + len1, &len2) == 1;
  // Freed before the result is tested, so the throw below does not leak the context.
  EVP_CIPHER_CTX_free(ctx);
  if (!ok) throw EpdfError(QStringLiteral("AES: Verschlüsselung fehlgeschlagen."));
  out.truncate(len1 + len2);
  return out;
}

void CheckIv(const QByteArray &AIv)
{
  if (AIv.size() != 16)
    throw EpdfError(QStringLiteral("AES: ungültige Länge des Initialisierungsvektors %1.").arg(AIv.size()));
}

// The cut is made in bytes and may split a multi-byte character. Creating and checking both use
// this function, so a long password still matches itself.
QByteArray Utf8Password(const QString &APassword) { return APassword.toUtf8().left(127); }

// A 5-byte password gets the first 27 padding bytes, an empty one becomes the whole padding, and
// one over 32 bytes is cut.
QByteArray PaddedPassword(const QByteArray &ABytes)
{
  QByteArray r = ABytes.left(32);
  r.append(reinterpret_cast<const char *>(PasswordPadding), 32 - r.size());
  return r;
}

QByteArray XorKey(const QByteArray &AKey, uint8_t AValue)
{
  QByteArray k = AKey;
  for (char &c : k) c = char(uint8_t(c) ^ AValue);
  return k;
}

// Hash of revisions 5 and 6 with the revision passed explicitly, shared by checking and creating.
QByteArray HashR56(int ARevision, const QByteArray &APassword, const QByteArray &ASalt, const QByteArray &AUserData)
{
  // Revision 5 stops at this single SHA-256; revision 6 uses it as the start value for the rounds
  // below.
  QByteArray k = PdfSha2(APassword + ASalt + AUserData, 256);
  if (ARevision < 6) return k;
  int round = 0;
  for (;;) {
    const QByteArray block = APassword + k + AUserData;
    QByteArray k1;
    // Repeating the block 64 times makes its length a multiple of 16, as AesRun requires: a 5-byte
    // password with a 32-byte k gives 37 * 64 = 2368 bytes, or 148 AES blocks.
    k1.reserve(block.size() * 64);
    for (int i = 0; i < 64; ++i) k1.append(block);
    const QByteArray iv = k.mid(16, 16);
    const QByteArray e = AesRun(k.left(16), &iv, k1, true);
    // The choice depends on the first 16 bytes taken as one big number modulo 3. As 256 leaves
    // remainder 1 when divided by 3, the plain byte sum has the same remainder.
    int sum = 0;
    for (int i = 0; i < 16; ++i) sum += uint8_t(e[i]);
    switch (sum % 3) {
    case 0: k = PdfSha2(e, 256); break;
    case 1: k = PdfSha2(e, 384); break;
    default: k = PdfSha2(e, 512); break;
    }
    ++round;
    // At least 64 rounds run. After round 64 a last byte of 32 or less ends the loop, while 40
    // goes on until round 72 at the earliest if it stays the same. As a byte is at most 255, round
    // 287 is the latest end.
    if (round >= 64 && int(uint8_t(e[e.size() - 1])) <= round - 32) break;
  }
  // k may hold 48 or 64 bytes after the last round, but the result is always 32.
  return k.left(32);
}

// Maps a crypt filter name to a cipher. Identity is built in and needs no CF entry; a name missing
// from CF falls back to RC4, whereas a filter without CFM means no encryption.
TpdfCipher CipherOfFilter(const TpdfDict *AEncrypt, const QString &AName)
{
  if (AName == QLatin1StringView("Identity")) return TpdfCipher::pcNone;
  const auto *cf = PdfAs<TpdfDict>(AEncrypt->Get(QStringLiteral("CF")));
  const auto *f = cf ? PdfAs<TpdfDict>(cf->Get(AName)) : nullptr;
  if (!f) return TpdfCipher::pcRC4;
  const QString cfm = f->NameValue(QStringLiteral("CFM"), QStringLiteral("None"));
  if (cfm == QLatin1StringView("AESV2")) return TpdfCipher::pcAESV2;
  if (cfm == QLatin1StringView("AESV3")) return TpdfCipher::pcAESV3;
  if (cfm == QLatin1StringView("None")) return TpdfCipher::pcNone;
  return TpdfCipher::pcRC4; // V2 and anything unknown
}

// A missing entry or one of another type gives empty bytes, which the size checks in the password
// tests then reject.
QByteArray StringBytes(const TpdfDict *ADict, const char *AKey)
{
  const auto *s = PdfAs<TpdfString>(ADict->Get(QLatin1StringView(AKey)));
  return s ? s->Bytes() : QByteArray();
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Hashes, RC4, permissions

QByteArray PdfMd5(const QByteArray &AData) { return Digest(EVP_md5(), AData); }

QByteArray PdfSha2(const QByteArray &AData, int ABits)
{
  if (ABits == 384) return Digest(EVP_sha384(), AData);
  if (ABits == 512) return Digest(EVP_sha512(), AData);
  return Digest(EVP_sha256(), AData);
}

// The same call encrypts and decrypts, since the key stream is only XORed onto the data. The
// uint8_t indexes wrap at 256 by themselves, which the algorithm relies on.
QByteArray PdfRc4(const QByteArray &AKey, const QByteArray &AData)
{
  std::array<uint8_t, 256> s;
  for (int i = 0; i < 256; ++i) s[i] = uint8_t(i);
  const auto *key = reinterpret_cast<const uint8_t *>(AKey.constData());
  const qsizetype klen = AKey.size();
  // An empty key would divide by zero in i % klen; the table then simply stays in its initial
  // order.
  if (klen > 0) {
    uint8_t j = 0;
    for (int i = 0; i < 256; ++i) {
      j = uint8_t(j + s[i] + key[i % klen]);
      std::swap(s[i], s[j]);
    }
  }
  QByteArray out(AData.size(), Qt::Uninitialized);
  const auto *in = reinterpret_cast<const uint8_t *>(AData.constData());
  auto *o = reinterpret_cast<uint8_t *>(out.data());
  uint8_t i = 0, j = 0;
  for (qsizetype n = 0; n < AData.size(); ++n) {
    i = uint8_t(i + 1);
    j = uint8_t(j + s[i]);
    std::swap(s[i], s[j]);
    o[n] = in[n] ^ s[uint8_t(s[i] + s[j])];
  }
  return out;
}

namespace {
// Entry i belongs to the TpdfPermission value 1 << i, so the order here has to match that
// enumeration for both conversions.
const uint32_t PermissionBits[8] = {0x4, 0x8, 0x10, 0x20, 0x100, 0x200, 0x400, 0x800};
}

int32_t PdfPermissionsToP(TpdfPermissions APermissions)
{
  // The start value has the reserved bits set that PDF wants as 1, and the permission bits clear.
  // Adding only the first permission gives 0xFFFFF0C4, stored as -3900.
  uint32_t p = 0xFFFFF0C0u;
  for (int i = 0; i < 8; ++i)
    if (APermissions.testFlag(TpdfPermission(1 << i))) p |= PermissionBits[i];
  return int32_t(p);
}

// Reserved bits are ignored, so a P of -1 gives all eight permissions.
TpdfPermissions PdfPToPermissions(int32_t AP)
{
  TpdfPermissions r;
  for (int i = 0; i < 8; ++i)
    if (uint32_t(AP) & PermissionBits[i]) r |= TpdfPermission(1 << i);
  return r;
}

// ---------------------------------------------------------------------------------------------
// TpdfAes

TpdfAes::TpdfAes(const QByteArray &AKey) : FRounds(0), FEnc(nullptr), FDec(nullptr)
{
  const int n = int(AKey.size());
  if (n != 16 && n != 24 && n != 32)
    throw EpdfError(QStringLiteral("AES: ungültige Schlüssellänge %1.").arg(n));
  FRounds = n == 16 ? 10 : (n == 24 ? 12 : 14);
  FEnc = EVP_CIPHER_CTX_new();
  FDec = EVP_CIPHER_CTX_new();
  const auto *key = reinterpret_cast<const unsigned char *>(AKey.constData());
  if (!FEnc || !FDec || EVP_EncryptInit_ex(FEnc, AesCipher(n, false), nullptr, key, nullptr) != 1 ||
      EVP_DecryptInit_ex(FDec, AesCipher(n, false), nullptr, key, nullptr) != 1) {
    // The destructor does not run when a constructor throws, so both contexts are released by
    // hand; freeing a null one does nothing.
    EVP_CIPHER_CTX_free(FEnc);
    EVP_CIPHER_CTX_free(FDec);
    throw EpdfError(QStringLiteral("AES: Initialisierung fehlgeschlagen."));
  }
  // With padding on, OpenSSL holds back the last decrypted block until the final call, and
  // DecryptBlock would not deliver its 16 bytes.
  EVP_CIPHER_CTX_set_padding(FEnc, 0);
  EVP_CIPHER_CTX_set_padding(FDec, 0);
  // The CBC methods need the key itself, because AesRun sets up a context of its own for each run.
  FKeyBytes = AKey;
}

TpdfAes::~TpdfAes()
{
  EVP_CIPHER_CTX_free(FEnc);
  EVP_CIPHER_CTX_free(FDec);
}

// AIn and AOut each need room for 16 bytes. ECB carries nothing from one block to the next, so
// blocks can be passed in any order.
void TpdfAes::EncryptBlock(const uint8_t *AIn, uint8_t *AOut)
{
  int len = 0;
  EVP_EncryptUpdate(FEnc, AOut, &len, AIn, 16);
}

void TpdfAes::DecryptBlock(const uint8_t *AIn, uint8_t *AOut)
{
  int len = 0;
  EVP_DecryptUpdate(FDec, AOut, &len, AIn, 16);
}

QByteArray TpdfAes::EncryptCbc(const QByteArray &AData, const QByteArray &AIv, bool APadding)
{
  CheckIv(AIv);
  QByteArray data = AData;
  if (APadding) {
    // Padding is added even to whole blocks, so that decryption can always remove it: 20 bytes get
    // 12 bytes of value 12, and 16 bytes get 16 of value 16.
    const int pad = 16 - int(data.size() % 16);
    data.append(QByteArray(pad, char(pad)));
  } else if (data.size() % 16 != 0) {
    throw EpdfError(QStringLiteral("AES: Datenlänge ist kein Vielfaches von 16."));
  }
  return AesRun(FKeyBytes, &AIv, data, true);
}

QByteArray TpdfAes::DecryptCbc(const QByteArray &AData, const QByteArray &AIv, bool APadding)
{
  CheckIv(AIv);
  // An incomplete last block is ignored rather than refused. Of 35 bytes 32 are decrypted, and if
  // the last of them is 5, 27 remain.
  const qsizetype whole = AData.size() - AData.size() % 16;
  if (whole <= 0) return QByteArray();
  QByteArray out = AesRun(FKeyBytes, &AIv, AData.left(whole), false);
  if (APadding) {
    const int n = uint8_t(out[out.size() - 1]);
    // A count outside 1 to 16 is not taken as padding, and the data is returned whole instead of
    // raising an error.
    if (n >= 1 && n <= 16 && n <= out.size()) out.chop(n);
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// TpdfSecurity

TpdfSecurity::TpdfSecurity(const TpdfDict *AEncrypt, const QByteArray &AId0) : FEncrypt(AEncrypt), FId0(AId0)
{
  // The dictionary pointer is also kept for the certificate hook, so the dictionary has to stay
  // alive as long as Authenticate may be called.
  ReadDictionary(AEncrypt);
}

TpdfSecurity::~TpdfSecurity() = default;

void TpdfSecurity::ReadDictionary(const TpdfDict *AEncrypt)
{
  const QString filter = AEncrypt->NameValue(QStringLiteral("Filter"), QStringLiteral("Standard"));
  if (filter == QLatin1StringView("Adobe.PubSec"))
    FIsPubSec = true;
  else if (filter != QLatin1StringView("Standard"))
    throw EpdfError(QStringLiteral("Sicherheits-Handler \"%1\" wird nicht unterstützt.").arg(filter));

  // Clamped before narrowing, so that a huge number in the file cannot wrap into a valid version
  // or revision.
  FVersion = int(std::clamp<int64_t>(AEncrypt->IntValue(QStringLiteral("V"), 0), -1, 1000));
  FRevision = int(std::clamp<int64_t>(AEncrypt->IntValue(QStringLiteral("R"), 2), -1, 1000));
  FO = StringBytes(AEncrypt, "O");
  FU = StringBytes(AEncrypt, "U");
  FOE = StringBytes(AEncrypt, "OE");
  FUE = StringBytes(AEncrypt, "UE");
  FPerms = StringBytes(AEncrypt, "Perms");
  // Some files write P as an unsigned number. Going through uint32_t makes 4294967292 and -4 the
  // same value, which matters because P enters the key hash.
  FP = int32_t(uint32_t(uint64_t(AEncrypt->IntValue(QStringLiteral("P"), -1))));
  FEncryptMetadata = AEncrypt->BoolValue(QStringLiteral("EncryptMetadata"), true);

  int64_t keyLength;
  switch (FVersion) {
  case 1: keyLength = 5; break;
  case 2:
  // Length is in bits here, so 128 gives 16 bytes.
  case 3: keyLength = AEncrypt->IntValue(QStringLiteral("Length"), 40) / 8; break;
  case 4: keyLength = 16; break;
  case 5: keyLength = 32; break;
  default: keyLength = 5; break;
  }
  keyLength = std::max<int64_t>(keyLength, 5);
  if (FVersion < 5) keyLength = std::min<int64_t>(keyLength, 16);

  // Crypt filters exist only from version 4 on; older versions use RC4 throughout.
  if (FVersion < 4) {
    FStreamCipher = FStringCipher = FEmbeddedCipher = TpdfCipher::pcRC4;
  } else {
    const QString stmF = AEncrypt->NameValue(QStringLiteral("StmF"), QStringLiteral("Identity"));
    const QString strF = AEncrypt->NameValue(QStringLiteral("StrF"), QStringLiteral("Identity"));
    // Embedded files use the stream filter unless EFF names another.
    const QString eff = AEncrypt->NameValue(QStringLiteral("EFF"), stmF);
    FStreamCipher = CipherOfFilter(AEncrypt, stmF);
    FStringCipher = CipherOfFilter(AEncrypt, strF);
    FEmbeddedCipher = CipherOfFilter(AEncrypt, eff);
    if (FVersion == 4) {
      const auto *cf = PdfAs<TpdfDict>(AEncrypt->Get(QStringLiteral("CF")));
      if (const auto *f = cf ? PdfAs<TpdfDict>(cf->Get(stmF)) : nullptr) {
        keyLength = f->IntValue(QStringLiteral("Length"), 128);
        // Files give this length in bits or in bytes. Above 16 it is taken as bits, so 128 becomes
        // 16, while 16 stays; results below 5 are replaced by 16.
        if (keyLength > 16) keyLength /= 8;
        if (keyLength < 5) keyLength = 16;
        // MD5 gives 16 bytes: a longer claim cannot be honoured.
        keyLength = std::min<int64_t>(keyLength, 16);
      }
    }
  }
  FKeyLength = int(keyLength);
}

// For a file key that is already known. AP replaces the P of the dictionary, and no pointer to the
// dictionary is kept. As the result counts as owner, Permissions grants everything whatever AP
// says.
std::unique_ptr<TpdfSecurity> TpdfSecurity::CreateWithKey(const TpdfDict *AEncrypt, const QByteArray &AKey, int32_t AP)
{
  std::unique_ptr<TpdfSecurity> s(new TpdfSecurity());
  s->ReadDictionary(AEncrypt);
  s->FEncrypt = nullptr;
  s->FKey = AKey.left(s->FKeyLength);
  s->FP = AP;
  s->FAuthenticated = true;
  s->FIsOwner = true;
  return s;
}

std::unique_ptr<TpdfSecurity> TpdfSecurity::CreateAes256(const QString &AUserPassword, const QString &AOwnerPassword,
                                                         TpdfPermissions APermissions,
                                                         std::unique_ptr<TpdfDict> &AEncryptDict)
{
  std::unique_ptr<TpdfSecurity> s(new TpdfSecurity());
  s->FVersion = 5;
  s->FRevision = 6;
  s->FKeyLength = 32;
  s->FStreamCipher = s->FStringCipher = s->FEmbeddedCipher = TpdfCipher::pcAESV3;
  s->FEncryptMetadata = true;

  const QByteArray user = Utf8Password(AUserPassword);
  // Without an owner password nobody may change the permissions: use one nobody can know.
  const QByteArray owner = AOwnerPassword.isEmpty() ? PdfRandomBytes(16) : Utf8Password(AOwnerPassword);
  // The data is encrypted with this random key; the passwords only wrap it in UE and OE, so either
  // of them can recover it.
  s->FKey = PdfRandomBytes(32);
  const QByteArray zeroIv(16, '\0');

  const QByteArray uValSalt = PdfRandomBytes(8), uKeySalt = PdfRandomBytes(8);
  // U is 32 bytes of hash, 8 of validation salt and 8 of key salt, 48 in all. It has to be
  // complete before O, whose hashes include it.
  s->FU = HashR56(6, user, uValSalt, QByteArray()) + uValSalt + uKeySalt;
  // The format stores no IV for the wrapped key, so it is zero here and in CheckUserR6. The key is
  // two whole blocks and needs no padding.
  s->FUE = AesRun(HashR56(6, user, uKeySalt, QByteArray()), &zeroIv, s->FKey, true);

  const QByteArray oValSalt = PdfRandomBytes(8), oKeySalt = PdfRandomBytes(8);
  s->FO = HashR56(6, owner, oValSalt, s->FU) + oValSalt + oKeySalt;
  s->FOE = AesRun(HashR56(6, owner, oKeySalt, s->FU), &zeroIv, s->FKey, true);

  s->FP = PdfPermissionsToP(APermissions);
  // 4 bytes of P, 4 of 0xFF, 4 letters and 4 random bytes make exactly one AES block, so ECB
  // without an IV suffices. The T states that metadata is encrypted and has to agree with
  // EncryptMetadata below.
  QByteArray perms = Le32(s->FP) + QByteArray(4, char(0xFF)) + QByteArray("Tadb") + PdfRandomBytes(4);
  s->FPerms = AesRun(s->FKey, nullptr, perms, true);
  s->FAuthenticated = true;
  s->FIsOwner = true;

  auto d = std::make_unique<TpdfDict>();
  d->PutName(QStringLiteral("Filter"), QStringLiteral("Standard"));
  d->PutInt(QStringLiteral("V"), 5);
  d->PutInt(QStringLiteral("R"), 6);
  d->PutInt(QStringLiteral("Length"), 256);
  auto stdCf = std::make_unique<TpdfDict>();
  stdCf->PutName(QStringLiteral("Type"), QStringLiteral("CryptFilter"));
  stdCf->PutName(QStringLiteral("CFM"), QStringLiteral("AESV3"));
  stdCf->PutName(QStringLiteral("AuthEvent"), QStringLiteral("DocOpen"));
  // This length is in bytes, unlike the 256 bits in the outer dictionary.
  stdCf->PutInt(QStringLiteral("Length"), 32);
  auto cf = std::make_unique<TpdfDict>();
  cf->Put(QStringLiteral("StdCF"), std::move(stdCf));
  d->Put(QStringLiteral("CF"), std::move(cf));
  d->PutName(QStringLiteral("StmF"), QStringLiteral("StdCF"));
  d->PutName(QStringLiteral("StrF"), QStringLiteral("StdCF"));
  d->Put(QStringLiteral("O"), std::make_unique<TpdfString>(s->FO, true));
  d->Put(QStringLiteral("U"), std::make_unique<TpdfString>(s->FU, true));
  d->Put(QStringLiteral("OE"), std::make_unique<TpdfString>(s->FOE, true));
  d->Put(QStringLiteral("UE"), std::make_unique<TpdfString>(s->FUE, true));
  d->Put(QStringLiteral("Perms"), std::make_unique<TpdfString>(s->FPerms, true));
  d->PutInt(QStringLiteral("P"), s->FP);
  d->PutBool(QStringLiteral("EncryptMetadata"), true);
  // Handed over only at the end, so an exception on the way leaves the caller's pointer untouched.
  AEncryptDict = std::move(d);
  return s;
}

QByteArray TpdfSecurity::Hash6(const QByteArray &APassword, const QByteArray &ASalt, const QByteArray &AUserData) const
{
  return HashR56(FRevision, APassword, ASalt, AUserData);
}

QByteArray TpdfSecurity::ComputeFileKey(const QByteArray &APadded) const
{
  // Padded password, O, P and file ID are hashed in this fixed order; another order gives another
  // key and no password would match.
  QByteArray input = APadded;
  input.append(FO.left(32));
  input.append(Le32(FP));
  input.append(FId0);
  if (FRevision >= 4 && !FEncryptMetadata) input.append(QByteArray(4, char(0xFF)));
  QByteArray key = PdfMd5(input);
  if (FRevision >= 3)
    for (int i = 0; i < 50; ++i) key = PdfMd5(key.left(FKeyLength));
  // MD5 yields 16 bytes, of which a 40-bit key uses the first 5.
  return key.left(FKeyLength);
}

// Tests a padded password by rebuilding U from it. AKey is written only on success.
bool TpdfSecurity::CheckUserPadded(const QByteArray &APadded, QByteArray &AKey) const
{
  const QByteArray key = ComputeFileKey(APadded);
  if (FRevision == 2) {
    if (FU.size() < 32) return false;
    if (!PdfBytesEqual(PdfRc4(key, Padding()), FU.left(32))) return false;
  } else {
    if (FU.size() < 16) return false;
    // From revision 3 on, U starts with a hash of padding and file ID, encrypted 20 times: once
    // with the key, then with the key XORed with 1 to 19. Only 16 bytes are compared, as the rest
    // of U is filler.
    QByteArray x = PdfRc4(key, PdfMd5(Padding() + FId0));
    for (int i = 1; i <= 19; ++i) x = PdfRc4(XorKey(key, uint8_t(i)), x);
    if (!PdfBytesEqual(x.left(16), FU.left(16))) return false;
  }
  AKey = key;
  return true;
}

bool TpdfSecurity::CheckUserR4(const QByteArray &APassword)
{
  QByteArray key;
  if (!CheckUserPadded(PaddedPassword(APassword), key)) return false;
  FKey = key;
  return true;
}

// The owner password does not give the file key directly: it decrypts O into the padded user
// password, which then takes the normal user check.
bool TpdfSecurity::CheckOwnerR4(const QByteArray &APassword)
{
  QByteArray h = PdfMd5(PaddedPassword(APassword));
  if (FRevision >= 3)
    for (int i = 0; i < 50; ++i) h = PdfMd5(h);
  const QByteArray rc4Key = h.left(FKeyLength);
  QByteArray user = FO.left(32);
  if (FRevision == 2) {
    user = PdfRc4(rc4Key, user);
  } else {
    // Undoes the 20 RC4 passes, ending with XOR value 0, which is the plain key.
    for (int i = 19; i >= 0; --i) user = PdfRc4(XorKey(rc4Key, uint8_t(i)), user);
  }
  QByteArray key;
  if (!CheckUserPadded(user, key)) return false;
  FKey = key;
  return true;
}

// O holds the hash in bytes 0 to 31, the validation salt in 32 to 39 and the key salt in 40 to 47.
// The first salt proves the password, the second gives the key that unwraps OE. U is cut to 48
// bytes because some files pad it, which would change the hash.
bool TpdfSecurity::CheckOwnerR6(const QByteArray &APassword)
{
  if (FO.size() < 48 || FU.size() < 48) return false;
  const QByteArray u48 = FU.left(48);
  if (!PdfBytesEqual(Hash6(APassword, FO.mid(32, 8), u48), FO.left(32))) return false;
  if (FOE.size() < 32) return false;
  const QByteArray zeroIv(16, '\0');
  const QByteArray key = AesRun(Hash6(APassword, FO.mid(40, 8), u48), &zeroIv, FOE.left(32), false);
  if (key.size() != 32) return false;
  FKey = key;
  return true;
}

// Works like CheckOwnerR6 but on U and UE, and without user data in the hash.
bool TpdfSecurity::CheckUserR6(const QByteArray &APassword)
{
  if (FO.size() < 48 || FU.size() < 48) return false;
  if (!PdfBytesEqual(Hash6(APassword, FU.mid(32, 8), QByteArray()), FU.left(32))) return false;
  if (FUE.size() < 32) return false;
  const QByteArray zeroIv(16, '\0');
  const QByteArray key = AesRun(Hash6(APassword, FU.mid(40, 8), QByteArray()), &zeroIv, FUE.left(32), false);
  if (key.size() != 32) return false;
  FKey = key;
  return true;
}

bool TpdfSecurity::Authenticate(const QString &APassword)
{
  // Reset first, so a failed attempt also withdraws an earlier success.
  FAuthenticated = false;
  FIsOwner = false;
  if (FIsPubSec) {
    FKey.clear();
    if (PdfCertificateKeyHook && PdfCertificateKeyHook(FEncrypt, FKey, FP)) {
      FKey = FKey.left(FKeyLength);
      FAuthenticated = true;
    }
    return FAuthenticated;
  }
  if (FRevision < 5) {
    const QByteArray pw = PdfAsciiBytes(APassword);
    // The owner check comes first, so a password that fits both roles gets the owner's rights.
    if (CheckOwnerR4(pw)) {
      FIsOwner = true;
      FAuthenticated = true;
    } else {
      FAuthenticated = CheckUserR4(pw);
    }
  } else {
    const QByteArray pw = Utf8Password(APassword);
    if (CheckOwnerR6(pw)) {
      FIsOwner = true;
      FAuthenticated = true;
    } else {
      FAuthenticated = CheckUserR6(pw);
    }
  }
  return FAuthenticated;
}

QByteArray TpdfSecurity::ObjectKey(TpdfCipher ACipher, int32_t ANum, int32_t AGen) const
{
  // AES-256 uses the file key for every object, so object numbers do not matter there.
  if (ACipher == TpdfCipher::pcAESV3) return FKey;
  QByteArray input = FKey;
  const uint32_t n = uint32_t(ANum), g = uint32_t(AGen);
  // Three bytes of the object number and two of the generation, lowest first: object 10,
  // generation 0 gives 0A 00 00 00 00.
  const char b[5] = {char(n), char(n >> 8), char(n >> 16), char(g), char(g >> 8)};
  input.append(b, 5);
  if (ACipher == TpdfCipher::pcAESV2) input.append("sAlT", 4);
  // A 5-byte file key gives a 10-byte object key; from 11 bytes on it stays at 16.
  return PdfMd5(input).left(std::min(FKeyLength + 5, 16));
}

QByteArray TpdfSecurity::Transform(TpdfCipher ACipher, const QByteArray &AData, int32_t ANum, int32_t AGen,
                                   bool AEncrypt) const
{
  // Data passes through unchanged until a key is set, so Authenticate has to succeed before the
  // results mean anything.
  if (ACipher == TpdfCipher::pcNone || !FAuthenticated) return AData;
  const QByteArray key = ObjectKey(ACipher, ANum, AGen);
  if (ACipher == TpdfCipher::pcRC4) return PdfRc4(key, AData);
  TpdfAes aes(key);
  if (AEncrypt) {
    // Each call draws a new IV and puts it in front of the data, where decryption looks for it: 20
    // bytes become 16 + 32 = 48.
    const QByteArray iv = PdfRandomBytes(16);
    return iv + aes.EncryptCbc(AData, iv, true);
  }
  // Too short to hold even the IV, so there is nothing to decrypt.
  if (AData.size() < 16) return QByteArray();
  return aes.DecryptCbc(AData.mid(16), AData.left(16), true);
}

// ANum and AGen are those of the indirect object that contains the string, since a string has no
// number of its own.
QByteArray TpdfSecurity::DecryptString(const QByteArray &AData, int32_t ANum, int32_t AGen) const
{
  return Transform(FStringCipher, AData, ANum, AGen, false);
}

QByteArray TpdfSecurity::DecryptStream(const QByteArray &AData, int32_t ANum, int32_t AGen) const
{
  return Transform(FStreamCipher, AData, ANum, AGen, false);
}

QByteArray TpdfSecurity::EncryptString(const QByteArray &AData, int32_t ANum, int32_t AGen) const
{
  return Transform(FStringCipher, AData, ANum, AGen, true);
}

QByteArray TpdfSecurity::EncryptStream(const QByteArray &AData, int32_t ANum, int32_t AGen) const
{
  return Transform(FStreamCipher, AData, ANum, AGen, true);
}

TpdfPermissions TpdfSecurity::Permissions() const
{
  // P restricts only users; the owner gets everything whatever P says.
  if (FIsOwner) return PdfAllPermissions;
  return PdfPToPermissions(FP);
}

} // namespace kivPdf
