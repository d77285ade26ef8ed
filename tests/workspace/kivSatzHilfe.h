#pragma once
// What the record-work suites of the module frame share: a server with customers and a second
// user who may take locks over, that user's own session on the raw client, the boxes recorded
// instead of shown, typing into a mask field, and pictures under the build tree.
#include <gtest/gtest.h>

#include "common/kivBoxen.h"
#include "kivAngemeldeteSuite.h"
#include "kivE2eRohClient.h"
#include "kivServerFixture.h"
#include "kivServerTestHilfen.h"

#include "kivServer.Datenbank.h"

#include "connection/uERPConnection.Anmeldung.h"
#include "connection/uERPConnection.h"
#include "connection/uERPSatzsperre.h"
#include "controls/uERPDetailLayout.h"
#include "controls/uERPDialog.h"
#include "core/uERPModules.h"
#include "mask/uERPDetailFrame.h"
#include "workspace/uERPModulFrame.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QTest>

#include <nlohmann/json.hpp>

#include <memory>
#include <vector>

namespace kivSatzTest {

using json = nlohmann::json;

const QString kKunden = QStringLiteral("kunden");

using kivTest::TBox;
using kivTest::TBoxen;

inline TERPModulDef Modul(const QString &AId)
{
  TERPModulDef def;
  EXPECT_TRUE(ERPModulSuchen(AId, def)) << AId.toStdString();
  return def;
}

inline int Spalte(const TERPModulDef &ADef, const QString &AKey)
{
  for (int i = 0; i < ADef.Columns.size(); ++i)
    if (ADef.Columns[i].Key == AKey)
      return i;
  return -1;
}

inline void BildSichern(QWidget *AWidget, const QString &AName)
{
  // A name may carry a subfolder ("inspektor/1-feld.png"); tests running side by side in a fresh
  // build tree must not count on another test having made it.
  const QString datei = QString::fromUtf8(KIV_WORKSPACE_ARTEFACTS_DIR) + QLatin1Char('/') + AName;
  QDir().mkpath(QFileInfo(datei).absolutePath());
  const QImage bild = AWidget->grab().toImage();
  ASSERT_FALSE(bild.isNull());
  EXPECT_TRUE(bild.save(datei)) << AName.toStdString();
}

// Replaces the text of a mask field by typing, as a user would.
inline void Tippen(TFrameERPModul &AFrame, const QString &AKey, const QString &AText)
{
  auto *e = qobject_cast<QLineEdit *>(AFrame.Detail()->EditorControl(AKey));
  ASSERT_NE(e, nullptr) << AKey.toStdString();
  ASSERT_FALSE(e->isReadOnly()) << AKey.toStdString();
  e->setFocus();
  e->selectAll();
  QTest::keyClick(e, Qt::Key_Delete);
  QTest::keyClicks(e, AText);
}

inline QString Feld(TFrameERPModul &AFrame, const QString &AKey)
{
  auto *e = qobject_cast<QLineEdit *>(AFrame.Detail()->EditorControl(AKey));
  return e ? e->text() : QStringLiteral("<kein Feld>");
}

// Signed in as the administrator, with customers and a second user "zweiter" (all rights on
// customers, and the right to take locks over).
class TSatzSuite : public kivTest::TAngemeldeteSuite {
protected:
  static void SetUpTestSuite() { Starten(); }
  static void Starten(int AKunden = 60, const QStringList &AServerOptionen = {})
  {
    if (AServerOptionen.isEmpty()) {
      Anmelden();
    } else {
      ERPModuleRegistrieren();
      FinalizeUERPConnection();
      FServer = new kivTest::TKivServer(AServerOptionen);
      if (FServer->Laeuft())
        FServer->ClientAnbinden();
    }
    if (!FServer->Laeuft())
      return;
    kivServer::TDatenbank db(FServer->DatenbankPfad());
    FMandant = db.Wert(QStringLiteral("SELECT id FROM mandant LIMIT 1")).value_or(QString());
    kivServerTest::BenutzerAnlegen(db, QStringLiteral("zweiter"), QStringLiteral("pw-zweiter"), FMandant,
                                   {QStringLiteral("kunden:*"), QStringLiteral("sperren:zivod")}, QStringLiteral("Zweite Person"));
    kivServerTest::BenutzerAnlegen(db, QStringLiteral("leser"), QStringLiteral("pw-leser"), FMandant,
                                   {QStringLiteral("kunden:ansehen")}, QStringLiteral("Nur Lesen"));
    kivServer::InTransaktion(db, [&] {
      for (int i = 0; i < AKunden; ++i)
        db.Exec(QStringLiteral("INSERT INTO kunden (id, tenant_id, row_version, customer_number, name, city) VALUES (?, ?, 1, ?, ?, ?)"),
                {QStringLiteral("k%1").arg(i, 3, 10, QLatin1Char('0')), FMandant, QStringLiteral("K%1").arg(i, 5, 10, QLatin1Char('0')),
                 QStringLiteral("Kunde %1").arg(i), QStringLiteral("Ort %1").arg(i)});
      db.Exec(QStringLiteral("INSERT INTO nummernkreise (id, tenant_id, row_version, code, pattern) VALUES ('nk1', ?, 1, 'kunde', "
                             "'K{NNNNN}')"),
              {FMandant});
    });
    AlsAdminAnmelden();
  }
  static void AlsAdminAnmelden()
  {
    QString fehler;
    ASSERT_TRUE(ERPAnmelden(FServer->AdminLogin(), FServer->AdminPasswort(), fehler)) << fehler.toStdString();
  }
  void TearDown() override
  {
    ERPSperrDialog = nullptr;
    ERPDialogProtokoll = nullptr;
    LayoutServerLader = nullptr;
    ERPDetailElternSchreibgeschuetzt = false;
    ERPAlleEntsperren();
    FinalizeUERPSatzsperre();
  }

  std::unique_ptr<TFrameERPModul> Frame(const QString &AModul = kKunden)
  {
    auto f = std::make_unique<TFrameERPModul>();
    f->resize(1100, 700);
    f->Init(Modul(AModul));
    f->show();
    QApplication::processEvents();
    return f;
  }

  // Another session of AUser on the raw client.
  static std::unique_ptr<kivTest::TRohClient> Sitzung(const QString &AUser = QStringLiteral("zweiter"))
  {
    auto c = std::make_unique<kivTest::TRohClient>(*FServer);
    const QString pw = AUser == FServer->AdminLogin() ? FServer->AdminPasswort() : QStringLiteral("pw-") + AUser;
    EXPECT_TRUE(c->Anmelden(AUser, pw));
    return c;
  }
  static bool Sperren(kivTest::TRohClient &AC, const QString &AId, bool AErzwingen = false)
  {
    const json j = json::parse(AC.Text(QStringLiteral("SperrService"), QStringLiteral("Anfordern"),
                                       {{QStringLiteral("AModul"), kKunden},
                                        {QStringLiteral("AId"), AId},
                                        {QStringLiteral("ARechner"), QStringLiteral("WS-B")},
                                        {QStringLiteral("ATitel"), QStringLiteral("Kunde")},
                                        {QStringLiteral("AErzwingen"), AErzwingen}})
                                   .toStdString());
    return j.value("ok", false);
  }
  static void Freigeben(kivTest::TRohClient &AC, const QString &AId)
  {
    AC.Rufen(QStringLiteral("SperrService"), QStringLiteral("Freigeben"),
             {{QStringLiteral("AModul"), kKunden}, {QStringLiteral("AId"), AId}});
  }
  // Another user's save of one column through the data service.
  static bool FremdSpeichern(kivTest::TRohClient &AC, const QString &AId, int32_t AVersion, const QString &ASpalte, const QString &AWert)
  {
    json w;
    w[ASpalte.toStdString()] = AWert.toStdString();
    return AC.Rufen(QStringLiteral("DataService"), QStringLiteral("Speichern"),
                    {{QStringLiteral("AModul"), kKunden},
                     {QStringLiteral("AId"), AId},
                     {QStringLiteral("ARowVersion"), AVersion},
                     {QStringLiteral("AWerte"), QString::fromStdString(w.dump())}})
        .ReadBoolean(QStringLiteral("Result"));
  }
  // The server's lock rows of a customer.
  static int ServerSperren(const QString &AId)
  {
    return DbWert(QStringLiteral("SELECT COUNT(*) FROM kiv_locks WHERE modul = 'kunden' AND record_id = lower(?)"), {AId}).toInt();
  }
  static QString Kunde(const QString &AId, const QString &ASpalte)
  {
    return DbWert(QStringLiteral("SELECT %1 FROM kunden WHERE id = ?").arg(ASpalte), {AId});
  }

  static inline QString FMandant;
};

// A field of a hand-made mask design: bound to column AFeld with its caption, placed at AY.
inline TERPFieldLayout MaskenFeld(const QString &AFeld, const QString &ACaption, float AY,
                                  const QString &AArt = QStringLiteral("edit"), float ABreite = 300)
{
  TERPFieldLayout f;
  f.Key = ObjektIdAusSchluessel(AFeld);
  f.Feld = AFeld;
  f.Caption = ACaption;
  f.ControlType = AArt;
  f.Dezimalstellen = -1;
  f.TabStopp = true;
  f.X = 170;
  f.Y = AY;
  f.W = ABreite;
  f.H = 26;
  return f;
}

} // namespace kivSatzTest
