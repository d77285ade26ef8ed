// The mask versions dialog against a running kivERPServer: a new version as a snapshot, activating
// it, assigning it to a role and removing the assignment, each read back with sqlite3 from the
// server's database; the refusals without a selected version, a cancelled input and no login.
#include "kivDesignerServerSuite.h"

#include <QComboBox>
#include <QListWidget>
#include <QProcess>

#include "common/kivTestPrint.h"
#include "connection/uERPConnection.Anmeldung.h"
#include "connection/uERPConnection.Einstellungen.h"
#include "core/uERPSprache.h"
#include "designer/uMaskenVersionen.h"

using namespace kivDesignerTest;
using namespace kivSatzTest;

namespace {

// The first test drives the versions dialog from inside the MaskenVersionenAntwort hook, which
// clicks its buttons while MaskenVersionenDialog is running. After each step it queries the
// database file through VsSqlite, so the dialog's list and the stored rows are checked
// independently of each other. The steps build on one another: the version created first is the
// one later activated and assigned, then the assignment is removed. VsSqlite returns one string
// per output row with columns joined by '|'; a timeout or error records a test failure and yields
// an empty list, just as a query without rows does.
QStringList VsSqlite(const QString &ADatei, const QString &ASql)
{
  QProcess p;
  p.start(QStringLiteral("sqlite3"), {QStringLiteral("-readonly"), ADatei, ASql});
  if (!p.waitForFinished(30000) || p.exitCode() != 0) {
    ADD_FAILURE() << "sqlite3: " << p.readAllStandardError().toStdString();
    return {};
  }
  return QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

class DesignerServerVersionen : public TDesignerServerSuite {
protected:
  void TearDown() override
  {
    // The hook holds a lambda that captures locals of the test body by reference. Those are gone
    // once the body returns, so the global must be cleared before anything else can call it.
    MaskenVersionenAntwort = nullptr;
    TDesignerServerSuite::TearDown();
  }
  // Returns the first row containing AText, or -1. Callers look the row up again after each action
  // instead of keeping an index, because the list may have been refilled.
  static int ZeileMit(QListWidget *AListe, const QString &AText)
  {
    for (int i = 0; i < AListe->count(); ++i)
      if (AListe->item(i)->text().contains(AText))
        return i;
    return -1;
  }
};

TEST_F(DesignerServerVersionen, EveryActionReachesTheServer)
{
  TBoxen boxen;
  const QString db = FServer->DatenbankPfad();
  const QString vorher = ERPDesign(QStringLiteral("kunden"));
  int aktiviert = 0;
  bool gelaufen = false;
  // An ASSERT in here leaves only this lambda, not the test. The flag set first proves that the
  // hook ran at all; otherwise every check inside could be skipped and the test would still pass.
  MaskenVersionenAntwort = [&](TfrmMaskenVersionen *dlg) {
    gelaufen = true;
    EXPECT_EQ(dlg->windowTitle(), ERPTextFmt(QStringLiteral("Maskenversionen - %s"), {QStringLiteral("Kunden")}));
    const int anzahl = VsSqlite(db, QStringLiteral("SELECT count(*) FROM kiv_designs WHERE modul = 'kunden'")).value(0).toInt();
    EXPECT_EQ(dlg->Versionen()->count(), anzahl);

    // Cancelling the name sends nothing.
    ERPEingabeAntwort = [](const QString &, const QString &, QString &) { return false; };
    dlg->NeueVersionClick();
    EXPECT_EQ(VsSqlite(db, QStringLiteral("SELECT count(*) FROM kiv_designs WHERE modul = 'kunden'")).value(0).toInt(), anzahl);
    // The blanks around the name are deliberate: the query below matches 'Herbst' exactly, so it
    // finds the row only if the name was trimmed before it was stored.
    ERPEingabeAntwort = [](const QString &, const QString &, QString &AWert) {
      AWert = QStringLiteral("  Herbst  ");
      return true;
    };
    dlg->NeueVersionClick();
    const QStringList neu = VsSqlite(db, QStringLiteral("SELECT id, json FROM kiv_designs WHERE modul = 'kunden' AND bezeichnung = 'Herbst'"));
    ASSERT_EQ(neu.size(), 1) << boxen.Texte().join(QLatin1Char('\n')).toStdString();
    // The JSON column may itself contain '|', so only the part before the first one is taken as
    // the id.
    const QString id = neu[0].section(QLatin1Char('|'), 0, 0);
    if (vorher.trimmed().isEmpty())
      EXPECT_TRUE(neu[0].contains(QStringLiteral("\"version\":6"))) << neu[0].toStdString();
    const int zeile = ZeileMit(dlg->Versionen(), QStringLiteral("Herbst"));
    ASSERT_GE(zeile, 0);
    EXPECT_FALSE(dlg->Versionen()->item(zeile)->text().contains(ERPText(QStringLiteral("AKTIV"))));

    // Without a selection: the hint, nothing sent.
    boxen.Liste.clear();
    dlg->AktivierenClick();
    ASSERT_EQ(boxen.Liste.size(), 1u);
    EXPECT_EQ(boxen.Liste[0].Titel, ERPText(QStringLiteral("Maskenversionen")));
    EXPECT_EQ(boxen.Liste[0].Text, ERPText(QStringLiteral("Bitte zuerst eine Version auswählen.")));

    dlg->Versionen()->setCurrentRow(zeile);
    dlg->AktivierenClick();
    // Exactly one call of the callback: the refused click without a selection above must not have
    // counted.
    EXPECT_EQ(aktiviert, 1);
    EXPECT_EQ(VsSqlite(db, QStringLiteral("SELECT aktiv_id FROM kiv_design_state WHERE modul = 'kunden'")), QStringList{id});
    EXPECT_TRUE(dlg->Versionen()->item(ZeileMit(dlg->Versionen(), QStringLiteral("Herbst")))->text().endsWith(
        QStringLiteral("  [") + ERPText(QStringLiteral("AKTIV")) + QLatin1Char(']')));

    dlg->Versionen()->setCurrentRow(ZeileMit(dlg->Versionen(), QStringLiteral("Herbst")));
    dlg->Rolle()->setCurrentText(QStringLiteral("Vertrieb"));
    dlg->ZuordnenClick();
    EXPECT_EQ(VsSqlite(db, QStringLiteral("SELECT rolle, design_id FROM kiv_design_roles WHERE modul = 'kunden'")),
              QStringList{QStringLiteral("Vertrieb|") + id});
    ASSERT_EQ(dlg->Zuordnungen()->count(), 1);
    EXPECT_TRUE(dlg->Zuordnungen()->item(0)->text().startsWith(QStringLiteral("Vertrieb  ->  v")));
    DesignerBild(dlg, QStringLiteral("versionen/versionen.png"));
    // Removing needs no selected version.
    EXPECT_EQ(dlg->Versionen()->currentRow(), -1);
    dlg->ZuordnungEntfernenClick();
    EXPECT_TRUE(VsSqlite(db, QStringLiteral("SELECT rolle FROM kiv_design_roles WHERE modul = 'kunden'")).isEmpty());
    EXPECT_EQ(dlg->Zuordnungen()->count(), 0);
    boxen.Liste.clear();
    // A role made only of blanks counts as no role, so the hint appears instead of a removal.
    dlg->Rolle()->setCurrentText(QStringLiteral("  "));
    dlg->ZuordnungEntfernenClick();
    ASSERT_EQ(boxen.Liste.size(), 1u);
    EXPECT_EQ(boxen.Liste[0].Text, ERPText(QStringLiteral("Bitte die Rolle wählen, deren Zuordnung entfernt werden soll.")));
  };
  MaskenVersionenDialog(QStringLiteral("kunden"), QStringLiteral("Kunden"), [&] { ++aktiviert; });
  EXPECT_TRUE(gelaufen);
}

TEST_F(DesignerServerVersionen, WithoutLoginOnlyTheHint)
{
  TBoxen boxen;
  bool gelaufen = false;
  MaskenVersionenAntwort = [&](TfrmMaskenVersionen *) { gelaufen = true; };
  const bool alt = ERPAngemeldet;
  // The login flag is global. It is put back right after the call and before the checks, since a
  // failing ASSERT would return early and leave later tests logged out.
  ERPAngemeldet = false;
  MaskenVersionenDialog(QStringLiteral("kunden"), QStringLiteral("Kunden"), nullptr);
  ERPAngemeldet = alt;
  EXPECT_FALSE(gelaufen);
  ASSERT_EQ(boxen.Liste.size(), 1u);
  EXPECT_EQ(boxen.Liste[0].Text, ERPText(QStringLiteral("Versionsverwaltung ist nur mit Server-Anmeldung verfügbar.")));
}

} // namespace
