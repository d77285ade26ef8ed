// The list frame against a running kivERPServer, with an owner on the real paged data source the
// way the module workspace drives it: pages while scrolling, server search and sort through the
// frame's events, and date groups by day, month and year loaded group by group.
#include <QDeadlineTimer>
#include <gtest/gtest.h>

#include "kivAngemeldeteSuite.h"
#include "kivServerFixture.h"

#include "kivServer.Datenbank.h"
#include "kivServer.Sicherheit.h"

#include "connection/uERPConnection.h"
#include "connection/uERPDatenzugriff.h"
#include "controls/kivERP.Grid.h"
#include "controls/uERPSearchFrame.h"
#include "core/uERPModules.h"
#include "platform/rtl/SysUtils.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QSet>
#include <QThread>

#include <memory>

using kivTest::TKivServer;

namespace {

// Keeps the Qt event loop turning for at least AMs milliseconds, because timers and queued events
// are delivered just while events are processed. The short sleep keeps the loop from spinning at
// full load.
void Warten(int AMs)
{
  QElapsedTimer uhr;
  uhr.start();
  while (uhr.elapsed() < AMs) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(5);
  }
}

const QString kSuchlisteE2eArtikel = QStringLiteral("artikel");
// Written as the matchcode of the rows inserted below and set as filter on the data sources here,
// so that the counts do not depend on other articles in the database.
const QString kMarke = QStringLiteral("suchliste");
// A multiple of 100, so the rows with i % 100 == 7 number exactly 2400 / 100 = 24. At 50 rows a
// page the whole list takes 48 pages.
constexpr int kZeilen = 2400;

// Per-group state of a lowest-level group: its own data source, paged like the list.
struct TGruppenQuelle : IKivERPGruppenDaten {
  // Carries the read position from one GruppeLaden call to the next, so that a further call on the
  // same node fetches the following page.
  std::shared_ptr<IERPDatenquelle> Quelle;
};

// The owner: what the module workspace does with the frame, on TERPTabelle.
class TTabellenOwner {
public:
  // The lambdas capture this, so the owner has to be alive whenever the frame fires one of these
  // events. The frame itself is not owned.
  explicit TTabellenOwner(TFrameERPSearch *AFrame) : F(AFrame), Q(ERPDatenquelle(kSuchlisteE2eArtikel))
  {
    Q->SetzeFilter(QStringLiteral("matchcode"), kMarke);
    // A request that comes after the last page is ignored, otherwise Ids and the frame's rows
    // could grow past the total.
    F->OnNachladen = [this](QObject *) {
      if (!Q->AlleGeladen())
        Anhaengen(Q->NaechsteSeite());
    };
    F->OnSucheGeaendert = [this](QObject *) { Laden(); };
    F->OnSortierungGeaendert = [this](QObject *) { Laden(); };
    F->OnGruppeLaden = [this](QObject *, TKivERPGruppenKnoten *AKnoten) { GruppeLaden(AKnoten); };
    // GruppenNeuLaden leads back into GruppeLaden through OnGruppeLaden.
    F->OnGruppierungGeaendert = [this](QObject *) { F->GruppenNeuLaden(); };
  }
  // Starts the list over with the frame's current search text, column selection and sorting. The
  // frame's rows are replaced here, while Anhaengen adds to them.
  void Laden()
  {
    ++Ladungen;
    Q->SetzeSuche(F->Suchtext(), F->SpaltenAuswahl());
    Q->SetzeSortierung(F->SortKey(), F->SortAbsteigend());
    // The reset follows the new search and sorting, so that the next page is the first one of the
    // new result. Ids restarts with it to stay parallel to the rows in the frame.
    Q->Zuruecksetzen();
    Ids.clear();
    const TERPDatensaetze seite = Q->NaechsteSeite();
    std::vector<QStringList> zeilen;
    for (const TERPDatensatz &d : seite) {
      Ids << d.Id;
      zeilen.push_back(d.Zellen);
    }
    F->SetRows(zeilen);
    // The total is the server's count of all matches, not the number of rows loaded so far.
    F->SetzeGesamt(Q->Anzahl());
  }
  void Anhaengen(const TERPDatensaetze &ASeite)
  {
    std::vector<QStringList> zeilen;
    for (const TERPDatensatz &d : ASeite) {
      Ids << d.Id;
      zeilen.push_back(d.Zellen);
    }
    F->AppendRows(zeilen);
  }
  // The list filters of a node's path: each level's value with its interval; the empty group by "leer".
  QVector<TERPListenFilter> PfadFilter(const TKivERPGruppenKnoten *AKnoten) const
  {
    QVector<TERPListenFilter> filter;
    // Walks from the node up to the root and prepends, so the outermost level comes first. The
    // root has no parent and adds no filter, hence an empty list for the top level.
    for (const TKivERPGruppenKnoten *k = AKnoten; k && k->Eltern(); k = k->Eltern()) {
      const QString feld = F->GruppenFeld(k->Ebene());
      const QString intervall = F->GruppenIntervall(k->Ebene());
      if (k->Leer)
        filter.prepend(ERPListenFilter(feld, QString(), QStringLiteral("leer")));
      else
        filter.prepend(ERPListenFilter(feld, k->Wert, intervall.isEmpty() ? QStringLiteral("gleich") : intervall));
    }
    return filter;
  }
  // Serves two kinds of node: above the lowest level it creates the child groups, at the lowest
  // level it appends one page of rows.
  void GruppeLaden(TKivERPGruppenKnoten *AKnoten)
  {
    const QVector<TERPListenFilter> filter = PfadFilter(AKnoten);
    if (!F->IstUntersteEbene(AKnoten)) {
      const int n = AKnoten->Ebene() + 1;
      const QString intervall = F->GruppenIntervall(n);
      // The server wants field and interval joined by a colon: the frame's level free_date1@monat
      // becomes free_date1:monat, a level without interval is just the field name.
      const QString gruppe = F->GruppenFeld(n) + (intervall.isEmpty() ? QString() : QLatin1Char(':') + intervall);
      Gruppen << gruppe;
      const TERPGruppenErgebnis r = Q->Gruppen(filter, gruppe, F->SummenSpalten(), F->GruppenAbsteigend(n), 2000);
      F->SetzeGruppenTyp(F->GruppenFeld(n), r.Typ);
      // Only a cut-off at the top level is reported to the frame.
      if (!AKnoten->Eltern() && r.Mehr)
        F->SetzeGruppenGekappt(true);
      for (const TERPGruppe &g : r.Gruppen)
        F->GruppeAnlegen(AKnoten, g.Wert, g.Leer, g.Anzahl, r.Summen, g.Summen);
      return;
    }
    // The cast gives null on the first visit of a node. The source is then created with the path
    // filter and stored on the node; later visits continue with it.
    auto daten = std::dynamic_pointer_cast<TGruppenQuelle>(AKnoten->Daten);
    if (!daten) {
      daten = std::make_shared<TGruppenQuelle>();
      daten->Quelle = ERPDatenquelle(kSuchlisteE2eArtikel);
      daten->Quelle->SetzeFilter(QStringLiteral("matchcode"), kMarke);
      daten->Quelle->SetzeZusatzFilter(filter);
      AKnoten->Daten = daten;
    }
    std::vector<QStringList> zeilen;
    for (const TERPDatensatz &d : daten->Quelle->NaechsteSeite())
      zeilen.push_back(d.Zellen);
    // AlleGeladen is read after the page was fetched, so the flag already covers this page, and an
    // empty page still tells the frame that the group is complete.
    F->GruppenZeilenAnhaengen(AKnoten, zeilen, daten->Quelle->AlleGeladen());
  }
  // The rows a group filter returns, counted by the server.
  int Zaehlen(const QVector<TERPListenFilter> &AFilter)
  {
    // A fresh source, so counting does not disturb the filters or the read position of the list.
    auto q = ERPDatenquelle(kSuchlisteE2eArtikel);
    q->SetzeFilter(QStringLiteral("matchcode"), kMarke);
    q->SetzeZusatzFilter(AFilter);
    return q->Anzahl();
  }

  TFrameERPSearch *F;
  std::shared_ptr<IERPDatenquelle> Q;
  QStringList Ids;
  QStringList Gruppen;
  // Counts the full reloads, which lets the tests tell one server request from two.
  int Ladungen = 0;
};

class SuchlisteE2e : public kivTest::TAngemeldeteSuite {
protected:
  static void SetUpTestSuite()
  {
    Anmelden();
    // Nothing can be inserted without a server; the assertion in SetUp then fails each test with
    // the server's error text.
    if (!FServer->Laeuft())
      return;
    // A few thousand rows: dates over two years and some without, names with a searchable word.
    kivServer::TDatenbank db(FServer->DatenbankPfad());
    const QString mandant = db.Wert(QStringLiteral("SELECT id FROM mandant LIMIT 1")).value_or(QString());
    kivServer::InTransaktion(db, [&] {
      for (int i = 0; i < kZeilen; ++i) {
        QVariant datum;
        // Each thirteenth row keeps an unset date, 185 rows in all, which later form the empty
        // group.
        if (i % 13 != 0) {
          // 37 and 700 share no factor, so 700 consecutive values of i reach each day offset from
          // 0 to 699 once, from 1 January 2023 to 30 November 2024.
          const TDateTime t = EncodeDate(2023, 1, 1) + (i * 37) % 700;
          datum = FormatDateTime(QStringLiteral("yyyy-mm-dd"), t);
        }
        db.Exec(QStringLiteral("INSERT INTO artikel (id, tenant_id, matchcode, article_number, description, free_date1, "
                               "sales_price) VALUES (?, ?, ?, ?, ?, ?, ?)"),
                {kivServer::NeueId(), mandant, kMarke, QStringLiteral("S%1").arg(i, 5, 10, QLatin1Char('0')),
                 i % 100 == 7 ? QStringLiteral("Sonderposten %1").arg(i) : QStringLiteral("Ware %1").arg(i), datum,
                 QStringLiteral("%1.50").arg(i % 10)});
      }
    });
  }
  void SetUp() override
  {
    ASSERT_TRUE(FServer->Laeuft()) << FServer->Fehler().toStdString();
    // The expected texts such as 2.400, 01.03.2024 and März 2024 depend on German formatting.
    SetFormatSettings(GermanFormatSettings());
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    TERPModulDef def;
    ASSERT_TRUE(ERPModulSuchen(kSuchlisteE2eArtikel, def));
    F = std::make_unique<TFrameERPSearch>();
    F->SetModulId(kSuchlisteE2eArtikel);
    F->SetColumns(def.Columns);
    F->resize(900, 600);
    F->show();
    O = std::make_unique<TTabellenOwner>(F.get());
  }
  // Gives the index within all columns, as needed for Row(d), or -1 for an unknown key.
  int Spalte(const QString &AKey) const
  {
    for (int i = 0; i < F->Columns().size(); ++i)
      if (F->Columns()[i].Key == AKey)
        return i;
    return -1;
  }

  std::unique_ptr<TFrameERPSearch> F;
  std::unique_ptr<TTabellenOwner> O;
};

}  // namespace

TEST_F(SuchlisteE2e, ScrollenLaedtJedeSeiteGenauEinmal)
{
  O->Laden();
  EXPECT_EQ(F->RowCount(), 50);
  EXPECT_EQ(F->Gesamt(), kZeilen);
  // 47 further pages are needed; the bound of 200 rounds turns stalled paging into a failed
  // expectation instead of an endless loop.
  for (int runde = 0; runde < 200 && F->RowCount() < kZeilen; ++runde) {
    F->grid->scrollToBottom();
    QCoreApplication::processEvents();
  }
  EXPECT_EQ(F->RowCount(), kZeilen);
  EXPECT_EQ(O->Ids.size(), kZeilen);
  // The set drops duplicates, so an equal size proves that no page was delivered twice.
  EXPECT_EQ(QSet<QString>(O->Ids.begin(), O->Ids.end()).size(), kZeilen) << "no id repeated";
  const int nummer = Spalte(QStringLiteral("article_number"));
  QSet<QString> nummern;
  for (int d = 0; d < F->RowCount(); ++d)
    nummern.insert(F->Row(d).value(nummer));
  EXPECT_EQ(nummern.size(), kZeilen) << "no row missing";
  EXPECT_EQ(F->lblFuss->text(), QStringLiteral("2.400 von 2.400 Datensätzen geladen"));
}

TEST_F(SuchlisteE2e, ServersucheUndSortierungUeberDieEreignisse)
{
  O->Laden();
  F->edSearch->setText(QStringLiteral("sonderposten"));
  // Typing alone must not reload yet.
  EXPECT_EQ(O->Ladungen, 1);
  // The search goes to the server after the typing pause; a loaded machine may take longer.
  for (QDeadlineTimer frist(15000); O->Ladungen < 2 && !frist.hasExpired();)
    Warten(20);
  // Leaves time for a surplus second request to show up before the count is checked.
  Warten(100);
  EXPECT_EQ(O->Ladungen, 2);
  EXPECT_EQ(F->Gesamt(), kZeilen / 100);
  EXPECT_EQ(F->RowCount(), kZeilen / 100);
  const int name = Spalte(QStringLiteral("description"));
  for (int d = 0; d < F->RowCount(); ++d)
    EXPECT_TRUE(F->Row(d).value(name).startsWith(QStringLiteral("Sonderposten"))) << F->Row(d).value(name).toStdString();

  // Header click on the article number: the server sorts, twice for descending.
  const QStringList auswahl = F->SpaltenAuswahl();
  // A position within the selected columns, not the index that Spalte returns.
  const int position = auswahl.indexOf(QStringLiteral("article_number"));
  ASSERT_GE(position, 0);
  F->grid->OnKopfKlick(F->grid, position);
  F->grid->OnKopfKlick(F->grid, position);
  EXPECT_EQ(O->Ladungen, 4);
  EXPECT_TRUE(F->SortAbsteigend());
  const int nummer = Spalte(QStringLiteral("article_number"));
  // The search is still active, so the 24 hits run from number 2307 down to 7 and fit on one page.
  EXPECT_EQ(F->Row(0).value(nummer), QStringLiteral("S02307"));
  EXPECT_EQ(F->Row(F->RowCount() - 1).value(nummer), QStringLiteral("S00007"));
}

TEST_F(SuchlisteE2e, DatumsgruppenNachTagMonatJahrZaehlenWieIhreFilter)
{
  O->Laden();
  F->SetzeGruppenTyp(QStringLiteral("free_date1"), QStringLiteral("datum"));
  struct Fall {
    QString Ebene, Intervall;
    int MindestGruppen;
  };
  // The data holds 700 days, 23 months and 2 years, each plus the empty group; the minimums are
  // loose lower bounds.
  for (const Fall &f : {Fall{QStringLiteral("free_date1"), QStringLiteral("tag"), 300},
                        Fall{QStringLiteral("free_date1@monat"), QStringLiteral("monat"), 20},
                        Fall{QStringLiteral("free_date1@jahr"), QStringLiteral("jahr"), 2}}) {
    SCOPED_TRACE(f.Ebene.toStdString());
    O->Gruppen.clear();
    F->SetzeGruppierung({f.Ebene});
    F->GruppenNeuLaden();
    EXPECT_EQ(O->Gruppen, QStringList{QStringLiteral("free_date1:") + f.Intervall}) << "the interval reaches the server";
    const auto &kinder = F->Baum()->Wurzel()->Kinder();
    ASSERT_GE(static_cast<int>(kinder.size()), f.MindestGruppen);
    int summe = 0;
    bool leer = false;
    QStringList texte;
    for (const auto &k : kinder) {
      summe += k->Anzahl;
      texte << k->Text;
      if (k->Leer) {
        leer = true;
        EXPECT_EQ(k->Text, QStringLiteral("(leer)"));
      }
      // Checks the group's count against a separate count with the filter built from the same
      // node.
      EXPECT_EQ(k->Anzahl, O->Zaehlen(O->PfadFilter(k.get()))) << k->Wert.toStdString();
    }
    EXPECT_TRUE(leer);
    EXPECT_EQ(summe, kZeilen);
    if (f.Intervall == QLatin1String("monat"))
      EXPECT_TRUE(texte.contains(QStringLiteral("März 2024"))) << texte.join(',').toStdString();
    if (f.Intervall == QLatin1String("jahr"))
      EXPECT_TRUE(texte.contains(QStringLiteral("2024")));
    // Row 125 falls on this day: 125 * 37 = 4625, and 4625 % 700 = 425 days after 1 January 2023.
    if (f.Intervall == QLatin1String("tag"))
      EXPECT_TRUE(texte.contains(QStringLiteral("01.03.2024"))) << texte.mid(0, 5).join(',').toStdString();
  }
  // The rows of a month group are the rows of that month, paged in.
  F->SetzeGruppierung({QStringLiteral("free_date1@monat")});
  F->GruppenNeuLaden();
  TKivERPGruppenKnoten *gruppe = nullptr;
  QStringList monate;
  for (const auto &k : F->Baum()->Wurzel()->Kinder()) {
    monate << k->Text;
    if (k->Text == QStringLiteral("März 2024"))
      gruppe = k.get();
  }
  ASSERT_NE(gruppe, nullptr) << monate.join(',').toStdString();
  F->grid->OnERPGruppeUmschalten(F->grid, gruppe);
  // March 2024 has 99 rows, so opening the group is not enough and a second page must come in by
  // scrolling.
  for (int i = 0; i < 50 && !gruppe->Vollstaendig; ++i) {
    F->grid->scrollToBottom();
    QCoreApplication::processEvents();
  }
  EXPECT_TRUE(gruppe->Vollstaendig);
  EXPECT_EQ(static_cast<int>(gruppe->Zeilen().size()), gruppe->Anzahl);
  const int datum = Spalte(QStringLiteral("free_date1"));
  // Zeilen holds row indexes into the frame, and the cells keep the ISO date while the group text
  // is formatted.
  for (int d : gruppe->Zeilen())
    EXPECT_TRUE(F->Row(d).value(datum).startsWith(QStringLiteral("2024-03"))) << F->Row(d).value(datum).toStdString();
}
