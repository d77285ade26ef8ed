/*
 * Answers what a form control in a parsed HTML tree is and how it should look: its kind, the text
 * it shows, the rows and labels of a select, and whether it is disabled. The functions read const
 * nodes, keep no state between calls and accept a null node. HtmlFormControlKindOf settles the
 * kind, asking HtmlFormInputType for input elements, and HtmlFormControlDisplayText then picks an
 * attribute, subtree text or fixed label by that kind. Subtree walks use an explicit stack instead
 * of recursion, so deeply nested markup cannot exhaust the call stack.
 */
#include "html/dom/uHtmlViewerForms.h"

#include "html/dom/kivHtml.Dom.h"
#include "html/dom/kivHtml.TextUtils.h"

#include <vector>

namespace kivHtml {

namespace {

// Null and non-element nodes give false, so callers may pass a node unchecked and dereference it
// after a true result.
bool IsElementNamed(const THtmlNode *N, QStringView AName)
{
  return N && N->Kind == THtmlNodeKind::hnElement && SameTextAscii(N->TagName, AName);
}

// Text that is no integer gives 0 ("4px"), while one too large for int saturates: "-99999999999"
// gives INT32_MIN.
int IntOrZero(const QString &AText)
{
  bool ok = false;
  const QString t = TrimAscii(AText);
  const int v = t.toInt(&ok);
  if (ok)
    return v;
  // Out-of-range integers still count by sign, so size="99999999999" reaches the upper clamp.
  bool digits = !t.isEmpty();
  // Starts behind a sign; the test below 128 rejects the non-ASCII digits that isDigit accepts.
  for (qsizetype i = (t.startsWith(u'-') || t.startsWith(u'+')) ? 1 : 0; i < t.size(); ++i)
    digits = digits && t[i].isDigit() && t[i].unicode() < 128;
  // A lone "+" or "-" leaves digits true because the loop never runs; the length test sends it to
  // 0.
  if (digits && t.size() > 1)
    return t.startsWith(u'-') ? INT32_MIN : INT32_MAX;
  return 0;
}

} // namespace

// Presence alone counts, whatever the value: disabled="false" still reads as disabled.
bool HtmlNodeHasAttribute(const THtmlNode *ANode, const QString &AName)
{
  return ANode && ANode->Attributes.IndexOfName(AsciiLower(TrimAscii(AName))) >= 0;
}

// Joins text and raw text in document order with no separator between nodes; comments and doctypes
// are left out.
QString HtmlNodeTextContent(const THtmlNode *ANode)
{
  QString out;
  if (!ANode)
    return out;
  std::vector<const THtmlNode *> stack{ANode};
  while (!stack.empty()) {
    const THtmlNode *n = stack.back();
    stack.pop_back();
    if (n->Kind == THtmlNodeKind::hnText || n->Kind == THtmlNodeKind::hnRawText) {
      out += n->Text;
      continue;
    }
    if (n->Kind == THtmlNodeKind::hnComment || n->Kind == THtmlNodeKind::hnDoctype)
      continue;
    // Pushed last to first, so the first child is popped next and document order holds.
    for (int i = n->Children.Count() - 1; i >= 0; --i)
      stack.push_back(n->Children[i]);
  }
  return out;
}

QString HtmlNodeTrimmedText(const THtmlNode *ANode)
{
  return TrimAscii(HtmlNodeTextContent(ANode));
}

QString HtmlButtonCaptionText(const THtmlNode *ANode)
{
  // A button's caption is the text of its subtree, and markup can nest buttons: read whole, the
  // captions of n nested buttons cost n squared (a 48 KB mail took most of a second, larger ones
  // minutes). A caption is one line on a button, so the first kHtmlButtonCaptionMaxNodes nodes
  // and kHtmlButtonCaptionMaxChars characters after leading white space are all it shows.
  QString out;
  if (!ANode)
    return out;
  qsizetype leading = -1;  // white space before the first other character, once seen
  int visited = 0;
  // A node and the index of its next child. Children are pushed one at a time, so a node with
  // thousands of them costs no more than the walk visits.
  struct TStufe {
    const THtmlNode *Node;
    int Next;
  };
  std::vector<TStufe> stack{{ANode, 0}};
  ++visited;
  while (!stack.empty()) {
    TStufe &top = stack.back();
    const THtmlNode *n = top.Node;
    if (top.Next == 0 && (n->Kind == THtmlNodeKind::hnText || n->Kind == THtmlNodeKind::hnRawText)) {
      out += n->Text;
      stack.pop_back();
      // Until something other than white space arrives, leading stays -1 and the length limit
      // cannot end the walk. For "  Go" it becomes 2.
      if (leading < 0) {
        const QString t = TrimAscii(out);
        if (!t.isEmpty())
          leading = out.indexOf(t.at(0));
      }
      if (leading >= 0 && out.size() - leading >= kHtmlButtonCaptionMaxChars)
        break;
      continue;
    }
    if (n->Kind == THtmlNodeKind::hnComment || n->Kind == THtmlNodeKind::hnDoctype || top.Next >= n->Children.Count()) {
      stack.pop_back();
      continue;
    }
    // The count includes elements and comments, not just text nodes; at the limit the text
    // gathered so far becomes the caption.
    if (visited >= kHtmlButtonCaptionMaxNodes)
      break;
    // Next must advance before the push_back below, which may reallocate the stack and leave top
    // dangling.
    const THtmlNode *child = n->Children[top.Next++];
    ++visited;
    stack.push_back({child, 0});
  }
  QString t = TrimAscii(out);
  // Text nodes are appended whole, so the result can still exceed the limit here.
  if (t.size() > kHtmlButtonCaptionMaxChars)
    t.truncate(kHtmlButtonCaptionMaxChars);
  return t;
}

// The type in lower case, with a fallback for missing or unknown values: "submit" for a button,
// "text" for an input. Other elements give an empty string.
QString HtmlFormInputType(const THtmlNode *ANode)
{
  if (!ANode || ANode->Kind != THtmlNodeKind::hnElement)
    return QString();
  if (IsElementNamed(ANode, u"textarea"))
    return QStringLiteral("textarea");
  if (IsElementNamed(ANode, u"select"))
    return QStringLiteral("select");
  const QString type = AsciiLower(ANode->Attr(u"type"));
  if (IsElementNamed(ANode, u"button"))
    return (type == u"reset" || type == u"button") ? type : QStringLiteral("submit");
  if (IsElementNamed(ANode, u"input")) {
    if (FastMatchText(type, {u"hidden", u"text", u"search", u"tel", u"url", u"email", u"password", u"date", u"month",
                             u"week", u"time", u"datetime-local", u"number", u"range", u"color", u"checkbox", u"radio",
                             u"file", u"submit", u"image", u"reset", u"button"}))
      return type;
    return QStringLiteral("text");
  }
  return QString();
}

THtmlViewerFormControlKind HtmlFormControlKindOf(const THtmlNode *ANode)
{
  using K = THtmlViewerFormControlKind;
  if (!ANode || ANode->Kind != THtmlNodeKind::hnElement)
    return K::hfckNone;
  if (IsElementNamed(ANode, u"textarea"))
    return K::hfckTextarea;
  if (IsElementNamed(ANode, u"select"))
    return K::hfckSelect;
  if (IsElementNamed(ANode, u"button")) {
    const QString t = AsciiLower(ANode->Attr(u"type"));
    return t == u"reset" ? K::hfckReset : t == u"button" ? K::hfckButton : K::hfckSubmit;
  }
  if (!IsElementNamed(ANode, u"input"))
    return K::hfckNone;
  const QString t = HtmlFormInputType(ANode);
  if (t == u"hidden")
    return K::hfckHidden;
  if (t == u"checkbox")
    return K::hfckCheckbox;
  if (t == u"radio")
    return K::hfckRadio;
  if (t == u"submit")
    return K::hfckSubmit;
  if (t == u"reset")
    return K::hfckReset;
  if (t == u"button")
    return K::hfckButton;
  if (t == u"image")
    return K::hfckImageSubmit;
  if (t == u"file")
    return K::hfckFile;
  if (t == u"password")
    return K::hfckPassword;
  // Types without a kind of their own, such as date, number, range and color, are treated as text
  // fields.
  return K::hfckText;
}

// The first selected option wins, else the first one; disabled options and those with blank text
// are passed over in both cases. With A, B (selected) and C (selected) the result is B; if B is
// disabled, it is C.
QString HtmlSelectDisplayText(const THtmlNode *ANode)
{
  if (!IsElementNamed(ANode, u"select"))
    return QString();
  QString firstSelected, firstEnabled;
  // Disabled carries the state of the enclosing optgroup down to its options, so the walk need not
  // look back at parents.
  struct TItem {
    const THtmlNode *Node;
    bool Disabled;
  };
  std::vector<TItem> stack;
  for (int i = ANode->Children.Count() - 1; i >= 0; --i)
    stack.push_back({ANode->Children[i], false});
  while (!stack.empty()) {
    const TItem it = stack.back();
    stack.pop_back();
    const THtmlNode *n = it.Node;
    const bool disabled = it.Disabled || ((IsElementNamed(n, u"optgroup") || IsElementNamed(n, u"option")) &&
                                          HtmlNodeHasAttribute(n, QStringLiteral("disabled")));
    if (IsElementNamed(n, u"option")) {
      const QString text = HtmlNodeTrimmedText(n);
      if (!disabled && !text.isEmpty()) {
        if (firstSelected.isEmpty() && HtmlNodeHasAttribute(n, QStringLiteral("selected")))
          firstSelected = text;
        if (firstEnabled.isEmpty())
          firstEnabled = text;
      }
      continue;
    }
    for (int i = n->Children.Count() - 1; i >= 0; --i)
      stack.push_back({n->Children[i], disabled});
  }
  return !firstSelected.isEmpty() ? firstSelected : firstEnabled;
}

QString HtmlFormControlDisplayText(const THtmlNode *ANode)
{
  using K = THtmlViewerFormControlKind;
  const K kind = HtmlFormControlKindOf(ANode);
  // A button element takes its caption from its content, an input from its value attribute.
  auto buttonText = [&]() {
    return IsElementNamed(ANode, u"button") ? HtmlButtonCaptionText(ANode) : ANode->Attr(u"value");
  };
  switch (kind) {
  case K::hfckText: {
    const QString v = ANode->Attr(u"value");
    return v.isEmpty() ? ANode->Attr(u"placeholder") : v;
  }
  case K::hfckPassword: {
    const QString v = ANode->Attr(u"value");
    // One bullet per UTF-16 unit of the value; the placeholder stays readable.
    return v.isEmpty() ? ANode->Attr(u"placeholder") : QString(v.size(), QChar(0x2022));
  }
  case K::hfckSubmit: {
    const QString t = buttonText();
    return t.isEmpty() ? QStringLiteral("Submit") : t;
  }
  case K::hfckReset: {
    const QString t = buttonText();
    return t.isEmpty() ? QStringLiteral("Reset") : t;
  }
  // Unlike submit and reset there is no default label, so this may be empty.
  case K::hfckButton: return buttonText();
  case K::hfckImageSubmit: {
    const QString t = ANode->Attr(u"alt");
    return t.isEmpty() ? QStringLiteral("Submit") : t;
  }
  case K::hfckFile: return QStringLiteral("Choose file");
  // The text is not trimmed, so content of white space alone still hides the placeholder.
  case K::hfckTextarea: {
    const QString t = HtmlNodeTextContent(ANode);
    return t.isEmpty() ? ANode->Attr(u"placeholder") : t;
  }
  case K::hfckSelect: return HtmlSelectDisplayText(ANode);
  // Hidden fields, checkboxes and radio buttons have no text of their own.
  default: return QString();
  }
}

int HtmlSelectVisibleRows(const THtmlNode *ANode)
{
  if (!IsElementNamed(ANode, u"select"))
    return 1;
  int n = IntOrZero(ANode->Attr(u"size"));
  // A missing, zero, negative or non-numeric size falls back to 4 rows with multiple, else 1. A
  // size of 99999999999 arrives as INT32_MAX and is cut to 1000.
  if (n <= 0)
    n = HtmlNodeHasAttribute(ANode, QStringLiteral("multiple")) ? 4 : 1;
  return qBound(1, n, 1000);
}

// The multiple attribute suffices by itself: with size="1" the select has one visible row and is
// still a list box.
bool HtmlSelectIsListBox(const THtmlNode *ANode)
{
  return IsElementNamed(ANode, u"select") &&
         (HtmlNodeHasAttribute(ANode, QStringLiteral("multiple")) || HtmlSelectVisibleRows(ANode) > 1);
}

// Group labels are entries too, each ahead of its options, and disabled or blank options are kept.
// An index into this list is therefore not an option index.
QStringList HtmlSelectOptionLabels(const THtmlNode *ANode)
{
  QStringList out;
  if (!IsElementNamed(ANode, u"select"))
    return out;
  std::vector<const THtmlNode *> stack;
  for (int i = ANode->Children.Count() - 1; i >= 0; --i)
    stack.push_back(ANode->Children[i]);
  while (!stack.empty()) {
    const THtmlNode *n = stack.back();
    stack.pop_back();
    if (IsElementNamed(n, u"option")) {
      out.append(HtmlNodeTrimmedText(n));
      continue;
    }
    if (IsElementNamed(n, u"optgroup"))
      out.append(n->Attr(u"label"));
    for (int i = n->Children.Count() - 1; i >= 0; --i)
      stack.push_back(n->Children[i]);
  }
  return out;
}

// Length is counted in UTF-16 units, not drawn width; on a tie the earlier label stays.
QString HtmlSelectLongestOptionLabel(const THtmlNode *ANode)
{
  QString best;
  for (const QString &l : HtmlSelectOptionLabels(ANode))
    if (l.size() > best.size())
      best = l;
  return best;
}

// A node counts as inside itself; a null on either side gives false.
bool HtmlNodeIsInside(const THtmlNode *ANode, const THtmlNode *AContainer)
{
  if (!AContainer)
    return false;
  for (const THtmlNode *n = ANode; n; n = n->Parent)
    if (n == AContainer)
      return true;
  return false;
}

// Climbs from the node to the root, since a disabled ancestor such as a fieldset, select or
// optgroup disables what it holds.
bool HtmlFormControlIsDisabled(const THtmlNode *ANode)
{
  for (const THtmlNode *n = ANode; n; n = n->Parent) {
    if (n->Kind != THtmlNodeKind::hnElement || !HtmlNodeHasAttribute(n, QStringLiteral("disabled")))
      continue;
    if (IsElementNamed(n, u"fieldset")) {
      const THtmlNode *legend = nullptr;
      // Only the first legend among the direct children is exempt; controls in a second one are
      // disabled with the fieldset.
      for (const THtmlNode *c : n->Children)
        if (IsElementNamed(c, u"legend")) {
          legend = c;
          break;
        }
      if (!legend || !HtmlNodeIsInside(ANode, legend))
        return true;
      // The exemption covers this fieldset alone, so the climb goes on: an outer disabled fieldset
      // can still disable the control.
      continue;
    }
    // On other elements, a div for instance, the attribute has no effect.
    if (FastMatchText(n->TagName, {u"button", u"input", u"optgroup", u"option", u"select", u"textarea"}))
      return true;
  }
  return false;
}

} // namespace kivHtml
