// The edit scripts of the incremental-edit fuzz target (kiv_fuzz_html_viewer_edit), decoded here so
// that the target and the tests replaying its inputs read a byte string the same way: the first
// byte chooses the document (one of the fixtures below, or with 0x0F the input's own text up to
// its first 0 byte) and the viewport's width; each following four bytes are one step (typing,
// deleting, overwriting inside one text node or into a later one, Enter, Shift+Enter, undo and
// redo), driven the editor's way through viewer_incremental_harness.h.
#pragma once

#include <QString>

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "viewer_incremental_harness.h"

namespace kivViewerIncrementalTest {

inline const QString &EditScriptFixture(int AIndex)
{
  static const QString fixtures[] = {
      ParagraphsFixture(),
      ListFixture(),
      TwoColumnTableFixture(),
      NestedTableMailFixture(),
      QStringLiteral("<html><body><p>Am Montag schrieb Anna:</p><blockquote><p>K\u00F6nnen Sie bis Freitag "
                     "liefern?</p><p>Gru\u00DF Anna</p></blockquote><p>Ja, das geht.</p></body></html>"),
      QStringLiteral("<html><body><p>Text mit <b>fett</b>, <i>kursiv</i> und <a href=\"https://a.example/x\">"
                     "Link</a> sowie <span style=\"color:red\">rot</span> am Ende.</p><p>&nbsp;</p><p></p>"
                     "<h1>Titel der Nachricht</h1><p>Zwei&nbsp;W\u00F6rter&nbsp;fest und frei.</p></body></html>"),
      QStringLiteral("<html><body><p style=\"text-align:center\">Ein recht langer zentrierter Absatz, der bei "
                     "schmaler Breite \u00FCber mehrere Zeilen l\u00E4uft und dessen letzte Zeile kurz "
                     "ist.</p><p style=\"margin-left:40px\">Einger\u00FCckt</p><p dir=\"rtl\">\u05E9\u05DC\u05D5\u05DD "
                     "\u05E2\u05D5\u05DC\u05DD</p></body></html>"),
      QStringLiteral("<html><head><style>p{margin:4px 0} .k{color:#036}</style></head><body><div>"
                     "<p class=\"k\">Kunde Nr. 1000</p><div><p>Bild: <img width=\"40\" height=\"20\" "
                     "src=\"data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8"
                     "z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==\"> danach Text</p></div><p style=\"float:right\">"
                     "rechts</p><p>Unten</p></div></body></html>"),
      QStringLiteral("<html><body><ol><li>Eins<ol><li>Eins a</li><li>Eins b</li></ol></li><li>Zwei</li></ol>"
                     "<table><tr><td>a</td><td></td></tr><tr><td colspan=\"2\">breite Zelle</td></tr></table>"
                     "<p>Schluss</p></body></html>"),
  };
  return fixtures[AIndex];
}
constexpr int KEditScriptFixtureCount = 9;
constexpr int KEditScriptWidths[] = {624, 320, 180, 900};
// Steps of an input beyond these are not run.
constexpr int KEditScriptMaxSteps = 32;

inline const QString &EditScriptTyped(int AIndex)
{
  static const QString typed[] = {QStringLiteral("a"),
                                  QStringLiteral(" "),
                                  QStringLiteral("\u00A0"),
                                  QStringLiteral("\u00E4"),
                                  QStringLiteral("Wort "),
                                  QStringLiteral("1"),
                                  QStringLiteral("\U0001F600"),
                                  QStringLiteral("\u05D0"),
                                  QStringLiteral("  "),
                                  QStringLiteral("x\u0301"),
                                  QStringLiteral("\t"),
                                  QStringLiteral("\n"),
                                  QStringLiteral("Donaudampfschifffahrtsgesellschaftskapit\u00E4n"),
                                  QStringLiteral("neu"),
                                  QStringLiteral(". "),
                                  QStringLiteral("-")};
  return typed[AIndex & 15];
}

// The document and width an input asks for, and where its steps start. False for an input the
// target skips (empty, longer than 4096 bytes, an unknown document or an own text over 2048 bytes).
inline bool DecodeEditScriptHead(const uint8_t *AData, size_t ASize, QString &ADocument, int &AWidth, size_t &AAt)
{
  if (ASize < 1 || ASize > 4096)
    return false;
  const int docChoice = AData[0] & 0x0F;
  AWidth = KEditScriptWidths[(AData[0] >> 4) & 3];
  AAt = 1;
  if (docChoice < KEditScriptFixtureCount) {
    ADocument = EditScriptFixture(docChoice);
    return true;
  }
  if (docChoice != 0x0F)
    return false;
  size_t end = AAt;
  while (end < ASize && AData[end] != 0)
    ++end;
  if (end - AAt > 2048)
    return false;
  ADocument = QString::fromUtf8(reinterpret_cast<const char *>(AData + AAt), qsizetype(end - AAt));
  AAt = end + 1;
  return true;
}

// One step as it was run: its kind (the step byte modulo 10), the road it took and a line for the
// history of a finding.
struct TEditScriptStep {
  int Kind = 0;
  TEditPath Path = TEditPath::Refused;
  QString Line;
};

// Runs the four bytes at AStep on the session; false (nothing run) when no text node is left.
inline bool RunEditScriptStep(TEditSession &ASession, const uint8_t *AStep, int AIndex, TEditScriptStep &AOut)
{
  const uint8_t op = AStep[0] % 10, a = AStep[1], b = AStep[2], c = AStep[3];
  const QList<THtmlNode *> nodes = ASession.TextNodes();
  if (nodes.isEmpty())
    return false;
  const THtmlNode *node = nodes.at(a % nodes.size());
  const int len = int(node->Text.size());
  const int offset = b % (len + 1);
  const THtmlTextSourceRange caret{node->NodeId, offset, node->NodeId, offset};
  const QString &text = EditScriptTyped(c);
  // The model may parse its text again: nothing of the node is read after the edit.
  const uint64_t nodeId = node->NodeId;
  const QString nodeText = node->Text;
  QString what;
  TEditPath path = TEditPath::Refused;
  switch (op) {
  case 0:
  case 1:
  case 2:
    what = QStringLiteral("type \"%1\"").arg(text);
    path = ASession.Replace(caret, text);
    break;
  case 3: {
    const int end = std::min(len, offset + 1 + c % 6);
    what = QStringLiteral("delete to %1").arg(end);
    path = ASession.Replace({node->NodeId, offset, node->NodeId, end}, QString());
    break;
  }
  case 4: {
    const int end = std::min(len, offset + (c >> 4));
    what = QStringLiteral("overwrite to %1 with \"%2\"").arg(end).arg(EditScriptTyped(c & 0x0F));
    path = ASession.Replace({node->NodeId, offset, node->NodeId, end}, EditScriptTyped(c & 0x0F));
    break;
  }
  case 5: {
    // A selection from this node into a later one (the end offset chosen in that node).
    const THtmlNode *last = nodes.at(std::min<qsizetype>(nodes.size() - 1, a % nodes.size() + 1 + (c & 3)));
    const int endOffset = (c >> 2) % (int(last->Text.size()) + 1);
    const QString replacement = (c & 0x80) ? QString() : EditScriptTyped((c >> 4) & 7);
    what = QStringLiteral("overwrite into node %1 at %2 with \"%3\"").arg(last->NodeId).arg(endOffset).arg(replacement);
    path = ASession.Replace({node->NodeId, offset, last->NodeId, endOffset}, replacement);
    break;
  }
  case 6:
  case 7:
    what = QStringLiteral("enter");
    path = ASession.Break(caret, true);
    break;
  case 8:
    what = QStringLiteral("shift+enter");
    path = ASession.Break(caret, false);
    break;
  case 9: {
    // Undo or redo: the editor loads the result in full.
    ASession.ResyncRenumberedIds();
    THtmlTextSourceRange ignored;
    const bool undo = (c & 1) == 0;
    what = undo ? QStringLiteral("undo") : QStringLiteral("redo");
    if (undo ? ASession.Model().Undo(ignored) : ASession.Model().Redo(ignored))
      path = ASession.LoadFull();
    break;
  }
  }
  AOut.Kind = op;
  AOut.Path = path;
  // One pass over all arguments, so a '%' in the document's text is not taken for a place holder.
  AOut.Line = QStringLiteral("%1 node=%2 \"%3\" at %4: %5 -> %6 %7")
                  .arg(QString::number(AIndex), QString::number(nodeId),
                       QString(nodeText).replace(QChar(0xA0), u'~'), QString::number(offset), what,
                       QString::fromUtf8(EditPathName(path)), ASession.Viewport().LastPartialLayoutRejectReason());
  return true;
}

} // namespace kivViewerIncrementalTest
