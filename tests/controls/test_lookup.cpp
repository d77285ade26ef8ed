// The lookup control: its field lives in the inner combo box, its right applies to the whole
// control, and stored forms create it by class name.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>

#include <memory>

#include "controls/kivERP.ComboBox.h"
#include "controls/kivERP.FlachKnopf.h"
#include "controls/kivERP.Lookup.h"
#include "platform/gui/ClassRegistry.h"

namespace {

class Lookup : public ::testing::Test {
protected:
  // The right check is a global hook, and a test hangs a lambda into it that refers to the test's
  // own locals. Taking it out after each test keeps a later control from calling into a stack
  // frame that is gone.
  void TearDown() override { ERPRechtPruefer = nullptr; }
};

TEST_F(Lookup, AufbauUndFeldBeideRichtungen)
{
  TKivERPLookup l;
  EXPECT_EQ(l.width(), 300);
  EXPECT_EQ(l.height(), 24);
  EXPECT_EQ(l.ERPRechteModus(), TKivERPRechteModus::rmVerbergen);
  ASSERT_NE(l.Button(), nullptr);
  EXPECT_EQ(l.Button()->text(), QStringLiteral("..."));
  l.show();
  EXPECT_EQ(l.Button()->width(), 30);
  EXPECT_EQ(l.Button()->geometry().right(), l.width() - 1) << "the button sits at the right end";
  // QRect::right() is the last pixel inside, hence the + 1. With the button's left edge at 300 -
  // 30 = 270 the combo must end at pixel 265: 265 + 1 + 4 = 270.
  EXPECT_EQ(l.Combo()->geometry().right() + 1 + 4, l.Button()->geometry().left()) << "4 pixels between combo and button";

  l.SetERPFeld(QStringLiteral("customer_group"));
  EXPECT_EQ(l.Combo()->ERPFeld(), QStringLiteral("customer_group"));
  // The other direction: set at the inner combo, read at the outer control and, below, through the
  // interface.
  l.Combo()->SetERPFeld(QStringLiteral("warehouse"));
  EXPECT_EQ(l.ERPFeld(), QStringLiteral("warehouse"));
  IKivERPControl &c = l;
  EXPECT_EQ(c.ERPGetFeld(), QStringLiteral("warehouse"));
  l.SetERPRecht(QStringLiteral("kunden:bearbeiten"));
  l.SetERPUebersetzung(QStringLiteral("lookup.lager"));
  EXPECT_EQ(c.ERPGetRecht(), QStringLiteral("kunden:bearbeiten"));
  EXPECT_EQ(c.ERPGetUebersetzung(), QStringLiteral("lookup.lager"));

  const QString ordner = QString::fromUtf8(KIV_CONTROLS_ARTEFACTS_DIR);
  QDir().mkpath(ordner);
  l.Combo()->EintragHinzufuegen(QStringLiteral("1"), QStringLiteral("Hauptlager"));
  EXPECT_TRUE(l.grab().toImage().save(ordner + QStringLiteral("/lookup.png")));
}

TEST_F(Lookup, RechtVerbirgtOderDeaktiviertDasGanzeSteuerelement)
{
  bool erlaubt = false;
  // The flag is captured by reference, so changing erlaubt later changes the answer at the next
  // ERPAnwenden() without hooking in a new check.
  ERPRechtPruefer = [&](const QString &) { return erlaubt; };
  {
    // Without a right nothing is restricted, whatever the check says.
    TKivERPLookup l;
    l.setVisible(true);
    l.ERPAnwenden();
    EXPECT_FALSE(l.isHidden());
    EXPECT_TRUE(l.isEnabled());
    // A right made of blanks counts as no right: the check still answers false here, yet the
    // control stays visible.
    l.SetERPRecht(QStringLiteral("   "));
    l.ERPAnwenden();
    EXPECT_FALSE(l.isHidden());
  }
  // The two modes touch different properties: a denied right either hides the control and leaves
  // it enabled, or disables it and leaves it visible. A granted right ends in visible and enabled
  // for both.
  struct Fall {
    TKivERPRechteModus Modus;
    bool Erlaubt, Versteckt, Aktiv;
  } faelle[] = {
      {TKivERPRechteModus::rmVerbergen, false, true, true},
      {TKivERPRechteModus::rmVerbergen, true, false, true},
      {TKivERPRechteModus::rmDeaktivieren, false, false, false},
      {TKivERPRechteModus::rmDeaktivieren, true, false, true},
  };
  for (const Fall &f : faelle) {
    TKivERPLookup l;
    l.show();
    l.SetERPRecht(QStringLiteral("kunden:bearbeiten"));
    l.SetERPRechteModus(f.Modus);
    erlaubt = f.Erlaubt;
    l.ERPAnwenden();
    EXPECT_EQ(l.isHidden(), f.Versteckt) << int(f.Modus) << f.Erlaubt;
    EXPECT_EQ(l.isEnabled(), f.Aktiv) << int(f.Modus) << f.Erlaubt;
    // The inner parts follow the whole control, not a right of their own.
    EXPECT_EQ(l.Combo()->isEnabledTo(&l), true);
  }
}

TEST_F(Lookup, NachKlassennamenErzeugt)
{
  InitializeKivERPLookup();
  InitializeKivERPLookup(); // twice is harmless
  EXPECT_TRUE(IsControlClassRegistered(QStringLiteral("TKivERPLookup")));
  // The form becomes the parent and deletes the created control when it leaves scope, so w needs
  // no delete.
  QWidget form;
  QWidget *w = CreateControlByClassName(QStringLiteral("TKivERPLookup"), &form);
  auto *l = dynamic_cast<TKivERPLookup *>(w);
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->parentWidget(), &form);
  EXPECT_NE(dynamic_cast<IKivERPControl *>(w), nullptr);
}

} // namespace
