#pragma once
// The table control of every list: a QTableView over a model of cell texts, with alternating row
// colours and a tinted sort column in palette colours, a sort arrow in the header, marked rows,
// per-row text colours, column styles given as text, and, with a grouping tree attached, group
// header rows (disclosure arrow, caption, count, sums) and placeholder rows.
//
// The grid neither loads, sorts nor groups: the owner supplies columns, rows and texts, keeps the
// grouping tree and answers the events. It reads the tree's visible rows afresh at every paint
// and event and never keeps a node; rows beyond the visible rows are data rows.
#include <QHeaderView>
#include <QPixmap>
#include <QPointF>
#include <QPointer>
#include <QTableView>

#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "controls/kivERP.Basis.h"
#include "controls/kivERP.GruppenBaum.h"
#include "controls/kivERP.SpaltenStil.h"

class TKivERPGrid;
class TKivERPGridModell;

// MIME type of a column header dragged out of the grid; the data is the logical column index
// as decimal text.
inline constexpr const char *ERPGridSpaltenMime = "application/x-kiverp-grid-spalte";
// The column carried by a header drag; false when the data is not one.
class QMimeData;
bool ERPGridSpalteAusMime(const QMimeData *AMime, int &ASpalte);

enum class TKivERPSpaltenArt {
  saText,   // the cell text is shown
  saPunkt   // the cell text is an index of the grid's dot images (ERPPunktBildIndex)
};

// A column of plain strings.
class TKivERPGridSpalte {
public:
  virtual ~TKivERPGridSpalte() = default;
  QString Header;
  TKivERPSpaltenArt Art = TKivERPSpaltenArt::saText;
  Qt::Alignment Ausrichtung = Qt::AlignLeft;
  virtual const TKivERPSpaltenStil *StilOderNull() const { return nullptr; }
};

// A string column that draws with a column style (font, size, emphasis, colour, alignment).
class TKivERPStilSpalte : public TKivERPGridSpalte {
public:
  const TKivERPSpaltenStil &Stil() const { return FStil; }
  void SetStil(const TKivERPSpaltenStil &AStil) { FStil = AStil; }
  const TKivERPSpaltenStil *StilOderNull() const override { return &FStil; }

private:
  TKivERPSpaltenStil FStil;
};

using TKivERPGruppeEvent = std::function<void(QObject *Sender, TKivERPGruppenKnoten *AKnoten)>;
// True: AFarbe is the text colour of the row.
using TKivERPZeilenFarbeEvent = std::function<bool(QObject *Sender, int ARow, QRgb &AFarbe)>;
// True: the row is marked.
using TKivERPZeileMarkiertEvent = std::function<bool(QObject *Sender, int ARow)>;
// The vertical position in pixels before and after a scroll; AInhaltGeaendert when the content
// size changed since the last report.
using TKivERPViewportEvent =
    std::function<void(QObject *Sender, const QPointF &AAlt, const QPointF &ANeu, bool AInhaltGeaendert)>;

class TKivERPGrid : public QTableView, public IKivERPControl, public IKivERPThemeClient {
public:
  explicit TKivERPGrid(QWidget *AOwner = nullptr);
  ~TKivERPGrid() override;

  // Columns (owned by the grid) and cells.
  TKivERPGridSpalte *SpalteHinzufuegen(const QString &AHeader);
  TKivERPStilSpalte *StilSpalteHinzufuegen(const QString &AHeader);
  void SpaltenLeeren();
  int SpaltenAnzahl() const;
  TKivERPGridSpalte *Spalte(int AIndex) const;
  int ZeilenAnzahl() const;
  void SetZeilenAnzahl(int AAnzahl);
  QString Zelle(int ASpalte, int AZeile) const;
  void SetZelle(int ASpalte, int AZeile, const QString &AText);
  // Replaces all rows at once (the row count becomes the number of rows given).
  void SetZeilen(std::vector<QStringList> AZeilen);
  // Current row, -1 when none.
  int ERPAktuelleZeile() const;
  // Repaints after the owner changed columns, texts or the tree in place.
  void ERPNeuZeichnen();

  // Properties stored with forms.
  QString ERPFeld() const { return FERPFeld; }
  void SetERPFeld(const QString &AValue) { FERPFeld = AValue; }
  QString ERPSpaltenformate() const { return FERPSpaltenformate; }
  void SetERPSpaltenformate(const QString &AValue) { FERPSpaltenformate = AValue; }
  QString ERPRecht() const { return FERPRecht; }
  void SetERPRecht(const QString &AValue) { FERPRecht = AValue; }
  QString ERPUebersetzung() const { return FERPUebersetzung; }
  void SetERPUebersetzung(const QString &AValue) { FERPUebersetzung = AValue; }
  TKivERPRechteModus ERPRechteModus() const { return FERPRechteModus; }
  void SetERPRechteModus(TKivERPRechteModus AValue) { FERPRechteModus = AValue; }
  float ERPZeilenhoehe() const { return FERPZeilenhoehe; }
  void SetERPZeilenhoehe(float AValue);
  float ERPSchriftgroesse() const { return FERPSchriftgroesse; }
  void SetERPSchriftgroesse(float AValue);
  bool ERPWechselfarbe() const { return FERPWechselfarbe; }
  void SetERPWechselfarbe(bool AValue);
  QRgb ERPWechselfarbeWert() const { return FERPWechselfarbeWert; }
  void SetERPWechselfarbeWert(QRgb AValue) { FERPWechselfarbeWert = AValue; }
  int ERPSortSpalte() const { return FERPSortSpalte; }
  void SetERPSortSpalte(int AValue);
  bool ERPSortAbsteigend() const { return FERPSortAbsteigend; }
  void SetERPSortAbsteigend(bool AValue);
  QRgb ERPSortfarbeWert() const { return FERPSortfarbeWert; }
  void SetERPSortfarbeWert(QRgb AValue) { FERPSortfarbeWert = AValue; }
  // On: scrolling moves by whole rows; off: by pixels.
  bool ERPZeilenraster() const { return FERPZeilenraster; }
  void SetERPZeilenraster(bool AValue);
  TKivERPViewportEvent ERPOnViewportPositionChange;

  // Public properties (plain fields).
  TKivERPGruppenBaum *ERPGruppen() const { return FERPGruppen; }
  void SetERPGruppen(TKivERPGruppenBaum *AValue);  // not owned; nullptr = not grouped
  float ERPEinzug() const { return FERPEinzug; }
  void SetERPEinzug(float AValue) { FERPEinzug = AValue; }
  int ERPDatenSpalte() const { return FERPDatenSpalte; }
  void SetERPDatenSpalte(int AValue) { FERPDatenSpalte = AValue; }
  QString ERPTextLaedt() const { return FERPTextLaedt; }
  void SetERPTextLaedt(const QString &AValue) { FERPTextLaedt = AValue; }
  QString ERPTextWeitere() const { return FERPTextWeitere; }
  void SetERPTextWeitere(const QString &AValue) { FERPTextWeitere = AValue; }
  QString ERPTextNochmal() const { return FERPTextNochmal; }
  void SetERPTextNochmal(const QString &AValue) { FERPTextNochmal = AValue; }
  QRgb ERPTextFarbe() const { return FERPTextFarbe; }
  QRgb ERPGruppenFarbe() const { return FERPGruppenFarbe; }
  QRgb ERPMarkierFarbe() const { return FERPMarkierFarbe; }
  QRgb ERPSortWechselWert() const { return FERPSortWechselWert; }
  QRgb ERPKopfAkzent() const { return FERPKopfAkzent; }
  QRgb ERPTextGedaempft() const { return FERPTextGedaempft; }
  TKivERPGruppeEvent OnERPGruppeUmschalten;
  TKivERPGruppeEvent OnERPPlatzhalter;
  TKivERPZeilenFarbeEvent OnERPZeilenFarbe;
  TKivERPZeileMarkiertEvent OnERPZeileMarkiert;
  // A left click on a column header (logical index).
  std::function<void(QObject *Sender, int ASpalte)> OnKopfKlick;

  // IKivERPControl / IKivERPThemeClient
  QString ERPGetFeld() const override { return FERPFeld; }
  QString ERPGetRecht() const override { return FERPRecht; }
  QString ERPGetUebersetzung() const override { return FERPUebersetzung; }
  void ERPAnwenden() override;
  void ERPThemeAnwenden(const TKivERPThemePalette &APalette) override;

  bool ERPIstGruppenZeile(int ARow) const;
  bool ERPGruppeAusloesen(int ARow);
  bool ERPZeilenFarbe(int ARow, QRgb &AFarbe) const;
  TKivERPSpaltenStil ERPSpaltenStil(const QString &ASpalte) const;
  int ERPPunktBildIndex(QRgb AFarbe);
  // The dot image of an index at scale 1, 1.5 or 2 (16, 24, 32 pixels); null when unknown.
  QPixmap ERPPunktBild(int AIndex, qreal AScale) const;
  void AnsichtAnwenden();
  void SplitterVerbreitern();

  // The texts the group and placeholder rows show.
  QString ERPGruppenText(const TKivERPGruppenKnoten *AKnoten) const;
  QString ERPAnzahlText(const TKivERPGruppenKnoten *AKnoten) const;
  QString ERPPlatzhalterText(const TKivERPGruppenKnoten *AKnoten) const;
  // The cell font: the family of the UI font at the grid's size.
  QFont ERPZellSchrift() const { return FZellSchrift; }
  int ERPStandardZeilenhoehe() const { return FStandardZeilenhoehe; }

protected:
  void keyPressEvent(QKeyEvent *AEvent) override;
  void mousePressEvent(QMouseEvent *AEvent) override;
  void resizeEvent(QResizeEvent *AEvent) override;

private:
  friend class TKivERPGridDelegat;
  friend class TKivERPGridKopf;
  void PositionGeaendert(int AWert);
  void SchnappSchritt();
  int ZeilenhoehePixel() const;
  void ZeilenhoeheSetzen(int AHoehe);

  TKivERPGridModell *FModell = nullptr;
  std::vector<std::unique_ptr<TKivERPGridSpalte>> FSpalten;

  TKivERPGruppenBaum *FERPGruppen = nullptr;
  float FERPEinzug = 18;
  int FERPDatenSpalte = 0;
  QRgb FERPGruppenFarbe = 0xFFEDF1F6;
  QRgb FERPTextFarbe = 0xFF1F2328;
  QRgb FERPTextGedaempft = 0xFF6B7280;
  QString FERPTextLaedt;
  QString FERPTextWeitere;
  QString FERPTextNochmal;
  QRgb FERPMarkierFarbe = 0xFFFFF4CE;
  QString FERPFeld, FERPRecht, FERPUebersetzung, FERPSpaltenformate;
  TKivERPRechteModus FERPRechteModus = TKivERPRechteModus::rmVerbergen;
  float FERPZeilenhoehe = 0;
  float FERPSchriftgroesse = 0;
  int FStandardZeilenhoehe = 22;
  bool FAngewendet = false;
  bool FERPWechselfarbe = true;
  QRgb FERPWechselfarbeWert = 0xFFF4F6F9;
  int FERPSortSpalte = -1;
  bool FERPSortAbsteigend = false;
  QRgb FERPSortfarbeWert = 0xFFE8EFF8;
  QRgb FERPSortWechselWert = 0xFFE0E8F3;
  QRgb FERPKopfAkzent = 0xFF3A6EA5;
  bool FERPZeilenraster = true;
  bool FSnapping = false;
  bool FSchnappGeplant = false;
  bool FInhaltGeaendert = false;
  qreal FLetzteY = 0;
  QFont FZellSchrift;
  std::vector<std::array<QPixmap, 3>> FPunktBilder;
  std::vector<QRgb> FPunktFarben;
};

// The grid's header: paints the sort tint and arrow, widens the column borders' grab zone, and
// carries a column dragged out of it in a QDrag (ERPGridSpaltenMime).
class TKivERPGridKopf : public QHeaderView {
public:
  explicit TKivERPGridKopf(TKivERPGrid *AGrid);
  // True when the section's text does not fit the room the style leaves it (padding and border of
  // the theme's sheet included): the style then draws it cut with "…".
  bool KopfGekuerzt(int ALogicalIndex) const;

protected:
  // Cuts the text to the room the style leaves it, with the font it draws: Qt's own cut reckons
  // with the header margin only, so under the themes' wider padding a head just too long was
  // clipped without "…".
  void initStyleOptionForIndex(QStyleOptionHeader *AOption, int ALogicalIndex) const override;
  void paintSection(QPainter *APainter, const QRect &ARect, int ALogicalIndex) const override;
  void mousePressEvent(QMouseEvent *AEvent) override;
  void mouseMoveEvent(QMouseEvent *AEvent) override;
  void mouseReleaseEvent(QMouseEvent *AEvent) override;

private:
  bool AufGriff(const QPoint &APos) const;
  // The width the style leaves the section's text.
  int TextRaum(int ALogicalIndex) const;
  TKivERPGrid *FGrid;
  int FDruckSpalte = -1;
  QPoint FDruckPos;
};

// Registers "TKivERPGrid" with the class registry (once per process).
void InitializeKivERPGrid();
