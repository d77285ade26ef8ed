#pragma once
// What the rich-text editor's toolbar shows for a selection (bold, italic, underline, strike-
// through; font family, size, text and background colour, or that they are mixed), the single
// selected image with its eight resize handles and the resize by dragging one, and the pairing of
// typed UTF-16 code units into surrogate pairs before they are inserted.
#include <QString>

#include <cstdint>

#include "html/scene/kivHtml.Selection.h"

namespace kivHtml {

enum class THtmlImageResizeHandle : uint8_t {
  hirhNone, hirhTopLeft, hirhTop, hirhTopRight, hirhRight, hirhBottomRight, hirhBottom, hirhBottomLeft, hirhLeft
};

// Inline formats asked for.
enum : uint8_t { KHtmlFormatBold = 0, KHtmlFormatItalic = 1, KHtmlFormatUnderline = 2, KHtmlFormatStrikeThrough = 3 };

// All: every token holding selected text has the format; Any: one has. A caret reads its token.
// False for an invalid selection, an unknown format code or when no token holds selected text.
bool GetSelectionInlineFormatState(const THtmlSelectableTextTokens &ATokens, const THtmlTextSelection &ASelection,
                                   uint8_t AFormat, bool &AAll, bool &AAny);
// The first holding token's value; Mixed when a later one differs (families trimmed and without
// regard to case, sizes by more than 0.01, colours exactly).
bool GetSelectionFontFamilyState(const THtmlSelectableTextTokens &ATokens, const THtmlTextSelection &ASelection,
                                 QString &AFamily, bool &AMixed);
bool GetSelectionFontSizeState(const THtmlSelectableTextTokens &ATokens, const THtmlTextSelection &ASelection,
                               float &ASize, bool &AMixed);
bool GetSelectionFontColorState(const THtmlSelectableTextTokens &ATokens, const THtmlTextSelection &ASelection,
                                TAlphaColor &AColor, bool &AMixed);
bool GetSelectionBackgroundColorState(const THtmlSelectableTextTokens &ATokens, const THtmlTextSelection &ASelection,
                                      TAlphaColor &AColor, bool &AMixed);
// Whether token AIndex holds selected text between the ordered points (the caret's token for a
// collapsed selection).
bool TokenHoldsSelection(const THtmlSelectableTextTokens &ATokens, const THtmlTextSelection &ASelection, int AIndex,
                         const THtmlTextSelectionPoint &AEnd, const THtmlTextSelectionPoint &AStart);
// True when exactly one image token with a DOM node is selected (offsets 0 to 1).
bool TryGetSelectedImageToken(const THtmlSelectableTextTokens &ATokens, const THtmlTextSelection &ASelection,
                              uint64_t &ANodeId, TRectF &AImageRect);

TPointF ImageResizeHandlePoint(const TRectF &ARect, THtmlImageResizeHandle AHandle);
// The first handle (in order from top-left to left) within 5 px of the point in both axes.
bool HitTestImageResizeHandle(const TRectF &ARect, const TPointF &APoint, THtmlImageResizeHandle &AHandle);
// The rectangle after dragging a handle to APoint: scaled with its aspect ratio kept, at least
// 16 px and at most 32767 px on each side, placed against the opposite corner or edge.
bool ResizeImageRectByHandle(const TRectF &ARect, THtmlImageResizeHandle AHandle, const TPointF &APoint,
                             TRectF &ANewRect);

// Pairs typed code units: a high surrogate waits in APendingHighSurrogate (0 = none) and gives
// false; a low one after it gives the pair; an unpaired surrogate gives U+FFFD.
bool ComposeTypedCharacter(char16_t ACodeUnit, char16_t &APendingHighSurrogate, QString &AText);

} // namespace kivHtml
