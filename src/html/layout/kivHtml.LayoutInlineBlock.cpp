/*
 * Decides whether the children of an element form a row of inline-block boxes and, if so, writes
 * that row as table markup. BuildInlineBlockFallbackTable works in two passes: the first resolves
 * the children's styles and rejects rows that do not fit the pattern, the second writes one cell
 * for each box and opens new rows by width. Cell contents come from the HTML serializer, which can
 * call back into the builder, so a counter for each thread bounds the depth.
 * RewriteInlineBlockFallbackHtml parses a whole document and offers the builder one element after
 * another until a table comes back. An empty text means "no table" throughout, and callers test
 * for it.
 */
#include "html/layout/kivHtml.LayoutInlineBlock.h"

#include <QString>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "html/css/kivHtml.CssCascade.h"
#include "html/css/kivHtml.CssStylesheet.h"
#include "html/dom/kivHtml.Dom.h"
#include "html/dom/kivHtml.Log.h"
#include "html/dom/kivHtml.Parser.h"
#include "html/dom/kivHtml.RegEx.h"
#include "html/dom/kivHtml.TextUtils.h"
#include "html/layout/kivHtml.LayoutSourceIds.h"
#include "platform/rtl/SysUtils.h"

namespace kivHtml {

namespace {

// Depth of table builds now running on this thread. It is kept per thread so that documents
// serialized in parallel do not use up each other's limit.
thread_local int GInlineBlockNesting = 0;

// Ties the count to a scope, so that each way out of the builder, an exception included, takes its
// level off again.
struct TInlineBlockNestingGuard {
  TInlineBlockNestingGuard() { ++GInlineBlockNesting; }
  ~TInlineBlockNestingGuard() { --GInlineBlockNesting; }
};

// Writes up to three decimals and drops trailing zeros: 33.3333 becomes 33.333 and 50 stays 50.
// The invariant settings keep the decimal sign a point, which CSS needs whatever the user's locale
// is.
QString InlineBlockNumber(double AValue) { return FormatFloat(QStringLiteral("0.###"), AValue, InvariantFormatSettings()); }

// Integral px: nearest integer, halves to even.
QString InlineBlockRoundedPx(double AValue) { return QString::number(int64_t(std::nearbyint(AValue))); }

// Reads the raw style attribute, not the resolved style, so a display value set by a stylesheet
// rule is not seen here. The value is matched with no space or one space after the colon.
bool InlineBlockStyleDeclaresInlineBlock(const THtmlNode *AElement)
{
  const QString s = AsciiLower(TrimAscii(AElement->Attributes.Value(u"style")));
  return s.contains(QLatin1String("display:inline-block")) || s.contains(QLatin1String("display: inline-block")) ||
         s.contains(QLatin1String("display:inline-table")) || s.contains(QLatin1String("display: inline-table"));
}

// No-break spaces are turned into plain ones before trimming, so text made only of them counts as
// blank.
bool InlineBlockIsBlankWithNbsp(const QString &AText)
{
  QString t = AText;
  t.replace(QChar(0x00A0), QLatin1Char(' '));
  return TrimAscii(t).isEmpty();
}

// Gives the percentage that really limits the box. Width 100% with max-width 50% gives 50, and so
// does max-width 50% alone; 0 or less means the box has no percentage.
float InlineBlockEffectivePercent(const THtmlResolvedStyle &R)
{
  float p = R.WidthPercent;
  if (R.MaxWidthPercent > 0 && (R.MaxWidthPercent < p || !(p > 0)))
    p = R.MaxWidthPercent;
  return p;
}

// Keeps the style resolved in the first pass for the second one. The node still belongs to the
// tree, which has to outlive the list.
struct TInlineBlockChild {
  const THtmlNode *Node;
  THtmlSharedResolvedStyle Style;
};

} // namespace

// Looks at direct children only. No-break spaces are not replaced here, unlike in
// InlineBlockIsBlankWithNbsp.
bool HasNonBlankTextChild(const THtmlNode *ANode)
{
  if (!ANode)
    return false;
  for (const THtmlNode *c : ANode->Children)
    if (c->Kind == THtmlNodeKind::hnText && !TrimAscii(QStringView(c->Text)).isEmpty())
      return true;
  return false;
}

bool HasColumnGroupMarker(const THtmlNode *AElement)
{
  if (!AElement)
    return false;
  // The blank between class and id keeps a marker from arising out of the end of one and the start
  // of the other.
  const QString t = AsciiLower(TrimAscii(AElement->Attributes.Value(u"class"))) + QLatin1Char(' ') +
                    AsciiLower(TrimAscii(AElement->Attributes.Value(u"id")));
  return t.contains(QLatin1String("mj-column-per-")) || t.contains(QLatin1String("mj-outlook-group-fix"));
}

// Recognizes the short separators, such as a "|", that templates put between boxes. They may stand
// in a row without being inline blocks; an element inside one rules it out, because only bare text
// is measured.
bool IsTinyInlineText(const THtmlNode *AElement, const THtmlResolvedStyle &AStyle)
{
  if (!AElement || AElement->Kind != THtmlNodeKind::hnElement)
    return false;
  if (!FastMatchText(AElement->TagName, {u"span", u"font", u"b", u"strong", u"em", u"i"}))
    return false;
  if (AStyle.Display != THtmlDisplayKind::mdInline || AStyle.IsInlineBlock)
    return false;
  QString text;
  for (const THtmlNode *c : AElement->Children) {
    if (c->Kind == THtmlNodeKind::hnElement)
      return false;
    if (c->Kind == THtmlNodeKind::hnText)
      text += c->Text;
  }
  text.replace(QChar(0x00A0), QLatin1Char(' '));
  // An entity left undecoded in the text counts as one character, not six. The search goes on at
  // i, where the blank now stands.
  for (qsizetype i = IndexOfAscii(text, u"&nbsp;"); i >= 0; i = IndexOfAscii(text, u"&nbsp;", i))
    text.replace(i, 6, QLatin1String(" "));
  // A separator made only of one to three non-breaking spaces counts too: trimmed it would be
  // empty, yet it is the most common spacer between template columns.
  const qsizetype n = TrimAscii(text).size();
  // Three no-break spaces pass and four do not; an element with no text at all is no separator.
  if (n == 0)
    return !text.isEmpty() && text.size() <= 3;
  return n <= 3;
}

float InlineBlockContainingWidth(const THtmlNode *AElement, float AAvailable)
{
  const THtmlComputedStyleMap *map = ThreadComputedStyleMap();
  if (!AElement || !map)
    return AAvailable;
  // No width given (a serialisation of children) is no limit of its own.
  const double none = std::numeric_limits<double>::infinity();
  // inner adds up the padding and borders of the ancestors passed so far. With a parent padded 10
  // px on both sides inside a 480 px border-box wrapper padded 20 px on both sides, inner is 20 at
  // the wrapper and the limit is 480 - 40 - 20 = 420.
  double width = AAvailable > 0 ? double(AAvailable) : none, inner = 0;
  // The element's own padding is taken off by the caller; an ancestor's limit holds its content.
  for (const THtmlNode *a = AElement; a && a->Kind == THtmlNodeKind::hnElement; a = a->Parent) {
    const THtmlSharedResolvedStyle s = map->FindStyle(a);
    // An ancestor without a published style ends the walk; limits found below it still hold.
    if (!s)
      break;
    if (a != AElement) {
      double limit = 0;
      // A width in percent follows from its own container, so it gives no pixel limit here.
      if (s->WidthPx > 0 && !(s->WidthPercent > 0))
        limit = s->WidthPx;
      if (s->MaxWidthPx > 0 && !(s->MaxWidthPercent > 0) && (limit <= 0 || s->MaxWidthPx < limit))
        limit = s->MaxWidthPx;
      const double chrome = std::max(double(s->PaddingLeft), 0.0) + std::max(double(s->PaddingRight), 0.0) +
                            2.0 * std::max(double(s->BorderWidth), 0.0);
      if (limit > 0) {
        const double content = limit - (s->BoxSizingKind == THtmlBoxSizingKind::mbxBorderBox ? chrome : 0.0) - inner;
        // A limit used up by padding and borders is passed over, so it cannot turn the width into
        // 0 or less.
        if (content > 0 && content < width)
          width = content;
      }
      // Added after the test, because an ancestor's own padding narrows only the limits of those
      // above it.
      inner += chrome;
    }
    if (SameTextAscii(a->TagName, u"body"))
      break;
  }
  return width == none ? AAvailable : float(width);
}

// Tells whether the box's own tag may be dropped and its children put straight into the cell. That
// works only when the tag paints nothing and holds no text of its own, since the cell carries on
// padding, alignment and width but no background, border or shadow. With AAllPercent, an
// inline-block display from a stylesheet is enough.
bool IsPlainInlineBlockWrapper(const THtmlNode *AElement, const THtmlResolvedStyle &R, bool AAllPercent)
{
  if (!AElement)
    return false;
  if (!(InlineBlockStyleDeclaresInlineBlock(AElement) || (AAllPercent && R.IsInlineBlock)))
    return false;
  return R.BackgroundImageUrl.isEmpty() && !R.HasLinearGradient && R.BackgroundColor == 0 && R.BorderWidth <= 0 &&
         R.BorderRadius <= 0 && !R.HasShadow && !HasNonBlankTextChild(AElement);
}

// Judges by tag name and attributes without resolving styles, so an element hidden by a stylesheet
// rule still counts as content.
bool IsNonContentElement(const THtmlNode *AElement)
{
  if (!AElement || AElement->Kind != THtmlNodeKind::hnElement)
    return false;
  if (FastMatchText(AElement->TagName, {u"head", u"style", u"script", u"meta", u"link", u"title"}))
    return true;
  if (AElement->Attributes.IndexOfName(u"hidden") >= 0)
    return true;
  QString s = AsciiLower(AElement->Attributes.Value(u"style"));
  // With the blanks gone, "display : none" is found as well.
  s.remove(QLatin1Char(' '));
  return s.contains(QLatin1String("display:none"));
}

// Stops counting at two, so the result is 0, 1 or 2. Callers can ask whether there is more than
// one, but not how many there are.
int CountSignificantChildren(const THtmlNode *ANode)
{
  if (!ANode)
    return 0;
  int n = 0;
  for (const THtmlNode *c : ANode->Children) {
    if (c->Kind == THtmlNodeKind::hnText) {
      if (!InlineBlockIsBlankWithNbsp(c->Text))
        ++n;
    } else if (c->Kind == THtmlNodeKind::hnElement && !IsNonContentElement(c)) {
      ++n;
    }
    if (n >= 2)
      break;
  }
  return n;
}

// Holds when no ancestor has a second significant child. The node's own children are not looked
// at, and a node without a parent passes.
bool IsOnSoleContentPath(const THtmlNode *ANode)
{
  if (!ANode)
    return false;
  for (const THtmlNode *a = ANode->Parent; a; a = a->Parent)
    if (CountSignificantChildren(a) > 1)
      return false;
  return true;
}

// The cast only satisfies the walker's signature; the callback reads the nodes and changes none.
QString ConcatenatedText(const THtmlNode *ANode)
{
  QString r;
  ForEachNodePreorder(const_cast<THtmlNode *>(ANode), [&](THtmlNode *n) {
    if (n->Kind == THtmlNodeKind::hnText)
      r += n->Text;
    return true;
  });
  return r;
}

// Takes from the first tag the spacing that the cell around it will carry. `<td
// style="padding:10px;color:red">` becomes `<td style="color:red">`. The look-behind asks for a
// quote, semicolon or blank before the name, and left and right margins stay.
QString StripOpeningTagSpacing(const QString &AHtml)
{
  const qsizetype end = AHtml.indexOf(QLatin1Char('>'));
  if (end < 0)
    return AHtml;
  const QString first = AHtml.left(end + 1);
  const QString stripped = RegExReplace(
      first,
      QStringLiteral("(?i)(?<=[\"';\\s])(?:padding(?:-(?:left|right|top|bottom))?|margin-(?:top|bottom))\\s*:[^;\"']*;?"),
      QString());
  return stripped + AHtml.mid(end + 1);
}

QString BuildInlineBlockFallbackTable(const THtmlNode *AElement, const THtmlResolvedStyle &S,
                                      THtmlCssStylesheet *AStylesheet, float W, bool ADiagnostics)
{
  return BuildInlineBlockFallbackTable(AElement, S, AStylesheet, [W] { return W; }, ADiagnostics);
}

// A row qualifies with 2 to 48 visible children, of which at least two are inline blocks and the
// rest tiny separators. Anything else gives an empty text before markup is written. AWidth is
// called at most once.
QString BuildInlineBlockFallbackTable(const THtmlNode *AElement, const THtmlResolvedStyle &S,
                                      THtmlCssStylesheet *AStylesheet, const std::function<float()> &AWidth,
                                      bool ADiagnostics)
{
  if (!AElement || AElement->Kind != THtmlNodeKind::hnElement)
    return QString();
  if (GInlineBlockNesting >= KInlineBlockFallbackMaxNesting)
    return QString();
  // Has to live until the return, since the serializer calls further down can enter this function
  // again.
  TInlineBlockNestingGuard guard;
  const bool diag = ADiagnostics && HasColumnGroupMarker(AElement) && MailComponentLogEnabled();
  auto tagText = [&] { return AsciiLower(TrimAscii(AElement->TagName)); };
  auto classText = [&] { return AsciiLower(TrimAscii(AElement->Attributes.Value(u"class"))).left(120); };

  std::vector<TInlineBlockChild> visible;
  int inlineCount = 0, tinyCount = 0;
  bool hasWidths = false;
  for (const THtmlNode *c : AElement->Children) {
    if (c->Kind == THtmlNodeKind::hnText) {
      // Text between the boxes would have no cell to go into, so the whole row is declined.
      if (!InlineBlockIsBlankWithNbsp(c->Text))
        return QString();
      continue;
    }
    if (c->Kind != THtmlNodeKind::hnElement || FastMatchText(c->TagName, {u"style", u"script"}))
      continue;
    THtmlSharedResolvedStyle r = ResolveHtmlNodeStyleShared(c, S, AStylesheet);
    if (r->Display == THtmlDisplayKind::mdHidden)
      continue;
    // More than 48 boxes never qualify; stop resolving styles early unless the count is reported.
    if (visible.size() >= 49 && !diag)
      break;
    const bool isInline = r->IsInlineBlock || InlineBlockStyleDeclaresInlineBlock(c);
    if (isInline) {
      ++inlineCount;
      // One box with any width is enough to make the table full width instead of as wide as its
      // contents. Separators have no say in it.
      if (r->WidthPercent > 0 || r->WidthPx > 0 || r->MaxWidthPx > 0 || r->MaxWidthPercent > 0)
        hasWidths = true;
    } else if (IsTinyInlineText(c, *r)) {
      ++tinyCount;
    }
    visible.push_back({c, std::move(r)});
  }
  const int V = int(visible.size());
  // The last test catches a visible child that is neither an inline block nor a separator, such as
  // a plain block.
  if (V < 2 || V > 48 || inlineCount < 2 || inlineCount + tinyCount != V) {
    if (diag) {
      if (V < 2 || V > 48)
        MailComponentLog(QStringLiteral("MAILHTML"), QStringLiteral("inlineblock fallback skip visible=%1 tag=%2 class=%3")
                                                          .arg(V).arg(tagText(), classText()));
      else if (inlineCount < 2)
        MailComponentLog(QStringLiteral("MAILHTML"),
                         QStringLiteral("inlineblock fallback skip inline=%1 visible=%2 tag=%3 class=%4")
                             .arg(inlineCount).arg(V).arg(tagText(), classText()));
      else
        MailComponentLog(QStringLiteral("MAILHTML"),
                         QStringLiteral("inlineblock fallback skip mismatch inline=%1 visible=%2 tag=%3 class=%4")
                             .arg(inlineCount).arg(V).arg(tagText(), classText()));
    }
    return QString();
  }
  // The width around the row is asked only of a row that qualifies: the caller's answer may walk
  // the element's ancestors, and a serializer asks it of every element it writes.
  const float W = AWidth();
  // Pixel room for the boxes of one row: the element's own width, else its maximum, else the width
  // around it, less its padding. Where none is known it stays 0 and rows are not broken by pixels.
  float A = 0;
  if (S.WidthPx > 0)
    A = S.WidthPx - S.PaddingLeft - S.PaddingRight;
  else if (S.MaxWidthPx > 0)
    A = S.MaxWidthPx - S.PaddingLeft - S.PaddingRight;
  else if (W > 0)
    A = W - S.PaddingLeft - S.PaddingRight;

  // True when each box is sized by percentages alone. The table then gets a fixed layout, in which
  // the cell widths and not the contents set the columns.
  bool allPercent = tinyCount == 0;
  if (allPercent)
    for (const TInlineBlockChild &c : visible) {
      const THtmlResolvedStyle &R = *c.Style;
      if (!(InlineBlockEffectivePercent(R) > 0) || (R.WidthPx > 0 && R.WidthPercent <= 0 && R.MaxWidthPercent <= 0) ||
          (R.MaxWidthPx > 0 && R.MaxWidthPercent <= 0)) {
        allPercent = false;
        break;
      }
    }

  QString out;
  if (hasWidths) {
    out = QStringLiteral("<table data-htmlviewer-inlineblock-fallback=\"1\" role=\"presentation\" style=\"width:100%;");
    if (allPercent)
      out += QLatin1String("table-layout:fixed;");
    out += QLatin1String("border-collapse:collapse;border-spacing:0;\"><tr>");
  } else {
    // A table as wide as its contents would stand at the left, so the element's text alignment is
    // carried over to the table itself.
    out = QStringLiteral("<table data-htmlviewer-inlineblock-fallback=\"1\" role=\"presentation\"");
    if (S.TextAlign == THtmlTextAlign::mtaCenter)
      out += QLatin1String(" align=\"center\"");
    else if (S.TextAlign == THtmlTextAlign::mtaRight)
      out += QLatin1String(" align=\"right\"");
    out += QLatin1String(" style=\"width:auto;border-collapse:collapse;border-spacing:0;\"><tr>");
  }

  // Percentages and pixels are summed apart, because a row may be broken by either; a new row
  // resets both.
  double rowPercent = 0, rowPx = 0;
  for (const TInlineBlockChild &child : visible) {
    const THtmlNode *C = child.Node;
    const THtmlResolvedStyle &R = *child.Style;
    const float P = InlineBlockEffectivePercent(R);
    // The half percent of slack keeps three columns of 33.34% (100.02) in one row. With boxes of
    // 50%, the third one starts a new row. Boxes with a pixel maximum are left to the pixel test
    // below.
    if (P > 0 && R.MaxWidthPx <= 0 && rowPercent > 0 && double(P) + rowPercent > 100.5) {
      out += QLatin1String("</tr><tr>");
      rowPercent = rowPx = 0;
    }
    float B = 0;
    bool hasBox = false;
    // A pixel maximum counts when the width is a percentage, is missing or is larger. Width 100%
    // with max-width 300 px gives 300, while width 200 px with the same maximum gives 200.
    if (R.MaxWidthPx > 0 && (R.WidthPercent > 0 || R.WidthPx <= 0 || R.MaxWidthPx < R.WidthPx)) {
      B = R.MaxWidthPx;
      hasBox = true;
    } else if (R.WidthPx > 0 && R.WidthPercent <= 0) {
      B = R.WidthPx;
      hasBox = true;
    }
    if (hasBox) {
      double outer = std::max(double(R.MarginLeft), 0.0) + B + std::max(double(R.MarginRight), 0.0);
      if (R.BoxSizingKind != THtmlBoxSizingKind::mbxBorderBox)
        outer += std::max(double(R.PaddingLeft), 0.0) + std::max(double(R.PaddingRight), 0.0) +
                 std::max(2.0 * R.BorderWidth, 0.0);
      // With A at 600, two boxes of 300 px share a row (600.5 is not less than 600) and a third
      // breaks it. The test on rowPx keeps a box too wide for any row from leaving an empty one
      // before it.
      if (A > 0 && rowPx > 0 && double(A) + 0.5 < rowPx + outer) {
        out += QLatin1String("</tr><tr>");
        rowPercent = rowPx = 0;
      }
      rowPx += outer;
    }
    const bool plain = IsPlainInlineBlockWrapper(C, R, allPercent);
    QString content;
    if (plain) {
      content = SerializeChildrenWithAnchorRepair(C, R, AStylesheet);
      // The children of a dropped table tag are rows or sections, which need a table around them
      // inside the cell.
      if (SameTextAscii(C->TagName, u"table"))
        content = QLatin1String("<table role=\"presentation\" style=\"width:100%;border-collapse:collapse;border-spacing:0;\">") +
                  content + QLatin1String("</table>");
    }
    // Writes the box with its own tag, resolved against the row's style S, when the tag matters or
    // its children alone gave nothing.
    if (!plain || TrimAscii(content).isEmpty())
      content = SerializeHtmlWithComputedStyles(C, S, AStylesheet, W);
    if (TrimAscii(content).isEmpty())
      continue;
    QString style;
    if (R.VerticalAlign == THtmlVerticalAlign::mvaMiddle)
      style += QLatin1String("vertical-align:middle;");
    else if (R.VerticalAlign == THtmlVerticalAlign::mvaBottom)
      style += QLatin1String("vertical-align:bottom;");
    else
      style += QLatin1String("vertical-align:top;");
    // A fluid box with a pixel maximum gets that maximum as its cell width: width 100% with
    // max-width 300 px writes 300px. It adds nothing to the row's percentages.
    if (R.WidthPercent > 0 && R.MaxWidthPx > 0) {
      style += QLatin1String("width:") + InlineBlockRoundedPx(R.MaxWidthPx) + QLatin1String("px;");
    } else if (P > 0) {
      style += QLatin1String("width:") + InlineBlockNumber(P) + QLatin1String("%;");
      rowPercent += P;
    }
    // Follows the percentage on purpose of order: in CSS the later declaration wins, so width 300
    // px with max-width 50% ends at 300 px.
    if (R.WidthPx > 0 && R.WidthPercent <= 0)
      style += QLatin1String("width:") + InlineBlockRoundedPx(R.WidthPx) + QLatin1String("px;");
    if (R.BoxSizingKind == THtmlBoxSizingKind::mbxBorderBox)
      style += QLatin1String("box-sizing:border-box;");
    if (R.TextAlign == THtmlTextAlign::mtaCenter)
      style += QLatin1String("text-align:center;");
    // The cell writes this padding and these margins itself further down; left on the tag they
    // would count twice.
    if (!hasWidths && !plain)
      content = StripOpeningTagSpacing(content);
    // Short labels of up to 40 characters stay on one line, because a table sized by its contents
    // could otherwise squeeze them into several.
    if (!hasWidths && TrimAscii(ConcatenatedText(C)).size() <= 40)
      style += QLatin1String("white-space:nowrap;");
    if (R.PaddingLeft > 0)
      style += QLatin1String("padding-left:") + InlineBlockNumber(R.PaddingLeft) + QLatin1String("px;");
    if (R.PaddingRight > 0)
      style += QLatin1String("padding-right:") + InlineBlockNumber(R.PaddingRight) + QLatin1String("px;");
    // Margins have no effect on table cells, so positive vertical margins become padding:
    // margin-top 10 and padding-top 5 write padding-top:15px.
    const double top = std::max(double(R.MarginTop), 0.0) + double(R.PaddingTop);
    const double bottom = std::max(double(R.MarginBottom), 0.0) + double(R.PaddingBottom);
    if (top > 0)
      style += QLatin1String("padding-top:") + InlineBlockNumber(top) + QLatin1String("px;");
    if (bottom > 0)
      style += QLatin1String("padding-bottom:") + InlineBlockNumber(bottom) + QLatin1String("px;");
    if (R.PaddingLeft > 0 || R.PaddingRight > 0 || R.PaddingTop > 0 || R.PaddingBottom > 0 || R.MarginTop > 0 ||
        R.MarginBottom > 0)
      style += QLatin1String("box-sizing:border-box;");
    out += QLatin1String("<td style=\"") + style + QLatin1String("\">") + content + QLatin1String("</td>");
  }
  out += QLatin1String("</tr></table>");
  if (diag)
    MailComponentLog(QStringLiteral("MAILHTML"), QStringLiteral("inlineblock fallback build inline=%1 visible=%2 len=%3 tag=%4 class=%5")
                                                      .arg(inlineCount).arg(V).arg(out.size()).arg(tagText(), classText()));
  return out;
}

// Clears the result first, so False goes with an empty text. The sheet and the tree live until the
// return, and the result is plain text that refers to neither.
bool RewriteInlineBlockFallbackHtmlCore(const QString &AHtml, QString &AResult, const QString &AExtraCss, float AWidth)
{
  AResult.clear();
  if (TrimAscii(AHtml).isEmpty())
    return false;
  const float width = AWidth <= 0 ? 800.0f : AWidth;
  // The extra CSS goes in front of the markup for the stylesheet parse alone; the tree is built
  // from AHtml without it.
  const QString source = TrimAscii(AExtraCss).isEmpty() ? AHtml : AExtraCss + AHtml;
  std::unique_ptr<THtmlCssStylesheet> sheet = ParseHtmlStylesheet(source, width);
  std::unique_ptr<THtmlNode> tree = ParseHtmlNodeTree(AHtml);
  THtmlResolvedStyle base;
  InitDefaultResolvedStyle(base);
  // Only nodes on the sole content path can answer, and a node off it has no descendant on it,
  // so the search follows that path alone (linear, and flat however deep the tree nests).
  struct TFrame {
    const THtmlNode *Node;
    THtmlSharedResolvedStyle ParentStyle;
  };
  std::vector<TFrame> stack{{tree.get(), std::make_shared<const THtmlResolvedStyle>(base)}};
  while (!stack.empty()) {
    TFrame f = std::move(stack.back());
    stack.pop_back();
    const THtmlNode *n = f.Node;
    THtmlSharedResolvedStyle childParent = f.ParentStyle;
    if (n->Kind == THtmlNodeKind::hnElement) {
      THtmlSharedResolvedStyle r = ResolveHtmlNodeStyleShared(n, *f.ParentStyle, sheet.get());
      if (r->Display == THtmlDisplayKind::mdHidden)
        continue;
      // The element is tried before its children are counted, because a qualifying row itself has
      // several significant children and would end the path just below.
      const QString table = BuildInlineBlockFallbackTable(n, *r, sheet.get(), width, false);
      if (!TrimAscii(table).isEmpty()) {
        AResult = table;
        return true;
      }
      childParent = r;
    }
    if (CountSignificantChildren(n) > 1)
      continue;
    // Pushed from last to first, so the stack gives them back in document order and the first
    // qualifying element wins.
    for (int i = n->Children.Count() - 1; i >= 0; --i)
      stack.push_back({n->Children[i], childParent});
  }
  return false;
}

bool RewriteInlineBlockFallbackHtml(const QString &AHtml, QString &AResult, const QString &AExtraCss, float AWidth)
{
  return RewriteInlineBlockFallbackHtmlCore(AHtml, AResult, AExtraCss, AWidth);
}

} // namespace kivHtml
