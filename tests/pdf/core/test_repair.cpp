// Repair by scanning, and hostile files: nothing in a file may crash, hang or exhaust memory.
#include "pdf/core/DocTestUtil.h"
#include "pdf/core/kivPdf.Document.h"

#include <gtest/gtest.h>


using namespace kivPdf;
using namespace DocTest;

namespace {

const QString kRepairNote = QStringLiteral("Querverweise beschädigt: Datei wurde neu eingelesen (Reparatur).");

QString LoadErrorRepair(const QByteArray &AData)
{
  try {
    TpdfDocument::LoadFromBytes(AData);
  } catch (const Exception &e) {
    return e.Message();
  }
  return QString();
}

// Loads and walks everything a caller would: pages, content, every object. Must never crash.
// Returns the page count, or -1 when the file could not be loaded.
int LoadAndWalk(const QByteArray &AData)
{
  try {
    auto doc = TpdfDocument::LoadFromBytes(AData);
    for (int i = 0; i < doc->PageCount(); ++i) {
      TpdfPage *p = doc->GetPage(i);
      p->ContentData();
      p->MediaBox();
      p->Resources();
    }
    for (int n = 1; n <= doc->MaxObjectNumber(); ++n)
      if (auto *s = PdfAs<TpdfStream>(doc->GetObject(n)))
        doc->StreamData(s);
    doc->SaveToBytes();
    return doc->PageCount();
  } catch (const EpdfError &) {
    return -1;
  }
}

} // namespace

TEST(PdfRepair, TruncatedAndMisdirectedFilesAreRebuilt)
{
  const QByteArray good = BuildPdf(PagesObjects(3));
  struct TCase {
    const char *Name;
    QByteArray Data;
  } cases[] = {
      {"truncated before startxref", good.left(good.indexOf("xref"))},
      {"startxref points into the body", QByteArray(good).replace(good.lastIndexOf("startxref") + 10, 3, "100")},
      {"xref keyword damaged", QByteArray(good).replace(good.indexOf("xref\n0"), 4, "xqef")},
      {"trailer without Root", QByteArray(good).replace("/Root 1 0 R", "/Rooo 1 0 R")},
      {"table entry garbage", QByteArray(good).replace("0000000000 65535 f", "000000000z 65535 f")},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    auto doc = TpdfDocument::LoadFromBytes(c.Data);
    EXPECT_TRUE(doc->Repaired());
    EXPECT_EQ(doc->Warnings().count(kRepairNote), 1);
    EXPECT_EQ(doc->PageCount(), 3);
    EXPECT_EQ(doc->GetPage(2)->ContentData(), "BT /F1 12 Tf 72 720 Td (Seite 3) Tj ET");
    EXPECT_TRUE(doc->Trailer()->Has("Size"));
  }
}

TEST(PdfRepair, EncryptedFileIsRepairedAndStillDecrypted)
{
  if (!HaveTool("qpdf"))
    GTEST_SKIP() << "qpdf missing";
  // with a classic trailer, and with object streams whose members can only be found once
  // the password is known
  for (bool objStreams : {false, true}) {
    QStringList args{"--encrypt", "u", "o", "128", "--use-aes=y", "--"};
    if (objStreams)
      args << "--object-streams=generate";
    const QByteArray enc = Qpdf(BuildPdf(PagesObjects(2)), args);
    ASSERT_FALSE(enc.isEmpty());
    QByteArray damaged = enc;
    damaged.replace(damaged.lastIndexOf("startxref"), 9, "startxrex");
    auto doc = TpdfDocument::LoadFromBytes(damaged, "u");
    EXPECT_TRUE(doc->Repaired());
    ASSERT_TRUE(doc->IsEncrypted());
    ASSERT_EQ(doc->PageCount(), 2) << objStreams;
    EXPECT_EQ(doc->GetPage(1)->ContentData(), "BT /F1 12 Tf 72 720 Td (Seite 2) Tj ET");
    EXPECT_THROW(TpdfDocument::LoadFromBytes(damaged, "x"), EpdfPasswordError);
  }
}

TEST(PdfRepair, ScanRules)
{
  // The header of object 3 is preceded by a letter; object 3 is defined again later (the
  // later one wins); object numbers of 10,000,000 and generations of 65535 are ignored.
  QByteArray pdf = "%PDF-1.4\n"
                   "1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
                   "2 0 obj << /Type /Pages /Kids [] /Count 0 >> endobj\n"
                   "x3 0 obj (first) endobj\n"
                   "3 0 obj (second) endobj\n"
                   "4 0 obj (four) endobj\n"
                   "4 65535 obj (bad generation) endobj\n"
                   "10000000 0 obj (too big) endobj\n"
                   "5 0 objection (not a header) endobj\n"
                   "trailer << /Root 1 0 R >>\n";
  auto doc = TpdfDocument::LoadFromBytes(pdf);
  EXPECT_TRUE(doc->Repaired());
  EXPECT_EQ(PdfAs<TpdfString>(doc->GetObject(3))->Bytes(), "second");
  EXPECT_EQ(PdfAs<TpdfString>(doc->GetObject(4))->Bytes(), "four");
  EXPECT_EQ(doc->GetObject(5), nullptr);
  EXPECT_LT(doc->MaxObjectNumber(), 100000);
  EXPECT_EQ(doc->Trailer()->IntValue("Size", 0), doc->MaxObjectNumber() + 1);

  // x3 counts when it is the only definition
  auto single = TpdfDocument::LoadFromBytes("%PDF-1.4\n1 0 obj << /Type /Catalog >> endobj\nx3 0 obj (x) endobj\n");
  EXPECT_EQ(PdfAs<TpdfString>(single->GetObject(3))->Bytes(), "x");
  // without a trailer the first catalog found becomes the root
  EXPECT_EQ(PdfAs<TpdfRef>(single->Trailer()->Get("Root"))->Num(), 1);

  EXPECT_EQ(LoadErrorRepair("%PDF-1.4\n1 0 obj << /Type /Page >> endobj\n"),
            QString::fromUtf8("Kein PDF-Katalog gefunden – Datei ist kein lesbares PDF."));
  EXPECT_EQ(LoadErrorRepair("%PDF-1.4\nnothing at all here\n"),
            QString::fromUtf8("Kein PDF-Katalog gefunden – Datei ist kein lesbares PDF."));
}

TEST(PdfRepair, WrongOffsetRepairsOnFirstAccessAndKeepsHeldObjects)
{
  QByteArray pdf = BuildPdf(PagesObjects(2));
  // move object 7 (second page's content) one byte later: the table now misses it
  const qsizetype at = pdf.indexOf("7 0 obj");
  pdf.insert(at, 'x');
  const qsizetype xref = pdf.indexOf("xref\n");
  pdf.replace(pdf.lastIndexOf("startxref\n") + 10, QByteArray::number(xref - 1).size(), QByteArray::number(xref));
  auto doc = TpdfDocument::LoadFromBytes(pdf);
  ASSERT_FALSE(doc->Repaired());

  // objects handed out and changed before the repair stay valid and keep the change
  auto *font = PdfAs<TpdfDict>(doc->GetObject(3));
  ASSERT_TRUE(font);
  font->PutName("BaseFont", "Changed");
  TpdfPage *page0 = doc->GetPage(0);
  const int32_t added = doc->AddObject(std::make_unique<TpdfString>("added"));

  EXPECT_EQ(doc->StreamData(PdfAs<TpdfStream>(doc->GetObject(7))), "BT /F1 12 Tf 72 720 Td (Seite 2) Tj ET");
  EXPECT_TRUE(doc->Repaired());
  EXPECT_EQ(doc->Warnings().count(kRepairNote), 1);
  EXPECT_EQ(doc->GetObject(3), font);
  EXPECT_EQ(font->NameValue("BaseFont"), "Changed");
  EXPECT_EQ(page0->Dict()->NameValue("Type"), "Page");
  EXPECT_EQ(PdfAs<TpdfString>(doc->GetObject(added))->Bytes(), "added");
}

TEST(PdfRepair, UnreadableObjectAfterRepairGivesOneWarning)
{
  QByteArray pdf = BuildPdf(PagesObjects(1));
  pdf.replace("3 0 obj", "3 0 xbj"); // the table still names object 3, the scan cannot find it
  auto doc = TpdfDocument::LoadFromBytes(pdf);
  EXPECT_EQ(doc->GetObject(3), nullptr);
  EXPECT_TRUE(doc->Repaired());
  EXPECT_EQ(doc->GetObject(3), nullptr);
  EXPECT_EQ(doc->Warnings().count(kRepairNote), 1);
  EXPECT_EQ(doc->Warnings().count("Objekt 3 nicht lesbar."), 0); // after the repair it has no slot at all
  EXPECT_EQ(doc->PageCount(), 1);
}

TEST(PdfRepair, ObjectStreamsAreFoundByTheScan)
{
  if (!HaveTool("qpdf"))
    GTEST_SKIP() << "qpdf missing";
  const QByteArray packed = Qpdf(BuildPdf(PagesObjects(3)), {"--object-streams=generate"});
  ASSERT_FALSE(packed.isEmpty());
  // cut off the cross-reference stream and everything after it; or scramble its compressed data
  const qsizetype xs = packed.lastIndexOf("/Type /XRef");
  const QByteArray cut = packed.left(xs - 20);
  QByteArray scrambled = packed;
  const qsizetype data = scrambled.indexOf("stream\n", xs) + 7;
  for (qsizetype i = data + 2; i < data + 12; ++i)
    scrambled[i] = static_cast<char>(scrambled[i] ^ 0x5A);
  for (const QByteArray &damaged : {cut, scrambled}) {
    auto doc = TpdfDocument::LoadFromBytes(damaged);
    EXPECT_TRUE(doc->Repaired());
    EXPECT_TRUE(doc->Warnings().contains(kRepairNote));
    ASSERT_EQ(doc->PageCount(), 3);
    EXPECT_EQ(doc->GetPage(2)->ContentData(), "BT /F1 12 Tf 72 720 Td (Seite 3) Tj ET");
  }
}

TEST(PdfRepair, HostileStructuresStayBounded)
{
  // an enormous object number in a table and in a stream section does not size the slot table
  QByteArray big = BuildPdf(PagesObjects(1));
  big.replace("xref\n0 ", "xref\n2000000000 1\n0000000009 00000 n\r\n0 ");
  auto a = TpdfDocument::LoadFromBytes(big);
  EXPECT_LT(a->Slots().size(), 200000u);
  EXPECT_EQ(a->PageCount(), 1);

  // reference cycles resolve to nothing
  auto objs = PagesObjects(1);
  objs[8] = "9 0 R";
  objs[9] = "8 0 R";
  auto b = TpdfDocument::LoadFromBytes(BuildPdf(objs));
  TpdfRef r(8, 0);
  EXPECT_EQ(b->Resolve(&r), nullptr);

  // an object whose stream Length refers to itself
  objs = PagesObjects(1);
  objs[5] = "<< /Length 5 0 R >>\nstream\nBT ET\nendstream";
  auto c = TpdfDocument::LoadFromBytes(BuildPdf(objs));
  EXPECT_EQ(c->GetPage(0)->ContentData(), "BT ET");

  // deeply nested objects whose stream lengths refer to the next such object, 40 times over:
  // the nested loads must not overflow the stack
  objs = PagesObjects(1);
  for (int i = 0; i < 40; ++i)
    objs[200 + i] = QByteArray(500, '[') + "<< /Length " + QByteArray::number(201 + i) + " 0 R >>\nstream\nxx\nendstream";
  objs[240] = "2";
  auto deep = TpdfDocument::LoadFromBytes(BuildPdf(objs));
  EXPECT_TRUE(PdfAs<TpdfArray>(deep->GetObject(200)));
  EXPECT_EQ(deep->PageCount(), 1);

  // object streams that claim to live inside themselves or each other, with a huge N
  QByteArray nested = "%PDF-1.5\n"
                      "1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
                      "2 0 obj << /Type /Pages /Kids [] /Count 0 >> endobj\n";
  QByteArray data;
  const auto be = [](uint64_t v, int w) {
    QByteArray out;
    for (int k = w - 1; k >= 0; --k)
      out += static_cast<char>((v >> (8 * k)) & 0xFF);
    return out;
  };
  data += be(0, 1) + be(0, 4) + be(255, 1); // 0
  data += be(1, 1) + be(nested.indexOf("1 0 obj"), 4) + be(0, 1);
  data += be(1, 1) + be(nested.indexOf("2 0 obj"), 4) + be(0, 1);
  data += be(2, 1) + be(4, 4) + be(0, 1);  // 3 in object stream 4
  data += be(2, 1) + be(3, 4) + be(0, 1);  // 4 in object stream 3
  data += be(2, 1) + be(5, 4) + be(0, 1);  // 5 in itself
  const qsizetype xs = nested.size();
  nested += "6 0 obj << /Type /XRef /W [1 4 1] /Size 6 /Root 1 0 R /N 999999999 /Length " +
            QByteArray::number(data.size()) + " >>\nstream\n" + data + "\nendstream\nendobj\n";
  nested += "startxref\n" + QByteArray::number(xs) + "\n%%EOF\n";
  auto d = TpdfDocument::LoadFromBytes(nested);
  EXPECT_FALSE(d->Repaired());
  EXPECT_EQ(d->GetObject(3), nullptr);
  EXPECT_EQ(d->GetObject(5), nullptr);

  // cross-reference stream with absurd field widths triggers a repair, not a crash
  QByteArray wide = nested;
  wide.replace("/W [1 4 1]", "/W [1 99 1]");
  auto e = TpdfDocument::LoadFromBytes(wide);
  EXPECT_TRUE(e->Repaired());
}

TEST(PdfRepair, UnterminatedObjectsEndAtTheNextObject)
{
  // Every object opens a string that never closes. Each parse stops at the next object of
  // the table (or of the scan), so walking all of them stays linear in the file size.
  auto objs = PagesObjects(1);
  for (int i = 100; i < 30100; ++i)
    objs[i] = "(unterminated";
  const QByteArray withTable = BuildPdf(objs);
  QByteArray withoutTable = withTable.left(withTable.indexOf("xref\n"));
  for (bool repaired : {false, true}) {
    auto doc = TpdfDocument::LoadFromBytes(repaired ? withoutTable : withTable);
    EXPECT_EQ(doc->Repaired(), repaired);
    int checked = 0;
    for (int i = 100; i < 30099; ++i) {
      auto *str = PdfAs<TpdfString>(doc->GetObject(i));
      ASSERT_TRUE(str) << i;
      EXPECT_EQ(str->Bytes(), "unterminated\nendobj\n") << i;
      ++checked;
    }
    EXPECT_EQ(checked, 29999);
    EXPECT_EQ(doc->PageCount(), 1);
  }
}

TEST(PdfRepair, PageTreeCyclesAndDepth)
{
  // a node that lists its parent among its kids
  auto objs = PagesObjects(2);
  objs[2] = "<< /Type /Pages /Kids [4 0 R 20 0 R] /Count 2 >>";
  objs[20] = "<< /Type /Pages /Parent 2 0 R /Kids [6 0 R 2 0 R 20 0 R] /Count 1 >>";
  auto doc = TpdfDocument::LoadFromBytes(BuildPdf(objs));
  ASSERT_EQ(doc->PageCount(), 2);
  EXPECT_EQ(doc->GetPage(0)->Num(), 4);
  EXPECT_EQ(doc->GetPage(1)->Num(), 6);

  // 64 levels are walked; a page reached only through more levels is not found by the walk, so the
  // tree gives no page and the page list is rebuilt from the page dictionary itself
  for (int levels : {63, 65}) {
    std::map<int, QByteArray> deep;
    deep[1] = "<< /Type /Catalog /Pages 100 0 R >>";
    for (int i = 0; i < levels; ++i)
      deep[100 + i] = "<< /Type /Pages /Kids [" + QByteArray::number(101 + i) + " 0 R] /Count 1 >>";
    deep[100 + levels] = "<< /Type /Page /MediaBox [0 0 10 10] >>";
    auto d = TpdfDocument::LoadFromBytes(BuildPdf(deep));
    EXPECT_EQ(d->PageCount(), 1) << levels;
    EXPECT_EQ(d->Warnings().isEmpty(), levels <= 64) << levels;
  }

  // a node of type Pages without Kids is a page
  objs = PagesObjects(1);
  objs[2] = "<< /Type /Pages /Kids [4 0 R 21 0 R] /Count 2 >>";
  objs[21] = "<< /Type /Pages /MediaBox [0 0 100 100] >>";
  auto e = TpdfDocument::LoadFromBytes(BuildPdf(objs));
  EXPECT_EQ(e->PageCount(), 2);
}

TEST(PdfRepair, DamagedCopiesOfRealFilesNeverCrash)
{
  QByteArray source = BuildPdf(PagesObjects(3));
  if (HaveTool("qpdf")) {
    const QByteArray packed = Qpdf(source, {"--object-streams=generate", "--compress-streams=y"});
    if (!packed.isEmpty())
      source = packed;
  }
  // truncations at many points, and corrupted bytes spread over the file
  for (int i = 1; i < 40; ++i) {
    const int pages = LoadAndWalk(source.left(source.size() * i / 40));
    if (i >= 38) { // only the cross-reference section is missing: the scan must restore everything
      EXPECT_EQ(pages, 3) << i;
    }
  }
  int loaded = 0;
  uint32_t seed = 12345;
  for (int round = 0; round < 60; ++round) {
    QByteArray damaged = source;
    for (int k = 0; k < 1 + round % 5; ++k) {
      seed = seed * 1103515245u + 12345u;
      damaged[static_cast<qsizetype>((seed >> 8) % static_cast<uint32_t>(damaged.size()))] =
          static_cast<char>(seed >> 24);
    }
    loaded += LoadAndWalk(damaged) >= 0;
  }
  EXPECT_GT(loaded, 30);
}
