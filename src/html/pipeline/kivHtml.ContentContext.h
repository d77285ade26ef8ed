#pragma once
// What the content heuristics know about the chosen primary element while its content is written:
// the element, its chain of ancestors below body, the words it shares with its surroundings and
// the document's style sheet. Lives for one render call.
#include <QStringList>

#include <vector>

namespace kivHtml {

class THtmlNode;
class THtmlCssStylesheet;

struct TPrimaryContentContext {
  const THtmlNode *Primary = nullptr;
  std::vector<const THtmlNode *> PathNodes; // Primary first, then each ancestor, ending below body
  QStringList SignatureTokens;
  THtmlCssStylesheet *Stylesheet = nullptr; // not owned
};

} // namespace kivHtml
