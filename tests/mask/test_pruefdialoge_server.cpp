// The VAT-id dialog against a real kivERPServer: the register is loaded with the server's own
// command line, the hook is the one the connection unit installs, and the answer, the stored row
// and the history come from the server's data. The dialog after "gueltig" is saved as a picture
// under the build tree's test-artefacts/mask/.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>

#include <nlohmann/json.hpp>

#include "kivAngemeldeteSuite.h"

#include "connection/uERPConnection.h"
#include "connection/uERPUStIdHook.h"
#include "mask/uERPPruefDialoge.h"

namespace {

// Runs kivERPServer with the register file holding AInhalt; answers exit code and output.
std::pair<int, QString> VerzeichnisLadenPruefdialogeServer(const QString &ADaten, const QByteArray &AInhalt)
{
  const QString pfad = ADaten + QStringLiteral("/../verzeichnis.csv");
  QFile f(pfad);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
    return {-1, QStringLiteral("Datei nicht schreibbar")};
  f.write(AInhalt);
  f.close();
  QProcess p;
  p.start(QString::fromUtf8(KIV_SERVER_BINARY),
          {QStringLiteral("--daten"), ADaten, QStringLiteral("--ustid-verzeichnis"), pfad});
  if (!p.waitForFinished(60000))
    return {-1, QStringLiteral("Zeitüberschreitung")};
  return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError())};
}

class PruefDialogServer : public kivTest::TAngemeldeteSuite {
protected:
  static void SetUpTestSuite()
  {
    Anmelden();
    InitializeUERPConnection();
  }
  static void TearDownTestSuite()
  {
    ERPUStIdOnlinePruefer = nullptr;
    Abmelden();
  }
};

TEST_F(PruefDialogServer, GueltigLautVerzeichnisMitZeileUndVerlauf)
{
  ASSERT_TRUE(ERPUStIdOnlinePruefer);
  // Without a register the server's portal is unreachable: a definite answer never comes.
  TKivERPUStIdFeld feld;
  feld.SetText(QStringLiteral("DE 123 456 788"));
  {
    TERPUStIdDialog d(&feld, QStringLiteral("kunden"), QStringLiteral("k-42"));
    d.OnlinePruefen();
    EXPECT_FALSE(d.OnlineGeprueft());
    EXPECT_EQ(d.StatusText()->text(), u"Online-Prüfung nicht möglich");
    EXPECT_EQ(d.Zeilen().last(), u"! Das EU-Portal (VIES) ist nicht erreichbar.");
    EXPECT_TRUE(feld.PruefErgebnis().isEmpty());
  }

  // A bad file is refused with its line number and changes nothing.
  const auto [fehlerCode, fehlerText] =
      VerzeichnisLadenPruefdialogeServer(FServer->DatenOrdner(), "ustid;name;adresse;gueltig\nDE123456788;Muster GmbH;Ort;1\nDE1;x;y\n");
  EXPECT_NE(fehlerCode, 0);
  EXPECT_TRUE(fehlerText.contains(QStringLiteral("Zeile 3"))) << fehlerText.toStdString();
  EXPECT_EQ(DbWert(QStringLiteral("SELECT count(*) FROM kiv_ustid_verzeichnis")), QStringLiteral("0"));

  const auto [code, text] = VerzeichnisLadenPruefdialogeServer(
      FServer->DatenOrdner(), "ustid;name;adresse;gueltig\nDE123456788;Muster <b>Handel</b> GmbH;\"Hauptstr. 5; 10115 Berlin\";ja\n"
                              "DE811907980;Eigene AG;Hauptstr. 1;1\n");
  ASSERT_EQ(code, 0) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("2 Einträge"))) << text.toStdString();
  kivServer::TDatenbank db(FServer->DatenbankPfad());
  db.Exec(QStringLiteral("UPDATE mandant SET vat_id = 'DE811907980'"));

  TERPUStIdDialog d(&feld, QStringLiteral("kunden"), QStringLiteral("k-42"));
  d.show();
  d.OnlinePruefen();
  ASSERT_TRUE(d.OnlineGeprueft()) << d.Zeilen().join(QLatin1Char('\n')).toStdString();
  EXPECT_EQ(d.Ergebnis().Ergebnis, u"gueltig");
  EXPECT_EQ(d.StatusText()->text(), u"Gültig laut EU-Portal (VIES)");
  EXPECT_TRUE(d.Zeilen().contains(u"   Name: Muster <b>Handel</b> GmbH"_qs));
  EXPECT_TRUE(d.Zeilen().contains(u"   Adresse: Hauptstr. 5; 10115 Berlin"_qs));
  EXPECT_TRUE(d.Ergebnis().Anfrager);
  EXPECT_TRUE(d.Ergebnis().Referenz.startsWith(u"WAPI"_qs));
  EXPECT_EQ(feld.PruefErgebnis(), u"gueltig");
  EXPECT_EQ(feld.PruefReferenz(), d.Ergebnis().Referenz);
  EXPECT_TRUE(d.Stand()->text().startsWith(u"Online geprüft am "_qs));

  // The server kept the check as a row of the tenant, and tells it in the history.
  EXPECT_EQ(DbWert(QStringLiteral("SELECT result || '|' || vat_id || '|' || module || '|' || record_id || '|' || requester_vat_id"
                                  " FROM ustidpruefungen WHERE request_id = ?"),
                   {d.Ergebnis().Referenz}),
            QStringLiteral("gueltig|DE123456788|kunden|k-42|DE811907980"));
  const nlohmann::json verlauf =
      nlohmann::json::parse(ERPUStIdService()->Verlauf(QStringLiteral("kunden"), QStringLiteral("k-42")).toStdString());
  ASSERT_EQ(verlauf.size(), 2u);
  EXPECT_EQ(verlauf[0]["ergebnis"], "gueltig");
  EXPECT_EQ(verlauf[1]["ergebnis"], "fehler");

  const QString ordner = QString::fromUtf8(KIV_PRUEF_ARTEFACTS_DIR);
  QDir().mkpath(ordner);
  const QImage bild = d.grab().toImage();
  EXPECT_EQ(bild.size(), QSize(560, 470) * bild.devicePixelRatio());
  EXPECT_TRUE(bild.save(ordner + QStringLiteral("/ustid-dialog-gueltig.png")));
  // The status symbol is painted in the check's green.
  const QImage zeichen = d.Zeichen()->grab().toImage();
  bool gruen = false;
  for (int y = 0; y < zeichen.height() && !gruen; ++y)
    for (int x = 0; x < zeichen.width() && !gruen; ++x) {
      const QColor c = zeichen.pixelColor(x, y);
      gruen = c.green() > 100 && c.green() > c.red() + 40 && c.green() > c.blue() + 20;
    }
  EXPECT_TRUE(gruen);
}

} // namespace
