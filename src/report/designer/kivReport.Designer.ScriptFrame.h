#pragma once
// The designer panel "Skript": the report's script in a code editor with check, format and help
// buttons, a status line and the caret position. Every edit goes straight into the report; the
// designer asks the panel for event handler routines and hands it the palette.
#include "report/model/kivReport.Core.Model.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

namespace kivCodingEditor {
class TkivCodingEditor;
}
namespace kivDockManager {
struct TkivDockPalette;
}

namespace kivReport {

// The host names of the editor: the script API's names, then per page and band the band's name
// followed by the names of its objects.
QStringList ScriptHostNames(const TkrReport *AReport);
// The line (0-based) before which routines and examples go: the main block's "begin" when the
// script ends with "end.", else the end of the script (ALines.size()).
int ScriptInsertLine(const QStringList &ALines);

class TkrScriptFrame : public QWidget {
  Q_OBJECT
public:
  explicit TkrScriptFrame(QWidget *AOwner = nullptr);
  ~TkrScriptFrame() override;

  // The code editor; created on the panel's first show (or here once it was shown), else none.
  kivCodingEditor::TkivCodingEditor *Editor();
  TkrReport *Report() const { return FReport; }
  void SetReport(TkrReport *AValue); // not owned; reloads

  void Reload();
  QString EditorText() const;
  bool CheckScript();
  void SelectLine(int ALine); // 1-based
  void FormatScript();
  void ShowHelp(const QString &ASearch);
  void InsertText(const QString &AText);
  void EnsureEventHandler(const QString &AName);
  void ApplyPalette(const kivDockManager::TkivDockPalette &APalette);
  QString StatusText() const;
  QString PositionText() const;
  bool IsDark() const { return FDark; }
  QStringList HostNames() const { return FHostNames; }

  QWidget *ScriptBar = nullptr;
  QPushButton *btnCheck = nullptr;
  QLabel *lblStatus = nullptr;
  QWidget *PositionBar = nullptr;
  QLabel *lblPosition = nullptr;
  QPushButton *FormatButton() const { return FBtnFormat; }
  QPushButton *HelpButton() const { return FBtnHelp; }

  // Fired after a change was written into the report.
  std::function<void(QObject *Sender)> OnChanged;

  static QString DefaultStatusText();

protected:
  void showEvent(QShowEvent *AEvent) override;
  bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

private:
  bool EnsureEditor();
  void CommitText();
  void SetEditorText(const QString &AText);
  void UpdatePosition();
  void InsertLines(const QStringList &ALines, int ACaretOffset, int ACaretCol);
  void ApplyCodePalette();

  QWidget *FClient = nullptr; // the area the editor fills
  QPointer<kivCodingEditor::TkivCodingEditor> FEditor;
  QPushButton *FBtnFormat = nullptr;
  QPushButton *FBtnHelp = nullptr;
  QPointer<TkrReport> FReport;
  bool FUpdating = false;
  bool FShown = false;
  QString FText;
  bool FDark = false;
  QStringList FHostNames;
};

} // namespace kivReport

namespace kivReport {
// Hands the designer frame the hooks that build and drive this panel; the designer component
// calls it before it initialises a frame (idempotent).
void KrInitializeScriptFrame();
} // namespace kivReport
