#pragma once
// The records linked to the current record (for example the contacts of a ticket) as a grid
// with a toolbar: add a link, remove a link (the linked record stays), move a link up or down,
// open the linked record. The control stores nothing: the owner fills columns and entries,
// answers the events by writing to the server and hands the new entries back with SetEintraege.
#include <QWidget>

#include <cstdint>
#include <functional>
#include <vector>

#include "controls/kivERP.Basis.h"

class QLabel;
class TKivERPFlachKnopf;
class TKivERPGrid;

struct TKivERPVerknuepfung {
  QString LinkId;
  int32_t LinkRowVersion = 0;
  QString ZielId;
  int32_t Sort = 0;
  QString Bemerkung;
  QStringList Zellen;  // shown values, one per column
  bool operator==(const TKivERPVerknuepfung &) const = default;
};
using TKivERPVerknuepfungListe = std::vector<TKivERPVerknuepfung>;

using TKivERPVerknuepfungEvent = std::function<void(QObject *Sender, const TKivERPVerknuepfung &AEintrag)>;
using TKivERPVerknuepfungIdsEvent = std::function<void(QObject *Sender, const QStringList &ALinkIds)>;

class TKivERPVerknuepfungen : public QWidget, public IKivERPControl {
public:
  explicit TKivERPVerknuepfungen(QWidget *AOwner = nullptr);

  void SetSpalten(const QStringList &ASpalten, const QStringList &ACaptions, const std::vector<int> &ABreiten);
  void SetEintraege(const TKivERPVerknuepfungListe &AEintraege);
  // The selected row's entry; false with an empty entry when no valid row is selected.
  bool Gewaehlt(TKivERPVerknuepfung &AEintrag) const;

  TKivERPGrid *Grid() const { return FGrid; }
  const QStringList &Spalten() const { return FSpalten; }
  const TKivERPVerknuepfungListe &Eintraege() const { return FEintraege; }
  bool Bearbeitbar() const { return FBearbeitbar; }
  void SetBearbeitbar(bool AValue);
  QString Hinweis() const;
  void SetHinweis(const QString &AValue);
  QString Zielmodul() const { return FZielmodul; }
  void SetZielmodul(const QString &AValue) { FZielmodul = AValue; }
  QString Rolle() const { return FRolle; }
  void SetRolle(const QString &AValue) { FRolle = AValue; }
  QStringList LinkSpalten() const { return FLinkSpalten; }
  void SetLinkSpalten(const QStringList &AValue) { FLinkSpalten = AValue; }
  // The lower-case key of grid column AIndex (its tag); empty outside the columns.
  QString SpaltenTag(int AIndex) const;

  // The user's actions, callable like a click.
  void Hinzufuegen();
  void Entfernen();
  void Verschieben(int ARichtung);
  void Oeffnen();

  TKivERPFlachKnopf *BtnHinzu() const { return FBtnHinzu; }
  TKivERPFlachKnopf *BtnWeg() const { return FBtnWeg; }
  TKivERPFlachKnopf *BtnHoch() const { return FBtnHoch; }
  TKivERPFlachKnopf *BtnRunter() const { return FBtnRunter; }
  TKivERPFlachKnopf *BtnOeffnen() const { return FBtnOeffnen; }

  QString ERPFeld() const { return FERPFeld; }
  void SetERPFeld(const QString &AValue) { FERPFeld = AValue; }
  QString ERPRecht() const { return FERPRecht; }
  void SetERPRecht(const QString &AValue) { FERPRecht = AValue; }
  QString ERPUebersetzung() const { return FERPUebersetzung; }
  void SetERPUebersetzung(const QString &AValue) { FERPUebersetzung = AValue; }
  TKivERPRechteModus ERPRechteModus() const { return FERPRechteModus; }
  void SetERPRechteModus(TKivERPRechteModus AValue) { FERPRechteModus = AValue; }

  QString ERPGetFeld() const override { return FERPFeld; }
  QString ERPGetRecht() const override { return FERPRecht; }
  QString ERPGetUebersetzung() const override { return FERPUebersetzung; }
  // A refused right hides the control (rmVerbergen) or makes it read-only (rmDeaktivieren);
  // a granted or empty right changes nothing.
  void ERPAnwenden() override;

  std::function<void(QObject *Sender)> OnHinzufuegen;
  TKivERPVerknuepfungEvent OnEntfernen;
  TKivERPVerknuepfungIdsEvent OnReihenfolge;
  TKivERPVerknuepfungEvent OnOeffnen;
  std::function<void(QObject *Sender)> OnGewaehlt;

private:
  int Zeile() const;
  bool GueltigeZeile() const { const int z = Zeile(); return z >= 0 && z < int(FEintraege.size()); }
  void ZellenFuellen();
  void ZeileWaehlen(int AZeile);
  void KnoepfeAktualisieren();

  QWidget *FLeiste;
  TKivERPFlachKnopf *FBtnHinzu, *FBtnWeg, *FBtnHoch, *FBtnRunter, *FBtnOeffnen;
  QLabel *FHinweis;
  TKivERPGrid *FGrid;
  QStringList FSpalten, FCaptions, FTags;
  std::vector<int> FBreiten;
  TKivERPVerknuepfungListe FEintraege;
  bool FBearbeitbar = true;
  QString FZielmodul, FRolle;
  QStringList FLinkSpalten;
  QString FERPFeld, FERPRecht, FERPUebersetzung;
  TKivERPRechteModus FERPRechteModus = TKivERPRechteModus::rmVerbergen;
  int FSperre = 0;
};

void InitializeKivERPVerknuepfungen();
