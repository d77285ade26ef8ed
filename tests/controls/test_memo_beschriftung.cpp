/*
 * Pins how the label and the memo react to ERPAnwenden, which consults two global hooks:
 * ERPRechtPruefer grants or refuses a right, and ERPSchluesselUebersetzer supplies the text for a
 * key. The hook tests set properties and hooks first, then call ERPAnwenden and look at the
 * widget. The label follows both hooks, the memo only the right; the last test creates both
 * classes by name.
 */
#include <gtest/gtest.h>

#include <QWidget>

#include "controls/kivERP.Beschriftung.h"
#include "controls/kivERP.Memo.h"
#include "platform/gui/ClassRegistry.h"

namespace {

class MemoBeschriftung : public ::testing::Test {
protected:
  void TearDown() override
  {
    // Both hooks are global, so a lambda left in place would go on deciding rights and texts in
    // the next test.
    ERPRechtPruefer = nullptr;
    ERPSchluesselUebersetzer = nullptr;
  }
};

}  // namespace

TEST_F(MemoBeschriftung, DeniedRightDisablesALabelThatStaysVisible)
{
  QWidget form;
  auto *label = new TKivERPLabel(&form);
  EXPECT_EQ(label->ERPRechteModus(), TKivERPRechteModus::rmDeaktivieren);
  label->setText(QStringLiteral("Name"));
  label->SetERPRecht(QStringLiteral("kunden:lesen"));
  ERPRechtPruefer = [](const QString &) { return false; };
  label->ERPAnwenden();
  EXPECT_FALSE(label->isHidden());
  EXPECT_FALSE(label->isEnabled());

  label->SetERPRechteModus(TKivERPRechteModus::rmVerbergen);
  label->ERPAnwenden();
  EXPECT_TRUE(label->isHidden());
  ERPRechtPruefer = [](const QString &) { return true; };
  label->ERPAnwenden();
  EXPECT_FALSE(label->isHidden());
  EXPECT_TRUE(label->isEnabled());
}

TEST_F(MemoBeschriftung, LabelTakesTheServerTextAndKeepsItsOwnWithoutOne)
{
  TKivERPLabel label;
  label.setText(QStringLiteral("Kundennummer"));
  label.SetERPUebersetzung(QStringLiteral("feld.kdnr"));
  // ADefault carries the label's own text, so the unknown key feld.kdnr leaves Kundennummer
  // standing.
  ERPSchluesselUebersetzer = [](const QString &ASchluessel, const QString &ADefault) {
    return ASchluessel == QStringLiteral("feld.name") ? QStringLiteral("<b>Name</b>") : ADefault;
  };
  label.ERPAnwenden();
  EXPECT_EQ(label.text(), QStringLiteral("Kundennummer"));
  label.SetERPUebersetzung(QStringLiteral("feld.name"));
  label.ERPAnwenden();
  // A second pass must give the same result as the first, with the markup still shown literally.
  label.ERPAnwenden();
  EXPECT_EQ(label.text(), QStringLiteral("<b>Name</b>"));
  EXPECT_EQ(label.textFormat(), Qt::PlainText);  // server texts are shown as they are
  EXPECT_EQ(label.ERPGetUebersetzung(), QStringLiteral("feld.name"));
}

TEST_F(MemoBeschriftung, MemoAppliesOnlyTheRight)
{
  TKivERPMemo memo;
  memo.setPlainText(QStringLiteral("Zeile 1\nZeile 2"));
  memo.SetERPFeld(QStringLiteral("bemerkung"));
  memo.SetERPRecht(QStringLiteral("x:y"));
  memo.SetERPUebersetzung(QStringLiteral("feld.bemerkung"));
  // Answers anders whatever the key, so the unchanged memo text shows that a translation does not
  // overwrite user content.
  ERPSchluesselUebersetzer = [](const QString &, const QString &) { return QStringLiteral("anders"); };
  ERPRechtPruefer = [](const QString &) { return false; };
  memo.ERPAnwenden();
  EXPECT_EQ(memo.toPlainText(), QStringLiteral("Zeile 1\nZeile 2"));
  EXPECT_FALSE(memo.isEnabled());
  EXPECT_EQ(memo.ERPGetFeld(), QStringLiteral("bemerkung"));
  EXPECT_EQ(memo.ERPGetRecht(), QStringLiteral("x:y"));
}

TEST_F(MemoBeschriftung, BothClassesCanBeCreatedByName)
{
  // The two initialisers come first because creation by name depends on the classes being known.
  InitializeKivERPMemo();
  InitializeKivERPBeschriftung();
  QWidget form;
  QWidget *memo = CreateControlByClassName(QStringLiteral("TKivERPMemo"), &form);
  QWidget *label = CreateControlByClassName(QStringLiteral("TKivERPLabel"), &form);
  EXPECT_NE(dynamic_cast<TKivERPMemo *>(memo), nullptr);
  EXPECT_NE(dynamic_cast<TKivERPLabel *>(label), nullptr);
  EXPECT_EQ(memo->parentWidget(), &form);
}
