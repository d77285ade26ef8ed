#pragma once

#include "html/dom/kivHtml.Dom.h"

namespace kivRichEditor {

// Where nodes stand among the texts the history numbers (text nodes with text, in document
// order): one walk notes each node it looks for with its number (-1 when it is not a numbered
// text) and the length of the numbered texts before it, and counts them all.
template <int N> struct TNumberedTextPlaces {
  kivHtml::THtmlNode *Node[N] = {};
  qsizetype Index[N];
  qsizetype Run[N] = {};
  qsizetype Count = 0, Length = 0;

  TNumberedTextPlaces()
  {
    for (qsizetype &i : Index)
      i = -1;
  }

  static bool IsNumbered(const kivHtml::THtmlNode *ANode)
  {
    return ANode->Kind == kivHtml::THtmlNodeKind::hnText && !ANode->Text.isEmpty();
  }

  // AIsPlace(k) says whether the walk's node is the one looked for in slot k; call once per
  // node in document order.
  template <typename F> void Visit(kivHtml::THtmlNode *ANode, F &&AIsPlace)
  {
    const bool numbered = IsNumbered(ANode);
    for (int k = 0; k < N; ++k)
      if (AIsPlace(k)) {
        Node[k] = ANode;
        Index[k] = numbered ? Count : -1;
        Run[k] = Length;
      }
    if (numbered) {
      ++Count;
      Length += ANode->Text.size();
    }
  }
};

} // namespace kivRichEditor
