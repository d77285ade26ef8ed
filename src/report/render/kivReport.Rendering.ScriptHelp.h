#pragma once
// The catalogue of what a report script can use: the print events, element properties and
// methods, report and data functions, general functions, language constructs and ready examples.
// The entries are data (skript_hilfe.json, compiled in), read once on first use.
#include <QString>

#include <vector>

namespace kivReport {

enum class TkrScriptHelpKind { shkEvent, shkObject, shkProperty, shkMethod, shkFunction, shkLanguage, shkExample };

struct TkrScriptHelpEntry {
  TkrScriptHelpKind Kind = TkrScriptHelpKind::shkFunction;
  QString Group;
  QString Name;
  QString Signature;   // the usage line; for examples where the code belongs
  QString Description;
  QString Example;     // script text to insert, lines joined with CR LF; mostly empty

  // True for an empty search (blanks trimmed) or when it occurs, ignoring case, in the name,
  // the signature, the description, the group or the example (a field name used in an example
  // finds it).
  bool Matches(const QString &ASearch) const;
};

// The 58 entries in their fixed order.
const std::vector<TkrScriptHelpEntry> &ScriptHelpEntries();

} // namespace kivReport
