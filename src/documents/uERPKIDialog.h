#pragma once
// "KI-Anbindung": the tenant's AI connection for workflow steps (endpoint, model, key), stored
// on the server and tested there. The client never calls the endpoint itself, and the key never
// comes back from the server: a stored key shows as "(gespeichert)", an empty field keeps it.
#include <QDialog>

#include <functional>

class QLabel;
class QLineEdit;

namespace kivBelege {

class TERPKIDialog : public QDialog {
public:
  explicit TERPKIDialog(QWidget *AParent = nullptr);
  // True when the server took the settings.
  bool Speichern();
  void Testen();

  QLineEdit *Endpoint() const { return FEndpoint; }
  QLineEdit *Modell() const { return FModell; }
  QLineEdit *Key() const { return FKey; }
  QLabel *Hinweis() const { return FHinweis; }
  QLabel *Ergebnis() const { return FErgebnis; }

private:
  QLineEdit *FEndpoint, *FModell, *FKey;
  QLabel *FHinweis, *FErgebnis;
};

// How the dialog is shown; tests replace it. Empty: exec().
extern std::function<void(TERPKIDialog &ADialog)> ERPKIDialogAusfuehren;
void ERPKIDialogZeigen();

} // namespace kivBelege
