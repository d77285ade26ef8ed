// Saving records from the client's data source against a running kivERPServer: one full row of
// every catalogue module, so that a module the server cannot store is found at once, and the
// modules with secret columns, whose secret is written but never read back.
#include <gtest/gtest.h>

#include "kivAngemeldeteSuite.h"
#include "kivServerFixture.h"

#include "kivServer.Datenbank.h"

#include <QSet>

#include "connection/uERPConnection.h"
#include "connection/uERPDatenzugriff.h"
#include "core/uERPModules.h"

using kivTest::TKivServer;

namespace {

class ModuleSpeichernE2e : public kivTest::TAngemeldeteSuite {
protected:
};

} // namespace

// A customer, a mailbox and a relay server, saved with a new password and without one.
TEST_F(ModuleSpeichernE2e, GeheimeSpaltenUeberDieDatenquelle)
{
  struct Fall {
    const char *Modul, *Spalte;
  } faelle[] = {{"kunden", "password"}, {"postfaecher", "password_new"}, {"relayserver", "password_new"}};
  for (const Fall &f : faelle) {
    SCOPED_TRACE(f.Modul);
    auto q = ERPDatenquelle(QLatin1String(f.Modul));
    const QStringList spalten = q->Spalten();
    const int geheim = spalten.indexOf(QLatin1String(f.Spalte));
    ASSERT_GE(geheim, 0);
    auto gespeichert = [&](const QString &AId) {
      return DbWert(QStringLiteral("SELECT %1 FROM %2 WHERE id = ?").arg(kivServer::Quote(QLatin1String(f.Spalte)), kivServer::Quote(QLatin1String(f.Modul))),
                    {AId});
    };
    QStringList zellen(spalten.size());
    zellen[0] = QStringLiteral("Erster");
    zellen[geheim] = QStringLiteral("Kennwort-1");
    QString id;
    ASSERT_TRUE(q->Anlegen(zellen, id));
    EXPECT_EQ(gespeichert(id), QStringLiteral("Kennwort-1"));

    // Read back, the secret is empty; saving the record as read keeps it.
    TERPDatensatz d;
    ASSERT_TRUE(q->Einzeln(id, d));
    EXPECT_TRUE(d.Zellen[geheim].isEmpty());
    d.Zellen[0] = QStringLiteral("Zweiter");
    ASSERT_TRUE(q->Speichern(id, d.RowVersion, d.Zellen));
    EXPECT_EQ(gespeichert(id), QStringLiteral("Kennwort-1"));

    // A new password replaces it.
    ASSERT_TRUE(q->Einzeln(id, d));
    EXPECT_EQ(d.Zellen[0], QStringLiteral("Zweiter"));
    d.Zellen[geheim] = QStringLiteral("Kennwort-2");
    ASSERT_TRUE(q->Speichern(id, d.RowVersion, d.Zellen));
    EXPECT_EQ(gespeichert(id), QStringLiteral("Kennwort-2"));
    ASSERT_TRUE(q->Einzeln(id, d));
    EXPECT_TRUE(d.Zellen[geheim].isEmpty());

    // Without any password at all the record is saved as well.
    QStringList ohne(spalten.size());
    ohne[0] = QStringLiteral("Ohne");
    ASSERT_TRUE(q->Anlegen(ohne, id));
    EXPECT_EQ(gespeichert(id), QString());
  }
}

// Every catalogue module takes one row with every column filled, and answers it as written
// (system and secret columns excepted); the row can then be saved again.
TEST_F(ModuleSpeichernE2e, JedesModulSpeichertEineVolleZeile)
{
  int module = 0, erwartet = 0;
  const QStringList liste =
      DbWert(QStringLiteral("SELECT group_concat(tabelle || '.' || feld, ',') FROM kiv_feldvorgaben WHERE fmt IN ('currency', 'float', 'percent', 'integer')"))
          .split(QLatin1Char(','));
  const QSet<QString> zahlenSpalten(liste.begin(), liste.end());
  ASSERT_FALSE(zahlenSpalten.isEmpty());
  for (const TERPModulDef &m : ERPEingebauteModule()) {
    if (m.Id.compare(QLatin1String("mandant"), Qt::CaseInsensitive) == 0)
      continue; // the tenants are saved through their own service
    ++erwartet;
    SCOPED_TRACE(m.Id.toStdString());
    auto q = ERPDatenquelle(m.Id);
    const QStringList spalten = q->Spalten();
    // Number columns (by the field presets, as the server decides) take a number: the server
    // refuses text there.
    QVector<bool> zahl(spalten.size(), false);
    QStringList zellen;
    for (int i = 0; i < spalten.size(); ++i) {
      zahl[i] = zahlenSpalten.contains(m.Id.toLower() + QLatin1Char('.') + spalten[i]);
      zellen << (zahl[i] ? QString::number(i + 1) : QStringLiteral("W%1-%2").arg(i).arg(m.Id));
    }
    QString id;
    try {
      ASSERT_TRUE(q->Anlegen(zellen, id));
    } catch (const Exception &e) {
      ADD_FAILURE() << "Anlegen: " << e.Message().toStdString();
      continue;
    }
    TERPDatensatz d;
    ASSERT_TRUE(q->Einzeln(id, d));
    ASSERT_EQ(d.Zellen.size(), spalten.size());
    for (int i = 0; i < spalten.size(); ++i) {
      if (ERPIstSystemSpalte(spalten[i]) || m.Columns[i].Geheim)
        continue;
      if (zahl[i])
        EXPECT_DOUBLE_EQ(d.Zellen[i].toDouble(), double(i + 1)) << spalten[i].toStdString() << " " << d.Zellen[i].toStdString();
      else
        EXPECT_EQ(d.Zellen[i], zellen[i]) << spalten[i].toStdString();
    }
    zellen[0] = zahl[0] ? QStringLiteral("42") : QStringLiteral("geändert");
    try {
      EXPECT_TRUE(q->Speichern(id, d.RowVersion, zellen));
    } catch (const Exception &e) {
      ADD_FAILURE() << "Speichern: " << e.Message().toStdString();
    }
    ++module;
  }
  EXPECT_EQ(module, erwartet);
  EXPECT_GE(module, 180);
}
