// The module frame's record work against a running kivERPServer: opening with the lock held on
// the server, typing and saving on row_version (twice in a row, then against another user's
// change), provisional records for "new" and "copy" (left unchanged, saved with the number the
// server gives), deleting against a foreign lock and a stale version, and the mask script's
// events with a refusing OnValidate and an empty mandatory field.
#include "kivSatzHilfe.h"

#include <QLabel>

#include "controls/uERPSearchFrame.h"
#include "connection/uERPConnection.Einstellungen.h"

using namespace kivSatzTest;

namespace {

class ModulSatzE2e : public TSatzSuite {};

TEST_F(ModulSatzE2e, OeffnenSperrtBearbeitenSpeichernZweimalDannKonflikt)
{
  TBoxen boxen;
  auto f = Frame();
  ASSERT_TRUE(f->VomServer());
  const QString id = QStringLiteral("k003");

  ASSERT_TRUE(f->OeffneDatensatz(id));
  EXPECT_TRUE(f->ImDetail());
  EXPECT_EQ(f->SperrId(), id);
  EXPECT_EQ(ServerSperren(id), 1) << "the lock is held on the server";
  EXPECT_TRUE(f->Detail()->Bearbeitbar());
  EXPECT_FALSE(f->KannSpeichern()) << "nothing changed yet";
  EXPECT_EQ(f->AktuelleId(), id);
  // Opening the record whose lock is held asks for nothing again: still one hold.
  ASSERT_TRUE(f->OeffneDatensatz(id));
  EXPECT_EQ(ERPSperrVerwaltung()->Zaehler.value(ERPSperrSchluessel(kKunden, id)), 1);
  // Another record: this one is let go on the server.
  ASSERT_TRUE(f->OeffneDatensatz(QStringLiteral("k004")));
  EXPECT_EQ(ServerSperren(id), 0);
  EXPECT_EQ(ServerSperren(QStringLiteral("k004")), 1);
  ASSERT_TRUE(f->OeffneDatensatz(id));
  EXPECT_EQ(ERPSperrVerwaltung()->Zaehler.value(ERPSperrSchluessel(kKunden, id)), 1);

  Tippen(*f, QStringLiteral("city"), QStringLiteral("Neustadt"));
  EXPECT_TRUE(f->Dirty());
  EXPECT_EQ(f->AktuellerWert(QStringLiteral("CITY")), QStringLiteral("Neustadt"));
  ASSERT_TRUE(f->KannSpeichern());
  f->SpeichernAktuell();
  EXPECT_EQ(Kunde(id, QStringLiteral("city")), QStringLiteral("Neustadt"));
  EXPECT_EQ(Kunde(id, QStringLiteral("row_version")), QStringLiteral("2"));
  EXPECT_EQ(f->RowVersions()[f->CurrentIndex()], 2);
  EXPECT_FALSE(f->Dirty());
  EXPECT_TRUE(f->ImDetail());
  EXPECT_EQ(f->StatusText(), QStringLiteral("Kunden  |  Gespeichert"));
  EXPECT_TRUE(f->layStatus->isVisible());
  EXPECT_EQ(f->Suche()->Row(f->CurrentIndex()).value(Spalte(f->ModulDef(), QStringLiteral("city"))), QStringLiteral("Neustadt"));

  // The second save goes through on the version raised by the first.
  Tippen(*f, QStringLiteral("city"), QStringLiteral("Altstadt"));
  f->SpeichernAktuell();
  EXPECT_EQ(Kunde(id, QStringLiteral("city")), QStringLiteral("Altstadt"));
  EXPECT_EQ(Kunde(id, QStringLiteral("row_version")), QStringLiteral("3"));
  EXPECT_TRUE(boxen.Liste.empty()) << boxen.Texte().join(QLatin1Char('\n')).toStdString();

  // Another user changes the record in between (past the lock, straight through the data
  // service): the save is refused, the box says so, and the list comes back reloaded.
  auto b = Sitzung();
  ASSERT_TRUE(FremdSpeichern(*b, id, 3, QStringLiteral("city"), QStringLiteral("Fremdort")));
  Tippen(*f, QStringLiteral("city"), QStringLiteral("Meinort"));
  f->SpeichernAktuell();
  ASSERT_EQ(boxen.Liste.size(), 1u);
  EXPECT_EQ(boxen.Texte()[0],
            QStringLiteral("info|Hinweis|Der Datensatz wurde zwischenzeitlich geändert. Die Liste wird neu geladen."));
  EXPECT_EQ(Kunde(id, QStringLiteral("city")), QStringLiteral("Fremdort")) << "the other user's value is kept";
  EXPECT_EQ(Kunde(id, QStringLiteral("row_version")), QStringLiteral("4"));
  EXPECT_FALSE(f->ImDetail());
  EXPECT_FALSE(f->KannSpeichern());
  EXPECT_TRUE(f->SperrId().isEmpty());
  EXPECT_EQ(ServerSperren(id), 0) << "back in the list the lock is gone";
  const int idx = f->IndexVonId(id);
  ASSERT_GE(idx, 0);
  EXPECT_EQ(f->RowVersions()[idx], 4) << "the list was reloaded";
  EXPECT_EQ(f->Rows()[idx].value(Spalte(f->ModulDef(), QStringLiteral("city"))), QStringLiteral("Fremdort"));
}

TEST_F(ModulSatzE2e, SpeichernOhneBekannteVersionIstEinKonflikt)
{
  // A row store whose cached version is 0 for a versioned row must not save "unchecked".
  TBoxen boxen;
  auto f = Frame();
  const QString id = QStringLiteral("k005");
  ASSERT_TRUE(f->OeffneDatensatz(id));
  const_cast<QVector<int32_t> &>(f->RowVersions())[f->CurrentIndex()] = 0;
  Tippen(*f, QStringLiteral("city"), QStringLiteral("Ungeprueft"));
  f->SpeichernAktuell();
  EXPECT_EQ(Kunde(id, QStringLiteral("city")), QStringLiteral("Ort 5"));
  EXPECT_EQ(Kunde(id, QStringLiteral("row_version")), QStringLiteral("1"));
  ASSERT_EQ(boxen.Liste.size(), 1u);
  EXPECT_EQ(boxen.Liste[0].Titel, QStringLiteral("Hinweis"));
  EXPECT_FALSE(f->ImDetail());
}

TEST_F(ModulSatzE2e, NeuUndKopieAlsVorlaeufigeDatensaetze)
{
  TBoxen boxen;
  auto f = Frame();
  ASSERT_TRUE(f->KannNeu());
  const int nummer = Spalte(f->ModulDef(), QStringLiteral("customer_number"));
  // Counted like the end result: a record another test of the suite deleted does not count.
  const int zeilen = DbWert(QStringLiteral("SELECT COUNT(*) FROM kunden WHERE is_deleted = 0")).toInt();

  // New, left unchanged: deleted on the server without a question.
  f->NeuerDatensatzMit({QStringLiteral("CITY"), QStringLiteral("name")}, {QStringLiteral("Vorgabeort")});
  const QString entwurf = f->EntwurfId();
  ASSERT_FALSE(entwurf.isEmpty());
  EXPECT_TRUE(f->ImDetail());
  EXPECT_EQ(Kunde(entwurf, QStringLiteral("is_draft")), QStringLiteral("1"));
  EXPECT_EQ(Kunde(entwurf, QStringLiteral("city")), QStringLiteral("Vorgabeort")) << "the pair that exists in both arrays";
  EXPECT_EQ(Kunde(entwurf, QStringLiteral("name")), QString());
  EXPECT_TRUE(f->SkriptIstNeu()) << "the open provisional record is new";
  EXPECT_EQ(f->SperrId(), entwurf);
  EXPECT_EQ(f->Detail()->Hinweis(QStringLiteral("customer_number")), QStringLiteral("wird beim Speichern vergeben"));
  f->ZeigeListe();
  EXPECT_FALSE(f->ImDetail());
  EXPECT_TRUE(f->EntwurfId().isEmpty());
  EXPECT_EQ(Kunde(entwurf, QStringLiteral("is_deleted")), QStringLiteral("1"));
  EXPECT_EQ(f->IndexVonId(entwurf), -1) << "its row does not stay in the list";
  EXPECT_EQ(ServerSperren(entwurf), 0);
  EXPECT_TRUE(boxen.Liste.empty()) << boxen.Texte().join(QLatin1Char('\n')).toStdString();

  // New, typed and saved: an ordinary record with the number from the tenant's range.
  f->NeuerDatensatz();
  const QString neu = f->EntwurfId();
  ASSERT_FALSE(neu.isEmpty());
  Tippen(*f, QStringLiteral("name"), QStringLiteral("Neukunde"));
  ASSERT_TRUE(f->KannSpeichern());
  f->SpeichernAktuell();
  EXPECT_TRUE(f->EntwurfId().isEmpty());
  EXPECT_FALSE(f->SkriptIstNeu());
  EXPECT_EQ(Kunde(neu, QStringLiteral("is_draft")), QStringLiteral("0"));
  EXPECT_EQ(Kunde(neu, QStringLiteral("name")), QStringLiteral("Neukunde"));
  EXPECT_EQ(Kunde(neu, QStringLiteral("customer_number")), QStringLiteral("K00060"));
  EXPECT_EQ(f->CurrentValues().value(nummer), QStringLiteral("K00060")) << "reloaded with what the server filled in";
  EXPECT_EQ(Feld(*f, QStringLiteral("customer_number")), QStringLiteral("K00060"));
  EXPECT_EQ(f->Detail()->Hinweis(QStringLiteral("customer_number")), QString());
  EXPECT_EQ(f->RowVersions()[f->CurrentIndex()], Kunde(neu, QStringLiteral("row_version")).toInt());
  // Leaving it now asks nothing and deletes nothing.
  f->ZeigeListe();
  EXPECT_EQ(Kunde(neu, QStringLiteral("is_deleted")), QStringLiteral("0"));

  // Copy of the selected list row: the leading column and the system columns stay empty.
  const int quelle = f->IndexVonId(QStringLiteral("k007"));
  ASSERT_GE(quelle, 0);
  f->Suche()->DatensatzMarkieren(quelle);
  ASSERT_TRUE(f->KannKopieren());
  f->KopiereDatensatz();
  const QString kopie = f->EntwurfId();
  ASSERT_FALSE(kopie.isEmpty());
  EXPECT_NE(kopie, QStringLiteral("k007"));
  EXPECT_EQ(Kunde(kopie, QStringLiteral("name")), QStringLiteral("Kunde 7"));
  EXPECT_EQ(Kunde(kopie, QStringLiteral("customer_number")), QString());
  // Copy in the mask takes the edited values; the changed first copy is left with a question.
  Tippen(*f, QStringLiteral("city"), QStringLiteral("Kopieort"));
  f->KopiereDatensatz();
  ASSERT_TRUE(boxen.Liste.size() == 1u) << boxen.Texte().join(QLatin1Char('\n')).toStdString();
  EXPECT_EQ(boxen.Liste[0].Titel, QStringLiteral("Neuer Datensatz")) << "a changed provisional record asks first";
  // The question answers "Speichern": the first copy was saved with its number.
  EXPECT_EQ(Kunde(kopie, QStringLiteral("is_draft")), QStringLiteral("0"));
  EXPECT_EQ(Kunde(kopie, QStringLiteral("city")), QStringLiteral("Kopieort"));
  const QString kopie2 = f->EntwurfId();
  ASSERT_FALSE(kopie2.isEmpty());
  EXPECT_NE(kopie2, kopie);
  EXPECT_EQ(Kunde(kopie2, QStringLiteral("city")), QStringLiteral("Kopieort"));
  f->VerwerfeAktuellenDatensatz();
  EXPECT_FALSE(f->ImDetail());
  EXPECT_EQ(Kunde(kopie2, QStringLiteral("is_deleted")), QStringLiteral("1"));
  EXPECT_EQ(DbWert(QStringLiteral("SELECT COUNT(*) FROM kunden WHERE is_deleted = 0")).toInt(), zeilen + 2);
}

TEST_F(ModulSatzE2e, LoeschenGegenFremdeSperreVeralteteVersionUndErfolgreich)
{
  TBoxen boxen;
  auto f = Frame();
  auto b = Sitzung();
  // Held by another user: the holder is named and nothing is deleted.
  ASSERT_TRUE(Sperren(*b, QStringLiteral("k010")));
  f->Suche()->DatensatzMarkieren(f->IndexVonId(QStringLiteral("k010")));
  ASSERT_TRUE(f->KannLoeschen());
  f->LoeschenAktuell();
  ASSERT_EQ(boxen.Liste.size(), 2u) << boxen.Texte().join(QLatin1Char('\n')).toStdString();
  EXPECT_EQ(boxen.Liste[0].Titel, QStringLiteral("Löschen"));
  EXPECT_EQ(boxen.Liste[0].Text, QStringLiteral("Datensatz wirklich löschen?"));
  EXPECT_TRUE(boxen.Liste[1].Text.startsWith(QStringLiteral("\"Kunden: K00010 Kunde 10\" wird gerade von Zweite Person seit ")))
      << boxen.Liste[1].Text.toStdString();
  EXPECT_TRUE(boxen.Liste[1].Text.endsWith(QStringLiteral("(Arbeitsplatz WS-B) bearbeitet und kann nicht gelöscht werden.")));
  EXPECT_EQ(Kunde(QStringLiteral("k010"), QStringLiteral("is_deleted")), QStringLiteral("0"));
  Freigeben(*b, QStringLiteral("k010"));

  // Changed by someone else since the list was loaded.
  boxen.Liste.clear();
  ASSERT_TRUE(FremdSpeichern(*b, QStringLiteral("k011"), 1, QStringLiteral("city"), QStringLiteral("anders")));
  f->Suche()->DatensatzMarkieren(f->IndexVonId(QStringLiteral("k011")));
  f->LoeschenAktuell();
  ASSERT_EQ(boxen.Liste.size(), 2u);
  EXPECT_EQ(boxen.Texte()[1], QStringLiteral("info|Löschen|Der Datensatz wurde zwischenzeitlich geändert. Bitte Liste aktualisieren."));
  EXPECT_EQ(Kunde(QStringLiteral("k011"), QStringLiteral("is_deleted")), QStringLiteral("0"));
  EXPECT_EQ(ServerSperren(QStringLiteral("k011")), 0) << "the lock taken for the delete is given back";

  // After the reload the version is current: the delete from the mask goes through.
  boxen.Liste.clear();
  ASSERT_TRUE(f->OeffneDatensatz(QStringLiteral("k011")));
  ASSERT_TRUE(f->KannLoeschen());
  f->LoeschenAktuell();
  EXPECT_EQ(boxen.Liste.size(), 1u);
  EXPECT_EQ(Kunde(QStringLiteral("k011"), QStringLiteral("is_deleted")), QStringLiteral("1"));
  EXPECT_FALSE(f->ImDetail());
  EXPECT_EQ(f->IndexVonId(QStringLiteral("k011")), -1);
  EXPECT_EQ(ServerSperren(QStringLiteral("k011")), 0);
}

TEST_F(ModulSatzE2e, LockDialogAbgebrochenWaehrendDieMaskeEinenAnderenSatzZeigt)
{
  TBoxen boxen;
  auto f = Frame();
  auto b = Sitzung();
  ASSERT_TRUE(Sperren(*b, QStringLiteral("k021")));
  ASSERT_TRUE(f->OeffneDatensatz(QStringLiteral("k020")));
  Tippen(*f, QStringLiteral("city"), QStringLiteral("nicht fuer k021"));
  int gefragt = 0;
  ERPSperrDialog = [&](const QString &, const QString &, const QStringList &, int) {
    ++gefragt;
    return 0; // "Abbrechen"
  };
  ASSERT_TRUE(f->OeffneDatensatz(QStringLiteral("k021")));
  EXPECT_EQ(gefragt, 1);
  // Back in the list with no record current: nothing of the mask can reach either record.
  EXPECT_FALSE(f->ImDetail());
  EXPECT_EQ(f->CurrentIndex(), -1);
  EXPECT_FALSE(f->KannSpeichern());
  f->SpeichernAktuell();
  EXPECT_EQ(Kunde(QStringLiteral("k020"), QStringLiteral("city")), QStringLiteral("Ort 20"));
  EXPECT_EQ(Kunde(QStringLiteral("k021"), QStringLiteral("city")), QStringLiteral("Ort 21"));
  EXPECT_EQ(ServerSperren(QStringLiteral("k020")), 0) << "the record shown before was let go";
  EXPECT_TRUE(f->SperrId().isEmpty());
  Freigeben(*b, QStringLiteral("k021"));
}

TEST_F(ModulSatzE2e, MaskenskriptVomServerUndPflichtfeldHaltenDasSpeichernAufMitGrund)
{
  // A design stored on the server: a mandatory name and a script that records its events and
  // refuses a forbidden city in OnValidate.
  const TERPModulDef def = Modul(kKunden);
  TERPDesign design;
  design.Felder = StandardLayout(def.Columns, kKunden);
  bool gefunden = false;
  for (TERPFieldLayout &feld : design.Felder)
    if (feld.Feld == QLatin1String("name")) {
      feld.Pflichtfeld = true;
      gefunden = true;
    }
  ASSERT_TRUE(gefunden);
  design.Skript = QStringLiteral(
      "procedure Aufzeichnen(Sender: TObject);\n"
      "begin\n"
      "  if Form.IsNew then Form.Message(Form.Event + ' neu') else Form.Message(Form.Event);\n"
      "end;\n"
      "procedure Pruefen(Sender: TObject);\n"
      "begin\n"
      "  Form.Message(Form.Event);\n"
      "  if Form.Field('city') = 'verboten' then Form.Cancel('Dieser Ort ist gesperrt');\n"
      "  if Form.Field('city') = 'still' then Form.Cancel('');\n"
      "end;\n");
  design.Ereignisse = QStringLiteral("BeforeOpen=Aufzeichnen|AfterOpen=Aufzeichnen|BeforeClose=Aufzeichnen|OnValidate=Pruefen|"
                                     "BeforeSave=Aufzeichnen|AfterSave=Aufzeichnen");
  ERPDesignSpeichern(kKunden, DesignZuJson(design));
  LayoutServerLader = [](const QString &AName, QString &AJson) { AJson = ERPDesign(AName); };

  TBoxen boxen;
  auto f = Frame();
  ASSERT_NE(f->Skript(), nullptr);
  auto meldungen = [&] {
    QStringList m;
    for (const TBox &b : boxen.Liste)
      m << b.Text;
    boxen.Liste.clear();
    return m;
  };
  const QString id = QStringLiteral("k030");
  ASSERT_TRUE(f->OeffneDatensatz(id));
  EXPECT_EQ(meldungen(), (QStringList{QStringLiteral("BeforeOpen"), QStringLiteral("AfterOpen")}));

  // The script refuses: nothing is sent, the reason is on the visible status line.
  Tippen(*f, QStringLiteral("city"), QStringLiteral("verboten"));
  f->SpeichernAktuell();
  EXPECT_EQ(meldungen(), QStringList{QStringLiteral("OnValidate")}) << "BeforeSave is not asked";
  EXPECT_EQ(f->StatusText(), QStringLiteral("Kunden  |  Dieser Ort ist gesperrt"));
  EXPECT_TRUE(f->layStatus->isVisible());
  EXPECT_EQ(Kunde(id, QStringLiteral("city")), QStringLiteral("Ort 30"));
  EXPECT_TRUE(f->Dirty());

  // A refusal without a reason still says why nothing happened.
  Tippen(*f, QStringLiteral("city"), QStringLiteral("still"));
  f->SpeichernAktuell();
  meldungen();
  EXPECT_EQ(f->StatusText(), QStringLiteral("Kunden  |  Speichern vom Maskenskript abgebrochen"));

  // The empty mandatory field stops before the script is asked.
  Tippen(*f, QStringLiteral("city"), QStringLiteral("Erlaubt"));
  Tippen(*f, QStringLiteral("name"), QString());
  f->SpeichernAktuell();
  EXPECT_TRUE(meldungen().isEmpty());
  EXPECT_EQ(f->StatusText(), QStringLiteral("Kunden  |  Bitte Pflichtfelder ausfüllen"));
  EXPECT_EQ(Kunde(id, QStringLiteral("name")), QStringLiteral("Kunde 30"));

  // Filled in: the whole order of a save, then leaving.
  Tippen(*f, QStringLiteral("name"), QStringLiteral("Kunde Dreissig"));
  f->SpeichernAktuell();
  EXPECT_EQ(meldungen(), (QStringList{QStringLiteral("OnValidate"), QStringLiteral("BeforeSave"), QStringLiteral("AfterSave")}));
  EXPECT_EQ(Kunde(id, QStringLiteral("city")), QStringLiteral("Erlaubt"));
  EXPECT_EQ(Kunde(id, QStringLiteral("name")), QStringLiteral("Kunde Dreissig"));
  f->ZeigeListe();
  EXPECT_EQ(meldungen(), QStringList{QStringLiteral("BeforeClose")});

  // A provisional record is new for its script from the first event on.
  f->NeuerDatensatz();
  EXPECT_EQ(meldungen(), (QStringList{QStringLiteral("BeforeOpen neu"), QStringLiteral("AfterOpen neu")}));
  f->ZeigeListe();
  meldungen();
}

} // namespace
