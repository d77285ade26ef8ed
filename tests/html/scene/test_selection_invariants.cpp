// Selections handed in by callers are not trusted: generated token lists (rectangles without width
// or height, both directions, marks and surrogate pairs, empty texts) and selections with indexes
// and offsets outside the list go through every routine. What must hold: invalid selections give
// nothing, results name tokens of the list and offsets on cluster boundaries inside the text, no
// result splits a surrogate pair, and a move that reports nothing leaves the selection as it was.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "html/scene/kivHtml.SelectionFormat.h"
#include "html/scene/kivHtml.SelectionMove.h"
#include "selection_test_util.h"

using namespace kivHtml;
using namespace kivSelectionTest;

namespace {

// Walks the UTF-16 units and steps over well-formed pairs as a whole. What remains is a high unit
// without a low one after it, also at the end of the text, or a low unit without a high one before
// it.
bool InvariantHasLoneSurrogate(const QString &AText)
{
  for (int i = 0; i < AText.size(); ++i) {
    if (AText[i].isHighSurrogate() && i + 1 < AText.size() && AText[i + 1].isLowSurrogate())
      ++i;
    else if (AText[i].isSurrogate())
      return true;
  }
  return false;
}

// A point is on a boundary when NearestClusterBoundary returns its offset unchanged. The index is
// checked first because the text is read through it; the offset may equal the text's length, which
// is the place after the last character.
bool InvariantOnBoundary(const THtmlSelectableTextTokens &ATokens, const THtmlTextSelectionPoint &APoint)
{
  if (APoint.TokenIndex < 0 || APoint.TokenIndex >= ATokens.size())
    return false;
  const QString &text = ATokens[APoint.TokenIndex].Text;
  return APoint.TextOffset >= 0 && APoint.TextOffset <= text.size() &&
         NearestClusterBoundary(text, APoint.TextOffset) == APoint.TextOffset;
}

THtmlSelectableTextTokens InvariantTokens(std::mt19937 &ARandom)
{
  // Whole clusters only, several of them longer than one unit: e with a combining accent, a
  // surrogate pair, a joined emoji of five units, and CR LF. A lone surrogate found later can
  // therefore only come from a cut made by the code under test.
  const QString chunks[] = {QStringLiteral("a"), QStringLiteral("Wort"), QStringLiteral(" "), QStringLiteral(","),
                            QStringLiteral("e\u0301"), QString::fromUcs4(U"\U0001F600"), QStringLiteral("\u05D0"),
                            QStringLiteral("12"), QString::fromUcs4(U"\U0001F469\u200D\U0001F4BB"), QStringLiteral("\r\n")};
  THtmlSelectableTextTokens tokens;
  const int count = 1 + int(ARandom() % 12);
  for (int i = 0; i < count; ++i) {
    QString text;
    // Zero to three chunks, so about a quarter of the tokens have empty text.
    for (int k = int(ARandom() % 4); k > 0; --k)
      text += chunks[ARandom() % std::size(chunks)];
    const float left = float(ARandom() % 200);
    const float top = float(ARandom() % 5) * 20;
    float width = float(ARandom() % 60);
    float height = 18;
    // One token in eight each gets no width, a right edge 5 px left of its left edge, or no
    // height.
    switch (ARandom() % 8) {
    case 0: width = 0; break;
    case 1: width = -5; break;
    case 2: height = 0; break;
    default: break;
    }
    const auto direction = ARandom() % 3 == 0 ? THtmlTextDirectionKind::mtdRtl : THtmlTextDirectionKind::mtdLtr;
    // About a third of the tokens get node 0, meaning no source. Source offset and length are
    // drawn without regard to the text, so they may overlap, leave gaps or disagree with its
    // length.
    THtmlSelectableTextToken t = SelTok(text, left, top, left + width, top + height, direction,
                                        ARandom() % 3 ? 1 + ARandom() % 3 : 0, int(ARandom() % 10),
                                        int(ARandom() % 8));
    t.StartsTextBlock = ARandom() % 4 == 0;
    t.IsLineBreak = ARandom() % 10 == 0;
    tokens.append(t);
  }
  return tokens;
}

} // namespace

TEST(HtmlSelectionInvariants, UntrustedSelectionsOverGeneratedTokens)
{
  // A fixed seed makes the run repeatable, so a failure can be reproduced.
  std::mt19937 random(991u);
  int moves = 0;
  for (int list = 0; list < 300; ++list) {
    const THtmlSelectableTextTokens tokens = InvariantTokens(random);
    const int count = int(tokens.size());
    // Indexes run from -2 to count + 1 and offsets from -3 to 3 past the text's length, so both
    // sides of each limit are met. An index outside the list has no text to measure, and 3 stands
    // in for its length.
    const auto anyPoint = [&]() {
      const int index = int(random() % uint32_t(count + 4)) - 2;
      const int length = index >= 0 && index < count ? int(tokens[index].Text.size()) : 3;
      return THtmlTextSelectionPoint{index, int(random() % uint32_t(length + 7)) - 3};
    };
    for (int s = 0; s < 30; ++s) {
      const THtmlTextSelection selection{anyPoint(), anyPoint()};
      // This check is given the number of tokens but not their texts, so a selection it accepts
      // may still have an offset past the end of its token. The routines below have to cope with
      // that themselves.
      const bool valid = IsTextSelectionValid(selection, count);

      QString text;
      GetSelectedTokenText(tokens, selection, text);
      EXPECT_FALSE(InvariantHasLoneSurrogate(text)) << "a pair was split";
      QList<TRectF> rects;
      GetTextSelectionRects(tokens, selection, rects);
      for (const TRectF &r : rects)
        EXPECT_TRUE(std::isfinite(r.Left) && std::isfinite(r.Right));
      TRectF caret;
      if (GetCaretRect(tokens, selection, caret)) {
        EXPECT_TRUE(valid);
        EXPECT_NEAR(caret.Width(), 1.5f, 1e-3f);
        EXPECT_TRUE(std::isfinite(caret.Left));
      }
      if (!valid) {
        EXPECT_TRUE(text.isEmpty());
        EXPECT_TRUE(rects.isEmpty());
      }
      THtmlTextSourceRange range;
      // Both ends of a source range must name a real node, never the 0 of tokens without a source.
      // The way back may fail, but if it succeeds its indexes must fit the list.
      if (TryGetSelectionSourceRange(tokens, selection, range)) {
        EXPECT_TRUE(valid);
        EXPECT_NE(range.StartNodeId, 0u);
        EXPECT_NE(range.EndNodeId, 0u);
        THtmlTextSelection back;
        if (SelectionFromSourceRange(tokens, range, back)) {
          EXPECT_TRUE(IsTextSelectionValid(back, count));
        }
      }

      for (uint8_t kind = 0; kind <= 11; ++kind) {
        THtmlTextSelection next;
        const bool extend = random() % 2 == 0;
        const bool moved = MoveTextSelection(tokens, selection, kind, float(random() % 100), float(int(random() % 300) - 50),
                                             next, extend);
        // A move that reports nothing must still fill next with the selection it was given, even
        // an invalid one, so that a caller can assign it without looking at the result.
        if (!moved) {
          EXPECT_EQ(next, selection) << int(kind);
          continue;
        }
        ++moves;
        // Success requires a valid starting selection. The assertion ends the test here, before
        // the token of the new active point is read.
        ASSERT_TRUE(valid) << int(kind);
        EXPECT_TRUE(IsTextSelectionValid(next, count)) << int(kind);
        const THtmlTextSelectionPoint &active = next.Active;
        const QString &activeText = tokens[active.TokenIndex].Text;
        EXPECT_TRUE(active.TextOffset >= 0 && active.TextOffset <= activeText.size()) << int(kind);
        // Only a stop between the two halves of a surrogate pair is rejected here; the offsets 0
        // and the text's length are left out because one of the two neighbours would not exist.
        EXPECT_FALSE(active.TextOffset > 0 && active.TextOffset < activeText.size() &&
                     activeText[active.TextOffset - 1].isHighSurrogate() && activeText[active.TextOffset].isLowSurrogate())
            << "kind " << int(kind) << " stopped inside a pair";
        if (!extend) {
          EXPECT_EQ(next.Anchor, next.Active) << int(kind);
        }
      }

      bool all = false, any = false;
      // The codes drawn run from 0 to 4, and the check after this block also covers calls that
      // fail: all without any would be a contradiction in either case.
      if (GetSelectionInlineFormatState(tokens, selection, uint8_t(random() % 5), all, any)) {
        EXPECT_TRUE(valid);
      }
      EXPECT_FALSE(all && !any);
      uint64_t node = 0;
      TRectF image;
      EXPECT_FALSE(TryGetSelectedImageToken(tokens, selection, node, image)) << "no token here is an image";
    }
    // Hit tests over and around the tokens.
    for (int h = 0; h < 20; ++h) {
      THtmlTextSelectionPoint p;
      // The remainder is turned into an int before the subtraction, since the generator's numbers
      // are unsigned and would wrap instead of going below zero. The points reach from {-50, -20}
      // to {249, 119}, around the tokens as well as over them.
      const TPointF point{float(int(random() % 300) - 50), float(int(random() % 140) - 20)};
      if (HitTestSelectableText(tokens, point, p)) {
        EXPECT_TRUE(InvariantOnBoundary(tokens, p) && !tokens[p.TokenIndex].Text.isEmpty());
      } else {
        EXPECT_EQ(p, (THtmlTextSelectionPoint{-1, 0}));
      }
      // Unlike the hit test above, the nearest point may lie in a token with empty text, so only
      // the boundary is checked.
      if (NearestSelectableTextPoint(tokens, point, p)) {
        EXPECT_TRUE(InvariantOnBoundary(tokens, p));
      }
    }
  }
  // 300 lists with 30 selections and 12 kinds make 108000 attempts. Without this lower limit the
  // checks on moves would pass even if every move were refused.
  EXPECT_GT(moves, 10000) << "the generated selections must mostly be movable";
}
