/*
 * Loads the formula catalogue from a JSON resource into typed entries and offers the caption and
 * search helpers that go with them. The first request reads and parses the resource; later
 * requests only copy the cached vector, so a caller may sort or change its result freely. If
 * loading throws, nothing is cached and the next request tries again.
 */
#include "report/model/kivReport.Core.ExprCatalog.h"

#include "report/model/kivReport.Core.Json.h"
#include "report/model/kivReport.Core.Types.h"

#include <QFile>

namespace kivReport {

namespace {

// Indexed by the numeric value of TkrCatalogKind, like the captions below, so both tables must
// keep the order of the enum.
const char *const kExprCatalogKindKeys[KrCatalogKindCount] = {"ckFunction", "ckAggregate", "ckOperator", "ckVariable"};
const char *const kExprCatalogKindCaptions[KrCatalogKindCount] = {"Funktionen", "Aggregate", "Operatoren", "Variablen"};

std::vector<TkrCatalogEntry> ExprCatalogLoad()
{
  QFile file(QStringLiteral(":/kiverp/formel_katalog.json"));
  if (!file.open(QIODevice::ReadOnly))
    throw EkrError(QStringLiteral("Formelkatalog fehlt."));
  const TJson list = JsonParse(file.readAll());
  std::vector<TkrCatalogEntry> result;
  for (const TJson &e : list) {
    TkrCatalogEntry entry;
    const QString kind = KrJsonString(e, "kind");
    // A kind text that matches no key leaves the entry at its default, ckFunction.
    for (int k = 0; k < KrCatalogKindCount; ++k)
      if (kind == QLatin1String(kExprCatalogKindKeys[k]))
        entry.Kind = TkrCatalogKind(k);
    entry.Group = KrJsonString(e, "group");
    entry.Name = KrJsonString(e, "name");
    entry.Insert = KrJsonString(e, "insert");
    entry.Signature = KrJsonString(e, "signature");
    entry.Description = KrJsonString(e, "description");
    entry.Example = KrJsonString(e, "example");
    result.push_back(entry);
  }
  return result;
}

} // namespace

QString KrCatalogKindCaption(TkrCatalogKind AKind)
{
  // A number outside the enum gives an empty caption instead of an index beyond the table.
  const int k = int(AKind);
  return k >= 0 && k < KrCatalogKindCount ? QString::fromUtf8(kExprCatalogKindCaptions[k]) : QString();
}

bool TkrCatalogEntry::Matches(const QString &ASearch) const
{
  const QString s = ASearch.trimmed();
  return s.isEmpty() || Name.contains(s, Qt::CaseInsensitive) || Signature.contains(s, Qt::CaseInsensitive) ||
         Description.contains(s, Qt::CaseInsensitive);
}

std::vector<TkrCatalogEntry> KrFormulaCatalog()
{
  // Function-local: read on first use, thread-safe, released at program end.
  static const std::vector<TkrCatalogEntry> catalog = ExprCatalogLoad();
  return catalog;
}

} // namespace kivReport
