// The module frame's list settings against a running kivERPServer: widths, sort and grouping
// kept per fixed filter and after a fresh sign-in (cache and file gone, so only the server has
// them), the tenant default widths a user follows until he changes his own, stored values that
// are garbage, the default stored by a user who may design the module, and the design commands
// through the designer hook.
#include "kivSatzHilfe.h"

#include "common/kivModal.h"

#include "connection/uERPConnection.Einstellungen.h"
#include "controls/kivERP.Grid.h"
#include "controls/uERPSearchFrame.h"
#include "workspace/uERPSpaltenAuswahl.h"

#include <QFile>
#include <QListWidget>
#include <QPushButton>

namespace {

using namespace kivSatzTest;

// The server runs for the whole suite while settings are kept per signed-in user, so a value left
// behind by one test would reach the next. TearDown clears the listed keys for whoever is signed
// in at that moment; settings of other users and the tenant defaults are outside its reach.
class ModulEinstellungenE2e : public TSatzSuite {
protected:
  static void SetUpTestSuite()
  {
    Starten(30);
    // The database is opened only when the server is up, because both its path and the tenant used
    // below come from that start.
    if (!FServer || !FServer->Laeuft())
      return;
    kivServer::TDatenbank db(FServer->DatenbankPfad());
    // This user may view and design the customers and gets no further right here, which is what
    // the test for storing a tenant default needs: it has to work without an administrator.
    kivServerTest::BenutzerAnlegen(db, QStringLiteral("gestalter"), QStringLiteral("pw-gestalter"), FMandant,
                                   {QStringLiteral("kunden:ansehen"), QStringLiteral("kunden:designen")}, QStringLiteral("Gestalterin"));
  }
  void SetUp() override
  {
    TSatzSuite::SetUp();
    ERPEinstellungenLaden();
  }
  void TearDown() override
  {
    // The hook is global and the lambda set by the designer test captures that test's local
    // variables by reference. Left in place, it would write to dead variables as soon as a later
    // test opened the designer.
    DesignerOeffnen = nullptr;
    // Writing an empty text is how a setting is taken back; the tests treat an empty value and a
    // missing one alike. A test that stores under a further key has to add it here.
    for (const char *k : {"liste.kunden.spalten", "liste.kunden.ansicht", "liste.kunden.breiten", "liste.kunden.sort",
                          "liste.kunden.gruppen", "liste.kunden.Ort 1.breiten", "liste.kunden.Ort 1.sort",
                          "liste.kunden.Ort 1.gruppen"})
      ERPEinstellungSetzen(QLatin1String(k), QString());
    // The emptied values go out before the base class tears down, so that the next sign-in does
    // not find the old ones on the server.
    ERPEinstellungenUebertragen();
    TSatzSuite::TearDown();
  }

  // A new sign-in on a machine that knows nothing: the cache and its file are gone first.
  static void FrischAnmelden(const QString &AUser, const QString &APasswort)
  {
    // The order matters. Changes still waiting are sent first, because dropping the cache would
    // lose them; the file is removed before the sign-in, so that the load at the end has nothing
    // but the server to read from.
    ERPEinstellungenUebertragen();
    FinalizeUERPConnectionEinstellungen();
    QFile::remove(ERPEinstellungsDatei());
    QString fehler;
    // A failed ASSERT leaves only this helper, not the test that called it. The test then runs on
    // without the expected sign-in, so when several checks fail this message is the one to read
    // first.
    ASSERT_TRUE(ERPAnmelden(AUser, APasswort, fehler)) << fehler.toStdString();
    ERPEinstellungenLaden();
  }
  static void AlsAdmin() { FrischAnmelden(FServer->AdminLogin(), FServer->AdminPasswort()); }

  // The fixed filter has to be set before Init, since Init already loads the first page and the
  // settings, and both depend on the filter value.
  std::unique_ptr<TFrameERPModul> GefilterterFrame(const QString &AWert)
  {
    auto f = std::make_unique<TFrameERPModul>();
    f->resize(1100, 700);
    f->SetFestfilter(QStringLiteral("city"), AWert);
    f->Init(Modul(kKunden));
    f->show();
    QApplication::processEvents();
    return f;
  }

  // Asks the database directly instead of the client's cache, so a value that never left the
  // client shows up as empty. COALESCE over MAX makes a missing row an empty text. The user is the
  // one signed in now, so the answer to the same key changes with each sign-in.
  static QString ServerEinstellung(const QString &AKey)
  {
    return DbWert(QStringLiteral("SELECT COALESCE(MAX(wert), '') FROM kiv_settings WHERE schluessel = ? AND user_id = "
                                 "(SELECT id FROM kiv_users WHERE login = ?)"),
                  {AKey, ERPAnmeldename});
  }
};

TEST_F(ModulEinstellungenE2e, FilterSchluesselBreitenSortUndGruppierungNachFrischerAnmeldung)
{
  TBoxen boxen;
  const QStringList spalten{QStringLiteral("name"), QStringLiteral("city"), QStringLiteral("customer_number")};
  {
    auto gefiltert = GefilterterFrame(QStringLiteral("Ort 1"));
    ASSERT_TRUE(gefiltert->VomServer());
    ASSERT_EQ(gefiltert->Ids().size(), 1) << "one customer lives in Ort 1";
    TFrameERPSearch *s = gefiltert->Suche();
    s->SetSpaltenAuswahl(spalten);
    // The handler is called by hand after the setter, standing in for a change made by the user;
    // the same goes for sorting and grouping below.
    s->OnColumnsChanged(s);
    s->SetzeSpaltenBreiten(QStringLiteral("name=210|city=150|customer_number=90"));
    // Widths have no handler call of their own in this test, they are stored by this one. Sort and
    // grouping are set after it on purpose: they must reach the store through their handlers
    // alone.
    gefiltert->EinstellungenSichern();
    s->SetzeSortierung(QStringLiteral("name"), true);
    s->OnSortierungGeaendert(s);
    s->SetzeGruppierung({QStringLiteral("city")});
    s->OnGruppierungGeaendert(s);
    EXPECT_TRUE(gefiltert->ServerGruppiert());

    // The filtered frame's own keys carry the filter value; the visible columns are shared.
    EXPECT_EQ(ERPEinstellung(QStringLiteral("liste.kunden.Ort 1.breiten")), QStringLiteral("name=210|city=150|customer_number=90"));
    // The stored form is the column key, a semicolon and 1 for descending or 0 for ascending.
    EXPECT_EQ(ERPEinstellung(QStringLiteral("liste.kunden.Ort 1.sort")), QStringLiteral("name;1"));
    EXPECT_EQ(ERPEinstellung(QStringLiteral("liste.kunden.Ort 1.gruppen")), QStringLiteral("city"));
    EXPECT_EQ(ERPEinstellung(QStringLiteral("liste.kunden.spalten")), spalten.join(QLatin1Char('|')));
    // If the filtered frame wrote to the plain keys as well, the unfiltered list would open with
    // the widths, sort and grouping of one customer's view.
    for (const char *k : {"liste.kunden.breiten", "liste.kunden.sort", "liste.kunden.gruppen"})
      EXPECT_TRUE(ERPEinstellung(QLatin1String(k)).isEmpty()) << k;
  }
  AlsAdmin();
  EXPECT_EQ(ServerEinstellung(QStringLiteral("liste.kunden.Ort 1.sort")), QStringLiteral("name;1"));

  auto gefiltert = GefilterterFrame(QStringLiteral("Ort 1"));
  TFrameERPSearch *s = gefiltert->Suche();
  EXPECT_EQ(s->SpaltenAuswahl(), spalten);
  // Only the beginning is compared, as the text may go on with the widths of further columns.
  EXPECT_TRUE(s->SpaltenBreiten().startsWith(QStringLiteral("name=210|city=150|customer_number=90"))) << s->SpaltenBreiten().toStdString();
  EXPECT_EQ(s->SortKey(), QStringLiteral("name"));
  EXPECT_TRUE(s->SortAbsteigend());
  EXPECT_EQ(s->Gruppierung(), QStringList{QStringLiteral("city")});
  EXPECT_TRUE(gefiltert->ServerGruppiert());

  // The unfiltered frame shows both sides of the rule at once: it takes over the shared choice of
  // columns, but neither grouping, sort nor widths of the filtered one.
  auto offen = Frame();
  EXPECT_EQ(offen->Suche()->SpaltenAuswahl(), spalten);
  EXPECT_FALSE(offen->Suche()->Gruppiert());
  EXPECT_NE(offen->Suche()->SortKey(), QStringLiteral("name"));
  EXPECT_FALSE(offen->Suche()->SpaltenBreiten().startsWith(QStringLiteral("name=210")));

  // Another customer's list has keys of its own.
  auto andere = GefilterterFrame(QStringLiteral("Ort 2"));
  EXPECT_FALSE(andere->Suche()->Gruppiert());
  EXPECT_TRUE(boxen.Liste.empty()) << boxen.Texte().join(QLatin1Char('\n')).toStdString();
}

TEST_F(ModulEinstellungenE2e, StandardBreitenGeltenBisZurEigenenAenderung)
{
  TBoxen boxen;
  const QString key = QStringLiteral("liste.kunden.breiten");
  // The list writes its widths in a fuller form than the short text it is given, so "name=180"
  // could not be compared with what SpaltenBreiten() returns. Passing both defaults through a list
  // first makes the later checks compare like with like.
  auto breitenVon = [](const QString &AText) {
    // The widths text as the list writes it after taking AText.
    TFrameERPModul f;
    f.resize(1100, 700);
    f.Init(Modul(kKunden));
    f.Suche()->SetzeSpaltenBreiten(AText);
    return f.Suche()->SpaltenBreiten();
  };
  const QString standard1 = breitenVon(QStringLiteral("name=180"));
  const QString standard2 = breitenVon(QStringLiteral("name=240"));
  // With two equal texts the test could not tell whether the reader follows the new default or is
  // stuck on the old one.
  ASSERT_NE(standard1, standard2);
  ERPStandardEinstellungSetzen(key, standard1);

  FrischAnmelden(QStringLiteral("leser"), QStringLiteral("pw-leser"));
  {
    auto f = Frame();
    EXPECT_EQ(f->Suche()->SpaltenBreiten(), standard1);
    // Saving without a change must leave the user's own key empty. A copy of the default would pin
    // him to the width of 180, and the new default of 240 set below would never reach him.
    f->EinstellungenSichern();
    EXPECT_TRUE(ERPEinstellung(key).isEmpty()) << "the default is not copied";
  }
  AlsAdmin();
  ERPStandardEinstellungSetzen(key, standard2);
  FrischAnmelden(QStringLiteral("leser"), QStringLiteral("pw-leser"));
  {
    auto f = Frame();
    EXPECT_EQ(f->Suche()->SpaltenBreiten(), standard2) << "a user without widths of his own follows the new default";
    f->EinstellungenSichern();
    EXPECT_TRUE(ServerEinstellung(key).isEmpty());
    // His own change is his from now on, also when the default changes again.
    f->Suche()->SetzeSpaltenBreiten(QStringLiteral("name=300"));
    // 300 differs from the default of 240, so this time the save does write a value of his own.
    f->EinstellungenSichern();
    EXPECT_EQ(ERPEinstellung(key), f->Suche()->SpaltenBreiten());
  }
  AlsAdmin();
  ERPStandardEinstellungSetzen(key, standard1);
  FrischAnmelden(QStringLiteral("leser"), QStringLiteral("pw-leser"));
  {
    auto f = Frame();
    // The bars on both sides make sure that a whole entry is matched; "name=3000" or a longer key
    // ending in "name" would not pass.
    EXPECT_TRUE(f->Suche()->SpaltenBreiten().contains(QStringLiteral("|name=300|"))) << f->Suche()->SpaltenBreiten().toStdString();
    // Cleared while the reader is still signed in, because TearDown runs as the administrator and
    // would leave the reader's value on the server.
    ERPEinstellungSetzen(key, QString());
  }
  AlsAdmin();
  ERPStandardEinstellungSetzen(key, QString());
  EXPECT_TRUE(boxen.Liste.empty()) << boxen.Texte().join(QLatin1Char('\n')).toStdString();
}

TEST_F(ModulEinstellungenE2e, GespeicherteSortierungNurMitSemikolonUndNurNachSpaltenDesModuls)
{
  TBoxen boxen;
  const QString key = QStringLiteral("liste.kunden.sort");
  QString grundKey;
  bool grundAb = false;
  {
    // The sort of a frame without a stored value is read first. It is the expected result for
    // every value that has to be rejected.
    auto f = Frame();
    grundKey = f->Suche()->SortKey();
    grundAb = f->Suche()->SortAbsteigend();
  }
  // Rows of equal name are ordered by descending id here, so the expected first row is a single
  // definite one.
  const QString ersterAbsteigend =
      DbWert(QStringLiteral("SELECT id FROM kunden WHERE is_deleted = 0 ORDER BY name DESC, id DESC LIMIT 1"));
  struct TFall {
    const char *Wert;
    bool Gilt;
    bool Absteigend;
  };
  // The key is matched without regard to case, and after the semicolon it is enough that the text
  // begins with 1: "name;12" and "NAME;1x" both sort by name descending. Without a semicolon the
  // value is dropped, and so is a key that is not exactly a column of the module, such as "name
  // DESC --" or a quoted name.
  const TFall faelle[] = {
      {"name;1", true, true},   {"name;12", true, true}, {"NAME;1x", true, true}, {"name;0", true, false},
      {"name", false, false},   {"name,1", false, false}, {"gibtsnicht;1", false, false},
      {"name DESC --;1", false, false}, {"\"name\";1", false, false},
  };
  for (const TFall &fall : faelle) {
    // The value is stored before the frame is made, since a frame takes its settings over while it
    // is set up; each case therefore needs a new one.
    ERPEinstellungSetzen(key, QLatin1String(fall.Wert));
    auto f = Frame();
    EXPECT_TRUE(f->VomServer()) << fall.Wert;
    if (fall.Gilt) {
      EXPECT_EQ(f->Suche()->SortKey(), QStringLiteral("name")) << fall.Wert;
      EXPECT_EQ(f->Suche()->SortAbsteigend(), fall.Absteigend) << fall.Wert;
      if (fall.Absteigend && !f->Ids().isEmpty())
        EXPECT_EQ(f->Ids().first(), ersterAbsteigend) << fall.Wert << ": the server sorted by it";
    } else {
      EXPECT_EQ(f->Suche()->SortKey(), grundKey) << fall.Wert;
      EXPECT_EQ(f->Suche()->SortAbsteigend(), grundAb) << fall.Wert;
    }
  }
  // A sort change writes the value the reader takes back.
  ERPEinstellungSetzen(key, QString());
  auto f = Frame();
  f->Suche()->SetzeSortierung(QStringLiteral("city"), false);
  f->Suche()->OnSortierungGeaendert(f->Suche());
  // Ascending is written out as 0 instead of being left off, because the reader rejects a value
  // without a semicolon.
  EXPECT_EQ(ERPEinstellung(key), QStringLiteral("city;0"));
  EXPECT_TRUE(boxen.Liste.empty()) << "a column outside the module never reached the server: "
                                   << boxen.Texte().join(QLatin1Char('\n')).toStdString();
}

TEST_F(ModulEinstellungenE2e, UnbrauchbareListenwerteWerdenUebergangen)
{
  TBoxen boxen;
  // Empty parts and the unknown column drop out, and NAME is the same column as name, which leaves
  // name and city in the stored order.
  ERPEinstellungSetzen(QStringLiteral("liste.kunden.spalten"), QStringLiteral("|gibtsnicht||name|NAME|city|"));
  // Each column groups once and the first usable entry wins: city@JAHR is kept as city@jahr, so
  // the later plain city is dropped. The rejected name@woche does not use up its column, so the
  // plain name further on still counts. The blank entry and @monat have no column.
  ERPEinstellungSetzen(QStringLiteral("liste.kunden.gruppen"),
                       QStringLiteral("gibtsnicht|name@woche|city@JAHR|city|name| |@monat"));
  ERPEinstellungSetzen(QStringLiteral("liste.kunden.breiten"), QStringLiteral("name=abc|city=5|customer_number=150|=90|x"));
  {
    auto f = Frame();
    TFrameERPSearch *s = f->Suche();
    EXPECT_EQ(s->SpaltenAuswahl(), (QStringList{QStringLiteral("name"), QStringLiteral("city")}));
    EXPECT_EQ(s->Gruppierung(), (QStringList{QStringLiteral("city@jahr"), QStringLiteral("name")}));
    EXPECT_TRUE(f->ServerGruppiert());
    EXPECT_FALSE(s->SpaltenBreiten().contains(QStringLiteral("city=5")));
  }

  // View options: one reader for the stored text, values the list cannot show dropped.
  struct TAnsichtFall {
    const char *Text;
    float Hoehe, Schrift;
  };
  // Here h is the row height, f the font size and 0 means not set. Each part is judged alone:
  // "h=3.5;f=11" loses the height and keeps 11. Order and blanks do not matter, and of two heights
  // the last one counts, so "h=22;h=40" gives 40. The pair 200 and 72 is still accepted.
  const TAnsichtFall ansichten[] = {
      {"h=30;f=12", 30, 12}, {"f=12; h=30", 30, 12}, {"h=abc;f=-3", 0, 0},  {"h=100000;f=9999", 0, 0},
      {"h=3.5;f=11", 0, 11}, {"h=22;h=40", 40, 0},   {"", 0, 0},           {"h=200;f=72", 200, 72},
  };
  for (const TAnsichtFall &fall : ansichten) {
    ERPEinstellungSetzen(QStringLiteral("liste.kunden.ansicht"), QLatin1String(fall.Text));
    auto f = Frame();
    EXPECT_EQ(f->Suche()->grid->ERPZeilenhoehe(), fall.Hoehe) << fall.Text;
    EXPECT_EQ(f->Suche()->grid->ERPSchriftgroesse(), fall.Schrift) << fall.Text;
    // The chooser is offered the same values the list took.
    TListenAnsicht gesehen;
    // This has to be registered before SpaltenAnpassen(), which opens the dialog and returns only
    // once it is closed. Rejecting the dialog keeps the case from storing anything.
    kivTest::WennModal<TfrmSpaltenAuswahl>([&](TfrmSpaltenAuswahl *d) {
      gesehen = d->AnsichtLesen();
      d->reject();
    });
    f->SpaltenAnpassen();
    EXPECT_EQ(gesehen.Zeilenhoehe, fall.Hoehe) << fall.Text;
    EXPECT_EQ(gesehen.Schriftgroesse, fall.Schrift) << fall.Text;
  }
  EXPECT_TRUE(boxen.Liste.empty()) << boxen.Texte().join(QLatin1Char('\n')).toStdString();
}

TEST_F(ModulEinstellungenE2e, AlsStandardMitDemDesignrechtDesModuls)
{
  TBoxen boxen;
  FrischAnmelden(QStringLiteral("gestalter"), QStringLiteral("pw-gestalter"));
  const QStringList standard{QStringLiteral("customer_number"), QStringLiteral("name")};
  {
    auto f = Frame();
    bool angeboten = false;
    kivTest::WennModal<TfrmSpaltenAuswahl>([&](TfrmSpaltenAuswahl *d) {
      auto *knopf = d->findChild<QPushButton *>(QStringLiteral("btnAlsStandard"));
      angeboten = knopf != nullptr;
      d->findChild<QPushButton *>(QStringLiteral("btnAlleWeg"))->click();
      for (const QString &k : standard) {
        // The row is looked up again for each key, as the left list can change with every column
        // moved. This relies on Links() and the visible rows having the same order.
        d->ListeLinks()->setCurrentRow(static_cast<int>(d->Links().indexOf(k)));
        d->findChild<QPushButton *>(QStringLiteral("btnHinzu"))->click();
      }
      // Without the button the dialog still has to be closed, or SpaltenAnpassen() would never
      // return; the missing button is then reported by the ASSERT after it.
      if (knopf)
        knopf->click();
      else
        d->reject();
    });
    f->SpaltenAnpassen();
    ASSERT_TRUE(angeboten);
    EXPECT_EQ(f->Suche()->SpaltenAuswahl(), standard);
  }
  EXPECT_TRUE(boxen.Liste.empty()) << boxen.Texte().join(QLatin1Char('\n')).toStdString();
  // The default lies in a table for the tenant, not among the user's own settings, in the same
  // form with bars as a user's columns.
  EXPECT_EQ(DbWert(QStringLiteral("SELECT wert FROM kiv_tenant_defaults WHERE schluessel = 'liste.kunden.spalten'")),
            standard.join(QLatin1Char('|')));
  // Other users follow it.
  FrischAnmelden(QStringLiteral("leser"), QStringLiteral("pw-leser"));
  EXPECT_EQ(Frame()->Suche()->SpaltenAuswahl(), standard);
  AlsAdmin();
  // TearDown empties user settings only, so the tenant defaults are removed here, by the
  // administrator. Otherwise the following tests would open with these two columns.
  ERPStandardEinstellungSetzen(QStringLiteral("liste.kunden.spalten"), QString());
  ERPStandardEinstellungSetzen(QStringLiteral("liste.kunden.ansicht"), QString());
}

// DarfDesignen() needs three things together: an open record, a designer hook and the right for
// the module. The test adds them one after the other and at the end takes away only the right.
TEST_F(ModulEinstellungenE2e, DesignBefehleUeberDenDesignerHook)
{
  TBoxen boxen;
  auto f = Frame();
  ASSERT_FALSE(f->Ids().isEmpty());
  EXPECT_FALSE(f->DarfDesignen()) << "the list is shown";
  ASSERT_TRUE(f->OeffneDatensatz(f->Ids().first()));
  ASSERT_TRUE(f->ImDetail());
  EXPECT_FALSE(f->DarfDesignen()) << "no designer is there";
  f->OeffneDesigner();  // does nothing without the designer

  int geoeffnet = 0;
  QString modul;
  std::function<void()> nachSpeichern;
  // The hook only notes what it was given. The callback is kept and called later, which lets the
  // test change the stored layout in between, as a designer would on saving.
  DesignerOeffnen = [&](const TERPModulDef &ADef, const TERPFieldLayoutArray &AFelder, std::function<void()> ANach,
                        const QString &) {
    ++geoeffnet;
    modul = ADef.Id;
    EXPECT_FALSE(AFelder.isEmpty());
    nachSpeichern = std::move(ANach);
  };
  EXPECT_TRUE(f->DarfDesignen());
  f->OeffneDesigner();
  ASSERT_EQ(geoeffnet, 1);
  EXPECT_EQ(modul, kKunden);

  // The designer saves a changed caption: the callback reloads the design into the open mask,
  // which keeps showing the record.
  TERPFieldLayoutArray layout = f->Design().Felder;
  ASSERT_FALSE(layout.isEmpty());
  int i = 0;
  // The index found here is used again after each reload, which holds as long as a reload keeps
  // the fields in order. If the field is missing, the loop ends at the size and the ASSERT stops
  // the test before the access.
  while (i < layout.size() && FeldLaufzeitSchluessel(layout[i]).compare(QStringLiteral("name"), Qt::CaseInsensitive) != 0)
    ++i;
  ASSERT_LT(i, layout.size());
  layout[i].Caption = QStringLiteral("Firmenname");
  LayoutSpeichern(kKunden, layout);
  // The values are noted before the callback, since reloading the design must not cost the open
  // mask its contents.
  const QStringList werte = f->CurrentValues();
  nachSpeichern();
  EXPECT_EQ(f->Design().Felder[i].Caption, QStringLiteral("Firmenname"));
  EXPECT_EQ(f->CurrentValues(), werte);
  EXPECT_EQ(Feld(*f, QStringLiteral("name")), werte.value(Spalte(f->ModulDef(), QStringLiteral("name"))));

  // Reset brings the default layout back, in the mask and on the server.
  f->DesignZuruecksetzen();
  EXPECT_NE(f->Design().Felder[i].Caption, QStringLiteral("Firmenname"));
  EXPECT_FALSE(ERPDesign(kKunden).contains(QStringLiteral("Firmenname")));

  // In the list reloading the design does nothing; a reader may not design.
  f->ZeigeListe();
  // The saved caption differs from the shown one, so an unchanged frame proves that the reload was
  // skipped and did not merely bring the same design back.
  const QString vorher = f->Design().Felder[i].Caption;
  layout[i].Caption = QStringLiteral("Nicht gezeigt");
  LayoutSpeichern(kKunden, layout);
  f->DesignNeuLaden();
  EXPECT_EQ(f->Design().Felder[i].Caption, vorher);
  // The frame goes first, then the default layout is written back while the administrator is still
  // signed in; the changed caption would otherwise stay stored for later tests.
  f.reset();
  LayoutSpeichern(kKunden, StandardLayout(Modul(kKunden).Columns, kKunden));
  FrischAnmelden(QStringLiteral("leser"), QStringLiteral("pw-leser"));
  {
    auto g = Frame();
    ASSERT_TRUE(g->OeffneDatensatz(g->Ids().first()));
    // A record is open and the hook is still set, so only the missing right can be the reason.
    EXPECT_FALSE(g->DarfDesignen());
  }
  AlsAdmin();
  EXPECT_TRUE(boxen.Liste.empty()) << boxen.Texte().join(QLatin1Char('\n')).toStdString();
}

} // namespace
