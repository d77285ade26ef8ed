// Loading: header and version, cross-reference tables and streams, Prev chains, hybrid files,
// object streams and passwords.
#include "pdf/core/DocTestUtil.h"
#include "pdf/core/kivPdf.Document.h"

#include <gtest/gtest.h>

#include <QBuffer>

using namespace kivPdf;
using namespace DocTest;

namespace {

// Returns the message of the Exception that loading raises, or an empty string when the load
// succeeds. An expected message therefore also fails the comparison if the file is accepted.
// Exceptions of other types are not caught and end the calling test.
QString LoadError(const QByteArray &AData, const QString &APassword = {})
{
  try {
    TpdfDocument::LoadFromBytes(AData, APassword);
  } catch (const Exception &e) {
    return e.Message();
  }
  return QString();
}

// Writes the low AWidth bytes of the value, highest byte first, as cross-reference stream fields
// need them. Be(300, 4) gives 00 00 01 2C; bytes that do not fit are dropped, so Be(300, 1) gives
// 2C.
QByteArray Be(uint64_t AValue, int AWidth)
{
  QByteArray b;
  for (int k = AWidth - 1; k >= 0; --k)
    b += static_cast<char>((AValue >> (8 * k)) & 0xFF);
  return b;
}

// Appends an incremental section to a classic file; the update redefines objects and points back with Prev.
QByteArray AppendUpdate(const QByteArray &ABase, const std::map<int, QByteArray> &AObjects, int64_t APrev,
                        const QByteArray &AExtraTrailer = {})
{
  QByteArray out = ABase;
  // Offsets are measured in the finished file, base included, because the table addresses objects
  // from byte 0 of the whole file.
  std::map<int, qsizetype> offs;
  for (const auto &[num, body] : AObjects) {
    offs[num] = out.size();
    out += QByteArray::number(num) + " 0 obj\n" + body + "\nendobj\n";
  }
  const qsizetype xref = out.size();
  out += "xref\n";
  // Each object gets its own subsection of one entry, so the numbers may have gaps. Ten offset
  // digits, " 00000 n" and CR LF make the 20 bytes that a classic entry must have.
  for (const auto &[num, off] : offs)
    out += QByteArray::number(num) + " 1\n" + QByteArray::number(off).rightJustified(10, '0') + " 00000 n\r\n";
  // Size is fixed at 20, so the object numbers passed in must stay below 20. Root is repeated
  // because the newest trailer has to name the catalog too.
  out += "trailer\n<< /Size 20 /Root 1 0 R /Prev " + QByteArray::number(APrev) + AExtraTrailer + " >>\n";
  out += "startxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
  return out;
}

// Reads the offset behind the last startxref, which belongs to the newest section of an updated
// file; 9 is the length of the keyword. The data must contain the keyword, as a failed search is
// not checked.
int64_t StartXref(const QByteArray &AData)
{
  const qsizetype p = AData.lastIndexOf("startxref");
  return AData.mid(p + 9).trimmed().split('\n').first().toLongLong();
}

} // namespace

TEST(PdfLoad, ClassicFileLoadsLazilyWithoutRepair)
{
  const QByteArray pdf = BuildPdf(PagesObjects(3));
  auto doc = TpdfDocument::LoadFromBytes(pdf);
  EXPECT_FALSE(doc->Repaired());
  EXPECT_TRUE(doc->Warnings().isEmpty());
  EXPECT_EQ(doc->Version(), "1.7");
  EXPECT_EQ(doc->OriginalData(), pdf);
  // only the catalog was needed so far
  EXPECT_FALSE(doc->Slots()[3].Loaded);
  EXPECT_EQ(doc->PageCount(), 3);
  // Asking for the object is what makes the reader parse it; slot 3 was still unloaded after the
  // load itself.
  auto *font = PdfAs<TpdfDict>(doc->GetObject(3));
  ASSERT_TRUE(font);
  EXPECT_EQ(font->NameValue("BaseFont"), "Helvetica");
  // the fingerprint waits for an incremental save or a replacement
  EXPECT_TRUE(doc->Slots()[3].Hash.isEmpty());
  EXPECT_TRUE(doc->Slots()[3].HashPending);
  EXPECT_EQ(doc->GetPage(1)->ContentData(), "BT /F1 12 Tf 72 720 Td (Seite 2) Tj ET");
  // Number 0, numbers beyond the table and negative numbers all yield null instead of an
  // exception.
  EXPECT_EQ(doc->GetObject(0), nullptr);
  EXPECT_EQ(doc->GetObject(999), nullptr);
  EXPECT_EQ(doc->GetObject(-1), nullptr);
}

TEST(PdfLoad, HeaderErrorsAndVersions)
{
  // The length is judged before the header: these six bytes do begin with the marker, yet the
  // message is about the size.
  EXPECT_EQ(LoadError("%PDF-1"), "Datei ist zu kurz für ein PDF.");
  // A header that only comes after 2000 bytes is not accepted, whereas the 21 bytes of junk in
  // JunkBeforeHeader are.
  EXPECT_EQ(LoadError(QByteArray(2000, ' ') + "%PDF-1.4\n"), "Kein PDF: Dateikopf \"%PDF-\" fehlt.");
  EXPECT_EQ(LoadError("hello world, no pdf here"), "Kein PDF: Dateikopf \"%PDF-\" fehlt.");

  // CatalogVersion is pasted into the catalog and may be empty. The cases fix three rules: an
  // unknown major number or a missing dot falls back to 1.4, the minor part is kept even if it is
  // no digit (1.x), and the catalog can raise the header's version but not lower it (1.7 with /1.4
  // stays 1.7).
  struct TCase {
    QByteArray Header, CatalogVersion, Expected;
  } cases[] = {
      {"1.7", "", "1.7"},      {"2.0", "", "2.0"},      {"1.x", "", "1.x"},
      {"3.1", "", "1.4"},      {"1-5", "", "1.4"},      {"1.7", "/Version /2.0", "2.0"},
      {"1.7", "/Version /1.4", "1.7"},
  };
  for (const auto &c : cases) {
    auto objs = PagesObjects(1);
    objs[1] = "<< /Type /Catalog /Pages 2 0 R " + c.CatalogVersion + " >>";
    TBuildOptions opt;
    opt.Version = c.Header;
    auto doc = TpdfDocument::LoadFromBytes(BuildPdf(objs, opt));
    EXPECT_EQ(doc->Version(), QString::fromLatin1(c.Expected)) << c.Header.constData() << c.CatalogVersion.constData();
  }
}

TEST(PdfLoad, FirstSubsectionStartingAtOneWithFreeHead)
{
  TBuildOptions opt;
  opt.OneBasedFreeQuirk = true;
  auto doc = TpdfDocument::LoadFromBytes(BuildPdf(PagesObjects(2), opt));
  EXPECT_FALSE(doc->Repaired());
  // Taken literally, a subsection starting at 1 would put the free head into slot 1 and shift
  // every object up by one. A free slot 0 with generation 65535 shows that the numbering was moved
  // back.
  EXPECT_EQ(doc->Slots()[0].Kind, TpdfXrefKind::xkFree);
  EXPECT_EQ(doc->Slots()[0].Gen, 65535);
  EXPECT_EQ(doc->PageCount(), 2);
  EXPECT_TRUE(PdfAs<TpdfDict>(doc->GetObject(3)));
}

TEST(PdfLoad, JunkBeforeHeader)
{
  // offsets counted from the header: every offset is retried with the header position added
  TBuildOptions fromHeader;
  // The junk is 21 bytes long with its newline, so an object at file position 121 is listed at 100
  // and is found only once the header position is added.
  fromHeader.Junk = QByteArray(20, 'x') + "\n";
  fromHeader.OffsetsFromHeader = true;
  auto a = TpdfDocument::LoadFromBytes(BuildPdf(PagesObjects(2), fromHeader));
  EXPECT_FALSE(a->Repaired());
  EXPECT_EQ(a->PageCount(), 2);
  EXPECT_TRUE(PdfAs<TpdfDict>(a->GetObject(3)));

  // offsets counted from the file start work directly
  TBuildOptions fromStart;
  fromStart.Junk = QByteArray(20, 'x') + "\n";
  auto b = TpdfDocument::LoadFromBytes(BuildPdf(PagesObjects(2), fromStart));
  EXPECT_FALSE(b->Repaired());
  EXPECT_EQ(b->PageCount(), 2);
}

TEST(PdfLoad, NewestSectionWinsAndPrevLoopsEnd)
{
  const QByteArray base = BuildPdf(PagesObjects(1));
  const QByteArray updated =
      AppendUpdate(base, {{3, "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>"}}, StartXref(base), " /Info 9 0 R");
  auto doc = TpdfDocument::LoadFromBytes(updated);
  EXPECT_FALSE(doc->Repaired());
  // The base defines object 3 as Helvetica, so Courier proves that the older section does not
  // overwrite what the newer one has set.
  EXPECT_EQ(PdfAs<TpdfDict>(doc->GetObject(3))->NameValue("BaseFont"), "Courier");
  EXPECT_TRUE(doc->Trailer()->Has("Info")); // newest trailer's keys are merged
  // Prev belongs to a single section and is left out of the merged trailer.
  EXPECT_FALSE(doc->Trailer()->Has("Prev"));
  EXPECT_EQ(doc->LastXref(), StartXref(updated));
  EXPECT_FALSE(doc->LastXrefIsStream());

  // two sections whose Prev entries point at each other
  TBuildOptions loopOpt;
  // Ten digits hold the place for an offset that is not known yet. The later patch keeps the
  // length, so no other offset in the file moves.
  loopOpt.TrailerExtra = "/Prev 0000000000 ";
  const QByteArray loopBase = BuildPdf(PagesObjects(1), loopOpt);
  QByteArray loopFile = AppendUpdate(loopBase, {{3, "<< /BaseFont /Loop >>"}}, StartXref(loopBase));
  // The search hits the placeholder in the base, since the update writes its Prev without padding;
  // 6 skips "/Prev ". The base then points forward to the update, which already points back to the
  // base.
  const qsizetype patch = loopFile.indexOf("/Prev 0000000000") + 6;
  loopFile.replace(patch, 10, QByteArray::number(StartXref(loopFile)).rightJustified(10, '0'));
  auto loop = TpdfDocument::LoadFromBytes(loopFile);
  EXPECT_FALSE(loop->Repaired());
  EXPECT_EQ(PdfAs<TpdfDict>(loop->GetObject(3))->NameValue("BaseFont"), "Loop");
  EXPECT_EQ(loop->PageCount(), 1);

  // an unreadable section in the chain leads to a repair
  auto broken = TpdfDocument::LoadFromBytes(AppendUpdate(base, {{3, "<< /BaseFont /X >>"}}, 5));
  // Offset 5 lies inside the header line, where no section can start. The repair must still choose
  // the later of the two definitions of object 3.
  EXPECT_TRUE(broken->Repaired());
  EXPECT_EQ(PdfAs<TpdfDict>(broken->GetObject(3))->NameValue("BaseFont"), "X");
}

namespace {

// A classic table whose trailer names a cross-reference stream (hybrid file). Object 3 is
// in the table; the stream claims 3 elsewhere, marks 4 free in the table but in use in the
// stream, and is the only one that knows object 5.
QByteArray HybridPdf(bool AShortStream)
{
  QByteArray out = "%PDF-1.5\n";
  std::map<int, qsizetype> off;
  // Notes where the object starts before appending it; the table and the stream below both take
  // their offsets from this map.
  auto add = [&](int n, const QByteArray &body) {
    off[n] = out.size();
    out += QByteArray::number(n) + " 0 obj\n" + body + "\nendobj\n";
  };
  add(1, "<< /Type /Catalog /Pages 2 0 R >>");
  add(2, "<< /Type /Pages /Kids [] /Count 0 >>");
  add(3, "(table)");
  // This second object 3 is kept out of the map on purpose, so the table lists the first one and
  // only the stream leads here.
  const qsizetype wrong3 = out.size();
  out += "3 0 obj\n(stream)\nendobj\n";
  add(4, "(four)");
  add(5, "(five)");
  QByteArray data;
  // Packs one entry as type, offset and generation in 1, 4 and 1 bytes, matching W. An offset of
  // 300 becomes 01 00 00 01 2C 00.
  auto entry = [&](int type, uint64_t f2, uint64_t f3) { data += Be(type, 1) + Be(f2, 4) + Be(f3, 1); };
  entry(1, wrong3, 0);  // 3
  entry(1, off[4], 0);  // 4
  // Without this entry the data is 12 bytes long, although Index [3 3] promises three entries, or
  // 18 bytes.
  if (!AShortStream)
    entry(1, off[5], 0); // 5
  const qsizetype xs = out.size();
  out += "6 0 obj\n<< /Type /XRef /W [1 4 1] /Index [3 3] /Size 7 /Length " + QByteArray::number(data.size()) +
         " >>\nstream\n" + data + "\nendstream\nendobj\n";
  const qsizetype xref = out.size();
  // The table covers objects 0 to 4 only, which leaves object 5 to the stream.
  out += "xref\n0 5\n0000000000 65535 f\r\n";
  for (int n = 1; n <= 3; ++n)
    out += QByteArray::number(off[n]).rightJustified(10, '0') + " 00000 n\r\n";
  out += "0000000000 00001 f\r\n";
  out += "trailer\n<< /Size 7 /Root 1 0 R /XRefStm " + QByteArray::number(xs) + " >>\nstartxref\n" +
         QByteArray::number(xref) + "\n%%EOF\n";
  return out;
}

} // namespace

TEST(PdfLoad, HybridFileTableEntriesWin)
{
  auto doc = TpdfDocument::LoadFromBytes(HybridPdf(false));
  EXPECT_FALSE(doc->Repaired());
  // If the stream's entry had replaced the table's, the text would be "stream".
  EXPECT_EQ(PdfAs<TpdfString>(doc->GetObject(3))->Bytes(), "table");
  EXPECT_EQ(doc->Slots()[4].Kind, TpdfXrefKind::xkFree); // the table's free entry wins
  EXPECT_EQ(doc->GetObject(4), nullptr);
  EXPECT_EQ(PdfAs<TpdfString>(doc->GetObject(5))->Bytes(), "five");

  // a stream shorter than its Index promises: complete entries are used, the rest ignored
  auto shortDoc = TpdfDocument::LoadFromBytes(HybridPdf(true));
  EXPECT_FALSE(shortDoc->Repaired());
  // Object 5 was known only through the missing entry, so it reads as absent; the short stream
  // alone does not trigger a repair.
  EXPECT_EQ(shortDoc->GetObject(5), nullptr);
  EXPECT_EQ(PdfAs<TpdfString>(shortDoc->GetObject(3))->Bytes(), "table");
}

TEST(PdfLoad, HybridXRefStmPointingBackToTableDoesNotRecurse)
{
  // The XRefStm of the table names the table itself.
  QByteArray out = "%PDF-1.5\n";
  const qsizetype o1 = out.size();
  out += "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n";
  const qsizetype o2 = out.size();
  out += "2 0 obj\n<< /Type /Pages /Kids [] /Count 0 >>\nendobj\n";
  const qsizetype xref = out.size();
  out += "xref\n0 3\n0000000000 65535 f\r\n" + QByteArray::number(o1).rightJustified(10, '0') + " 00000 n\r\n" +
         QByteArray::number(o2).rightJustified(10, '0') + " 00000 n\r\n";
  // The same offset serves as startxref and XRefStm. A reader that followed it without checking
  // would read this section over and over.
  out += "trailer\n<< /Size 3 /Root 1 0 R /XRefStm " + QByteArray::number(xref) + " >>\nstartxref\n" +
         QByteArray::number(xref) + "\n%%EOF\n";
  auto doc = TpdfDocument::LoadFromBytes(out);
  EXPECT_FALSE(doc->Repaired());
  EXPECT_EQ(doc->PageCount(), 0);
}

TEST(PdfLoad, ObjectStreamsAndCrossReferenceStreamsFromQpdf)
{
  if (!HaveTool("qpdf"))
    GTEST_SKIP() << "qpdf missing";
  const QByteArray plain = BuildPdf(PagesObjects(4));
  const QByteArray packed = Qpdf(plain, {"--object-streams=generate"});
  ASSERT_FALSE(packed.isEmpty());
  // Makes sure qpdf really packed objects; otherwise the checks below would pass without touching
  // an object stream.
  ASSERT_TRUE(packed.contains("/ObjStm"));
  auto doc = TpdfDocument::LoadFromBytes(packed);
  EXPECT_FALSE(doc->Repaired());
  EXPECT_TRUE(doc->LastXrefIsStream());
  ASSERT_EQ(doc->PageCount(), 4);
  int compressed = 0;
  for (const auto &slot : doc->Slots())
    compressed += slot.Kind == TpdfXrefKind::xkCompressed;
  EXPECT_GT(compressed, 4);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(doc->GetPage(i)->ContentData(), "BT /F1 12 Tf 72 720 Td (Seite " + QByteArray::number(i + 1) + ") Tj ET");
    TpdfDict *font = doc->DictDict(doc->DictDict(doc->GetPage(i)->Resources(), "Font"), "F1");
    ASSERT_TRUE(font);
    EXPECT_EQ(font->NameValue("BaseFont"), "Helvetica");
  }
  // cross-reference stream keys are merged into the trailer as read
  EXPECT_TRUE(doc->Trailer()->Has("W"));
}

TEST(PdfLoad, StreamsAndFilesAsSources)
{
  const QByteArray pdf = BuildPdf(PagesObjects(2));
  QByteArray withPrefix = "IGNORED" + pdf;
  QBuffer buf(&withPrefix);
  buf.open(QIODevice::ReadOnly);
  // Skips the seven bytes of "IGNORED", so the device stands on the PDF header when it is handed
  // over.
  buf.seek(7);
  EXPECT_EQ(TpdfDocument::LoadFromStream(&buf)->PageCount(), 2);
  // The device stays the caller's: loading must not close it.
  EXPECT_TRUE(buf.isOpen());

  const QString path = WriteTemp("load-file.pdf", pdf);
  EXPECT_EQ(TpdfDocument::LoadFromFile(path)->PageCount(), 2);
  EXPECT_THROW(TpdfDocument::LoadFromFile(TempDir() + "/missing.pdf"), EInOutError);
}

// ---- encryption ------------------------------------------------------------------------

namespace {

// Args go directly behind the two passwords, so each list begins with the key length in bits and
// ends with "--", which closes qpdf's encryption options.
struct TCryptCase {
  const char *Name;
  QStringList Args; // qpdf --encrypt arguments after the passwords
};

std::vector<TCryptCase> CryptCases()
{
  return {
      {"R2 RC4-40", {"40", "--"}},
      {"R3 RC4-128", {"128", "--use-aes=n", "--"}},
      {"R4 AES-128", {"128", "--use-aes=y", "--"}},
      {"R5 AES-256", {"256", "--force-R5", "--"}},
      {"R6 AES-256", {"256", "--"}},
  };
}

} // namespace

TEST(PdfLoad, EncryptedVariantsOpenWithUserAndOwnerPassword)
{
  if (!HaveTool("qpdf"))
    GTEST_SKIP() << "qpdf missing";
  auto objs = PagesObjects(2);
  // The author is UTF-16BE in hex: the byte order mark FEFF, then 00C4, the letter Ä. It shows
  // that text is decoded after decryption.
  objs[9] = "<< /Title (Geheim) /Author <FEFF00C4> >>";
  TBuildOptions opt;
  opt.TrailerExtra = "/Info 9 0 R";
  const QByteArray plain = BuildPdf(objs, opt);
  for (const auto &c : CryptCases()) {
    SCOPED_TRACE(c.Name);
    // With object streams, strings are encrypted only as part of the stream that holds them.
    // Decrypting them once more on their own would garble the title, so both layouts are tried.
    for (bool objStreams : {false, true}) {
      // qpdf expects the user password before the owner password. The weak-crypto switch lets it
      // write the RC4 variants.
      QStringList args{"--allow-weak-crypto", "--encrypt", "user", "owner"};
      args << c.Args;
      if (objStreams)
        args << "--object-streams=generate";
      const QByteArray enc = Qpdf(plain, args);
      ASSERT_FALSE(enc.isEmpty());

      EXPECT_TRUE(TpdfDocument::NeedsPassword(enc));
      EXPECT_FALSE(TpdfDocument::NeedsCertificate(enc));
      try {
        TpdfDocument::LoadFromBytes(enc, "wrong");
        // Reached only if the load returns without throwing.
        ADD_FAILURE() << "wrong password accepted";
      } catch (const EpdfPasswordError &e) {
        EXPECT_EQ(e.Message(), "Das PDF ist kennwortgeschützt; das Kennwort ist falsch oder fehlt.");
      }
      for (const QString pw : {"user", "owner"}) {
        auto doc = TpdfDocument::LoadFromBytes(enc, pw);
        ASSERT_TRUE(doc->IsEncrypted());
        EXPECT_FALSE(doc->Repaired());
        // Both passwords open the file, but only the owner password may set the owner flag.
        EXPECT_EQ(doc->Security()->IsOwner(), pw == "owner");
        ASSERT_EQ(doc->PageCount(), 2);
        EXPECT_EQ(doc->GetPage(1)->ContentData(), "BT /F1 12 Tf 72 720 Td (Seite 2) Tj ET");
        TpdfDict *info = doc->InfoDict(false);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->TextValue("Title"), "Geheim");
        EXPECT_EQ(info->TextValue("Author"), QString(QChar(0xC4)));
      }
    }
  }
  EXPECT_FALSE(TpdfDocument::NeedsPassword(plain));
}

TEST(PdfLoad, SignatureContentsAndCleartextMetadataStayAsStored)
{
  if (!HaveTool("qpdf"))
    GTEST_SKIP() << "qpdf missing";
  auto objs = PagesObjects(1);
  const QByteArray xmp = "<?xpacket begin?><x:xmpmeta xmlns:x='adobe:ns:meta/'/><?xpacket end='w'?>";
  // Both objects hang off the catalog because qpdf drops objects that nothing refers to.
  objs[1] = "<< /Type /Catalog /Pages 2 0 R /Metadata 8 0 R /Sig 9 0 R >>";
  objs[8] = "<< /Type /Metadata /Subtype /XML /Length " + QByteArray::number(xmp.size()) + " >>\nstream\n" + xmp +
            "\nendstream";
  objs[9] = "<< /Type /Sig /ByteRange [0 10 20 30] /Contents <0011223344556677> /Name (Signer) >>";
  const QByteArray enc = Qpdf(BuildPdf(objs), {"--encrypt", "u", "o", "128", "--use-aes=y", "--cleartext-metadata", "--"});
  ASSERT_FALSE(enc.isEmpty());
  auto doc = TpdfDocument::LoadFromBytes(enc, "u");
  EXPECT_FALSE(doc->Security()->EncryptMetadata());
  auto *meta = doc->ResolveStream(doc->Catalog()->Get("Metadata"));
  ASSERT_TRUE(meta);
  // The metadata was stored in the clear, so it must come back byte for byte; running it through
  // AES would destroy it.
  EXPECT_EQ(doc->StreamData(meta), xmp);
  TpdfDict *sig = doc->DictDict(doc->Catalog(), "Sig");
  ASSERT_TRUE(sig);
  EXPECT_EQ(sig->TextValue("Name"), "Signer"); // other strings are decrypted
  // qpdf leaves signature contents unencrypted; our reader must not "decrypt" them either
  EXPECT_EQ(PdfAs<TpdfString>(sig->Get("Contents"))->Bytes(), QByteArray::fromHex("0011223344556677"));
}

TEST(PdfLoad, CertificateEncryptionNeedsDigitalId)
{
  auto objs = PagesObjects(1);
  // The recipient is a single dummy byte, so no digital ID can match and the load has to fail.
  objs[7] = "<< /Filter /Adobe.PubSec /SubFilter /adbe.pkcs7.s5 /V 4 /R 4 /Length 128 /Recipients [<00>] >>";
  TBuildOptions opt;
  opt.TrailerExtra = "/Encrypt 7 0 R /ID [<00112233445566778899AABBCCDDEEFF> <00112233445566778899AABBCCDDEEFF>]";
  const QByteArray pdf = BuildPdf(objs, opt);
  EXPECT_TRUE(TpdfDocument::NeedsCertificate(pdf));
  // NeedsPassword is true here as well, so only NeedsCertificate tells a caller which kind of
  // credential to ask for.
  EXPECT_TRUE(TpdfDocument::NeedsPassword(pdf));
  EXPECT_EQ(LoadError(pdf), "Das PDF ist mit Zertifikaten verschlüsselt; die passende digitale ID fehlt.");

  // Swaps the handler while the trailer still points to object 7. The unknown name must show up in
  // the message.
  objs[7] = "<< /Filter /FooSec /V 1 /R 2 >>";
  EXPECT_EQ(LoadError(BuildPdf(objs, opt)), "Sicherheits-Handler \"FooSec\" wird nicht unterstützt.");
}
