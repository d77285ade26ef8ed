// Wrapper collapse and section containers: mail sections, boxed content, one-cell wrapper
// tables, the merged wrapper style rule by rule, the inherited container background and
// transparent table wrappers.
#include <gtest/gtest.h>

#include <functional>

#include "html/layout/kivHtml.LayoutRecords.h"
#include "html/layout/kivHtml.LayoutWrappers.h"
#include "layout_test_util.h"

using namespace kivHtml;

namespace {

using TWrappersDoc = kivLayoutTest::TStateDoc;

} // namespace

// The rows change one section box a detail at a time. With just the class and a paragraph it is no
// section; a background colour, align='center' or a nested table makes it one, while
// align='middle' does not. The coloured box loses the answer again when it is empty or carries
// data-htmlviewer-inherit.
TEST(LayoutWrappers, MailSectionContainers)
{
  struct TCase {
    const char *Html;
    bool Section;
  };
  const TCase cases[] = {
      {"<div id='e' class='mceSection' style='background-color:#fafafa'><p>x</p></div>", true},
      {"<div id='e' class='mceSection'><p>x</p></div>", false},
      {"<div id='e' class='mceSection' align='center'><p>x</p></div>", true},
      {"<div id='e' class='mceSection' align='middle'><p>x</p></div>", false},
      {"<div id='e' class='mceSection'><div><table><tr><td>x</td></tr></table></div></div>", true},
      {"<div id='e' class='mceLayoutContainer' style='overflow:hidden'><p>x</p></div>", true},
      {"<div id='e' class='mceSection' data-htmlviewer-inherit='1' style='background-color:#fafafa'><p>x</p></div>", false},
      {"<span id='e' style='position:relative'><b>x</b></span>", true},
      {"<div id='e' class='mceSection' style='background-color:#fafafa'></div>", false},
      {"<table id='e' class='x' data-id='1'><tr><td>x</td></tr></table>", false},
  };
  for (const TCase &c : cases) {
    // A new document and state per row keep what the probes remembered about one row from
    // answering for the next.
    TWrappersDoc d(QString::fromUtf8(c.Html));
    // ASSERT leaves the whole test when the element is missing, so the probe below is not handed a
    // null node. The EXPECT after it records a wrong answer and lets the later rows run.
    ASSERT_NE(d.E(), nullptr) << qPrintable(QString(c.Html));
    EXPECT_EQ(IsMailSectionContainer(d.E(), d.Style(), &d.State), c.Section) << qPrintable(QString(c.Html));
  }
  // The id is the thing under test here, so this table cannot use the 'e' of the rows. The last
  // row, a table with a class and a data-id but an ordinary id, is no section; this one has
  // nothing but its id to qualify it.
  TWrappersDoc byId("<table id='section_12'><tr><td>x</td></tr></table>");
  const THtmlNode *t = byId.ById("section_12");
  EXPECT_TRUE(IsMailSectionContainer(t, byId.Doc.StyleOf(t), &byId.State)) << "a section-named table";
}

// A heading or the buttonblock class is enough by itself. Two plain paragraphs are not, but a div
// nested in a div is, even around a single short paragraph.
TEST(LayoutWrappers, StructuredContent)
{
  struct TCase {
    const char *Html;
    bool Structured;
  };
  // Text length decides some of these rows. An image beside "kurz" is not structure, while the
  // same image beside a long run of letters is. The responsive-td box needs a partner, and an
  // image without text will do.
  const TCase cases[] = {
      {"<div id='e'><h3>T</h3></div>", true},
      {"<div id='e'><span class='buttonblock'>Los</span></div>", true},
      {"<div id='e'><div class='u-row'>a</div><div class='u-col'>b</div></div>", false}, // no blank around the names
      {"<div id='e'><div class='responsive-td'>a</div><div class='camarker-inner'>b</div></div>", true},
      {"<div id='e'><div class='responsive-td'>a</div><img src='a.png'></div>", true},
      {"<div id='e'><div><p>a</p></div></div>", true},
      {"<div id='e'><p>a</p><p>b</p></div>", false},
      {"<div id='e'><div>a</div><div>bbbbbbbbbbbbbbbbbbbbbbbbb</div></div>", true},
      {"<div id='e'><img src='a.png'>bbbbbbbbbbbbbbbbbbbbbbbb</div>", true},
      {"<div id='e'><img src='a.png'>kurz</div>", false},
  };
  for (const TCase &c : cases) {
    TWrappersDoc d(QString::fromUtf8(c.Html));
    EXPECT_EQ(HasStructuredContent(d.E(), &d.State), c.Structured) << qPrintable(QString(c.Html));
  }
}

// A box has to pass on two counts, enough content and some styling of its own. The rows hold one
// of them still while they vary the other.
TEST(LayoutWrappers, BoxedContentContainers)
{
  // One repeat holds a div and a p, so twenty repeats make the forty elements of the name. The
  // rows that use it share the same content, which leaves the style, tag or attribute of the outer
  // element to decide.
  const QString forty = QStringLiteral("<div><p>x</p></div>").repeated(20);
  struct TCase {
    QString Html;
    bool Boxed;
  };
  // Padding turns the forty-element box from false to true. From there inline-block, a span tag or
  // data-htmlviewer-inherit turns it back to false, each added to the same padding.
  const TCase cases[] = {
      {"<div id='e'>" + forty + "</div>", false},
      {"<div id='e' style='padding:10px'>" + forty + "</div>", true},
      {"<div id='e' style='width:300px'>Hallo <a href='x'>Link</a></div>", false},
      // The background colour decorates the box and also aligns it.
      {"<div id='e' style='width:300px;background-color:#eeeeee'>Hallo <a href='x'>Link</a></div>", true},
      {"<div id='e' style='padding:10px;display:inline-block'>" + forty + "</div>", false},
      {"<span id='e' style='padding:10px'>" + forty + "</span>", false},
      {"<div id='e' style='padding:10px' data-htmlviewer-inherit='1'>" + forty + "</div>", false},
      // A sized box around one table is only a wrapper unless it insets the table.
      {"<div id='e' style='width:500px'><table><tr><td><h2>T</h2></td></tr></table></div>", false},
      {"<div id='e' style='margin:0 20px'><table><tr><td><h2>T</h2></td></tr></table></div>", true},
  };
  for (const TCase &c : cases) {
    TWrappersDoc d(c.Html);
    // One repeat is 19 characters, so the filler alone is 380. The first 120 characters still
    // contain the opening tag, which is what tells those rows apart.
    EXPECT_EQ(IsBoxedContentContainer(d.E(), d.Style(), &d.State), c.Boxed) << c.Html.left(120).toStdString();
  }
}

// Besides the yes or no, the matcher fills two output arguments, and both are part of its
// contract: the cell and its style on a match, null and the default style on a miss.
TEST(LayoutWrappers, SingleCellWrapperTables)
{
  struct TCase {
    const char *Html;
    bool Match;
  };
  // The first three rows qualify in different ways: by the table's class, by a nested table and by
  // the cell's class. The others show what stops a match: a header cell, a button class beside the
  // wrapper class, a hidden cell and a second cell.
  const TCase cases[] = {
      {"<table id='e' class='mj-outlook-group-fix'><tr><td id='c' style='padding:4px'><p>x</p></td></tr></table>", true},
      {"<table id='e'><tr><td id='c'><table><tr><td>x</td></tr></table></td></tr></table>", true},
      {"<table id='e'><tr><td id='c' class='responsive-td'><p>x</p></td></tr></table>", true},
      {"<table id='e'><tr><th id='c'>Menge</th></tr></table>", false},
      {"<table id='e' class='button mj-outlook-group-fix'><tr><td id='c'><p>x</p></td></tr></table>", false},
      {"<table id='e' role='presentation'><tr><td id='c' style='display:none'><p>x</p></td></tr></table>", false},
      {"<table id='e' role='presentation'><tr><td>a</td><td>b</td></tr></table>", false},
  };
  for (const TCase &c : cases) {
    TWrappersDoc d(QString::fromUtf8(c.Html));
    // The outputs start with values no correct call can leave behind, a non-null dummy pointer and
    // a font size of 99. A miss that returned early without writing them would fail the checks in
    // the else branch.
    const THtmlNode *cell = reinterpret_cast<const THtmlNode *>(1);
    THtmlResolvedStyle cellStyle;
    cellStyle.FontSize = 99;
    EXPECT_EQ(MatchSingleCellWrapperTable(d.E(), d.Style(), cell, cellStyle, &d.State), c.Match) << qPrintable(QString(c.Html));
    if (c.Match) {
      EXPECT_EQ(cell, d.ById("c"));
      // The style handed back is the cell's own resolved style, with nothing of the table merged
      // in. MatchCollapsibleSingleCellTable differs here, since it returns a merged style.
      EXPECT_EQ(cellStyle, d.Doc.StyleOf(cell));
    } else {
      EXPECT_EQ(cell, nullptr);
      EXPECT_EQ(cellStyle, DefaultResolvedStyle());
    }
  }
}

// Collapsing drops the table in favour of its cell, so it is refused where the table shows
// something itself: a visible background, a border or a button class.
TEST(LayoutWrappers, CollapsibleSingleCellTables)
{
  // The %1 slot takes extra attributes for the table. The percent sign in width='100%' is followed
  // by a quote and not a digit, so arg() leaves it alone.
  const QString table = "<table id='e' width='100%' role='presentation' %1><tr><td id='c' align='center'>"
                        "<img src='a.png' width='200'><br>Kurzer Text</td></tr></table>";
  struct TCase {
    QString Html;
    bool Collapses;
  };
  // A white background counts by what lies behind it. On the bare body or inside a white div it
  // changes nothing and the table collapses; inside a green div it would be seen, so the table
  // stays. Grey on the bare body is refused as well.
  const TCase cases[] = {
      {"<body>" + table.arg("") + "</body>", true},
      {"<body>" + table.arg("bgcolor='#cccccc'") + "</body>", false},
      {"<body>" + table.arg("style='background-color:#ffffff'") + "</body>", true},
      {"<body><div style='background-color:#00ff00'>" + table.arg("style='background-color:#ffffff'") + "</div></body>", false},
      {"<body><div style='background-color:#ffffff'>" + table.arg("style='background-color:#ffffff'") + "</div></body>", true},
      {"<body>" + table.arg("style='border:1px solid #000'") + "</body>", false},
      {"<body>" + table.arg("class='Button'") + "</body>", false},
      // Not full width: a sized, centred media cell still collapses.
      {"<body><table id='e' role='presentation' style='width:400px'><tr><td id='c' align='center'><img src='a.png' "
       "width='200'></td></tr></table></body>",
       true},
      {"<body><table id='e' role='presentation'><tr><td id='c' align='center'><img src='a.png' width='200'></td></tr>"
       "</table></body>",
       false},
  };
  for (const TCase &c : cases) {
    TWrappersDoc d(c.Html);
    ASSERT_NE(d.E(), nullptr) << qPrintable(QString(c.Html));
    const THtmlNode *cell = nullptr;
    THtmlResolvedStyle merged;
    EXPECT_EQ(MatchCollapsibleSingleCellTable(d.E(), d.Style(), cell, merged, &d.State), c.Collapses) << qPrintable(QString(c.Html));
    // The cell is filled on a match and null otherwise, so a caller can tell the two apart by the
    // pointer too.
    EXPECT_EQ(cell, c.Collapses ? d.ById("c") : nullptr) << qPrintable(QString(c.Html));
  }
  // The merged style keeps the cell's centring for a media cell.
  TWrappersDoc d("<body>" + table.arg("") + "</body>");
  const THtmlNode *cell = nullptr;
  THtmlResolvedStyle merged;
  // The next line reads the style of the matched cell, which is set on a match, so a miss has to
  // end the test here.
  ASSERT_TRUE(MatchCollapsibleSingleCellTable(d.E(), d.Style(), cell, merged, &d.State));
  // The centring comes from align='center' on the td. The table has no alignment of its own, so a
  // merge that took the table's value would lose it.
  EXPECT_EQ(merged.TextAlign, d.Doc.StyleOf(cell).TextAlign);
}

// Each group sets fields on a wrapper W and a child C, merges them and checks the result M. The
// group name states the rule for its fields: take the wrapper's value if the child has none, or
// combine the two by maximum, or, product or sum.
TEST(LayoutWrappers, MergeWrapperStyleByRuleGroup)
{
  // Both sides start from the default style, so a field the setup leaves alone counts as not set,
  // and the row tests just the fields it names.
  THtmlResolvedStyle base;
  InitDefaultResolvedStyle(base);
  struct TCase {
    const char *Group;
    std::function<void(THtmlResolvedStyle &W, THtmlResolvedStyle &C)> Setup;
    std::function<void(const THtmlResolvedStyle &M)> Check;
  };
  const TCase cases[] = {
      {"taken when missing",
       [](THtmlResolvedStyle &W, THtmlResolvedStyle &C) {
         // Colours are written alpha first, then red, green and blue, so 0xFF112233 is the opaque
         // CSS colour #112233.
         W.BackgroundColor = 0xFF112233;
         W.FloatKind = THtmlFloatKind::mfLeft;
         W.PositionKind = THtmlPositionKind::mpRelative;
         W.PositionLeftPx = 7;
         // The offset travels with its flag. Both must reach the merged style, because the number
         // alone cannot say whether a left offset was given.
         W.HasPositionLeft = true;
         W.ZIndex = 3;
         W.BackgroundImageUrl = "w.png";
         W.BackgroundSize = THtmlBackgroundSizeKind::mbsCover;
         W.BorderWidth = 2;
         W.BorderColor = 0xFF0000FF;
         W.TextAlign = THtmlTextAlign::mtaCenter;
         W.PaddingTop = 5;
         // Left padding and font family are set on both sides, unlike the other fields of this
         // group, to show that the wrapper fills gaps and does not overwrite.
         C.PaddingLeft = 3;
         W.PaddingLeft = 9;
         C.FontFamily = "Arial";
         W.FontFamily = "Georgia";
       },
       [](const THtmlResolvedStyle &M) {
         EXPECT_EQ(M.BackgroundColor, 0xFF112233u);
         EXPECT_EQ(M.FloatKind, THtmlFloatKind::mfLeft);
         EXPECT_EQ(M.PositionKind, THtmlPositionKind::mpRelative);
         EXPECT_EQ(M.PositionLeftPx, 7);
         EXPECT_TRUE(M.HasPositionLeft);
         EXPECT_EQ(M.ZIndex, 3);
         EXPECT_EQ(M.BackgroundImageUrl, "w.png");
         EXPECT_EQ(M.BackgroundSize, THtmlBackgroundSizeKind::mbsCover);
         EXPECT_EQ(M.BorderWidth, 2);
         EXPECT_EQ(M.BorderColor, 0xFF0000FFu);
         EXPECT_EQ(M.TextAlign, THtmlTextAlign::mtaCenter);
         EXPECT_EQ(M.PaddingTop, 5);
         EXPECT_EQ(M.PaddingLeft, 3) << "the child's own padding stays";
         EXPECT_EQ(M.FontFamily, "Arial") << "the child's own family stays";
       }},
      {"child keeps its own",
       [](THtmlResolvedStyle &W, THtmlResolvedStyle &C) {
         W.BackgroundColor = 0xFF112233;
         C.BackgroundColor = 0xFF445566;
         // Border width and colour are decided together. The child's 1 px green border wins as a
         // pair, not its width with the wrapper's blue.
         W.BorderWidth = 2;
         W.BorderColor = 0xFF0000FF;
         C.BorderWidth = 1;
         C.BorderColor = 0xFF00FF00;
         C.BackgroundImageUrl = "c.png";
         W.BackgroundImageUrl = "w.png";
         // The wrapper's cover belongs to the wrapper's image. As the child's image is kept, the
         // size must stay at auto, or c.png would be stretched by a setting meant for w.png.
         W.BackgroundSize = THtmlBackgroundSizeKind::mbsCover;
       },
       [](const THtmlResolvedStyle &M) {
         EXPECT_EQ(M.BackgroundColor, 0xFF445566u);
         EXPECT_EQ(M.BorderWidth, 1);
         EXPECT_EQ(M.BorderColor, 0xFF00FF00u);
         EXPECT_EQ(M.BackgroundImageUrl, "c.png");
         EXPECT_EQ(M.BackgroundSize, THtmlBackgroundSizeKind::mbsAuto) << "the image's settings come with the image";
       }},
      {"width taken makes border-box",
       [](THtmlResolvedStyle &W, THtmlResolvedStyle &) { W.WidthPx = 600; },
       [](const THtmlResolvedStyle &M) {
         EXPECT_EQ(M.WidthPx, 600);
         // With border-box the 600 px include padding and border, so padding merged in from the
         // wrapper does not widen the box. The next group shows that the child's own width of 300
         // leaves the sizing at content-box.
         EXPECT_EQ(M.BoxSizingKind, THtmlBoxSizingKind::mbxBorderBox);
       }},
      {"no width stays content-box", [](THtmlResolvedStyle &, THtmlResolvedStyle &C) { C.WidthPx = 300; },
       [](const THtmlResolvedStyle &M) { EXPECT_EQ(M.BoxSizingKind, THtmlBoxSizingKind::mbxContentBox); }},
      {"larger radius",
       [](THtmlResolvedStyle &W, THtmlResolvedStyle &C) {
         W.BorderRadius = 4;
         C.BorderRadius = 9;
       },
       [](const THtmlResolvedStyle &M) { EXPECT_EQ(M.BorderRadius, 9); }},
      {"or-ed",
       [](THtmlResolvedStyle &W, THtmlResolvedStyle &C) {
         // Shadow and hidden overflow are set on the wrapper alone and the automatic left margin
         // on the child alone; one side is enough. The right margin is set on neither and must
         // stay false.
         W.HasShadow = true;
         C.MarginLeftAuto = true;
         W.OverflowHidden = true;
         W.HasClipPathInset = true;
         W.ClipPathInsetTop = 10;
         // The unit flag has to move with the value. The wrapper's 10 is a percentage and the
         // child's 3 is not, so mixing them would change the size of the inset.
         W.ClipPathInsetTopIsPercent = true;
         C.HasClipPathInset = true;
         C.ClipPathInsetTop = 3;
       },
       [](const THtmlResolvedStyle &M) {
         EXPECT_TRUE(M.HasShadow);
         EXPECT_TRUE(M.MarginLeftAuto);
         EXPECT_FALSE(M.MarginRightAuto);
         EXPECT_TRUE(M.OverflowHidden);
         EXPECT_TRUE(M.HasClipPathInset);
         EXPECT_EQ(M.ClipPathInsetTop, 10) << "the wrapper's inset replaces the child's";
         EXPECT_TRUE(M.ClipPathInsetTopIsPercent);
       }},
      {"multiplied",
       [](THtmlResolvedStyle &W, THtmlResolvedStyle &C) {
         // Nested boxes apply these effects one after the other, hence the product: 0.5 * 0.5 =
         // 0.25 and 2 * 1.5 = 3. An unset factor is 1, so the vertical scale stays 1 and the
         // brightness 0.5.
         W.Opacity = 0.5f;
         C.Opacity = 0.5f;
         W.TransformScaleX = 2;
         C.TransformScaleX = 1.5f;
         W.FilterBrightness = 0.5f;
       },
       [](const THtmlResolvedStyle &M) {
         EXPECT_FLOAT_EQ(M.Opacity, 0.25f);
         EXPECT_FLOAT_EQ(M.TransformScaleX, 3);
         EXPECT_FLOAT_EQ(M.TransformScaleY, 1);
         EXPECT_FLOAT_EQ(M.FilterBrightness, 0.5f);
       }},
      {"added",
       [](THtmlResolvedStyle &W, THtmlResolvedStyle &C) {
         W.MarginTop = 10;
         C.MarginTop = 5;
         // A negative margin is summed like any other: -4 + 0 stays -4 and is not cut off at zero.
         W.MarginLeft = -4;
         W.TransformRotationDeg = 30;
         C.TransformRotationDeg = 15;
         W.FilterBlurPx = 2;
         C.FilterBlurPx = 1;
       },
       [](const THtmlResolvedStyle &M) {
         EXPECT_FLOAT_EQ(M.MarginTop, 15);
         EXPECT_FLOAT_EQ(M.MarginLeft, -4);
         EXPECT_FLOAT_EQ(M.TransformRotationDeg, 45);
         EXPECT_FLOAT_EQ(M.FilterBlurPx, 3);
       }},
      {"grayscale clamped",
       [](THtmlResolvedStyle &W, THtmlResolvedStyle &C) {
         // The sum would be 0.7 + 0.7 = 1.4, and grayscale cannot go beyond 1, which is full grey.
         W.FilterGrayscale = 0.7f;
         C.FilterGrayscale = 0.7f;
       },
       [](const THtmlResolvedStyle &M) { EXPECT_FLOAT_EQ(M.FilterGrayscale, 1); }},
      {"origin from the wrapper",
       [](THtmlResolvedStyle &W, THtmlResolvedStyle &C) {
         W.TransformOriginX = 0;
         // An explicit origin of 0 must not be mistaken for a missing one. The child's 25 and 80
         // are both dropped, so the vertical origin ends at 50, the wrapper's default, although
         // the wrapper did not set it.
         W.TransformOriginXIsPercent = false;
         C.TransformOriginX = 25;
         C.TransformOriginY = 80;
       },
       [](const THtmlResolvedStyle &M) {
         EXPECT_FLOAT_EQ(M.TransformOriginX, 0);
         EXPECT_FALSE(M.TransformOriginXIsPercent);
         EXPECT_FLOAT_EQ(M.TransformOriginY, 50);
       }},
  };
  for (const TCase &c : cases) {
    // The checks inside the lambdas do not name their group, so the trace adds it to a failure
    // message.
    SCOPED_TRACE(c.Group);
    // Fresh copies of the base keep the values one setup wrote from reaching the next group.
    THtmlResolvedStyle w = base, ch = base, m;
    c.Setup(w, ch);
    MergeWrapperStyle(w, ch, m);
    c.Check(m);
  }
  // Two plain styles merge into the same plain style.
  THtmlResolvedStyle same;
  MergeWrapperStyle(base, base, same);
  // Comparing the whole style also covers fields no group mentions: merging defaults must be
  // neutral, such as 1 * 1 for factors, 0 + 0 for margins and content-box when no width is taken.
  EXPECT_EQ(same, base);
}

// The walk goes upwards from the parent and the nearest container with a colour wins. The result 0
// means that no colour is inherited.
TEST(LayoutWrappers, InheritedContainerBackground)
{
  struct TCase {
    const char *Html;
    TAlphaColor Colour;
  };
  // The rounded white table ends the search with 0: its own white is not reported, and neither is
  // the blue div behind it. A coloured cell inside it is met first, so red is returned there.
  const TCase cases[] = {
      {"<table style='background-color:#ffffff;border-radius:8px'><tr><td style='background-color:#ff0000'>"
       "<span id='e'>x</span></td></tr></table>",
       0xFFFF0000u},
      {"<table style='background-color:#ffffff;border-radius:8px'><tr><td><span id='e'>x</span></td></tr></table>", 0},
      {"<div style='background-color:#0000ff'><table style='background-color:#ffffff;border-radius:8px'><tr><td>"
       "<span id='e'>x</span></td></tr></table></div>",
       0},
      {"<div style='background-color:#0000ff'><p><span id='e'>x</span></p></div>", 0xFF0000FFu},
      // A coloured span or paragraph is no container; the node itself is not looked at.
      {"<div style='background-color:#0000ff'><p style='background-color:#00ff00'><span id='e' "
       "style='background-color:#ff0000'>x</span></p></div>",
       0xFF0000FFu},
      {"<p><span id='e'>x</span></p>", 0},
  };
  for (const TCase &c : cases) {
    TWrappersDoc d(QString::fromUtf8(c.Html));
    EXPECT_EQ(GetInheritedContainerBackground(d.E(), &d.State), c.Colour) << qPrintable(QString(c.Html));
    // The count is above zero in the rows that answer 0 too, so "no colour" is remembered as well
    // and is not searched for again.
    EXPECT_GT(d.State.ProbeNodes.KnownCount(THtmlProbeFlag::ContainerBackground), 0u);
    // A second question answers from the memo with the same colour, also for a sibling node.
    EXPECT_EQ(GetInheritedContainerBackground(d.E(), &d.State), c.Colour) << qPrintable(QString(c.Html));
    // The text child is compared with its own answer without state, not with the row's colour.
    // This checks that the entries left by the calls for 'e' do not alter the result one level
    // further down.
    EXPECT_EQ(GetInheritedContainerBackground(d.E()->Children[0], &d.State),
              GetInheritedContainerBackground(d.E()->Children[0]))
        << qPrintable(QString(c.Html));
    EXPECT_EQ(GetInheritedContainerBackground(d.E()), c.Colour) << qPrintable(QString(c.Html)) << " (without state)";
  }
  // A null node is allowed and answers 0, like a node without a coloured container above it.
  EXPECT_EQ(GetInheritedContainerBackground(nullptr), 0u);
}

// A wrapper is transparent if it adds nothing to the table it holds. Padding, a maximum width, a
// margin or loose text each end that, and so does a span in place of the div.
TEST(LayoutWrappers, TransparentTableWrappers)
{
  const QString table = "<table><tr><td>x</td></tr></table>";
  struct TCase {
    QString Html;
    bool Transparent;
  };
  // The u-row and column rows are exceptions by class and display: padding or a width, which
  // disqualify a plain div, are accepted there. A second table in the u-row still turns it down.
  const TCase cases[] = {
      {"<div id='e'>" + table + "</div>", true},
      {"<center id='e'><div>" + table + "</div></center>", true},
      {"<div id='e' style='padding:4px'>" + table + "</div>", false},
      {"<div id='e' style='max-width:600px'>" + table + "</div>", false},
      {"<div id='e' style='margin-top:8px'>" + table + "</div>", false},
      {"<div id='e'>Text " + table + "</div>", false},
      {"<div id='e'><p>ohne Tabelle</p></div>", false},
      {"<span id='e'>" + table + "</span>", false},
      {"<div id='e' class='u-row' style='display:table;padding:4px'>" + table + "</div>", true},
      {"<div id='e' class='u-row' style='display:table;padding:4px'>" + table + table + "</div>", false},
      {"<div id='e' class='column' style='display:table-cell;width:300px'>" + table + "</div>", true},
  };
  for (const TCase &c : cases) {
    TWrappersDoc d(c.Html);
    ASSERT_NE(d.E(), nullptr) << qPrintable(QString(c.Html));
    EXPECT_EQ(IsTransparentTableWrapper(d.E(), d.Style(), &d.State), c.Transparent) << qPrintable(QString(c.Html));
  }
}

TEST(LayoutWrappers, InheritedBackgroundOfADeepChainResolvesEachAncestorOnce)
{
  // 50,000 plain wrappers inside a coloured cell: the walk is iterative, and every ancestor
  // enters the memo once, whichever node of the chain is asked first.
  const int depth = 50000;
  // The colour sits above all the divs, so the first question has to climb the full chain before
  // it finds an answer. A recursive walk would need a stack frame for each level.
  TWrappersDoc d("<table><tr><td style='background-color:#00ff00'>" + QStringLiteral("<div>").repeated(depth) +
                 "<span id='e'>x</span></td></tr></table>");
  ASSERT_NE(d.E(), nullptr);
  EXPECT_EQ(GetInheritedContainerBackground(d.E(), &d.State), 0xFF00FF00u);
  const size_t kept = d.State.ProbeNodes.KnownCount(THtmlProbeFlag::ContainerBackground);
  // The 50,000 divs alone account for this minimum; the cell and the elements above it may add a
  // few entries.
  EXPECT_GE(kept, size_t(depth));
  const THtmlNode *middle = d.E();
  // Going up 25,000 steps from the span lands on a div with 25,000 more divs above it, well inside
  // the part that the first question has already resolved.
  for (int i = 0; i < depth / 2; ++i)
    middle = middle->Parent;
  EXPECT_EQ(GetInheritedContainerBackground(middle, &d.State), 0xFF00FF00u);
  // An unchanged count shows that asking from the middle added no entries: the ancestors were
  // already known from the walk that started at the span.
  EXPECT_EQ(d.State.ProbeNodes.KnownCount(THtmlProbeFlag::ContainerBackground), kept);
}
