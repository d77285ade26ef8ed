/*
 * Turns the compiled-in JSON list into script help entries and searches them by substring; the
 * first ScriptHelpEntries call does the reading, and later calls get the same vector.
 */
#include "report/render/kivReport.Rendering.ScriptHelp.h"

#include "report/model/kivReport.Core.Json.h"
#include "report/model/kivReport.Core.Types.h"

#include <QFile>

#include <iterator>

namespace kivReport {

namespace {

// The position here is the enum value, because ScriptHelpBuild casts the index: "shkMethod" at
// index 3 becomes shkMethod. Keep this order and that of TkrScriptHelpKind the same.
const char *const kScriptHelpKindKeys[] = {"shkEvent",    "shkObject",   "shkProperty", "shkMethod",
                                           "shkFunction", "shkLanguage", "shkExample"};

std::vector<TkrScriptHelpEntry> ScriptHelpBuild()
{
  QFile file(QStringLiteral(":/kiverp/skript_hilfe.json"));
  // A throw here leaves the static in ScriptHelpEntries uninitialised, so the next call tries
  // again.
  if (!file.open(QIODevice::ReadOnly))
    throw EkrError(QStringLiteral("Skripthilfe fehlt."));
  const TJson list = JsonParse(file.readAll());
  std::vector<TkrScriptHelpEntry> result;
  for (const TJson &e : list) {
    TkrScriptHelpEntry entry;
    const QString kind = KrJsonString(e, "kind");
    // A kind that matches no key keeps the entry's default, shkFunction.
    for (int k = 0; k < int(std::size(kScriptHelpKindKeys)); ++k)
      if (kind == QLatin1String(kScriptHelpKindKeys[k]))
        entry.Kind = TkrScriptHelpKind(k);
    entry.Group = KrJsonString(e, "group");
    entry.Name = KrJsonString(e, "name");
    entry.Signature = KrJsonString(e, "signature");
    entry.Description = KrJsonString(e, "description");
    entry.Example = KrJsonString(e, "example");
    result.push_back(entry);
  }
  return result;
}

} // namespace

bool TkrScriptHelpEntry::Matches(const QString &ASearch) const
{
  // Only the outer blanks go; a blank between two words must occur in the text as typed.
  const QString s = ASearch.trimmed();
  return s.isEmpty() || Name.contains(s, Qt::CaseInsensitive) || Signature.contains(s, Qt::CaseInsensitive) ||
         Description.contains(s, Qt::CaseInsensitive) || Group.contains(s, Qt::CaseInsensitive) ||
         Example.contains(s, Qt::CaseInsensitive);
}

const std::vector<TkrScriptHelpEntry> &ScriptHelpEntries()
{
  // Function-local: built on first use, thread-safe, released at program end.
  static const std::vector<TkrScriptHelpEntry> entries = ScriptHelpBuild();
  return entries;
}

} // namespace kivReport
