/*
 * Maps unit names to codes through a table read from a JSON resource on the first call and shared
 * by both public functions from then on.
 */
#include "einvoice/kivEInvoice.Units.h"

#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace kivEInvoice {

namespace {

struct TUnitTable {
  QHash<QString, QString> ByName; // lower-case name -> code
  QStringList Codes;
};

const TUnitTable &Table()
{
  static const TUnitTable T = [] {
    TUnitTable r;
    QFile f(QStringLiteral(":/kiverp/einvoice/unit_codes.json"));
    // If the resource cannot be opened, the table stays empty for the life of the process and
    // every lookup returns an empty string.
    if (!f.open(QIODevice::ReadOnly))
      return r;
    const QJsonArray units = QJsonDocument::fromJson(f.readAll()).object().value(QStringLiteral("units")).toArray();
    for (const QJsonValue &u : units) {
      const QString code = u.toObject().value(QStringLiteral("code")).toString();
      r.Codes << code;
      // Inserting replaces, so a key met twice keeps the later code.
      r.ByName.insert(code.toLower(), code);
      for (const QJsonValue &n : u.toObject().value(QStringLiteral("names")).toArray())
        r.ByName.insert(n.toString().trimmed().toLower(), code);
    }
    return r;
  }();
  return T;
}

} // namespace

QString UnitCodeForName(const QString &AUnit)
{
  return Table().ByName.value(AUnit.trimmed().toLower());
}

QStringList UnitCodesOfTable() { return Table().Codes; }

} // namespace kivEInvoice
