// The CRM road against a stand-in server with its demo rows: "Meine Woche" with the follow-ups,
// appointments, opportunities and mails of the administrator; the prospect's partner file with
// header, key figures and timeline, an activity recorded and the prospect converted (checked on
// the server's database); the pipeline refusing a drop on a lost stage until a reason is given;
// the week in the calendar (its week number checked with the date program); the GDPR information
// printed and written as PDF (read back with pdftotext); a campaign's target group edited and
// its participants planned on the server. Each view leaves a picture.
#include <gtest/gtest.h>

#include "kivAngemeldeteSuite.h"
#include "kivFrischerStand.h"

#include "CrmAnsichtTestHilfe.h"

#include "connection/uERPConnection.h"
#include "connection/uERPServiceContracts.h"
#include "controls/kivERP.Kanban.h"
#include "crm/uERPCrmAuskunft.h"
#include "crm/uERPCrmKalender.h"
#include "crm/uERPCrmMeineWoche.h"
#include "crm/uERPCrmPartnerakte.h"
#include "crm/uERPCrmPipeline.h"
#include "crm/uERPCrmZielgruppe.h"
#include "core/uERPSprache.h"
#include "mask/kivERP.Kachel.h"
#include "reporting/client/uERPBelegDruck.h"
#include "reporting/core/uERPBerichte.h"
#include "reporting/core/uERPBerichtQuellen.h"
#include "shell/uERPNachbarDienste.h"
#include "workspace/uERPDatensatzDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <functional>

#include <nlohmann/json.hpp>

using namespace kivCrmTest;

namespace {

class CrmStrassePeer : public kivTest::TAngemeldeteSuite {
protected:
  static void SetUpTestSuite()
  {
    ERPModuleRegistrieren();
    FinalizeUERPConnection();
    FServer = new kivTest::TKivServer({}, 60000, {QStringLiteral("--beispieldaten")});
    if (!FServer->Laeuft())
      return;
    FServer->ClientAnbinden();
    // The cases change the demo rows (participants, opportunities, requests); each one starts
    // from the rows the set-up made, whatever ran before it in the same process.
    kivTest::TFrischerStand::StandFuerJedenFall(FServer, [] {
      FinalizeUERPConnectionAnmeldung();
      QString fehler;
      ASSERT_TRUE(ERPAnmelden(FServer->AdminLogin(), FServer->AdminPasswort(), fehler)) << fehler.toStdString();
      InitializeUERPConnection();
    });
  }
  static void TearDownTestSuite()
  {
    kivTest::TFrischerStand::Vergessen();
    FinalizeUERPConnectionAnmeldung();
    Abmelden();
  }
  void SetUp() override
  {
    TAngemeldeteSuite::SetUp();
    kivTest::TFrischerStand::FrischerStand();
    ERPDialogProtokoll = [this](const QString &AArt, const QString &ATitel, const QString &AText) {
      Boxen << AArt + QLatin1Char('|') + ATitel + QLatin1Char('|') + AText;
    };
  }
  static QString Peer(const QString &AProgramm, const QStringList &AArgumente)
  {
    QProcess p;
    p.start(AProgramm, AArgumente);
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
      return QStringLiteral("<%1 fehlgeschlagen: %2>").arg(AProgramm, QString::fromUtf8(p.readAllStandardError()));
    return QString::fromUtf8(p.readAllStandardOutput());
  }
  TAnsichtSicherung Sicherung;
  QStringList Boxen;
};

TEST_F(CrmStrassePeer, MeineWocheAusDemServer)
{
  TERPCrmMeineWoche w;
  w.resize(1400, 760);
  w.show();
  w.Laden();
  EXPECT_TRUE(Boxen.isEmpty()) << Boxen.join('\n').toStdString();
  // The administrator's three open follow-ups (the overdue call, today's appointment, the task);
  // the call that is done and the other owner's note are not among them.
  QStringList folge;
  for (int s : {0, 1})
    for (const auto &e : w.Liste(s)->Eintraege())
      folge << e.Titel;
  folge.sort();
  EXPECT_EQ(folge, (QStringList{"Angebot kalkulieren", "Rückruf wegen Speicherangebot", "Vor-Ort-Termin Dachbegehung"}));
  EXPECT_EQ(w.Kachel(0)->Wert(), QStringLiteral("1"));
  // Open opportunities of "admin": 48.000 at 50 %, 6.500 at 25 %, 12.000 at 75 %.
  EXPECT_EQ(w.Liste(2)->Eintraege().size(), 3);
  EXPECT_EQ(w.Kachel(3)->Untertitel(), QStringLiteral("66.500 €"));
  EXPECT_EQ(w.Kachel(4)->Wert(), QStringLiteral("34.625 €"));
  ASSERT_EQ(w.Liste(3)->Eintraege().size(), 2);
  EXPECT_EQ(w.Liste(3)->Eintraege()[0].Titel, QStringLiteral("Unterlagen Dachstatik"));
  EXPECT_EQ(w.Liste(3)->Eintraege()[0].LinkWert, QStringLiteral("I|I00001"));
  EXPECT_TRUE(AnsichtBild(&w, QStringLiteral("strasse_meine_woche.png")));
}

TEST_F(CrmStrassePeer, PipelineVerlorenNurMitGrund)
{
  TERPCrmPipeline p;
  p.resize(1500, 700);
  p.show();
  p.Laden();
  EXPECT_EQ(p.Kanban()->Spalten().size(), 6);
  // "Meine": the administrator's three open cards.
  EXPECT_EQ(p.Kanban()->Karten().size(), 3);
  EXPECT_EQ(p.SummenZeile()->text(), QStringLiteral("3 offene Chancen  ·  66.500 €  ·  gewichtet 34.625 €"));
  const QString id = DbWert(QStringLiteral("SELECT id FROM crm_chancen WHERE opportunity_number = 'VC90003'"));
  const QString vorher = DbWert(QStringLiteral("SELECT stage_code || '|' || status || '|' || row_version FROM crm_chancen WHERE id = ?"), {id});
  ERPCrmVerlustgrundAntwort = [](QDialog &) { return int(QDialog::Rejected); };
  bool erlaubt = true;
  p.Kanban()->KarteVerschieben(id, QStringLiteral("verloren"));
  p.KarteBewegt(id, QStringLiteral("verloren"), erlaubt);
  EXPECT_FALSE(erlaubt);
  EXPECT_EQ(DbWert(QStringLiteral("SELECT stage_code || '|' || status || '|' || row_version FROM crm_chancen WHERE id = ?"), {id}), vorher);

  ERPCrmVerlustgrundAntwort = [](QDialog &D) {
    auto *cb = D.findChild<QComboBox *>(QStringLiteral("cbVerlustgrund"));
    EXPECT_EQ(cb->count(), 4);
    cb->setCurrentIndex(cb->findText(QStringLiteral("Wettbewerber gewählt")));
    D.show();
    EXPECT_TRUE(AnsichtBild(&D, QStringLiteral("strasse_verlustgrund.png")));
    return int(QDialog::Accepted);
  };
  p.KarteBewegt(id, QStringLiteral("verloren"), erlaubt);
  EXPECT_TRUE(erlaubt);
  EXPECT_EQ(DbWert(QStringLiteral("SELECT stage_code || '|' || status || '|' || lost_reason_code || '|' || (closed_at_utc <> '')"
                                  " FROM crm_chancen WHERE id = ?"),
                   {id}),
            QStringLiteral("verloren|verloren|wettbewerb|1"));
  EXPECT_EQ(p.SummenZeile()->text(), QStringLiteral("2 offene Chancen  ·  54.500 €  ·  gewichtet 25.625 €"));
  // All owners show the other owner's cards too, the won one of ten days ago included.
  p.KnopfAlle()->click();
  EXPECT_EQ(p.Kanban()->Karten().size(), 6);
  EXPECT_TRUE(AnsichtBild(&p, QStringLiteral("strasse_pipeline.png")));
  p.KnopfListe()->click();
  EXPECT_NE(p.AktiverModulFrame(), nullptr);
  EXPECT_TRUE(AnsichtBild(&p, QStringLiteral("strasse_pipeline_liste.png")));
}

TEST_F(CrmStrassePeer, KalenderDieserWoche)
{
  TERPCrmKalender k;
  k.resize(1200, 760);
  k.show();
  k.Laden();
  EXPECT_TRUE(Boxen.isEmpty()) << Boxen.join('\n').toStdString();
  const QString montag = FormatDateTime(QStringLiteral("yyyy-mm-dd"), k.Woche());
  const QString kw = Peer(QStringLiteral("date"), {QStringLiteral("-d"), montag, QStringLiteral("+%G-%V")}).trimmed();
  ASSERT_EQ(kw.size(), 7) << kw.toStdString();
  EXPECT_TRUE(k.TitelLabel()->text().startsWith(QStringLiteral("KW %1  –  ").arg(kw.mid(5).toInt())))
      << k.TitelLabel()->text().toStdString() << " " << kw.toStdString();
  QStringList titel;
  for (const auto &e : k.Kalender()->Eintraege())
    titel << e.Titel;
  EXPECT_TRUE(titel.contains(QStringLiteral("Vor-Ort-Termin Dachbegehung"))) << titel.join(',').toStdString();
  k.Alle()->setChecked(true);
  EXPECT_GE(k.Kalender()->Eintraege().size(), titel.size());
  k.Kalender()->ZumArbeitsbeginn();
  EXPECT_TRUE(AnsichtBild(&k, QStringLiteral("strasse_kalender.png")));
}

TEST_F(CrmStrassePeer, DsgvoAuskunftDruckUndPdf)
{
  // A consent of a supplier with the same number is not the customer's.
  auto q = ERPDatenquelle(QStringLiteral("crm_einwilligungen"));
  QStringList zellen;
  for (const QString &s : q->Spalten())
    zellen << (s == QLatin1String("partner_number") ? QStringLiteral("10001")
               : s == QLatin1String("partner_type") ? QStringLiteral("L")
               : s == QLatin1String("channel")      ? QStringLiteral("Lieferantenpost")
                                                    : QString());
  QString neu;
  ASSERT_TRUE(q->Anlegen(zellen, neu));
  QString name;
  TERPDatenquellen quellen;
  ASSERT_TRUE(ERPCrmAuskunftDaten(QStringLiteral("K"), QStringLiteral("10001"), name, quellen));
  ASSERT_EQ(quellen.size(), 4u);
  EXPECT_EQ(quellen[0]->GetName(), QStringLiteral("Partner"));
  auto *einw = dynamic_cast<TERPBerichtQuelle *>(quellen[2].get());
  ASSERT_NE(einw, nullptr);
  EXPECT_EQ(einw->Zeilen().size(), 2); // email and telefon of the customer, not the supplier's
  for (const QStringList &z : einw->Zeilen())
    EXPECT_FALSE(z.contains(QStringLiteral("Lieferantenpost")));
  EXPECT_FALSE(ERPCrmAuskunftDaten(QStringLiteral("K"), QStringLiteral("99999"), name, quellen));

  // The standard report a new tenant gets, as stored on the server: the partner's name, its
  // contacts, consents and activities from the four sources.
  QTemporaryDir ordner;
  const QString pdf = ordner.filePath(QStringLiteral("auskunft.pdf"));
  QString meldung;
  // The prospect of the demo rows with its contacts, consent and activities.
  ASSERT_TRUE(ERPCrmAuskunftPdf(QStringLiteral("I"), QStringLiteral("I00001"), pdf, meldung)) << meldung.toStdString();
  // No render warning: every band's source is one the disclosure hands over.
  EXPECT_TRUE(meldung.isEmpty()) << meldung.toStdString();
  const QString text = Peer(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
  for (const char *soll : {"Interessent I00001: Nordlicht Solartechnik GmbH", "Jana Petersen", "Kanal email", "Erstgespräch Messe"})
    EXPECT_TRUE(text.contains(QString::fromUtf8(soll))) << soll << "\n" << text.toStdString();
  EXPECT_FALSE(ERPCrmAuskunftPdf(QStringLiteral("I"), QStringLiteral("I99999"), pdf, meldung));
  EXPECT_EQ(meldung, QStringLiteral("Der Partner Interessent I99999 wurde nicht gefunden."));

  // The print window with the title of the partner.
  ERPCrmAuskunftZeigen(QStringLiteral("I"), QStringLiteral("I00001"));
  kivBerichte::TfrmBelegDruck *fenster = nullptr;
  for (QWidget *w : QApplication::topLevelWidgets())
    if (auto *f = dynamic_cast<kivBerichte::TfrmBelegDruck *>(w))
      fenster = f;
  ASSERT_NE(fenster, nullptr) << Boxen.join('\n').toStdString();
  EXPECT_EQ(fenster->windowTitle(), QStringLiteral("DSGVO-Auskunft  -  Nordlicht Solartechnik GmbH I00001"));
  fenster->resize(1000, 800);
  EXPECT_TRUE(AnsichtBild(fenster, QStringLiteral("strasse_dsgvo_auskunft.png")));
  delete fenster;

  // Without a stored report the print routine says so in its own box; nothing opens.
  auto berichte = ERPDatenquelle(QStringLiteral("berichte"));
  for (const TERPDatensatz &z : berichte->Detailzeilen(QStringLiteral("report_key"), QStringLiteral("crm_auskunft")))
    ASSERT_TRUE(berichte->Loeschen(z.Id, z.RowVersion));
  Boxen.clear();
  ERPCrmAuskunftZeigen(QStringLiteral("I"), QStringLiteral("I00001"));
  ASSERT_EQ(Boxen.size(), 1);
  EXPECT_TRUE(Boxen[0].startsWith(QStringLiteral("info|Drucken|"))) << Boxen[0].toStdString();
  for (QWidget *w : QApplication::topLevelWidgets())
    EXPECT_EQ(dynamic_cast<kivBerichte::TfrmBelegDruck *>(w), nullptr);
  // Not signed in: the information box of the view itself.
  Boxen.clear();
  ERPCrmAngemeldetHook = [] { return false; };
  ERPCrmAuskunftZeigen(QStringLiteral("I"), QStringLiteral("I00001"));
  EXPECT_EQ(Boxen, (QStringList{"info|DSGVO-Auskunft|Die Auskunft gibt es nur mit Server-Anmeldung."}));
}

TEST(CrmAuskunftSprache, EnglischNurFuerEnglisch)
{
  struct {
    const char *Sprache, *Bericht;
  } const faelle[] = {{"es", "de"}, {"en", "en"}, {"fr", "de"}, {"de", "de"}};
  for (const auto &f : faelle) {
    FinalizeERPSprache();
    ERPSpracheInitialisieren({QStringLiteral("--sprache=") + QLatin1String(f.Sprache)});
    EXPECT_EQ(ERPCrmAuskunftSprache(), QLatin1String(f.Bericht)) << f.Sprache << " " << ERPAktuelleSprache().toStdString();
  }
  FinalizeERPSprache();
}

TEST_F(CrmStrassePeer, ZielgruppeBearbeitenUndTeilnehmerPlanen)
{
  auto q = ERPDatenquelle(QStringLiteral("crm_kampagnen"));
  const TERPDatensaetze zeilen = q->Detailzeilen(QStringLiteral("campaign_number"), QStringLiteral("KA9001"));
  ASSERT_EQ(zeilen.size(), 1);
  const int spalte = int(q->Spalten().indexOf(QStringLiteral("target_json")));
  QString def = zeilen[0].Zellen[spalte];
  ERPCrmZielgruppeAntwort = [](TERPCrmZielgruppeDialog &D) {
    EXPECT_TRUE(D.FKunden->isChecked());
    EXPECT_TRUE(D.FInteressenten->isChecked());
    D.FKunden->setChecked(false);
    D.FPlzVon->setText(QStringLiteral("25000"));
    D.FPlzBis->setText(QStringLiteral("25999"));
    D.Uebernehmen();
    return D.result();
  };
  ASSERT_TRUE(ERPCrmZielgruppeBearbeiten(def));
  ERPCrmZielgruppeAntwort = nullptr;
  EXPECT_EQ(def, QStringLiteral(R"({"partnerart":"I","plz_von":"25000","plz_bis":"25999"})"));
  QStringList zellen = zeilen[0].Zellen;
  zellen[spalte] = def;
  ASSERT_TRUE(q->Speichern(zeilen[0].Id, zeilen[0].RowVersion, zellen));
  // The prospect in Heide (25746) with its consent is the one participant.
  const std::optional<TJson> t = JsonTryParse(ERPCRMService()->KampagneTeilnehmer(QStringLiteral("KA9001")));
  ASSERT_TRUE(t && t->is_object());
  EXPECT_EQ((*t)["teilnehmer"].get<int>(), 1);
  EXPECT_EQ((*t)["geplant"].get<int>(), 1);
  EXPECT_EQ(DbWert(QStringLiteral("SELECT partner_number || '|' || email || '|' || status FROM crm_kampagnen_teilnehmer WHERE campaign_number = 'KA9001'")),
            QStringLiteral("I00001|info@nordlicht-solar.example.com|geplant"));
}

// Last: it converts the demo prospect the tests above read.
TEST_F(CrmStrassePeer, PartnerakteErfassenUndUmwandeln)
{
  TERPCrmPartnerakte a;
  a.resize(1400, 900);
  a.show();
  a.Laden(QStringLiteral("I"), QStringLiteral("I00001"));
  EXPECT_TRUE(Boxen.isEmpty()) << Boxen.join('\n').toStdString();
  EXPECT_EQ(a.NameLabel()->text(), QStringLiteral("Nordlicht Solartechnik GmbH"));
  EXPECT_EQ(a.AnsprechLabel()->text(), QStringLiteral("Ansprechpartner: Jana Petersen (Einkauf)  (+1 weitere)"));
  EXPECT_EQ(a.TelefonLabel()->text(), QStringLiteral("☎ 040 66969102"));
  EXPECT_FALSE(a.KnopfUmwandeln()->isHidden());
  EXPECT_EQ(a.Kachel(3)->Wert(), QStringLiteral("1"));
  EXPECT_EQ(a.Kachel(3)->Untertitel(), QStringLiteral("48.000 €, gewichtet 24.000 €"));
  // Four activities, two mails and the opportunity.
  EXPECT_EQ(a.Zeitstrahl()->Eintraege().size(), 7);
  EXPECT_TRUE(AnsichtBild(&a, QStringLiteral("strasse_partnerakte_interessent.png")));

  // An activity recorded in the form reaches the server and the timeline.
  a.ArtKnopf(1)->click();
  a.Betreff()->setText(QStringLiteral("Straßentest Rückruf"));
  a.Text()->setPlainText(QStringLiteral("Zum Speicher nachgefragt."));
  a.Erfassen();
  EXPECT_EQ(a.Zeitstrahl()->Eintraege().size(), 8);
  EXPECT_EQ(DbWert(QStringLiteral("SELECT kind || '|' || partner_type || '|' || partner_number || '|' || owner_login FROM crm_aktivitaeten"
                                  " WHERE subject = 'Straßentest Rückruf'")),
            QStringLiteral("anruf|I|I00001|admin"));
  // Only e-mails: the filter goes to the server.
  a.FilterKnopf(2)->click();
  EXPECT_EQ(a.Zeitstrahl()->Eintraege().size(), 2);

  // The conversion, confirmed: the view shows the new customer; the server moved everything.
  ERPFrageAntwort = [](const QString &, const QString &) { return true; };
  a.InKundeUmwandeln();
  EXPECT_EQ(a.Typ(), QStringLiteral("K"));
  EXPECT_EQ(a.Nummer(), QStringLiteral("10301"));
  EXPECT_TRUE(a.KnopfUmwandeln()->isHidden());
  EXPECT_EQ(a.NameLabel()->text(), QStringLiteral("Nordlicht Solartechnik GmbH"));
  EXPECT_EQ(DbWert(QStringLiteral("SELECT count(*) FROM crm_aktivitaeten WHERE partner_type = 'I' AND partner_number = 'I00001'")),
            QStringLiteral("0"));
  EXPECT_EQ(DbWert(QStringLiteral("SELECT count(*) FROM crm_aktivitaeten WHERE partner_type = 'K' AND partner_number = '10301'")),
            QStringLiteral("5"));
  a.FilterKnopf(0)->click();
  EXPECT_EQ(a.Zeitstrahl()->Eintraege().size(), 8);
  EXPECT_TRUE(AnsichtBild(&a, QStringLiteral("strasse_partnerakte_kunde.png")));
  // The former prospect points to its customer.
  a.Laden(QStringLiteral("I"), QStringLiteral("I00001"));
  EXPECT_TRUE(a.ArtLabel()->text().endsWith(QStringLiteral("umgewandelt in Kunde 10301"))) << a.ArtLabel()->text().toStdString();
}


// Opening an entry and leaving its record dialog without saving loads nothing again: a follow-up
// written on the server after the view loaded stays unseen, in my week and in the calendar. A
// mail entry opens the mail dialog and does not reload either; a record saved in the dialog does.
class CrmStrasseOeffnen : public CrmStrassePeer {
protected:
  void TearDown() override
  {
    ERPMailDialogZeigen = FMailDialog;
    if (!FNeu.isEmpty()) {
      auto q = ERPDatenquelle(QStringLiteral("crm_aktivitaeten"));
      for (const TERPDatensatz &z : q->Detailzeilen(QStringLiteral("subject"), QStringLiteral("Nach dem Laden angelegt")))
        q->Loeschen(z.Id, z.RowVersion);
    }
    CrmStrassePeer::TearDown();
  }
  // A follow-up of the administrator due at AFaellig (local), written past the open view.
  void FolgeAnlegen(TDateTime AFaellig)
  {
    auto q = ERPDatenquelle(QStringLiteral("crm_aktivitaeten"));
    QStringList zellen;
    for (const QString &s : q->Spalten())
      zellen << (s == QLatin1String("subject")       ? QStringLiteral("Nach dem Laden angelegt")
                 : s == QLatin1String("kind")        ? QStringLiteral("aufgabe")
                 : s == QLatin1String("owner_login") ? FServer->AdminLogin()
                 : s == QLatin1String("due_at_utc")  ? ERPCrmUtcText(AFaellig)
                                                     : QString());
    ASSERT_TRUE(q->Anlegen(zellen, FNeu));
  }
  // Runs AOeffnen while the record dialog it opens is closed at once (after saving when ASpeichern);
  // true when a record dialog was open.
  static bool MitDialog(bool ASpeichern, const std::function<void()> &AOeffnen)
  {
    bool offen = false;
    QTimer::singleShot(0, [&] {
      for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *d = dynamic_cast<TERPDatensatzDialog *>(w); d && d->isVisible() && !d->Fertig()) {
          offen = true;
          if (ASpeichern)
            EXPECT_TRUE(d->Speichern());
          d->Schliessen();
        }
    });
    AOeffnen();
    QCoreApplication::sendPostedEvents();
    return offen;
  }
  static bool Enthaelt(const TKivERPZeitstrahlEintraege &AListe, const QString &ATitel)
  {
    return std::any_of(AListe.begin(), AListe.end(), [&](const auto &E) { return E.Titel == ATitel; });
  }
  decltype(ERPMailDialogZeigen) FMailDialog = ERPMailDialogZeigen;
  QString FNeu;
};

TEST_F(CrmStrasseOeffnen, MeineWocheLaedtNurNachDemSpeichern)
{
  TERPCrmMeineWoche w;
  w.resize(1400, 760);
  w.show();
  w.Laden();
  const QString neu = QStringLiteral("Nach dem Laden angelegt");
  ASSERT_FALSE(Enthaelt(w.Liste(0)->Eintraege(), neu));
  ASSERT_FALSE(w.Liste(0)->Eintraege().isEmpty());
  FolgeAnlegen(ERPCrmJetzt() + 1);

  const TKivERPZeitstrahlEintrag folge = w.Liste(0)->Eintraege().first();
  ASSERT_EQ(folge.Modul, QStringLiteral("crm_aktivitaeten"));
  EXPECT_TRUE(MitDialog(false, [&] { w.Liste(0)->OnEntryClick(w.Liste(0), folge); }));
  EXPECT_FALSE(Enthaelt(w.Liste(0)->Eintraege(), neu));

  // A mail: the mail dialog opens, nothing is loaded again.
  QStringList mails;
  ERPMailDialogZeigen = [&](const QString &AId) { mails << AId; };
  ASSERT_FALSE(w.Liste(3)->Eintraege().isEmpty());
  const TKivERPZeitstrahlEintrag mail = w.Liste(3)->Eintraege().first();
  w.Liste(3)->OnEntryClick(w.Liste(3), mail);
  EXPECT_EQ(mails, QStringList{mail.RefId});
  EXPECT_FALSE(Enthaelt(w.Liste(0)->Eintraege(), neu));

  // Saved in the dialog: the view loads again and shows the new follow-up.
  EXPECT_TRUE(MitDialog(true, [&] { w.Liste(0)->OnEntryClick(w.Liste(0), folge); }));
  EXPECT_TRUE(Enthaelt(w.Liste(0)->Eintraege(), neu));
  EXPECT_TRUE(Boxen.isEmpty()) << Boxen.join('\n').toStdString();
}

TEST_F(CrmStrasseOeffnen, KalenderLaedtNurNachDemSpeichern)
{
  TERPCrmKalender k;
  k.resize(1200, 760);
  k.show();
  k.Laden();
  const QString neu = QStringLiteral("Nach dem Laden angelegt");
  const auto titel = [&] {
    QStringList l;
    for (const auto &e : k.Kalender()->Eintraege())
      l << e.Titel;
    return l;
  };
  const auto termin = std::find_if(k.Kalender()->Eintraege().begin(), k.Kalender()->Eintraege().end(),
                                   [](const auto &E) { return E.Titel == QStringLiteral("Vor-Ort-Termin Dachbegehung"); });
  ASSERT_NE(termin, k.Kalender()->Eintraege().end()) << titel().join(',').toStdString();
  const TKivERPKalenderEintrag eintrag = *termin;
  // Wednesday of the week shown, 10:00.
  FolgeAnlegen(k.Woche() + 2 + 10.0 / 24);

  EXPECT_TRUE(MitDialog(false, [&] { k.Kalender()->OnEntryClick(k.Kalender(), eintrag); }));
  EXPECT_FALSE(titel().contains(neu)) << titel().join(',').toStdString();
  EXPECT_TRUE(MitDialog(false, [&] { k.Kalender()->OnEntryDblClick(k.Kalender(), eintrag); }));
  EXPECT_FALSE(titel().contains(neu));

  EXPECT_TRUE(MitDialog(true, [&] { k.Kalender()->OnEntryClick(k.Kalender(), eintrag); }));
  EXPECT_TRUE(titel().contains(neu)) << titel().join(',').toStdString();
  EXPECT_TRUE(Boxen.isEmpty()) << Boxen.join('\n').toStdString();
}

} // namespace
