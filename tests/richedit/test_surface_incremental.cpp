// The editor surface over the viewer's incremental updates: random key scripts (typing, Backspace,
// Delete, Enter, Shift+Enter, typing over a selection, undo, redo) through the surface's pipeline.
// After every step the surface's scene must equal a fresh viewer's full load of the model's editing
// HTML, and every text node of the model must read the same through the viewer under its id (the
// node ids the viewer holds after a break taken as a fragment must not name other text).
#include "surface_test_util.h"

#include <QMap>
#include <QRandomGenerator>

#include <cstdio>

using namespace kivSurfaceTest;

namespace {

class TSurfaceIncremental : public TSurfaceFixture {};

struct TIncrementalDocCase {
  const char *Name;
  const char *Html;
  // The incremental paths must have answered at least this often in the script (they are used).
  int MinApplied;
};

QString IncrementalStepName(TKivSurfaceViewStep AStep)
{
  switch (AStep) {
  case TKivSurfaceViewStep::TextReplacement: return QStringLiteral("text");
  case TKivSurfaceViewStep::StructuralUpdate: return QStringLiteral("structure");
  case TKivSurfaceViewStep::StructuralFragment: return QStringLiteral("fragment");
  case TKivSurfaceViewStep::FullReload: return QStringLiteral("full-reload");
  }
  return QStringLiteral("?");
}

// Every non-empty text node of the model, selected in the viewer by its id, must read as the
// model's text. The viewer's selection is put back afterwards.
QStringList IncrementalIdMismatches(TKivHtmlEditorSurface &S)
{
  QStringList out;
  THtmlTextSourceRange keep;
  const bool hadSelection = S.Viewport()->TryGetSelectionSourceRange(keep);
  for (const kivHtml::THtmlNode *n : S.DocumentModel()->Document()->EditableTextNodes()) {
    if (n->Text.isEmpty() || n->Kind != kivHtml::THtmlNodeKind::hnText)
      continue;
    // The caret's stand-in in an empty paragraph is painted transparent and selects as nothing.
    if (n->Parent && !n->Parent->Attr(u"data-kiv-editor-placeholder").isEmpty())
      continue;
    const int len = int(n->Text.size());
    if (!S.Viewport()->SetSelectionSourceRange({n->NodeId, 0, n->NodeId, len})) {
      out << QStringLiteral("node %1 (\"%2\") not selectable in the view").arg(n->NodeId).arg(n->Text);
      continue;
    }
    QString shown = S.Viewport()->GetSelectedText();
    shown.replace(QChar(0xA0), u' ');
    QString held = n->Text;
    held.replace(QChar(0xA0), u' ');
    if (shown != held)
      out << QStringLiteral("node %1: model \"%2\", view \"%3\"").arg(n->NodeId).arg(held, shown);
  }
  if (hadSelection)
    S.Viewport()->SetSelectionSourceRange(keep);
  return out;
}

// A random caret or selection in the model's current text, set through the surface.
bool PlaceRandomSelection(TKivHtmlEditorSurface &S, QRandomGenerator &ARandom, bool ASelection)
{
  const QList<kivHtml::THtmlNode *> nodes = S.DocumentModel()->Document()->EditableTextNodes();
  if (nodes.isEmpty())
    return false;
  int a = ARandom.bounded(int(nodes.size()));
  int b = ASelection ? ARandom.bounded(int(nodes.size())) : a;
  if (b < a)
    std::swap(a, b);
  int oa = ARandom.bounded(int(nodes[a]->Text.size()) + 1);
  int ob = ASelection ? ARandom.bounded(int(nodes[b]->Text.size()) + 1) : oa;
  if (a == b && ob < oa)
    std::swap(oa, ob);
  return S.SetSelectionSourceRange({nodes[a]->NodeId, oa, nodes[b]->NodeId, ob});
}

TEST_F(TSurfaceIncremental, RandomKeyScriptsShowWhatAFullLoadShows)
{
  const TIncrementalDocCase cases[] = {
      {"paragraphs",
       "<html><body><p>Sehr geehrte Damen und Herren,</p><p>anbei die Rechnung Nr. 4711 vom 3. Mai.</p>"
       "<p>Mit freundlichen Gr\u00FC\u00DFen</p><p>Ihr Team</p></body></html>",
       20},
      {"list",
       "<html><body><p>Offene Punkte:</p><ul><li>Lieferung pr\u00FCfen</li><li>Rechnung buchen</li>"
       "<li>Mahnung senden</li></ul><p>Danke.</p></body></html>",
       20},
      {"table",
       "<html><body><p>Positionen</p><table border=\"1\"><tr><td>Artikel</td><td>Menge</td></tr>"
       "<tr><td>Schraube</td><td>12</td></tr><tr><td>Mutter</td><td>30</td></tr></table><p>Ende</p>"
       "</body></html>",
       1},
  };
  constexpr int KSteps = 100;
  for (const TIncrementalDocCase &c : cases) {
    SCOPED_TRACE(c.Name);
    auto surface = MakeSurface(QString::fromUtf8(c.Html));
    QRandomGenerator random(0x138C + quint32(qHash(QByteArray(c.Name))));
    QMap<QString, int> applied, declined;
    QMap<QString, int> actions;
    int failures = 0;
    ASSERT_TRUE(PlaceRandomSelection(*surface, random, false));
    for (int step = 0; step < KSteps && failures < 3; ++step) {
      // Mostly the caret the last edit left (the view's own ids), sometimes a fresh place.
      const int roll = random.bounded(100);
      if (roll < 15)
        PlaceRandomSelection(*surface, random, false);
      QString action;
      const bool couldUndo = surface->CanUndo(), couldRedo = surface->CanRedo();
      const int kind = random.bounded(100);
      bool handled = false;
      if (kind < 40) {
        action = QStringLiteral("type");
        const char16_t ch = u"abcxyz\u00E4\u00DF"[random.bounded(8)];
        handled = TypeKey(*surface, Qt::Key_A, ch);
      } else if (kind < 52) {
        action = QStringLiteral("backspace");
        handled = TypeKey(*surface, Qt::Key_Backspace, 8);
      } else if (kind < 62) {
        action = QStringLiteral("delete");
        handled = TypeKey(*surface, Qt::Key_Delete, 127);
      } else if (kind < 74) {
        action = QStringLiteral("enter");
        handled = TypeKey(*surface, Qt::Key_Return, 13);
      } else if (kind < 80) {
        action = QStringLiteral("shift-enter");
        handled = TypeKey(*surface, Qt::Key_Return, 13, Qt::ShiftModifier);
      } else if (kind < 88) {
        action = QStringLiteral("overwrite");
        if (PlaceRandomSelection(*surface, random, true))
          handled = TypeKey(*surface, Qt::Key_Q, u'Q');
      } else if (kind < 95) {
        action = QStringLiteral("undo");
        handled = TypeKey(*surface, Qt::Key_Z, 26, Qt::ControlModifier);
      } else {
        action = QStringLiteral("redo");
        handled = TypeKey(*surface, Qt::Key_Y, 25, Qt::ControlModifier);
      }
      ++actions[action + (handled ? QString() : QStringLiteral("(refused)"))];
      // A history step the model offered must restore: its snapshot's caret has to place.
      if (!handled && ((action == u"undo" && couldUndo) || (action == u"redo" && couldRedo))) {
        ++failures;
        ADD_FAILURE() << "step " << step << ": " << action.toStdString() << " offered but refused";
      }
      if (handled)
        for (const TKivSurfaceViewTrace &t : surface->LastViewTrace())
          if (t.Step != TKivSurfaceViewStep::FullReload)
            ++(t.Applied ? applied : declined)[IncrementalStepName(t.Step)];

      const QString html = surface->DocumentModel()->EditingHtml();
      const QStringList scene =
          surface->Viewport()->VerifyIncrementalAgainstFullLoad(html, surface->ViewHoldsLiveNodeIds());
      const QStringList ids = IncrementalIdMismatches(*surface);
      if (!scene.isEmpty() || !ids.isEmpty()) {
        ++failures;
        ADD_FAILURE() << "step " << step << " (" << action.toStdString() << "): "
                      << (scene + ids).mid(0, 8).join(QStringLiteral("\n  ")).toStdString() << "\n  html: "
                      << html.toStdString();
      }
    }
    int appliedTotal = 0;
    QStringList line;
    for (auto it = applied.cbegin(); it != applied.cend(); ++it) {
      line << QStringLiteral("%1 applied=%2").arg(it.key()).arg(it.value());
      appliedTotal += it.value();
    }
    for (auto it = declined.cbegin(); it != declined.cend(); ++it)
      line << QStringLiteral("%1 declined=%2").arg(it.key()).arg(it.value());
    QStringList acts;
    for (auto it = actions.cbegin(); it != actions.cend(); ++it)
      acts << QStringLiteral("%1=%2").arg(it.key()).arg(it.value());
    std::printf("[surface incremental] %s: %s | %s\n", c.Name, qPrintable(line.join(u' ')),
                qPrintable(acts.join(u' ')));
    EXPECT_GE(appliedTotal, c.MinApplied) << "the incremental paths were hardly used";
  }
}

// The hazard itself, step by step: Enter taken as a fragment leaves the view on the model's live
// ids; the next commands re-parse the model (the same numbers then name other nodes). Typing after
// that must land where the caret shows, and the picture must stay the full load's.
TEST_F(TSurfaceIncremental, EditsAfterAFragmentBreakKeepViewAndModelInStep)
{
  auto surface = MakeSurface(QStringLiteral("<html><body><p>Erste Zeile</p><p>Zweite Zeile</p><p>Dritte</p>"
                                            "</body></html>"));
  ASSERT_TRUE(surface->SetSelectionSourceRange(CaretAt(*surface, QStringLiteral("Erste"), 5)));
  ASSERT_TRUE(TypeKey(*surface, Qt::Key_Return, 13));
  bool fragmentApplied = false;
  for (const TKivSurfaceViewTrace &t : surface->LastViewTrace())
    fragmentApplied |= t.Step == TKivSurfaceViewStep::StructuralFragment && t.Applied;
  ASSERT_TRUE(fragmentApplied) << "the viewer declined the fragment; this test needs it taken";
  ASSERT_TRUE(surface->ViewHoldsLiveNodeIds());

  // Where a caret stands, read as the model's text before it and after it.
  auto caretText = [&] {
    THtmlTextSourceRange c;
    if (!surface->Viewport()->TryGetSelectionSourceRange(c) ||
        !surface->DocumentModel()->NormalizeSourceRange(c, c))
      return QString();
    const kivHtml::THtmlNode *n = surface->DocumentModel()->FindNodeById(c.EndNodeId);
    return n ? n->Text.left(c.EndTextOffset) + u'|' + n->Text.mid(c.EndTextOffset) : QString();
  };
  // Undo and redo of that break: the redo's caret stands where the break left it.
  const QString afterBreak = caretText();
  ASSERT_FALSE(afterBreak.isEmpty());
  ASSERT_TRUE(TypeKey(*surface, Qt::Key_Z, 26, Qt::ControlModifier));
  ASSERT_TRUE(TypeKey(*surface, Qt::Key_Y, 25, Qt::ControlModifier));
  EXPECT_EQ(caretText(), afterBreak);
  ASSERT_TRUE(surface->SetSelectionSourceRange(CaretAt(*surface, QStringLiteral("Erste"), 5)));
  ASSERT_TRUE(TypeKey(*surface, Qt::Key_Return, 13));
  ASSERT_TRUE(surface->ViewHoldsLiveNodeIds());

  // Each of these re-parses the model or reloads the view; after each, a typed letter must go right
  // behind the caret the view shows.
  struct TStep {
    const char *Name;
    int Key;
    char16_t Char;
    Qt::KeyboardModifiers Mods;
  };
  const TStep steps[] = {
      {"undo", Qt::Key_Z, 26, Qt::ControlModifier},
      {"enter", Qt::Key_Return, 13, Qt::NoModifier},
      {"backspace", Qt::Key_Backspace, 8, Qt::NoModifier},
      {"shift-enter", Qt::Key_Return, 13, Qt::ShiftModifier},
      {"delete", Qt::Key_Delete, 127, Qt::NoModifier},
  };
  for (const TStep &st : steps) {
    SCOPED_TRACE(st.Name);
    ASSERT_TRUE(TypeKey(*surface, st.Key, st.Char, st.Mods));
    THtmlTextSourceRange caret = ViewerSelection(*surface);
    THtmlTextSourceRange normalized;
    ASSERT_TRUE(surface->DocumentModel()->NormalizeSourceRange(caret, normalized));
    const kivHtml::THtmlNode *node = surface->DocumentModel()->FindNodeById(normalized.EndNodeId);
    ASSERT_NE(node, nullptr);
    // Typing replaces the stand-in of an empty paragraph.
    const bool standIn = node->Parent && !node->Parent->Attr(u"data-kiv-editor-placeholder").isEmpty();
    const QString before = standIn ? QString() : node->Text;
    const int offset = standIn ? 0 : normalized.EndTextOffset;
    ASSERT_TRUE(TypeKey(*surface, Qt::Key_W, u'#'));
    const QString html = surface->DocumentModel()->EditingHtml();
    EXPECT_EQ(surface->Viewport()->VerifyIncrementalAgainstFullLoad(html, surface->ViewHoldsLiveNodeIds()),
              QStringList());
    EXPECT_EQ(IncrementalIdMismatches(*surface), QStringList());
    // The typed character sits where the view had its caret.
    const QString text = kivRichEditTest::TextNode(*surface->DocumentModel(), QStringLiteral("#")) ?
                             kivRichEditTest::TextNode(*surface->DocumentModel(), QStringLiteral("#"))->Text :
                             QString();
    EXPECT_EQ(text, before.left(offset) + u'#' + before.mid(offset));
    // Take the marker out again so the next step finds only its own.
    ASSERT_TRUE(TypeKey(*surface, Qt::Key_Backspace, 8));
    EXPECT_EQ(kivRichEditTest::TextNode(*surface->DocumentModel(), QStringLiteral("#")), nullptr);
  }

  // A command that reads the view's selection itself (bold over a word), right after a break taken
  // as a fragment, then its undo.
  ASSERT_TRUE(surface->SetSelectionSourceRange(CaretAt(*surface, QStringLiteral("Dritte"))));
  ASSERT_TRUE(TypeKey(*surface, Qt::Key_Return, 13));
  ASSERT_TRUE(surface->ViewHoldsLiveNodeIds());
  ASSERT_TRUE(surface->SetSelectionSourceRange(RangeOf(*surface, QStringLiteral("Zweite"))));
  ASSERT_TRUE(surface->ToggleSelectionInlineFormat(kivHtml::heifBold));
  bool any = false, all = false;
  ASSERT_TRUE(surface->QuerySelectionInlineFormat(kivHtml::heifBold, any, all));
  EXPECT_TRUE(all);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "bold" : "undo");
    EXPECT_EQ(surface->Viewport()->VerifyIncrementalAgainstFullLoad(surface->DocumentModel()->EditingHtml(),
                                                                     surface->ViewHoldsLiveNodeIds()),
              QStringList());
    EXPECT_EQ(IncrementalIdMismatches(*surface), QStringList());
    if (round == 0)
      ASSERT_TRUE(surface->Undo());
  }
  EXPECT_EQ(surface->DocumentModel()->EditingHtml().count(QStringLiteral("Zweite")), 1);
}

} // namespace
