// Canvas: the operators it writes for text, boxes, shapes, images and tags, the resource names it
// chooses, line wrapping against a literal reference implementation (and on a 1 MB word), and the
// refusals. Real DejaVu Sans metrics throughout.
#include "common/kivTestPrint.h"
#include "pdf/core/kivPdf.Document.h"
#include "pdf/core/kivPdf.Objects.h"
#include "pdf/write/kivPdf.Canvas.h"
#include "pdf/write/kivPdf.Images.h"
#include "pdf/write/kivPdf.StructTree.h"
#include "pdf/write/kivPdf.Writer.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

using namespace kivPdf;

namespace {

// Draws on a real page or a form and compares the operators in the canvas's builder, mostly as
// exact strings. A canvas collects operators and the resource names it needs; Finish hands them to
// the page, while FinishForm writes a form object and returns its number. Because the strings are
// exact, the tests often clear the builder first, which drops the opening q and earlier output but
// keeps colours, font and line settings. Tagged content also goes into a structure tree, whose
// text can be read only after the canvas and then the fonts are finished.
const QString kCanvasFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Document, fonts and one A4 page (595 by 842 points) for each test. The document is declared
// first and so destroyed last, after the fonts.
struct TCanvasFixture {
  TpdfDocument Doc;
  TpdfWriterFonts Fonts;
  TpdfWriterFont *Font = nullptr;
  TpdfPage *Page = nullptr;
  TCanvasFixture()
  {
    Page = Doc.InsertPage(0, TpdfRect{0, 0, 595, 842});
    Font = Fonts.FromFile(kCanvasFont, 0);
  }
};

// Reads the operators gathered so far without finishing the canvas, so a test can look, go on
// drawing and look again.
QString CanvasOps(TpdfCanvas &C) { return QString::fromLatin1(C.Builder().Bytes()); }

// The wrapping rule as stated, one UTF-16 unit dropped at a time: the oracle for WrapText.
QStringList NaiveWrap(TpdfCanvas &C, QString AText, double AWidth, std::vector<bool> &AParaEnd)
{
  QStringList out;
  AParaEnd.clear();
  // CRLF has to go first. The other way round, its CR would become a line feed of its own and
  // "a\r\nb" would gain an empty line.
  AText.replace("\r\n", "\n");
  AText.replace('\r', '\n');
  if (AText.isEmpty())
    return out;
  for (const QString &para : AText.split('\n')) {
    QString line;
    // An empty paragraph has no words but still yields one empty line below, so "a\n" gives "a"
    // and "".
    const QStringList words = para.isEmpty() ? QStringList{} : para.split(' ');
    for (const QString &w : words) {
      // Leading blanks vanish because an empty word on an empty line leaves it empty, while later
      // blanks are kept. "  lead  runs  " splits into "", "", "lead", "", "runs", "", "" and comes
      // out as "lead  runs  ".
      const QString cand = line.isEmpty() ? w : line + ' ' + w;
      if (!line.isEmpty() && C.TextWidth(cand) > AWidth) {
        out << line, AParaEnd.push_back(false);
        line = w;
      } else {
        line = cand;
      }
      // Cuts a word that is too wide by itself. At least one unit is taken each time, so the loop
      // ends even when nothing fits, and the remainder stays open for the next word to join.
      while (C.TextWidth(line) > AWidth && line.size() > 1) {
        QString piece = line;
        while (piece.size() > 1 && C.TextWidth(piece) > AWidth)
          piece.chop(1);
        out << piece, AParaEnd.push_back(false);
        line = line.mid(piece.size());
      }
    }
    out << line, AParaEnd.push_back(true);
  }
  return out;
}

} // namespace

TEST(PdfCanvasState, HorizontalScalingIsClampedAndWrittenOnlyWhenNotHundred)
{
  TCanvasFixture f;
  TpdfCanvas c(&f.Fonts, f.Page);
  c.SetFont(f.Font, 12);
  c.SetHorizontalScaling(5);
  // 5 is raised to 10 and 2000 lowered to 1000, the two ends of the accepted range.
  EXPECT_EQ(c.HorizontalScaling(), 10);
  c.SetHorizontalScaling(2000);
  EXPECT_EQ(c.HorizontalScaling(), 1000);
  c.Text(10, 20, "A");
  EXPECT_EQ(CanvasOps(c), "q\n0 0 0 rg\nBT\n/NF1 12 Tf\n1000 Tz\n10 20 Td\n<0024> Tj\nET\n");
  // The measured width includes the scaling: 1000 percent makes it ten times the font's own width.
  EXPECT_DOUBLE_EQ(c.TextWidth("A"), f.Font->TextWidth("A", 12) * 10);
  c.Builder().Clear();
  c.SetHorizontalScaling(100);
  c.SetFillCMYK(0, 0.5, 1, 0);
  c.Text(1, 2, "A");
  EXPECT_EQ(CanvasOps(c), "0 0.5 1 0 k\nBT\n/NF1 12 Tf\n1 2 Td\n<0024> Tj\nET\n");
}

TEST(PdfCanvasState, OpacitySharesExtGStatesAndNamesSkipEarlierOnes)
{
  TCanvasFixture f;
  {
    TpdfCanvas c(&f.Fonts, f.Page);
    c.SetOpacity(0.5);
    c.SetOpacity(0.5);
    c.SetOpacity(0.25);
    // Setting 0.5 twice writes the operator twice but reuses NG1. A new name appears only for a
    // new value.
    EXPECT_EQ(CanvasOps(c), "q\n/NG1 gs\n/NG1 gs\n/NG2 gs\n");
    c.SetFont(f.Font, 10);
    c.Text(0, 0, "A");
    c.Finish();
  }
  TpdfDict *res = f.Page->ResourcesForWrite();
  TpdfDict *gs = f.Doc.DictDict(res, "ExtGState");
  ASSERT_NE(gs, nullptr);
  EXPECT_EQ(gs->Count(), 2);
  EXPECT_EQ(gs->Get("NG1")->ToPdfString(), "<</Type /ExtGState/ca 0.5/CA 0.5>>");
  // A second canvas after the first was finished skips the names now in the page resources.
  TpdfCanvas c2(&f.Fonts, f.Page);
  c2.SetFont(f.Font, 10);
  c2.Text(0, 0, "A");
  c2.SetOpacity(0.5);
  // Names are counted per canvas, but those already in the page resources are passed over. NF1,
  // NG1 and NG2 are taken, so this canvas uses NF2 and NG3, even for the same font and the same
  // opacity as before.
  EXPECT_EQ(CanvasOps(c2), "q\n0 0 0 rg\nBT\n/NF2 10 Tf\n0 0 Td\n<0024> Tj\nET\n/NG3 gs\n");
  c2.Finish();
  TpdfDict *fonts = f.Doc.DictDict(res, "Font");
  ASSERT_NE(fonts, nullptr);
  const QString ref = QString("%1 0 R").arg(f.Font->ObjectNumber(&f.Doc));
  // Both names lead to one font object, so the extra name does not embed the font twice.
  EXPECT_EQ(fonts->Get("NF1")->ToPdfString(), ref);
  EXPECT_EQ(fonts->Get("NF2")->ToPdfString(), ref);
}

TEST(PdfCanvasText, EmptyTextAndMissingFontWriteNothing)
{
  TCanvasFixture f;
  TpdfCanvas c(&f.Fonts, f.Page);
  c.Text(1, 1, "no font");
  EXPECT_EQ(c.TextWidth("abc"), 0);
  EXPECT_EQ(c.TextBox(TpdfRect{0, 0, 100, 100}, "no font", TpdfTextAlign::taLeft, 1.2), 0);
  c.TextInBox({0, 0}, {10, 0}, {0, 10}, "x", false);
  c.SetFont(f.Font, 10);
  c.Text(1, 1, "");
  c.TextInBox({0, 0}, {10, 0}, {0, 10}, "", false);
  // The single q comes from the constructor. Neither a missing font nor an empty text may leave a
  // colour or an empty text object behind.
  EXPECT_EQ(CanvasOps(c), "q\n");
}

TEST(PdfCanvasText, WrapTextCasesAgreeWithTheLiteralRule)
{
  TCanvasFixture f;
  TpdfCanvas c(&f.Fonts, f.Page);
  c.SetFont(f.Font, 10);
  // Used as an exact limit: a line as wide as the box still fits, and 0.001 less breaks it.
  const double wAb = c.TextWidth("a b");
  struct TCase {
    QString Text;
    double Width;
    QStringList Lines;
    std::vector<bool> Ends;
  } cases[] = {
      {"", 100, {}, {}},
      {"a b", wAb, {"a b"}, {true}},
      {"a b", wAb - 0.001, {"a", "b"}, {false, true}},
      {"a\n", 100, {"a", ""}, {true, true}},
      {"a\r\nb\rc", 100, {"a", "b", "c"}, {true, true, true}},
      {"  lead  runs  ", 1000, {"lead  runs  "}, {true}},
      {"WWWWW", c.TextWidth("WW") + 0.5, {"WW", "WW", "W"}, {false, false, true}},
      {"W", 1, {"W"}, {true}},
  };
  for (const auto &k : cases) {
    std::vector<bool> ends;
    EXPECT_EQ(c.WrapText(k.Text, k.Width, ends), k.Lines) << k.Text.toStdString();
    EXPECT_EQ(ends, k.Ends) << k.Text.toStdString();
  }
  // Random texts with long words and narrow boxes: the same lines as the literal rule.
  QRandomGenerator rng(65);
  // One character in eight is a blank and about one in thirty becomes a line break, which gives a
  // mix of short words, long words and runs of blanks. There are no surrogate pairs, as the
  // reference cuts by single UTF-16 units and could split one.
  const QString alphabet = "aiWm.,- ";
  for (int round = 0; round < 40; ++round) {
    QString text;
    const int len = 50 + int(rng.bounded(600));
    for (int i = 0; i < len; ++i)
      text += rng.bounded(30) == 0 ? QChar('\n') : alphabet[int(rng.bounded(alphabet.size()))];
    const double width = 5 + rng.bounded(120.0);
    std::vector<bool> e1, e2;
    const QStringList got = c.WrapText(text, width, e1);
    EXPECT_EQ(got, NaiveWrap(c, text, width, e2)) << "round " << round;
    EXPECT_EQ(e1, e2);
  }
}

TEST(PdfCanvasText, MegabyteWordWithSurrogatePairsIsCutAtWholeCodePoints)
{
  TCanvasFixture f;
  TpdfCanvas c(&f.Fonts, f.Page);
  c.SetFont(f.Font, 10);
  // U+1D400 (two units) alternating with letters, so a cut could land inside a pair anywhere.
  QString word;
  const QString pair = QString::fromUcs4(U"\U0001D400");
  // Each round adds six units, so the word ends at 1048578 units, just past 1 MB. It has no
  // blanks, which leaves cutting as the only way to wrap it; trying one unit less at a time from
  // the end would take far too long here.
  while (word.size() < 1024 * 1024)
    word += pair + "ab" + pair;
  const double width = 100;
  const QStringList lines = c.WrapText(word, width);
  ASSERT_GT(lines.size(), 1000);
  // Joined without a separator, the lines must give the word back, so no unit is lost or doubled
  // at a cut.
  EXPECT_EQ(lines.join(QString()), word);
  for (int i = 0; i < lines.size(); ++i) {
    const QString &l = lines[i];
    ASSERT_FALSE(l.isEmpty());
    ASSERT_FALSE(l.front().isLowSurrogate()) << i;
    ASSERT_FALSE(l.back().isHighSurrogate()) << i;
    ASSERT_LE(c.TextWidth(l), width) << i;
    if (i + 1 < lines.size()) {
      // Longest prefix: the next code point would not fit.
      const QString &n = lines[i + 1];
      // Takes a whole code point, since adding half a pair would not measure the next real
      // character.
      const QString next = n.left(n.front().isHighSurrogate() ? 2 : 1);
      ASSERT_GT(c.TextWidth(l + next), width) << i;
    }
  }
  // A single code point wider than the box stays whole.
  EXPECT_EQ(c.WrapText(pair + pair, 0.5), (QStringList{pair, pair}));
}

TEST(PdfCanvasText, TextBoxAlignsJustifiesAndStopsAtTheBottom)
{
  TCanvasFixture f;
  TpdfCanvas c(&f.Fonts, f.Page);
  c.SetFont(f.Font, 20);
  const double ascent = f.Font->Ascent(20);
  const double w = c.TextWidth("aa bb cc");
  // Guards the setup: the box has only 20 to spare, so "dd" has to wrap for the justified line to
  // exist.
  ASSERT_GT(c.TextWidth(" dd"), 20);
  const TpdfRect box{100, 500, 100 + w + 20, 700};
  c.Builder().Clear();
  // The return value is the height used: two lines of 20 times 1.5.
  EXPECT_DOUBLE_EQ(c.TextBox(box, "aa bb cc dd", TpdfTextAlign::taJustify, 1.5), 60);
  const QString ops = CanvasOps(c);
  const QString y = PdfFormatReal(700 - ascent);
  // The spare 20 is shared by the two gaps, 10 each, so the second word moves by 10 and the third
  // by 20 in all.
  const double x2 = 100 + c.TextWidth("aa ") + 10, x3 = x2 + c.TextWidth("bb ") + 10;
  // Each word placed on its own, the space after it shown with it (blank, for text extraction).
  EXPECT_TRUE(ops.contains("1 0 0 1 100 " + y + " Tm\n<004400440003> Tj\n")) << ops.toStdString();
  EXPECT_TRUE(ops.contains("1 0 0 1 " + PdfFormatReal(x2) + " " + y + " Tm\n<004500450003> Tj\n")) << ops.toStdString();
  EXPECT_TRUE(ops.contains("1 0 0 1 " + PdfFormatReal(x3) + " " + y + " Tm\n<00460046> Tj\n")) << ops.toStdString();
  // The paragraph's last line is left aligned with Td.
  EXPECT_TRUE(ops.contains("100 " + PdfFormatReal(700 - ascent - 30) + " Td\n<00470047> Tj\n")) << ops.toStdString();
  // Only the three justified words are placed with a matrix; the last line must not add a fourth.
  EXPECT_EQ(ops.count(" Tm\n"), 3);

  // The text is exactly 20 narrower than the box, so centring shifts it by 10 and right alignment
  // by 20.
  for (auto [align, x] : {std::pair{TpdfTextAlign::taCenter, 100 + 10.0}, {TpdfTextAlign::taRight, 100 + 20.0}}) {
    c.Builder().Clear();
    c.TextBox(box, "aa bb cc", align, 1.2);
    EXPECT_TRUE(CanvasOps(c).contains(PdfFormatReal(x) + " " + y + " Td\n")) << CanvasOps(c).toStdString();
  }
  // A box exactly one ascent high draws the first line; shorter by more than 0.01, nothing.
  c.Builder().Clear();
  // Only the first line fits, so the height is 20 and "bb" is not drawn.
  EXPECT_DOUBLE_EQ(c.TextBox(TpdfRect{0, 100, 500, 100 + ascent}, "aa\nbb", TpdfTextAlign::taLeft, 1), 20);
  EXPECT_TRUE(CanvasOps(c).contains("<00440044> Tj"));
  EXPECT_FALSE(CanvasOps(c).contains("<00450045> Tj"));
  c.Builder().Clear();
  EXPECT_EQ(c.TextBox(TpdfRect{0, 100, 500, 100 + ascent - 0.02}, "aa", TpdfTextAlign::taLeft, 1), 0);
  EXPECT_EQ(CanvasOps(c), "");
}

TEST(PdfCanvasGraphics, PathsImagesAndTextOverAParallelogram)
{
  TCanvasFixture f;
  TpdfCanvas c(&f.Fonts, f.Page);
  c.Builder().Clear();
  c.Rectangle(TpdfRect{1, 2, 11, 22}, false, false);
  // The re operator takes width and height, not the far corner: 11 - 1 and 22 - 2. With neither
  // stroke nor fill the path is still ended with n, or it would stay open for the next operator.
  EXPECT_EQ(CanvasOps(c), "1 2 10 20 re\nn\n");
  c.Builder().Clear();
  c.SetStrokeColor(1, 0, 0);
  c.SetLineWidth(2);
  c.Rectangle(TpdfRect{1, 2, 11, 22}, true, true);
  // The stroke colour was set first but appears after the fill colour: colours and width are held
  // back and written just before the shape that uses them.
  EXPECT_EQ(CanvasOps(c), "0 0 0 rg\n1 0 0 RG\n2 w\n1 2 10 20 re\nB\n");
  c.Builder().Clear();
  c.Line(0, 0, 5, 5);
  c.SetDash({3, 2});
  c.Ellipse(TpdfRect{0, 0, 10, 10}, true, false);
  const QString ops = CanvasOps(c);
  // The line repeats colour and width although they did not change. The fill-only ellipse writes
  // no stroke colour, yet the dash set before it does appear.
  EXPECT_TRUE(ops.startsWith("1 0 0 RG\n2 w\n0 0 m\n5 5 l\nS\n[3 2] 0 d\n0 0 0 rg\n10 5 m\n")) << ops.toStdString();
  EXPECT_TRUE(ops.endsWith(" c\nh\nf\n")) << ops.toStdString();
  EXPECT_EQ(ops.count(" c\n"), 4);

  TpdfImage img;
  img.Width = 2, img.Height = 1, img.Components = 3;
  // The length is given because the pixels contain zero bytes; without it the data would end after
  // the first byte instead of the 6 that 2 x 1 x 3 needs.
  img.Data = QByteArray("\xFF\x00\x00\x00\x00\xFF", 6);
  c.Builder().Clear();
  c.Image(img, TpdfRect{10, 20, 110, 70});
  c.Image(img, TpdfRect{0, 0, 1, 1});
  // The matrix scales the unit square to 100 by 50 and moves it to the lower left corner. Drawing
  // the same image twice makes two resources, unlike drawing a form by its number.
  EXPECT_EQ(CanvasOps(c), "q\n100 0 0 50 10 20 cm\n/NI1 Do\nQ\nq\n1 0 0 1 0 0 cm\n/NI2 Do\nQ\n");

  c.SetFont(f.Font, 10);
  c.Builder().Clear();
  const double w1 = f.Font->TextWidth("AA", 1);
  // The points are the lower left, lower right and upper left corners. At font size 1 the matrix
  // does the sizing: 100 divided by the text width along the base, 20 upwards. The baseline sits
  // at 14, a fifth of the height above the lower edge. The last argument selects invisible text,
  // written as 3 Tr.
  c.TextInBox({10, 10}, {110, 10}, {10, 30}, "AA", true);
  EXPECT_EQ(CanvasOps(c), "0 0 0 rg\nBT\n/NF1 1 Tf\n3 Tr\n" + PdfFormatReal(100 / w1) + " 0 0 20 10 14 Tm\n<00240024> Tj\nET\n");
  c.Finish();
  TpdfDict *xo = f.Doc.DictDict(f.Page->ResourcesForWrite(), "XObject");
  ASSERT_NE(xo, nullptr);
  EXPECT_EQ(xo->Count(), 2);
  EXPECT_NE(f.Doc.ResolveStream(xo->Get("NI1")), nullptr);
}

TEST(PdfCanvasTags, TagsRegisterContentAndRefusalsNameTheMistake)
{
  TCanvasFixture f;
  TpdfStructTree tree(&f.Doc);
  // P is added before H1 but drawn after it, so tree order and drawing order differ and the text
  // check below can tell them apart.
  auto *p = tree.Root()->AddElement("P");
  auto *h = tree.Root()->AddElement("H1");
  {
    TpdfCanvas c(&f.Fonts, f.Page);
    c.SetFont(f.Font, 10);
    // Refused on a page canvas: closing a tag that is not open, tagging with null or with the tree
    // root, and finishing as a form.
    EXPECT_THROW(c.EndTag(), EpdfError);
    EXPECT_THROW(c.BeginTag(nullptr), EpdfError);
    EXPECT_THROW(c.BeginTag(tree.Root()), EpdfError);
    EXPECT_THROW(c.FinishForm(), EpdfError);
    c.Builder().Clear();
    c.BeginTag(h);
    c.Text(10, 800, "Head");
    c.EndTag();
    c.BeginArtifact("Pagination");
    c.Text(10, 10, "1");
    // An open artifact blocks Finish, but the canvas stays usable, so it can be closed and drawing
    // can go on.
    EXPECT_THROW(c.Finish(), EpdfError);
    c.EndArtifact();
    c.BeginArtifact("");
    c.EndArtifact();
    c.BeginTag(p);
    c.Text(10, 700, "Body");
    c.EndTag();
    const QString ops = CanvasOps(c);
    EXPECT_TRUE(ops.startsWith("/H1 <</MCID 0>> BDC\n")) << ops.toStdString();
    EXPECT_TRUE(ops.contains("EMC\n/Artifact <</Type /Pagination>> BDC\n"));
    // An artifact without a type uses the short BMC form. Artifacts take no content number, so P
    // gets 1, right after the heading's 0.
    EXPECT_TRUE(ops.contains("/Artifact BMC\nEMC\n/P <</MCID 1>> BDC\n"));
    c.Finish();
  }
  f.Fonts.Finish(); // the analysis reads the text through the written font
  EXPECT_EQ(h->Kids(0)->Mcid(), 0);
  EXPECT_EQ(p->Kids(0)->Mcid(), 1);
  EXPECT_EQ(p->PageIndex(), 0);
  // The analysis was invalidated by Finish: the new content is seen.
  EXPECT_EQ(tree.ContentKeys(0), (std::vector<int64_t>{0, 1}));
  EXPECT_EQ(tree.ElementText(h), "Head");
  EXPECT_EQ(tree.ElementText(tree.Root()), "Body Head"); // tree order, not drawing order
  TpdfCanvas c2(&f.Fonts, f.Page);
  c2.BeginTag(p);
  // Numbering goes on from the content already on the page, and the element knows its new content
  // as soon as the tag is opened. Starting again at 0 would clash with the heading.
  EXPECT_EQ(p->Kids(1)->Mcid(), 2);
  c2.EndTag();
  c2.Finish();

  TpdfCanvas orphan(&f.Fonts, nullptr);
  // A canvas can be made without a page, but it has nowhere to put its content, so Finish refuses.
  EXPECT_THROW(orphan.Finish(), EpdfError);
}

TEST(PdfCanvasForm, FinishFormWritesAFormXObjectAndStartsAfresh)
{
  TCanvasFixture f;
  auto form = TpdfCanvas::CreateForm(&f.Fonts, &f.Doc, TpdfRect{0, 0, 120, 30});
  TpdfStructTree tree(&f.Doc);
  auto *p = tree.Root()->AddElement("P");
  // A form canvas accepts artifacts but no structure tags, and only FinishForm can end it.
  EXPECT_THROW(form->BeginTag(p), EpdfError);
  EXPECT_THROW(form->Finish(), EpdfError);
  form->SetFont(f.Font, 9);
  form->BeginArtifact("");
  form->Text(2, 10, "Feld");
  form->EndArtifact();
  form->SetOpacity(0.5);
  const int32_t num = form->FinishForm();
  TpdfStream *s = f.Doc.ResolveStream(f.Doc.GetObject(num));
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->Dict()->NameValue("Type"), "XObject");
  EXPECT_EQ(s->Dict()->NameValue("Subtype"), "Form");
  EXPECT_EQ(s->Dict()->NameValue("Filter"), "FlateDecode");
  EXPECT_EQ(s->Dict()->Get("BBox")->ToPdfString(), "[0 0 120 30]");
  TpdfDict *res = f.Doc.DictDict(s->Dict(), "Resources");
  ASSERT_NE(res, nullptr);
  EXPECT_TRUE(f.Doc.DictDict(res, "Font")->Has("NF1"));
  EXPECT_TRUE(f.Doc.DictDict(res, "ExtGState")->Has("NG1"));
  const QByteArray data = f.Doc.StreamData(s);
  EXPECT_TRUE(data.startsWith("q\n/Artifact BMC\n0 0 0 rg\nBT\n/NF1 9 Tf\n")) << data.constData();
  // FinishForm adds the Q that balances the opening q.
  EXPECT_TRUE(data.endsWith("EMC\n/NG1 gs\nQ\n")) << data.constData();
  // The next form gets fresh resources; the names stay the canvas's.
  form->Text(0, 0, "x");
  const int32_t num2 = form->FinishForm();
  EXPECT_NE(num2, num);
  TpdfDict *res2 = f.Doc.DictDict(f.Doc.ResolveStream(f.Doc.GetObject(num2))->Dict(), "Resources");
  EXPECT_TRUE(f.Doc.DictDict(res2, "Font")->Has("NF1"));
  // No opacity was set since the first form, so its graphics state must not be carried into this
  // one.
  EXPECT_FALSE(res2->Has("ExtGState"));
  // The form draws on a page through its number.
  TpdfCanvas page(&f.Fonts, f.Page);
  page.Image(num, TpdfRect{10, 10, 130, 40});
  page.Image(num, TpdfRect{10, 50, 130, 80});
  // Both drawings share one name because the form is an existing object, identified by its number.
  EXPECT_EQ(CanvasOps(page).count("/NI1 Do"), 2);
}
