// Enter in documents that hold tables: a break outside a table lays out the one or two new blocks
// and moves every other item, the tables included (one item for all rows of a table); a break in a
// cell swaps the table's rows. Each accepted update is compared with a full load of the same
// editing HTML.
#include "viewer_incremental_harness.h"
#include "viewer_lifecycle_test_util.h"

using namespace kivViewerLifecycleTest;
using namespace kivViewerIncrementalTest;

namespace {

class TViewerEnterWithTables : public TViewerFixture {
protected:
  std::unique_ptr<THtmlViewerViewport> FView;
  std::unique_ptr<TEditSession> FSession;

  TEditSession &Open(const QString &AHtml)
  {
    FSession.reset();
    FView = MakeViewport();
    FSession = std::make_unique<TEditSession>(*FView, AHtml);
    return *FSession;
  }

  void ExpectSameAsFullLoad(const std::string &AWhat)
  {
    const QStringList d = FSession->Differences();
    EXPECT_TRUE(d.isEmpty()) << AWhat << ":\n" << d.join(u'\n').toStdString();
  }
};

// A table of two rows and a one-row table, text before, between and after them.
const QString KTwoTables = QStringLiteral(
    "<html><body><p>Guten Tag, hier die Liste.</p><table border=\"1\"><tr><td>Schraube</td><td>12</td></tr>"
    "<tr><td>Mutter</td><td>30</td></tr></table><p>Dazu noch eine zweite Aufstellung:</p><table border=\"1\">"
    "<tr><td>Kiste</td></tr></table><p>Mit freundlichen Gr\u00FC\u00DFen</p></body></html>");

// A table is known by the path of its element, which counts the siblings before it: a split before
// it moves that path on (the tables' keys were kept as they were, "table[1]" where a full load has
// "table[2]").
const QString KOneRowTable = QStringLiteral("<html><body><p>Eine kurze Zeile</p><table border=1><tr><td>Schraube</td>"
                                            "<td>12</td></tr></table></body></html>");

TEST_F(TViewerEnterWithTables, EnterOutsideATableMovesTheTablesAsWholeItems)
{
  struct TCase {
    const char *Name;
    const QString &Html;
    const char *Needle;
    int Offset;
    bool Paragraph;
  };
  const TCase cases[] = {
      {"Enter in the middle of the paragraph before both tables", KTwoTables, "Guten Tag", 5, true},
      {"Enter at the end of the paragraph before both tables", KTwoTables, "Guten Tag", -1, true},
      {"Enter at the start of the paragraph before both tables", KTwoTables, "Guten Tag", 0, true},
      {"Enter between the tables", KTwoTables, "zweite Aufstellung", 9, true},
      {"Enter after both tables", KTwoTables, "freundlichen", 4, true},
      {"Shift+Enter before both tables", KTwoTables, "Guten Tag", 6, false},
      {"Enter before a one-row table", KOneRowTable, "Eine kurze", 5, true},
  };
  for (const TCase &c : cases) {
    TEditSession &s = Open(c.Html);
    const TEditPath path = s.Break(s.CaretIn(QString::fromUtf8(c.Needle), c.Offset), c.Paragraph);
    EXPECT_TRUE(path == TEditPath::Structure) << c.Name << ": " << EditPathName(path) << " "
                                              << s.AttemptTrace().toStdString();
    ExpectSameAsFullLoad(c.Name);
    // The next key goes the text road again and still shows what a full load shows.
    EXPECT_EQ(s.Replace(s.Caret(), QStringLiteral("q")), TEditPath::Text) << c.Name;
    ExpectSameAsFullLoad(std::string(c.Name) + ", then a letter");
  }
}

} // namespace
