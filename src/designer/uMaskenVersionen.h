#pragma once
// The mask versions of one module: list the stored versions, snapshot the current mask as a new
// one, release, activate, make the standard, and assign versions to roles. Everything is server
// data behind the design service; the dialog holds only its lists.
#include <QDialog>
#include <QString>

#include <functional>

class QComboBox;
class QListWidget;

class TfrmMaskenVersionen : public QDialog {
public:
  TfrmMaskenVersionen(const QString &AModulId, const QString &AModulCaption, std::function<void()> AOnAktiviert,
                      QWidget *AParent = nullptr);
  void VersionenLaden();
  void ZuordnungenLaden();
  void MaskenVersionenNeuLaden();
  void NeueVersionClick();
  void FreigebenClick();
  void AktivierenClick();
  void AlsStandardClick();
  void ZuordnenClick();
  void ZuordnungEntfernenClick();

  QListWidget *Versionen() const { return lbVersionen; }
  QListWidget *Zuordnungen() const { return lbZuord; }
  QComboBox *Rolle() const { return cbRolle; }

private:
  // The design id of the selected version; false (after the box) when none is selected.
  bool GewaehlteVersion(const QString &ATitel, QString &AId);
  QString FModulId, FModulCaption;
  std::function<void()> FOnAktiviert;
  QListWidget *lbVersionen = nullptr;
  QListWidget *lbZuord = nullptr;
  QComboBox *cbRolle = nullptr;
};

// Opens the dialog modally for a module (nothing but a hint without a server login).
void MaskenVersionenDialog(const QString &AModulId, const QString &AModulCaption, std::function<void()> AOnAktiviert);
// Tests take the dialog here instead of it running modally; null: modal.
extern std::function<void(TfrmMaskenVersionen *ADialog)> MaskenVersionenAntwort;
