// Text extraction: characters, quads, spaces and line breaks inferred from positions, marked
// content and replacement text, forms, search and hit testing; hostile nesting; and agreement
// with poppler's pdftotext on PDFs written by Qt and cairo with real embedded fonts.
#include "DocTestUtil.h"

#include "pdf/core/kivPdf.Document.h"
#include "pdf/core/kivPdf.Font.h"
#include "pdf/core/kivPdf.Text.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QElapsedTimer>
#include <QFont>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>

#include <cmath>

using namespace kivPdf;

namespace {

// Checks the text, positions and marked-content data that TpdfTextExtractor gives for a page. In
// the first part PageDoc() wraps a short content stream in a one-page PDF, and Extract() returns
// its TpdfPageText, whose Chars() hold the shown characters while Text() also has the inferred
// spaces and line breaks. The second part writes PDFs with Qt and cairo and compares each page
// with pdftotext, before and after a rewrite by qpdf. Those peer tests are skipped when a tool
// they need is absent.
QByteArray StreamBodyTextextract(const QByteArray &AData, const QByteArray &AExtra = {})
{
  // The length counts AData alone; the line break before endstream lies outside it.
  return "<< /Length " + QByteArray::number(AData.size()) + " " + AExtra + " >>\nstream\n" + AData + "\nendstream";
}

// One page (object 4) with content object 5, Helvetica as /F1 (object 3) and further objects
// from 6 on; AResources is added to the page's resources.
std::unique_ptr<TpdfDocument> PageDoc(const QByteArray &AContent, std::map<int, QByteArray> AExtra = {},
                                      const QByteArray &AResources = {})
{
  // Objects 1, 2, 4 and 5 are always set here and replace whatever the caller passed under these
  // numbers. Only object 3, the font, can be supplied by the caller.
  AExtra[1] = "<< /Type /Catalog /Pages 2 0 R >>";
  AExtra[2] = "<< /Type /Pages /Kids [4 0 R] /Count 1 /MediaBox [0 0 595 842] >>";
  if (!AExtra.count(3)) AExtra[3] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
  AExtra[4] = "<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 3 0 R >> " + AResources + " >> /Contents 5 0 R >>";
  AExtra[5] = StreamBodyTextextract(AContent);
  return TpdfDocument::LoadFromBytes(DocTest::BuildPdf(AExtra));
}

// The extractor ends with this call, so the page text returned has to be usable without it.
std::unique_ptr<TpdfPageText> Extract(TpdfDocument &ADoc, int APage = 0)
{
  TpdfTextExtractor ex(&ADoc);
  return ex.Extract(ADoc.GetPage(APage));
}

// Turns every run of white space, line breaks included, into one space. The comparison with
// pdftotext therefore covers characters, their order and word gaps, but not where lines end.
QString Normalise(QString AText)
{
  AText.replace(QChar(0xA0), QLatin1Char(' '));
  return AText.simplified();
}

} // namespace

TEST(PdfTextExtract, SpacesAndLineBreaksFromPositions)
{
  // Helvetica A is 667/1000 wide: at size 10 the A ends at 106.67; the glyph height is 10.
  auto doc = PageDoc("BT /F1 10 Tf 100 700 Td (A) Tj 1 0 0 1 108.67 700 Tm (B) Tj "
                     "1 0 0 1 116.67 700 Tm (C) Tj 1 0 0 1 100 688 Tm (D) Tj ET");
  auto text = Extract(*doc);
  // The gap from A to B is 2 and gives a space. B ends at 115.34, so the gap to C is 1.33 and
  // gives none. D sits 12 lower and starts a new line.
  EXPECT_EQ(text->Text(), "A BC\r\nD");
  ASSERT_EQ(text->Chars().size(), 4u);
  // One entry per position in Text(): the index of the character in Chars(), or -1 for an inferred
  // space and for both halves of the line break.
  EXPECT_EQ(text->CharIndex(), (std::vector<int32_t>{0, -1, 1, 2, -1, -1, 3}));
  const TpdfTextChar &a = text->Chars()[0];
  EXPECT_NEAR(a.Origin.X, 100, 1e-9);
  EXPECT_NEAR(a.Advance.X, 106.67, 1e-9);
  // The quad runs from 2 below the baseline at 700 to 8 above it.
  EXPECT_NEAR(a.Quad.P1.Y, 698, 1e-9);
  EXPECT_NEAR(a.Quad.P3.Y, 708, 1e-9);
  EXPECT_DOUBLE_EQ(a.FontSize, 10);
  EXPECT_EQ(a.FontName, "Helvetica");
  // Operators are counted from 0: BT, Tf, Td, then this Tj.
  EXPECT_EQ(a.OpIndex, 3);
  EXPECT_EQ(a.MCID, -1);
}

TEST(PdfTextExtract, RightToLeftAndEmbeddedSpaces)
{
  auto rtl = PageDoc("BT /F1 10 Tf 1 0 0 1 200 700 Tm (A) Tj 1 0 0 1 170 700 Tm (B) Tj ET");
  // B starts 36.67 left of where A ended, on the same baseline. A jump back that far counts as a
  // new line.
  EXPECT_EQ(Extract(*rtl)->Text(), "A\r\nB");
  auto spaced = PageDoc("BT /F1 10 Tf 100 700 Td (Hallo ) Tj 20 0 Td (Welt) Tj ET");
  // "Hallo " is 25.56 wide and ends at 125.56, but Welt starts at 120. This small step back must
  // not break the line, nor may a second space join the one already shown.
  EXPECT_EQ(Extract(*spaced)->Text(), "Hallo Welt");
}

TEST(PdfTextExtract, TextStateMovesGlyphs)
{
  // Scaling 50 %, char spacing 1, word spacing 5, kerning -500 and a rise of 3 under a 2x CTM.
  auto doc = PageDoc("2 0 0 2 0 0 cm BT /F1 10 Tf 50 Tz 1 Tc 5 Tw 3 Ts 10 100 Td [(A) -500 ( B)] TJ ET");
  auto text = Extract(*doc);
  ASSERT_EQ(text->Chars().size(), 3u);
  const auto &c = text->Chars();
  // A: origin (10, 103) in text space, doubled; advance (6.67 + 1) * 0.5 = 3.835, kern 2.5.
  EXPECT_NEAR(c[0].Origin.X, 20, 1e-9);
  EXPECT_NEAR(c[0].Origin.Y, 206, 1e-9);
  // Advance is the end of the glyph itself, 6.67 * 0.5 = 3.335 behind its origin. Char spacing is
  // left out here and only shows in the origin of the next character.
  EXPECT_NEAR(c[0].Advance.X, 2 * (10 + 3.335), 1e-9);
  EXPECT_NEAR(c[1].Origin.X, 2 * (10 + 3.835 + 2.5), 1e-9);
  // Word spacing applies to the space, the second character, so it moves B and not the space
  // itself: 2 * 20.725 = 41.45.
  EXPECT_NEAR(c[2].Origin.X, 2 * (10 + 3.835 + 2.5 + (2.78 + 1 + 5) * 0.5), 1e-9);
  // The CTM doubles the size, while the horizontal scaling of 50 % leaves it alone.
  EXPECT_NEAR(c[0].FontSize, 20, 1e-9);
}

TEST(PdfTextExtract, FontWithoutAscentOrDescentGetsDefaultQuads)
{
  auto doc = PageDoc("BT /F1 10 Tf 0 0 Td (x) Tj ET",
                     {{3, "<< /Type /Font /Subtype /Type1 /BaseFont /Foo /FontDescriptor 6 0 R >>"},
                      {6, "<< /Type /FontDescriptor /Ascent 0 /Descent 0 /FontBBox [0 0 0 0] >>"}});
  auto text = Extract(*doc);
  ASSERT_EQ(text->Chars().size(), 1u);
  // With ascent, descent and box all zero the quad would have no height. It falls back to -0.2 and
  // 0.8 of the font size, here -2 and 8 around a baseline at 0.
  EXPECT_NEAR(text->Chars()[0].Quad.P1.Y, -2, 1e-9);
  EXPECT_NEAR(text->Chars()[0].Quad.P4.Y, 8, 1e-9);
}

TEST(PdfTextExtract, ActualTextSpans)
{
  auto doc = PageDoc("BT /F1 10 Tf 100 700 Td /Span << /MCID 4 /ActualText (fi) >> BDC (f) Tj "
                     "/Span << /ActualText (nested) >> BDC (i) Tj EMC EMC "
                     "/Span << /ActualText (leer) >> BDC EMC ( x) Tj ET");
  auto text = Extract(*doc);
  // The outer span makes one character of f and i, and its text wins over the nested one. The span
  // "leer" encloses no glyph and adds nothing, so only the space and the x follow.
  ASSERT_EQ(text->Chars().size(), 3u);
  const TpdfTextChar &fi = text->Chars()[0];
  EXPECT_EQ(fi.Text, "fi");
  EXPECT_FALSE(fi.Synthetic);
  EXPECT_EQ(fi.MCID, 4);
  EXPECT_NEAR(fi.Quad.P1.X, 100, 1e-9);
  // The quad covers both replaced glyphs, f with 2.78 and i with 2.22.
  EXPECT_NEAR(fi.Quad.P2.X, 100 + 2.78 + 2.22, 1e-9);
  EXPECT_NEAR(fi.Advance.X, 105, 1e-9);
  EXPECT_EQ(text->Chars()[1].MCID, -1);
  EXPECT_EQ(text->Text(), "fi x");
}

TEST(PdfTextExtract, MarkedContentArtifactsAndNamedProperties)
{
  auto doc = PageDoc("BT /F1 10 Tf 100 700 Td /Artifact BMC (a) Tj EMC /P /MC0 BDC (b) Tj EMC (c) Tj ET", {},
                     "/Properties << /MC0 << /MCID 7 >> >>");
  auto text = Extract(*doc);
  ASSERT_EQ(text->Chars().size(), 3u);
  // Artifact text is flagged but stays among the characters, so leaving it out is up to the
  // caller.
  EXPECT_TRUE(text->Chars()[0].Artifact);
  EXPECT_FALSE(text->Chars()[1].Artifact);
  // The tag names its properties as /MC0, so the number has to be looked up under /Properties in
  // the page's resources.
  EXPECT_EQ(text->Chars()[1].MCID, 7);
  EXPECT_EQ(text->Chars()[2].MCID, -1);
}

TEST(PdfTextExtract, FormXObjectsCarryTheirDoAndOwner)
{
  auto doc = PageDoc("q 1 0 0 1 50 0 cm /Fm1 Do Q BT /F1 10 Tf 0 0 Td (p) Tj ET",
                     {{6, StreamBodyTextextract("BT /F1 10 Tf 10 20 Td (f) Tj ET /Fm1 Do", "/Type /XObject /Subtype /Form "
                                                                                 "/StructParents 2 /Matrix [1 0 0 1 0 100]")}},
                     "/XObject << /Fm1 6 0 R >>");
  auto text = Extract(*doc);
  ASSERT_EQ(text->Chars().size(), 2u); // the form's own Do on itself is not followed
  const TpdfTextChar &f = text->Chars()[0];
  EXPECT_EQ(f.Text, "f");
  // Text from a form carries the index of the page's Do (q, cm, Do), not that of the Tj inside the
  // form.
  EXPECT_EQ(f.OpIndex, 2);
  // The owner is the object number of the form, and 0 for text of the page itself. It tells apart
  // equal MCIDs that come from different streams.
  EXPECT_EQ(f.MCOwner, 6);
  EXPECT_NEAR(f.Origin.X, 60, 1e-9);
  // The form's Matrix adds 100 to its own 20. In X the page's cm adds 50 to 10, and Q undoes that
  // before p is shown.
  EXPECT_NEAR(f.Origin.Y, 120, 1e-9);
  EXPECT_EQ(text->Chars()[1].MCOwner, 0);
  EXPECT_NEAR(text->Chars()[1].Origin.X, 0, 1e-9);
}

TEST(PdfTextExtract, SearchQuadsHitsAndRectangles)
{
  auto doc = PageDoc("BT /F1 10 Tf 12 TL 100 700 Td (Rechnung und RECHNUNG) Tj (Rech) ' (nung) ' ET");
  auto text = Extract(*doc);
  EXPECT_EQ(text->Text(), "Rechnung und RECHNUNG\r\nRech\r\nnung");
  EXPECT_EQ(text->Find("Rechnung", true).size(), 1u);
  const auto all = text->Find("rechnung", false);
  ASSERT_EQ(all.size(), 2u);
  // "Rechnung und " takes 13 positions. The third occurrence, split over two lines, is not found,
  // because the line break is part of the text searched.
  EXPECT_EQ(all[1].Start, 13);
  EXPECT_EQ(all[1].Length, 8);
  ASSERT_EQ(all[0].Quads.size(), 1u);
  EXPECT_NEAR(all[0].Quads[0].P1.X, 100, 1e-9);
  EXPECT_TRUE(text->Find("", false).empty());
  EXPECT_TRUE(text->Find("Rech nung", false).empty());
  // Positions 19 to 24 are the last two letters of the first line, the two characters of the
  // break, and "Re" on the next line.
  EXPECT_EQ(text->QuadsFor(19, 6).size(), 2u); // a range over a line break gives one quad per line

  const int32_t hit = text->CharAt({102, 703});
  EXPECT_EQ(hit, 0);
  EXPECT_EQ(text->CharAt({102, 600}), -1);
  // The line at 688 has quads from 686 to 696 and is taken although they reach past the top edge
  // at 695. The first line starts at 698 and stays out.
  EXPECT_EQ(text->TextInRect(TpdfRect::Create(90, 670, 200, 695)), "Rech\r\nnung");
}

TEST(PdfTextExtract, CharAtBetweenGlyphsIsNoHit)
{
  auto doc = PageDoc("BT /F1 10 Tf 100 700 Td (A) Tj 20 0 Td (B) Tj ET");
  auto text = Extract(*doc);
  // The gap between A and B holds an inferred space in the text, but that space has no area that
  // could be hit.
  EXPECT_EQ(text->CharAt({110, 703}), -1);
  EXPECT_EQ(text->CharAt({106.67, 703}), 0); // the edge belongs to the glyph
}

TEST(PdfTextExtract, HostileNestingStaysBounded)
{
  QByteArray content = "BT /F1 10 Tf ";
  // Graphics states and marked content are opened 100,000 deep. The x shown at that depth must
  // still arrive, and the form drawn after everything is closed must still run.
  for (int i = 0; i < 100000; ++i) content += "q /P BMC ";
  content += "(x) Tj ";
  for (int i = 0; i < 100000; ++i) content += "EMC Q ";
  content += "/FmA Do ET";
  // Two forms that draw each other and themselves many times.
  QByteArray loop;
  // Each form calls itself and the other 50 times. If every call were followed, each level would
  // multiply the work by 100 and never end.
  for (int i = 0; i < 50; ++i) loop += "/FmA Do /FmB Do ";
  loop += "BT /F1 10 Tf (y) Tj ET";
  auto doc = PageDoc(content,
                     {{6, StreamBodyTextextract(loop, "/Subtype /Form /Resources 8 0 R")},
                      {7, StreamBodyTextextract(loop, "/Subtype /Form /Resources 8 0 R")},
                      {8, "<< /Font << /F1 3 0 R >> /XObject << /FmA 6 0 R /FmB 7 0 R >> >>"}},
                     "/XObject << /FmA 6 0 R >>");
  QElapsedTimer timer;
  timer.start();
  auto text = Extract(*doc);
  EXPECT_LT(timer.elapsed(), 20000);
  // A lower bound, as the test does not fix how often the forms are drawn, only that their text
  // appears at least once.
  ASSERT_GE(text->Chars().size(), 2u);
  EXPECT_EQ(text->Chars()[0].Text, "x");
  EXPECT_EQ(text->Chars()[1].Text, "y");
}

TEST(PdfTextExtract, FromCharsBuildsTheSameText)
{
  auto doc = PageDoc("BT /F1 10 Tf 100 700 Td (ab) Tj 0 -20 Td (cd) Tj ET");
  auto text = Extract(*doc);
  // The characters hold no inferred breaks, so the copy has to work them out again from the
  // positions.
  auto copy = TpdfPageText::FromChars(text->Chars());
  EXPECT_EQ(copy->Text(), text->Text());
  EXPECT_EQ(copy->CharIndex(), text->CharIndex());
  TpdfTextExtractor ex(doc.get());
  EXPECT_EQ(ex.PageText(doc->GetPage(0)), "ab\r\ncd");
}

// --- Agreement with pdftotext on PDFs written by real producers ------------------------------

namespace {

// pdftotext counts pages from 1, hence the + 1. The -raw option keeps the order of the content
// stream. A failed run gives an empty string, which cannot match a page that reaches the minimum
// length.
QString PopplerText(const QString &APath, int APage)
{
  const auto r = DocTest::RunTool("pdftotext", {"-raw", "-enc", "UTF-8", "-f", QString::number(APage + 1), "-l",
                                                QString::number(APage + 1), APath, "-"});
  return r.ExitCode == 0 ? QString::fromUtf8(r.Out) : QString();
}

void ExpectAgreesWithPoppler(const QByteArray &APdf, const QString &AName, int AMinChars)
{
  const QString path = DocTest::WriteTemp(AName, APdf);
  auto doc = TpdfDocument::LoadFromBytes(APdf);
  TpdfTextExtractor ex(doc.get());
  // Without this check a document with no pages would pass, as the loop below would compare
  // nothing.
  ASSERT_GT(doc->PageCount(), 0);
  for (int p = 0; p < doc->PageCount(); ++p) {
    const QString ours = Normalise(ex.PageText(doc->GetPage(p)));
    const QString theirs = Normalise(PopplerText(path, p));
    // The minimum holds for each page and keeps two empty results from passing as agreement.
    EXPECT_GE(ours.size(), AMinChars) << AName.toStdString();
    EXPECT_EQ(ours, theirs) << AName.toStdString() << " page " << p;
  }
}

QByteArray QtPdf()
{
  QByteArray bytes;
  QBuffer buffer(&bytes);
  // The block below ends the painter first and the writer after it, so the PDF is complete in the
  // buffer when the bytes are returned.
  buffer.open(QIODevice::WriteOnly);
  {
    QPdfWriter writer(&buffer);
    // At 72 dpi one unit is one point, so the lines stand 24 points apart.
    writer.setResolution(72);
    QPainter painter(&writer);
    const char *lines[] = {"Rechnung Nr. 2024-0815 vom 13.12.2026", "Größe: 12,5 cm × 3 m; Preis 17,99 €",
                           "Äpfel, Öl und Übermaß — fünf Positionen", "Zwischensumme (netto) 1.234,56 EUR"};
    const char *families[] = {"DejaVu Sans", "Liberation Serif", "DejaVu Sans Mono"};
    for (int page = 0; page < 2; ++page) {
      if (page > 0) writer.newPage();
      int y = 80;
      for (const char *family : families) {
        QFont font(family);
        font.setPointSizeF(page == 0 ? 12 : 9);
        painter.setFont(font);
        for (const char *line : lines) {
          painter.drawText(60, y, QString::fromUtf8(line));
          y += 24;
        }
      }
    }
  }
  return bytes;
}

} // namespace

TEST(PdfTextPeers, QtWriterOutputAgreesWithPdftotext)
{
  if (!DocTest::HaveTool("pdftotext") || !DocTest::HaveTool("qpdf")) GTEST_SKIP() << "poppler-utils/qpdf missing";
  const QByteArray pdf = QtPdf();
  ExpectAgreesWithPoppler(pdf, "qt.pdf", 200);
  // The same file rewritten by qpdf with object streams and recompressed content.
  const QByteArray rewritten = DocTest::Qpdf(pdf, {"--object-streams=generate", "--recompress-flate",
                                                   "--compression-level=9"});
  // An empty result means that qpdf failed; stopping here keeps that apart from a difference in
  // the text.
  ASSERT_FALSE(rewritten.isEmpty());
  ExpectAgreesWithPoppler(rewritten, "qt-qpdf.pdf", 200);
}

TEST(PdfTextPeers, CairoOutputAgreesWithPdftotext)
{
  if (!DocTest::HaveTool("pdftotext") || !DocTest::HaveTool("qpdf")) GTEST_SKIP() << "poppler-utils/qpdf missing";
  const QString path = DocTest::TempDir() + "/cairo.pdf";
  // Cairo embeds its fonts in its own way. The lines add ligature candidates (fi, fl, ffi), an
  // italic face on the second page and one text drawn moved and scaled by 1.5.
  const QString script = QStringLiteral(R"PY(
import sys, cairo
s = cairo.PDFSurface(sys.argv[1], 595, 842)
c = cairo.Context(s)
lines = ["Lieferschein 4711 für Müller & Söhne", "Menge 3 × Schraube M6 — à 0,25 €",
         "Straße: Hauptstraße 12a, 80331 München", "fi fl ffi: Griffe, Fläche, Offizier"]
for page, (family, slant) in enumerate([("DejaVu Sans", cairo.FONT_SLANT_NORMAL), ("Liberation Serif", cairo.FONT_SLANT_ITALIC)]):
    c.select_font_face(family, slant, cairo.FONT_WEIGHT_NORMAL)
    c.set_font_size(14)
    y = 80
    for l in lines:
        c.move_to(50, y); c.show_text(l); y += 30
    c.save(); c.translate(300, 500); c.scale(1.5, 1.5)
    c.move_to(0, 0); c.show_text("Skaliert und verschoben")
    c.restore()
    c.show_page()
s.finish()
)PY");
  // With -c the first argument after the script is sys.argv[1], the path cairo writes to.
  const auto r = DocTest::RunTool("/usr/bin/python3", {"-c", script, path});
  if (r.ExitCode != 0) GTEST_SKIP() << "python3-cairo missing: " << r.Err.toStdString();
  const QByteArray pdf = DocTest::ReadFile(path);
  ExpectAgreesWithPoppler(pdf, "cairo-src.pdf", 100);
  // Here the streams are stored uncompressed, while the Qt test has them recompressed, so both
  // forms pass through the reader.
  const QByteArray rewritten = DocTest::Qpdf(pdf, {"--object-streams=generate", "--stream-data=uncompress"});
  ASSERT_FALSE(rewritten.isEmpty());
  ExpectAgreesWithPoppler(rewritten, "cairo-qpdf.pdf", 100);
}
