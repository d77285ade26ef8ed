#pragma once
// The formula catalogue: the functions, aggregates, operators and built-in variables of the
// expression language with a German signature, description, example and the text the formula
// assistant inserts ("|" marks where the caret goes). The 42 entries are data, compiled in as a
// resource; they are read once and every caller gets its own copy.
#include <QString>

#include <vector>

namespace kivReport {

enum class TkrCatalogKind { ckFunction, ckAggregate, ckOperator, ckVariable };
constexpr int KrCatalogKindCount = 4;
// "Funktionen", "Aggregate", "Operatoren", "Variablen".
QString KrCatalogKindCaption(TkrCatalogKind AKind);

struct TkrCatalogEntry {
  TkrCatalogKind Kind = TkrCatalogKind::ckFunction;
  QString Group;
  QString Name;
  QString Insert;
  QString Signature;
  QString Description;
  QString Example;
  // True for an empty search, or when ASearch occurs in the name, signature or description
  // (letter case ignored).
  bool Matches(const QString &ASearch) const;
};

std::vector<TkrCatalogEntry> KrFormulaCatalog();

} // namespace kivReport
