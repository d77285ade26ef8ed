// Typed blanks: a space typed into a run is patched in place when the layout would build the same
// run from the new text (its own normal form, no doubled blank) and no blank text after the run
// collapses differently. Each key goes the editor's way (viewer_incremental_harness.h) and the
// picture is compared with a full load of the same editing HTML after every key.
#include "viewer_incremental_harness.h"
#include "viewer_lifecycle_test_util.h"

using namespace kivViewerLifecycleTest;
using namespace kivViewerIncrementalTest;

namespace {

class TViewerTypedBlanks : public TViewerFixture {};

TEST_F(TViewerTypedBlanks, TypedTextIsPatchedOnlyWhereTheLayoutKeepsItAsTyped)
{
  struct TCase {
    const char *Name;
    const char *Html;
    const char *Needle;
    int Offset;          // -1: the end of the needle's text
    const char *Keys;    // typed one by one
    const char *Roads;   // per key: t (patched, partial relayout), f (full load)
  };
  const TCase cases[] = {
      {"words with their blanks at a paragraph's end", "<p>Ein Satz</p><p>Ende</p>", "Ein Satz", -1, " und weiter",
       "ttttttttttt"},
      {"a blank splitting a word", "<p>Ein Satz</p><p>Ende</p>", "Ein Satz", 6, " ", "t"},
      {"a blank at a paragraph's start", "<p>Ein Satz</p><p>Ende</p>", "Ein Satz", 0, " ", "t"},
      {"words after a link", "<p>Text mit <a href=\"x\">Link</a> und Rest</p>", " und Rest", -1, " a b", "tttt"},
      {"a blank ending bold text before a word", "<p>Text <b>fett</b>und mehr</p>", "fett", -1, " ", "t"},
      // The layout collapses the doubled blank: the run it builds is shorter than the node.
      {"a blank beside a blank", "<p>Ein Satz</p><p>Ende</p>", "Ein Satz", 3, " ", "f"},
      // A blank text after a word is a run " "; after a blank it collapses into nothing.
      {"a blank before a blank text", "<p>a<b> </b>c</p>", "a", -1, " ", "f"},
      {"a letter after a blank that hid a blank text", "<p>a <b> </b>c</p>", "a ", -1, "x", "f"},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    auto view = MakeViewport();
    TEditSession s(*view, QStringLiteral("<html><body>") + QString::fromUtf8(c.Html) + QStringLiteral("</body></html>"));
    THtmlTextSourceRange caret = s.CaretIn(QString::fromUtf8(c.Needle), c.Offset);
    ASSERT_NE(caret.StartNodeId, 0u);
    const QString keys = QString::fromUtf8(c.Keys);
    QString roads;
    for (QChar key : keys) {
      const TEditPath path = s.Replace(caret, QString(key));
      caret = s.Caret();
      roads += path == TEditPath::Text && view->LastLoadTrace().contains(QStringLiteral("partial=True")) ? u't'
               : path == TEditPath::FullLoad                                                            ? u'f'
                                                                                                          : u'?';
      const QStringList d = s.Differences();
      EXPECT_TRUE(d.isEmpty()) << "after key " << roads.size() << "\n" << d.join(u'\n').toStdString();
    }
    EXPECT_EQ(roads.toStdString(), std::string(c.Roads));
  }
}

} // namespace
