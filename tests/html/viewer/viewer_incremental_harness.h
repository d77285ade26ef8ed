// The differential harness of the incremental updates: an editor document model and an editable
// viewport showing it, driven the way the editor surface drives them (offer the change to the
// viewport, load the editing HTML in full when it declines). After any step the viewport's scene
// can be compared with a fresh full load of the same editing HTML; the comparison itself is the
// viewer's own (CompareIncrementalSceneDumps), which the development switch uses too.
#pragma once

#include <QMap>
#include <QRandomGenerator>
#include <QString>
#include <QStringList>

#include <memory>

#include "html/viewer/uHtmlViewer.h"
#include "richedit/kivRichEditor.HtmlDocument.h"

namespace kivViewerIncrementalTest {

using namespace kivHtml;
using kivRichEditor::TKivHtmlDocumentModel;

// How one step reached the screen.
enum class TEditPath { Refused, Text, Structure, StructureFromFullHtml, Table, FullLoad };

inline const char *EditPathName(TEditPath APath)
{
  switch (APath) {
  case TEditPath::Refused: return "refused";
  case TEditPath::Text: return "text";
  case TEditPath::Structure: return "structure-fragment";
  case TEditPath::StructureFromFullHtml: return "structure-full";
  case TEditPath::Table: return "table";
  case TEditPath::FullLoad: return "full-load";
  }
  return "?";
}

class TEditSession {
public:
  TEditSession(THtmlViewerViewport &AViewport, const QString &AHtml) : FViewport(AViewport)
  {
    FModel.LoadHtml(AHtml);
    FViewport.SetEditable(true);
    FViewport.LoadHtml(FModel.EditingHtml());
  }

  TKivHtmlDocumentModel &Model() { return FModel; }
  THtmlViewerViewport &Viewport() { return FViewport; }
  // Whether the ids the viewport holds are the live document's rather than a fresh parse's (after
  // a break offered as a fragment without the editing HTML, until the next full load).
  bool LiveIds() const { return FLiveIds; }

  // Typing, deleting or overwriting: the editor's text replacement road.
  TEditPath Replace(const THtmlTextSourceRange &ARange, const QString &AText)
  {
    ResyncRenumberedIds();
    THtmlTextSourceRange range;
    if (!FModel.NormalizeSourceRange(ARange, range))
      return TEditPath::Refused;
    const QString text = FModel.PrepareTextReplacement(range, AText);
    THtmlTextSourceRange caret;
    if (!FModel.ReplaceTextInputRange(range, text, THtmlEditorCharacterStyle(), caret))
      return TEditPath::Refused;
    FCaret = caret;
    const bool typing = !text.isEmpty() && range.StartNodeId == range.EndNodeId &&
                        range.StartTextOffset == range.EndTextOffset;
    const bool lineBreaks = text.contains(u'\n') || text.contains(u'\r') || text.contains(QChar(0x2028)) ||
                            text.contains(QChar(0x2029));
    if (!lineBreaks &&
        FViewport.TryApplyEditableTextReplacement(range, text, typing ? QString() : FModel.EditingHtml(),
                                                  FModel.LastTextEditNormalizedLeadingSpace()))
      return TEditPath::Text;
    return LoadFull();
  }

  // Enter (AParagraph) or Shift+Enter at a caret: the editor's break road.
  TEditPath Break(const THtmlTextSourceRange &ARange, bool AParagraph = true)
  {
    ResyncRenumberedIds();
    THtmlTextSourceRange range;
    if (!FModel.NormalizeSourceRange(ARange, range))
      return TEditPath::Refused;
    THtmlTextSourceRange caret;
    QString fragment;
    const bool ok = AParagraph ? FModel.InsertParagraphBreak(range, caret, fragment)
                               : FModel.InsertLineBreak(range, caret, fragment);
    if (!ok)
      return TEditPath::Refused;
    FCaret = caret;
    if (!fragment.isEmpty()) {
      const bool first = FViewport.TryApplyEditableStructuralFragment(range, caret, QString(), fragment);
      FAttemptTrace = FViewport.LastLoadTrace() + QStringLiteral(" reason=") + FViewport.LastPartialLayoutRejectReason();
      if (first) {
        FLiveIds = true;
        FLiveGeneration = FModel.DocumentGeneration();
        return FViewport.LastLoadTrace().startsWith(u"editable-table-structure") ? TEditPath::Table
                                                                                : TEditPath::Structure;
      }
      const bool second = FViewport.TryApplyEditableStructuralFragment(range, caret, FModel.EditingHtml(), fragment);
      FAttemptTrace += QStringLiteral(" | ") + FViewport.LastLoadTrace() + QStringLiteral(" reason=") +
                       FViewport.LastPartialLayoutRejectReason();
      if (second) {
        FLiveIds = true;
        FLiveGeneration = FModel.DocumentGeneration();
        return FViewport.LastLoadTrace().startsWith(u"editable-table-structure") ? TEditPath::Table
                                                                                : TEditPath::Structure;
      }
      THtmlTextSourceRange rebased;
      if (FModel.RebaseSelectionAfterIncrementalEdit(caret, rebased))
        FCaret = rebased;
      return LoadFull();
    }
    if (FViewport.TryApplyEditableStructuralUpdate(range, caret, FModel.EditingHtml()))
      return TEditPath::StructureFromFullHtml;
    return LoadFull();
  }

  // After a break offered as a fragment the viewport holds the live document's node ids. Once the
  // model parses its text again (as its caret mapping does after most commands), the same numbers
  // name other nodes: the editor has to give the viewport the new text before it offers the next
  // edit, and so does this harness.
  void ResyncRenumberedIds()
  {
    if (FLiveIds && FModel.DocumentGeneration() != FLiveGeneration)
      LoadFull();
  }

  TEditPath LoadFull()
  {
    // The model may still number its nodes as the live document does; a full load numbers them as a
    // fresh parse does, so the model parses again first (the editor's rebase does the same).
    if (FLiveIds && FModel.DocumentGeneration() == FLiveGeneration) {
      THtmlTextSourceRange rebased;
      if (FModel.RebaseSelectionAfterIncrementalEdit(FCaret, rebased))
        FCaret = rebased;
    }
    FViewport.LoadHtml(FModel.EditingHtml());
    FLiveIds = false;
    return TEditPath::FullLoad;
  }

  // The differences between the viewport's scene and a full load of the editing HTML.
  QStringList Differences() { return FViewport.VerifyIncrementalAgainstFullLoad(FModel.EditingHtml(), FLiveIds); }

  THtmlTextSourceRange Caret() const { return FCaret; }
  // The trace and reason of the last fragment offer (before any full load replaced them).
  QString AttemptTrace() const { return FAttemptTrace; }

  // The text nodes a caret can stand in, in document order.
  QList<THtmlNode *> TextNodes() const { return FModel.Document()->EditableTextNodes(); }

  // The caret at offset AOffset of the AIndex-th text node whose text contains ANeedle (-1: the end
  // of the text).
  THtmlTextSourceRange CaretIn(const QString &ANeedle, int AOffset = -1) const
  {
    for (THtmlNode *n : TextNodes())
      if (n->Text.contains(ANeedle)) {
        const int o = AOffset < 0 ? int(n->Text.size()) : AOffset;
        return {n->NodeId, o, n->NodeId, o};
      }
    return {};
  }

private:
  THtmlViewerViewport &FViewport;
  TKivHtmlDocumentModel FModel;
  THtmlTextSourceRange FCaret;
  bool FLiveIds = false;
  // The model's tree generation when the viewport took its live ids: a re-parse can put the new tree
  // at the old address, so only the generation tells that the ids were renumbered.
  uint64_t FLiveGeneration = 0;
  QString FAttemptTrace;
};

// Fixture documents of the differential scripts.
inline QString ParagraphsFixture()
{
  return QStringLiteral("<html><body><p>Sehr geehrte Damen und Herren,</p><p>anbei die Rechnung Nr. 4711 "
                        "vom 3. Mai.</p><p>Mit freundlichen Gr\u00FC\u00DFen</p><p>Ihr Team</p></body></html>");
}

inline QString ListFixture()
{
  return QStringLiteral("<html><body><p>Offene Punkte:</p><ul><li>Lieferung pr\u00FCfen</li><li>Rechnung "
                        "buchen</li><li>Mahnung senden</li></ul><p>Danke.</p></body></html>");
}

inline QString TwoColumnTableFixture()
{
  return QStringLiteral("<html><body><p>Positionen</p><table border=\"1\"><tr><td>Artikel</td><td>Menge</td></tr>"
                        "<tr><td>Schraube</td><td>12</td></tr><tr><td>Mutter</td><td>30</td></tr></table>"
                        "<p>Ende</p></body></html>");
}

inline QString NestedTableMailFixture()
{
  return QStringLiteral("<html><body><table width=\"100%\"><tr><td><table><tr><td>Kopf</td><td>Datum: heute</td>"
                        "</tr></table></td></tr><tr><td><p>Hallo Frau M\u00FCller,</p><p>die Ware ist "
                        "unterwegs.</p></td></tr></table><p>Gru\u00DF</p></body></html>");
}

// A mail answering another: the quoted text is one container item laid out from markup of its own.
inline QString QuotedMailFixture()
{
  return QStringLiteral("<html><body><p>Guten Tag,</p><p>die Ware kommt morgen.</p><blockquote><p>Zitat &gt; Wann "
                        "kommt die Ware?</p><p>Wir warten &amp; warten.</p></blockquote><p>Gru\u00DF</p>"
                        "</body></html>");
}

} // namespace kivViewerIncrementalTest
