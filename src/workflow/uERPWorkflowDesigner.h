#pragma once
// The workflow designer window: lists, opens, edits, checks, test-runs, saves, activates,
// deactivates and deletes the tenant's workflows. One instance per process. Its parts are panels
// of the dock manager: the canvas with the palette, the object inspector, the list of workflows,
// a text and script panel and a protocol; their layout is kept in the user settings. The editing
// inside the panels is TERPWorkflowBearbeitung's (the window derives from it); this unit adds the
// window furniture, the layouts, the list and every server operation. UI thread only; every
// server call blocks.
#include <QDialog>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

#include "dock/docking/kivDockManager.Types.h"
#include "workflow/uERPWorkflowBearbeiten.h"

class QAction;
class QLabel;
class QListWidget;
class QMenu;
namespace kivToolBar {
class TkivControlBar;
class TkivToolBar;
class TkivToolButton;
} // namespace kivToolBar
namespace kivDockManager {
class TkivDockManager;
}

// Opens the designer (or brings it to the front), with AId that workflow; information boxes
// offline and without the right "workflow:designen". InitializeWorkflow puts it behind the main
// window's hook ERPWorkflowDesignerOeffnen.
void WorkflowDesignerOeffnen(const QString &AId = QString());
bool ERPWorkflowDesignerOffen();
// Closes the window without asking about unsaved changes.
void ERPWorkflowDesignerSchliessen();

// Answers the test run's record dialog instead of running it (tests): may fill the edit, returns
// the modal result (QDialog::Accepted runs).
extern std::function<int(QDialog &ADialog)> ERPWorkflowProbelaufAntwort;

// The designer's dock layouts in the user settings: ".name" under "workflow.dock.intern.name",
// any other name under "workflow.dock.name". No named profiles are offered.
class TERPWorkflowDockAblage : public kivDockManager::IkivDockLayoutStore {
public:
  bool ReadLayout(const QString &AName, QString &AJson) override;
  void WriteLayout(const QString &AName, const QString &AJson) override;
  void DeleteLayout(const QString &AName) override;
  QStringList LayoutNames() override;
  static QString EinstellungsSchluessel(const QString &AName);
};

class TfrmWorkflowDesigner : public QWidget, public TERPWorkflowBearbeitung {
public:
  TfrmWorkflowDesigner();
  ~TfrmWorkflowDesigner() override;

  // --- list and server operations ---
  void ListeLaden(const QString &AId = QString());
  void WorkflowOeffnen(const QString &AId);
  void NeuerWorkflow();
  bool AenderungenSichern();
  bool WorkflowSpeichern(bool AAktivieren);
  void WorkflowDeaktivieren();
  void WorkflowLoeschen();
  void VorgabenZeigen();
  // Inserts a template as a new, unsaved workflow (the template menu's entry).
  void VorgabeEinfuegen(const QString &AName, const QString &ADefinition);
  void Pruefen();
  void Probelauf();
  void LaeufeZeigen();
  void ProtokollZeile(const QString &AText, bool ALeeren);
  // The default arrangement: the window 24 pixels inside the work area, then PanelsAnordnen.
  void FensterStandard();
  // Every panel shown and docked at its default place and share.
  void PanelsAnordnen();
  void LeistenZuruecksetzen();
  void PanelUmschalten(const QString &AId);
  void AnsichtHaken();

  // --- read by tests ---
  QString Id() const { return FId; }
  QString StatusText() const;
  QString ProtokollText() const;
  QListWidget *Liste() const { return FListe; }
  QMenu *VorgabenMenue() const { return FVorgabenMenu; }
  kivDockManager::TkivDockManager *Dock() const { return FDock; }
  kivToolBar::TkivControlBar *Leisten() const { return FLeisten; }
  QMenu *Menue(const QString &ACaption) const;
  QAction *MenueEintrag(const QString &ACaption) const;
  QList<kivToolBar::TkivToolButton *> Knoepfe() const { return FGlyphZuKnopf.keys(); }
  QString KnopfGlyph(kivToolBar::TkivToolButton *AKnopf) const { return FGlyphZuKnopf.value(AKnopf); }

protected:
  void showEvent(QShowEvent *AEvent) override;
  void closeEvent(QCloseEvent *AEvent) override;
  // Host hooks of the editing.
  void StatusZeigen(const QString &AText) override;
  void PanelAktivieren(const QString &APanelId) override;
  void KnotenMenueZeigen(const QPointF &AScreenPos) override;
  QString FensterTitel() const override;

private:
  void MenuesAufbauen();
  void LeistenAufbauen();
  void PanelsAufbauen();
  QMenu *MenueAnlegen(const QString &ACaption);
  QAction *Eintrag(QMenu *AMenue, const QString &ACaption, std::function<void()> AAktion, const QKeySequence &ATaste);
  void KnopfGlyphSetzen(kivToolBar::TkivToolButton *AKnopf, const QString &AGlyph);
  void ListeGewaehlt();
  void ListeAuswahlSetzen(const QString &AId);
  void InhaltNeuAufbauen(bool AAnsichtEinpassen);

  kivDockManager::TkivDockManager *FDock = nullptr;
  kivToolBar::TkivControlBar *FLeisten = nullptr;
  kivToolBar::TkivToolBar *FMenueLeiste = nullptr;
  QHash<kivToolBar::TkivToolButton *, QString> FGlyphZuKnopf;
  QList<QAction *> FMiFenster;
  QList<QMenu *> FMenues;
  QWidget *FEntwurf = nullptr;
  QListWidget *FListe = nullptr;
  QWidget *FListeHuelle = nullptr;
  QWidget *FTextHuelle = nullptr;
  class QPlainTextEdit *FProtokoll = nullptr;
  QWidget *FStatus = nullptr;
  QLabel *FLblStatus = nullptr;
  QMenu *FPopup = nullptr;
  QMenu *FVorgabenMenu = nullptr;
  bool FVorgabenGeladen = false;
  kivToolBar::TkivToolButton *FBtnVorgabe = nullptr;
  // The last list answer's elements: id, name, status, active runs.
  struct TListenEintrag {
    QString Id, Name, Status, AktiveLaeufe;
  };
  QList<TListenEintrag> FWorkflows;
  QString FId;
  bool FSchliessend = false;
  std::shared_ptr<TERPWorkflowDockAblage> FAblage;
};

// The window while it exists (tests and the entry routines).
TfrmWorkflowDesigner *WorkflowDesignerInstanz();
