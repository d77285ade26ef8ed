// Embedded files: add, list, read and remove at document level, checked in memory and by
// pdfdetach and qpdf on the saved files.
#include "core/DocTestUtil.h"
#include "pdf/core/kivPdf.Crypt.h"
#include "pdf/core/kivPdf.Document.h"
#include "pdf/core/kivPdf.Metadata.h"
#include "pdf/core/kivPdf.NameTree.h"
#include "pdf/core/kivPdf.Objects.h"
#include "pdf/write/kivPdf.Attachments.h"
#include "pdf/write/pdfa/kivPdf.PdfAConvert.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace kivPdf;
using namespace DocTest;

namespace {

// Exercises attachments on small documents built in memory. PdfAddAttachment writes a file spec
// into the catalog's EmbeddedFiles name tree and, when its last argument is true, into the
// catalog's /AF array as well. PdfListAttachments, PdfGetAttachmentData and PdfRemoveAttachment
// then work on those two places, so the tests compare the list with the raw dictionaries after
// each change. The last test saves the document, has external tools list and extract the files,
// and loads the result again. Positions in the list matter throughout: tree entries come in key
// order, and files found only in /AF follow them.
std::unique_ptr<TpdfDocument> OnePageDoc(const QByteArray &AVersion = "1.4")
{
  TBuildOptions opt;
  opt.Version = AVersion;
  auto doc = TpdfDocument::LoadFromBytes(BuildPdf(PagesObjects(1), opt));
  doc->SetVersion(QString::fromLatin1(AVersion));
  return doc;
}

TpdfDict *EmbeddedTree(TpdfDocument *ADoc)
{
  // A missing /Names and a missing /EmbeddedFiles both give null, so the removal test can tell
  // that the tree itself is gone and not just empty.
  TpdfDict *names = ADoc->DictDict(ADoc->Catalog(), "Names");
  return names ? ADoc->DictDict(names, "EmbeddedFiles") : nullptr;
}

// The bytes CE A9 are the UTF-8 form of U+03A9, a Greek letter that PDFDocEncoding cannot express.
// The name therefore forces the UTF-16 path for the key and both file name entries.
const QString Omega = QString::fromUtf8("Rechnung_\xCE\xA9.xml");

} // namespace

TEST(PdfAttachments, AddWritesStreamFileSpecTreeAndAF)
{
  auto doc = OnePageDoc("1.4");
  const QByteArray xml = "<Invoice>42</Invoice>";
  // PDF dates hold whole seconds, so a stamp can read slightly earlier than a clock with
  // milliseconds. Two seconds of slack on both sides keep the range check from failing on
  // rounding.
  const TDateTime before = QDateTimeToDateTime(QDateTime::currentDateTimeUtc().addSecs(-2));
  PdfAddAttachment(doc.get(), "factur-x.xml", xml, "text/xml", "Rechnung", TpdfAFRelationship::afrAlternative, true);
  const TDateTime after = QDateTimeToDateTime(QDateTime::currentDateTimeUtc().addSecs(2));
  // Adding a file raises a 1.4 document to 1.7. A higher version is kept, as the 2.0 document
  // further down shows.
  EXPECT_EQ(doc->Version(), "1.7");

  auto list = PdfListAttachments(doc.get());
  ASSERT_EQ(list.size(), 1u);
  const TpdfAttachment &a = list[0];
  EXPECT_EQ(a.Key, "factur-x.xml");
  EXPECT_EQ(a.FileName, "factur-x.xml");
  EXPECT_EQ(a.Description, "Rechnung");
  EXPECT_EQ(a.MimeType, "text/xml");
  EXPECT_TRUE(a.HasRelationship);
  EXPECT_EQ(a.Relationship, TpdfAFRelationship::afrAlternative);
  EXPECT_EQ(a.Size, xml.size());
  EXPECT_EQ(a.Checksum, PdfMd5(xml));
  EXPECT_TRUE(a.InAF);
  // The stamp is UTC ("Z") and lies within the call.
  EXPECT_GE(a.ModDate, before);
  EXPECT_LE(a.ModDate, after);
  TpdfStream *s = PdfFileSpecStream(doc.get(), a.FileSpec);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->Dict()->NameValue("Filter"), "FlateDecode");
  auto *stamp = PdfAs<TpdfString>(doc->DictDict(s->Dict(), "Params")->Get("ModDate"));
  ASSERT_NE(stamp, nullptr);
  EXPECT_TRUE(stamp->Bytes().endsWith('Z'));
  // The digest is raw binary, so it is expected as a hex string and not as a literal one.
  EXPECT_TRUE(PdfAs<TpdfString>(doc->DictDict(s->Dict(), "Params")->Get("CheckSum"))->Hex());

  QByteArray data;
  // The lookup ignores case: the file was stored under the lower-case name.
  EXPECT_TRUE(PdfGetAttachmentData(doc.get(), "FACTUR-X.XML", data));
  EXPECT_EQ(data, xml);
  // The buffer is filled beforehand to prove that a failed lookup empties it, so a caller who
  // ignores the result does not go on with the data of an earlier file.
  data = "stale";
  EXPECT_FALSE(PdfGetAttachmentData(doc.get(), "other.xml", data));
  EXPECT_TRUE(data.isEmpty());
}

TEST(PdfAttachments, AddingTwiceReplacesTheFirst)
{
  auto doc = OnePageDoc();
  PdfAddAttachment(doc.get(), "factur-x.xml", "one", "text/xml", "", TpdfAFRelationship::afrData, true);
  // The same name replaces the old entry in both places. If only the tree were updated, /AF would
  // count two entries and still point at the file spec of "one".
  PdfAddAttachment(doc.get(), "factur-x.xml", "two", "text/xml", "", TpdfAFRelationship::afrData, true);
  auto list = PdfListAttachments(doc.get());
  ASSERT_EQ(list.size(), 1u);
  TpdfArray *af = doc->DictArray(doc->Catalog(), "AF");
  ASSERT_NE(af, nullptr);
  ASSERT_EQ(af->Count(), 1);
  // The /AF entry must resolve to the very dictionary that the list reports, not to an equal copy.
  EXPECT_EQ(doc->ResolveDict(af->GetItem(0)), list[0].FileSpec);
  QByteArray data;
  ASSERT_TRUE(PdfGetAttachmentData(doc.get(), "factur-x.xml", data));
  EXPECT_EQ(data, "two");
  EXPECT_EQ(PdfReadNameTree(doc.get(), EmbeddedTree(doc.get())).size(), 1u);
}

TEST(PdfAttachments, KidsTreeBecomesFlatAndSorted)
{
  // The tree has a root with two leaves, whose ranges are b.txt to d.txt and x.txt alone. The new
  // key c.txt falls inside the first range, so appending it at the end would break the key order
  // that name tree lookups rely on.
  auto o = PagesObjects(1);
  o[1] = "<< /Type /Catalog /Pages 2 0 R /Names << /EmbeddedFiles 10 0 R >> >>";
  o[10] = "<< /Kids [11 0 R 12 0 R] >>";
  o[11] = "<< /Limits [(b.txt) (d.txt)] /Names [(b.txt) 13 0 R (d.txt) 14 0 R] >>";
  o[12] = "<< /Limits [(x.txt) (x.txt)] /Names [(x.txt) 15 0 R] >>";
  o[13] = "<< /Type /Filespec /F (b.txt) >>";
  o[14] = "<< /Type /Filespec /F (d.txt) >>";
  o[15] = "<< /Type /Filespec /F (x.txt) >>";
  auto doc = TpdfDocument::LoadFromBytes(BuildPdf(o));
  doc->SetVersion("2.0");
  PdfAddAttachment(doc.get(), "c.txt", "c", "text/plain", "", TpdfAFRelationship::afrUnspecified, false);
  EXPECT_EQ(doc->Version(), "2.0");
  TpdfDict *tree = EmbeddedTree(doc.get());
  ASSERT_NE(tree, nullptr);
  EXPECT_FALSE(tree->Has("Kids"));
  QStringList keys;
  for (const auto &e : PdfReadNameTree(doc.get(), tree)) keys << e.KeyText();
  EXPECT_EQ(keys, QStringList({"b.txt", "c.txt", "d.txt", "x.txt"}));
  // The last argument of the add was false, so no /AF array may appear in the catalog.
  EXPECT_EQ(doc->DictArray(doc->Catalog(), "AF"), nullptr);
  // Unspecified is still written; a file spec without /Params reads Size 0.
  auto list = PdfListAttachments(doc.get());
  ASSERT_EQ(list.size(), 4u);
  EXPECT_TRUE(list[1].HasRelationship);
  EXPECT_EQ(list[0].Size, 0);
  EXPECT_FALSE(list[0].HasRelationship);
}

TEST(PdfAttachments, NonPdfDocNameUsesUtf16EverywhereAndEmptyData)
{
  auto doc = OnePageDoc();
  PdfAddAttachment(doc.get(), Omega, QByteArray(), "", "", TpdfAFRelationship::afrSource, false);
  // Empty data is a valid attachment: it is listed with size 0 and the MD5 of zero bytes, and an
  // empty MIME type reads back empty.
  auto list = PdfListAttachments(doc.get());
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].Key, Omega);
  EXPECT_EQ(list[0].FileName, Omega);
  EXPECT_EQ(list[0].Size, 0);
  EXPECT_EQ(list[0].Checksum, PdfMd5(QByteArray()));
  EXPECT_TRUE(list[0].MimeType.isEmpty());
  for (const char *key : {"F", "UF"})
    EXPECT_TRUE(PdfAs<TpdfString>(list[0].FileSpec->Get(key))->Bytes().startsWith("\xFE\xFF")) << key;
  // This looks at the raw key bytes. The key must carry the byte order mark FE FF too, or readers
  // would take its bytes for PDFDocEncoding.
  EXPECT_TRUE(PdfReadNameTree(doc.get(), EmbeddedTree(doc.get()))[0].Key.startsWith("\xFE\xFF"));
  // A PDFDocEncoding name keeps /F in PDFDocEncoding but /UF in UTF-16BE.
  PdfAddAttachment(doc.get(), "plain.xml", "x", "", "", TpdfAFRelationship::afrSource, false);
  for (const auto &a : PdfListAttachments(doc.get()))
    if (a.Key == "plain.xml") {
      EXPECT_EQ(PdfAs<TpdfString>(a.FileSpec->Get("F"))->Bytes(), "plain.xml");
      EXPECT_TRUE(PdfAs<TpdfString>(a.FileSpec->Get("UF"))->Bytes().startsWith("\xFE\xFF"));
    }
}

TEST(PdfAttachments, RemoveByKeyAndAFOnly)
{
  auto o = PagesObjects(1);
  // Object 10 is reachable through the tree and through /AF, object 11 through /AF alone. The key
  // of object 10 also differs from its file name, so the test can tell which of the two the list
  // and the removal use.
  o[1] = "<< /Type /Catalog /Pages 2 0 R /Names << /EmbeddedFiles << /Names [(key.xml) 10 0 R] >> >> /AF [10 0 R 11 0 R] >>";
  o[10] = "<< /Type /Filespec /F (other.xml) /UF (other.xml) /AFRelationship /bogus >>";
  o[11] = "<< /Type /Filespec /F (afonly.xml) /AFRelationship /data >>";
  auto doc = TpdfDocument::LoadFromBytes(BuildPdf(o));
  auto list = PdfListAttachments(doc.get());
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].Key, "key.xml");
  EXPECT_EQ(list[0].FileName, "other.xml");
  // An unknown relationship name reads as unspecified but still counts as present, unlike a file
  // spec without the entry.
  EXPECT_EQ(list[0].Relationship, TpdfAFRelationship::afrUnspecified);
  EXPECT_TRUE(list[0].HasRelationship);
  // A file outside the tree has no key of its own, so its file name stands in as the key, and
  // removal accepts it.
  EXPECT_EQ(list[1].Key, "afonly.xml");
  EXPECT_EQ(list[1].Relationship, TpdfAFRelationship::afrData); // names compare without case
  EXPECT_TRUE(list[1].InAF);

  EXPECT_FALSE(PdfRemoveAttachment(doc.get(), "missing.xml"));
  EXPECT_TRUE(PdfRemoveAttachment(doc.get(), "afonly.xml"));
  // Removing the file that only /AF knew must leave the tree entry and the other /AF reference
  // alone.
  EXPECT_EQ(PdfReadNameTree(doc.get(), EmbeddedTree(doc.get())).size(), 1u);
  ASSERT_NE(doc->DictArray(doc->Catalog(), "AF"), nullptr);
  EXPECT_EQ(doc->DictArray(doc->Catalog(), "AF")->Count(), 1);
  // The match is on the tree key, without case, although the file name is other.xml. As this was
  // the last file, the EmbeddedFiles entry and the /AF entry disappear as well, so no empty
  // containers stay behind.
  EXPECT_TRUE(PdfRemoveAttachment(doc.get(), "KEY.XML"));
  EXPECT_EQ(EmbeddedTree(doc.get()), nullptr);
  EXPECT_FALSE(doc->Catalog()->Has("AF"));
  EXPECT_TRUE(PdfListAttachments(doc.get()).empty());
}

TEST(PdfAttachments, MimeTable)
{
  // Only the text after the last dot of the last path part counts, in either case. So
  // archive.tar.gz is looked up as gz, which has no entry here and gets the general type, and the
  // dot in dir.xml/README is ignored.
  const std::pair<const char *, const char *> cases[] = {
      {"Report.PDF", "application/pdf"},
      {"archive.tar.gz", "application/octet-stream"},
      {"README", "application/octet-stream"},
      {"factur-x.xml", "text/xml"},
      {"a.HTM", "text/html"},
      {"b.jpeg", "image/jpeg"},
      {"t.xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
      {"dir.xml/README", "application/octet-stream"},
  };
  for (const auto &[name, mime] : cases) EXPECT_EQ(PdfMimeTypeFromFileName(name), mime) << name;
  EXPECT_TRUE(IsValidMimeType("text/xml"));
  // A valid type has exactly one slash, text on both sides of it and no blank.
  for (const char *bad : {"/xml", "text/", "text/xml/x", "text /xml", "", "textxml"})
    EXPECT_FALSE(IsValidMimeType(bad)) << bad;
}

TEST(PdfAttachments, PeersListAndExtractExactBytes)
{
  if (!HaveTool("qpdf") || !HaveTool("pdfdetach")) GTEST_SKIP() << "qpdf or poppler missing";
  auto doc = OnePageDoc();
  QByteArray binary;
  // 37 is odd, so 256 successive steps run through all byte values: 0, 37, 74 and so on, wrapping
  // to 3 at i = 7. Zero bytes and line ends are thus in the data, and a text conversion on the way
  // would show.
  for (int i = 0; i < 5000; ++i) binary.append(char((i * 37) & 0xFF));
  const QByteArray xml = "<?xml version=\"1.0\"?><rsm:CrossIndustryInvoice/>";
  PdfAddAttachment(doc.get(), "factur-x.xml", xml, "text/xml", "Factur-X", TpdfAFRelationship::afrAlternative, true);
  PdfAddAttachment(doc.get(), Omega, binary, "application/octet-stream", "", TpdfAFRelationship::afrSupplement, true);
  PdfAddAttachment(doc.get(), "notes.txt", "hello", "text/plain", "", TpdfAFRelationship::afrData, false);
  const QString path = WriteTemp("attach.pdf", doc->SaveToBytes());

  auto check = RunTool("qpdf", {"--check", path});
  EXPECT_EQ(check.ExitCode, 0) << check.Out.toStdString() << check.Err.toStdString();

  auto list = RunTool("pdfdetach", {"-list", "-enc", "UTF-8", path});
  ASSERT_EQ(list.ExitCode, 0) << list.Err.toStdString();
  const QString listed = QString::fromUtf8(list.Out);
  EXPECT_TRUE(listed.contains("3 embedded files")) << listed.toStdString();
  for (const QString &n : {QStringLiteral("factur-x.xml"), Omega, QStringLiteral("notes.txt")})
    EXPECT_TRUE(listed.contains(n)) << n.toStdString() << "\n" << listed.toStdString();

  auto qlist = RunTool("qpdf", {"--list-attachments", path});
  ASSERT_EQ(qlist.ExitCode, 0) << qlist.Err.toStdString();
  for (const QString &n : {QStringLiteral("factur-x.xml"), Omega, QStringLiteral("notes.txt")})
    EXPECT_TRUE(QString::fromUtf8(qlist.Out).contains(n)) << n.toStdString();

  // pdfdetach numbers files from 1 in name-tree order (sorted by key bytes).
  const QStringList order = {"factur-x.xml", "notes.txt", Omega};
  // The name with the Greek letter comes last although it was added second, because its key starts
  // with the byte FE, which sorts after ASCII letters. The two lists must stay in step.
  const QList<QByteArray> bytes = {xml, "hello", binary};
  for (int i = 0; i < 3; ++i) {
    const QString out = TempDir() + QStringLiteral("/out%1.bin").arg(i);
    auto save = RunTool("pdfdetach", {"-save", QString::number(i + 1), "-o", out, path});
    ASSERT_EQ(save.ExitCode, 0) << save.Err.toStdString();
    EXPECT_EQ(ReadFile(out), bytes[i]) << order[i].toStdString();
  }

  auto json = RunTool("qpdf", {"--json=1", "--json-key=objects", path});
  // qpdf exits with 2 on errors and with 3 on mere warnings, so only 2 is refused here.
  ASSERT_NE(json.ExitCode, 2) << json.Err.toStdString();
  const QString js = QString::fromUtf8(json.Out);
  EXPECT_TRUE(js.contains("\"/AFRelationship\": \"/Alternative\"")) << "Alternative";
  EXPECT_TRUE(js.contains("\"/AFRelationship\": \"/Supplement\""));
  EXPECT_TRUE(js.contains("\"/AFRelationship\": \"/Data\""));
  // The pattern allows exactly two references: notes.txt was added without /AF and must not show
  // up there.
  EXPECT_TRUE(js.contains(QRegularExpression("\"/AF\": \\[\\s*\"\\d+ 0 R\",\\s*\"\\d+ 0 R\"\\s*\\]"))) << "two /AF entries";

  // The saved file reads back the same way.
  auto again = TpdfDocument::LoadFromBytes(ReadFile(path));
  auto back = PdfListAttachments(again.get());
  ASSERT_EQ(back.size(), 3u);
  QByteArray data;
  ASSERT_TRUE(PdfGetAttachmentData(again.get(), Omega, data));
  EXPECT_EQ(data, binary);
  // Index 2 is the binary file, again by key order.
  EXPECT_EQ(back[2].Checksum, PdfMd5(binary));
}
