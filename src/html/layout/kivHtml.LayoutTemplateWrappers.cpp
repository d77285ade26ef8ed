// Wrapper layers of newsletter templates. Every test looks at the element and at most
// KTemplateWrapperMaxDescent levels of single-child wrappers below it; tag searches below an
// element go through the build state's counts.
#include "html/layout/kivHtml.LayoutTemplateWrappers.h"

#include <QString>
#include <QStringList>

#include <cmath>
#include <vector>

#include "html/css/kivHtml.CssCascade.h"
#include "html/dom/kivHtml.Dom.h"
#include "html/dom/kivHtml.TextUtils.h"
#include "html/layout/kivHtml.LayoutCellTests.h"
#include "html/layout/kivHtml.LayoutContainers.h"
#include "html/layout/kivHtml.LayoutProbes.h"
#include "html/layout/kivHtml.LayoutRecords.h"
#include "html/layout/kivHtml.LayoutSourceIds.h"
#include "html/layout/kivHtml.LayoutTableClass.h"
#include "html/layout/kivHtml.LayoutTemplateWords.h"
#include "html/layout/kivHtml.LayoutText.h"
#include "html/layout/kivHtml.LayoutWrappers.h"

namespace kivHtml {

namespace {

// Accepts null and answers false for it and for text nodes, so the tests built on it need no check
// of their own. Tag names are compared without regard to case.
bool TemplateWrappersIsTag(const THtmlNode *ANode, const char *ATag)
{
  return ANode && ANode->Kind == THtmlNodeKind::hnElement &&
         SameTextQtCaseless(ANode->TagName, QLatin1StringView(ATag));
}

bool TemplateWrappersIsSectionTag(const THtmlNode *ANode)
{
  return TemplateWrappersIsTag(ANode, "div") || TemplateWrappersIsTag(ANode, "center") ||
         TemplateWrappersIsTag(ANode, "section") || TemplateWrappersIsTag(ANode, "article");
}

bool TemplateWrappersIsCell(const THtmlNode *ANode)
{
  return TemplateWrappersIsTag(ANode, "td") || TemplateWrappersIsTag(ANode, "th");
}

// Text may still carry its references, so the written "&nbsp;" is treated like the character
// U+00A0: "&nbsp; " becomes two blanks, trims to nothing and counts as blank. Without this, spacer
// text between tables would pass for real content.
bool TemplateWrappersBlankText(const QString &AText)
{
  QString t = AText;
  t.replace(QLatin1String("&nbsp;"), QLatin1String(" "), Qt::CaseInsensitive);
  t.replace(QChar(0x00A0), QLatin1Char(' '));
  return t.trimmed().isEmpty();
}

// Looks at the direct children only; text inside a child element does not count.
bool TemplateWrappersHasDirectText(const THtmlNode *ANode)
{
  for (const THtmlNode *c : ANode->Children)
    if (c->Kind == THtmlNodeKind::hnText && !TemplateWrappersBlankText(c->Text))
      return true;
  return false;
}

// The top byte of the colour is taken as its opacity, so a colour with that byte at zero is no
// background. One positive padding side is enough, since padding moves the content just as a
// border does.
bool TemplateWrappersHasChrome(const THtmlResolvedStyle &S)
{
  return (S.BackgroundColor >> 24) != 0 || !S.BackgroundImageUrl.isEmpty() || S.HasLinearGradient ||
         S.BorderWidth > 0 || S.BorderRadius > 0 || S.HasShadow || S.PaddingLeft > 0 || S.PaddingTop > 0 ||
         S.PaddingRight > 0 || S.PaddingBottom > 0;
}

bool TemplateWrappersCentredByAttribute(const THtmlNode *ANode)
{
  return ANode->Attr(u"align").trimmed().compare(QLatin1String("center"), Qt::CaseInsensitive) == 0;
}

// A width attribute of plain pixels ("600" or "600px"), not a percentage.
float TemplateWrappersPixelWidthAttribute(const THtmlNode *ANode)
{
  // Zero stands for "no pixel width", which is why callers test for more than zero. "600px" gives
  // 600, while "50%" and an empty attribute give 0.
  const QString w = ANode->Attr(u"width").trimmed();
  if (w.isEmpty() || w.contains(QLatin1Char('%')))
    return 0;
  const float v = ParseHtmlPxLength(w, 0);
  return std::isfinite(v) && v > 0 ? v : 0.0f;
}

// The visible element children (style and script skipped, hidden ones too) with their styles;
// false when a non-blank text child stands between them. With AEnough the search stops once that
// many are found (the caller only needs to know there are more than it wants).
bool TemplateWrappersVisibleChildren(const THtmlNode *ANode, const THtmlResolvedStyle &AStyle,
                                     THtmlLayoutBuildState &AState, std::vector<const THtmlNode *> &AChildren,
                                     std::vector<THtmlResolvedStyle> *AStyles = nullptr, size_t AEnough = 0)
{
  for (const THtmlNode *c : ANode->Children) {
    // Tested before the next child is read, so text standing after the last wanted child goes
    // unseen and the result is still true. A caller that passes AEnough must therefore look at the
    // number of children and not rely on the return value alone.
    if (AEnough > 0 && AChildren.size() >= AEnough)
      return true;
    if (c->Kind == THtmlNodeKind::hnText) {
      if (!TemplateWrappersBlankText(c->Text))
        return false;
      continue;
    }
    if (c->Kind != THtmlNodeKind::hnElement || TemplateWrappersIsTag(c, "style") || TemplateWrappersIsTag(c, "script"))
      continue;
    // Each child is resolved against the style of ANode, so AStyle must be that node's own style,
    // not its parent's.
    THtmlResolvedStyle cs;
    ResolveHtmlNodeStyle(c, AStyle, AState.Stylesheet, cs);
    if (cs.Display == THtmlDisplayKind::mdHidden)
      continue;
    // Both vectors are filled together, so an index into AChildren is also the index of that
    // child's style in AStyles.
    AChildren.push_back(c);
    if (AStyles)
      AStyles->push_back(cs);
  }
  return true;
}

// The style of a cell of a table, resolved through its row group and row.
THtmlResolvedStyle TemplateWrappersCellStyle(const THtmlNode *ATable, const THtmlNode *ACell,
                                             const THtmlResolvedStyle &ATableStyle, THtmlLayoutBuildState &AState)
{
  // The path is gathered from the cell upwards and resolved from the top down, because each style
  // inherits from the one above it. For a cell in a row in a tbody the order of resolving is
  // tbody, tr, td. The table's own style is the starting point and is not resolved again.
  std::vector<const THtmlNode *> path;
  for (const THtmlNode *n = ACell; n && n != ATable; n = n->Parent)
    path.push_back(n);
  THtmlResolvedStyle s = ATableStyle;
  for (auto it = path.rbegin(); it != path.rend(); ++it) {
    THtmlResolvedStyle next;
    ResolveHtmlNodeStyle(*it, s, AState.Stylesheet, next);
    s = next;
  }
  return s;
}

bool TemplateWrappersOnlyTables(const THtmlNode *ANode, const THtmlResolvedStyle &AStyle, THtmlLayoutBuildState &AState)
{
  std::vector<const THtmlNode *> children;
  // An element without visible children is refused here; otherwise the loop below would find
  // nothing to object to and an empty wrapper would count as holding only tables.
  if (!TemplateWrappersVisibleChildren(ANode, AStyle, AState, children) || children.empty())
    return false;
  for (const THtmlNode *c : children)
    if (!TemplateWrappersIsTag(c, "table"))
      return false;
  return true;
}

// Compares case exactly, so the caller lowers AText first and the words have to be lower case.
bool TemplateWrappersContainsAny(const QString &AText, const QStringList &AWords)
{
  for (const QString &w : AWords)
    if (AText.contains(w))
      return true;
  return false;
}

const QStringList &TemplateWrappersSectionIdWords()
{
  static const QStringList words{QStringLiteral("template"), QStringLiteral("section_"), QStringLiteral("wrapper"),
                                 QStringLiteral("container"), QStringLiteral("bodytable")};
  return words;
}

} // namespace

bool IsTemplateSectionWrapper(const THtmlNode *E)
{
  if (!(TemplateWrappersIsSectionTag(E) || TemplateWrappersIsTag(E, "table") || TemplateWrappersIsCell(E)))
    return false;
  const QString cls = E->Attr(u"class").toLower();
  // Asked before the inherit mark and the word lists, so a button class rules the element out even
  // when another class of it names a wrapper.
  if (cls.contains(QLatin1String("button")))
    return false;
  if (E->Attr(u"data-htmlviewer-inherit").trimmed() == QLatin1String("1"))
    return true;
  // Class names are padded so that fragments with a blank ("u-row ") also match at either end.
  const QString padded = QLatin1Char(' ') + cls + QLatin1Char(' ');
  if (TemplateWrappersContainsAny(padded, MailSectionClassFragments()) ||
      TemplateWrappersContainsAny(padded, LayoutWrapperClassFragments()) ||
      TemplateWrappersContainsAny(padded, ColumnBuilderClassFragments()) ||
      TemplateWrappersContainsAny(padded, PromotionColumnClassFragments()) ||
      TemplateWrappersContainsAny(padded, TemplateTableKeyWords()))
    return true;
  // The id is only consulted when no class fragment matched. It has a word list of its own, so an
  // id like "templateheader" qualifies through "template".
  const QString id = E->Attr(u"id").toLower();
  return !id.isEmpty() && TemplateWrappersContainsAny(id, TemplateWrappersSectionIdWords());
}

bool IsCenteredSectionWrapper(const THtmlNode *E, const THtmlResolvedStyle &S)
{
  if (!(TemplateWrappersIsSectionTag(E) || TemplateWrappersIsTag(E, "table")))
    return false;
  // One auto margin only pushes a block to the side, so both are needed unless the align attribute
  // says center.
  const bool centred = TemplateWrappersCentredByAttribute(E) || (S.MarginLeftAuto && S.MarginRightAuto);
  const bool fixed = S.WidthPx > 0 || S.MaxWidthPx > 0 || TemplateWrappersPixelWidthAttribute(E) > 0;
  return centred && fixed;
}

bool IsCenteredColumnWrapper(const THtmlNode *E, const THtmlResolvedStyle &S, THtmlLayoutBuildState &AState)
{
  if (!TemplateWrappersIsSectionTag(E))
    return false;
  // SerializeNeutralWrapperSubtree writes data-htmlviewer-scope="1" on the block it makes, so its
  // output is not taken for a column wrapper again when it is laid out.
  if (E->Attr(u"data-htmlviewer-inherit") == QLatin1String("1") || E->Attr(u"data-htmlviewer-scope") == QLatin1String("1"))
    return false;
  if (!(TemplateWrappersCentredByAttribute(E) || (S.MarginLeftAuto && S.MarginRightAuto)))
    return false;
  // A set width wins over the maximum: width 1400 with max-width 600 is measured as 1400 and
  // refused. With no width, max-width 600 is used and accepted.
  const float width = S.WidthPx > 0 ? S.WidthPx : S.MaxWidthPx;
  if (!(width >= 120 && width <= 1200))
    return false;
  // The tests that read only the element and its direct children come first; the search through
  // the whole subtree is left for the few elements that pass them.
  if (TemplateWrappersHasDirectText(E))
    return false;
  return CountDescendantTag(E, u"table", 1, &AState) > 0 || HasStructuredContent(E, &AState);
}

bool IsTableWrapperContainer(const THtmlNode *E, const THtmlResolvedStyle &S, THtmlLayoutBuildState &AState)
{
  if (TemplateWrappersIsSectionTag(E))
    return TemplateWrappersOnlyTables(E, S, AState);
  if (!TemplateWrappersIsTag(E, "table"))
    return false;
  const THtmlNode *cell = nullptr;
  if (!FindSingleTableCell(E, cell) || !cell)
    return false;
  // S is the style of the table, so the cell's style is worked out through its row before the
  // cell's children are judged for visibility.
  return TemplateWrappersOnlyTables(cell, TemplateWrappersCellStyle(E, cell, S, AState), AState);
}

bool FindWrapperContent(const THtmlNode *E, const THtmlResolvedStyle &S, const THtmlNode *&AContent,
                        THtmlResolvedStyle &AContentStyle, THtmlLayoutBuildState &AState)
{
  // Both results are reset before the first test, so a caller that gets false finds a null content
  // and a default style instead of earlier values.
  AContent = nullptr;
  AContentStyle = THtmlResolvedStyle();
  if (!E || E->Kind != THtmlNodeKind::hnElement)
    return false;
  const THtmlNode *cur = E;
  THtmlResolvedStyle style = S;
  // Each turn goes down one step, from a table into its single cell or from a block or cell into
  // its only child. For a center holding a table whose cell holds one div with text, the steps are
  // table, cell, div, and the div is the content. A break keeps what was reached so far, so
  // running into the level limit still gives a usable result.
  for (int level = 0; level < KTemplateWrapperMaxDescent; ++level) {
    if (TemplateWrappersIsTag(cur, "table")) {
      const THtmlNode *cell = nullptr;
      if (!FindSingleTableCell(cur, cell) || !cell)
        break;
      THtmlResolvedStyle cs = TemplateWrappersCellStyle(cur, cell, style, AState);
      // A hidden cell is not entered; the table around it stays the content.
      if (cs.Display == THtmlDisplayKind::mdHidden)
        break;
      cur = cell;
      style = cs;
      continue;
    }
    if (!(TemplateWrappersIsSectionTag(cur) || TemplateWrappersIsCell(cur)))
      break;
    // A padded cell or section on the way in stays the content: laid out with the box of the
    // content below it, its padding would be lost (a section cell's 20 px around its column group).
    if (cur != E && (style.PaddingTop > 0 || style.PaddingBottom > 0 || style.PaddingLeft > 0 || style.PaddingRight > 0))
      break;
    std::vector<const THtmlNode *> children;
    std::vector<THtmlResolvedStyle> styles;
    // Two children are enough to know that there is more than one, so the search stops there and
    // leaves the styles of a long child list unresolved.
    if (!TemplateWrappersVisibleChildren(cur, style, AState, children, &styles, 2) || children.size() != 1)
      break;
    const THtmlNode *c = children.front();
    // A lone child of another kind, such as a paragraph or an image, is content itself, and its
    // parent is where the descent ends.
    if (!(TemplateWrappersIsTag(c, "table") || TemplateWrappersIsSectionTag(c)))
      break;
    cur = c;
    style = styles.front();
  }
  // Nothing was passed, so the element is no wrapper; the element itself is never returned as its
  // own content.
  if (cur == E)
    return false;
  AContent = cur;
  AContentStyle = style;
  return true;
}

bool FindFullSizeWrapperContent(const THtmlNode *E, const THtmlResolvedStyle &S, const THtmlNode *&AContent,
                                THtmlResolvedStyle &AWrapperStyle, THtmlLayoutBuildState &AState)
{
  AContent = nullptr;
  AWrapperStyle = THtmlResolvedStyle();
  if (!TemplateWrappersIsTag(E, "table"))
    return false;
  // Blanks are removed so that "width: 100%" and "width:100%" read the same in the searches below.
  const QString styleText = E->Attr(u"style").toLower().remove(QLatin1Char(' '));
  const bool full = S.WidthPercent >= 99.5f || E->Attr(u"width").trimmed() == QLatin1String("100%") ||
                    E->Attr(u"height").trimmed() == QLatin1String("100%") ||
                    styleText.contains(QLatin1String("width:100%")) || styleText.contains(QLatin1String("height:100%"));
  if (!full || TemplateWrappersHasChrome(S))
    return false;
  const THtmlNode *cell = nullptr;
  if (!FindSingleTableCell(E, cell) || !cell)
    return false;
  const THtmlResolvedStyle cs = TemplateWrappersCellStyle(E, cell, S, AState);
  // Colours and images given by attribute are asked for on the table and the cell in addition to
  // the resolved styles; either one makes the wrapper a visible box that must not be skipped.
  if (cs.Display == THtmlDisplayKind::mdHidden || TemplateWrappersHasChrome(cs) || !cell->Attr(u"bgcolor").isEmpty() ||
      !E->Attr(u"bgcolor").isEmpty() || !E->Attr(u"background").isEmpty() || !cell->Attr(u"background").isEmpty())
    return false;
  if (CountDescendantTag(cell, u"table", 1, &AState) == 0)
    return false;
  // The content is the cell, but the style handed back is the table's merged with the cell's,
  // because the table's own box is passed over.
  AContent = cell;
  MergeWrapperStyle(S, cs, AWrapperStyle);
  return true;
}

QString SerializeNeutralWrapperSubtree(const THtmlNode *E, const THtmlResolvedStyle &AStyle, THtmlLayoutBuildState &AState,
                                       THtmlMarkupBudget *ABudget)
{
  if (!E || E->Kind != THtmlNodeKind::hnElement)
    return QString();
  // The children are written first. If nothing comes back, no empty block is wrapped around it,
  // and a budget marked oversized by that call reaches the caller as it is.
  const QString inner = SerializeChildrenWithAnchorRepair(E, AStyle, AState.Stylesheet, ABudget);
  if (inner.isEmpty())
    return inner;
  QString out = QStringLiteral("<div");
  for (const THtmlAttribute &a : E->Attributes) {
    // The element's own style attribute is left behind, since the reset below is written as the
    // style attribute. Class and id stay so that style rules naming them still match the elements
    // inside.
    if (!FastMatchText(a.Name, {u"class", u"id", u"dir", u"lang"}))
      continue;
    QString value = a.Value;
    // The value is written between double quotes, so a quote inside it would end the attribute
    // early.
    value.replace(QChar(u'"'), QStringLiteral("&quot;"));
    out += QChar(u' ') + a.Name + QStringLiteral("=\"") + value + QChar(u'"');
  }
  // Written inline because the kept class and id can still match rules of the style sheet, and
  // inline declarations outrank ordinary rules.
  out += QStringLiteral(" data-htmlviewer-scope=\"1\" style=\"display:block;margin:0;padding:0;border:0;border-radius:0;"
                        "box-shadow:none;background:none;background-image:none;width:auto;min-width:0;max-width:none;"
                        "height:auto;min-height:0;max-height:none;overflow:visible;position:static;float:none;"
                        "clear:none;\">");
  out += inner;
  out += QStringLiteral("</div>");
  // Measured again with the outer block, whose reset text adds to the length of the children. The
  // Oversized mark lets the caller tell this empty result from an element without content.
  if (ABudget && HtmlLengthWithoutComments(out) > ABudget->Limit) {
    ABudget->Oversized = true;
    return QString();
  }
  return out;
}

QString SerializeTableContainer(const THtmlNode *E, const THtmlResolvedStyle &AStyle, THtmlLayoutBuildState &AState,
                                THtmlMarkupBudget *ABudget)
{
  if (!E || E->Kind != THtmlNodeKind::hnElement)
    return QString();
  // A table qualifies by itself; for other elements a table has to be somewhere below.
  if (!TemplateWrappersIsTag(E, "table") && CountDescendantTag(E, u"table", 1, &AState) == 0)
    return QString();
  return PromotedContainerHtml(E, AStyle, AState, ABudget);
}

QString StripFirstTableWidth(const QString &AMarkup)
{
  const qsizetype open = IndexOfAscii(AMarkup, u"<table");
  if (open < 0)
    return AMarkup;
  // The end of the tag, outside quoted values.
  QChar quote;
  qsizetype end = -1;
  // Starts behind the six characters of the tag's opening. A ">" inside a quoted value, as in
  // title="a>b", does not end the tag.
  for (qsizetype i = open + 6; i < AMarkup.size(); ++i) {
    const QChar c = AMarkup[i];
    if (!quote.isNull()) {
      if (c == quote)
        quote = QChar();
    } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
      quote = c;
    } else if (c == QLatin1Char('>')) {
      end = i;
      break;
    }
  }
  // A tag that is never closed has no certain attribute list, so the markup goes back unchanged.
  if (end < 0)
    return AMarkup;
  // Attributes of the tag: name, optional value (quoted or bare).
  qsizetype i = open + 6;
  while (i < end) {
    while (i < end && AMarkup[i].unicode() <= 0x20)
      ++i;
    const qsizetype nameStart = i;
    while (i < end && AMarkup[i].unicode() > 0x20 && AMarkup[i] != QLatin1Char('=') && AMarkup[i] != QLatin1Char('/'))
      ++i;
    const qsizetype nameEnd = i;
    // Reached at a "/" or a stray "=", which cannot begin a name. Stepping over it keeps the loop
    // moving; without the step it would stand still.
    if (nameEnd == nameStart) {
      ++i;
      continue;
    }
    // Looks ahead with a second index, because blanks may stand before the "=". When no "="
    // follows, attrEnd stays at the end of the name and the blanks are left for the next turn.
    qsizetype j = i;
    while (j < end && AMarkup[j].unicode() <= 0x20)
      ++j;
    qsizetype attrEnd = nameEnd;
    if (j < end && AMarkup[j] == QLatin1Char('=')) {
      ++j;
      while (j < end && AMarkup[j].unicode() <= 0x20)
        ++j;
      if (j < end && (AMarkup[j] == QLatin1Char('"') || AMarkup[j] == QLatin1Char('\''))) {
        const qsizetype close = AMarkup.indexOf(AMarkup[j], j + 1);
        // A closing quote that is missing or lies behind the tag is replaced by the end of the
        // tag, so nothing after the tag can be cut away.
        j = close < 0 || close > end ? end : close + 1;
      } else {
        while (j < end && AMarkup[j].unicode() > 0x20)
          ++j;
      }
      attrEnd = j;
    }
    // The whole name is compared, so "data-width" and a width inside the style attribute stay.
    // With width="600" right after the tag name, the name runs from 7 to 12, the attribute ends at
    // 18 and the cut starts at 6, counted from the tag's start; what follows joins directly to the
    // tag name.
    if (SameTextAscii(QStringView(AMarkup).mid(nameStart, nameEnd - nameStart), u"width")) {
      // Remove the attribute with the blanks before it.
      qsizetype from = nameStart;
      while (from > open + 6 && AMarkup[from - 1].unicode() <= 0x20)
        --from;
      return AMarkup.left(from) + AMarkup.mid(attrEnd);
    }
    i = attrEnd;
  }
  return AMarkup;
}

QString AlignedColumnsHtml(const THtmlNode *ACell, const THtmlResolvedStyle &ACellStyle, THtmlLayoutBuildState &AState)
{
  if (!TemplateWrappersIsCell(ACell))
    return QString();
  std::vector<const THtmlNode *> children;
  std::vector<THtmlResolvedStyle> styles;
  // No limit is passed here, since every child and its style is needed to build the row. Fewer
  // than two children make no row.
  if (!TemplateWrappersVisibleChildren(ACell, ACellStyle, AState, children, &styles) || children.size() < 2 ||
      children.size() > 8)
    return QString();
  // Indices are kept instead of nodes, because the width of a column is looked up in the styles by
  // the same index.
  std::vector<size_t> left, right;
  for (size_t i = 0; i < children.size(); ++i) {
    const THtmlNode *c = children[i];
    if (!(TemplateWrappersIsTag(c, "table") || TemplateWrappersIsSectionTag(c)))
      return QString();
    // Columns aligned by the attribute; floated percent pairs and inline-block rows have builders
    // of their own.
    const QString align = c->Attr(u"align").trimmed().toLower();
    if (align == QLatin1String("left"))
      left.push_back(i);
    else if (align == QLatin1String("right"))
      right.push_back(i);
    else
      return QString();
  }
  // Pixels from the style come first, then the width attribute, then a percentage from the style.
  // A width of 200 gives "200px"; with no width at all the text is empty and the cell is written
  // without one, leaving its size to the table.
  auto widthOf = [&](size_t i) -> QString {
    const float px = styles[i].WidthPx > 0 ? styles[i].WidthPx : TemplateWrappersPixelWidthAttribute(children[i]);
    if (std::isfinite(px) && px > 0)
      return QString::number(double(px), 'g', 6) + QStringLiteral("px");
    if (std::isfinite(styles[i].WidthPercent) && styles[i].WidthPercent > 0)
      return QString::number(double(styles[i].WidthPercent), 'g', 6) + QLatin1Char('%');
    return QString();
  };
  auto column = [&](size_t i) -> QString {
    // The column keeps its own markup without the alignment that the row now expresses.
    QString markup = SerializeHtmlWithComputedStyles(children[i], ACellStyle, AState.Stylesheet, AState.AvailableWidth);
    const QString w = widthOf(i);
    const QString widthStyle = w.isEmpty() ? QString() : QStringLiteral("width:%1;").arg(w);
    return QStringLiteral("<td style=\"%1vertical-align:top;padding:0\">").arg(widthStyle) + markup +
           QStringLiteral("</td>");
  };
  QString html = QStringLiteral("<table role=\"presentation\" data-htmlviewer-aligned-columns=\"1\" width=\"100%\" "
                                "cellpadding=\"0\" cellspacing=\"0\" style=\"width:100%;border-collapse:collapse\"><tr>");
  for (size_t i : left)
    html += column(i);
  // This cell has no width, so it takes the room left over and pushes the right columns to the
  // edge: in a 600 px row with columns of 200 px and 150 px it fills 250 px.
  html += QStringLiteral("<td style=\"padding:0\"></td>");
  // Of several right-aligned blocks the first in the source sits furthest right, as with floats.
  // Writing them backwards gives the same picture: sources A, B are written as B, A.
  for (auto it = right.rbegin(); it != right.rend(); ++it)
    html += column(*it);
  return html + QStringLiteral("</tr></table>");
}

QString ImageAboveTableCellHtml(const THtmlNode *ACell, const THtmlResolvedStyle &ACellStyle, THtmlLayoutBuildState &AState)
{
  if (!IsImageAboveTableCell(ACell))
    return QString();
  QString out;
  bool tableSeen = false;
  for (const THtmlNode *c : ACell->Children) {
    if (c->Kind == THtmlNodeKind::hnText && TemplateWrappersBlankText(c->Text))
      continue;
    // Only breaks before the table are dropped; once the table has been seen, a break belongs to
    // what follows it and is kept.
    if (!tableSeen && TemplateWrappersIsTag(c, "br"))
      continue;
    // Nodes that are neither element nor text, such as comments, add nothing to the cell.
    if (c->Kind != THtmlNodeKind::hnElement && c->Kind != THtmlNodeKind::hnText)
      continue;
    if (TemplateWrappersIsTag(c, "table"))
      tableSeen = true;
    out += SerializeHtmlWithComputedStyles(c, ACellStyle, AState.Stylesheet, AState.AvailableWidth);
  }
  return TrimAscii(out);
}

} // namespace kivHtml
