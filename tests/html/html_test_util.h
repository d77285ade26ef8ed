#pragma once
// Compact tree dumps for assertions: elements as name(children), text in quotes, comments as
// <!--body-->, doctypes as <!text>, raw text as raw'text'.
#include <QString>
#include <QStringList>

#include <vector>

#include "html/dom/kivHtml.Dom.h"

namespace kivHtmlTest {

// AMergeText joins adjacent text siblings into one, as DOM-building parsers store them.
// AAttributes writes an element's attributes as name[a=1,b=2](...).
inline QString Dump(const kivHtml::THtmlNode *ANode, bool AMergeText = false, bool AAttributes = false)
{
  using kivHtml::THtmlNodeKind;
  QString out;
  struct TFrame {
    const kivHtml::THtmlNode *Node;
    int Next;
    bool PrevText = false;  // the last child written was text
  };
  std::vector<TFrame> stack{{ANode, -1, false}};
  while (!stack.empty()) {
    TFrame &f = stack.back();
    const kivHtml::THtmlNode *n = f.Node;
    if (f.Next < 0) {
      const bool merge = AMergeText && n->Kind == THtmlNodeKind::hnText && stack.size() > 1 &&
                         stack[stack.size() - 2].PrevText;
      if (stack.size() > 1)
        stack[stack.size() - 2].PrevText = n->Kind == THtmlNodeKind::hnText;
      if (merge) {
        out.chop(1);
        out += n->Text + u'\'';
        stack.pop_back();
        continue;
      }
      if (!out.isEmpty() && !out.endsWith(u'('))
        out += u',';
      switch (n->Kind) {
      case THtmlNodeKind::hnText: out += u'\'' + n->Text + u'\''; break;
      case THtmlNodeKind::hnComment: out += "<!--" + n->Text + "-->"; break;
      case THtmlNodeKind::hnDoctype: out += "<" + n->Text + ">"; break;
      case THtmlNodeKind::hnRawText: out += "raw'" + n->Text + "'"; break;
      case THtmlNodeKind::hnElement:
        out += n->TagName;
        if (AAttributes && !n->Attributes.IsEmpty()) {
          QStringList attrs;
          for (const auto &a : n->Attributes)
            attrs << a.Name + u'=' + a.Value;
          out += u'[' + attrs.join(u',') + u']';
        }
        out += u'(';
        break;
      case THtmlNodeKind::hnDocument: break;
      }
      f.Next = 0;
      if (n->Kind != THtmlNodeKind::hnElement && n->Kind != THtmlNodeKind::hnDocument) {
        stack.pop_back();
        continue;
      }
    }
    if (f.Next < n->Children.Count()) {
      const kivHtml::THtmlNode *c = n->Children[f.Next++];
      stack.push_back({c, -1, false});
      continue;
    }
    if (n->Kind == THtmlNodeKind::hnElement)
      out += u')';
    stack.pop_back();
  }
  return out;
}

} // namespace kivHtmlTest
