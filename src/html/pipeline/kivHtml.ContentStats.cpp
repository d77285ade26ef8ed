/*
 * Measures an HTML subtree (text, links, paragraphs, headings, images) and judges its layout,
 * width, role and likely worth as content from those counts, its style and its descriptor words.
 * The walk in CollectContentStats produces the counters, ClassifyBlockRole and ContentBlockScore
 * take them as input, and both read them through NonLinkChars and LinkDensity.
 * ClassifyContainerLayout and WidthClass work from resolved styles instead and need no counters.
 * Most of the decisions are ordered threshold tests in which the first match wins, so moving a
 * test changes results as surely as changing its constant. The context forms of the walk keep
 * their results in the content memo.
 */
#include "html/pipeline/kivHtml.ContentStats.h"

#include "html/css/kivHtml.CssCascade.h"
#include "html/dom/kivHtml.Dom.h"
#include "html/dom/kivHtml.TextUtils.h"
#include "html/pipeline/kivHtml.ContentMemo.h"
#include "html/pipeline/kivHtml.ContentWords.h"
#include "html/pipeline/uHtmlViewerPrepareCore.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace kivHtml {

namespace {

// Stats: a p, article, section or blockquote with this much text is a paragraph.
constexpr int ParagraphMinChars = 70;

// Container layout, block columns.
constexpr double NarrowColumnMaxPercent = 32;
// Widths between 32 and 44 percent are neither narrow nor broad; they add to the column sum but
// cannot make an implicit row on their own.
constexpr double BroadColumnMinPercent = 44;
constexpr double ColumnSumMinPercent = 70;
constexpr double CentredMinPercent = 45;
constexpr double CentredMaxPercent = 92;
constexpr double CentredMinMaxWidthPx = 420;
constexpr double CentredMinWidthPx = 320;

// Width classes.
constexpr double FullMinPercent = 85;
// For each measure the class limits leave a gap between main and narrow: 32 to 38 percent, 280 to
// 360 px of maximum width, 240 to 300 px of width. A value in the gap gives no class.
constexpr double WideMinPercent = 60;
constexpr double WideMinMaxWidthPx = 680;
constexpr double WideMinWidthPx = 520;
constexpr double MainMinPercent = 38;
constexpr double MainMinMaxWidthPx = 360;
constexpr double MainMinWidthPx = 300;
constexpr double NarrowMaxPercent = 32;
constexpr double NarrowMaxMaxWidthPx = 280;
constexpr double NarrowMaxWidthPx = 240;

// Block roles.
constexpr int PaginationMinNonLink = 12;
constexpr int PaginationMaxLinks = 24;
// A block without text has density 1.0, so this limit also keeps textless pagination blocks out of
// the lead role.
constexpr double PaginationMaxDensity = 0.95;
constexpr double MetaMinDensity = 0.64;
constexpr int MetaMaxNonLink = 260;
constexpr int MetaMinLinks = 4;
constexpr int HeroMaxNonLink = 520;
constexpr int HeroMaxLinks = 10;
constexpr int BodyMinParagraphs = 2;
// Two paragraphs alone do not make a body: at least this much text outside links is needed too,
// unless a body word decides.
constexpr int BodyMinNonLink = 220;
constexpr double BodyMaxDensity = 0.48;
constexpr int LeadMinNonLink = 80;
constexpr double LeadMaxDensity = 0.56;
constexpr int HeadingMaxNonLink = 160;
constexpr int MediaMaxNonLink = 220;

// Content block score.
constexpr double ScoreMainOrArticle = 520;
constexpr double ScoreHeader = 340;
constexpr double ScoreSectionFigureQuote = 220;
constexpr double ScoreDiv = 80;
constexpr double ScoreRoleMain = 380;
constexpr double ScoreRoleArticle = 260;
constexpr double ScoreRoleBanner = 140;
// Adds to ScoreChromeWord when both apply: a navigation role plus a chrome word costs 840.
constexpr double ScoreRoleChrome = -420;
constexpr double ScoreStoryWord = 280;
constexpr double ScoreBodyCopyWord = 120;
constexpr double ScoreChromeWord = -420;
constexpr double ScorePerHeading = 110;
constexpr double ScorePerParagraph = 70;
constexpr double ScoreImages = 90;
constexpr int ScoreTextMinNonLink = 120;
constexpr double ScoreTextFactor = 0.5;
// With the factor of 0.5 the cap is reached at 520 non-link characters; longer text earns nothing
// more.
constexpr double ScoreTextMax = 260;
constexpr int ScoreHeadedTextMinNonLink = 40;
constexpr double ScoreHeadedText = 120;
constexpr double ScoreCentredMinPercent = 45;
constexpr double ScoreCentredMaxPercent = 95;
constexpr double ScoreCentredMinMaxWidthPx = 360;
constexpr double ScoreCentredMinWidthPx = 260;
constexpr double ScoreCentred = 80;
constexpr double ScoreHighDensity = 0.72;
constexpr double ScoreHighDensityPenalty = -260;
constexpr double ScoreMidDensity = 0.45;
constexpr double ScoreMidDensityPenalty = -140;
constexpr int ScoreManyLinks = 9;
constexpr int ScoreManyLinksMaxNonLink = 240;
constexpr double ScoreManyLinksPenalty = -180;

// The walk makes this test before it resolves a style, so these subtrees cost no cascade work.
// Callers pass the tag in lower case.
bool IsSkippedTag(QStringView ATag)
{
  return FastMatchText(ATag, {u"script", u"style", u"noscript", u"template", u"svg"});
}

bool IsStatsHeadingTag(QStringView ATag)
{
  return FastMatchText(ATag, {u"h1", u"h2", u"h3", u"h4", u"h5", u"h6"});
}

// A hidden element is dropped with its whole subtree, so descendants are not looked at even if
// their own style would make them visible.
bool IsStatsHiddenStyle(const THtmlResolvedStyle &AStyle)
{
  return AStyle.Display == THtmlDisplayKind::mdHidden || AStyle.VisibilityHidden;
}

// Space and the control characters 9 to 13 only. A no-break space is not in the set, so it is not
// collapsed with its neighbours.
bool IsStatsSpace(QChar c)
{
  const char16_t u = c.unicode();
  return u == u' ' || (u >= 9 && u <= 13);
}

} // namespace

// Clamped at 0 so that the threshold tests never see a negative count, even for stats that did not
// come from the walk here.
int NonLinkChars(const TContentStats &AStats)
{
  return std::max(AStats.TextChars - AStats.LinkTextChars, 0);
}

// No text counts as density 1.0, which avoids a division by zero and makes an empty block look
// like pure links. It therefore fails the "density below" tests and takes the high density penalty
// in ContentBlockScore. Example: 30 link characters of 120 give 0.25.
double LinkDensity(const TContentStats &AStats)
{
  return AStats.TextChars <= 0 ? 1.0 : double(AStats.LinkTextChars) / double(AStats.TextChars);
}

// These names become parts of layout signatures such as "td|flow|narrow|cell", so renaming one
// changes the signature texts. A value outside the enum gives an empty string.
QString LayoutKindName(TContainerLayoutKind AKind)
{
  switch (AKind) {
    case TContainerLayoutKind::Flow: return QStringLiteral("flow");
    case TContainerLayoutKind::Row: return QStringLiteral("row");
    case TContainerLayoutKind::Column: return QStringLiteral("column");
    case TContainerLayoutKind::Grid: return QStringLiteral("grid");
    case TContainerLayoutKind::TableRow: return QStringLiteral("tablerow");
    case TContainerLayoutKind::TableSection: return QStringLiteral("tablesection");
    case TContainerLayoutKind::ImplicitRow: return QStringLiteral("implicitrow");
  }
  return QString();
}

// Together with IsStackedLayout this splits the layout kinds into two groups without overlap. A
// new kind must be added to one of the two, or it will count as neither.
bool IsSideBySideLayout(TContainerLayoutKind AKind)
{
  return AKind == TContainerLayoutKind::Row || AKind == TContainerLayoutKind::Grid ||
         AKind == TContainerLayoutKind::TableRow || AKind == TContainerLayoutKind::ImplicitRow;
}

bool IsStackedLayout(TContainerLayoutKind AKind)
{
  return AKind == TContainerLayoutKind::Flow || AKind == TContainerLayoutKind::Column ||
         AKind == TContainerLayoutKind::TableSection;
}

QString BlockRoleName(TBlockRole ARole)
{
  switch (ARole) {
    case TBlockRole::Unknown: return QStringLiteral("unknown");
    case TBlockRole::Heading: return QStringLiteral("heading");
    case TBlockRole::Hero: return QStringLiteral("hero");
    case TBlockRole::Lead: return QStringLiteral("lead");
    case TBlockRole::Body: return QStringLiteral("body");
    case TBlockRole::Media: return QStringLiteral("media");
    case TBlockRole::Meta: return QStringLiteral("meta");
  }
  return QString();
}

// Every field is set to T{} and the default D from the field list is ignored, so this is not the
// style of a fresh element. It is built once, on first use, and the reference stays valid for the
// rest of the program. ComputeContentStats uses it as a parent style that does not depend on the
// node's real ancestors.
const THtmlResolvedStyle &ZeroFilledResolvedStyle()
{
  static const THtmlResolvedStyle zero = [] {
    THtmlResolvedStyle s;
#define KIV_ZERO_FIELD(T, N, D, INH) s.N = T{};
    KIV_HTML_RESOLVED_STYLE_FIELDS(KIV_ZERO_FIELD)
#undef KIV_ZERO_FIELD
    return s;
  }();
  return zero;
}

// Closing frames hand their counts upwards through this sum. A counter added to TContentStats must
// be added here as well, or it will not get past the element that counted it.
void AddContentStats(TContentStats &ATotal, const TContentStats &APart)
{
  ATotal.TextChars += APart.TextChars;
  ATotal.LinkTextChars += APart.LinkTextChars;
  ATotal.Paragraphs += APart.Paragraphs;
  ATotal.Punctuation += APart.Punctuation;
  ATotal.Headings += APart.Headings;
  ATotal.Images += APart.Images;
  ATotal.Links += APart.Links;
  ATotal.Elements += APart.Elements;
}

// Joins runs of white space into one space, so that source indentation does not count as text.
// Example: "  Hello \n world " becomes "Hello world", 11 characters.
QString NormalizeStatsText(const QString &AText)
{
  const QString text = ReplaceInvalidSurrogates(AText);
  QString out;
  out.reserve(text.size());
  bool inSpace = false;
  for (const QChar c : text) {
    if (IsStatsSpace(c)) {
      inSpace = true;
      continue;
    }
    // The space is written only once a further character follows, and not at the start, so neither
    // leading nor trailing runs reach the output.
    if (inSpace && !out.isEmpty())
      out += u' ';
    inSpace = false;
    out += c;
  }
  // Leading and trailing runs are gone; what remains may still start or end with a control
  // character, which trimming removes.
  return TrimAscii(out);
}

// Counts characters, not sentences: "Wait..." gives 3 and "3.14" gives 1. The colon is included.
int CountSentencePunctuation(QStringView AText)
{
  int n = 0;
  for (const QChar c : AText)
    n += (c == u'.' || c == u':' || c == u'?' || c == u'!') ? 1 : 0;
  return n;
}

// Walks the subtree depth first with its own stack, so deep nesting does not use up the call
// stack. Children are added to their parent's frame before it closes, so a visitor is called in
// post-order and gets the totals of the whole subtree. Skipped and hidden elements are neither
// visited nor searched. AStats is overwritten, not added to, and stays zero for a null node. The
// root itself is not in Elements.
void CollectContentStats(const THtmlNode *ANode, const THtmlResolvedStyle &AParentStyle, bool AInLink,
                         TContentStats &AStats, THtmlCssStylesheet *AStylesheet, const TContentStatsVisitor &AVisitor)
{
  AStats = TContentStats();
  // A frame per open element or other container node; text nodes and images are counted where
  // they are met. A frame's style is its element's own (for other nodes, the parent's).
  // Style is the one the frame's children are resolved from; its digest is taken once, when the
  // first child element asks for it, instead of by the cascade for every child.
  struct TFrame {
    // Frames of non-element nodes have an empty Holder and borrow the style of the frame below.
    // That works because the lower frame stays on the stack, holding the style, until all frames
    // above it are gone.
    const THtmlNode *Node;
    const THtmlResolvedStyle *Style;
    THtmlSharedResolvedStyle Holder;
    bool InLink;
    bool Element;
    QString Tag;
    int Next = 0;
    TContentStats Stats;
    bool HasDigest = false;
    THtmlResolvedStyleCacheKey Digest;
  };
  std::vector<TFrame> stack;
  // Counts a node into ATotal or opens its frame; AParentDigest is AParent's digest, or null.
  const auto enter = [&](const THtmlNode *ANode, const THtmlResolvedStyle &AParent,
                         const THtmlResolvedStyleCacheKey *AParentDigest, bool ALink, TContentStats &ATotal) {
    if (!ANode)
      return;
    if (ANode->Kind == THtmlNodeKind::hnText) {
      // Each text node is normalised on its own, so a space at the border of two nodes is lost
      // from the count: "a " followed by "b" gives 2 characters, not 3.
      const QString text = NormalizeStatsText(ANode->Text);
      if (text.isEmpty())
        return;
      ATotal.TextChars += int(text.size());
      ATotal.Punctuation += CountSentencePunctuation(text);
      // Link text goes into both counters, so LinkTextChars stays a part of TextChars and the
      // density cannot exceed 1.
      if (ALink)
        ATotal.LinkTextChars += int(text.size());
      return;
    }
    if (ANode->Kind != THtmlNodeKind::hnElement) {
      stack.push_back({ANode, &AParent, nullptr, ALink, false, QString(), 0, TContentStats()});
      return;
    }
    QString tag = AsciiLower(ANode->TagName);
    if (IsSkippedTag(tag))
      return;
    THtmlSharedResolvedStyle style = AParentDigest ? ResolveHtmlNodeStyleShared(ANode, AParent, AStylesheet, *AParentDigest)
                                                   : ResolveHtmlNodeStyleShared(ANode, AParent, AStylesheet);
    if (IsStatsHiddenStyle(*style))
      return;
    const bool link = ALink || tag == u"a";
    // Images get no frame, so their visitor call happens here. A linked image adds a link here,
    // and an enclosing a within the walk adds another when it closes, because its Images count is
    // above 0.
    if (tag == u"img") {
      ++ATotal.Images;
      if (link)
        ++ATotal.Links;
      if (AVisitor) {
        TContentStats own;
        own.Images = 1;
        own.Links = link ? 1 : 0;
        AVisitor(ANode, tag, own);
      }
      return;
    }
    // The pointer is taken before the holder is moved into the frame. Moving the holder, or the
    // frame when the vector grows, leaves the style object where it is.
    const THtmlResolvedStyle *raw = style.get();
    stack.push_back({ANode, raw, std::move(style), link, true, std::move(tag), 0, TContentStats()});
  };
  enter(ANode, AParentStyle, nullptr, AInLink, AStats);
  while (!stack.empty()) {
    TFrame &top = stack.back();
    if (top.Next < top.Node->Children.Count()) {
      const THtmlNode *child = top.Node->Children[top.Next++];
      // Counted before enter decides about the child, so skipped and hidden children are included:
      // a div with a script and a p has 2 elements.
      if (top.Element && child->Kind == THtmlNodeKind::hnElement)
        ++top.Stats.Elements;
      if (child->Kind == THtmlNodeKind::hnElement && AStylesheet && !top.HasDigest) {
        top.Digest = ResolvedStyleDigest(*top.Style);
        top.HasDigest = true;
      }
      // enter may grow the stack: pass copies of what it reads from the frame.
      const THtmlResolvedStyle *style = top.Style;
      const bool link = top.InLink;
      const THtmlResolvedStyleCacheKey digest = top.Digest;
      const bool hasDigest = top.HasDigest;
      // Receives only what enter counts at once, that is text and images. A child that opens a
      // frame leaves it at zero and reports when its frame closes, so nothing is added twice.
      TContentStats scratch;
      // The index stays valid when enter grows the stack; the reference top may not, and must not
      // be used after the call.
      const size_t at = stack.size() - 1;
      enter(child, *style, hasDigest ? &digest : nullptr, link, scratch);
      AddContentStats(stack[at].Stats, scratch);
      continue;
    }
    TFrame done = std::move(top);
    stack.pop_back();
    if (done.Element) {
      TContentStats &s = done.Stats;
      // TextChars already holds the text of all descendants, link text included, so nested blocks
      // count at each level. Example: a section with one p of 80 characters has 2 paragraphs, the
      // p and the section itself.
      if (FastMatchText(done.Tag, {u"p", u"article", u"section", u"blockquote"}) && s.TextChars >= ParagraphMinChars)
        ++s.Paragraphs;
      if (IsStatsHeadingTag(done.Tag) && s.TextChars > 0)
        ++s.Headings;
      // An a without text or image, such as a bare anchor target, is no link.
      if (done.Tag == u"a" && (s.LinkTextChars > 0 || s.Images > 0))
        ++s.Links;
      if (AVisitor)
        AVisitor(done.Node, done.Tag, s);
    }
    // The last frame to close is the root's; with the stack empty its totals go to the caller.
    AddContentStats(stack.empty() ? AStats : stack.back().Stats, done.Stats);
  }
}

// Starts from the zero-filled style and outside any link, so the counts depend on the subtree and
// the stylesheet, not on where the node stands. The key therefore carries no parent style.
TContentStats ComputeContentStats(const THtmlNode *ANode, const TPrimaryContentContext &ACtx)
{
  return ContentMemoised<TContentStats>(TContentMemoSlot::Stats, ContentMemoKey(ANode, nullptr), [&] {
    TContentStats stats;
    CollectContentStats(ANode, ZeroFilledResolvedStyle(), false, stats, ACtx.Stylesheet);
    return stats;
  });
}

// Parent style and link flag go into the key because both can change the counts. There is no
// visitor here; callers that need one use the other form, which walks the tree every time.
void CollectContentStats(const THtmlNode *ANode, const THtmlResolvedStyle &AParentStyle, bool AInLink,
                         TContentStats &AStats, const TPrimaryContentContext &ACtx)
{
  AStats = ContentMemoised<TContentStats>(TContentMemoSlot::StatsWithParent,
                                          ContentMemoKey(ANode, nullptr, &AParentStyle, AInLink ? 1 : 0), [&] {
                                            TContentStats stats;
                                            CollectContentStats(ANode, AParentStyle, AInLink, stats, ACtx.Stylesheet);
                                            return stats;
                                          });
}

// The node's own style decides first, then its tag, then its visible children. A flex div is thus
// a row or column whatever it holds, and the children's styles are resolved only for tables and
// the general block tags.
TContainerLayoutKind ClassifyContainerLayout(const THtmlNode *ANode, const THtmlResolvedStyle &AStyle,
                                             const TPrimaryContentContext &ACtx)
{
  if (AStyle.IsFlexContainer)
    return AStyle.FlexDirection == THtmlFlexDirectionKind::mfdColumn ? TContainerLayoutKind::Column
                                                                     : TContainerLayoutKind::Row;
  if (AStyle.IsGridContainer)
    return TContainerLayoutKind::Grid;
  if (!IsContentElement(ANode))
    return TContainerLayoutKind::Flow;
  const QString tag = ContentTagOf(ANode);
  if (AStyle.Display == THtmlDisplayKind::mdTableRow || tag == u"tr")
    return TContainerLayoutKind::TableRow;
  // The visible element children with their styles.
  const auto forVisibleChildren = [&](const auto &AVisit) {
    for (const THtmlNode *c : ANode->Children) {
      if (!IsContentElement(c))
        continue;
      const THtmlSharedResolvedStyle s = ResolveContentStyle(c, AStyle, ACtx.Stylesheet);
      if (!IsStatsHiddenStyle(*s))
        AVisit(c, AsciiLower(c->TagName), *s);
    }
  };
  if (AStyle.Display == THtmlDisplayKind::mdTable || FastMatchText(tag, {u"table", u"tbody", u"thead", u"tfoot"})) {
    int n = 0, rows = 0, cells = 0;
    forVisibleChildren([&](const THtmlNode *, const QString &ATag, const THtmlResolvedStyle &AChild) {
      ++n;
      rows += (AChild.Display == THtmlDisplayKind::mdTableRow || ATag == u"tr") ? 1 : 0;
      cells += (AChild.Display == THtmlDisplayKind::mdTableCell || ATag == u"td" || ATag == u"th") ? 1 : 0;
    });
    // One visible child may be something other than a row: a caption and three rows give n = 4 and
    // rows = 3, still a table section.
    if (rows > 0 && rows >= std::max(n - 1, 1))
      return TContainerLayoutKind::TableSection;
    // Cells directly inside the table make it a row if there are at least 2 and they reach half of
    // the children, rounded down. With 5 children 2 cells are enough; with 10 children 4 are not.
    // A table holding only thead and tbody has no cells and is a section.
    return cells < 2 || cells < std::max(n / 2, 2) ? TContainerLayoutKind::TableSection : TContainerLayoutKind::TableRow;
  }
  if (FastMatchText(tag, {u"body", u"main", u"article", u"section", u"div"})) {
    int n = 0, side = 0, k = 0, narrow = 0, broad = 0, centred = 0;
    double sum = 0;
    forVisibleChildren([&](const THtmlNode *, const QString &ATag, const THtmlResolvedStyle &AChild) {
      ++n;
      if (AChild.Display == THtmlDisplayKind::mdTableCell || AChild.FloatKind == THtmlFloatKind::mfLeft ||
          AChild.FloatKind == THtmlFloatKind::mfRight || ATag == u"aside" || ATag == u"nav")
        ++side;
      const double w = AChild.WidthPercent;
      // A width of 0 counts as not given and stays out of both k and the sum.
      if (w > 0) {
        ++k;
        sum += w;
        narrow += w <= NarrowColumnMaxPercent ? 1 : 0;
        broad += w >= BroadColumnMinPercent ? 1 : 0;
      }
      // One auto margin is enough here, while ContentBlockScore asks for both.
      if ((AChild.MarginLeftAuto || AChild.MarginRightAuto) &&
          ((w >= CentredMinPercent && w <= CentredMaxPercent) || AChild.MaxWidthPx >= CentredMinMaxWidthPx ||
           AChild.WidthPx >= CentredMinWidthPx))
        ++centred;
    });
    if (n < 2)
      return TContainerLayoutKind::Flow;
    // Three signs of columns without flex, grid or table: two children that are cells, floats,
    // aside or nav; percentage widths that fill most of the line; or a centred child together with
    // a narrow one. Example: widths of 30 and 65 sum to 95 with one narrow, so this is a row; 40
    // and 40 sum to 80, but neither is narrow or broad, so it is not.
    if (side >= 2 || (k >= 2 && sum >= ColumnSumMinPercent && (narrow > 0 || broad > 0)) || (centred > 0 && narrow > 0))
      return TContainerLayoutKind::ImplicitRow;
  }
  return TContainerLayoutKind::Flow;
}

// Tests run from widest to narrowest and one measure is enough, so the largest class reached wins:
// a width of 30 percent with a maximum of 700 px is "wide", not "narrow". A width of 50 percent
// alone is "main", and 35 percent alone gives an empty string.
QString WidthClass(const THtmlResolvedStyle &AStyle)
{
  const double w = AStyle.WidthPercent, mp = AStyle.MaxWidthPercent, mw = AStyle.MaxWidthPx, px = AStyle.WidthPx;
  if (w >= FullMinPercent || mp >= FullMinPercent)
    return QStringLiteral("full");
  if (w >= WideMinPercent || mw >= WideMinMaxWidthPx || px >= WideMinWidthPx)
    return QStringLiteral("wide");
  if ((w >= MainMinPercent && w < WideMinPercent) || mw >= MainMinMaxWidthPx || px >= MainMinWidthPx)
    return QStringLiteral("main");
  if ((w > 0 && w <= NarrowMaxPercent) || (mw > 0 && mw <= NarrowMaxMaxWidthPx) || (px > 0 && px <= NarrowMaxWidthPx))
    return QStringLiteral("narrow");
  return QString();
}

// The first matching role wins. Example: one heading, one image, three paragraphs, 300 non-link
// characters and two links give Hero when no descriptor word matches, although the body limits are
// met too.
TBlockRole ClassifyBlockRole(const THtmlNode *ANode, const TContentStats &AStats)
{
  if (!IsContentElement(ANode))
    return TBlockRole::Unknown;
  const QString d = NodeDescriptorText(ANode);
  const QString tag = ContentTagOf(ANode);
  const int nonLink = NonLinkChars(AStats);
  const double density = LinkDensity(AStats);
  // A pagination word needs real content beside it, while the words for Meta, Hero, Body and Lead
  // decide alone. This stands first so that such a block becomes a lead before the link-heavy Meta
  // test sees it.
  if (ContainsAnyWord(d, TContentWords::Pagination) && (AStats.Headings > 0 || nonLink >= PaginationMinNonLink) &&
      AStats.Links <= PaginationMaxLinks && density <= PaginationMaxDensity)
    return TBlockRole::Lead;
  // A block with no text and four or more links lands here, since its density is 1.0.
  if (ContainsAnyWord(d, TContentWords::Meta) ||
      (density > MetaMinDensity && nonLink < MetaMaxNonLink && AStats.Links >= MetaMinLinks))
    return TBlockRole::Meta;
  if (ContainsAnyWord(d, TContentWords::Hero) ||
      (AStats.Headings > 0 && AStats.Images > 0 && nonLink <= HeroMaxNonLink && AStats.Links < HeroMaxLinks))
    return TBlockRole::Hero;
  if (ContainsAnyWord(d, TContentWords::Body) ||
      (AStats.Paragraphs >= BodyMinParagraphs && nonLink >= BodyMinNonLink && density < BodyMaxDensity))
    return TBlockRole::Body;
  // The walk counts a heading element in its own stats, so an h1 with 100 plain characters is
  // already a Lead here and does not reach the Heading test below; one with 60 does.
  if (ContainsAnyWord(d, TContentWords::Lead) ||
      (AStats.Headings > 0 && (AStats.Paragraphs > 0 || nonLink >= LeadMinNonLink) && density < LeadMaxDensity))
    return TBlockRole::Lead;
  if (IsStatsHeadingTag(tag) || (AStats.Headings > 0 && nonLink < HeadingMaxNonLink))
    return TBlockRole::Heading;
  if (FastMatchText(tag, {u"figure", u"picture"}) ||
      (AStats.Images > 0 && nonLink < MediaMaxNonLink && AStats.Headings == 0))
    return TBlockRole::Media;
  return TBlockRole::Unknown;
}

// A plain sum that may be negative. Example: an article with 1 heading, 3 paragraphs and 800
// non-link characters, with no links, images, role, matching words or centring, gets 520 + 110 +
// 210 + 260 + 120 = 1220.
double ContentBlockScore(const THtmlNode *ANode, const THtmlResolvedStyle &AStyle, const TContentStats &AStats)
{
  const QString tag = ContentTagOf(ANode);
  const QString role = ContentRoleOf(ANode);
  const QString d = NodeDescriptorText(ANode);
  const int nonLink = NonLinkChars(AStats);
  double score = 0;
  if (tag == u"main" || tag == u"article")
    score += ScoreMainOrArticle;
  else if (tag == u"header")
    score += ScoreHeader;
  else if (FastMatchText(tag, {u"section", u"figure", u"blockquote"}))
    score += ScoreSectionFigureQuote;
  else if (tag == u"div")
    score += ScoreDiv;
  if (role == u"main")
    score += ScoreRoleMain;
  else if (role == u"article")
    score += ScoreRoleArticle;
  else if (role == u"banner")
    score += ScoreRoleBanner;
  else if (FastMatchText(role, {u"complementary", u"navigation", u"contentinfo"}))
    score += ScoreRoleChrome;
  if (ContainsAnyWord(d, TContentWords::Story))
    score += ScoreStoryWord;
  if (ContainsAnyWord(d, TContentWords::BodyCopy))
    score += ScoreBodyCopyWord;
  if (ContainsAnyWord(d, TContentWords::Chrome))
    score += ScoreChromeWord;
  if (AStats.Headings > 0)
    score += ScorePerHeading * AStats.Headings;
  if (AStats.Paragraphs > 0)
    score += ScorePerParagraph * AStats.Paragraphs;
  // A flat bonus however many images there are, and only for these tags.
  if (AStats.Images > 0 && FastMatchText(tag, {u"figure", u"header", u"section", u"div"}))
    score += ScoreImages;
  if (nonLink >= ScoreTextMinNonLink)
    score += std::min(ScoreTextFactor * nonLink, ScoreTextMax);
  if (nonLink >= ScoreHeadedTextMinNonLink && AStats.Headings > 0)
    score += ScoreHeadedText;
  const double w = AStyle.WidthPercent;
  if (AStyle.MarginLeftAuto && AStyle.MarginRightAuto &&
      ((w >= ScoreCentredMinPercent && w <= ScoreCentredMaxPercent) || AStyle.MaxWidthPx >= ScoreCentredMinMaxWidthPx ||
       AStyle.WidthPx >= ScoreCentredMinWidthPx))
    score += ScoreCentred;
  const double density = LinkDensity(AStats);
  // Only one of the two density penalties applies, but the one for many links below comes on top:
  // 10 links at density 0.8 with 50 non-link characters cost 260 + 180 = 440.
  if (density > ScoreHighDensity)
    score += ScoreHighDensityPenalty;
  else if (density > ScoreMidDensity)
    score += ScoreMidDensityPenalty;
  if (AStats.Links > ScoreManyLinks && nonLink < ScoreManyLinksMaxNonLink)
    score += ScoreManyLinksPenalty;
  return score;
}

} // namespace kivHtml
