// Full and incremental saving: exact bytes where they are fixed, and reloading what was written.
#include "pdf/core/DocTestUtil.h"
#include "pdf/core/kivPdf.Document.h"
#include "pdf/core/kivPdf.Parser.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFileInfo>

using namespace kivPdf;
using namespace DocTest;

namespace {

// Both switches are set explicitly, so a test using this does not depend on what the defaults
// choose for them; the remaining options stay as in a plain full save.
TpdfSaveOptions Opt(bool AObjectStreams, bool ACompress = true)
{
  TpdfSaveOptions o = TpdfSaveOptions::Default();
  o.ObjectStreams = AObjectStreams;
  o.CompressStreams = ACompress;
  return o;
}

// The bytes appended by an incremental save.
QByteArray Tail(const QByteArray &ASaved, const QByteArray &AOriginal) { return ASaved.mid(AOriginal.size()); }

} // namespace

TEST(PdfSave, NewDocumentExactLayout)
{
  TpdfDocument doc;
  const QByteArray out = doc.SaveToBytes();
  // The layout is compared byte for byte up to the free entry. "0 3" covers entry 0 and the two
  // objects, and a table entry is 20 bytes long including its two-byte "\r\n" ending.
  ASSERT_TRUE(out.startsWith("%PDF-1.7\n%\xE2\xE3\xCF\xD3\n1 0 obj\n<</Type /Catalog/Pages 2 0 R>>\nendobj\n"
                             "2 0 obj\n<</Type /Pages/Kids []/Count 0>>\nendobj\nxref\n0 3\n0000000000 65535 f\r\n"));
  // The catalog starts at offset 15: nine bytes of "%PDF-1.7\n" and six of the binary marker line
  // come before it.
  EXPECT_TRUE(out.contains("0000000015 00000 n\r\n"));
  // The ID bytes are not fixed, so the trailer is matched in two pieces, up to the opening "<" of
  // the first string and from the closing ">" of the last. Size is the highest object number plus
  // one, here 2 + 1.
  const qsizetype t = out.indexOf("trailer\n<</Root 1 0 R/ID [<");
  ASSERT_GT(t, 0);
  EXPECT_TRUE(out.mid(t).contains(">]/Size 3>>\nstartxref\n"));
  EXPECT_TRUE(out.endsWith("%%EOF\n"));
  auto back = TpdfDocument::LoadFromBytes(out);
  EXPECT_FALSE(back->Repaired());
  EXPECT_EQ(back->PageCount(), 0);
  EXPECT_EQ(PdfAs<TpdfArray>(back->Trailer()->Get("ID"))->Count(), 2);
  EXPECT_EQ(PdfAs<TpdfString>(PdfAs<TpdfArray>(back->Trailer()->Get("ID"))->GetItem(0))->Bytes().size(), 16);
}

TEST(PdfSave, FullSaveKeepsOnlyReachableObjectsRenumbered)
{
  auto doc = TpdfDocument::LoadFromBytes(BuildPdf(PagesObjects(2)));
  // Nothing refers to this string, so a save that follows references from the trailer must leave
  // it out.
  const int32_t orphan = doc->AddObject(std::make_unique<TpdfString>("orphan"));
  const int32_t gone = doc->AddObject(std::make_unique<TpdfString>("gone"));
  TpdfDict *catalog = doc->Catalog();
  // The reference is stored before its target is deleted, which leaves the catalog pointing at
  // nothing. After renumbering, the old number could hit an unrelated object, so it has to come
  // out as "0 0 R"; object 0 is the head of the free list and holds no object.
  catalog->PutRef("Gone", gone, 0);
  doc->DeleteObject(gone);
  doc->InfoDict(true)->PutText("Title", "Bericht");
  const QByteArray out = doc->SaveToBytes();
  EXPECT_FALSE(out.contains("(orphan)"));
  EXPECT_TRUE(out.contains("/Gone 0 0 R"));
  auto back = TpdfDocument::LoadFromBytes(out);
  EXPECT_FALSE(back->Repaired());
  // New numbers are handed out from the trailer entries first: Root becomes 1 and Info 2, ahead of
  // the page tree.
  EXPECT_EQ(PdfAs<TpdfRef>(back->Trailer()->Get("Root"))->Num(), 1);
  EXPECT_EQ(PdfAs<TpdfRef>(back->Trailer()->Get("Info"))->Num(), 2);
  EXPECT_EQ(back->InfoDict(false)->TextValue("Title"), "Bericht");
  EXPECT_EQ(back->PageCount(), 2);
  EXPECT_EQ(back->GetPage(1)->ContentData(), "BT /F1 12 Tf 72 720 Td (Seite 2) Tj ET");
  EXPECT_EQ(back->ObjectCount(), 8); // catalog, info, pages, font, 2 pages, 2 contents
  (void)orphan;
}

TEST(PdfSave, StreamCompressionThreshold)
{
  TpdfDocument doc;
  // Adds a stream of ASize equal bytes and hangs it on the catalog, because an unreferenced one
  // would be dropped on saving. The key carries the number from before the save, so the stream can
  // be found again even if its object is renumbered.
  auto make = [&](int ASize, bool AMetadata) {
    auto dict = std::make_unique<TpdfDict>();
    if (AMetadata)
      dict->PutName("Type", "Metadata");
    const int32_t n = doc.AddObject(std::make_unique<TpdfStream>(std::move(dict), QByteArray(ASize, 'a')));
    doc.Catalog()->PutRef(QStringLiteral("S%1").arg(n), n, 0);
    return n;
  };
  // These sit on both sides of the limit: 64 bytes stay as they are, 65 are compressed. Metadata
  // stays uncompressed even at 200 bytes.
  const int32_t s64 = make(64, false), s65 = make(65, false), meta = make(200, true);
  auto back = TpdfDocument::LoadFromBytes(doc.SaveToBytes());
  // "-" stands for a stream without a Filter and "missing" for no stream at all, so a lost stream
  // cannot pass as an uncompressed one.
  auto filterOf = [&](int32_t n) {
    TpdfStream *s = back->ResolveStream(back->Catalog()->Get(QStringLiteral("S%1").arg(n)));
    return s ? s->Dict()->NameValue("Filter", "-") : QString("missing");
  };
  EXPECT_EQ(filterOf(s64), "-");
  EXPECT_EQ(filterOf(s65), "FlateDecode");
  EXPECT_EQ(filterOf(meta), "-");
  EXPECT_EQ(back->StreamData(back->ResolveStream(back->Catalog()->Get(QStringLiteral("S%1").arg(s65)))),
            QByteArray(65, 'a'));
}

TEST(PdfSave, ObjectStreamsPackHundredMembers)
{
  TpdfDocument doc;
  auto arr = std::make_unique<TpdfArray>();
  for (int i = 0; i < 248; ++i)
    arr->Add(doc.AddRef(std::make_unique<TpdfString>(QByteArray("item ") + QByteArray::number(i))));
  // The strings are reachable through the array and the array through the catalog; without this
  // entry the save would drop them all.
  doc.Catalog()->PutRef("Items", doc.AddObject(std::move(arr)), 0);
  // catalog + page tree + array + 248 strings = 251 non-stream objects
  doc.SetVersion("1.3");
  const QByteArray out = doc.SaveToBytes(Opt(true));
  // Object streams came with PDF 1.5, so the header is raised from 1.3 for the output alone; the
  // document keeps the version it was given.
  EXPECT_TRUE(out.startsWith("%PDF-1.5\n"));
  // The leading newline keeps the "xref" inside "startxref" from matching.
  EXPECT_FALSE(out.contains("\nxref\n"));
  EXPECT_EQ(doc.Version(), "1.3");

  auto back = TpdfDocument::LoadFromBytes(out);
  EXPECT_FALSE(back->Repaired());
  EXPECT_TRUE(back->LastXrefIsStream());
  std::vector<int64_t> members;
  // The object streams are met in ascending number order, so the counts can be compared as a
  // sequence: 251 members at up to 100 per stream give 100, 100 and 51.
  for (int n = 1; n <= back->MaxObjectNumber(); ++n)
    if (auto *s = PdfAs<TpdfStream>(back->GetObject(n)); s && s->Dict()->IsType("ObjStm"))
      members.push_back(s->Dict()->IntValue("N", 0));
  EXPECT_EQ(members, (std::vector<int64_t>{100, 100, 51}));
  TpdfArray *items = back->DictArray(back->Catalog(), "Items");
  ASSERT_TRUE(items);
  ASSERT_EQ(items->Count(), 248);
  EXPECT_EQ(PdfAs<TpdfString>(back->Resolve(items->GetItem(247)))->Bytes(), "item 247");
  // the middle width of W holds the largest offset, which needs two bytes here
  auto *w = PdfAs<TpdfArray>(back->Trailer()->Get("W"));
  ASSERT_TRUE(w);
  // One byte reaches offset 255 and two reach 65535, so a width of 2 shows that the field is sized
  // to the file and not fixed.
  EXPECT_EQ(w->NumberAt(1, 0), 2);
}

TEST(PdfSave, EncryptionOnOutput)
{
  auto doc = TpdfDocument::LoadFromBytes(BuildPdf(PagesObjects(2)));
  doc->InfoDict(true)->PutText("Title", "Vertraulich");
  doc->SetVersion("1.4");
  doc->SetEncryption("lesen", "besitzer", TpdfPermissions(ppPrint) | ppCopy);
  const QByteArray out = doc->SaveToBytes();
  // The document was set to 1.4, but the encrypted output announces 1.7.
  EXPECT_TRUE(out.startsWith("%PDF-1.7\n"));
  EXPECT_FALSE(out.contains("Vertraulich"));
  // The page content is 38 bytes long, below the compression limit, so its absence comes from
  // encryption and not from deflating.
  EXPECT_FALSE(out.contains("Seite 2"));
  EXPECT_THROW(TpdfDocument::LoadFromBytes(out, "falsch"), EpdfPasswordError);
  auto back = TpdfDocument::LoadFromBytes(out, "lesen");
  EXPECT_EQ(back->Security()->Revision(), 6);
  EXPECT_EQ(back->Security()->Permissions(), TpdfPermissions(ppPrint) | ppCopy);
  EXPECT_EQ(back->InfoDict(false)->TextValue("Title"), "Vertraulich");
  EXPECT_EQ(back->GetPage(1)->ContentData(), "BT /F1 12 Tf 72 720 Td (Seite 2) Tj ET");

  // a full save of the encrypted file keeps its first ID string and its encryption
  const QByteArray id0 = PdfAs<TpdfString>(PdfAs<TpdfArray>(back->Trailer()->Get("ID"))->GetItem(0))->Bytes();
  // This document was opened with the user password and gets no new SetEncryption call, yet its
  // output must still open with the same password.
  const QByteArray again = back->SaveToBytes(Opt(true));
  auto third = TpdfDocument::LoadFromBytes(again, "lesen");
  EXPECT_EQ(PdfAs<TpdfString>(PdfAs<TpdfArray>(third->Trailer()->Get("ID"))->GetItem(0))->Bytes(), id0);
  EXPECT_EQ(third->GetPage(0)->ContentData(), "BT /F1 12 Tf 72 720 Td (Seite 1) Tj ET");

  // new encryption gives both ID strings fresh; removing it writes plain text
  third->SetEncryption("x", "", PdfAllPermissions);
  auto fourth = TpdfDocument::LoadFromBytes(third->SaveToBytes(), "x");
  EXPECT_NE(PdfAs<TpdfString>(PdfAs<TpdfArray>(fourth->Trailer()->Get("ID"))->GetItem(0))->Bytes(), id0);
  fourth->RemoveEncryption();
  // Compression is switched off so that the page text would show up in the raw bytes once
  // encryption is gone.
  const QByteArray plain = fourth->SaveToBytes(Opt(false, false));
  EXPECT_TRUE(plain.contains("Seite 1"));
  EXPECT_FALSE(TpdfDocument::LoadFromBytes(plain)->IsEncrypted());
}

TEST(PdfSave, IncrementalWithoutChangesAppendsEmptySection)
{
  const QByteArray classic = BuildPdf(PagesObjects(1));
  auto doc = TpdfDocument::LoadFromBytes(classic);
  // Reading the page tree loads objects; that alone must not count as a change, or they would be
  // written again.
  doc->PageCount();
  const QByteArray out = doc->SaveToBytes(TpdfSaveOptions::Incremental());
  ASSERT_TRUE(out.startsWith(classic));
  const QByteArray tail = Tail(out, classic);
  EXPECT_TRUE(tail.startsWith("xref\n0 1\n0000000000 65535 f\r\ntrailer\n"));
  // LastXref() is read after the save and still gives the section of the loaded file, so saving
  // does not move the document on to its own output.
  EXPECT_TRUE(tail.contains("/Prev " + QByteArray::number(doc->LastXref())));
  EXPECT_FALSE(TpdfDocument::LoadFromBytes(out)->Repaired());

  if (!HaveTool("qpdf"))
    GTEST_SKIP() << "qpdf missing";
  const QByteArray packed = Qpdf(classic, {"--object-streams=generate"});
  auto sdoc = TpdfDocument::LoadFromBytes(packed);
  const QByteArray sout = sdoc->SaveToBytes(TpdfSaveOptions::Incremental());
  const QByteArray stail = Tail(sout, packed);
  // With no changed objects the tail begins directly with the cross-reference stream, so the first
  // indirect object parsed from it is that stream.
  TpdfParser parser(stail);
  int32_t num = 0, gen = 0;
  TpdfObjectPtr xs = parser.ParseIndirect(num, gen);
  auto *stream = PdfAs<TpdfStream>(xs.get());
  ASSERT_TRUE(stream);
  EXPECT_TRUE(stream->Dict()->IsType("XRef"));
  // The cross-reference stream is an object itself and takes the next free number.
  // MaxObjectNumber() is asked after the save, so this number is not added to the document.
  EXPECT_EQ(num, sdoc->MaxObjectNumber() + 1);
  auto *index = PdfAs<TpdfArray>(stream->Dict()->Get("Index"));
  ASSERT_TRUE(index);
  // Index holds pairs of first number and count. A single pair starting at the stream's own number
  // means that the section lists no other range.
  EXPECT_EQ(index->Count(), 2);
  EXPECT_EQ(index->NumberAt(0, 0), num);
  EXPECT_EQ(stream->Dict()->IntValue("Prev", -1), sdoc->LastXref());
  EXPECT_FALSE(TpdfDocument::LoadFromBytes(sout)->Repaired());
}

TEST(PdfSave, IncrementalWritesChangedNewAndDeletedObjects)
{
  auto objs = PagesObjects(1);
  objs[9] = "(to delete)";
  objs[1] = "<< /Type /Catalog /Pages 2 0 R /X 9 0 R >>";
  QByteArray classic = BuildPdf(objs);
  // The new header has the same length as the old one, so the offsets in the table stay right.
  classic.replace("9 0 obj", "9 3 obj");
  // Finds the table entry of object 9: 10 bytes of "xref\n0 10\n", then nine entries of 20 bytes.
  // From there the next " 00000 n" is its generation field, replaced by eight bytes again.
  classic.replace(classic.indexOf(" 00000 n", classic.indexOf("xref\n0 10\n") + 10 + 20 * 9), 8, " 00003 n");
  auto doc = TpdfDocument::LoadFromBytes(classic);
  ASSERT_FALSE(doc->Repaired());
  ASSERT_EQ(doc->Slots()[9].Gen, 3);
  // Editing the loaded dictionary is enough; the save has to notice the change without being told.
  PdfAs<TpdfDict>(doc->GetObject(3))->PutName("BaseFont", "Courier");
  doc->DeleteObject(9);
  const int32_t added = doc->AddObject(std::make_unique<TpdfString>("neu"));
  doc->Catalog()->PutRef("Neu", added, 0);
  const QByteArray out = doc->SaveToBytes(TpdfSaveOptions::Incremental());
  const QByteArray tail = Tail(out, classic);
  EXPECT_TRUE(tail.startsWith("1 0 obj\n"));
  EXPECT_TRUE(tail.contains("\n3 0 obj\n"));
  EXPECT_FALSE(tail.contains("\n2 0 obj\n")); // unchanged
  const qsizetype x = tail.indexOf("xref\n");
  ASSERT_GT(x, 0);
  const QByteArray table = tail.mid(x, tail.indexOf("trailer") - x);
  // Neighbouring numbers share a subsection: the free entry 0 and the changed catalog 1 make "0
  // 2", while object 3 stands alone because 2 is unchanged.
  EXPECT_TRUE(table.startsWith("xref\n0 2\n0000000000 65535 f\r\n"));
  EXPECT_TRUE(table.contains("\n3 1\n"));
  // A freed object gets the generation its number would have on reuse, so 3 becomes 4.
  EXPECT_TRUE(table.contains("\n9 1\n0000000000 00004 f\r\n")) << table.constData();
  EXPECT_TRUE(table.contains("\n" + QByteArray::number(added) + " 1\n")) << table.constData();

  auto back = TpdfDocument::LoadFromBytes(out);
  EXPECT_FALSE(back->Repaired());
  EXPECT_EQ(PdfAs<TpdfDict>(back->GetObject(3))->NameValue("BaseFont"), "Courier");
  EXPECT_EQ(back->GetObject(9), nullptr);
  EXPECT_EQ(PdfAs<TpdfString>(back->GetObject(added))->Bytes(), "neu");
  EXPECT_EQ(back->GetPage(0)->ContentData(), "BT /F1 12 Tf 72 720 Td (Seite 1) Tj ET");

  // a second incremental save still carries the first save's changes plus the new one
  PdfAs<TpdfDict>(doc->GetObject(2))->PutInt("Extra", 1);
  // The same document is saved again without reloading, so the first save must not make it forget
  // the edits to objects 1 and 3 or the added string.
  auto second = TpdfDocument::LoadFromBytes(doc->SaveToBytes(TpdfSaveOptions::Incremental()));
  EXPECT_EQ(PdfAs<TpdfDict>(second->GetObject(3))->NameValue("BaseFont"), "Courier");
  EXPECT_EQ(PdfAs<TpdfDict>(second->GetObject(2))->IntValue("Extra", 0), 1);
  EXPECT_EQ(PdfAs<TpdfString>(second->GetObject(added))->Bytes(), "neu");
}

TEST(PdfSave, IncrementalOnObjectStreamFileUsesGenerationZero)
{
  if (!HaveTool("qpdf"))
    GTEST_SKIP() << "qpdf missing";
  const QByteArray packed = Qpdf(BuildPdf(PagesObjects(2)), {"--object-streams=generate"});
  auto doc = TpdfDocument::LoadFromBytes(packed);
  TpdfDict *catalog = doc->Catalog();
  const int32_t catNum = doc->ObjectNumber(catalog);
  // The test proves something only if the catalog really starts out inside an object stream.
  ASSERT_EQ(doc->Slots()[catNum].Kind, TpdfXrefKind::xkCompressed);
  catalog->PutName("PageMode", "UseOutlines");
  const QByteArray out = doc->SaveToBytes(TpdfSaveOptions::Incremental());
  // Objects in an object stream have generation 0 by definition, so the changed catalog is
  // appended as an ordinary object "N 0 obj" and its slot turns from xkCompressed to xkInUse.
  EXPECT_TRUE(Tail(out, packed).startsWith(QByteArray::number(catNum) + " 0 obj\n"));
  auto back = TpdfDocument::LoadFromBytes(out);
  EXPECT_FALSE(back->Repaired());
  EXPECT_EQ(back->Catalog()->NameValue("PageMode"), "UseOutlines");
  EXPECT_EQ(back->Slots()[catNum].Kind, TpdfXrefKind::xkInUse);
  EXPECT_EQ(back->PageCount(), 2);
  QByteArray report;
  EXPECT_TRUE(QpdfCheck(out, &report)) << report.constData();
}

TEST(PdfSave, OffsetsCountFromTheStartOfThePdf)
{
  // a PDF written behind other data in the same stream is still a valid PDF on its own
  auto doc = TpdfDocument::LoadFromBytes(BuildPdf(PagesObjects(2)));
  for (const TpdfSaveOptions &opt : {TpdfSaveOptions::Default(), TpdfSaveOptions::Incremental()}) {
    QByteArray bytes = "PREFIX DATA\n";
    QBuffer buf(&bytes);
    buf.open(QIODevice::ReadWrite);
    // The buffer opens at position 0; without the seek the PDF would overwrite the prefix.
    buf.seek(bytes.size());
    doc->SaveToStream(&buf, opt);
    buf.close();
    // The prefix is 12 bytes long. Offsets counted from the start of the stream would be 12 too
    // high once it is cut off, and loading would need a repair.
    auto back = TpdfDocument::LoadFromBytes(bytes.mid(12));
    EXPECT_FALSE(back->Repaired());
    EXPECT_EQ(back->PageCount(), 2);
  }
}

TEST(PdfSave, SaveToFileReplacesWholeFile)
{
  const QString path = TempDir() + "/saved.pdf";
  // The old file is far larger than the new one, so leftover bytes behind a shorter write would
  // show in the size check.
  WriteTemp("saved.pdf", QByteArray(100000, 'x'));
  TpdfDocument doc;
  doc.InsertPage(-1, TpdfRect::Create(0, 0, 595, 842));
  doc.SaveToFile(path);
  EXPECT_LT(QFileInfo(path).size(), 100000);
  EXPECT_EQ(TpdfDocument::LoadFromFile(path)->PageCount(), 1);
  EXPECT_THROW(doc.SaveToFile(TempDir() + "/no/such/folder/x.pdf"), EInOutError);
}
