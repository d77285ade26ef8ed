// The caret the editor places after each key is found through the token list's index, which the
// incremental updates keep in step as they splice the list. On the editing fixtures and random edit
// scripts (typing, deleting, overwriting, Enter, Shift+Enter, undo), with the caret shown as the
// editor shows it, every place in every text node must come out as the walk over the whole list
// puts it, and the list must really have been spliced (not collected anew) on many of the steps.
#include "viewer_edit_script.h"
#include "viewer_lifecycle_test_util.h"

#include <random>

using namespace kivViewerLifecycleTest;
using namespace kivViewerIncrementalTest;

namespace {

class TViewerCaretIndex : public TViewerFixture {};

// Every offset of every text node (and a range into the next node) placed through the viewport, as
// against the walk over its token list; the first difference is returned.
QString FirstPlacementDifference(TEditSession &ASession, THtmlViewerViewport &AView)
{
  const QList<THtmlNode *> nodes = ASession.TextNodes();
  for (qsizetype n = 0; n < nodes.size(); ++n) {
    const THtmlNode *node = nodes.at(n);
    for (int offset = 0; offset <= node->Text.size() + 1; ++offset) {
      THtmlTextSourceRange range{node->NodeId, offset, node->NodeId, offset};
      if (offset == node->Text.size() + 1 && n + 1 < nodes.size())
        range = {node->NodeId, 0, nodes.at(n + 1)->NodeId, int(nodes.at(n + 1)->Text.size())};
      const THtmlTextSelection before = AView.Selection();
      const bool ok = AView.SetSelectionSourceRange(range);
      THtmlTextSelection walked;
      const bool walkedOk = SelectionFromSourceRange(AView.SelectionTokens(), range, walked);
      if (ok != walkedOk || !(AView.Selection() == (ok ? walked : before)))
        return QStringLiteral("node %1 \"%2\" offset %3: index %4 (%5:%6) walk %7 (%8:%9)")
            .arg(node->NodeId)
            .arg(node->Text)
            .arg(offset)
            .arg(ok)
            .arg(AView.Selection().Active.TokenIndex)
            .arg(AView.Selection().Active.TextOffset)
            .arg(walkedOk)
            .arg(walked.Active.TokenIndex)
            .arg(walked.Active.TextOffset);
    }
  }
  return {};
}

TEST_F(TViewerCaretIndex, PlacesEveryCaretAsTheWalkOverTheListAfterEveryEdit)
{
  std::mt19937 random(1812);
  int splicedSteps = 0, steps = 0;
  for (int fixture = 0; fixture < KEditScriptFixtureCount; ++fixture) {
    auto view = MakeViewport(KEditScriptWidths[fixture % 4]);
    TEditSession session(*view, EditScriptFixture(fixture));
    QStringList history;
    for (int step = 0; step < 30; ++step) {
      // The editor shows its caret before the key, so the list (and its index) exists when the
      // update splices it.
      view->SetSelectionSourceRange(session.Caret());
      const uint64_t builds = view->SelectionTokenBuildCount();
      uint8_t bytes[4];
      for (uint8_t &b : bytes)
        b = uint8_t(random());
      // More typing than anything else, as an editor sees it.
      if (bytes[0] % 10 == 9 && random() % 2 == 0)
        bytes[0] = 0;
      TEditScriptStep done;
      if (!RunEditScriptStep(session, bytes, step, done))
        break;
      history << done.Line;
      ++steps;
      const QString difference = FirstPlacementDifference(session, *view);
      ASSERT_TRUE(difference.isEmpty()) << "fixture " << fixture << ": " << difference.toStdString() << "\nsteps:\n"
                                        << history.join(u'\n').toStdString();
      if (view->SelectionTokenBuildCount() == builds)
        ++splicedSteps;
    }
  }
  std::printf("caret index: %d of %d steps kept the spliced list\n", splicedSteps, steps);
  // The comparison means something only where the list was spliced rather than collected anew.
  EXPECT_GE(splicedSteps, steps / 4);
}

} // namespace
