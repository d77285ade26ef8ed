#pragma once
// The model behind a grouped list: a tree of group nodes, one level per grouping column, and the
// flat list of visible rows the list grid shows (group headers, data rows, placeholder rows).
// Data rows are referred to by their index in the owner's row array; the tree holds no row data.
//
// Node pointers (in visible rows, in event arguments) are valid only until the next Leeren or
// LokalAufbauen of their parent: readers fetch the visible rows again after every rebuild.
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class TKivERPGruppenKnoten;

enum class TKivERPGruppenZeilenArt { gzGruppe = 0, gzDaten = 1, gzPlatzhalter = 2 };

struct TKivERPGruppenZeile {
  TKivERPGruppenZeilenArt Art = TKivERPGruppenZeilenArt::gzPlatzhalter;
  TKivERPGruppenKnoten *Knoten = nullptr;  // not owned
  int32_t DatenIndex = -1;                 // data index for gzDaten, -1 otherwise
};

// Per-group state the owner attaches to a node; released with the node or by Leeren.
class IKivERPGruppenDaten {
public:
  virtual ~IKivERPGruppenDaten() = default;
};

using TKivERPGruppenWertFunc = std::function<QString(int32_t ADatenIndex, int32_t AEbene)>;
using TKivERPGruppenVergleich = std::function<int(int32_t AEbene, const QString &A, const QString &B)>;

class TKivERPGruppenKnoten {
public:
  explicit TKivERPGruppenKnoten(TKivERPGruppenKnoten *AEltern);
  ~TKivERPGruppenKnoten();
  TKivERPGruppenKnoten(const TKivERPGruppenKnoten &) = delete;
  TKivERPGruppenKnoten &operator=(const TKivERPGruppenKnoten &) = delete;

  TKivERPGruppenKnoten *Eltern() const { return FEltern; }
  int32_t Ebene() const { return FEbene; }
  const std::vector<std::unique_ptr<TKivERPGruppenKnoten>> &Kinder() const { return FKinder; }
  std::vector<int32_t> &Zeilen() { return FZeilen; }
  const std::vector<int32_t> &Zeilen() const { return FZeilen; }

  TKivERPGruppenKnoten *NeuesKind();
  // Frees the children and the rows and resets the load state; keeps Offen, the key, the texts,
  // the count and the sums.
  void Leeren();
  // Keys from the top-level ancestor down, \x01 for an empty key, joined by \x1F; empty for the root.
  QString Pfad() const;
  std::vector<int32_t> AlleDatenIndizes() const;

  QString Wert;
  bool Leer = false;
  QString Text;
  QString Titel;
  int32_t Anzahl = -1;  // -1 while the count is not available
  QStringList Summen;
  QStringList SummenFelder;
  QStringList SummenWerte;
  bool Offen = false;
  bool Geladen = false;
  bool Vollstaendig = false;
  bool Laedt = false;
  QString Fehler;
  std::shared_ptr<IKivERPGruppenDaten> Daten;

private:
  void SammleDatenIndizes(std::vector<int32_t> &AZiel) const;

  TKivERPGruppenKnoten *FEltern;
  int32_t FEbene;
  std::vector<std::unique_ptr<TKivERPGruppenKnoten>> FKinder;
  std::vector<int32_t> FZeilen;
};

class TKivERPGruppenBaum {
public:
  TKivERPGruppenBaum();
  ~TKivERPGruppenBaum();
  TKivERPGruppenBaum(const TKivERPGruppenBaum &) = delete;
  TKivERPGruppenBaum &operator=(const TKivERPGruppenBaum &) = delete;

  TKivERPGruppenKnoten *Wurzel() const { return FWurzel.get(); }
  int32_t Ebenen() const { return FEbenen; }

  void Leeren(int32_t AEbenen);
  void Aufbauen();
  int32_t Anzahl() const { return static_cast<int32_t>(FSichtbar.size()); }
  // Any index: outside the visible rows the answer is a placeholder without node.
  TKivERPGruppenZeile Zeile(int32_t AIndex) const;
  int32_t ZeileVonKnoten(const TKivERPGruppenKnoten *AKnoten) const;
  int32_t ZeileVonDaten(int32_t ADatenIndex) const;
  bool IstUntersteEbene(const TKivERPGruppenKnoten *AKnoten) const;
  std::vector<TKivERPGruppenKnoten *> AlleKnoten() const;
  void AlleOeffnen(bool AOffen);
  QStringList OffenePfade() const;
  TKivERPGruppenKnoten *KnotenVonPfad(const QString &APfad) const;
  int64_t DatensatzAnzahl() const;
  void LokalAufbauen(const std::vector<int32_t> &AIndizes, const TKivERPGruppenWertFunc &AWert,
                     const TKivERPGruppenVergleich &AVergleich);

private:
  void Besuchen(const TKivERPGruppenKnoten *AKnoten);
  void EbeneAufbauen(TKivERPGruppenKnoten *AKnoten, const std::vector<int32_t> &AIndizes,
                     const TKivERPGruppenWertFunc &AWert, const TKivERPGruppenVergleich &AVergleich);

  std::unique_ptr<TKivERPGruppenKnoten> FWurzel;
  int32_t FEbenen = 0;
  std::vector<TKivERPGruppenZeile> FSichtbar;
};
