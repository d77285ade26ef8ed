// What the editor's toolbar reads from a selection (inline formats All/Any, family, size and
// colours with their mixed flags), the single selected image, its eight handles and the resize by
// dragging one of them, and the pairing of typed surrogates.
#include <gtest/gtest.h>

#include <functional>

#include "html/scene/kivHtml.SelectionFormat.h"
#include "html/text/kivHtml.TextModel.h"
#include "selection_test_util.h"

using namespace kivHtml;
using namespace kivSelectionTest;

namespace {

// Three tokens side by side on one line, built so that the readers meet both agreement and
// disagreement. Italic is set on all three, bold on the first, underline and strike-through on the
// middle one. The tests below rely on the text lengths 4, 5 and 4: changing a word here moves the
// ends that their offsets name.
THtmlSelectableTextTokens FormatTokens()
{
  THtmlSelectableTextTokens tokens = {SelTok(QStringLiteral("bold"), 0, 0, 40, 20), SelTok(QStringLiteral("plain"), 40, 0, 90, 20),
                                      SelTok(QStringLiteral("more"), 90, 0, 130, 20)};
  tokens[0].EditStyle().FontStyles = KHtmlFontBold | KHtmlFontItalic;
  tokens[0].EditStyle().FontFamily = QStringLiteral("Arial");
  tokens[0].EditStyle().FontSize = 12;
  tokens[1].EditStyle().FontStyles = KHtmlFontItalic | KHtmlFontUnderline;
  tokens[1].EditStyle().StrikeThrough = true;
  // Differs from "Arial" in case and outer blanks alone, so tokens 0 and 1 must count as one
  // family, while the raw string still shows which token a result was taken from.
  tokens[1].EditStyle().FontFamily = QStringLiteral(" arial ");
  tokens[1].EditStyle().FontSize = 12.005f;
  // One step from the 0xFF000000 that token 0 reads back without setting a colour, so a comparison
  // with a tolerance would miss the difference.
  tokens[1].EditStyle().FontColor = 0xFF000001u;
  tokens[1].EditStyle().BackgroundColor = 0xFFFFFF00u;
  tokens[2].EditStyle().FontStyles = KHtmlFontItalic;
  tokens[2].EditStyle().FontFamily = QStringLiteral("Verdana");
  tokens[2].EditStyle().FontSize = 12.5f;
  return tokens;
}

} // namespace

TEST(HtmlSelectionFormat, InlineFormatsAllAndAny)
{
  const THtmlSelectableTextTokens tokens = FormatTokens();
  struct TCase {
    THtmlTextSelection Selection;
    uint8_t Format;
    bool Result, All, Any;
    const char *Why;
  };
  // The four numbers of a range are anchor token, anchor offset, active token, active offset. A
  // token counts when at least one of its characters is selected: {0,4} is the end of "bold", so
  // the range {0,4} to {1,2} reads "plain" alone, and {0,4} to {1,0} reads nothing and fails. A
  // caret has no characters and reads the token it names.
  const TCase cases[] = {
      {SelRange(0, 1, 1, 2), KHtmlFormatBold, true, false, true, "bold and plain: All false, Any true"},
      {SelCaret(0, 2), KHtmlFormatBold, true, true, true, "a caret in bold text"},
      {SelCaret(1, 0), KHtmlFormatBold, true, false, false, "a caret reads its own token only"},
      {SelRange(1, 2, 0, 1), KHtmlFormatItalic, true, true, true, "italic everywhere, backwards selection"},
      {SelRange(0, 4, 1, 2), KHtmlFormatBold, true, false, false, "nothing selected of the bold token"},
      {SelRange(0, 0, 2, 4), KHtmlFormatUnderline, true, false, true, "underline in the middle only"},
      {SelRange(1, 0, 1, 5), KHtmlFormatStrikeThrough, true, true, true, "strike-through from its own flag"},
      {SelRange(0, 4, 1, 0), KHtmlFormatBold, false, false, false, "no token holds selected text"},
      {SelRange(0, 0, 1, 2), 4, false, false, false, "an unknown format code"},
      {SelRange(0, 0, 3, 2), KHtmlFormatBold, false, false, false, "an index past the list"},
  };
  for (const TCase &c : cases) {
    // Both flags start as true, so the rows that expect false also prove that a failing call
    // clears them.
    bool all = true, any = true;
    EXPECT_EQ(GetSelectionInlineFormatState(tokens, c.Selection, c.Format, all, any), c.Result) << c.Why;
    EXPECT_EQ(all, c.All) << c.Why;
    EXPECT_EQ(any, c.Any) << c.Why;
  }
}

TEST(HtmlSelectionFormat, FamilySizeAndColoursWithMixedFlags)
{
  const THtmlSelectableTextTokens tokens = FormatTokens();
  QString family;
  bool mixed = true;
  // mixed enters as true, so the false expected below must have been written by the call.
  ASSERT_TRUE(GetSelectionFontFamilyState(tokens, SelRange(0, 0, 1, 5), family, mixed));
  EXPECT_EQ(family, QStringLiteral("Arial"));
  EXPECT_FALSE(mixed) << "trimmed and without regard to case";
  ASSERT_TRUE(GetSelectionFontFamilyState(tokens, SelRange(1, 0, 2, 1), family, mixed));
  EXPECT_EQ(family, QStringLiteral(" arial ")) << "the first token's family as it stands";
  EXPECT_TRUE(mixed);
  // Token 5 is past the three-token list. family and mixed still hold " arial " and true from the
  // call before, so this shows that a refused selection resets both.
  EXPECT_FALSE(GetSelectionFontFamilyState(tokens, SelRange(0, 0, 5, 0), family, mixed));
  EXPECT_TRUE(family.isEmpty());
  EXPECT_FALSE(mixed);

  float size = 0;
  // The sizes differ by 0.005 here and by 0.5 in the range that reaches token 2; the tolerance has
  // to lie between the two. The size reported is that of the first token holding selected text.
  ASSERT_TRUE(GetSelectionFontSizeState(tokens, SelRange(0, 0, 1, 1), size, mixed));
  EXPECT_EQ(size, 12);
  EXPECT_FALSE(mixed) << "12 and 12.005 are one size";
  ASSERT_TRUE(GetSelectionFontSizeState(tokens, SelRange(0, 0, 2, 1), size, mixed));
  EXPECT_TRUE(mixed) << "12 and 12.5 are not";
  ASSERT_TRUE(GetSelectionFontSizeState(tokens, SelCaret(2, 1), size, mixed));
  EXPECT_EQ(size, 12.5f);
  EXPECT_FALSE(mixed);
  // The end token holds nothing when the range ends at its start.
  ASSERT_TRUE(GetSelectionFontSizeState(tokens, SelRange(0, 0, 2, 0), size, mixed));
  EXPECT_EQ(size, 12);
  EXPECT_FALSE(mixed);

  TAlphaColor color = 0;
  ASSERT_TRUE(GetSelectionFontColorState(tokens, SelRange(0, 0, 1, 1), color, mixed));
  // Token 0 sets no font colour, so this is the default, opaque black. It differs from token 1 in
  // the last bit, which is enough for mixed.
  EXPECT_EQ(color, 0xFF000000u);
  EXPECT_TRUE(mixed) << "colours compare exactly";
  ASSERT_TRUE(GetSelectionFontColorState(tokens, SelRange(0, 0, 0, 3), color, mixed));
  EXPECT_FALSE(mixed);
  // Token 2 has no background of its own and reads as 0. An unset background therefore counts as a
  // value that differs from yellow, and does not drop out of the comparison.
  ASSERT_TRUE(GetSelectionBackgroundColorState(tokens, SelRange(1, 0, 2, 4), color, mixed));
  EXPECT_EQ(color, 0xFFFFFF00u);
  EXPECT_TRUE(mixed);
  ASSERT_TRUE(GetSelectionBackgroundColorState(tokens, SelCaret(0, 0), color, mixed));
  EXPECT_EQ(color, 0u);
  EXPECT_FALSE(mixed);

  // Which tokens hold the selection.
  THtmlTextSelectionPoint start{0, 4}, end{2, 0};
  const THtmlTextSelection s{start, end};
  // The later point is passed before the earlier one. The selection runs from the end of "bold" to
  // the start of "more", so both end tokens are touched without giving a character and "plain"
  // alone holds it. Index 7 is past the list and must be answered with false.
  EXPECT_FALSE(TokenHoldsSelection(tokens, s, 0, end, start));
  EXPECT_TRUE(TokenHoldsSelection(tokens, s, 1, end, start));
  EXPECT_FALSE(TokenHoldsSelection(tokens, s, 2, end, start));
  EXPECT_FALSE(TokenHoldsSelection(tokens, s, 7, end, start));
  // A caret is the exception to the rule that a token needs selected characters: both points are
  // equal, and the token it names holds it while its neighbour does not.
  EXPECT_TRUE(TokenHoldsSelection(tokens, SelCaret(2, 0), 2, THtmlTextSelectionPoint{2, 0}, THtmlTextSelectionPoint{2, 0}));
  EXPECT_FALSE(TokenHoldsSelection(tokens, SelCaret(2, 0), 1, THtmlTextSelectionPoint{2, 0}, THtmlTextSelectionPoint{2, 0}));
}

TEST(HtmlSelectionFormat, TheSingleSelectedImage)
{
  // The image is a token whose text is the single character U+FFFC, so selecting it means covering
  // offsets 0 to 1. Its source is node 5, offset 0, length 1, the values that the refused cases
  // below change one at a time.
  THtmlSelectableTextTokens tokens = {SelTok(QStringLiteral("a"), 0, 0, 10, 20),
                                      SelTok(QString(QChar(0xFFFC)), 10, 0, 110, 50, THtmlTextDirectionKind::mtdLtr, 5, 0, 1),
                                      SelTok(QStringLiteral("b"), 110, 0, 120, 20)};
  tokens[1].IsObject = true;
  tokens[1].IsImage = true;
  tokens[1].EditImage().Url = QStringLiteral("cid:logo");
  // Filled with values that no correct answer contains, so a call that leaves an output untouched
  // shows up.
  uint64_t node = 9;
  TRectF rect{1, 1, 1, 1};
  ASSERT_TRUE(TryGetSelectedImageToken(tokens, SelRange(1, 0, 1, 1), node, rect));
  EXPECT_EQ(node, 5u);
  EXPECT_EQ(rect, (TRectF{10, 0, 110, 50}));
  EXPECT_TRUE(TryGetSelectedImageToken(tokens, SelRange(1, 1, 1, 0), node, rect)) << "either direction";

  struct TCase {
    THtmlTextSelection Selection;
    std::function<void(THtmlSelectableTextToken &)> Change;
    const char *Why;
  };
  // The first row ends at offset 0 of the next token, which adds no character. The format readers
  // ignore such an end token, but here both ends must lie in the image's own token.
  const TCase refused[] = {
      {SelRange(1, 0, 2, 0), nullptr, "the range reaches into the next token"},
      {SelCaret(1, 0), nullptr, "a caret"},
      {SelRange(0, 0, 1, 1), nullptr, "more than the image"},
      {SelRange(1, 0, 1, 1), [](THtmlSelectableTextToken &t) { t.SourceNodeId = 0; }, "an image without node"},
      {SelRange(1, 0, 1, 1), [](THtmlSelectableTextToken &t) { t.IsImage = false; }, "a form control"},
      {SelRange(1, 0, 1, 1), [](THtmlSelectableTextToken &t) { t.SourceTextLength = 2; }, "a source length other than 1"},
      {SelRange(1, 0, 1, 1), [](THtmlSelectableTextToken &t) { t.SourceTextOffset = 1; }, "a source offset other than 0"},
      {SelRange(3, 0, 3, 1), nullptr, "an index past the list"},
  };
  for (const TCase &c : refused) {
    // Each case edits its own copy, otherwise one row's change to the image token would make the
    // following rows fail for the wrong reason.
    THtmlSelectableTextTokens changed = tokens;
    if (c.Change)
      c.Change(changed[1]);
    EXPECT_FALSE(TryGetSelectedImageToken(changed, c.Selection, node, rect)) << c.Why;
    // The successful calls above left node 5 and the image's rectangle behind, so the first
    // refused row shows that a refusal clears both outputs.
    EXPECT_EQ(node, 0u) << c.Why;
    EXPECT_EQ(rect, TRectF()) << c.Why;
  }
}

TEST(HtmlSelectionFormat, HandlesAndTheirHitTest)
{
  using H = THtmlImageResizeHandle;
  const TRectF rect{100, 100, 200, 150};
  struct TPointCase {
    H Handle;
    TPointF Point;
  };
  // The rectangle is 100 by 50 with its centre at {150, 125}. Edge handles sit at the middle of
  // their edge, and hirhNone yields the centre.
  const TPointCase points[] = {
      {H::hirhTopLeft, {100, 100}}, {H::hirhTop, {150, 100}},    {H::hirhTopRight, {200, 100}},
      {H::hirhRight, {200, 125}},   {H::hirhBottomRight, {200, 150}}, {H::hirhBottom, {150, 150}},
      {H::hirhBottomLeft, {100, 150}}, {H::hirhLeft, {100, 125}}, {H::hirhNone, {150, 125}},
  };
  for (const TPointCase &c : points)
    EXPECT_EQ(ImageResizeHandlePoint(rect, c.Handle), c.Point) << int(c.Handle);

  struct THitCase {
    TPointF Point;
    bool Hit;
    H Handle;
    const char *Why;
  };
  // The reach is 5 px, inclusive and measured on each axis by itself: {95, 95} is about 7.07 px
  // from the corner in a straight line and still hits.
  const THitCase hits[] = {
      {{95, 95}, true, H::hirhTopLeft, "5 px off a corner in both axes"},
      {{94.5f, 100}, false, H::hirhNone, "5.5 px off"},
      {{205, 155}, true, H::hirhBottomRight, "outside the image"},
      {{150, 104}, true, H::hirhTop, "an edge's midpoint"},
      {{150, 125}, false, H::hirhNone, "the middle of the image"},
  };
  for (const THitCase &c : hits) {
    H handle = H::hirhBottom;
    EXPECT_EQ(HitTestImageResizeHandle(rect, c.Point, handle), c.Hit) << c.Why;
    EXPECT_EQ(handle, c.Handle) << c.Why;
  }
  // A tiny image: several handles are within reach; the first in order wins.
  H handle = H::hirhNone;
  // From {4, 4} all eight handles of an 8 by 8 image are at most 4 px away on either axis, so the
  // order in which they are tried decides.
  ASSERT_TRUE(HitTestImageResizeHandle(TRectF{0, 0, 8, 8}, TPointF{4, 4}, handle));
  EXPECT_EQ(handle, H::hirhTopLeft);
  EXPECT_FALSE(HitTestImageResizeHandle(TRectF{0, 0, 0, 8}, TPointF{0, 0}, handle)) << "an empty rectangle";
  EXPECT_EQ(handle, H::hirhNone);
}

TEST(HtmlSelectionFormat, ResizeByHandle)
{
  using H = THtmlImageResizeHandle;
  const TRectF image{0, 0, 100, 50};
  struct TCase {
    TRectF Rect;
    H Handle;
    TPointF Point;
    bool Result;
    TRectF Expected;
    const char *Why;
  };
  // Every successful resize keeps the aspect ratio and the opposite corner or edge. A corner drag
  // projects the pointer onto the diagonal: for {50, 50} that is (50*100 + 50*50) / (100*100 +
  // 50*50) = 0.6, giving 60 by 30. The 16 px floor limits the scale to at least 16/50 = 0.32,
  // hence 32 by 16. For the 10 by 40000 image the floor asks for 16/10 = 1.6 and the ceiling for
  // 32767/40000, about 0.82; the floor wins, so the height grows to 64000 around the centre at
  // 20000.
  const TCase cases[] = {
      {image, H::hirhBottomRight, {50, 50}, true, {0, 0, 60, 30}, "diagonal projection: scale 0.6"},
      {image, H::hirhBottomRight, {1, 1}, true, {0, 0, 32, 16}, "the smaller side stays at 16 px"},
      {image, H::hirhBottomRight, {-300, -300}, true, {0, 0, 32, 16}, "dragged past the opposite corner: smallest"},
      {image, H::hirhTopLeft, {-100, -50}, true, {-100, -50, 100, 50}, "top-left grows away from bottom-right"},
      {image, H::hirhTopRight, {150, -25}, true, {0, -25, 150, 50}, "top-right against bottom-left"},
      {image, H::hirhBottomLeft, {50, 25}, true, {50, 0, 100, 25}, "bottom-left against top-right"},
      {image, H::hirhTop, {0, -50}, true, {-50, -50, 150, 50}, "top keeps the horizontal centre"},
      {image, H::hirhBottom, {0, -30}, true, {34, 0, 66, 16}, "bottom past the top: the 16 px floor"},
      {image, H::hirhRight, {150, 0}, true, {0, -12.5f, 150, 62.5f}, "right keeps the vertical centre"},
      {image, H::hirhLeft, {50, 0}, true, {50, 12.5f, 100, 37.5f}, "left against the right edge"},
      {image, H::hirhBottomRight, {1e7f, 1e7f}, true, {0, 0, 32767, 16383.5f}, "at most 32767 px"},
      {TRectF{0, 0, 10, 40000}, H::hirhRight, {10, 0}, true, {0, -12000, 16, 52000},
       "bounds cross (1.6 above 0.82): the lower one wins"},
      {image, H::hirhNone, {50, 50}, false, image, "no handle"},
      {TRectF{5, 5, 5, 40}, H::hirhRight, {50, 50}, false, TRectF{5, 5, 5, 40}, "an empty rectangle"},
  };
  for (const TCase &c : cases) {
    // The two refused rows expect the input rectangle back, not these sevens: out is written on
    // failure too.
    TRectF out{7, 7, 7, 7};
    EXPECT_EQ(ResizeImageRectByHandle(c.Rect, c.Handle, c.Point, out), c.Result) << c.Why;
    EXPECT_NEAR(out.Left, c.Expected.Left, 1e-3) << c.Why;
    EXPECT_NEAR(out.Top, c.Expected.Top, 1e-3) << c.Why;
    // Right and bottom get a wider tolerance, as the largest expected values are there: near
    // 52000, neighbouring single-precision numbers are about 0.004 apart.
    EXPECT_NEAR(out.Right, c.Expected.Right, 1e-2) << c.Why;
    EXPECT_NEAR(out.Bottom, c.Expected.Bottom, 1e-2) << c.Why;
  }
}

TEST(HtmlSelectionFormat, TypedSurrogatesArePaired)
{
  // Carries a high surrogate from one call to the next, so the caller must keep the same variable
  // between key events. The steps below depend on what the previous one left in it.
  char16_t pending = 0;
  QString text = QStringLiteral("stale");
  EXPECT_TRUE(ComposeTypedCharacter(u'a', pending, text));
  EXPECT_EQ(text, QStringLiteral("a"));
  // False means there is nothing to insert yet. The text is emptied all the same, so the previous
  // character cannot be inserted twice.
  EXPECT_FALSE(ComposeTypedCharacter(0xD83D, pending, text)) << "a high surrogate waits";
  EXPECT_TRUE(text.isEmpty());
  EXPECT_EQ(pending, 0xD83D);
  // The low half completes the pair: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. pending must return
  // to 0, or the next character would be taken as following an open pair.
  EXPECT_TRUE(ComposeTypedCharacter(0xDE00, pending, text));
  EXPECT_EQ(text, QString::fromUcs4(U"\U0001F600"));
  EXPECT_EQ(pending, 0);
  // A high surrogate then the letter x: U+FFFD, then x.
  EXPECT_FALSE(ComposeTypedCharacter(0xD83D, pending, text));
  EXPECT_TRUE(ComposeTypedCharacter(u'x', pending, text));
  EXPECT_EQ(text, QStringLiteral("\uFFFDx"));
  EXPECT_EQ(pending, 0);
  EXPECT_TRUE(ComposeTypedCharacter(0xDC00, pending, text));
  EXPECT_EQ(text, QStringLiteral("\uFFFD")) << "a lone low surrogate";
  // Two high surrogates: the first is replaced, the second waits for its partner, so no
  // unpaired surrogate ever reaches the document.
  EXPECT_FALSE(ComposeTypedCharacter(0xD83D, pending, text));
  // One call both delivers text and leaves a surrogate waiting, so a caller cannot take true to
  // mean that pending is empty.
  EXPECT_TRUE(ComposeTypedCharacter(0xD83C, pending, text));
  EXPECT_EQ(text, QStringLiteral("\uFFFD"));
  EXPECT_EQ(pending, 0xD83C);
  EXPECT_TRUE(ComposeTypedCharacter(0xDF89, pending, text));
  EXPECT_EQ(text, QString::fromUcs4(U"\U0001F389"));
}
