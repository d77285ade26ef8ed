#pragma once
// Helpers of the document model tests: ranges by text, node id dumps and the model's invariant.
#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

#include "html/dom/kivHtml.Dom.h"
#include "richedit/kivRichEditor.HtmlDocument.h"

namespace kivRichEditor {
// The tests' way to the model's private parts.
struct TKivHtmlDocumentModelTestAccess {
  static TKivHtmlHistoryEntry &LastUndo(TKivHtmlDocumentModel &AModel) { return AModel.FUndoStack.last(); }
  // How many rebases were made by splicing the break's region instead of a whole parse.
  static uint64_t SplicedRebases(const TKivHtmlDocumentModel &AModel) { return AModel.FSplicedRebases; }
};
} // namespace kivRichEditor

namespace kivRichEditTest {

using kivHtml::THtmlNode;
using kivHtml::THtmlNodeKind;
using kivHtml::THtmlTextSourceRange;
using kivRichEditor::TKivHtmlDocumentModel;

inline THtmlTextSourceRange Caret(uint64_t ANode, int AOffset) { return {ANode, AOffset, ANode, AOffset}; }

// The first text node whose text contains ANeedle; null when none.
inline THtmlNode *TextNode(TKivHtmlDocumentModel &AModel, const QString &ANeedle)
{
  if (!AModel.Document())
    return nullptr;
  for (THtmlNode *n : AModel.Document()->EditableTextNodes())
    if (n->Text.contains(ANeedle))
      return n;
  return nullptr;
}

// A caret inside the first text node holding ANeedle, right before it (plus ADelta).
inline THtmlTextSourceRange CaretAt(TKivHtmlDocumentModel &AModel, const QString &ANeedle, int ADelta = 0)
{
  THtmlNode *n = TextNode(AModel, ANeedle);
  if (!n)
    return {};
  return Caret(n->NodeId, int(n->Text.indexOf(ANeedle)) + ADelta);
}

// The range over ANeedle in the first text node holding it.
inline THtmlTextSourceRange RangeOf(TKivHtmlDocumentModel &AModel, const QString &ANeedle)
{
  THtmlNode *n = TextNode(AModel, ANeedle);
  if (!n)
    return {};
  const int i = int(n->Text.indexOf(ANeedle));
  return {n->NodeId, i, n->NodeId, i + int(ANeedle.size())};
}

// The first element with that tag name.
inline THtmlNode *Element(TKivHtmlDocumentModel &AModel, const QString &ATag, int ASkip = 0)
{
  THtmlNode *found = nullptr;
  kivHtml::ForEachNodePreorder(AModel.Document() ? AModel.Document()->Root() : nullptr, [&](THtmlNode *n) {
    if (found)
      return false;
    if (n->Kind == THtmlNodeKind::hnElement && n->TagName.compare(ATag, Qt::CaseInsensitive) == 0 && ASkip-- == 0)
      found = n;
    return true;
  });
  return found;
}

// Every node's kind, name and id in document order. The document node's own id follows the
// text's length, which typing changes without a re-parse; no position ever names it.
inline QString IdDump(const THtmlNode *ARoot)
{
  QStringList out;
  kivHtml::ForEachNodePreorder(const_cast<THtmlNode *>(ARoot), [&](THtmlNode *n) {
    out << QString::number(int(n->Kind)) + n->TagName + u'#' +
               (n->Kind == THtmlNodeKind::hnDocument ? QString() : QString::number(n->NodeId));
    return true;
  });
  return out.join(u' ');
}

// The model's invariant: EditingHtml is the DOM's serialisation, a fresh parse of it serialises
// to the same text, and its node ids are the document's.
inline ::testing::AssertionResult InvariantHolds(TKivHtmlDocumentModel &AModel, bool ACheckIds = true)
{
  if (!AModel.HasDocument())
    return AModel.EditingHtml().isEmpty() ? ::testing::AssertionSuccess()
                                          : ::testing::AssertionFailure() << "editing HTML without a document";
  const QString editing = AModel.EditingHtml();
  const QString serialised = AModel.Document()->ToHtml();
  if (editing != serialised)
    return ::testing::AssertionFailure() << "EditingHtml differs from ToHtml:\n"
                                         << editing.toStdString() << "\n--\n" << serialised.toStdString();
  auto fresh = kivHtml::ParseHtmlDocument(editing);
  if (!fresh)
    return ::testing::AssertionFailure() << "fresh parse failed";
  if (fresh->ToHtml() != editing)
    return ::testing::AssertionFailure() << "fresh parse serialises differently";
  if (ACheckIds && IdDump(fresh->Root()) != IdDump(AModel.Document()->Root()))
    return ::testing::AssertionFailure() << "node ids differ from a fresh parse:\n"
                                         << IdDump(AModel.Document()->Root()).toStdString() << "\n--\n"
                                         << IdDump(fresh->Root()).toStdString();
  if (!AModel.Modified() && AModel.Html() != AModel.OriginalHtml())
    return ::testing::AssertionFailure() << "Html differs from the loaded text while not modified";
  return ::testing::AssertionSuccess();
}

// What a refused command must leave alone.
struct TModelState {
  QString EditingHtml;
  uint64_t Revision;
  bool Modified;
  int UndoCount;
  int RedoCount;
  static TModelState Of(TKivHtmlDocumentModel &AModel)
  {
    return {AModel.EditingHtml(), AModel.Revision(), AModel.Modified(), int(AModel.UndoStack().size()),
            int(AModel.RedoStack().size())};
  }
  bool operator==(const TModelState &) const = default;
};

inline std::ostream &operator<<(std::ostream &AOut, const TModelState &S)
{
  return AOut << "rev " << S.Revision << " modified " << S.Modified << " undo " << S.UndoCount << " redo "
              << S.RedoCount << " html " << S.EditingHtml.toStdString();
}

} // namespace kivRichEditTest
