// Typing inside a quote: the quote is one container item laid out from nested markup of its own, so
// its texts have no runs. The text is patched in that markup at its source-id marker and only the
// quote is laid out again; what follows it in the flow moves by what it grew. Each step is driven
// the editor's way (viewer_incremental_harness.h) and compared with a full load of the same
// editing HTML.
#include "viewer_incremental_harness.h"
#include "viewer_lifecycle_test_util.h"

using namespace kivViewerLifecycleTest;
using namespace kivViewerIncrementalTest;

namespace {

// A quote between paragraphs, with a table below it that has to move along when the quote grows.
const QString KQuoteWithTableBelow = QStringLiteral(
    "<html><body><p>Guten Tag,</p><blockquote><p>Zitat &gt; Wann kommt die Ware?</p><p>Wir warten &amp; "
    "warten.</p></blockquote><table border=\"1\"><tr><td>Schraube</td><td>12</td></tr></table><p>Gru\u00DF</p>"
    "</body></html>");

class TViewerQuoteTyping : public TViewerFixture {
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

  int QuoteItem() const
  {
    for (qsizetype i = 0; i < FView->Items().size(); ++i)
      if (FView->Items().at(i).Kind == THtmlPaintItemKind::mpiContainer && !FView->Items().at(i).NestedHtml.isEmpty())
        return int(i);
    return -1;
  }
};

TEST_F(TViewerQuoteTyping, TypingInsideAQuotePatchesItsMarkupAndRelaysOutOnlyTheQuote)
{
  struct TCase {
    const char *Name;
    const char *Needle;  // the quoted text edited
    int Start, End;      // -1: the end of the text
    const char *Text;
    bool Grows;          // the quote takes a line more and the items below move
  };
  const TCase cases[] = {
      {"a letter at the end", "Wann kommt", -1, -1, "x", false},
      {"a letter after an escaped character", "Wann kommt", 7, 7, "!", false},
      {"characters the markup escapes", "Wir warten", -1, -1, "<b>&amp;", false},
      {"a blank inside a word", "Wir warten", 3, 3, " ", false},
      {"words that wrap onto a new line", "Wann kommt", -1, -1,
       " Wir haben schon dreimal nachgefragt und warten noch immer auf eine Antwort von Ihnen", true},
      {"deleting a word", "Wir warten", 4, 11, "", false},
      {"overwriting a word", "Wann kommt", 8, 12, "Wo", false},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    TEditSession &s = Open(KQuoteWithTableBelow);
    const int quote = QuoteItem();
    ASSERT_GE(quote, 0);
    const float quoteBottom = FView->Items().at(quote).Rect.Bottom;
    const float lastTop = FView->Items().last().Rect.Top;
    const THtmlTextSourceRange at = s.CaretIn(QString::fromUtf8(c.Needle));
    ASSERT_NE(at.StartNodeId, 0u);
    const int textLength = at.StartTextOffset;
    const THtmlTextSourceRange range{at.StartNodeId, c.Start < 0 ? textLength : c.Start, at.StartNodeId,
                                     c.End < 0 ? textLength : c.End};
    ASSERT_EQ(s.Replace(range, QString::fromUtf8(c.Text)), TEditPath::Text);
    EXPECT_TRUE(FView->LastLoadTrace().contains(QStringLiteral("partial=True")))
        << FView->LastLoadTrace().toStdString() << " " << FView->LastPartialLayoutRejectReason().toStdString();
    const QStringList d = s.Differences();
    EXPECT_TRUE(d.isEmpty()) << d.join(u'\n').toStdString();
    const float grown = FView->Items().at(quote).Rect.Bottom - quoteBottom;
    if (c.Grows) {
      EXPECT_GT(grown, 10.0f);
      EXPECT_NEAR(FView->Items().last().Rect.Top - lastTop, grown, 0.01f);
    } else {
      EXPECT_NEAR(grown, 0.0f, 0.01f);
    }
    // The next letter finds the quote through the run cache and is patched too.
    ASSERT_EQ(s.Replace(s.Caret(), QStringLiteral("z")), TEditPath::Text);
    EXPECT_TRUE(FView->LastLoadTrace().contains(QStringLiteral("partial=True"))) << FView->LastLoadTrace().toStdString();
    EXPECT_TRUE(s.Differences().isEmpty());
  }
}

TEST_F(TViewerQuoteTyping, WhatTheMarkupCannotShowGoesTheFullRoad)
{
  // Enter inside the quote loads in full and leaves a caret placeholder in the quote's markup:
  // typing into it also takes the editor's marks off its element.
  {
    SCOPED_TRACE("a placeholder inside the quote");
    TEditSession &s = Open(QuotedMailFixture());
    ASSERT_EQ(s.Break(s.CaretIn(QStringLiteral("Wir warten"))), TEditPath::FullLoad);
    ASSERT_TRUE(FView->Items().at(QuoteItem()).NestedHtml.contains(QStringLiteral("data-kiv-editor-placeholder")));
    EXPECT_EQ(s.Replace(s.Caret(), QStringLiteral("N")), TEditPath::FullLoad);
    // The placeholder is plain text now; the next letter takes the quote's road.
    EXPECT_EQ(s.Replace(s.Caret(), QStringLiteral("a")), TEditPath::Text);
    EXPECT_TRUE(s.Differences().isEmpty());
  }
  {
    SCOPED_TRACE("a quoted text deleted whole");
    TEditSession &s = Open(QuotedMailFixture());
    const THtmlTextSourceRange end = s.CaretIn(QStringLiteral("Wir warten"));
    EXPECT_EQ(s.Replace({end.StartNodeId, 0, end.StartNodeId, end.StartTextOffset}, QString()), TEditPath::FullLoad);
  }
  {
    SCOPED_TRACE("a text of a nested table's cell");
    TEditSession &s = Open(NestedTableMailFixture());
    EXPECT_EQ(s.Replace(s.CaretIn(QStringLiteral("Kopf")), QStringLiteral("x")), TEditPath::FullLoad);
  }
}

TEST_F(TViewerQuoteTyping, TheSelectionTokensFollowTheQuote)
{
  for (const bool grows : {false, true}) {
    SCOPED_TRACE(grows ? "a line more" : "the same lines");
    TEditSession &s = Open(KQuoteWithTableBelow);
    FView->EnsureSelectionTokens();
    const uint64_t builds = FView->SelectionTokenBuildCount();
    const QString text = grows ? QStringLiteral(" und noch immer keine Antwort auf unsere drei Nachfragen der letzten Wochen")
                               : QStringLiteral("x");
    ASSERT_EQ(s.Replace(s.CaretIn(QStringLiteral("Wann kommt")), text), TEditPath::Text);
    ASSERT_TRUE(FView->LastLoadTrace().contains(QStringLiteral("partial=True"))) << FView->LastLoadTrace().toStdString();
    EXPECT_TRUE(FView->SelectionTokensValid());
    EXPECT_EQ(FView->SelectionTokenBuildCount(), builds) << "spliced, not collected anew";
    auto fresh = MakeViewport();
    fresh->SetEditable(true);
    fresh->LoadHtml(s.Model().EditingHtml());
    fresh->EnsureSelectionTokens();
    const THtmlSelectableTextTokens &a = FView->SelectionTokens(), &b = fresh->SelectionTokens();
    ASSERT_EQ(a.size(), b.size());
    for (qsizetype i = 0; i < a.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(a.at(i).Text, b.at(i).Text);
      EXPECT_EQ(a.at(i).SourceNodeId, b.at(i).SourceNodeId);
      EXPECT_EQ(a.at(i).SourceTextOffset, b.at(i).SourceTextOffset);
      EXPECT_EQ(a.at(i).StartsTextBlock, b.at(i).StartsTextBlock);
      EXPECT_NEAR(a.at(i).Rect.Left, b.at(i).Rect.Left, 0.01f);
      EXPECT_NEAR(a.at(i).Rect.Top, b.at(i).Rect.Top, 0.01f);
      EXPECT_NEAR(a.at(i).Rect.Right, b.at(i).Rect.Right, 0.01f);
    }
    // The caret lands behind the typed text.
    EXPECT_TRUE(FView->SetSelectionSourceRange(s.Caret()));
  }
}

// The quote's markup is patched in the viewer's own copy of the blocks: a second viewer showing the
// same document from the shared scene cache keeps its picture.
TEST_F(TViewerQuoteTyping, AnotherViewerOfTheDocumentKeepsItsQuote)
{
  TEditSession &s = Open(QuotedMailFixture());
  const QString original = s.Model().EditingHtml();
  auto other = MakeViewport();
  other->SetEditable(true);
  other->LoadHtml(original);
  ASSERT_EQ(s.Replace(s.CaretIn(QStringLiteral("Wann kommt")), QStringLiteral("xyz")), TEditPath::Text);
  ASSERT_TRUE(FView->Items().at(QuoteItem()).NestedHtml.contains(QStringLiteral("Ware?xyz")));
  const QStringList d = other->VerifyIncrementalAgainstFullLoad(original, false);
  EXPECT_TRUE(d.isEmpty()) << d.join(u'\n').toStdString();
  other->LoadHtml(original);
  for (const THtmlPaintItem &item : other->Items())
    EXPECT_FALSE(item.NestedHtml.contains(QStringLiteral("xyz")));
}

} // namespace
