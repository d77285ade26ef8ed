// What keeps building a ribbon fast without changing a single width or position: captions split
// without regular expressions (checked against the expressions over a table of odd captions), the
// preferred width a button keeps with its inputs (checked against a button that measures afresh
// after every kind of change), and the layout requests a page that is not shown collects into one
// layout (checked against a page laid out at once after every request).
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QRegularExpression>
#include <QTest>

#include "ribbon/FixedMeasurer.h"
#include "ribbon/kivRibbon.Button.h"
#include "ribbon/kivRibbon.Group.h"
#include "ribbon/kivRibbon.Page.h"
#include "ribbon/kivRibbon.Ribbon.h"

#include <memory>

using namespace kivRibbon;

namespace {

class RibbonLayoutCache : public ::testing::Test {
protected:
  void SetUp() override { SetRibbonTextMeasurer(std::make_unique<TFixedMeasurer>(&Calls)); }
  void TearDown() override { ResetRibbonTextMeasurer(); }
  int Calls = 0;
};

const QStringList &OddCaptions()
{
  static const QStringList captions = {
      QString(), QStringLiteral("Neu"), QStringLiteral("|"), QStringLiteral("||"), QStringLiteral("a||b"),
      QStringLiteral("Neu|"), QStringLiteral("|Neu"), QStringLiteral("a\r\nb"), QStringLiteral("a\n\rb"),
      QStringLiteral("a\rb"), QStringLiteral("a\r\r\nb"), QStringLiteral("\r\n"), QStringLiteral("\r\n\r\n"),
      QStringLiteral("a|\r\nb"), QStringLiteral("  Lieferant   anlegen  "), QStringLiteral("\t\tTab\tgetrennt\t"),
      QStringLiteral("Ein-|Ausgabe"), QStringLiteral("Mehrwertsteuer-Voranmeldung"),
      QStringLiteral("Kunden-Nr. | Lieferanten-Nr."), QStringLiteral("x \t| \r\n y"),
      QStringLiteral("Geschützter\u00A0Blank bleibt"), QStringLiteral("Donaudampfschifffahrtsgesellschaftskapitän"),
      QStringLiteral(" "), QStringLiteral("\t"), QStringLiteral("\v\f Senkrecht"),
      QStringLiteral("Umsatz\u2028Zeile"), QStringLiteral("Ä|Ö|Ü|ß")};
  return captions;
}

TEST_F(RibbonLayoutCache, CaptionLinesAndWordsSplitAsTheExpressionsDid)
{
  static const QRegularExpression breaks(QStringLiteral("\\||\\r\\n|\\r|\\n"));
  static const QRegularExpression wordBreaks(QStringLiteral("[ \\t|\\r\\n]+"));
  for (const QString &caption : OddCaptions()) {
    EXPECT_EQ(RibbonCaptionLines(caption), caption.split(breaks)) << caption.toStdString();
    EXPECT_EQ(RibbonCaptionWords(caption), caption.split(wordBreaks, Qt::SkipEmptyParts)) << caption.toStdString();
  }
  EXPECT_EQ(RibbonCaptionLines(QStringLiteral("a\r\nb|c")), (QStringList{"a", "b", "c"}));
  EXPECT_EQ(RibbonCaptionWords(QStringLiteral(" Ein-  Aus|gabe ")), (QStringList{"Ein-", "Aus", "gabe"}));
}

// A button of the same settings that has measured nothing yet, in the same parent.
float FreshWidth(const TKivRibbonButton &AButton)
{
  TKivRibbonButton fresh;
  fresh.SetLayout(AButton.Layout());
  fresh.SetCaption(AButton.Caption());
  fresh.SetGlyph(AButton.Glyph());
  fresh.SetImageIndex(AButton.ImageIndex());
  fresh.SetBadge(AButton.Badge());
  fresh.SetShowCaption(AButton.ShowCaption());
  fresh.SetLargeWidth(AButton.LargeWidth());
  fresh.SetLargeWidthMode(AButton.LargeWidthMode());
  fresh.setParent(AButton.parentWidget());
  return fresh.PreferredWidth();
}

TEST_F(RibbonLayoutCache, KeptWidthFollowsEveryInput)
{
  TKivRibbonGroup group;
  TKivRibbonGroup compact;
  compact.SetCompact(true);
  auto *b = new TKivRibbonButton(&group);
  b->SetCaption(QStringLiteral("Beleg"));

  // Asked again with nothing changed, it measures nothing.
  const float first = b->PreferredWidth();
  const int calls = Calls;
  EXPECT_FLOAT_EQ(b->PreferredWidth(), first);
  EXPECT_EQ(Calls, calls);

  struct TStep {
    const char *What;
    std::function<void()> Change;
  };
  const QList<TStep> steps = {
      {"caption", [&] { b->SetCaption(QStringLiteral("Beleg buchen")); }},
      {"glyph", [&] { b->SetGlyph(QStringLiteral("add")); }},
      {"badge (repaints only, yet widens)", [&] { b->SetBadge(QStringLiteral("12")); }},
      {"no glyph, an image index", [&] { b->SetGlyph(QString()); b->SetImageIndex(0); }},
      {"large", [&] { b->SetLayout(TKivRibbonButtonLayout::blLarge); }},
      {"wrapping caption", [&] { b->SetCaption(QStringLiteral("Offene Posten aller Kunden ausgleichen")); }},
      {"group made compact", [&] { group.SetCompact(true); }},
      {"group normal again", [&] { group.SetCompact(false); }},
      {"moved to a compact group", [&] { b->setParent(&compact); }},
      {"moved out of any group", [&] { b->setParent(nullptr); }},
      {"back in the group", [&] { b->setParent(&group); }},
      {"manual width", [&] { b->SetLargeWidth(70); b->SetLargeWidthMode(TKivRibbonButtonWidthMode::bwmManual); }},
      {"auto width", [&] { b->SetLargeWidthMode(TKivRibbonButtonWidthMode::bwmAuto); }},
      {"caption hidden", [&] { b->SetShowCaption(false); }},
      {"caption shown", [&] { b->SetShowCaption(true); }},
      {"wider measurer", [&] { SetRibbonTextMeasurer(std::make_unique<TFixedMeasurer>(&Calls, 0.8f)); }},
      {"no measurer: the estimate", [&] { SetRibbonTextMeasurer(nullptr); }},
      {"fixed measurer again", [&] { SetRibbonTextMeasurer(std::make_unique<TFixedMeasurer>(&Calls)); }},
      {"small again", [&] { b->SetLayout(TKivRibbonButtonLayout::blSmall); }},
  };
  float previous = b->PreferredWidth();
  int changed = 0;
  for (const TStep &step : steps) {
    step.Change();
    const float kept = b->PreferredWidth();
    EXPECT_FLOAT_EQ(kept, FreshWidth(*b)) << step.What;
    changed += kept != previous;
    previous = kept;
  }
  // The table is only worth something when the width really moves along it.
  EXPECT_GE(changed, 14);
}

// Three groups of buttons, every property set after the button joined its group.
void Fill(TKivRibbonPage *APage)
{
  for (int g = 0; g < 3; ++g) {
    auto *group = new TKivRibbonGroup(APage);
    group->SetCaption(QStringLiteral("Gruppe %1").arg(g + 1));
    for (int k = 0; k < 5; ++k) {
      auto *b = new TKivRibbonButton(group);
      b->SetCaption(k == 0 ? QStringLiteral("Neuer Beleg für Kunden") : QStringLiteral("Befehl %1").arg(k));
      b->SetGlyph(QStringLiteral("add"));
      if (k < 2)
        b->SetLayout(TKivRibbonButtonLayout::blLarge);
    }
  }
}

// The page's groups (the ribbon classes carry no meta-object, so findChildren cannot tell them).
QList<TKivRibbonGroup *> Groups(const QWidget *APage)
{
  QList<TKivRibbonGroup *> r;
  for (QObject *c : APage->children())
    if (auto *g = dynamic_cast<TKivRibbonGroup *>(c))
      r << g;
  return r;
}

// Where the groups that the page shows and their buttons stand (a group hidden for lack of room
// keeps whatever place it had last).
QList<QRect> Geometries(const TKivRibbonPage *APage)
{
  QList<QRect> r;
  for (const TKivRibbonGroup *g : Groups(APage)) {
    if (g->OverflowHidden())
      continue;
    r << g->geometry();
    for (const QWidget *w : g->findChildren<QWidget *>())
      r << w->geometry();
  }
  return r;
}

TEST_F(RibbonLayoutCache, HiddenPageCollectsRequestsIntoOneLayout)
{
  // The reference: a page in the background of a shown form (as the ribbon's other pages are),
  // laid out at once after every request.
  QWidget shownHost;
  shownHost.resize(700, 200);
  shownHost.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&shownHost));
  auto *shown = new TKivRibbonPage(&shownHost);
  shown->resize(500, 106);
  shown->UpdateLayout();
  ASSERT_FALSE(shown->isVisible());
  Fill(shown);
  EXPECT_FALSE(shown->LayoutRequested());
  const QList<QRect> expected = Geometries(shown);
  // 500 wide: the third group does not fit.
  ASSERT_EQ(Groups(shown).size(), 3);
  EXPECT_TRUE(Groups(shown).at(2)->OverflowHidden());

  // Built before its form is shown, a page only notes the requests...
  QWidget host;
  host.resize(700, 200);
  auto *page = new TKivRibbonPage(&host);
  page->resize(500, 106);
  page->UpdateLayout();
  Fill(page);
  EXPECT_TRUE(page->LayoutRequested());
  EXPECT_FLOAT_EQ(page->LastLaidOutWidth(), 500);
  // ...and each way of asking for the layout runs it once, to the same result.
  page->FlushLayoutRequest();
  EXPECT_FALSE(page->LayoutRequested());
  EXPECT_EQ(Geometries(page), expected);

  auto built = [&](std::function<void(TKivRibbonPage *)> AAsk) {
    auto *p = new TKivRibbonPage(&host);
    p->resize(500, 106);
    p->UpdateLayout();
    Fill(p);
    EXPECT_TRUE(p->LayoutRequested());
    AAsk(p);
    EXPECT_FALSE(p->LayoutRequested());
    EXPECT_EQ(Geometries(p), expected);
    delete p;
  };
  built([](TKivRibbonPage *p) { p->EnsureLaidOut(); });
  built([](TKivRibbonPage *p) {
    EXPECT_FLOAT_EQ(p->ContentWidth(), 6 + Groups(p).at(0)->PreferredWidth() + 2 + Groups(p).at(1)->PreferredWidth() + 2);
  });
  built([](TKivRibbonPage *) { QCoreApplication::sendPostedEvents(); });
  built([&](TKivRibbonPage *) {
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
  });
  // Once the form is shown, requests lay out at once again: a caption that grows widens its
  // group and pushes the next one out there and then.
  ASSERT_TRUE(page->isVisible());
  TKivRibbonGroup *first = Groups(page).at(0);
  const int before = first->width();
  ASSERT_FALSE(Groups(page).at(1)->OverflowHidden());
  auto *b = dynamic_cast<TKivRibbonButton *>(first->children().at(0));
  ASSERT_NE(b, nullptr);
  b->SetCaption(QStringLiteral("Donaudampfschifffahrtsgesellschaft"));
  EXPECT_FALSE(page->LayoutRequested());
  EXPECT_GT(first->width(), before);
  EXPECT_TRUE(Groups(page).at(1)->OverflowHidden());
}

} // namespace
