/*
 * Turns the styles and attributes around a table into one set of width limits, alignment and auto
 * margins, and answers small questions about rows, cells and floats. ResolveTableBoxHints is the
 * memoized entry to ResolveTableBoxHintsUncached, and InstallTableBoxHints hooks it into the
 * layout state as a callback. The resolver narrows its hints step by step, from the table chain to
 * the single cell, the inner wrapper, the outer wrappers and the enclosing cell, and later steps
 * read what earlier ones set, so their order matters. Zero means an unset width and mtaAuto an
 * unset alignment throughout.
 */
#include "html/layout/kivHtml.LayoutTableBoxes.h"

#include <QString>
#include <QStringView>

#include <algorithm>
#include <cmath>
#include <vector>

#include "html/css/kivHtml.CssCascade.h"
#include "html/css/kivHtml.CssStylesheet.h"
#include "html/dom/kivHtml.Dom.h"
#include "html/dom/kivHtml.Log.h"
#include "html/dom/kivHtml.TextUtils.h"
#include "html/layout/kivHtml.LayoutCellTests.h"
#include "html/layout/kivHtml.LayoutSections.h"
#include "html/layout/kivHtml.LayoutTableClass.h"

namespace kivHtml {

namespace {

bool TableBoxesIsElement(const THtmlNode *ANode) { return ANode && ANode->Kind == THtmlNodeKind::hnElement; }

bool TableBoxesTagIn(const THtmlNode *ANode, std::initializer_list<QStringView> ATags)
{
  return TableBoxesIsElement(ANode) && FastMatchText(ANode->TagName, ATags);
}

// Lowercased and trimmed, so callers can compare with plain lowercase literals. ANode is
// dereferenced unchecked and must not be null.
QString TableBoxesAttr(const THtmlNode *ANode, QStringView AName) { return AsciiLower(TrimAscii(ANode->Attr(AName))); }

THtmlResolvedStyle TableBoxesResolve(const THtmlNode *ANode, const THtmlResolvedStyle &AParent, THtmlLayoutBuildState &AState)
{
  THtmlResolvedStyle s;
  ResolveHtmlNodeStyle(ANode, AParent, AState.Stylesheet, s);
  return s;
}

// Resolves against a freshly initialised style instead of the real parent's, so values computed
// for the ancestors do not reach the result.
THtmlResolvedStyle TableBoxesFromBase(const THtmlNode *ANode, THtmlLayoutBuildState &AState)
{
  THtmlResolvedStyle base;
  InitDefaultResolvedStyle(base);
  return TableBoxesResolve(ANode, base, AState);
}

// Min-combine: an unset output takes the value, a set one the smaller of both.
void TableBoxesMin(float &AOut, float AValue)
{
  // Zero and negative values never overwrite a limit: feeding 0, 600, 0 and 480 into an unset
  // output leaves 480.
  if (AValue <= 0)
    return;
  AOut = AOut <= 0 ? AValue : std::min(AOut, AValue);
}

void TableBoxesCentre(THtmlTableBoxHints &H)
{
  H.Alignment = THtmlTextAlign::mtaCenter;
  H.MarginLeftAuto = true;
  H.MarginRightAuto = true;
}

// Pushes the box right through the left margin alone; a right auto margin set earlier stays set.
void TableBoxesRight(THtmlTableBoxHints &H)
{
  H.Alignment = THtmlTextAlign::mtaRight;
  H.MarginLeftAuto = true;
}

bool TableBoxesIsWrapperTag(const THtmlNode *ANode)
{
  return TableBoxesTagIn(ANode, {u"div", u"center", u"main", u"article", u"section"});
}

} // namespace

// The search starts at ANode itself, so a table is its own enclosing table. ResolveTableBoxHints
// relies on that when it passes the table on in place of the node.
const THtmlNode *EnclosingTable(const THtmlNode *ANode)
{
  for (const THtmlNode *n = ANode; n; n = n->Parent)
    if (TableBoxesTagIn(n, {u"table"}))
      return n;
  return nullptr;
}

// Starts at the parent, so a table never returns itself. A row, section or cell finds its table,
// while content inside a cell meets the td or th first and gets null.
const THtmlNode *OwningTableOutsideCells(const THtmlNode *ANode)
{
  for (const THtmlNode *n = ANode ? ANode->Parent : nullptr; n; n = n->Parent) {
    if (!TableBoxesIsElement(n))
      continue;
    if (SameTextAscii(n->TagName, u"table"))
      return n;
    if (TableBoxesTagIn(n, {u"td", u"th"}))
      return nullptr;
  }
  return nullptr;
}

bool IsSingleCellTable(const THtmlNode *ATable, const THtmlNode *ACell)
{
  if (!TableBoxesIsElement(ATable))
    return false;
  int rows = 0, cells = 0;
  // Next is the index of the child to visit when the walk comes back to this node, which replaces
  // recursion.
  struct TFrame {
    const THtmlNode *Node;
    int Next;
  };
  std::vector<TFrame> stack{{ATable, 0}};
  while (!stack.empty() && rows <= 1 && cells <= 1) {
    TFrame &f = stack.back();
    if (f.Next >= f.Node->Children.Count()) {
      stack.pop_back();
      continue;
    }
    // Next is advanced before any push_back below, because a push may reallocate the stack and
    // leave f dangling.
    const THtmlNode *c = f.Node->Children[f.Next++];
    if (!TableBoxesIsElement(c) || SameTextAscii(c->TagName, u"table"))
      continue;
    if (SameTextAscii(c->TagName, u"tr")) {
      ++rows;
      stack.push_back({c, 0});
    } else if (TableBoxesTagIn(c, {u"td", u"th"})) {
      ++cells;
      if (cells > 1 || c != ACell)
        stack.pop_back();  // the rest of this level is not walked
    } else {
      stack.push_back({c, 0});
    }
  }
  return rows == 1 && cells == 1;
}

// Text and comments are ignored, so a child with loose text beside it still counts as single. Null
// comes back for no element child as well as for several.
const THtmlNode *SingleElementChild(const THtmlNode *ANode)
{
  if (!ANode)
    return nullptr;
  const THtmlNode *only = nullptr;
  for (const THtmlNode *c : ANode->Children) {
    if (!TableBoxesIsElement(c))
      continue;
    if (only)
      return nullptr;
    only = c;
  }
  return only;
}

bool ResolveTableBoxHintsUncached(const THtmlNode *ANode, const THtmlResolvedStyle &AContext, THtmlTableBoxHints &H,
                                  THtmlLayoutBuildState &AState)
{
  H = THtmlTableBoxHints();
  const THtmlNode *table = EnclosingTable(ANode);
  if (!table)
    return false;
  // The chain of tables, outermost first.
  std::vector<const THtmlNode *> chain;
  // A table accepted by this test is resolved alone, so the widths and alignment of the tables
  // around it do not enter the chain.
  if (IsCenteredButtonTable(table, &AState))
    chain.push_back(table);
  else
    for (const THtmlNode *n = table; n; n = n->Parent)
      if (TableBoxesTagIn(n, {u"table"}))
        chain.insert(chain.begin(), n);
  // Each table is resolved with the next outer table's style as its parent, the outermost with
  // AContext; rows and cells between them are skipped.
  THtmlResolvedStyle style = AContext;
  for (const THtmlNode *t : chain) {
    style = TableBoxesResolve(t, style, AState);
    const bool own = t == table;
    // The smallest value in the chain wins for now: 600 px outside and 200 px inside give 200.
    // Pixels and percentages are kept apart, so both can be set until the table's own style
    // settles it below.
    TableBoxesMin(H.WidthPx, style.WidthPx);
    TableBoxesMin(H.WidthPercent, style.WidthPercent);
    TableBoxesMin(H.MaxWidthPx, style.MaxWidthPx);
    TableBoxesMin(H.MaxWidthPercent, style.MaxWidthPercent);
    H.MarginLeftAuto = H.MarginLeftAuto || style.MarginLeftAuto;
    H.MarginRightAuto = H.MarginRightAuto || style.MarginRightAuto;
    const QString align = TableBoxesAttr(t, u"align");
    // Inner tables come later and so override the alignment of outer ones. Auto margins instead
    // accumulate, and only a left or right on the table itself clears those gathered so far.
    if (align == u"center") {
      TableBoxesCentre(H);
    } else if (align == u"right" || align == u"left") {
      H.Alignment = align == u"right" ? THtmlTextAlign::mtaRight : THtmlTextAlign::mtaLeft;
      if (own) {
        H.MarginLeftAuto = false;
        H.MarginRightAuto = false;
      }
    }
  }
  const THtmlResolvedStyle &tableStyle = style;  // the last of the chain is the table itself
  // Pixel or percent width: the table's own style decides.
  if (tableStyle.WidthPx > 0 && tableStyle.WidthPercent <= 0) {
    H.WidthPx = tableStyle.WidthPx;
    H.WidthPercent = 0;
  } else if (tableStyle.WidthPercent > 0 && H.WidthPx > 0) {
    TableBoxesMin(H.MaxWidthPx, H.WidthPx);
    H.WidthPx = 0;
  }
  // A table without a width of its own is as wide as its single cell of a pixel width, also where
  // an enclosing table states one: that width belongs to the enclosing table (a mail builder's
  // 200 px logo table inside a full-width column table is 200 px wide, not the column's 100 %).
  const bool ownWidth = tableStyle.WidthPx > 0 || tableStyle.WidthPercent > 0;
  if (!ownWidth && (H.WidthPx > 0 || H.WidthPercent > 0 || H.Alignment == THtmlTextAlign::mtaCenter)) {
    const THtmlNode *cell = nullptr;
    if (FindSingleTableCell(table, cell) && cell) {
      const THtmlResolvedStyle cs = TableBoxesResolve(cell, tableStyle, AState);
      if (cs.WidthPx > 0) {
        // With pixel widths from both an enclosing table and the cell the smaller is used, 150 and
        // 200 giving 150. The percentage must be cleared, or the width would not count as explicit
        // below.
        H.WidthPx = H.WidthPx > 0 ? std::min(H.WidthPx, cs.WidthPx) : cs.WidthPx;
        H.WidthPercent = 0;
      }
    }
  }
  // Fixed here for both wrapper walks: a table with a settled pixel width takes no limits from
  // wrappers, only their auto margins and alignment.
  const bool explicitWidth = H.WidthPx > 0 && H.WidthPercent <= 0;
  // A wrapper just inside the table (through its sections, row and cell).
  // Its limit holds for the cell's content box: the table is wider by the cell's padding and borders.
  const THtmlNode *inner = table;
  float cellChrome = 0;
  // Follows sole element children only; table, tbody, tr, td, div takes four steps, and eight
  // bounds the descent. The first node that is not table structure ends it, including null or a
  // nested table.
  for (int i = 0; i < 8; ++i) {
    inner = SingleElementChild(inner);
    if (TableBoxesTagIn(inner, {u"td", u"th"})) {
      const THtmlResolvedStyle cs = TableBoxesFromBase(inner, AState);
      // Negative values count as zero. Padding of 10 on each side and a border of 1 add 22, so a
      // wrapper limit of 600 px lets the table be 622 px wide.
      cellChrome += std::max(cs.PaddingLeft, 0.0f) + std::max(cs.PaddingRight, 0.0f) + 2.0f * std::max(cs.BorderWidth, 0.0f);
    }
    if (TableBoxesTagIn(inner, {u"tbody", u"thead", u"tfoot", u"tr", u"td", u"th"}))
      continue;
    if (TableBoxesIsWrapperTag(inner)) {
      const THtmlResolvedStyle ws = TableBoxesFromBase(inner, AState);
      if (!explicitWidth) {
        // The chrome is added only to a limit that exists; otherwise a wrapper without one would
        // cap the table at the bare 22 px of its cell. A chrome that is not finite is left out.
        TableBoxesMin(H.MaxWidthPx, ws.MaxWidthPx > 0 && std::isfinite(cellChrome) ? ws.MaxWidthPx + cellChrome : ws.MaxWidthPx);
        TableBoxesMin(H.MaxWidthPercent, ws.MaxWidthPercent);
      }
      H.MarginLeftAuto = H.MarginLeftAuto || ws.MarginLeftAuto;
      H.MarginRightAuto = H.MarginRightAuto || ws.MarginRightAuto;
    }
    break;
  }
  // Wrapper ancestors up to the body.
  for (const THtmlNode *n = table->Parent; n; n = n->Parent) {
    if (!TableBoxesIsElement(n))
      continue;
    if (TableBoxesTagIn(n, {u"body", u"html"}))
      break;
    if (!TableBoxesIsWrapperTag(n))
      continue;
    const THtmlResolvedStyle ws = TableBoxesFromBase(n, AState);
    if (!explicitWidth) {
      TableBoxesMin(H.MaxWidthPx, ws.MaxWidthPx);
      TableBoxesMin(H.MaxWidthPercent, ws.MaxWidthPercent);
      // A wrapper's fixed width is room available to the table, not the table's width, so it goes
      // into the maximum.
      TableBoxesMin(H.MaxWidthPx, ws.WidthPx);
    }
    H.MarginLeftAuto = H.MarginLeftAuto || ws.MarginLeftAuto;
    H.MarginRightAuto = H.MarginRightAuto || ws.MarginRightAuto;
    // A center element acts only while the alignment is unset. An align attribute of center sets
    // both auto margins in any case and fills in the alignment only if it is unset.
    if (SameTextAscii(n->TagName, u"center")) {
      if (H.Alignment == THtmlTextAlign::mtaAuto)
        TableBoxesCentre(H);
    } else if (TableBoxesAttr(n, u"align") == u"center") {
      H.MarginLeftAuto = true;
      H.MarginRightAuto = true;
      if (H.Alignment == THtmlTextAlign::mtaAuto)
        H.Alignment = THtmlTextAlign::mtaCenter;
    }
  }
  // Box alignment handed down by the enclosing cell or restructuring scope.
  if (H.Alignment == THtmlTextAlign::mtaAuto && !H.MarginLeftAuto && !H.MarginRightAuto) {
    const THtmlNode *source = nullptr;
    for (const THtmlNode *n = table->Parent; n; n = n->Parent) {
      if (!TableBoxesIsElement(n))
        continue;
      if (SameTextAscii(n->TagName, u"table"))
        break;
      if (TableBoxesTagIn(n, {u"td", u"th"}) || TableBoxesAttr(n, u"data-htmlviewer-inherit") == u"1") {
        source = n;
        break;
      }
    }
    if (source) {
      // Three sources are read in rising priority: the marker, the resolved text alignment, the
      // align attribute. A later center or right replaces an earlier alignment, while left only
      // fills an unset one.
      const QString boxAlign = TableBoxesAttr(source, u"data-htmlviewer-box-align");
      if (boxAlign == u"center")
        TableBoxesCentre(H);
      else if (boxAlign == u"right")
        TableBoxesRight(H);
      const THtmlResolvedStyle ss = TableBoxesResolve(source, tableStyle, AState);
      if (ss.TextAlign == THtmlTextAlign::mtaCenter)
        TableBoxesCentre(H);
      else if (ss.TextAlign == THtmlTextAlign::mtaRight)
        TableBoxesRight(H);
      else if (ss.TextAlign == THtmlTextAlign::mtaLeft && H.Alignment == THtmlTextAlign::mtaAuto)
        H.Alignment = THtmlTextAlign::mtaLeft;
      const QString align = TableBoxesAttr(source, u"align");
      if (align == u"center")
        TableBoxesCentre(H);
      else if (align == u"right")
        TableBoxesRight(H);
      else if (align == u"left" && H.Alignment == THtmlTextAlign::mtaAuto)
        H.Alignment = THtmlTextAlign::mtaLeft;
    }
  }
  // Like is compared with like: 700 px under a maximum of 600 px becomes 600, but a percentage
  // with a pixel maximum leaves both for the caller to combine.
  if (H.WidthPx > 0 && H.MaxWidthPx > 0)
    H.WidthPx = std::min(H.WidthPx, H.MaxWidthPx);
  if (H.WidthPercent > 0 && H.MaxWidthPercent > 0)
    H.WidthPercent = std::min(H.WidthPercent, H.MaxWidthPercent);
  const bool found = H.WidthPx > 0 || H.WidthPercent > 0 || H.MaxWidthPx > 0 || H.MaxWidthPercent > 0 ||
                     H.Alignment != THtmlTextAlign::mtaAuto || H.MarginLeftAuto || H.MarginRightAuto;
  if (MailComponentLogEnabled())
    MailComponentLog(QStringLiteral("MAILHTML"),
                     QStringLiteral("table box hints: width=%1px/%2% max=%3px/%4% align=%5 auto=%6/%7")
                         .arg(H.WidthPx)
                         .arg(H.WidthPercent)
                         .arg(H.MaxWidthPx)
                         .arg(H.MaxWidthPercent)
                         .arg(int(H.Alignment))
                         .arg(int(H.MarginLeftAuto))
                         .arg(int(H.MarginRightAuto)));
  return found;
}

bool ResolveTableBoxHints(const THtmlNode *ANode, const THtmlResolvedStyle &AContext, THtmlTableBoxHints &AHints,
                          THtmlLayoutBuildState &AState)
{
  const THtmlNode *table = EnclosingTable(ANode);
  if (!table) {
    AHints = THtmlTableBoxHints();
    return false;
  }
  // Entries match on table and exact context style, and negative answers are kept too. Attributes
  // and stylesheet are not part of the key, so a change to them goes unnoticed here.
  std::vector<THtmlCellTestMemo::TBoxHints> &kept = CellTestMemo(AState).TableBoxHints[table];
  for (const THtmlCellTestMemo::TBoxHints &k : kept)
    if (k.Context == AContext) {
      // Filled by position, so this list must follow the member order of THtmlTableBoxHints;
      // swapped floats would still compile.
      AHints = {k.WidthPx, k.WidthPercent, k.MaxWidthPx, k.MaxWidthPercent, k.Alignment, k.MarginLeftAuto,
                k.MarginRightAuto};
      return k.Found;
    }
  const bool found = ResolveTableBoxHintsUncached(table, AContext, AHints, AState);
  // Looked up afresh because the resolver received the state in between; the earlier reference is
  // not relied on across that call.
  std::vector<THtmlCellTestMemo::TBoxHints> &slot = CellTestMemo(AState).TableBoxHints[table];
  slot.push_back({AContext, found, AHints.WidthPx, AHints.WidthPercent, AHints.MaxWidthPx, AHints.MaxWidthPercent,
                  AHints.Alignment, AHints.MarginLeftAuto, AHints.MarginRightAuto});
  return found;
}

void InstallTableBoxHints(THtmlLayoutBuildState &AState)
{
  // The lambda captures nothing and works on the state passed as S. The parameter order differs
  // from the struct's, with right margin before left, so neighbouring bools and floats are easily
  // swapped. Outputs are overwritten even when the answer is false.
  AState.ResolveTableWidthConstraintsHandler =
      [](const THtmlNode *ANode, const THtmlResolvedStyle &AContext, float &AWidthPx, bool &AMarginRightAuto,
         bool &AMarginLeftAuto, THtmlTextAlign &ATextAlign, float &AMaxWidthPercent, float &AMaxWidthPx,
         float &AWidthPercent, THtmlLayoutBuildState &S) {
        THtmlTableBoxHints h;
        const bool found = ResolveTableBoxHints(ANode, AContext, h, S);
        AWidthPx = h.WidthPx;
        AMarginRightAuto = h.MarginRightAuto;
        AMarginLeftAuto = h.MarginLeftAuto;
        ATextAlign = h.Alignment;
        AMaxWidthPercent = h.MaxWidthPercent;
        AMaxWidthPx = h.MaxWidthPx;
        AWidthPercent = h.WidthPercent;
        return found;
      };
}

// Preorder walk that enters neither rows nor nested tables. For the last row it runs to the end
// and keeps overwriting found; a row without cells counts as well.
const THtmlNode *FindTableRow(const THtmlNode *ATable, bool AFirst)
{
  if (!TableBoxesIsElement(ATable))
    return nullptr;
  const THtmlNode *found = nullptr;
  std::vector<const THtmlNode *> stack;
  // Pushed in reverse so that the first child is popped first, which keeps document order.
  for (int i = ATable->Children.Count() - 1; i >= 0; --i)
    stack.push_back(ATable->Children[i]);
  while (!stack.empty()) {
    const THtmlNode *n = stack.back();
    stack.pop_back();
    if (!TableBoxesIsElement(n) || SameTextAscii(n->TagName, u"table"))
      continue;
    if (SameTextAscii(n->TagName, u"tr")) {
      found = n;
      if (AFirst)
        return found;
      continue;
    }
    for (int i = n->Children.Count() - 1; i >= 0; --i)
      stack.push_back(n->Children[i]);
  }
  return found;
}

// Only the nearest cell above ANode decides, and ANode itself is not considered. A recognised
// align attribute beats the cell's style; any other value falls through to it.
THtmlTextAlign ResolveCellAlignment(const THtmlNode *ANode, THtmlLayoutBuildState &AState)
{
  for (const THtmlNode *n = ANode ? ANode->Parent : nullptr; n; n = n->Parent) {
    if (!TableBoxesIsElement(n))
      continue;
    if (SameTextAscii(n->TagName, u"table"))
      return THtmlTextAlign::mtaAuto;
    if (!TableBoxesTagIn(n, {u"td", u"th"}))
      continue;
    const QString align = TableBoxesAttr(n, u"align");
    if (align == u"center" || align == u"middle")
      return THtmlTextAlign::mtaCenter;
    if (align == u"right")
      return THtmlTextAlign::mtaRight;
    if (align == u"left")
      return THtmlTextAlign::mtaLeft;
    return TableBoxesFromBase(n, AState).TextAlign;
  }
  return THtmlTextAlign::mtaAuto;
}

// A float from the style wins over the align attribute. The table is resolved directly on
// AContext, without its enclosing tables, and an align of center yields no float.
THtmlFloatKind TableFloatSide(const THtmlNode *ANode, const THtmlResolvedStyle &AContext, THtmlLayoutBuildState &AState)
{
  const THtmlNode *table = EnclosingTable(ANode);
  if (!table)
    return THtmlFloatKind::mfNone;
  const THtmlResolvedStyle s = TableBoxesResolve(table, AContext, AState);
  if (s.FloatKind != THtmlFloatKind::mfNone)
    return s.FloatKind;
  const QString align = TableBoxesAttr(table, u"align");
  if (align == u"left")
    return THtmlFloatKind::mfLeft;
  if (align == u"right")
    return THtmlFloatKind::mfRight;
  return THtmlFloatKind::mfNone;
}

} // namespace kivHtml
