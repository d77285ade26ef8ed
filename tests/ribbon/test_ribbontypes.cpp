// The ribbon's shared types and text routines: clamping, the width estimate, both caches with
// their limits, measuring through a fixed measurer, and drawing into real images.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "platform/fonts/FontAliases.h"
#include "ribbon/FixedMeasurer.h"
#include "ribbon/kivRibbon.Ribbon.h"
#include "ribbon/kivRibbon.Types.h"

using namespace kivRibbon;

namespace {

// Runs the text routines through a replaceable text measurer and reads the results back as widths,
// cache counts and painted pixels. The measurer and both caches are shared by the whole process,
// so a test first installs its measurer, and its absolute counts need caches that start empty.
// This fixture plugs in a counting measurer with simple arithmetic, so a cache hit shows up as an
// unchanged Calls. The RealFont tests restore the default measurer instead and judge real glyphs
// within loose bounds, because the installed faces decide the exact pixels.
class RibbonTypes : public ::testing::Test {
protected:
  // The measurer keeps a pointer to Calls, so it must be replaced before the fixture object goes
  // away.
  void SetUp() override { SetRibbonTextMeasurer(std::make_unique<TFixedMeasurer>(&Calls)); }
  // Drops the measurer that points into this fixture and brings back the default one for whatever
  // runs next.
  void TearDown() override { ResetRibbonTextMeasurer(); }
  // Goes up by one per real measurement, of a width or of a height; a value served from the cache
  // leaves it alone.
  int Calls = 0;
};

// Ink bounds of everything not white.
QRect Ink(const QImage &AImage)
{
  // Starts as a null rectangle, and uniting with a null rectangle yields the other one, so the
  // first ink pixel sets the bounds.
  QRect r;
  for (int y = 0; y < AImage.height(); ++y)
    for (int x = 0; x < AImage.width(); ++x)
      if (AImage.pixel(x, y) != qRgb(255, 255, 255))
        r |= QRect(x, y, 1, 1);
  // Still null for a blank image, which callers test with isNull(). right() and bottom() of a
  // QRect name the last ink pixel itself, not the one after it.
  return r;
}

QImage White(int AWidth, int AHeight)
{
  // RGB32 has no alpha of its own and reads back as opaque, so comparing pixel() with qRgb() is
  // exact.
  QImage img(AWidth, AHeight, QImage::Format_RGB32);
  // A new QImage holds undefined pixels; without the fill, Ink would report garbage.
  img.fill(Qt::white);
  return img;
}

} // namespace

TEST(RibbonTypesPlain, ClampAndPresentationMode)
{
  struct Fall {
    float Wert, Min, Max, Erwartet;
  };
  // The third row has its limits reversed: 5 with Min 10 and Max 2 must give 10, so the lower
  // limit is applied last and wins.
  for (const Fall &f : {Fall{250, 76, 200, 200}, Fall{10, 76, 200, 76}, Fall{5, 10, 2, 10}, Fall{120, 76, 200, 120},
                        Fall{-3, -5, -1, -3}})
    EXPECT_FLOAT_EQ(ClampRibbonValue(f.Wert, f.Min, f.Max), f.Erwartet) << f.Wert << " " << f.Min << " " << f.Max;

  // Auto resolves to classic; the two explicit modes come back unchanged.
  EXPECT_EQ(ResolvePresentationMode(TKivRibbonPresentationMode::rpmAuto), TKivRibbonPresentationMode::rpmClassic);
  EXPECT_EQ(ResolvePresentationMode(TKivRibbonPresentationMode::rpmClassic), TKivRibbonPresentationMode::rpmClassic);
  EXPECT_EQ(ResolvePresentationMode(TKivRibbonPresentationMode::rpmMacToolbar),
            TKivRibbonPresentationMode::rpmMacToolbar);
}

TEST(RibbonTypesPlain, StoredOrdinalsAndSets)
{
  // Stored properties hold these bytes.
  static_assert(sizeof(TKivRibbonButtonLayout) == 1 && sizeof(TKivRibbonPresentationMode) == 1 &&
                sizeof(TKivRibbonStyle) == 1 && sizeof(TKivRibbonWindowButtons) == 1);
  // Inserting or reordering enumerators would change what an already stored byte means, so the
  // ordinals are pinned here.
  EXPECT_EQ(int(TKivRibbonButtonLayout::blLarge), 1);
  EXPECT_EQ(int(TKivRibbonButtonWidthMode::bwmManual), 1);
  EXPECT_EQ(int(TKivRibbonPresentationMode::rpmMacToolbar), 2);
  EXPECT_EQ(int(TKivRibbonMacTheme::rmtDark), 2);
  EXPECT_EQ(int(TKivRibbonStyle::krsStyle2026Pink), 4);
  EXPECT_EQ(int(TKivRibbonWindowButton::rwbClose), 3);

  // A member sets the bit of its ordinal: 14 = 2 + 4 + 8, bits 1 to 3. rwbNone is bit 0 and stays
  // out.
  EXPECT_EQ(kDefaultRibbonWindowButtons.ToByte(), 14);
  TKivRibbonWindowButtons b = TKivRibbonWindowButtons::FromByte(14);
  EXPECT_EQ(b, kDefaultRibbonWindowButtons);
  EXPECT_FALSE(b.Contains(TKivRibbonWindowButton::rwbNone));
  b.Exclude(TKivRibbonWindowButton::rwbMaximize);
  // 14 - 4 = 10: only the bit of rwbMaximize is gone.
  EXPECT_EQ(b.ToByte(), 10);
  EXPECT_FALSE(b.Contains(TKivRibbonWindowButton::rwbMaximize));

  QFont f;
  ApplyFontStyles(f, {TKivFontStyle::fsBold, TKivFontStyle::fsUnderline});
  EXPECT_TRUE(f.bold());
  EXPECT_FALSE(f.italic());
  // 5 = 1 + 4, so bold and underline come back from the QFont as bits 0 and 2.
  EXPECT_EQ(FontStylesOf(f).ToByte(), 5);
}

TEST(RibbonTypesPlain, EstimateTable)
{
  const TKivFontStyles fett{TKivFontStyle::fsBold};
  struct Fall {
    QString Text;
    TKivFontStyles Stil;
    float Groesse, Delta, Min, Erwartet;
  };
  // The size is settled before the width: a given size, otherwise 12 + Delta, is raised to at
  // least 8 and at least Min. With size 10 and Min 16, "ab" is therefore computed at 16: 2 x 16 x
  // 0.56 = 17.92.
  for (const Fall &f : {
           Fall{"File", {}, 0, 0, 0, 26.88f},                        // 4 x 12 x 0.56
           Fall{"Neue Zeit", fett, 0, 0, 0, 66.24f},                 // (9 x 0.56 + 0.3 + 0.18) x 12
           Fall{"ab", {}, 4, 0, 0, 2 * 8 * 0.56f},                   // a size of 4 is raised to 8
           Fall{"ab", {}, 0, -6, 0, 2 * 8 * 0.56f},                  // 12 - 6 is raised to 8 as well
           Fall{"ab", {}, 0, 2, 0, 2 * 14 * 0.56f},                  // 12 + delta
           Fall{"ab", {}, 10, 0, 16, 2 * 16 * 0.56f},                // the minimum wins
           Fall{"", fett, 0, 0, 0, 0.18f * 12},                      // empty text: only the bold share
       })
    EXPECT_NEAR(EstimateRibbonTextWidth(f.Text, f.Stil, f.Groesse, f.Delta, f.Min), f.Erwartet, 1e-4) << f.Text.toStdString();
}

TEST_F(RibbonTypes, MeasureAddsOneAndCachesPerStyleAndSize)
{
  // "File" at the measurer's 12 pixels: 4 x 6 + 1.
  EXPECT_FLOAT_EQ(MeasureRibbonTextWidth("File", {}, 0, 0, 0), 25);
  EXPECT_EQ(Calls, 1);
  EXPECT_FLOAT_EQ(MeasureRibbonTextWidth("File", {}, 0, 0, 0), 25);
  EXPECT_EQ(Calls, 1) << "second call must come from the cache";
  // Two equal requests share one entry.
  EXPECT_EQ(RibbonMetricCacheCount(), 1);

  // The measurer advances 7 instead of 6 for bold at 12 pixels, so a key without the style would
  // wrongly return 25 here.
  EXPECT_FLOAT_EQ(MeasureRibbonTextWidth("File", {TKivFontStyle::fsBold}, 0, 0, 0), 4 * 7 + 1);
  EXPECT_FLOAT_EQ(MeasureRibbonTextWidth("File", {}, 0, 4, 0), 4 * 8 + 1);   // 12 + 4
  EXPECT_FLOAT_EQ(MeasureRibbonTextWidth("File", {}, 20, 4, 0), 4 * 10 + 1); // FontSize wins over delta
  // 12 - 4 = 8 is raised to 10, where a character advances 5: 4 x 5 + 1 = 21.
  EXPECT_FLOAT_EQ(MeasureRibbonTextWidth("File", {}, 0, -4, 10), 4 * 5 + 1); // at least MinSize
  // Five different combinations of style and final size, so five entries and five measurements.
  EXPECT_EQ(RibbonMetricCacheCount(), 5);
  EXPECT_EQ(Calls, 5);

  // Empty text returns 0 without asking the measurer and without the extra pixel.
  EXPECT_FLOAT_EQ(MeasureRibbonTextWidth("", {}, 0, 0, 0), 0);
  EXPECT_EQ(Calls, 5);
}

TEST_F(RibbonTypes, NothingMeasuredOrNoMeasurerGivesTheEstimate)
{
  // Replaces the fixture's measurer with one that delivers no width but still counts into Calls,
  // which is 0 up to here.
  SetRibbonTextMeasurer(std::make_unique<TFixedMeasurer>(&Calls, 0.0f));
  // The estimate 4 x 12 x 0.56 comes back without the extra pixel. The raw width has to be tested
  // before 1 is added, or a raw 0 would pass as a width of 1.
  EXPECT_NEAR(MeasureRibbonTextWidth("File", {}, 0, 0, 0), 26.88f, 1e-4);
  EXPECT_NEAR(MeasureRibbonTextWidth("File", {}, 0, 0, 0), 26.88f, 1e-4);
  EXPECT_EQ(Calls, 2) << "nothing measured, nothing cached: asked again";
  EXPECT_EQ(RibbonMetricCacheCount(), 0);

  // A negative width must be treated like a missing one and lead to the estimate.
  class TNegative final : public TKivRibbonTextMeasurer {
  public:
    QFont Font() const override { return QFont(); }
    float TextWidth(const QFont &, const QString &) const override { return -1; }
    float TextHeight(const QFont &, const QString &) const override { return 0; }
  };
  SetRibbonTextMeasurer(std::make_unique<TNegative>());
  EXPECT_NEAR(MeasureRibbonTextWidth("File", {}, 0, 0, 0), 26.88f, 1e-4);
  EXPECT_EQ(RibbonMetricCacheCount(), 0) << "a width of 0 or less is not cached";

  // Null means no measurer at all, unlike ResetRibbonTextMeasurer, which brings back the default.
  // Width requests then go straight to the estimate.
  SetRibbonTextMeasurer(nullptr);
  EXPECT_EQ(RibbonTextMeasurer(), nullptr);
  EXPECT_NEAR(MeasureRibbonTextWidth("Neue Zeit", {TKivFontStyle::fsBold}, 0, 0, 0), 66.24f, 1e-4);
}

TEST_F(RibbonTypes, MetricCacheIsDroppedWholeAtItsLimit)
{
  float v = 0;
  EXPECT_FALSE(TryGetRibbonMetric("x", v));
  // Fills the cache to exactly 20000 different keys, which must all still fit.
  for (int i = 0; i < 20000; ++i)
    StoreRibbonMetric(QString::number(i), float(i));
  EXPECT_EQ(RibbonMetricCacheCount(), 20000);
  ASSERT_TRUE(TryGetRibbonMetric("19999", v));
  EXPECT_FLOAT_EQ(v, 19999);
  // The 20001st key empties the cache first and is stored afterwards, so one entry is left and the
  // old key "0" is no longer found.
  StoreRibbonMetric("neu", 3);
  EXPECT_EQ(RibbonMetricCacheCount(), 1);
  EXPECT_FALSE(TryGetRibbonMetric("0", v));
  StoreRibbonMetric("neu", 4);  // replaced, not added
  ASSERT_TRUE(TryGetRibbonMetric("neu", v));
  EXPECT_FLOAT_EQ(v, 4);
  EXPECT_EQ(RibbonMetricCacheCount(), 1);
}

TEST_F(RibbonTypes, CanvasWidthAndHeight)
{
  // A null painter gives 0 for both, even for the height of an empty text, which is measured when
  // there is a painter.
  EXPECT_EQ(RibbonTextWidth(nullptr, "File"), 0);
  EXPECT_EQ(RibbonTextHeight(nullptr, ""), 0);

  QImage img = White(50, 50);
  QPainter p(&img);
  QFont f(QStringLiteral("Fixed Test"));
  // At 20 pixels the fixed measurer advances 10 per character and takes 25 per line.
  f.setPixelSize(20);
  p.setFont(f);
  EXPECT_EQ(RibbonTextWidth(&p, ""), 0);
  EXPECT_EQ(Calls, 0);
  // 3 x 10 = 30: the painter variant does not add the pixel that MeasureRibbonTextWidth adds.
  EXPECT_FLOAT_EQ(RibbonTextWidth(&p, "Neu"), 30);
  EXPECT_FLOAT_EQ(RibbonTextHeight(&p, ""), 25) << "an empty text's height is measured";
  EXPECT_FLOAT_EQ(RibbonTextHeight(&p, "a\nb"), 50);
  EXPECT_FLOAT_EQ(RibbonTextWidth(&p, "Neu"), 30);
  // One width and two heights were measured; the empty width and the repeated "Neu" cost nothing.
  EXPECT_EQ(Calls, 3);
  // Widths and heights are kept in the same cache and count together.
  EXPECT_EQ(RibbonMetricCacheCount(), 3);

  // Another size or style is another key.
  f.setBold(true);
  // The painter holds its own copy of the font, so a change to f has no effect until it is set
  // again.
  p.setFont(f);
  // Bold adds 1 per character: 3 x 11 = 33, and at 10 pixels 3 x 6 = 18.
  EXPECT_FLOAT_EQ(RibbonTextWidth(&p, "Neu"), 33);
  f.setPixelSize(10);
  p.setFont(f);
  EXPECT_FLOAT_EQ(RibbonTextWidth(&p, "Neu"), 18);
  EXPECT_EQ(RibbonMetricCacheCount(), 5);
}

TEST(RibbonTypesRealFont, DefaultMeasurerMeasuresTheUiFace)
{
  ResetRibbonTextMeasurer();
  ASSERT_NE(RibbonTextMeasurer(), nullptr);
  EXPECT_EQ(RibbonTextMeasurer()->Font().family(), DefaultUiFontFamily());
  const float w = MeasureRibbonTextWidth("File", {}, 0, 0, 0);
  // Wide limits around the 26.88 of the estimate, since the real face varies with the platform.
  EXPECT_GT(w, 12);
  EXPECT_LT(w, 40);
  // Bold may be exactly as wide as regular; the 0.01 only absorbs rounding.
  EXPECT_GT(MeasureRibbonTextWidth("File", {TKivFontStyle::fsBold}, 0, 0, 0), w - 0.01f);
  // Twice the default size of 12 should nearly double the width; 1.6 leaves room for hinting and
  // for the constant extra pixel.
  EXPECT_GT(MeasureRibbonTextWidth("File", {}, 24, 0, 0), 1.6f * w);
}

TEST(RibbonTypesRealFont, DrawNothingForEmptyInput)
{
  ResetRibbonTextMeasurer();
  QImage img = White(80, 40);
  {
    // The inner block ends the painter before the image is read.
    QPainter p(&img);
    p.setFont(AliasedFont("Segoe UI", 14));
    p.setPen(Qt::black);
    // One reason to draw nothing per call: no painter, no text, no width, a negative height.
    DrawRibbonText(nullptr, QRectF(0, 0, 80, 40), "Neu", false, 1, {}, TKivTextAlign::Center, TKivTextAlign::Center);
    DrawRibbonText(&p, QRectF(0, 0, 80, 40), "", false, 1, {}, TKivTextAlign::Center, TKivTextAlign::Center);
    DrawRibbonText(&p, QRectF(0, 0, 0, 40), "Neu", false, 1, {}, TKivTextAlign::Center, TKivTextAlign::Center);
    DrawRibbonText(&p, QRectF(0, 0, 80, -1), "Neu", true, 1, {}, TKivTextAlign::Center, TKivTextAlign::Center);
  }
  EXPECT_TRUE(Ink(img).isNull());
  // The calls must return before a layout is built, or useless entries would take up the cache.
  EXPECT_EQ(RibbonTextLayoutCacheCount(), 0);
}

TEST(RibbonTypesRealFont, SingleLineIsPlacedByAlignmentAndClipped)
{
  ResetRibbonTextMeasurer();
  // Spans x 40 to 160 and y 10 to 40; the gaps below are measured against these edges.
  const QRectF rect(40, 10, 120, 30);
  struct Fall {
    TKivTextAlign Align;
    int LinksMin, LinksMax;  // left ink edge relative to the rectangle
  };
  QRect mitte;
  for (const Fall &f : {Fall{TKivTextAlign::Leading, 0, 3}, Fall{TKivTextAlign::Center, 10, 110},
                        Fall{TKivTextAlign::Trailing, 20, 120}}) {
    QImage img = White(200, 50);
    {
      QPainter p(&img);
      p.setFont(AliasedFont("Segoe UI", 14));
      p.setPen(Qt::black);
      DrawRibbonText(&p, rect, "Neu", false, 1, {}, f.Align, TKivTextAlign::Center);
    }
    const QRect ink = Ink(img);
    ASSERT_FALSE(ink.isNull());
    EXPECT_TRUE(rect.toAlignedRect().contains(ink));
    EXPECT_GE(ink.left() - 40, f.LinksMin);
    EXPECT_LE(ink.left() - 40, f.LinksMax);
    if (f.Align == TKivTextAlign::Center) {
      // The -1 turns the last ink pixel into an edge. Ink from 85 to 114 would leave 45 on the
      // left and 160 - 114 - 1 = 45 on the right.
      EXPECT_NEAR(ink.left() - 40, 160 - ink.right() - 1, 3);
      // Looser than the horizontal check, because the line is centred with its descent and "Neu"
      // has no ink there.
      EXPECT_NEAR(ink.top() - 10, 40 - ink.bottom() - 1, 5);
    }
    if (f.Align == TKivTextAlign::Trailing) {
      EXPECT_GE(ink.right(), 155);
    }
  }
  // Every single-line call used one layout, whatever the alignment.
  EXPECT_EQ(RibbonTextLayoutCacheCount(), 1);

  // A text wider than its rectangle leaves no ink outside it.
  QImage img = White(200, 50);
  {
    QPainter p(&img);
    p.setFont(AliasedFont("Segoe UI", 14));
    p.setPen(Qt::black);
    DrawRibbonText(&p, QRectF(20, 5, 60, 30), "Ein sehr langer Text ohne Umbruch", false, 1, {},
                   TKivTextAlign::Leading, TKivTextAlign::Leading);
  }
  const QRect ink = Ink(img);
  ASSERT_FALSE(ink.isNull());
  EXPECT_TRUE(QRect(20, 5, 60, 30).contains(ink));
  // Ink close to the right edge at 80 shows that the text was cut there, not left out or shrunk.
  EXPECT_GE(ink.right(), 75);
}

TEST(RibbonTypesRealFont, WrappingLayoutsPerRectangleSizeAndColour)
{
  ResetRibbonTextMeasurer();
  auto zeichne = [](const QRectF &ARect, QColor AColor) {
    QImage img = White(200, 120);
    QPainter p(&img);
    p.setFont(AliasedFont("Segoe UI", 14));
    p.setPen(AColor);
    DrawRibbonText(&p, ARect, "Neue Rechnung anlegen", true, 1, {}, TKivTextAlign::Leading, TKivTextAlign::Leading);
    // The painter was created after the image and would outlive the return expression, so it has
    // to let go of the image first.
    p.end();
    return img;
  };
  const QImage eng = zeichne(QRectF(10, 10, 70, 100), Qt::black);
  EXPECT_EQ(RibbonTextLayoutCacheCount(), 1);
  // Only the size of the rectangle belongs to the key, so a moved text reuses its layout.
  zeichne(QRectF(30, 0, 70, 100), Qt::black);  // same size, other place
  EXPECT_EQ(RibbonTextLayoutCacheCount(), 1);
  const QImage breit = zeichne(QRectF(10, 10, 180, 100), Qt::black);
  EXPECT_EQ(RibbonTextLayoutCacheCount(), 2);
  // The colour is part of the key; otherwise the red call would get the black layout.
  const QImage rot = zeichne(QRectF(10, 10, 180, 100), QColor(255, 0, 0));
  EXPECT_EQ(RibbonTextLayoutCacheCount(), 3);

  // Narrow: three lines; wide: one.
  EXPECT_GT(Ink(eng).height(), 2.5 * Ink(breit).height());
  // The narrow rectangle ends at 10 + 70 = 80.
  EXPECT_LE(Ink(eng).right(), 80);
  EXPECT_EQ(Ink(breit).top(), Ink(rot).top());
  bool rotGefunden = false;
  // The break leaves only the inner loop; the flag in this condition stops the outer one. One pure
  // red pixel is enough, as smoothed edges are mixed with white.
  for (int y = 0; y < rot.height() && !rotGefunden; ++y)
    for (int x = 0; x < rot.width(); ++x)
      if (rot.pixel(x, y) == qRgb(255, 0, 0)) {
        rotGefunden = true;
        break;
      }
  EXPECT_TRUE(rotGefunden) << "the pen colour is the text colour";

  // Empties both caches, not only the layouts.
  FinalizeKivRibbonTypes();
  EXPECT_EQ(RibbonTextLayoutCacheCount(), 0);
  EXPECT_EQ(RibbonMetricCacheCount(), 0);
}

TEST(RibbonTypesRealFont, LayoutCacheIsDroppedWholeAtItsLimit)
{
  ResetRibbonTextMeasurer();
  QImage img = White(40, 20);
  QPainter p(&img);
  p.setFont(AliasedFont("Segoe UI", 10));
  // Rectangle, font and alignment stay the same, so the text alone makes 4000 different layouts.
  for (int i = 0; i < 4000; ++i)
    DrawRibbonText(&p, QRectF(0, 0, 40, 20), QString::number(i), false, 1, {}, TKivTextAlign::Leading,
                   TKivTextAlign::Leading);
  EXPECT_EQ(RibbonTextLayoutCacheCount(), 4000);
  DrawRibbonText(&p, QRectF(0, 0, 40, 20), "1", false, 1, {}, TKivTextAlign::Leading, TKivTextAlign::Leading);
  EXPECT_EQ(RibbonTextLayoutCacheCount(), 4000) << "a hit adds nothing";
  // The 4001st layout drops all the others and remains alone, the same rule as in the metric
  // cache.
  DrawRibbonText(&p, QRectF(0, 0, 40, 20), "neu", false, 1, {}, TKivTextAlign::Leading, TKivTextAlign::Leading);
  EXPECT_EQ(RibbonTextLayoutCacheCount(), 1);
}
