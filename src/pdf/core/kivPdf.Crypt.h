#pragma once
// The standard security handler: reading revisions 2 to 6 (RC4, AES-128, AES-256), checking
// owner and user passwords, per-object keys, and the AES-256 encryption of new files.
#include "pdf/core/kivPdf.Objects.h"

#include <QByteArray>
#include <QFlags>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

typedef struct evp_cipher_ctx_st EVP_CIPHER_CTX;

namespace kivPdf {

enum class TpdfCipher { pcNone, pcRC4, pcAESV2, pcAESV3 };

enum TpdfPermission {
  ppPrint = 0x01,
  ppModify = 0x02,
  ppCopy = 0x04,
  ppAnnotate = 0x08,
  ppFillForms = 0x10,
  ppExtract = 0x20,
  ppAssemble = 0x40,
  ppPrintHigh = 0x80
};
Q_DECLARE_FLAGS(TpdfPermissions, TpdfPermission)
constexpr TpdfPermissions PdfAllPermissions = TpdfPermissions::fromInt(0xFF);

// AES block cipher (FIPS 197) for 128-, 192- and 256-bit keys.
class TpdfAes {
public:
  explicit TpdfAes(const QByteArray &AKey);
  ~TpdfAes();
  TpdfAes(const TpdfAes &) = delete;
  TpdfAes &operator=(const TpdfAes &) = delete;

  int Rounds() const { return FRounds; }
  void EncryptBlock(const uint8_t *AIn, uint8_t *AOut);
  void DecryptBlock(const uint8_t *AIn, uint8_t *AOut);
  // Cipher text only (the IV is not prepended). With APadding, PKCS #7 padding is always added.
  QByteArray EncryptCbc(const QByteArray &AData, const QByteArray &AIv, bool APadding);
  // A trailing partial block is ignored; with APadding the last byte's count is removed when plausible.
  QByteArray DecryptCbc(const QByteArray &AData, const QByteArray &AIv, bool APadding);

private:
  int FRounds;
  EVP_CIPHER_CTX *FEnc;
  EVP_CIPHER_CTX *FDec;
  QByteArray FKeyBytes;
};

class TpdfSecurity {
public:
  // Reads the encryption dictionary (not owned; it must outlive the handler). Not yet authenticated.
  TpdfSecurity(const TpdfDict *AEncrypt, const QByteArray &AId0);
  ~TpdfSecurity();

  static std::unique_ptr<TpdfSecurity> CreateWithKey(const TpdfDict *AEncrypt, const QByteArray &AKey, int32_t AP);
  // A new revision 6 handler authenticated as owner, and its new encryption dictionary.
  static std::unique_ptr<TpdfSecurity> CreateAes256(const QString &AUserPassword, const QString &AOwnerPassword,
                                                    TpdfPermissions APermissions,
                                                    std::unique_ptr<TpdfDict> &AEncryptDict);

  bool Authenticate(const QString &APassword);

  QByteArray DecryptString(const QByteArray &AData, int32_t ANum, int32_t AGen) const;
  QByteArray DecryptStream(const QByteArray &AData, int32_t ANum, int32_t AGen) const;
  QByteArray EncryptString(const QByteArray &AData, int32_t ANum, int32_t AGen) const;
  QByteArray EncryptStream(const QByteArray &AData, int32_t ANum, int32_t AGen) const;
  TpdfPermissions Permissions() const;

  bool IsPubSec() const { return FIsPubSec; }
  int Revision() const { return FRevision; }
  int Version() const { return FVersion; }
  bool Authenticated() const { return FAuthenticated; }
  bool IsOwner() const { return FIsOwner; }
  bool EncryptMetadata() const { return FEncryptMetadata; }
  const QByteArray &Key() const { return FKey; }
  int KeyLength() const { return FKeyLength; }
  TpdfCipher StreamCipher() const { return FStreamCipher; }
  TpdfCipher StringCipher() const { return FStringCipher; }
  TpdfCipher EmbeddedCipher() const { return FEmbeddedCipher; }
  int32_t P() const { return FP; }

private:
  TpdfSecurity() = default;
  void ReadDictionary(const TpdfDict *AEncrypt);
  QByteArray ObjectKey(TpdfCipher ACipher, int32_t ANum, int32_t AGen) const;
  QByteArray Transform(TpdfCipher ACipher, const QByteArray &AData, int32_t ANum, int32_t AGen, bool AEncrypt) const;
  QByteArray ComputeFileKey(const QByteArray &APadded) const;
  bool CheckUserPadded(const QByteArray &APadded, QByteArray &AKey) const;
  bool CheckOwnerR4(const QByteArray &APassword);
  bool CheckUserR4(const QByteArray &APassword);
  bool CheckOwnerR6(const QByteArray &APassword);
  bool CheckUserR6(const QByteArray &APassword);
  QByteArray Hash6(const QByteArray &APassword, const QByteArray &ASalt, const QByteArray &AUserData) const;

  int FRevision = 0;
  bool FIsPubSec = false;
  const TpdfDict *FEncrypt = nullptr;
  int FVersion = 0;
  QByteArray FKey;
  int FKeyLength = 5;
  TpdfCipher FStreamCipher = TpdfCipher::pcNone;
  TpdfCipher FStringCipher = TpdfCipher::pcNone;
  TpdfCipher FEmbeddedCipher = TpdfCipher::pcNone;
  QByteArray FO, FU, FOE, FUE, FPerms;
  int32_t FP = -1;
  QByteArray FId0;
  bool FEncryptMetadata = true;
  bool FAuthenticated = false;
  bool FIsOwner = false;
};

// The only way into a certificate-protected file: (encryption dictionary, in/out file key, in/out P).
extern std::function<bool(const TpdfDict *AEncrypt, QByteArray &AKey, int32_t &AP)> PdfCertificateKeyHook;

QByteArray PdfMd5(const QByteArray &AData);
// SHA-384 for 384, SHA-512 for 512, SHA-256 for any other value.
QByteArray PdfSha2(const QByteArray &AData, int ABits);
QByteArray PdfRc4(const QByteArray &AKey, const QByteArray &AData);
int32_t PdfPermissionsToP(TpdfPermissions APermissions);
TpdfPermissions PdfPToPermissions(int32_t AP);

} // namespace kivPdf

Q_DECLARE_OPERATORS_FOR_FLAGS(kivPdf::TpdfPermissions)
