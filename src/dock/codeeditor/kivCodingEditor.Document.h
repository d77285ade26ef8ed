#pragma once
// The text model behind the code editor: lines, caret and selection, every editing operation its
// keys trigger, snapshot undo and redo, indentation and formatting, and two structure queries.
// It knows nothing of painting.
#include "dock/codeeditor/kivCodingEditor.Lexer.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace kivCodingEditor {

struct TkivCodePos {
  int Line = 0; // from 0
  int Col = 0;  // from 0, in UTF-16 code units
  static TkivCodePos Make(int ALine, int ACol) { return {ALine, ACol}; }
  bool operator==(const TkivCodePos &) const = default;
  bool operator<(const TkivCodePos &A) const { return Line < A.Line || (Line == A.Line && Col < A.Col); }
  bool operator>(const TkivCodePos &A) const { return A < *this; }
};

// An undo or redo entry: the whole text as lines, kept in blocks that successive snapshots share
// when nothing in them changed, so hundreds of snapshots of a long script stay small.
struct TkivTextSnapshot {
  QList<QStringList> Blocks;
};

class TkivCodeDocument {
public:
  explicit TkivCodeDocument(TkivCodeLanguage *ALanguage);

  void BeginUpdate();
  void EndUpdate();

  QString GetLine(int AIndex) const;
  void SetLine(int AIndex, const QString &AValue);
  int Count() const { return static_cast<int>(FLines.size()); }
  const QStringList &Lines() const { return FLines; }
  QString Text() const;
  void SetText(const QString &AValue);
  int LineLength(int AIndex) const;
  TkivCodePos NormalizePos(TkivCodePos APos) const;

  TkivCodePos Caret() const { return FCaret; }
  TkivCodePos Anchor() const { return FAnchor; }
  bool Modified() const { return FModified; }
  void SetModified(bool AValue) { FModified = AValue; }
  int TabWidth() const { return FTabWidth; }
  void SetTabWidth(int AValue) { FTabWidth = AValue; }
  TkivCodeLanguage *Language() const { return FLanguage; }

  bool HasSelection() const;
  void SelectionRange(TkivCodePos &AFrom, TkivCodePos &ATo) const;
  QString SelText() const;
  void ClearSelection();
  void SelectAll();
  void SelectWord();
  void SelectLineAt(int ALine);
  void SetCaret(int ALine, int ACol, bool ASelect);
  QString WordAt(int ALine, int ACol, int &AStart, int &ALength) const;

  void MoveLeft(bool ASelect, bool AWord);
  void MoveRight(bool ASelect, bool AWord);
  void MoveUp(bool ASelect, int ACount);
  void MoveDown(bool ASelect, int ACount);
  void MoveHome(bool ASelect, bool ADocument);
  void MoveEnd(bool ASelect, bool ADocument);

  void DeleteSelection();
  void InsertText(const QString &AText);
  void InsertChar(QChar AChar);
  void NewLine();
  void Backspace();
  void DeleteChar();
  void DeleteLine();
  void IndentSelection(bool ARight);
  void FormatAll();

  void Undo();
  void Redo();
  bool CanUndo() const { return !FUndo.isEmpty(); }
  bool CanRedo() const { return !FRedo.isEmpty(); }

  int FindRoutine(const QString &AName) const;

  std::function<void(TkivCodeDocument *Sender)> OnChange;
  std::function<void(TkivCodeDocument *Sender)> OnCaretChange;

  static constexpr int MaxUndo = 300;

private:
  void Snapshot(bool ACoalesce);
  TkivTextSnapshot TakeSnapshot() const;
  void RestoreLines(const TkivTextSnapshot &ASnapshot);
  void Change();
  void CaretMoved();
  void Edited(); // anchor := caret, no selection, modified, change, caret
  QString Before(const TkivCodePos &APos) const;
  QString After(const TkivCodePos &APos) const;

  QStringList FLines;
  TkivCodePos FCaret, FAnchor;
  bool FSelecting = false;
  bool FModified = false;
  int FTabWidth = 2;
  TkivCodeLanguage *FLanguage; // lent by the owner
  QList<TkivTextSnapshot> FUndo, FRedo;
  QList<qint64> FUndoCaret;
  bool FCoalesce = false;
  int FUpdating = 0;
};

} // namespace kivCodingEditor
