#pragma once
// The object inspector: a generic property grid in a window of its own. An object chooser at the
// top, a page "Properties" with grouped, collapsible rows and a page "Events"; each row gets a
// value editor chosen by its option:
//   ""            editable single-line edit
//   "@ro"         read-only edit
//   "@color"      colour box, value "#rrggbb"
//   "@gridcols"   read-only edit with a "..." button (grid-columns event)
//   "@glyph"      editable edit with a "..." button (glyph event)
//   "@glyphmap"   read-only edit with a "..." button (glyph event)
//   anything else a drop-down list of the option's "|"-separated items
// It knows nothing about masks: its owner hands it parallel lists of names, values, options and
// categories and hears of every change through the events. Rendering is deferred to a 20 ms
// one-shot timer of the clock seam, so bursts of changes render once and an owner may call back
// from inside an event.
#include <QColor>
#include <QHash>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

class QComboBox;
class QLabel;
class QMenu;
class QScrollArea;
class QTabWidget;
class TKivClockTimer;

using TWertGeaendertEvent = std::function<void(const QString &AEigenschaft, const QString &AWert)>;
using TObjektGewaehltEvent = std::function<void(const QString &AObjektId)>;

// "#rrggbb" of an opaque colour read from a text of exactly 7 characters beginning with "#"
// (six hex digits); anything else gives opaque black.
QRgb InspektorFarbe(const QString &AText);
// The colour as the colour box reports it: "#" and red, green, blue as two lower-case hex digits.
QString InspektorFarbText(QRgb AFarbe);
// The name a row shows for its name and category.
QString InspektorAnzeigeName(const QString &AName, const QString &AKategorie);

class TfrmObjektInspektor : public QWidget {
public:
  explicit TfrmObjektInspektor(QWidget *AOwner = nullptr);
  ~TfrmObjektInspektor() override;

  void ZeigeObjekt(const QString &AObjektName, const QStringList &ANamen, const QStringList &AWerte,
                   const QStringList &AOptionen, const QStringList &AKategorien);
  void ZeigeEreignisse(const QStringList &ANamen, const QStringList &AWerte, const QStringList &AOptionen);
  void AktiviereEreignisse();
  void SetzeObjekte(const QStringList &ACaptions, const QStringList &AObjektIds);
  void StandardZu(const QString &AKat);
  void WaehleObjekt(const QString &AObjektId);
  void ZeigeTitelFrei(const QString &ATitel);
  void Leeren();
  void NeuAufbauen();

  TWertGeaendertEvent FOnWertGeaendert;
  TWertGeaendertEvent FOnEreignisGeaendert;
  TObjektGewaehltEvent FOnObjektGewaehlt;
  TWertGeaendertEvent FOnGridSpaltenBearbeiten;
  TWertGeaendertEvent FOnGlyphBearbeiten;
  std::function<void(QObject *ASender)> FOnZuruecksetzen;

  // --- read by the owner's tests and the benchmarks ---
  // The timer's step: renders the dirty pages unless an event is being reported or rows are
  // being built.
  void RenderTimerTick();
  bool RenderGeplant() const;
  // The editor registered under a name ("@ev:" names on the events page, "@grp:" + category for a
  // collapsed group's edit); null when there is none.
  QWidget *Editor(const QString &AName) const;
  // The text an editor shows: an edit's text, a list's chosen item (empty when none), a colour
  // box's "#rrggbb".
  static QString EditorText(QWidget *AEditor);
  // Sets an editor's value as a user would and commits it (Enter for an edit, a pick for a list).
  void EditorEingeben(const QString &AName, const QString &AText);
  // Clicks the "..." button of a row.
  void KnopfKlicken(const QString &AName);
  QString StatusText() const;
  QComboBox *ObjektBox() const { return FObjektBox; }
  QTabWidget *Seiten() const { return FTabs; }
  QScrollArea *Eigenschaften() const { return FScroll[0]; }
  QScrollArea *Ereignisse() const { return FScroll[1]; }
  QString ObjektName() const { return FObjektName; }
  const QStringList &Namen() const { return FNamen; }
  const QStringList &Werte() const { return FWerte; }
  const QStringList &Optionen() const { return FOptionen; }
  const QStringList &EWerte() const { return FEWerte; }
  // Header texts of the groups of a page in their order; the indent of a group header.
  QStringList Gruppenkoepfe(int ASeite = 0) const;
  int GruppenEinzug(const QString &AGruppe) const;
  // Shown name and indent of a row's name label; -1 when the row is not shown.
  QString ZeilenName(const QString &AName) const;
  int ZeilenEinzug(const QString &AName) const;
  bool Eingeklappt(const QString &AKat) const;
  void GruppeUmschalten(const QString &AKat);
  void AlleAufklappen(bool AAuf);
  void ZeileRechtsklick(const QString &AName, const QPoint &AGlobal);
  QMenu *ZeilenMenue() const { return FMenu; }
  QString AktiveZeile() const { return FAktiveZeile; }
  // Number of rebuilds of each page since the form was made (value refreshes do not count).
  int AufbauZaehler(int ASeite = 0) const { return FAufbauten[ASeite]; }

protected:
  void resizeEvent(QResizeEvent *AEvent) override;
  bool eventFilter(QObject *AObjekt, QEvent *AEvent) override;

private:
  void SeiteMarkieren(bool AEigenschaften, bool AEreignisse);
  void SeiteRendern(int ASeite);
  QString Signatur(int ASeite) const;
  int ZeilenBreite(int ASeite) const;
  void WerteAktualisieren(int ASeite);
  void SeiteAufbauen(int ASeite);
  QWidget *EditorBauen(QWidget *AZeile, const QString &AName, const QString &AOption, const QString &AWert,
                       int X, int W, int ASeite);
  static void EditorSetzen(QWidget *AEditor, const QString &AWert);
  bool KategorieEingeklappt(const QString &AKat) const;
  bool GruppenWert(const QString &AGruppe, QString &AWert) const;
  void GruppenWertGeaendert(const QString &AGruppe, const QString &AText);
  void Melden(const QString &AName, const QString &AText);
  void KnopfGeklickt(const QString &AName, int ASeite);
  void ZeileHervorheben(const QString &AName);
  QString GespeicherterWert(const QString &AName) const;
  void ObjektBoxGeaendert(int AIndex);

  QStringList FNamen, FWerte, FOptionen, FKategorien;
  QStringList FENamen, FEWerte, FEOptionen;
  QString FObjektName;
  QStringList FObjIds;
  QHash<QString, bool> FCollapsed;
  QHash<QString, QPointer<QWidget>> FEditoren, FEEditoren;
  QHash<QString, QPointer<QWidget>> FZeilen;  // row widgets by name, both pages
  QHash<QString, int> FZeilenEinzug;
  QStringList FKoepfe[2];
  QHash<QString, int> FKopfEinzug;
  QString FEigSig, FEreSig;
  bool FEigDirty = false, FEreDirty = false;
  std::unique_ptr<TKivClockTimer> FRenderTimer;
  int FEreignisTiefe = 0;
  bool FLaden = false;
  bool FSuppressObj = false;
  bool FObjektGewechselt = false;
  bool FZerstoert = false;
  double FTeilerAnteil = 0.45;
  int FLetzteBreite = 0;
  QString FAktiveZeile;
  QMenu *FMenu = nullptr;
  QString FMenuZeile;
  int FAufbauten[2] = {0, 0};

  QComboBox *FObjektBox = nullptr;
  QTabWidget *FTabs = nullptr;
  QScrollArea *FScroll[2] = {nullptr, nullptr};
  QWidget *FInhalt[2] = {nullptr, nullptr};
  QLabel *FStatus = nullptr;
};
