#pragma once
// The record dialog: one record of any module in a modal dialog, a toolbar over a module frame
// that shows only the record's mask. It edits a record or creates one, optionally as the child
// of a parent record; the detail mask opens it through ERPDatensatzDialogOeffner.
//
// The modal run is our own: Ausfuehren makes the dialog application-modal, shows it and runs a
// local event loop that only Fertig ends. While the mask designer is open the dialog hides —
// hidden it blocks nothing, so the designer takes the input — and the loop keeps running; a
// 400 ms poll brings it back with the new layout once the designer is closed. (QDialog::exec
// would end its loop on the first hide.) UI thread only.
#include <QDialog>
#include <QString>
#include <QStringList>

#include "core/uERPModules.h"

class QEventLoop;
class QShortcut;
class QTimer;
class QToolButton;
class TFrameERPModul;
class TKivERPToolbar;
class TKivERPToolbarPanel;

class TERPDatensatzDialog : public QDialog {
public:
  // AId empty: a new record with the context presets of the parent and the pairs
  // AVorFelder/AVorWerte.
  TERPDatensatzDialog(const TERPModulDef &ADef, const QString &AParentFeld, const QString &AParentId, const QString &AId,
                      const QStringList &AVorFelder, const QStringList &AVorWerte, QWidget *AParent = nullptr);
  ~TERPDatensatzDialog() override;

  // Edits record AId (a new one when it is empty) under the parent; true when the record was
  // saved at least once. False at once for a module the catalogue does not know, without a
  // server login, and when the record cannot be shown.
  static bool Ausfuehren(const QString &AModulId, const QString &AParentFeld, const QString &AParentId,
                         const QString &AId);
  // A new record with preset values (pairs of field name and value).
  static bool AusfuehrenNeu(const QString &AModulId, const QStringList &AFelder, const QStringList &AWerte);

  // The modal run of a built dialog: true when it finished with the result OK.
  bool ModalAusfuehren();

  bool Speichern();
  void Zuruecksetzen();
  void Loeschen();
  void Schliessen();
  void Designer();
  void KnoepfeAktualisieren();
  void GroesseAnpassen();

  bool Ok() const { return FOk; }
  bool Neu() const { return FNeu; }
  bool Gespeichert() const { return FGespeichert; }
  bool Fertig() const { return FFertig; }
  bool Ergebnis() const { return FErgebnis; }
  TFrameERPModul *Frame() const { return FFrame; }
  TKivERPToolbarPanel *Leiste() const { return FLeiste; }
  QToolButton *BtnSpeichern() const { return FBtnSpeichern; }
  QToolButton *BtnZurueck() const { return FBtnZurueck; }
  QToolButton *BtnLoeschen() const { return FBtnLoeschen; }
  QToolButton *BtnDesign() const { return FBtnDesign; }
  QToolButton *BtnSchliessen() const { return FBtnSchliessen; }
  QTimer *DesignerTimer() const { return FDesignerTimer; }

  // Escape: Close.
  void reject() override;

protected:
  // The title bar's close: refused until the dialog has finished; runs Close instead.
  void closeEvent(QCloseEvent *AEvent) override;

private:
  void Beenden(bool AErgebnis);
  void DesignerTick();

  TFrameERPModul *FFrame = nullptr;
  TKivERPToolbarPanel *FLeiste = nullptr;
  TKivERPToolbar *FBand = nullptr;
  TKivERPToolbar *FBandRechts = nullptr;
  QToolButton *FBtnSpeichern = nullptr;
  QToolButton *FBtnZurueck = nullptr;
  QToolButton *FBtnLoeschen = nullptr;
  QToolButton *FBtnDesign = nullptr;
  QToolButton *FBtnSchliessen = nullptr;
  bool FNeu = false;
  bool FOk = false;
  bool FGespeichert = false;
  bool FFertig = false;
  bool FErgebnis = false;
  QTimer *FDesignerTimer = nullptr;
  QShortcut *FSpeichernKuerzel = nullptr;
  QEventLoop *FSchleife = nullptr;
};

// The hook behind ERPDatensatzDialogOeffner: TERPDatensatzDialog::Ausfuehren.
bool DatensatzDialogZeigen(const QString &AModulId, const QString &AParentFeld, const QString &AParentId,
                           const QString &AId);

// Fills ERPDatensatzDialogOeffner; called once by the program start.
void InitializeUERPDatensatzDialog();
