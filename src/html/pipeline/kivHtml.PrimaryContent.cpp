/*
 * Scores elements for how much they look like the main content and writes the chosen part of the
 * tree out again as markup. FindPrimaryContentNode scores candidates during the stats walk and
 * leaves the best in the search record. RenderPrimaryContent takes a chosen node, fills one
 * context with signature tokens and path nodes, and walks from the body down to it:
 * RenderPathLevels handles the path and the siblings the range selectors let in, RenderContentNode
 * the subtrees, AppendPathLevels the joining. PrimaryContentWithinBudget is a size check that
 * depends on none of these.
 */
#include "html/pipeline/kivHtml.PrimaryContent.h"

#include "html/css/kivHtml.CssCascade.h"
#include "html/dom/kivHtml.Dom.h"
#include "html/dom/kivHtml.Log.h"
#include "html/dom/kivHtml.TextUtils.h"
#include "html/layout/kivHtml.LayoutSourceIds.h"
#include "html/pipeline/kivHtml.ContentAffinity.h"
#include "html/pipeline/kivHtml.ContentMemo.h"
#include "html/pipeline/kivHtml.ContentRanges.h"
#include "html/pipeline/kivHtml.ContentWords.h"

#include <algorithm>
#include <vector>

namespace kivHtml {

namespace {

// A candidate needs this much text, or more paragraphs than one, unless it is main or article.
constexpr int CandidateMinTextChars = 160;
constexpr int CandidateMinParagraphs = 2;

// Candidate score.
constexpr double PerParagraph = 180;
constexpr double PerPunctuation = 28;
// The caps bound what many small things can add: 28 * 24 = 672 for punctuation, 18 * 10 = 180 for
// images, 6 * 40 = 240 for elements.
constexpr int PunctuationCap = 24;
constexpr double PerHeading = 95;
constexpr double PerImage = 18;
constexpr int ImageCap = 10;
constexpr double PerElement = 6;
constexpr int ElementCap = 40;
constexpr double HighDensity = 0.65;
constexpr double HighDensityFactor = 1800;
constexpr double MidDensity = 0.4;
constexpr double MidDensityFactor = 900;
constexpr int ManyLinks = 20;
constexpr double PerManyLink = 18;
// Equals 18 * 20, so the penalty grows from zero at the limit: 21 links cost 18, 30 links cost
// 180.
constexpr double ManyLinksOffset = 360;
constexpr int ThinMaxNonLink = 140;
constexpr int ThinMaxImages = 1;
constexpr double ThinPenalty = 850;
constexpr int LinkListMaxText = 80;
constexpr int LinkListMinLinks = 5;
constexpr double LinkListPenalty = 950;
constexpr int LinkTableMinLinks = 12;
constexpr double LinkTablePenalty = 450;

// Tag and role weights.
constexpr int WeightMain = 2200;
constexpr int WeightArticle = 1800;
constexpr int WeightSection = 900;
constexpr int WeightDiv = 450;
constexpr int WeightBlockquote = 300;
constexpr int WeightPre = 220;
constexpr int WeightTd = 180;
constexpr int WeightTable = 120;
constexpr int RoleMain = 1400;
constexpr int RoleArticle = 900;
constexpr int RoleNavigation = -2200;
constexpr int RoleComplementary = -1400;

// Word score.
constexpr int PrimaryWordBonus = 180;
constexpr int BoilerplateWordPenalty = 260;

} // namespace

bool IsPrimaryCandidateTag(QStringView ATag)
{
  return FastMatchText(ATag, {u"main", u"article", u"section", u"div", u"blockquote", u"pre", u"table", u"td"});
}

// Tag and role weights add up: main with the role main gives 2200 + 1400 = 3600, a div with the
// role navigation 450 - 2200 = -1750. Unlisted names add nothing.
int PrimaryTagRoleWeight(QStringView ATag, QStringView ARole)
{
  int weight = 0;
  if (FastSameText(ATag, u"main"))
    weight = WeightMain;
  else if (FastSameText(ATag, u"article"))
    weight = WeightArticle;
  else if (FastSameText(ATag, u"section"))
    weight = WeightSection;
  else if (FastSameText(ATag, u"div"))
    weight = WeightDiv;
  else if (FastSameText(ATag, u"blockquote"))
    weight = WeightBlockquote;
  else if (FastSameText(ATag, u"pre"))
    weight = WeightPre;
  else if (FastSameText(ATag, u"td"))
    weight = WeightTd;
  else if (FastSameText(ATag, u"table"))
    weight = WeightTable;
  if (FastSameText(ARole, u"main"))
    weight += RoleMain;
  else if (FastSameText(ARole, u"article"))
    weight += RoleArticle;
  else if (FastSameText(ARole, u"navigation"))
    weight += RoleNavigation;
  else if (FastSameText(ARole, u"complementary"))
    weight += RoleComplementary;
  return weight;
}

// Builds its own text instead of using NodeDescriptorText: itemprop and itemtype are left out and
// camel case is not split. Words match as substrings, a list word at most once however often it
// occurs; one hit in each list gives 180 - 260 = -80.
int PrimaryContentWordScore(const THtmlNode *ANode)
{
  if (!IsContentElement(ANode))
    return 0;
  QString text = AsciiLower(TrimAscii(
      QStringList{ANode->Attr(u"class"), ANode->Attr(u"id"), ANode->Attr(u"role"), ANode->Attr(u"aria-label")}.join(
          u' ')));
  text.replace(u'-', u' ');
  text.replace(u'_', u' ');
  text = text.simplified();
  int score = 0;
  for (const QString &w : ContentWordList(TContentWords::PrimaryScore))
    if (text.contains(w))
      score += PrimaryWordBonus;
  for (const QString &w : ContentWordList(TContentWords::Boilerplate))
    if (text.contains(w))
      score -= BoilerplateWordPenalty;
  return score;
}

double ScorePrimaryContentCandidate(const THtmlNode *ANode, const QString &ATag, const TContentStats &AStats)
{
  const int nonLink = NonLinkChars(AStats);
  const double density = LinkDensity(AStats);
  // An article with 1200 non-link characters, 5 paragraphs, 30 punctuation marks, 1 heading, 2
  // images, 50 elements and no role or scored word starts at 1200 + 900 + 672 + 95 + 36 + 240 +
  // 1800 = 4943.
  double score = nonLink + PerParagraph * AStats.Paragraphs + PerPunctuation * std::min(AStats.Punctuation, PunctuationCap) +
                 PerHeading * AStats.Headings + PerImage * std::min(AStats.Images, ImageCap) +
                 PerElement * std::min(AStats.Elements, ElementCap) +
                 PrimaryTagRoleWeight(ATag, ANode ? ANode->Attr(u"role") : QString()) + PrimaryContentWordScore(ANode);
  // The cost jumps at the limits: at density 0.65 it is 900 * 0.65 = 585, just above it about 1800
  // * 0.65 = 1170, and up to 0.4 nothing.
  if (density > HighDensity)
    score -= HighDensityFactor * density;
  else if (density > MidDensity)
    score -= MidDensityFactor * density;
  if (AStats.Links > ManyLinks)
    score -= PerManyLink * AStats.Links - ManyLinksOffset;
  if (nonLink < ThinMaxNonLink && AStats.Paragraphs == 0 && AStats.Images <= ThinMaxImages)
    score -= ThinPenalty;
  if (AStats.TextChars < LinkListMaxText && AStats.Links > LinkListMinLinks)
    score -= LinkListPenalty;
  if (ATag == u"table" && AStats.Links > LinkTableMinLinks)
    score -= LinkTablePenalty;
  return score;
}

// The search record is read and updated but not reset here, so calls on several subtrees compete
// for one best node.
void FindPrimaryContentNode(const THtmlNode *ANode, const THtmlResolvedStyle &AParentStyle, bool AInLink,
                            TContentStats &AStats, TPrimaryContentSearch &ASearch)
{
  CollectContentStats(ANode, AParentStyle, AInLink, AStats, ASearch.Stylesheet,
                      [&ASearch](const THtmlNode *AElement, const QString &ATag, const TContentStats &AOwn) {
                        if (!IsPrimaryCandidateTag(ATag))
                          return;
                        const double score = ScorePrimaryContentCandidate(AElement, ATag, AOwn);
                        // Children are visited before their parent and the comparison is strict,
                        // so on equal scores the inner element stays. main and article pass
                        // without the text or paragraph minimum.
                        if (score > ASearch.BestScore &&
                            (AOwn.TextChars >= CandidateMinTextChars || AOwn.Paragraphs >= CandidateMinParagraphs ||
                             ATag == u"main" || ATag == u"article")) {
                          ASearch.BestScore = score;
                          ASearch.BestNode = AElement;
                        }
                      });
}

bool IsOnPrimaryPath(const THtmlNode *ANode, const TPrimaryContentContext &ACtx)
{
  return ANode && std::find(ACtx.PathNodes.begin(), ACtx.PathNodes.end(), ANode) != ACtx.PathNodes.end();
}

// The first range found is taken as it is; later ones join if they overlap or touch it, since a
// gap would pull in children no selector chose. With 2 to 4 held, 5 to 6 gives 2 to 6, while 6 to
// 7 is ignored. The order of the calls therefore matters.
void MergeSiblingRange(bool &AInclude, int &AFirst, int &ALast, int ACandidateFirst, int ACandidateLast, bool AFound)
{
  if (!AFound)
    return;
  if (!AInclude) {
    AInclude = true;
    AFirst = ACandidateFirst;
    ALast = ACandidateLast;
    return;
  }
  if (ACandidateLast < AFirst - 1 || ALast + 1 < ACandidateFirst)
    return;
  AFirst = std::min(AFirst, ACandidateFirst);
  ALast = std::max(ALast, ACandidateLast);
}

namespace {

bool IsHiddenRender(const THtmlResolvedStyle &AStyle)
{
  return AStyle.Display == THtmlDisplayKind::mdHidden || AStyle.VisibilityHidden;
}

// The ranges of the role, column and story group selectors around AAnchor merged into the range.
void MergeGroupRanges(const THtmlNode *AContainer, const THtmlResolvedStyle &AParentStyle, const THtmlNode *AAnchor,
                      const TPrimaryContentContext &ACtx, bool &AInclude, int &AFirst, int &ALast)
{
  int first = -1, last = -1;
  bool found = SelectRolePathGroupRange(AContainer, AParentStyle, AAnchor, ACtx, first, last);
  MergeSiblingRange(AInclude, AFirst, ALast, first, last, found);
  found = SelectColumnGroupRange(AContainer, AParentStyle, AAnchor, ACtx, first, last);
  MergeSiblingRange(AInclude, AFirst, ALast, first, last, found);
  found = SelectStoryGroupRange(AContainer, AParentStyle, AAnchor, ACtx, first, last);
  MergeSiblingRange(AInclude, AFirst, ALast, first, last, found);
}

} // namespace

QString RenderContentNode(const THtmlNode *ANode, const THtmlResolvedStyle &AParentStyle,
                          const TPrimaryContentContext &ACtx)
{
  // A frame per open element or other container node. Every frame's output is kept in full and
  // in order, so it is written straight into the result: an element's open tag when its frame
  // opens, its close tag when the frame ends (a string per frame, appended to the one below it,
  // held the content once per level). No recursion: the content may be nested as deep as the
  // parser allows.
  struct TFrame {
    const THtmlNode *Node;
    // Owns the style that ChildParent points to in an element's frame. Frames may move when the
    // stack grows, but the style object stays in place, so pointers to it hold. A frame without a
    // Holder borrows the style it was entered with, which lives further down the stack or with the
    // caller.
    THtmlSharedResolvedStyle Holder;
    const THtmlResolvedStyle *ChildParent; // the style the children are resolved from
    bool Element;
    bool Include;
    int First, Last;
    int Next;
  };
  std::vector<TFrame> stack;
  QString result;
  // Writes a node that needs no frame, or opens its frame.
  const auto enter = [&](const THtmlNode *ANode, const THtmlResolvedStyle &AParent) {
    if (!ANode)
      return;
    if (ANode->Kind == THtmlNodeKind::hnText) {
      result += ANode->Text;
      return;
    }
    if (ANode->Kind != THtmlNodeKind::hnElement) {
      // Such a node writes no tags of its own and hands the parent's style on to its children;
      // with no children it leaves nothing.
      if (!ANode->Children.IsEmpty())
        stack.push_back({ANode, nullptr, &AParent, false, false, -1, -1, 0});
      return;
    }
    if (IsBoilerplateBlock(ANode, AParent, ACtx))
      return;
    THtmlSharedResolvedStyle style = ResolveContentStyle(ANode, AParent, ACtx.Stylesheet);
    if (IsHiddenRender(*style))
      return;
    int first = -1, last = -1;
    bool include = SelectContentRange(ANode, AParent, ACtx, first, last);
    const TContainerLayoutKind kind = ClassifyContainerLayout(ANode, *style, ACtx);
    const THtmlNode *best = nullptr;
    double bestScore = 0;
    for (const THtmlNode *c : ANode->Children) {
      if (!IsContentElement(c))
        continue;
      const THtmlSharedResolvedStyle cs = ResolveContentStyle(c, *style, ACtx.Stylesheet);
      if (IsHiddenRender(*cs))
        continue;
      const double score = ScoreChildCandidate(c, *style, *cs, kind, ACtx);
      // The first visible element child is taken whatever its score, so one below zero can still
      // be the best; after that a tie keeps the earlier child.
      if (!best || score > bestScore) {
        best = c;
        bestScore = score;
      }
    }
    if (best)
      MergeGroupRanges(ANode, AParent, best, ACtx, include, first, last);
    // Taken before the move below, which empties the shared pointer.
    const THtmlResolvedStyle *raw = style.get();
    result += HtmlOpenTagMarkup(ANode);
    stack.push_back({ANode, std::move(style), raw, true, include, first, last, 0});
  };
  enter(ANode, AParentStyle);
  while (!stack.empty()) {
    // This reference may not be used after enter, which can push a frame and move the others. Next
    // is therefore advanced before the call, and top is fetched anew each round.
    TFrame &top = stack.back();
    const int count = top.Node->Children.Count();
    if (top.Include && top.Next < top.First)
      top.Next = top.First;
    const int end = top.Include ? std::min(top.Last + 1, count) : count;
    if (top.Next < end) {
      const THtmlNode *child = top.Node->Children[top.Next++];
      enter(child, *top.ChildParent);
      continue;
    }
    if (top.Element)
      result += HtmlCloseTagMarkup(top.Node);
    stack.pop_back();
  }
  return result;
}

namespace {

// One level of a primary path: the element and its rendered parts before and after its path
// child.
struct TPathLevel {
  const THtmlNode *Node;
  QString Before, After;
};

// The path below ANode, rendered level by level: each level's parts before and after its path
// child are made walking down; AInnermost gets the primary element's own content.
void RenderPathLevels(const THtmlNode *ANode, const THtmlResolvedStyle &AParentStyle,
                      const TPrimaryContentContext &ACtx, std::vector<TPathLevel> &ALevels, QString &AInnermost)
{
  const THtmlNode *node = ANode;
  THtmlSharedResolvedStyle parentHolder;
  const THtmlResolvedStyle *parent = &AParentStyle;
  while (IsContentElement(node)) {
    // The primary element gets no level of its own. RenderContentNode applies the boilerplate and
    // hidden tests to it, so its content may come out empty.
    if (node == ACtx.Primary) {
      AInnermost = TrimAscii(RenderContentNode(node, *parent, ACtx));
      break;
    }
    THtmlSharedResolvedStyle style = ResolveContentStyle(node, *parent, ACtx.Stylesheet);
    // A hidden element ends the walk without a level, so nothing below it is written; the outer
    // levels keep their siblings' parts.
    if (IsHiddenRender(*style))
      break;
    int pathIndex = -1;
    for (int i = 0; i < node->Children.Count() && pathIndex < 0; ++i)
      if (IsContentElement(node->Children[i]) && IsOnPrimaryPath(node->Children[i], ACtx))
        pathIndex = i;
    bool include = false;
    int first = -1, last = -1;
    if (pathIndex >= 0) {
      include = SelectPathSiblingRange(node, *parent, pathIndex, ACtx, first, last);
      MergeGroupRanges(node, *parent, node->Children[pathIndex], ACtx, include, first, last);
    }
    TPathLevel level{node, QString(), QString()};
    // With path child 2 and the range 1 to 4, child 1 goes into Before, 3 and 4 go into After, and
    // child 2 is left to the next round.
    for (int i = 0; i < node->Children.Count(); ++i) {
      if (i == pathIndex || (include && (i < first || i > last)))
        continue;
      const THtmlNode *c = node->Children[i];
      if (!include)
        continue; // other children appear only inside a range
      const QString part = RenderContentNode(c, *style, ACtx);
      if (TrimAscii(QStringView(part)).isEmpty())
        continue;
      (pathIndex >= 0 && i > pathIndex ? level.After : level.Before) += part;
    }
    ALevels.push_back(std::move(level));
    if (pathIndex < 0)
      break;
    // The move empties style, so the siblings must be rendered before it. It can also end the old
    // parent style, so parent is pointed at the new one at once.
    parentHolder = std::move(style);
    parent = parentHolder.get();
    node = node->Children[pathIndex];
  }
}

// Joins the levels walking up, into AOut: a level whose parts and inner content are all blank
// gives nothing, any other its element around them. Inner content is either nothing or starts
// with a tag, so the levels that give something are the outer ones down to the first blank one,
// and the whole is written in one pass instead of copied once per level.
void AppendPathLevels(const std::vector<TPathLevel> &ALevels, const QString &AInnermost, QString &AOut)
{
  size_t kept = ALevels.size(); // levels [0, kept) give their element
  bool innerBlank = AInnermost.isEmpty();
  // Runs from the inside out. With three levels, an empty innermost text and a part in the middle
  // level, the third is blank and kept becomes 2, while the first counts as filled because its
  // inner content is. If all are blank, kept ends at 0.
  for (size_t i = ALevels.size(); i-- > 0;) {
    const bool blank = innerBlank && TrimAscii(QStringView(ALevels[i].Before)).isEmpty() &&
                       TrimAscii(QStringView(ALevels[i].After)).isEmpty();
    if (blank)
      kept = i;
    innerBlank = blank;
  }
  QList<QString> closes;
  closes.reserve(qsizetype(kept));
  for (size_t i = 0; i < kept; ++i) {
    AOut += HtmlOpenTagMarkup(ALevels[i].Node);
    AOut += ALevels[i].Before;
    closes.append(HtmlCloseTagMarkup(ALevels[i].Node));
  }
  // With no levels, when the primary element is itself the starting node, 0 equals 0 and the
  // innermost text is still written.
  if (kept == ALevels.size())
    AOut += AInnermost;
  for (size_t i = kept; i-- > 0;) {
    AOut += ALevels[i].After;
    AOut += closes[qsizetype(i)];
  }
}

} // namespace

QString RenderPathNode(const THtmlNode *ANode, const THtmlResolvedStyle &AParentStyle, const TPrimaryContentContext &ACtx)
{
  std::vector<TPathLevel> levels;
  QString innermost, out;
  RenderPathLevels(ANode, AParentStyle, ACtx, levels, innermost);
  AppendPathLevels(levels, innermost, out);
  return out;
}

QString RenderPrimaryContent(const THtmlNode *ABody, const THtmlNode *APrimary, const THtmlResolvedStyle &ABodyStyle,
                             THtmlCssStylesheet *AStylesheet)
{
  if (!ABody || !APrimary)
    return QString();
  // Each path's levels are rendered while the memo lives; they are joined once it is gone, so
  // the joined text never sits beside a full memo.
  struct TPath {
    std::vector<TPathLevel> Levels;
    QString Innermost;
  };
  std::vector<TPath> paths;
  {
    // The memo keys used here hold no context, so one scope must cover just one context.
    const TContentMemoScope memo;
    TPrimaryContentContext ctx;
    ctx.Primary = APrimary;
    ctx.Stylesheet = AStylesheet;
    // Tokens and path nodes must be in place before rendering: without tokens the signature count
    // is 0, and without path nodes no child is found to descend into.
    ctx.SignatureTokens = CollectPrimarySignatureTokens(APrimary);
    // Runs from the primary node up to the child of the body, the body left out. If the primary
    // node is the body, the list stays empty and so does the result.
    for (const THtmlNode *n = APrimary; n && n != ABody; n = n->Parent)
      ctx.PathNodes.push_back(n);
    for (const THtmlNode *c : ABody->Children)
      if (IsContentElement(c) && IsOnPrimaryPath(c, ctx)) {
        paths.emplace_back();
        RenderPathLevels(c, ABodyStyle, ctx, paths.back().Levels, paths.back().Innermost);
      }
  }
  QString out;
  for (TPath &path : paths) {
    AppendPathLevels(path.Levels, path.Innermost, out);
    path = TPath(); // its parts are in the output now
  }
  return TrimAscii(out);
}

// Counts element children container by container with an explicit stack. A count equal to its
// limit still passes, the body itself is not counted, and a missing body is within budget.
bool PrimaryContentWithinBudget(const THtmlNode *ABody)
{
  if (!ABody)
    return true;
  int elements = 0;
  std::vector<const THtmlNode *> stack{ABody};
  while (!stack.empty()) {
    const THtmlNode *n = stack.back();
    stack.pop_back();
    int children = 0;
    for (const THtmlNode *c : n->Children) {
      if (c->Kind != THtmlNodeKind::hnElement) {
        // Other nodes are not counted, but their element children are, as a container of their own
        // and not as children of the node above.
        if (!c->Children.IsEmpty())
          stack.push_back(c);
        continue;
      }
      ++children;
      stack.push_back(c);
    }
    elements += children;
    if (children > PrimaryContentMaxChildren || elements > PrimaryContentMaxElements) {
      if (MailComponentLogEnabled())
        MailComponentLog(QStringLiteral("MAILHTML"),
                         children > PrimaryContentMaxChildren
                             ? QStringLiteral("Primary content: a container with more than %1 element children; "
                                              "heuristics skipped").arg(PrimaryContentMaxChildren)
                             : QStringLiteral("Primary content: body with more than %1 elements; heuristics skipped")
                                   .arg(PrimaryContentMaxElements));
      return false;
    }
  }
  return true;
}

} // namespace kivHtml
