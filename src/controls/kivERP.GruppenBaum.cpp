/*
 * Keeps a tree of groups and flattens its open part into FSichtbar, the row list a view reads by
 * index. Groups come either from an owner adding nodes through NeuesKind, or from LokalAufbauen,
 * which splits row indices by key, level by level. The list is a snapshot: changes to nodes or
 * their flags show only after the next Aufbauen. The level count set by Leeren steers both
 * building and flattening, so it has to be set first.
 */
#include "controls/kivERP.GruppenBaum.h"

#include <QHash>

#include <algorithm>

// The root gets level -1, so top-level groups are level 0, matching the level passed to the value
// function.
TKivERPGruppenKnoten::TKivERPGruppenKnoten(TKivERPGruppenKnoten *AEltern)
    : FEltern(AEltern), FEbene(AEltern ? AEltern->FEbene + 1 : -1)
{
}

TKivERPGruppenKnoten::~TKivERPGruppenKnoten() = default;

TKivERPGruppenKnoten *TKivERPGruppenKnoten::NeuesKind()
{
  // Nodes are held by pointer, so earlier returned nodes stay in place when the vector grows.
  FKinder.push_back(std::make_unique<TKivERPGruppenKnoten>(this));
  return FKinder.back().get();
}

void TKivERPGruppenKnoten::Leeren()
{
  FKinder.clear();
  FZeilen.clear();
  Geladen = false;
  Vollstaendig = false;
  Laedt = false;
  Fehler.clear();
  Daten.reset();
}

QString TKivERPGruppenKnoten::Pfad() const
{
  QStringList teile;
  // Stops before the root, whose key is not part of the path. Leer, not Wert, selects the marker:
  // an empty group below "Nord" gives "Nord", \x1F, \x01.
  for (const TKivERPGruppenKnoten *k = this; k && k->FEltern; k = k->FEltern)
    teile.prepend(k->Leer ? QString(QChar(1)) : k->Wert);
  return teile.join(QChar(31));
}

void TKivERPGruppenKnoten::SammleDatenIndizes(std::vector<int32_t> &AZiel) const
{
  AZiel.insert(AZiel.end(), FZeilen.begin(), FZeilen.end());
  for (const auto &kind : FKinder)
    kind->SammleDatenIndizes(AZiel);
}

std::vector<int32_t> TKivERPGruppenKnoten::AlleDatenIndizes() const
{
  std::vector<int32_t> ergebnis;
  SammleDatenIndizes(ergebnis);
  return ergebnis;
}

// ---------------------------------------------------------------------------------------------

TKivERPGruppenBaum::TKivERPGruppenBaum() : FWurzel(std::make_unique<TKivERPGruppenKnoten>(nullptr))
{
  FWurzel->Offen = true;
}

TKivERPGruppenBaum::~TKivERPGruppenBaum() = default;

void TKivERPGruppenBaum::Leeren(int32_t AEbenen)
{
  FWurzel->Leeren();
  FWurzel->Offen = true;
  FEbenen = AEbenen;
  // The entries point to nodes just freed, so they must go too.
  FSichtbar.clear();
}

void TKivERPGruppenBaum::Besuchen(const TKivERPGruppenKnoten *AKnoten)
{
  using enum TKivERPGruppenZeilenArt;
  for (const auto &kindPtr : AKnoten->Kinder()) {
    TKivERPGruppenKnoten *kind = kindPtr.get();
    FSichtbar.push_back({gzGruppe, kind, -1});
    if (!kind->Offen)
      continue;
    // A lowest group with 50 rows loaded and Vollstaendig false yields its header, 50 data rows
    // and one placeholder.
    if (IstUntersteEbene(kind)) {
      for (int32_t d : kind->Zeilen())
        FSichtbar.push_back({gzDaten, kind, d});
      if (!kind->Geladen || !kind->Vollstaendig || !kind->Fehler.isEmpty())
        FSichtbar.push_back({gzPlatzhalter, kind, -1});
    } else if (!kind->Geladen || !kind->Fehler.isEmpty()) {
      // On upper levels the placeholder replaces the children: after an error, even existing ones
      // stay hidden.
      FSichtbar.push_back({gzPlatzhalter, kind, -1});
    } else {
      Besuchen(kind);
    }
  }
}

void TKivERPGruppenBaum::Aufbauen()
{
  FSichtbar.clear();
  if (FEbenen > 0)
    Besuchen(FWurzel.get());
}

TKivERPGruppenZeile TKivERPGruppenBaum::Zeile(int32_t AIndex) const
{
  if (AIndex < 0 || AIndex >= Anzahl())
    return {};
  return FSichtbar[static_cast<size_t>(AIndex)];
}

// Also -1 for a node that exists but lies below a closed group.
int32_t TKivERPGruppenBaum::ZeileVonKnoten(const TKivERPGruppenKnoten *AKnoten) const
{
  for (size_t i = 0; i < FSichtbar.size(); ++i)
    if (FSichtbar[i].Art == TKivERPGruppenZeilenArt::gzGruppe && FSichtbar[i].Knoten == AKnoten)
      return static_cast<int32_t>(i);
  return -1;
}

int32_t TKivERPGruppenBaum::ZeileVonDaten(int32_t ADatenIndex) const
{
  for (size_t i = 0; i < FSichtbar.size(); ++i)
    if (FSichtbar[i].Art == TKivERPGruppenZeilenArt::gzDaten && FSichtbar[i].DatenIndex == ADatenIndex)
      return static_cast<int32_t>(i);
  return -1;
}

bool TKivERPGruppenBaum::IstUntersteEbene(const TKivERPGruppenKnoten *AKnoten) const
{
  // With two levels, groups of level 1 are the lowest.
  return AKnoten && AKnoten->Ebene() >= FEbenen - 1;
}

namespace {
void VorOrdnung(const TKivERPGruppenKnoten *AKnoten, std::vector<TKivERPGruppenKnoten *> &AZiel)
{
  for (const auto &kind : AKnoten->Kinder()) {
    AZiel.push_back(kind.get());
    VorOrdnung(kind.get(), AZiel);
  }
}
}  // namespace

// Parents come before their children; closed groups are included, the root is not.
std::vector<TKivERPGruppenKnoten *> TKivERPGruppenBaum::AlleKnoten() const
{
  std::vector<TKivERPGruppenKnoten *> ergebnis;
  VorOrdnung(FWurzel.get(), ergebnis);
  return ergebnis;
}

void TKivERPGruppenBaum::AlleOeffnen(bool AOffen)
{
  for (TKivERPGruppenKnoten *k : AlleKnoten())
    k->Offen = AOffen;
}

QStringList TKivERPGruppenBaum::OffenePfade() const
{
  QStringList ergebnis;
  // Open groups below a closed one count too, so their state can be restored.
  for (const TKivERPGruppenKnoten *k : AlleKnoten())
    if (k->Offen)
      ergebnis.append(k->Pfad());
  return ergebnis;
}

TKivERPGruppenKnoten *TKivERPGruppenBaum::KnotenVonPfad(const QString &APfad) const
{
  for (TKivERPGruppenKnoten *k : AlleKnoten())
    if (k->Pfad() == APfad)
      return k;
  return nullptr;
}

int64_t TKivERPGruppenBaum::DatensatzAnzahl() const
{
  int64_t summe = 0;
  // Adds top-level counts only, because adding subgroups would count records twice. Counts 5, -1
  // and 7 give 12.
  for (const auto &kind : FWurzel->Kinder())
    if (kind->Anzahl > 0)
      summe += kind->Anzahl;
  return summe;
}

void TKivERPGruppenBaum::EbeneAufbauen(TKivERPGruppenKnoten *AKnoten, const std::vector<int32_t> &AIndizes,
                                       const TKivERPGruppenWertFunc &AWert, const TKivERPGruppenVergleich &AVergleich)
{
  const int32_t ebene = AKnoten->Ebene() + 1;
  // Keys in order of first appearance, each with its rows in incoming order.
  QHash<QString, int32_t> nachSchluessel;
  std::vector<QString> schluessel;
  std::vector<std::vector<int32_t>> gruppen;
  // Keys B, empty, A, B for rows 0 to 3 give the groups {0,3}, {1}, {2}; sorted by plain
  // comparison they become A, B, empty.
  for (int32_t i : AIndizes) {
    QString wert = AWert(i, ebene);
    auto it = nachSchluessel.constFind(wert);
    int32_t g;
    if (it == nachSchluessel.constEnd()) {
      g = static_cast<int32_t>(schluessel.size());
      // Has to precede the move below, which empties wert.
      nachSchluessel.insert(wert, g);
      schluessel.push_back(std::move(wert));
      gruppen.emplace_back();
    } else {
      g = *it;
    }
    gruppen[static_cast<size_t>(g)].push_back(i);
  }

  // Sorts positions instead of keys, so schluessel and gruppen keep matching indices.
  std::vector<int32_t> reihenfolge(schluessel.size());
  for (size_t i = 0; i < reihenfolge.size(); ++i)
    reihenfolge[i] = static_cast<int32_t>(i);
  // The empty key goes last; a stable sort keeps keys the comparer calls equal in appearance order.
  std::stable_sort(reihenfolge.begin(), reihenfolge.end(), [&](int32_t a, int32_t b) {
    const QString &sa = schluessel[static_cast<size_t>(a)];
    const QString &sb = schluessel[static_cast<size_t>(b)];
    // Settled before AVergleich is called, so the comparer never sees an empty key.
    if (sa.isEmpty() != sb.isEmpty())
      return sb.isEmpty();
    if (sa.isEmpty())
      return false;
    return AVergleich ? AVergleich(ebene, sa, sb) < 0 : sa < sb;
  });

  const bool letzteEbene = ebene >= FEbenen - 1;
  for (int32_t g : reihenfolge) {
    auto &zeilen = gruppen[static_cast<size_t>(g)];
    TKivERPGruppenKnoten *kind = AKnoten->NeuesKind();
    kind->Wert = schluessel[static_cast<size_t>(g)];
    kind->Leer = kind->Wert.isEmpty();
    kind->Anzahl = static_cast<int32_t>(zeilen.size());
    // Local groups are complete at once, so flattening adds no placeholder for them.
    kind->Geladen = true;
    kind->Vollstaendig = true;
    if (letzteEbene)
      kind->Zeilen() = std::move(zeilen);
    else
      EbeneAufbauen(kind, zeilen, AWert, AVergleich);
  }
  AKnoten->Geladen = true;
  AKnoten->Vollstaendig = true;
}

void TKivERPGruppenBaum::LokalAufbauen(const std::vector<int32_t> &AIndizes, const TKivERPGruppenWertFunc &AWert,
                                       const TKivERPGruppenVergleich &AVergleich)
{
  // Frees the old nodes while FSichtbar still points to them until Aufbauen below, so the
  // callbacks must not read visible rows. New groups start closed; to keep the open ones, take
  // OffenePfade beforehand, reopen the nodes found by KnotenVonPfad and call Aufbauen again.
  FWurzel->Leeren();
  FWurzel->Offen = true;
  if (FEbenen > 0 && AWert)
    EbeneAufbauen(FWurzel.get(), AIndizes, AWert, AVergleich);
  Aufbauen();
}
