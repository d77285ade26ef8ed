#pragma once
// The small reordering dialog of the designer: one list of texts, "Hoch" and "Runter" to move
// the selected item, OK and cancel. It serves the tab order and the alignment order.
#include <QDialog>
#include <QStringList>

#include <functional>

class QListWidget;

class TfrmTabReihenfolge : public QDialog {
public:
  TfrmTabReihenfolge();
  QListWidget *Liste() const { return FList; }
  const QStringList &Keys() const { return FKeys; }
  void Fuellen(const QStringList &ATexte, const QStringList &AKeys);
  void HochClick();
  void RunterClick();

private:
  void Tauschen(int I, int J);
  QListWidget *FList = nullptr;
  QStringList FKeys;
};

// Shows the dialog with one item per text (text i belongs to key i). True and AKeys in the new
// order when the user confirms with OK; false and AKeys unchanged otherwise.
bool TabReihenfolgeBearbeiten(const QStringList &ATexte, QStringList &AKeys);

// The test answer of the dialog: when set, it is called with the filled dialog instead of
// showing it, and its result stands for OK (true) or cancel (false).
extern std::function<bool(TfrmTabReihenfolge *ADialog)> TabReihenfolgeAntwort;
