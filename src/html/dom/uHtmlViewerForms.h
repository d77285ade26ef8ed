#pragma once
// Form-control facts read straight from nodes: a control's normalised input type and kind, the
// text it shows, the rows and list-box state of a select and the labels of its options. The CSS
// layer sizes controls with them and the layout measures them, so every caller gets the same
// answers. Every routine accepts a missing node (answering as for a non-element) and walks
// subtrees iteratively, so deep markup cannot exhaust the stack.
#include <QString>
#include <QStringList>

#include <cstdint>

namespace kivHtml {

class THtmlNode;

enum class THtmlViewerFormControlKind : uint8_t {
  hfckNone, hfckText, hfckPassword, hfckHidden, hfckCheckbox, hfckRadio, hfckSubmit, hfckReset, hfckButton,
  hfckImageSubmit, hfckFile, hfckTextarea, hfckSelect
};

bool HtmlNodeHasAttribute(const THtmlNode *ANode, const QString &AName);
QString HtmlNodeTextContent(const THtmlNode *ANode);
QString HtmlNodeTrimmedText(const THtmlNode *ANode);
// The trimmed text a button element shows: its subtree's text, read from at most the first
// kHtmlButtonCaptionMaxNodes nodes and cut at kHtmlButtonCaptionMaxChars characters, so nested
// buttons cost linear time.
constexpr int kHtmlButtonCaptionMaxNodes = 1024;
constexpr int kHtmlButtonCaptionMaxChars = 1024;
QString HtmlButtonCaptionText(const THtmlNode *ANode);
QString HtmlFormInputType(const THtmlNode *ANode);
THtmlViewerFormControlKind HtmlFormControlKindOf(const THtmlNode *ANode);
QString HtmlSelectDisplayText(const THtmlNode *ANode);
QString HtmlFormControlDisplayText(const THtmlNode *ANode);
int HtmlSelectVisibleRows(const THtmlNode *ANode);
bool HtmlSelectIsListBox(const THtmlNode *ANode);
QStringList HtmlSelectOptionLabels(const THtmlNode *ANode);
// The longest of HtmlSelectOptionLabels; the first of equal length wins.
QString HtmlSelectLongestOptionLabel(const THtmlNode *ANode);
bool HtmlNodeIsInside(const THtmlNode *ANode, const THtmlNode *AContainer);
// Disabled by its own or an ancestor's disabled attribute: only button, input, optgroup, option,
// select and textarea pass it on, and a disabled fieldset except inside its first legend child.
bool HtmlFormControlIsDisabled(const THtmlNode *ANode);

} // namespace kivHtml
