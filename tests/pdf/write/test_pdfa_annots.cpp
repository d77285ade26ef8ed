// PDF/A conversion of annotations: subtypes and flags per part, actions, appearance dictionaries,
// drawn appearances, files of attachment annotations and orphan popups.
#include "PdfATestUtil.h"

#include "pdf/write/kivPdf.Attachments.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kivPdf;
using namespace PdfATest;

namespace {

// Page 4 lists the annotations 20, 21, ... in the given order.
QByteArray AnnotsTestPdf(const std::vector<QByteArray> &AAnnots, const std::map<int, QByteArray> &AExtra = {})
{
  // Starts from the helper's one-page object map and then replaces the page (4) and the catalog
  // (1); the page still points at content object 5.
  auto o = PdfATestPages(1);
  QByteArray refs;
  for (size_t i = 0; i < AAnnots.size(); ++i) {
    // The first annotation is object 20, the second 21 and so on. Tests rely on this when they
    // write references such as /Popup 21 0 R, so inserting an annotation shifts the numbers after
    // it.
    o[20 + static_cast<int>(i)] = AAnnots[i];
    refs += QByteArray::number(20 + static_cast<int>(i)) + " 0 R ";
  }
  o[4] = "<< /Type /Page /Parent 2 0 R /Resources << >> /Contents 5 0 R /Annots [" + refs + "] >>";
  // Extras come after the annotations and the page, so a number already in use replaces that
  // object. The catalog is written last and cannot be replaced this way.
  for (const auto &[num, body] : AExtra)
    o[num] = body;
  o[1] = "<< /Type /Catalog /Pages 2 0 R >>";
  DocTest::TBuildOptions opt;
  // PDF/A wants a file identifier in the trailer; a fixed one keeps the input the same from run to
  // run.
  opt.TrailerExtra = "/ID [<0123456789ABCDEF0123456789ABCDEF> <0123456789ABCDEF0123456789ABCDEF>]";
  return DocTest::BuildPdf(o, opt);
}

QStringList AnnotsTestRun(TpdfDocument *ADoc, int APart, char16_t ALevel)
{
  return PdfAConvertDocument(ADoc, TpdfAConvertOptions::Create(TpdfAFlavour::Make(APart, ALevel)));
}

// The page's annotations after conversion, by their /NM.
std::map<QString, TpdfDict *> AnnotsTestByName(TpdfDocument *ADoc)
{
  // Array entries that do not resolve to a dictionary are left out, and annotations sharing a
  // name, or having none, collapse into one entry. The pointers are into ADoc, so the map must not
  // outlive it. Note that by["x"] on a missing name yields a null pointer.
  std::map<QString, TpdfDict *> result;
  TpdfArray *annots = ADoc->GetPage(0)->Annotations(false);
  for (int i = 0; annots && i < annots->Count(); ++i)
    if (TpdfDict *d = ADoc->ResolveDict(annots->GetItem(i)))
      result[d->TextValue("NM")] = d;
  return result;
}

QByteArray AnnotsTestAppearance(TpdfDocument *ADoc, TpdfDict *AAnnot)
{
  TpdfDict *ap = ADoc->DictDict(AAnnot, "AP");
  TpdfStream *s = ap ? ADoc->ResolveStream(ap->Get("N")) : nullptr;
  return s ? ADoc->StreamData(s) : QByteArray("<none>");
}

// /Length is taken from the data, so callers can change the content without keeping a number in
// step.
QByteArray AnnotsTestStream(const QByteArray &AData)
{
  return "<< /Type /XObject /Subtype /Form /BBox [0 0 10 10] /Length " + QByteArray::number(AData.size()) +
         " >>\nstream\n" + AData + "\nendstream";
}

} // namespace

// Each annotation carries one property the converter has to judge, and its /NM says which. The
// final entry is no dictionary at all and checks that such an item does not disturb the rest.
TEST(PdfAAnnots, SubtypesFlagsAndActionsInPartTwo)
{
  auto doc = Load(AnnotsTestPdf({
      "<< /Type /Annot /Subtype /Sound /NM (sound) /Rect [0 0 10 10] >>",
      "<< /Type /Annot /Subtype /Text /NM (hidden) /F 2 /Rect [0 0 10 10] >>",
      "<< /Type /Annot /Subtype /Popup /NM (popup) /F 2 /Rect [0 0 10 10] >>",
      "<< /Type /Annot /Subtype /Text /NM (f321) /F 321 /Rect [0 0 10 10] >>",
      "<< /Type /Annot /Subtype /Text /NM (f34) /F 34 /Rect [0 0 10 10] >>",
      "<< /Type /Annot /Subtype /Link /NM (link) /Rect [0 0 10 10] /A << /S /URI /URI (https://example.org/) >> >>",
      "<< /Type /Annot /Subtype /Widget /NM (widget) /FT /Tx /Rect [0 0 10 10] /A << /S /URI /URI (https://example.org/) >> "
      "/AP << /N 40 0 R >> >>",
      "<< /Type /Annot /Subtype /Square /NM (apnd) /Rect [0 0 10 10] /AP << /N 40 0 R /D 41 0 R /R 41 0 R >> >>",
      "<< /Type /Annot /Subtype /Widget /NM (check) /Parent 30 0 R /Rect [0 0 10 10] /AP << /N 40 0 R >> >>",
      "<< /Type /Annot /Subtype /Text /NM (textaa) /Rect [0 0 10 10] /AA << /E << /S /JavaScript /JS (1) >> >> "
      "/AP << /N << /Off 41 0 R /On 40 0 R >> >> /AS /On >>",
      "bogus",
  }, {{30, "<< /FT /Btn /T (cb) >>"}, {40, AnnotsTestStream("0 g 0 0 10 10 re f")}, {41, AnnotsTestStream("1 g")}}));
  // The notes are matched as literal German texts, so rewording one in the converter means
  // changing it here too.
  const QStringList notes = AnnotsTestRun(doc.get(), 2, u'B');
  EXPECT_TRUE(notes.contains("Anmerkungen der Art Sound entfernt (in dieser PDF/A-Variante nicht erlaubt).")) << notes.join("\n").toStdString();
  EXPECT_TRUE(notes.contains("Versteckte Anmerkungen entfernt."));
  EXPECT_TRUE(notes.contains("Aktionen an Formularfeldern entfernt."));
  EXPECT_TRUE(notes.contains("Zusatzaktionen (/AA) entfernt."));
  auto by = AnnotsTestByName(doc.get());
  // Ten named annotations less "sound", "hidden" and "f34" leave seven.
  EXPECT_EQ(by.size(), 7u);
  // "f34" has 34 = 32 + 2, NoView and Hidden, so it goes just like "hidden" with its plain 2.
  EXPECT_FALSE(by.count("sound") || by.count("hidden") || by.count("f34"));
  ASSERT_TRUE(by.count("popup"));
  // A popup with the Hidden flag is kept, unlike the hidden text note: Hidden (2) is cleared and
  // Print (4) is set.
  EXPECT_EQ(by["popup"]->IntValue("F", -1), 4);
  // 321 = 256 + 64 + 1. ToggleNoView (256) and Invisible (1) are cleared, ReadOnly (64) stays and
  // Print (4) is added: 68.
  EXPECT_EQ(by["f321"]->IntValue("F", -1), 68);
  // The same URI action survives on a link but not on a form field's widget.
  EXPECT_TRUE(by["link"]->Has("A"));
  EXPECT_FALSE(by["widget"]->Has("A"));
  TpdfDict *ap = doc->DictDict(by["apnd"], "AP");
  ASSERT_TRUE(ap);
  // /D and /R go, so the normal appearance is the one entry left.
  EXPECT_EQ(ap->Count(), 1);
  EXPECT_TRUE(ap->Has("N"));
  // A check box whose /N is a stream: /AS /On and a state dictionary with that one state.
  TpdfDict *checkN = doc->DictDict(doc->DictDict(by["check"], "AP"), "N");
  // The widget has no /FT itself; the button type comes from its parent, object 30. That inherited
  // type is what turns the plain stream into a state dictionary.
  ASSERT_TRUE(checkN);
  EXPECT_EQ(by["check"]->NameValue("AS"), "On");
  EXPECT_TRUE(doc->ResolveStream(checkN->Get("On")));
  // A state dictionary of another annotation: the /AS state's stream becomes /N.
  EXPECT_FALSE(by["textaa"]->Has("AA"));
  EXPECT_TRUE(doc->ResolveStream(doc->DictDict(by["textaa"], "AP")->Get("N")));
  // "re f" ends object 40, the /On stream. Had the /Off stream been chosen, the content would be
  // "1 g".
  EXPECT_EQ(AnnotsTestAppearance(doc.get(), by["textaa"]).trimmed().right(4), "re f");
}

TEST(PdfAAnnots, FileAttachmentMovesToAttachmentsInPartFour)
{
  // Level 0 is plain PDF/A-4 and 'F' is PDF/A-4f. Both remove the annotation and move its file;
  // they differ in whether the file may then stay.
  for (char16_t level : {u'\0', u'F'}) {
    auto doc = Load(AnnotsTestPdf(
        {"<< /Type /Annot /Subtype /FileAttachment /NM (fa) /Rect [0 0 10 10] /FS << /Type /Filespec /F (daten.csv) "
         "/UF (daten.csv) /Desc (Messwerte) /EF << /F 40 0 R >> >> >>"},
        {{40, "<< /Type /EmbeddedFile /Length 7 >>\nstream\na;b\n1;2\nendstream"}}));
    const QStringList notes = AnnotsTestRun(doc.get(), 4, level);
    EXPECT_TRUE(notes.contains(QString::fromUtf8("Datei der Anmerkung \"daten.csv\" als Dokumentanhang übernommen.")))
        << notes.join("\n").toStdString();
    EXPECT_TRUE(notes.contains("Anmerkungen der Art FileAttachment entfernt (in dieser PDF/A-Variante nicht erlaubt)."));
    // The annotation is gone at either level, so from here on the file can be found only through
    // the document's attachments.
    EXPECT_TRUE(AnnotsTestByName(doc.get()).empty());
    const auto list = PdfListAttachments(doc.get());
    if (level == 0) {
      // Plain part 4 keeps only PDF/A files: the moved CSV goes again in the embedded-file step.
      EXPECT_TRUE(list.empty());
      EXPECT_TRUE(notes.contains(QString::fromUtf8("Eingebettete Datei \"daten.csv\" entfernt (PDF/A-4 erlaubt nur "
                                                   "PDF/A-Dateien; für beliebige Anhänge PDF/A-4f wählen).")))
          << notes.join("\n").toStdString();
      continue;
    }
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].FileName, "daten.csv");
    QByteArray data;
    EXPECT_TRUE(PdfGetAttachmentData(doc.get(), list[0].Key, data));
    // The seven bytes, line break included, must arrive unchanged.
    EXPECT_EQ(data, QByteArray("a;b\n1;2"));
    // The file specification in the input names no relationship, so the converter has to supply
    // this one.
    EXPECT_EQ(list[0].Relationship, TpdfAFRelationship::afrUnspecified);
    // The moved file must also be listed as an associated file of the catalog, exactly once.
    TpdfArray *af = doc->DictArray(doc->Catalog(), "AF");
    ASSERT_TRUE(af);
    EXPECT_EQ(af->Count(), 1);
  }
}

TEST(PdfAAnnots, DrawnAppearances)
{
  // None of these has an /AP. The set mixes shapes that can be drawn, subtypes that need no
  // appearance, a rectangle of zero width and arrays with wrong entries.
  const std::vector<QByteArray> annots = {
      "<< /Type /Annot /Subtype /Square /NM (sq) /Rect [100 100 200 150] /C [1 0 0] /IC [0 0 1] /BS << /W 2 >> >>",
      "<< /Type /Annot /Subtype /Highlight /NM (hl) /Rect [10 10 110 30] /QuadPoints [10 30 110 30 10 10 110 10] >>",
      "<< /Type /Annot /Subtype /FreeText /NM (ft50) /Rect [10 200 300 250] /Contents (Gro\\337) /DA (/Helv 0 Tf) >>",
      "<< /Type /Annot /Subtype /FreeText /NM (ft10) /Rect [10 300 300 310] /Contents (klein) /DA (/Helv 0 Tf) >>",
      "<< /Type /Annot /Subtype /Popup /NM (pop) /Rect [10 400 100 450] >>",
      "<< /Type /Annot /Subtype /Link /NM (lnk) /Rect [10 500 100 520] >>",
      "<< /Type /Annot /Subtype /Widget /NM (zero) /FT /Tx /Rect [50 600 50 620] >>",
      "<< /Type /Annot /Subtype /Ink /NM (ink) /Rect [0 0 50 50] /InkList [[1 1 10 10 20 5 x 7] 7] /C [0] >>",
      "<< /Type /Annot /Subtype /Line /NM (line) /Rect [0 0 50 50] /L [0 0 x 50] >>",
  };
  // The same input runs through part 1, which leaves markup annotations undrawn, and part 3, which
  // draws them.
  for (int part : {1, 3}) {
    auto doc = Load(AnnotsTestPdf(annots));
    const QStringList notes = AnnotsTestRun(doc.get(), part, u'B');
    auto by = AnnotsTestByName(doc.get());
    const QByteArray hl = AnnotsTestAppearance(doc.get(), by["hl"]);
    if (part == 1) {
      // Part 1 draws only widgets; the zero-width one cannot be drawn and becomes a point.
      EXPECT_FALSE(by["sq"]->Has("AP"));
      EXPECT_EQ(hl, "<none>");
      TpdfArray *r = doc->DictArray(by["zero"], "Rect");
      ASSERT_TRUE(r);
      // Both corners collapse onto the lower left one: the height of 20 is given up along with the
      // missing width.
      EXPECT_EQ(r->ToPdfString(), "[50 600 50 600]");
      continue;
    }
    EXPECT_TRUE(notes.contains("Fehlende Erscheinungsbilder von Anmerkungen erzeugt.")) << notes.join("\n").toStdString();
    const QByteArray sq = AnnotsTestAppearance(doc.get(), by["sq"]);
    EXPECT_TRUE(sq.contains("1 0 0 RG")) << sq.constData();
    EXPECT_TRUE(sq.contains("0 0 1 rg")) << sq.constData();
    EXPECT_TRUE(sq.contains("2 w")) << sq.constData();
    // The border is 2 wide, so the rectangle moves in by half of that on each side: 100 + 1 = 101,
    // 100 - 2 = 98 wide and 50 - 2 = 48 high.
    EXPECT_TRUE(sq.contains("101 101 98 48 re")) << sq.constData();
    EXPECT_TRUE(sq.contains("B")) << sq.constData();
    // The highlight: yellow at opacity 0.35 through a graphics state, the quadrilateral's box filled.
    EXPECT_TRUE(hl.contains("1 1 0 rg")) << hl.constData();
    EXPECT_TRUE(hl.contains(" gs")) << hl.constData();
    // The corners span x from 10 to 110 and y from 10 to 30, which gives a box at 10 10, 100 wide
    // and 20 high.
    EXPECT_TRUE(hl.contains("10 10 100 20 re")) << hl.constData();
    // Reads the font size from the drawn content. -1 means no Tf operator was found, a value
    // neither expectation below can match.
    auto size = [&](const char *AName) {
      static const QRegularExpression tf(QStringLiteral("/\\S+ ([0-9.]+) Tf"));
      const auto m = tf.match(QString::fromLatin1(AnnotsTestAppearance(doc.get(), by[AName])));
      return m.hasMatch() ? m.captured(1).toDouble() : -1.0;
    };
    // The size 0 in /DA asks for an automatic size. With the same 0.6 factor a height of 50 would
    // give 30, but the expected size stays at 12.
    EXPECT_DOUBLE_EQ(size("ft50"), 12);
    EXPECT_DOUBLE_EQ(size("ft10"), 6); // 0.6 x 10 raised to the 6-point floor
    // Popups and links are left without an appearance even where drawing is on.
    EXPECT_FALSE(by["pop"]->Has("AP"));
    EXPECT_FALSE(by["lnk"]->Has("AP"));
    EXPECT_EQ(doc->DictArray(by["zero"], "Rect")->ToPdfString(), "[50 600 50 600]");
    // Ink: a non-number counts as 0, a path that is no array is skipped; three segments drawn.
    const QByteArray ink = AnnotsTestAppearance(doc.get(), by["ink"]);
    // Four points make three segments, and each is written as its own move and line, so the last
    // one starts again at 20 5.
    EXPECT_EQ(ink.count(" l\n"), 3) << ink.constData();
    EXPECT_TRUE(ink.contains("20 5 m\n0 7 l")) << ink.constData();
    const QByteArray line = AnnotsTestAppearance(doc.get(), by["line"]);
    // The third number of /L is no number and counts as 0, giving a vertical line from 0 0 to 0
    // 50.
    EXPECT_TRUE(line.contains("0 0 m\n0 50 l")) << line.constData();
  }
}

TEST(PdfAAnnots, OrphanPopupGoesAfterItsParent)
{
  // The objects are 20 to 24 in list order. "parent" (20) is hidden and gets removed, and "orphan"
  // (21) names it as /Parent.
  auto doc = Load(AnnotsTestPdf({
      "<< /Type /Annot /Subtype /Text /NM (parent) /F 2 /Rect [0 0 10 10] /Popup 21 0 R >>",
      "<< /Type /Annot /Subtype /Popup /NM (orphan) /Parent 20 0 R /Rect [0 0 10 10] >>",
      "<< /Type /Annot /Subtype /Text /NM (kept) /Rect [0 0 10 10] /Popup 23 0 R >>",
      "<< /Type /Annot /Subtype /Popup /NM (child) /Parent 22 0 R /Rect [0 0 10 10] >>",
      "<< /Type /Annot /Subtype /Popup /NM (loose) /Rect [0 0 10 10] >>",
  }));
  AnnotsTestRun(doc.get(), 2, u'B');
  auto by = AnnotsTestByName(doc.get());
  EXPECT_FALSE(by.count("parent"));
  EXPECT_FALSE(by.count("orphan"));
  // "child" stays because its parent does; "loose" has no /Parent, so there is no removed
  // annotation for it to follow.
  EXPECT_TRUE(by.count("kept") && by.count("child") && by.count("loose"));
}

TEST(PdfAAnnots, ColourArraysToRgb)
{
  // The array length picks the colour model: one grey, three RGB, four CMYK; lengths 0 and 2 are
  // refused. In [0 1 0 0.5] full magenta removes green and half black halves red and blue. A
  // string among the numbers counts as 0.
  struct Case {
    QByteArray Array;
    bool Ok;
    double R, G, B;
  } cases[] = {
      {"[0.5]", true, 0.5, 0.5, 0.5},
      {"[1 0 0]", true, 1, 0, 0},
      {"[0 1 0 0.5]", true, 0.5, 0, 0.5},
      {"[1 (x) 0]", true, 1, 0, 0},
      {"[]", false, 0, 0, 0},
      {"[1 2]", false, 0, 0, 0},
  };
  for (const Case &c : cases) {
    // The array goes into the catalog under a key of its own, so the function sees a parsed object
    // as it would in a real file.
    auto doc = Load(PlainPdf("/Test " + c.Array));
    // -1 lies outside the colour range, so a component the function fails to write shows up in the
    // comparison.
    double r = -1, g = -1, b = -1;
    EXPECT_EQ(AnnotColorToRGB(doc->DictArray(doc->Catalog(), "Test"), r, g, b), c.Ok) << c.Array.constData();
    if (c.Ok) {
      EXPECT_DOUBLE_EQ(r, c.R);
      EXPECT_DOUBLE_EQ(g, c.G);
      EXPECT_DOUBLE_EQ(b, c.B);
    }
  }
  double r, g, b;
  EXPECT_FALSE(AnnotColorToRGB(nullptr, r, g, b));
}

TEST(PdfAAnnots, ConvertedAnnotationsPassTheValidatorAndPeers)
{
  auto doc = Load(AnnotsTestPdf({
      "<< /Type /Annot /Subtype /Square /NM (sq) /Rect [100 100 200 150] /C [1 0 0] /IC [0 0 1] /BS << /W 2 >> >>",
      "<< /Type /Annot /Subtype /Highlight /NM (hl) /Rect [10 10 110 30] /QuadPoints [10 30 110 30 10 10 110 10] >>",
      "<< /Type /Annot /Subtype /FreeText /NM (ft) /Rect [10 200 300 250] /Contents (Notiz am Rand) /DA (/Helv 0 Tf) >>",
      "<< /Type /Annot /Subtype /Stamp /NM (st) /Rect [300 600 450 650] /Name /Approved >>",
      "<< /Type /Annot /Subtype /Polygon /NM (pg) /Rect [300 300 400 400] /Vertices [300 300 400 300 350 400] /C [0 0.5 0] >>",
      "<< /Type /Annot /Subtype /Text /NM (tx) /Rect [500 700 520 720] /Contents (Hinweis) >>",
  }));
  AnnotsTestRun(doc.get(), 2, u'B');
  QByteArray saved;
  // Validation runs on the saved and reloaded document, so errors made while writing are caught as
  // well.
  auto again = SaveAndReload(doc.get(), &saved);
  const auto issues = ValidatePdfA(again.get(), 2);
  QStringList rules;
  // Collected so that a failure prints each broken rule with its message instead of just a
  // non-empty list.
  for (const auto &i : issues)
    rules << i.Rule() + ": " + i.Message;
  EXPECT_TRUE(issues.empty()) << rules.join("\n").toStdString();
  QTemporaryDir dir;
  const QString file = dir.filePath("annots.pdf");
  QFile f(file);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(saved);
  // Closing flushes the buffered bytes; the tools below open the file by name and would otherwise
  // see a partial one.
  f.close();
  // The outside tools are optional: if one is missing, its check is left out and the validator
  // result above still counts.
  if (!QStandardPaths::findExecutable("qpdf").isEmpty()) {
    QProcess p;
    p.start("qpdf", {"--check", file});
    p.waitForFinished(60000);
    // qpdf also returns a non-zero code for mere warnings, so this asks for a file without either.
    EXPECT_EQ(p.exitCode(), 0) << p.readAll().toStdString();
  }
  if (!QStandardPaths::findExecutable("pdftoppm").isEmpty()) {
    // The rendering goes to the artefacts folder because the temporary directory disappears with
    // the test.
    QDir().mkpath(KIV_PDF_ARTEFACTS_DIR);
    // -singlefile makes pdftoppm write exactly pdfa_annots.png without a page number, the name
    // checked next.
    QProcess::execute("pdftoppm", {"-png", "-r", "60", "-singlefile", file, QString::fromUtf8(KIV_PDF_ARTEFACTS_DIR) + QStringLiteral("/pdfa_annots")});
    EXPECT_TRUE(QFile::exists(QString::fromUtf8(KIV_PDF_ARTEFACTS_DIR) + QStringLiteral("/pdfa_annots.png")));
  }
}
