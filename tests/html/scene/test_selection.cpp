// Selection over selectable tokens: hit testing (containment, the nearer line, the 0.01 tie, the
// earlier token), offsets from x (the nearest measured caret for a token with a font, else
// proportional with halves to even; snapped to clusters, mirrored for right to left), cluster
// steps, the selected text with its CR LF rules, highlight and caret rectangles, source ranges in
// both directions, and the checks on indexes and offsets handed in.
#include <gtest/gtest.h>

#include <QDir>
#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>

#include <random>

#include "html/scene/kivHtml.Selection.h"
#include "html/scene/kivHtml.SelectionMove.h"
#include "html/text/kivHtml.TextMeasureQt.h"
#include "selection_test_util.h"

using namespace kivHtml;
using namespace kivSelectionTest;

namespace {

const THtmlTextDirectionKind KSelLtr = THtmlTextDirectionKind::mtdLtr;
const THtmlTextDirectionKind KSelRtl = THtmlTextDirectionKind::mtdRtl;

// Two lines of two tokens and, below them, a token without text (ignored by hit tests).
THtmlSelectableTextTokens SelectionHitTokens()
{
  // Two rows with a 10 px gap both down and across: tokens 0 and 1 span y 0 to 20, tokens 2 and 3
  // span y 30 to 50. Each of the four has three letters over 30 px, so a letter is 10 px wide. The
  // expected offsets and distances in the hit tests are worked out from these numbers.
  return {SelTok(QStringLiteral("abc"), 0, 0, 30, 20), SelTok(QStringLiteral("def"), 40, 0, 70, 20),
          SelTok(QStringLiteral("ghi"), 0, 30, 30, 50), SelTok(QStringLiteral("jkl"), 40, 30, 70, 50),
          SelTok(QString(), 0, 60, 100, 80)};
}

// Builds an 8 by 18 token holding the single character U+FFFC and flagged both as an object and as
// a line break. It is given no source node, which the source range test relies on when a selection
// starts in a break.
THtmlSelectableTextToken SelectionLineBreak(float ALeft, float ATop)
{
  THtmlSelectableTextToken t = SelTok(QString(QChar(0xFFFC)), ALeft, ATop, ALeft + 8, ATop + 18);
  t.IsObject = true;
  t.IsLineBreak = true;
  return t;
}

} // namespace

TEST(HtmlSelection, HitTestPicksContainingThenNearerLineThenNearerToken)
{
  const THtmlSelectableTextTokens tokens = SelectionHitTokens();
  struct TCase {
    float X, Y;
    THtmlTextSelectionPoint Expected;
    const char *Why;
  };
  // Distances are measured to the token edges. At y 24 the upper row is 4 px away and the lower 6,
  // so the upper row wins even at x 100, beyond both its tokens. At y 25.005 the distances are
  // 5.005 and 4.995, still a tie that goes to token 1; at 25.02 they are 5.02 and 4.98, and the
  // lower row wins. At (50, 90) token 4 is 10 px away but has no text, so token 3, 40 px away, is
  // hit at (50 - 40) / 10 = 1.
  const TCase cases[] = {
      {40, 0, {1, 0}, "left and top edges belong to the token"},
      {65, 27, {3, 2}, "between the lines: the lower one is 3 px away, the upper 7; 2.5 rounds to even 2"},
      {100, 24, {1, 3}, "nearer line first, then the nearer token on it; offset clamped to the end"},
      {65, 25, {1, 2}, "equal vertical distance: horizontal distance, then the earlier token"},
      {65, 25.005f, {1, 2}, "vertical distances within 0.01 count as equal"},
      {65, 25.02f, {3, 2}, "a vertical difference above 0.01 decides"},
      {50, 90, {3, 1}, "the token without text is ignored though it is nearest"},
  };
  for (const TCase &c : cases) {
    // A fresh point for each case, so an offset or index left over from the previous case cannot
    // make the next one pass.
    THtmlTextSelectionPoint p;
    ASSERT_TRUE(HitTestSelectableText(tokens, TPointF{c.X, c.Y}, p)) << c.Why;
    EXPECT_EQ(p, c.Expected) << c.Why << " got " << SelPointText(p);
  }
  // Right and bottom edges are outside: the point on the shared edge belongs to the second token.
  const THtmlSelectableTextTokens adjacent = {SelTok(QStringLiteral("ab"), 0, 0, 20, 20),
                                              SelTok(QStringLiteral("cd"), 20, 0, 40, 20)};
  THtmlTextSelectionPoint p;
  // x 20 is the right edge of token 0 and the left edge of token 1. Because the right edge is
  // exclusive, exactly one of two touching tokens contains the point.
  ASSERT_TRUE(HitTestSelectableText(adjacent, TPointF{20, 5}, p));
  EXPECT_EQ(p, (THtmlTextSelectionPoint{1, 0}));

  // p still holds {1, 0} from the hit above, so the next check shows that a failed hit test
  // overwrites the output with {-1, 0} instead of leaving it alone.
  EXPECT_FALSE(HitTestSelectableText({}, TPointF{1, 1}, p));
  EXPECT_EQ(p, (THtmlTextSelectionPoint{-1, 0}));
  EXPECT_FALSE(HitTestSelectableText({SelTok(QString(), 0, 0, 10, 10)}, TPointF{1, 1}, p));
  EXPECT_EQ(p, (THtmlTextSelectionPoint{-1, 0}));
}

// Unlike the hit test, this search does not fall back to the nearest row: the y of the point must
// lie within a token's top and bottom, and just the horizontal distance is then compared.
TEST(HtmlSelection, NearestPointNeedsTheVerticalExtent)
{
  const THtmlSelectableTextTokens tokens = SelectionHitTokens();
  THtmlTextSelectionPoint p;
  // y 10 is in the upper row. Token 1 ends 30 px left of x 100 and token 0 ends 70 px left of it,
  // so token 1 wins and the offset is clamped to its end, 3.
  ASSERT_TRUE(NearestSelectableTextPoint(tokens, TPointF{100, 10}, p));
  EXPECT_EQ(p, (THtmlTextSelectionPoint{1, 3}));
  // The bottom edge counts here; equal horizontal distances keep the earlier token.
  ASSERT_TRUE(NearestSelectableTextPoint(tokens, TPointF{35, 20}, p));
  EXPECT_EQ(p, (THtmlTextSelectionPoint{0, 3}));
  // y 25 lies in the gap between the rows, which end at 20 and start at 30. The point found just
  // before, {0, 3}, must be replaced by {-1, 0}.
  EXPECT_FALSE(NearestSelectableTextPoint(tokens, TPointF{50, 25}, p));
  EXPECT_EQ(p, (THtmlTextSelectionPoint{-1, 0}));
  EXPECT_FALSE(NearestSelectableTextPoint(tokens, TPointF{50, 70}, p)) << "the token without text is not a target";
}

// A token without a font shares its width evenly among its code units.
TEST(HtmlSelection, OffsetAtXWithoutAFontIsProportionalRoundedToEvenAndSnappedToClusters)
{
  const QString ten = QStringLiteral("abcdefghij");
  const QString mark = QStringLiteral("abce\u0301fghij");             // e + combining acute at 3..5
  const QString pair = QStringLiteral("abc") + QString::fromUcs4(U"\U0001F600") + QStringLiteral("fghij"); // 3..5
  struct TCase {
    QString Text;
    float Left, Right;
    THtmlTextDirectionKind Direction;
    float X;
    int Expected;
    const char *Why;
  };
  // The offset is x's share of the width times the length, then rounded, then snapped. In a
  // right-to-left token the share is taken from the right edge: at x 60 of 100 it is (100 - 60) /
  // 10 = 4, which snaps to 3. The halves tell the rounding modes apart: 20 / 80 * 2 = 0.5 gives 0
  // and 50 / 80 * 4 = 2.5 gives 2, where rounding halves up would give 1 and 3.
  const TCase cases[] = {
      {ten, 0, 100, KSelLtr, 40, 4, "40 % of ten characters"},
      {ten, 0, 100, KSelRtl, 40, 6, "the same click in a right-to-left token"},
      {mark, 0, 100, KSelLtr, 40, 3, "4 falls inside e + mark: the lower of two equally near boundaries"},
      {mark, 0, 100, KSelRtl, 60, 3, "mirrored, same cluster"},
      {pair, 0, 100, KSelLtr, 40, 3, "never between the halves of a surrogate pair"},
      {QStringLiteral("ab"), 0, 80, KSelLtr, 20, 0, "0.5 rounds to even 0"},
      {QStringLiteral("ab"), 0, 80, KSelLtr, 60, 2, "1.5 rounds to even 2"},
      {QStringLiteral("abcd"), 0, 80, KSelLtr, 50, 2, "2.5 rounds to even 2"},
      {ten, 0, 100, KSelLtr, -30, 0, "left of the token"},
      {ten, 0, 100, KSelLtr, 300, 10, "right of the token"},
      {ten, 10, 10, KSelLtr, 10, 0, "a token without width gives 0, no division"},
      {ten, 10, 5, KSelLtr, 7, 0, "a negative width gives 0"},
      {QString(), 0, 100, KSelLtr, 50, 0, "empty text"},
  };
  for (const TCase &c : cases) {
    THtmlSelectableTextToken t = SelTok(c.Text, c.Left, 0, c.Right, 20, c.Direction);
    // A font size of 0 makes the token count as having no font, which selects the proportional
    // rule instead of measured carets.
    t.EditStyle().FontSize = 0;
    EXPECT_EQ(TokenTextOffsetAtX(t, TPointF{c.X, 10}), c.Expected) << c.Why;
  }
}

// A token with a font is hit where its caret is drawn: the caret stands at the measured advance of
// the text in front of an offset, so a click takes the cluster boundary whose caret lies nearest.
// By the share of letters a click on the narrow "iii" of "iiiWWW" landed letters away.
TEST(HtmlSelection, OffsetAtXTakesTheBoundaryWhoseMeasuredCaretIsNearest)
{
  // The Qt measurer is installed so that the carets rest on the same font metrics as the widths
  // computed with QFontMetricsF below. The measurer it replaces is kept so that the last statement
  // of the test can put it back.
  const std::shared_ptr<IHtmlRawTextMeasurer> previous = SetHtmlRawTextMeasurer(std::make_shared<THtmlQtTextMeasurer>());
  struct TCase {
    QString Text;
    THtmlTextDirectionKind Direction;
    float Scale;  // the token's width over the measured width (justified or stretched text)
    QList<int> Boundaries;
  };
  // Five code units but four clusters, so offset 2, between the e and its accent, is missing from
  // the boundaries listed for this text.
  const QString accent = QStringLiteral("We\u0301iW");  // e + combining acute at 1..3
  const TCase cases[] = {
      {QStringLiteral("Wim"), KSelLtr, 1, {0, 1, 2, 3}},
      {QStringLiteral("iiiWWW"), KSelLtr, 1, {0, 1, 2, 3, 4, 5, 6}},
      {QStringLiteral("iiiWWW"), KSelLtr, 1.4f, {0, 1, 2, 3, 4, 5, 6}},
      {QStringLiteral("iiiWWW"), KSelRtl, 1, {0, 1, 2, 3, 4, 5, 6}},
      {QStringLiteral("WWWiii"), KSelLtr, 1, {0, 1, 2, 3, 4, 5, 6}},
      {accent, KSelLtr, 1, {0, 1, 3, 4, 5}},
  };
  // Counts the clicks for which the share of letters would have given a different offset. Without
  // it the test could pass on texts where both rules agree and so prove nothing.
  int differFromShare = 0;
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Text.toStdString() + (c.Direction == KSelRtl ? " rtl" : " ltr") + " x" + std::to_string(c.Scale));
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(16);
    const float measured = float(QFontMetricsF(font).horizontalAdvance(c.Text));
    // With a scale of 1.4 the token is wider than its measured text, so carets have to be
    // stretched along with the token to stay in step with the clicks.
    THtmlSelectableTextToken t = SelTok(c.Text, 10, 0, 10 + measured * c.Scale, 20, c.Direction);
    // This must name the face measured above; otherwise the token's width and its carets would
    // come from two different fonts.
    t.EditStyle().FontFamily = QStringLiteral("DejaVu Sans");
    // Where the caret is drawn for each boundary.
    QList<float> carets;
    // Asks GetCaretRect where each boundary is drawn, so the click positions come from the drawing
    // side and the two functions are checked against each other. The middle of the rectangle is
    // used because the caret is drawn 0.75 px to either side of its position.
    for (int k : c.Boundaries) {
      TRectF caret;
      ASSERT_TRUE(GetCaretRect({t}, SelCaret(0, k), caret));
      carets << (caret.Left + caret.Right) / 2;
    }
    for (qsizetype i = 0; i < c.Boundaries.size(); ++i) {
      EXPECT_EQ(TokenTextOffsetAtX(t, carets[i]), c.Boundaries[i]) << "a click on the caret of " << c.Boundaries[i];
      // The proportional rule, rebuilt here for comparison. std::nearbyint rounds halves to even
      // in the default rounding mode, and the clamp covers carets that rounding puts a hair
      // outside the token.
      const int share = std::clamp(int(std::nearbyint(double(c.Text.size()) * (carets[i] - t.Rect.Left) / t.Rect.Width())),
                                   0, int(c.Text.size()));
      // The share counts from the left edge, so for a right-to-left token it is mirrored before
      // comparing: a share of 2 in six letters means offset 4. The comparison yields 0 or 1, which
      // is added to the count.
      differFromShare += (c.Direction == KSelRtl ? int(c.Text.size()) - share : share) != c.Boundaries[i];
      // The last boundary has no following caret and so no middle to test.
      if (i + 1 == c.Boundaries.size())
        continue;
      // Just either side of the middle between two carets: the nearer one.
      const float middle = (carets[i] + carets[i + 1]) / 2;
      // Boundaries are listed in text order, so the carets run rightwards in a left-to-right token
      // and leftwards in a right-to-left one. Choosing the sign from the carets themselves lets
      // the same two checks serve both directions. The 0.2 px step keeps the click off the exact
      // middle, where the result would hang on float rounding.
      const float towardFirst = carets[i] < carets[i + 1] ? -0.2f : 0.2f;
      EXPECT_EQ(TokenTextOffsetAtX(t, middle + towardFirst), c.Boundaries[i]) << "near the middle after " << c.Boundaries[i];
      EXPECT_EQ(TokenTextOffsetAtX(t, middle - towardFirst), c.Boundaries[i + 1]) << "near the middle after " << c.Boundaries[i];
    }
  }
  EXPECT_GT(differFromShare, 3) << "the texts must tell measured places from letter shares";

  // A caret moved a line down or up without a remembered goal starts from where it is drawn: over
  // the same word it keeps its offset.
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPixelSize(16);
  const QString word = QStringLiteral("iiiWWW");
  const float width = float(QFontMetricsF(font).horizontalAdvance(word));
  // Both lines hold the same word at the same left edge and width, so a caret has the same x in
  // either line and a move up or down has to land on the same offset k.
  THtmlSelectableTextTokens lines = {SelTok(word, 10, 0, 10 + width, 20), SelTok(word, 10, 24, 10 + width, 44)};
  for (THtmlSelectableTextToken &t : lines)
    t.EditStyle().FontFamily = QStringLiteral("DejaVu Sans");
  for (int k = 0; k <= word.size(); ++k) {
    THtmlTextSelection down, up;
    // Passing 7 moves a line down and 6 a line up; the -1 stands for no remembered goal, so the
    // move has to work out x from the caret itself.
    ASSERT_TRUE(MoveTextSelection(lines, SelCaret(0, k), 7, 0, -1, down, false)) << k;
    EXPECT_EQ(down, SelCaret(1, k)) << "line down from " << k;
    ASSERT_TRUE(MoveTextSelection(lines, SelCaret(1, k), 6, 0, -1, up, false)) << k;
    EXPECT_EQ(up, SelCaret(0, k)) << "line up from " << k;
  }
  // Hands back the measurer that was in place before, so that tests run later do not measure with
  // the one installed here.
  SetHtmlRawTextMeasurer(previous);
}

TEST(HtmlSelection, ClusterBoundaries)
{
  // a | e + mark | U+1F600 as a pair | b; boundaries 0, 1, 3, 5, 6.
  const QString text = QStringLiteral("ae\u0301") + QString::fromUcs4(U"\U0001F600") + QStringLiteral("b");
  // The table below counts in UTF-16 units: a is 0, e 1, the accent 2, the surrogate pair 3 and 4,
  // b 5. An assertion, because a different length would make each row meaningless.
  ASSERT_EQ(text.size(), 6);
  struct TCase {
    int Offset, Previous, Next, Nearest;
  };
  // Offset 2 lies inside e + mark: the previous boundary is 1, the next 3, and the nearest goes to
  // the lower on a tie. Offsets out of range are brought to the nearer end without a further step:
  // from -1 the next boundary is 0, not 1, and from 9 the previous one is 6, not 5.
  const TCase cases[] = {
      {-1, 0, 0, 0}, {0, 0, 1, 0}, {1, 0, 3, 1}, {2, 1, 3, 1}, {3, 1, 5, 3},
      {4, 3, 5, 3},  {5, 3, 6, 5}, {6, 5, 6, 6}, {9, 6, 6, 6},
  };
  for (const TCase &c : cases) {
    EXPECT_EQ(PreviousClusterBoundary(text, c.Offset), c.Previous) << c.Offset;
    EXPECT_EQ(NextClusterBoundary(text, c.Offset), c.Next) << c.Offset;
    EXPECT_EQ(NearestClusterBoundary(text, c.Offset), c.Nearest) << c.Offset;
  }
  // A lone surrogate is a cluster of its own: steps still advance one code unit.
  const QString lone = QStringLiteral("a") + QChar(0xD800) + QStringLiteral("b");
  // The boundaries here are 0, 1, 2 and 3. A step that stood still at the unpaired surrogate would
  // trap a caret in front of it, and loops that advance by clusters would not end.
  EXPECT_EQ(NextClusterBoundary(lone, 1), 2);
  EXPECT_EQ(PreviousClusterBoundary(lone, 3), 2);
  EXPECT_EQ(NearestClusterBoundary(lone, 2), 2);
}

TEST(HtmlSelection, SelectedTextJoinsBlocksAndLinesWithOneCrLf)
{
  // The lines are split into words and spaces: token 0 is "Hello", 1 the space, 2 "world", 3
  // "Next", 4 the space and 5 "para". The two lists hold the same text; this one also marks the
  // paragraphs as blocks, which must not add a second CR LF to the one from the line change.
  const THtmlSelectableTextTokens blocks = SelLines({QStringLiteral("Hello world"), QStringLiteral("Next para")}, 10, 20, true);
  const THtmlSelectableTextTokens lines = SelLines({QStringLiteral("Hello world"), QStringLiteral("Next para")});

  // Same line, new block (an inline block beside text): the block start adds the CR LF.
  THtmlSelectableTextTokens sideBySide = {SelTok(QStringLiteral("a"), 0, 0, 10, 18), SelTok(QStringLiteral("b"), 10, 0, 20, 18)};
  // Both tokens share one row, so this flag is the sole cause of a break here; without it the text
  // would read "ab".
  sideBySide[1].StartsTextBlock = true;

  // Line-break tokens always add their own CR LF; the line change after them adds none.
  const THtmlSelectableTextTokens oneBreak = {SelTok(QStringLiteral("a"), 0, 0, 10, 18), SelectionLineBreak(10, 0),
                                              SelTok(QStringLiteral("b"), 0, 20, 10, 38)};
  const THtmlSelectableTextTokens twoBreaks = {SelTok(QStringLiteral("a"), 0, 0, 10, 18), SelectionLineBreak(10, 0),
                                               SelectionLineBreak(0, 20), SelTok(QStringLiteral("b"), 0, 40, 10, 58)};
  THtmlSelectableTextTokens placeholder = {SelTok(QStringLiteral("x"), 0, 0, 10, 18),
                                           SelTok(QStringLiteral("Type here"), 10, 0, 100, 18),
                                           SelTok(QStringLiteral("y"), 100, 0, 110, 18)};
  placeholder[1].IsEditorPlaceholder = true;
  const QString smile = QString::fromUcs4(U"\U0001F600");
  // The pair takes offsets 1 and 2, so offset 2 lies between its halves. Both ends of a selection
  // snap down to 1: as a start, 2 to 3 becomes 1 to 3 and keeps the pair; as an end, 1 to 2
  // becomes 1 to 1 and selects nothing.
  const THtmlSelectableTextTokens surrogate = {SelTok(QStringLiteral("a") + smile + QStringLiteral("b"), 0, 0, 40, 18)};

  struct TCase {
    // A pointer, so several cases can share one list without copying it; the lists are locals of
    // the test and outlive the table.
    const THtmlSelectableTextTokens *Tokens;
    THtmlTextSelection Selection;
    QString Expected;
    const char *Why;
  };
  const TCase cases[] = {
      {&blocks, SelRange(0, 2, 3, 2), QStringLiteral("llo world\r\nNe"), "two paragraphs joined by one CR LF"},
      {&blocks, SelRange(3, 2, 0, 2), QStringLiteral("llo world\r\nNe"), "backwards selection, same text"},
      {&lines, SelRange(0, 2, 3, 2), QStringLiteral("llo world\r\nNe"), "the line change alone"},
      {&blocks, SelRange(2, 5, 3, 0), QStringLiteral("\r\n"), "nothing selected on either side of the break"},
      {&sideBySide, SelRange(0, 0, 1, 1), QStringLiteral("a\r\nb"), "a block starting on the same line"},
      {&oneBreak, SelRange(0, 0, 2, 1), QStringLiteral("a\r\nb"), "a line-break token"},
      {&twoBreaks, SelRange(0, 0, 3, 1), QStringLiteral("a\r\n\r\nb"), "an empty line: both breaks count"},
      {&placeholder, SelRange(0, 0, 2, 1), QStringLiteral("xy"), "an editor placeholder gives nothing"},
      {&blocks, SelCaret(1, 0), QString(), "a caret selects nothing"},
      {&blocks, SelRange(0, 1, 9, 0), QString(), "an index past the list makes the selection invalid"},
      {&blocks, SelRange(-2, 0, 1, 1), QString(), "a negative index too"},
      {&blocks, SelRange(0, -5, 0, 99), QStringLiteral("Hello"), "offsets clamped to the token"},
      {&surrogate, SelRange(0, 2, 0, 3), smile, "a start inside a pair keeps the whole pair"},
      {&surrogate, SelRange(0, 1, 0, 2), QString(), "an end inside a pair leaves the pair out"},
  };
  for (const TCase &c : cases) {
    // Filled beforehand so that the cases expecting an empty string prove that the function clears
    // its output, and does not append to it or leave it untouched.
    QString text = QStringLiteral("stale");
    GetSelectedTokenText(*c.Tokens, c.Selection, text);
    EXPECT_EQ(text, c.Expected) << c.Why;
  }
}

TEST(HtmlSelection, HighlightRectanglesAndContainment)
{
  // Each letter of the two four-letter tokens is 10 px wide. Token 2 has a width but no text,
  // which shows that an empty token inside a selection gives no rectangle.
  const THtmlSelectableTextTokens tokens = {SelTok(QStringLiteral("abcd"), 0, 0, 40, 20),
                                            SelTok(QStringLiteral("wxyz"), 50, 0, 90, 20, KSelRtl),
                                            SelTok(QString(), 90, 0, 95, 20), SelTok(QStringLiteral("q"), 95, 0, 105, 20)};
  QList<TRectF> rects;
  // Offsets 1 to 4 of token 0 cover 0 + 10 to 40. In the right-to-left token offsets count from
  // the right edge, so 0 to 1 covers 90 - 10 to 90.
  GetTextSelectionRects(tokens, SelRange(0, 1, 1, 1), rects);
  ASSERT_EQ(rects.size(), 2);
  EXPECT_EQ(rects[0], (TRectF{10, 0, 40, 20}));
  EXPECT_EQ(rects[1], (TRectF{80, 0, 90, 20})) << "the first character of a right-to-left token is at its right";
  // A backwards selection: ordered, it runs from the end of token 0 to offset 1 of token 3. Token
  // 0 adds no rectangle of zero width, and token 1 is covered whole.
  GetTextSelectionRects(tokens, SelRange(3, 1, 0, 4), rects);
  ASSERT_EQ(rects.size(), 2) << "nothing of the first token, the empty token skipped";
  EXPECT_EQ(rects[0], (TRectF{50, 0, 90, 20}));
  EXPECT_EQ(rects[1], (TRectF{95, 0, 105, 20}));
  // rects still holds two entries here, so the empty result shows that the list is cleared for a
  // caret as well.
  GetTextSelectionRects(tokens, SelCaret(0, 2), rects);
  EXPECT_TRUE(rects.isEmpty());
  // Index 4 is one past the last token, which makes the whole selection invalid, so tokens 0 to 3
  // are not highlighted either.
  GetTextSelectionRects(tokens, SelRange(0, 0, 4, 0), rects);
  EXPECT_TRUE(rects.isEmpty());

  // The same range as the first highlight above, so the points are judged against x 10 to 40 and
  // 80 to 90. x 75 is inside token 1 but left of its selected letter.
  const THtmlTextSelection s = SelRange(0, 1, 1, 1);
  EXPECT_TRUE(TextSelectionContainsPoint(tokens, s, TPointF{15, 5}));
  EXPECT_FALSE(TextSelectionContainsPoint(tokens, s, TPointF{5, 5}));
  EXPECT_TRUE(TextSelectionContainsPoint(tokens, s, TPointF{85, 5}));
  EXPECT_FALSE(TextSelectionContainsPoint(tokens, s, TPointF{75, 5}));
  EXPECT_FALSE(TextSelectionContainsPoint(tokens, s, TPointF{40, 5})) << "right edge outside";
  // x 10 is exactly where this caret stands, yet a collapsed selection contains no point.
  EXPECT_FALSE(TextSelectionContainsPoint(tokens, SelCaret(0, 1), TPointF{10, 5}));
}

TEST(HtmlSelection, CaretSitsAfterACollapsedTrailingSpace)
{
  struct TCase {
    THtmlSelectableTextToken Token;
    int Offset;
    bool Has;
    float X;
    const char *Why;
  };
  // Four letters shown for five in the source: the one left over is the collapsed space. Its 10 px
  // lie outside the rectangle, so the caret at the end stands at 40 + 10 = 50, while offsets
  // inside the word are unaffected.
  THtmlSelectableTextToken collapsed = SelTok(QStringLiteral("word"), 0, 0, 40, 20, KSelLtr, 1, 0, 5);
  collapsed.CollapsedTrailingWidth = 10;
  THtmlSelectableTextToken collapsedRtl = SelTok(QStringLiteral("word"), 100, 0, 140, 20, KSelRtl, 1, 0, 5);
  collapsedRtl.CollapsedTrailingWidth = 10;
  // Keeps the collapsed width of 10 but has a source as long as its text. The caret stays at 40,
  // so the width counts only when the source is longer than what is shown.
  THtmlSelectableTextToken whole = collapsed;
  whole.SourceTextLength = 4;
  // Top and bottom are equal here, while the token below has equal left and right. Without height
  // there is no caret to draw; without width there is still one place for it.
  THtmlSelectableTextToken flat = SelTok(QStringLiteral("ab"), 0, 5, 20, 5);
  THtmlSelectableTextToken narrow = SelTok(QStringLiteral("ab"), 10, 0, 10, 20);
  const TCase cases[] = {
      {collapsed, 4, true, 50, "after the collapsed space"},
      {collapsed, 2, true, 20, "inside the word: proportional"},
      {collapsed, 9, true, 50, "an offset past the end is clamped"},
      {collapsedRtl, 4, true, 90, "right to left: the space lies left of the word"},
      {collapsedRtl, 0, true, 140, "right to left: offset 0 at the right edge"},
      {whole, 4, true, 40, "nothing collapsed: the token's end"},
      {narrow, 1, true, 10, "a token without width still has a caret at its left"},
      {flat, 1, false, 0, "a token without height has no caret"},
  };
  for (const TCase &c : cases) {
    // Starts as a non-empty rectangle so that the failing case shows the output being reset to the
    // default.
    TRectF r{1, 1, 1, 1};
    EXPECT_EQ(GetCaretRect({c.Token}, SelCaret(0, c.Offset), r), c.Has) << c.Why;
    if (c.Has)
      EXPECT_EQ(r, (TRectF{c.X - 0.75f, c.Token.Rect.Top, c.X + 0.75f, c.Token.Rect.Bottom})) << c.Why;
    else
      EXPECT_EQ(r, TRectF()) << c.Why;
  }
  TRectF r;
  EXPECT_FALSE(GetCaretRect({collapsed}, SelRange(0, 0, 0, 2), r)) << "a range has no caret";
  EXPECT_FALSE(GetCaretRect({collapsed}, SelCaret(1, 0), r)) << "index past the list";
  const QString smile = QString::fromUcs4(U"\U0001F600");
  // Three code units over 30 px. Offset 2 is between the halves of the pair and snaps to 1, so the
  // caret stands at 10 and not at 20.
  EXPECT_TRUE(GetCaretRect({SelTok(QStringLiteral("a") + smile, 0, 0, 30, 20)}, SelCaret(0, 2), r));
  EXPECT_EQ(r.Left, 10 - 0.75f) << "a caret inside a pair is drawn at the pair's start";
}

TEST(HtmlSelection, SourceOffsetsMapOneToOneOrOnlyAtTheEnds)
{
  // 11 characters shown for 15 in the source (white space collapsed inside the token).
  const THtmlSelectableTextToken shortened = SelTok(QStringLiteral("abbreviated"), 0, 0, 110, 20, KSelLtr, 9, 4, 15);
  int s = -1;
  EXPECT_TRUE(TokenSourceTextOffset(shortened, 0, s));
  EXPECT_EQ(s, 4);
  EXPECT_TRUE(TokenSourceTextOffset(shortened, 11, s));
  EXPECT_EQ(s, 19);
  // With 11 characters shown for 15, nothing tells which source character offset 5 came from, so
  // the call fails rather than guess. 12 and -1 are outside the text and fail too, without being
  // clamped.
  EXPECT_FALSE(TokenSourceTextOffset(shortened, 5, s));
  EXPECT_FALSE(TokenSourceTextOffset(shortened, 12, s));
  EXPECT_FALSE(TokenSourceTextOffset(shortened, -1, s));
  // No source length is passed, so the text maps one to one: 10 + 3 = 13.
  const THtmlSelectableTextToken same = SelTok(QStringLiteral("hello"), 0, 0, 50, 20, KSelLtr, 3, 10);
  EXPECT_TRUE(TokenSourceTextOffset(same, 3, s));
  EXPECT_EQ(s, 13);
  const THtmlSelectableTextToken unmapped = SelTok(QStringLiteral("abc"), 0, 0, 30, 20, KSelLtr, 0, 7, 0);
  EXPECT_TRUE(TokenSourceTextOffset(unmapped, 2, s));
  EXPECT_EQ(s, 7) << "a token without source length maps every offset to its source start";

  // The four values are start node, start offset, end node and end offset.
  THtmlTextSourceRange range;
  EXPECT_FALSE(TryGetSelectionSourceRange({shortened}, SelCaret(0, 5), range)) << "a caret in its middle has no range";
  EXPECT_EQ(range, THtmlTextSourceRange());
  ASSERT_TRUE(TryGetSelectionSourceRange({shortened}, SelCaret(0, 11), range));
  EXPECT_EQ(range, (THtmlTextSourceRange{9, 19, 9, 19}));

  // The ends move inward to offsets that map.
  const THtmlSelectableTextTokens tokens = {SelTok(QStringLiteral("x"), 0, 0, 10, 20, KSelLtr, 9, 3), shortened,
                                            SelTok(QStringLiteral("y"), 0, 0, 10, 20, KSelLtr, 9, 19)};
  // Offset 5 of token 1 has no source position, so the start moves right to the beginning of token
  // 2, at 19; the end is one character into that token, 20. The next case is the mirror image: the
  // end moves left to the end of token 0, 3 + 1 = 4.
  ASSERT_TRUE(TryGetSelectionSourceRange(tokens, SelRange(1, 5, 2, 1), range));
  EXPECT_EQ(range, (THtmlTextSourceRange{9, 19, 9, 20})) << "start moves to the next token's beginning";
  ASSERT_TRUE(TryGetSelectionSourceRange(tokens, SelRange(0, 0, 1, 5), range));
  EXPECT_EQ(range, (THtmlTextSourceRange{9, 3, 9, 4})) << "end moves back to the previous token's end";
  // Both ends lie inside the shortened token. The start can only move right and the end only left,
  // so they would pass each other, and the call fails.
  EXPECT_FALSE(TryGetSelectionSourceRange(tokens, SelRange(1, 3, 1, 6), range)) << "no mapped offset left between";
}

TEST(HtmlSelection, SourceRangesAcrossBreaksBoundariesAndMissingNodes)
{
  // "Hello" and "World" are two pieces of node 7, covering 0 to 5 and 5 to 10, so source position
  // 5 has two names: the end of token 1 and the start of token 2. "!" belongs to node 8, and the
  // break in front has no node.
  THtmlSelectableTextTokens tokens = {SelectionLineBreak(0, 0),
                                      SelTok(QStringLiteral("Hello"), 0, 20, 50, 40, KSelLtr, 7, 0),
                                      SelTok(QStringLiteral("World"), 50, 20, 100, 40, KSelLtr, 7, 5),
                                      SelTok(QStringLiteral("!"), 100, 20, 110, 40, KSelLtr, 8, 0)};
  THtmlTextSourceRange range;
  ASSERT_TRUE(TryGetSelectionSourceRange(tokens, SelRange(0, 0, 2, 2), range));
  EXPECT_EQ(range, (THtmlTextSourceRange{7, 0, 7, 7})) << "a start in a line break without node begins at the next text";
  EXPECT_FALSE(TryGetSelectionSourceRange(tokens, SelCaret(0, 0), range)) << "a caret in a break without node";
  // Given backwards; the range still comes out in document order, from 7:1 to 8:1.
  ASSERT_TRUE(TryGetSelectionSourceRange(tokens, SelRange(3, 1, 1, 1), range));
  EXPECT_EQ(range, (THtmlTextSourceRange{7, 1, 8, 1})) << "ordered ends in two nodes";

  // At the boundary of two tokens of one node: a caret reads back at the second token's start
  // (the anchor prefers the next token), a range end stays at the first token's end.
  ASSERT_TRUE(TryGetSelectionSourceRange(tokens, SelCaret(1, 5), range));
  EXPECT_EQ(range, (THtmlTextSourceRange{7, 5, 7, 5}));
  THtmlTextSelection back;
  // The caret was taken at the end of token 1 and comes back at the start of token 2. Both name
  // 7:5, so the selection changes while the source position does not.
  ASSERT_TRUE(SelectionFromSourceRange(tokens, range, back));
  EXPECT_EQ(back, SelCaret(2, 0));
  // Source position 5 is the end of the range here, so it resolves to offset 5 of token 1. Taking
  // the start of token 2 instead would draw the token after the selection into it.
  ASSERT_TRUE(SelectionFromSourceRange(tokens, THtmlTextSourceRange{7, 2, 7, 5}, back));
  EXPECT_EQ(back, SelRange(1, 2, 1, 5));

  // Node id 0 selects nothing; an end in an unknown node leaves the anchor but fails.
  EXPECT_FALSE(SelectionFromSourceRange(tokens, THtmlTextSourceRange{0, 0, 0, 0}, back));
  EXPECT_EQ(back, SelRange(-1, 0, -1, 0));
  // Failure is not all or nothing: the anchor is resolved first and kept, and the end without a
  // node is left at {-1, 0}. Callers have to look at the result before using the selection.
  EXPECT_FALSE(SelectionFromSourceRange(tokens, THtmlTextSourceRange{7, 1, 42, 0}, back));
  EXPECT_EQ(back.Anchor, (THtmlTextSelectionPoint{1, 1}));
  EXPECT_EQ(back.Active, (THtmlTextSelectionPoint{-1, 0}));
  THtmlTextSelectionPoint p;
  // Node 7 is shown from 0 to 10, so -1 and 11 are just outside either end.
  EXPECT_FALSE(FindSelectionPointForSource(tokens, -1, false, p, 7));
  EXPECT_FALSE(FindSelectionPointForSource(tokens, 11, false, p, 7)) << "past the node's shown text";
  EXPECT_FALSE(TryGetSelectionSourceRange(tokens, SelRange(0, 0, 4, 0), range)) << "index past the list";
  EXPECT_EQ(range, THtmlTextSourceRange());

  // A shortened token is found only at its two ends.
  const THtmlSelectableTextTokens shortened = {SelTok(QStringLiteral("abbreviated"), 0, 0, 110, 20, KSelLtr, 9, 4, 15)};
  // 19 is 4 + 15, the end of the token in the source, and gives offset 11, the end of its shown
  // text. 10 lies between the two ends and has no exact counterpart.
  EXPECT_TRUE(FindSelectionPointForSource(shortened, 19, false, p, 9));
  EXPECT_EQ(p, (THtmlTextSelectionPoint{0, 11}));
  EXPECT_FALSE(FindSelectionPointForSource(shortened, 10, false, p, 9));
}

// Generated token lists in which every token maps one to one: a selection becomes a source range
// and comes back as the same selection, up to the two places that name one source position
// twice (a token's end and the next token's start in one node), where the read-back rule decides.
TEST(HtmlSelection, RoundTripThroughSourceRanges)
{
  // A fixed seed gives the same lists on each run. The engine's output is set by the C++ standard,
  // and taking remainders avoids the distribution classes, whose results differ between libraries.
  std::mt19937 random(20261215u);
  const QString smile = QString::fromUcs4(U"\U0001F600");
  int checked = 0;
  for (int list = 0; list < 60; ++list) {
    THtmlSelectableTextTokens tokens;
    const int count = 1 + int(random() % 30);
    uint64_t node = 1;
    int offset = 0;
    for (int i = 0; i < count; ++i) {
      // Node ids only grow, so a node's tokens stay next to each other and in source order.
      if (random() % 4 == 0) { // a new node
        node += 1 + random() % 3;
        offset = int(random() % 5);
      } else if (random() % 5 == 0) { // a gap in the same node (text not shown)
        // Moves the start 1 to 3 units past the end of the previous token, so the two no longer
        // share a source position and the read-back may not swap one for the other.
        offset += 1 + int(random() % 3);
      }
      QString text;
      const int clusters = 1 + int(random() % 5);
      for (int c = 0; c < clusters; ++c)
        text += random() % 6 == 0 ? smile : QString(QChar(u'a' + char16_t(random() % 26)));
      tokens.append(SelTok(text, float(i) * 50, 0, float(i) * 50 + 40, 20, KSelLtr, node, offset));
      // Unless a gap or a new node follows, the next token starts exactly where this one ends,
      // which produces the doubly named positions this test is about.
      offset += int(text.size());
    }
    // Walks up to five clusters from the start of a random token, so a point never falls between
    // the halves of a pair. Such a point would be snapped on the way and could not come back
    // unchanged.
    const auto randomPoint = [&]() {
      const int t = int(random() % uint32_t(count));
      const QString &text = tokens[t].Text;
      int o = 0;
      for (int steps = int(random() % 6); steps > 0 && o < text.size(); --steps)
        o = NextClusterBoundary(text, o);
      return THtmlTextSelectionPoint{t, o};
    };
    // The same source position, seen from the start (next token) or from the end (earlier token).
    const auto sameSourceNext = [&](THtmlTextSelectionPoint p) {
      // If token i is "abc" at source offset 2 and token i + 1 starts at 5 in the same node, then
      // {i, 3} becomes {i + 1, 0}. A single step is enough, as no generated token is empty.
      if (p.TextOffset == tokens[p.TokenIndex].Text.size() && p.TokenIndex + 1 < count &&
          tokens[p.TokenIndex + 1].SourceNodeId == tokens[p.TokenIndex].SourceNodeId &&
          tokens[p.TokenIndex + 1].SourceTextOffset == tokens[p.TokenIndex].SourceTextOffset + p.TextOffset)
        return THtmlTextSelectionPoint{p.TokenIndex + 1, 0};
      return p;
    };
    const auto sameSourceEarlier = [&](THtmlTextSelectionPoint p) {
      if (p.TextOffset == 0 && p.TokenIndex > 0 &&
          tokens[p.TokenIndex - 1].SourceNodeId == tokens[p.TokenIndex].SourceNodeId &&
          tokens[p.TokenIndex - 1].SourceTextOffset + tokens[p.TokenIndex - 1].Text.size() ==
              tokens[p.TokenIndex].SourceTextOffset)
        return THtmlTextSelectionPoint{p.TokenIndex - 1, int(tokens[p.TokenIndex - 1].Text.size())};
      return p;
    };
    for (int s = 0; s < 40; ++s) {
      // The two points are drawn independently, so backwards selections and carets occur as well.
      const THtmlTextSelection selection{randomPoint(), randomPoint()};
      THtmlTextSourceRange range;
      ASSERT_TRUE(TryGetSelectionSourceRange(tokens, selection, range));
      THtmlTextSelection back;
      ASSERT_TRUE(SelectionFromSourceRange(tokens, range, back));
      THtmlTextSelectionPoint start, end;
      OrderSelectionPoints(selection, start, end);
      // What comes back is always in document order, so the expected value is built from the
      // ordered ends and not from the anchor and active point as drawn.
      THtmlTextSelection expected{sameSourceNext(start), sameSourceEarlier(end)};
      // Two different points can name one source position, such as the end of a token and the
      // start of the next. The range is then collapsed and reads back as a caret, for which the
      // start rule decides both ends.
      if (range.StartNodeId == range.EndNodeId && range.StartTextOffset == range.EndTextOffset)
        expected.Active = expected.Anchor;
      ASSERT_EQ(back, expected) << "list " << list << " selection " << SelPointText(selection.Anchor) << "-"
                                << SelPointText(selection.Active) << " back " << SelPointText(back.Anchor) << "-"
                                << SelPointText(back.Active);
      THtmlTextSourceRange again;
      // The selection read back may differ from the one drawn, but it must lead to the same range,
      // so repeated trips do not drift.
      ASSERT_TRUE(TryGetSelectionSourceRange(tokens, back, again));
      EXPECT_EQ(again, range);
      ++checked;
    }
  }
  EXPECT_EQ(checked, 60 * 40);
}

TEST(HtmlSelection, PointOrderAndValidity)
{
  THtmlTextSelectionPoint p{3, 4};
  InitTextSelectionPoint(p);
  EXPECT_EQ(p, (THtmlTextSelectionPoint{-1, 0}));
  // The token index decides first: offset 5 in token 1 is before offset 0 in token 2. Offsets are
  // compared only within the same token.
  EXPECT_EQ(CompareSelectionPoints({1, 5}, {2, 0}), -1);
  EXPECT_EQ(CompareSelectionPoints({2, 1}, {2, 0}), 1);
  EXPECT_EQ(CompareSelectionPoints({2, 1}, {2, 1}), 0);
  THtmlTextSelectionPoint start, end;
  OrderSelectionPoints(SelRange(2, 1, 1, 7), start, end);
  EXPECT_EQ(start, (THtmlTextSelectionPoint{1, 7}));
  EXPECT_EQ(end, (THtmlTextSelectionPoint{2, 1}));
  // The second argument is the number of tokens, so 2 is the last valid index for 3, and with 0
  // tokens not even index 0 is valid.
  EXPECT_TRUE(IsTextSelectionValid(SelRange(0, 0, 2, 0), 3));
  EXPECT_FALSE(IsTextSelectionValid(SelRange(0, 0, 3, 0), 3));
  EXPECT_FALSE(IsTextSelectionValid(SelRange(-1, 0, 0, 0), 3));
  EXPECT_FALSE(IsTextSelectionValid(SelRange(0, 0, 0, 0), 0));
  EXPECT_TRUE(IsTextSelectionCollapsed(SelCaret(1, 1)));
  EXPECT_FALSE(IsTextSelectionCollapsed(SelRange(1, 1, 1, 2)));
}

// The picture: two lines of real text drawn in a monospace face, the highlight of a selection
// across both lines and the caret of a collapsed selection; the check reads back the pixels.
TEST(HtmlSelection, PictureOfHighlightAndCaret)
{
  QFont font(QStringLiteral("DejaVu Sans Mono"));
  font.setPixelSize(20);
  const float advance = float(QFontMetricsF(font).horizontalAdvance(QLatin1Char('M')));
  // Stops early if the font yields no usable width, since the token rectangles and the sampled
  // positions below are multiples of this advance.
  ASSERT_GT(advance, 5);
  // The fixed letter width matches the monospace face, so rectangles computed per letter line up
  // with the drawn glyphs. Tokens 0 to 4 are "Selected", space, "text", space, "spans"; tokens 5
  // to 11 are the words and spaces of the second line.
  THtmlSelectableTextTokens tokens =
      SelLines({QStringLiteral("Selected text spans"), QStringLiteral("two lines of mail")}, advance, 30);
  for (THtmlSelectableTextToken &t : tokens) {
    // Shifts each token by 20 px both ways to leave a margin. This has to happen before the
    // rectangles are requested, as highlight and caret are derived from the token positions.
    t.Rect.Left += 20;
    t.Rect.Right += 20;
    t.Rect.Top += 20;
    t.Rect.Bottom += 20;
  }
  QImage image(460, 150, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  const THtmlTextSelection selection = SelRange(2, 2, 7, 3); // "xt spans" .. "two lin"
  QList<TRectF> rects;
  GetTextSelectionRects(tokens, selection, rects);
  ASSERT_FALSE(rects.isEmpty());
  // The highlight is filled before the text is drawn, since opaque fills would otherwise cover the
  // glyphs.
  for (const TRectF &r : rects)
    painter.fillRect(QRectF(r.Left, r.Top, r.Width(), r.Height()), QColor(120, 170, 255));
  painter.setFont(font);
  painter.setPen(Qt::black);
  for (const THtmlSelectableTextToken &t : tokens)
    painter.drawText(QPointF(t.Rect.Left, t.Rect.Top + 21), t.Text);
  TRectF caret;
  ASSERT_TRUE(GetCaretRect(tokens, SelCaret(9, 1), caret)); // between "o" and "f" of "of"
  painter.fillRect(QRectF(caret.Left, caret.Top, caret.Width(), caret.Height()), Qt::red);
  // Painting is ended before the image is saved and its pixels are read.
  painter.end();
  const QDir dir(QString::fromUtf8(KIV_HTML_SCENE_ARTEFACTS_DIR));
  // mkpath also succeeds when the directory already exists, so repeated runs overwrite the same
  // picture.
  ASSERT_TRUE(QDir().mkpath(dir.path()));
  ASSERT_TRUE(image.save(dir.filePath(QStringLiteral("selection-highlight-caret.png"))));

  QString selected;
  GetSelectedTokenText(tokens, selection, selected);
  EXPECT_EQ(selected, QStringLiteral("xt spans\r\ntwo lin"));
  // Highlight where selected, none over the unselected start of the first line.
  const auto blueAt = [&](float AX, float AY) {
    int blue = 0;
    for (int dy = -2; dy <= 2; ++dy)
      for (int dx = -2; dx <= 2; ++dx) {
        const QRgb c = image.pixel(int(AX) + dx, int(AY) + dy);
        blue += qRgb(120, 170, 255) == c;
      }
    return blue;
  };
  const float y0 = tokens[0].Rect.Bottom - 2;
  const float y1 = tokens[7].Rect.Bottom - 2;
  // Half an advance in from a token's edge is the middle of its last or first letter. Offsets 2 to
  // 4 of "text" are selected, so its last letter is highlighted; in "lines" the selection stops at
  // 3, leaving the final "s" plain.
  EXPECT_GT(blueAt(tokens[2].Rect.Right - advance * 0.5f, y0), 0) << "end of \"text\" is selected";
  EXPECT_EQ(blueAt(tokens[0].Rect.Left + advance * 0.5f, y0), 0) << "\"Selected\" is not";
  EXPECT_GT(blueAt(tokens[7].Rect.Left + advance * 0.5f, y1), 0) << "start of \"lines\" is selected";
  EXPECT_EQ(blueAt(tokens[7].Rect.Right - advance * 0.5f, y1), 0) << "end of \"lines\" is not";
  // Samples the middle of the caret's width, 3 px below its top. Token 9 is outside the selection,
  // so the background there is white; a green value below 120 rules out both white and the
  // highlight colour, whose green is 170.
  const QRgb caretPixel = image.pixel(int(caret.Left + caret.Width() * 0.5f), int(caret.Top + 3));
  EXPECT_GT(qRed(caretPixel), 200);
  EXPECT_LT(qGreen(caretPixel), 120);
}
