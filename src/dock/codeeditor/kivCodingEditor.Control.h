#pragma once
// The script editor: gutter with line numbers and breakpoint dots, highlighting, caret, mouse
// and keyboard selection, clipboard, undo, indentation, formatting and an error line. It paints
// everything itself; its only children are the two scroll bars.
#include "dock/codeeditor/kivCodingEditor.Document.h"
#include "dock/codeeditor/kivCodingEditor.Theme.h"

#include <QList>
#include <QWidget>

#include <functional>
#include <memory>

class QScrollBar;
class QTimer;

namespace kivCodingEditor {

// Translates the editor's own German texts; empty until the program fills it (the library
// knows nothing of the program's catalogues). Texts stay German while it is empty.
extern std::function<QString(const QString &AText)> CodeEditorUebersetzer;
QString CodeEditorText(const QString &AText);

class TkivCodingEditor : public QWidget {
public:
  explicit TkivCodingEditor(QWidget *AOwner = nullptr);
  ~TkivCodingEditor() override;

  TkivCodeDocument *Document() const { return FDocument.get(); }
  TkivCodeLanguage *Language() const { return FLanguage.get(); }
  TkivCodeTheme *Theme() const { return FTheme.get(); }

  QString Text() const { return FDocument->Text(); }
  void SetText(const QString &AValue);
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool AValue);
  bool ShowGutter() const { return FShowGutter; }
  void SetShowGutter(bool AValue);
  int ErrorLine() const { return FErrorLine; }
  int TopLine() const { return FTopLine; }
  int LeftCol() const { return FLeftCol; }

  void ApplyPalette(const TkivCodePalette &APalette);
  void SetHostNames(const QStringList &ANames);
  void GoToLine(int ALine, int ACol);
  void MarkError(int ALine, const QString &AText); // ALine counted from 1
  void ClearError();
  void ToggleBreakpoint(int ALine);
  QList<int> BreakpointLines() const { return FBreakpoints; }
  void FormatCode();
  void SelectAll() { FDocument->SelectAll(); }
  void Undo() { FDocument->Undo(); }
  void Redo() { FDocument->Redo(); }
  bool EnsureRoutine(const QString &AName, const QString &AParams);
  QStringList RoutineNames() const;
  QString StatusText() const;

  // Geometry derived from the theme and the control's size, in device-independent pixels.
  qreal CharWidth();
  qreal LineHeight();
  qreal TextLeft() const;
  int VisibleLines();
  int VisibleColumns();
  QScrollBar *VerticalBar() const { return FVScroll; }
  QScrollBar *HorizontalBar() const { return FHScroll; }

  std::function<void(TkivCodingEditor *Sender)> OnChange;
  std::function<void(TkivCodingEditor *Sender)> OnCaretMove;
  std::function<void(TkivCodingEditor *Sender, int ALine)> OnGutterClick;

  QSize sizeHint() const override { return QSize(480, 240); }

protected:
  void paintEvent(QPaintEvent *AEvent) override;
  void resizeEvent(QResizeEvent *AEvent) override;
  void keyPressEvent(QKeyEvent *AEvent) override;
  void mousePressEvent(QMouseEvent *AEvent) override;
  void mouseMoveEvent(QMouseEvent *AEvent) override;
  void mouseReleaseEvent(QMouseEvent *AEvent) override;
  void mouseDoubleClickEvent(QMouseEvent *AEvent) override;
  void wheelEvent(QWheelEvent *AEvent) override;
  void focusInEvent(QFocusEvent *AEvent) override;
  void focusOutEvent(QFocusEvent *AEvent) override;
  bool focusNextPrevChild(bool ANext) override; // Tab indents; it never moves the focus

private:
  void UpdateMetrics();
  QFont EditorFont(bool ABold) const;
  void UpdateScrollBars();
  void PlaceScrollBars();
  void ScrollCaretIntoView();
  TkivCodePos PointToPos(const QPointF &APoint);
  void Copy();
  void Paste();

  std::unique_ptr<TkivCodeLanguage> FLanguage;
  std::unique_ptr<TkivCodeTheme> FTheme;
  std::unique_ptr<TkivCodeDocument> FDocument;
  QScrollBar *FVScroll = nullptr;
  QScrollBar *FHScroll = nullptr;
  QTimer *FTimer = nullptr;
  bool FCaretOn = false;
  int FTopLine = 0;
  int FLeftCol = 0;
  qreal FCharWidth = 0;
  qreal FLineHeight = 0;
  bool FMetricsOk = false;
  bool FMouseDown = false;
  bool FReadOnly = false;
  int FErrorLine = -1;
  QString FErrorText;
  QList<int> FBreakpoints;
  bool FShowGutter = true;
  bool FSyncingBars = false;
};

} // namespace kivCodingEditor
