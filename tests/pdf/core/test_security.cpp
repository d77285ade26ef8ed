// Standard security handler: primitives against published vectors, the encryption dictionary,
// and real files encrypted by qpdf (R2 to R6) that must open with the right passwords only and
// decrypt to the original strings and streams; our AES-256 output must open in qpdf.
#include "PdfLowTestUtil.h"
#include "pdf/core/kivPdf.Crypt.h"
#include "pdf/core/kivPdf.Filters.h"
#include "pdf/core/kivPdf.Random.h"

#include <gtest/gtest.h>

#include <QBuffer>

using namespace kivPdf;
using namespace PdfLowTest;

namespace {

// The literal is split after \xDC and \xDF because the following "b" and "e" are hex digits and
// would be read as part of the escape. The parentheses and the backslash make the string need
// escaping when it is written.
const QByteArray Title = QByteArray("Geheimer Bericht \xDC" "ber Gr\xF6\xDF" "en (1) \\ Ende");
// One line is 50 bytes, so the content is 1000 bytes and spans many cipher blocks before
// compression.
const QByteArray Content = QByteArray("BT /F1 12 Tf 72 700 Td (Streng vertraulich) Tj ET\n").repeated(20);
const QByteArray Xmp = QByteArray("<?xpacket begin=\"\"?><x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/><?xpacket end=\"w\"?>");

// Returns null when the text is not a dictionary. The type is checked before release(), so an
// object of another type is still freed by its own pointer.
std::unique_ptr<TpdfDict> ParseDict(const QByteArray &AText)
{
  TpdfParser p(AText);
  auto o = p.ParseObject();
  if (!PdfAs<TpdfDict>(o.get())) return nullptr;
  return std::unique_ptr<TpdfDict>(static_cast<TpdfDict *>(o.release()));
}

// The fixture holds one of each thing to decrypt: a string in object 5, a compressed stream in
// object 4 and an XMP stream without a filter in object 6. ExpectDecryptsFixture finds them again
// by Title, Filter and Type, so these keys must stay distinct.
QByteArray PlainFixture()
{
  std::map<int, QByteArray> objs;
  objs[1] = "<< /Type /Catalog /Pages 2 0 R /Metadata 6 0 R >>";
  objs[2] = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
  objs[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R >>";
  const QByteArray z = PdfDeflate(Content, 6);
  // Length has to be the deflated size, since that is what stands between the stream keywords.
  objs[4] = "<< /Length " + QByteArray::number(z.size()) + " /Filter /FlateDecode >>\nstream\n" + z + "\nendstream";
  objs[5] = "<< /Title " + TpdfString(Title).ToPdfBytes() + " /Producer (kivERP) >>";
  objs[6] = "<< /Type /Metadata /Subtype /XML /Length " + QByteArray::number(Xmp.size()) + " >>\nstream\n" + Xmp +
            "\nendstream";
  return BuildPdf(objs, "/Root 1 0 R /Info 5 0 R");
}

struct TEncryptedFile {
  QByteArray Data;
  // Moved out of Objects, where the entry it came from is left with a null Object.
  std::unique_ptr<TpdfDict> Encrypt;
  QByteArray Id0;
  std::vector<TScannedObject> Objects;
};

// Encrypts the fixture with qpdf and digs out the /Encrypt dictionary and the first file ID.
bool EncryptWithQpdf(const QStringList &AEncryptArgs, TEncryptedFile &AFile, QString &AError)
{
  // The number gives the output of each call its own file name; the plain input is simply written
  // again.
  static int counter = 0;
  const QString in = TempFile("plain.pdf"), out = TempFile(QStringLiteral("enc%1.pdf").arg(++counter));
  if (!PdfLowTest::WriteFile(in, PlainFixture())) return false;
  // Without --allow-weak-crypto newer qpdf versions refuse to write RC4 files. Object streams are
  // disabled so that the dictionaries stay top-level objects, which ScanObjects can list with the
  // numbers their keys depend on.
  QStringList args{"--allow-weak-crypto", "--object-streams=disable", "--encrypt"};
  args += AEncryptArgs;
  args += QStringList{"--", in, out};
  int rc = -1;
  QByteArray err;
  RunQpdf(args, &rc, &err);
  if (rc != 0) {
    // AError is filled here only, when qpdf itself fails; the other false returns leave it as it
    // was.
    AError = QString::fromUtf8(err);
    return false;
  }
  AFile.Data = PdfLowTest::ReadFile(out);
  AFile.Objects = ScanObjects(AFile.Data);
  auto trailer = ParseTrailer(AFile.Data);
  auto *t = PdfAs<TpdfDict>(trailer.get());
  if (!t) return false;
  const auto *ref = PdfAs<TpdfRef>(t->Get("Encrypt"));
  const auto *ids = PdfAs<TpdfArray>(t->Get("ID"));
  if (!ref || !ids || ids->Count() < 1) return false;
  // The first ID string goes into the file key of the revisions before AES-256, so opening those
  // files with another value would fail even with the right password.
  AFile.Id0 = PdfAs<TpdfString>(ids->GetItem(0))->Bytes();
  for (auto &o : AFile.Objects)
    if (o.Num == ref->Num() && PdfAs<TpdfDict>(o.Object.get()))
      AFile.Encrypt.reset(static_cast<TpdfDict *>(o.Object.release()));
  return AFile.Encrypt != nullptr;
}

// Decrypts what the file holds and checks it against the fixture's plain text.
void ExpectDecryptsFixture(const TEncryptedFile &AFile, const TpdfSecurity &ASec, bool AMetadataEncrypted)
{
  bool sawTitle = false, sawContent = false, sawXmp = false;
  for (const auto &o : AFile.Objects) {
    if (const auto *d = PdfAs<TpdfDict>(o.Object.get())) {
      if (const auto *s = PdfAs<TpdfString>(d->Get("Title"))) {
        // A string is decrypted with the number and generation of the indirect object around it,
        // as it has none of its own.
        EXPECT_EQ(ASec.DecryptString(s->Bytes(), o.Num, o.Gen), Title);
        // Makes sure that the file really stores the title encrypted; otherwise a decryption that
        // does nothing could pass.
        EXPECT_NE(s->Bytes(), Title);
        sawTitle = true;
      }
    }
    if (const auto *s = PdfAs<TpdfStream>(o.Object.get())) {
      // Metadata is tested first, so that it is not compared with the page content should it carry
      // a filter too.
      if (s->Dict()->IsType("Metadata")) {
        const QByteArray plain = AMetadataEncrypted ? ASec.DecryptStream(s->Data(), o.Num, o.Gen) : s->Data();
        // The decrypted bytes go into a copy that keeps the original dictionary, because the
        // filters named there can be undone only after decryption.
        TpdfStream copy(s->Dict()->CloneDict(), plain);
        EXPECT_EQ(PdfDecodeFilterData(&copy, nullptr), Xmp);
        sawXmp = true;
      } else if (s->Dict()->Has("Filter")) {
        TpdfStream copy(s->Dict()->CloneDict(), ASec.DecryptStream(s->Data(), o.Num, o.Gen));
        EXPECT_EQ(PdfDecodeFilterData(&copy, nullptr), Content);
        sawContent = true;
      }
    }
  }
  EXPECT_TRUE(sawTitle);
  EXPECT_TRUE(sawContent);
  EXPECT_TRUE(sawXmp);
}

} // namespace

TEST(PdfSecurity, Primitives)
{
  EXPECT_EQ(PdfMd5("").toHex(), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(PdfSha2("abc", 256).toHex(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(PdfSha2("abc", 384).size(), 48);
  EXPECT_EQ(PdfSha2("abc", 512).size(), 64);
  // An unknown digest size falls back to SHA-256.
  EXPECT_EQ(PdfSha2("abc", 1), PdfSha2("abc", 256));
  EXPECT_EQ(PdfRc4("Key", "Plaintext").toHex(), "bbf316e8d940af0ad3");
  EXPECT_EQ(PdfRc4("Wiki", "pedia").toHex(), "1021bf0420");
  // RC4 XORs the data with a key stream, so applying it twice with the same key gives the input
  // back.
  EXPECT_EQ(PdfRc4("Key", PdfRc4("Key", "round trip")), QByteArray("round trip"));
  // An empty key leaves the identity permutation: a fixed, predictable key stream.
  EXPECT_EQ(PdfRc4("", QByteArray(3, '\0')).size(), 3);

  // FIPS 197, appendix C.1 and C.3.
  const QByteArray key128 = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f");
  const QByteArray key256 = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
  const QByteArray pt = QByteArray::fromHex("00112233445566778899aabbccddeeff");
  uint8_t out[16], back[16];
  TpdfAes a128(key128);
  // The round count is the key length in 32-bit words plus 6: 16 bytes give 4 + 6 = 10, 24 give 12
  // and 32 give 14.
  EXPECT_EQ(a128.Rounds(), 10);
  a128.EncryptBlock(reinterpret_cast<const uint8_t *>(pt.constData()), out);
  EXPECT_EQ(QByteArray(reinterpret_cast<char *>(out), 16).toHex(), "69c4e0d86a7b0430d8cdb78070b4c55a");
  a128.DecryptBlock(out, back);
  EXPECT_EQ(QByteArray(reinterpret_cast<char *>(back), 16), pt);
  TpdfAes a256(key256);
  EXPECT_EQ(a256.Rounds(), 14);
  a256.EncryptBlock(reinterpret_cast<const uint8_t *>(pt.constData()), out);
  EXPECT_EQ(QByteArray(reinterpret_cast<char *>(out), 16).toHex(), "8ea2b7ca516745bfeafc49904b496089");
  EXPECT_EQ(TpdfAes(QByteArray(24, 'k')).Rounds(), 12);

  try {
    TpdfAes bad(QByteArray(15, 'k'));
    FAIL() << "expected EpdfError";
  } catch (const EpdfError &e) {
    EXPECT_EQ(e.Message(), QString::fromUtf8("AES: ungültige Schlüssellänge 15."));
  }
  const QByteArray iv(16, '\x07');
  try {
    // With padding switched off the caller has to deliver whole blocks, and five bytes are
    // refused.
    a128.EncryptCbc("short", iv, false);
    FAIL() << "expected EpdfError";
  } catch (const EpdfError &e) {
    EXPECT_EQ(e.Message(), QString::fromUtf8("AES: Datenlänge ist kein Vielfaches von 16."));
  }
  // Padding is always added; decryption removes it and ignores a trailing partial block.
  for (int n : {0, 1, 15, 16, 17, 100}) {
    const QByteArray data(n, 'x');
    const QByteArray enc = a128.EncryptCbc(data, iv, true);
    // Input that already fills its blocks gets one more: 15 bytes become 16, but 16 become 32, and
    // 100 become 112.
    EXPECT_EQ(enc.size(), (n / 16 + 1) * 16);
    EXPECT_EQ(a128.DecryptCbc(enc, iv, true), data);
    EXPECT_EQ(a128.DecryptCbc(enc + "abc", iv, true), data);
  }
  EXPECT_TRUE(a128.DecryptCbc("", iv, true).isEmpty());
  // A last byte outside 1..16 is no padding: the block stays whole.
  const QByteArray block = QByteArray(15, 'b') + char(0x20);
  EXPECT_EQ(a128.DecryptCbc(a128.EncryptCbc(block, iv, false), iv, true), block);
}

TEST(PdfSecurity, Permissions)
{
  // -3904 is 0xFFFFF0C0, the value with the reserved bits set and no permission granted.
  EXPECT_EQ(PdfPToPermissions(-3904), TpdfPermissions());
  EXPECT_EQ(PdfPToPermissions(-4), PdfAllPermissions);
  EXPECT_EQ(PdfPermissionsToP(PdfAllPermissions), -4);
  EXPECT_EQ(PdfPermissionsToP(TpdfPermissions()), -3904);
  // Print is 0x4 and high-quality print 0x800; added to 0xFFFFF0C0 they give 0xFFFFF8C4.
  EXPECT_EQ(PdfPermissionsToP(ppPrint | ppPrintHigh), int32_t(0xFFFFF8C4));
  EXPECT_EQ(PdfPToPermissions(int32_t(0xFFFFF8C4)), ppPrint | ppPrintHigh);
  // Reading looks at the permission bits alone, so a value without the reserved bits is accepted
  // as well.
  EXPECT_EQ(PdfPToPermissions(0x100 | 0x200), ppFillForms | ppExtract);
}

TEST(PdfSecurity, ReadsEncryptionDictionary)
{
  struct {
    const char *Dict;
    // In bytes. For V 2, Length counts bits and is held between 40 and 128, so 4096 gives 16 bytes
    // and 8 gives 5. Inside a crypt filter both units occur: 16 is taken as bytes, while 128 and
    // 40 are taken as bits and give 16 and 5.
    int KeyLength;
    // A crypt filter name that CF does not define falls back to RC4, whereas an absent StrF,
    // /Identity and an unknown V mean no cipher.
    TpdfCipher Stream, String;
    // P is a signed 32-bit value that some files write unsigned: 4294967292 is 2^32 - 4 and must
    // read as -4. Without the entry it is -1.
    int32_t P;
  } cases[] = {
      {"<< /Filter /Standard /V 1 /R 2 /P 4294967292 >>", 5, TpdfCipher::pcRC4, TpdfCipher::pcRC4, -4},
      {"<< /V 2 /R 3 /Length 128 /P -3904 >>", 16, TpdfCipher::pcRC4, TpdfCipher::pcRC4, -3904},
      {"<< /V 2 /R 3 /Length 4096 >>", 16, TpdfCipher::pcRC4, TpdfCipher::pcRC4, -1},
      {"<< /V 2 /R 3 /Length 8 >>", 5, TpdfCipher::pcRC4, TpdfCipher::pcRC4, -1},
      {"<< /V 4 /R 4 /CF << /StdCF << /CFM /AESV2 /Length 128 >> >> /StmF /StdCF /StrF /StdCF >>", 16,
       TpdfCipher::pcAESV2, TpdfCipher::pcAESV2, -1},
      {"<< /V 4 /R 4 /CF << /StdCF << /CFM /V2 /Length 16 >> >> /StmF /StdCF /StrF /Identity >>", 16,
       TpdfCipher::pcRC4, TpdfCipher::pcNone, -1},
      {"<< /V 4 /R 4 /CF << /StdCF << /CFM /V2 /Length 40 >> >> /StmF /StdCF /StrF /StdCF >>", 5, TpdfCipher::pcRC4,
       TpdfCipher::pcRC4, -1},
      {"<< /V 4 /R 4 /StmF /Missing >>", 16, TpdfCipher::pcRC4, TpdfCipher::pcNone, -1},
      {"<< /V 5 /R 6 /CF << /StdCF << /CFM /AESV3 >> >> /StmF /StdCF /StrF /StdCF >>", 32, TpdfCipher::pcAESV3,
       TpdfCipher::pcAESV3, -1},
      {"<< /V 9 >>", 5, TpdfCipher::pcNone, TpdfCipher::pcNone, -1},
  };
  for (const auto &c : cases) {
    auto d = ParseDict(c.Dict);
    TpdfSecurity s(d.get(), "id");
    EXPECT_EQ(s.KeyLength(), c.KeyLength) << c.Dict;
    EXPECT_EQ(s.StreamCipher(), c.Stream) << c.Dict;
    EXPECT_EQ(s.StringCipher(), c.String) << c.Dict;
    EXPECT_EQ(s.P(), c.P) << c.Dict;
    EXPECT_FALSE(s.Authenticated());
    EXPECT_EQ(s.DecryptString("unchanged", 1, 0), QByteArray("unchanged")); // not authenticated yet
  }
  auto foo = ParseDict("<< /Filter /FooSec /V 1 >>");
  try {
    // The handler is refused in the constructor, before a password is asked for.
    TpdfSecurity s(foo.get(), "");
    FAIL() << "expected EpdfError";
  } catch (const EpdfError &e) {
    EXPECT_EQ(e.Message(), QString::fromUtf8("Sicherheits-Handler \"FooSec\" wird nicht unterstützt."));
  }
  // Broken dictionaries refuse every password instead of crashing.
  for (const char *broken : {"<< /V 5 /R 6 /O <00> /U <00> >>", "<< /V 2 /R 3 /O (x) /U (y) >>", "<< /R 2 >>"}) {
    // The O and U strings are far too short for their revision or are absent, so the checks must
    // test lengths before cutting out hashes and salts.
    auto d = ParseDict(broken);
    TpdfSecurity s(d.get(), "");
    EXPECT_FALSE(s.Authenticate("")) << broken;
    EXPECT_FALSE(s.Authenticate("x")) << broken;
  }
}

TEST(PdfSecurity, CertificateHandlerNeedsTheHook)
{
  auto d = ParseDict("<< /Filter /Adobe.PubSec /V 4 /CF << /DefaultCryptFilter << /CFM /AESV2 >> >> "
                     "/StmF /DefaultCryptFilter /StrF /DefaultCryptFilter >>");
  // The object keeps a pointer to the dictionary and hands it to the hook later, so the dictionary
  // has to outlive it.
  TpdfSecurity s(d.get(), "");
  EXPECT_TRUE(s.IsPubSec());
  // Without a hook there is no source for the key, and authentication fails.
  EXPECT_FALSE(s.Authenticate(""));
  const TpdfDict *seen = nullptr;
  // The hook is global and refers to locals of this test. It has to be cleared before they go out
  // of scope, so nothing between setting and clearing it may return early.
  PdfCertificateKeyHook = [&](const TpdfDict *AEncrypt, QByteArray &AKey, int32_t &AP) {
    seen = AEncrypt;
    EXPECT_TRUE(AKey.isEmpty());
    AKey = QByteArray(20, 'K');
    AP = -44;
    return true;
  };
  EXPECT_TRUE(s.Authenticate("ignored"));
  PdfCertificateKeyHook = nullptr;
  EXPECT_EQ(seen, d.get());
  EXPECT_FALSE(s.IsOwner());
  // The hook delivered 20 bytes; AESV2 works with a 16-byte file key, so the rest is cut off.
  EXPECT_EQ(s.Key(), QByteArray(16, 'K'));
  EXPECT_EQ(s.P(), -44);
  const QByteArray enc = s.EncryptString("abc", 3, 0);
  // 16 bytes of IV plus one block, to which the three characters are padded.
  EXPECT_EQ(enc.size(), 32);
  EXPECT_EQ(s.DecryptString(enc, 3, 0), QByteArray("abc"));
  EXPECT_NE(s.DecryptString(enc, 4, 0), QByteArray("abc")); // object keys differ per object
}

TEST(PdfSecurity, AesStringEdgeCases)
{
  auto d = ParseDict("<< /V 4 /R 4 /CF << /StdCF << /CFM /AESV2 >> >> /StmF /StdCF /StrF /StdCF >>");
  // The key is given directly, so no password is checked: O and U may be absent, and the caller
  // counts as owner at once.
  auto s = TpdfSecurity::CreateWithKey(d.get(), QByteArray(16, 'k'), -4);
  EXPECT_TRUE(s->Authenticated());
  EXPECT_TRUE(s->IsOwner());
  EXPECT_EQ(s->Permissions(), PdfAllPermissions);
  // 20 bytes: an IV and 4 stray bytes decrypt to nothing; under 16 bytes likewise.
  EXPECT_TRUE(s->DecryptString(QByteArray(20, 'x'), 1, 0).isEmpty());
  EXPECT_TRUE(s->DecryptString(QByteArray(5, 'x'), 1, 0).isEmpty());
  // 32 bytes: one block. Valid padding is removed; without it the block stays whole.
  const QByteArray enc = s->EncryptString("0123456789", 1, 0);
  ASSERT_EQ(enc.size(), 32);
  EXPECT_EQ(s->DecryptString(enc, 1, 0), QByteArray("0123456789"));
  // The object key of AESV2 is MD5(file key, number, generation, "sAlT").
  const QByteArray objKey = PdfMd5(QByteArray(16, 'k') + QByteArray("\x01\x00\x00\x00\x00", 5) + "sAlT");
  TpdfAes aes(objKey);
  const QByteArray block = QByteArray(15, 'b') + char(0x40);
  const QByteArray iv(16, '\x01');
  // The IV travels in front of the encrypted block. The last byte, 0x40, is not a valid padding
  // count, so all 16 bytes must come back.
  EXPECT_EQ(s->DecryptString(iv + aes.EncryptCbc(block, iv, false), 1, 0), block);
  // Streams under an identity filter pass unchanged.
  auto id = ParseDict("<< /V 4 /R 4 /StmF /Identity /StrF /Identity >>");
  auto plain = TpdfSecurity::CreateWithKey(id.get(), QByteArray(16, 'k'), -4);
  EXPECT_EQ(plain->EncryptStream("same", 2, 0), QByteArray("same"));
}

struct TQpdfCase {
  const char *Name;
  // The arguments after --encrypt, in the order qpdf expects: user password, owner password, key
  // length in bits, then options for that length.
  QStringList Args;
  int Revision;
  TpdfCipher Cipher;
  bool MetadataEncrypted;
};

class PdfSecurityQpdf : public ::testing::TestWithParam<TQpdfCase> {};

TEST_P(PdfSecurityQpdf, OpensAndDecrypts)
{
  if (!HaveQpdf()) GTEST_SKIP() << "qpdf not installed";
  const TQpdfCase &c = GetParam();
  TEncryptedFile file;
  QString error;
  // An assertion, because the code below dereferences file.Encrypt.
  ASSERT_TRUE(EncryptWithQpdf(c.Args, file, error)) << error.toStdString();

  TpdfSecurity user(file.Encrypt.get(), file.Id0);
  EXPECT_EQ(user.Revision(), c.Revision);
  EXPECT_EQ(user.StreamCipher(), c.Cipher);
  EXPECT_EQ(user.EncryptMetadata(), c.MetadataEncrypted);
  // Failed attempts come first on the same object, to show that they leave it unauthenticated and
  // still able to accept the right password.
  EXPECT_FALSE(user.Authenticate("falsch"));
  EXPECT_FALSE(user.Authenticated());
  EXPECT_FALSE(user.Authenticate(""));
  ASSERT_TRUE(user.Authenticate(QString::fromUtf8("Bnutzer-ä")));
  EXPECT_FALSE(user.IsOwner());
  EXPECT_EQ(user.Permissions(), PdfPToPermissions(user.P()));
  ExpectDecryptsFixture(file, user, c.MetadataEncrypted);

  // A fresh object, so that nothing from the user login can carry over into the owner result.
  TpdfSecurity owner(file.Encrypt.get(), file.Id0);
  ASSERT_TRUE(owner.Authenticate("Eigner"));
  EXPECT_TRUE(owner.IsOwner());
  EXPECT_EQ(owner.Permissions(), PdfAllPermissions);
  // The two passwords are different ways to one file key; the data is encrypted once.
  EXPECT_EQ(owner.Key(), user.Key());
  ExpectDecryptsFixture(file, owner, c.MetadataEncrypted);
}

// Passwords: user "Bnutzer-ä" (non-ASCII: Latin-1 byte for RC4 revisions, UTF-8 for AES-256), owner "Eigner".
INSTANTIATE_TEST_SUITE_P(
    Revisions, PdfSecurityQpdf,
    ::testing::Values(TQpdfCase{"R2", {QString::fromUtf8("Bnutzer-ä"), "Eigner", "40"}, 2, TpdfCipher::pcRC4, true},
                      TQpdfCase{"R3", {QString::fromUtf8("Bnutzer-ä"), "Eigner", "128", "--use-aes=n"}, 3,
                                TpdfCipher::pcRC4, true},
                      TQpdfCase{"R4aes", {QString::fromUtf8("Bnutzer-ä"), "Eigner", "128", "--use-aes=y"}, 4,
                                TpdfCipher::pcAESV2, true},
                      TQpdfCase{"R4clearMeta",
                                {QString::fromUtf8("Bnutzer-ä"), "Eigner", "128", "--use-aes=y", "--cleartext-metadata"},
                                4, TpdfCipher::pcAESV2, false},
                      TQpdfCase{"R5", {QString::fromUtf8("Bnutzer-ä"), "Eigner", "256", "--force-R5"}, 5,
                                TpdfCipher::pcAESV3, true},
                      TQpdfCase{"R6", {QString::fromUtf8("Bnutzer-ä"), "Eigner", "256"}, 6, TpdfCipher::pcAESV3, true},
                      TQpdfCase{"R6clearMeta",
                                {QString::fromUtf8("Bnutzer-ä"), "Eigner", "256", "--cleartext-metadata"}, 6,
                                TpdfCipher::pcAESV3, false}),
    [](const ::testing::TestParamInfo<TQpdfCase> &AInfo) { return std::string(AInfo.param.Name); });

TEST(PdfSecurity, EmptyUserPasswordAndRestrictions)
{
  if (!HaveQpdf()) GTEST_SKIP() << "qpdf not installed";
  TEncryptedFile file;
  QString error;
  // The empty first argument is the user password; such files open without asking, but with the
  // restrictions in force.
  ASSERT_TRUE(EncryptWithQpdf({"", "Eigner", "128", "--use-aes=n", "--print=none", "--modify=none"}, file, error))
      << error.toStdString();
  TpdfSecurity s(file.Encrypt.get(), file.Id0);
  ASSERT_TRUE(s.Authenticate(""));
  EXPECT_FALSE(s.IsOwner());
  EXPECT_FALSE(s.Permissions().testFlag(ppPrint));
  EXPECT_FALSE(s.Permissions().testFlag(ppPrintHigh));
  EXPECT_FALSE(s.Permissions().testFlag(ppModify));
  // Neither option touches extraction, so the restrictions must not spill over to this flag.
  EXPECT_TRUE(s.Permissions().testFlag(ppExtract));
  EXPECT_EQ(s.Permissions(), PdfPToPermissions(s.P()));
  ExpectDecryptsFixture(file, s, true);
  TpdfSecurity o(file.Encrypt.get(), file.Id0);
  ASSERT_TRUE(o.Authenticate("Eigner"));
  EXPECT_TRUE(o.IsOwner());
  EXPECT_EQ(o.Permissions(), PdfAllPermissions);
}

// A file encrypted by our own AES-256 handler opens in qpdf with both passwords.
TEST(PdfSecurity, CreateAes256OpensInQpdf)
{
  std::unique_ptr<TpdfDict> encrypt;
  // The new dictionary comes back through the last argument and belongs to the caller, who has to
  // write it into the file.
  auto sec = TpdfSecurity::CreateAes256(QString::fromUtf8("Nutzer-€"), "Chef", ppPrint | ppCopy, encrypt);
  ASSERT_TRUE(encrypt);
  EXPECT_TRUE(sec->Authenticated());
  EXPECT_TRUE(sec->IsOwner());
  EXPECT_EQ(sec->Revision(), 6);
  EXPECT_EQ(sec->Key().size(), 32);
  QStringList keys;
  for (int i = 0; i < encrypt->Count(); ++i) keys << encrypt->GetKey(i);
  // Pins the order in which the entries are written as well as their presence.
  EXPECT_EQ(keys.join(','), "Filter,V,R,Length,CF,StmF,StrF,O,U,OE,UE,Perms,P,EncryptMetadata");
  EXPECT_EQ(encrypt->Get("CF")->ToPdfString(),
            "<</StdCF <</Type /CryptFilter/CFM /AESV3/AuthEvent /DocOpen/Length 32>>>>");
  EXPECT_EQ(encrypt->IntValue("P", 0), PdfPermissionsToP(ppPrint | ppCopy));
  EXPECT_TRUE(PdfAs<TpdfString>(encrypt->Get("O"))->Hex());

  // Our own reader accepts both passwords and refuses others.
  TpdfSecurity userView(encrypt.get(), "");
  // The trailing space matters: passwords must not be trimmed.
  EXPECT_FALSE(userView.Authenticate("Chef "));
  ASSERT_TRUE(userView.Authenticate(QString::fromUtf8("Nutzer-€")));
  EXPECT_FALSE(userView.IsOwner());
  EXPECT_EQ(userView.Key(), sec->Key());
  EXPECT_EQ(userView.Permissions(), ppPrint | ppCopy);
  TpdfSecurity ownerView(encrypt.get(), "");
  ASSERT_TRUE(ownerView.Authenticate("Chef"));
  EXPECT_TRUE(ownerView.IsOwner());

  if (!HaveQpdf()) GTEST_SKIP() << "qpdf not installed";
  // Write a small file, every object encrypted with its own number.
  std::map<int, QByteArray> objs;
  std::map<int, std::unique_ptr<TpdfObject>> plain;
  plain[1] = ParseDict("<< /Type /Catalog /Pages 2 0 R >>");
  plain[2] = ParseDict("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  plain[3] = ParseDict("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R >>");
  auto content = std::make_unique<TpdfStream>();
  PdfSetStreamData(content.get(), Content, true);
  plain[4] = std::move(content);
  auto info = std::make_unique<TpdfDict>();
  info->Put("Title", std::make_unique<TpdfString>(Title));
  plain[5] = std::move(info);
  for (auto &[num, obj] : plain) {
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    TpdfOutput out(&buf);
    // A structured binding cannot be captured by a lambda in C++17, hence the copy of the number.
    const int n = num;
    // Encryption happens while the object is being written: WriteTo passes its strings and stream
    // data through these callbacks, and the object in memory stays plain. The number has to match
    // the one BuildPdf gives the object, or a per-object key would not fit.
    out.SetEncryptString([&, n](const QByteArray &b) { return sec->EncryptString(b, n, 0); });
    out.SetEncryptStream([&, n](const QByteArray &b) { return sec->EncryptStream(b, n, 0); });
    obj->WriteTo(out);
    objs[num] = bytes;
  }
  // Written without the callbacks, because a reader needs this dictionary in the clear to get at
  // the key.
  objs[6] = encrypt->ToPdfBytes();
  const QByteArray id = PdfRandomBytes(16).toHex();
  const QString path = TempFile("ours-aes256.pdf");
  ASSERT_TRUE(PdfLowTest::WriteFile(path, BuildPdf(objs, "/Root 1 0 R /Info 5 0 R /Encrypt 6 0 R /ID [<" + id + "><" + id + ">]")));

  int rc = -1;
  QByteArray err;
  const QByteArray shown = RunQpdf({"--show-encryption", QString::fromUtf8("--password=Nutzer-€"), path}, &rc, &err);
  ASSERT_EQ(rc, 0) << err.constData();
  EXPECT_TRUE(shown.contains("R = 6")) << shown.constData();
  EXPECT_TRUE(shown.contains("Supplied password is user password")) << shown.constData();
  EXPECT_FALSE(err.contains("Perms")) << err.constData(); // qpdf checks the Perms block against P
  const QByteArray ownerShown = RunQpdf({"--show-encryption", "--password=Chef", path}, &rc);
  EXPECT_TRUE(ownerShown.contains("Supplied password is owner password")) << ownerShown.constData();
  RunQpdf({"--check", "--password=wrong", path}, &rc);
  EXPECT_EQ(rc, 2); // qpdf: invalid password

  const QByteArray stream =
      RunQpdf({"--password=Chef", "--show-object=4", "--filtered-stream-data", path}, &rc, &err);
  ASSERT_EQ(rc, 0) << err.constData();
  EXPECT_EQ(stream, Content);
  const QString dec = TempFile("ours-decrypted.pdf");
  RunQpdf({"--password=Chef", "--decrypt", "--qdf", path, dec}, &rc, &err);
  // qpdf returns 3 when it succeeded with warnings.
  ASSERT_TRUE(rc == 0 || rc == 3) << err.constData();
  bool found = false;
  for (const auto &o : ScanObjects(PdfLowTest::ReadFile(dec)))
    if (const auto *d = PdfAs<TpdfDict>(o.Object.get()))
      if (const auto *t = PdfAs<TpdfString>(d->Get("Title"))) found = t->Bytes() == Title;
  EXPECT_TRUE(found);
  RunQpdf({"--check", "--password=Chef", path}, &rc, &err);
  EXPECT_EQ(rc, 0) << err.constData();
}

TEST(PdfSecurity, EmptyOwnerPasswordIsUnguessable)
{
  std::unique_ptr<TpdfDict> encrypt;
  auto sec = TpdfSecurity::CreateAes256("lesen", "", PdfAllPermissions, encrypt);
  for (const char *guess : {"", "lesen", "owner", "admin"}) {
    TpdfSecurity s(encrypt.get(), "");
    const bool ok = s.Authenticate(guess);
    // An empty owner password must not become a way in: the empty guess fails altogether, and
    // repeating the user password opens the file as user, not as owner.
    EXPECT_FALSE(s.IsOwner()) << guess;
    EXPECT_EQ(ok, QByteArray(guess) == "lesen") << guess;
  }
  // Two encryptions of the same data differ (fresh IV) and both decrypt.
  const QByteArray a = sec->EncryptStream("payload", 9, 0), b = sec->EncryptStream("payload", 9, 0);
  EXPECT_NE(a, b);
  EXPECT_EQ(sec->DecryptStream(a, 9, 0), QByteArray("payload"));
  EXPECT_EQ(sec->DecryptStream(b, 9, 0), QByteArray("payload"));
}
