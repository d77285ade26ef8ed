#pragma once
// Editing the open workflow in the designer window: the palette of node types, the display
// records handed to the canvas with their subtitles, the rows of the object inspector for the
// workflow or the selected node, how edited rows, the text panel and the script editor write
// back into the definition, and how the canvas events add, connect, move, select and delete
// nodes and edges.
//
// The designer window derives from TERPWorkflowBearbeitung, so the fields below are the
// window's own: it creates the panel widgets, assigns FFlaeche, FPalette, FInspektor, FText,
// FCode and FTextTitel, and then calls BearbeitungVerbinden() once, which builds the palette and
// connects the canvas, inspector, memo and editor events. It overrides the host hooks (status
// line, panel activation, node context menu, window caption); their defaults do what a window
// without those parts would. Every change of the graph, the trigger or a property sets FDirty.
// UI thread only.
#include <QPointF>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>

#include "workflow/kivERP.Workflow.h"
#include "workflow/model/uERPWorkflowDef.h"

class QLabel;
class QObject;
class QPlainTextEdit;
class QScrollArea;
class TfrmObjektInspektor;
namespace kivCodingEditor {
class TkivCodingEditor;
}

// One inspector page as parallel columns (the object inspector's ZeigeObjekt).
struct TERPWorkflowInspektorZeilen {
  QString Titel;
  QStringList Namen, Werte, Optionen, Kategorien;
};

class TERPWorkflowBearbeitung {
public:
  // A subtitle longer than this is cut to kUntertitelKurz characters and "…".
  static constexpr int kUntertitelMax = 48;
  static constexpr int kUntertitelKurz = 46;
  // The user list asked for the login options.
  static constexpr int kBenutzerMax = 500;
  // Text-panel property of the workflow's description.
  static QString BeschreibungsEigenschaft() { return QStringLiteral("@beschreibung"); }
  // What the inspector shows for a webhook's signing key that is set.
  static QString GeheimMaske() { return QString(6, QChar(0x2022)); }

  TERPWorkflowBearbeitung();
  virtual ~TERPWorkflowBearbeitung();
  TERPWorkflowBearbeitung(const TERPWorkflowBearbeitung &) = delete;
  TERPWorkflowBearbeitung &operator=(const TERPWorkflowBearbeitung &) = delete;

  // Builds the palette into FPalette (when set) and connects the events of the canvas, the
  // inspector, the memo and the code editor that are set. Call once, after the widgets exist.
  void BearbeitungVerbinden();
  void PaletteAufbauen();

  void FlaecheAufbauen();
  QString KnotenUntertitel(const TERPWorkflowKnoten &AKnoten) const;
  // The rows InspektorAufbauen shows (also read by the tests).
  TERPWorkflowInspektorZeilen InspektorZeilen();
  void InspektorAufbauen();
  void TextAnzeigen();
  void KnotenEigenschaftSetzen(const QString &AKnotenId, const QString &AName, const QString &AWert);
  void KnotenLoeschen(const QString &AKnotenId);
  // The palette button's work: adds a node of that type (auto-connected to the selected node).
  void KnotenHinzufuegen(const QString &ATyp);
  // The delete command ("Knoten / Verbindung löschen", the node menu's "Knoten löschen", Del).
  void AuswahlLoeschen();

  // Handlers of the canvas events.
  void FlaecheKnotenGewaehlt(const QString &AId);
  void FlaecheKanteGewaehlt(const QString &AVon, const QString &ANach, const QString &AAusgang);
  void FlaecheKnotenDoppelklick(const QString &AId);
  void FlaecheKnotenVerschoben(const QString &AId, int AX, int AY);
  void FlaecheKanteErzeugt(const QString &AVon, const QString &ANach, const QString &AAusgang);
  void FlaecheKontextmenue(const QString &AId, const QPointF &AScreenPos);
  // Handlers of the inspector, the memo and the code editor.
  void InspektorWert(const QString &AName, const QString &AWert);
  void TextGeaendert();
  void CodeGeaendert();

  // Cached option lists, filled on first need (a failure leaves them empty for the next try).
  QStringList RegelCodes();
  QStringList BenutzerLogins();
  // Column keys of a module joined by "|"; empty for a module the catalogue lacks.
  static QString ModulSpalten(const QString &AModul);
  static QString ModulIds();
  static QString EreignisSchluessel();

protected:
  // --- host hooks ---
  virtual void StatusZeigen(const QString &AText);
  virtual void PanelAktivieren(const QString &APanelId);
  virtual void KnotenMenueZeigen(const QPointF &AScreenPos);
  virtual QString FensterTitel() const;
  // The rule list and the user rows; the defaults ask the document service and the data source
  // of the module "benutzer". Raising leaves the cache empty.
  virtual QString RegelnLaden();
  virtual QStringList BenutzerLaden();

public:
  // --- the designer's fields this part works on ---
  TERPWorkflowDefinition FDef;
  QString FAuswahl;
  QString FTextEigenschaft;
  bool FDirty = false;
  bool FLaden = false;
  QString FName;
  QString FCode_;
  QString FStatusWf;
  QStringList FRegelCodes;
  QStringList FBenutzer;

  QPointer<TKivERPWorkflowFlaeche> FFlaeche;
  QPointer<QScrollArea> FPalette;
  QPointer<TfrmObjektInspektor> FInspektor;
  QPointer<QPlainTextEdit> FText;
  QPointer<kivCodingEditor::TkivCodingEditor> FCode;
  QPointer<QLabel> FTextTitel;

  // The last status line and text-panel title (without the hooks' window, for the owner's tests).
  QString FLetzterStatus;

private:
  int AusgewaehlterKnoten() const;
  void InspektorVormerken();
  QString OptionenFuerArt(const TERPWorkflowEigenschaft &AEig);
  // Keeps a queued inspector rebuild from outliving this object.
  std::unique_ptr<QObject> FKontext;
};
