/*
 * Finds how wide an element or its children would be if no line had to wrap. A TMaxContentWalk
 * resolves styles from parent to child as it descends: Flow gathers text, atoms and inline boxes
 * into one open TLine, Outer gives the margin box of a block or atom, and Table takes the widest
 * row. The walk shares a node budget, a depth count and an unknown flag; once that flag is set,
 * the widths returned on the way up mean nothing and both entry functions answer -1.
 */
#include "html/layout/kivHtml.LayoutMaxContent.h"

#include <QString>

#include <algorithm>
#include <cmath>

#include "html/css/kivHtml.CssCascade.h"
#include "html/dom/kivHtml.Dom.h"
#include "html/dom/kivHtml.TextUtils.h"
#include "html/layout/kivHtml.LayoutSizing.h"
#include "html/text/kivHtml.TextMeasure.h"

namespace kivHtml {

namespace {

// A side width that is zero or negative falls back to BorderWidth, provided the edge is switched
// on in BorderEdges.
double MaxContentBorder(const THtmlResolvedStyle &S, THtmlBorderEdge AEdge)
{
  if (!(S.BorderEdges & HtmlBorderEdgeBit(AEdge)))
    return 0;
  const double side = std::max(double(S.BorderSideWidths[size_t(AEdge)]), 0.0);
  return side != 0 ? side : std::max(double(S.BorderWidth), 0.0);
}

double MaxContentChrome(const THtmlResolvedStyle &S)
{
  return std::max(double(S.PaddingLeft), 0.0) + std::max(double(S.PaddingRight), 0.0) +
         MaxContentBorder(S, THtmlBorderEdge::hbeLeft) + MaxContentBorder(S, THtmlBorderEdge::hbeRight);
}

// Auto and negative margins count as zero, so margins cannot shrink the estimate.
double MaxContentMargins(const THtmlResolvedStyle &S)
{
  return (S.MarginLeftAuto ? 0.0 : std::max(double(S.MarginLeft), 0.0)) +
         (S.MarginRightAuto ? 0.0 : std::max(double(S.MarginRight), 0.0));
}

bool MaxContentIsReplaced(const QString &ATag)
{
  return FastMatchText(ATag, {u"img", u"svg", u"canvas", u"iframe", u"video", u"audio", u"object", u"embed", u"picture"});
}

// The no-break space is missing here because Text has turned it into a plain space before asking.
bool MaxContentIsSpace(QChar c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f'; }

// One walk: the style source, the node budget, and whether something unknown was met.
class TMaxContentWalk {
public:
  explicit TMaxContentWalk(THtmlCssStylesheet *ASheet) : FSheet(ASheet) {}

  bool Unknown() const { return FUnknown; }

  THtmlSharedResolvedStyle StyleOf(const THtmlNode *ANode, const THtmlResolvedStyle &AParent)
  {
    return ResolveHtmlNodeStyleShared(ANode, AParent, FSheet);
  }

  // The widest line of AElement's children in its content box.
  double Children(const THtmlNode *AElement, const THtmlResolvedStyle &AStyle)
  {
    TLine line;
    double widest = 0;
    Flow(AElement, AStyle, line, widest);
    // Flow leaves its last line open; without this Finish, content after the last break would not
    // count.
    widest = std::max(widest, line.Finish());
    return widest;
  }

  // The margin box of an element placed as a block or an atom.
  double Outer(const THtmlNode *AElement, const THtmlResolvedStyle &S)
  {
    // The guard comes before Spend: passing the depth limit sets FUnknown, and Spend then returns
    // false and stops the descent.
    const TDepth depth(*this);
    if (!Spend())
      return 0;
    if (S.Display == THtmlDisplayKind::mdHidden)
      return 0;
    const bool borderBox = S.BoxSizingKind == THtmlBoxSizingKind::mbxBorderBox;
    const double chrome = MaxContentChrome(S);
    const QString &tag = AElement->TagName;
    double box;
    // A pixel width spares the walk into the children, except under table display. With width 200,
    // padding 10 and border 1 on both sides, box is 222, or 200 under border-box sizing.
    if (S.WidthPx > 0 && !(S.WidthPercent > 0)) {
      box = double(S.WidthPx) + (borderBox ? 0.0 : chrome);
      // A table is never narrower than its cells.
      if (S.Display == THtmlDisplayKind::mdTable)
        box = std::max(box, Table(AElement, S));
    } else if (S.Display == THtmlDisplayKind::mdImage || MaxContentIsReplaced(tag)) {
      // A replaced element without a width of its own is as wide as its data: not known here.
      FUnknown = true;
      return 0;
    } else if (S.Display == THtmlDisplayKind::mdButton) {
      FUnknown = true;
      return 0;
    } else if (S.Display == THtmlDisplayKind::mdTable || SameTextAscii(tag, u"table")) {
      box = Table(AElement, S);
    } else {
      box = Children(AElement, S) + chrome;
    }
    // The minimum is applied after the maximum and so wins a conflict: without padding or border,
    // content of 300, a maximum of 100 and a minimum of 150 give 150.
    if (S.MaxWidthPx > 0 && !(S.MaxWidthPercent > 0))
      box = std::min(box, double(S.MaxWidthPx) + (borderBox ? 0.0 : chrome));
    if (S.MinWidthPx > 0 && !(S.MinWidthPercent > 0))
      box = std::max(box, double(S.MinWidthPx) + (borderBox ? 0.0 : chrome));
    return box + MaxContentMargins(S);
  }

private:
  // The line being filled: its width, and the trailing space that goes when it ends.
  struct TLine {
    double Width = 0;
    double TrailingSpace = 0;
    bool Empty = true;
    // Returns the width without the trailing space and resets the line for the next content. A
    // line of 50 ending in a space of 4 gives 46.
    double Finish()
    {
      const double w = Width - TrailingSpace;
      *this = TLine();
      return std::max(w, 0.0);
    }
  };

  // Charges one text or element to the budget. False tells the caller to return at once, also when
  // something else made the answer unknown.
  bool Spend()
  {
    if (--FBudget < 0)
      FUnknown = true;
    return !FUnknown;
  }

  // One element level deeper for as long as the guard lives; past the limit the answer is
  // unknown, so hostile nesting cannot exhaust the stack.
  struct TDepth {
    TMaxContentWalk &Walk;
    explicit TDepth(TMaxContentWalk &AWalk) : Walk(AWalk)
    {
      if (++Walk.FDepth > KMaxContentDepth)
        Walk.FUnknown = true;
    }
    ~TDepth() { --Walk.FDepth; }
  };

  void Text(const QString &AText, const THtmlResolvedStyle &S, TLine &ALine, double &AWidest)
  {
    QString t = AText;
    // Done before collapsing, so no-break spaces merge with the plain ones around them.
    t.replace(QChar(0x00A0), u' ');
    if (t.contains(u'&'))
      t.replace(QLatin1String("&nbsp;"), QLatin1String(" "));
    if (S.TextTransform != THtmlTextTransformKind::mttNone)
      t = ApplyHtmlTextTransform(t, S.TextTransform);
    const uint8_t styles = uint8_t((S.Bold || S.IsTableHeader ? 1 : 0) | (S.Italic ? 2 : 0));
    auto measure = [&](const QString &APiece) {
      return double(MeasureHtmlTextWidth(nullptr, APiece, styles, S.FontSize > 0 ? S.FontSize : 16.0f, S.FontFamily,
                                         S.LetterSpacing));
    };
    if (S.PreserveWhitespace || S.PreserveLineBreaks) {
      const QStringList lines = t.split(u'\n');
      for (qsizetype i = 0; i < lines.size(); ++i) {
        // A line feed ends the line that earlier nodes may have begun; the piece after the last
        // one stays open for what follows.
        if (i > 0)
          AWidest = std::max(AWidest, ALine.Finish());
        QString piece = lines[i];
        if (!S.PreserveWhitespace)
          piece = piece.simplified();
        if (piece.isEmpty())
          continue;
        ALine.Width += measure(piece);
        ALine.TrailingSpace = 0;
        ALine.Empty = false;
      }
      return;
    }
    // Collapsed white space: one space between words, none at the start of a line or after a space.
    QString c;
    c.reserve(t.size());
    // Starts from the state the previous node left: "a " followed by " b" adds "a " and then "b",
    // with one space between them.
    bool space = ALine.Empty || ALine.TrailingSpace > 0;
    for (const QChar ch : std::as_const(t)) {
      if (MaxContentIsSpace(ch)) {
        if (!space)
          c += u' ';
        space = true;
      } else {
        c += ch;
        space = false;
      }
    }
    if (c.isEmpty())
      return;
    ALine.Width += measure(c);
    ALine.Empty = false;
    // Noted so that Finish can take it off again; a following atom clears it, and the space then
    // stays in the width.
    ALine.TrailingSpace = c.endsWith(u' ') ? measure(QStringLiteral(" ")) : 0.0;
  }

  // The children of AElement into the current line; blocks end it and stand on their own.
  void Flow(const THtmlNode *AElement, const THtmlResolvedStyle &S, TLine &ALine, double &AWidest)
  {
    for (const THtmlNode *c : AElement->Children) {
      if (FUnknown)
        return;
      if (c->Kind == THtmlNodeKind::hnText) {
        if (!Spend())
          return;
        Text(c->Text, S, ALine, AWidest);
        continue;
      }
      if (c->Kind != THtmlNodeKind::hnElement)
        continue;
      if (FastMatchText(c->TagName, {u"style", u"script", u"head", u"title", u"meta", u"link", u"template"}))
        continue;
      const THtmlSharedResolvedStyle cs = StyleOf(c, S);
      const THtmlResolvedStyle &R = *cs;
      if (R.Display == THtmlDisplayKind::mdHidden)
        continue;
      if (SameTextAscii(c->TagName, u"br")) {
        AWidest = std::max(AWidest, ALine.Finish());
        continue;
      }
      const bool positioned = R.PositionKind == THtmlPositionKind::mpAbsolute;
      if (positioned)
        continue;
      // Floats count as atoms too, so their widths add up with the text of the open line.
      const bool atom = R.IsInlineBlock || R.Display == THtmlDisplayKind::mdImage || R.Display == THtmlDisplayKind::mdButton ||
                        R.FloatKind != THtmlFloatKind::mfNone || MaxContentIsReplaced(c->TagName);
      if (atom) {
        const double w = Outer(c, R);
        ALine.Width += w;
        ALine.TrailingSpace = 0;
        ALine.Empty = false;
        continue;
      }
      if (R.Display == THtmlDisplayKind::mdInline) {
        const TDepth depth(*this);
        if (!Spend())
          return;
        // An inline box adds its padding, border and margins at its two ends.
        const double ends = MaxContentChrome(R) + MaxContentMargins(R);
        // Zero ends leave TrailingSpace alone, so a space before a plain inline element still
        // merges with one at the start of its text.
        if (ends > 0) {
          ALine.Width += ends;
          ALine.TrailingSpace = 0;
          ALine.Empty = false;
        }
        Flow(c, R, ALine, AWidest);
        continue;
      }
      // A block of any kind stands on its own line.
      AWidest = std::max(AWidest, ALine.Finish());
      AWidest = std::max(AWidest, Outer(c, R));
    }
  }

  // The widest row of the table: the sum of its cells with the spacing between and around them.
  double Table(const THtmlNode *ATable, const THtmlResolvedStyle &S)
  {
    const double spacing = S.BorderCollapse ? 0.0 : std::max(double(S.BorderSpacing), 0.0);
    // The cellpadding attribute pads every cell; the cascade keeps it as the table's padding.
    const QString padAttr = ATable->Attr(u"cellpadding");
    bool padOk = false;
    const double cellPadding = padAttr.isEmpty() ? 0.0 : std::max(padAttr.trimmed().toDouble(&padOk), 0.0);
    // With a cellpadding attribute the table's own padding is left out, since the row code below
    // adds that value per cell; counting both would pad the table twice.
    const double tableChrome =
        (padAttr.isEmpty() ? std::max(double(S.PaddingLeft), 0.0) + std::max(double(S.PaddingRight), 0.0) : 0.0) +
        MaxContentBorder(S, THtmlBorderEdge::hbeLeft) + MaxContentBorder(S, THtmlBorderEdge::hbeRight);
    double widest = 0;
    // Cells of 50 and 70 with spacing 2 give 120 + 2 * 3 = 126: one gap between them and one at
    // either end. A row without visible cells adds nothing.
    auto row = [&](const THtmlNode *ARow, const THtmlResolvedStyle &ARowStyle) {
      double sum = 0;
      int cells = 0;
      for (const THtmlNode *cell : ARow->Children) {
        if (FUnknown)
          return;
        if (cell->Kind != THtmlNodeKind::hnElement || !FastMatchText(cell->TagName, {u"td", u"th"}))
          continue;
        const THtmlSharedResolvedStyle cs = StyleOf(cell, ARowStyle);
        const THtmlResolvedStyle &C = *cs;
        if (C.Display == THtmlDisplayKind::mdHidden)
          continue;
        if (!Spend())
          return;
        double chrome = MaxContentChrome(C);
        // Padding set on the cell itself replaces the attribute. With cellpadding 5, content of 40
        // in a cell without padding or border gives 50.
        if ((padOk && cellPadding > 0) && !(C.PaddingLeft > 0) && !(C.PaddingRight > 0))
          chrome += 2.0 * cellPadding;
        double w = Children(cell, C) + chrome;
        // A cell's pixel width acts as a minimum, so wider content wins.
        if (C.WidthPx > 0 && !(C.WidthPercent > 0))
          w = std::max(w, double(C.WidthPx) + (C.BoxSizingKind == THtmlBoxSizingKind::mbxBorderBox ? 0.0 : chrome));
        sum += w;
        ++cells;
      }
      if (cells > 0)
        widest = std::max(widest, sum + spacing * double(cells + 1));
    };
    for (const THtmlNode *c : ATable->Children) {
      if (FUnknown)
        break;
      if (c->Kind != THtmlNodeKind::hnElement)
        continue;
      if (SameTextAscii(c->TagName, u"tr")) {
        // The temporary style lives until the whole call has returned, so the reference passed to
        // row stays valid.
        row(c, *StyleOf(c, S));
      } else if (FastMatchText(c->TagName, {u"tbody", u"thead", u"tfoot"})) {
        const THtmlSharedResolvedStyle ss = StyleOf(c, S);
        for (const THtmlNode *r : c->Children)
          if (r->Kind == THtmlNodeKind::hnElement && SameTextAscii(r->TagName, u"tr"))
            row(r, *StyleOf(r, *ss));
      } else if (SameTextAscii(c->TagName, u"caption")) {
        widest = std::max(widest, Outer(c, *StyleOf(c, S)));
      }
    }
    return widest + tableChrome;
  }

  THtmlCssStylesheet *FSheet;
  int FBudget = KMaxContentNodeBudget;
  int FDepth = 0;
  bool FUnknown = false;
};

// Turns the walk's state into the callers' convention: -1 means no answer, so 0 remains a known,
// empty width.
double MaxContentAnswer(double AValue, const TMaxContentWalk &AWalk)
{
  return AWalk.Unknown() || !std::isfinite(AValue) || AValue < 0 ? -1.0 : AValue;
}

} // namespace

// Measures the content box: AElement's own padding, border, margins and width settings are left
// out.
double EstimateChildrenMaxContentWidth(const THtmlNode *AElement, const THtmlResolvedStyle &AStyle,
                                       THtmlCssStylesheet *AStylesheet)
{
  if (!AElement)
    return -1;
  TMaxContentWalk walk(AStylesheet);
  const double w = walk.Children(AElement, AStyle);
  return MaxContentAnswer(w, walk);
}

// Measures the margin box, with AElement's own style resolved against AParentStyle first. s keeps
// that style alive while the walk refers to it.
double EstimateElementMaxContentWidth(const THtmlNode *AElement, const THtmlResolvedStyle &AParentStyle,
                                      THtmlCssStylesheet *AStylesheet)
{
  if (!AElement || AElement->Kind != THtmlNodeKind::hnElement)
    return -1;
  TMaxContentWalk walk(AStylesheet);
  const THtmlSharedResolvedStyle s = walk.StyleOf(AElement, AParentStyle);
  const double w = walk.Outer(AElement, *s);
  return MaxContentAnswer(w, walk);
}

} // namespace kivHtml
