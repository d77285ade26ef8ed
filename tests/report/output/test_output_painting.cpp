// Painting draw items on offscreen images, the text measurer and the rich-text reader, with
// the real Roboto and DejaVu fonts of the Debian font packages.
#include "report/output/kivReport.Rendering.Painting.h"

#include "OutputTestHelpers.h"

#include <QBuffer>
#include <QPainter>
#include <QTemporaryDir>
#include <QTextCharFormat>

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>

using namespace kivReport;

namespace {

// Lengths are whole micrometres, so a scale is pixels per micrometre: 20000 becomes 80 px.
constexpr double kPxPerMm = 4.0 / 1000.0; // 4 px per mm: a 101.6-dpi screen

// Paints the items in list order, later ones over earlier ones, on an opaque white ground, so that
// whatever is not white counts as ink. The painter is ended before the image is returned, as it
// must not be active on an image that is handed on.
QImage PaintItems(const std::vector<TkrDrawItem> &AItems, double AScale, int AW, int AH)
{
  QImage img(AW, AH, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::white);
  QPainter p(&img);
  for (const TkrDrawItem &i : AItems)
    KrPaintDrawItem(p, i, AScale);
  p.end();
  return img;
}

// The result of saving is dropped on purpose of the checks: the pictures are for looking at, and a
// failed write does not fail a test.
void Save(const QImage &AImage, const QString &AName) { AImage.save(OtArtefactsDir() + QLatin1Char('/') + AName); }

// Encodes a one-colour picture in memory. The buffer writes straight into the byte array and has
// to be open for writing before the image is saved to it.
QByteArray PngOf(int AW, int AH, QColor AColor)
{
  QImage img(AW, AH, QImage::Format_ARGB32);
  img.fill(AColor);
  QByteArray bytes;
  QBuffer buf(&bytes);
  buf.open(QIODevice::WriteOnly);
  img.save(&buf, "PNG");
  return bytes;
}

// The item is a square at the origin. A picture that is not square therefore shows how its mode
// treats the proportions.
TkrDrawItem ImageItem(const QByteArray &AData, TkrImageMode AMode, TkrLength ASize)
{
  TkrDrawItem item;
  item.Kind = TkrDrawKind::kdkImage;
  item.ImageData = AData;
  item.ImageMode = AMode;
  item.Left = 0;
  item.Top = 0;
  item.Width = ASize;
  item.Height = ASize;
  return item;
}

} // namespace

// ---------------------------------------------------------------- measuring equals painting

TEST(ReportTextMeasure, MeasuredHeightIsThePaintedLayoutsHeightAtEveryScale)
{
  // One row of the table: the text with the properties that influence its line breaks and height.
  // Name labels the failure trace and the saved picture.
  struct Case {
    const char *Name;
    QString Text;
    QString Family;
    double Size;
    bool Wrap, Rich;
    TkrHAlign Align;
    TkrTextDirection Dir;
  };
  const QString longText = QStringLiteral("Rechnungspositionen werden über mehrere Zeilen umbrochen, wenn die Spalte schmal ist.");
  // The rows cover what can pull measuring and painting apart: very small and large sizes,
  // justified and right-to-left lines, a line wider than the item, both kinds of line ending, and
  // a larger size inside rich text.
  const std::vector<Case> cases = {
      {"plain-6pt", QStringLiteral("Summe netto"), QStringLiteral("Roboto"), 6, true, false, TkrHAlign::haLeft, TkrTextDirection::tdLeftToRight},
      {"wrap-10pt", longText, QStringLiteral("Roboto"), 10, true, false, TkrHAlign::haLeft, TkrTextDirection::tdLeftToRight},
      {"justify-12pt", longText + QLatin1Char(' ') + longText, QStringLiteral("DejaVu Sans"), 12, true, false, TkrHAlign::haJustify, TkrTextDirection::tdLeftToRight},
      {"rtl-14pt", QStringLiteral("مرحبا بالعالم، هذه فاتورة طويلة جدا"), QStringLiteral("DejaVu Sans"), 14, true, false, TkrHAlign::haRight, TkrTextDirection::tdRightToLeft},
      {"nowrap-40pt", QStringLiteral("Gesamt 1.234,56 €"), QStringLiteral("Roboto"), 40, false, false, TkrHAlign::haRight, TkrTextDirection::tdLeftToRight},
      {"lines-9pt", QStringLiteral("Zeile eins\r\nZeile zwei\nZeile drei"), QStringLiteral("DejaVu Sans"), 9, true, false, TkrHAlign::haCenter, TkrTextDirection::tdLeftToRight},
      {"rich-11pt", QStringLiteral("<p>Ein <b>fetter</b> und <span style=\"font-size: 20pt\">großer</span> Text</p><p>Zweiter &amp; letzter</p>"), QStringLiteral("Roboto"), 11, true, true, TkrHAlign::haLeft, TkrTextDirection::tdLeftToRight},
  };
  TkrQtTextMeasurer *measurer = KrSharedTextMeasurer();
  // Two calls must yield the same object, so callers share one measurer and must not treat the
  // pointer as their own.
  ASSERT_EQ(measurer, KrSharedTextMeasurer());
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Name);
    // 40 mm wide to force line breaks, 200 mm high so that clipping at the item's bottom cannot
    // hide ink beyond the measured height.
    TkrDrawItem item = OtTextItem(c.Text, c.Size, 40000, 200000, c.Family);
    item.WordWrap = c.Wrap;
    item.RichText = c.Rich;
    item.Align = c.Align;
    item.TextDirection = c.Dir;
    const TkrLength measured = measurer->MeasureHeight(item);
    ASSERT_GT(measured, 0);
    // Everything the text paints lies within the measured height, at the PDF scale and two screens.
    for (const double scale : {double(kKrPointsPerLength), 96.0 / 25400, 144.0 / 25400}) {
      SCOPED_TRACE(scale);
      // Device pixels per point: 96 dpi gives 96 / 72 = 1.333.
      const double k = scale * 25400.0 / 72;
      // The scale cancels out: 40000 micrometres are 113.39 pt at each of the scales. The lines
      // therefore break at the same words on paper and on screen, and one measured height can
      // serve them all.
      const double widthPt = item.Width * scale / k;
      const auto painted = KrLayoutItemText(item, widthPt, true);
      ASSERT_TRUE(painted);
      // the painted layout's height in micrometres rounds up to the measured height
      const double paintedLength = KrLayoutHeight(*painted) / kKrPointsPerLength;
      // Up to one micrometre apart is the rounding of the layout's fractional height to a whole
      // length.
      EXPECT_LE(std::abs(paintedLength - double(measured)), 1.0);
      // Two spare pixels keep ink at the edge of the item inside the image, where the ink box can
      // find it.
      const int w = int(std::ceil(item.Width * scale)) + 2, h = int(std::ceil(item.Height * scale));
      const QImage img = PaintItems({item}, scale, w, h);
      const QRect ink = OtInkBox(img, 200);
      ASSERT_FALSE(ink.isNull());
      // The extra pixel allows for the smoothed edge of the lowest glyphs.
      EXPECT_LE(ink.bottom(), std::ceil(measured * scale) + 1);
      EXPECT_GE(ink.bottom(), measured * scale * 0.5); // the text really reaches down into its height
      // Only 144 / 25400 = 0.00567 exceeds the limit; 96 / 25400 = 0.00378 does not. Each case is
      // thus saved once, under a name without the scale.
      if (scale > 0.005)
        Save(img, QStringLiteral("measure-%1.png").arg(QLatin1String(c.Name)));
    }
  }
}

TEST(ReportTextMeasure, EmptyTextMeasuresZeroAndWrappingGrowsWithNarrowerColumns)
{
  TkrQtTextMeasurer m;
  EXPECT_EQ(m.MeasureHeight(OtTextItem(QString(), 10, 50000, 10000)), 0);
  const QString text = QStringLiteral("Eins zwei drei vier fünf sechs sieben acht neun zehn elf zwölf");
  const TkrLength wide = m.MeasureHeight(OtTextItem(text, 10, 200000, 10000));
  const TkrLength narrow = m.MeasureHeight(OtTextItem(text, 10, 20000, 10000));
  // The text fits on one line at 200 mm, so more than twice that height means at least three lines
  // at 20 mm.
  EXPECT_GT(narrow, 2 * wide);
  TkrDrawItem tiny = OtTextItem(QStringLiteral("x"), 0.1, 50000, 10000); // at least 1 pt
  EXPECT_GT(m.MeasureHeight(tiny), 0);
}

TEST(ReportTextMeasure, SplitTextContracts)
{
  TkrQtTextMeasurer m;
  QString text;
  // Numbered sentences make each part of the text unique, so a piece lost or repeated at the cut
  // cannot go unnoticed.
  for (int i = 1; i <= 30; ++i)
    text += QStringLiteral("Position %1 mit Beschreibung. ").arg(i);
  TkrDrawItem item = OtTextItem(text, 10, 60000, 10000);
  const TkrLength full = m.MeasureHeight(item);
  QString first, rest;

  // the first line does not fit
  EXPECT_FALSE(m.SplitText(item, 100, first, rest));
  // After a refusal the whole text is in rest and first is empty. A caller can go on with rest
  // without looking at the reason for the refusal.
  EXPECT_TRUE(first.isEmpty());
  EXPECT_EQ(rest, text);
  // everything fits
  EXPECT_FALSE(m.SplitText(item, full, first, rest));
  EXPECT_TRUE(first.isEmpty());
  // The result is the same as for a text whose first line does not fit, so the return value alone
  // does not tell the two apart; the measured height does.
  EXPECT_EQ(rest, text);
  // half the height: a real split, nothing lost but the white space at the cut
  ASSERT_TRUE(m.SplitText(item, full / 2, first, rest));
  EXPECT_FALSE(first.isEmpty());
  EXPECT_FALSE(rest.isEmpty());
  // Both parts are compared with the original as prefix and suffix, so the split has to cut the
  // text and may not rewrite it. Only then does the trimmed comparison below account for
  // everything between them.
  EXPECT_TRUE(text.startsWith(first));
  EXPECT_TRUE(text.endsWith(rest));
  EXPECT_EQ(text.mid(first.size()).trimmed(), rest.trimmed());
  // The first part is measured afresh as an item of its own. It has to fit the height it was cut
  // for, or the part placed on the page would be clipped.
  TkrDrawItem firstItem = item;
  firstItem.Text = first;
  EXPECT_LE(m.MeasureHeight(firstItem), full / 2);
  // rich text and non-wrapping text are never split
  item.RichText = true;
  EXPECT_FALSE(m.SplitText(item, full / 2, first, rest));
  // Rich text is switched off again so that the missing word wrap is the only possible reason for
  // the next refusal.
  item.RichText = false;
  item.WordWrap = false;
  EXPECT_FALSE(m.SplitText(item, full / 2, first, rest));
}

// ---------------------------------------------------------------- rich-text reader

TEST(ReportRichText, ReaderTable)
{
  // The base supplies what the markup leaves open. The checks below rely on its 10 pt and on a
  // weight under bold.
  QTextCharFormat base;
  base.setFontFamilies(QStringList{QStringLiteral("Roboto")});
  base.setFontPointSize(10);
  base.setFontWeight(QFont::Normal);
  base.setForeground(QColor(Qt::black));
  // A QTextLayout holds a single paragraph and breaks at this character, not at a newline.
  // Paragraphs and br tags therefore have to arrive as line separators.
  const QString ls(QChar(QChar::LineSeparator));
  struct Case {
    QString Markup, Text;
  };
  // Noteworthy rows: entities are decoded once, so &amp;lt; ends as &lt; and not as a bracket; an
  // unknown or unfinished entity and an unclosed tag stay as text; an unknown tag vanishes but its
  // content stays; and no separator follows the last paragraph.
  const std::vector<Case> texts = {
      {QStringLiteral("eins <b>zwei</b> drei"), QStringLiteral("eins zwei drei")},
      {QStringLiteral("<p>eins</p><p>zwei</p>"), QStringLiteral("eins") + ls + QStringLiteral("zwei")},
      {QStringLiteral("a &amp;lt; b"), QStringLiteral("a &lt; b")},
      {QStringLiteral("&#65;&#x41;&#X41;"), QStringLiteral("AAA")},
      {QStringLiteral("&unknown; &amp"), QStringLiteral("&unknown; &amp")},
      {QStringLiteral("&nbsp;&euro;&QUOT;"), QString(QChar(0xA0)) + QChar(0x20AC) + QLatin1Char('"')},
      {QStringLiteral("eins<br/>zwei<BR>drei"), QStringLiteral("eins") + ls + QStringLiteral("zwei") + ls + QStringLiteral("drei")},
      {QStringLiteral("a\r\nb\nc"), QStringLiteral("a b c")},
      {QStringLiteral("a <b offen"), QStringLiteral("a <b offen")},
      {QStringLiteral("<unbekannt>x</unbekannt>"), QStringLiteral("x")},
  };
  for (const Case &c : texts)
    EXPECT_EQ(KrReadRichText(c.Markup, base, 1.0).Text, c.Text) << c.Markup.toStdString();

  // Looks up the format at a character position. Ranges are half open: start 5 with length 4
  // covers 5 to 8. A position outside all ranges gets an empty format, which is why plain text is
  // checked as lighter than bold and not for an exact weight.
  auto formatAt = [](const TkrRichText &ARich, int APos) {
    for (const QTextLayout::FormatRange &r : ARich.Formats)
      if (APos >= r.start && APos < r.start + r.length)
        return r.format;
    return QTextCharFormat();
  };
  // only the word inside b is bold
  const TkrRichText bold = KrReadRichText(QStringLiteral("eins <b>zwei</b> drei"), base, 1.0);
  // Positions 0, 5 and 10 are the first letters of the three words in "eins zwei drei"; the tags
  // themselves take up no positions in the text.
  EXPECT_LT(formatAt(bold, 0).fontWeight(), int(QFont::Bold));
  EXPECT_EQ(formatAt(bold, 5).fontWeight(), int(QFont::Bold));
  EXPECT_LT(formatAt(bold, 10).fontWeight(), int(QFont::Bold));
  // "</i>" closes a later "b" too
  const TkrRichText nested = KrReadRichText(QStringLiteral("<i>a<b>b</i>c</b>"), base, 1.0);
  // Position 1 is the b inside both tags, position 2 the c after the closing i. The closing b that
  // comes last finds nothing open and leaves no trace in the text.
  EXPECT_EQ(nested.Text, QStringLiteral("abc"));
  EXPECT_TRUE(formatAt(nested, 1).fontItalic());
  EXPECT_EQ(formatAt(nested, 1).fontWeight(), int(QFont::Bold));
  EXPECT_FALSE(formatAt(nested, 2).fontItalic());
  EXPECT_LT(formatAt(nested, 2).fontWeight(), int(QFont::Bold));
  // sizes with a decimal comma, colours by name and hex, faces
  const TkrRichText sized = KrReadRichText(
      QStringLiteral("<font size=\"9,5pt\" color=teal face='DejaVu Sans'>a</font><span style=\"color:#f00; font-weight: 700; "
                     "text-decoration: underline line-through; font-family: 'Roboto'\">b</span><small>c</small>"),
      base, 2.0);
  // 9.5 pt times the factor 2.0 passed to the reader. A comma not understood as a decimal sign
  // would lose the half point.
  EXPECT_DOUBLE_EQ(formatAt(sized, 0).fontPointSize(), 19.0);
  // Teal is 0, 128, 128, with full opacity in the top byte. The short form #f00 in the span
  // likewise stands for ff0000.
  EXPECT_EQ(formatAt(sized, 0).foreground().color().rgba(), 0xFF008080u);
  EXPECT_EQ(formatAt(sized, 0).fontFamilies().toStringList().value(0), QStringLiteral("DejaVu Sans"));
  EXPECT_EQ(formatAt(sized, 1).foreground().color().rgba(), 0xFFFF0000u);
  EXPECT_EQ(formatAt(sized, 1).fontWeight(), int(QFont::Bold));
  EXPECT_TRUE(formatAt(sized, 1).fontUnderline());
  EXPECT_TRUE(formatAt(sized, 1).fontStrikeOut());
  // 0.7 of the base's 10 pt. The factor 2.0 does not enter here, unlike with the explicit size
  // above: the base size is taken as it is given.
  EXPECT_DOUBLE_EQ(formatAt(sized, 2).fontPointSize(), 7.0);
}

// ---------------------------------------------------------------- graphics

TEST(ReportPainting, InvisibleRectPaintsNothingAndThinDotsStayVisible)
{
  TkrDrawItem rect;
  rect.Kind = TkrDrawKind::kdkRect;
  rect.Left = rect.Top = 1000;
  rect.Width = rect.Height = 20000;
  // Colours carry alpha in the top byte. This is red with alpha 0, so a fill that ignored alpha
  // would be plainly visible.
  rect.FillColor = 0x00FF0000; // alpha 0
  rect.StrokeColor = 0xFF000000;
  // Width 0 means no outline here, although the stroke colour is opaque black.
  rect.StrokeWidth = 0;
  EXPECT_TRUE(OtInkBox(PaintItems({rect}, kPxPerMm, 100, 100), 255).isNull());

  const QPen dotted = KrStrokePen(0xFF000000, TkrLineStyle::lsDot, 0.05);
  // A width of 0.05 is raised to 0.1, and the dots below are sized from the raised width.
  EXPECT_DOUBLE_EQ(dotted.widthF(), 0.1);
  // Flat caps matter for the pattern: any other cap would lengthen each dash by half a pen width
  // at both ends and narrow the gaps.
  EXPECT_EQ(dotted.capStyle(), Qt::FlatCap);
  EXPECT_EQ(dotted.joinStyle(), Qt::MiterJoin);
  ASSERT_EQ(dotted.dashPattern().size(), 2);
  // Qt counts dash patterns in pen widths, so the product gives the real length: a dot of 1 x 0.1
  // and a gap of 1.5 x 0.1 = 0.15.
  EXPECT_DOUBLE_EQ(dotted.dashPattern()[0] * dotted.widthF(), 0.1);
  EXPECT_DOUBLE_EQ(dotted.dashPattern()[1] * dotted.widthF(), 0.15);
  // Again in pen widths: at width 2 the dash is 8 units long, the dot 2, and each gap 3.
  EXPECT_EQ(KrStrokePen(0xFF000000, TkrLineStyle::lsDashDot, 2).dashPattern(), (QList<qreal>{4, 1.5, 1, 1.5}));
  EXPECT_EQ(KrStrokePen(0xFF000000, TkrLineStyle::lsDash, 2).dashPattern(), (QList<qreal>{4, 2}));
  EXPECT_EQ(KrStrokePen(0xFF000000, TkrLineStyle::lsSolid, 0).style(), Qt::SolidLine);
  // Qt treats a pen of width 0 as cosmetic, one pixel wide whatever the painter's scale. False
  // therefore shows that the width was raised above 0 for solid lines too.
  EXPECT_FALSE(KrStrokePen(0xFF000000, TkrLineStyle::lsSolid, 0).isCosmetic());
}

TEST(ReportPainting, PolygonsWithOnePointOrOpenAreNeverFilled)
{
  TkrDrawItem poly;
  poly.Kind = TkrDrawKind::kdkPolygon;
  poly.Left = poly.Top = 2000;
  poly.FillColor = 0xFF0000FF;
  // One point spans neither an edge nor an area, so nothing may appear even with fill, stroke and
  // Closed all set.
  poly.Points = {TkrLengthPoint::Create(0, 0)};
  poly.Closed = true;
  poly.StrokeColor = 0xFF000000;
  poly.StrokeWidth = 500;
  EXPECT_TRUE(OtInkBox(PaintItems({poly}, kPxPerMm, 100, 100), 255).isNull());
  // A right triangle with legs of 15 mm. Points are relative to the item's corner, so it reaches
  // from pixel 8 to pixel 68 in both directions.
  poly.Points = {TkrLengthPoint::Create(0, 0), TkrLengthPoint::Create(15000, 0), TkrLengthPoint::Create(0, 15000)};
  poly.Closed = false;
  // Without a stroke an open polygon has nothing left to paint, so any ink here would have to come
  // from a fill.
  poly.StrokeWidth = 0;
  EXPECT_TRUE(OtInkBox(PaintItems({poly}, kPxPerMm, 100, 100), 255).isNull());
  poly.Closed = true;
  const QImage filled = PaintItems({poly}, kPxPerMm, 100, 100);
  // Pixel (12, 12) lies 4 px inside both legs and far from the slanted edge, so it has the pure
  // fill colour without smoothing.
  EXPECT_EQ(filled.pixel(12, 12), 0xFF0000FFu);
  poly.Closed = false;
  poly.StrokeWidth = 1000;
  const QImage open = PaintItems({poly}, kPxPerMm, 100, 100);
  EXPECT_EQ(open.pixel(12, 12), 0xFFFFFFFFu); // inside: no fill
  EXPECT_LT(qRed(open.pixel(30, 8)), 60);     // the first edge is stroked
  Save(open, QStringLiteral("polygon-open.png"));
}

TEST(ReportPainting, RotatedTextTurnsCounterClockwiseAboutItsCentre)
{
  // The item reaches from 5 to 45 mm across and from 20 to 30 mm down, which puts its centre at 25
  // mm both ways. It is four times as wide as high, so a turn by 90 degrees is easy to tell.
  TkrDrawItem text = OtTextItem(QStringLiteral("MMMM"), 20, 40000, 10000);
  text.Left = 5000;
  text.Top = 20000;
  text.WordWrap = false;
  const QImage flat = PaintItems({text}, kPxPerMm, 200, 200);
  const QRect flatInk = OtInkBox(flat);
  text.Rotation = 90;
  const QImage turned = PaintItems({text}, kPxPerMm, 200, 200);
  const QRect ink = OtInkBox(turned);
  Save(turned, QStringLiteral("text-rotated-90.png"));
  ASSERT_FALSE(flatInk.isNull());
  ASSERT_FALSE(ink.isNull());
  EXPECT_GT(ink.height(), ink.width()); // now upright
  // centre (25 mm, 25 mm) = (100, 100) px; the start of the text was left of it and is now below it
  EXPECT_LT(flatInk.left(), 100);
  // The distance from the text's start to the centre must survive the turn. Were the flat ink to
  // begin at 30, that would be 70 px, and the turned ink had to reach below 166, with 4 px allowed
  // for glyph shapes.
  EXPECT_GT(ink.bottom(), 100 + (100 - flatInk.left()) - 4);
  EXPECT_LT(ink.top(), 100);
}

// A turned text item paints as if clipped to its whole turned rectangle. The reference does just
// that: the painter turned about the item's centre and clipped to its rectangle, the item's
// layout drawn at its place in points. The item shrinks step by step from ample room to cut
// glyphs, so glyphs also come to lie within a pixel of its edges. Italic overhangs and a right
// angle included.
TEST(ReportPainting, TurnedTextPaintsAsClippedToItsRectangle)
{
  // Text, size, angle in degrees, scale and slant of one sweep. The rows differ in all of these so
  // that no single angle or resolution carries the test.
  struct Fall {
    const char *Text;
    double Size, Rotation, Scale;
    bool Italic;
  };
  const Fall faelle[] = {{"KOPIE", 60, 40, 150.0 / 25400, false},
                         {"Entwurf fgjy", 24, 90, 96.0 / 25400, true},
                         {"Wasserzeichen", 30, -17.5, 150.0 / 25400, false}};
  // Count the sizes at which the edges cut glyphs and those at which they do not, so the test can
  // prove at the end that it saw both.
  int geschnitten = 0, frei = 0;
  for (const Fall &f : faelle) {
    // 41 widths from 120 down to 20 mm for each text, with the height always a quarter of the
    // width. The steps are fine enough for edges to pass through glyphs at many different places.
    for (TkrLength breite = 120000; breite >= 20000; breite -= 2500) {
      SCOPED_TRACE(testing::Message() << f.Text << " width " << breite);
      TkrDrawItem item = OtTextItem(QString::fromUtf8(f.Text), f.Size, breite, breite / 4);
      // Keeps the horizontal centre at 70 mm for every width, the middle of the 140 mm image; only
      // the upper edge stays fixed.
      item.Left = 10000 + (120000 - breite) / 2;
      item.Top = 40000;
      item.WordWrap = false;
      item.Italic = f.Italic;
      item.Align = TkrHAlign::haCenter;
      item.VAlign = TkrVAlign::vaCenter;
      item.Rotation = f.Rotation;
      // The same text about the same centre, but in a rectangle too large to cut anything. Centred
      // both ways, its glyphs land where those of the tested item would be.
      TkrDrawItem weit = item;
      weit.Width = 400000;
      weit.Height = 200000;
      weit.Left = item.Left + (item.Width - weit.Width) / 2;
      weit.Top = item.Top + (item.Height - weit.Height) / 2;
      const int px = int(140000 * f.Scale);
      const QImage ours = PaintItems({item}, f.Scale, px, px);

      QImage ref(px, px, QImage::Format_ARGB32_Premultiplied);
      ref.fill(Qt::white);
      QPainter p(&ref);
      // Left unrounded: snapping the rectangle to whole pixels would move both the centre of the
      // turn and the clipping edges.
      const QRectF r(item.Left * f.Scale, item.Top * f.Scale, item.Width * f.Scale, item.Height * f.Scale);
      // Moving to the centre, turning and moving back makes the turn go about the item's centre
      // and not the image's corner. The angle is negated because QPainter turns clockwise for
      // positive values.
      p.translate(r.center());
      p.rotate(-item.Rotation);
      p.translate(-r.center());
      p.setRenderHint(QPainter::Antialiasing, true);
      p.setRenderHint(QPainter::TextAntialiasing, true);
      // Set after the turn, so that the clip is the turned rectangle and not an upright one.
      p.setClipRect(r);
      p.setPen(QColor::fromRgba(item.TextColor));
      const double k = f.Scale * 25400.0 / 72.0;
      // The layout works in points, so the width in pixels is divided by k, the pixels per point;
      // the painter is scaled by k below to match.
      const auto layout = KrLayoutItemText(item, r.width() / k, true);
      ASSERT_TRUE(layout);
      const double h = KrLayoutHeight(*layout) * k;
      // Centres the text while it fits and starts at the top once it is higher than the item. The
      // shift is in pixels and therefore has to come before the scaling.
      p.translate(r.left(), r.height() >= h ? r.top() + (r.height() - h) / 2 : r.top());
      p.scale(k, k);
      layout->draw(&p, QPointF(0, 0));
      p.end();
      // Compares every pixel without tolerance, so smoothing along the clipped edges has to agree
      // as well.
      ASSERT_EQ(ours, ref);

      // Whether the item's edges cut anything: without them the glyphs ink other pixels.
      (PaintItems({weit}, f.Scale, px, px) == ours ? frei : geschnitten)++;
    }
  }
  // Guards against an empty proof: were all sizes cut or all uncut, equal images would say little
  // about the other case.
  EXPECT_GT(frei, 5);
  EXPECT_GT(geschnitten, 5);
}

TEST(ReportPainting, NoWrapRightAlignsInItsOwnWidthAndBottomOverflowStartsAtTheTop)
{
  // The line is far wider than its 25 mm. Plain right alignment would push its beginning out of
  // the rectangle to the left and lose the first words.
  TkrDrawItem wide = OtTextItem(QStringLiteral("Ein sehr langer Text ohne Umbruch"), 14, 25000, 10000);
  wide.Left = 5000;
  wide.Top = 5000;
  wide.WordWrap = false;
  wide.Align = TkrHAlign::haRight;
  const QImage img = PaintItems({wide}, kPxPerMm, 200, 100);
  Save(img, QStringLiteral("text-nowrap-right.png"));
  const QRect ink = OtInkBox(img);
  ASSERT_FALSE(ink.isNull());
  EXPECT_GT(ink.left(), 20); // starts inside the rectangle (20 px): not pushed out to the left
  EXPECT_LE(ink.left(), 26);
  EXPECT_LE(ink.right(), 120); // clipped at the right edge (5 mm + 25 mm = 120 px)
  // The ink has to reach almost to the clipping edge, which shows that the line is really cut
  // there and not shortened.
  EXPECT_GE(ink.right(), 117);

  // This text does wrap and needs more than its 8 mm. Aligned to the bottom, the surplus would
  // stick out above and cost the first line.
  TkrDrawItem tall = OtTextItem(QStringLiteral("eins zwei drei vier fünf sechs sieben acht neun zehn"), 14, 20000, 8000);
  tall.Left = 5000;
  tall.Top = 5000;
  tall.VAlign = TkrVAlign::vaBottom;
  const QImage over = PaintItems({tall}, kPxPerMm, 120, 120);
  Save(over, QStringLiteral("text-bottom-overflow.png"));
  const QRect overInk = OtInkBox(over);
  ASSERT_FALSE(overInk.isNull());
  TkrDrawItem top = tall;
  top.VAlign = TkrVAlign::vaTop;
  EXPECT_EQ(over, PaintItems({top}, kPxPerMm, 120, 120)); // starts at the top like vaTop
  EXPECT_GT(overInk.top(), 20);     // the first line is whole
  EXPECT_LE(overInk.bottom(), 52);  // clipped at 13 mm
}

TEST(ReportPainting, PageImagesAreAtLeastOnePixelAndRefuseHugeSizes)
{
  // A page 1 mm wide and 210 mm high: 1000 x 0.0004 = 0.4 px, which is raised to 1, while the
  // height comes to 84 px as calculated.
  TkrRenderedPage page(1000, 210000, 1);
  const QImage img = KrRenderPageImage(page, 0.0004); // 0.4 x 84 px
  EXPECT_EQ(img.width(), 1);
  EXPECT_EQ(img.height(), 84);
  EXPECT_EQ(img.format(), QImage::Format_ARGB32_Premultiplied);
  EXPECT_EQ(img.pixel(0, 0), 0xFFFFFFFFu);
  // At scale 1 each micrometre would be a pixel: about 62 billion pixels at 4 bytes each. The size
  // has to be refused before memory is requested.
  TkrRenderedPage huge(210000, 297000, 1);
  try {
    KrRenderPageImage(huge, 1.0);
    // Reached only if no exception came; without it a missing refusal would pass unnoticed.
    FAIL() << "no error";
  } catch (const EkrError &e) {
    EXPECT_EQ(e.Message(), QStringLiteral("Seitenbild zu groß (210000 × 297000 Pixel)."));
  }
}

// Pages rendered one after another through one kept image must come out byte for byte as each
// rendered alone: a dark, busy page followed by a nearly empty one would show any pixel the clear
// missed. A page the caller still holds keeps its pixels when the next one is rendered.
TEST(ReportPainting, KeptPageImageGivesEveryPageTheBytesOfAFreshOne)
{
  const double scale = 150.0 / 25400;
  TkrRenderedPage busy(100000, 140000, 1);
  TkrDrawItem dark;
  // An opaque dark block over the upper half, where the quiet page has nothing, so leftovers would
  // stand out against white.
  dark.Kind = TkrDrawKind::kdkRect;
  dark.Left = 0;
  dark.Top = 0;
  dark.Width = 100000;
  dark.Height = 70000;
  dark.FillColor = 0xFF102030;
  busy.Add(dark);
  TkrDrawItem watermark = OtTextItem(QStringLiteral("ENTWURF ENTWURF"), 40, 90000, 20000);
  watermark.Left = 5000;
  watermark.Top = 80000;
  watermark.Rotation = 30;
  // Alpha 0x80 blends with what lies underneath. Painting on pixels of an earlier page would give
  // other colours than painting on white.
  watermark.TextColor = 0x80C00000;
  busy.Add(watermark);
  TkrDrawItem image = ImageItem(PngOf(30, 20, QColor(0, 160, 0)), TkrImageMode::imStretch, 30000);
  image.Left = 60000;
  image.Top = 100000;
  busy.Add(image);
  TkrRenderedPage quiet(100000, 140000, 2);
  TkrDrawItem footer = OtTextItem(QStringLiteral("Seite 2 von 3"), 9, 40000, 5000);
  footer.Left = 55000;
  footer.Top = 130000;
  quiet.Add(footer);
  TkrRenderedPage landscape(140000, 100000, 3); // another size: the kept image is replaced
  TkrDrawItem heading = OtTextItem(QStringLiteral("Kreuztabelle Umsatz je Monat"), 14, 120000, 10000);
  heading.Left = heading.Top = 10000;
  landscape.Add(heading);

  // Makes a deep copy of the pixels, so the bytes stay comparable after the image's memory has
  // been painted over. constBits is used because bits would detach a shared image first.
  auto bytes = [](const QImage &AImage) {
    return QByteArray(reinterpret_cast<const char *>(AImage.constBits()), qsizetype(AImage.sizeInBytes()));
  };
  const QByteArray busyAlone = bytes(KrRenderPageImage(busy, scale));
  const QByteArray quietAlone = bytes(KrRenderPageImage(quiet, scale));
  // If both pages looked the same, the comparisons below could not tell a page from the remains of
  // its predecessor.
  ASSERT_NE(busyAlone, quietAlone);

  TkrPageImageRenderer renderer;
  // The order contains busy before quiet and the reverse, the same page twice in a row, and a
  // change of size in both directions.
  const TkrRenderedPage *sequence[] = {&busy, &quiet, &landscape, &quiet, &busy, &busy, &quiet};
  const uchar *previousBits = nullptr;
  // A default QSize is invalid and matches no image, so the first round skips the comparison of
  // addresses.
  QSize previousSize;
  for (size_t i = 0; i < std::size(sequence); ++i) {
    SCOPED_TRACE(testing::Message() << "page " << i);
    // This handle ends with each round. The renderer is then the sole owner of the pixels again
    // and can reuse them, which the address check depends on.
    const QImage kept = renderer.Render(*sequence[i], scale);
    const QImage alone = KrRenderPageImage(*sequence[i], scale);
    ASSERT_EQ(kept.size(), alone.size());
    EXPECT_EQ(kept.format(), QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(bytes(kept), bytes(alone));
    // the same size in a row paints into the same memory: the point of keeping it
    if (kept.size() == previousSize) {
      // Applies in rounds 1, 4, 5 and 6, where the size equals that of the round before. The old
      // address is only compared, not read through.
      EXPECT_EQ(kept.constBits(), previousBits);
    }
    previousBits = kept.constBits();
    previousSize = kept.size();
  }

  // Unlike in the loop, this image is still alive when the next page is rendered, so the renderer
  // may not paint into its memory.
  const QImage held = renderer.Render(busy, scale);
  const QImage next = renderer.Render(quiet, scale);
  EXPECT_EQ(bytes(held), busyAlone);
  EXPECT_EQ(bytes(next), quietAlone);
  // Reuse has to work again after a page was held back, and again without remains of the quiet
  // page.
  EXPECT_EQ(bytes(renderer.Render(busy, scale)), busyAlone);
}

TEST(ReportPainting, ImagesByModeAndTransparency)
{
  const double scale = 96.0 / 25400; // 96 dpi: an image pixel is a screen pixel in imCenter
  const QByteArray red = PngOf(10, 10, QColor(255, 0, 0));
  const QImage centred = PaintItems({ImageItem(red, TkrImageMode::imCenter, 25400)}, scale, 96, 96);
  // The item is one inch, 96 px, and the picture 10 px: (96 - 10) / 2 = 43 px remain on each side.
  EXPECT_EQ(OtInkBox(centred, 250), QRect(43, 43, 10, 10));
  // A 20 x 10 picture grows by 96 / 20 = 4.8 to 96 x 48 and is centred, leaving 24 px above and
  // below.
  const QImage fit = PaintItems({ImageItem(PngOf(20, 10, QColor(0, 0, 255)), TkrImageMode::imFit, 25400)}, scale, 96, 96);
  const QRect fitInk = OtInkBox(fit, 250);
  EXPECT_NEAR(fitInk.width(), 96, 1);
  EXPECT_NEAR(fitInk.height(), 48, 1);
  EXPECT_NEAR(fitInk.top(), 24, 1);
  TkrDrawItem faded = ImageItem(red, TkrImageMode::imStretch, 25400);
  // Half red over white leaves red at 255 and brings green to 255 x 0.5, about 128. Green
  // therefore shows the transparency and red does not.
  faded.Transparency = 0.5;
  const QImage half = PaintItems({faded}, scale, 96, 96);
  EXPECT_NEAR(qGreen(half.pixel(48, 48)), 128, 3);
  EXPECT_EQ(qRed(half.pixel(48, 48)), 255);
  // The PNG signature is right but no picture follows. Undecodable data leaves the place empty and
  // does not stop the painting.
  const QImage garbage = PaintItems({ImageItem(QByteArray("\x89PNG\r\n\x1a\nbroken"), TkrImageMode::imStretch, 25400)}, scale, 96, 96);
  EXPECT_TRUE(OtInkBox(garbage, 255).isNull());
  Save(fit, QStringLiteral("image-fit.png"));
}

TEST(ReportPainting, SvgImagesDrawButNeverReadLocalFiles)
{
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString png = dir.filePath(QStringLiteral("secret.png"));
  QImage black(50, 50, QImage::Format_RGB32);
  // Black, and really saved as a readable file: were it loaded, the right half of the drawing
  // would be full of ink.
  black.fill(Qt::black);
  ASSERT_TRUE(black.save(png));
  const double scale = 96.0 / 25400;
  // Green on the left half, two references to the file on the right: one through xlink:href with a
  // bare path in a self-closing tag, one through href with a file URL and a closing tag. arg
  // replaces both places with the same path.
  const QByteArray svg = QStringLiteral(
                             "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" viewBox=\"0 0 100 100\">"
                             "<rect x=\"0\" y=\"0\" width=\"50\" height=\"100\" fill=\"#00ff00\"/>"
                             "<image x=\"50\" y=\"0\" width=\"50\" height=\"100\" xlink:href=\"%1\"/>"
                             "<image x=\"50\" y=\"0\" width=\"50\" height=\"100\" href=\"file://%1\"></image></svg>")
                             .arg(png)
                             .toUtf8();
  const QImage img = PaintItems({ImageItem(svg, TkrImageMode::imStretch, 25400)}, scale, 96, 96);
  Save(img, QStringLiteral("svg-guarded.png"));
  EXPECT_EQ(img.pixel(20, 48), 0xFF00FF00u);      // the vector part is there
  // The halves meet at pixel 48; the inspected part begins at 52 so that smoothed green at the
  // border is not taken for ink.
  EXPECT_TRUE(OtInkBox(img.copy(52, 0, 44, 96), 200).isNull()); // the local file is not
  // a DTD with entities is refused as a whole
  const QByteArray entity = "<?xml version=\"1.0\"?><!DOCTYPE svg [<!ENTITY x \"y\">]><svg xmlns=\"http://www.w3.org/2000/svg\" "
                            "viewBox=\"0 0 10 10\"><rect width=\"10\" height=\"10\"/></svg>";
  // A rect without a fill is black in SVG and covers the whole drawing here, so the check would
  // notice if any of it were painted.
  EXPECT_TRUE(OtInkBox(PaintItems({ImageItem(entity, TkrImageMode::imStretch, 25400)}, scale, 96, 96), 250).isNull());
}

TEST(ReportPainting, OnlyHarmlessLinkSchemesPass)
{
  // Web, mail and telephone links pass, and so does a jump within the document, provided a name
  // follows the # sign.
  for (const char *ok : {"https://example.org/a?b=c", "http://x.de", "mailto:info@example.org", "tel:+49301234", "#kapitel_2"})
    EXPECT_TRUE(KrIsSafeLink(QString::fromLatin1(ok))) << ok;
  // Upper case in the scheme makes no difference, and a lone #, an empty string and a path without
  // a scheme are turned down too.
  for (const char *bad : {"javascript:alert(1)", "JavaScript:alert(1)", "file:///etc/passwd", "launch:calc", "#", "", "data:text/html,x", "/relative"})
    EXPECT_FALSE(KrIsSafeLink(QString::fromLatin1(bad))) << bad;
}
