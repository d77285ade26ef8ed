// Items moved by an incremental update take their clip and transform data along: a box or a table
// cell with a clip-path inset, or a rotated box, below a paragraph that grew a line is clipped and
// turned at its new place (in the scene, the plan's fragments and property nodes and on the
// painted canvas) as a full load of the same editing HTML does it.
#include "viewer_incremental_harness.h"
#include "viewer_lifecycle_test_util.h"
#include "viewer_paint_test_util.h"

using namespace kivViewerLifecycleTest;
using namespace kivViewerIncrementalTest;
using kivViewerPaintTest::NearColor;
using kivViewerPaintTest::PixelText;

namespace {

class TViewerMovedClips : public TViewerFixture {};

const QString KLongWord = QStringLiteral("Donaudampfschifffahrtsgesellschaftskapit\u00E4nsm\u00FCtzentr\u00E4ger"
                                         "vereinsvorsitzenderstellvertreterinnenausweis");

// The canvas as the live paint shows it, scrolled to the top.
QImage Painted(THtmlViewerViewport &AViewport)
{
  QImage image = kivViewerPaintTest::WhiteImage(int(AViewport.CanvasWidth()), int(AViewport.CanvasHeight()));
  kivViewerPaintTest::PaintInto(AViewport, image);
  return image;
}

TEST_F(TViewerMovedClips, ABoxOrCellMovedDownIsClippedAndTurnedWhereItNowStands)
{
  const char *const paragraph = "<p>Eine kurze Zeile</p>";
  // A quote is one item laid out from markup of its own; what follows it moves by what it grew.
  const char *const quote = "<blockquote><p>Eine kurze Zeile</p></blockquote>";
  struct TCase {
    const char *Name;
    const char *Above; // the edited item: typing makes it a line taller
    const char *Below; // what moves down; its red is clipped by an inset of 10 px (or turned)
  };
  const TCase cases[] = {
      {"box", paragraph, "<div style=\"clip-path: inset(10px); background:#ff0000; height:60px\">x</div>"},
      {"rotated box", paragraph,
       "<div style=\"transform: rotate(3deg); background:#ff0000; height:60px; width:300px\">x</div>"},
      {"table cell", paragraph, "<table><tr><td style=\"clip-path: inset(10px); background:#ff0000; height:60px; "
                                "width:200px\">x</td></tr></table>"},
      {"box below a quote", quote,
       "<div style=\"clip-path: inset(10px); background:#ff0000; height:60px\">x</div>"},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    auto view = MakeViewport(624, 400);
    TEditSession s(*view, QStringLiteral("<html><body>%1%2<p>Ende</p></body></html>")
                              .arg(QString::fromUtf8(c.Above), QString::fromUtf8(c.Below)));
    const float before = view->Items().at(1).Rect.Top;
    ASSERT_EQ(s.Replace(s.CaretIn(QStringLiteral("Eine kurze"), 5), KLongWord), TEditPath::Text);
    ASSERT_TRUE(view->LastLoadTrace().contains(QStringLiteral("partial=True"))) << view->LastLoadTrace().toStdString();
    const float after = view->Items().at(1).Rect.Top;
    ASSERT_GT(after, before + 10);
    const QStringList d = s.Differences();
    EXPECT_TRUE(d.isEmpty()) << d.join(u'\n').toStdString();

    // Painted: the red shows inside the inset at the new place, as in a full load.
    const THtmlPaintItem &moved = view->Items().at(1);
    const TRectF box = moved.CellRects.isEmpty() ? moved.Rect : moved.CellRects.first();
    auto full = MakeViewport(624, 400);
    full->SetEditable(true);
    full->LoadHtml(s.Model().EditingHtml());
    const QImage a = Painted(*view), b = Painted(*full);
    ASSERT_EQ(a.size(), b.size());
    const int x = int(box.Left + 20), y = int(box.Bottom - 15);
    EXPECT_TRUE(NearColor(a.pixel(x, y), 255, 0, 0)) << PixelText(a.pixel(x, y)) << " at " << x << "," << y;
    int differ = 0;
    const QRect area = QRect(int(box.Left) - 2, int(before) - 2, int(box.Width()) + 4, int(box.Bottom - before) + 4)
                           .intersected(a.rect());
    for (int py = area.top(); py <= area.bottom(); ++py)
      for (int px = area.left(); px <= area.right(); ++px)
        differ += !NearColor(a.pixel(px, py), qRed(b.pixel(px, py)), qGreen(b.pixel(px, py)), qBlue(b.pixel(px, py)));
    EXPECT_EQ(differ, 0) << "pixels painted otherwise than by a full load";
  }
}

} // namespace
