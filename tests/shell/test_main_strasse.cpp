// The road of one user through the main window against a running kivERPServer: a user whose role
// grants customers signs in, opens the customer list from the ribbon's "Kunden" menu, pages it to
// its end, opens the last record by key (its lock held on the server), types, saves by key
// (checked in the database) and closes the tab by key (the lock gone). Pictures of the toolbar in
// list and detail and of a placeholder page go to the build tree for review.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include "common/kivKinder.h"
#include "kivAngemeldeteSuite.h"
#include "kivServer.Datenbank.h"
#include "kivServerTestHilfen.h"

#include "connection/uERPConnection.Anmeldung.h"
#include "connection/uERPConnection.Einstellungen.h"
#include "connection/uERPConnection.h"
#include "connection/uERPSatzsperre.h"
#include "controls/kivERP.Grid.h"
#include "controls/uERPDialog.h"
#include "controls/uERPSearchFrame.h"
#include "mask/uERPDetailFrame.h"
#include "ribbon/kivRibbon.Button.h"
#include "ribbon/kivRibbon.Group.h"
#include "ribbon/kivRibbon.Page.h"
#include "ribbon/kivRibbon.PopupMenu.h"
#include "ribbon/kivRibbon.Ribbon.h"
#include "dock/docking/kivDockManager.Manager.h"
#include "shell/uERPAktionen.h"
#include "shell/uERPDokumente.h"
#include "shell/uMain.h"
#include "workspace/uERPModulFrame.h"

using namespace kivRibbon;

#ifndef KIV_SHELL_ARTEFACTS_DIR
#error "KIV_SHELL_ARTEFACTS_DIR must name the folder for review pictures"
#endif

namespace {

constexpr int kKunden = 130;

using kivTest::KinderVom;

TKivRibbonButton *KnopfAufSeite(TKivRibbonPage *ASeite, const QString &ACaption)
{
  for (TKivRibbonGroup *g : KinderVom<TKivRibbonGroup>(ASeite))
    for (TKivRibbonButton *b : KinderVom<TKivRibbonButton>(g))
      if (b->Caption() == ACaption)
        return b;
  return nullptr;
}

void BildSpeichernMainStrasse(QWidget *AWidget, const QString &AName)
{
  QDir().mkpath(QString::fromUtf8(KIV_SHELL_ARTEFACTS_DIR));
  const QImage bild = AWidget->grab().toImage();
  ASSERT_FALSE(bild.isNull());
  EXPECT_TRUE(bild.save((QString::fromUtf8(KIV_SHELL_ARTEFACTS_DIR) + QStringLiteral("/")) + AName + QStringLiteral(".png")));
}

// A key pressed as a user would: the bindings run their action queued, so the loop turns until
// the expected state shows.
bool Taste(QWidget *AZiel, Qt::Key AKey, Qt::KeyboardModifiers AMods, const std::function<bool()> &AFertig)
{
  QTest::keyClick(AZiel, AKey, AMods);
  return QTest::qWaitFor(AFertig, 5000);
}

class HauptfensterStrasseE2e : public kivTest::TAngemeldeteSuite {
protected:
  static void SetUpTestSuite()
  {
    Anmelden();
    if (!FServer->Laeuft())
      return;
    kivServer::TDatenbank db(FServer->DatenbankPfad());
    const QString mandant = db.Wert(QStringLiteral("SELECT id FROM mandant LIMIT 1")).value_or(QString());
    kivServerTest::BenutzerAnlegen(db, QStringLiteral("anna"), QStringLiteral("pw-anna"), mandant,
                                   {QStringLiteral("kunden:*")}, QStringLiteral("Anna Neu"));
    kivServer::InTransaktion(db, [&] {
      for (int i = 0; i < kKunden; ++i)
        db.Exec(QStringLiteral("INSERT INTO kunden (id, tenant_id, row_version, customer_number, name, city) "
                               "VALUES (?, ?, 1, ?, ?, ?)"),
                {QStringLiteral("k%1").arg(i, 3, 10, QLatin1Char('0')), mandant,
                 QStringLiteral("K%1").arg(i, 5, 10, QLatin1Char('0')), QStringLiteral("Kunde %1").arg(i),
                 QStringLiteral("Ort %1").arg(i)});
    });
  }
  void TearDown() override
  {
    ERPDialogProtokoll = nullptr;
    FinalizeUERPAktionen();
    FinalizeUERPSatzsperre();
  }
  static QString Kunde(const QString &AId, const QString &ASpalte)
  {
    return DbWert(QStringLiteral("SELECT %1 FROM kunden WHERE id = ?").arg(ASpalte), {AId});
  }
};

TEST_F(HauptfensterStrasseE2e, KundenAusDemRibbonBisZumEndeBlaetternPerTasteOeffnenSpeichernSchliessen)
{
  // A fresh client for the user: no cached settings of another login.
  FinalizeUERPConnectionEinstellungen();
  FinalizeUERPConnectionAnmeldung();
  FinalizeUERPConnection();
  QFile::remove(ERPEinstellungsDatei());
  QString fehler;
  ASSERT_TRUE(ERPAnmelden(QStringLiteral("anna"), QStringLiteral("pw-anna"), fehler)) << fehler.toStdString();
  QStringList boxen;
  ERPDialogProtokoll = [&](const QString &AArt, const QString &ATitel, const QString &AText) {
    boxen << AArt + QLatin1Char('|') + ATitel + QLatin1Char('|') + AText;
  };

  TfrmMain w;
  w.resize(1280, 800);
  w.show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return w.StartBeendet(); }, 10000));
  TERPDokumentBereich *doks = w.Dokumente();
  const int vorher = doks->Anzahl();

  // Page "Stammdaten", the "Kunden" split button's menu, its entry "Kunden".
  TKivRibbonPage *stamm = nullptr;
  for (int i = 0; i < w.Ribbon()->PageCount(); ++i)
    if (w.Ribbon()->PageByIndex(i)->Caption() == QStringLiteral("Stammdaten")) {
      stamm = w.Ribbon()->PageByIndex(i);
      w.Ribbon()->SetActivePageIndex(i);
    }
  ASSERT_NE(stamm, nullptr);
  TKivRibbonButton *kunden = KnopfAufSeite(stamm, QStringLiteral("Kunden"));
  ASSERT_NE(kunden, nullptr);
  kunden->OpenDropDown();
  auto *menue = dynamic_cast<TKivRibbonPopupMenu *>(kunden->DropDownControl());
  ASSERT_NE(menue, nullptr);
  TKivRibbonButton *eintrag = nullptr;
  for (TKivRibbonButton *b : KinderVom<TKivRibbonButton>(menue))
    if (b->Caption() == QStringLiteral("Kunden"))
      eintrag = b;
  ASSERT_NE(eintrag, nullptr);
  // The entry clicked with the mouse, so the menu closes as it does for a user.
  QTest::mouseClick(eintrag, Qt::LeftButton, Qt::NoModifier, eintrag->rect().center());
  EXPECT_TRUE(QTest::qWaitFor([&] { return !menue->isVisible(); }, 10000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return w.AktivesModul() != nullptr; }, 5000));
  TFrameERPModul *f = w.AktivesModul();
  EXPECT_EQ(doks->Anzahl(), vorher + 1);
  EXPECT_EQ(doks->AktiverTag(), QStringLiteral("modul:kunden"));
  ASSERT_TRUE(f->VomServer());
  // The new tab is laid out once the loop has turned.
  ASSERT_TRUE(QTest::qWaitFor([&] { return f->Suche()->grid->isVisible() && f->Suche()->grid->height() > 100; }, 5000))
      << "frame " << f->width() << "x" << f->height() << ", page visible " << f->parentWidget()->isVisible();
  BildSpeichernMainStrasse(w.Toolbar(), QStringLiteral("strasse-toolbar-liste"));

  // Scrolling to the end loads every page.
  EXPECT_LT(f->Rows().size(), size_t(kKunden));
  for (int runde = 0; runde < 50 && !f->AlleGeladen(); ++runde) {
    f->Suche()->grid->scrollToBottom();
    QApplication::processEvents();
  }
  ASSERT_TRUE(f->AlleGeladen()) << f->Rows().size() << " rows, grid " << f->Suche()->grid->width() << "x"
                                << f->Suche()->grid->height() << " visible " << f->Suche()->grid->isVisible()
                                << " frame " << f->width() << "x" << f->height();
  ASSERT_EQ(f->Rows().size(), size_t(kKunden));

  // F6 opens the selected (last) record; the server holds its lock for the user.
  const QString id = f->Ids().back();
  f->Suche()->DatensatzMarkieren(f->IndexVonId(id));
  f->Suche()->grid->setFocus();
  ASSERT_TRUE(Taste(f->Suche()->grid, Qt::Key_F6, Qt::NoModifier, [&] { return f->ImDetail(); }));
  EXPECT_EQ(f->AktuelleId(), id);
  EXPECT_EQ(DbWert(QStringLiteral("SELECT u.login FROM kiv_locks l JOIN kiv_users u ON u.id = l.user_id "
                                  "WHERE l.modul = 'kunden' AND l.record_id = ?"),
                   {id}),
            QStringLiteral("anna"));

  // A typed change, then Strg+S: stored with the next row version.
  auto *stadt = qobject_cast<QLineEdit *>(f->Detail()->EditorControl(QStringLiteral("city")));
  ASSERT_NE(stadt, nullptr);
  stadt->setFocus();
  stadt->selectAll();
  QTest::keyClick(stadt, Qt::Key_Delete);
  QTest::keyClicks(stadt, QStringLiteral("Am Ende der Liste"));
  ASSERT_TRUE(f->KannSpeichern());
  w.RibbonZustand();
  BildSpeichernMainStrasse(w.Toolbar(), QStringLiteral("strasse-toolbar-detail"));
  ASSERT_TRUE(Taste(stadt, Qt::Key_S, Qt::ControlModifier, [&] { return !f->KannSpeichern(); }));
  EXPECT_EQ(Kunde(id, QStringLiteral("city")), QStringLiteral("Am Ende der Liste"));
  EXPECT_EQ(Kunde(id, QStringLiteral("row_version")), QStringLiteral("2"));
  EXPECT_EQ(Kunde(id, QStringLiteral("updated_by")), QStringLiteral("anna"));

  // Strg+W closes the tab; the frame is gone and so is the lock.
  QPointer<TFrameERPModul> frame(f);
  ASSERT_TRUE(Taste(stadt, Qt::Key_W, Qt::ControlModifier, [&] { return frame.isNull(); }));
  EXPECT_EQ(doks->Anzahl(), vorher);
  EXPECT_EQ(doks->Finden(QStringLiteral("modul:kunden")), -1);
  EXPECT_EQ(DbWert(QStringLiteral("SELECT COUNT(*) FROM kiv_locks")), QStringLiteral("0"));

  // A placeholder page for review.
  w.PlatzhalterOeffnen(QStringLiteral("Formeln"));
  QApplication::processEvents();
  auto *hinweis = doks->AktiveSeite()->findChild<QLabel *>(QStringLiteral("PlatzhalterText"));
  ASSERT_NE(hinweis, nullptr);
  EXPECT_TRUE(hinweis->isVisible());
  EXPECT_GT(hinweis->height(), 100);
  BildSpeichernMainStrasse(&w, QStringLiteral("strasse-platzhalter"));
  EXPECT_TRUE(boxen.isEmpty()) << boxen.join(QLatin1Char('\n')).toStdString();
}

} // namespace
