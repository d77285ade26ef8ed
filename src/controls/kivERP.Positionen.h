#pragma once
// The line items control of a document: the child rows of a parent record (the lines of an offer
// or invoice) in a grid, an entry area above it that edits one position at a time, and a totals
// footer below it. The control never talks to the server: it loads, writes and deletes through
// the record hooks of kivERP.Basis and reloads all rows after every write.
//
// Values travel as texts in the child module's column order. Fifteen logical roles (pos_number,
// quantity, net_total, ...) are mapped to the module's columns. Numbers are stored in the
// invariant form with up to 15 significant digits; money is rounded to cents with ties to even,
// decided on the decimal value the double stands for, so 2.675 rounds to 2.68.
#include <QMap>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "controls/kivERP.Basis.h"

class QFrame;
class QLabel;
class QVBoxLayout;
class TKivERPComboBox;
class TKivERPEdit;
class TKivERPFlachKnopf;
class TKivERPGrid;
class TKivERPLabel;
class TKivERPSuchfeld;
class TKivERPTextfeld;

struct TKivERPPositionsArt {
  QString Code;
  QString Bezeichnung;        // German caption, translated for display
  bool MitPreis = false;      // article, quantity, price and tax
  bool InSumme = false;       // net counts into the sums
  bool Unter = false;         // sub-position of the line before it
  bool Zwischensumme = false; // shows a subtotal
  bool operator==(const TKivERPPositionsArt &) const = default;
};
using TKivERPPositionsArten = std::vector<TKivERPPositionsArt>;

struct TKivERPSteuersatz {
  QString Code;
  QString Bezeichnung;
  double Prozent = 0;
};
using TKivERPSteuersaetze = std::vector<TKivERPSteuersatz>;

// One bill-of-material component the host delivers: quantity per unit of the head.
struct TKivERPStuecklistenZeile {
  int Ebene = 1;
  QString ArtikelNr;
  QString Bezeichnung;
  QString Einheit;
  double Menge = 0;
  double Preis = 0;
  QString SteuerCode;
  double Bestand = 0;
};
using TKivERPStuecklistenZeilen = std::vector<TKivERPStuecklistenZeile>;

using TKivERPArtikelDatenEvent =
    std::function<void(QObject *Sender, const QString &AArtikelNr, QString &ABezeichnung, QString &AZusatz,
                       QString &AEinheit, QString &ASteuerCode, double &APreis, bool &AGefunden)>;
using TKivERPStuecklisteEvent =
    std::function<void(QObject *Sender, const QString &AArtikelNr, TKivERPStuecklistenZeilen &AKomponenten)>;
using TKivERPSortierungEvent = std::function<void(QObject *Sender, const QString &ASortKey, bool AAbsteigend)>;

// Format, decimals and alignment of a column as the value formatting uses them.
struct TKivERPSpaltenFormat {
  QString Format;
  int Dezimal = -1;
  bool Rechts = false;
};

// One amount line of the footer.
struct TKivERPFussZeile {
  QString Caption;
  QString Betrag;
  bool Linie = false;
  bool Betont = false;
};

class TKivERPPositionen : public QWidget, public IKivERPThemeClient, public IKivERPControl {
public:
  // The logical fields of a position, in their fixed order.
  enum TRolle {
    rPosNumber, rPosType, rPosLevel, rPosLabel, rArticleNumber, rDescription, rAddition, rQuantity, rUnit,
    rUnitPrice, rDiscount, rTaxCode, rTaxRate, rNetTotal, rGrossTotal, rAnzahl
  };
  static const std::array<QString, rAnzahl> &Rollen();

  explicit TKivERPPositionen(QWidget *AOwner = nullptr);
  ~TKivERPPositionen() override;

  // --- Value model (class functions) ---
  // Number of a text: "1.234,56" gives 1234.56, "19 %" gives 19, "1,234.5" gives 1.2345; 0 for
  // an empty text or no number.
  static double Zahl(const QString &AText);
  // Number of an entry field's text, which shows and takes the user's own form: read in that form
  // first ("1,234.5" in English, "1.234" a thousand and more in German), then as Zahl.
  static double EingabeZahl(const QString &AText);
  static QString Geld(double AWert);
  static QString MengeText(double AWert);
  static QString ZahlText(double AWert, const QString &AFormat, int ADezimal);
  // Cents, ties to even, decided on the 15 significant digits the double stands for.
  static double GeldRunden(double AWert);
  // The stored form of a number: 15 significant digits, invariant settings.
  static QString ZahlSpeichern(double AWert);
  static TKivERPPositionsArten StandardArten();
  static TKivERPPositionsArten ArtenAusText(const QString &AText);
  static QString ArtenZuText(const TKivERPPositionsArten &AArten);
  static const QString &StandardArtenText();

  // --- Properties ---
  QString Modul() const { return FModul; }
  QString ParentFeld() const { return FParentFeld; }
  QString ParentId() const { return FParentId; }
  QString AktuelleId() const { return FAktuelleId; }
  // Width the entry row's quantity/price line needs with every caption and box at its own
  // width; a mask that places the control narrower clips that line at the right.
  int EingabeZeileBreite() const { return FEingabeZeileBreite; }
  QString Festfilter() const { return FFestfilter; }
  void SetFestfilter(const QString &AValue) { FFestfilter = AValue; }
  QString ArtenText() const { return ArtenZuText(FArten); }
  void SetArtenText(const QString &AValue);
  const TKivERPPositionsArten &Arten() const { return FArten; }
  void SetArten(const TKivERPPositionsArten &AValue);
  QString Spaltenzuordnung() const;
  void SetSpaltenzuordnung(const QString &AValue);
  QString Spaltenformate() const;
  void SetSpaltenformate(const QString &AValue);
  const TKivERPSteuersaetze &Steuersaetze() const { return FSteuersaetze; }
  void SetSteuersaetze(const TKivERPSteuersaetze &AValue);
  const QStringList &Einheiten() const { return FEinheiten; }
  void SetEinheiten(const QStringList &AValue);
  QString GridSpalten() const { return FGridSpalten; }
  // A changed list rebuilds the grid's columns once rows are loaded.
  void SetGridSpalten(const QString &AValue);
  QString SortKey() const { return FSortKey; }
  bool SortAbsteigend() const { return FSortAbsteigend; }
  bool Bearbeitbar() const { return FBearbeitbar; }
  void SetBearbeitbar(bool AValue);
  float Schriftgroesse() const { return FSchriftgroesse; }
  void SetSchriftgroesse(float AValue);
  const TKivERPGridDaten &Daten() const { return FDaten; }
  const std::vector<int> &Ebenen() const { return FEbenen; }
  const QStringList &Labels() const { return FLabels; }
  // Lower-case column key of each grid column, in grid order; the keys of the width settings.
  const QStringList &SpaltenTags() const { return FSpaltenTags; }

  // --- Operations ---
  void Binden(const QString &AModul, const QString &AParentFeld, const QString &AParentId);
  void Laden();
  void SetzeSortierung(const QString &AKey, bool AAbsteigend);
  void NeuePosition();
  // True when the position was written.
  bool Uebernehmen();
  void LoeschenClick();
  void Verschieben(int ARichtung);
  void Verwerfen();
  void DetailsOeffnen();
  void ZeileWaehlen(const QString &AId);
  void KopfGeklickt(int ASpalte);

  // Internal operations, public for the owner's scripts and the tests.
  int ArtIndex(const QString &ACode) const;
  TKivERPPositionsArt ArtVon(const QString &ACode) const;
  TKivERPPositionsArt AktuelleArt() const;
  QString UnterArtCode() const;
  static QString ArtSymbol(const TKivERPPositionsArt &AArt, bool AHatUnter);
  QString RolleSpalte(const QString &ARolle) const;
  QString SpalteRolle(const QString &ASpalte) const;
  int SpaltenIndex(const QString &ARolle) const;
  QString Zelle(const QStringList &AZellen, const QString &ARolle) const;
  void ZelleSetzen(QStringList &AZellen, const QString &ARolle, const QString &AWert) const;
  void ZellenVorbelegen(QStringList &AZellen) const;
  TKivERPSpaltenFormat SpaltenFormat(const QString &ASpalte) const;
  QString ZelleFormatieren(const QString &ASpalte, const QString &AText) const;
  QString WertText(const QString &ARolle, double AWert) const;
  double SteuerProzent(const QString &ACode) const;
  QString SteuerText(const QString &ACode) const;
  QString GewaehlterSteuerCode() const;
  void SteuerWaehlen(const QString &ACode);
  std::vector<int> PositionsOrdnung() const;
  int PositionVergleichen(int AI, int AJ) const;
  void LabelsBerechnen();
  int ElternZeile(int AZeile) const;
  void Sortieren();
  void SpaltenAufbauen();
  void GridFuellen();
  void SummenBerechnen();

  // --- Sub-controls ---
  TKivERPSuchfeld *Artikelfeld() const { return FArtikel; }
  TKivERPTextfeld *Zusatzfeld() const { return FZusatz; }
  TKivERPGrid *Grid() const { return FGrid; }
  TKivERPFlachKnopf *Burger() const { return FBurger; }
  TKivERPLabel *LblPos() const { return FLblPos; }
  TKivERPEdit *Bezeichnung() const { return FBezeichnung; }
  TKivERPEdit *Menge() const { return FMenge; }
  TKivERPEdit *Preis() const { return FPreis; }
  TKivERPEdit *Rabatt() const { return FRabatt; }
  TKivERPEdit *Netto() const { return FNetto; }
  TKivERPEdit *Brutto() const { return FBrutto; }
  QFrame *NettoBox() const { return FNettoBox; }
  QFrame *BruttoBox() const { return FBruttoBox; }
  TKivERPComboBox *Einheit() const { return FEinheit; }
  TKivERPComboBox *Steuer() const { return FSteuer; }
  TKivERPComboBox *Art() const { return FArt; }
  TKivERPFlachKnopf *BtnNeu() const { return FBtnNeu; }
  TKivERPFlachKnopf *BtnUebernehmen() const { return FBtnUebernehmen; }
  TKivERPFlachKnopf *BtnVerwerfen() const { return FBtnVerwerfen; }
  TKivERPFlachKnopf *BtnLoeschen() const { return FBtnLoeschen; }
  TKivERPFlachKnopf *BtnHoch() const { return FBtnHoch; }
  TKivERPFlachKnopf *BtnRunter() const { return FBtnRunter; }
  TKivERPFlachKnopf *BtnDetails() const { return FBtnDetails; }
  QFrame *Fuss() const { return FFuss; }
  QLabel *FussLinks() const { return FFussLinks; }
  const std::vector<TKivERPFussZeile> &FussZeilen() const { return FFussZeilenDaten; }

  // --- IKivERPControl / IKivERPThemeClient ---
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
  void ERPAnwenden() override;
  void ERPThemeAnwenden(const TKivERPThemePalette &APalette) override;

  TKivERPArtikelDatenEvent OnArtikelDaten;
  TKivERPStuecklisteEvent OnStueckliste;
  TKivERPSortierungEvent OnSortierungGeaendert;
  std::function<void(QObject *Sender)> OnGeaendert;
  std::function<void(QObject *Sender)> OnSpaltenKonfigurieren;
  std::function<void(QObject *Sender)> OnSpaltenVorAufbau;
  std::function<void(QObject *Sender)> OnSpaltenNachAufbau;

protected:
  bool eventFilter(QObject *AObject, QEvent *AEvent) override;
  void resizeEvent(QResizeEvent *AEvent) override;

private:
  int FEingabeZeileBreite = 0;
  // Raises the suppression counter for a scope, also when an exception passes.
  struct TSperre {
    explicit TSperre(int &AZaehler) : FZaehler(AZaehler) { ++FZaehler; }
    ~TSperre() { --FZaehler; }
    int &FZaehler;
  };

  void LayoutAufbauen();
  void KomboArtenFuellen();
  void IndizesAktualisieren();
  int RollenIndex(TRolle ARolle) const;
  QString ZelleR(const QStringList &AZellen, TRolle ARolle) const;
  void ZelleSetzenR(QStringList &AZellen, TRolle ARolle, const QString &AWert) const;
  TKivERPPositionsArt ArtDerZeile(int AZeile) const;
  int ZeilenIndex(const QString &AId) const;
  void FestfilterAnwenden();
  void EingabenAusrichten();
  void EingabeLeeren();
  void ZeileBearbeiten(int AZeile);
  void ArtAnwenden();
  void ZeileBerechnen();
  void ArtikelGeaendert();
  void GridAuswahlGeaendert();
  void GridDoppelklick();
  void KnoepfeAktualisieren();
  void BurgerPlatzieren();
  void FussZeileHinzufuegen(const QString &ACaption, const QString &ABetrag, bool ALinie, bool ABetont);
  void StuecklisteEinfuegen(const QStringList &AKopfZellen, const TKivERPStuecklistenZeilen &AKomponenten,
                            const QString &AKopfId, double AKopfMenge);
  // True when it ended by showing the row again (ZeileWaehlen).
  bool HauptpreisPruefen(const QString &AId);
  void Melden(const QString &AText);
  void MarkenLoeschen();
  // Marks the article, quantity, price and discount fields whose text cannot be taken; the
  // reason of the first, empty when all fit.
  QString EingabeFehler();

  QString FModul, FParentFeld, FParentId, FFestfilter;
  TKivERPGridDaten FDaten;
  QMap<QString, QString> FRollen;
  QMap<QString, QString> FFormate;
  TKivERPPositionsArten FArten;
  TKivERPSteuersaetze FSteuersaetze;
  QStringList FSteuerCodes;
  QString FSteuerCodeGeladen;
  QStringList FEinheiten;
  QString FGridSpalten;
  std::vector<int> FSichtbar;
  QStringList FSpaltenTags;  // lower-case key of each grid column
  QString FSortKey;
  bool FSortAbsteigend = false;
  std::vector<int> FEbenen;
  QStringList FLabels;
  std::array<int, rAnzahl> FRollenIdx{};
  QString FParentIdxSchluessel;

  QWidget *FKopf = nullptr;
  TKivERPSuchfeld *FArtikel = nullptr;
  TKivERPLabel *FLblPos = nullptr;
  TKivERPEdit *FBezeichnung = nullptr;
  TKivERPTextfeld *FZusatz = nullptr;
  TKivERPEdit *FMenge = nullptr, *FPreis = nullptr, *FRabatt = nullptr;
  TKivERPEdit *FNetto = nullptr, *FBrutto = nullptr;
  QFrame *FNettoBox = nullptr, *FBruttoBox = nullptr;
  TKivERPComboBox *FEinheit = nullptr, *FSteuer = nullptr, *FArt = nullptr;
  QFrame *FTrenner = nullptr;
  QWidget *FLeiste = nullptr;
  TKivERPFlachKnopf *FBtnNeu = nullptr, *FBtnUebernehmen = nullptr, *FBtnVerwerfen = nullptr, *FBtnLoeschen = nullptr,
                    *FBtnHoch = nullptr, *FBtnRunter = nullptr, *FBtnDetails = nullptr;
  TKivERPGrid *FGrid = nullptr;
  TKivERPFlachKnopf *FBurger = nullptr;
  QFrame *FFuss = nullptr;
  QLabel *FFussLinks = nullptr;
  QWidget *FFussRechts = nullptr;
  QVBoxLayout *FFussRechtsLayout = nullptr;
  std::vector<QFrame *> FFussLinien;
  std::vector<TKivERPFussZeile> FFussZeilenDaten;
  TKivERPThemePalette FPalette;

  QString FAktuelleId;
  int32_t FAktuelleRowVersion = 0;
  QStringList FAktuelleZellen;
  int FSperre = 0;
  bool FBearbeitbar = true;
  float FSchriftgroesse = 0;
  QString FERPFeld, FERPRecht, FERPUebersetzung;
  TKivERPRechteModus FERPRechteModus = TKivERPRechteModus::rmVerbergen;
};

void InitializeKivERPPositionen();
