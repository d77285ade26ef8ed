// PDF/A conversion of embedded files (what each part keeps, completed /Filespec dictionaries, the
// catalog's /AF) and of the structure tree (language tags, unknown structure types).
#include "PdfATestUtil.h"

#include "pdf/write/kivPdf.Attachments.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kivPdf;
using namespace PdfATest;

namespace {

// Builds small PDFs, converts them in place to a chosen PDF/A part and level, and checks what
// became of embedded files, language tags and structure types. Input is mostly a map from object
// number to object body; the conversion keeps these numbers, so the checks look up the same
// objects afterwards. The returned notes are compared as German text, so rewording a message in
// the converter breaks tests here. Where validity matters, the document is saved, reloaded and
// validated, which tests the written file and not the state in memory.
QStringList FilesTestRun(TpdfDocument *ADoc, int APart, char16_t ALevel)
{
  return PdfAConvertDocument(ADoc, TpdfAConvertOptions::Create(TpdfAFlavour::Make(APart, ALevel)));
}

// /Length counts the data alone and not the line break written before endstream, so "Hallo" gives
// /Length 5. ADict holds bare entries without brackets and must not bring its own /Length.
QByteArray FilesTestStream(const QByteArray &ADict, const QByteArray &AData)
{
  return "<< " + ADict + " /Length " + QByteArray::number(AData.size()) + " >>\nstream\n" + AData + "\nendstream";
}

// A small PDF declaring the given PDF/A part and conformance in its XMP.
QByteArray FilesTestInnerPdf(const QString &APart, const QString &AConformance)
{
  // The result is a complete file, usable as the data of an /EmbeddedFile stream. Two results that
  // differ in APart alone are enough for one to be kept and the other removed.
  return PdfWithXmp(Xmp(PdfAIdBlock(APart, AConformance)));
}

// Returns the value of one pair in the catalog's /EmbeddedFiles tree, or null when a level or the
// pair is missing. It reads a /Names array in the root of the tree and does not descend into
// /Kids. AWasRef is left as it was when the pair is missing, so the caller sets it first.
TpdfDict *FilesTestNameTreeValue(TpdfDocument *ADoc, int AIndex, bool *AWasRef = nullptr)
{
  TpdfDict *names = ADoc->DictDict(ADoc->Catalog(), "Names");
  TpdfDict *ef = names ? ADoc->DictDict(names, "EmbeddedFiles") : nullptr;
  TpdfArray *arr = ef ? ADoc->DictArray(ef, "Names") : nullptr;
  // Keys and values alternate, so pair n has its value at 2n + 1: AIndex 1 reads item 3 and needs
  // a count of at least 4.
  if (!arr || arr->Count() <= 2 * AIndex + 1)
    return nullptr;
  // Has to look at the stored item itself: after ResolveDict a referenced and a direct dictionary
  // can no longer be told apart.
  if (AWasRef)
    *AWasRef = PdfAs<TpdfRef>(arr->GetItem(2 * AIndex + 1)) != nullptr;
  return ADoc->ResolveDict(arr->GetItem(2 * AIndex + 1));
}

} // namespace

TEST(PdfAFiles, PartThreeCompletesFileSpecAndListsItOnceInAF)
{
  std::map<int, QByteArray> o = PdfATestPages(1);
  o[4] = "<< /Type /Page /Parent 2 0 R /Resources << >> /Contents 5 0 R /Annots [30 0 R] >>";
  o[30] = "<< /Type /Annot /Subtype /FileAttachment /Rect [10 10 30 30] /FS 31 0 R >>";
  // Has neither /UF nor /AFRelationship, and its stream 40 has no /Subtype or /Params; the
  // conversion has to add all of these.
  o[31] = "<< /Type /Filespec /F (rechnung.xml) /EF << /F 40 0 R >> >>";
  o[40] = FilesTestStream("/Type /EmbeddedFile", "<Rechnung/>");
  // Names file specification 31 a second time, next to the annotation's /FS, and gives the second
  // pair a direct dictionary instead of a reference.
  o[1] = "<< /Type /Catalog /Pages 2 0 R /Names << /EmbeddedFiles << /Names [(rechnung.xml) 31 0 R (direkt.txt) "
         "<< /Type /Filespec /F (direkt.txt) /EF << /F 41 0 R >> >>] >> >> >>";
  o[41] = FilesTestStream("/Type /EmbeddedFile /Subtype /text#2Fplain", "Hallo");
  DocTest::TBuildOptions opt;
  opt.TrailerExtra = "/ID [<0123456789ABCDEF0123456789ABCDEF> <0123456789ABCDEF0123456789ABCDEF>]";
  auto doc = Load(DocTest::BuildPdf(o, opt));
  FilesTestRun(doc.get(), 3, u'B');

  TpdfDict *fs = doc->ResolveDict(doc->GetObject(31));
  EXPECT_EQ(fs->TextValue("UF"), "rechnung.xml");
  EXPECT_EQ(fs->NameValue("AFRelationship"), "Unspecified");
  TpdfStream *s = doc->ResolveStream(doc->GetObject(40));
  // The expected type comes from the library function, so this test does not pin the MIME type
  // chosen for .xml.
  EXPECT_EQ(s->Dict()->NameValue("Subtype"), PdfMimeTypeFromFileName("rechnung.xml"));
  TpdfDict *params = doc->DictDict(s->Dict(), "Params");
  ASSERT_TRUE(params);
  EXPECT_TRUE(params->TextValue("ModDate").startsWith("D:20")) << params->TextValue("ModDate").toStdString();
  TpdfArray *af = doc->DictArray(doc->Catalog(), "AF");
  ASSERT_TRUE(af);
  int count31 = 0;
  for (int i = 0; i < af->Count(); ++i)
    if (auto *r = PdfAs<TpdfRef>(af->GetItem(i)); r && r->Num() == 31)
      ++count31;
  EXPECT_EQ(count31, 1); // met as attachment and as annotation file, listed once
  // Object 31 and the specification that was direct in the name tree.
  EXPECT_EQ(af->Count(), 2);
  bool wasRef = false;
  TpdfDict *direct = FilesTestNameTreeValue(doc.get(), 1, &wasRef);
  ASSERT_TRUE(direct);
  EXPECT_TRUE(wasRef); // the direct value was made an object of its own
  EXPECT_EQ(doc->ResolveStream(doc->DictDict(direct, "EF")->Get("F"))->Dict()->NameValue("Subtype"), "text/plain");

  QByteArray saved;
  auto again = SaveAndReload(doc.get(), &saved);
  const auto issues = ValidatePdfA(again.get(), 3);
  EXPECT_TRUE(issues.empty()) << RuleIds(issues).join(", ").toStdString();
  // An outside reader has to find both attachments too; without pdfdetach installed this part is
  // left out and the test can still pass.
  if (!QStandardPaths::findExecutable("pdfdetach").isEmpty()) {
    QTemporaryDir dir;
    QFile f(dir.filePath("a3.pdf"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(saved);
    f.close();
    QProcess p;
    p.start("pdfdetach", {"-list", f.fileName()});
    p.waitForFinished(60000);
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    EXPECT_TRUE(out.contains("rechnung.xml") && out.contains("direkt.txt")) << out.toStdString();
  }
}

TEST(PdfAFiles, PartTwoKeepsOnlyPdfAOneAndTwoFiles)
{
  const QByteArray a1b = FilesTestInnerPdf("1", "B");
  const QByteArray a3b = FilesTestInnerPdf("3", "B");
  std::map<int, QByteArray> o = PdfATestPages(1);
  o[1] = "<< /Type /Catalog /Pages 2 0 R /Names << /EmbeddedFiles << /Names [(a1b.pdf) 31 0 R (a3b.pdf) 32 0 R "
         "(kaputt.pdf) 33 0 R] >> >> >>";
  o[31] = "<< /Type /Filespec /F (a1b.pdf) /EF << /F 41 0 R >> >>";
  o[32] = "<< /Type /Filespec /F (a3b.pdf) /UF (a3b.pdf) /EF << /F 42 0 R >> >>";
  o[33] = "<< /Type /Filespec /F (kaputt.pdf) /UF (kaputt.pdf) /EF << /F 43 0 R >> >>";
  o[41] = FilesTestStream("/Type /EmbeddedFile", a1b);
  o[42] = FilesTestStream("/Type /EmbeddedFile", a3b);
  // Begins like a PDF but holds no objects, so looking at the header alone would wrongly keep it.
  o[43] = FilesTestStream("/Type /EmbeddedFile", "%PDF-1.7 kein PDF");
  DocTest::TBuildOptions opt;
  opt.TrailerExtra = "/ID [<0123456789ABCDEF0123456789ABCDEF> <0123456789ABCDEF0123456789ABCDEF>]";
  auto doc = Load(DocTest::BuildPdf(o, opt));
  const QStringList notes = FilesTestRun(doc.get(), 2, u'B');
  EXPECT_TRUE(notes.contains(QString::fromUtf8("Eingebettete Datei \"a3b.pdf\" entfernt (PDF/A-2 erlaubt nur PDF/A-Dateien; "
                                               "für beliebige Anhänge PDF/A-3 wählen).")))
      << notes.join("\n").toStdString();
  EXPECT_TRUE(notes.contains(QString::fromUtf8("Eingebettete Datei \"kaputt.pdf\" entfernt (PDF/A-2 erlaubt nur PDF/A-Dateien; "
                                               "für beliebige Anhänge PDF/A-3 wählen).")));
  const auto list = PdfListAttachments(doc.get());
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].FileName, "a1b.pdf");
  // A kept file is still completed: object 31 came with /F alone.
  EXPECT_EQ(doc->ResolveDict(doc->GetObject(31))->TextValue("UF"), "a1b.pdf");
  EXPECT_FALSE(doc->ResolveDict(doc->GetObject(31))->Has("AFRelationship")); // part 3 and 4 only
}

TEST(PdfAFiles, PartOneRemovesEveryEmbeddedFileWithOneNoteAndFourFWarns)
{
  std::map<int, QByteArray> o = PdfATestPages(1);
  o[1] = "<< /Type /Catalog /Pages 2 0 R /AF [31 0 R] /Names << /EmbeddedFiles << /Names [(a.txt) 31 0 R] >> >> >>";
  o[31] = "<< /Type /Filespec /F (a.txt) /EF << /F 41 0 R >> >>";
  // Nothing set here refers to object 32, so its /EF is found only if the conversion looks beyond
  // the name tree and /AF.
  o[32] = "<< /Type /Filespec /F (b.txt) /EF << /F 41 0 R >> >>";
  o[41] = FilesTestStream("/Type /EmbeddedFile", "a");
  DocTest::TBuildOptions opt;
  opt.TrailerExtra = "/ID [<0123456789ABCDEF0123456789ABCDEF> <0123456789ABCDEF0123456789ABCDEF>]";
  auto doc = Load(DocTest::BuildPdf(o, opt));
  const QStringList notes = FilesTestRun(doc.get(), 1, u'B');
  EXPECT_EQ(notes.count("Eingebettete Dateien entfernt (PDF/A-1 erlaubt keine)."), 1) << notes.join("\n").toStdString();
  EXPECT_FALSE(doc->Catalog()->Has("AF"));
  EXPECT_FALSE(doc->ResolveDict(doc->GetObject(31))->Has("EF"));
  EXPECT_FALSE(doc->ResolveDict(doc->GetObject(32))->Has("EF"));

  auto empty = Load(PlainPdf());
  const QStringList notes4f = FilesTestRun(empty.get(), 4, u'F');
  EXPECT_TRUE(notes4f.contains("PDF/A-4f verlangt mindestens eine eingebettete Datei; das Dokument hat keine."))
      << notes4f.join("\n").toStdString();
  EXPECT_TRUE(PdfListAttachments(empty.get()).empty());
}

TEST(PdfAFiles, StructureLanguageTagsAndRoleMap)
{
  std::map<int, QByteArray> o = PdfATestPages(1);
  o[1] = "<< /Type /Catalog /Pages 2 0 R /Lang (de_DE) /StructTreeRoot 50 0 R >>";
  // /Para leads to the standard type /P, while /Zyklus and /Anders lead to each other and never
  // reach one.
  o[50] = "<< /Type /StructTreeRoot /K [51 0 R] /RoleMap << /Para /P /Zyklus /Anders /Anders /Zyklus >> >>";
  // Lists itself among its kids, and 54 points back here as well, so a walk that does not remember
  // visited elements would never end.
  o[51] = "<< /Type /StructElem /S /Document /P 50 0 R /K [52 0 R 53 0 R 54 0 R 55 0 R 51 0 R] >>";
  o[52] = "<< /Type /StructElem /S /Para /P 51 0 R /Lang (123) /K [<< /Type /MCR /Pg 4 0 R /MCID 0 >>] >>";
  o[53] = "<< /Type /StructElem /S /Custom /P 51 0 R /Lang (en-GB) >>";
  o[54] = "<< /Type /StructElem /S /Zyklus /P 51 0 R /K 51 0 R >>";
  o[55] = "<< /Type /StructElem /S /custom /P 51 0 R >>";
  DocTest::TBuildOptions opt;
  opt.TrailerExtra = "/ID [<0123456789ABCDEF0123456789ABCDEF> <0123456789ABCDEF0123456789ABCDEF>]";
  auto doc = Load(DocTest::BuildPdf(o, opt));
  const QStringList notes = FilesTestRun(doc.get(), 2, u'U');
  EXPECT_TRUE(notes.contains(QString::fromUtf8("Ungültige Sprachangabe korrigiert."))) << notes.join("\n").toStdString();
  EXPECT_TRUE(notes.contains("Eigene Strukturtypen ohne Zuordnung auf NonStruct abgebildet."));
  EXPECT_EQ(doc->Catalog()->TextValue("Lang"), "de-DE");
  // "123" cannot be turned into a language tag, so the entry goes; de_DE needed just its
  // underscore replaced.
  EXPECT_FALSE(doc->ResolveDict(doc->GetObject(52))->Has("Lang"));
  EXPECT_EQ(doc->ResolveDict(doc->GetObject(53))->TextValue("Lang"), "en-GB");
  EXPECT_TRUE(doc->DictDict(doc->Catalog(), "MarkInfo")->BoolValue("Marked", false));
  TpdfDict *roles = doc->DictDict(doc->ResolveDict(doc->GetObject(50)), "RoleMap");
  EXPECT_EQ(roles->NameValue("Para"), "P");
  EXPECT_EQ(roles->NameValue("Custom"), "NonStruct");
  EXPECT_EQ(roles->NameValue("custom"), "NonStruct"); // names are case-sensitive: each spelling is mapped
  EXPECT_EQ(roles->NameValue("Zyklus"), "NonStruct");

  // Without a structure tree level U draws no complaint, level A does.
  for (char16_t level : {u'U', u'A'}) {
    auto plain = Load(PlainPdf());
    const QStringList n = FilesTestRun(plain.get(), 2, level);
    const bool warned = std::any_of(n.begin(), n.end(), [](const QString &s) { return s.startsWith("Stufe A verlangt"); });
    EXPECT_EQ(warned, level == u'A');
  }
}

// Level A asked for an untagged document: the result declares the level it meets (U, in part 1 B)
// and says so, so that it passes its own validation instead of claiming an accessible file.
TEST(PdfAFiles, LevelAWithoutStructureTreeDeclaresWhatItMeets)
{
  // Level U exists from part 2 on, which is why part 1 falls back to B. Part 4 has no levels A, B
  // and U and so no row.
  const struct {
    int Part;
    char16_t Declared;
  } cases[] = {{1, u'B'}, {2, u'U'}, {3, u'U'}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Part);
    auto plain = Load(PlainPdf());
    const QStringList notes = FilesTestRun(plain.get(), c.Part, u'A');
    EXPECT_TRUE(notes.contains(QString::fromUtf8("Das Ergebnis erklärt deshalb Stufe ") + QChar(c.Declared) + '.'))
        << notes.join("\n").toStdString();
    auto again = SaveAndReload(plain.get());
    TpdfAFlavour declared;
    ASSERT_TRUE(PdfADeclaredFlavour(again.get(), declared));
    EXPECT_EQ(declared.Part, c.Part);
    EXPECT_EQ(declared.Level, c.Declared);
    QStringList rules;
    for (const auto &i : ValidatePdfA(again.get(), c.Part))
      rules << i.Rule() + ": " + i.Message;
    EXPECT_TRUE(rules.isEmpty()) << rules.join("\n").toStdString();
  }
}
