// End to end: the detail mask against a real kivERPServer, with the workspace's own data hooks
// over the real data source. A customer mask built from a design stored
// through the design service shows a locked record, saves it unchanged, then takes a lookup
// suggestion, a group and an online VAT-id check and saves exactly these changes; every
// catalogue module's default layout gives a generated row back cell for cell.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QScrollArea>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <nlohmann/json.hpp>

#include <functional>

#include "DetailTestHilfe.h"
#include "MaskeServerSuite.h"
#include "common/kivModal.h"
#include "common/kivSatzHooks.h"

#include "connection/uERPConnection.Anmeldung.h"
#include "core/uERPNummernfelder.h"
#include "connection/uERPConnection.h"
#include "connection/uERPDatenzugriff.h"
#include "connection/uERPSatzsperre.h"
#include "connection/uERPServiceContracts.h"
#include "connection/uERPUStIdHook.h"
#include "controls/kivERP.Beschriftung.h"
#include "controls/kivERP.ComboBox.h"
#include "controls/kivERP.Edit.h"
#include "controls/kivERP.Suchfeld.h"
#include "controls/kivERP.UStIdFeld.h"
#include "controls/uERPDetailLayout.h"
#include "controls/uERPDialog.h"
#include "core/uERPModules.h"
#include "mask/kivERP.CheckBox.h"
#include "mask/uERPDetailFrame.h"
#include "mask/uERPPruefDialoge.h"

using namespace kivTest;

namespace {

// Replaces the server's VAT-id register with ACsv through its own command line.
QString VerzeichnisLaden(const QString &ADaten, const QByteArray &ACsv)
{
  const QString pfad = ADaten + QStringLiteral("/../maske-verzeichnis.csv");
  QFile f(pfad);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
    return QStringLiteral("Datei nicht schreibbar");
  f.write(ACsv);
  f.close();
  QProcess p;
  p.start(QString::fromUtf8(KIV_SERVER_BINARY), {QStringLiteral("--daten"), ADaten, QStringLiteral("--ustid-verzeichnis"), pfad});
  if (!p.waitForFinished(60000) || p.exitCode() != 0)
    return QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
  return QString();
}

QStringList ZellenVon(const QString &AModul, const QString &AId)
{
  TERPDatensatz s;
  if (!ERPDatenquelle(AModul)->Einzeln(AId, s))
    return {QStringLiteral("<nicht gefunden>")};
  return s.Zellen;
}

bool Gesperrt(const QString &AModul, const QString &AId)
{
  const nlohmann::json liste = nlohmann::json::parse(ERPSperrService()->Liste().toStdString());
  for (const auto &e : liste)
    if (QString::fromStdString(e.value("modul", std::string())) == AModul &&
        QString::fromStdString(e.value("id", std::string())) == AId)
      return true;
  return false;
}

using MaskeServerE2e = TMaskeServerSuite;

// The customer mask's design: the default layout with every field in one view, the customer
// group as a lookup with a side label, a reference field on it, a group choice, a combo and the
// VAT id (which the default layout never places).
TERPFieldLayoutArray KundenDesign(const TERPModulDef &AModul)
{
  TERPFieldLayoutArray layout = StandardLayout(AModul.Columns, AModul.Id);
  QString sektion;
  float x = 20, breite = 300;
  for (const TERPFieldLayout &f : layout)
    if (FeldLaufzeitSchluessel(f) == u"customer_group") {
      sektion = f.Sektion;
      x = f.X;
      breite = f.W;
    }
  float unten = 0;
  for (TERPFieldLayout &f : layout) {
    if (f.Sektion == sektion)
      unten = qMax(unten, f.Y + qMax<float>(f.H, 26));
    const QString k = FeldLaufzeitSchluessel(f);
    if (k == u"customer_group") {
      f.ControlType = QStringLiteral("lookup");
      f.LookupModul = QStringLiteral("kundengruppen");
      f.LookupAnzeige = QStringLiteral("description");
      f.LookupWert = QStringLiteral("number");
      f.LookupRechts = true;
      f.LookupAbstand = 8;
      f.LkFett = true;
      f.LkRahmen = true;
    } else if (k == u"free_text1") {
      f.ControlType = QStringLiteral("gruppenwahl");
      f.H = 24 * 5;
    } else if (k == u"free_text2") {
      f.ControlType = QStringLiteral("combo");
      f.Optionen = QStringLiteral("A=Alpha|B=Beta|C=Gamma");
    }
  }
  // The VAT id (which the default layout never places) and a reference field on the customer
  // group, below the customer group's section.
  auto neu = [&](const QString &AFeld, const QString &ATyp, const QString &ACaption) {
    TERPFieldLayout f = Objekt(AFeld, ATyp, unten + 8, sektion);
    f.Key = NeueObjektId();
    f.Caption = ACaption;
    f.X = x;
    f.W = breite;
    unten += 34;
    return f;
  };
  layout << neu(QStringLiteral("vat_id"), QStringLiteral("ustid"), QStringLiteral("USt-IdNr."));
  layout << neu(QStringLiteral("customer_group.description"), QStringLiteral("bezugsfeld"), QStringLiteral("Kundengruppe"));
  return layout;
}

// The same design with every field in one view.
TERPFieldLayoutArray OhneSektionen(TERPFieldLayoutArray ALayout)
{
  for (TERPFieldLayout &f : ALayout)
    f.Sektion.clear();
  return ALayout;
}

TEST_F(MaskeServerE2e, KundenmaskeAusDemDesignSpeichertGenauDieAenderungen)
{
  TSatzHooks hooks;
  TERPModulDef m;
  ASSERT_TRUE(ERPModulSuchen(QStringLiteral("kunden"), m));
  TZahlVorgaben vorgaben(m.Id, m.Columns);
  Anlegen(QStringLiteral("kundengruppen"), {{QStringLiteral("number"), QStringLiteral("KG-10")},
                                            {QStringLiteral("description"), QStringLiteral("Großhandel")}});
  Anlegen(QStringLiteral("kundengruppen"), {{QStringLiteral("number"), QStringLiteral("KG-20")},
                                            {QStringLiteral("description"), QStringLiteral("Zwölfhandel Süd")}});
  for (const auto &[nr, name] : {std::pair{"SUP", "Support"}, {"VT", "Vertrieb"}, {"TE", "Technik"}})
    Anlegen(QStringLiteral("ticket_gruppe"), {{QStringLiteral("number"), QString::fromUtf8(nr)},
                                              {QStringLiteral("description"), QString::fromUtf8(name)}});

  // The design goes to the server through the design service; the mask is built from what a
  // fresh load brings back.
  DesignSpeichern(m.Id, TERPDesign{KundenDesign(m), QString(), QString()});
  EXPECT_NE(DbWert(QStringLiteral("SELECT count(*) FROM kiv_designs WHERE modul = 'kunden'")), QStringLiteral("0"));

  const TERPFieldLayoutArray gespeichert = KundenDesign(m);
  TGenerierterSatz satz = SatzFuer(m.Id, m.Columns, gespeichert, 0);
  auto setze = [&](const char *AKey, const QString &AWert) {
    for (int k = 0; k < m.Columns.size(); ++k)
      if (m.Columns[k].Key == QLatin1String(AKey))
        satz.Werte[k] = AWert;
  };
  setze("customer_group", QStringLiteral("KG-10"));
  setze("free_text1", QStringLiteral("SUP"));
  setze("free_text2", QStringLiteral("B"));
  setze("vat_id", QStringLiteral("DE123456788"));
  setze("vat_id_check_result", QString());
  setze("vat_id_check_ref", QString());
  setze("vat_id_checked_at", QString());
  QString id;
  ASSERT_TRUE(ERPDatenquelle(m.Id)->Anlegen(satz.Werte, id));
  ASSERT_FALSE(id.isEmpty());

  TERPSperrInhaber inhaber;
  ASSERT_EQ(ERPSperren(m.Id, id, QStringLiteral("Kunde"), false, inhaber), 0);
  EXPECT_TRUE(Gesperrt(m.Id, id));

  const TERPDesign design = DesignLaden(m.Id);
  ASSERT_EQ(design.Felder.size(), gespeichert.size());
  TERPDatensatz gelesen;
  ASSERT_TRUE(ERPDatenquelle(m.Id)->Einzeln(id, gelesen));
  TFrameERPDetail frame;
  frame.resize(1200, 900);
  frame.SetModul(m.Id);
  frame.SetBearbeitbar(true);
  frame.SetActiveRecordId(id);
  frame.SetLayout(OhneSektionen(design.Felder));
  TEreignisProtokoll protokoll;
  protokoll.Anhaengen(frame);
  frame.ShowRecord(m.Columns, gelesen.Zellen);
  frame.show();

  auto *gruppe = dynamic_cast<TKivERPSuchfeld *>(frame.EditorControl(QStringLiteral("customer_group")));
  ASSERT_NE(gruppe, nullptr);
  auto *seitenlabel = dynamic_cast<QLabel *>(ERPTagObjekt(gruppe));
  ASSERT_NE(seitenlabel, nullptr);
  EXPECT_EQ(seitenlabel->text(), QStringLiteral("Großhandel"));
  TKivERPEdit *bezug = nullptr;
  for (TKivERPEdit *e : frame.Inhalt()->findChildren<TKivERPEdit *>())
    if (e->ERPFeld() == QLatin1String("customer_group.description"))
      bezug = e;
  ASSERT_NE(bezug, nullptr);
  EXPECT_EQ(bezug->text(), QStringLiteral("Großhandel"));
  QList<TKivERPCheckBox *> gruppen;
  for (TKivERPCheckBox *c : frame.Inhalt()->findChildren<TKivERPCheckBox *>())
    if (ERPTagObjekt(c) == frame.EditorControl(QStringLiteral("free_text1")))
      gruppen << c;
  ASSERT_GE(gruppen.size(), 4);
  auto *combo = dynamic_cast<TKivERPComboBox *>(frame.EditorControl(QStringLiteral("free_text2")));
  ASSERT_NE(combo, nullptr);
  EXPECT_EQ(combo->currentText(), QStringLiteral("Beta"));
  auto *ust = dynamic_cast<TKivERPUStIdFeld *>(frame.EditorControl(QStringLiteral("vat_id")));
  ASSERT_NE(ust, nullptr);

  // Saved unchanged: every cell as it was, and a second session reads the same.
  ASSERT_TRUE(ERPDatenquelle(m.Id)->Speichern(id, gelesen.RowVersion, frame.CollectValues()));
  EXPECT_EQ(ZellenVon(m.Id, id), gelesen.Zellen);
  EXPECT_TRUE(protokoll.Ereignisse.isEmpty()) << protokoll.Ereignisse.join(u' ').toStdString();
  ERPEntsperren(m.Id, id);
  EXPECT_FALSE(Gesperrt(m.Id, id));
  NeuAnmelden();
  EXPECT_EQ(ZellenVon(m.Id, id), gelesen.Zellen);
  EXPECT_EQ(DesignLaden(m.Id).Felder, design.Felder);
  ASSERT_EQ(ERPSperren(m.Id, id, QStringLiteral("Kunde"), false, inhaber), 0);
  TERPDatensatz vorher;
  ASSERT_TRUE(ERPDatenquelle(m.Id)->Einzeln(id, vorher));
  EXPECT_EQ(vorher.RowVersion, gelesen.RowVersion + 1);

  // Without a register the online check is not possible: nothing is written.
  bool gefunden = false;
  QString status;
  WennModal<TERPUStIdDialog>([&](TERPUStIdDialog *d) {
    gefunden = true;
    d->KnopfOnline()->click();
    status = d->StatusText()->text();
    d->KnopfSchliessen()->click();
  });
  protokoll.Leeren();
  ust->Pruefen();
  EXPECT_TRUE(gefunden);
  EXPECT_EQ(status, QStringLiteral("Online-Prüfung nicht möglich"));
  EXPECT_EQ(frame.CollectValues(), vorher.Zellen);
  EXPECT_EQ(protokoll.Geaendert, 0);

  // A lookup suggestion: typing part of the group's name offers it; Enter takes it.
  const QString fehler = VerzeichnisLaden(FServer->DatenOrdner(),
                                          "ustid;name;adresse;gueltig\nDE123456788;Muster Handel GmbH;Hauptstr. 5, Berlin;ja\n"
                                          "DE811907980;Eigene AG;Hauptstr. 1;1\n");
  ASSERT_TRUE(fehler.isEmpty()) << fehler.toStdString();
  {
    kivServer::TDatenbank db(FServer->DatenbankPfad());
    db.Exec(QStringLiteral("UPDATE mandant SET vat_id = 'DE811907980'"));
  }
  QApplication::setActiveWindow(&frame);
  gruppe->Edit()->setFocus();
  QTRY_VERIFY(gruppe->Edit()->hasFocus());
  gruppe->Edit()->selectAll();
  Tippen(gruppe->Edit(), QStringLiteral("zwölf"));
  QTRY_VERIFY_WITH_TIMEOUT(gruppe->ListeOffen(), 3000);
  ASSERT_EQ(gruppe->Liste()->count(), 1);
  QTest::keyClick(gruppe->Edit(), Qt::Key_Return);
  EXPECT_EQ(gruppe->Wert(), QStringLiteral("KG-20"));
  EXPECT_EQ(seitenlabel->text(), QStringLiteral("Zwölfhandel Süd"));
  EXPECT_EQ(bezug->text(), QStringLiteral("Zwölfhandel Süd")) << "the reference field follows at once";

  // A group ticked.
  TKivERPCheckBox *technik = nullptr;
  for (TKivERPCheckBox *c : gruppen)
    if (ERPTagText(c) == u"TE")
      technik = c;
  ASSERT_NE(technik, nullptr);
  QTest::mouseClick(technik, Qt::LeftButton, {}, QPoint(8, technik->height() / 2));
  EXPECT_TRUE(technik->isChecked());

  // The VAT id checked online against the register.
  TERPUStIdOnlineErgebnis ergebnis;
  gefunden = false;
  WennModal<TERPUStIdDialog>([&](TERPUStIdDialog *d) {
    gefunden = true;
    d->KnopfOnline()->click();
    status = d->StatusText()->text();
    ergebnis = d->Ergebnis();
    d->KnopfSchliessen()->click();
  });
  ust->Pruefen();
  EXPECT_TRUE(gefunden);
  EXPECT_EQ(status, QStringLiteral("Gültig laut EU-Portal (VIES)"));
  ASSERT_EQ(ergebnis.Ergebnis, QStringLiteral("gueltig"));
  EXPECT_FALSE(ergebnis.Referenz.isEmpty());
  EXPECT_EQ(ust->PruefErgebnis(), QStringLiteral("gueltig"));

  // The customer mask as a user sees it: the stored design with its sections, on the section
  // of the customer group, showing what was just chosen and checked.
  {
    TFrameERPDetail bild;
    bild.resize(1100, 980);
    bild.SetModul(m.Id);
    bild.SetBearbeitbar(true);
    bild.SetActiveRecordId(id);
    bild.SetLayout(design.Felder);
    bild.ShowRecord(m.Columns, frame.CollectValues());
    const TERPFieldLayout *g = ObjektVon(design.Felder, QStringLiteral("customer_group"));
    ASSERT_NE(g, nullptr);
    bild.SektionWaehlen(g->Sektion);
    bild.show();
    QTRY_VERIFY(bild.EditorControl(QStringLiteral("vat_id")) != nullptr);  // rebuilt on the section's timer
    auto *u2 = dynamic_cast<TKivERPUStIdFeld *>(bild.EditorControl(QStringLiteral("vat_id")));
    ASSERT_NE(u2, nullptr);
    EXPECT_EQ(u2->PruefErgebnis(), QStringLiteral("gueltig")) << "the stored check shows in the field";
    auto *g2 = dynamic_cast<TKivERPSuchfeld *>(bild.EditorControl(QStringLiteral("customer_group")));
    ASSERT_NE(g2, nullptr);
    EXPECT_EQ(dynamic_cast<QLabel *>(ERPTagObjekt(g2))->text(), QStringLiteral("Zwölfhandel Süd"));
    bild.sbContent->ensureWidgetVisible(u2, 0, 40);  // the VAT id and the reference field below it
    QDir().mkpath(ArtefaktOrdner());
    EXPECT_TRUE(bild.grab().save(ArtefaktOrdner() + QStringLiteral("/kundenmaske.png")));
  }

  ASSERT_TRUE(ERPDatenquelle(m.Id)->Speichern(id, vorher.RowVersion, frame.CollectValues()));
  ERPEntsperren(m.Id, id);
  EXPECT_FALSE(Gesperrt(m.Id, id));

  // Exactly these changes came back, in a new session.
  NeuAnmelden();
  const QStringList nachher = ZellenVon(m.Id, id);
  ASSERT_EQ(nachher.size(), vorher.Zellen.size());
  QHash<QString, QString> erwartet{
      {QStringLiteral("customer_group"), QStringLiteral("KG-20")},
      {QStringLiteral("free_text1"), QStringLiteral("SUP,TE")},
      {QStringLiteral("vat_id_check_result"), QStringLiteral("gueltig")},
      {QStringLiteral("vat_id_check_ref"), ergebnis.Referenz},
  };
  for (int i = 0; i < m.Columns.size(); ++i) {
    const QString k = m.Columns[i].Key;
    if (k == u"vat_id_checked_at")
      EXPECT_EQ(TFrameERPDetail::PruefZeitpunkt(nachher[i]), TFrameERPDetail::PruefZeitpunkt(ergebnis.GeprueftAm))
          << nachher[i].toStdString() << " / " << ergebnis.GeprueftAm.toStdString();
    else
      EXPECT_EQ(nachher[i], erwartet.value(k, vorher.Zellen[i])) << k.toStdString();
  }
}

// Every catalogue module: a generated row, shown in its default layout, saved unchanged, reads
// back cell for cell.
TEST_F(MaskeServerE2e, JedesKatalogmodulUnveraendertGespeichert)
{
  TSatzHooks hooks;
  const QVector<TERPModulDef> module = ERPEingebauteModule();
  ASSERT_EQ(module.size(), 187);
  int gespeichert = 0, zellen = 0, systemSpalten = 0;
  for (const TERPModulDef &m : module) {
    SCOPED_TRACE(m.Id.toStdString());
    TZahlVorgaben vorgaben(m.Id, m.Columns);
    TERPFieldLayoutArray layout = StandardLayout(m.Columns, m.Id);
    for (TERPFieldLayout &f : layout)
      f.Sektion.clear();
    std::shared_ptr<IERPDatenquelle> q;
    try {
      q = ERPDatenquelle(m.Id);
    } catch (const std::exception &) {
    }
    ASSERT_NE(q, nullptr);
    ASSERT_EQ(q->Spalten().size(), m.Columns.size());
    TGenerierterSatz satz = SatzFuer(m.Id, m.Columns, layout, 1);
    // A record number must be free in the tenant (the customer test before wrote the same text).
    TERPNummernfeld nummer;
    if (NummernfeldSuchen(m.Id, nummer))
      for (int i = 0; i < m.Columns.size() && i < satz.Werte.size(); ++i)
        if (m.Columns[i].Key == nummer.Feld && !satz.Werte[i].isEmpty())
          satz.Werte[i] += QStringLiteral(" (Katalog)");
    QString id;
    ASSERT_TRUE(q->Anlegen(satz.Werte, id)) << m.Id.toStdString();
    TERPDatensatz gelesen;
    ASSERT_TRUE(q->Einzeln(id, gelesen));
    TFrameERPDetail frame;
    frame.resize(1000, 700);
    frame.SetModul(m.Id);
    frame.SetBearbeitbar(true);
    frame.SetActiveRecordId(id);
    frame.SetLayout(layout);
    frame.ShowRecord(m.Columns, gelesen.Zellen);
    ASSERT_TRUE(q->Speichern(id, gelesen.RowVersion, frame.CollectValues()));
    TERPDatensatz wieder;
    ASSERT_TRUE(q->Einzeln(id, wieder));
    ASSERT_EQ(wieder.Zellen.size(), gelesen.Zellen.size());
    for (int i = 0; i < gelesen.Zellen.size(); ++i) {
      if (ERPIstSystemSpalte(m.Columns[i].Key)) {
        ++systemSpalten;  // the server's own stamps (a module may list them): changed by any save
        continue;
      }
      EXPECT_EQ(wieder.Zellen[i], gelesen.Zellen[i]) << m.Columns[i].Key.toStdString();
      if (!gelesen.Zellen[i].isEmpty())
        ++zellen;
    }
    ++gespeichert;
  }
  EXPECT_EQ(gespeichert, 187);
  EXPECT_GT(zellen, 2500);
  EXPECT_LT(systemSpalten, 20);
}

} // namespace
