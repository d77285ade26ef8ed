// Editing cases found by the incremental-edit fuzz target (kiv_fuzz_html_viewer_edit), each driven
// the editor's way through viewer_incremental_harness.h and compared with a full load of the same
// editing HTML.
#include "viewer_incremental_harness.h"
#include "viewer_lifecycle_test_util.h"

using namespace kivViewerLifecycleTest;
using namespace kivViewerIncrementalTest;

namespace {

class TViewerTypingFinds : public TViewerFixture {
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
};

// A break before a quote keeps the live tree's ids in the viewport, where a full load numbers the
// later texts anew; the quote's nested markup carries those ids in its markers, so its length
// changed with their digits and the check reported a difference where the picture was the same.
// The markup is now compared with the ids taken out, which also catches a change of its text.
TEST_F(TViewerTypingFinds, NestedMarkupIsComparedWithoutItsSourceIds)
{
  // The quote's text has twelve "<" before it (id 99); the split adds two (a fresh parse: 115).
  TEditSession &s = Open(QStringLiteral("<html><body><p>Am Montag</p><p>b</p><p>c</p><p>d</p><blockquote><p>Zitat "
                                        "aus der Nachricht</p></blockquote></body></html>"));
  ASSERT_EQ(s.Break(s.CaretIn(QStringLiteral("Am Montag"), 2)), TEditPath::Structure) << s.AttemptTrace().toStdString();
  ASSERT_TRUE(s.LiveIds());
  bool quoteHasLiveId = false;
  for (const THtmlPaintItem &item : FView->Items())
    quoteHasLiveId = quoteHasLiveId || item.NestedHtml.contains(QStringLiteral("source-id=99-->Zitat"));
  ASSERT_TRUE(quoteHasLiveId);
  const QStringList same = s.Differences();
  EXPECT_TRUE(same.isEmpty()) << same.join(u'\n').toStdString();
  // Another quote text of the same length differs beyond the ids.
  const QString other = QString(s.Model().EditingHtml()).replace(QStringLiteral("Zitat"), QStringLiteral("Zitbt"));
  const QStringList differs = FView->VerifyIncrementalAgainstFullLoad(other, true);
  EXPECT_TRUE(differs.join(u'\n').contains(QStringLiteral("nested markup differs"))) << differs.join(u'\n').toStdString();
}

// Enter at the end of coloured text carries the colour into the new paragraph: the model writes
// the placeholder inside the coloured element. Text typed there took the paragraph's colour and
// was painted black where a full load paints it red. The colour under a break's placeholders is
// now taken from its fragment; a placeholder loaded in full, whose parent's colour is not known,
// goes the full road.
TEST_F(TViewerTypingFinds, TextTypedIntoAPlaceholderTakesItsParentsColour)
{
  struct TCase {
    const char *Name;
    const char *Needle;  // Enter at the end of this text
    bool LoadInFullBefore;
    TEditPath Typed;
  };
  const TCase cases[] = {
      {"after red text", "rot", false, TEditPath::Text},
      {"after plain text", "Ende", false, TEditPath::Text},
      {"after red text, loaded in full since", "rot", true, TEditPath::FullLoad},
  };
  for (const TCase &c : cases) {
    TEditSession &s = Open(QStringLiteral("<html><body><p>Text mit <span style=\"color:red\">rot</span></p>"
                                          "<p>Ende</p></body></html>"));
    ASSERT_EQ(s.Break(s.CaretIn(QString::fromUtf8(c.Needle))), TEditPath::Structure) << c.Name;
    ASSERT_TRUE(s.Model().EditingHtml().contains(QStringLiteral("data-kiv-editor-placeholder"))) << c.Name;
    if (c.LoadInFullBefore)
      s.LoadFull();
    EXPECT_EQ(s.Replace(s.Caret(), QStringLiteral("Weiter")), c.Typed) << c.Name;
    const QStringList d = s.Differences();
    EXPECT_TRUE(d.isEmpty()) << c.Name << "\n" << d.join(u'\n').toStdString();
    // The next letter goes into the run the first one made.
    EXPECT_EQ(s.Replace(s.Caret(), QStringLiteral("s")), TEditPath::Text) << c.Name;
    EXPECT_TRUE(s.Differences().isEmpty()) << c.Name;
  }
}

// A partial relayout that made a line more or fewer set the canvas height from the lowest item
// alone; the full scene build's flow ends below the last block's bottom margin. While the document
// was shorter than the viewport the canvas kept the viewport's height and nothing showed; in a
// longer one the end of the document came out one margin short.
TEST_F(TViewerTypingFinds, ALineMoreOrLessKeepsTheLastMarginBelowTheFlow)
{
  QString html = QStringLiteral("<html><body>");
  for (int i = 0; i < 30; ++i)
    html += QStringLiteral("<p>Absatz %1 mit etwas Text</p>").arg(i);
  html += QStringLiteral("</body></html>");
  TEditSession &s = Open(html);
  const QString word = QStringLiteral("Donaudampfschifffahrtsgesellschaftskapit\u00E4nsm\u00FCtzentr\u00E4ger"
                                      "vereinsvorsitzenderstellvertreterin");
  const THtmlTextSourceRange end = s.CaretIn(QStringLiteral("Absatz 15 "));
  ASSERT_EQ(s.Replace(end, word), TEditPath::Text);
  ASSERT_GT(FView->LastLoadTrace().indexOf(QStringLiteral("partial=True")), 0) << FView->LastLoadTrace().toStdString();
  QStringList d = s.Differences();
  EXPECT_TRUE(d.isEmpty()) << "a line more:\n" << d.join(u'\n').toStdString();
  const THtmlTextSourceRange grown = s.CaretIn(QStringLiteral("Absatz 15 "));
  ASSERT_EQ(s.Replace({grown.StartNodeId, end.StartTextOffset, grown.StartNodeId, int(end.StartTextOffset + word.size())},
                      QString()),
            TEditPath::Text);
  d = s.Differences();
  EXPECT_TRUE(d.isEmpty()) << "a line less:\n" << d.join(u'\n').toStdString();
}

} // namespace

namespace {

// A list item is laid out below its list, where the kernel cannot grow by a partial line box and is
// built again with its own estimate of a line (18 units here, where the item measures 19.2): the
// items below moved by the kernel's growth instead of the item's and stood 1.2 units too high.
TEST_F(TViewerTypingFinds, ItemsBelowAGrownListItemMoveByWhatItGrew)
{
  FSession.reset();
  FView = MakeViewport(320, 400);
  FSession = std::make_unique<TEditSession>(*FView, ListFixture());
  TEditSession &s = *FSession;
  const QString word = QStringLiteral("Donaudampfschifffahrtsgesellschaftskapit\u00E4n");
  const THtmlTextSourceRange at = s.CaretIn(QStringLiteral("Rechnung buchen"), 14);
  const float before = FView->Items().at(3).Rect.Top;
  ASSERT_EQ(s.Replace(at, word), TEditPath::Text);
  ASSERT_GT(FView->LastLoadTrace().indexOf(QStringLiteral("partial=True")), 0) << FView->LastLoadTrace().toStdString();
  EXPECT_GT(FView->Items().at(3).Rect.Top, before + 10) << "the item below moved";
  QStringList d = s.Differences();
  EXPECT_TRUE(d.isEmpty()) << "a line more:\n" << d.join(u'\n').toStdString();
  ASSERT_EQ(s.Replace({at.StartNodeId, 14, at.StartNodeId, int(14 + word.size())}, QString()), TEditPath::Text);
  d = s.Differences();
  EXPECT_TRUE(d.isEmpty()) << "a line less:\n" << d.join(u'\n').toStdString();
}

} // namespace

namespace {

// A run after an inline element starts with a blank. An edit that keeps the run's first character
// leaves that blank's collapse as the layout found it, so typing at the run's end is patched in
// place; an edit at its start still goes the full road.
TEST_F(TViewerTypingFinds, TypingAtTheEndOfARunStartingWithABlankIsPatched)
{
  struct TCase {
    const char *Html;
    const char *Needle;
    int Offset;  // -1: the end of the needle's text
    TEditPath Path;
  };
  const TCase cases[] = {
      {"<p>Text mit <b>fett</b> und mehr</p><p>Ende</p>", " und mehr", -1, TEditPath::Text},
      {"<p>Text mit <b>fett</b> und mehr</p><p>Ende</p>", " und mehr", 4, TEditPath::Text},
      // The run ends with a blank and another follows: the letter may bring back the next one's.
      {"<p>Text <b>fett</b> und <i>kursiv</i></p><p>Ende</p>", " und ", -1, TEditPath::FullLoad},
  };
  for (const TCase &c : cases) {
    TEditSession &s = Open(QStringLiteral("<html><body>") + QString::fromUtf8(c.Html) + QStringLiteral("</body></html>"));
    EXPECT_EQ(s.Replace(s.CaretIn(QString::fromUtf8(c.Needle), c.Offset), QStringLiteral("x")), c.Path) << c.Html;
    const QStringList d = s.Differences();
    EXPECT_TRUE(d.isEmpty()) << c.Html << "\n" << d.join(u'\n').toStdString();
  }
}

} // namespace

namespace {

// Items kept from the old layout and moved down below a paragraph that took a line more carry the
// rectangles of their table cells in document points as well; only the item, cell and row
// rectangles and the tokens moved, so a table below stayed with its cell boxes where it had been.
TEST_F(TViewerTypingFinds, ATableMovedDownTakesItsCellBoxesAlong)
{
  TEditSession &s = Open(QStringLiteral("<html><body><p>Eine kurze Zeile</p><table border=\"1\"><tr><td>Schraube</td>"
                                        "<td>12</td></tr></table><p>Ende</p></body></html>"));
  const float tableTop = FView->Items().at(1).Rect.Top;
  const QString word = QStringLiteral("Donaudampfschifffahrtsgesellschaftskapit\u00E4nsm\u00FCtzentr\u00E4gervereins"
                                      "vorsitzenderstellvertreterinnenausweis");
  ASSERT_EQ(s.Replace(s.CaretIn(QStringLiteral("Eine kurze"), 5), word), TEditPath::Text);
  ASSERT_TRUE(FView->LastLoadTrace().contains(QStringLiteral("partial=True"))) << FView->LastLoadTrace().toStdString();
  ASSERT_GT(FView->Items().at(1).Rect.Top, tableTop + 10);
  const QStringList d = s.Differences();
  EXPECT_TRUE(d.isEmpty()) << d.join(u'\n').toStdString();
}

// The kernel places the blocks of an outer list after a nested one by a flow of its own (above
// the nested items), so it did not move them when a nested item grew a line: they stayed a line
// too high. Such an item now goes the full road; the items of the nested list below it still move.
TEST_F(TViewerTypingFinds, ItemsAfterAGrownNestedListItemAreNotLeftBehind)
{
  TEditSession &s = Open(QStringLiteral("<html><body><ol><li>Eins<ol><li>Ein</li><li>Wort</li><li>X</li></ol></li>"
                                        "<li>Zwei</li></ol><p>Ende</p></body></html>"));
  const QString word = QStringLiteral("Donaudampfschifffahrtsgesellschaftskapit\u00E4n");
  for (int i = 0; i < 3; ++i) {
    ASSERT_NE(s.Replace(s.CaretIn(QStringLiteral("Wort")), word), TEditPath::Refused) << i;
    const QStringList d = s.Differences();
    EXPECT_TRUE(d.isEmpty()) << "word " << i << "\n" << d.join(u'\n').toStdString();
  }
}

// The flow of a full build ends below the last block's own content and margin: a quote's last
// paragraph reaches below the quote's item by its margin. The incremental updates ended the canvas
// at the lowest item plus the last block's margin, one paragraph margin short once the document was
// taller than the viewport. They now move the full build's flow end with the blocks below the edit.
TEST_F(TViewerTypingFinds, TheCanvasEndsWhereTheFlowOfAFullBuildEnds)
{
  struct TCase {
    const char *Name;
    const char *Last;  // what ends the document
    int Edit;          // 0: Shift+Enter, 1: Enter, 2: a word that makes a line more, 3: Enter at the end
  };
  const TCase cases[] = {
      {"line break before a quote", "<blockquote><p>Zitat</p><p>Gru\u00DF</p></blockquote>", 0},
      {"paragraph break before a quote", "<blockquote><p>Zitat</p><p>Gru\u00DF</p></blockquote>", 1},
      {"a line more before a quote", "<blockquote><p>Zitat</p><p>Gru\u00DF</p></blockquote>", 2},
      {"a line more before a paragraph", "<p>Ende</p>", 2},
      {"a break in the last paragraph", "<p>Ende des Textes</p>", 3},
  };
  for (const TCase &c : cases) {
    FSession.reset();
    FView = MakeViewport(624, 90);
    FSession = std::make_unique<TEditSession>(
        *FView, QStringLiteral("<html><body><p>Am Montag schrieb Anna</p>") + QString::fromUtf8(c.Last) +
                    QStringLiteral("</body></html>"));
    TEditSession &s = *FSession;
    TEditPath path = TEditPath::Refused;
    switch (c.Edit) {
    case 0: path = s.Break(s.CaretIn(QStringLiteral("Am Montag"), 5), false); break;
    case 1: path = s.Break(s.CaretIn(QStringLiteral("Am Montag"), 5)); break;
    case 2:
      path = s.Replace(s.CaretIn(QStringLiteral("Am Montag")),
                       QStringLiteral("Donaudampfschifffahrtsgesellschaftskapit\u00E4nsm\u00FCtzentr\u00E4ger"
                                      "vereinsvorsitzenderstellvertreterinnenausweis"));
      break;
    case 3: path = s.Break(s.CaretIn(QStringLiteral("Ende des"), 2)); break;
    }
    ASSERT_TRUE(path == TEditPath::Structure || path == TEditPath::Text) << c.Name << " " << EditPathName(path);
    if (path == TEditPath::Text)
      ASSERT_GT(FView->LastLoadTrace().indexOf(QStringLiteral("partial=True")), 0)
          << c.Name << " " << FView->LastLoadTrace().toStdString();
    const QStringList d = s.Differences();
    EXPECT_TRUE(d.isEmpty()) << c.Name << "\n" << d.join(u'\n').toStdString();
  }
}

} // namespace

namespace {

// A link that holds a line break is a block of its own inside its paragraph. After Shift+Enter in
// a link the break's fragment laid out into the paragraph and that nested block, which the
// structural update placed as the paragraph's sibling: at the body's edge, 8 units left of where a
// full load puts it. A fragment whose blocks are not siblings now goes the full road.
TEST_F(TViewerTypingFinds, ALineBreakInsideALinkIsPlacedAsAFullLoadPlacesIt)
{
  struct TCase {
    const char *Name;
    int Offset;  // in "Link"
  };
  const TCase cases[] = {{"in the middle of the link", 3}, {"at the end of the link", 4}, {"at its start", 0}};
  for (const TCase &c : cases) {
    FSession.reset();
    FView = MakeViewport(320, 400);
    FSession = std::make_unique<TEditSession>(
        *FView, QStringLiteral("<html><body><p>Vorher</p><p><i>v</i> und <a href=\"https://a.example/x\">Link</a> "
                               "</p><p>Danach</p></body></html>"));
    TEditSession &s = *FSession;
    ASSERT_NE(s.Break(s.CaretIn(QStringLiteral("Link"), c.Offset), false), TEditPath::Refused) << c.Name;
    ASSERT_TRUE(s.Model().EditingHtml().contains(QStringLiteral("<br>"))) << c.Name;
    const QStringList d = s.Differences();
    EXPECT_TRUE(d.isEmpty()) << c.Name << "\n" << d.join(u'\n').toStdString();
  }
}

// A link whose only text is a no-break space was taken for an empty link and dropped by the
// layout (Qt's trimming counts U+00A0 as white space), so "a", that link and "b" showed as "ab";
// the markup the editor's fragments are written in keeps such a link, so after Enter between a link's
// letter and its no-break space the new paragraph's fragment showed the space a full load dropped.
// The layout now keeps the link and its space.
TEST_F(TViewerTypingFinds, ALinkHoldingOnlyANoBreakSpaceShowsItsSpace)
{
  FView = MakeViewport(320, 400);
  FView->LoadHtml(QStringLiteral("<html><body><p>a<a href=\"https://a.example/x\">&nbsp;</a>b</p></body></html>"));
  ASSERT_EQ(FView->Items().size(), 1);
  QStringList shown;
  for (const THtmlTextLayoutToken &t : FView->Items().first().TextTokens)
    shown << QString(t.Text).replace(QChar(0xA0), u'~') + u'|' + t.Style().LinkHref;
  EXPECT_EQ(shown.join(u' '), QStringLiteral("a| ~|https://a.example/x b|"));

  FSession.reset();
  FView = MakeViewport(320, 400);
  FSession = std::make_unique<TEditSession>(
      *FView, QStringLiteral("<html><body><p>Vorher</p><p>und <a href=\"https://a.example/x\">L&nbsp;</a><span "
                             "style=\"color:red\">rot</span></p><p>Danach</p></body></html>"));
  TEditSession &s = *FSession;
  ASSERT_NE(s.Break(s.CaretIn(QStringLiteral("L\u00A0"), 1)), TEditPath::Refused);
  const QStringList d = s.Differences();
  EXPECT_TRUE(d.isEmpty()) << d.join(u'\n').toStdString();
}

} // namespace

namespace {

// An empty range replaced by nothing patches no run, yet the editor offers it when its model
// changed the document around the caret (the fuzz target met a placeholder the model rewrote while
// deleting nothing); the viewer accepted it and kept showing the old text. It now declines.
TEST_F(TViewerTypingFinds, AnEditThatReplacesNothingIsDeclined)
{
  TEditSession &s = Open(ParagraphsFixture());
  const THtmlTextSourceRange at = s.CaretIn(QStringLiteral("Ihr Team"), 3);
  // The model changes another paragraph without the viewer being told.
  THtmlTextSourceRange caret;
  ASSERT_TRUE(s.Model().ReplaceTextInputRange(s.CaretIn(QStringLiteral("Mit freundlichen"), 3), QStringLiteral("x"),
                                              THtmlEditorCharacterStyle(), caret));
  EXPECT_FALSE(FView->TryApplyEditableTextReplacement(at, QString(), s.Model().EditingHtml(), false));
  s.LoadFull();
  const QStringList d = s.Differences();
  EXPECT_TRUE(d.isEmpty()) << d.join(u'\n').toStdString();
}

} // namespace

namespace {

// A text whose source holds a bare "<" (here a tag cut off at the end of the text) was written from
// its source until typed into and then with "&lt;": the typed key kept the ids the view and the
// model hold, while a parse of the new editing text numbered that text one "<" lower (the fuzz
// target's input: typing before "<blo" at a document's end). The editing text now writes such a
// "<" escaped from the load on.
TEST_F(TViewerTypingFinds, TypingIntoATextWithABareLessThanKeepsTheIdsOfAFreshParse)
{
  for (const int offset : {0, 2, 5}) {
    TEditSession &s = Open(QStringLiteral("<p>Erste <i>Zeile</i></p><blo\uFFFD"));
    EXPECT_TRUE(s.Model().EditingHtml().contains(QStringLiteral("&lt;blo"))) << s.Model().EditingHtml().toStdString();
    ASSERT_EQ(s.Replace(s.CaretIn(QStringLiteral("<blo"), offset), QStringLiteral("a")), TEditPath::Text) << offset;
    const QStringList d = s.Differences();
    EXPECT_TRUE(d.isEmpty()) << "typed at " << offset << ":\n" << d.join(u'\n').toStdString();
  }
}

// Enter that removes the empty element between two texts (the editor's placeholder left by an
// earlier deletion) leaves the texts side by side in the tree, which a parse of the editing text
// joins into one: laid out from the tree, they were two words where a full load shows one (found
// with a combining mark before the second text; any letter does it). Such a break now goes the road
// of the whole editing text.
TEST_F(TViewerTypingFinds, ABreakLeavingTwoTextsSideBySideIsShownAsTheirParse)
{
  for (const QString &first : {QStringLiteral("aSx\u0301"), QStringLiteral("aSxy")}) {
    TEditSession &s = Open(QStringLiteral("<html><body><p>Davor</p><p>%1<span data-kiv-editor-placeholder=\"1\" "
                                          "style=\"color:transparent\"></span>Ih1</p><p>Danach</p></body></html>")
                               .arg(first));
    const TEditPath path = s.Break(s.CaretIn(first, 2));
    ASSERT_NE(path, TEditPath::Refused);
    EXPECT_NE(path, TEditPath::Structure) << "offered as the tree's fragment";
    EXPECT_TRUE(s.Model().EditingHtml().contains(QStringLiteral("<p>aS</p><p>") + first.mid(2) + QStringLiteral("Ih1</p>")))
        << s.Model().EditingHtml().toStdString();
    const QStringList d = s.Differences();
    EXPECT_TRUE(d.isEmpty()) << first.toStdString() << ":\n" << d.join(u'\n').toStdString();
  }
}

} // namespace
