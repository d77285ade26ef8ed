/*
 * Loads number presets from a JSON resource built into the binary and copies them into
 * kiv_feldvorgaben, one row per tenant, table and field. The list is parsed on first use and
 * shared by later calls. The insert for a single tenant also serves the catch-up over existing
 * tenants, which a row in kiv_meta marks as done.
 */
#include "kivServer.Feldvorgaben.h"

#include "kivServer.Datenbank.h"

#include "platform/rtl/Json.h"

#include <QFile>

#include <nlohmann/json.hpp>

namespace kivServer {

namespace {

QVector<TFeldVorgabe> DateiLesen()
{
  QFile f(QStringLiteral(":/kivserver/feldvorgaben.json"));
  if (!f.open(QIODevice::ReadOnly))
    throw EDatenbankFehler(QStringLiteral("Die Feldvorgaben des Servers fehlen."));
  const auto gelesen = JsonTryParse(QString::fromUtf8(f.readAll()));
  if (!gelesen || !gelesen->is_object())
    throw EDatenbankFehler(QStringLiteral("Die Feldvorgaben des Servers sind beschädigt."));
  QVector<TFeldVorgabe> r;
  for (auto it = gelesen->begin(); it != gelesen->end(); ++it) {
    if (!it->is_array())
      throw EDatenbankFehler(QStringLiteral("Die Feldvorgaben des Servers sind beschädigt."));
    for (const auto &e : *it) {
      if (!e.is_object() || !e.contains("key") || !e["key"].is_string() || !e.contains("fmt") || !e["fmt"].is_string())
        throw EDatenbankFehler(QStringLiteral("Die Feldvorgaben des Servers sind beschädigt."));
      TFeldVorgabe v;
      v.Tabelle = QString::fromStdString(it.key());
      v.Feld = QString::fromStdString(e["key"].get<std::string>());
      v.Format = QString::fromStdString(e["fmt"].get<std::string>());
      // A missing or non-integer "dec" becomes -1, while a missing or non-text "align" becomes
      // "right"; only "key" and "fmt" are required.
      v.Dezimal = e.contains("dec") && e["dec"].is_number_integer() ? e["dec"].get<int>() : -1;
      v.Ausrichtung = e.contains("align") && e["align"].is_string() ? QString::fromStdString(e["align"].get<std::string>())
                                                                    : QStringLiteral("right");
      r << v;
    }
  }
  return r;
}

} // namespace

const QVector<TFeldVorgabe> &StartFeldVorgaben()
{
  // If DateiLesen throws, the static stays uninitialised and the next call reads the resource
  // again.
  static const QVector<TFeldVorgabe> vorgaben = DateiLesen();
  return vorgaben;
}

void FeldVorgabenEinsetzen(TDatenbank &ADb, const QString &AMandantId)
{
  auto q = ADb.Abfrage(QStringLiteral("INSERT OR IGNORE INTO kiv_feldvorgaben (tenant_id, tabelle, feld, fmt, dec, align)"
                                      " VALUES (?, ?, ?, ?, ?, ?)"));
  for (const TFeldVorgabe &v : StartFeldVorgaben()) {
    // One prepared statement serves the whole loop, so it is reset before new values are bound.
    q->Reset();
    q->BindAll({AMandantId, v.Tabelle, v.Feld, v.Format, v.Dezimal, v.Ausrichtung});
    q->Exec();
  }
}

void FeldVorgabenNachtragen(TDatenbank &ADb)
{
  if (ADb.Wert(QStringLiteral("SELECT 1 FROM kiv_meta WHERE key = 'feldvorgaben'")))
    return;
  QStringList mandanten;
  auto q = ADb.Abfrage(QStringLiteral("SELECT id FROM mandant WHERE is_deleted = 0"));
  while (q->Next())
    mandanten << q->Text(0);
  for (const QString &m : mandanten)
    FeldVorgabenEinsetzen(ADb, m);
  // The marker is written last: after a failure in the loop the next run starts over, and OR
  // IGNORE passes over rows already there.
  ADb.Exec(QStringLiteral("INSERT INTO kiv_meta (key, value) VALUES ('feldvorgaben', '1')"));
}

} // namespace kivServer
