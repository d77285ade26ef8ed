// Markup that paints far from the box it belongs to still shows when only it is in view: a placed
// box at the top of the page whose child a transform moves 700 units down, the same one level
// deeper inside a tall placed box (the inner box is out of view, its child is not), and a table
// cell's markup moved down the same way. The page is scrolled so that the boxes lie far above the
// visible area; the moved child must show from layer bitmaps, painted directly (as an editable
// viewport paints) and without a plan. And a box whose effect applies to boxes that are items of
// their own (a translucent flex box's children in nested markup) paints them through it.
#include "viewer_paint_fixtures.h"
#include "viewer_paint_test_util.h"

using namespace kivViewerPaintTest;
using kivViewerLifecycleTest::TViewerFixture;

namespace {

class ViewerLayerReach : public TViewerFixture {};

constexpr int KReachWidth = 240, KReachHeight = 160;
constexpr float KReachScroll = 640;

QString ReachFixtureBody(const char *AName)
{
  for (const TPaintFixture &f : PaintFixtures())
    if (QString::fromLatin1(f.Name) == QString::fromLatin1(AName))
      return f.Body;
  return QString();
}

std::unique_ptr<THtmlViewerViewport> LoadReachPage(const QString &ABody)
{
  auto v = std::make_unique<THtmlViewerViewport>(nullptr);
  v->SetPadding(THtmlViewerPadding{0, 0, 0, 0});
  v->resize(KReachWidth, KReachHeight);
  v->show();
  v->SetCaptureSnapshotMode(true);
  v->LoadHtml(PaintFixturePage(ABody));
  for (int i = 0; i < 3; ++i)
    QCoreApplication::processEvents();
  TPaintAccess::SetCapture(*v, false);
  return v;
}

TEST_F(ViewerLayerReach, MarkupMovedFarFromItsOffscreenBoxIsPainted)
{
  const QString moved =
      QStringLiteral("<div style=\"width:60px;height:30px;background:#ff0000;transform:translate(0,700px)\"></div>");
  const QString spacer = QStringLiteral("<div style=\"height:1400px\"></div>");
  struct TCase {
    const char *Name;
    QString Body;
    QPoint Red;  // where the moved child shows in the scrolled view
  };
  const TCase cases[] = {
      {"placed box",
       QStringLiteral("<div style=\"position:absolute;left:20px;top:0;width:100px;height:40px;background:#e0e0e0\">") +
           moved + QStringLiteral("</div>") + spacer,
       {50, 75}},
      {"inside a box inside a tall placed box",
       QStringLiteral("<div style=\"position:absolute;left:20px;top:0;width:200px;height:900px\">"
                      "<div style=\"width:100px;height:40px;background:#0000ff;transform:translate(1px,0)\">") +
           moved + QStringLiteral("</div></div>") + spacer,
       {50, 75}},
      {"table cell",
       QStringLiteral("<table width=\"160\" cellspacing=\"0\" cellpadding=\"0\" border=\"0\" style=\"background:#e0e0e0\">"
                      "<tr><td style=\"vertical-align:top\">") +
           moved + QStringLiteral("</td></tr></table>") + spacer,
       {30, 75}},
  };
  for (const TCase &c : cases)
    for (const char *mode : {"from bitmaps", "directly", "without a plan"}) {
      SCOPED_TRACE(testing::Message() << c.Name << " " << mode);
      auto v = LoadReachPage(c.Body);
      TPaintAccess::SetEditable(*v, QLatin1String(mode) == QLatin1String("directly"));
      if (QLatin1String(mode) == QLatin1String("without a plan"))
        TPaintAccess::Layers(*v).clear();
      QImage image = WhiteImage(KReachWidth, KReachHeight);
      PaintInto(*v, image, KReachScroll);
      EXPECT_TRUE(NearColor(image.pixel(c.Red), 255, 0, 0)) << PixelText(image.pixel(c.Red));
      // Beside the child the page stays white: nothing of the boxes above came along.
      EXPECT_TRUE(NearColor(image.pixel(200, 75), 255, 255, 255)) << PixelText(image.pixel(200, 75));
    }
}

// Counts the pixels of APage within ATolerance of the colour.
int CountColour(const QImage &APage, int R, int G, int B, int ATolerance = 3)
{
  int n = 0;
  for (int y = 0; y < APage.height(); ++y)
    for (int x = 0; x < APage.width(); ++x)
      n += NearColor(APage.pixel(x, y), R, G, B, ATolerance);
  return n;
}

TEST_F(ViewerLayerReach, ChildrenOfATranslucentFlexBoxInNestedMarkupPaintAtItsOpacity)
{
  for (const char *fixture : {"nested-flex-opacity", "cell-flex-opacity"})
    for (const bool direct : {false, true}) {
      SCOPED_TRACE(testing::Message() << fixture << (direct ? " directly" : " from bitmaps"));
      auto v = LoadReachPage(ReachFixtureBody(fixture));
      TPaintAccess::SetEditable(*v, direct);
      // Tall enough for wherever the layout puts the two children: they show at half over white
      // and nowhere opaque.
      QImage image = WhiteImage(KReachWidth, 400);
      PaintInto(*v, image);
      EXPECT_EQ(CountColour(image, 255, 0, 0), 0);
      EXPECT_EQ(CountColour(image, 0, 0, 255), 0);
      EXPECT_GT(CountColour(image, 255, 128, 128), 1000);
      EXPECT_GT(CountColour(image, 128, 128, 255), 1000);
    }
}

// The same at the document's top level: the plan's group layer composites the children with the
// box; painting without a plan must group them the same way (a translucent box, a grayscale one).
TEST_F(ViewerLayerReach, ChildrenOfAnEffectBoxAtTopLevelPaintThroughItWithoutAPlan)
{
  const auto flex = [](const char *AEffect) {
    return QStringLiteral("<div style=\"display:flex;width:200px;height:80px;%1\">"
                          "<div style=\"width:100px;height:80px;background:#ff0000\"></div>"
                          "<div style=\"width:100px;height:80px;background:#0000ff\"></div></div>")
        .arg(QLatin1String(AEffect));
  };
  struct TCase {
    const char *Name;
    QString Body;
    int Red[3], Blue[3];  // the children's colours through the box's effect
  };
  const TCase cases[] = {
      {"opacity", flex("opacity:0.5"), {255, 128, 128}, {128, 128, 255}},
      {"grayscale", flex("filter:grayscale(1)"), {76, 76, 76}, {29, 29, 29}},
  };
  for (const TCase &c : cases)
    for (const bool plan : {true, false}) {
      SCOPED_TRACE(testing::Message() << c.Name << (plan ? " from bitmaps" : " without a plan"));
      auto v = LoadReachPage(c.Body);
      if (!plan)
        TPaintAccess::Layers(*v).clear();
      QImage image = WhiteImage(KReachWidth, 400);
      PaintInto(*v, image);
      EXPECT_EQ(CountColour(image, 255, 0, 0), 0);
      EXPECT_EQ(CountColour(image, 0, 0, 255), 0);
      EXPECT_GT(CountColour(image, c.Red[0], c.Red[1], c.Red[2]), 1000);
      EXPECT_GT(CountColour(image, c.Blue[0], c.Blue[1], c.Blue[2]), 1000);
    }
}

} // namespace
