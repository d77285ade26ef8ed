#pragma once
// The dialog in which a user binds the main window's actions to keys, all at once. It works on a
// copy of the bindings; only "OK" stores them (as user settings, sent to the server at once).
//
// While it is open every key with a shortcut text is captured for the chosen action, wherever the
// focus is: Esc and Enter become bindings instead of closing the dialog, and the arrow keys become
// bindings instead of moving the row, so the row is chosen with the mouse and the dialog is closed
// with its buttons. Keys without a shortcut text (Tab, plain letters) pass on as usual.
#include <QDialog>
#include <QHash>
#include <QList>
#include <QString>

#include "shell/uERPAktionen.h"

class QLabel;
class QLineEdit;
class QTableWidget;
class TERPDialogKnopf;

class TERPTastenDialog : public QDialog {
public:
  explicit TERPTastenDialog(QWidget *AOwner = nullptr);
  ~TERPTastenDialog() override;

  // Key capture: binds the key to the selected action; true when the key was taken.
  bool TasteGedrueckt(int AKey, Qt::KeyboardModifiers AShift);
  // The working copy's shortcut text of an action (empty for none).
  QString Belegung(const QString &AId) const { return FBelegung.value(AId); }

  QTableWidget *Grid() const { return FGrid; }
  QLineEdit *Taste() const { return FTaste; }
  QLabel *Hinweis() const { return FHinweis; }
  TERPDialogKnopf *KnopfOk() const { return FKnopfOk; }
  TERPDialogKnopf *KnopfAbbrechen() const { return FKnopfAbbrechen; }
  TERPDialogKnopf *KnopfStandard() const { return FKnopfStandard; }
  TERPDialogKnopf *KnopfKeineTaste() const { return FKnopfKeineTaste; }

protected:
  bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

private:
  int GewaehlteZeile() const;
  void GridFuellen();
  void ZeileGewaehlt();
  void KeineTasteClick();
  void StandardClick();
  void OkClick();

  QList<TERPAktion> FAktionen;
  QHash<QString, QString> FBelegung;
  QTableWidget *FGrid = nullptr;
  QLineEdit *FTaste = nullptr;
  QLabel *FHinweis = nullptr;
  TERPDialogKnopf *FKnopfOk = nullptr;
  TERPDialogKnopf *FKnopfAbbrechen = nullptr;
  TERPDialogKnopf *FKnopfStandard = nullptr;
  TERPDialogKnopf *FKnopfKeineTaste = nullptr;
};

// Shows the dialog modally over AAufrufer (the active window when null); true when closed with OK.
bool TastenDialogZeigen(QWidget *AAufrufer = nullptr);
