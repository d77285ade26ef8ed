// The module frame's set-up and list against a running kivERPServer: the first page and paging
// to the end compared with the server's SQLite file, the demo rows offline and for a user who may
// not see the module, the re-entry guard of the page load, fetching a record that is not loaded,
// and the two built-in tables.
#include <gtest/gtest.h>

#include "kivAngemeldeteSuite.h"
#include "kivServerFixture.h"

#include "kivServer.Datenbank.h"
#include "kivServer.Sicherheit.h"

#include "connection/uERPConnection.Anmeldung.h"
#include "connection/uERPConnection.h"
#include "connection/uERPSatzsperre.h"
#include "controls/kivERP.Grid.h"
#include "controls/uERPDetailLayout.h"
#include "controls/uERPDialog.h"
#include "controls/uERPSearchFrame.h"
#include "core/uERPModules.h"
#include "mask/uERPDetailFrame.h"
#include "platform/rtl/Exception.h"
#include "workspace/uERPModulFrame.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QSet>

#include <memory>

namespace {

const QString kKunden = QStringLiteral("kunden");
// At 50 rows a page this makes 40 pages, enough for paging to be tested well beyond the first
// reload.
constexpr int kKundenZeilen = 2000;

struct TBoxListe {
  QString Art, Titel, Text;
};

// Records every box instead of showing it.
class TBoxenAufzeichnung {
public:
  // The hook is one global function that points back to this object, and the destructor sets it to
  // null instead of restoring an earlier one. So only one recorder may be alive at a time, and it
  // must not be copied or moved while it records.
  TBoxenAufzeichnung()
  {
    ERPDialogProtokoll = [this](const QString &AArt, const QString &ATitel, const QString &AText) {
      Boxen.push_back({AArt, ATitel, AText});
    };
  }
  ~TBoxenAufzeichnung() { ERPDialogProtokoll = nullptr; }
  // The boxes as text, for failure messages.
  std::string Text() const
  {
    QString t;
    for (const TBoxListe &b : Boxen)
      t += QStringLiteral("[%1|%2|%3] ").arg(b.Art, b.Titel, b.Text);
    return t.toStdString();
  }
  std::vector<TBoxListe> Boxen;
};

// An unknown id is reported with EXPECT, since ASSERT cannot be used in a function that returns a
// value. The caller then goes on with an empty definition, and its later failures are only a
// consequence.
TERPModulDef Modul(const QString &AId)
{
  TERPModulDef def;
  EXPECT_TRUE(ERPModulSuchen(AId, def)) << AId.toStdString();
  return def;
}

// The picture is there to be looked at, nothing compares it. The check only covers that the widget
// could be drawn and the file written, and the folder is made first because saving would fail
// without it.
void BildSichern(QWidget *AWidget, const QString &AName)
{
  const QString ordner = QString::fromUtf8(KIV_WORKSPACE_ARTEFACTS_DIR);
  QDir().mkpath(ordner);
  const QImage bild = AWidget->grab().toImage();
  EXPECT_FALSE(bild.isNull());
  EXPECT_TRUE(bild.save(ordner + QLatin1Char('/') + AName)) << AName.toStdString();
}

// The kunden rows of the server's file: id -> (row_version, customer_number, name, city).
struct TDbZeile {
  int64_t Version = 0;
  QString Nummer, Name, Ort;
};

// Reads the file with a connection of its own, past the client and the server's interface, so the
// list is compared with something it had no part in. Keyed by id, the result does not depend on
// any order.
QHash<QString, TDbZeile> KundenAusDatei(const QString &APfad)
{
  kivServer::TDatenbank db(APfad);
  QHash<QString, TDbZeile> zeilen;
  auto q = db.Abfrage(QStringLiteral("SELECT id, row_version, customer_number, name, city FROM kunden "
                                     "WHERE is_deleted = 0"));
  while (q->Next())
    zeilen.insert(q->Text(0), {q->Int(1), q->Text(2), q->Text(3), q->Text(4)});
  return zeilen;
}

// Returns -1 for a missing column. QStringList::value(-1) then gives an empty text instead of
// crashing, so a renamed column shows up as a difference in the comparisons.
int SpalteListe(const TERPModulDef &ADef, const QString &AKey)
{
  for (int i = 0; i < ADef.Columns.size(); ++i)
    if (ADef.Columns[i].Key == AKey)
      return i;
  return -1;
}

// A module frame whose data source is handed in (only for what the server cannot produce).
class TFrameMitQuelle : public TFrameERPModul {
public:
  // Has to be set before Init(), because the frame asks for its source while it is being set up.
  // Left empty, the frame gets its usual source.
  std::shared_ptr<IERPDatenquelle> Ersatz;

protected:
  std::shared_ptr<IERPDatenquelle> QuelleErzeugen(const QString &AModul) override
  {
    return Ersatz ? Ersatz : TFrameERPModul::QuelleErzeugen(AModul);
  }
};

// The real source of the module, with a hook on each page request.
class TQuelleMitHaken : public IERPDatenquelle {
public:
  // Every call goes straight on to the real source, so the frame works with real server data; only
  // the page request does something more. The test keeps a pointer of its own and can read the
  // counter while the frame uses the source.
  explicit TQuelleMitHaken(std::shared_ptr<IERPDatenquelle> AEcht) : Echt(std::move(AEcht)) {}
  std::shared_ptr<IERPDatenquelle> Echt;
  // Gets the number of the request, starting at 1, and runs before the real source is asked. The
  // hook may throw or call back into the frame.
  std::function<void(int ASeite)> VorSeite;
  // Counts requests over the whole life of the object. Zuruecksetzen() does not set it back, so
  // after a reset the number is no longer the page within the list.
  int Seiten = 0;

  void SetzeFilter(const QString &AFeld, const QString &AWert) override { Echt->SetzeFilter(AFeld, AWert); }
  void SetzeSuche(const QString &ASuche, const QStringList &ASpalten) override { Echt->SetzeSuche(ASuche, ASpalten); }
  void SetzeSortierung(const QString &AFeld, bool AAbsteigend) override { Echt->SetzeSortierung(AFeld, AAbsteigend); }
  int32_t Anzahl() override { return Echt->Anzahl(); }
  void Zuruecksetzen() override { Echt->Zuruecksetzen(); }
  TERPDatensaetze NaechsteSeite() override
  {
    // Counting comes first so that a request that fails in the hook is counted too. When the hook
    // throws, the real source is never reached and keeps its position.
    ++Seiten;
    if (VorSeite)
      VorSeite(Seiten);
    return Echt->NaechsteSeite();
  }
  bool AlleGeladen() override { return Echt->AlleGeladen(); }
  bool Einzeln(const QString &AId, TERPDatensatz &ASatz) override { return Echt->Einzeln(AId, ASatz); }
  TERPDatensaetze Alle(int32_t AMax) override { return Echt->Alle(AMax); }
  TERPDatensaetze Detailzeilen(const QString &AFeld, const QString &AId) override { return Echt->Detailzeilen(AFeld, AId); }
  bool Anlegen(const QStringList &AZellen, QString &AId) override { return Echt->Anlegen(AZellen, AId); }
  bool AnlegenEntwurf(const QStringList &AZellen, QString &AId) override { return Echt->AnlegenEntwurf(AZellen, AId); }
  bool Speichern(const QString &AId, int32_t AVersion, const QStringList &AZellen) override
  {
    return Echt->Speichern(AId, AVersion, AZellen);
  }
  bool Loeschen(const QString &AId, int32_t AVersion) override { return Echt->Loeschen(AId, AVersion); }
  QStringList Spalten() override { return Echt->Spalten(); }
  QString Modul() override { return Echt->Modul(); }
  void SetzeZusatzFilter(const QVector<TERPListenFilter> &AFilter) override { Echt->SetzeZusatzFilter(AFilter); }
  bool KannGruppieren() override { return Echt->KannGruppieren(); }
  TERPGruppenErgebnis Gruppen(const QVector<TERPListenFilter> &AFilter, const QString &AGruppe, const QStringList &ASummen,
                              bool AAbsteigend, int32_t AMax) override
  {
    return Echt->Gruppen(AFilter, AGruppe, ASummen, AAbsteigend, AMax);
  }
};

// ---------------------------------------------------------------------------------------------
// Signed in as the administrator, with 2,000 customers.

class ModulListeE2e : public kivTest::TAngemeldeteSuite {
protected:
  static void SetUpTestSuite()
  {
    Anmelden();
    // An ASSERT in the sign-in step would not stop a caller, hence the plain check: without a
    // server there is no file to fill.
    if (!FServer->Laeuft())
      return;
    // The whole session as a signed-in user has it (signed-in flag, login name, rights).
    QString fehler;
    ASSERT_TRUE(ERPAnmelden(FServer->AdminLogin(), FServer->AdminPasswort(), fehler)) << fehler.toStdString();
    kivServer::TDatenbank db(FServer->DatenbankPfad());
    const QString mandant = db.Wert(QStringLiteral("SELECT id FROM mandant LIMIT 1")).value_or(QString());
    // One transaction for all rows, as SQLite would otherwise commit each of the 2,000 inserts
    // separately, which is far slower.
    kivServer::InTransaktion(db, [&] {
      // The values vary so that a row in the wrong place is noticed. Row 5 gets version 2, number
      // K00005 and city "Ort 5"; row 7 gets version 4 and no city, like every row whose index is
      // divisible by 7. The padding to five digits makes the order as text equal to the order by
      // number.
      for (int i = 0; i < kKundenZeilen; ++i)
        db.Exec(QStringLiteral("INSERT INTO kunden (id, tenant_id, row_version, customer_number, name, city) "
                               "VALUES (?, ?, ?, ?, ?, ?)"),
                {kivServer::NeueId(), mandant, 1 + i % 4, QStringLiteral("K%1").arg(i, 5, 10, QLatin1Char('0')),
                 QStringLiteral("Kunde %1").arg(i), i % 7 == 0 ? QString() : QStringLiteral("Ort %1").arg(i % 50)});
      // A deleted row does not belong in the list.
      db.Exec(QStringLiteral("INSERT INTO kunden (id, tenant_id, customer_number, is_deleted) VALUES ('geloescht', ?, "
                             "'X1', 1)"),
              {mandant});
    });
  }
  void TearDown() override
  {
    // Locks are released while the session still exists, then the lock unit's state is dropped, so
    // that no test starts with locks of the one before.
    ERPAlleEntsperren();
    FinalizeUERPSatzsperre();
  }
  // Counts the locks of all users in the server's table, so 0 means that nothing at all is locked,
  // not just nothing by this session.
  static int Sperren()
  {
    return DbWert(QStringLiteral("SELECT COUNT(*) FROM kiv_locks")).toInt();
  }
};

TEST_F(ModulListeE2e, ErsteSeiteUndBlaetternBisZumEndeGleichenDerDatei)
{
  TBoxenAufzeichnung boxen;
  const TERPModulDef def = Modul(kKunden);
  TFrameERPModul f;
  f.resize(1000, 640);
  f.Init(def);
  f.show();
  // Lets Qt deliver the pending layout and paint events, so that visibility and the picture below
  // reflect the finished window.
  QCoreApplication::processEvents();

  ASSERT_TRUE(f.VomServer()) << boxen.Text();
  EXPECT_EQ(f.Rows().size(), 50u);
  EXPECT_EQ(f.StatusText(), def.Caption + QStringLiteral("  |  Server (50 Datensätze geladen)"));
  EXPECT_TRUE(f.layStatus->isVisible()) << "a written status line is shown";
  // The total comes to 2,000 although only 50 rows are loaded: the list must show how many there
  // are, not how many it holds.
  EXPECT_EQ(f.Suche()->Gesamt(), kKundenZeilen);
  EXPECT_TRUE(f.Detail()->Bearbeitbar());
  EXPECT_FALSE(f.AlleGeladen());
  BildSichern(&f, QStringLiteral("modulliste-kunden.png"));

  // Scrolling to the end asks for every further page, each exactly once.
  for (int runde = 0; runde < 2000 && !f.AlleGeladen(); ++runde) {
    // After the first page 39 more are needed, (2000 - 50) / 50. The loop stops after 2,000 rounds
    // at the latest, so paging that stalls fails at the ASSERT below instead of hanging the test.
    f.Suche()->grid->scrollToBottom();
    QCoreApplication::processEvents();
  }
  ASSERT_TRUE(f.AlleGeladen());
  EXPECT_TRUE(boxen.Boxen.empty());

  const auto datei = KundenAusDatei(FServer->DatenbankPfad());
  ASSERT_EQ(datei.size(), kKundenZeilen);
  // Rows, ids, versions and infos are parallel arrays in which one index means one record. Their
  // sizes are checked before the loop below uses the same index on several of them.
  ASSERT_EQ(f.Rows().size(), static_cast<size_t>(kKundenZeilen));
  ASSERT_EQ(f.Ids().size(), kKundenZeilen);
  ASSERT_EQ(f.RowVersions().size(), kKundenZeilen);
  ASSERT_EQ(f.Infos().size(), kKundenZeilen);
  EXPECT_EQ(f.Suche()->RowCount(), kKundenZeilen);
  // Together with the equal count and the lookup of each id in the file, this shows that every
  // customer is there exactly once.
  EXPECT_EQ(QSet<QString>(f.Ids().begin(), f.Ids().end()).size(), kKundenZeilen) << "no id repeated";

  const int nummer = SpalteListe(def, QStringLiteral("customer_number"));
  const int name = SpalteListe(def, QStringLiteral("name"));
  const int ort = SpalteListe(def, QStringLiteral("city"));
  // Differences are counted instead of checked one by one, so a list shifted by one row gives a
  // single number and not thousands of messages.
  int abweichungen = 0;
  for (int i = 0; i < f.Ids().size(); ++i) {
    const auto it = datei.constFind(f.Ids()[i]);
    // This has to be an ASSERT, as the iterator is dereferenced right after it.
    ASSERT_NE(it, datei.constEnd()) << "id not in the file: " << f.Ids()[i].toStdString();
    const QStringList &zeile = f.Rows()[static_cast<size_t>(i)];
    EXPECT_EQ(zeile.size(), def.Columns.size());
    // The version takes part in the comparison because it lives in an array of its own: if that
    // slipped against the rows, the texts alone would still match.
    if (zeile.value(nummer) != it->Nummer || zeile.value(name) != it->Name || zeile.value(ort) != it->Ort ||
        f.RowVersions()[i] != it->Version)
      ++abweichungen;
    // The list frame holds the same row under the same data index.
    if (f.Suche()->Row(i) != zeile)
      ++abweichungen;
  }
  EXPECT_EQ(abweichungen, 0);
  // Sorted by the module's default order without a gap: the numbers run K00000 ... K01999.
  EXPECT_EQ(f.Rows().front().value(nummer), QStringLiteral("K00000"));
  EXPECT_EQ(f.Rows().back().value(nummer), QStringLiteral("K01999"));

  // Nothing more is asked for once everything is there.
  const size_t vorher = f.Rows().size();
  // Called directly, without scrolling, so it is the frame itself that has to notice the end.
  f.WeitereLaden();
  EXPECT_EQ(f.Rows().size(), vorher);
  EXPECT_EQ(Sperren(), 0) << "loading a list locks nothing";
}

TEST_F(ModulListeE2e, SucheLaedtNeuUndDatensatzNachladen)
{
  TBoxenAufzeichnung boxen;
  const TERPModulDef def = Modul(kKunden);
  TFrameERPModul f;
  f.Init(def);
  ASSERT_TRUE(f.VomServer());
  ASSERT_TRUE(f.Suche()->OnSucheGeaendert) << "signed in, the search goes to the server";

  // A search for one number reloads the row store from the server.
  f.Suche()->edSearch->setText(QStringLiteral("K01234"));
  // Calling the handler directly makes the result available on the next line, without waiting for
  // the search box to report the change.
  f.Suche()->OnSucheGeaendert(f.Suche());
  ASSERT_EQ(f.Rows().size(), 1u);
  EXPECT_EQ(f.Rows()[0].value(SpalteListe(def, QStringLiteral("customer_number"))), QStringLiteral("K01234"));
  EXPECT_EQ(f.StatusText(), def.Caption + QStringLiteral("  |  Server (1 Datensätze geladen)"));

  // A record that is not loaded is fetched and put in front of all four arrays.
  const QString id = DbWert(QStringLiteral("SELECT id FROM kunden WHERE customer_number = 'K00007'"));
  // Neither 0 nor -1, the two results expected below, so the check proves that the method wrote
  // the index.
  int index = -2;
  ASSERT_TRUE(f.DatensatzNachladen(id, index));
  EXPECT_EQ(index, 0);
  // The hit of the search, K01234, moves to index 1 and K00007 takes index 0. The fetch goes by id
  // and is not held back by the search text, which is still K01234.
  ASSERT_EQ(f.Ids().size(), 2);
  EXPECT_EQ(f.Ids()[0], id);
  EXPECT_EQ(f.Rows()[0].value(SpalteListe(def, QStringLiteral("customer_number"))), QStringLiteral("K00007"));
  EXPECT_EQ(f.RowVersions()[0], DbWert(QStringLiteral("SELECT row_version FROM kunden WHERE id = ?"), {id}).toInt());
  EXPECT_EQ(f.Infos().size(), 2);
  EXPECT_EQ(f.Suche()->RowCount(), 2);
  // The list frame has to get the new row at the front as well, or a click on a line would open
  // the neighbouring record.
  EXPECT_EQ(f.Suche()->Row(0), f.Rows()[0]);

  // An id the server does not have, a deleted one and an empty one change nothing.
  for (const QString &fremd : {QStringLiteral("gibt-es-nicht"), QStringLiteral("geloescht"), QString()}) {
    // On failure the index is set to -1, so the 0 left from the successful call cannot be mistaken
    // for a hit. The row with the id "geloescht" does exist in the table, but it is marked as
    // deleted and must count as missing.
    EXPECT_FALSE(f.DatensatzNachladen(fremd, index)) << fremd.toStdString();
    EXPECT_EQ(index, -1);
    EXPECT_EQ(f.Ids().size(), 2);
    EXPECT_EQ(f.Rows().size(), 2u);
  }
  EXPECT_TRUE(boxen.Boxen.empty());
}

TEST_F(ModulListeE2e, SeitenanfrageWaehrendEinerLadungAendertNichts)
{
  TBoxenAufzeichnung boxen;
  const TERPModulDef def = Modul(kKunden);
  auto quelle = std::make_shared<TQuelleMitHaken>(ERPDatenquelle(kKunden));
  TFrameMitQuelle f;
  // The wrapped source is in place before Init(), so the first page already counts as request 1
  // and the call of WeitereLaden() below makes request 2.
  f.Ersatz = quelle;
  int zeilenBeimWiedereintritt = -1;
  // Both start with values that the refused call must not leave: true has to become false, and 99
  // has to become 0.
  bool antwort = true;
  size_t ausgabe = 99;
  quelle->VorSeite = [&](int ASeite) {
    // Page 1 is fetched inside Init(), where the frame is not yet filled, so the hook lets it
    // pass.
    if (ASeite != 2)
      return;
    // The list frame asks again while page 2 is being fetched.
    EXPECT_TRUE(f.Laedt());
    zeilenBeimWiedereintritt = static_cast<int>(f.Rows().size());
    // Two ways into the loader are tried while it is busy: the request of the list when it is
    // scrolled, and a direct call for a page. The row passed in as "alt" shows whether the output
    // is emptied even when the call is refused.
    f.Suche()->OnNachladen(f.Suche());
    std::vector<QStringList> zeilen{{QStringLiteral("alt")}};
    antwort = f.ErsteSeiteLaden(static_cast<int>(f.Rows().size()), zeilen);
    ausgabe = zeilen.size();
    EXPECT_EQ(static_cast<int>(f.Rows().size()), zeilenBeimWiedereintritt);
  };
  f.Init(def);
  ASSERT_TRUE(f.VomServer());
  ASSERT_EQ(f.Rows().size(), 50u);
  EXPECT_FALSE(f.Laedt());

  f.WeitereLaden();
  // Init() makes one request and WeitereLaden() the second. Had the guard let the nested calls
  // through, there would be more, and the same rows could have been added twice.
  EXPECT_EQ(quelle->Seiten, 2) << "the nested requests fetched nothing";
  EXPECT_EQ(zeilenBeimWiedereintritt, 50);
  EXPECT_FALSE(antwort);
  EXPECT_EQ(ausgabe, 0u) << "the out rows are emptied first";
  EXPECT_FALSE(f.Laedt()) << "the guard is cleared after the load";
  // The outer load still finishes properly: 50 rows plus 50 more, and no id occurs twice.
  ASSERT_EQ(f.Rows().size(), 100u);
  EXPECT_EQ(f.Suche()->RowCount(), 100);
  EXPECT_EQ(QSet<QString>(f.Ids().begin(), f.Ids().end()).size(), 100);
  EXPECT_TRUE(boxen.Boxen.empty());
}

TEST_F(ModulListeE2e, FehlerBeimNachladenBehaeltDieGeladenenZeilen)
{
  TBoxenAufzeichnung boxen;
  const TERPModulDef def = Modul(kKunden);
  auto quelle = std::make_shared<TQuelleMitHaken>(ERPDatenquelle(kKunden));
  // The first two requests succeed, so the error strikes a list that already holds 100 rows.
  quelle->VorSeite = [](int ASeite) {
    if (ASeite == 3)
      throw Exception(QStringLiteral("Verbindung unterbrochen"));
  };
  TFrameMitQuelle f;
  f.Ersatz = quelle;
  f.Init(def);
  f.WeitereLaden();
  ASSERT_EQ(f.Rows().size(), 100u);
  f.WeitereLaden();
  // All four arrays stay at 100, so none has been extended before the failure. VomServer() stays
  // true as well: unlike a refused first page, a failed later one does not replace real rows with
  // demo rows.
  EXPECT_EQ(f.Rows().size(), 100u);
  EXPECT_EQ(f.Ids().size(), 100);
  EXPECT_EQ(f.RowVersions().size(), 100);
  EXPECT_EQ(f.Infos().size(), 100);
  EXPECT_TRUE(f.VomServer());
  // The guard has to be cleared on the way out through the exception too; otherwise the frame
  // would refuse every later page.
  EXPECT_FALSE(f.Laedt());
  ASSERT_EQ(boxen.Boxen.size(), 1u);
  EXPECT_EQ(boxen.Boxen[0].Art, QStringLiteral("fehler"));
  EXPECT_EQ(boxen.Boxen[0].Titel, QStringLiteral("Laden fehlgeschlagen (Kunden)"));
  EXPECT_TRUE(boxen.Boxen[0].Text.contains(QStringLiteral("Verbindung unterbrochen"))) << boxen.Text();
}

// ---------------------------------------------------------------------------------------------
// Signed in as a user whose role may see articles but not customers.

class ModulListeOhneRechtE2e : public ModulListeE2e {
protected:
  static void SetUpTestSuite()
  {
    // A static function of this name hides the inherited one, so the base set-up has to be called
    // by name. It returns without a result when the server is down, which is why the check is
    // repeated.
    ModulListeE2e::SetUpTestSuite();
    if (!FServer->Laeuft())
      return;
    kivServer::TDatenbank db(FServer->DatenbankPfad());
    const QString mandant = db.Wert(QStringLiteral("SELECT id FROM mandant LIMIT 1")).value_or(QString());
    kivServer::InTransaktion(db, [&] {
      db.Exec(QStringLiteral("INSERT INTO kiv_roles (id, tenant_id, name) VALUES ('rl', ?, 'Lager')"), {mandant});
      // The only right of the role covers the articles. The customers and the product groups are
      // thus refused by the server itself, not by a setting of the client.
      db.Exec(QStringLiteral("INSERT INTO kiv_role_rights (role_id, recht) VALUES ('rl', 'artikel:*')"));
      db.Exec(QStringLiteral("INSERT INTO kiv_users (id, login, name, password_hash, default_tenant_id) VALUES "
                             "('lager', 'lager', 'Lager', ?, ?)"),
              {kivServer::PasswortHash(QStringLiteral("pw-lager"), 1000), mandant});
      db.Exec(QStringLiteral("INSERT INTO kiv_user_roles (user_id, role_id) VALUES ('lager', 'rl')"));
    });
    QString fehler;
    // The sign-in follows the committed inserts and replaces the administrator's session from the
    // base set-up, so the tests below run with the rights of this user.
    ASSERT_TRUE(ERPAnmelden(QStringLiteral("lager"), QStringLiteral("pw-lager"), fehler)) << fehler.toStdString();
  }
};

TEST_F(ModulListeOhneRechtE2e, ErsteSeiteAbgelehntZeigtDemoDatenNurLesend)
{
  // These two checks guard the premise: with the administrator still signed in, the first page
  // would load and the test would examine something else.
  ASSERT_EQ(ERPAnmeldename, QStringLiteral("lager"));
  ASSERT_FALSE(ERPDarf(kKunden, QStringLiteral("ansehen")));
  TBoxenAufzeichnung boxen;
  const TERPModulDef def = Modul(kKunden);
  TFrameERPModul f;
  f.resize(900, 500);
  f.Init(def);
  f.show();
  QCoreApplication::processEvents();

  EXPECT_FALSE(f.VomServer());
  EXPECT_EQ(f.StatusText(), def.Caption + QStringLiteral("  |  Serverdaten nicht verfügbar - Demo-Daten"));
  EXPECT_TRUE(f.layStatus->isVisible());
  EXPECT_EQ(f.Rows().size(), static_cast<size_t>(def.DemoRows.size()));
  // Demo rows have no id, version or info on the server, so these arrays stay empty while the rows
  // are filled. Code that goes from a row index to an id has to allow for that.
  EXPECT_TRUE(f.Ids().isEmpty());
  EXPECT_TRUE(f.RowVersions().isEmpty());
  EXPECT_TRUE(f.Infos().isEmpty());
  EXPECT_FALSE(f.Detail()->Bearbeitbar()) << "the mask is read-only";
  EXPECT_EQ(f.Suche()->Gesamt(), def.DemoRows.size());
  // The refusal was reported, not swallowed.
  ASSERT_EQ(boxen.Boxen.size(), 1u);
  EXPECT_EQ(boxen.Boxen[0].Art, QStringLiteral("fehler"));
  EXPECT_EQ(boxen.Boxen[0].Titel, QStringLiteral("Laden fehlgeschlagen (Kunden)"));
  EXPECT_TRUE(boxen.Boxen[0].Text.contains(QStringLiteral("Keine Berechtigung: kunden:ansehen"))) << boxen.Text();
  // Nothing to page: the demo rows are all there is.
  f.WeitereLaden();
  EXPECT_EQ(f.Rows().size(), static_cast<size_t>(def.DemoRows.size()));
  EXPECT_EQ(Sperren(), 0);

  // A module with demo rows that the role may not see either: opening a demo row never asks the
  // server for a lock, and whatever mask shows is read-only.
  const TERPModulDef gruppen = Modul(QStringLiteral("warengruppen"));
  TFrameERPModul g;
  g.resize(900, 500);
  g.Init(gruppen);
  g.show();
  QCoreApplication::processEvents();
  ASSERT_EQ(g.Rows().size(), static_cast<size_t>(gruppen.DemoRows.size()));
  ASSERT_GT(g.Rows().size(), 0u);
  EXPECT_FALSE(g.VomServer());
  // The first row is already selected after the set-up, which is why the activation below needs no
  // click before it.
  ASSERT_EQ(g.Suche()->SelectedDataIndex(), 0);
  g.Suche()->OnRecordActivated(g.Suche(), g.Suche()->SelectedValues());
  QCoreApplication::processEvents();
  if (g.ImDetail()) {
    EXPECT_FALSE(g.Detail()->Bearbeitbar());
    EXPECT_TRUE(g.SperrId().isEmpty());
  }
  EXPECT_FALSE(g.KannSpeichern());
  EXPECT_EQ(Sperren(), 0);

  // The module the role may see loads from the server as usual.
  TFrameERPModul artikel;
  artikel.Init(Modul(QStringLiteral("artikel")));
  // The same session loads this module without trouble, which shows that the demo rows above came
  // from the missing right and not from a broken connection.
  EXPECT_TRUE(artikel.VomServer());
  EXPECT_TRUE(artikel.Detail()->Bearbeitbar());
}

// ---------------------------------------------------------------------------------------------
// Offline: no server, nobody signed in.

class ModulListeOffline : public ::testing::Test {
protected:
  static void SetUpTestSuite()
  {
    // Modul() finds a module only after registration, which no server does here. Dropping the
    // sign-in state matters when suites with a signed-in user ran earlier in the same process.
    ERPModuleRegistrieren();
    FinalizeUERPConnectionAnmeldung();
  }
  // Offline a frame stores the default layout of its module in the local layout file; the next
  // test must meet the module without one again.
  void TearDown() override
  {
    for (const QString &modul : {kKunden, QStringLiteral("warengruppen")})
      QFile::remove(LayoutDatei(modul));
  }
};

TEST_F(ModulListeOffline, DemoZeilenNurLesendOhneServerwege)
{
  ASSERT_FALSE(ERPAngemeldet);
  TBoxenAufzeichnung boxen;
  struct Fall {
    QString Modul;
    int Zeilen;
  };
  // The customers have no demo rows; the product groups have four.
  for (const Fall &fall : {Fall{kKunden, 0}, Fall{QStringLiteral("warengruppen"), 4}}) {
    SCOPED_TRACE(fall.Modul.toStdString());
    const TERPModulDef def = Modul(fall.Modul);
    // Fixes the number before the loop below uses the index on both the demo rows and the frame's
    // rows.
    ASSERT_EQ(def.DemoRows.size(), fall.Zeilen);
    TFrameERPModul f;
    f.resize(900, 500);
    f.Init(def);
    f.show();
    QCoreApplication::processEvents();

    EXPECT_FALSE(f.VomServer());
    EXPECT_EQ(f.StatusText(), def.Caption + QStringLiteral("  |  Offline - Demo-Daten"));
    ASSERT_EQ(f.Rows().size(), static_cast<size_t>(fall.Zeilen));
    for (int i = 0; i < fall.Zeilen; ++i)
      EXPECT_EQ(f.Rows()[static_cast<size_t>(i)], def.DemoRows[i]);
    EXPECT_EQ(f.Suche()->RowCount(), fall.Zeilen);
    EXPECT_EQ(f.Suche()->Gesamt(), fall.Zeilen);
    EXPECT_TRUE(f.Ids().isEmpty());
    EXPECT_FALSE(f.Detail()->Bearbeitbar());
    // Search, paging and sorting stay with the list frame.
    EXPECT_FALSE(f.Suche()->OnSucheGeaendert);
    // An empty handler tells the list frame to do the work itself. Set without a server behind it,
    // search, paging or sorting would lead nowhere.
    EXPECT_FALSE(f.Suche()->OnNachladen);
    EXPECT_FALSE(f.Suche()->OnSortierungGeaendert);
    EXPECT_FALSE(f.Suche()->OnGruppeLaden);
    EXPECT_TRUE(f.Suche()->OnRecordActivated);
    EXPECT_FALSE(f.ListenTimer()->isActive()) << "no locks offline, no marker refresh";
    EXPECT_TRUE(f.layListe->isVisible());
    EXPECT_FALSE(f.layDetail->isVisible());
    if (fall.Zeilen > 0)
      BildSichern(&f, QStringLiteral("modulliste-offline-") + fall.Modul + QStringLiteral(".png"));
  }
  EXPECT_TRUE(boxen.Boxen.empty());
}

TEST_F(ModulListeOffline, UnbekanntesModulWirftAusInit)
{
  TERPModulDef def;
  def.Id = QStringLiteral("gibt_es_nicht");
  TFrameERPModul f;
  // An id that is not registered has to stop the set-up, even though the caller passes a
  // definition object.
  EXPECT_THROW(f.Init(def), Exception);
}

TEST_F(ModulListeOffline, StandardLayoutWirdSofortGespeichert)
{
  // A module without any stored design gets the default layout from its columns, stored at once.
  const TERPModulDef def = Modul(QStringLiteral("warengruppen"));
  // The premise of the test. It holds only because TearDown removes the local layout file after
  // each test of this suite.
  ASSERT_TRUE(DesignLaden(def.Id).Felder.isEmpty());
  TFrameERPModul f;
  f.Init(def);
  EXPECT_FALSE(f.Design().Felder.isEmpty());
  EXPECT_EQ(f.Detail()->Layout(), f.Design().Felder);
  // DesignLaden() reads the stored design anew while the frame is still open, so the layout was
  // written during Init() and not on closing.
  EXPECT_EQ(DesignLaden(def.Id).Felder.size(), f.Design().Felder.size());
  EXPECT_EQ(f.Skript(), nullptr) << "no script in the design, no script object";
}

// ---------------------------------------------------------------------------------------------
// The built-in tables.

TEST(ModulFrameTabellen, NummernfeldSuchen)
{
  struct Fall {
    QString Modul, Feld, Kreis;
    bool Gefunden;
  };
  // Upper and mixed case must find the entry too. BELEGE is found although its Kreis is empty, so
  // a caller has to go by the return value and not by whether Kreis is filled.
  for (const Fall &f : {Fall{QStringLiteral("kunden"), QStringLiteral("customer_number"), QStringLiteral("kunde"), true},
                        Fall{QStringLiteral("BELEGE"), QStringLiteral("document_number"), QString(), true},
                        Fall{QStringLiteral("Ticket_Notizen"), QStringLiteral("number"), QStringLiteral("notiz"), true},
                        Fall{QStringLiteral("mahnungen"), QStringLiteral("document_number"), QStringLiteral("mahnung"), true},
                        Fall{QStringLiteral("warengruppen"), QString(), QString(), false},
                        Fall{QString(), QString(), QString(), false}}) {
    TERPNummernfeld n;
    // Filled beforehand, so that a failed search has to empty the record and cannot just leave it
    // untouched.
    n.Modul = QStringLiteral("vorher");
    EXPECT_EQ(TFrameERPModul::NummernfeldSuchen(f.Modul, n), f.Gefunden) << f.Modul.toStdString();
    EXPECT_EQ(n.Feld, f.Feld) << f.Modul.toStdString();
    EXPECT_EQ(n.Kreis, f.Kreis) << f.Modul.toStdString();
    if (!f.Gefunden) {
      EXPECT_TRUE(n.Modul.isEmpty()) << "all-empty record";
    }
  }
}

TEST(ModulFrameTabellen, BelegArtSchluessel)
{
  struct Fall {
    QString Buchstabe, Schluessel;
  };
  // Blanks around the letter and its case do not matter, so " r " gives rechnung. Anything that is
  // not exactly one known letter gives an empty text; "RE" is not cut down to its first letter.
  for (const Fall &f : {Fall{QStringLiteral(" r "), QStringLiteral("rechnung")}, Fall{QStringLiteral("Z"), QStringLiteral("angebot_interessent")},
                        Fall{QStringLiteral("i"), QStringLiteral("inventur")}, Fall{QStringLiteral("N"), QStringLiteral("anfrage")},
                        Fall{QStringLiteral("x"), QString()}, Fall{QString(), QString()}, Fall{QStringLiteral("RE"), QString()}})
    EXPECT_EQ(TFrameERPModul::BelegArtSchluessel(f.Buchstabe), f.Schluessel) << f.Buchstabe.toStdString();

  const auto &arten = ERPBelegArten();
  // An ASSERT, because front() and back() on an empty list would be undefined behaviour.
  ASSERT_EQ(arten.size(), 17u);
  QSet<QChar> buchstaben;
  // A set drops repeats, so 17 letters remaining from 17 types means that no two types share one
  // and the lookup by letter has a single answer.
  for (const TERPBelegArt &a : arten)
    buchstaben.insert(a.Buchstabe);
  EXPECT_EQ(buchstaben.size(), 17) << "every letter once";
  EXPECT_STREQ(arten.front().Muster, "AI{JJJJ}{NNNNN}");
  // The inventory counts with four digits, every other type with five.
  EXPECT_STREQ(arten.back().Schluessel, "inventur");
  EXPECT_STREQ(arten.back().Muster, "IV{JJJJ}{NNNN}");
  // The last entry is left out, as it is the inventory with its shorter counter. Writing i + 1 <
  // size() avoids size() - 1, which would wrap around for an empty list because the type is
  // unsigned.
  for (size_t i = 0; i + 1 < arten.size(); ++i)
    EXPECT_TRUE(QByteArray(arten[i].Muster).endsWith("{NNNNN}")) << arten[i].Schluessel;
}

} // namespace
