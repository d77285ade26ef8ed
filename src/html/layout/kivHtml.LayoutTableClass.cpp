#include "html/layout/kivHtml.LayoutTableClass.h"

#include <algorithm>
#include <string>
#include <vector>

#include "html/dom/kivHtml.Dom.h"
#include "html/dom/kivHtml.RegEx.h"
#include "html/dom/kivHtml.TextUtils.h"
#include "html/layout/kivHtml.LayoutInlineBlock.h"
#include "html/layout/kivHtml.LayoutProbes.h"
#include "html/layout/kivHtml.LayoutRecords.h"
#include "html/layout/kivHtml.LayoutTemplateWords.h"
#include "html/layout/kivHtml.LayoutText.h"

namespace kivHtml {

namespace {

bool TableClassIsElement(const THtmlNode *ANode) { return ANode && ANode->Kind == THtmlNodeKind::hnElement; }

bool TableClassTagIn(const THtmlNode *ANode, std::initializer_list<QStringView> ATags)
{
  return TableClassIsElement(ANode) && FastMatchText(ANode->TagName, ATags);
}

// colspan or rowspan read as an integer; 1 when absent or not a number.
int TableClassSpan(const THtmlNode *ACell, QStringView AName)
{
  int32_t v = 1;
  if (!TryParseHtmlInteger(ACell->Attr(AName), v))
    v = 1;
  return v;
}

bool TableClassHasSpan(const THtmlNode *ACell, int AFrom)
{
  return TableClassSpan(ACell, u"colspan") >= AFrom || TableClassSpan(ACell, u"rowspan") >= AFrom;
}

QString TableClassStyle(const THtmlNode *AElement) { return AsciiLower(TrimAscii(AElement->Attr(u"style"))); }

// Preorder over ANode and everything below it; AVisit returns false to end the walk.
template <typename F> void TableClassPreorder(const THtmlNode *ANode, F &&AVisit)
{
  if (!ANode)
    return;
  std::vector<const THtmlNode *> stack{ANode};
  while (!stack.empty()) {
    const THtmlNode *n = stack.back();
    stack.pop_back();
    if (!AVisit(n))
      return;
    for (int i = n->Children.Count() - 1; i >= 0; --i)
      stack.push_back(n->Children[i]);
  }
}

} // namespace

bool ContainsAnyFragment(QStringView ALowerText, const QStringList &AFragments)
{
  // One pass over the text instead of one search per fragment: the section and template probes
  // ask word lists of a dozen or more fragments about every block's text sample. Positions whose
  // character starts no fragment are skipped by a mask of the ASCII first characters; fragments
  // that start outside ASCII are searched as before.
  uint64_t mask[2] = {0, 0};
  bool any = false;
  for (const QString &f : AFragments) {
    if (f.isEmpty())
      continue;
    const char16_t c = f.front().unicode();
    if (c >= 128) {
      if (ALowerText.contains(f))
        return true;
      continue;
    }
    mask[c >> 6] |= uint64_t(1) << (c & 63);
    any = true;
  }
  if (!any)
    return false;
  const QChar *text = ALowerText.constData();
  const qsizetype n = ALowerText.size();
  for (qsizetype i = 0; i < n; ++i) {
    const char16_t c = text[i].unicode();
    if (c >= 128 || !(mask[c >> 6] & (uint64_t(1) << (c & 63))))
      continue;
    const QStringView rest(text + i, n - i);
    for (const QString &f : AFragments)
      if (!f.isEmpty() && f.front().unicode() == c && rest.startsWith(f))
        return true;
  }
  return false;
}

THtmlFragmentIndex::THtmlFragmentIndex(std::initializer_list<QStringList> ALists)
{
  uint32_t list = 0;
  for (const QStringList &fragments : ALists) {
    for (const QString &f : fragments) {
      if (f.isEmpty())
        continue;
      (f.front().unicode() < 128 ? FAscii : FOther).push_back(TFragment{f, list});
    }
    ++list;
  }
  std::stable_sort(FAscii.begin(), FAscii.end(),
                   [](const TFragment &A, const TFragment &B) { return A.Text.front() < B.Text.front(); });
  size_t at = 0;
  for (char16_t c = 0; c < 128; ++c) {
    FStart[c] = uint32_t(at);
    while (at < FAscii.size() && FAscii[at].Text.front().unicode() == c)
      ++at;
  }
  FStart[128] = uint32_t(at);
}

uint32_t THtmlFragmentIndex::Find(QStringView ALowerText, uint32_t AEnough) const
{
  uint32_t found = 0;
  for (const TFragment &f : FOther)
    if (!(found & (1u << f.List)) && ALowerText.contains(f.Text)) {
      found |= 1u << f.List;
      if (found & AEnough)
        return found;
    }
  const char16_t *text = ALowerText.utf16();
  const qsizetype n = ALowerText.size();
  for (qsizetype i = 0; i < n; ++i) {
    const char16_t c = text[i];
    if (c >= 128)
      continue;
    for (uint32_t k = FStart[c]; k < FStart[c + 1]; ++k) {
      const TFragment &f = FAscii[k];
      if ((found & (1u << f.List)) || f.Text.size() > n - i ||
          std::char_traits<char16_t>::compare(text + i + 1, reinterpret_cast<const char16_t *>(f.Text.constData()) + 1,
                                              size_t(f.Text.size() - 1)) != 0)
        continue;
      found |= 1u << f.List;
      if (found & AEnough)
        return found;
    }
  }
  return found;
}

bool IsTableSectionTag(QStringView ATag) { return FastMatchText(ATag, {u"tbody", u"thead", u"tfoot"}); }

bool FindSingleTableRow(const THtmlNode *AElement, const THtmlNode *&ARow)
{
  ARow = nullptr;
  if (!AElement)
    return false;
  // One frame per element being searched: the element, the next child and the row taken so far.
  struct TFrame {
    const THtmlNode *Node;
    int Next = 0;
    const THtmlNode *Row = nullptr;
  };
  std::vector<TFrame> stack{{AElement}};
  while (!stack.empty()) {
    TFrame &f = stack.back();
    if (f.Next < f.Node->Children.Count()) {
      const THtmlNode *c = f.Node->Children[f.Next++];
      if (!TableClassIsElement(c))
        continue;
      if (SameTextAscii(c->TagName, u"tr")) {
        if (f.Row)
          return false;
        f.Row = c;
      } else if (IsTableSectionTag(c->TagName)) {
        stack.push_back({c}); // f is not used past this point
      }
      continue;
    }
    const THtmlNode *row = f.Row;
    stack.pop_back();
    if (!row)
      return false; // a section (or the element) without exactly one row fails the whole search
    if (stack.empty()) {
      ARow = row;
      return true;
    }
    if (stack.back().Row)
      return false;
    stack.back().Row = row;
  }
  return false;
}

bool FindSingleTableCell(const THtmlNode *ATable, const THtmlNode *&ACell)
{
  ACell = nullptr;
  const THtmlNode *row = nullptr;
  if (!TableClassTagIn(ATable, {u"table"}) || !FindSingleTableRow(ATable, row))
    return false;
  const THtmlNode *cell = nullptr;
  for (const THtmlNode *c : row->Children) {
    if (IsNonBlankHtmlText(c))
      return false;
    if (!TableClassIsElement(c))
      continue;
    if (TableClassTagIn(c, {u"td", u"th"})) {
      if (cell || TableClassHasSpan(c, 2))
        return false;
      cell = c;
    } else if (!TableClassTagIn(c, {u"script", u"style"}) && HasNonBlankTextChild(c)) {
      return false;
    }
  }
  ACell = cell;
  return cell != nullptr;
}

bool HasBuilderBlockClass(const THtmlNode *ATable)
{
  if (!TableClassTagIn(ATable, {u"table"}))
    return false;
  if (ContainsAnyFragment(AsciiLower(TrimAscii(ATable->Attr(u"class"))), BuilderBlockClassFragments()))
    return true;
  return AsciiLower(TrimAscii(ATable->Attr(u"id"))).contains(BuilderBlockIdFragment());
}

bool IsStructuralLayoutTable(const THtmlNode *ATable)
{
  if (!TableClassTagIn(ATable, {u"table"}))
    return false;
  bool attrHint = false;
  for (QStringView a : {u"align", u"width", u"cellpadding", u"cellspacing", u"bgcolor", u"border"})
    attrHint = attrHint || !ATable->Attr(a).isEmpty();
  bool looseText = false, hasImage = false, hasLink = false, builderClass = false, styleHint = false,
       blockContent = false, hasHeader = false, hasSpan = false, nestedTable = false;
  int rows = 0, maxCells = 0;
  std::vector<std::pair<const THtmlNode *, bool>> stack{{ATable, false}};
  auto pushChildren = [&](const THtmlNode *ANode, bool AInCell) {
    for (int i = ANode->Children.Count() - 1; i >= 0; --i)
      stack.emplace_back(ANode->Children[i], AInCell);
  };
  while (!stack.empty()) {
    const auto [n, inCell] = stack.back();
    stack.pop_back();
    if (n->Kind == THtmlNodeKind::hnText) {
      if (!inCell && IsNonBlankHtmlText(n))
        looseText = true;
      continue;
    }
    if (n->Kind != THtmlNodeKind::hnElement) {
      pushChildren(n, inCell);
      continue;
    }
    const QString &tag = n->TagName;
    if (n != ATable && SameTextAscii(tag, u"table")) {
      nestedTable = true;
      if (ContainsAnyFragment(TableClassStyle(n), LayoutTableStyleHints()))
        styleHint = true;
      continue;
    }
    if (SameTextAscii(tag, u"img"))
      hasImage = true;
    else if (SameTextAscii(tag, u"a"))
      hasLink = true;
    if (FastMatchText(tag, {u"td", u"div"}) &&
        ContainsAnyFragment(AsciiLower(TrimAscii(n->Attr(u"class"))), BuilderCellClassFragments()))
      builderClass = true;
    if (n == ATable && ContainsAnyFragment(TableClassStyle(n), LayoutTableStyleHints()))
      styleHint = true;
    if (FastMatchText(tag, {u"div", u"p", u"ul", u"ol", u"li", u"button"}))
      blockContent = true;
    else if (SameTextAscii(tag, u"th"))
      hasHeader = true;
    if (SameTextAscii(tag, u"tr")) {
      int cells = 0;
      for (const THtmlNode *c : n->Children) {
        if (TableClassTagIn(c, {u"td", u"th"})) {
          ++cells;
          if (TableClassHasSpan(c, 2))
            hasSpan = true;
        } else if (IsNonBlankHtmlText(c)) {
          looseText = true;
        }
      }
      if (cells > 0) {
        ++rows;
        maxCells = std::max(maxCells, cells);
      }
    }
    pushChildren(n, inCell || FastMatchText(tag, {u"td", u"th"}));
  }
  if (hasHeader || looseText)
    return false;
  if (hasSpan && !(builderClass || styleHint || attrHint || nestedTable || hasImage || hasLink))
    return false;
  if (rows == 0 || maxCells == 0)
    return false;
  const bool zeroAttributes = TrimAscii(ATable->Attr(u"border")) == QLatin1String("0") &&
                              (ATable->Attr(u"cellspacing") == QLatin1String("0") ||
                               ATable->Attr(u"cellpadding") == QLatin1String("0"));
  const int columnLimit = (builderClass || styleHint || (zeroAttributes && rows <= 2)) ? 8 : 4;
  if (maxCells > columnLimit)
    return false;
  const bool strong = nestedTable || hasImage || hasLink || attrHint || builderClass || styleHint;
  int rowLimit = 8;
  if (strong && (builderClass || styleHint))
    rowLimit = maxCells <= 2 ? 24 : maxCells <= 4 ? 18 : maxCells <= 6 ? 14 : maxCells <= 8 ? 10 : 8;
  else if (strong)
    rowLimit = 16;
  if (rows > rowLimit)
    return false;
  return nestedTable || hasImage || hasLink || builderClass || styleHint || blockContent || attrHint || rows <= 4;
}

bool IsLayoutTable(const THtmlNode *AElement, THtmlLayoutBuildState *AState)
{
  if (!TableClassIsElement(AElement))
    return false;
  if (AState) {
    THtmlLayoutNodeMemo &memo = AState->ProbeNodes;
    const int32_t at = memo.Number(AElement);
    if (!memo.Known(THtmlProbeFlag::LayoutTable, at))
      memo.Set(THtmlProbeFlag::LayoutTable, at, IsLayoutTable(AElement));
    return memo.Answer(THtmlProbeFlag::LayoutTable, at);
  }
  if (FastMatchText(TrimAscii(AElement->Attr(u"role")), {u"presentation", u"none"}))
    return true;
  return HasBuilderBlockClass(AElement) || IsStructuralLayoutTable(AElement);
}

namespace {

// Rows with cells, the most cells of one row and whether a cell spans: what the single-column
// walk looks at, summed over a subtree.
struct TTableClassColumns {
  int Rows = 0, MaxCells = 0;
  bool Span = false;
  TTableClassColumns &operator+=(const TTableClassColumns &A)
  {
    Rows += A.Rows;
    MaxCells = std::max(MaxCells, A.MaxCells);
    Span = Span || A.Span;
    return *this;
  }
};

void TableClassColumnsOwn(const THtmlNode *N, TTableClassColumns &AAll)
{
  if (!TableClassTagIn(N, {u"tr"}))
    return;
  int cells = 0;
  for (const THtmlNode *c : N->Children)
    if (TableClassTagIn(c, {u"td", u"th"})) {
      ++cells;
      if (TableClassHasSpan(c, 2))
        AAll.Span = true;
    }
  if (cells > 0) {
    ++AAll.Rows;
    AAll.MaxCells = std::max(AAll.MaxCells, cells);
  }
}

} // namespace

bool IsSingleColumnTable(const THtmlNode *ATable, THtmlLayoutBuildState *AState)
{
  if (!TableClassTagIn(ATable, {u"table"}))
    return false;
  if (AState) {
    THtmlLayoutNodeMemo &memo = AState->ProbeNodes;
    const int32_t at = memo.Number(ATable);
    if (memo.Known(THtmlProbeFlag::SingleColumnTable, at))
      return memo.Answer(THtmlProbeFlag::SingleColumnTable, at);
    // The early stops of the walk below do not change its answer, so sums over subtrees give it:
    // one pass answers for every table of the subtree. Only rows and tables are visited.
    const THtmlLayoutNodeIndex &index = memo.Index;
    const uint32_t rowTag = index.FindTag(u"tr"), tableTag = index.FindTag(u"table");
    HtmlLayoutRangePostOrder<TTableClassColumns>(
        index, at,
        [&](int32_t I, const THtmlNode *N, TTableClassColumns &AAll) {
          if (index.Tag(I) == rowTag)
            TableClassColumnsOwn(N, AAll);
        },
        [&](int32_t I, const THtmlNode *N, const TTableClassColumns &, TTableClassColumns &AAll) {
          if (index.Tag(I) != tableTag)
            return;
          // The table's own rows are below it, so the aggregate with its own share is the walk's.
          TTableClassColumns self = AAll;
          TableClassColumnsOwn(N, self);
          memo.Set(THtmlProbeFlag::SingleColumnTable, I, !self.Span && self.Rows >= 1 && self.MaxCells == 1);
        });
    return memo.Answer(THtmlProbeFlag::SingleColumnTable, at);
  }
  int rows = 0, largest = 0;
  TableClassPreorder(ATable, [&](const THtmlNode *n) {
    if (!TableClassTagIn(n, {u"tr"}))
      return true;
    int cells = 0;
    for (const THtmlNode *c : n->Children) {
      if (!TableClassTagIn(c, {u"td", u"th"}))
        continue;
      if (TableClassHasSpan(c, 2)) {
        largest = 2;
        return false;
      }
      ++cells;
    }
    if (cells > 0) {
      ++rows;
      largest = std::max(largest, cells);
    }
    return largest <= 1;
  });
  return rows >= 1 && largest == 1;
}

int CountStyledRowsAndCells(const THtmlNode *ANode)
{
  int count = 0;
  TableClassPreorder(ANode, [&](const THtmlNode *n) {
    if (TableClassTagIn(n, {u"tr", u"td", u"th"}) && IsStyledRowOrCell(n))
      ++count;
    return count <= 1;
  });
  return count;
}

bool IsArticleTable(const THtmlNode *ATable, THtmlLayoutBuildState *AState)
{
  if (!IsSingleColumnTable(ATable, AState))
    return false;
  const float width = ParseHtmlPxLength(ATable->Attr(u"width"), 0);
  const QString style = TableClassStyle(ATable);
  const bool coloured = !ATable->Attr(u"background").isEmpty() || !ATable->Attr(u"bgcolor").isEmpty() ||
                        style.contains(QLatin1String("background-color")) || style.contains(QLatin1String("background:"));
  // The align value as stored, without trimming.
  const bool centred = SameTextAscii(ATable->Attributes.Value(u"align"), u"center") ||
                       ContainsAnyFragment(style, {QStringLiteral("margin-left:auto"), QStringLiteral("margin-left: auto"),
                                                   QStringLiteral("margin-right:auto"), QStringLiteral("margin-right: auto")});
  return CountDescendantTag(ATable, u"tr", 20, AState) >= 5 && CountDescendantTag(ATable, u"table", 4, AState) <= 2 &&
         CountDescendantTag(ATable, u"img", 8, AState) <= 4 && CountDescendantTag(ATable, u"p", 20, AState) > 2 &&
         NodeTextLength(ATable, AState) > 159 && CountStyledRowsAndCells(ATable) > 1 && coloured &&
         ((width >= 320 && width <= 720) || centred);
}

bool IsSoleContentChain(const THtmlNode *ATable)
{
  if (!TableClassTagIn(ATable, {u"table"}))
    return false;
  int passed = 0;
  for (const THtmlNode *n = ATable->Parent; n; n = n->Parent) {
    if (!TableClassIsElement(n))
      continue;
    if (TableClassTagIn(n, {u"body", u"html"}))
      return true;
    const bool passes = TableClassTagIn(n, {u"center"}) ||
                        (TableClassTagIn(n, {u"div", u"section", u"article", u"font"}) && CountContentChildren(n) == 1);
    // At most four wrappers: body must be at most the fifth element above the table.
    if (!passes || ++passed > 4)
      return false;
  }
  return false;
}

namespace {

struct TTableClassAny {
  bool Any = false;
  TTableClassAny &operator+=(const TTableClassAny &A)
  {
    Any = Any || A.Any;
    return *this;
  }
};

bool TableClassColumnBuilderOwn(const THtmlNode *N)
{
  return TableClassIsElement(N) && ContainsAnyFragment(HtmlClassIdText(N), ColumnBuilderClassFragments());
}

} // namespace

bool HasColumnBuilderClass(const THtmlNode *AElement, THtmlLayoutBuildState *AState)
{
  if (!TableClassIsElement(AElement))
    return false;
  if (AState) {
    THtmlLayoutNodeMemo &memo = AState->ProbeNodes;
    const int32_t at = memo.Number(AElement);
    if (memo.Known(THtmlProbeFlag::ColumnBuilderClass, at))
      return memo.Answer(THtmlProbeFlag::ColumnBuilderClass, at);
    // Only elements are tried, and a text child has no children: "the element or one below it".
    // The node's own share goes into the aggregate here, with its kept class id text.
    HtmlLayoutRangePostOrder<TTableClassAny>(
        memo.Index, at, [](const THtmlNode *, TTableClassAny &) {},
        [&](int32_t I, const THtmlNode *N, const TTableClassAny &ABelow, TTableClassAny &AAll) {
          if (memo.Index.Tag(I) == 0)
            return;
          const bool has =
              ABelow.Any || ContainsAnyFragment(HtmlClassIdTextKept(N, I, *AState), ColumnBuilderClassFragments());
          AAll.Any = has;
          memo.Set(THtmlProbeFlag::ColumnBuilderClass, I, has);
        });
    return memo.Answer(THtmlProbeFlag::ColumnBuilderClass, at);
  }
  bool found = false;
  TableClassPreorder(AElement, [&](const THtmlNode *n) {
    if (found)
      return false;
    if (TableClassColumnBuilderOwn(n))
      found = true;
    return !found;
  });
  return found;
}

bool ExplicitRowHeight(const THtmlNode *AElement, float &AHeight)
{
  AHeight = 0;
  if (!TableClassIsElement(AElement))
    return false;
  const QString attr = AElement->Attr(u"height");
  if (!attr.isEmpty())
    AHeight = ParseHtmlPxLength(attr, 0);
  if (AHeight <= 0) {
    // The pattern needs the word: a style without it cannot match (most have none).
    const QString style = AElement->Attr(u"style");
    const TRegexMatch m = style.contains(QLatin1String("height"), Qt::CaseInsensitive)
                              ? RegExMatch(style, QStringLiteral("(?i)(?:^|;)\\s*height\\s*:\\s*([^;]+)"))
                              : TRegexMatch();
    AHeight = m.Success() ? ParseHtmlPxLength(m.Captured(1), 0) : 0;
  }
  return AHeight > 0;
}

bool IsStyledRowOrCell(const THtmlNode *AElement)
{
  if (!TableClassIsElement(AElement))
    return false;
  return !AElement->Attr(u"background").isEmpty() || !AElement->Attr(u"bgcolor").isEmpty() ||
         ContainsAnyFragment(TableClassStyle(AElement), StyledRowOrCellStyleFragments());
}

bool IsSeparatorRowOrCell(const THtmlNode *AElement)
{
  float height = 0;
  if (!TableClassTagIn(AElement, {u"tr", u"td", u"th"}) || !ExplicitRowHeight(AElement, height) || height > 4.5f)
    return false;
  return !AElement->Attr(u"bgcolor").isEmpty() ||
         ContainsAnyFragment(TableClassStyle(AElement), SeparatorStyleFragments());
}

namespace {

// The styled-rows walk stops at the first node where two styled rows, three styled cells or one
// separator have been seen, and answers whether three rows were counted by then. What a subtree
// does to the walk depends only on the styled rows (0..1) and cells (0..2) seen before it, so each
// subtree is summed up for those six entry states: whether the walk stops inside, the rows it
// counts there, and the counts it leaves with. That makes one pass answer for every table.
struct TTableClassRowWalk {
  bool Stops[6] = {};
  int Rows[6] = {};
  uint8_t StyledRows[6] = {}, StyledCells[6] = {};
};

// What a node adds to the walk: a row, a styled row or cell, a separator.
struct TTableClassRowFacts {
  bool Row = false, StyledRow = false, StyledCell = false, Separator = false;
  explicit TTableClassRowFacts(const THtmlNode *N)
  {
    const bool row = TableClassTagIn(N, {u"tr"});
    if (!row && !TableClassTagIn(N, {u"td", u"th"}))
      return;
    Row = row;
    const bool styled = IsStyledRowOrCell(N);
    StyledRow = row && styled;
    StyledCell = !row && styled;
    Separator = IsSeparatorRowOrCell(N);
  }
  // The node's own share in preorder: returns true when the walk stops at it.
  bool Step(int &ARows, int &AStyledRows, int &AStyledCells) const
  {
    ARows += Row;
    AStyledRows += StyledRow;
    AStyledCells += StyledCell;
    return AStyledRows > 1 || AStyledCells > 2 || Separator;
  }
};

bool TableClassRowStep(const THtmlNode *N, int &ARows, int &AStyledRows, int &AStyledCells)
{
  return TTableClassRowFacts(N).Step(ARows, AStyledRows, AStyledCells);
}

} // namespace

bool HasStyledRows(const THtmlNode *ATable, THtmlLayoutBuildState *AState)
{
  if (AState && ATable) {
    THtmlLayoutNodeMemo &memo = AState->ProbeNodes;
    const int32_t at = memo.Number(ATable);
    if (memo.Known(THtmlProbeFlag::StyledRows, at))
      return memo.Answer(THtmlProbeFlag::StyledRows, at);
    const THtmlLayoutNodeIndex &index = memo.Index;
    // A node's walk starts with its own step for each entry state; each finished child then
    // continues the entry states that have not stopped. The numbers of the subtree are taken from
    // the last to the first, so a node's children are the finished walks on top of a small stack,
    // first child on top (no frame per open node: a deep chain keeps one walk there).
    // Only rows and cells have facts: other nodes are not visited.
    const uint32_t rowTag = index.FindTag(u"tr"), cellTag = index.FindTag(u"td"), headTag = index.FindTag(u"th");
    auto open = [&](int32_t I) {
      TTableClassRowWalk w;
      const uint32_t tag = index.Tag(I);
      const bool visit = tag == rowTag || tag == cellTag || tag == headTag;
      const TTableClassRowFacts facts(visit ? index.Node(I) : nullptr);
      for (int k = 0; k < 6; ++k) {
        int rows = 0, sr = k / 3, sc = k % 3;
        w.Stops[k] = facts.Step(rows, sr, sc);
        w.Rows[k] = rows;
        w.StyledRows[k] = uint8_t(std::min(sr, 2));
        w.StyledCells[k] = uint8_t(std::min(sc, 3));
      }
      return w;
    };
    struct TDone {
      int32_t Parent;
      TTableClassRowWalk Walk;
    };
    std::vector<TDone> done;
    for (int32_t j = index.End(at) - 1; j >= at; --j) {
      TTableClassRowWalk p = open(j);
      while (!done.empty() && done.back().Parent == j) {
        const TTableClassRowWalk &c = done.back().Walk;
        for (int k = 0; k < 6; ++k) {
          if (p.Stops[k])
            continue;
          const int entry = p.StyledRows[k] * 3 + p.StyledCells[k];
          p.Rows[k] += c.Rows[entry];
          p.Stops[k] = c.Stops[entry];
          p.StyledRows[k] = c.StyledRows[entry];
          p.StyledCells[k] = c.StyledCells[entry];
        }
        done.pop_back();
      }
      // The walk from a node starts with no counts: entry state 0.
      // Every node's answer is kept, not only the tables': the promotion gate asks it of the
      // wrappers at every level of a template.
      memo.Set(THtmlProbeFlag::StyledRows, j, p.Stops[0] && p.Rows[0] >= 3);
      if (j > at)
        done.push_back(TDone{index.Parent(j), p});
    }
    return memo.Answer(THtmlProbeFlag::StyledRows, at);
  }
  int rows = 0, styledRows = 0, styledCells = 0;
  bool stopped = false;
  TableClassPreorder(ATable, [&](const THtmlNode *n) {
    stopped = TableClassRowStep(n, rows, styledRows, styledCells);
    return !stopped;
  });
  // Without a stop no count reached its mark, so the table is not styled.
  return stopped && rows >= 3;
}

} // namespace kivHtml
