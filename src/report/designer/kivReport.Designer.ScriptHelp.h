#pragma once
// The script help window "Was kann das Berichtsskript?": search, a list of the catalogue's
// entries under their groups, signature, description and example of the chosen one, and an
// insert of the example into the script. One non-modal window for the whole program.
#include "report/render/kivReport.Rendering.ScriptHelp.h"

#include <QWidget>

#include <functional>
#include <vector>

class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;

namespace kivDockManager {
struct TkivDockPalette;
}

namespace kivReport {

class TkrScriptHelpForm : public QWidget {
  Q_OBJECT
public:
  using TInsertFunc = std::function<void(const QString &AExample)>;

  // Tag of a list item that is a group header; entry items carry their catalogue index.
  static constexpr int HeaderTag = -1;

  explicit TkrScriptHelpForm(QWidget *AOwner = nullptr);
  ~TkrScriptHelpForm() override;

  // Shows the one help window (creating it when needed) with the search and the callback.
  static TkrScriptHelpForm *Execute(const QString &ASearch, TInsertFunc AOnInsert);
  // The open help window, none when closed.
  static TkrScriptHelpForm *Current();
  // Remembered for windows created afterwards; an open window keeps its colours.
  static void SetPalette(const kivDockManager::TkivDockPalette &APalette);
  // Forgets the remembered palette (program end, tests).
  static void ResetPalette();

  int VisibleCount() const;
  bool SelectEntry(const QString &AName);
  void InsertSelected();

  QLineEdit *Search() const { return FSearch; }
  QPlainTextEdit *Example() const { return FExample; }
  QLabel *SignatureLabel() const { return FSignature; }
  QLabel *DescriptionLabel() const { return FDescription; }
  QListWidget *List() const { return FList; }
  QPushButton *InsertButton() const { return FInsert; }
  QPushButton *CloseButton() const { return FClose; }
  QWidget *Root() const { return FRoot; }
  QWidget *HeaderLine() const { return FHeaderLine; }

protected:
  void keyPressEvent(QKeyEvent *AEvent) override;

private:
  void FillList();
  void ShowSelection();
  void SelectionChanged();

  QWidget *FRoot = nullptr;
  QLineEdit *FSearch = nullptr;
  QListWidget *FList = nullptr;
  QLabel *FSignature = nullptr;
  QLabel *FDescription = nullptr;
  QPlainTextEdit *FExample = nullptr;
  QPushButton *FInsert = nullptr;
  QPushButton *FClose = nullptr;
  QWidget *FHeaderLine = nullptr;
  const std::vector<TkrScriptHelpEntry> &FEntries;
  TInsertFunc FOnInsert;
  bool FMovingSelection = false;
  int FLastRow = -1; // the row selected before, to tell moving up from moving down
};

} // namespace kivReport
