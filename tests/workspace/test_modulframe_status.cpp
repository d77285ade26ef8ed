// The document list's status and the server grouping of the module frame against a running
// kivERPServer: the date reader's table, the four chips (stored, and the rows the server's own
// SQL gives), status colours through the theme hook, done documents read-only and reopened, and
// a list grouped by customer and month whose groups, pages and sums are compared with the
// server's SQLite file.
#include "kivSatzHilfe.h"
#include "kivFrischerStand.h"

#include "connection/uERPConnection.Einstellungen.h"
#include "controls/kivERP.Grid.h"
#include "controls/kivERP.GruppenBaum.h"
#include "controls/uERPSearchFrame.h"
#include "core/uERPZahlen.h"
#include "platform/rtl/SysUtils.h"

#include <QDate>
#include <QFile>
#include <QSet>

#include <map>

namespace {

using namespace kivSatzTest;

const QString kBelege = QStringLiteral("belege");

// ---------------------------------------------------------------------------------------------
// Reading a document date

TEST(BelegDatum, DreiFormateNacheinander)
{
  // Datum is compared only when Gelesen is true, so the rows that must fail leave it as an invalid
  // QDate.
  struct TFall {
    const char *Text;
    bool Gelesen;
    QDate Datum;
  };
  // Both notations must also name a real calendar day: 2024-02-29 is read because 2024 is a leap
  // year, while 2026-02-29 and 31.02.2026 have the right shape and still fail.
  const TFall faelle[] = {
      {"", false, {}},
      {"   ", false, {}},
      {"13.12.2026", true, QDate(2026, 12, 13)},
      {" 1.2.2026 ", true, QDate(2026, 2, 1)},
      {"13.12.2026 08:15", true, QDate(2026, 12, 13)},
      {"13.12.2026 08:15:30", true, QDate(2026, 12, 13)},
      {"13.12.26", true, QDate(2026, 12, 13)},
      {"13.12.2026 Uhr", true, QDate(2026, 12, 13)},  // the first ten characters
      {"2026-12-13", true, QDate(2026, 12, 13)},
      {"2026-12-13T08:00:00", true, QDate(2026, 12, 13)},
      {"2026-12-13 23:59:59.123", true, QDate(2026, 12, 13)},
      {"2024-02-29", true, QDate(2024, 2, 29)},
      {"2026-02-29", false, {}},
      {"31.02.2026", false, {}},
      {"2026-13-01", false, {}},
      {"2026/12/13", false, {}},
      {"heute", false, {}},
      {"abc", false, {}},
      {"12", false, {}},     // a time alone is no date
      {"08:15", false, {}},
  };
  for (const TFall &f : faelle) {
    // A fresh, invalid date in each pass keeps the result of the previous row from passing as this
    // row's result.
    QDate d;
    EXPECT_EQ(TFrameERPModul::DatumLesen(QString::fromUtf8(f.Text), d), f.Gelesen) << f.Text;
    if (f.Gelesen)
      EXPECT_EQ(d, f.Datum) << f.Text;
  }
}

// ---------------------------------------------------------------------------------------------
// The document list against the server

struct TBeleg {
  const char *Id;
  const char *Kunde;        // address_number; nullptr = NULL
  const char *Datum;        // document_date
  // A QString and not a literal, because most values are worked out from the day of the run; an
  // empty one is inserted as NULL.
  QString Liefer;           // delivery_date
  const char *Closed;
  const char *Fibu;
  // The empty string means that the document has no status, which later also means no row colour
  // and no lock.
  const char *Status;       // the expected BelegStatus
};

// The cases share one server and its rows. The expected status stands next to the raw column
// values in FStatusBelege, so a changed rule for the status is adapted in that table.
class BelegStatusE2e : public TSatzSuite {
protected:
  static void SetUpTestSuite()
  {
    Starten(5);
    // Without a running server there is no database file to fill, so neither the rows nor the
    // reset for each case are set up.
    if (!FServer || !FServer->Laeuft())
      return;
    // Due dates hang on the current day, so the expected statuses hold on whatever day the suite
    // runs; the document dates can be fixed because the status does not depend on them.
    const QDate heute = QDate::currentDate();
    const QString gestern = heute.addDays(-1).toString(Qt::ISODate), morgen = heute.addDays(1).toString(Qt::ISODate);
    // Each row pins one rule. Due today (s02) is not overdue. Closed counts after trimming and in
    // any case (s06). A filled fibu_export wins over closed = ja (s07) and over an overdue date
    // (s08), but blanks alone do not count as filled (s10). A German date is read as well (s10),
    // and an unreadable one gives no status (s11).
    FStatusBelege = {
        {"s01", "K9", "2026-01-10", gestern, "nein", nullptr, "faellig"},
        {"s02", "K9", "2026-01-11", heute.toString(Qt::ISODate), "nein", nullptr, ""},
        {"s03", "K9", "2026-01-12", gestern + QStringLiteral("T23:59:00"), nullptr, nullptr, "faellig"},
        {"s04", "K9", "2026-01-13", morgen, "nein", nullptr, ""},
        {"s05", "K9", "2026-01-14", gestern, "ja", nullptr, "erledigt"},
        {"s06", "K9", "2026-01-15", QString(), " JA ", nullptr, "erledigt"},
        {"s07", "K9", "2026-01-16", gestern, "ja", "2026-01-20", "uebergeben"},
        {"s08", "K9", "2026-01-17", gestern, "nein", "  x ", "uebergeben"},
        {"s09", "K9", "2026-01-18", QString(), nullptr, nullptr, ""},
        {"s10", "K9", "2026-01-19", QStringLiteral("01.01.2020"), "nein", "   ", "faellig"},
        {"s11", "K9", "2026-01-20", QStringLiteral("demnächst"), "nein", nullptr, ""},
    };
    // The rows go straight into the server's SQLite file and not through its services, so that odd
    // values such as " JA " or an unreadable date arrive there unchanged.
    kivServer::TDatenbank db(FServer->DatenbankPfad());
    kivServer::InTransaktion(db, [&] {
      auto beleg = [&](const QString &AId, const QVariant &AKunde, const QVariant &ADatum, const QVariant &ALiefer,
                       const QVariant &AClosed, const QVariant &AFibu, int ABrutto) {
        // Every row starts at row_version 1, and the reopen case counts on that. is_deleted and
        // is_draft are left to the column defaults, which must be 0 for SqlIds to find the rows.
        // The net amount is the gross less a fifth in whole numbers: 100 gives 80. closeddate is
        // filled only for a trimmed, lower-case "ja", so s06 has none.
        db.Exec(QStringLiteral("INSERT INTO belege (id, tenant_id, row_version, document_type, document_number, address_number,"
                               " name, document_date, delivery_date, closed, closeddate, fibu_export, gross, net)"
                               " VALUES (?, ?, 1, 'R', ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                {AId, FMandant, QStringLiteral("R-") + AId, AKunde, QStringLiteral("Kunde ") + AKunde.toString(), ADatum,
                 ALiefer, AClosed, AClosed.toString().trimmed() == QLatin1String("ja") ? QVariant(QStringLiteral("2026-01-21")) : QVariant(),
                 AFibu, QString::number(ABrutto), QString::number(ABrutto - ABrutto / 5)});
      };
      // Keeps nullptr (NULL) apart from "" (an empty text); the grouping data needs both to show
      // that they land in the same group.
      auto v = [](const char *AText) { return AText ? QVariant(QString::fromUtf8(AText)) : QVariant(); };
      for (const TBeleg &b : FStatusBelege)
        beleg(QLatin1String(b.Id), v(b.Kunde), v(b.Datum), b.Liefer.isEmpty() ? QVariant() : QVariant(b.Liefer), v(b.Closed),
              v(b.Fibu), 100);
      // The grouping data: customers over three months, one big group that needs three pages,
      // customers and dates that are empty or null.
      int n = 0;
      // n runs on over all calls, so the ids g0000 to g0149 stay unique. Every third document is
      // done, beginning with g0000, and the gross amounts cycle from 10 to 16.
      auto viele = [&](int AAnzahl, const QVariant &AKunde, const QVariant &ADatum) {
        for (int i = 0; i < AAnzahl; ++i, ++n)
          beleg(QStringLiteral("g%1").arg(n, 4, 10, QLatin1Char('0')), AKunde, ADatum, QVariant(), (n % 3 == 0) ? v("ja") : v("nein"),
                QVariant(), 10 + n % 7);
      };
      // The 120 documents of K1 in March make the group of three pages: 50, 50 and 20. Changing
      // this number breaks the page check in the grouping case.
      viele(120, v("K1"), v("2026-03-05"));
      viele(10, v("K1"), v("2026-04-30"));
      viele(5, v("K2"), v("2026-03-01"));
      // These two NULL dates and the empty one below form one group of three documents without a
      // month under K2.
      viele(2, v("K2"), QVariant());
      viele(1, v("K2"), v(""));
      viele(7, v("K3"), v("2026-05-17T10:00:00"));
      // Three documents with a NULL customer and two with an empty one make the group of five that
      // the grouping case expects.
      viele(3, QVariant(), v("2026-03-09"));
      viele(2, v(""), v("2026-04-02"));
    });
    // Cases change rows of the set-up: each case starts from those rows, whatever ran before it.
    kivTest::TFrischerStand::StandFuerJedenFall(FServer, [] {
      // A failed login leaves this callback at once, so AlsAdminAnmelden runs only after the login
      // service has accepted the admin.
      ASSERT_TRUE(ERPLoginService()->Login(FServer->AdminLogin(), FServer->AdminPasswort()));
      AlsAdminAnmelden();
    });
  }
  static void TearDownTestSuite()
  {
    // The stored state belongs to this suite's server, so it is given up before the base class
    // ends the suite.
    kivTest::TFrischerStand::Vergessen();
    TSatzSuite::TearDownTestSuite();
  }
  void SetUp() override
  {
    TSatzSuite::SetUp();
    kivTest::TFrischerStand::FrischerStand();
    ERPEinstellungenLaden();
    // Frames take their chip and grouping from these settings when they are created. Clearing them
    // after the load keeps a value stored by an earlier case from deciding how the next list
    // starts.
    ERPEinstellungSetzen(QStringLiteral("liste.belege.status"), QString());
    ERPEinstellungSetzen(QStringLiteral("liste.belege.gruppen"), QString());
    ERPStatusFarbe = [](const QString &AStatus) -> QRgb {
      // A colour per status, as the theme gives them; any other text would be the text colour.
      if (AStatus == QLatin1String("erledigt"))
        return 0xFF8A8A8A;
      if (AStatus == QLatin1String("faellig"))
        return 0xFFC43E1C;
      if (AStatus == QLatin1String("uebergeben"))
        return 0xFF2E6FB0;
      return 0xFF000000;
    };
  }
  void TearDown() override
  {
    // The hook is global, so it must not stay set beyond the case.
    ERPStatusFarbe = nullptr;
    TSatzSuite::TearDown();
  }

  static void AllesLaden(TFrameERPModul &AFrame)
  {
    // The limit of 100 rounds turns a list that never completes into a failed check instead of an
    // endless loop. The ASSERT leaves only this helper; the calling case goes on.
    for (int runde = 0; runde < 100 && !AFrame.AlleGeladen(); ++runde)
      AFrame.WeitereLaden();
    ASSERT_TRUE(AFrame.AlleGeladen());
  }
  // The ids a where clause gives on the server's file, for this tenant's live documents.
  static QSet<QString> SqlIds(const QString &AWo, const QVariantList &AWerte = {})
  {
    kivServer::TDatenbank db(FServer->DatenbankPfad());
    // The tenant is bound first because its placeholder stands before those in AWo; AWerte must
    // follow the order of the placeholders there.
    QVariantList w{FMandant};
    w += AWerte;
    // The parentheses around the condition are needed: a clause such as "closed IS NULL OR closed
    // <> 'ja'" would otherwise bind weaker than the ANDs and let in rows of other tenants or
    // deleted ones.
    auto q = db.Abfrage(QStringLiteral("SELECT id FROM belege WHERE tenant_id = ? AND is_deleted = 0 AND is_draft = 0 AND (%1)").arg(AWo), w);
    QSet<QString> ids;
    while (q->Next())
      ids.insert(q->Text(0));
    return ids;
  }
  // A set ignores order and swallows repeated ids, so a check for duplicates has to compare the
  // sizes as well.
  static QSet<QString> Menge(const QStringList &AIds) { return QSet<QString>(AIds.begin(), AIds.end()); }

  // Assigned as a whole in SetUpTestSuite, not appended to, so the second run of the set-up for
  // the derived fixture BelegGruppenE2e does not double the rows.
  static inline std::vector<TBeleg> FStatusBelege;
};

TEST_F(BelegStatusE2e, ChipsFilternWieDasSqlDesServersUndBleibenGespeichert)
{
  // Collects the message boxes shown during the case; the check at the end that the list is empty
  // proves that no step raised one.
  TBoxen boxen;
  const QString heute = QDate::currentDate().toString(Qt::ISODate);
  auto f = Frame(kBelege);
  ASSERT_TRUE(f->VomServer());
  EXPECT_EQ(f->StatusFilter(), QStringLiteral("alle"));
  EXPECT_EQ(f->Suche()->StatusFilter(), QStringLiteral("alle"));
  EXPECT_TRUE(f->Suche()->StatusFilterEintraege().startsWith(QStringLiteral("alle=")));

  struct TChip {
    const char *Key;
    QString Wo;
    QVariantList Werte;
  };
  // The chips follow the raw columns and not BelegStatus: s06 with " JA " is no exact 'ja' and
  // counts as open here, and s08 falls under "faellig" although its status is "uebergeben". The
  // dates are compared as text, so "01.01.2020" of s10 lies before any current ISO date. "faellig"
  // must stay last, since the checks after the loop use its rows and chips[3].
  const TChip chips[] = {
      {"alle", QStringLiteral("1"), {}},
      {"offen", QStringLiteral("closed IS NULL OR closed <> 'ja'"), {}},
      {"erledigt", QStringLiteral("closed = 'ja'"), {}},
      {"faellig", QStringLiteral("(closed IS NULL OR closed <> 'ja') AND delivery_date < ?"), {heute}},
  };
  for (const TChip &c : chips) {
    // The chip bar's change, as a click on a chip gives it.
    f->Suche()->SetStatusFilter(QLatin1String(c.Key));
    f->Suche()->OnStatusFilterWechsel(f->Suche());
    EXPECT_EQ(f->StatusFilter(), QLatin1String(c.Key));
    EXPECT_EQ(ERPEinstellung(QStringLiteral("liste.belege.status")), QLatin1String(c.Key));
    AllesLaden(*f);
    EXPECT_EQ(Menge(f->Ids()), SqlIds(c.Wo, c.Werte)) << c.Key;
    // Equal sizes show that no document came twice when the pages were joined, which the
    // comparison of sets cannot see.
    EXPECT_EQ(f->Ids().size(), Menge(f->Ids()).size()) << c.Key;
  }
  EXPECT_FALSE(Menge(f->Ids()).contains(QStringLiteral("s02"))) << "due today is not overdue";
  EXPECT_TRUE(Menge(f->Ids()).contains(QStringLiteral("s01")));

  // An unknown value changes nothing; the call from outside takes any case.
  f->StatusFilterSetzen(QStringLiteral("bald"));
  // Still the chip that the last pass of the loop has set.
  EXPECT_EQ(f->StatusFilter(), QStringLiteral("faellig"));
  f->StatusFilterSetzen(QStringLiteral("Offen"));
  EXPECT_EQ(f->StatusFilter(), QStringLiteral("offen"));
  EXPECT_EQ(f->Suche()->StatusFilter(), QStringLiteral("offen"));
  f->StatusFilterSetzen(QStringLiteral("faellig"));

  // After a fresh sign-in the list starts with the stored chip.
  ERPEinstellungenUebertragen();
  f.reset();
  FinalizeUERPConnectionEinstellungen();
  // The settings were transferred beforehand and the local file is now gone, so the chip can come
  // back only through the new sign-in and the load after it. Deleting the file before the transfer
  // would lose what the case wants to find again.
  QFile::remove(ERPEinstellungsDatei());
  AlsAdminAnmelden();
  ERPEinstellungenLaden();
  f = Frame(kBelege);
  EXPECT_EQ(f->StatusFilter(), QStringLiteral("faellig"));
  EXPECT_EQ(f->Suche()->StatusFilter(), QStringLiteral("faellig"));
  AllesLaden(*f);
  EXPECT_EQ(Menge(f->Ids()), SqlIds(chips[3].Wo, chips[3].Werte));
  // Other modules have no chips.
  auto kunden = Frame(kKunden);
  EXPECT_TRUE(kunden->StatusZusatzFilter().isEmpty());
  kunden->StatusFilterSetzen(QStringLiteral("offen"));
  EXPECT_EQ(kunden->StatusFilter(), QStringLiteral("alle"));
  EXPECT_TRUE(boxen.Liste.empty()) << boxen.Texte().join(QLatin1Char('\n')).toStdString();
}

TEST_F(BelegStatusE2e, StatusFarbenLesenUndSperrStatus)
{
  TBoxen boxen;
  auto f = Frame(kBelege);
  AllesLaden(*f);
  // Document numbers are "R-" plus the id, so R-s11 sorts after R-g0149 and the status rows lead
  // only in descending order.
  f->Suche()->SetzeSortierung(QStringLiteral("document_number"), true);  // the status rows first
  f->Suche()->OnSortierungGeaendert(f->Suche());
  AllesLaden(*f);
  for (const TBeleg &b : FStatusBelege) {
    const int i = f->IndexVonId(QLatin1String(b.Id));
    ASSERT_GE(i, 0) << b.Id;
    const QStringList &zeile = f->Rows()[static_cast<size_t>(i)];
    EXPECT_EQ(f->BelegStatus(zeile), QLatin1String(b.Status)) << b.Id;
    // Only "faellig" is a status without a lock; "erledigt" and "uebergeben" come back unchanged,
    // and no status stays empty.
    EXPECT_EQ(f->BelegSperrStatus(zeile), QLatin1String(b.Status) == QLatin1String("faellig") ? QString() : QLatin1String(b.Status))
        << b.Id;
  }
  // Every row's colour through the grid: the theme's colour of its status, none without one.
  TKivERPGrid *grid = f->Suche()->grid;
  int gefaerbt = 0;
  for (int row = 0; row < grid->ZeilenAnzahl(); ++row) {
    // A grid row is not an index into Rows(); the search frame translates it, and the status has
    // to be read from the translated row.
    const int d = f->Suche()->DatenIndexVonZeile(row);
    ASSERT_GE(d, 0);
    const QString status = f->BelegStatus(f->Rows()[static_cast<size_t>(d)]);
    QRgb farbe = 0;
    const bool gegeben = grid->ERPZeilenFarbe(row, farbe);
    EXPECT_EQ(gegeben, !status.isEmpty()) << row;
    if (!status.isEmpty()) {
      EXPECT_EQ(farbe, ERPStatusFarbe(status)) << status.toStdString();
      ++gefaerbt;
    }
  }
  // Guards against a loop that checked next to nothing. Seven of the status rows carry a status,
  // so the limit is passed only if done documents of the grouping data were coloured too.
  EXPECT_GT(gefaerbt, 10);
  f->resize(1100, 420);
  QApplication::processEvents();
  BildSichern(f.get(), QStringLiteral("belegliste_status.png"));

  // Without the theme the rows keep the list's colours.
  ERPStatusFarbe = nullptr;
  auto ohne = Frame(kBelege);
  QRgb farbe = 0;
  for (int row = 0; row < ohne->Suche()->grid->ZeilenAnzahl(); ++row)
    EXPECT_FALSE(ohne->Suche()->grid->ERPZeilenFarbe(row, farbe));
  EXPECT_TRUE(boxen.Liste.empty()) << boxen.Texte().join(QLatin1Char('\n')).toStdString();
}

TEST_F(BelegStatusE2e, ErledigteBelegeNurLesendUndWiederOeffnen)
{
  TBoxen boxen;
  auto f = Frame(kBelege);
  AllesLaden(*f);
  const TERPModulDef def = Modul(kBelege);
  // Looked up by field name, because rows and current values are plain string lists addressed by
  // column position.
  const int closed = Spalte(def, QStringLiteral("closed"));

  // Overdue but open: editable and deletable.
  ASSERT_TRUE(f->OeffneDatensatz(QStringLiteral("s01")));
  EXPECT_FALSE(f->NurLesen());
  EXPECT_TRUE(f->KannLoeschen());
  // The open document holds its record lock; the read-only done document below holds none until it
  // is reopened.
  EXPECT_EQ(f->SperrId(), QStringLiteral("s01"));
  f->ZeigeListe();

  // Handed over: read-only, no way back.
  ASSERT_TRUE(f->OeffneDatensatz(QStringLiteral("s07")));
  EXPECT_TRUE(f->NurLesen());
  EXPECT_FALSE(f->KannLoeschen());
  EXPECT_TRUE(f->SperrLeisteText().contains(QStringLiteral("Buchhaltung"))) << f->SperrLeisteText().toStdString();
  EXPECT_FALSE(f->SperrLeisteText().contains(QStringLiteral("[")));
  f->ZeigeListe();

  // Done: read-only with the reopen button; reopening saves closed = "nein" and an empty date,
  // then the mask takes the record's lock as for any open document.
  ASSERT_TRUE(f->OeffneDatensatz(QStringLiteral("s05")));
  EXPECT_TRUE(f->NurLesen());
  EXPECT_FALSE(f->KannLoeschen());
  EXPECT_TRUE(f->SperrId().isEmpty());
  EXPECT_TRUE(f->SperrLeisteText().contains(QStringLiteral("erledigt"))) << f->SperrLeisteText().toStdString();
  // Triggers the action of the button in the lock bar directly, without a click.
  f->SperrKnopfJetzt();
  // COALESCE is needed because joining with NULL gives NULL in SQL; this way a cleared date passes
  // both as NULL and as an empty text.
  EXPECT_EQ(DbWert(QStringLiteral("SELECT closed || '|' || COALESCE(closeddate, '') FROM belege WHERE id = 's05'")), QStringLiteral("nein|"));
  // One step from 1 to 2 shows that reopening was a single save.
  EXPECT_EQ(DbWert(QStringLiteral("SELECT row_version FROM belege WHERE id = 's05'")), QStringLiteral("2"));
  EXPECT_FALSE(f->NurLesen());
  EXPECT_EQ(f->SperrId(), QStringLiteral("s05"));
  EXPECT_EQ(f->CurrentValues().value(closed), QStringLiteral("nein"));
  EXPECT_EQ(f->Rows()[static_cast<size_t>(f->IndexVonId(QStringLiteral("s05")))].value(closed), QStringLiteral("nein"));
  // The list must take over the new version along with the values, or the next save from this
  // frame would send the outdated version 1.
  EXPECT_EQ(f->RowVersions()[f->IndexVonId(QStringLiteral("s05"))], 2);
  f->ZeigeListe();
  EXPECT_TRUE(boxen.Liste.empty()) << boxen.Texte().join(QLatin1Char('\n')).toStdString();

  // Someone else changed a done document meanwhile: the message, the row reloaded, still done.
  ASSERT_TRUE(f->OeffneDatensatz(QStringLiteral("g0000")));
  ASSERT_TRUE(f->NurLesen());
  {
    // The second session saves with version 1 and raises the row to 2 while the frame still holds
    // 1, so the reopening that follows has to run into the version conflict.
    auto zweiter = Sitzung(FServer->AdminLogin());
    json w;
    w["your_reference"] = "geändert";
    ASSERT_TRUE(zweiter->Rufen(QStringLiteral("DataService"), QStringLiteral("Speichern"),
                               {{QStringLiteral("AModul"), kBelege},
                                {QStringLiteral("AId"), QStringLiteral("g0000")},
                                {QStringLiteral("ARowVersion"), 1},
                                {QStringLiteral("AWerte"), QString::fromStdString(w.dump())}})
                    .ReadBoolean(QStringLiteral("Result")));
  }
  f->SperrKnopfJetzt();
  // An ASSERT, because the next lines read the first entry and must not run on an empty list.
  ASSERT_EQ(boxen.Liste.size(), 1u) << boxen.Texte().join(QLatin1Char('\n')).toStdString();
  EXPECT_EQ(boxen.Liste[0].Titel, QStringLiteral("Hinweis"));
  EXPECT_EQ(boxen.Liste[0].Text, QStringLiteral("Der Datensatz wurde zwischenzeitlich geändert. Die Zeile wird neu geladen."));
  EXPECT_EQ(DbWert(QStringLiteral("SELECT closed FROM belege WHERE id = 'g0000'")), QStringLiteral("ja"));
  EXPECT_EQ(f->CurrentValues().value(Spalte(def, QStringLiteral("your_reference"))), QStringLiteral("geändert"));
  EXPECT_EQ(f->RowVersions()[f->IndexVonId(QStringLiteral("g0000"))], 2);
  EXPECT_TRUE(f->NurLesen());
  EXPECT_TRUE(f->SperrId().isEmpty());
}

// ---------------------------------------------------------------------------------------------
// Grouping on the server

class BelegGruppenE2e : public BelegStatusE2e {};

// Key of a group for comparing the tree with SQL. Leer keeps the group without a value apart from
// any text, and it sorts after all groups with a value. The map needs the order, and comparing two
// maps needs the equality.
struct TGruppenSchluessel {
  bool Leer;
  QString Wert;
  bool operator<(const TGruppenSchluessel &A) const { return Leer != A.Leer ? Leer < A.Leer : Wert < A.Wert; }
  bool operator==(const TGruppenSchluessel &A) const { return Leer == A.Leer && Wert == A.Wert; }
};

// Group values and counts of a GROUP BY on the server's file.
std::map<TGruppenSchluessel, int> SqlGruppen(const QString &AServerDatei, const QString &AMandant, const QString &AAusdruck,
                                             const QString &AWo, const QVariantList &AWerte)
{
  kivServer::TDatenbank db(AServerDatei);
  QVariantList w{AMandant};
  w += AWerte;
  // NULLIF turns an empty text into NULL, so both fall into one group, as in the tree. Expression
  // and condition are pasted in as SQL text by a single arg call; only the tenant and AWerte are
  // bound, in this order.
  auto q = db.Abfrage(QStringLiteral("SELECT NULLIF(%1, '') AS g, count(*) FROM belege WHERE tenant_id = ? AND is_deleted = 0"
                                     " AND is_draft = 0 AND (%2) GROUP BY g")
                          .arg(AAusdruck, AWo),
                      w);
  std::map<TGruppenSchluessel, int> r;
  while (q->Next())
    r[{q->IsNull(0), q->IsNull(0) ? QString() : q->Text(0)}] = q->Int(1);
  return r;
}

// Brings the direct children of a node into the same form as SqlGruppen, so that one comparison
// covers values and counts; the order of the nodes is not checked by it.
std::map<TGruppenSchluessel, int> KnotenGruppen(const TKivERPGruppenKnoten *AKnoten)
{
  std::map<TGruppenSchluessel, int> r;
  for (const auto &k : AKnoten->Kinder())
    r[{k->Leer, k->Wert}] = k->Anzahl;
  return r;
}

TEST_F(BelegGruppenE2e, KundeUndMonatGruppenweiseSeitenZu50OhneVerlust)
{
  TBoxen boxen;
  // The tenant's number format for the gross amount makes it a summed column of the list.
  SetFeldVorgabe(kBelege, QStringLiteral("gross"), QStringLiteral("float"), 2, QString());
  auto f = Frame(kBelege);
  TFrameERPSearch *s = f->Suche();
  // Two levels: the customer, then the document date cut to its month, which the SQL below
  // rebuilds as the first seven characters, such as 2026-03.
  const QStringList ebenen{QStringLiteral("address_number"), QStringLiteral("document_date@monat")};
  s->SetzeGruppierung(ebenen);
  s->OnGruppierungGeaendert(s);
  ASSERT_TRUE(f->ServerGruppiert());
  EXPECT_EQ(ERPEinstellung(QStringLiteral("liste.belege.gruppen")), ebenen.join(QLatin1Char('|')));
  EXPECT_TRUE(f->Rows().empty()) << "a grouped list loads no rows before a group opens";

  const QString datei = FServer->DatenbankPfad();
  TKivERPGruppenKnoten *wurzel = s->Baum()->Wurzel();
  EXPECT_TRUE(wurzel->Fehler.isEmpty()) << wurzel->Fehler.toStdString();
  // By the set-up this gives K1 130, K2 8, K3 7, K9 11 and 5 without a customer, 161 documents
  // together.
  const auto kunden = SqlGruppen(datei, FMandant, QStringLiteral("address_number"), QStringLiteral("1"), {});
  EXPECT_EQ(KnotenGruppen(wurzel), kunden);
  ASSERT_TRUE(kunden.count({true, QString()})) << "null and empty customers form one group";
  EXPECT_EQ(kunden.at({true, QString()}), 5);

  // Sums pair with the summed columns and equal the server's sums.
  const QStringList summen = s->SummenSpalten();
  ASSERT_TRUE(summen.contains(QStringLiteral("gross"))) << summen.join(QLatin1Char(',')).toStdString();
  for (const auto &k : wurzel->Kinder()) {
    EXPECT_EQ(k->SummenFelder, summen);
    const QString wo = k->Leer ? QStringLiteral("address_number IS NULL OR address_number = ''") : QStringLiteral("address_number = ?");
    const QVariantList werte = k->Leer ? QVariantList{} : QVariantList{k->Wert};
    kivServer::TDatenbank db(datei);
    QVariantList w{FMandant};
    w += werte;
    // The amounts are stored as text, so they are cast before adding. The final cast to INTEGER
    // drops nothing here because all of them are whole, and it gives "1100" for K9 (11 times 100)
    // instead of a text with decimals.
    const QString brutto =
        db.Wert(QStringLiteral("SELECT CAST(sum(CAST(gross AS REAL)) AS INTEGER) FROM belege WHERE tenant_id = ? AND is_deleted = 0 AND (%1)").arg(wo), w)
            .value_or(QString());
    // Sums have no names of their own: the value belongs to the summed column at the same
    // position.
    EXPECT_EQ(k->SummenWerte.value(static_cast<int>(summen.indexOf(QStringLiteral("gross")))), brutto) << k->Wert.toStdString();
  }

  // Open every customer and every month through the grid; the lowest groups page by 50.
  TKivERPGrid *grid = s->grid;
  // Looked up anew for every click, because each opened group and each loaded page moves the rows
  // below it.
  auto zeileVon = [&](const TKivERPGruppenKnoten *AKnoten) { return s->Baum()->ZeileVonKnoten(AKnoten); };
  // Finds the row that loads the next page of exactly this group; -1 means that the tree shows
  // none for it.
  auto platzhalterVon = [&](const TKivERPGruppenKnoten *AKnoten) {
    for (int i = 0; i < s->Baum()->Anzahl(); ++i) {
      const TKivERPGruppenZeile z = s->Baum()->Zeile(i);
      if (z.Art == TKivERPGruppenZeilenArt::gzPlatzhalter && z.Knoten == AKnoten)
        return i;
    }
    return -1;
  };
  QSet<QString> gesehen;
  int zeilen = 0;
  // Weak pointers, so that the test itself does not keep the sources alive and the check after the
  // reload can see whether they were freed.
  std::vector<std::weak_ptr<IKivERPGruppenDaten>> quellen;
  bool grosseGruppe = false;
  for (size_t a = 0; a < wurzel->Kinder().size(); ++a) {
    TKivERPGruppenKnoten *kunde = wurzel->Kinder()[a].get();
    ASSERT_TRUE(grid->ERPGruppeAusloesen(zeileVon(kunde)));
    ASSERT_TRUE(kunde->Offen);
    // The condition for the empty group has no placeholder, so its value list must be empty too;
    // the other groups bind exactly one value.
    const QString wo = kunde->Leer ? QStringLiteral("address_number IS NULL OR address_number = ''") : QStringLiteral("address_number = ?");
    const QVariantList werte = kunde->Leer ? QVariantList{} : QVariantList{kunde->Wert};
    EXPECT_EQ(KnotenGruppen(kunde), SqlGruppen(datei, FMandant, QStringLiteral("substr(document_date, 1, 7)"), wo, werte))
        << kunde->Wert.toStdString();
    for (size_t b = 0; b < kunde->Kinder().size(); ++b) {
      TKivERPGruppenKnoten *monat = kunde->Kinder()[b].get();
      if (!monat->Leer)
        EXPECT_TRUE(QDate::fromString(monat->Wert + QStringLiteral("-01"), Qt::ISODate).isValid())
            << "the server grouped by month: " << monat->Wert.toStdString();
      ASSERT_TRUE(s->IstUntersteEbene(monat));
      ASSERT_TRUE(grid->ERPGruppeAusloesen(zeileVon(monat)));
      // Notes the row count after opening and after each further page: K1 in March gives 50, 100,
      // 120, while its April group is complete at 10 with the first page.
      std::vector<size_t> seiten{monat->Zeilen().size()};
      for (int runde = 0; runde < 10 && !monat->Vollstaendig; ++runde) {
        const int p = platzhalterVon(monat);
        ASSERT_GE(p, 0);
        ASSERT_TRUE(grid->ERPGruppeAusloesen(p));
        seiten.push_back(monat->Zeilen().size());
      }
      ASSERT_TRUE(monat->Vollstaendig);
      ASSERT_NE(monat->Daten, nullptr) << "the group holds its own source";
      quellen.push_back(monat->Daten);
      EXPECT_EQ(static_cast<int>(monat->Zeilen().size()), monat->Anzahl) << kunde->Wert.toStdString() << "/" << monat->Wert.toStdString();
      for (size_t i = 0; i < seiten.size(); ++i)
        EXPECT_EQ(seiten[i], std::min<size_t>(50 * (i + 1), static_cast<size_t>(monat->Anzahl)));
      if (monat->Anzahl == 120) {
        // Remembered so that the page check cannot drop out unnoticed if no group of 120 turns up.
        grosseGruppe = true;
        EXPECT_EQ(seiten, (std::vector<size_t>{50, 100, 120}));
      }
      // The group's rows are the rows of both filters on the server.
      const int kSpalte = Spalte(f->ModulDef(), QStringLiteral("address_number"));
      const int dSpalte = Spalte(f->ModulDef(), QStringLiteral("document_date"));
      QSet<QString> ids;
      // A group holds indices into the frame's common Rows(), and Ids() runs parallel to it, so
      // the same index serves for both.
      for (int32_t d : monat->Zeilen()) {
        ASSERT_LT(static_cast<size_t>(d), f->Rows().size());
        const QStringList &zeile = f->Rows()[static_cast<size_t>(d)];
        EXPECT_EQ(zeile.value(kSpalte).isEmpty(), kunde->Leer);
        if (!kunde->Leer)
          EXPECT_EQ(zeile.value(kSpalte), kunde->Wert);
        EXPECT_EQ(zeile.value(dSpalte).left(7), monat->Leer ? QString() : monat->Wert);
        ids.insert(f->Ids()[d]);
        // gesehen spans all groups, so this also catches a document that appears under two
        // customers or months.
        EXPECT_FALSE(gesehen.contains(f->Ids()[d])) << "repeated: " << f->Ids()[d].toStdString();
        gesehen.insert(f->Ids()[d]);
      }
      const QString woMonat = monat->Leer ? QStringLiteral("document_date IS NULL OR document_date = ''")
                                          : QStringLiteral("substr(document_date, 1, 7) = '%1'").arg(monat->Wert);
      EXPECT_EQ(ids, SqlIds(QStringLiteral("(%1) AND (%2)").arg(wo, woMonat), werte));
      zeilen += static_cast<int>(monat->Zeilen().size());
    }
  }
  EXPECT_TRUE(grosseGruppe);
  EXPECT_EQ(gesehen, SqlIds(QStringLiteral("1"))) << "no document lost";
  // Every loaded row belongs to exactly one opened group; a surplus in Rows() would mean rows
  // loaded outside the groups or twice.
  EXPECT_EQ(zeilen, static_cast<int>(f->Rows().size()));
  EXPECT_EQ(f->Ids().size(), static_cast<int>(f->Rows().size()));
  EXPECT_TRUE(boxen.Liste.empty()) << boxen.Texte().join(QLatin1Char('\n')).toStdString();
  f->resize(1100, 520);
  BildSichern(f.get(), QStringLiteral("belegliste_gruppiert.png"));

  // A reload frees every group's source with its node.
  f->ListeNeuLaden();
  for (const auto &q : quellen)
    EXPECT_TRUE(q.expired());

  // The chip filters the groups too.
  f->StatusFilterSetzen(QStringLiteral("erledigt"));
  // The exact comparison leaves out s06 with " JA ", so K9 counts 2 here (s05 and s07), and K1
  // counts 44 of its 130.
  EXPECT_EQ(KnotenGruppen(s->Baum()->Wurzel()),
            SqlGruppen(datei, FMandant, QStringLiteral("address_number"), QStringLiteral("closed = 'ja'"), {}));
  // The chip is stored as well; left on "erledigt", the new frame below would start filtered and
  // miss the full customer counts.
  f->StatusFilterSetzen(QStringLiteral("alle"));

  // A fresh frame takes the stored grouping.
  auto neu = Frame(kBelege);
  EXPECT_EQ(neu->Suche()->Gruppierung(), ebenen);
  EXPECT_EQ(KnotenGruppen(neu->Suche()->Baum()->Wurzel()), kunden);
  neu->Suche()->SetzeGruppierung({});
  neu->Suche()->OnGruppierungGeaendert(neu->Suche());
  EXPECT_TRUE(ERPEinstellung(QStringLiteral("liste.belege.gruppen")).isEmpty());
  EXPECT_FALSE(neu->ServerGruppiert());
}

} // namespace
