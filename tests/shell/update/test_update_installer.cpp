// The installer: offer rules in their order, URL rule, strict signatures (also against NIST's
// P-256 vectors), the download from a TLS server on loopback and the start of a test setup.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "kivUpdateTestUmgebung.h"
#include "platform/os/Paths.h"

using namespace kivUpdateTest;

namespace {

// Every refusal in these tests is judged by the text this returns, empty for an accepted offer.
// The EXPECT inside ties the two results together: true must come with an empty text and false
// with a filled one.
QString UpdatePruefen(const TERPUpdateInfo &A)
{
  // Filled beforehand so that a success has to clear the text. If ValidateUpdateInfo returned true
  // and left "vorher" standing, the next check would fail.
  QString fehler = QStringLiteral("vorher");
  const bool ok = TERPUpdateInstaller::ValidateUpdateInfo(A, fehler);
  EXPECT_EQ(ok, fehler.isEmpty()) << fehler.toStdString();
  return fehler;
}

} // namespace

// Offers are judged here without any transfer, so the content need not be a real setup; it only
// supplies a size and a checksum. The constants guard is a member and thus lives from before SetUp
// until after the test body.
class UpdateAngebot : public ::testing::Test {
protected:
  // A fatal failure in SetUp keeps the test body from running, so missing keys show up as this one
  // message and not as a row of wrong signature texts.
  void SetUp() override { ASSERT_TRUE(Schluessel().Ok) << "openssl could not make the test keys"; }
  TKonstantenSicherung FKonstanten;
  const QByteArray FInhalt = QByteArray("a setup");
  // Builds a new offer on each call, so a test may alter its copy freely and fetch an intact one
  // again.
  TERPUpdateInfo Gut() const { return Angebot(FInhalt, QStringLiteral("kiverp-setup.run"), QStringLiteral("https://127.0.0.1/s")); }
};

// The unchanged offer has to pass first. Only then does a refusal in the table prove that the one
// altered field caused it.
TEST_F(UpdateAngebot, RulesInOrderWithTheirTexts)
{
  EXPECT_EQ(UpdatePruefen(Gut()), QString());
  // Aendern breaks a copy of the good offer, and Text is the exact message expected for it. The
  // texts hold umlauts in UTF-8, so they are turned into QString with fromUtf8 below.
  struct Fall {
    const char *Name;
    std::function<void(TERPUpdateInfo &)> Aendern;
    const char *Text;
  };
  // The running version itself, offered again: equal does not count as newer.
  const QString alt = ProgrammVersion();
  const std::vector<Fall> faelle = {
      {"no update", [](auto &a) { a.UpdateAvailable = false; }, "Die Updateinformation enthält keine neue Version."},
      // The no-update rule comes first: both broken, its text wins.
      {"no update and old", [&](auto &a) { a.UpdateAvailable = false; a.LatestVersion = alt; },
       "Die Updateinformation enthält keine neue Version."},
      {"same version", [&](auto &a) { a.LatestVersion = alt; }, "Die angebotene Version ist nicht neuer als die laufende."},
      {"older version", [](auto &a) { a.LatestVersion = QStringLiteral("0.1"); },
       "Die angebotene Version ist nicht neuer als die laufende."},
      {"no version", [](auto &a) { a.LatestVersion = QStringLiteral("neu"); },
       "Die angebotene Version ist nicht neuer als die laufende."},
      {"windows", [](auto &a) { a.PlatformOs = QStringLiteral("windows"); }, "Das angebotene Update ist kein Linux-Setup."},
      {"zip", [](auto &a) { a.ArtifactType = QStringLiteral("zip"); }, "Das angebotene Update ist kein Linux-Setup."},
      {"arch", [](auto &a) { a.CpuArch = QStringLiteral("riscv64"); }, "Das angebotene Setup passt nicht zur kivERP-Architektur."},
      {"folder", [](auto &a) { a.FileName = QStringLiteral("../kiverp-setup.run"); }, "Der Dateiname des Updates ist ungültig."},
      {"msi", [](auto &a) { a.FileName = QStringLiteral("kiverp-setup.msi"); }, "Der Dateiname des Updates ist ungültig."},
      {"exe on linux", [](auto &a) { a.FileName = QStringLiteral("kiverp-setup.exe"); }, "Der Dateiname des Updates ist ungültig."},
      {"control char", [](auto &a) { a.FileName = QStringLiteral("kiverp\nsetup.run"); }, "Der Dateiname des Updates ist ungültig."},
      {"only extension", [](auto &a) { a.FileName = QStringLiteral(".run"); }, "Der Dateiname des Updates ist ungültig."},
      {"size 0", [](auto &a) { a.FileSize = 0; }, "Die gemeldete Größe des Updates ist ungültig."},
      {"size 512 MiB + 1", [](auto &a) { a.FileSize = 536870913; }, "Die gemeldete Größe des Updates ist ungültig."},
      {"checksum short", [](auto &a) { a.ChecksumSha256.chop(1); }, "Für das Update fehlt eine gültige SHA-256-Prüfsumme."},
      {"checksum g", [](auto &a) { a.ChecksumSha256[0] = u'g'; }, "Für das Update fehlt eine gültige SHA-256-Prüfsumme."},
      {"algorithm", [](auto &a) { a.SignatureAlgorithm = QStringLiteral("rsa-sha256"); },
       "Das Update wurde nicht mit dem erwarteten Freigabeschlüssel signiert."},
      {"key", [](auto &a) { a.SigningKeyId = QStringLiteral("kiv-test-release-key-02"); },
       "Das Update wurde nicht mit dem erwarteten Freigabeschlüssel signiert."},
      {"url", [](auto &a) { a.DownloadPageUrl = QStringLiteral("http://127.0.0.1/s"); },
       "Der Update-Download stammt nicht vom freigegebenen Velmaro-Server."},
      {"manifest no json", [](auto &a) { a.UpdateManifestText = QStringLiteral("kein json"); },
       "Das signierte Update-Manifest ist ungültig."},
      {"manifest array", [](auto &a) { a.UpdateManifestText = QStringLiteral("[1]"); }, "Das signierte Update-Manifest ist ungültig."},
      {"manifest duplicate", [](auto &a) { a.UpdateManifestText.insert(1, QStringLiteral("\"version\":\"0.0.0.1\",")); },
       "Das signierte Update-Manifest ist ungültig."},
      {"manifest too deep", [](auto &a) {
         // Inserted right after the opening brace and closed with a comma, so the text stays
         // well-formed JSON and only its nesting is at fault: 70 arrays inside the outer object.
         // The edited manifests are not signed again, yet the expected text is that of the
         // manifest rule, so parsing is judged before the signature.
         a.UpdateManifestText.insert(1, QStringLiteral("\"x\":") + QString(70, u'[') + QString(70, u']') + u',');
       },
       "Das signierte Update-Manifest ist ungültig."},
      {"signature", [](auto &a) { a.UpdateManifestSignature = QString(a.UpdateManifestSignature).replace(5, 1, u'A' == a.UpdateManifestSignature[5] ? u'B' : u'A'); },
       "Die Signatur des Update-Manifests ist ungültig."},
      {"text changed after signing", [](auto &a) { a.UpdateManifestText.replace(QStringLiteral("stable"), QStringLiteral("STABLE")); },
       "Die Signatur des Update-Manifests ist ungültig."},
  };
  // Each case starts from a fresh offer, so changes do not add up from one row to the next.
  for (const Fall &f : faelle) {
    TERPUpdateInfo a = Gut();
    f.Aendern(a);
    EXPECT_EQ(UpdatePruefen(a), QString::fromUtf8(f.Text)) << f.Name;
  }
}

// Takes each member in turn, alters it in the manifest alone and leaves the offer as it was. All
// eleven have to be compared, because one left out would let the offer differ from what was
// signed.
TEST_F(UpdateAngebot, EveryManifestMemberIsBoundToTheOffer)
{
  const char *mitglieder[] = {"application_guid", "version",  "release_channel", "artifact_type",
                              "platform_os",      "cpu_arch", "file_name",       "file_size_bytes",
                              "checksum_sha256",  "signature_algorithm", "signing_key_id"};
  for (const char *name : mitglieder) {
    TERPUpdateInfo a = Gut();
    // Rebuilt for each name, so the members altered or erased in earlier rounds are back.
    TJson m = ManifestZu(a);
    // The changed value keeps its JSON type: a number grows by one, a text gets an "x". That way
    // the comparison is tested and not the handling of a wrong type.
    if (m[name].is_number())
      m[name] = m[name].get<int64_t>() + 1;
    else
      m[name] = m[name].get<std::string>() + "x";
    // The altered manifest needs a signature of its own. With the old one the signature rule would
    // refuse first and the comparison would not be reached.
    Signieren(a, m);
    EXPECT_EQ(UpdatePruefen(a), QStringLiteral("Die Update-Metadaten stimmen nicht mit dem signierten Manifest überein."))
        << name;
    // A missing member reads as empty text and differs as well.
    m.erase(name);
    Signieren(a, m);
    EXPECT_EQ(UpdatePruefen(a), QStringLiteral("Die Update-Metadaten stimmen nicht mit dem signierten Manifest überein."))
        << name;
  }
}

TEST_F(UpdateAngebot, BoundariesAndCase)
{
  // Exactly 512 MiB passes.
  TERPUpdateInfo a = Gut();
  // 512 * 1024 * 1024 = 536870912. The rule table refuses one byte more, so the limit itself still
  // belongs to the allowed range.
  a.FileSize = 536870912;
  // The manifest has to be built again from the changed offer, otherwise its size would no longer
  // match and the comparison would refuse.
  Signieren(a, ManifestZu(a));
  EXPECT_EQ(UpdatePruefen(a), QString());
  // An upper-case checksum in offer and manifest passes.
  a = Gut();
  a.ChecksumSha256 = a.ChecksumSha256.toUpper();
  Signieren(a, ManifestZu(a));
  EXPECT_EQ(UpdatePruefen(a), QString());
  // Offer upper, manifest lower: the comparison ignores case.
  TJson m = ManifestZu(a);
  // The manifest was built from the upper-case offer, so this line makes the two differ in case
  // and in nothing else.
  m["checksum_sha256"] = a.ChecksumSha256.toLower().toStdString();
  Signieren(a, m);
  EXPECT_EQ(UpdatePruefen(a), QString());
  // "file_size_bytes" 0 falls back to "package_size_bytes"; the size as text digits as well.
  a = Gut();
  m = ManifestZu(a);
  // Zero counts as "not given" here, which is why the second member is read. Erasing the member
  // further down leads to the same fallback.
  m["file_size_bytes"] = 0;
  m["package_size_bytes"] = a.FileSize;
  Signieren(a, m);
  EXPECT_EQ(UpdatePruefen(a), QString());
  m.erase("file_size_bytes");
  m["package_size_bytes"] = std::to_string(a.FileSize);
  Signieren(a, m);
  EXPECT_EQ(UpdatePruefen(a), QString());
  // One byte off in the fallback member must be refused: its value is compared with the offer like
  // the main one and not merely accepted as present.
  m["package_size_bytes"] = a.FileSize + 1;
  Signieren(a, m);
  EXPECT_EQ(UpdatePruefen(a), QStringLiteral("Die Update-Metadaten stimmen nicht mit dem signierten Manifest überein."));
}

TEST_F(UpdateAngebot, WithoutConstantsEveryOfferIsRefused)
{
  TERPUpdateInfo a = Gut();
  // The offer is built before the reset, so it is the complete and signed one that passes in the
  // other tests. Only the constants have changed when it is judged.
  ERPUpdateKonstantenZuruecksetzen();
  // The host macro is fixed at build time. A build that carries one still has constants after the
  // reset, and the refusals below would not have to occur.
  if (!QStringLiteral(KIV_UPDATE_HOST).isEmpty())
    GTEST_SKIP() << "this build carries release constants";
  EXPECT_FALSE(ERPUpdateVerfuegbar());
  // Without constants several rules could refuse the offer. The key rule stands before the URL
  // rule in the order, so its text is the one returned.
  EXPECT_EQ(UpdatePruefen(a), QStringLiteral("Das Update wurde nicht mit dem erwarteten Freigabeschlüssel signiert."));
  // The signature check called on its own must refuse too, since nothing obliges a caller to go
  // through ValidateUpdateInfo first.
  EXPECT_FALSE(TERPUpdateInstaller::VerifyManifestSignature(a.UpdateManifestText, a.UpdateManifestSignature));
}

TEST(UpdateVersion, NewerCompareTable)
{
  // Parts are compared as numbers, so 1.10 is newer than 1.9, and missing parts count as 0, so 1.0
  // equals 1.0.0.0. Blanks around the text are ignored. An offered text with an empty part, a
  // letter, a sign or a fifth part is never newer, whatever is running.
  struct Fall {
    const char *Angeboten, *Laufend;
    bool Neuer;
  } faelle[] = {
      {"1.0", "1.0.0.0", false},    {"1.0.0.1", "1.0", true},   {"2", "1.9.9.9", true},   {"1.10", "1.9", true},
      {"1.0.0.0", "1.0.0.1", false}, {"1.0.0.0.1", "1.0", false}, {"1..0", "0.9", false}, {"", "0.0", false},
      {"1.0a", "0.1", false},       {" 2.0 ", "1.0", true},     {"1.-1", "1.0", false},
  };
  for (const Fall &f : faelle)
    EXPECT_EQ(TERPUpdateInstaller::VersionNeuer(QString::fromLatin1(f.Angeboten), QString::fromLatin1(f.Laufend)), f.Neuer)
        << f.Angeboten << " vs " << f.Laufend;
}

TEST(UpdateUrl, RuleTable)
{
  TKonstantenSicherung k;
  struct Fall {
    const char *Url;
    bool Erlaubt;
  } faelle[] = {
      {"https://127.0.0.1/setup.run", true},
      {"  https://127.0.0.1:443/a/b?x=1  ", true},
      {"HTTPS://127.0.0.1/setup.run", true},
      {"http://127.0.0.1/setup.run", false},
      {"ftp://127.0.0.1/setup.run", false},
      {"https://127.0.0.2/setup.run", false},
      {"https://localhost/setup.run", false},
      {"https://127.0.0.1:8443/setup.run", false},
      {"https://user@127.0.0.1/setup.run", false},
      {"https://user:pw@127.0.0.1/setup.run", false},
      {"https://127.0.0.1/setup.run#teil", false},
      {"https://127.0.0.1/set\001up.run", false},
      {"https://127.0.0.1./setup.run", false},
      {"https://%31%32%37.0.0.1/setup.run", false},
      {"https://127.0.0.1@evil.example/setup.run", false},
      {"//127.0.0.1/setup.run", false},
      {"", false},
      {"https://", false},
  };
  for (const Fall &f : faelle)
    EXPECT_EQ(TERPUpdateInstaller::UpdateUrlErlaubt(QString::fromLatin1(f.Url)), f.Erlaubt) << f.Url;
  // The Location resolver: relative against the current URL; what cannot be parsed is empty.
  EXPECT_EQ(TERPUpdateInstaller::LocationAufloesen("https://127.0.0.1/a/b/c", "../d"), QStringLiteral("https://127.0.0.1/a/d"));
  // The resolver only joins the addresses and does not judge them: localhost comes back although
  // the table above refuses it. A redirect target therefore still has to pass UpdateUrlErlaubt.
  EXPECT_EQ(TERPUpdateInstaller::LocationAufloesen("https://127.0.0.1/a", "https://localhost/x"),
            QStringLiteral("https://localhost/x"));
  // An empty Location is not taken as the current URL, which plain relative resolution would give.
  // Otherwise such a redirect would ask for the same address again.
  EXPECT_EQ(TERPUpdateInstaller::LocationAufloesen("https://127.0.0.1/a", ""), QString());
  EXPECT_EQ(TERPUpdateInstaller::LocationAufloesen("https://127.0.0.1/a", "/x\ny"), QString());
}

TEST(UpdateSignatur, StrictBase64)
{
  QByteArray d;
  // 64 bytes make 88 characters: 21 full groups of three bytes and one byte left over, so the text
  // ends in "==". The byte 0x5a encodes as "Wlpa", which gives the replacement of W below
  // something to hit.
  const QString gut = QString::fromLatin1(QByteArray(64, '\x5a').toBase64());
  EXPECT_TRUE(TERPUpdateInstaller::Base64Streng(gut, d));
  EXPECT_EQ(d.size(), 64);
  // Blanks and line ends around the text are tolerated, a blank inside it is not, as the first
  // entry of the next list shows.
  EXPECT_TRUE(TERPUpdateInstaller::Base64Streng(QStringLiteral("  ") + gut + QStringLiteral("\n"), d));
  // In order: a blank inside, missing padding, a "=" in the middle, a character of the URL
  // alphabet, too much padding, a single byte, a non-canonical ending and an empty text.
  const QString falsch[] = {gut.left(40) + u' ' + gut.mid(40), gut.left(gut.size() - 2), gut.left(10) + u'=' + gut.mid(11),
                            QString(gut).replace(u'W', u'-'), gut + QStringLiteral("===="), QStringLiteral("QQ=="),
                            QStringLiteral("QR=="), QString()};
  // A text counts as refused if decoding fails or does not give 64 bytes. "QQ==" needs the second
  // half: it is correct Base64 for the one byte 0x41 and is wrong only in its length.
  for (const QString &f : falsch)
    EXPECT_FALSE(TERPUpdateInstaller::Base64Streng(f, d) && d.size() == 64) << f.toStdString();
  // "QR==" decodes to the same byte as "QQ==" but is not the canonical text.
  EXPECT_FALSE(TERPUpdateInstaller::Base64Streng(QStringLiteral("QR=="), d));
}

TEST(UpdateSignatur, SignatureMustBeExactly64Bytes)
{
  ASSERT_TRUE(Schluessel().Ok);
  TKonstantenSicherung k;
  // The ü takes two bytes in UTF-8 and one in Latin-1, so the signature only fits if the signing
  // and the checking side encode the text alike.
  const QString text = QStringLiteral("{\"a\":\"ü\"}");
  const QString sig = Schluessel().Signieren(text.toUtf8());
  EXPECT_TRUE(TERPUpdateInstaller::VerifyManifestSignature(text, sig));
  // The raw signature is R followed by S, 32 bytes each, with no DER wrapping. The swap at the end
  // of this test relies on that split.
  QByteArray rs = QByteArray::fromBase64(sig.toLatin1());
  // 65 and 63 bytes are both encoded as proper Base64, so these two are refused for their length
  // and not for their spelling.
  EXPECT_FALSE(TERPUpdateInstaller::VerifyManifestSignature(text, QString::fromLatin1((rs + '\0').toBase64())));
  EXPECT_FALSE(TERPUpdateInstaller::VerifyManifestSignature(text, QString::fromLatin1(rs.left(63).toBase64())));
  // The text is hashed as UTF-8: the same text in Latin-1 bytes would differ.
  EXPECT_FALSE(TERPUpdateInstaller::VerifyManifestSignature(QStringLiteral("{\"a\":\"u\"}"), sig));
  // R and S swapped.
  EXPECT_FALSE(TERPUpdateInstaller::VerifyManifestSignature(text, QString::fromLatin1((rs.mid(32) + rs.left(32)).toBase64())));
}

// NIST CAVP SigVer, [P-256,SHA-256]: every "P" verifies, every "F" fails.
TEST(UpdateSignatur, NistSigVerP256Sha256)
{
  // The vector file holds sections for many curves and hashes. The loop picks one section and
  // collects "name = value" lines until a Result line completes a case, which is then checked at
  // once.
  std::ifstream f(KIV_UPDATE_CAVP);
  ASSERT_TRUE(f.good()) << "python3-cryptography-vectors is missing";
  std::string zeile;
  bool abschnitt = false;
  // Not cleared between cases: each case brings its own values, which overwrite those of the one
  // before.
  std::map<std::string, std::string> werte;
  int p = 0, fa = 0;
  // Pads with zero bytes on the left, which keeps the number the same. Coordinates, R and S need
  // exactly 32 bytes, or the halves joined below would shift; with length 0 the message stays as
  // it is.
  const auto bytes = [](const std::string &AHex, int ALaenge) {
    QByteArray b = QByteArray::fromHex(QByteArray::fromStdString(AHex));
    return b.size() < ALaenge ? QByteArray(ALaenge - b.size(), '\0') + b : b;
  };
  while (std::getline(f, zeile)) {
    // With a CR left at the end, the section header would not compare equal and no case would be
    // found.
    if (!zeile.empty() && zeile.back() == '\r')
      zeile.pop_back();
    // Each bracket line decides anew, so the next header also ends the wanted section.
    if (!zeile.empty() && zeile[0] == '[') {
      abschnitt = zeile == "[P-256,SHA-256]";
      continue;
    }
    if (!abschnitt)
      continue;
    const auto gleich = zeile.find(" = ");
    if (gleich == std::string::npos)
      continue;
    werte[zeile.substr(0, gleich)] = zeile.substr(gleich + 3);
    // Result is the last line of a case, so the other values are complete by now. rfind with
    // position 0 tests only the start of the line.
    if (zeile.rfind("Result", 0) != 0)
      continue;
    // VerifyDigestSignature takes the finished digest, so the message is hashed here.
    const QByteArray digest = QCryptographicHash::hash(bytes(werte["Msg"], 0), QCryptographicHash::Sha256);
    // The public key is passed as X followed by Y, 64 bytes without the leading 0x04 of an
    // uncompressed point.
    const QByteArray q = bytes(werte["Qx"], 32) + bytes(werte["Qy"], 32);
    const QByteArray rs = bytes(werte["R"], 32) + bytes(werte["S"], 32);
    // Only the first letter counts, as the file adds a reason in brackets after P or F.
    const bool erwartet = werte["Result"][0] == 'P';
    EXPECT_EQ(TERPUpdateInstaller::VerifyDigestSignature(digest, rs, q), erwartet) << werte["Result"] << " Msg " << werte["Msg"];
    (erwartet ? p : fa) += 1;
  }
  // The loop checks nothing if the section is not found or the format is read wrongly, and the
  // test would then pass without a single case. The fixed count rules that out.
  EXPECT_EQ(p + fa, 15);
  // Both outcomes must occur, or a verifier that gives the same answer to everything could pass.
  EXPECT_GT(p, 0);
  EXPECT_GT(fa, 0);
}

TEST(UpdateSetupDatei, WindowsAndLinuxChecks)
{
  QTemporaryDir d;
  // The QFile is closed when the lambda returns, so the bytes are on disk before a check opens the
  // path.
  const auto schreiben = [&d](const char *AName, const QByteArray &AInhalt) {
    const QString pfad = d.path() + u'/' + QString::fromLatin1(AName);
    QFile f(pfad);
    f.open(QIODevice::WriteOnly);
    f.write(AInhalt);
    return pfad;
  };
  // 0x014C is the PE machine type for 32-bit x86 and 0x8664 the one for x64. Only the 32-bit file
  // counts as a Windows setup.
  const QString pe32 = schreiben("x86.exe", PeDatei(0x014C));
  const QString pe64 = schreiben("x64.exe", PeDatei(0x8664));
  EXPECT_TRUE(TERPUpdateInstaller::IstWindowsSetup(pe32));
  EXPECT_FALSE(TERPUpdateInstaller::IstWindowsSetup(pe64));
  // The file tool agrees on what the fixtures are.
  EXPECT_NE(Ausfuehren("file", {pe32}).indexOf(QStringLiteral("PE32 executable")), -1) << Ausfuehren("file", {pe32}).toStdString();
  EXPECT_NE(Ausfuehren("file", {pe64}).indexOf(QStringLiteral("PE32+ executable")), -1) << Ausfuehren("file", {pe64}).toStdString();
  QByteArray kurz = PeDatei(0x014C).left(255);
  EXPECT_FALSE(TERPUpdateInstaller::IstWindowsSetup(schreiben("kurz.exe", kurz)));
  QByteArray weit = PeDatei(0x014C);
  // Bytes 60 and up hold the offset of the PE header, low byte first: 0x01FB = 1 * 256 + 251 = 507
  // in a file of 512 bytes. Reading a header there would run past the end.
  weit[60] = char(0xFB);
  weit[61] = char(0x01);  // 507 = size - 5: beyond the limit
  EXPECT_FALSE(TERPUpdateInstaller::IstWindowsSetup(schreiben("weit.exe", weit)));
  QByteArray klein = PeDatei(0x014C);
  // The DOS header takes bytes 0 to 63, so a PE header that starts at 63 would overlap it.
  klein[60] = 63;
  EXPECT_FALSE(TERPUpdateInstaller::IstWindowsSetup(schreiben("klein.exe", klein)));

  const QByteArray elf = TestSetup();
  // The cases below write to fixed offsets of the ELF header, which needs a file that has one.
  ASSERT_FALSE(elf.isEmpty());
  const QString setup = schreiben("setup.run", elf);
  EXPECT_TRUE(TERPUpdateInstaller::IstLinuxSetup(setup));
  const QString readelf = Ausfuehren("readelf", {"-h", setup});
  EXPECT_NE(readelf.indexOf(QStringLiteral("ELF64")), -1);
  EXPECT_NE(readelf.indexOf(QStringLiteral("little endian")), -1);
  // Each case changes one byte of the ELF header: 1 is in the magic, 4 the class, 5 the byte
  // order, 16 the low byte of the file type and 18 that of the machine.
  struct Fall {
    const char *Name;
    int Offset;
    char Wert;
  } faelle[] = {{"magic", 1, 'X'}, {"32-bit", 4, 1}, {"big endian", 5, 2}, {"relocatable", 16, 1}, {"machine", 18, 40}};
  for (const Fall &f : faelle) {
    // A fresh copy each time, so exactly one byte differs from the setup accepted above.
    QByteArray b = elf;
    b[f.Offset] = f.Wert;
    EXPECT_FALSE(TERPUpdateInstaller::IstLinuxSetup(schreiben(f.Name, b))) << f.Name;
  }
  EXPECT_FALSE(TERPUpdateInstaller::IstLinuxSetup(schreiben("script.run", "#!/bin/sh\necho hallo\n")));
  // A link to a good setup is not followed.
  const QString link = d.path() + QStringLiteral("/link.run");
  ASSERT_EQ(symlink(setup.toLocal8Bit().constData(), link.toLocal8Bit().constData()), 0);
  EXPECT_FALSE(TERPUpdateInstaller::IstLinuxSetup(link));
}

TEST(UpdateParameter, WindowsSwitchesAndScope)
{
  const QByteArray vorher = qgetenv("LOCALAPPDATA");
  // qgetenv gives an empty value for an unset variable as well as for an empty one, so whether it
  // existed has to be remembered separately.
  const bool hatte = qEnvironmentVariableIsSet("LOCALAPPDATA");
  // The blanks around the folder are intended: the scope below is only found if the value is
  // trimmed.
  qputenv("LOCALAPPDATA", "  /home/anna/AppData/Local ");
  const QString pid = QString::number(getpid());
  EXPECT_EQ(TERPUpdateInstaller::BuildInstallerParameters(QStringLiteral("/home/anna/AppData/Local/Programs/kivERP/kivERP.exe")),
            QStringLiteral("/CURRENTUSER /DIR=\"/home/anna/AppData/Local/Programs/kivERP\" /SILENT /SP- /SUPPRESSMSGBOXES "
                           "/NORESTART /CLOSEAPPLICATIONS /RESTARTAPPLICATIONS /KIVERPUPDATE=1 /KIVERPPID=") +
                pid);
  // The path is compared without regard to case, as on a Windows file system.
  EXPECT_TRUE(TERPUpdateInstaller::BuildInstallerParameters(QStringLiteral("/HOME/ANNA/appdata/local/programs/k/k.exe"))
                  .startsWith(QStringLiteral("/CURRENTUSER ")));
  EXPECT_TRUE(TERPUpdateInstaller::BuildInstallerParameters(QStringLiteral("/opt/kivERP/kivERP.exe")).startsWith(QStringLiteral("/ALLUSERS ")));
  // A folder named like Programs but longer is not below it.
  EXPECT_TRUE(TERPUpdateInstaller::BuildInstallerParameters(QStringLiteral("/home/anna/AppData/Local/ProgramsX/k.exe"))
                  .startsWith(QStringLiteral("/ALLUSERS ")));
  // Without the variable the folder is derived from the home folder as AppData/Local.
  qunsetenv("LOCALAPPDATA");
  EXPECT_TRUE(TERPUpdateInstaller::BuildInstallerParameters(QDir::homePath() + QStringLiteral("/AppData/Local/Programs/k/k.exe"))
                  .startsWith(QStringLiteral("/CURRENTUSER ")));
  // The folder stands in quotes in /DIR="...". A quote inside it would end the value early and
  // turn the rest into switches of its own, so the path is refused with an exception.
  EXPECT_THROW(TERPUpdateInstaller::BuildInstallerParameters(QStringLiteral("/opt/ki\"v/k.exe")), Exception);
  if (hatte)
    qputenv("LOCALAPPDATA", vorher);

  // Linux switches: user scope below the user's data folder.
  const QStringList benutzer = TERPUpdateInstaller::LinuxInstallerArgumente(LocalDataFolder() + QStringLiteral("/kivERP/bin/kivERPClient"));
  EXPECT_EQ(benutzer, (QStringList{"--kiverp-update=1", "--kiverp-pid=" + pid, "--dir=" + LocalDataFolder() + "/kivERP/bin", "--scope=user"}));
  EXPECT_EQ(TERPUpdateInstaller::LinuxInstallerArgumente(QStringLiteral("/opt/kivERP/bin/kivERPClient")).last(),
            QStringLiteral("--scope=system"));

  // The Windows profile cannot start its setup here.
  TKonstantenSicherung k(443, QStringLiteral("windows"));
  QString fehler;
  EXPECT_FALSE(TERPUpdateInstaller::LaunchInstaller({QStringLiteral("/tmp/x.exe"), 1, QString()}, QStringLiteral("/opt/k/k"), fehler));
  // This is the text for a failed start and not the one for a setup that was not found, so the
  // refusal does not present itself as a missing file.
  EXPECT_EQ(fehler, QStringLiteral("Das Update-Setup konnte nicht gestartet werden."));
}

// ---------------------------------------------------------------------------------------------
// Download and start against the TLS server on loopback

class UpdatePeerDownload : public ::testing::Test {
protected:
  void SetUp() override
  {
    ASSERT_TRUE(Schluessel().Ok);
    // Every case starts from an empty download folder.
    QDir(TERPUpdateInstaller::DownloadOrdner()).removeRecursively();
    // The order matters: the port is known only once the server exists, and the constants need it
    // because the URL rule refuses other ports.
    FServer = std::make_unique<TUpdateServer>();
    FKonstanten = std::make_unique<TKonstantenSicherung>(FServer->Port());
    FSetup = TestSetup();
    ASSERT_FALSE(FSetup.isEmpty());
    // Files registered here are served below /datei/ under the same name.
    FServer->Datei("kiverp-setup.run", FSetup);
  }
  void TearDown() override
  {
    // Taken down in reverse order, so the constants do not outlive the server whose port they
    // name.
    FKonstanten.reset();
    FServer.reset();
  }
  // AInhalt only sets the size and checksum of the offer; what is sent depends on APfad. Passing
  // different bytes here is how the tests produce a mismatch.
  TERPUpdateInfo AngebotUeber(const std::string &APfad, const QByteArray &AInhalt, const QString &AName = QStringLiteral("kiverp-setup.run"),
                              bool AWindows = false)
  {
    return Angebot(AInhalt, AName, FServer->Url(APfad), AWindows);
  }
  // Hidden and special files are listed as well, so a leftover dot file would be noticed. A folder
  // that does not exist gives an empty list.
  static QStringList UpdateDateien()
  {
    return QDir(TERPUpdateInstaller::DownloadOrdner()).entryList(QDir::Files | QDir::Hidden | QDir::System);
  }
  bool Laden(const TERPUpdateInfo &A, QString &ADatei, QString &AFehler, TERPUpdateCancelled AAbbruch = nullptr,
             TERPUpdateProgress AFortschritt = nullptr)
  {
    // The constructor takes progress first and cancel second, the reverse of the parameters here.
    // Each call gets its own installer, so no state passes between downloads.
    TERPUpdateInstaller inst(std::move(AFortschritt), std::move(AAbbruch));
    return inst.DownloadAndVerify(A, ADatei, AFehler);
  }
  std::unique_ptr<TUpdateServer> FServer;
  std::unique_ptr<TKonstantenSicherung> FKonstanten;
  QByteArray FSetup;
};

TEST_F(UpdatePeerDownload, VerifiedSetupLandsUnderItsNameInThePrivateFolder)
{
  QString datei, fehler;
  // -1 cannot come from a transfer, so a progress function that is never called fails the checks
  // below.
  int64_t letzter = -1, gesamt = -1;
  ASSERT_TRUE(Laden(AngebotUeber("/datei/kiverp-setup.run", FSetup), datei, fehler, nullptr,
                    [&](int64_t AGesamt, int64_t AEmpfangen) {
                      gesamt = AGesamt;
                      letzter = AEmpfangen;
                    }))
      << fehler.toStdString();
  EXPECT_EQ(datei, ProgramTempFolder() + QStringLiteral("/Updates/kiverp-setup.run"));
  EXPECT_EQ(UpdateDateien(), QStringList{QStringLiteral("kiverp-setup.run")});
  EXPECT_EQ(gesamt, FSetup.size());
  EXPECT_EQ(letzter, FSetup.size());
  struct stat st {};
  ASSERT_EQ(stat(TERPUpdateInstaller::DownloadOrdner().toLocal8Bit().constData(), &st), 0);
  // The mask 07777 includes the setuid, setgid and sticky bits, so the mode must be exactly 0700.
  // For the file below only the group and other bits have to be clear.
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  ASSERT_EQ(stat(datei.toLocal8Bit().constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 077, 0u);
  EXPECT_EQ(FServer->Agent(), "kivERP Update/" + NeueVersion().toStdString());
  // A second download of the same offer replaces the file.
  ASSERT_TRUE(Laden(AngebotUeber("/datei/kiverp-setup.run", FSetup), datei, fehler)) << fehler.toStdString();
  EXPECT_EQ(UpdateDateien(), QStringList{QStringLiteral("kiverp-setup.run")});
}

TEST_F(UpdatePeerDownload, RedirectsAndTheirLimits)
{
  // An empty Fehler means the download must succeed. /kette/3 needs one redirect more than
  // /kette/2 and is refused, so three is the limit.
  struct Fall {
    const char *Pfad;
    const char *Fehler;
  } faelle[] = {
      {"/kette/2/kiverp-setup.run", ""},  // three redirects, the fourth request is the file
      {"/kette/3/kiverp-setup.run", "Der Update-Download enthält zu viele Weiterleitungen."},
      {"/relativ/kiverp-setup.run", ""},
      {"/fremd/kiverp-setup.run", "Der Update-Download wurde auf einen nicht freigegebenen Server umgeleitet."},
      {"/fehlt", "Der Velmaro-Server antwortete mit HTTP 404."},
  };
  for (const Fall &f : faelle) {
    QString datei, fehler;
    const bool ok = Laden(AngebotUeber(f.Pfad, FSetup), datei, fehler);
    EXPECT_EQ(ok, *f.Fehler == 0) << f.Pfad;
    EXPECT_EQ(fehler, QString::fromUtf8(f.Fehler)) << f.Pfad;
    EXPECT_EQ(datei.isEmpty(), !ok) << f.Pfad;
    // Only partial files are looked for, because a setup from an earlier successful row may still
    // lie in the folder.
    for (const QString &n : UpdateDateien())
      EXPECT_FALSE(n.endsWith(QStringLiteral(".part"))) << f.Pfad;
  }
}

TEST_F(UpdatePeerDownload, WrongContentIsRefusedAndLeavesNothing)
{
  QDir(TERPUpdateInstaller::DownloadOrdner()).removeRecursively();
  const QByteArray skript = QByteArray("#!/bin/sh\necho setup\n");
  FServer->Datei("skript.run", skript);
  FServer->Datei("x64.exe", PeDatei(0x8664));
  FServer->Datei("x86.exe", PeDatei(0x014C));
  // Both the path and the folder must be empty after a refusal. The path is filled beforehand, so
  // a failure has to clear it and cannot hand the caller a file that did not pass.
  const auto fall = [&](TERPUpdateInfo AAngebot, const char *AFehler) {
    QString datei = QStringLiteral("vorher"), fehler;
    EXPECT_FALSE(Laden(AAngebot, datei, fehler));
    EXPECT_EQ(fehler, QString::fromUtf8(AFehler));
    EXPECT_TRUE(datei.isEmpty());
    EXPECT_EQ(UpdateDateien(), QStringList());
  };
  // Offered size larger than what comes: the size check.
  TERPUpdateInfo a = AngebotUeber("/datei/kiverp-setup.run", FSetup + QByteArray("zz"));
  // The offer is two bytes longer than the file the server sends.
  fall(a, "Die heruntergeladene Dateigröße stimmt nicht mit dem Manifest überein.");
  // Same size, other bytes: the hash check.
  QByteArray anders = FSetup;
  // Flips the lowest bit of the last byte in the offered copy. The server still sends the
  // original, so the size matches and only the hash can tell them apart.
  anders[anders.size() - 1] = char(anders.back() ^ 1);
  fall(AngebotUeber("/datei/kiverp-setup.run", anders), "Die SHA-256-Prüfsumme des Downloads ist ungültig.");
  // A script is no setup of this build.
  fall(AngebotUeber("/datei/skript.run", skript, QStringLiteral("skript.run")),
       "Die heruntergeladene Datei ist kein gültiges Linux-Setup.");
  // The Windows profile: a 64-bit PE is refused after the download, a 32-bit one lands.
  FKonstanten->Setzen(FServer->Port(), QStringLiteral("windows"));
  fall(AngebotUeber("/datei/x64.exe", PeDatei(0x8664), QStringLiteral("x64.exe"), true),
       "Die heruntergeladene Datei ist kein gültiges Windows-Setup.");
  // The good download comes last, because it leaves a file and fall expects an empty folder.
  QString datei, fehler;
  EXPECT_TRUE(Laden(AngebotUeber("/datei/x86.exe", PeDatei(0x014C), QStringLiteral("x86.exe"), true), datei, fehler))
      << fehler.toStdString();
}

TEST_F(UpdatePeerDownload, MoreBytesThanOfferedAbortEarly)
{
  // The offer promises 1000 bytes while /endlos sends far more, so the receiver has to stop by its
  // own count.
  QByteArray klein(1000, 'x');
  TERPUpdateInfo a = AngebotUeber("/endlos", klein, QStringLiteral("gross.run"));
  QString datei, fehler;
  int64_t hoechster = 0;
  EXPECT_FALSE(Laden(a, datei, fehler, nullptr, [&](int64_t, int64_t AEmpfangen) { hoechster = std::max(hoechster, AEmpfangen); }));
  EXPECT_EQ(fehler, QStringLiteral("Die heruntergeladene Dateigröße stimmt nicht mit dem Manifest überein."));
  // The server may have sent more than the client took, as sockets and TLS buffer data on the way.
  // The bound therefore leaves room and only shows that the transfer was cut off early.
  EXPECT_LT(FServer->EndlosGeliefert(), TUpdateServer::kEndlos / 4);
  EXPECT_LE(hoechster, int64_t(1) << 20);
  EXPECT_EQ(UpdateDateien(), QStringList());
}

TEST_F(UpdatePeerDownload, CancelLeavesNoPartialFile)
{
  QDir(TERPUpdateInstaller::DownloadOrdner()).removeRecursively();
  // Before the start.
  QString datei, fehler;
  // The first question already answers yes, so the download is cancelled before it has begun.
  EXPECT_FALSE(Laden(AngebotUeber("/datei/kiverp-setup.run", FSetup), datei, fehler, [] { return true; }));
  EXPECT_EQ(fehler, QStringLiteral("Der Update-Download wurde abgebrochen."));
  // During the transfer: the first receive call after the flag aborts.
  std::atomic<int> rufe{0};
  // The first question gets no and each later one yes, so the cancel falls after the start.
  EXPECT_FALSE(Laden(AngebotUeber("/ohne-laenge/kiverp-setup.run", FSetup), datei, fehler, [&] { return ++rufe > 1; }));
  EXPECT_EQ(fehler, QStringLiteral("Der Update-Download wurde abgebrochen."));
  EXPECT_EQ(UpdateDateien(), QStringList());
  // A partial file left from earlier goes; a link in its place is not followed.
  const QString ordner = TERPUpdateInstaller::DownloadOrdner();
  QTemporaryDir fremd;
  const QString opfer = fremd.path() + QStringLiteral("/opfer");
  // Creates an empty file; the temporary QFile closes it at the end of the statement. If the
  // download wrote through the link, the size checked at the end would no longer be 0.
  QFile(opfer).open(QIODevice::WriteOnly);
  ASSERT_EQ(symlink(opfer.toLocal8Bit().constData(), (ordner + QStringLiteral("/kiverp-setup.run.part")).toLocal8Bit().constData()), 0);
  ASSERT_TRUE(Laden(AngebotUeber("/datei/kiverp-setup.run", FSetup), datei, fehler)) << fehler.toStdString();
  EXPECT_EQ(QFileInfo(opfer).size(), 0);
}

namespace {

// Starts the pending setup with the marker as a pipe and reads what the setup wrote.
QStringList UpdateSetupStarten(const TERPPendingUpdate &AUpdate, const QString &AProgramm, bool &AOk, QString &AFehler)
{
  QTemporaryDir d;
  const QString marker = d.path() + QStringLiteral("/marker");
  mkfifo(marker.toLocal8Bit().constData(), 0600);
  const QByteArray vorher = qgetenv("KIV_UPDATE_MARKER");
  // The setup inherits the environment as it is at its start, so the variable has to be set before
  // LaunchInstaller and can be put back right after.
  qputenv("KIV_UPDATE_MARKER", marker.toLocal8Bit());
  // Held open for writing as well, so the pipe never reports an end before the setup wrote.
  const int fd = open(marker.toLocal8Bit().constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  AOk = TERPUpdateInstaller::LaunchInstaller(AUpdate, AProgramm, AFehler);
  qputenv("KIV_UPDATE_MARKER", vorher);
  QByteArray gelesen;
  // The setup ends its list with "ENDE"; the bound only guards against a setup that never comes.
  while (AOk && !gelesen.endsWith("ENDE\n")) {
    // The list may arrive in pieces, so they are gathered until the end mark is complete. The pipe
    // does not block, and a read without data simply leads to the next poll, which waits at most
    // 30 seconds.
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 30000) <= 0)
      break;
    char puffer[4096];
    const ssize_t n = read(fd, puffer, sizeof puffer);
    if (n > 0)
      gelesen.append(puffer, n);
  }
  // Removes the five characters of "ENDE\n". After a failed start the buffer is empty and stays
  // so.
  gelesen.chop(5);
  close(fd);
  return QString::fromLocal8Bit(gelesen).split(u'\n', Qt::SkipEmptyParts);
}

} // namespace

TEST_F(UpdatePeerDownload, SetupStartsFromTheVerifiedFileOnly)
{
  QString datei, fehler;
  TERPUpdateInfo a = AngebotUeber("/datei/kiverp-setup.run", FSetup);
  ASSERT_TRUE(Laden(a, datei, fehler)) << fehler.toStdString();
  // Stays valid for the whole test: each neuLaden puts the same bytes under the same path, so the
  // size and checksum noted here still fit.
  const TERPPendingUpdate wartend{datei, a.FileSize, a.ChecksumSha256.toLower()};
  const QString programm = QStringLiteral("/opt/kivERP/bin/kivERPClient");
  bool ok = false;
  const QStringList argv = UpdateSetupStarten(wartend, programm, ok, fehler);
  ASSERT_TRUE(ok) << fehler.toStdString();
  // The switches and nothing else: no "fd:" line, the setup inherited no descriptor of ours.
  EXPECT_EQ(argv, (QStringList{"--kiverp-update=1", "--kiverp-pid=" + QString::number(getpid()), "--dir=/opt/kivERP/bin",
                              "--scope=system"}));

  const QString geaendert = QStringLiteral("Das Update-Setup wurde nach der Prüfung verändert.");
  // The ASSERT leaves only the lambda, not the test. A failed reload is still recorded as a
  // failure.
  const auto neuLaden = [&] {
    ASSERT_TRUE(Laden(a, datei, fehler)) << fehler.toStdString();
  };
  // Changed bytes, same size (in a fresh download: the file just started may still be running).
  neuLaden();
  {
    // The braces close the file before the start, so the changed byte has reached the disk when
    // the setup is checked.
    QFile f(datei);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    // Overwrites the last byte in place. The size is unchanged, so comparing sizes would not
    // notice it.
    f.seek(f.size() - 1);
    f.write("\x01");
  }
  UpdateSetupStarten(wartend, programm, ok, fehler);
  EXPECT_FALSE(ok);
  EXPECT_EQ(fehler, geaendert);
  // Replaced by a link to an identical copy.
  neuLaden();
  QTemporaryDir d;
  const QString kopie = d.path() + QStringLiteral("/kopie.run");
  QFile::copy(datei, kopie);
  QFile::remove(datei);
  // The copy has the right size and checksum, so the refusal can only come from the link itself.
  ASSERT_EQ(symlink(kopie.toLocal8Bit().constData(), datei.toLocal8Bit().constData()), 0);
  UpdateSetupStarten(wartend, programm, ok, fehler);
  EXPECT_FALSE(ok);
  EXPECT_EQ(fehler, geaendert);
  // Removes the link, so that the next download begins with its place free.
  QFile::remove(datei);
  // Made group-writable.
  neuLaden();
  // 0720 adds write access for the group while the content stays intact. Someone else could then
  // change the file between check and start, so the mode alone is reason to refuse.
  ASSERT_EQ(chmod(datei.toLocal8Bit().constData(), 0720), 0);
  UpdateSetupStarten(wartend, programm, ok, fehler);
  EXPECT_FALSE(ok);
  EXPECT_EQ(fehler, geaendert);
  // Gone.
  QFile::remove(datei);
  // A missing file has a text of its own, apart from the one for a changed setup.
  UpdateSetupStarten(wartend, programm, ok, fehler);
  EXPECT_FALSE(ok);
  EXPECT_EQ(fehler, QStringLiteral("Das geprüfte Update-Setup wurde nicht gefunden."));
}

TEST(UpdateStart, AFailedExecIsReportedThroughThePipe)
{
  TKonstantenSicherung k;
  QTemporaryDir d;
  // Files that pass every check of the descriptor but cannot be executed from it: a script (its
  // interpreter cannot reopen a close-on-exec descriptor) and a file without execute permission.
  struct Fall {
    const char *Name;
    QByteArray Inhalt;
    QFileDevice::Permissions Rechte;
  } faelle[] = {
      {"skript.run", QByteArray("#!/bin/sh\necho gestartet\n"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner},
      {"ohne-x.run", TestSetup(), QFileDevice::ReadOwner | QFileDevice::WriteOwner},
  };
  for (const Fall &f : faelle) {
    const QString pfad = d.path() + u'/' + QString::fromLatin1(f.Name);
    QFile datei(pfad);
    ASSERT_TRUE(datei.open(QIODevice::WriteOnly));
    datei.write(f.Inhalt);
    datei.close();
    // Both files can be read by their owner, so size and checksum can be verified; group and
    // others get no rights, which the mode check requires.
    QFile::setPermissions(pfad, f.Rechte);
    QString fehler;
    // The true size and checksum are passed, so the checks have nothing to refuse and the start
    // gets as far as the exec. The caller must then see false and the text, although the failure
    // occurs only in the new process.
    EXPECT_FALSE(TERPUpdateInstaller::LaunchInstaller({pfad, f.Inhalt.size(), Sha256Hex(f.Inhalt)}, QStringLiteral("/opt/k/k"), fehler))
        << f.Name;
    EXPECT_EQ(fehler, QStringLiteral("Das Update-Setup konnte nicht gestartet werden.")) << f.Name;
  }
}
