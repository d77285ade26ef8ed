// Caret movement by the twelve codes: clusters within a token and across line ends, words over the
// joined text, line edges with right-to-left tokens, lines and pages at a goal x, the document's
// ends, the collapse of a range without Shift, and the word classes and boundaries underneath.
#include <gtest/gtest.h>

#include "html/scene/kivHtml.SelectionMove.h"
#include "selection_test_util.h"

using namespace kivHtml;
using namespace kivSelectionTest;

namespace {

// Cases are rows in tables: each gives a starting selection, a move code, the Shift flag and the
// selection expected afterwards. MoveRunCases passes them through MoveTextSelection and checks
// both the returned flag and the written selection. Token lists come from SelLines or are built
// with SelTok when edges or direction matter. The last two tests call the functions underneath
// directly: word classes and boundaries, clusters, and the conversions between token points,
// joined-text offsets and x positions. A point is written (token, offset), with offsets in UTF-16
// units.
const QString KMoveHebrew = QStringLiteral("\u05D0\u05D1\u05D2");

// The tables fill this by position, so the order of the fields is part of every case. The last two
// may be left out; a case that needs only a goal x must still write a page height before it.
struct TMoveCase {
  THtmlTextSelection From;
  uint8_t Kind;
  bool Extend;
  bool Moved;
  THtmlTextSelection Expected;
  const char *Why;
  float PageHeight = 0;
  // Negative stands for no goal: the move then takes the x of the active point itself.
  float GoalX = -1;
};

void MoveRunCases(const THtmlSelectableTextTokens &ATokens, std::initializer_list<TMoveCase> ACases)
{
  for (const TMoveCase &c : ACases) {
    // The result starts as a selection that no case expects. A move that returns false must
    // therefore still write the unchanged selection; leaving the output untouched would fail the
    // comparison below.
    THtmlTextSelection result = SelRange(7, 7, 7, 7);
    // The flag and the selection are checked separately and without aborting, so one wrong row
    // doesn't hide the rows after it.
    EXPECT_EQ(MoveTextSelection(ATokens, c.From, c.Kind, c.PageHeight, c.GoalX, result, c.Extend), c.Moved) << c.Why;
    EXPECT_EQ(result, c.Expected) << c.Why << ": got " << SelPointText(result.Anchor) << "-"
                                  << SelPointText(result.Active);
  }
}

} // namespace

TEST(HtmlSelectionMove, ClustersWrapAtLineEnds)
{
  // Line 0: "ab" " " "cd"; line 1: "ef" " " "gh".
  const THtmlSelectableTextTokens tokens = SelLines({QStringLiteral("ab cd"), QStringLiteral("ef gh")});
  // The end of one token and the start of the next are separate stops: Right from (0,2) gives
  // (1,0), not (1,1), and Left from (1,0) gives (0,2). Line ends work the same way, (2,2) to
  // (3,0). At either end of the document the call returns false and hands back the caret it was
  // given.
  MoveRunCases(tokens, {
      {SelCaret(0, 1), KHtmlMoveClusterRight, false, true, SelCaret(0, 2), "inside a token"},
      {SelCaret(0, 2), KHtmlMoveClusterRight, false, true, SelCaret(1, 0), "to the next token on the line"},
      {SelCaret(2, 2), KHtmlMoveClusterRight, false, true, SelCaret(3, 0), "end of a line to the next line's start"},
      {SelCaret(3, 0), KHtmlMoveClusterLeft, false, true, SelCaret(2, 2), "start of a line to the previous line's end"},
      {SelCaret(1, 0), KHtmlMoveClusterLeft, false, true, SelCaret(0, 2), "to the previous token on the line"},
      {SelCaret(0, 0), KHtmlMoveClusterLeft, false, false, SelCaret(0, 0), "document start"},
      {SelCaret(5, 2), KHtmlMoveClusterRight, false, false, SelCaret(5, 2), "document end"},
      {SelCaret(0, 1), KHtmlMoveClusterRight, true, true, SelRange(0, 1, 0, 2), "Shift extends"},
  });
  // In a right-to-left token Left moves forward in the text.
  const THtmlSelectableTextTokens rtl = {SelTok(KMoveHebrew, 0, 0, 30, 18, THtmlTextDirectionKind::mtdRtl),
                                         SelTok(QStringLiteral("abc"), 40, 0, 70, 18)};
  // Token 0 spans x 0 to 30 and reads from the right, so offset 0 lies at x 30 and offset 3 at x
  // 0. Left from (1,0) goes to the neighbour on the left and enters at its near edge, which is
  // offset 0. Right from there has no text left to step back over, so it leaves for token 1.
  MoveRunCases(rtl, {
      {SelCaret(0, 0), KHtmlMoveClusterLeft, false, true, SelCaret(0, 1), "rtl: Left steps forward"},
      {SelCaret(0, 1), KHtmlMoveClusterRight, false, true, SelCaret(0, 0), "rtl: Right steps back"},
      {SelCaret(1, 0), KHtmlMoveClusterLeft, false, true, SelCaret(0, 0), "onto the rtl token's right edge: offset 0"},
      {SelCaret(0, 0), KHtmlMoveClusterRight, false, true, SelCaret(1, 0), "from its right edge to the next token"},
  });
  // Clusters: a combining mark and a surrogate pair are crossed in one step.
  const QString text = QStringLiteral("e\u0301") + QString::fromUcs4(U"\U0001F600") + QStringLiteral("x");
  // The text has 5 units: the letter and its mark at 0 and 1, the pair at 2 and 3, x at 4. The
  // stops are therefore 0, 2, 4 and 5. For offset 9, being brought back to 5 counts as the move:
  // the caret doesn't go on to 4.
  MoveRunCases({SelTok(text, 0, 0, 50, 18)}, {
      {SelCaret(0, 0), KHtmlMoveClusterRight, false, true, SelCaret(0, 2), "over the mark"},
      {SelCaret(0, 2), KHtmlMoveClusterRight, false, true, SelCaret(0, 4), "over the pair"},
      {SelCaret(0, 3), KHtmlMoveClusterLeft, false, true, SelCaret(0, 2), "from inside a pair to its start"},
      {SelCaret(0, 9), KHtmlMoveClusterLeft, false, true, SelCaret(0, 5), "an offset past the end is taken at the end"},
  });
}

TEST(HtmlSelectionMove, WordsOverFirstCommaSecond)
{
  const THtmlSelectableTextTokens split = SelLines({QStringLiteral("first, second")}); // "first," " " "second"
  const THtmlSelectableTextTokens single = {SelTok(QStringLiteral("first, second"), 0, 0, 130, 18)};
  // Offsets are counted over the joined text, where token 0 covers 0 to 6, the space 6 to 7 and
  // "second" 7 to 13. From (0,2) the next boundary is 7, which is both (1,1) and (2,0); the start
  // of the later token is expected. From (2,3), global offset 10, the only stop left is 13, the
  // end of the text.
  MoveRunCases(split, {
      {SelCaret(0, 2), KHtmlMoveWordRight, false, true, SelCaret(2, 0), "Ctrl+Right from inside the first word"},
      {SelCaret(2, 0), KHtmlMoveWordLeft, false, true, SelCaret(0, 0), "Ctrl+Left back to the first word"},
      {SelCaret(2, 3), KHtmlMoveWordRight, false, true, SelCaret(2, 6), "to the end of the text"},
      {SelCaret(2, 6), KHtmlMoveWordRight, false, false, SelCaret(2, 6), "nothing after the last word"},
      {SelCaret(0, 0), KHtmlMoveWordLeft, false, false, SelCaret(0, 0), "nothing before the first"},
      {SelCaret(1, 0), KHtmlMoveWordLeft, false, true, SelCaret(0, 0), "from the comma's end"},
      {SelCaret(0, 2), KHtmlMoveWordRight, true, true, SelRange(0, 2, 2, 0), "Shift selects to the next word"},
  });
  // The same text in one token gives the same stops, 2 to 7 and 7 to 0, so the way text is cut
  // into tokens must not affect word movement.
  MoveRunCases(single, {
      {SelCaret(0, 2), KHtmlMoveWordRight, false, true, SelCaret(0, 7), "one token"},
      {SelCaret(0, 7), KHtmlMoveWordLeft, false, true, SelCaret(0, 0), "one token, back"},
  });
  // Forward in a right-to-left token is Ctrl+Left.
  const QString words = KMoveHebrew + QStringLiteral(" ") + KMoveHebrew;
  // Seven units with the second word at offset 4. The token's direction decides which key goes
  // forward, while the boundaries 0 and 4 are the same as they would be left to right.
  MoveRunCases({SelTok(words, 0, 0, 70, 18, THtmlTextDirectionKind::mtdRtl)}, {
      {SelCaret(0, 0), KHtmlMoveWordLeft, false, true, SelCaret(0, 4), "rtl: Ctrl+Left goes to the next word"},
      {SelCaret(0, 4), KHtmlMoveWordRight, false, true, SelCaret(0, 0), "rtl: Ctrl+Right goes back"},
  });
}

TEST(HtmlSelectionMove, RangesCollapseWithoutShift)
{
  const THtmlSelectableTextTokens tokens = SelLines({QStringLiteral("ab cd"), QStringLiteral("ef gh")});
  const THtmlTextSelection range = SelRange(2, 1, 0, 1); // anchor after active: start (0,1), end (2,1)
  MoveRunCases(tokens, {
      {range, KHtmlMoveClusterLeft, false, true, SelCaret(0, 1), "Left collapses to the start, no further"},
      {range, KHtmlMoveClusterRight, false, true, SelCaret(2, 1), "Right collapses to the end"},
      {range, KHtmlMoveWordLeft, false, true, SelCaret(2, 1), "Ctrl+Left collapses to the end"},
      {range, KHtmlMoveWordRight, false, true, SelCaret(2, 1), "Ctrl+Right collapses to the end"},
      {range, KHtmlMoveClusterLeft, true, true, SelRange(2, 1, 0, 0), "with Shift the active point moves"},
      {range, KHtmlMoveLineEnd, false, true, SelCaret(2, 2), "other codes move from the active point"},
      {range, KHtmlMoveDocumentEnd, true, true, SelRange(2, 1, 5, 2), "Ctrl+Shift+End keeps the anchor"},
      {range, KHtmlMoveDocumentStart, false, true, SelCaret(0, 0), "Ctrl+Home"},
      {SelCaret(0, 0), KHtmlMoveDocumentStart, false, false, SelCaret(0, 0), "already at the start"},
      {range, 12, false, false, range, "an unknown code moves nothing"},
      {SelRange(0, 0, 6, 0), KHtmlMoveClusterRight, false, false, SelRange(0, 0, 6, 0), "index past the list"},
  });
}

TEST(HtmlSelectionMove, LineEdgesFollowTheTokensDirection)
{
  // An rtl token at the line's left end: Home lands on its text end.
  const THtmlSelectableTextTokens tokens = {SelTok(KMoveHebrew, 0, 0, 30, 18, THtmlTextDirectionKind::mtdRtl),
                                            SelTok(QStringLiteral("abc"), 40, 0, 70, 18),
                                            SelTok(QStringLiteral("next"), 0, 20, 40, 38)};
  // Home looks for the leftmost token of the line and takes its left edge, whatever text offset
  // that is: 3 for token 0, since it reads from the right. End takes the right edge of the
  // rightmost token, offset 3 of "abc". Token 2 starts at y 20, below the others, so it forms a
  // line of its own.
  MoveRunCases(tokens, {
      {SelCaret(1, 1), KHtmlMoveLineStart, false, true, SelCaret(0, 3), "Home onto an rtl token: its text end"},
      {SelCaret(0, 1), KHtmlMoveLineEnd, false, true, SelCaret(1, 3), "End: the rightmost token's right edge"},
      {SelCaret(0, 3), KHtmlMoveLineStart, false, false, SelCaret(0, 3), "already there"},
      {SelCaret(2, 2), KHtmlMoveLineStart, false, true, SelCaret(2, 0), "a line of one token"},
      {SelCaret(1, 1), KHtmlMoveLineStart, true, true, SelRange(1, 1, 0, 3), "Shift+Home"},
  });
}

TEST(HtmlSelectionMove, LinesAndPagesAtTheGoal)
{
  // Five lines 20 px apart (centres 9, 29, 49, 69, 89).
  const THtmlSelectableTextTokens tokens = SelLines({QStringLiteral("abcdef"), QStringLiteral("ab cd"),
                                                     QStringLiteral("line3"), QStringLiteral("line4"),
                                                     QStringLiteral("line5")});
  // Tokens: 0 "abcdef"; 1 "ab" 2 " " 3 "cd"; 4 "line3"; 5 "line4"; 6 "line5".
  MoveRunCases(tokens, {
      {SelCaret(0, 5), KHtmlMoveLineDown, false, true, SelCaret(3, 2), "the point's own x (50) without a goal"},
      {SelCaret(0, 5), KHtmlMoveLineDown, false, true, SelCaret(1, 0), "a goal x of 5: 0.5 rounds to 0", 0, 5},
      {SelCaret(3, 1), KHtmlMoveLineUp, false, true, SelCaret(0, 4), "up at x 40"},
      {SelCaret(0, 2), KHtmlMoveLineUp, false, false, SelCaret(0, 2), "up from the first line: unchanged"},
      {SelCaret(6, 1), KHtmlMoveLineDown, false, false, SelCaret(6, 1), "down from the last line"},
      {SelCaret(0, 2), KHtmlMoveLineDown, true, true, SelRange(0, 2, 1, 2), "Shift+Down"},
      {SelCaret(0, 2), KHtmlMovePageDown, false, true, SelCaret(1, 2), "page height 0 still moves one line", 0},
      {SelCaret(0, 2), KHtmlMovePageDown, false, true, SelCaret(4, 2), "45 px: the line nearest to 54", 45},
      {SelCaret(6, 2), KHtmlMovePageUp, false, true, SelCaret(0, 2), "a page taller than the text: the first line", 1000},
      {SelCaret(0, 2), KHtmlMovePageUp, false, false, SelCaret(0, 2), "page up on the first line", 100},
      {SelCaret(4, 1), KHtmlMovePageDown, false, true, SelCaret(5, 5), "two lines equally near: the first; goal x right of the text", 30, 200},
  });
}

TEST(HtmlSelectionMove, WordClassesAndBoundaries)
{
  struct TClassCase {
    QString Cluster;
    int Class;
  };
  // Class 0 is white space, including the no-break space and line separators, 1 is what words are
  // made of, and 2 is the rest. A cluster of several units gets one class as a whole, so a letter
  // with its mark stays 1. Empty text and a lone surrogate fall into class 2.
  const TClassCase classes[] = {
      {QString(), 2},
      {QStringLiteral(" "), 0},
      {QStringLiteral("\t"), 0},
      {QStringLiteral("\r\n"), 0},
      {QStringLiteral("\u0085"), 0},
      {QStringLiteral("\u00A0"), 0},
      {QStringLiteral("\u2003"), 0}, // em space
      {QStringLiteral("\u2028"), 0},
      {QStringLiteral("\u2029"), 0},
      {QStringLiteral("a"), 1},
      {QStringLiteral("e\u0301"), 1},
      {QStringLiteral("\u0301"), 1}, // a mark on its own
      {QStringLiteral("7"), 1},
      {QStringLiteral("\u0663"), 1}, // Arabic-Indic three
      {QStringLiteral("\u2167"), 1}, // Roman numeral eight (a letter number)
      {QStringLiteral("_"), 1},
      {QStringLiteral("\u203F"), 1}, // undertie, connector punctuation
      {QStringLiteral("\u4E2D"), 1},
      {QStringLiteral(","), 2},
      {QStringLiteral("-"), 2},
      {QStringLiteral("'"), 2},
      {QString::fromUcs4(U"\U0001F600"), 2},
      {QString::fromUcs4(U"\U0001D400"), 1}, // mathematical bold A, outside the basic plane
      {QString(QChar(0xD800)), 2},
  };
  for (const TClassCase &c : classes)
    EXPECT_EQ(WordCharacterClass(c.Cluster), c.Class) << c.Cluster.toStdString();

  // Both boundaries are taken from the same offset, so each row checks the two directions at once.
  struct TBoundaryCase {
    QString Text;
    int Offset, Next, Previous;
  };
  // A forward step passes the rest of the word and then everything up to the next word or the end:
  // from 2 it crosses "rst, " to 7. A backward step passes what isn't a word first, then the word
  // before it: from 7 to 0. In "  --  " there is no word, so offset 1 goes to the ends, 6 and 0.
  // The dot splits "3.14", so 6 goes back to 4. Offsets 99 and -4 act as 13 and 0.
  const TBoundaryCase boundaries[] = {
      {QStringLiteral("first, second"), 0, 7, 0},   {QStringLiteral("first, second"), 2, 7, 0},
      {QStringLiteral("first, second"), 5, 7, 0},   {QStringLiteral("first, second"), 7, 13, 0},
      {QStringLiteral("first, second"), 13, 13, 7}, {QStringLiteral("first, second"), 99, 13, 7},
      {QStringLiteral("first, second"), -4, 7, 0},  {QStringLiteral("e\u0301t ab"), 0, 4, 0},
      {QStringLiteral("e\u0301t ab"), 6, 6, 4},     {QStringLiteral("  --  "), 1, 6, 0},
      {QStringLiteral("a\r\nb"), 1, 3, 0},          {QStringLiteral("x 3.14"), 6, 6, 4},
  };
  for (const TBoundaryCase &c : boundaries) {
    // Several rows share a text, so the message needs the offset to tell them apart.
    EXPECT_EQ(NextWordBoundary(c.Text, c.Offset), c.Next) << c.Text.toStdString() << " @" << c.Offset;
    EXPECT_EQ(PreviousWordBoundary(c.Text, c.Offset), c.Previous) << c.Text.toStdString() << " @" << c.Offset;
  }

  // The cluster before an offset is found from a nearby safe start, also across joiners and CR LF.
  const QString zwj = QStringLiteral("a") + QString::fromUcs4(U"\U0001F469\u200D\U0001F4BB") + QStringLiteral("b");
  // No valid offset is -1, so the checks on it show that the call really wrote a start.
  int start = -1;
  // The joined emoji takes units 1 to 5: a pair, the joiner and another pair. Asking before offset
  // 6 must return all five, not just the last pair.
  EXPECT_EQ(ClusterBefore(zwj, 6, start).size(), 5);
  EXPECT_EQ(start, 1);
  // The joiner holds both letters together here, so the search has to go back past it to offset 0.
  EXPECT_EQ(ClusterBefore(QStringLiteral("x\u200Dy"), 3, start).size(), 3);
  EXPECT_EQ(start, 0);
  EXPECT_EQ(ClusterBefore(QStringLiteral("a\r\nb"), 3, start), QStringLiteral("\r\n"));
  EXPECT_EQ(ClusterBefore(QStringLiteral("ab"), 0, start), QString());
  // The call before this one found a cluster starting at 1, so 0 shows that the start is also
  // written when nothing precedes the offset.
  EXPECT_EQ(start, 0);
  EXPECT_EQ(ClusterAt(zwj, 1).size(), 5);
  // Offset 7 is the length of the text, where no cluster begins.
  EXPECT_TRUE(ClusterAt(zwj, 7).isEmpty());
}

TEST(HtmlSelectionMove, HelpersOfTheSteps)
{
  // In the joined text the tokens cover 0 to 2, 2 to 5, 5 to 5 and 5 to 6. The empty token shares
  // offset 5 with both neighbours, and the last one overlaps the first line by just half a pixel.
  const THtmlSelectableTextTokens tokens = {SelTok(QStringLiteral("ab"), 0, 0, 20, 18),
                                            SelTok(QStringLiteral("cde"), 20, 0, 50, 18, THtmlTextDirectionKind::mtdRtl),
                                            SelTok(QString(), 60, 0, 70, 18), SelTok(QStringLiteral("f"), 0, 17.5f, 10, 30)};
  // Nothing is put between tokens, not even at a line end, so joined offsets are plain sums of
  // token lengths.
  EXPECT_EQ(JoinTokenTexts(tokens), QStringLiteral("abcdef"));
  EXPECT_EQ(GlobalTextOffsetOf(tokens, {1, 2}), 4);
  EXPECT_EQ(GlobalTextOffsetOf(tokens, {1, 9}), 5) << "the offset is clamped to its token";
  EXPECT_EQ(GlobalTextOffsetOf(tokens, {3, 1}), 6);
  // Offset 2 is both the end of token 0 and the start of token 1. The flag chooses: false gives
  // the earlier token's end, true the later token's start.
  EXPECT_EQ(SelectionPointAtGlobalOffset(tokens, 2, false), (THtmlTextSelectionPoint{0, 2}));
  EXPECT_EQ(SelectionPointAtGlobalOffset(tokens, 2, true), (THtmlTextSelectionPoint{1, 0}));
  EXPECT_EQ(SelectionPointAtGlobalOffset(tokens, 5, true), (THtmlTextSelectionPoint{3, 0})) << "the empty token passed";
  EXPECT_EQ(SelectionPointAtGlobalOffset(tokens, 5, false), (THtmlTextSelectionPoint{1, 3}));
  EXPECT_EQ(SelectionPointAtGlobalOffset(tokens, 6, true), (THtmlTextSelectionPoint{3, 1})) << "the last token's end";
  EXPECT_EQ(SelectionPointAtGlobalOffset(tokens, 60, true), (THtmlTextSelectionPoint{3, 1}));
  EXPECT_EQ(SelectionPointAtGlobalOffset(tokens, -3, true), (THtmlTextSelectionPoint{0, 0}));
  // The x is shared out evenly over the units: 20 px for two units puts offset 1 at 10. The
  // right-to-left token below counts from its right edge, 50 - 30 / 3 = 40.
  EXPECT_EQ(SelectionPointX(tokens, {0, 1}), 10);
  EXPECT_EQ(SelectionPointX(tokens, {1, 1}), 40) << "rtl: from the right";
  EXPECT_EQ(SelectionPointX(tokens, {2, 0}), 60) << "empty text: the left";
  // True asks for the left edge and false for the right, so the two answers swap for the
  // right-to-left token.
  EXPECT_EQ(TokenEdgeTextOffset(tokens[0], true), 0);
  EXPECT_EQ(TokenEdgeTextOffset(tokens[0], false), 2);
  EXPECT_EQ(TokenEdgeTextOffset(tokens[1], true), 3);
  EXPECT_EQ(TokenEdgeTextOffset(tokens[1], false), 0);
  EXPECT_TRUE(TokensShareLine(tokens[0], tokens[1]));
  EXPECT_FALSE(TokensShareLine(tokens[0], tokens[3])) << "an overlap of 0.5 px is not a shared line";
}
