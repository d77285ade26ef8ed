#include "html/scene/kivHtml.SceneProbes.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <vector>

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
#include "html/scene/kivHtml.SceneViewer.h"
#include "html/text/kivHtml.TextMeasure.h"

namespace kivHtml {

namespace {

bool ProbesBlank(const QString &AText) { return TrimAscii(QStringView(AText)).isEmpty(); }

bool ProbesCached(const QString &AKey, bool &AValue)
{
  float v = 0;
  if (!TryGetTextMeasureValue(AKey, v))
    return false;
  AValue = v > 0.5f;
  return true;
}

void ProbesStore(const QString &AKey, bool AValue) { StoreTextMeasureValue(AKey, AValue ? 1.0f : 0.0f); }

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
  THtmlSceneContextScope scope;
  if (AViewer != nullptr)
    scope.SetEmbeddedStylesText(AViewer->EmbeddedStylesText());
  scope.SetActiveViewer(AViewer);
  return NestedSceneHeight(AHtml, AWidth);
}

float MeasureBlockNestedHeight(const QString &AHtml, IHtmlSceneViewer *AViewer, float AWidth)
{
  if (AViewer != nullptr)
    return MeasureNestedHtmlLayoutHeight(AViewer, AHtml, AWidth);
  return NestedSceneHeight(AHtml, AWidth);
}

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
  const float lines =
      std::min(float(std::max(paragraphs + divisions + headings + items + tables + images, 2) * 22), 420.0f);
  float estimate = std::max(lines, 48.0f);
  if (tables > 0)
    estimate = std::max(float(rows * 26), estimate);
  if (images > 0)
    estimate += float(std::min(images, 3) * 54);
  if (HtmlHasExplicitHeight(AHtml))
    estimate = std::max(estimate, 120.0f);
  return std::min(std::max(AWidth * 4.0f, 96.0f), estimate);
}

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
      t.replace(QChar(0xA0), u' ');
      found = !ProbesBlank(t);
      continue;
    }
    if (n->Kind == THtmlNodeKind::hnElement) {
      if (ProbesTagOneOf(n->TagName, {u"style", u"script", u"meta", u"link", u"head"}))
        continue;
      if (ProbesTagOneOf(n->TagName, {u"img", u"picture", u"svg", u"canvas", u"video", u"hr"})) {
        found = true;
        continue;
      }
    }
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
  ASize = ABlock.Kind == THtmlLayoutBlockKind::mlbHeading ? std::max(ARun.FontSize, 16.0f) : ARun.FontSize;
  if (ABlock.Kind == THtmlLayoutBlockKind::mlbPreformatted && ProbesBlank(AFamily))
    AFamily = QStringLiteral("Consolas");
  AStyles = TFontStyles((ARun.Bold ? KHtmlFontBold : 0) | (ARun.Italic ? KHtmlFontItalic : 0) |
                        (ARun.Underline ? KHtmlFontUnderline : 0));
}

TAlphaColor FragmentColor(const THtmlLayoutBlock &ABlock, const THtmlLayoutRun &ARun)
{
  TAlphaColor c = ARun.FontColor;
  if ((c >> 24) == 0 && (ABlock.FontColor >> 24) != 0)
    c = ABlock.FontColor;
  if ((c >> 24) == 0)
    c = 0xFF000000u;
  return c;
}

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
    const bool sourceContinues =
        (last.SourceNodeId == 0 && ARun.SourceNodeId == 0) ||
        (last.SourceNodeId != 0 && last.SourceNodeId == ARun.SourceNodeId &&
         AOffsetBase + ARun.SourceTextOffset == last.SourceTextOffset + last.SourceTextLength);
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
  f.SourceTextLength = ARun.SourceNodeId != 0 ? 1 : 0;
  f.FontFamily = ARun.FontFamily;
  f.FontSize = ARun.FontSize;
  f.FontColor = ARun.FontColor;
  f.BackgroundColor = ARun.BackgroundColor;
  f.LineHeight = ARun.LineHeight;
  f.WordBreakKind = ARun.WordBreakKind;
  f.OverflowWrapKind = ARun.OverflowWrapKind;
  f.LinkHref = ARun.LinkHref;
  f.NoWrapText = true;
  CopyHtmlRunImageFields(ARun, f);
  AFragments.append(f);
}

void AppendFormControlFragment(THtmlParagraphFragments &AFragments, const THtmlLayoutRun &ARun)
{
  if (ARun.Kind != THtmlLayoutRunKind::mlrFormControl || ARun.FormControlKind == THtmlViewerFormControlKind::hfckNone ||
      ARun.FormControlKind == THtmlViewerFormControlKind::hfckHidden)
    return;
  AFragments.append(HtmlFormControlFragment(ARun));
}

void BuildBlockParagraphs(const THtmlLayoutBlock &ABlock, THtmlParagraphs &AParagraphs)
{
  AParagraphs.clear();
  THtmlParagraphFragments fragments;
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
    QString s = AText.toLower();
    bool wordStart = true;
    for (QChar &c : s) {
      if (c.isLetterOrNumber()) {
        if (wordStart && c >= u'a' && c <= u'z')
          c = QChar(c.unicode() - 32);
        wordStart = false;
      } else {
        const char16_t u = c.unicode();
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
  thread_local TProbesSheet kept;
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
  const float size = std::max(AStyle.FontSize, 1.0f);
  const TFontStyles styles = ProbesStyleFontStyles(AStyle);
  if (!ASegments.isEmpty()) {
    THtmlInlineIntrinsicTextSegment &last = ASegments.last();
    if (std::abs(last.FontSize - size) <= 0.05f && last.FontStyles == styles &&
        SameTextAscii(last.FontFamily, AStyle.FontFamily) && std::abs(last.LetterSpacing - AStyle.LetterSpacing) <= 0.05f) {
      last.Text += AText;
      return;
    }
  }
  ASegments.append({AText, size, styles, AStyle.FontFamily, AStyle.LetterSpacing});
}

void MeasureInlineSegments(const THtmlInlineIntrinsicTextSegments &ASegments, float &AMinWidth,
                           float &APreferredWidth)
{
  float minWidth = 0, preferred = 0, line = 0;
  for (const THtmlInlineIntrinsicTextSegment &s : ASegments) {
    if (s.Text.isEmpty())
      continue;
    // Words repeat across the fragments of one mail far more than texts do, and the width
    // routine splits a text into script runs before it looks into its own cache; a word's width
    // is therefore kept in the scene's measurement cache under the segment's exact font.
    // (the family's length keeps a "|" in it from running into the text).
    const QString fontKey = QStringLiteral("probe-width|%1|%2|%3|%4:%5|")
                                .arg(std::bit_cast<uint32_t>(s.FontSize), 8, 16, QLatin1Char('0'))
                                .arg(int(s.FontStyles))
                                .arg(std::bit_cast<uint32_t>(s.LetterSpacing), 8, 16, QLatin1Char('0'))
                                .arg(s.FontFamily.size())
                                .arg(s.FontFamily);
    const auto w = [&s, &fontKey](const QString &AText) {
      if (AText.isEmpty())
        return 0.0f;
      const QString key = fontKey + AText;
      float width = 0;
      if (TryGetTextMeasureValue(key, width))
        return width;
      width = MeasureTextWidth(AText, s.FontSize, s.FontStyles, s.FontFamily, s.LetterSpacing);
      StoreTextMeasureValue(key, width);
      return width;
    };
    preferred += w(s.Text);
    qsizetype wordStart = 0;
    for (qsizetype i = 0; i < s.Text.size(); ++i) {
      if (s.Text[i] != u' ')
        continue;
      line += w(s.Text.mid(wordStart, i - wordStart));
      minWidth = std::max(line, minWidth);
      line = 0;
      wordStart = i + 1;
    }
    // A word running on into the next segment is measured in parts and summed.
    line += w(s.Text.mid(wordStart));
  }
  AMinWidth = std::max(line, minWidth);
  APreferredWidth = std::max(AMinWidth, preferred);
}

void ExtractIntrinsicInlineHtmlMetrics(const QString &AHtml, QString &AText, float &AMinWidth, float &APreferredWidth)
{
  AText.clear();
  AMinWidth = 0;
  APreferredWidth = 0;
  if (ProbesBlank(AHtml))
    return;
  const QString &embedded = SceneThreadContext().EmbeddedStylesText;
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
    const TFrame frame = std::move(stack.back());
    stack.pop_back();
    const THtmlNode *node = frame.Node;
    const THtmlResolvedStyle &style = *frame.Style;
    if (node == nullptr || ProbesHiddenStyle(style))
      continue;
    if (node->Kind == THtmlNodeKind::hnText) {
      if (style.FontSize <= 0.1f)
        continue;
      QString text = ProbesDecodeTwice(node->Text);
      for (QChar &c : text)
        if (c == u'\r' || c == u'\n' || c == u'\t')
          c = u' ';
      text = ApplyTextTransform(text, style.TextTransform);
      QString collected;
      for (const QChar c : text) {
        if (c == u' ') {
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
      if (ProbesTagOneOf(node->TagName, {u"br", u"hr"})) {
        if (!AText.isEmpty() || !segments.isEmpty())
          pendingSpace = true;
        continue;
      }
      pushChildren(node, own);
      continue;
    }
    pushChildren(node, frame.Style);
  }
  MeasureInlineSegments(segments, AMinWidth, APreferredWidth);
  if (AText.endsWith(u' '))
    AText = TrimAscii(AText);  // only trailing blanks can be there: leading ones are never emitted
}

} // namespace kivHtml
