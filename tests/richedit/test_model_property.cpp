// The model's invariant over generated documents and random command scripts: after every command
// EditingHtml is the DOM's serialisation and a fresh parse of it gives the same text and the
// same node ids (except between a break's fragment and the rebase), Html is the loaded text
// while the model is not modified, and a refused command changes nothing.
#include "richedit_script.h"
#include "richedit_test_util.h"

#include <QDir>
#include <QFile>

#include <random>

using namespace kivRichEditTest;
using namespace kivRichEditScript;

TEST(RichEditProperty, InvariantHoldsOverRandomScripts)
{
  int accepted = 0, refused = 0;
  uint64_t rebases = 0, spliced = 0;
  for (uint32_t seed = 1; seed <= 150; ++seed) {
    std::mt19937 rng(seed);
    const TChoose choose = [&rng](uint32_t AMax) { return uint32_t(rng() % AMax); };
    const QString html = GenerateDocument(choose, seed % 3 == 0);
    TKivHtmlDocumentModel m;
    uint64_t now = 0;
    m.SetTickSource([&now] { return now; });
    m.LoadHtml(html);
    ASSERT_TRUE(InvariantHolds(m)) << html.toStdString();
    TScriptRunner runner(m, choose);
    for (int step = 0; step < 60; ++step) {
      now += rng() % 2000;
      const TModelState before = TModelState::Of(m);
      const bool ok = runner.Step();
      SCOPED_TRACE("seed " + std::to_string(seed) + " step " + std::to_string(step) + " " +
                   runner.LastCommand.toStdString());
      if (ok) {
        ++accepted;
        rebases += runner.LastCommand == "rebase";
      } else {
        ++refused;
        // A DOM command that changed the tree before it refused is undone by restoring the
        // snapshot, which moves the revision; everything else stays exactly.
        TModelState after = TModelState::Of(m);
        ASSERT_GE(after.Revision, before.Revision);
        after.Revision = before.Revision;
        ASSERT_EQ(after, before) << html.toStdString();
      }
      ASSERT_TRUE(InvariantHolds(m, !runner.PendingRebase)) << html.toStdString();
    }
    spliced += kivRichEditor::TKivHtmlDocumentModelTestAccess::SplicedRebases(m);
  }
  // Most rebases splice the break's region; the ids checked above after each of them are the
  // whole parse's.
  EXPECT_GT(spliced * 2, rebases);
  std::cout << "rebases " << rebases << ", spliced " << spliced << "\n";
  // The scripts must mostly do something, or the property says little.
  EXPECT_GT(accepted, refused / 2);
  std::cout << "accepted " << accepted << ", refused " << refused << "\n";
}

// Every input the fuzz target (bench/richedit) found, replayed through the same script runner.
TEST(RichEditProperty, FuzzFindsStayFixed)
{
  const QDir dir(QString::fromUtf8(KIV_RICHEDIT_TEST_DIR) + "/fuzz-finds");
  const QStringList files = dir.entryList(QDir::Files, QDir::Name);
  ASSERT_FALSE(files.isEmpty());
  for (const QString &name : files) {
    QFile f(dir.filePath(name));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
    const QByteArray data = f.readAll();
    EXPECT_EQ(RunScriptInput(reinterpret_cast<const uint8_t *>(data.constData()), size_t(data.size())).toStdString(),
              "")
        << name.toStdString();
  }
}
