/*
 * Answers size and content questions about pieces of HTML, and turns a layout block's runs into
 * the paragraphs that text layout works on. Heights come either from a real nested scene or, in a
 * fast layout pass, from a formula over tag counts. Inline widths come from a walk over the parsed
 * and styled fragment that collects text segments, which are then measured word by word. Yes/no
 * answers and word widths share the text measurement cache, told apart by key prefixes, while
 * whole inline results sit in a separate memo behind a mutex. The nested heights and inline probes
 * read the thread's scene context, so the viewer and embedded styles must be set there before the
 * call.
 */
#include "html/scene/kivHtml.SceneProbes.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include <QHash>

#include "html/css/kivHtml.CssCascade.h"
#include "html/css/kivHtml.CssStylesheet.h"
#include "html/dom/kivHtml.Dom.h"
#include "html/dom/kivHtml.Entities.h"
#include "html/dom/kivHtml.Parser.h"
#include "html/dom/kivHtml.RegEx.h"
#include "html/dom/kivHtml.TextUtils.h"
#include "html/scene/kivHtml.SceneCells.h"
#include "html/scene/kivHtml.SceneContext.h"
#include "html/scene/kivHtml.SceneKeys.h"
#include "html/scene/kivHtml.SceneNested.h"
#include "html/scene/kivHtml.SceneNestedStyle.h"
#include "html/scene/kivHtml.SceneViewer.h"
#include "html/text/kivHtml.TextMeasure.h"

namespace kivHtml {

namespace {

bool ProbesBlank(const QString &AText) { return TrimAscii(QStringView(AText)).isEmpty(); }

// The cache holds floats only, so a yes/no answer is kept as 1 or 0 and read back against 0.5. On
// a miss AValue is left as it was.
bool ProbesCached(const QString &AKey, bool &AValue)
{
  float v = 0;
  if (!TryGetTextMeasureValue(AKey, v))
    return false;
  AValue = v > 0.5f;
  return true;
}

void ProbesStore(const QString &AKey, bool AValue) { StoreTextMeasureValue(AKey, AValue ? 1.0f : 0.0f); }

// The second pass resolves references that were themselves escaped: "&amp;nbsp;" becomes "&nbsp;"
// and then a no-break space. Text without an ampersand skips both passes.
QString ProbesDecodeTwice(const QString &AText)
{
  if (!AText.contains(u'&'))
    return AText;
  return DecodeHtmlCharacterReferences(DecodeHtmlCharacterReferences(AText));
}

bool ProbesTagOneOf(const QString &ATag, std::initializer_list<QStringView> ANames)
{
  for (const QStringView n : ANames)
    if (SameTextAscii(ATag, n))
      return true;
  return false;
}

} // namespace

// Takes the viewer from the thread's context, not from a parameter, so a caller that wants a
// certain viewer has to set it there first.
float NestedSceneHeight(const QString &AHtml, float AWidth)
{
  if (ProbesBlank(AHtml))
    return 0;
  return GetNestedSceneEntry(AHtml, SceneThreadContext().ActiveViewer, AWidth)->Height;
}

float MeasureNestedHtmlLayoutHeight(IHtmlSceneViewer *AViewer, const QString &AHtml, float AWidth)
{
  if (AViewer != nullptr && AViewer->FastLayoutPassActive())
    return EstimateNestedHtmlHeight(AViewer, AHtml, AWidth);
  // The viewer's styles and the viewer itself must be in the context before NestedSceneHeight
  // runs, because it reads them from there.
  THtmlSceneContextScope scope;
  if (AViewer != nullptr)
    scope.SetEmbeddedStylesText(AViewer->EmbeddedStylesText());
  scope.SetActiveViewer(AViewer);
  return NestedSceneHeight(AHtml, AWidth);
}

// Without a viewer this goes straight to NestedSceneHeight and keeps the active viewer already in
// the thread's context. Passing null on to MeasureNestedHtmlLayoutHeight would set that active
// viewer to null instead.
float MeasureBlockNestedHeight(const QString &AHtml, IHtmlSceneViewer *AViewer, float AWidth)
{
  if (AViewer != nullptr)
    return MeasureNestedHtmlLayoutHeight(AViewer, AHtml, AWidth);
  return NestedSceneHeight(AHtml, AWidth);
}

// Guesses a height from tag counts, without parsing or layout. With counts of 3 paragraphs and 1
// image at width 300, 4 blocks give 88, the image adds 54, and the result is 142, well under the
// limit of 1200.
float EstimateNestedHtmlHeight(IHtmlSceneViewer *AViewer, const QString &AHtml, float AWidth)
{
  Q_UNUSED(AViewer);
  if (ProbesBlank(AHtml))
    return 0;
  const int tables = CountHtmlMarker(AHtml, u"<table", 12);
  const int rows = CountHtmlMarker(AHtml, u"<tr", 24);
  const int images = CountHtmlMarker(AHtml, u"<img", 12) + CountHtmlMarker(AHtml, u"<picture", 6);
  const int paragraphs = CountHtmlMarker(AHtml, u"<p", 24);
  const int divisions = CountHtmlMarker(AHtml, u"<div", 24);
  const int headings = CountHtmlMarker(AHtml, u"<h", 12);
  const int items = CountHtmlMarker(AHtml, u"<li", 24);
  // At least two blocks are assumed and the sum stops at 420. Plain text without a tag gives 44
  // here, which the next step lifts to 48.
  const float lines =
      std::min(float(std::max(paragraphs + divisions + headings + items + tables + images, 2) * 22), 420.0f);
  float estimate = std::max(lines, 48.0f);
  // Rows can carry a table past the 420 limit on blocks: 20 rows ask for 520. The larger of the
  // two figures is taken, not their sum.
  if (tables > 0)
    estimate = std::max(float(rows * 26), estimate);
  // Added after the table comparison so that images count on top of the rows; from the third image
  // on the addition stays at 162.
  if (images > 0)
    estimate += float(std::min(images, 3) * 54);
  if (HtmlHasExplicitHeight(AHtml))
    estimate = std::max(estimate, 120.0f);
  // The ceiling is four times the width but not below 96, so a zero or tiny width still leaves
  // room: at width 10 an estimate of 142 becomes 96.
  return std::min(std::max(AWidth * 4.0f, 96.0f), estimate);
}

// Looks at tags and text only, not at resolved styles, so text hidden by a style rule still
// counts. The answer is cached under a hash of the markup.
bool HtmlHasMeaningfulContent(const QString &AHtml)
{
  if (ProbesBlank(AHtml))
    return false;
  const QString key = QStringLiteral("meaningful-html|") + HtmlMd5Hex(AHtml);
  bool cached = false;
  if (ProbesCached(key, cached))
    return cached;
  const std::unique_ptr<THtmlNode> root = ParseHtmlNodeTree(AHtml);
  // A node is meaningful when some node below it is, so the answer is whether a meaningful leaf
  // lies outside the skipped elements: one preorder walk on an explicit stack.
  bool found = false;
  std::vector<const THtmlNode *> stack;
  if (root)
    stack.push_back(root.get());
  while (!stack.empty() && !found) {
    const THtmlNode *n = stack.back();
    stack.pop_back();
    if (n->Kind == THtmlNodeKind::hnText) {
      QString t = ProbesDecodeTwice(n->Text);
      // No-break spaces are turned into plain ones before the blank test, so a cell holding just
      // "&nbsp;" has no content.
      t.replace(QChar(0xA0), u' ');
      found = !ProbesBlank(t);
      continue;
    }
    if (n->Kind == THtmlNodeKind::hnElement) {
      // Leaving without pushing the children drops the whole subtree, which keeps style rules or a
      // title inside the head from counting as text.
      if (ProbesTagOneOf(n->TagName, {u"style", u"script", u"meta", u"link", u"head"}))
        continue;
      if (ProbesTagOneOf(n->TagName, {u"img", u"picture", u"svg", u"canvas", u"video", u"hr"})) {
        found = true;
        continue;
      }
    }
    // Pushed last to first so that the first child is popped next and the walk follows document
    // order.
    for (int i = n->Children.Count() - 1; i >= 0; --i)
      stack.push_back(n->Children[i]);
  }
  ProbesStore(key, found);
  return found;
}

bool HtmlHasExplicitHeight(const QString &AHtml)
{
  if (ProbesBlank(AHtml))
    return false;
  const QString key = QStringLiteral("explicit-height-html|") + HtmlMd5Hex(AHtml);
  bool cached = false;
  if (ProbesCached(key, cached))
    return cached;
  // The first pattern finds the attribute form, the second the CSS form. Both want a number above
  // zero: height="20" and height:0.5em match, height:0 and height:0.0 do not, and the lookbehind
  // rules out line-height. The search runs over the raw markup, so a rule in a style element or a
  // min-height:40px counts as well.
  const bool r =
      RegExIsMatch(AHtml, QStringLiteral("(?is)(?<!line-)height\\s*=\\s*[\"']?\\s*(?:[1-9]\\d*|0?\\.\\d*[1-9])")) ||
      RegExIsMatch(AHtml, QStringLiteral("(?is)(?<!line-)height\\s*:\\s*(?:[1-9]\\d*|0?\\.\\d*[1-9])"));
  ProbesStore(key, r);
  return r;
}

// ---- Block paragraphs ----

void FragmentFont(const THtmlLayoutBlock &ABlock, const THtmlLayoutRun &ARun, QString &AFamily, TFontStyles &AStyles,
                  float &ASize)
{
  AFamily = ARun.FontFamily;
  // Heading text is never laid out below 16: a run of size 12 in a heading becomes 16, while in
  // other blocks it stays 12.
  ASize = ABlock.Kind == THtmlLayoutBlockKind::mlbHeading ? std::max(ARun.FontSize, 16.0f) : ARun.FontSize;
  // The fallback applies only where the run names no family, so preformatted text with its own
  // font keeps it.
  if (ABlock.Kind == THtmlLayoutBlockKind::mlbPreformatted && ProbesBlank(AFamily))
    AFamily = QStringLiteral("Consolas");
  AStyles = TFontStyles((ARun.Bold ? KHtmlFontBold : 0) | (ARun.Italic ? KHtmlFontItalic : 0) |
                        (ARun.Underline ? KHtmlFontUnderline : 0));
}

// The top byte is alpha, and zero alpha is read as "no colour set": the run's colour comes first,
// then the block's, then opaque black.
TAlphaColor FragmentColor(const THtmlLayoutBlock &ABlock, const THtmlLayoutRun &ARun)
{
  TAlphaColor c = ARun.FontColor;
  if ((c >> 24) == 0 && (ABlock.FontColor >> 24) != 0)
    c = ABlock.FontColor;
  if ((c >> 24) == 0)
    c = 0xFF000000u;
  return c;
}

// Extends the last fragment when the new piece looks the same and follows on in the source, else
// appends a new one. AOffsetBase is where the piece starts within the run's text. Font and colour
// are resolved before the comparison because fragments store resolved values.
void AppendParagraphFragment(THtmlParagraphFragments &AFragments, const QString &AText, const THtmlLayoutBlock &ABlock,
                             int32_t AOffsetBase, const THtmlLayoutRun &ARun)
{
  if (AText.isEmpty())
    return;
  QString family;
  TFontStyles styles = 0;
  float size = 0;
  FragmentFont(ABlock, ARun, family, styles, size);
  const TAlphaColor color = FragmentColor(ABlock, ARun);
  if (!AFragments.isEmpty()) {
    THtmlParagraphFragment &last = AFragments.last();
    // Merged text must still map to one unbroken source range. If the last fragment starts at 10
    // with length 5, a piece from the same node has to start at 15. Two pieces that both lack a
    // source node pass without an offset check.
    const bool sourceContinues =
        (last.SourceNodeId == 0 && ARun.SourceNodeId == 0) ||
        (last.SourceNodeId != 0 && last.SourceNodeId == ARun.SourceNodeId &&
         AOffsetBase + ARun.SourceTextOffset == last.SourceTextOffset + last.SourceTextLength);
    // Any property kept per fragment has to be compared here; one left out would silently give the
    // new text the look or link of the old. Tab stops are never merged, since each carries its own
    // position and alignment.
    if (last.Kind == THtmlLayoutRunKind::mlrText && !last.Text.isEmpty() && !last.IsTabStop && !ARun.IsTabStop &&
        last.IsEditorPlaceholder == ARun.IsEditorPlaceholder && last.FontSize == size && last.FontStyles == styles &&
        SameTextAscii(last.FontFamily, family) && last.FontColor == color &&
        last.BackgroundColor == ARun.BackgroundColor && last.StrikeThrough == ARun.StrikeThrough &&
        last.NoWrapText == ARun.NoWrapText && last.WordBreakKind == ARun.WordBreakKind &&
        last.OverflowWrapKind == ARun.OverflowWrapKind && std::abs(last.LineHeight - ARun.LineHeight) < 0.01f &&
        std::abs(last.LetterSpacing - ARun.LetterSpacing) < 0.01f && SameTextAscii(last.LinkHref, ARun.LinkHref) &&
        sourceContinues) {
      last.Text += AText;
      last.SourceTextLength += int32_t(AText.size());
      return;
    }
  }
  THtmlParagraphFragment f;
  f.Kind = THtmlLayoutRunKind::mlrText;
  f.Text = AText;
  f.SourceNodeId = ARun.SourceNodeId;
  f.SourceTextOffset = AOffsetBase + ARun.SourceTextOffset;
  f.SourceTextLength = ARun.SourceNodeId != 0 ? int32_t(AText.size()) : 0;
  f.IsEditorPlaceholder = ARun.IsEditorPlaceholder;
  f.IsTabStop = ARun.IsTabStop;
  f.TabIntervalPx = ARun.TabIntervalPx;
  f.TabPositionPx = ARun.TabPositionPx;
  f.TabAlignment = ARun.TabAlignment;
  f.TabLeader = ARun.TabLeader;
  f.FontSize = size;
  f.FontStyles = styles;
  f.FontFamily = family;
  f.FontColor = color;
  f.BackgroundColor = ARun.BackgroundColor;
  f.StrikeThrough = ARun.StrikeThrough;
  f.LineHeight = ARun.LineHeight;
  f.LetterSpacing = ARun.LetterSpacing;
  f.NoWrapText = ARun.NoWrapText;
  f.WordBreakKind = ARun.WordBreakKind;
  f.OverflowWrapKind = ARun.OverflowWrapKind;
  f.LinkHref = ARun.LinkHref;
  AFragments.append(f);
}

void AppendImageFragment(THtmlParagraphFragments &AFragments, const THtmlLayoutRun &ARun)
{
  if (ARun.Kind != THtmlLayoutRunKind::mlrImage || ProbesBlank(ARun.ImageUrl))
    return;
  THtmlParagraphFragment f;
  f.Kind = THtmlLayoutRunKind::mlrImage;
  f.SourceNodeId = ARun.SourceNodeId;
  // An image takes up one position of its source node, or none when it has no node.
  f.SourceTextLength = ARun.SourceNodeId != 0 ? 1 : 0;
  f.FontFamily = ARun.FontFamily;
  f.FontSize = ARun.FontSize;
  f.FontColor = ARun.FontColor;
  f.BackgroundColor = ARun.BackgroundColor;
  f.LineHeight = ARun.LineHeight;
  f.WordBreakKind = ARun.WordBreakKind;
  f.OverflowWrapKind = ARun.OverflowWrapKind;
  f.LinkHref = ARun.LinkHref;
  // Set regardless of the run's own flag.
  f.NoWrapText = true;
  CopyHtmlRunImageFields(ARun, f);
  AFragments.append(f);
}

// Controls without a kind and hidden ones add nothing, but BuildBlockParagraphs still counts such
// a run as content.
void AppendFormControlFragment(THtmlParagraphFragments &AFragments, const THtmlLayoutRun &ARun)
{
  if (ARun.Kind != THtmlLayoutRunKind::mlrFormControl || ARun.FormControlKind == THtmlViewerFormControlKind::hfckNone ||
      ARun.FormControlKind == THtmlViewerFormControlKind::hfckHidden)
    return;
  AFragments.append(HtmlFormControlFragment(ARun));
}

// Cuts the runs at CR LF pairs; a lone line feed stays in the text. Fragments gather across runs
// until a cut or the end, so one paragraph can span many runs. "a\r\nb" gives "a" ending in a line
// break and "b" ending as a paragraph, and "a\r\n" gives just the first.
void BuildBlockParagraphs(const THtmlLayoutBlock &ABlock, THtmlParagraphs &AParagraphs)
{
  AParagraphs.clear();
  THtmlParagraphFragments fragments;
  // Remembers that the block had some run of substance, even one whose fragment was dropped, such
  // as an image without a URL. Such a block gets one empty paragraph at the end, while a block
  // without any gets none.
  bool seen = false;
  for (const THtmlLayoutRun &run : ABlock.Runs) {
    if (run.Kind == THtmlLayoutRunKind::mlrImage) {
      seen = true;
      AppendImageFragment(fragments, run);
      continue;
    }
    if (run.Kind == THtmlLayoutRunKind::mlrFormControl) {
      seen = true;
      AppendFormControlFragment(fragments, run);
      continue;
    }
    if (run.Text.isEmpty())
      continue;
    seen = true;
    const QString &text = run.Text;
    int32_t base = 0;
    qsizetype start = 0;
    while (true) {
      const qsizetype cut = text.indexOf(QStringLiteral("\r\n"), start);
      const qsizetype end = cut < 0 ? text.size() : cut;
      // Empty pieces are skipped, so two breaks in a row yield a paragraph without fragments,
      // which stands for the blank line.
      if (end > start)
        AppendParagraphFragment(fragments, text.mid(start, end - start), ABlock, base, run);
      if (cut < 0)
        break;
      THtmlParagraph p;
      p.Fragments = fragments;
      p.BreakKind = THtmlParagraphBreakKind::mpbLineBreak;
      if (run.IsStructuralBreak) {
        p.BreakSourceNodeId = run.SourceNodeId;
        p.BreakSourceTextLength = run.SourceTextLength;
        // The break is styled from a copy of the run in which font and colour went through the
        // same fallbacks as real text. An empty line in a heading then has the heading's minimum
        // size too.
        THtmlLayoutRun styled = run;
        TFontStyles styles = 0;
        FragmentFont(ABlock, run, styled.FontFamily, styles, styled.FontSize);
        styled.Bold = (styles & KHtmlFontBold) != 0;
        styled.Italic = (styles & KHtmlFontItalic) != 0;
        styled.Underline = (styles & KHtmlFontUnderline) != 0;
        styled.FontColor = FragmentColor(ABlock, run);
        InitParagraphBreakStyle(p, styled);
      }
      p.Direction = ParagraphDirection(p.Fragments);
      AParagraphs.append(p);
      fragments.clear();
      // Steps over the two break characters. In "ab\r\ncd" the cut is at 2, so the next piece
      // starts at 4, and with a run offset of 100 its source offset becomes 104.
      start = cut + 2;
      base = int32_t(start);
    }
  }
  if (!fragments.isEmpty()) {
    THtmlParagraph p;
    p.Fragments = fragments;
    p.BreakKind = THtmlParagraphBreakKind::mpbParagraph;
    p.Direction = ParagraphDirection(p.Fragments);
    AParagraphs.append(p);
  } else if (seen && AParagraphs.isEmpty())
    AParagraphs.append(THtmlParagraph());
}

// ---- Inline text probe ----

QString ApplyTextTransform(const QString &AText, THtmlTextTransformKind AKind)
{
  switch (AKind) {
  case THtmlTextTransformKind::mttUppercase:
    return AText.toUpper();
  case THtmlTextTransformKind::mttLowercase:
    return AText.toLower();
  case THtmlTextTransformKind::mttCapitalize: {
    // Everything is lowered first, then only a to z are raised at word starts: "HELLO wORLD"
    // becomes "Hello World". Letters outside that range stay lower case.
    QString s = AText.toLower();
    bool wordStart = true;
    for (QChar &c : s) {
      if (c.isLetterOrNumber()) {
        if (wordStart && c >= u'a' && c <= u'z')
          c = QChar(c.unicode() - 32);
        // Digits also end the word start, so "3d" stays as it is.
        wordStart = false;
      } else {
        const char16_t u = c.unicode();
        // Only these characters open a new word. An apostrophe or a full stop does not, so "don't"
        // becomes "Don't" and "a.b" becomes "A.b".
        wordStart = u == u'\t' || u == u'\n' || u == u'\r' || u == u' ' || u == u'(' || u == u'-' || u == u'/' ||
                    u == u'[';
      }
    }
    return s;
  }
  case THtmlTextTransformKind::mttNone:
    break;
  }
  return AText;
}

namespace {

TFontStyles ProbesStyleFontStyles(const THtmlResolvedStyle &AStyle)
{
  return TFontStyles((AStyle.Bold ? KHtmlFontBold : 0) | (AStyle.Italic ? KHtmlFontItalic : 0) |
                     (AStyle.Underline ? KHtmlFontUnderline : 0));
}

// The inline probe drops a hidden node together with everything below it, for invisible elements
// as well as for undisplayed ones.
bool ProbesHiddenStyle(const THtmlResolvedStyle &AStyle)
{
  return AStyle.Display == THtmlDisplayKind::mdHidden || AStyle.VisibilityHidden;
}

// The sheet of a probe's style text. The cells of one mail share their style text, so the
// thread keeps the last sheet while that text's content key stays the same: its resolved-style
// cache (keyed by everything the cascade reads, bounded) then serves every fragment instead of
// starting empty for each one.
THtmlCssStylesheet *ProbesStylesheet(const QString &AStyleText)
{
  struct TProbesSheet {
    QString Key;
    std::unique_ptr<THtmlCssStylesheet> Sheet;
  };
  // Being per thread, the sheets need no lock. The returned pointer stays owned here and is good
  // only until a later call on this thread parses a different style text, so callers must not keep
  // it.
  thread_local TProbesSheet kept;
  // Only style elements make rules; most cell fragments have none, and their sheet is the
  // sheet of an empty text (the same content key), found without hashing the fragment.
  thread_local TProbesSheet empty;
  if (IndexOfAscii(QStringView(AStyleText), u"<style", 0) < 0) {
    if (!empty.Sheet)
      empty.Sheet = ParseHtmlStylesheet(QString(), 1200.0f);
    return empty.Sheet.get();
  }
  // The key and the parse must be given the same number, or a kept sheet could be returned for a
  // key that does not describe it.
  QString key = CssStylesheetContentKey(AStyleText, 1200.0f);
  if (!kept.Sheet || kept.Key != key) {
    kept.Sheet = ParseHtmlStylesheet(AStyleText, 1200.0f);
    kept.Key = std::move(key);
  }
  return kept.Sheet.get();
}

} // namespace

void AppendInlineTextSegment(THtmlInlineIntrinsicTextSegments &ASegments, const QString &AText,
                             const THtmlResolvedStyle &AStyle)
{
  // Sizes below 1 are raised to 1 before comparing and storing.
  const float size = std::max(AStyle.FontSize, 1.0f);
  const TFontStyles styles = ProbesStyleFontStyles(AStyle);
  if (!ASegments.isEmpty()) {
    THtmlInlineIntrinsicTextSegment &last = ASegments.last();
    // Only what affects width is compared, so a change of colour does not split a segment. Sizes
    // 16 and 16.04 merge, and the joined text is measured at the first one's size.
    if (std::abs(last.FontSize - size) <= 0.05f && last.FontStyles == styles &&
        SameTextAscii(last.FontFamily, AStyle.FontFamily) && std::abs(last.LetterSpacing - AStyle.LetterSpacing) <= 0.05f) {
      last.Text += AText;
      return;
    }
  }
  ASegments.append({AText, size, styles, AStyle.FontFamily, AStyle.LetterSpacing});
}

namespace {

// Writes eight digits, highest first. Given a float's bit pattern it yields an exact key without
// number formatting: 16.0f becomes 41800000.
void AppendHex32(QString &AKey, uint32_t AValue)
{
  static constexpr char16_t KDigits[] = u"0123456789abcdef";
  for (int shift = 28; shift >= 0; shift -= 4)
    AKey += QChar(KDigits[(AValue >> shift) & 0xF]);
}

} // namespace

// The minimum width is the widest stretch between blanks, the preferred width the sum of the whole
// segments. The open word is carried from segment to segment: with "foo b" and "ar" at widths 20
// for foo, 8 for b and 14 for ar, the minimum is 22.
void MeasureInlineSegments(const THtmlInlineIntrinsicTextSegments &ASegments, float &AMinWidth,
                           float &APreferredWidth)
{
  float minWidth = 0, preferred = 0, line = 0;
  // One key text per call: the segment's font written once, each word appended in its place.
  // A probe looks up a few dozen words, and a key built afresh for each of them (formatted
  // numbers, a copied word, a new string) cost more than the lookup itself.
  QString key;
  key.reserve(128);
  for (const THtmlInlineIntrinsicTextSegment &s : ASegments) {
    if (s.Text.isEmpty())
      continue;
    // Words repeat across the fragments of one mail far more than texts do, and the width
    // routine splits a text into script runs before it looks into its own cache; a word's width
    // is therefore kept in the scene's measurement cache under the segment's exact font
    // (the family's length keeps a "|" in it from running into the text).
    key.clear();
    key += u"probe-width|";
    AppendHex32(key, std::bit_cast<uint32_t>(s.FontSize));
    key += u'|';
    key += QString::number(int(s.FontStyles));
    key += u'|';
    AppendHex32(key, std::bit_cast<uint32_t>(s.LetterSpacing));
    key += u'|';
    key += QString::number(s.FontFamily.size());
    key += u':';
    key += s.FontFamily;
    key += u'|';
    const qsizetype fontKeyLength = key.size();
    const auto w = [&s, &key, fontKeyLength](QStringView AText) {
      if (AText.isEmpty())
        return 0.0f;
      // Cuts the key back to the font part before each word; without it the previous word would
      // stay in the key and no lookup would be right.
      key.truncate(fontKeyLength);
      key += AText;
      float width = 0;
      if (TryGetTextMeasureValue(key, width))
        return width;
      width = MeasureTextWidth(AText.toString(), s.FontSize, s.FontStyles, s.FontFamily, s.LetterSpacing);
      StoreTextMeasureValue(key, width);
      return width;
    };
    const QStringView text(s.Text);
    preferred += w(text);
    qsizetype wordStart = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
      // Only a plain space ends a word, so words joined by a no-break space are measured as one.
      if (text[i] != u' ')
        continue;
      line += w(text.mid(wordStart, i - wordStart));
      minWidth = std::max(line, minWidth);
      line = 0;
      wordStart = i + 1;
    }
    // A word running on into the next segment is measured in parts and summed.
    line += w(text.mid(wordStart));
  }
  AMinWidth = std::max(line, minWidth);
  // Parts measured separately can sum to more than the text measured whole, so the preferred width
  // is held at or above the minimum.
  APreferredWidth = std::max(AMinWidth, preferred);
}

namespace {

void ProbeInlineHtml(const QString &AHtml, QString &AText, float &AMinWidth, float &APreferredWidth)
{
  AText.clear();
  AMinWidth = 0;
  APreferredWidth = 0;
  if (ProbesBlank(AHtml))
    return;
  const QString &embedded = SceneThreadContext().EmbeddedStylesText;
  // Embedded styles go in front of the fragment, so the fragment's own rules come later in the
  // sheet.
  THtmlCssStylesheet *const sheet = ProbesStylesheet(ProbesBlank(embedded) ? AHtml : embedded + AHtml);
  const std::unique_ptr<THtmlNode> root = ParseHtmlNodeTree(AHtml);
  THtmlResolvedStyle base;
  InitDefaultResolvedStyle(base);

  THtmlInlineIntrinsicTextSegments segments;
  bool pendingSpace = false;
  struct TFrame {
    const THtmlNode *Node;
    THtmlSharedResolvedStyle Style;
  };
  std::vector<TFrame> stack;
  if (root)
    stack.push_back({root.get(), std::make_shared<const THtmlResolvedStyle>(base)});
  const auto pushChildren = [&stack](const THtmlNode *ANode, const THtmlSharedResolvedStyle &AStyle) {
    for (int i = ANode->Children.Count() - 1; i >= 0; --i)
      stack.push_back({ANode->Children[i], AStyle});
  };
  while (!stack.empty()) {
    // The frame is moved out before the pop because pushing children may reallocate the stack; the
    // style reference below points into this local copy and stays valid.
    const TFrame frame = std::move(stack.back());
    stack.pop_back();
    const THtmlNode *node = frame.Node;
    const THtmlResolvedStyle &style = *frame.Style;
    if (node == nullptr || ProbesHiddenStyle(style))
      continue;
    if (node->Kind == THtmlNodeKind::hnText) {
      // Text at a size of practically zero takes no room. It must be dropped here, since
      // AppendInlineTextSegment would raise it to size 1.
      if (style.FontSize <= 0.1f)
        continue;
      QString text = ProbesDecodeTwice(node->Text);
      for (QChar &c : text)
        if (c == u'\r' || c == u'\n' || c == u'\t')
          c = u' ';
      // Done before measuring, as capitals have other widths than small letters.
      text = ApplyTextTransform(text, style.TextTransform);
      QString collected;
      for (const QChar c : text) {
        if (c == u' ') {
          // Blanks are not emitted at once but remembered, and only after some text exists. "  a
          // b " collects "a b" and leaves one blank pending; if the next node holds "c", it adds "
          // c", so that blank is measured in the font of the text after it.
          if (!collected.isEmpty() || !segments.isEmpty())
            pendingSpace = true;
          continue;
        }
        if (pendingSpace && (!collected.isEmpty() || !AText.isEmpty() || !segments.isEmpty()))
          collected += u' ';
        pendingSpace = false;
        collected += c;
      }
      if (!collected.isEmpty()) {
        AText += collected;
        AppendInlineTextSegment(segments, collected, style);
      }
      continue;
    }
    if (node->Kind == THtmlNodeKind::hnElement) {
      if (ProbesTagOneOf(node->TagName, {u"style", u"script", u"head", u"meta", u"link"}))
        continue;
      THtmlSharedResolvedStyle own = ResolveHtmlNodeStyleShared(node, style, sheet);
      if (!own || ProbesHiddenStyle(*own))
        continue;
      // A break or rule acts as a blank: "a<br>b" is collected as "a b", and the preferred width
      // covers both sides.
      if (ProbesTagOneOf(node->TagName, {u"br", u"hr"})) {
        if (!AText.isEmpty() || !segments.isEmpty())
          pendingSpace = true;
        continue;
      }
      pushChildren(node, own);
      continue;
    }
    // Nodes that are neither text nor element have no style of their own and hand their parent's
    // on.
    pushChildren(node, frame.Style);
  }
  MeasureInlineSegments(segments, AMinWidth, APreferredWidth);
  if (AText.endsWith(u' '))
    AText = TrimAscii(AText);  // only trailing blanks can be there: leading ones are never emitted
}

} // namespace

// Results of the inline probe, kept while the measurement cache lives. A cell's fragment is
// probed for its minimum and its preferred width, again by the content choice and again at
// every relayout (the widths do not depend on the width laid out at), and the words' widths in
// the measurement cache spare only the measuring: parsing, styling and collecting were paid each
// time. The memo is keyed by the fragment itself (held shared with the caller's text) and the
// thread's embedded styles, bounded by entries and by the characters it keeps, oldest out.
namespace {

constexpr int KInlineProbeMemoEntries = 16384;
// 4194304 characters in total; a single entry may take up to a sixteenth of that, 262144.
constexpr qsizetype KInlineProbeMemoChars = qsizetype(4) << 20;

struct TInlineProbeResult {
  QString StylesKey;
  // Compared by address only and never dereferenced here, so it does not keep the measurer alive.
  const void *Measurer = nullptr; // the text measurer the widths came from
  QString Text;
  float MinWidth = 0;
  float PreferredWidth = 0;
};

// Lock guards the other three members, which must change together: Order holds each key of Values
// once, oldest insertion first, and Chars is the sum of InlineProbeChars over all entries. A hit
// does not move a key back in Order.
struct TInlineProbeMemo {
  std::mutex Lock;
  QHash<QString, TInlineProbeResult> Values;
  std::deque<QString> Order;
  qsizetype Chars = 0;
};

// Never destroyed: a scene lifetime held in a static (a tool's, a fuzz target's) clears the
// memo when static objects are destroyed at exit, possibly after this one would have been.
TInlineProbeMemo &InlineProbeMemo()
{
  static TInlineProbeMemo *const memo = new TInlineProbeMemo;
  return *memo;
}

// Entries are added, replaced and removed by this one count; a different count at any of these
// places would make Chars drift.
qsizetype InlineProbeChars(const QString &AHtml, const TInlineProbeResult &AResult)
{
  return AHtml.size() + AResult.StylesKey.size() + AResult.Text.size();
}

} // namespace

void ClearInlineProbeMemo()
{
  TInlineProbeMemo &memo = InlineProbeMemo();
  std::lock_guard<std::mutex> g(memo.Lock);
  memo.Values.clear();
  memo.Order.clear();
  memo.Chars = 0;
}

void ExtractIntrinsicInlineHtmlMetrics(const QString &AHtml, QString &AText, float &AMinWidth, float &APreferredWidth)
{
  AText.clear();
  AMinWidth = 0;
  APreferredWidth = 0;
  if (ProbesBlank(AHtml))
    return;
  // Word widths come from the measurement cache; without it nothing is kept here either.
  if (!TextMeasureCacheActive()) {
    ProbeInlineHtml(AHtml, AText, AMinWidth, APreferredWidth);
    return;
  }
  const QString &embedded = SceneThreadContext().EmbeddedStylesText;
  const QString stylesKey = ProbesBlank(embedded) ? QString() : GetEmbeddedStylesHash();
  // Widths from another measurer are not comparable, so its identity is part of what makes a
  // stored result usable.
  const void *const measurer = HtmlRawTextMeasurer().get();
  TInlineProbeMemo &memo = InlineProbeMemo();
  {
    std::lock_guard<std::mutex> g(memo.Lock);
    const auto it = memo.Values.constFind(AHtml);
    if (it != memo.Values.cend() && it->StylesKey == stylesKey && it->Measurer == measurer) {
      AText = it->Text;
      AMinWidth = it->MinWidth;
      APreferredWidth = it->PreferredWidth;
      return;
    }
  }
  // Runs without the lock, so other threads can use the memo meanwhile. Two threads may probe the
  // same fragment at once; the later one then replaces the earlier entry.
  ProbeInlineHtml(AHtml, AText, AMinWidth, APreferredWidth);
  TInlineProbeResult result{stylesKey, measurer, AText, AMinWidth, APreferredWidth};
  const qsizetype chars = InlineProbeChars(AHtml, result);
  if (chars > KInlineProbeMemoChars / 16)
    return; // a huge fragment would push out hundreds of ordinary ones
  std::lock_guard<std::mutex> g(memo.Lock);
  // A second search is needed because the lock was released during the probe. Replacing keeps the
  // key's place in Order, so it must not be pushed again.
  if (const auto it = memo.Values.find(AHtml); it != memo.Values.end()) {
    // The same fragment under other embedded styles or measurer: the newer answer replaces the older.
    memo.Chars += chars - InlineProbeChars(AHtml, *it);
    *it = std::move(result);
    return;
  }
  memo.Values.insert(AHtml, std::move(result));
  memo.Order.push_back(AHtml);
  memo.Chars += chars;
  while (!memo.Order.empty() &&
         (memo.Values.size() > KInlineProbeMemoEntries || memo.Chars > KInlineProbeMemoChars)) {
    const auto old = memo.Values.constFind(memo.Order.front());
    if (old != memo.Values.cend()) {
      // Subtracted before the erase, which invalidates the iterator and the key it refers to.
      memo.Chars -= InlineProbeChars(old.key(), *old);
      memo.Values.erase(old);
    }
    memo.Order.pop_front();
  }
}

} // namespace kivHtml
