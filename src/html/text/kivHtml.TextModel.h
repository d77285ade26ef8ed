#pragma once
// The paragraph model of the inline layout. A block's runs become paragraphs: lists of styled
// fragments between hard breaks, with neighbouring text runs of one style merged and each
// paragraph's direction found. The inline layout turns paragraphs into positioned tokens; a break
// token names the place where a height-limited layout stopped, so the next page can resume there.
//
// Every record is declared once as a field list in its order; equality and the field dump (and
// with them the scene dump later) follow that one list, so a field added there is everywhere.
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>

#include "html/layout/kivHtml.LayoutKernel.h"
#include "html/layout/kivHtml.LayoutRecords.h"
#include "html/layout/kivHtml.RareFields.h"

namespace kivHtml {

enum class THtmlParagraphBreakKind : uint8_t { mpbParagraph, mpbLineBreak };

// Font styles as one byte: bold 1, italic 2, underline 4, strike-out 8.
enum : uint8_t { KHtmlFontBold = 1, KHtmlFontItalic = 2, KHtmlFontUnderline = 4, KHtmlFontStrikeOut = 8 };

// X(type, name, value of a fresh record), in the record's order.
#define KIV_HTML_PARAGRAPH_FRAGMENT_FIELDS(X) \
  X(THtmlLayoutRunKind, Kind, THtmlLayoutRunKind()) \
  X(QString, Text, QString()) \
  X(uint64_t, SourceNodeId, 0u) \
  X(int32_t, SourceTextOffset, 0) \
  X(int32_t, SourceTextLength, 0) \
  X(bool, IsEditorPlaceholder, false) \
  X(bool, IsTabStop, false) \
  X(float, TabIntervalPx, 0.0f) \
  X(float, TabPositionPx, 0.0f) \
  X(THtmlEditorTabAlignment, TabAlignment, THtmlEditorTabAlignment()) \
  X(THtmlEditorTabLeader, TabLeader, THtmlEditorTabLeader()) \
  X(THtmlTextDirectionKind, TextDirection, THtmlTextDirectionKind()) \
  X(THtmlUnicodeBidiKind, UnicodeBidiKind, THtmlUnicodeBidiKind()) \
  X(bool, PreserveWhitespace, false) \
  X(bool, PreserveLineBreaks, false) \
  X(float, FontSize, 0.0f) \
  X(uint8_t, FontStyles, 0) \
  X(QString, FontFamily, QString()) \
  X(TAlphaColor, FontColor, 0u) \
  X(TAlphaColor, BackgroundColor, 0u) \
  X(bool, StrikeThrough, false) \
  X(float, LineHeight, 0.0f) \
  X(float, LetterSpacing, 0.0f) \
  X(bool, NoWrapText, false) \
  X(THtmlWordBreakKind, WordBreakKind, THtmlWordBreakKind()) \
  X(THtmlOverflowWrapKind, OverflowWrapKind, THtmlOverflowWrapKind()) \
  X(QString, LinkHref, QString()) \
  X(QString, ImageKey, QString()) \
  X(QString, ImageAlt, QString()) \
  X(float, ImageWidth, 0.0f) \
  X(float, ImageHeight, 0.0f) \
  X(float, ImageWidthPercent, 0.0f) \
  X(float, ImageMaxWidthPercent, 0.0f) \
  X(float, ImageMaxWidthPx, 0.0f) \
  X(float, ImageMaxHeightPx, 0.0f) \
  X(float, ImageBorderRadius, 0.0f) \
  X(float, ImageOffsetX, 0.0f) \
  X(float, ImageOffsetY, 0.0f) \
  X(THtmlViewerFormControlKind, FormControlKind, THtmlViewerFormControlKind()) \
  X(QString, FormControlKey, QString()) \
  X(float, FormControlWidth, 0.0f) \
  X(float, FormControlHeight, 0.0f) \
  X(float, FormControlMarginLeft, 0.0f) \
  X(float, FormControlMarginTop, 0.0f) \
  X(float, FormControlMarginRight, 0.0f) \
  X(float, FormControlMarginBottom, 0.0f) \
  X(TAlphaColor, FormControlBorderColor, 0u) \
  X(float, FormControlBorderWidth, 0.0f) \
  X(float, FormControlBorderRadius, 0.0f) \
  X(bool, FormControlHasLinearGradient, false) \
  X(float, FormControlLinearGradientAngleDeg, 0.0f) \
  X(THtmlLinearGradientStops, FormControlLinearGradientStops, THtmlLinearGradientStops()) \
  X(bool, FormControlHasShadow, false) \
  X(float, FormControlPaddingLeft, 0.0f) \
  X(float, FormControlPaddingTop, 0.0f) \
  X(float, FormControlPaddingRight, 0.0f) \
  X(float, FormControlPaddingBottom, 0.0f) \
  X(THtmlTextAlign, FormControlTextAlign, THtmlTextAlign())

#define KIV_HTML_TEXT_LAYOUT_TOKEN_FIELDS(X, E, S) \
  X(THtmlLayoutRunKind, Kind, THtmlLayoutRunKind()) \
  X(TRectF, Rect, TRectF()) \
  X(QString, Text, QString()) \
  X(int32_t, SourceParagraphIndex, 0) \
  X(int32_t, SourceFragmentIndex, 0) \
  X(uint64_t, SourceNodeId, 0u) \
  X(int32_t, SourceTextOffset, 0) \
  X(int32_t, SourceTextLength, 0) \
  X(float, CollapsedTrailingWidth, 0.0f) \
  X(bool, IsStructuralBreak, false) \
  X(bool, IsEditorPlaceholder, false) \
  X(bool, IsTabStop, false) \
  S(float, TabIntervalPx, 0.0f) \
  S(float, TabPositionPx, 0.0f) \
  S(THtmlEditorTabAlignment, TabAlignment, THtmlEditorTabAlignment()) \
  S(THtmlEditorTabLeader, TabLeader, THtmlEditorTabLeader()) \
  X(THtmlTextDirectionKind, TextDirection, THtmlTextDirectionKind()) \
  X(THtmlUnicodeBidiKind, UnicodeBidiKind, THtmlUnicodeBidiKind()) \
  X(int32_t, BidiLevel, 0) \
  X(int32_t, EmbeddingLevelHint, 0) \
  X(int32_t, BidiContextDepth, 0) \
  X(bool, PreserveWhitespace, false) \
  X(bool, IsCollapsibleWhitespace, false) \
  X(int32_t, ClusterCount, 0) \
  X(bool, HasComplexClusters, false) \
  X(bool, HasBidiControls, false) \
  S(QString, PrimaryScript, QString()) \
  S(QString, ShapingFontFamily, QString()) \
  S(int32_t, ShapingRunCount, 0) \
  X(QString, ShapingRunSignature, QString()) \
  S(bool, NeedsComplexShaping, false) \
  S(float, FontSize, 0.0f) \
  S(uint8_t, FontStyles, 0) \
  S(QString, FontFamily, QString()) \
  S(TAlphaColor, FontColor, 0u) \
  S(TAlphaColor, BackgroundColor, 0u) \
  S(bool, StrikeThrough, false) \
  S(float, LineHeight, 0.0f) \
  S(float, LetterSpacing, 0.0f) \
  S(QString, LinkHref, QString()) \
  E(QString, ImageKey, QString()) \
  E(QString, ImageAlt, QString()) \
  E(float, ImageBorderRadius, 0.0f) \
  E(float, ImageOffsetX, 0.0f) \
  E(float, ImageOffsetY, 0.0f) \
  E(THtmlViewerFormControlKind, FormControlKind, THtmlViewerFormControlKind()) \
  E(QString, FormControlKey, QString()) \
  E(float, FormControlMarginLeft, 0.0f) \
  E(float, FormControlMarginTop, 0.0f) \
  E(float, FormControlMarginRight, 0.0f) \
  E(float, FormControlMarginBottom, 0.0f) \
  E(TAlphaColor, FormControlBorderColor, 0u) \
  E(float, FormControlBorderWidth, 0.0f) \
  E(float, FormControlBorderRadius, 0.0f) \
  E(bool, FormControlHasLinearGradient, false) \
  E(float, FormControlLinearGradientAngleDeg, 0.0f) \
  E(THtmlLinearGradientStops, FormControlLinearGradientStops, THtmlLinearGradientStops()) \
  E(bool, FormControlHasShadow, false) \
  E(float, FormControlPaddingLeft, 0.0f) \
  E(float, FormControlPaddingTop, 0.0f) \
  E(float, FormControlPaddingRight, 0.0f) \
  E(float, FormControlPaddingBottom, 0.0f) \
  E(THtmlTextAlign, FormControlTextAlign, THtmlTextAlign()) \
  X(float, BaselineOffset, 0.0f) \
  X(float, LineOriginX, 0.0f) \
  X(float, LineAvailableWidth, 0.0f)

#define KIV_HTML_TEXT_LAYOUT_BREAK_TOKEN_FIELDS(X) \
  X(int32_t, ParagraphIndex, 0) \
  X(int32_t, FragmentIndex, 0) \
  X(int32_t, FragmentTextOffset, 0) \
  X(int32_t, FragmentTextLength, 0) \
  X(THtmlTextDirectionKind, TextDirection, THtmlTextDirectionKind()) \
  X(int32_t, EmbeddingLevelHint, 0) \
  X(int32_t, BidiContextDepth, 0)

#define KIV_HTML_TEXT_MODEL_DECLARE_FIELD(T, N, D) T N = D;

struct THtmlParagraphFragment {
  KIV_HTML_PARAGRAPH_FRAGMENT_FIELDS(KIV_HTML_TEXT_MODEL_DECLARE_FIELD)
  bool operator==(const THtmlParagraphFragment &) const = default;
};
using THtmlParagraphFragments = QList<THtmlParagraphFragment>;

#define KIV_HTML_PARAGRAPH_FIELDS(X) \
  X(THtmlParagraphFragments, Fragments, THtmlParagraphFragments()) \
  X(THtmlParagraphBreakKind, BreakKind, THtmlParagraphBreakKind()) \
  X(uint64_t, BreakSourceNodeId, 0u) \
  X(int32_t, BreakSourceTextLength, 0) \
  X(THtmlParagraphFragment, BreakStyle, THtmlParagraphFragment()) \
  X(THtmlTextDirectionKind, Direction, THtmlTextDirectionKind())

struct THtmlParagraph {
  KIV_HTML_PARAGRAPH_FIELDS(KIV_HTML_TEXT_MODEL_DECLARE_FIELD)
  bool operator==(const THtmlParagraph &) const = default;
};
using THtmlParagraphs = QList<THtmlParagraph>;

// How a token is stored. The field list keeps the record's order for copies, equality and the
// dumps. The fields marked E belong to an embedded image or form control and are empty on every
// text token (a quarter of a million of them at 1 MB of record text): they sit out of line in
// one shared group (THtmlTextLayoutTokenEmbed, read through Embed(), written through
// EditEmbed()). The fields marked S are the style, tab and shaping values a token takes from its
// fragment and from the measurement of its word: the same for every word of a fragment save the
// shaping summary, which repeats per script. They sit in a second shared group
// (THtmlTextLayoutTokenStyle, read through Style(), written through EditStyle()) that the inline
// layout hands to every token of equal values, so a word costs one pointer for them. In memory
// the other members sit by kind, each kind in the list's order: the members owning shared data
// (strings, the groups) first, then 8-byte values, 4-byte values, the rectangle and the 1-byte
// values. The record then carries no padding beyond its tail (152 bytes, not the 424 the groups
// took in line), freeing a token reads only the cache lines of its strings, and placing it
// touches the line that holds its rectangle beside the baseline and line fields. Every type of
// the token's list names its kind.
#define KIV_HTML_TOKEN_KIND_QString (1, 0, 0, 0, 0)
#define KIV_HTML_TOKEN_KIND_THtmlLinearGradientStops (1, 0, 0, 0, 0)
#define KIV_HTML_TOKEN_KIND_uint64_t (0, 1, 0, 0, 0)
#define KIV_HTML_TOKEN_KIND_int32_t (0, 0, 1, 0, 0)
#define KIV_HTML_TOKEN_KIND_float (0, 0, 1, 0, 0)
#define KIV_HTML_TOKEN_KIND_TAlphaColor (0, 0, 1, 0, 0)
#define KIV_HTML_TOKEN_KIND_TRectF (0, 0, 0, 1, 0)
#define KIV_HTML_TOKEN_KIND_bool (0, 0, 0, 0, 1)
#define KIV_HTML_TOKEN_KIND_uint8_t (0, 0, 0, 0, 1)
#define KIV_HTML_TOKEN_KIND_THtmlLayoutRunKind (0, 0, 0, 0, 1)
#define KIV_HTML_TOKEN_KIND_THtmlEditorTabAlignment (0, 0, 0, 0, 1)
#define KIV_HTML_TOKEN_KIND_THtmlEditorTabLeader (0, 0, 0, 0, 1)
#define KIV_HTML_TOKEN_KIND_THtmlTextDirectionKind (0, 0, 0, 0, 1)
#define KIV_HTML_TOKEN_KIND_THtmlUnicodeBidiKind (0, 0, 0, 0, 1)
#define KIV_HTML_TOKEN_KIND_THtmlViewerFormControlKind (0, 0, 0, 0, 1)
#define KIV_HTML_TOKEN_KIND_THtmlTextAlign (0, 0, 0, 0, 1)
#define KIV_HTML_TOKEN_CAT(A, B) KIV_HTML_TOKEN_CAT_I(A, B)
#define KIV_HTML_TOKEN_CAT_I(A, B) A##B
#define KIV_HTML_TOKEN_EXPAND(X) X
#define KIV_HTML_TOKEN_PICK_0(A, B, C, D, E) A
#define KIV_HTML_TOKEN_PICK_1(A, B, C, D, E) B
#define KIV_HTML_TOKEN_PICK_2(A, B, C, D, E) C
#define KIV_HTML_TOKEN_PICK_3(A, B, C, D, E) D
#define KIV_HTML_TOKEN_PICK_4(A, B, C, D, E) E
#define KIV_HTML_TOKEN_WHEN_0(...)
#define KIV_HTML_TOKEN_WHEN_1(...) __VA_ARGS__
#define KIV_HTML_TOKEN_WHEN(P, KIND) \
  KIV_HTML_TOKEN_CAT(KIV_HTML_TOKEN_WHEN_, KIV_HTML_TOKEN_EXPAND(KIV_HTML_TOKEN_PICK_##P KIND))
#define KIV_HTML_TOKEN_DECLARE_0(T, N, D) KIV_HTML_TOKEN_WHEN(0, KIV_HTML_TOKEN_KIND_##T)(T N = D;)
#define KIV_HTML_TOKEN_DECLARE_1(T, N, D) KIV_HTML_TOKEN_WHEN(1, KIV_HTML_TOKEN_KIND_##T)(T N = D;)
#define KIV_HTML_TOKEN_DECLARE_2(T, N, D) KIV_HTML_TOKEN_WHEN(2, KIV_HTML_TOKEN_KIND_##T)(T N = D;)
#define KIV_HTML_TOKEN_DECLARE_3(T, N, D) KIV_HTML_TOKEN_WHEN(3, KIV_HTML_TOKEN_KIND_##T)(T N = D;)
#define KIV_HTML_TOKEN_DECLARE_4(T, N, D) KIV_HTML_TOKEN_WHEN(4, KIV_HTML_TOKEN_KIND_##T)(T N = D;)

#define KIV_HTML_TOKEN_IGNORE(T, N, D)
#define KIV_HTML_TOKEN_DECLARE_GROUP(T, N, D) T N = D;

// The fields of an embedded image or form control of a token, in the token list's order.
struct THtmlTextLayoutTokenEmbed {
  KIV_HTML_TEXT_LAYOUT_TOKEN_FIELDS(KIV_HTML_TOKEN_IGNORE, KIV_HTML_TOKEN_DECLARE_GROUP, KIV_HTML_TOKEN_IGNORE)
  bool operator==(const THtmlTextLayoutTokenEmbed &) const = default;
};

// The style, tab and shaping fields of a token, in the token list's order.
struct THtmlTextLayoutTokenStyle {
  KIV_HTML_TEXT_LAYOUT_TOKEN_FIELDS(KIV_HTML_TOKEN_IGNORE, KIV_HTML_TOKEN_IGNORE, KIV_HTML_TOKEN_DECLARE_GROUP)
  bool operator==(const THtmlTextLayoutTokenStyle &) const = default;
};

struct THtmlTextLayoutToken {
  KIV_HTML_TEXT_LAYOUT_TOKEN_FIELDS(KIV_HTML_TOKEN_DECLARE_0, KIV_HTML_TOKEN_IGNORE, KIV_HTML_TOKEN_IGNORE)
  THtmlRareFields<THtmlTextLayoutTokenEmbed> EmbedFields;
  THtmlRareFields<THtmlTextLayoutTokenStyle> StyleFields;
  KIV_HTML_TEXT_LAYOUT_TOKEN_FIELDS(KIV_HTML_TOKEN_DECLARE_1, KIV_HTML_TOKEN_IGNORE, KIV_HTML_TOKEN_IGNORE)
  KIV_HTML_TEXT_LAYOUT_TOKEN_FIELDS(KIV_HTML_TOKEN_DECLARE_2, KIV_HTML_TOKEN_IGNORE, KIV_HTML_TOKEN_IGNORE)
  KIV_HTML_TEXT_LAYOUT_TOKEN_FIELDS(KIV_HTML_TOKEN_DECLARE_3, KIV_HTML_TOKEN_IGNORE, KIV_HTML_TOKEN_IGNORE)
  KIV_HTML_TEXT_LAYOUT_TOKEN_FIELDS(KIV_HTML_TOKEN_DECLARE_4, KIV_HTML_TOKEN_IGNORE, KIV_HTML_TOKEN_IGNORE)
  // The embedded image's or form control's fields (their defaults on a text token).
  const THtmlTextLayoutTokenEmbed &Embed() const { return EmbedFields.Get(); }
  THtmlTextLayoutTokenEmbed &EditEmbed() { return EmbedFields.Edit(); }
  // The style, tab and shaping fields (shared with the tokens of equal values until one edits).
  const THtmlTextLayoutTokenStyle &Style() const { return StyleFields.Get(); }
  THtmlTextLayoutTokenStyle &EditStyle() { return StyleFields.Edit(); }
  bool operator==(const THtmlTextLayoutToken &) const = default;
};
#undef KIV_HTML_TOKEN_DECLARE_GROUP

// A type without a kind does not compile; one put in the wrong kind leaves padding and fails here.
#define KIV_HTML_TOKEN_SUM(T, N, D) +sizeof(T)
static_assert(sizeof(THtmlTextLayoutToken) ==
                  (sizeof(THtmlRareFields<THtmlTextLayoutTokenEmbed>) + sizeof(THtmlRareFields<THtmlTextLayoutTokenStyle>)
                       KIV_HTML_TEXT_LAYOUT_TOKEN_FIELDS(KIV_HTML_TOKEN_SUM, KIV_HTML_TOKEN_IGNORE, KIV_HTML_TOKEN_IGNORE) +
                   alignof(THtmlTextLayoutToken) - 1) /
                      alignof(THtmlTextLayoutToken) * alignof(THtmlTextLayoutToken),
              "a kind of the token's storage leaves padding");
#undef KIV_HTML_TOKEN_SUM

} // namespace kivHtml

// A token is plain fields, implicitly shared strings and its shared groups, all of which
// may move in memory: a growing token list then reallocates its block instead of moving and destroying
// every token of some hundred bytes one by one (a list of 100,000 tokens grows through 17 blocks).
Q_DECLARE_TYPEINFO(kivHtml::THtmlTextLayoutToken, Q_RELOCATABLE_TYPE);

namespace kivHtml {

using THtmlTextLayoutTokens = QList<THtmlTextLayoutToken>;

struct THtmlTextLayoutBreakToken {
  KIV_HTML_TEXT_LAYOUT_BREAK_TOKEN_FIELDS(KIV_HTML_TEXT_MODEL_DECLARE_FIELD)
  bool operator==(const THtmlTextLayoutBreakToken &) const = default;
};

// "Name=value" per field in declaration order (tests, diagnostics and the scene dump).
QStringList DumpParagraphFragment(const THtmlParagraphFragment &AFragment);
QStringList DumpParagraph(const THtmlParagraph &AParagraph);
QStringList DumpTextLayoutToken(const THtmlTextLayoutToken &AToken);
QStringList DumpTextLayoutBreakToken(const THtmlTextLayoutBreakToken &AToken);

// Runs to paragraphs: line breaks normalised (CR LF, CR, LF, U+2029 become a space unless the run
// keeps line breaks; U+2028 always breaks), hard breaks split, neighbouring text of one style and
// contiguous source merged. A run whose text changed by the normalisation loses its source mapping.
void BuildHtmlParagraphs(const THtmlLayoutRuns &ARuns, THtmlParagraphs &AParagraphs);
void BuildHtmlParagraphsForRun(const THtmlLayoutRun &ARun, THtmlParagraphs &AParagraphs);
// The paragraph fragment of a form control run (its box, border, padding, gradient and font), as
// the paragraph builder makes it; the caller skips controls of no kind and hidden ones.
THtmlParagraphFragment HtmlFormControlFragment(const THtmlLayoutRun &ARun);
// The image of a run (its key, alternative text, sizes, limits, radius and offsets) on a fragment.
void CopyHtmlRunImageFields(const THtmlLayoutRun &ARun, THtmlParagraphFragment &AFragment);
void AppendHtmlParagraph(THtmlParagraphs &AParagraphs, const THtmlParagraphFragments &AFragments,
                         THtmlParagraphBreakKind ABreakKind, uint64_t ABreakSourceNodeId, int32_t ABreakSourceTextLength);
// The break style: a cleared text fragment carrying the run's source and style, keeping line breaks.
void InitParagraphBreakStyle(THtmlParagraph &AParagraph, const THtmlLayoutRun &ARun);
// The first fragment with an explicit direction, else the first strong direction of a text
// fragment; 0 when none.
THtmlTextDirectionKind ParagraphDirection(const THtmlParagraphFragments &AFragments);
// 1 for the first code point of bidi class L, 2 for R or AL, skipping isolated text (from
// U+2066-2068 to the matching U+2069); 0 when none.
int FirstStrongBidiDirection(const QString &AText);

int CountCollapsibleWhitespaceTokens(const THtmlTextLayoutTokens &ATokens);
void AppendTextLayoutToken(THtmlTextLayoutTokens &ATokens, const THtmlTextLayoutToken &AToken);

} // namespace kivHtml
