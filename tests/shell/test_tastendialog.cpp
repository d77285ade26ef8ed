// The key binding dialog driven by simulated keys and clicks: Esc, Enter and the arrow keys become
// bindings instead of closing the dialog or moving the row, a key taken from another action says
// so, plain letters bind nothing; "Standard", "Keine Taste", "OK" and "Abbrechen" checked against
// the user settings in a real kivERPServer's database. A picture of the dialog goes to the build
// tree for review.
#include <gtest/gtest.h>

#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>
#include <QTest>

#include "common/kivModal.h"
#include "kivTastenSuite.h"

#include "controls/uERPDialog.h"
#include "core/uERPSprache.h"
#include "shell/uERPTastenDialog.h"

#ifndef KIV_SHELL_ARTEFACTS_DIR
#error "KIV_SHELL_ARTEFACTS_DIR must name the folder for review pictures"
#endif

namespace {

class TastenDialog : public kivTest::TTastenSuite {
protected:
  // The row of an action in the dialog's grid (table order).
  static int Zeile(const QString &AId)
  {
    const QList<TERPAktion> a = ERPAktionen();
    for (int i = 0; i < a.size(); ++i)
      if (a[i].Id == AId)
        return i;
    return -1;
  }
  // Chooses a row with the mouse, as the user does.
  static void ZeileKlicken(TERPTastenDialog &D, const QString &AId)
  {
    QTableWidget *g = D.Grid();
    const QRect r = g->visualRect(g->model()->index(Zeile(AId), 0));
    QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, r.center());
    ASSERT_EQ(g->selectionModel()->selectedRows().size(), 1);
    ASSERT_EQ(g->selectionModel()->selectedRows().first().row(), Zeile(AId));
  }
  static QString Zelle(TERPTastenDialog &D, const QString &AId) { return D.Grid()->item(Zeile(AId), 2)->text(); }
};

TEST_F(TastenDialog, LayoutAndGridShowTheWorkingBindings)
{
  Speichern({{"neu", "F7"}});
  TERPTastenDialog d;
  d.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
  EXPECT_EQ(d.size(), QSize(640, 560));
  EXPECT_EQ(d.windowTitle(), ERPText(QStringLiteral("Tastenbelegung")));
  QTableWidget *g = d.Grid();
  ASSERT_EQ(g->rowCount(), 18);
  ASSERT_EQ(g->columnCount(), 3);
  EXPECT_EQ(g->horizontalHeaderItem(2)->text(), QStringLiteral("Taste"));
  EXPECT_EQ(g->columnWidth(0), 280);
  EXPECT_EQ(g->item(1, 0)->text(), QStringLiteral("Neuer Datensatz"));
  EXPECT_EQ(g->item(1, 1)->text(), QStringLiteral("Datensatz"));
  EXPECT_EQ(Zelle(d, "neu"), QStringLiteral("F7"));
  EXPECT_EQ(Zelle(d, "liste_detail"), QStringLiteral("F6"));
  EXPECT_EQ(Zelle(d, "tastenbelegung"), QString());
  EXPECT_TRUE(d.Taste()->isReadOnly());
  EXPECT_TRUE(d.Hinweis()->text().startsWith(QStringLiteral("Belegbar: F1-F12")));
  // From top to bottom: grid, key row, hint, buttons; "OK" left of "Abbrechen" on the right.
  const QPoint gridUnten = g->mapTo(&d, QPoint(0, g->height()));
  const QPoint tasteOben = d.Taste()->mapTo(&d, QPoint(0, 0));
  const QPoint hinweisOben = d.Hinweis()->mapTo(&d, QPoint(0, 0));
  const QPoint okOben = d.KnopfOk()->mapTo(&d, QPoint(0, 0));
  EXPECT_LE(gridUnten.y(), tasteOben.y());
  EXPECT_LE(tasteOben.y() + d.Taste()->height(), hinweisOben.y());
  EXPECT_LE(hinweisOben.y() + d.Hinweis()->height(), okOben.y());
  EXPECT_LT(okOben.x(), d.KnopfAbbrechen()->mapTo(&d, QPoint(0, 0)).x());
  EXPECT_LT(d.KnopfStandard()->mapTo(&d, QPoint(0, 0)).x(), d.KnopfKeineTaste()->mapTo(&d, QPoint(0, 0)).x());
  EXPECT_LT(d.KnopfKeineTaste()->mapTo(&d, QPoint(0, 0)).x(), okOben.x());
}

TEST_F(TastenDialog, EscEnterAndArrowsBecomeBindingsWithoutClosingOrMoving)
{
  TERPTastenDialog d;
  d.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));

  // Without a chosen row a key only tells what to do first.
  QTest::keyClick(d.Taste(), Qt::Key_F8);
  EXPECT_EQ(d.Hinweis()->text(), QStringLiteral("Bitte zuerst eine Aktion in der Liste wählen."));
  EXPECT_TRUE(d.isVisible());

  ZeileKlicken(d, "dashboard");
  QTest::keyClick(d.Grid(), Qt::Key_Escape);
  EXPECT_TRUE(d.isVisible());
  EXPECT_EQ(d.Belegung("dashboard"), QStringLiteral("Esc"));
  EXPECT_EQ(d.Taste()->text(), QStringLiteral("Esc"));
  EXPECT_EQ(Zelle(d, "dashboard"), QStringLiteral("Esc"));

  // Enter with the focus on the key field and on the "OK" button: bound, nothing clicked.
  d.Taste()->setFocus();
  QTest::keyClick(d.Taste(), Qt::Key_Return);
  EXPECT_TRUE(d.isVisible());
  EXPECT_EQ(d.Belegung("dashboard"), QStringLiteral("Enter"));
  d.KnopfOk()->setFocus();
  QTest::keyClick(d.KnopfOk(), Qt::Key_Enter, Qt::KeypadModifier);
  EXPECT_TRUE(d.isVisible());
  EXPECT_EQ(d.result(), 0);

  // The arrows bind and leave the row where it is.
  const struct {
    Qt::Key Key;
    const char *Text;
  } pfeile[] = {{Qt::Key_Down, "Ab"}, {Qt::Key_Up, "Auf"}, {Qt::Key_Left, "Links"}, {Qt::Key_Right, "Rechts"}};
  for (const auto &p : pfeile) {
    QTest::keyClick(d.Grid(), p.Key);
    EXPECT_EQ(d.Belegung("dashboard"), QString::fromUtf8(p.Text));
    EXPECT_EQ(d.Grid()->selectionModel()->selectedRows().first().row(), Zeile("dashboard"));
  }

  // Letters alone or with Shift stay typing; with Strg they bind.
  QTest::keyClick(d.Taste(), Qt::Key_A);
  QTest::keyClick(d.Taste(), Qt::Key_A, Qt::ShiftModifier);
  EXPECT_EQ(d.Belegung("dashboard"), QStringLiteral("Rechts"));
  EXPECT_EQ(d.Taste()->text(), QStringLiteral("Rechts"));
  QTest::keyClick(d.Taste(), Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(d.Belegung("dashboard"), QStringLiteral("Strg+A"));
  // A keypad digit has no name and binds nothing.
  QTest::keyClick(d.Grid(), Qt::Key_4, Qt::ControlModifier | Qt::KeypadModifier);
  EXPECT_EQ(d.Belegung("dashboard"), QStringLiteral("Strg+A"));
  // Nothing of it was stored.
  EXPECT_EQ(TastenBelegung(QStringLiteral("dashboard")), QStringLiteral("F4"));
}

TEST_F(TastenDialog, AKeyTakenFromAnotherActionSaysSo)
{
  Speichern({{"speichern", "strg+s"}});
  TERPTastenDialog d;
  d.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
  ZeileKlicken(d, "neu");
  QTest::keyClick(d.Taste(), Qt::Key_F5);
  EXPECT_EQ(d.Belegung("neu"), QStringLiteral("F5"));
  EXPECT_EQ(d.Belegung("aktualisieren"), QString());
  EXPECT_EQ(Zelle(d, "neu"), QStringLiteral("F5"));
  EXPECT_EQ(Zelle(d, "aktualisieren"), QString());
  EXPECT_EQ(d.Hinweis()->text(), QStringLiteral("Hinweis: F5 war mit \"Aktualisieren\" belegt - dort entfernt."));

  // The comparison ignores case: the stored "strg+s" is taken away by Strg+S as well.
  EXPECT_EQ(d.Belegung("speichern"), QStringLiteral("strg+s"));
  ZeileKlicken(d, "kopieren");
  QTest::keyClick(d.Grid(), Qt::Key_S, Qt::ControlModifier);
  EXPECT_EQ(d.Belegung("speichern"), QString());
  EXPECT_EQ(d.Belegung("kopieren"), QStringLiteral("Strg+S"));

  const QString ordner = QString::fromUtf8(KIV_SHELL_ARTEFACTS_DIR);
  QDir().mkpath(ordner);
  ASSERT_TRUE(d.grab().save(ordner + QStringLiteral("/tastendialog.png")));
}

TEST_F(TastenDialog, StandardThenOkLeavesNoBindingOnTheServer)
{
  Speichern({{"neu", "F7"}, {"speichern", "-"}, {"drucken", "Alt+P"}});
  ASSERT_EQ(ServerAnzahl(), 3);
  kivTest::WennModal<TERPTastenDialog>([](TERPTastenDialog *d) {
    EXPECT_EQ(d->Belegung("neu"), QStringLiteral("F7"));
    EXPECT_EQ(d->Belegung("speichern"), QString());
    d->KnopfStandard()->click();
    EXPECT_EQ(d->Belegung("neu"), QStringLiteral("F2"));
    EXPECT_EQ(d->Belegung("speichern"), QStringLiteral("Strg+S"));
    // Nothing is stored before "OK".
    EXPECT_EQ(TastenBelegung(QStringLiteral("neu")), QStringLiteral("F7"));
    d->KnopfOk()->click();
  });
  EXPECT_TRUE(TastenDialogZeigen());
  EXPECT_EQ(ServerAnzahl(), 0);
  EXPECT_EQ(TastenBelegung(QStringLiteral("neu")), QStringLiteral("F2"));
  EXPECT_EQ(AktionFuerTaste(83, Qt::ControlModifier), QStringLiteral("speichern"));
}

TEST_F(TastenDialog, NoKeyStoresADashAndCancelStoresNothing)
{
  kivTest::WennModal<TERPTastenDialog>([](TERPTastenDialog *d) {
    ZeileKlicken(*d, "speichern");
    EXPECT_EQ(d->Taste()->text(), QStringLiteral("Strg+S"));
    d->KnopfKeineTaste()->click();
    EXPECT_EQ(d->Taste()->text(), QString());
    EXPECT_EQ(Zelle(*d, "speichern"), QString());
    ZeileKlicken(*d, "liste_detail");
    QTest::keyClick(d->Grid(), Qt::Key_A, Qt::ControlModifier);
    // Pressing an action's default key again keeps the default (stored empty).
    ZeileKlicken(*d, "aktualisieren");
    QTest::keyClick(d->Grid(), Qt::Key_F5);
    d->KnopfOk()->click();
  });
  EXPECT_TRUE(TastenDialogZeigen());
  EXPECT_EQ(ServerWert(QStringLiteral("speichern")), QStringLiteral("-"));
  EXPECT_EQ(ServerWert(QStringLiteral("liste_detail")), QStringLiteral("Strg+A"));
  EXPECT_EQ(ServerAnzahl(), 2);
  EXPECT_EQ(AktionFuerTaste(83, Qt::ControlModifier), QString());
  EXPECT_EQ(AktionFuerTaste(65, Qt::ControlModifier), QStringLiteral("liste_detail"));

  // "Abbrechen" drops every change of the working copy.
  kivTest::WennModal<TERPTastenDialog>([](TERPTastenDialog *d) {
    d->KnopfStandard()->click();
    ZeileKlicken(*d, "neu");
    QTest::keyClick(d->Grid(), Qt::Key_F9);
    d->KnopfAbbrechen()->click();
  });
  EXPECT_FALSE(TastenDialogZeigen());
  EXPECT_EQ(ServerWert(QStringLiteral("speichern")), QStringLiteral("-"));
  EXPECT_EQ(ServerAnzahl(), 2);
  EXPECT_EQ(TastenBelegung(QStringLiteral("neu")), QStringLiteral("F2"));
}

} // namespace
