// PDF/A conversion of fonts that are not embedded: an installed TrueType face is subset and
// embedded in their place. The faces come from a folder of the test's own (what a family name
// finds depends on the machine), with Liberation, DejaVu, a CFF-only URW face and a copy of a face
// whose licence forbids embedding.
#include "PdfAFontFolder.h"
#include "PdfATestUtil.h"

#include "pdf/core/kivPdf.Filters.h"
#include "pdf/core/kivPdf.SystemFonts.h"
#include "pdf/core/kivPdf.TrueType.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kivPdf;
using namespace PdfATest;

namespace {

// One page showing AContent with /F1 = AFont (object 40).
std::unique_ptr<TpdfDocument> PdfASubDoc(const QByteArray &AFont, const QByteArray &AContent, QByteArray *ABytes = nullptr)
{
  std::map<int, QByteArray> objs = PdfATestPages(1);
  objs[4] = "<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 40 0 R >> >> /Contents 5 0 R >>";
  objs[5] = "<< /Length " + QByteArray::number(AContent.size()) + " >>\nstream\n" + AContent + "\nendstream";
  objs[40] = AFont;
  const QByteArray bytes = DocTest::BuildPdf(objs, {});
  if (ABytes) *ABytes = bytes;
  return Load(bytes);
}

QStringList PdfASubRun(TpdfDocument *ADoc, TpdfSystemFonts &AFonts, int APart = 2, char16_t ALevel = u'B', bool AEmbed = true)
{
  TpdfAConvertOptions o = TpdfAConvertOptions::Create(TpdfAFlavour::Make(APart, APart == 4 ? 0 : ALevel));
  o.SystemFonts = &AFonts;
  o.EmbedFonts = AEmbed;
  return PdfAConvertDocument(ADoc, o);
}


} // namespace

TEST(PdfAConvertSubstitute, SymbolCmapAndSubsetTag)
{
  std::array<uint16_t, 256> glyphs{};
  glyphs[0x41] = 36;
  glyphs[0x42] = 37;
  const QByteArray cmap = BuildSymbolCmap(glyphs);
  auto u16 = [&cmap](int AAt) { return (uint8_t(cmap[AAt]) << 8) | uint8_t(cmap[AAt + 1]); };
  // header, one (3,0) record at offset 12; format 4 with three segments
  ASSERT_EQ(cmap.size(), 12 + 16 + 8 * 3);
  EXPECT_EQ(u16(2), 1);
  EXPECT_EQ(u16(4), 3);
  EXPECT_EQ(u16(6), 0);
  EXPECT_EQ(u16(10), 12);
  EXPECT_EQ(u16(12), 4);
  EXPECT_EQ(u16(14), 40);
  EXPECT_EQ(u16(18), 6);  // segCountX2
  EXPECT_EQ(u16(20), 4);  // searchRange
  EXPECT_EQ(u16(22), 1);  // entrySelector
  EXPECT_EQ(u16(24), 2);  // rangeShift
  EXPECT_EQ(u16(26), 0xF041);
  EXPECT_EQ(u16(30), 0xFFFF);
  EXPECT_EQ(u16(32), 0); // reservedPad
  EXPECT_EQ(u16(36), 0xF042); // startCode of the second segment
  EXPECT_EQ(u16(40), (36 - 0xF041) & 0xFFFF);
  EXPECT_EQ(u16(44), 1);
  EXPECT_EQ(u16(50), 0);

  // a subset of DejaVu Sans with it: the font's own cmap reader finds the glyphs
  if (QFile::exists(PdfASubDejaVu)) {
    TpdfTrueType face(DocTest::ReadFile(PdfASubDejaVu), 0);
    glyphs[0x41] = face.GlyphIndex('A');
    glyphs[0x42] = face.GlyphIndex('B');
    TpdfTrueType sub(face.Subset({glyphs[0x41], glyphs[0x42]}, BuildSymbolCmap(glyphs), {}), 0);
    uint16_t g = 0;
    EXPECT_TRUE(sub.CmapLookup(3, 0, 0xF041, g));
    EXPECT_EQ(g, glyphs[0x41]);
    EXPECT_TRUE(sub.CmapLookup(3, 0, 0xF042, g));
    EXPECT_EQ(g, glyphs[0x42]);
    EXPECT_FALSE(sub.CmapLookup(3, 0, 0xF043, g));
  }

  // lookup3 of no bytes is deadbeef; the six letters of it (computed apart from this code)
  EXPECT_EQ(SubsetTag(QString()), "ZCKYUF");
  const QString tag = SubsetTag(QStringLiteral("Arial,Bold/fonts/LiberationSans-Bold.ttf42"));
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^[A-Z]{6}$")).match(tag).hasMatch()) << tag.toStdString();
  EXPECT_EQ(tag, SubsetTag(QStringLiteral("Arial,Bold/fonts/LiberationSans-Bold.ttf42")));
  EXPECT_NE(tag, SubsetTag(QStringLiteral("Arial,Bold/fonts/LiberationSans-Bold.ttf43")));
}

TEST(PdfAConvertSubstitute, ArialBoldBecomesAnEmbeddedSubset)
{
  TPdfASubFolder &folder = TPdfASubFolder::Get();
  if (!folder.Ok()) GTEST_SKIP() << folder.Error().toStdString();
  TpdfSystemFonts fonts(TPdfASubFolder::Get().Folders());
  struct Case {
    const char *Name;
    QByteArray Base;
    QString Face;
    int Flags;
  } cases[] = {
      {"bold", "Arial,Bold", "LiberationSans-Bold.ttf", 4},
      {"bold italic", "Arial,BoldItalic", "LiberationSans-BoldItalic.ttf", 68},
      {"plain Helvetica", "Helvetica", "LiberationSans-Regular.ttf", 4},
  };
  for (const Case &c : cases) {
    auto doc = PdfASubDoc("<< /Type /Font /Subtype /Type1 /BaseFont /" + c.Base + " /Encoding /WinAnsiEncoding >>",
                          "BT /F1 12 Tf 72 720 Td (H\\344llo) Tj ET");
    const QStringList notes = PdfASubRun(doc.get(), fonts, 2, u'U');
    TpdfDict *font = doc->ResolveDict(doc->GetObject(40));
    ASSERT_TRUE(font) << c.Name;
    TpdfTrueType face(DocTest::ReadFile(folder.Path(c.Face)), 0);
    EXPECT_TRUE(notes.contains(QStringLiteral("Nicht eingebettete Schrift \"") + QString::fromLatin1(c.Base) + "\" durch \"" +
                               face.FullName() + "\" ersetzt und eingebettet."))
        << c.Name << ": " << notes.join(" | ").toStdString();
    EXPECT_EQ(font->NameValue("Subtype"), "TrueType") << c.Name;
    EXPECT_FALSE(font->Has("Encoding")) << c.Name;
    const QString base = font->NameValue("BaseFont");
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[A-Z]{6}\\+") + face.PostScriptName() + "$").match(base).hasMatch())
        << base.toStdString();
    TpdfDict *descriptor = doc->ResolveDict(font->Get("FontDescriptor"));
    ASSERT_TRUE(descriptor);
    EXPECT_EQ(descriptor->IntValue("Flags", 0), c.Flags) << c.Name;
    EXPECT_EQ(descriptor->IntValue("StemV", 0), c.Base.contains("Bold") ? 120 : 80) << c.Name;
    EXPECT_EQ(descriptor->NameValue("FontName"), base);
    // FirstChar and LastChar cover the codes with a glyph: WinAnsi's space to y-dieresis
    const int first = int(font->IntValue("FirstChar", -1)), last = int(font->IntValue("LastChar", -1));
    EXPECT_EQ(first, 32) << c.Name;
    EXPECT_EQ(last, 255) << c.Name;
    TpdfArray *widths = doc->ResolveArray(font->Get("Widths"));
    ASSERT_TRUE(widths);
    EXPECT_EQ(widths->Count(), last - first + 1);
    // the tag comes from name, face file and glyph count: the same for the same input
    TpdfStream *file = doc->ResolveStream(descriptor->Get("FontFile2"));
    ASSERT_TRUE(file);
    const QByteArray program = doc->StreamData(file);
    EXPECT_EQ(file->Dict()->IntValue("Length1", 0), program.size());
    TpdfTrueType sub(program, 0);
    uint16_t g = 0;
    ASSERT_TRUE(sub.CmapLookup(3, 0, 0xF000 + 0xE4, g)) << c.Name;
    EXPECT_EQ(g, face.GlyphIndex(0xE4));
    // the program's advances are the PDF's widths for the glyphs shown
    for (uint32_t code : {uint32_t('H'), 0xE4u, uint32_t('l')}) {
      uint16_t gl = 0;
      sub.CmapLookup(3, 0, 0xF000 + code, gl);
      EXPECT_NEAR(sub.Advance1000(gl), widths->NumberAt(int(code) - first, -1), 1.0) << c.Name << " " << code;
    }
    TpdfStream *cmap = doc->ResolveStream(font->Get("ToUnicode"));
    ASSERT_TRUE(cmap);
    EXPECT_TRUE(doc->StreamData(cmap).contains("<E4> <00E4>"));

    // converted again from the start: the same name
    auto again = PdfASubDoc("<< /Type /Font /Subtype /Type1 /BaseFont /" + c.Base + " /Encoding /WinAnsiEncoding >>",
                            "BT /F1 12 Tf 72 720 Td (H\\344llo) Tj ET");
    PdfASubRun(again.get(), fonts, 2, u'U');
    EXPECT_EQ(doc->ResolveDict(again->GetObject(40))->NameValue("BaseFont"), base);

    // the validator's font rows find nothing in the saved result
    auto back = SaveAndReload(doc.get());
    const QList<TpdfAIssue> issues = ValidatePdfAFlavour(back.get(), TpdfAFlavour::Make(2, u'U'));
    for (int row = 65; row <= 86; ++row)
      if (const TpdfAIssue *i = FindRule(issues, row, 2)) ADD_FAILURE() << c.Name << " row " << row << ": " << i->Message.toStdString();
  }
}

TEST(PdfAConvertSubstitute, RefusalsAndFontsLeftAlone)
{
  TPdfASubFolder &folder = TPdfASubFolder::Get();
  if (!folder.Ok()) GTEST_SKIP() << folder.Error().toStdString();
  TpdfSystemFonts fonts(TPdfASubFolder::Get().Folders());
  const QString notEmbedded = QStringLiteral("\" ist nicht eingebettet und konnte nicht ersetzt werden.");
  struct Case {
    const char *Name;
    QByteArray Base;
    QByteArray Content;
    bool Embed;
    QStringList Expect; // the font step's notes, in order
  } cases[] = {
      {"CFF outlines", "NimbusSans-Regular", "(A) Tj", true,
       {"Ersatzschrift für \"NimbusSans-Regular\" hat CFF-Umrisse und wird nicht eingebettet.",
        "Schrift \"NimbusSans-Regular" + notEmbedded}},
      {"licence", "LockedSans", "(A) Tj", true,
       {"Ersatzschrift für \"LockedSans\" darf laut Lizenz nicht eingebettet werden.", "Schrift \"LockedSans" + notEmbedded}},
      {"substitution off", "Helvetica", "(A) Tj (B) Tj", false, {"Schrift \"Helvetica" + notEmbedded}},
      {"unused", "Helvetica", "", true, {}},
  };
  for (const Case &c : cases) {
    const QByteArray fontDict = "<< /Type /Font /Subtype /Type1 /BaseFont /" + c.Base + " /Encoding /WinAnsiEncoding >>";
    auto doc = PdfASubDoc(fontDict, c.Content.isEmpty() ? QByteArray() : "BT /F1 12 Tf " + c.Content + " ET");
    TpdfAConvertOptions o = TpdfAConvertOptions::Create(TpdfAFlavour::Make(2, u'B'));
    o.SystemFonts = &fonts;
    o.EmbedFonts = c.Embed;
    o.FontsOnly = true; // only the font step's notes come back
    const QStringList notes = PdfAConvertDocument(doc.get(), o);
    EXPECT_EQ(notes, c.Expect) << c.Name << ": " << notes.join(" | ").toStdString();
    TpdfDict *font = doc->ResolveDict(doc->GetObject(40));
    EXPECT_EQ(font->NameValue("BaseFont"), QString::fromLatin1(c.Base)) << c.Name;
    EXPECT_FALSE(font->Has("FontDescriptor")) << c.Name;
  }
}

TEST(PdfAConvertSubstitute, UsedCodesWithoutAGlyphAreNotedAndTakenOut)
{
  TPdfASubFolder &folder = TPdfASubFolder::Get();
  if (!folder.Ok()) GTEST_SKIP() << folder.Error().toStdString();
  TpdfSystemFonts fonts(TPdfASubFolder::Get().Folders());
  // WinAnsi leaves code 81 without a name: no text, so no glyph in the substitute
  auto doc = PdfASubDoc("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
                        "BT /F1 12 Tf 72 720 Td (A\\201B) Tj ET");
  const QStringList notes = PdfASubRun(doc.get(), fonts);
  EXPECT_TRUE(notes.contains("Ersatzschrift für \"Helvetica\" enthält nicht alle verwendeten Zeichen.")) << notes.join(" | ").toStdString();
  EXPECT_TRUE(notes.contains("Nicht darstellbare Zeichen (Verweise auf .notdef) aus dem Text entfernt; der Abstand bleibt erhalten."));
  const QByteArray content = doc->GetPage(0)->ContentData();
  EXPECT_TRUE(content.contains("[(A) ")) << content.constData();
  EXPECT_TRUE(content.contains(" (B)] TJ")) << content.constData();
  EXPECT_TRUE(doc->ResolveDict(doc->GetObject(40))->NameValue("BaseFont").endsWith("+LiberationSans"));
}
