// The small compositing fixtures the painting tests load as whole documents: overlapping boxes
// with z-index, group opacity, isolation, rounded overflow clips, clip-path insets, filters and
// transforms. Each is a 240 x 160 page; every box is absolutely placed so that both painters
// agree on where it is.
#pragma once

#include <QString>

#include <vector>

namespace kivViewerPaintTest {

struct TPaintFixture {
  const char *Name;
  QString Body;  // the body's content; the page style puts it on white without margins
};

inline QString PaintFixturePage(const QString &ABody)
{
  return QStringLiteral("<!doctype html><html><head><style>html,body{margin:0;padding:0;background:#ffffff}"
                        "div{box-sizing:border-box}</style></head><body>") +
         ABody + QStringLiteral("</body></html>");
}

inline QString FixtureBox(int X, int Y, int W, int H, const char *AColor, const char *AExtra = "")
{
  return QStringLiteral("<div style=\"position:absolute;left:%1px;top:%2px;width:%3px;height:%4px;"
                        "background:%5;%6\"></div>")
      .arg(X)
      .arg(Y)
      .arg(W)
      .arg(H)
      .arg(QString::fromLatin1(AColor), QString::fromLatin1(AExtra));
}

inline std::vector<TPaintFixture> PaintFixtures()
{
  std::vector<TPaintFixture> f;
  f.push_back({"z-index",
               FixtureBox(20, 20, 100, 80, "#ff0000", "z-index:2") + FixtureBox(60, 50, 100, 80, "#0000ff", "z-index:-1") +
                   FixtureBox(100, 30, 100, 80, "#00a000")});
  // Nested boxes in normal flow inside one absolutely placed parent.
  const auto nested = [](const char *AParentStyle, const char *AFirstExtra) {
    return QStringLiteral("<div style=\"position:absolute;left:20px;top:20px;width:160px;height:110px;%1\">"
                          "<div style=\"width:100px;height:60px;background:#ff0000;%2\"></div>"
                          "<div style=\"margin-left:50px;width:100px;height:50px;background:#0000ff\"></div></div>")
        .arg(QString::fromLatin1(AParentStyle), QString::fromLatin1(AFirstExtra));
  };
  f.push_back({"group-opacity", nested("opacity:0.5", "")});
  f.push_back({"isolation", nested("isolation:isolate", "opacity:0.5")});
  f.push_back({"overflow-radius", nested("overflow:hidden;border-radius:30px;background:#00a000", "")});
  f.push_back({"clip-path-inset", FixtureBox(20, 20, 160, 110, "#0000ff", "clip-path:inset(20px 30px 10px 40px)")});
  f.push_back({"grayscale", FixtureBox(20, 20, 160, 110, "#c08040", "filter:grayscale(1)")});
  f.push_back({"brightness", FixtureBox(20, 20, 160, 110, "#40c080", "filter:brightness(0.5)")});
  f.push_back({"blur", FixtureBox(40, 40, 120, 70, "#000000", "filter:blur(4px)")});
  f.push_back({"translate", FixtureBox(20, 20, 100, 60, "#ff8000", "transform:translate(40px,30px)")});
  f.push_back({"opacity", FixtureBox(20, 20, 120, 80, "#0000ff", "opacity:0.5") +
                              FixtureBox(80, 60, 120, 80, "#ff0000", "opacity:0.5")});
  // Effects of boxes inside an absolutely placed parent, which the parent's own markup paints: a
  // translation, a grayscale filter and a clip-path inset, one box each in normal flow. The
  // parent's padding keeps the moved box inside the parent.
  f.push_back({"nested-effects",
               QStringLiteral("<div style=\"position:absolute;left:20px;top:0;width:200px;height:150px;"
                              "padding-top:10px\">"
                              "<div style=\"width:80px;height:40px;background:#ff0000;transform:translate(60px,-4px)\">"
                              "</div>"
                              "<div style=\"width:100px;height:40px;background:#c08040;filter:grayscale(1)\"></div>"
                              "<div style=\"width:120px;height:50px;background:#0000ff;"
                              "clip-path:inset(10px 20px 10px 30px)\"></div></div>")});
  // Groups inside such a parent, each a placed box of its own: a translucent box whose two
  // children overlap (the overlap shows the upper child at half, not the two mixed), and a rounded
  // overflow clip around a child wider than its parent.
  f.push_back({"nested-groups",
               QStringLiteral("<div style=\"position:absolute;left:20px;top:10px;width:200px;height:140px\">"
                              "<div style=\"position:absolute;left:0;top:0;width:160px;height:60px;opacity:0.5\">"
                              "<div style=\"position:absolute;left:0;top:0;width:100px;height:40px;"
                              "background:#ff0000\"></div>"
                              "<div style=\"position:absolute;left:50px;top:20px;width:100px;height:40px;"
                              "background:#0000ff\"></div></div>"
                              "<div style=\"position:absolute;left:0;top:65px;width:160px;height:70px;"
                              "overflow:hidden;border-radius:30px;background:#00a000\">"
                              "<div style=\"width:240px;height:35px;background:#ff8000\"></div></div></div>")});
  // A table cell's markup paints the effects of its boxes too: a translucent box above a grayscale
  // one, and a box moved down, in the two cells of a table inside a placed parent.
  f.push_back({"cell-effects",
               QStringLiteral("<div style=\"position:absolute;left:20px;top:20px;width:180px;height:120px\">"
                              "<table width=\"180\" cellspacing=\"0\" cellpadding=\"0\" border=\"0\"><tr>"
                              "<td width=\"100\" style=\"vertical-align:top\"><div style=\"width:100px;"
                              "height:60px;background:#ff0000;opacity:0.5\"></div>"
                              "<div style=\"width:100px;height:40px;background:#c08040;filter:grayscale(1)\"></div>"
                              "</td><td width=\"80\" style=\"vertical-align:top\"><div style=\"width:80px;"
                              "height:50px;background:#0000ff;transform:translate(0,30px)\"></div></td></tr></table>"
                              "</div>")});
  // Children of a placed parent whose paint leaves the parent's box: one moved up and left by a
  // transform, one placed above the box, one wider than the box (overflow visible), one pulled
  // above it by a negative margin. The parent's layer must hold all of them.
  f.push_back({"escaping-children",
               QStringLiteral("<div style=\"position:absolute;left:80px;top:70px;width:100px;height:60px;"
                              "background:#e0e0e0\">"
                              "<div style=\"width:60px;height:30px;background:#ff0000;transform:translate(-50px,-50px)\">"
                              "</div>"
                              "<div style=\"position:absolute;left:70px;top:-60px;width:60px;height:30px;"
                              "background:#0000ff\"></div>"
                              "<div style=\"width:150px;height:20px;background:#00a000\"></div></div>")});
  f.push_back({"negative-margin-child",
               QStringLiteral("<div style=\"position:absolute;left:40px;top:70px;width:160px;height:60px;"
                              "background:#e0e0e0\">"
                              "<div style=\"margin-top:-50px;width:80px;height:30px;background:#ff0000\"></div>"
                              "</div>")});
  // A box with a transform in normal flow paints as a stacking context of its own, above the
  // later sibling without one that the transform moves it onto: at the document's top level and
  // inside a placed parent's markup.
  const QString inFlow = QStringLiteral(
      "<div style=\"width:100px;height:40px;background:#ff0000;transform:translate(10px,20px)\"></div>"
      "<div style=\"margin-left:40px;width:100px;height:40px;background:#0000ff\"></div>");
  f.push_back({"in-flow-stacking", inFlow});
  f.push_back({"nested-in-flow-stacking",
               QStringLiteral("<div style=\"position:absolute;left:40px;top:0;width:180px;height:150px\">") + inFlow +
                   QStringLiteral("</div>")});
  // A table's cell whose markup paints above the table: a box moved up by a transform and one
  // placed higher by relative positioning. The table's layer must hold both.
  f.push_back({"cell-spill",
               QStringLiteral("<div style=\"height:70px\"></div>"
                              "<table width=\"160\" cellspacing=\"0\" cellpadding=\"0\" border=\"0\" "
                              "style=\"background:#e0e0e0\"><tr><td style=\"vertical-align:top\">"
                              "<div style=\"width:60px;height:30px;background:#ff0000;transform:translate(0,-60px)\">"
                              "</div><div style=\"position:relative;left:80px;top:-60px;width:60px;height:30px;"
                              "background:#0000ff\"></div></td></tr></table>")});
  // A translucent flex box whose children are boxes of their own, inside a placed parent's markup
  // and inside a table cell's markup: the children paint at half, as one group with the box.
  const QString flex = QStringLiteral("<div style=\"display:flex;width:200px;height:80px;opacity:0.5\">"
                                      "<div style=\"width:100px;height:80px;background:#ff0000\"></div>"
                                      "<div style=\"width:100px;height:80px;background:#0000ff\"></div></div>");
  f.push_back({"nested-flex-opacity",
               QStringLiteral("<div style=\"position:absolute;left:20px;top:20px;width:200px;height:120px\">") + flex +
                   QStringLiteral("</div>")});
  f.push_back({"cell-flex-opacity",
               QStringLiteral("<table width=\"200\" cellspacing=\"0\" cellpadding=\"0\" border=\"0\"><tr><td>") +
                   flex + QStringLiteral("</td></tr></table>")});
  return f;
}

} // namespace kivViewerPaintTest
