/*
 * Decides whether an element of a mail becomes a container block of its own, and provides the
 * content probes that this decision and other layout code ask. The probes gather counts or flags
 * bottom-up over a subtree. Where a build state is passed they keep answers in its ProbeNodes
 * memo, so a later question about a node already covered is a lookup. Without a state the same
 * tests run on a plain walk that yields one answer. TryAppendContainerBlock weighs the counts in a
 * fixed order of rejections, then flushes the pending block, fills a new one from the style and
 * the first table below, and appends it. PromotedContainerHtml produces markup for an element,
 * with a table's opening tag rewritten to fill its box.
 */
#include "html/layout/kivHtml.LayoutContainers.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "html/css/kivHtml.CssCascade.h"
#include "html/dom/kivHtml.Dom.h"
#include "html/dom/kivHtml.Entities.h"
#include "html/dom/kivHtml.Log.h"
#include "html/dom/kivHtml.RegEx.h"
#include "html/dom/kivHtml.TextUtils.h"
#include "html/layout/kivHtml.LayoutEmit.h"
#include "html/layout/kivHtml.LayoutProbes.h"
#include "html/layout/kivHtml.LayoutSourceIds.h"
#include "html/layout/kivHtml.LayoutTableClass.h"
#include "html/layout/kivHtml.LayoutText.h"

namespace kivHtml {

namespace {

bool ContainersIsElement(const THtmlNode *ANode) { return ANode && ANode->Kind == THtmlNodeKind::hnElement; }

// Accepts null, so callers can climb Parent pointers or test a child without a check of their own.
bool ContainersTagIn(const THtmlNode *ANode, std::initializer_list<QStringView> ATags)
{
  return ContainersIsElement(ANode) && FastMatchText(ANode->TagName, ATags);
}

// Lower-cased and trimmed, so the fragments compared with it must be written in lower case.
// AElement must not be null.
QString ContainersStyleAttr(const THtmlNode *AElement) { return AsciiLower(TrimAscii(AElement->Attr(u"style"))); }

// A URL made of blanks counts as no image.
bool ContainersHasBackgroundImage(const THtmlResolvedStyle &R)
{
  return !TrimAscii(QStringView(R.BackgroundImageUrl)).isEmpty();
}

// What a subtree adds up to for the compact-text test. The walks add a child's totals to its
// parent's through the operator below, so a new field has to be added there too or it stays with
// the node that counted it.
struct TContainersTextCounts {
  int Paragraphs = 0, Headings = 0, Lists = 0, Divisions = 0, Breaks = 0, Links = 0, Tables = 0, Images = 0, Media = 0,
      Forms = 0, ButtonLikes = 0, Spacers = 0;
  int64_t TextLength = 0;
  TContainersTextCounts &operator+=(const TContainersTextCounts &A)
  {
    Paragraphs += A.Paragraphs;
    Headings += A.Headings;
    Lists += A.Lists;
    Divisions += A.Divisions;
    Breaks += A.Breaks;
    Links += A.Links;
    Tables += A.Tables;
    Images += A.Images;
    Media += A.Media;
    Forms += A.Forms;
    ButtonLikes += A.ButtonLikes;
    Spacers += A.Spacers;
    TextLength += A.TextLength;
    return *this;
  }
};

void ContainersCountText(const THtmlNode *N, TContainersTextCounts &C)
{
  // Decoded twice because mail text is often escaped twice: an escaped ampersand followed by nbsp;
  // becomes the entity in the first pass and U+00A0 in the second.
  QString t = DecodeHtmlCharacterReferences(DecodeHtmlCharacterReferences(N->Text));
  // These characters turn into plain spaces so that the trim below removes them at the ends. A
  // text of nothing but non-breaking spaces therefore adds 0. Blanks between words still count:
  // two spaces, "a b" and a line feed add 3.
  for (QChar &ch : t)
    if (ch == QChar(0xA0) || ch == u'\r' || ch == u'\n' || ch == u'\t')
      ch = QChar(u' ');
  C.TextLength += TrimAscii(QStringView(t)).size();
}

// What an element's tag adds to the counts; ctLink and ctDivision also decide which attributes
// are read.
enum TContainersTagClass : uint8_t {
  // Also the answer for structural tags such as td, tr and span, which add nothing by their tag
  // but may still count as a button through their class or id.
  ctNone,
  ctParagraph,
  ctHeading,
  ctList,
  ctDivision,
  ctBreak,
  ctLink,
  ctTable,
  ctImage,
  ctMedia,
  ctForm
};

// The lists do not overlap, so a tag has one class and the order of the tests affects speed alone.
TContainersTagClass ContainersClassifyTag(QStringView ATag)
{
  if (FastMatchText(ATag, {u"p", u"blockquote"}))
    return ctParagraph;
  if (FastMatchText(ATag, {u"h1", u"h2", u"h3", u"h4", u"h5", u"h6"}))
    return ctHeading;
  if (FastMatchText(ATag, {u"ul", u"ol", u"li"}))
    return ctList;
  if (FastMatchText(ATag, {u"div", u"center", u"section", u"article"}))
    return ctDivision;
  if (SameTextAscii(ATag, u"br"))
    return ctBreak;
  if (SameTextAscii(ATag, u"a"))
    return ctLink;
  if (SameTextAscii(ATag, u"table"))
    return ctTable;
  if (FastMatchText(ATag, {u"img", u"picture"}))
    return ctImage;
  if (FastMatchText(ATag, {u"svg", u"canvas", u"video"}))
    return ctMedia;
  if (FastMatchText(ATag, {u"form", u"input", u"button", u"select", u"textarea"}))
    return ctForm;
  return ctNone;
}

// An element's share: its tag class, and with AAttributes (the numbering's flags of style, class
// and id; all set when not known) the button and spacer tests on the attributes it has.
void ContainersCountElement(const THtmlNode *N, TContainersTagClass AClass, uint8_t AAttributes, TContainersTextCounts &C)
{
  switch (AClass) {
  case ctParagraph: ++C.Paragraphs; break;
  case ctHeading: ++C.Headings; break;
  case ctList: ++C.Lists; break;
  case ctDivision: ++C.Divisions; break;
  case ctBreak: ++C.Breaks; break;
  case ctLink: ++C.Links; break;
  case ctTable: ++C.Tables; break;
  case ctImage: ++C.Images; break;
  case ctMedia: ++C.Media; break;
  case ctForm: ++C.Forms; break;
  case ctNone: break;
  }
  // The class id text and the style are built only for elements that have them: this runs for
  // every node of a subtree, and most wrappers carry neither. The fragments hold no blank, so
  // they lie within the class or the id.
  auto button = [](const QString &AValue) {
    // An absent attribute leaves before any lower-cased copy is made.
    if (AValue.isEmpty())
      return false;
    const QString v = AsciiLower(AValue);
    return v.contains(QLatin1String("buttonwrapper")) || v.contains(QLatin1String("buttonclass"));
  };
  const bool link = AClass == ctLink;
  const bool division = AClass == ctDivision;
  // Elements other than links and divisions keep an empty style here, which makes both style tests
  // below fail for them without another look at the class.
  const QString rawStyle =
      (link || division) && (AAttributes & THtmlLayoutNodeIndex::cAttrStyle) ? N->Attr(u"style") : QString();
  const QString style = rawStyle.isEmpty() ? QString() : AsciiLower(rawStyle);
  const bool classOrId = AAttributes & (THtmlLayoutNodeIndex::cAttrClass | THtmlLayoutNodeIndex::cAttrId);
  // An element adds at most one button, even if its class and its style both say so. A link
  // qualifies by style when it is inline-block and has a background colour or padding:
  // inline-block alone is not enough.
  if ((classOrId && (button(N->Attr(u"class")) || button(N->Attr(u"id")))) ||
      (link &&
       (style.contains(QLatin1String("display:inline-block")) || style.contains(QLatin1String("display: inline-block"))) &&
       (style.contains(QLatin1String("background-color")) || style.contains(QLatin1String("padding")))))
    ++C.ButtonLikes;
  // A division with a height and a fill or border is taken for a spacer or a drawn line. One such
  // division is enough to make the content around it not compact.
  if (division && style.contains(QLatin1String("height:")) &&
      ContainsAnyFragment(style, {QStringLiteral("background:"), QStringLiteral("background-color:"),
                                  QStringLiteral("border:"), QStringLiteral("border-top:"), QStringLiteral("border-bottom:")}))
    ++C.Spacers;
}

void ContainersCountOwn(const THtmlNode *N, TContainersTextCounts &C)
{
  // The share of a node when no numbering is at hand. 0xFF sets all attribute flags, so the
  // attributes are looked up on the node itself.
  if (N->Kind == THtmlNodeKind::hnText)
    ContainersCountText(N, C);
  else if (ContainersIsElement(N))
    ContainersCountElement(N, ContainersClassifyTag(N->TagName), 0xFF, C);
}

bool ContainersCompactText(const TContainersTextCounts &C)
{
  // Compact text is at least 12 characters of plain prose without tables, images, media, forms,
  // lists, buttons or spacers. The later terms limit combinations: 3 paragraphs pass with 95
  // characters but not with 96, 2 headings pass without a paragraph, 1 heading allows 1 paragraph,
  // and several paragraphs go with at most 1 break.
  return C.TextLength >= 12 && C.Tables == 0 && C.Images == 0 && C.Media == 0 && C.Forms == 0 && C.Lists == 0 &&
         C.Paragraphs <= 10 && C.Headings <= 2 && C.Divisions <= 12 && C.Breaks <= 24 && C.Links <= 24 &&
         C.ButtonLikes == 0 && C.Spacers == 0 && !(C.Paragraphs > 1 && C.Breaks > 1) &&
         (C.Paragraphs < 3 || C.TextLength < 96) && (C.Headings < 2 || C.Paragraphs == 0) &&
         (C.Headings == 0 || C.Paragraphs < 2);
}

// What the column test needs from a subtree. Rows and tables add up, whereas MaxCells keeps the
// widest row: rows of 2 and 3 cells give 2 rows and a maximum of 3.
struct TContainersTableShape {
  bool Nested = false, Image = false, Link = false, Qualifies = false;
  int Rows = 0, MaxCells = 0, Tables = 0;
  TContainersTableShape &operator+=(const TContainersTableShape &A)
  {
    Nested = Nested || A.Nested;
    Image = Image || A.Image;
    Link = Link || A.Link;
    Qualifies = Qualifies || A.Qualifies;
    Rows += A.Rows;
    MaxCells = std::max(MaxCells, A.MaxCells);
    Tables += A.Tables;
    return *this;
  }
};

bool ContainersTableCentred(const THtmlNode *T)
{
  const QString align = TrimAscii(T->Attr(u"align"));
  // One auto margin on either side is enough. The fragments cover a colon followed by no blank or
  // by one blank.
  return FastMatchText(align, {u"center", u"middle"}) ||
         ContainsAnyFragment(ContainersStyleAttr(T),
                             {QStringLiteral("text-align:center"), QStringLiteral("text-align: center"),
                              QStringLiteral("margin-left:auto"), QStringLiteral("margin-left: auto"),
                              QStringLiteral("margin-right:auto"), QStringLiteral("margin-right: auto")});
}

// The "MAILHTML" line of a decision about a styled box, formatted only when it is written.
class TContainersLog {
public:
  // The answer is taken once at construction. With the log switched off the candidate test is
  // skipped, so the attributes are not read.
  explicit TContainersLog(const THtmlNode *AElement)
      : FElement(AElement), FOn(MailComponentLogEnabled() && IsStyledContainerCandidate(AElement))
  {
  }
  bool On() const { return FOn; }
  // Cuts the class list to 80 characters to keep a log line short. It reads the element, so it
  // must not be called for null.
  QString Label() const
  {
    return AsciiLower(TrimAscii(FElement->TagName)) + QStringLiteral(" class=") +
           AsciiLower(TrimAscii(FElement->Attr(u"class"))).left(80);
  }
  // Returns false in any case, so that a caller can log and refuse in one return statement.
  bool Reject(const char *AReason) const
  {
    if (FOn)
      MailComponentLog(QStringLiteral("MAILHTML"),
                       QStringLiteral("container reject ") + QLatin1String(AReason) + QChar(u' ') + Label());
    return false;
  }
  void Write(const QString &AText) const
  {
    if (FOn)
      MailComponentLog(QStringLiteral("MAILHTML"), AText);
  }

private:
  // Borrowed: the element has to outlive this object.
  const THtmlNode *FElement;
  bool FOn;
};

const char *ContainersBool(bool A) { return A ? "True" : "False"; }

// The first table at or above ANode that is single-column with styled rows or an article.
const THtmlNode *ContainersStyledTableAncestor(const THtmlNode *ANode)
{
  // A table that fails the tests does not end the climb, so an outer table can still answer for a
  // plain inner one.
  for (const THtmlNode *n = ANode; n; n = n->Parent)
    if (ContainersTagIn(n, {u"table"}) && IsSingleColumnTable(n) && (HasStyledRows(n) || IsArticleTable(n)))
      return n;
  return nullptr;
}

} // namespace

bool IsStyledContainerCandidate(const THtmlNode *E)
{
  // Null and text nodes are no candidates. Attributes are tried from class and id to the inline
  // style, and the first hit ends the search.
  if (!ContainersIsElement(E))
    return false;
  // The fragments hold no blank, so they lie within the class or the id: each is looked at
  // alone, and an element without them builds no text.
  auto named = [](const QString &AValue) {
    return !AValue.isEmpty() &&
           ContainsAnyFragment(AsciiLower(AValue), {QStringLiteral("u-row-container"), QStringLiteral("hero"),
                                                    QStringLiteral("banner"), QStringLiteral("mj-column-per-"),
                                                    QStringLiteral("mj-outlook-group-fix")});
  };
  if (named(E->Attr(u"class")) || named(E->Attr(u"id")))
    return true;
  // A non-empty value is enough here. It is not parsed, so a colour that cannot be read still
  // makes the element a candidate.
  if (!E->Attr(u"background").isEmpty() || !E->Attr(u"bgcolor").isEmpty())
    return true;
  return ContainsAnyFragment(ContainersStyleAttr(E), {QStringLiteral("background:"), QStringLiteral("background-color:"),
                                                      QStringLiteral("background-image:")});
}

// Null gives false. With a state the walk stores an answer for the nodes of the whole range, so
// asking about a wrapper first makes the questions about its descendants lookups. Without one the
// counts of the subtree are gathered anew at each call.
bool IsCompactTextContent(const THtmlNode *AElement, THtmlLayoutBuildState *AState)
{
  if (!AElement)
    return false;
  if (AState) {
    THtmlLayoutNodeMemo &memo = AState->ProbeNodes;
    const int32_t at = memo.Number(AElement);
    if (!memo.Known(THtmlProbeFlag::CompactText, at)) {
      // From the numbering's arrays: the tag's class once per tag number, the node itself only
      // for texts and for elements with a style, class or id.
      const THtmlLayoutNodeIndex &index = memo.Index;
      // Tag classes by tag number, -1 meaning not classified yet. The string comparisons thus run
      // once per distinct tag in this walk and not once per element.
      std::vector<int8_t> classes;
      HtmlLayoutRangePostOrder<TContainersTextCounts>(
          index, at,
          [&](int32_t I, const THtmlNode *N, TContainersTextCounts &C) {
            const uint32_t tag = index.Tag(I);
            const uint8_t attributes = index.Attributes(I);
            // Tag number 0 stands for nodes that are not elements. Of these the ones flagged as
            // text are counted and the rest add nothing.
            if (tag == 0) {
              if (attributes & THtmlLayoutNodeIndex::cText)
                ContainersCountText(N, C);
              return;
            }
            if (classes.size() <= tag)
              classes.resize(size_t(tag) + 1, -1);
            if (classes[tag] < 0)
              classes[tag] = int8_t(ContainersClassifyTag(N->TagName));
            const auto cls = TContainersTagClass(classes[tag]);
            // An element without a class of tag and without style, class or id cannot change a
            // count, so the call is spared.
            if (cls != ctNone || attributes)
              ContainersCountElement(N, cls, attributes, C);
          },
          [&](int32_t I, const THtmlNode *, const TContainersTextCounts &ABelow, TContainersTextCounts &) {
            // The judgement uses what lies below the node, without changing the totals passed
            // upwards: a parent is judged on its own sums, not on its children's answers.
            memo.Set(THtmlProbeFlag::CompactText, I, ContainersCompactText(ABelow));
          });
    }
    return memo.Answer(THtmlProbeFlag::CompactText, at);
  }
  bool answer = false;
  HtmlLayoutPostOrder<TContainersTextCounts>(
      AElement, ContainersCountOwn, [&](const THtmlNode *N, const TContainersTextCounts &ABelow, TContainersTextCounts &) {
        // The callback runs for the nodes of the subtree. The answer of the node asked about is
        // the one kept.
        if (N == AElement)
          answer = ContainersCompactText(ABelow);
      });
  return answer;
}

namespace {

// A node's own contribution to the table shape. Stateless, so the memo walk can build one wherever
// it needs the call.
struct TContainersTableShapeOwn {
  void operator()(const THtmlNode *N, TContainersTableShape &AAll) const
  {
    if (!ContainersIsElement(N))
      return;
    if (SameTextAscii(N->TagName, u"img"))
      AAll.Image = true;
    else if (SameTextAscii(N->TagName, u"a"))
      AAll.Link = true;
    else if (SameTextAscii(N->TagName, u"table"))
      ++AAll.Tables;
    else if (SameTextAscii(N->TagName, u"tr")) {
      // Cells are the direct td and th children, and a colspan is not read. A row without cells is
      // left out, so it neither adds to Rows nor helps to reach the minimum of one.
      int cells = 0;
      for (const THtmlNode *c : N->Children)
        if (ContainersTagIn(c, {u"td", u"th"}))
          ++cells;
      if (cells > 0) {
        ++AAll.Rows;
        AAll.MaxCells = std::max(AAll.MaxCells, cells);
      }
    }
  }
};

// A table's shape: everything below it, nested tables included. The answer of a node is whether
// it or a node below it qualifies.
bool ContainersTableShapeFinish(const THtmlNode *N, const TContainersTableShape &ABelow, TContainersTableShape &AAll)
{
  bool own = false;
  if (ContainersTagIn(N, {u"table"})) {
    // ABelow holds what was gathered beneath the table, so a count above 0 means a nested table.
    const bool hasNested = ABelow.Tables > 0;
    const float width = ParseHtmlPxLength(N->Attr(u"width"), 0);
    // One to eight rows, the widest with two to four cells, and one sign of a deliberate layout.
    // Two rows of 3 cells with an image and a link qualify, as do those rows in a table 600 wide.
    // A widest row of 5 cells fails whatever else holds. Rows of nested tables count too.
    own = ABelow.Rows >= 1 && ABelow.MaxCells >= 2 && ABelow.MaxCells <= 4 && ABelow.Rows <= 8 &&
          ((ABelow.Image && ABelow.Link) || hasNested || ContainersTableCentred(N) || (width >= 120 && width <= 650));
  }
  // A hit travels upwards, so a wrapper around a qualifying table answers true as well.
  AAll.Qualifies = ABelow.Qualifies || own;
  return AAll.Qualifies;
}

} // namespace

bool HasCompactMultiColumnTable(const THtmlNode *ANode, THtmlLayoutBuildState *AState)
{
  if (!ANode)
    return false;
  if (AState) {
    THtmlLayoutNodeMemo &memo = AState->ProbeNodes;
    const int32_t at = memo.Number(ANode);
    if (!memo.Known(THtmlProbeFlag::CompactMultiColumnTable, at)) {
      // Only images, links, tables and rows add to the shape and only tables finish with one of
      // their own, so the other nodes are not visited.
      const THtmlLayoutNodeIndex &index = memo.Index;
      // Looked up once, so that the walk compares numbers instead of tag names.
      const uint32_t img = index.FindTag(u"img"), link = index.FindTag(u"a"), table = index.FindTag(u"table"),
                     row = index.FindTag(u"tr");
      HtmlLayoutRangePostOrder<TContainersTableShape>(
          index, at,
          [&](int32_t I, const THtmlNode *N, TContainersTableShape &AAll) {
            const uint32_t tag = index.Tag(I);
            if (tag == img || tag == link || tag == table || tag == row)
              TContainersTableShapeOwn()(N, AAll);
          },
          [&](int32_t I, const THtmlNode *N, const TContainersTableShape &ABelow, TContainersTableShape &AAll) {
            // Nodes that are not tables hand on what lies below them. Without the assignment to
            // AAll the hit would stop at the first wrapper above the table.
            const bool q = index.Tag(I) == table ? ContainersTableShapeFinish(N, ABelow, AAll)
                                                 : (AAll.Qualifies = ABelow.Qualifies);
            memo.Set(THtmlProbeFlag::CompactMultiColumnTable, I, q);
          });
    }
    return memo.Answer(THtmlProbeFlag::CompactMultiColumnTable, at);
  }
  bool answer = false;
  HtmlLayoutPostOrder<TContainersTableShape>(
      ANode, TContainersTableShapeOwn(),
      [&](const THtmlNode *N, const TContainersTableShape &ABelow, TContainersTableShape &AAll) {
        const bool q = ContainersTableShapeFinish(N, ABelow, AAll);
        if (N == ANode)
          answer = q;
      });
  return answer;
}

// A table whose whole purpose is one image: exactly one img, no paragraph, heading or list, at
// most one break, two links, 24 characters of text, one cell and one row. An image with a short
// caption in the same cell still passes, while a second cell does not.
bool IsSingleImageTable(const THtmlNode *T, THtmlLayoutBuildState *AState)
{
  if (!ContainersTagIn(T, {u"table"}))
    return false;
  // The limit handed to the count lies above the number compared, here 3 against 1, so that a
  // surplus image can still be seen. The same holds for the counts below.
  if (CountDescendantTag(T, u"img", 3, AState) != 1)
    return false;
  for (QStringView tag : {u"p", u"h1", u"h2", u"h3", u"h4", u"h5", u"h6", u"ul", u"ol", u"li"})
    if (CountDescendantTag(T, tag, 1, AState) > 0)
      return false;
  return CountDescendantTag(T, u"br", 2, AState) <= 1 && CountDescendantTag(T, u"a", 3, AState) <= 2 &&
         NodeTextLength(T, AState) <= 24 &&
         CountDescendantTag(T, u"td", 2, AState) + CountDescendantTag(T, u"th", 2, AState) <= 1 &&
         CountDescendantTag(T, u"tr", 2, AState) <= 1;
}

// AStyle is the resolved style of AElement itself, not of its parent. The children's styles are
// resolved from it on the way down. A division holding a link that holds an image passes: both
// wrappers are allowed tags with a visible child, and the image ends the path by its display.
bool IsImageOnlyContent(const THtmlNode *AElement, const THtmlResolvedStyle &AStyle, THtmlLayoutBuildState &AState)
{
  if (!ContainersIsElement(AElement))
    return false;
  // A box is image-only when it and every visible element below it are: one failing node fails
  // the whole answer, so the walk needs no results passed upwards.
  struct TItem {
    const THtmlNode *Node;
    THtmlSharedResolvedStyle Style;
  };
  // Each entry keeps its style alive through a shared pointer, because the styles of its children
  // are resolved from it after the parent's entry is gone.
  std::vector<TItem> stack{{AElement, std::make_shared<const THtmlResolvedStyle>(AStyle)}};
  while (!stack.empty()) {
    // Copied and not referenced: the pushes below may move the stack's storage.
    const TItem item = stack.back();
    stack.pop_back();
    const THtmlNode *e = item.Node;
    const THtmlResolvedStyle &s = *item.Style;
    // The hidden test can hold for AElement alone, since hidden children are not pushed. Text
    // anywhere in the box fails it at once.
    if (s.Display == THtmlDisplayKind::mdHidden || NodeTextLength(e, &AState) > 0)
      return false;
    // An image ends its path successfully. What it contains is not walked.
    if (s.Display == THtmlDisplayKind::mdImage)
      continue;
    // A table is judged by its shape as a whole, and its rows and cells are not walked. They would
    // fail the tag list below.
    if (SameTextAscii(e->TagName, u"table")) {
      if (!IsSingleImageTable(e, &AState))
        return false;
      continue;
    }
    // Only neutral wrappers may surround an image. An img whose resolved display is not image ends
    // here too and fails the box.
    if (!FastMatchText(e->TagName, {u"a", u"div", u"span", u"center", u"picture"}))
      return false;
    bool sawVisible = false;
    for (const THtmlNode *c : e->Children) {
      if (IsNonBlankHtmlText(c))
        return false;
      if (!ContainersIsElement(c))
        continue;
      THtmlSharedResolvedStyle cs = ResolveHtmlNodeStyleShared(c, s, AState.Stylesheet);
      if (cs->Display == THtmlDisplayKind::mdHidden)
        continue;
      sawVisible = true;
      stack.push_back({c, std::move(cs)});
    }
    // A wrapper with no visible element child holds no image. Without this test an empty division
    // would empty the stack and count as image-only.
    if (!sawVisible)
      return false;
  }
  return true;
}

namespace {

bool ContainersSpacerNeedle(const QString &ALower)
{
  // ALower must already be lower-cased, since the entity and the tag fragment are compared as
  // written. ContainersSpacerNeedleIn looks for the same needles in text of mixed case.
  return ALower.contains(QChar(0xA0)) ||
         ContainsAnyFragment(ALower, {QStringLiteral("&nbsp;"), QStringLiteral("&#160;"), QStringLiteral("&#xa0;"),
                                      QStringLiteral("<br")});
}

// The needle test on a stretch of markup without a lower-cased copy: the needles are ASCII
// but U+00A0, and no character outside A-Z lower-cases to one of their characters, so folding
// A-Z alone finds the same needles as the whole text lower-cased.
bool ContainersSpacerNeedleIn(QStringView AText)
{
  // Compares one needle at one position, folding the text's letters and leaving the needle as it
  // is. The length check comes first, so a needle that would run past the end is no match.
  auto at = [&](qsizetype AFrom, QStringView ANeedle) {
    if (AText.size() - AFrom < ANeedle.size())
      return false;
    for (qsizetype k = 0; k < ANeedle.size(); ++k) {
      char16_t c = AText[AFrom + k].unicode();
      if (c >= u'A' && c <= u'Z')
        c = char16_t(c + 32);
      if (c != ANeedle[k].unicode())
        return false;
    }
    return true;
  };
  for (qsizetype i = 0; i < AText.size(); ++i) {
    const char16_t c = AText[i].unicode();
    if (c == 0xA0)
      return true;
    // Needles other than U+00A0 begin with an ampersand or an opening angle bracket, so the longer
    // comparison starts at these two characters alone.
    if (c == u'&' && (at(i, u"&nbsp;") || at(i, u"&#160;") || at(i, u"&#xa0;")))
      return true;
    if (c == u'<' && at(i, u"<br"))
      return true;
  }
  return false;
}

// A stretch of serialized markup as far as the needle test needs it: whether a needle lies
// inside, and its first and last five characters, where a needle (at most six long) can cross
// into the next stretch.
struct TContainersMarkup {
  // Five characters are enough on each side because a needle of six that crosses a border leaves
  // at least one character on the far side. Head and Tail overlap in a stretch shorter than ten,
  // and in one of up to five both hold the whole stretch.
  bool Any = false;
  char16_t Head[5] = {}, Tail[5] = {};
  int HeadSize = 0, TailSize = 0;
  void Append(const TContainersMarkup &B)
  {
    // The seam is at most five characters of this stretch followed by five of the next. It has to
    // be built before Tail is updated below, as it needs the end of the old stretch.
    char16_t seam[10];
    std::copy(Tail, Tail + TailSize, seam);
    std::copy(B.Head, B.Head + B.HeadSize, seam + TailSize);
    Any = Any || B.Any || ContainersSpacerNeedleIn(QStringView(seam, TailSize + B.HeadSize));
    // While Head holds fewer than five characters it is the entire stretch so far, so the start of
    // B continues it without a gap. With 2 held, up to 3 are taken.
    if (HeadSize < 5) {
      const int take = std::min(5 - HeadSize, B.HeadSize);
      std::copy(B.Head, B.Head + take, Head + HeadSize);
      HeadSize += take;
    }
    // B is shorter than five, so its Tail is all of it and the older characters still matter. With
    // 5 held and 2 new ones, n is 7 and the last 5 are kept. This finds a needle split over
    // several short stretches: pieces of 3, 1 and 2 characters leave a tail of 4 after the second,
    // and the third completes it in the seam.
    if (B.TailSize < 5) {
      char16_t joined[10];
      std::copy(Tail, Tail + TailSize, joined);
      std::copy(B.Tail, B.Tail + B.TailSize, joined + TailSize);
      const int n = TailSize + B.TailSize, keep = std::min(n, 5);
      std::copy(joined + n - keep, joined + n, Tail);
      TailSize = keep;
    } else {
      // B brings five characters of its own, so nothing older can lie within reach of the next
      // seam.
      std::copy(B.Tail, B.Tail + 5, Tail);
      TailSize = 5;
    }
  }
  void Append(const QString &AText)
  {
    TContainersMarkup b;
    // Needles that lie wholly inside the text are found here. The ones across its borders are left
    // to the other Append.
    b.Any = ContainersSpacerNeedleIn(AText);
    auto lower = [](QChar c) {
      char16_t u = c.unicode();
      return u >= u'A' && u <= u'Z' ? char16_t(u + 32) : u;
    };
    // For a text shorter than five, Head and Tail both receive all of it. An empty text leaves
    // both sizes 0, and appending it changes nothing.
    b.HeadSize = int(std::min<qsizetype>(5, AText.size()));
    for (int k = 0; k < b.HeadSize; ++k)
      b.Head[k] = lower(AText[k]);
    b.TailSize = int(std::min<qsizetype>(5, AText.size()));
    for (int k = 0; k < b.TailSize; ++k)
      b.Tail[k] = lower(AText[AText.size() - b.TailSize + k]);
    Append(b);
  }
};

// The needle test on ANode's serialization with source ids, for every node of its subtree at
// once: open tag (the source-id attribute holds no needle and sits between quotes and ">"), the
// children, the close tag; a text node is serialized on its own as the whole serialization
// writes it.
bool ContainersSpacerMarkup(const THtmlNode *ANode, THtmlLayoutBuildState &AState)
{
  THtmlLayoutNodeMemo &memo = AState.ProbeNodes;
  const int32_t at = memo.Number(ANode);
  // Checked before the order is built, since serializing the tags is the costly part.
  if (memo.Known(THtmlProbeFlag::SpacerMarkup, at))
    return memo.Answer(THtmlProbeFlag::SpacerMarkup, at);
  const THtmlLayoutNodeIndex &index = memo.Index;
  // The subtree's numbers in preorder, without what lies below a text or a void element (not
  // serialized), taken from the last to the first: a node's children are then the finished
  // stretches on top of a small stack, first child on top (no frame per open node).
  std::vector<int32_t> order;
  // End is the number after the subtree, so a leaf jumps over whatever the tree holds below it.
  // Nodes skipped this way get no answer here, and a question about one of them starts a walk of
  // its own.
  for (int32_t j = at, end = index.End(at); j < end;) {
    order.push_back(j);
    const THtmlNode *N = index.Node(j);
    const bool leaf = N->Kind == THtmlNodeKind::hnText ||
                      (N->Kind == THtmlNodeKind::hnElement && IsLayoutVoidElement(N->TagName));
    j = leaf ? index.End(j) : j + 1;
  }
  // A finished child waiting for its parent, which is recognised by its number.
  struct TDone {
    int32_t Parent;
    TContainersMarkup Markup;
  };
  std::vector<TDone> done;
  // Take a root 0 with children 1 and 3, and a text 2 below 1. The order is 3, 2, 1, 0: node 3
  // waits, 2 waits on top, 1 takes 2 and then waits above 3, and 0 takes 1 before 3, which is
  // document order.
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    const int32_t j = *it;
    const THtmlNode *N = index.Node(j);
    TContainersMarkup m;
    if (N->Kind == THtmlNodeKind::hnText)
      m.Append(SerializeHtmlWithSourceIds(N));
    else if (N->Kind == THtmlNodeKind::hnElement)
      m.Append(HtmlOpenTagMarkup(N));
    // Runs after the open tag and before the close tag, so the stretches join as they stand in the
    // markup. A different order would build seams that do not exist in the serialized text.
    while (!done.empty() && done.back().Parent == j) {
      m.Append(done.back().Markup);
      done.pop_back();
    }
    if (N->Kind == THtmlNodeKind::hnElement && !IsLayoutVoidElement(N->TagName))
      m.Append(HtmlCloseTagMarkup(N));
    // Stored after the close tag has been added, so that the answer covers the element's complete
    // markup.
    memo.Set(THtmlProbeFlag::SpacerMarkup, j, m.Any);
    // The root has no parent within this walk and must not wait for one.
    if (j > at)
      done.push_back(TDone{index.Parent(j), m});
  }
  return memo.Answer(THtmlProbeFlag::SpacerMarkup, at);
}

} // namespace

// Whether a box would show something even without content. The tests go from cheap to costly: the
// resolved style, the raw style attribute, then the serialized markup. A paragraph holding just a
// non-breaking space or a break counts as decorated, because such boxes are used as vertical gaps.
bool IsDecoratedBox(const THtmlNode *E, const THtmlResolvedStyle &S, THtmlLayoutBuildState *AState)
{
  if (!ContainersIsElement(E))
    return false;
  if (S.Display == THtmlDisplayKind::mdRule || S.BorderWidth > 0 || S.BorderRadius > 0 || S.PaddingLeft > 0 ||
      S.PaddingTop > 0 || S.PaddingRight > 0 || S.PaddingBottom > 0 || S.HeightPx > 0 || S.BackgroundColor != 0 ||
      ContainersHasBackgroundImage(S))
    return true;
  // The mention of a property is enough, whatever its value: a border of 0 in the attribute
  // counts, though the resolved width above is 0.
  if (ContainsAnyFragment(ContainersStyleAttr(E), {QStringLiteral("min-height"), QStringLiteral("height:"),
                                                   QStringLiteral("background"), QStringLiteral("border"),
                                                   QStringLiteral("padding")}))
    return true;
  // The gap test applies to these three tags. A span or a cell with a break in it is not decorated
  // by that.
  if (!FastMatchText(E->TagName, {u"div", u"p", u"center"}))
    return false;
  // With a state the answer comes from the memoised walk. Otherwise the element is serialized and
  // lower-cased as one string.
  if (AState)
    return ContainersSpacerMarkup(E, *AState);
  return ContainersSpacerNeedle(SerializeHtmlWithSourceIds(E).toLower());
}

namespace {

// The element children the two visible-content probes look at, each with its style.
template <typename F>
bool ContainersAnyVisibleChild(const THtmlNode *ANode, const THtmlResolvedStyle &AParentStyle, THtmlLayoutBuildState &AState,
                               F &&ATest)
{
  if (!ANode)
    return false;
  for (const THtmlNode *c : ANode->Children) {
    // Text directly in the node answers at once, without asking ATest, so both probes treat it
    // alike.
    if (IsNonBlankHtmlText(c))
      return true;
    // Tables and their parts are passed over as direct children, as are elements that show nothing
    // themselves. A table inside a division still reaches ATest through that division.
    if (!ContainersIsElement(c) ||
        FastMatchText(c->TagName, {u"table", u"tbody", u"thead", u"tfoot", u"tr", u"td", u"th", u"caption", u"colgroup",
                                   u"col", u"script", u"style", u"meta", u"link", u"head"}))
      continue;
    // The pointer is held for the whole call because ATest receives a reference into the style.
    const THtmlSharedResolvedStyle s = ResolveHtmlNodeStyleShared(c, AParentStyle, AState.Stylesheet);
    if (s->Display != THtmlDisplayKind::mdHidden && ATest(c, *s))
      return true;
  }
  return false;
}

} // namespace

bool HasVisibleContent(const THtmlNode *ANode, const THtmlResolvedStyle &AParentStyle, THtmlLayoutBuildState &AState)
{
  // The child's own tag is tested besides its subtree, as ContainsImage asks for descendants.
  return ContainersAnyVisibleChild(ANode, AParentStyle, AState, [&](const THtmlNode *c, const THtmlResolvedStyle &) {
    return ContainersTagIn(c, {u"img", u"picture"}) || ContainsImage(c, &AState) || NodeTextLength(c, &AState) > 0;
  });
}

bool HasVisibleNonImageContent(const THtmlNode *ANode, const THtmlResolvedStyle &AParentStyle,
                               THtmlLayoutBuildState &AState)
{
  return ContainersAnyVisibleChild(ANode, AParentStyle, AState, [&](const THtmlNode *c, const THtmlResolvedStyle &s) {
    // Image-only children are sorted out first, so an image can count below only when it stands
    // among other content. A division with an image alone gives false, the same division with a
    // line of text gives true, and an empty one with padding gives true through IsDecoratedBox.
    if (IsImageOnlyContent(c, s, AState) || s.Display == THtmlDisplayKind::mdImage)
      return false;
    return NodeTextLength(c, &AState) > 0 || ContainsImage(c, &AState) || IsDecoratedBox(c, s, &AState);
  });
}

bool ContainsTable(const THtmlNode *ANode, THtmlLayoutBuildState *AState)
{
  return CountDescendantTag(ANode, u"table", 1, AState) > 0;
}

bool ContainsImage(const THtmlNode *ANode, THtmlLayoutBuildState *AState)
{
  // A picture counts even if no img stands inside it.
  return CountDescendantTag(ANode, u"img", 1, AState) > 0 || CountDescendantTag(ANode, u"picture", 1, AState) > 0;
}

// Looks at direct children alone: a division around a complete table has no structure child, a tr
// with cells or a tbody with rows has.
bool HasTableStructureChild(const THtmlNode *ANode)
{
  if (!ANode)
    return false;
  for (const THtmlNode *c : ANode->Children)
    if (ContainersTagIn(c, {u"tbody", u"thead", u"tfoot", u"tr", u"td", u"th", u"caption", u"colgroup", u"col"}))
      return true;
  return false;
}

namespace {

// The pattern wants the start of the style or a semicolon before the property name, so max-width
// does not count as a width. "color:red; width:10px" does.
bool ContainersImageWithoutWidth(const THtmlNode *N)
{
  return ContainersTagIn(N, {u"img"}) && N->Attr(u"width").isEmpty() &&
         !RegExIsMatch(N->Attr(u"style"), QStringLiteral("(?i)(?:^|;)\\s*width\\s*:"));
}

// The smallest result the post-order walks can carry: a single flag joined by or.
struct TContainersAny {
  bool Any = false;
  TContainersAny &operator+=(const TContainersAny &A)
  {
    Any = Any || A.Any;
    return *this;
  }
};

} // namespace

bool HasImageWithoutWidth(const THtmlNode *ANode, THtmlLayoutBuildState *AState)
{
  if (!ANode)
    return false;
  auto own = [](const THtmlNode *N, TContainersAny &AAll) { AAll.Any = AAll.Any || ContainersImageWithoutWidth(N); };
  if (AState) {
    THtmlLayoutNodeMemo &memo = AState->ProbeNodes;
    const int32_t at = memo.Number(ANode);
    // One walk answers for the nodes of the whole range, so the width question about an inner box
    // costs nothing after it was asked for an outer one.
    if (!memo.Known(THtmlProbeFlag::ImageWithoutWidth, at)) {
      // Only images are visited.
      const THtmlLayoutNodeIndex &index = memo.Index;
      const uint32_t img = index.FindTag(u"img");
      HtmlLayoutRangePostOrder<TContainersAny>(
          index, at,
          [&](int32_t I, const THtmlNode *N, TContainersAny &AAll) {
            if (index.Tag(I) == img)
              own(N, AAll);
          },
          [&](int32_t I, const THtmlNode *, const TContainersAny &ABelow, TContainersAny &) {
            // The answer comes from what lies below the node, as in the walk without a state.
            memo.Set(THtmlProbeFlag::ImageWithoutWidth, I, ABelow.Any);
          });
    }
    return memo.Answer(THtmlProbeFlag::ImageWithoutWidth, at);
  }
  bool answer = false;
  HtmlLayoutPostOrder<TContainersAny>(ANode, own, [&](const THtmlNode *N, const TContainersAny &ABelow, TContainersAny &) {
    if (N == ANode)
      answer = ABelow.Any;
  });
  return answer;
}

namespace {
QString PromotedContainerMarkTable(QString h, const THtmlResolvedStyle &P);
} // namespace

// Markup for the element's content: a table, or an element with table parts as children, is
// serialized with its own tag, because its rows or cells need that parent. Other elements give
// their children's markup. With a budget, markup over the limit gives an empty string and sets
// Oversized, so the caller has to check that flag to tell it from empty content.
QString PromotedContainerHtml(const THtmlNode *E, const THtmlResolvedStyle &P, THtmlLayoutBuildState &AState,
                              THtmlMarkupBudget *ABudget)
{
  if (!ContainersIsElement(E) || (!SameTextAscii(E->TagName, u"table") && !HasTableStructureChild(E)))
    return SerializeChildrenWithAnchorRepair(E, P, AState.Stylesheet, ABudget);
  // The opening tag is edited below and may shrink by up to its own length: the serializer's
  // limit leaves that room, the finished text is measured exactly.
  THtmlMarkupBudget raw;
  if (ABudget) {
    // With a limit of 1000 and an opening tag of 200 characters the serializer may write 1264.
    raw.Limit = ABudget->Limit + int(HtmlOpenTagMarkup(E).size()) + 64;
    raw.Trimmed = true;
  }
  QString h = TrimAscii(SerializeHtmlWithComputedStyles(E, P, AState.Stylesheet, AState.AvailableWidth,
                                                        ABudget ? &raw : nullptr));
  // Passed on to the caller's budget, since the serializer was given the local one.
  if (ABudget && raw.Oversized) {
    ABudget->Oversized = true;
    return QString();
  }
  h = PromotedContainerMarkTable(h, P);
  // Measured after the edit and without comments, so this check and not the roomier one above
  // decides at the border.
  if (ABudget && HtmlLengthWithoutComments(h) > ABudget->Limit) {
    ABudget->Oversized = true;
    return QString();
  }
  return h;
}

namespace {

// A promoted table's markup marked as a promoted source, as wide as the block that carries the
// box's width.
QString PromotedContainerMarkTable(QString h, const THtmlResolvedStyle &P)
{
  // Markup of a row, cell or other element stays as it is. The comparison is case-sensitive and
  // relies on a tag written in lower case at the very start.
  if (!h.startsWith(QLatin1String("<table")))
    return h;
  // 6 is the length of the tag's opening up to its name, so the attribute lands directly after the
  // name.
  h.insert(6, QStringLiteral(" data-htmlviewer-promoted-container-source=\"1\""));
  // Without a width on the box the table keeps its own, as there is nothing that it should fill.
  if (P.WidthPx <= 0 && P.WidthPercent <= 0)
    return h;
  // The edits are confined to the opening tag, so that nested tables and cells keep their widths.
  // If no closing bracket is found the whole text is treated as the tag.
  const qsizetype end = h.indexOf(QChar(u'>'));
  QString open = end < 0 ? h : h.left(end + 1);
  const QString rest = end < 0 ? QString() : h.mid(end + 1);
  // A width attribute of 600 with a style of "width:600px;color:red" becomes a width of 100% with
  // "color:red". The attribute may be in double quotes, single quotes or none.
  open = RegExReplace(open, QStringLiteral("(?i)\\swidth\\s*=\\s*(\"[^\"]*\"|'[^']*'|[^\\s>]+)"),
                      QStringLiteral(" width=\"100%\""));
  // The character before the name must be a semicolon, quote or blank, which leaves max-width and
  // min-width alone.
  open = RegExReplace(open, QStringLiteral("(?i)(?<=[;\"'\\s])width\\s*:\\s*[^;\"']+;?"), QString());
  // The replacement above changes an existing attribute but adds none, so a table without one
  // receives it here.
  if (!RegExIsMatch(open, QStringLiteral("(?i)\\swidth=")))
    open.insert(6, QStringLiteral(" width=\"100%\""));
  return open + rest;
}

} // namespace

// Appends the markup H of element E, with its style R, as one container block and returns true, or
// returns false without adding that block. F skips the judgements on the element's shape. The
// checks of part 1 hold with F as well: blank markup, unequal counts of opening and closing
// anchors, and excessive length are refused.
bool TryAppendContainerBlock(const THtmlResolvedStyle &R, THtmlLayoutSectionKind K, const QString &H, bool F,
                             const THtmlNode *E, THtmlLayoutBuildState &AState)
{
  if (!ContainersIsElement(E))
    return false;
  const TContainersLog log(E);
  // 1. Preparation.
  if (TrimAscii(QStringView(H)).isEmpty())
    return log.Reject("empty");
  const QString lowerH = H.toLower();
  // The plain search spares the two patterns when there is no link. The word boundary keeps tags
  // such as abbr and area out of the count.
  if (lowerH.contains(QLatin1String("<a")) &&
      RegExMatches(H, QStringLiteral("(?is)<a\\b")).size() != RegExMatches(H, QStringLiteral("(?is)</a\\s*>")).size())
    return log.Reject("unbalanced-anchor-fragment");
  // Comments are free: 30000 characters of which 6000 are comments count as 24000 and pass.
  const int effective = int(RegExReplace(H, QStringLiteral("(?is)<!--.*?-->"), QString()).size());
  if (effective > 24576) {
    if (log.On())
      log.Write(QStringLiteral("container reject oversized len=%1 effective=%2 %3").arg(H.size()).arg(effective).arg(log.Label()));
    return false;
  }
  const QString styleAttr = ContainersStyleAttr(E);
  const bool centredFixed = R.MaxWidthPx >= 120 && R.MaxWidthPx <= 1200 && R.MarginLeftAuto && R.MarginRightAuto;
  // At least one side margin above 0, neither beyond 160, and a table in the markup.
  const bool sideMarginTable = (R.MarginLeft > 0 || R.MarginRight > 0) && R.MarginLeft >= 0 && R.MarginLeft <= 160 &&
                               R.MarginRight >= 0 && R.MarginRight <= 160 && lowerH.contains(QLatin1String("<table"));
  // The wide meaning: a hint of a fill in the style, the inline style or the attributes. The early
  // rejections read this value. It is narrowed further down, so the order of these parts matters.
  bool background = ContainersHasBackgroundImage(R) || R.BackgroundColor != 0 ||
                    ContainsAnyFragment(styleAttr, {QStringLiteral("background-image"), QStringLiteral("background-color"),
                                                    QStringLiteral("background:")}) ||
                    !E->Attr(u"background").isEmpty() || !E->Attr(u"bgcolor").isEmpty();

  // 2. Early rejections.
  if (!F) {
    // A box with a fill, a centred fixed width or side margins has something to draw or place that
    // would be lost if its rows were laid out on their own.
    const bool anchored = background || centredFixed || sideMarginTable;
    // A single-column table is spared although its rows are styled.
    if (!anchored && HasStyledRows(E) && !(SameTextAscii(E->TagName, u"table") && IsSingleColumnTable(E)))
      return log.Reject("styled-rows");
    if (!anchored && HasCompactMultiColumnTable(E, &AState))
      return log.Reject("compact-multicol");
  }

  // 3. Shape of the box.
  const int tables = CountDescendantTag(E, u"table", 10, &AState);
  const int rows = CountDescendantTag(E, u"tr", 40, &AState);
  const int elements = CountDescendantElements(E, 260, &AState);
  const int divs = CountDescendantTag(E, u"div", 40, &AState);
  const int images = CountDescendantTag(E, u"img", 24, &AState);
  const int classed = CountWithClassOrId(E, 96, &AState);
  const int styled = CountWithStyleAttribute(E, 96, &AState);
  // Inside a table that is laid out by its styled rows, a plain cell or wrapper adds nothing
  // visible, so making it a container would hide its content from that layout.
  if (!F && !background) {
    if (FastMatchText(E->TagName, {u"td", u"th"}) && ContainersStyledTableAncestor(E))
      return log.Reject("styled-wrapper-cell");
    if (FastMatchText(E->TagName, {u"div", u"center", u"section", u"article"}) && !ContainersHasBackgroundImage(R) &&
        R.BackgroundColor == 0 && R.BorderWidth <= 0 && !R.HasShadow && tables == 0 && rows == 0) {
      // Finds the nearest cell around the wrapper. A wrapper outside a cell is not rejected here.
      const THtmlNode *cell = E->Parent;
      while (cell && !ContainersTagIn(cell, {u"td", u"th"}))
        cell = cell->Parent;
      if (cell && ContainersStyledTableAncestor(cell))
        return log.Reject("neutral-wrapper-in-cell");
    }
  }
  // Fragments of class names that mail builders generate, summed, so an element matching two of
  // them counts twice. The blank after u-row keeps u-row-container out of the second count.
  const int markers = CountClassIdContaining(E, QStringLiteral("u-row-container"), 8, &AState) +
                      CountClassIdContaining(E, QStringLiteral("u-row "), 12, &AState) +
                      CountClassIdContaining(E, QStringLiteral(" u-col"), 16, &AState) +
                      CountClassIdContaining(E, QStringLiteral("mj-column-per-"), 24, &AState) +
                      CountClassIdContaining(E, QStringLiteral("mj-outlook-group-fix"), 24, &AState) +
                      CountClassIdContaining(E, QStringLiteral("v-button"), 8, &AState);
  // The next values widen step by step: markersOrFill is a fill or a marker, decorated adds
  // borders, rounding and shadow, and padded adds padding. A test on decorated therefore accepts
  // whatever markersOrFill accepts.
  const bool markersOrFill = ContainersHasBackgroundImage(R) || R.BackgroundColor != 0 || markers > 0;
  const bool decorated = markersOrFill || R.BorderWidth > 0 || R.BorderRadius > 0 || R.HasShadow;
  const bool anyPadding = R.PaddingLeft > 0 || R.PaddingTop > 0 || R.PaddingRight > 0 || R.PaddingBottom > 0;
  const bool padded = decorated || anyPadding;
  const int elementLimit = decorated && R.BackgroundColor != 0 ? 420 : 220;
  // From here a fill counts only around an image, a table or a marker. A coloured division with
  // text alone loses its background standing and has to pass the tests below on other grounds.
  background = background && (images >= 1 || tables >= 1 || markers >= 1);
  // Read twice: by the div-media test, and at the end to decide whether a table below may lend its
  // widths to the block.
  const bool constrained = R.WidthPx > 0 || R.WidthPercent > 0 || R.MinWidthPx > 0 || R.MinWidthPercent > 0 ||
                           R.MaxWidthPx > 0 || R.MaxWidthPercent > 0 || R.MarginLeftAuto || R.MarginRightAuto ||
                           ContainsAnyFragment(styleAttr, {QStringLiteral("width"), QStringLiteral("max-width"),
                                                           QStringLiteral("min-width"), QStringLiteral("margin-left:auto"),
                                                           QStringLiteral("margin-right:auto")});
  // This and paddedBox describe small boxes without tables whose placement or padding is worth
  // keeping. Both serve as exceptions in the rejections that follow.
  const bool centredColumn = tables == 0 && R.MaxWidthPx >= 240 && R.MaxWidthPx <= 960 && R.MarginLeftAuto &&
                             R.MarginRightAuto && elements <= 120 && divs <= 48 && images < 9;
  const bool paddedBox = tables == 0 && anyPadding && R.PaddingLeft <= 160 && R.PaddingTop <= 160 &&
                         R.PaddingRight <= 160 && R.PaddingBottom <= 160 && elements <= 120 && divs <= 48 && images < 9;

  // 4. Decision.
  if (!F) {
    // Images spread over nested divisions without a table. With 5 divisions, 14 elements and 2
    // images a plain box is rejected. One that is both constrained and decorated is kept up to 64
    // elements, 16 divisions and 4 images.
    if (tables == 0 && images >= 1 && divs >= 4 && elements >= 12 && markers == 0 && !centredColumn && !paddedBox &&
        (!(constrained && decorated) || elements > 64 || divs > 16 || images > 4)) {
      if (log.On())
        log.Write(QStringLiteral("container reject div-media elems=%1 divs=%2 images=%3 %4")
                      .arg(elements)
                      .arg(divs)
                      .arg(images)
                      .arg(log.Label()));
      return false;
    }
    // Size limits that tighten together: 4 or 5 tables need fewer than 16 rows, 3 or more need
    // fewer than 12 divisions, and without a table fewer than 32 elements and 10 divisions are
    // allowed.
    bool ok = tables < 6 && rows < 24 && elements < 180 && (tables < 4 || rows < 16) && (tables < 3 || divs < 12) &&
              (tables > 0 || (elements < 32 && divs < 10));
    // A second chance for trees over those limits. A padded box of 40 elements without a table
    // passes here, and a filled one with 7 tables needs a marker as well.
    if (!ok)
      ok = background || centredColumn || paddedBox ||
           (markersOrFill && tables <= 8 && rows <= 32 && elements <= elementLimit && (tables <= 6 || markers >= 1));
    if (!ok) {
      if (log.On())
        log.Write(QStringLiteral("container reject marketing-tree tables=%1 rows=%2 elems=%3 markers=%4 hero=%5 %6")
                      .arg(tables)
                      .arg(rows)
                      .arg(elements)
                      .arg(markers)
                      .arg(QLatin1String(ContainersBool(background)))
                      .arg(log.Label()));
      return false;
    }
    if (!(markers > 0 || tables > 0 || classed < 4 || styled > 1 || elements < 6 || centredColumn || paddedBox || decorated))
      return false;
    // Many named elements with few inline styles. With 9 classed elements the bound is 3, so 3
    // styled ones are rejected and 4 pass, unless an exception applies.
    if (classed >= 6 && std::max(classed / 3, 2) >= styled &&
        !(tables > 2 || markers > 0 || centredColumn || paddedBox || decorated))
      return false;
    // Pairs of limits, so that many rows are refused sooner when tables or images accompany them:
    // 10 rows pass alone, but not with 2 images.
    if (FastMatchText(E->TagName, {u"table", u"td", u"th"}) && !background &&
        ((rows >= 8 && tables >= 2) || (rows >= 10 && images >= 2) || (tables >= 3 && images >= 1) ||
         (rows >= 6 && images >= 4) || (rows >= 12 && elements >= 80)))
      return log.Reject("table-heavy");
    if (markers <= 1 && FastMatchText(E->TagName, {u"div", u"center", u"section", u"article"}) && tables > 1 &&
        (rows > 7 || images > 3) && !background) {
      if (log.On())
        log.Write(QStringLiteral("container reject div-table-heavy markers=%1 rows=%2 images=%3 %4")
                      .arg(markers)
                      .arg(rows)
                      .arg(images)
                      .arg(log.Label()));
      return false;
    }
    // The stricter check from 10 classed elements on: 12 give a bound of 3. Small trees with fewer
    // than 3 tables, 12 rows and 4 images are spared.
    if (markers == 0 && classed >= 10 && std::max(classed / 4, 3) >= styled &&
        !((tables < 3 && rows < 12 && images < 4) || centredColumn || paddedBox || decorated))
      return false;
    // Plain prose is left to the normal text flow. A background, or a small box with padding or
    // decoration, keeps its container because the flow would lose the box around the text.
    if (IsCompactTextContent(E, &AState) && !background && !(padded && elements <= 48 && divs <= 12 && tables < 3))
      return log.Reject("flow-text");
  }

  // 4.9 The container block.
  FlushLayoutBlock(AState);
  THtmlLayoutBlock b{};
  // Set before the style is copied, so that a value the copy brings for one of these fields is not
  // overwritten.
  b.FontColor = 0;
  b.Opacity = 0;
  b.TransformScaleX = b.TransformScaleY = 0;
  b.FilterBrightness = 0;
  CopySharedResolvedStyleFields(b, R);
  b.Kind = THtmlLayoutBlockKind::mlbContainer;
  // The element itself if it is a table, otherwise the nearest one around it, or null.
  const THtmlNode *T = E;
  while (T && !ContainersTagIn(T, {u"table"}))
    T = T->Parent;
  if (T) {
    int32_t border = 0;
    // A missing or unreadable border counts as 0, which matters for the width test below.
    if (!TryParseHtmlInteger(T->Attr(u"border"), border))
      border = 0;
    // Signs that the table serves layout and not data. A width of 600 without a border is enough.
    // The same width with a border of 1 is not, unless one of the other attributes is there.
    b.TableIsPresentation = FastMatchText(AsciiLower(TrimAscii(T->Attr(u"role"))), {u"presentation", u"none"}) ||
                            !T->Attr(u"cellpadding").isEmpty() || !T->Attr(u"cellspacing").isEmpty() ||
                            !T->Attr(u"align").isEmpty() || (!T->Attr(u"width").isEmpty() && border == 0);
  }
  b.PreserveNestedTableMinContent =
      T || ((R.WidthPx > 0 || R.WidthPercent > 0 || R.MaxWidthPx > 0 || R.MaxWidthPercent > 0) &&
            lowerH.contains(QLatin1String("<table")));
  b.IsInlineBlock = R.IsInlineBlock;
  b.Level = AState.PendingLevel;
  b.NestedHtml = TrimAscii(H);
  b.SectionKind = K;
  b.ReplacedIsBlock = false;
  // Comes before the table below lends its widths, because those are brought to outer widths on
  // their own and must not have padding and border added twice.
  AddHorizontalChromeToWidths(b.MinWidthPx, b.WidthPx, b.MaxWidthPx, b.PaddingLeft, b.PaddingRight, b.BorderWidth,
                              b.BoxSizingKind == THtmlBoxSizingKind::mbxBorderBox);
  // Percentages of padding need a width to refer to. For the only cell of a row the table's width
  // can stand in. With two cells it would be too large, so the percentages are left unresolved
  // here.
  if (T && (b.PaddingLeftPercent > 0 || b.PaddingTopPercent > 0 || b.PaddingRightPercent > 0 || b.PaddingBottomPercent > 0) &&
      FastMatchText(E->TagName, {u"td", u"th"}) && E->Parent && SameTextAscii(E->Parent->TagName, u"tr")) {
    int cells = 0;
    for (const THtmlNode *c : E->Parent->Children)
      if (ContainersTagIn(c, {u"td", u"th"}))
        ++cells;
    float width = 0, maxPct = 0, maxPx = 0, pct = 0;
    bool right = false, left = false;
    THtmlTextAlign align = THtmlTextAlign::mtaAuto;
    if (cells == 1 && ResolveTableWidthConstraints(T, R, width, right, left, align, maxPct, maxPx, pct, AState) && width > 0)
      ResolveLayoutBlockPercentPadding(b, width);
  }
  DetectPositionCentering(b, E);
  b.ZIndex = R.ZIndex;
  b.EscapingPositiveZIndex = MaxEscapingZIndex(E, R, AState);
  b.HasEscapingPositiveZIndex = b.EscapingPositiveZIndex > 0;

  if (constrained) {
    // The first table below E in document order. Children are pushed last to first so that the
    // first is popped next. The search starts at the children, so E itself is not found even if it
    // is a table.
    const THtmlNode *D = nullptr;
    std::vector<const THtmlNode *> stack;
    for (int i = E->Children.Count() - 1; i >= 0; --i)
      stack.push_back(E->Children[i]);
    while (!stack.empty() && !D) {
      const THtmlNode *n = stack.back();
      stack.pop_back();
      if (!ContainersIsElement(n))
        continue;
      if (SameTextAscii(n->TagName, u"table")) {
        D = n;
        break;
      }
      for (int i = n->Children.Count() - 1; i >= 0; --i)
        stack.push_back(n->Children[i]);
    }
    if (D) {
      // This refusal comes after the pending block was flushed. The new block is a local value and
      // is dropped.
      if (!F && HasStyledRows(D) && !background)
        return log.Reject("desc-styled-rows");
      float dWidth = 0, dMaxPct = 0, dMaxPx = 0, dPct = 0;
      bool dRight = false, dLeft = false;
      THtmlTextAlign dAlign = THtmlTextAlign::mtaAuto;
      // No constraints found, so the table's own style supplies the values. Padding and border are
      // added to a content-box width, but a width of 0 stays 0: it means not set, and adding to it
      // would turn the padding into a width.
      if (!ResolveTableWidthConstraints(D, R, dWidth, dRight, dLeft, dAlign, dMaxPct, dMaxPx, dPct, AState)) {
        THtmlResolvedStyle ds;
        ResolveHtmlNodeStyle(D, R, AState.Stylesheet, ds);
        const bool borderBox = ds.BoxSizingKind == THtmlBoxSizingKind::mbxBorderBox;
        const float chrome = HorizontalBoxChrome(ds.PaddingLeft, ds.PaddingRight, ds.BorderWidth);
        dWidth = ds.WidthPx > 0 && !borderBox ? ds.WidthPx + chrome : ds.WidthPx;
        dMaxPx = ds.MaxWidthPx > 0 && !borderBox ? ds.MaxWidthPx + chrome : ds.MaxWidthPx;
        dPct = ds.WidthPercent;
        dMaxPct = ds.MaxWidthPercent;
        dAlign = ds.TextAlign;
        dLeft = ds.MarginLeftAuto;
        dRight = ds.MarginRightAuto;
      }
      // The box's own width wins and the table fills a gap. Pixels go first: with 600 pixels and
      // 100 percent on the table the block gets 600, and the next test then finds a width and
      // leaves the percentage out.
      if (b.WidthPx <= 0 && b.WidthPercent <= 0)
        b.WidthPx = dWidth;
      if (b.WidthPx <= 0 && b.WidthPercent <= 0)
        b.WidthPercent = dPct;
      if (b.MaxWidthPx <= 0 && b.MaxWidthPercent <= 0)
        b.MaxWidthPx = dMaxPx;
      if (b.MaxWidthPx <= 0 && b.MaxWidthPercent <= 0)
        b.MaxWidthPercent = dMaxPct;
      // With an auto margin the table is placed by that margin, so its text alignment is not taken
      // over.
      if (b.TextAlign == THtmlTextAlign::mtaAuto && dAlign != THtmlTextAlign::mtaAuto && !dLeft && !dRight)
        b.TextAlign = dAlign;
      // Auto margins are switched on from the table but not off, so the box keeps its own.
      if (dLeft)
        b.MarginLeftAuto = true;
      if (dRight)
        b.MarginRightAuto = true;
      // With F a centred box of known width is placed by auto margins as well, not by its text
      // alignment alone.
      if (F && b.TextAlign == THtmlTextAlign::mtaCenter && b.WidthPx > 0)
        b.MarginLeftAuto = b.MarginRightAuto = true;
      // A width of 600 under a maximum of 480 becomes 480. Needed here because the two values may
      // come from different elements.
      if (b.WidthPx > 0 && b.MaxWidthPx > 0)
        b.WidthPx = std::min(b.WidthPx, b.MaxWidthPx);
    }
  }
  AssignBlockSourceAndContext(b, E, R, &AState);
  // Read out before the block is moved into the list, since the log line below is written after
  // the move and can no longer ask b.
  const int nestedLength = int(b.NestedHtml.size());
  const bool bgImage = !TrimAscii(QStringView(b.BackgroundImageUrl)).isEmpty();
  const TAlphaColor bgColour = b.BackgroundColor;
  MakeRoomForLayoutBlock(AState);
  AState.Blocks.append(std::move(b));
  if (log.On())
    log.Write(QStringLiteral("container add nestedLen=%1 bg=%2 bgColor=%3 tables=%4 rows=%5 %6")
                  .arg(nestedLength)
                  .arg(QLatin1String(ContainersBool(bgImage)))
                  .arg(bgColour, 8, 16, QChar(u'0'))
                  .arg(tables)
                  .arg(rows)
                  .arg(log.Label()));
  return true;
}

} // namespace kivHtml
