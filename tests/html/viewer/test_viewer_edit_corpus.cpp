// The inputs kept by the incremental-edit fuzz target (bench/html/corpus_viewer_edit: its seeds and
// the findings fixed since) replayed through the target's own decoding (viewer_edit_script.h): after
// every step an incremental road accepted, the viewport equals a full load of the editing HTML.
// The inputs in open-finds/ are known to differ and are not replayed.
#include "viewer_edit_script.h"
#include "viewer_lifecycle_test_util.h"

#include <QDir>
#include <QFile>

using namespace kivViewerLifecycleTest;
using namespace kivViewerIncrementalTest;

namespace {

class TViewerEditCorpus : public TViewerFixture {
protected:
  // The differences after the first step that differs from a full load (empty: none), with the
  // steps up to it.
  QString Replay(const QByteArray &AInput, int *AAccepted = nullptr)
  {
    QString document;
    int width = 0;
    size_t at = 0;
    const auto *data = reinterpret_cast<const uint8_t *>(AInput.constData());
    if (!DecodeEditScriptHead(data, size_t(AInput.size()), document, width, at))
      return {};
    auto view = MakeViewport(width);
    TEditSession session(*view, document);
    QStringList history;
    for (int step = 0; at + 4 <= size_t(AInput.size()) && step < KEditScriptMaxSteps; at += 4, ++step) {
      TEditScriptStep done;
      if (!RunEditScriptStep(session, data + at, step, done))
        break;
      history << done.Line;
      if (done.Path == TEditPath::Refused || done.Path == TEditPath::FullLoad)
        continue;
      if (AAccepted)
        ++*AAccepted;
      const QStringList differences = session.Differences();
      if (!differences.isEmpty())
        return QStringLiteral("steps:\n%1\ndifferences:\n%2").arg(history.join(u'\n'), differences.join(u'\n'));
    }
    return {};
  }
};

TEST_F(TViewerEditCorpus, EveryKeptInputEqualsTheFullLoadAfterEveryAcceptedStep)
{
  const QDir dir(QString::fromUtf8(KIV_HTML_VIEWER_EDIT_CORPUS));
  const QStringList files = dir.entryList(QDir::Files, QDir::Name);
  ASSERT_GE(files.size(), 20) << "corpus not found at " << KIV_HTML_VIEWER_EDIT_CORPUS;
  int accepted = 0;
  for (const QString &name : files) {
    QFile file(dir.filePath(name));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    const QString difference = Replay(file.readAll(), &accepted);
    EXPECT_TRUE(difference.isEmpty()) << name.toStdString() << "\n" << difference.toStdString();
  }
  // The inputs reach the incremental roads at all.
  EXPECT_GE(accepted, int(files.size()));
}

// The three inputs that once differed, each by name: a break leaving two texts side by side (the
// tree's fragment laid them out as two words), Enter before a list nested in a list item (the
// structural update moved the items below by the new item's box, a line too high), and typing before
// a tag cut off at the end (the editing text lost a bare "<" and renumbered the text).
TEST_F(TViewerEditCorpus, TheOnceOpenFindsEqualTheFullLoad)
{
  for (const char *name : {"enter-leaving-two-texts-side-by-side", "enter-before-a-nested-list-in-a-list-item",
                           "typing-before-an-unclosed-tag-at-the-end"}) {
    QFile file(QString::fromUtf8(KIV_HTML_VIEWER_EDIT_CORPUS) + u'/' + QString::fromUtf8(name));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    int accepted = 0;
    const QString difference = Replay(file.readAll(), &accepted);
    EXPECT_TRUE(difference.isEmpty()) << name << "\n" << difference.toStdString();
    EXPECT_GT(accepted, 0) << name;
  }
}

} // namespace
