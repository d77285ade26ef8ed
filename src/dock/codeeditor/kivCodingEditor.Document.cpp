/*
 * Holds the text as a list of lines with a caret, an anchor and an undo history, and carries out
 * the editing commands on them. Editing commands save the old state through Snapshot, change the
 * lines, place the caret and then report through OnChange and OnCaretChange, which stay silent
 * between BeginUpdate and EndUpdate. Lines and columns count from 0. The list keeps at least one
 * line, possibly empty, because the clamping and the caret's line lookups depend on it.
 */
#include "dock/codeeditor/kivCodingEditor.Document.h"

#include "platform/rtl/SysUtils.h"

#include "dock/codeeditor/kivCodingEditor.Format.h"

#include <algorithm>

namespace kivCodingEditor {

namespace {

// Snapshots are cut into blocks of this many lines so that unchanged blocks can be shared; 300
// lines give blocks of 128, 128 and 44.
constexpr int kBlockLines = 128;

bool IsWordChar(QChar c) { return c.isLetter() || c.isDigit() || c == u'_'; }

// 64 bits: Line x 100000 leaves the int range from line 21,475 on.
qint64 EncodeCaret(const TkivCodePos &APos) { return qint64(APos.Line) * 100000 + std::min(APos.Col, 99999); }
TkivCodePos DecodeCaret(qint64 ACode) { return {int(ACode / 100000), int(ACode % 100000)}; }

QStringList SplitLines(const QString &AText)
{
  QString t = AText;
  // CR LF has to be replaced before the single CR, otherwise each Windows line break would turn
  // into two breaks. An empty text still yields one empty line.
  t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  t.replace(u'\r', u'\n');
  return t.split(u'\n');
}

} // namespace

// NewLine and FormatAll dereference the language, so it must be set and still alive when they run.
TkivCodeDocument::TkivCodeDocument(TkivCodeLanguage *ALanguage) : FLines{QString()}, FLanguage(ALanguage) {}

void TkivCodeDocument::BeginUpdate() { ++FUpdating; }

void TkivCodeDocument::EndUpdate()
{
  // Calls may be nested; only the outermost one reports, and it fires both callbacks whether or
  // not anything changed in between.
  if (FUpdating > 0)
    --FUpdating;
  if (FUpdating == 0) {
    Change();
    CaretMoved();
  }
}

void TkivCodeDocument::Change()
{
  if (FUpdating == 0 && OnChange)
    OnChange(this);
}

void TkivCodeDocument::CaretMoved()
{
  if (FUpdating == 0 && OnCaretChange)
    OnCaretChange(this);
}

// Common end of the edits that drop the selection. The caret must already be at its final place,
// because the anchor is set to it here and the listeners read it.
void TkivCodeDocument::Edited()
{
  FAnchor = FCaret;
  FSelecting = false;
  FModified = true;
  Change();
  CaretMoved();
}

QString TkivCodeDocument::GetLine(int AIndex) const
{
  return AIndex >= 0 && AIndex < Count() ? FLines.at(AIndex) : QString();
}

// Replaces one line as its own undo step; an index out of range is ignored. Caret and selection
// stay as they are, so only the change is reported.
void TkivCodeDocument::SetLine(int AIndex, const QString &AValue)
{
  if (AIndex < 0 || AIndex >= Count())
    return;
  Snapshot(false);
  FLines[AIndex] = AValue;
  FModified = true;
  Change();
}

QString TkivCodeDocument::Text() const { return FLines.join(QStringLiteral("\r\n")); }

void TkivCodeDocument::SetText(const QString &AValue)
{
  // As a string list reads a text: a final line break ends the last line, it does not open one.
  FLines = SplitLines(AValue);
  // "a\r\nb\r\n" splits into "a", "b" and an empty piece, which is dropped. Only one is removed,
  // so a blank line before the final break survives. The size check keeps the single line of an
  // empty text.
  if (FLines.size() > 1 && FLines.last().isEmpty())
    FLines.removeLast();
  FCaret = FAnchor = TkivCodePos();
  FSelecting = false;
  // Old snapshots belong to the previous text, so loading cannot be undone.
  FUndo.clear();
  FRedo.clear();
  FUndoCaret.clear();
  FCoalesce = false;
  FModified = false;
  Change();
  CaretMoved();
}

int TkivCodeDocument::LineLength(int AIndex) const
{
  return AIndex >= 0 && AIndex < Count() ? static_cast<int>(FLines.at(AIndex).size()) : 0;
}

// The line is clamped first because the column limit depends on the line finally chosen.
TkivCodePos TkivCodeDocument::NormalizePos(TkivCodePos APos) const
{
  APos.Line = std::clamp(APos.Line, 0, Count() - 1);
  APos.Col = std::clamp(APos.Col, 0, LineLength(APos.Line));
  return APos;
}

QString TkivCodeDocument::Before(const TkivCodePos &APos) const { return FLines.at(APos.Line).left(APos.Col); }

QString TkivCodeDocument::After(const TkivCodePos &APos) const
{
  const QString &line = FLines.at(APos.Line);
  return APos.Col >= line.size() ? QString() : line.mid(APos.Col);
}

// --- selection and caret -------------------------------------------------------------------------

bool TkivCodeDocument::HasSelection() const { return FSelecting && !(FAnchor == FCaret); }

// The anchor may lie after the caret when the selection was made backwards; callers get the
// earlier position first either way.
void TkivCodeDocument::SelectionRange(TkivCodePos &AFrom, TkivCodePos &ATo) const
{
  AFrom = std::min(FAnchor, FCaret);
  ATo = std::max(FAnchor, FCaret);
}

QString TkivCodeDocument::SelText() const
{
  if (!HasSelection())
    return QString();
  TkivCodePos a, b;
  SelectionRange(a, b);
  if (a.Line == b.Line)
    return FLines.at(a.Line).mid(a.Col, b.Col - a.Col);
  // The tail of the first line, the whole lines between and the head of the last line. InsertText
  // splits the CR LF breaks again on pasting.
  QStringList parts{After(a)};
  for (int l = a.Line + 1; l < b.Line; ++l)
    parts << FLines.at(l);
  parts << Before(b);
  return parts.join(QStringLiteral("\r\n"));
}

void TkivCodeDocument::ClearSelection()
{
  FSelecting = false;
  FAnchor = FCaret;
  CaretMoved();
}

void TkivCodeDocument::SelectAll()
{
  FAnchor = TkivCodePos();
  FCaret = {Count() - 1, LineLength(Count() - 1)};
  FSelecting = true;
  CaretMoved();
}

// Leaves the caret at the end of the word; where WordAt finds none, the caret and any selection
// stay untouched.
void TkivCodeDocument::SelectWord()
{
  int start = 0, length = 0;
  WordAt(FCaret.Line, FCaret.Col, start, length);
  if (length == 0)
    return;
  FAnchor = {FCaret.Line, start};
  FCaret = {FCaret.Line, start + length};
  FSelecting = true;
  CaretMoved();
}

void TkivCodeDocument::SelectLineAt(int ALine)
{
  const int line = std::clamp(ALine, 0, Count() - 1);
  FAnchor = {line, 0};
  FCaret = {line, LineLength(line)};
  FSelecting = true;
  CaretMoved();
}

void TkivCodeDocument::SetCaret(int ALine, int ACol, bool ASelect)
{
  // The anchor is fixed only when a selection starts, at the caret's old place; further calls with
  // ASelect move the caret alone and so stretch or shrink the selection.
  if (ASelect && !FSelecting) {
    FAnchor = FCaret;
    FSelecting = true;
  }
  FCaret = NormalizePos({ALine, ACol});
  if (!ASelect) {
    FAnchor = FCaret;
    FSelecting = false;
  }
  // Moving the caret ends a run of typing, so the next character starts a new undo step.
  FCoalesce = false;
  CaretMoved();
}

QString TkivCodeDocument::WordAt(int ALine, int ACol, int &AStart, int &ALength) const
{
  AStart = ACol;
  ALength = 0;
  const QString line = GetLine(ALine);
  if (line.isEmpty())
    return QString();
  int c = std::clamp(ACol, 0, static_cast<int>(line.size()) - 1);
  // A caret just behind a word still counts as on it: in "foo;" column 3 holds the semicolon, so
  // the search steps back to column 2 and returns "foo" with start 0 and length 3.
  if (!IsWordChar(line.at(c))) {
    if (c == 0 || !IsWordChar(line.at(c - 1)))
      return QString();
    --c;
  }
  int from = c, to = c + 1;
  while (from > 0 && IsWordChar(line.at(from - 1)))
    --from;
  while (to < line.size() && IsWordChar(line.at(to)))
    ++to;
  AStart = from;
  ALength = to - from;
  return line.mid(from, to - from);
}

void TkivCodeDocument::MoveLeft(bool ASelect, bool AWord)
{
  if (!AWord) {
    if (FCaret.Col > 0)
      SetCaret(FCaret.Line, FCaret.Col - 1, ASelect);
    else if (FCaret.Line > 0)
      SetCaret(FCaret.Line - 1, LineLength(FCaret.Line - 1), ASelect);
    return;
  }
  const QString &line = FLines.at(FCaret.Line);
  int c = std::min(FCaret.Col, static_cast<int>(line.size()));
  // Skips separators first and then the word: in "foo bar" the caret goes from column 4 over the
  // space to column 0. If it cannot move within the line, it goes to the end of the previous one.
  while (c > 0 && !IsWordChar(line.at(c - 1)))
    --c;
  while (c > 0 && IsWordChar(line.at(c - 1)))
    --c;
  if (c == FCaret.Col && FCaret.Line > 0)
    SetCaret(FCaret.Line - 1, LineLength(FCaret.Line - 1), ASelect);
  else
    SetCaret(FCaret.Line, c, ASelect);
}

void TkivCodeDocument::MoveRight(bool ASelect, bool AWord)
{
  const int len = LineLength(FCaret.Line);
  if (!AWord) {
    if (FCaret.Col < len)
      SetCaret(FCaret.Line, FCaret.Col + 1, ASelect);
    else if (FCaret.Line < Count() - 1)
      SetCaret(FCaret.Line + 1, 0, ASelect);
    return;
  }
  const QString &line = FLines.at(FCaret.Line);
  int c = FCaret.Col;
  // Mirror of MoveLeft, but it stops at the start of the next word: in "foo bar" from column 0 to
  // 4.
  while (c < len && IsWordChar(line.at(c)))
    ++c;
  while (c < len && !IsWordChar(line.at(c)))
    ++c;
  if (c == FCaret.Col && FCaret.Line < Count() - 1)
    SetCaret(FCaret.Line + 1, 0, ASelect);
  else
    SetCaret(FCaret.Line, c, ASelect);
}

// Targets beyond the first or last line are clamped by SetCaret, as is the column on a shorter
// line.
void TkivCodeDocument::MoveUp(bool ASelect, int ACount) { SetCaret(FCaret.Line - ACount, FCaret.Col, ASelect); }
void TkivCodeDocument::MoveDown(bool ASelect, int ACount) { SetCaret(FCaret.Line + ACount, FCaret.Col, ASelect); }

void TkivCodeDocument::MoveHome(bool ASelect, bool ADocument)
{
  if (ADocument) {
    SetCaret(0, 0, ASelect);
    return;
  }
  const int indent = LeadingSpaces(FLines.at(FCaret.Line));
  // Toggles between the first non-blank column and column 0: with an indent of 4, the caret goes
  // to 4 from elsewhere and from 4 to 0.
  SetCaret(FCaret.Line, FCaret.Col == indent ? 0 : indent, ASelect);
}

void TkivCodeDocument::MoveEnd(bool ASelect, bool ADocument)
{
  if (ADocument)
    SetCaret(Count() - 1, LineLength(Count() - 1), ASelect);
  else
    SetCaret(FCaret.Line, LineLength(FCaret.Line), ASelect);
}

// --- editing -------------------------------------------------------------------------------------

void TkivCodeDocument::DeleteSelection()
{
  if (!HasSelection())
    return;
  Snapshot(false);
  TkivCodePos a, b;
  SelectionRange(a, b);
  const QString joined = Before(a) + After(b);
  FLines.remove(a.Line + 1, b.Line - a.Line);
  FLines[a.Line] = joined;
  FCaret = a;
  FCoalesce = false;
  Edited();
}

void TkivCodeDocument::InsertText(const QString &AText)
{
  if (AText.isEmpty())
    return;
  // DeleteSelection already takes a snapshot, so replacing a selection is undone in one step.
  if (HasSelection())
    DeleteSelection();
  else
    Snapshot(false);
  const QStringList pieces = SplitLines(AText);
  const QString before = Before(FCaret), after = After(FCaret);
  if (pieces.size() == 1) {
    FLines[FCaret.Line] = before + pieces.first() + after;
    FCaret.Col += static_cast<int>(pieces.first().size());
  } else {
    FLines[FCaret.Line] = before + pieces.first();
    QStringList inserted = pieces.mid(1);
    const int lastLength = static_cast<int>(inserted.last().size());
    inserted.last() += after;
    for (int i = 0; i < inserted.size(); ++i)
      FLines.insert(FCaret.Line + 1 + i, inserted.at(i));
    FCaret = {FCaret.Line + static_cast<int>(inserted.size()), lastLength};
  }
  Edited();
}

// Consecutive characters share the snapshot taken before the first one, so a run of typing is
// undone as a whole.
void TkivCodeDocument::InsertChar(QChar AChar)
{
  if (HasSelection())
    DeleteSelection();
  else
    Snapshot(true);
  FLines[FCaret.Line] = Before(FCaret) + AChar + After(FCaret);
  ++FCaret.Col;
  Edited();
}

void TkivCodeDocument::NewLine()
{
  if (HasSelection())
    DeleteSelection();
  else
    Snapshot(false);
  const QString first = TrimRight(Before(FCaret)), second = TrimLeft(After(FCaret));
  // The shortened line is stored before the indent level is computed, so that text moving to the
  // new line does not count as part of it.
  FLines[FCaret.Line] = first;
  const int level = IndentLevelAt(FLines, FCaret.Line, *FLanguage);
  const int indent = level * FTabWidth;
  FLines.insert(FCaret.Line + 1, QString(indent, u' ') + second);
  FCaret = {FCaret.Line + 1, indent};
  FCoalesce = false;
  Edited();
}

void TkivCodeDocument::Backspace()
{
  if (HasSelection()) {
    DeleteSelection();
    return;
  }
  // Nothing to delete at the start of the text; leaving before Snapshot avoids an empty undo step
  // and keeps the redo list.
  if (FCaret.Line == 0 && FCaret.Col == 0)
    return;
  Snapshot(true);
  if (FCaret.Col == 0) {
    // The old length of the previous line is where the two lines meet, so it is read before they
    // are joined.
    const int prevEnd = LineLength(FCaret.Line - 1);
    FLines[FCaret.Line - 1] += FLines.at(FCaret.Line);
    FLines.removeAt(FCaret.Line);
    FCaret = {FCaret.Line - 1, prevEnd};
  } else {
    // Past the line end there is no character before the caret: only the caret moves.
    if (FCaret.Col <= LineLength(FCaret.Line))
      FLines[FCaret.Line].remove(FCaret.Col - 1, 1);
    --FCaret.Col;
  }
  Edited();
}

void TkivCodeDocument::DeleteChar()
{
  if (HasSelection()) {
    DeleteSelection();
    return;
  }
  const int len = LineLength(FCaret.Line);
  if (FCaret.Col < len) {
    Snapshot(true);
    FLines[FCaret.Line].remove(FCaret.Col, 1);
  } else if (FCaret.Line < Count() - 1) {
    Snapshot(true);
    FLines[FCaret.Line] += FLines.at(FCaret.Line + 1);
    FLines.removeAt(FCaret.Line + 1);
  } else {
    return;
  }
  Edited();
}

void TkivCodeDocument::DeleteLine()
{
  Snapshot(false);
  // The only line is emptied instead of removed, since the list must never be empty.
  if (Count() == 1) {
    FLines[0].clear();
  } else {
    FLines.removeAt(FCaret.Line);
    FCaret.Line = std::min(FCaret.Line, Count() - 1);
  }
  FCaret.Col = 0;
  Edited();
}

void TkivCodeDocument::IndentSelection(bool ARight)
{
  Snapshot(false);
  const bool selecting = HasSelection();
  int from = FCaret.Line, to = FCaret.Line;
  if (selecting) {
    TkivCodePos a, b;
    SelectionRange(a, b);
    from = a.Line;
    to = b.Line;
  }
  for (int l = from; l <= to; ++l) {
    QString &line = FLines[l];
    if (ARight) {
      if (selecting || !line.trimmed().isEmpty())
        line.prepend(QString(FTabWidth, u' '));
    } else {
      line.remove(0, std::min(LeadingSpaces(line), FTabWidth));
    }
  }
  const int delta = ARight ? FTabWidth : -FTabWidth;
  FCaret.Col = std::max(0, FCaret.Col + delta);
  if (selecting)
    FAnchor.Col = std::max(0, FAnchor.Col + delta);
  else
    FAnchor = FCaret;
  // Edited is not used here because it would drop the selection, which should survive for repeated
  // indenting.
  FSelecting = selecting;
  FCoalesce = false;
  FModified = true;
  Change();
  CaretMoved();
}

void TkivCodeDocument::FormatAll()
{
  Snapshot(false);
  // Keeps the caret on the same character when the indent changes: from indent 2 to 4, column 6
  // becomes 8. This needs FormatLines to return a line at the caret's index.
  const int oldIndent = LeadingSpaces(FLines.at(FCaret.Line));
  const QStringList formatted = FormatLines(FLines, *FLanguage, FTabWidth);
  const int newIndent = LeadingSpaces(formatted.at(FCaret.Line));
  FLines = formatted;
  FCaret.Col = std::max(0, FCaret.Col + newIndent - oldIndent);
  FCaret = NormalizePos(FCaret);
  FCoalesce = false;
  Edited();
}

// --- undo ----------------------------------------------------------------------------------------

TkivTextSnapshot TkivCodeDocument::TakeSnapshot() const
{
  // Blocks equal to the newest snapshot's block at the same place are shared with it.
  const TkivTextSnapshot *previous = FUndo.isEmpty() ? nullptr : &FUndo.last();
  TkivTextSnapshot s;
  for (int from = 0, b = 0; from < FLines.size(); from += kBlockLines, ++b) {
    QStringList block = FLines.mid(from, kBlockLines);
    // Taking the previous block shares its string list instead of keeping a second copy. Edits
    // within a line leave other blocks equal, while inserting or removing a line shifts the text
    // and makes later blocks differ.
    if (previous && b < previous->Blocks.size() && previous->Blocks.at(b) == block)
      s.Blocks << previous->Blocks.at(b);
    else
      s.Blocks << block;
  }
  return s;
}

void TkivCodeDocument::RestoreLines(const TkivTextSnapshot &ASnapshot)
{
  FLines.clear();
  for (const QStringList &block : ASnapshot.Blocks)
    FLines += block;
  if (FLines.isEmpty())
    FLines << QString();
}

void TkivCodeDocument::Snapshot(bool ACoalesce)
{
  // Returning early is right for the redo list too: FCoalesce is set only after that list was
  // cleared, and Undo and Redo reset it.
  if (ACoalesce && FCoalesce && !FUndo.isEmpty())
    return;
  FUndo << TakeSnapshot();
  FUndoCaret << EncodeCaret(FCaret);
  // FUndo and FUndoCaret run in parallel, so the oldest entries are dropped from both together.
  while (FUndo.size() > MaxUndo) {
    FUndo.removeFirst();
    FUndoCaret.removeFirst();
  }
  FRedo.clear();
  FCoalesce = ACoalesce;
}

void TkivCodeDocument::Undo()
{
  if (FUndo.isEmpty())
    return;
  // Taken before the entry leaves FUndo, so that TakeSnapshot can share blocks with it.
  FRedo << TakeSnapshot();
  const TkivTextSnapshot entry = FUndo.takeLast();
  const qint64 caret = FUndoCaret.takeLast();
  RestoreLines(entry);
  FCaret = NormalizePos(DecodeCaret(caret));
  FCoalesce = false;
  Edited();
}

void TkivCodeDocument::Redo()
{
  if (FRedo.isEmpty())
    return;
  // Needs no limit check, because it only gives back a place that Undo freed. Snapshot is not
  // used, as it would clear the remaining redo entries.
  FUndo << TakeSnapshot();
  FUndoCaret << EncodeCaret(FCaret);
  RestoreLines(FRedo.takeLast());
  // Redo entries store no caret, so it stays where it is, clamped to the restored text.
  FCaret = NormalizePos(FCaret);
  FCoalesce = false;
  Edited();
}

// --- structure -----------------------------------------------------------------------------------

int TkivCodeDocument::FindRoutine(const QString &AName) const
{
  if (AName.trimmed().isEmpty())
    return -1;
  const QString name = AName.toLower();
  for (int i = 0; i < Count(); ++i) {
    const QString line = TrimLeft(FLines.at(i)).toLower();
    if (!(line.startsWith(QLatin1String("procedure ")) || line.startsWith(QLatin1String("function "))) ||
        !line.contains(name))
      continue;
    // The text after the keyword must start with the name, ignoring case, and a delimiter or the
    // line end must follow: "foo" matches "procedure Foo(x)" but not "procedure FooBar". The
    // result is the line index from 0, or -1.
    const QString rest = line.mid(line.indexOf(u' ') + 1).trimmed();
    if (!rest.startsWith(name))
      continue;
    if (rest.size() == name.size())
      return i;
    const QChar next = rest.at(name.size());
    if (next == u'(' || next == u';' || next == u' ' || next == u':')
      return i;
  }
  return -1;
}

} // namespace kivCodingEditor
