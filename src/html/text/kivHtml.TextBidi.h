#pragma once
// Bidirectional levels and visual order of one line of tokens. Mail in Arabic or Hebrew and
// mixed-direction text is kept in logical order by the inline layout; when a line is complete
// every token gets an embedding level and the line its visual order, following the Unicode
// Bidirectional Algorithm at the granularity of tokens (a word, a run of spaces, a punctuation
// mark, an image or a form control is one unit). Explicit embeddings arrive through the tokens'
// fields: CSS direction and unicode-bidi, and the explicit stack that the layout keeps for the
// bidi control characters.
//
// ICU and FriBiDi resolve per code point and know nothing of embeddings carried by tokens, so
// they serve the tests as peers only.
#include <QString>

#include <cstdint>
#include <vector>

#include "html/text/kivHtml.TextModel.h"

namespace kivHtml {

enum THtmlBidiTokenClass : uint8_t {
  hbtcStrongLtr, hbtcStrongRtl, hbtcArabicLetter, hbtcEuropeanNumber, hbtcArabicNumber, hbtcEuropeanSeparator,
  hbtcEuropeanTerminator, hbtcCommonSeparator, hbtcNonSpacingMark, hbtcWhitespace, hbtcBoundaryNeutral, hbtcNeutral
};

// One entry of the explicit embedding stack the inline layout keeps for the control characters.
struct THtmlBidiStackEntry {
  THtmlUnicodeBidiKind UnicodeBidiKind = THtmlUnicodeBidiKind::mubNormal;
  THtmlTextDirectionKind TextDirection = THtmlTextDirectionKind::mtdAuto;
  bool IsIsolate = false;
  int32_t EmbeddingLevel = 0;
  bool operator==(const THtmlBidiStackEntry &) const = default;
};

// The deepest explicit embedding level (UAX #9's max_depth); levels of a line never exceed it by
// more than the one or two that numbers and opposite-direction text add.
constexpr int32_t KHtmlBidiMaxDepth = 125;

// The bidi class of a code point: the embedding controls U+202A-202E and U+2066-2069 are BN; the
// rest comes from the Unicode data (unassigned code points with their defaults); B, S and ON
// are Neutral.
THtmlBidiTokenClass BidiClassOfCodePoint(char32_t ACodePoint);
// Pair number (1..64) of a paired bracket and whether it opens the pair; 0 for no bracket.
int BidiBracketPairOf(char32_t ACodePoint, bool &AOpening);
// Number of ranges of the class table and of bracket entries (the tables are generated).
int BidiClassRangeCount();
int BidiBracketEntryCount();

THtmlBidiTokenClass TokenBidiClass(const THtmlTextLayoutToken &AToken);
// 0, 1 or 2.
int TokenDirection(const THtmlTextLayoutToken &AToken);
// A requested 1 or 2 is kept; otherwise the first strong token decides; none gives 1.
int ResolveLineBaseDirection(const THtmlTextLayoutTokens &ATokens, int ARequestedDirection);
// Sets BidiLevel of every token of one line (base direction 1 or 2).
void ResolveTokenBidiLevels(THtmlTextLayoutTokens &ATokens, int ABaseDirection);
// Token indices in visual (left-to-right) order of the resolved levels.
void ReorderTokensVisually(const THtmlTextLayoutTokens &ATokens, int ABaseDirection, std::vector<int> &AOrder);

} // namespace kivHtml
