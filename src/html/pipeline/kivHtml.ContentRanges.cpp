/*
 * Picks, among the element children of a container, one unbroken run that belongs with the main
 * content or a given anchor, and answers with its first and last child index. The selectors
 * resolve the container's style, classify its layout, take the sibling table, write pair scores
 * into its rows and widen a run while neighbours pass thresholds. Most thresholds are a share of
 * the start row's own scores with a fixed floor, so the rows must be annotated first. Positions
 * are table rows throughout; Answer turns them into child indexes. A selector that finds nothing
 * returns false with both outputs at -1.
 */
#include "html/pipeline/kivHtml.ContentRanges.h"

#include "html/css/kivHtml.CssCascade.h"
#include "html/dom/kivHtml.Dom.h"
#include "html/dom/kivHtml.TextUtils.h"
#include "html/pipeline/kivHtml.ContentAffinity.h"
#include "html/pipeline/kivHtml.ContentSignatures.h"
#include "html/pipeline/kivHtml.ContentMemo.h"
#include "html/pipeline/kivHtml.ContentWords.h"
#include "html/pipeline/kivHtml.PrimaryContent.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace kivHtml {

namespace {

// Starting value for the searches for a maximum: it lies far below RunnerUpSeen, so a value still
// above that mark shows that a real score has been stored.
constexpr double NoScore = -1e30;

// Content runs.
constexpr double RunBase = 220, RunBaseSection = 140, RunStart = 420, RunStartSection = 260, ColumnLead = 300,
                 ColumnLeadImplicit = 240;
// A leading column must beat the runner-up by the larger of the factor and the margin. With a
// runner-up of 500 that is max(610, 640) = 640; from about 636 upwards the factor decides, so 1000
// asks for 1220.
constexpr double RunnerUpSeen = -1e20, LeadFactor = 1.22, LeadMargin = 140;
// Score floors for the one row next to a stacked run that may join by its tag alone; they are
// negative, so such a row may even score slightly against itself.
constexpr double SidePrecedingHeading = -120, SideFollowingParagraph = -60;

// Story labels.
constexpr int FlowMinNonLink = 7, FlowMaxLinks = 18;
constexpr double FlowMaxDensity = 0.94;
constexpr int CardMinNonLink = 40, AuxMinNonLink = 40;

// One visible element child of a container. Each selector fills just the pair scores it tests,
// measured against its own reference block; the others stay 0 and must not be read.
struct TSibling {
  // Position in the container's Children, not in the table: hidden and non-element children have
  // no row, so the two differ.
  int Index = -1;
  const THtmlNode *Node = nullptr;
  // Shared with the memo's style (a table is copied per use; the styles are large).
  THtmlSharedResolvedStyle Style;
  // Begins as the child's own score; the selectors may then add bonuses and capped pair scores in
  // place, so its meaning depends on how far the selector has come.
  double Score = 0;
  double Aff = 0, Rel = 0, Col = 0, Struct = 0, Strong = 0, Role = 0, Layout = 0, Block = 0;
  int Matches = 0;
  // The part of the sibling that resembles the reference block best; kept here, like Label and
  // Words, for the story selector, which reads it again when it tests bridges.
  const THtmlNode *Target = nullptr;
  QString Label, Words;
};

// a > 0: min(f a, C); a < 0: max(g a, -D).
double Capped(double A, double F, double C, double G, double D)
{
  // Keeps one pair score from swamping the sum. With F 0.55, C 340, G 0.35 and D 220, an input of
  // 400 adds 220, 1000 adds 340 instead of 550, -400 takes away 140 and -1000 takes away 220
  // instead of 350.
  if (A > 0)
    return std::min(F * A, C);
  if (A < 0)
    return std::max(G * A, -D);
  return 0;
}

bool IsRangeHiddenStyle(const THtmlResolvedStyle &AStyle)
{
  return AStyle.Display == THtmlDisplayKind::mdHidden || AStyle.VisibilityHidden;
}

// The container's own style; null for a non-element or a hidden one. The memo's own object is
// kept (not a copy): the memo knows its kept styles by address, a copy it digests at every key.
THtmlSharedResolvedStyle ContainerStyle(const THtmlNode *AContainer, const THtmlResolvedStyle &AParentStyle,
                                        const TPrimaryContentContext &ACtx)
{
  if (!IsContentElement(AContainer))
    return nullptr;
  THtmlSharedResolvedStyle style = ResolveContentStyle(AContainer, AParentStyle, ACtx.Stylesheet);
  return IsRangeHiddenStyle(*style) ? nullptr : style;
}

std::vector<TSibling> SiblingTableUncached(const THtmlNode *AContainer, const THtmlResolvedStyle &AStyle,
                                           TContainerLayoutKind AKind, const TPrimaryContentContext &ACtx)
{
  // Rows keep document order, which makes neighbouring rows neighbouring visible elements; the
  // growing of ranges relies on it.
  std::vector<TSibling> table;
  for (int i = 0; i < AContainer->Children.Count(); ++i) {
    const THtmlNode *c = AContainer->Children[i];
    if (!IsContentElement(c))
      continue;
    TSibling s;
    s.Style = ResolveContentStyle(c, AStyle, ACtx.Stylesheet);
    if (IsRangeHiddenStyle(*s.Style))
      continue;
    s.Index = i;
    s.Node = c;
    s.Score = ScoreChildCandidate(c, AStyle, *s.Style, AKind, ACtx);
    table.push_back(std::move(s));
  }
  return table;
}

// What a sibling table keeps of each child between uses; the rest of TSibling is filled per use.
struct TSiblingSeed {
  int Index = -1;
  const THtmlNode *Node = nullptr;
  THtmlSharedResolvedStyle Style;
  double Score = 0;
};

// The container's children with their styles and scores; the group and range selectors ask for
// the same container's table many times in one render call, so the memo keeps one per
// container, style and layout (each caller gets its own copy to annotate). Only the seeds are
// kept: a whole row per child, for every container of a long mail, was a large share of the
// memo.
std::vector<TSibling> SiblingTable(const THtmlNode *AContainer, const THtmlResolvedStyle &AStyle,
                                   TContainerLayoutKind AKind, const TPrimaryContentContext &ACtx)
{
  TContentMemo *memo = ActiveContentMemo();
  // The layout is in the key because the child scores are computed with it. The primary element
  // and its signature tokens are not, so a kept table is right only while the context stays the
  // same, which holds within one render call.
  const TContentMemoKey key = memo ? ContentMemoKey(AContainer, ACtx.Stylesheet, &AStyle, uint64_t(AKind) + 1)
                                   : TContentMemoKey();
  // A is 0 without a memo and also where the memo could make no key, as for a null container; the
  // table is then built afresh at each call.
  if (!key.A)
    return SiblingTableUncached(AContainer, AStyle, AKind, ACtx);
  std::shared_ptr<const std::vector<TSiblingSeed>> seeds;
  if (const auto it = memo->Objects.constFind(key); it != memo->Objects.cend()) {
    // The map stores untyped pointers, so this cast must name exactly the type stored under the
    // key below.
    seeds = std::static_pointer_cast<const std::vector<TSiblingSeed>>(*it);
  } else {
    std::vector<TSibling> table = SiblingTableUncached(AContainer, AStyle, AKind, ACtx);
    auto made = std::make_shared<std::vector<TSiblingSeed>>();
    made->reserve(table.size());
    for (TSibling &s : table)
      made->push_back({s.Index, s.Node, s.Style, s.Score});
    memo->Objects.insert(key, made);
    return table;
  }
  // Rows are rebuilt with their pair scores at zero, so what one selector adds to Score never
  // reaches the seeds or the next caller.
  std::vector<TSibling> table(seeds->size());
  for (size_t i = 0; i < table.size(); ++i) {
    const TSiblingSeed &seed = (*seeds)[i];
    table[i].Index = seed.Index;
    table[i].Node = seed.Node;
    table[i].Style = seed.Style;
    table[i].Score = seed.Score;
  }
  return table;
}

// Gives a table row, or -1 for a node without one, which includes a child left out because it is
// hidden.
int PositionOf(const std::vector<TSibling> &ATable, const THtmlNode *ANode)
{
  for (size_t i = 0; i < ATable.size(); ++i)
    if (ATable[i].Node == ANode)
      return int(i);
  return -1;
}

// What the group selectors start from: the container's style and layout, its sibling table and
// the anchor's branch in it. False where no group can form (hidden container, anchor outside it,
// fewer than two siblings).
struct TGroupSetUp {
  THtmlSharedResolvedStyle Style;
  const THtmlNode *Branch = nullptr;
  TContainerLayoutKind Kind{};
  std::vector<TSibling> Table;
  // Anchor is the row of Branch in Table, not its child index.
  int Count = 0, Anchor = -1;
};

// The style comes first because layout and table are both computed from it. A hidden branch has no
// row, so Anchor stays -1 and the set-up fails. After a false result AOut may be partly filled and
// must not be used.
bool SetUpGroup(const THtmlNode *AContainer, const THtmlResolvedStyle &AParentStyle, const THtmlNode *AAnchor,
                const TPrimaryContentContext &ACtx, TGroupSetUp &AOut)
{
  AOut.Style = ContainerStyle(AContainer, AParentStyle, ACtx);
  if (!AOut.Style)
    return false;
  AOut.Branch = ChildContaining(AContainer, AAnchor);
  if (!AOut.Branch)
    return false;
  AOut.Kind = ClassifyContainerLayout(AContainer, *AOut.Style, ACtx);
  AOut.Table = SiblingTable(AContainer, *AOut.Style, AOut.Kind, ACtx);
  AOut.Count = int(AOut.Table.size());
  AOut.Anchor = PositionOf(AOut.Table, AOut.Branch);
  return AOut.Count >= 2 && AOut.Anchor >= 0;
}

// A sibling is often a wrapper around the block worth comparing, so the pair scores are taken on
// its best matching part; where no part is found the sibling stands for itself, so a non-null
// start never gives null.
const THtmlNode *MatchOr(const THtmlNode *AStart, const THtmlResolvedStyle &AStyle, const THtmlNode *AAnchor,
                         const TPrimaryContentContext &ACtx)
{
  const THtmlNode *m = FindBestMatchingDescendant(AStart, AStyle, AAnchor, ACtx);
  return m ? m : AStart;
}

// Grows [ALow, AHigh] downwards, then upwards, while AJoin holds for the neighbour.
void Grow(int &ALow, int &AHigh, int ACount, const std::function<bool(int)> &AJoin)
{
  // Only the row right next to the edge is asked, so the range stays unbroken and growth on a side
  // ends at the first refusal. AJoin is called with valid rows only, and its answer must not
  // depend on the range reached so far.
  while (ALow - 1 >= 0 && AJoin(ALow - 1))
    --ALow;
  while (AHigh + 1 < ACount && AJoin(AHigh + 1))
    ++AHigh;
}

// Turns rows into child indexes. For the children text, h1, text, p the rows 0 and 1 are the
// children 1 and 3, so the answer 1 to 3 also spans the text between them.
bool Answer(const std::vector<TSibling> &ATable, int ALow, int AHigh, int &AFirst, int &ALast)
{
  AFirst = ATable[size_t(ALow)].Index;
  ALast = ATable[size_t(AHigh)].Index;
  if (AFirst >= 0 && ALast >= AFirst)
    return true;
  AFirst = ALast = -1;
  return false;
}

// Col must already be filled in every row. The three lists are built in row order and of equal
// length, which ExpandColumnGroup checks before it uses them.
bool ExpandAt(const std::vector<TSibling> &ATable, int AAt, TContainerLayoutKind AKind, int &ALow, int &AHigh)
{
  std::vector<THtmlResolvedStyle> styles;
  std::vector<double> scores, cols;
  for (const TSibling &s : ATable) {
    styles.push_back(*s.Style);
    scores.push_back(s.Score);
    cols.push_back(s.Col);
  }
  return ExpandColumnGroup(styles, scores, cols, AAt, AKind, ALow, AHigh);
}

bool IsRangeHeadingTag(QStringView ATag)
{
  return FastMatchText(ATag, {u"h1", u"h2", u"h3", u"h4", u"h5", u"h6"});
}

} // namespace

// Asked from the anchor's side and not symmetric: a narrow anchor accepts a main candidate, while
// a main anchor refuses a narrow one. An empty class says nothing about the width and fits
// everything.
bool AreWidthClassesCompatible(const QString &AAnchorClass, const QString &ACandidateClass)
{
  const QString &a = AAnchorClass, &b = ACandidateClass;
  if (a.isEmpty() || b.isEmpty() || a == b)
    return true;
  if ((a == u"wide" || a == u"full") && (b == u"wide" || b == u"main"))
    return true;
  if (a == u"main" && (b == u"main" || b == u"wide"))
    return true;
  return a == u"narrow" && (b == u"narrow" || b == u"main");
}

// Widens a group of columns around the anchor and returns true only if at least one neighbour
// joined. On false both ends equal AAnchor, even when the anchor is out of range or the lists
// differ in length, so the ends are usable only with a valid anchor.
bool ExpandColumnGroup(const std::vector<THtmlResolvedStyle> &AStyles, const std::vector<double> &AScores,
                       const std::vector<double> &AColumnScores, int AAnchor, TContainerLayoutKind ALayout, int &ALow,
                       int &AHigh)
{
  ALow = AHigh = AAnchor;
  const int n = int(AStyles.size());
  if (AAnchor < 0 || AAnchor >= n || int(AScores.size()) != n || int(AColumnScores.size()) != n)
    return false;
  const THtmlResolvedStyle &a = AStyles[size_t(AAnchor)];
  const QString anchorClass = WidthClass(a);
  const bool anchorCentred = a.MarginLeftAuto && a.MarginRightAuto;
  const bool anchorCell = a.Display == THtmlDisplayKind::mdTableCell;
  // Shares of the anchor's own scores with a floor: a column score of 500 asks its neighbours for
  // 210, while one of 200 would ask for 84 and is raised to 120. The floor also covers a negative
  // anchor score.
  const double tCol = std::max(0.42 * AColumnScores[size_t(AAnchor)], 120.0);
  const double tScore = std::max(0.1 * AScores[size_t(AAnchor)], 25.0);
  const auto canJoin = [&](int APos) {
    if (APos < 0 || APos >= n)
      return false;
    const THtmlResolvedStyle &s = AStyles[size_t(APos)];
    const double col = AColumnScores[size_t(APos)], score = AScores[size_t(APos)];
    // A strong column match settles the matter unless the score is very bad; the checks on width,
    // centring, cell and float below are put only to weaker matches.
    if (col >= tCol)
      return score > -280;
    if (score < tScore)
      return false;
    if (!AreWidthClassesCompatible(anchorClass, WidthClass(s)))
      return false;
    // A centred anchor takes an uncentred neighbour only if its column score comes close to the
    // threshold: with tCol at 210 it needs 157.5. The table cell check below works alike and would
    // need 168.
    if (anchorCentred && !(s.MarginLeftAuto && s.MarginRightAuto) && col < 0.75 * tCol)
      return false;
    if (anchorCell && s.Display != THtmlDisplayKind::mdTableCell && col < 0.8 * tCol)
      return false;
    if (a.FloatKind != THtmlFloatKind::mfNone && s.FloatKind != THtmlFloatKind::mfNone && a.FloatKind != s.FloatKind)
      return false;
    // Widths count only where both are given in percent. Beside a 60% column one of 30% is refused
    // (difference 30), one of 35% is not (25).
    if (IsSideBySideLayout(ALayout) && a.WidthPercent > 0 && s.WidthPercent > 0 &&
        std::abs(double(a.WidthPercent) - double(s.WidthPercent)) > 28)
      return false;
    return true;
  };
  Grow(ALow, AHigh, n, canJoin);
  return ALow < AAnchor || AHigh > AAnchor;
}

bool SelectContentRange(const THtmlNode *AContainer, const THtmlResolvedStyle &AParentStyle,
                        const TPrimaryContentContext &ACtx, int &AFirst, int &ALast)
{
  AFirst = ALast = -1;
  const THtmlSharedResolvedStyle held = ContainerStyle(AContainer, AParentStyle, ACtx);
  if (!held)
    return false;
  // The reference points into the style that held owns, so held must live until the function
  // returns.
  const THtmlResolvedStyle &style = *held;
  if (!FastMatchText(ContentTagOf(AContainer), {u"body", u"main", u"article", u"section", u"div", u"td", u"tr", u"table",
                                                u"tbody", u"thead", u"tfoot"}))
    return false;
  const TContainerLayoutKind kind = ClassifyContainerLayout(AContainer, style, ACtx);
  const bool section = kind == TContainerLayoutKind::TableSection;
  const double base = section ? RunBaseSection : RunBase;
  const double runStart = section ? RunStartSection : RunStart;
  const double columnLead = kind == TContainerLayoutKind::ImplicitRow ? ColumnLeadImplicit : ColumnLead;
  std::vector<TSibling> t = SiblingTable(AContainer, style, kind, ACtx);
  // Done before the best row is chosen, so that the words of the primary element can decide the
  // choice. Off the primary path they carry no weight.
  if (!ACtx.SignatureTokens.isEmpty() && IsOnPrimaryPath(AContainer, ACtx))
    for (TSibling &s : t)
      s.Score += SignatureMatchBonus(CountSignatureTokenMatches(s.Node, ACtx));
  const int n = int(t.size());
  if (n < 3)
    return false;
  int b = 0;
  for (int i = 1; i < n; ++i)
    if (t[size_t(i)].Score > t[size_t(b)].Score)
      b = i;
  // A reference into the table: its Score changes in the loop below, so the row is only used to
  // fix the node, the style and the anchor. The table must not be resized from here on.
  const TSibling &best = t[size_t(b)];
  const THtmlNode *anchor = ACtx.Primary ? MatchOr(best.Node, style, ACtx.Primary, ACtx) : best.Node;
  const THtmlResolvedStyle &bestStyle = *best.Style;
  const THtmlNode *bestNode = best.Node;
  // The best row is measured too, against its own block, which gives later thresholds a value to
  // take a share of. Together the three pair scores can raise a row by at most 820 and lower it by
  // at most 680.
  for (TSibling &s : t) {
    const THtmlNode *target = MatchOr(s.Node, style, anchor, ACtx);
    s.Aff = SiblingAffinity(anchor, target, ACtx);
    s.Rel = BlockRelatedness(anchor, target, ACtx);
    s.Col = ColumnPairSimilarity(bestNode, bestStyle, s.Node, kind, *s.Style);
    s.Score += Capped(s.Aff, 0.55, 340, 0.35, 220) + Capped(s.Rel, 0.18, 200, 0.12, 180) + Capped(s.Col, 0.7, 280, 0.58, 280);
  }
  int low = 0, high = 0;
  if (IsSideBySideLayout(kind)) {
    // The pair scores may have changed the order, so the leading row is searched again and need
    // not be the one chosen above. Its Aff, Rel and Col still measure it against that earlier
    // row's block.
    double top = NoScore, runnerUp = NoScore;
    int at = -1;
    for (int i = 0; i < n; ++i) {
      if (t[size_t(i)].Score > top) {
        runnerUp = top;
        top = t[size_t(i)].Score;
        at = i;
      } else if (t[size_t(i)].Score > runnerUp) {
        runnerUp = t[size_t(i)].Score;
      }
    }
    // Columns need a clear winner: the leader must reach columnLead and stand well above the
    // second row, otherwise no column is singled out.
    if (at < 0 || top < columnLead || (runnerUp > RunnerUpSeen && top < std::max(LeadFactor * runnerUp, runnerUp + LeadMargin)))
      return false;
    low = high = at;
    int l = at, h = at;
    if (ExpandAt(t, at, kind, l, h)) {
      low = l;
      high = h;
    }
    const TSibling &a = t[size_t(at)];
    const double tScore = std::max(0.38 * a.Score, 120.0), tAff = std::max(0.4 * a.Aff, 170.0),
                 tCol = std::max(0.46 * a.Col, 130.0), tRel = std::max(0.24 * a.Rel, 165.0);
    const auto pos = [&](int i) -> const TSibling & { return t[size_t(i)]; };
    // The passes run in turn, each from the edges the last one reached. This first pass already
    // lets rows in by Col or Rel alone, so the last two passes can add something only beyond rows
    // that the affinity pass brought in.
    Grow(low, high, n, [&](int i) {
      return (pos(i).Score >= tScore && pos(i).Col > -150) || pos(i).Col >= tCol || pos(i).Rel >= tRel;
    });
    Grow(low, high, n, [&](int i) { return pos(i).Aff >= tAff && pos(i).Score > -220; });
    Grow(low, high, n, [&](int i) { return pos(i).Rel >= tRel && pos(i).Score > -230; });
    Grow(low, high, n, [&](int i) { return pos(i).Col >= tCol && pos(i).Score > -240; });
    // A range that covers every row selects nothing, so the caller is told that there is none.
    if (low == 0 && high == n - 1)
      return false;
    return Answer(t, low, high, AFirst, ALast);
  }
  // Stacked: the run with the greatest sum of (score - base).
  double bestSum = NoScore, sum = 0;
  int start = 0;
  // Subtracting the base makes weak rows negative, and a sum that has fallen to 0 or below is
  // dropped for a new start. With base 220 the scores 100, 500, 300, 100, 600 give -120, 280, 80,
  // -120, 380: the run starts at row 1, carries the weak row 3 and ends at row 4 with the sum 620.
  // Equal sums keep the earlier run.
  for (int i = 0; i < n; ++i) {
    if (i == 0 || sum <= 0) {
      sum = 0;
      start = i;
    }
    sum += t[size_t(i)].Score - base;
    if (sum > bestSum) {
      bestSum = sum;
      low = start;
      high = i;
    }
  }
  // A single row can carry a run only with a score of at least 640 (220 + 420), or 400 (140 + 260)
  // in a table section. The test for a full range is made here, before the run grows, so a run
  // that later reaches every row is still returned.
  if (bestSum < runStart || (low == 0 && high == n - 1))
    return false;
  // A heading or introductory paragraph rarely scores above the base by itself, so one is taken in
  // by its tag; the step after the run does the same for a paragraph or figure.
  if (low > 0) {
    const TSibling &p = t[size_t(low - 1)];
    const QString tag = ContentTagOf(p.Node);
    if ((IsRangeHeadingTag(tag) || tag == u"p") && p.Score > SidePrecedingHeading)
      --low;
  }
  if (high < n - 1) {
    const TSibling &f = t[size_t(high + 1)];
    if (FastMatchText(ContentTagOf(f.Node), {u"p", u"figure"}) && f.Score > SideFollowingParagraph)
      ++high;
  }
  int bb = low;
  for (int i = low + 1; i <= high; ++i)
    if (t[size_t(i)].Score > t[size_t(bb)].Score)
      bb = i;
  int l = bb, h = bb;
  // The column group grows from the best row alone and may be narrower than the run, so it can
  // only widen the run, never shrink it.
  if (ExpandAt(t, bb, kind, l, h)) {
    low = std::min(low, l);
    high = std::max(high, h);
  }
  const TSibling &a = t[size_t(bb)];
  const double tAff = std::max(0.42 * a.Aff, 185.0), tCol = std::max(0.4 * a.Col, 125.0),
               tRel = std::max(0.26 * a.Rel, 170.0);
  const auto pos = [&](int i) -> const TSibling & { return t[size_t(i)]; };
  Grow(low, high, n, [&](int i) { return pos(i).Aff >= tAff && pos(i).Score > -240; });
  Grow(low, high, n, [&](int i) { return pos(i).Rel >= tRel && pos(i).Score > -235; });
  Grow(low, high, n, [&](int i) { return pos(i).Col >= tCol && pos(i).Score > -240; });
  return Answer(t, low, high, AFirst, ALast);
}

// APathIndex is a child index, as in TSibling::Index, not a row. The general content range is used
// when it includes that child; otherwise stacked containers get a range grown from the child
// itself.
bool SelectPathSiblingRange(const THtmlNode *AContainer, const THtmlResolvedStyle &AParentStyle, int APathIndex,
                            const TPrimaryContentContext &ACtx, int &AFirst, int &ALast)
{
  AFirst = ALast = -1;
  const THtmlSharedResolvedStyle held = ContainerStyle(AContainer, AParentStyle, ACtx);
  if (!held || APathIndex < 0)
    return false;
  const THtmlResolvedStyle &style = *held;
  int first = -1, last = -1;
  if (SelectContentRange(AContainer, AParentStyle, ACtx, first, last) && first <= APathIndex && APathIndex <= last) {
    AFirst = first;
    ALast = last;
    return true;
  }
  const TContainerLayoutKind kind = ClassifyContainerLayout(AContainer, style, ACtx);
  if (!IsStackedLayout(kind))
    return false;
  // A fresh table: the scores that SelectContentRange added while it looked for its range are not
  // in it.
  std::vector<TSibling> t = SiblingTable(AContainer, style, kind, ACtx);
  const int n = int(t.size());
  int h = -1;
  for (int i = 0; i < n; ++i) {
    TSibling &s = t[size_t(i)];
    s.Matches = ACtx.SignatureTokens.isEmpty() ? 0 : CountSignatureTokenMatches(s.Node, ACtx);
    s.Score += SignatureMatchBonus(s.Matches);
    TContentStats stats;
    CollectContentStats(s.Node, style, false, stats, ACtx);
    // Unlike the pair scores, this one rates the sibling's own content and needs no reference
    // block, so a solid block can join even where it looks unlike the path child.
    s.Block = ContentBlockScore(s.Node, *s.Style, stats);
    if (s.Index == APathIndex)
      h = i;
  }
  // The path child has no row when it is hidden or no content element, and then there is nothing
  // to grow from.
  if (h < 0)
    return false;
  const TSibling &path = t[size_t(h)];
  const THtmlNode *pathNode = path.Node;
  const THtmlResolvedStyle &pathStyle = *path.Style;
  const THtmlNode *anchor = ACtx.Primary ? MatchOr(pathNode, style, ACtx.Primary, ACtx) : pathNode;
  for (TSibling &s : t) {
    const THtmlNode *target = MatchOr(s.Node, style, anchor, ACtx);
    s.Aff = SiblingAffinity(anchor, target, ACtx);
    s.Struct = StructuralPathSimilarity(anchor, target);
    s.Strong = StrongSiblingAffinity(anchor, target, ACtx);
    s.Rel = BlockRelatedness(anchor, target, ACtx);
    s.Col = ColumnPairSimilarity(pathNode, pathStyle, s.Node, kind, *s.Style);
    s.Score += Capped(s.Rel, 0.14, 180, 0.1, 170) + Capped(s.Col, 0.64, 240, 0.55, 250);
  }
  const TSibling &p = t[size_t(h)];
  // All but tStruct scale with the path child's own values: a Strong of 600 asks neighbours for
  // 180, one of 200 for the floor of 110. tStruct is fixed.
  const double tScore = std::max(0.16 * p.Score, 40.0), tBlock = std::max(0.45 * p.Block, 120.0),
               tStrong = std::max(0.3 * p.Strong, 110.0), tStruct = 185, tAff = std::max(0.35 * p.Aff, 180.0),
               tCol = std::max(0.38 * p.Col, 130.0), tRel = std::max(0.24 * p.Rel, 160.0);
  const auto canJoin = [&](int APos) {
    if (APos < 0 || APos >= n)
      return false;
    const TSibling &s = t[size_t(APos)];
    // Page furniture is refused before any score is read, so not even a high score lets it in.
    if (IsRangeHiddenStyle(*ResolveContentStyle(s.Node, style, ACtx.Stylesheet)) || IsBoilerplateBlock(s.Node, style, ACtx))
      return false;
    if (s.Aff >= tAff || s.Col >= tCol || s.Struct >= tStruct || s.Strong >= tStrong || s.Rel >= tRel ||
        s.Block >= tBlock || s.Score >= tScore)
      return true;
    // From here on weaker evidence is enough, each kind with its own score floor: shared signature
    // words, a text or heading tag, headline words, and last a centred block about as wide as a
    // text column.
    if (s.Matches > 0 && (s.Block >= 0 || s.Score > -120))
      return true;
    const QString tag = ContentTagOf(s.Node);
    if ((IsRangeHeadingTag(tag) || FastMatchText(tag, {u"p", u"figure", u"header", u"blockquote"})) && s.Score > -180)
      return true;
    if (ContainsAnyWord(NodeDescriptorText(s.Node), TContentWords::Headline) && s.Score > -260)
      return true;
    const THtmlResolvedStyle &c = *s.Style;
    return c.MarginLeftAuto && c.MarginRightAuto &&
           ((c.WidthPercent >= 45 && c.WidthPercent <= 95) || c.MaxWidthPx >= 360 || c.WidthPx >= 260) &&
           s.Score > -220;
  };
  int low = h, high = h;
  int l = h, hi = h;
  if (ExpandAt(t, h, kind, l, hi)) {
    low = l;
    high = hi;
  }
  Grow(low, high, n, canJoin);
  // The path child alone is no range. A range over all rows is accepted here, unlike in the role
  // path, column and story selectors.
  if (low == h && high == h)
    return false;
  return Answer(t, low, high, AFirst, ALast);
}

bool SelectRolePathGroupRange(const THtmlNode *AContainer, const THtmlResolvedStyle &AParentStyle,
                              const THtmlNode *AAnchor, const TPrimaryContentContext &ACtx, int &AFirst, int &ALast)
{
  AFirst = ALast = -1;
  TGroupSetUp g;
  if (!SetUpGroup(AContainer, AParentStyle, AAnchor, ACtx, g))
    return false;
  const THtmlResolvedStyle &style = *g.Style;
  const THtmlNode *branch = g.Branch;
  const TContainerLayoutKind kind = g.Kind;
  std::vector<TSibling> &t = g.Table;
  const int n = g.Count, h = g.Anchor;
  const THtmlResolvedStyle &branchStyle = *t[size_t(h)].Style;
  for (TSibling &s : t) {
    // Siblings are compared with the anchor itself, not with a matching part of its branch as in
    // the column and story selectors.
    const THtmlNode *target = MatchOr(s.Node, style, AAnchor, ACtx);
    s.Role = RolePathSimilarity(AAnchor, target, ACtx);
    s.Layout = LayoutSimilarity(AAnchor, target, ACtx);
    s.Strong = StrongSiblingAffinity(AAnchor, target, ACtx);
    s.Col = ColumnPairSimilarity(branch, branchStyle, s.Node, kind, *s.Style);
    // Only layout and column scores flow into Score; Role and Strong are left out of it and tested
    // on their own below.
    s.Score += Capped(s.Layout, 0.46, 200, 0.34, 180) + Capped(s.Col, 0.62, 220, 0.48, 220);
  }
  const TSibling &b = t[size_t(h)];
  const double tScore = std::max(0.12 * b.Score, 35.0), tRole = std::max(0.42 * b.Role, 160.0),
               tLayout = std::max(0.38 * b.Layout, 120.0), tCol = std::max(0.44 * b.Col, 135.0),
               tStrong = std::max(0.32 * b.Strong, 120.0);
  int low = h, high = h;
  int l = h, hi = h;
  if (ExpandAt(t, h, kind, l, hi)) {
    low = l;
    high = hi;
  }
  // One ground is enough. Role, layout and column matches also need a score above a floor; a
  // strong affinity counts whatever the score.
  Grow(low, high, n, [&](int i) {
    const TSibling &s = t[size_t(i)];
    return (s.Role >= tRole && s.Score > -260) || (s.Layout >= tLayout && s.Score > -240) ||
           (s.Col >= tCol && s.Score > -240) || s.Strong >= tStrong || s.Score >= tScore;
  });
  if ((low == h && high == h) || (low == 0 && high == n - 1))
    return false;
  return Answer(t, low, high, AFirst, ALast);
}

bool SelectColumnGroupRange(const THtmlNode *AContainer, const THtmlResolvedStyle &AParentStyle,
                            const THtmlNode *AAnchor, const TPrimaryContentContext &ACtx, int &AFirst, int &ALast)
{
  AFirst = ALast = -1;
  TGroupSetUp g;
  if (!SetUpGroup(AContainer, AParentStyle, AAnchor, ACtx, g))
    return false;
  const THtmlResolvedStyle &style = *g.Style;
  const THtmlNode *branch = g.Branch;
  const TContainerLayoutKind kind = g.Kind;
  std::vector<TSibling> &t = g.Table;
  const int n = g.Count, h = g.Anchor;
  const THtmlResolvedStyle &branchStyle = *t[size_t(h)].Style;
  // Stands for the anchor in the comparisons: the part of the branch that resembles it best, found
  // in the same way as each sibling's target, so like is compared with like.
  const THtmlNode *match = MatchOr(branch, style, AAnchor, ACtx);
  for (TSibling &s : t) {
    const THtmlNode *target = MatchOr(s.Node, style, match, ACtx);
    s.Rel = BlockRelatedness(match, target, ACtx);
    s.Col = ColumnPairSimilarity(branch, branchStyle, s.Node, kind, *s.Style);
    s.Score += Capped(s.Rel, 0.12, 160, 0.08, 140) + Capped(s.Col, 0.55, 180, 0.42, 180);
  }
  int low = h, high = h;
  // Here the column expansion alone decides. The pair scores matter only through Score and Col,
  // which ExpandAt passes on; a branch that no neighbour joins gives no range.
  if (!ExpandAt(t, h, kind, low, high) || (low == 0 && high == n - 1))
    return false;
  return Answer(t, low, high, AFirst, ALast);
}

// Statistics and role come from ATarget, the words from both nodes, so a class on the wrapper
// counts too. The tests run in order and the first hit wins; an empty text means that the block is
// no part of a story.
QString ClassifyStoryBlock(const THtmlNode *ANode, const THtmlNode *ATarget, const TPrimaryContentContext &ACtx)
{
  if (!IsContentElement(ANode) || !IsContentElement(ATarget))
    return QString();
  const TContentStats s = ComputeContentStats(ATarget, ACtx);
  const TBlockRole role = ClassifyBlockRole(ATarget, s);
  const QString w = NodeDescriptorText(ANode) + u' ' + NodeDescriptorText(ATarget);
  const int nonLink = NonLinkChars(s);
  // Tested first, so that a pager with some text of its own is not labelled by its role. It needs
  // a heading or more than 7 characters outside links; a block that breaks a limit is not refused
  // but goes on to the later tests.
  if (ContainsAnyWord(w, TContentWords::Pagination) && (s.Headings > 0 || nonLink > FlowMinNonLink) &&
      s.Links <= FlowMaxLinks && LinkDensity(s) <= FlowMaxDensity)
    return QStringLiteral("story-flow");
  if (role == TBlockRole::Meta)
    return QStringLiteral("meta");
  if (ContainsAnyWord(w, TContentWords::Card))
    return QStringLiteral("story-card");
  if (FastMatchText(ContentTagOf(ANode), {u"article", u"li"}) && (s.Headings > 0 || s.Paragraphs > 0) &&
      nonLink >= CardMinNonLink)
    return QStringLiteral("story-card");
  // Returns in either case: a heading or media block without story words and with fewer than 40
  // characters outside links stays unlabelled.
  if (role == TBlockRole::Heading || role == TBlockRole::Media)
    return ContainsAnyWord(w, TContentWords::StoryMain) || nonLink >= AuxMinNonLink ? QStringLiteral("story-aux")
                                                                                      : QString();
  if (role == TBlockRole::Hero || role == TBlockRole::Lead || role == TBlockRole::Body)
    return QStringLiteral("story-main");
  return ContainsAnyWord(w, TContentWords::StoryMain) ? QStringLiteral("story-main") : QString();
}

// An empty label fits nothing, not even another empty one. Different story labels fit each other,
// while meta fits only meta.
bool AreStoryLabelsCompatible(const QString &A, const QString &B)
{
  if (A.isEmpty() || B.isEmpty())
    return false;
  if (SameTextAscii(A, B))
    return true;
  const auto story = [](const QString &AL) {
    return FastMatchText(AL, {u"story-main", u"story-card", u"story-flow", u"story-aux", u"story-group"});
  };
  return story(A) && story(B);
}

bool SelectStoryGroupRange(const THtmlNode *AContainer, const THtmlResolvedStyle &AParentStyle,
                           const THtmlNode *AAnchor, const TPrimaryContentContext &ACtx, int &AFirst, int &ALast)
{
  AFirst = ALast = -1;
  const THtmlSharedResolvedStyle held = ContainerStyle(AContainer, AParentStyle, ACtx);
  if (!held)
    return false;
  const THtmlResolvedStyle &style = *held;
  const TContainerLayoutKind kind = ClassifyContainerLayout(AContainer, style, ACtx);
  if (!IsStackedLayout(kind))
    return false;
  const THtmlNode *branch = ChildContaining(AContainer, AAnchor);
  if (!branch)
    return false;
  std::vector<TSibling> t = SiblingTable(AContainer, style, kind, ACtx);
  const int n = int(t.size());
  const int h = PositionOf(t, branch);
  if (n < 2 || h < 0)
    return false;
  const THtmlNode *match = MatchOr(branch, style, AAnchor, ACtx);
  const QString anchorLabel = ClassifyStoryBlock(branch, match, ACtx);
  // Without a story label on the anchor's branch there is nothing for the neighbours to be
  // compatible with.
  if (anchorLabel.isEmpty() || anchorLabel == u"meta")
    return false;
  const THtmlResolvedStyle &branchStyle = *t[size_t(h)].Style;
  for (TSibling &s : t) {
    s.Target = MatchOr(s.Node, style, match, ACtx);
    s.Words = NodeDescriptorText(s.Node);
    // The target is often the sibling itself; its words are then taken once.
    if (s.Target != s.Node)
      s.Words += u' ' + NodeDescriptorText(s.Target);
    s.Label = ClassifyStoryBlock(s.Node, s.Target, ACtx);
    s.Role = RolePathSimilarity(match, s.Target, ACtx);
    s.Strong = StrongSiblingAffinity(match, s.Target, ACtx);
    s.Col = ColumnPairSimilarity(branch, branchStyle, s.Node, kind, *s.Style);
  }
  const TSibling &b = t[size_t(h)];
  // tScore may be negative but not below -80: an anchor score of 500 gives 30, one of -2000 would
  // give -120 and is raised to -80.
  const double tRole = std::max(0.34 * b.Role, 170.0), tStrong = std::max(0.28 * b.Strong, 120.0),
               tCol = std::max(0.34 * b.Col, 120.0), tScore = std::max(0.06 * b.Score, -80.0);
  const auto canJoin = [&](int APos) {
    if (APos < 0 || APos >= n)
      return false;
    const TSibling &s = t[size_t(APos)];
    if (!AreStoryLabelsCompatible(anchorLabel, s.Label))
      return false;
    const bool flow = s.Label == u"story-flow";
    if (s.Score <= (flow ? -360 : -280))
      return false;
    // Flow blocks hold little text and match weakly, so they get lower bars. With tRole 170 and
    // tStrong 120, one with pagination words needs 81.6 and 52.8; without such words it needs
    // 105.4, 67.2 and, with tCol 120, a column score of 55.2.
    if (flow && ContainsAnyWord(s.Words, TContentWords::Pagination) && s.Role >= 0.48 * tRole && s.Strong >= 0.44 * tStrong)
      return true;
    if (flow && s.Role >= 0.62 * tRole && s.Strong >= 0.56 * tStrong && s.Col >= 0.46 * tCol)
      return true;
    if (s.Role >= tRole || s.Strong >= tStrong)
      return true;
    if (s.Col >= tCol)
      return s.Score >= tScore;
    return false;
  };
  // Tells whether a row that did not join may be stepped over to reach one that does. It has to be
  // small or light in links, such as a short heading or a pager, so that a long foreign block ends
  // the group.
  const auto isBridge = [&](int APos) {
    if (APos < 0 || APos >= n)
      return false;
    const TSibling &s = t[size_t(APos)];
    if (s.Score <= -320)
      return false;
    const TContentStats st = ComputeContentStats(s.Target, ACtx);
    const int nonLink = NonLinkChars(st);
    const double density = LinkDensity(st);
    if (s.Label == u"story-aux" && density <= 0.7 && nonLink <= 360 && (st.Headings > 0 || nonLink >= 20))
      return true;
    if (s.Label == u"story-flow" && density <= 0.84 && st.Links < 28 && s.Role >= 0.52 * tRole &&
        s.Strong >= 0.5 * tStrong && s.Col >= 0.38 * tCol && (nonLink > 11 || st.Headings > 0))
      return true;
    if (s.Label == u"story-flow" && ContainsAnyWord(s.Words, TContentWords::Pagination) && density <= 0.94 &&
        st.Links < 24 && s.Role >= 0.46 * tRole && s.Strong >= 0.42 * tStrong && (nonLink > 3 || st.Headings > 0))
      return true;
    if (ContainsAnyWord(s.Words, TContentWords::Bridge) && density <= 0.74 && st.Links < 14 && nonLink <= 420 &&
        (nonLink > 11 || st.Headings > 0))
      return true;
    if (st.Headings > 0 && density <= 0.68 && nonLink <= 220)
      return true;
    return s.Strong >= 0.7 * tStrong && s.Role >= 0.55 * tRole && density <= 0.66 && st.Links < 10;
  };
  int low = h, high = h;
  Grow(low, high, n, canJoin);
  // Steps over one bridge at a time, and only if the row behind it joins, so a range never ends on
  // a bridge. From row 4, with row 3 a bridge and row 2 joining, low becomes 2. The bound low > 1
  // keeps low - 2 at a valid row.
  while (low > 1 && isBridge(low - 1) && canJoin(low - 2))
    low -= 2;
  while (high < n - 2 && isBridge(high + 1) && canJoin(high + 2))
    high += 2;
  // Rows behind a crossed bridge may now be next to the edge, so plain growth runs once more; no
  // further bridge is crossed after it.
  Grow(low, high, n, canJoin);
  if ((low == h && high == h) || (low == 0 && high == n - 1))
    return false;
  return Answer(t, low, high, AFirst, ALast);
}

} // namespace kivHtml
