#pragma once
// The program's main window: a frameless top-level window that carries the ribbon (standing in
// for the title bar), its backstage, the status bar and the tabbed document area. Creating it
// builds that frame; everything that talks to the server or may show dialogs runs afterwards as
// one queued start-up step on the message loop, with the start-up splash while the user's
// settings and the mask designs load.
//
// While the start-up step runs, the splash lets pending events through so that it can paint.
// A close request or a command arriving then must not run inside the half-finished start-up: it
// waits and runs once the step has ended.
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class QComboBox;
class QTimer;
class TERPDokumentBereich;
class TERPFensterRahmen;
namespace kivRibbon {
class TKivRibbon;
class TKivRibbonBackstage;
class TKivRibbonStatusBar;
class TKivRibbonStyler;
} // namespace kivRibbon

// Whether the Ctrl key is held right now. Tests replace it; empty: the keyboard is asked.
extern std::function<bool()> ERPStrgGehaltenHook;

class TfrmMain : public QWidget {
public:
  // Builds the window's design (caption, status bar) and runs FormCreate.
  explicit TfrmMain(QWidget *AParent = nullptr);
  ~TfrmMain() override;

  kivRibbon::TKivRibbon *Ribbon() const { return FRibbon; }
  kivRibbon::TKivRibbonStyler *Styler() const { return FStyler; }
  kivRibbon::TKivRibbonBackstage *Backstage() const { return FBackstage; }
  kivRibbon::TKivRibbonStatusBar *StatusBar() const { return sbBMain; }
  TERPDokumentBereich *Dokumente() const { return FDoks; }
  TERPFensterRahmen *Rahmen() const { return FRahmen; }
  // The design stamp the server reported while loading (empty offline).
  QString DesignStand() const { return FDesignStand; }
  // The Ctrl key was held when the window was created (the start-up then asks for the server).
  bool StrgGehalten() const { return FStrgGehalten; }
  // True while the queued start-up step runs, and once it has run through to its end.
  bool StartLaeuft() const { return FStartLaeuft; }
  bool StartBeendet() const { return FStartBeendet; }

  // Applies a theme to the whole window; with ASpeichern the choice is stored for the user.
  void ThemeWaehlen(int AIndex, bool ASpeichern);
  // Puts the backstage's design choice on the active theme without reacting to it.
  void DesignAuswahlAbgleichen();

  // Runs a command of the window now, or, while the start-up step runs, once it has ended.
  void BefehlAusfuehren(const std::function<void()> &ABefehl);

  // Opens one stored document while the last session is restored. Document opening comes with
  // the module and placeholder pages; until then nothing opens here. Tests inject their own.
  std::function<void(const QString &ATag)> DokumentNachTagOeffnen;

protected:
  void closeEvent(QCloseEvent *AEvent) override;
  void resizeEvent(QResizeEvent *AEvent) override;

  // The three loading steps of the start-up, each behind its splash step.
  virtual void EinstellungenLaden();
  virtual void DesignsLaden();
  virtual void DokumenteLaden();

  // Filled by the backstage's option page; null until it exists.
  QComboBox *FCbDesign = nullptr;
  bool FThemeAktualisiert = false;

private:
  void FormCreate();
  void BackstageAufbauen();
  void RibbonAufbauen();
  void RahmenAufbauen();
  void RahmenLageLaden();
  void StartFortsetzen();
  void StartAusfuehren();
  void MausLogTakt();
  void MausLogSchreiben(const QString &AZeile);

  kivRibbon::TKivRibbonStatusBar *sbBMain = nullptr;
  kivRibbon::TKivRibbon *FRibbon = nullptr;
  kivRibbon::TKivRibbonStyler *FStyler = nullptr;
  TERPDokumentBereich *FDoks = nullptr;
  QWidget *FDokHost = nullptr;
  TERPFensterRahmen *FRahmen = nullptr;
  QTimer *FMausLog = nullptr;
  QString FMausLogLetzt;
  QString FDesignStand;
  kivRibbon::TKivRibbonBackstage *FBackstage = nullptr;

  bool FStrgGehalten = false;
  bool FStartLaeuft = false;
  bool FStartBeendet = false;
  bool FSchliessenWartet = false;
  QList<std::function<void()>> FWartendeBefehle;
};

// The main window while it exists (null before and after); other units reach the shell here.
extern QPointer<TfrmMain> frmMain;
