// "Meine Freigaben" against the stand-in: a manual run gives B an approval; A, who is not an
// approver, is refused by the server; the run's starter is refused under the four-eyes rule even
// though he is named; B approves and the run ends. Tasks are only marked done; an entry the
// server spells "Offen" counts as decided; the open count falls back to the list when the
// number is no number; offline there is only the box. The time stamps of the list.
#include "kivWorkflowFensterHilfe.h"

#include "common/kivAbbrechen.h"

#include "controls/kivERP.Grid.h"
#include "workflow/uERPWorkflowInit.h"
#include "core/uERPSprache.h"

#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>

using namespace kivWorkflowTest;

namespace {

class WorkflowAufgabenE2e : public TWorkflowFensterSuite {
protected:
  // Saves an active workflow as the administrator and starts it on the first customer; the run's
  // id and the workflow's id come back.
  static QString StartenMit(const QString &ADefinition, QString &AWorkflowId)
  {
    auto dienst = ERPWorkflowService();
    const nlohmann::json s = Json(dienst->Speichern(QString(), QString(), QStringLiteral("Kundenprüfung"), ADefinition,
                                                    QStringLiteral("aktiv")));
    AWorkflowId = Str(s, "id");
    EXPECT_FALSE(AWorkflowId.isEmpty());
    EXPECT_EQ(Str(s, "status"), QStringLiteral("aktiv")) << s.dump();
    const QString kunde = DbWert(QStringLiteral("SELECT id FROM kunden WHERE tenant_id = ? AND is_deleted = 0 ORDER BY id LIMIT 1"),
                                 {ERPMandantId});
    return dienst->Starten(AWorkflowId, QStringLiteral("kunden"), kunde, QString());
  }
  // Selects the grid row whose id is AId; false when it is not listed.
  static bool Markieren(TERPWorkflowAufgabenDialog &AD, const QString &AId)
  {
    const int r = int(AD.Ids().indexOf(AId));
    if (r < 0)
      return false;
    AD.Grid()->setCurrentIndex(AD.Grid()->model()->index(r, 0));
    return AD.Grid()->ERPAktuelleZeile() == r;
  }
  static void KommentarAntwort(const QString &AText, int AErgebnis, QStringList *AFragen = nullptr)
  {
    ERPWorkflowKommentarAntwort = [AText, AErgebnis, AFragen](QDialog &D) {
      if (AFragen)
        *AFragen << D.windowTitle() + QLatin1Char('|') + D.findChild<QLabel *>(QStringLiteral("lblFrage"))->text();
      D.findChild<QPlainTextEdit *>(QStringLiteral("memKommentar"))->setPlainText(AText);
      return AErgebnis;
    };
  }
  TWorkflowSicherung Sicherung;
};

TEST(WorkflowAufgabenZeit, IsoInOrtszeitAnderesUnveraendert)
{
  // The tests run in Europe/Berlin: UTC+1 in March.
  const struct {
    const char *Ein, *Aus;
  } faelle[] = {{"2024-03-01T08:30:00Z", "01.03.2024 09:30"},
                {"2024-03-01T08:30:00.000Z", "01.03.2024 09:30"},
                {"2024-03-01T08:30:00", "01.03.2024 09:30"},
                {"2024-07-01T08:30:00+02:00", "01.07.2024 08:30"},
                {"", ""},
                {"   ", ""},
                {"morgen früh", "morgen früh"}};
  for (const auto &f : faelle)
    EXPECT_EQ(ERPWorkflowZeitText(QString::fromUtf8(f.Ein)), QString::fromUtf8(f.Aus)) << f.Ein;
}

TEST_F(WorkflowAufgabenE2e, FreigabeVierAugenUndEntscheidung)
{
  QString wf;
  const QString lauf = StartenMit(FreigabeDefinition(QStringLiteral("b,admin"), true), wf);
  ASSERT_FALSE(lauf.isEmpty());
  const QString aufgabe = DbWert(QStringLiteral("SELECT a.id FROM workflow_aufgaben a JOIN workflow_instanzen i ON i.id = a.instance_id WHERE i.workflow_id = ? AND a.status = 'offen'"), {wf});
  ASSERT_NE(aufgabe, QStringLiteral("<keine Zeile>"));

  // A is no approver: the server refuses the decision, whatever a client sends.
  EXPECT_ANY_THROW(DienstAls(QStringLiteral("a"))->Entscheiden(aufgabe, QStringLiteral("genehmigt"), QString()));

  // The starter is named, sees the approval, and is refused under four-eyes.
  {
    TERPWorkflowAufgabenDialog d(nullptr);
    ASSERT_TRUE(Markieren(d, aufgabe));
    KommentarAntwort(QStringLiteral("selbst"), QDialog::Accepted);
    d.Entscheiden(QStringLiteral("genehmigt"));
    ASSERT_EQ(Sicherung.Boxen.size(), 1);
    EXPECT_TRUE(Sicherung.Boxen[0].startsWith(QStringLiteral("fehler|") + d.windowTitle() + QLatin1Char('|')))
        << Sicherung.Boxen.join('\n').toStdString();
    EXPECT_EQ(DbWert(QStringLiteral("SELECT status FROM workflow_aufgaben WHERE id = ?"), {aufgabe}), QStringLiteral("offen"));
  }
  Sicherung.Boxen.clear();

  // B's list: the approval, open, with its columns.
  auto b = DienstAls(QStringLiteral("b"));
  auto mitschnitt = std::make_shared<TDienstMitschnitt>(b);
  WorkflowDienstHook = [mitschnitt] { return mitschnitt; };
  QStringList geoeffnet;
  TERPWorkflowAufgabenDialog d([&](const QString &AModul, const QString &AId) { geoeffnet << AModul + QLatin1Char('/') + AId; });
  d.show();
  EXPECT_EQ(mitschnitt->NurOffene, QList<bool>{true});
  ASSERT_EQ(d.Ids(), QStringList{aufgabe});
  EXPECT_EQ(d.windowTitle(), ERPTextFmt(QStringLiteral("Meine Freigaben und Aufgaben  (%d offen)"), {1}));
  EXPECT_EQ(d.size(), QSize(1100, 620));
  TKivERPGrid *g = d.Grid();
  EXPECT_EQ(g->Zelle(0, 0), ERPText(QStringLiteral("Freigabe")));
  EXPECT_EQ(g->Zelle(1, 0), QStringLiteral("Kunde prüfen"));
  EXPECT_EQ(g->Zelle(2, 0), QStringLiteral("Kundenprüfung"));
  EXPECT_EQ(g->Zelle(3, 0), QStringLiteral("kunden"));
  EXPECT_EQ(g->Zelle(6, 0), ERPText(QStringLiteral("offen")));
  EXPECT_FALSE(g->Zelle(5, 0).isEmpty()) << "three days to decide";
  EXPECT_EQ(g->Zelle(8, 0), QString());
  ASSERT_TRUE(Markieren(d, aufgabe));
  d.DatensatzOeffnen();
  ASSERT_EQ(geoeffnet.size(), 1);
  EXPECT_TRUE(geoeffnet[0].startsWith(QStringLiteral("kunden/")));
  EXPECT_TRUE(Bild(&d, QStringLiteral("meine_freigaben.png")));

  // Cancelling the comment sends nothing.
  KommentarAntwort(QStringLiteral("nein"), QDialog::Rejected);
  d.Entscheiden(QStringLiteral("genehmigt"));
  EXPECT_EQ(DbWert(QStringLiteral("SELECT status FROM workflow_aufgaben WHERE id = ?"), {aufgabe}), QStringLiteral("offen"));

  // B approves with a comment; the list reloads and the run goes on through "genehmigt" to its end.
  QStringList fragen;
  KommentarAntwort(QStringLiteral("passt"), QDialog::Accepted, &fragen);
  ASSERT_TRUE(Markieren(d, aufgabe));
  d.Entscheiden(QStringLiteral("genehmigt"));
  EXPECT_TRUE(Sicherung.Boxen.isEmpty()) << Sicherung.Boxen.join('\n').toStdString();
  EXPECT_EQ(fragen, QStringList{ERPText(QStringLiteral("Genehmigen")) + QLatin1Char('|') +
                                ERPTextFmt(QStringLiteral("%s: \"%s\" - Kommentar (optional):"),
                                           {ERPText(QStringLiteral("Genehmigen")), QStringLiteral("Kunde prüfen")})});
  EXPECT_TRUE(d.Ids().isEmpty());
  EXPECT_EQ(d.windowTitle(), ERPTextFmt(QStringLiteral("Meine Freigaben und Aufgaben  (%d offen)"), {0}));
  EXPECT_EQ(DbWert(QStringLiteral("SELECT status FROM workflow_aufgaben WHERE id = ?"), {aufgabe}), QStringLiteral("genehmigt"));

  // Unticked, the decided entry shows with its decider.
  d.NurOffene()->setChecked(false);
  EXPECT_EQ(mitschnitt->NurOffene.last(), false);
  ASSERT_EQ(d.Ids(), QStringList{aufgabe});
  EXPECT_TRUE(d.Grid()->Zelle(8, 0).startsWith(QStringLiteral("b "))) << d.Grid()->Zelle(8, 0).toStdString();
  EXPECT_EQ(d.OffeneZeilen(), 0);
  // The run went on through "genehmigt" (its log entry) to the end.
  EXPECT_EQ(DbWert(QStringLiteral("SELECT status FROM workflow_instanzen WHERE workflow_id = ?"), {wf}), QStringLiteral("fertig"));
}

TEST_F(WorkflowAufgabenE2e, AufgabenWerdenNurErledigtGrossesOffenIstEntschieden)
{
  TERPWorkflowDefinition def;
  def.Ausloeser.Modul = QStringLiteral("kunden");
  def.Ausloeser.Ereignis = QStringLiteral("manuell");
  def.Knoten << TERPWorkflowKnoten{QStringLiteral("s"), QStringLiteral("start"), QStringLiteral("Start"), 0, 0, {}};
  def.Knoten << TERPWorkflowKnoten{QStringLiteral("t"), QStringLiteral("aufgabe"), QStringLiteral("Anrufen"), 200, 0,
                                   {{QStringLiteral("titel"), QStringLiteral("Kunde anrufen")},
                                    {QStringLiteral("zustaendig"), QStringLiteral("b")},
                                    {QStringLiteral("warten"), QStringLiteral("ja")}}};
  def.Knoten << TERPWorkflowKnoten{QStringLiteral("e"), QStringLiteral("ende"), QStringLiteral("Ende"), 400, 0, {}};
  def.Kanten << TERPWorkflowKante{QStringLiteral("s"), QStringLiteral("t"), QString()}
             << TERPWorkflowKante{QStringLiteral("t"), QStringLiteral("e"), QString()};
  QString wf;
  ASSERT_FALSE(StartenMit(def.NachJson(), wf).isEmpty());
  QString wf2;
  ASSERT_FALSE(StartenMit(FreigabeDefinition(QStringLiteral("b"), false), wf2).isEmpty());
  const QString task = DbWert(QStringLiteral("SELECT a.id FROM workflow_aufgaben a JOIN workflow_instanzen i ON i.id = a.instance_id WHERE i.workflow_id = ?"), {wf});
  const QString freigabe = DbWert(QStringLiteral("SELECT a.id FROM workflow_aufgaben a JOIN workflow_instanzen i ON i.id = a.instance_id WHERE i.workflow_id = ?"), {wf2});

  auto mitschnitt = std::make_shared<TDienstMitschnitt>(DienstAls(QStringLiteral("b")));
  WorkflowDienstHook = [mitschnitt] { return mitschnitt; };
  TERPWorkflowAufgabenDialog d(nullptr);
  ASSERT_EQ(d.Ids().size(), 2);
  EXPECT_EQ(d.OffeneZeilen(), 2);

  // Nothing marked.
  d.Grid()->setCurrentIndex(QModelIndex());
  d.Entscheiden(QStringLiteral("erledigt"));
  ASSERT_EQ(Sicherung.Boxen.size(), 1);
  EXPECT_EQ(Sicherung.Boxen[0].section('|', 2), ERPText(QStringLiteral("Bitte zuerst einen Eintrag markieren.")));

  // A task is neither approved nor rejected; the client says so without asking the server.
  ASSERT_TRUE(Markieren(d, task));
  const int vorher = mitschnitt->MeineAufgabenAufrufe;
  KommentarAntwort(QString(), QDialog::Accepted);
  d.Entscheiden(QStringLiteral("genehmigt"));
  d.Entscheiden(QStringLiteral("abgelehnt"));
  ASSERT_EQ(Sicherung.Boxen.size(), 3);
  EXPECT_EQ(Sicherung.Boxen[2].section('|', 2),
            ERPText(QStringLiteral("Nur Freigaben werden genehmigt oder abgelehnt; Aufgaben werden erledigt.")));
  EXPECT_EQ(mitschnitt->MeineAufgabenAufrufe, vorher);
  EXPECT_EQ(DbWert(QStringLiteral("SELECT status FROM workflow_aufgaben WHERE id = ?"), {task}), QStringLiteral("offen"));
  // "Erledigt" closes it.
  d.Entscheiden(QStringLiteral("erledigt"));
  EXPECT_EQ(DbWert(QStringLiteral("SELECT status FROM workflow_aufgaben WHERE id = ?"), {task}), QStringLiteral("erledigt"));
  EXPECT_EQ(d.Ids(), QStringList{freigabe});

  // "Erledigt" on an approval is sent; the server refuses it, and the entry stays open.
  ASSERT_TRUE(Markieren(d, freigabe));
  Sicherung.Boxen.clear();
  d.Entscheiden(QStringLiteral("erledigt"));
  ASSERT_EQ(Sicherung.Boxen.size(), 1);
  EXPECT_TRUE(Sicherung.Boxen[0].startsWith(QStringLiteral("fehler|"))) << Sicherung.Boxen[0].toStdString();
  EXPECT_EQ(DbWert(QStringLiteral("SELECT status FROM workflow_aufgaben WHERE id = ?"), {freigabe}), QStringLiteral("offen"));

  // A task for a role names the role.
  TERPWorkflowDefinition rolle = def;
  rolle.Knoten[1].Eigenschaften = {{QStringLiteral("titel"), QStringLiteral("Lager zählen")},
                                   {QStringLiteral("rolle"), QStringLiteral("b-rolle")},
                                   {QStringLiteral("warten"), QStringLiteral("ja")}};
  QString wf3;
  ASSERT_FALSE(StartenMit(rolle.NachJson(), wf3).isEmpty());
  d.ListeLaden();
  const int r = int(d.Ids().indexOf(DbWert(QStringLiteral("SELECT a.id FROM workflow_aufgaben a JOIN workflow_instanzen i ON i.id = a.instance_id WHERE i.workflow_id = ?"), {wf3})));
  ASSERT_GE(r, 0);
  EXPECT_EQ(d.Grid()->Zelle(7, r), ERPText(QStringLiteral("Rolle")) + QStringLiteral(" b-rolle"));
  EXPECT_EQ(d.Grid()->Zelle(0, r), ERPText(QStringLiteral("Aufgabe")));

  // The server spells the status "Offen": the client counts it as decided and asks nothing.
  {
    kivServer::TDatenbank db(FServer->DatenbankPfad());
    db.Exec(QStringLiteral("UPDATE workflow_aufgaben SET status = 'Offen' WHERE id = ?"), {freigabe});
  }
  const int offenVorher = d.OffeneZeilen();
  d.NurOffene()->setChecked(false);
  ASSERT_TRUE(Markieren(d, freigabe));
  EXPECT_EQ(d.OffeneZeilen(), offenVorher - 1);
  EXPECT_EQ(d.windowTitle(), ERPTextFmt(QStringLiteral("Meine Freigaben und Aufgaben  (%d offen)"), {offenVorher - 1}));
  Sicherung.Boxen.clear();
  d.Entscheiden(QStringLiteral("genehmigt"));
  ASSERT_EQ(Sicherung.Boxen.size(), 1);
  EXPECT_EQ(Sicherung.Boxen[0].section('|', 2), ERPText(QStringLiteral("Der Eintrag ist bereits entschieden.")));
}

TEST_F(WorkflowAufgabenE2e, OffeneAnzahlMitRueckfallUndOhneAnmeldung)
{
  auto mitschnitt = std::make_shared<TDienstMitschnitt>(DienstAls(QStringLiteral("b")));
  WorkflowDienstHook = [mitschnitt] { return mitschnitt; };
  const int vorher = WorkflowOffeneAufgabenAnzahl();
  ASSERT_GE(vorher, 0);
  QString wf;
  ASSERT_FALSE(StartenMit(FreigabeDefinition(QStringLiteral("b"), false), wf).isEmpty());
  ASSERT_FALSE(StartenMit(FreigabeDefinition(QStringLiteral("b"), false), wf).isEmpty());
  const int n = vorher + 2;
  EXPECT_EQ(WorkflowOffeneAufgabenAnzahl(), n);
  EXPECT_EQ(mitschnitt->MeineAufgabenAufrufe, 0) << "the number came from OffeneAufgaben";
  mitschnitt->OffeneAntwort = QStringLiteral("abc");
  EXPECT_EQ(WorkflowOffeneAufgabenAnzahl(), n);
  EXPECT_EQ(mitschnitt->NurOffene, QList<bool>{true});
  mitschnitt->OffeneAntwort = QStringLiteral(" -4 ");
  EXPECT_EQ(WorkflowOffeneAufgabenAnzahl(), n) << "a negative number is no count either";

  // Behind the main window's hook after the initialisation; offline only the box and -1.
  InitializeWorkflow();
  EXPECT_EQ(ERPOffeneAufgabenAnzahl(), n);
  ERPAngemeldet = false;
  const int offline = WorkflowOffeneAufgabenAnzahl();
  ERPWorkflowAufgabenZeigen([](const QString &, const QString &) {});
  ERPAngemeldet = true;
  EXPECT_EQ(offline, -1);
  EXPECT_EQ(Sicherung.Boxen, QStringList{QStringLiteral("info|") + ERPText(QStringLiteral("Meine Freigaben")) + QLatin1Char('|') +
                                         ERPText(QStringLiteral("Freigaben gibt es nur mit Server-Anmeldung."))});
}

} // namespace

namespace {

// "Meine Freigaben" and its comment dialog end by "Schließen"/"Abbrechen", Escape and the title
// bar's close; a cancelled comment decides nothing.
TEST_F(WorkflowAufgabenE2e, AbbrechenEscapeUndSchliessen)
{
  QString wf;
  ASSERT_FALSE(StartenMit(FreigabeDefinition(QStringLiteral("b"), false), wf).isEmpty());
  const QString aufgabe = DbWert(QStringLiteral("SELECT a.id FROM workflow_aufgaben a JOIN workflow_instanzen i ON i.id = a.instance_id WHERE i.workflow_id = ?"), {wf});
  auto b = DienstAls(QStringLiteral("b"));
  WorkflowDienstHook = [b] { return b; };
  kivTest::AbbrechenPruefen([] { return new TERPWorkflowAufgabenDialog(nullptr); }, ERPText(QStringLiteral("Schließen")));

  TERPWorkflowAufgabenDialog d(nullptr);
  ASSERT_TRUE(Markieren(d, aufgabe));
  for (int weg = 0; weg < 3; ++weg) {
    ERPWorkflowKommentarAntwort = kivTest::AuswegAntwort(weg, ERPText(QStringLiteral("Abbrechen")));
    d.Entscheiden(QStringLiteral("genehmigt"));
  }
  EXPECT_TRUE(Sicherung.Boxen.isEmpty()) << Sicherung.Boxen.join('\n').toStdString();
  EXPECT_EQ(DbWert(QStringLiteral("SELECT status FROM workflow_aufgaben WHERE id = ?"), {aufgabe}), QStringLiteral("offen"));
}

} // namespace
