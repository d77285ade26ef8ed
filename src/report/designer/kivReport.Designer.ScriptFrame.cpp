/*
 * Edits the Pascal script of a report in a dockable panel and reaches the designer only through
 * registered hooks. The text sits in FText until the panel is first shown; then the code editor is
 * built, takes it over and holds it from there on. User edits run from the editor's change event
 * through CommitText into the report and on to OnChanged, while text set by the panel itself is
 * kept out of that path by FUpdating. Checking, formatting, help and the insertion of event
 * routines all build on these two paths.
 */
#include "report/designer/kivReport.Designer.ScriptFrame.h"

#include "dock/codeeditor/kivCodingEditor.Control.h"
#include "dock/docking/kivDockManager.Theme.h"
#include "report/designer/kivReport.Designer.MainFrame.h"
#include "report/designer/kivReport.Designer.ScriptHelp.h"
#include "report/render/kivReport.Rendering.Script.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

namespace kivReport {

using kivCodingEditor::TkivCodePalette;
using kivCodingEditor::TkivCodingEditor;

namespace {

const QString &ScriptFrameCrLf()
{
  static const QString crlf = QStringLiteral("\r\n");
  return crlf;
}

// Accepts all three line-break styles. "\r\n" stands first in the pattern so that a Windows break
// counts once instead of leaving an empty line between its two characters. Empty text gives one
// empty line, not an empty list.
QStringList ScriptFrameSplit(const QString &AText)
{
  static const QRegularExpression breaks(QStringLiteral("\r\n|\n|\r"));
  return AText.split(breaks);
}

// The text without trailing white space (the end of the whole text, not of each line).
QString ScriptFrameTrimRight(const QString &AText)
{
  // Everything up to and including the blank counts as white space here, so trailing tabs, line
  // breaks and other control characters go too.
  qsizetype n = AText.size();
  while (n > 0 && AText.at(n - 1) <= QLatin1Char(' '))
    --n;
  return AText.left(n);
}

QString ScriptFrameDeclaration(const QString &AName)
{
  return QStringLiteral("procedure %1(Sender: TObject);").arg(AName);
}

} // namespace

// Collects the names handed to the editor as known to the host: a fixed set first, then the name
// of each band and of each object directly in it. Without a report only the fixed set is returned.
// The list is a snapshot, so it has to be fetched again to pick up renamed or added objects;
// Reload does that.
QStringList ScriptHostNames(const TkrReport *AReport)
{
  QStringList names = {QStringLiteral("Sender"),     QStringLiteral("Report"),   QStringLiteral("Value"),
                       QStringLiteral("Page"),       QStringLiteral("Line"),     QStringLiteral("RGB"),
                       QStringLiteral("GetProp"),    QStringLiteral("SetProp"),  QStringLiteral("Visible"),
                       QStringLiteral("Text"),       QStringLiteral("Left"),     QStringLiteral("Top"),
                       QStringLiteral("Width"),      QStringLiteral("Height"),   QStringLiteral("FontSize"),
                       QStringLiteral("FontFamily"), QStringLiteral("Bold"),     QStringLiteral("Italic"),
                       QStringLiteral("Underline"),  QStringLiteral("Color"),    QStringLiteral("FillColor"),
                       QStringLiteral("DisplayFormat"), QStringLiteral("Title"), QStringLiteral("PageCount")};
  if (!AReport)
    return names;
  for (int p = 0; p < AReport->PageCount(); ++p) {
    const TkrPage *page = AReport->GetPage(p);
    for (int b = 0; b < page->Count(); ++b) {
      const TkrBand *band = page->GetBand(b);
      names << band->Name();
      for (int o = 0; o < band->Count(); ++o)
        names << band->GetObject(o)->Name();
    }
  }
  return names;
}

// Finds the index at which new routines go: before the main block if the text ends in one,
// otherwise after the last line. For the lines "procedure A;", "begin", "end;", "begin", "end."
// the last line matches, the search upwards stops at index 3, and a new routine lands between A
// and the main block.
int ScriptInsertLine(const QStringList &ALines)
{
  const int count = int(ALines.size());
  int last = count - 1;
  while (last >= 0 && ALines.at(last).trimmed().isEmpty())
    --last;
  // Blanks are removed before comparing, so "end ." in any letter case is recognised as well.
  if (last < 0 || ALines.at(last).simplified().remove(QLatin1Char(' ')).compare(QLatin1String("end."), Qt::CaseInsensitive) != 0)
    return count;
  // The main block's "begin" stands at the start of its line; an indented one belongs to a routine.
  for (int i = last - 1; i >= 0; --i)
    if (ScriptFrameTrimRight(ALines.at(i)).compare(QLatin1String("begin"), Qt::CaseInsensitive) == 0)
      return i;
  return count;
}

QString TkrScriptFrame::DefaultStatusText()
{
  return QStringLiteral("Pascal-Skript: Routinen für Ereignisse, globale Variablen sind in [Ausdrücken] lesbar.");
}

// Builds the button bar, an empty client area and the position line. The editor is not created
// here; EnsureEditor puts it into FClient later.
TkrScriptFrame::TkrScriptFrame(QWidget *AOwner) : QWidget(AOwner)
{
  setObjectName(QStringLiteral("krScriptFrame"));
  resize(640, 400);
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  ScriptBar = new QWidget(this);
  ScriptBar->setObjectName(QStringLiteral("ScriptBar"));
  ScriptBar->setFixedHeight(30);
  auto *bar = new QHBoxLayout(ScriptBar);
  bar->setContentsMargins(4, 3, 4, 3);
  bar->setSpacing(6);
  btnCheck = new QPushButton(QStringLiteral("Prüfen (F9)"), ScriptBar);
  btnCheck->setObjectName(QStringLiteral("btnCheck"));
  btnCheck->setFixedWidth(96);
  FBtnFormat = new QPushButton(QStringLiteral("Formatieren"), ScriptBar);
  FBtnFormat->setObjectName(QStringLiteral("btnFormat"));
  FBtnFormat->setFixedWidth(96);
  FBtnHelp = new QPushButton(QStringLiteral("Hilfe (F1)"), ScriptBar);
  FBtnHelp->setObjectName(QStringLiteral("btnHelp"));
  FBtnHelp->setToolTip(QStringLiteral("Was kann das Berichtsskript?"));
  FBtnHelp->setFixedWidth(96);
  lblStatus = new QLabel(DefaultStatusText(), ScriptBar);
  lblStatus->setObjectName(QStringLiteral("lblStatus"));
  // Error messages of the script are shown in this label; plain text keeps characters such as "<"
  // from being taken as markup.
  lblStatus->setTextFormat(Qt::PlainText);
  lblStatus->setMinimumWidth(0);
  // With the Ignored policy a long message is cut off instead of forcing the panel to grow wider.
  lblStatus->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  bar->addWidget(btnCheck);
  bar->addWidget(FBtnFormat);
  bar->addWidget(FBtnHelp);
  bar->addWidget(lblStatus, 1);
  layout->addWidget(ScriptBar);

  FClient = new QWidget(this);
  FClient->setObjectName(QStringLiteral("ScriptClient"));
  auto *client = new QVBoxLayout(FClient);
  client->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(FClient, 1);

  PositionBar = new QWidget(this);
  PositionBar->setObjectName(QStringLiteral("PositionBar"));
  PositionBar->setFixedHeight(22);
  auto *pos = new QHBoxLayout(PositionBar);
  pos->setContentsMargins(6, 0, 6, 0);
  pos->addStretch(1);
  lblPosition = new QLabel(QStringLiteral("Zeile 1, Spalte 1"), PositionBar);
  lblPosition->setObjectName(QStringLiteral("lblPosition"));
  lblPosition->setFixedWidth(130);
  lblPosition->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  pos->addWidget(lblPosition);
  layout->addWidget(PositionBar);

  connect(btnCheck, &QPushButton::clicked, this, [this] { CheckScript(); });
  connect(FBtnFormat, &QPushButton::clicked, this, [this] { FormatScript(); });
  connect(FBtnHelp, &QPushButton::clicked, this, [this] { ShowHelp(QString()); });
  FHostNames = ScriptHostNames(nullptr);
}

TkrScriptFrame::~TkrScriptFrame()
{
  // The editor's change events must not reach a half-destroyed frame.
  if (FEditor) {
    FEditor->OnChange = nullptr;
    FEditor->OnCaretMove = nullptr;
  }
}

// Returns null as long as the panel has never been shown, so callers must check the result.
TkivCodingEditor *TkrScriptFrame::Editor()
{
  EnsureEditor();
  return FEditor.data();
}

// Creates the editor on first need and returns whether there is one. Callers that work without an
// editor use the result to fall back or to stop.
bool TkrScriptFrame::EnsureEditor()
{
  if (FEditor)
    return true;
  // Until the panel is shown in a window the text waits in FText.
  if (!FShown && !isVisible())
    return false;
  auto *editor = new TkivCodingEditor(FClient);
  editor->setObjectName(QStringLiteral("ScriptEditor"));
  FClient->layout()->addWidget(editor);
  // FEditor must be set before ApplyCodePalette, which does nothing without it.
  FEditor = editor;
  ApplyCodePalette();
  editor->SetHostNames(FHostNames);
  {
    // Marks the first fill as the panel's own change. The flag is reset on an exception too,
    // because CommitText would otherwise ignore every later edit.
    FUpdating = true;
    try {
      editor->SetText(FText);
    } catch (...) {
      FUpdating = false;
      throw;
    }
    FUpdating = false;
  }
  editor->OnChange = [this](TkivCodingEditor *) { CommitText(); };
  editor->OnCaretMove = [this](TkivCodingEditor *) { UpdatePosition(); };
  editor->installEventFilter(this);
  setTabOrder(FBtnHelp, editor);
  editor->show();
  UpdatePosition();
  return true;
}

void TkrScriptFrame::showEvent(QShowEvent *AEvent)
{
  QWidget::showEvent(AEvent);
  // Set before EnsureEditor, which refuses to build the editor until the flag is set or the widget
  // is visible.
  FShown = true;
  EnsureEditor();
}

// Handles F1 and F9 while the editor receives the keys, and only without modifiers. Returning true
// consumes the key, so the editor itself does not see it.
bool TkrScriptFrame::eventFilter(QObject *AWatched, QEvent *AEvent)
{
  if (AWatched == FEditor && AEvent->type() == QEvent::KeyPress) {
    const auto *key = static_cast<QKeyEvent *>(AEvent);
    if (key->key() == Qt::Key_F1 && key->modifiers() == Qt::NoModifier) {
      ShowHelp(QString());
      return true;
    }
    if (key->key() == Qt::Key_F9 && key->modifiers() == Qt::NoModifier) {
      CheckScript();
      return true;
    }
  }
  return QWidget::eventFilter(AWatched, AEvent);
}

// Keeps the pointer without taking ownership. Null is allowed: it empties the text, and later
// edits are then stored nowhere.
void TkrScriptFrame::SetReport(TkrReport *AValue)
{
  FReport = AValue;
  Reload();
}

// Replaces the shown text with the report's script and drops the last check result from the status
// line. The host names are renewed before the text is set.
void TkrScriptFrame::Reload()
{
  FHostNames = ScriptHostNames(FReport);
  if (FEditor)
    FEditor->SetHostNames(FHostNames);
  SetEditorText(FReport ? FReport->Script : QString());
  lblStatus->setText(DefaultStatusText());
  UpdatePosition();
}

// The editor holds the current text once it exists; FText is no longer updated from then on and
// must not be read directly.
QString TkrScriptFrame::EditorText() const
{
  return FEditor ? FEditor->Text() : FText;
}

// Sets the text without writing it to the report, since FUpdating makes CommitText return early. A
// caller that wants the change stored has to call CommitText afterwards, as InsertLines does.
void TkrScriptFrame::SetEditorText(const QString &AText)
{
  FUpdating = true;
  try {
    if (FEditor) {
      FEditor->SetText(AText);
      FEditor->ClearError();
    } else
      FText = AText;
  } catch (...) {
    FUpdating = false;
    throw;
  }
  FUpdating = false;
}

// Writes the text into the report and reports the change, in that order, so that listeners already
// find the new script. Trailing white space is left out before comparing: typing only blank lines
// at the end neither marks the report as changed nor calls OnChanged.
void TkrScriptFrame::CommitText()
{
  UpdatePosition();
  if (FUpdating || !FReport)
    return;
  const QString text = ScriptFrameTrimRight(EditorText());
  if (text == FReport->Script)
    return;
  FReport->Script = text;
  FReport->Changed();
  if (OnChanged)
    OnChanged(this);
}

void TkrScriptFrame::UpdatePosition()
{
  lblPosition->setText(PositionText());
}

QString TkrScriptFrame::PositionText() const
{
  if (!FEditor)
    return QStringLiteral("Zeile 1, Spalte 1");
  const auto caret = FEditor->Document()->Caret();
  return QStringLiteral("Zeile %1, Spalte %2").arg(caret.Line + 1).arg(caret.Col + 1);
}

QString TkrScriptFrame::StatusText() const
{
  return lblStatus->text();
}

// Checks the script stored in the report, not the editor's text; CommitText keeps the two in step.
// Without a report there is nothing to check and the result is true. On an error the message
// always reaches the status line, while marking the line needs an editor and is skipped if the
// panel was never shown.
bool TkrScriptFrame::CheckScript()
{
  if (!FReport)
    return true;
  kivPascalScript::TkpsErrorInfo error;
  if (TkrReportScript::CheckScript(FReport, error)) {
    if (FEditor)
      FEditor->ClearError();
    lblStatus->setText(QStringLiteral("Keine Fehler gefunden."));
    return true;
  }
  lblStatus->setText(QStringLiteral("Zeile %1, Spalte %2: %3").arg(error.Line).arg(error.Col).arg(error.Message));
  if (EnsureEditor()) {
    FEditor->MarkError(error.Line, error.Message);
    SelectLine(error.Line);
  }
  return false;
}

void TkrScriptFrame::SelectLine(int ALine)
{
  if (!FEditor || ALine < 1 || ALine > FEditor->Document()->Count())
    return;
  FEditor->GoToLine(ALine - 1, 0);
  FEditor->Document()->SelectLineAt(ALine - 1);
  if (FEditor->isVisible() && FEditor->focusPolicy() != Qt::NoFocus)
    FEditor->setFocus();
  FEditor->update();
  UpdatePosition();
}

void TkrScriptFrame::FormatScript()
{
  if (!EnsureEditor())
    return;
  FEditor->FormatCode();
  // Stores the formatted text even if no change event came; if one did, CommitText finds equal
  // texts and stops.
  CommitText();
}

// Opens the help with the given search word or, if that is empty, with the word at the caret.
// Without an editor the search stays empty.
void TkrScriptFrame::ShowHelp(const QString &ASearch)
{
  QString search = ASearch;
  if (search.isEmpty() && EnsureEditor()) {
    const auto caret = FEditor->Document()->Caret();
    int start = 0, length = 0;
    search = FEditor->Document()->WordAt(caret.Line, caret.Col, start, length);
  }
  // The help form keeps this callback; the guarded pointer turns a call after the panel's
  // destruction into no action.
  QPointer<TkrScriptFrame> self(this);
  TkrScriptHelpForm::Execute(search, [self](const QString &AExample) {
    if (self)
      self->InsertText(AExample);
  });
}

// Puts the lines in at the place ScriptInsertLine names, stores the result and sets the caret.
// ACaretOffset counts from the first inserted line, ACaretCol is the column there. It also works
// before the editor exists, then on FText and without a caret.
void TkrScriptFrame::InsertLines(const QStringList &ALines, int ACaretOffset, int ACaretCol)
{
  const QString current = EditorText();
  QStringList lines = current.isEmpty() ? QStringList() : ScriptFrameSplit(current);
  int point = ScriptInsertLine(lines);
  if (point == int(lines.size()) && !lines.isEmpty() && !lines.last().trimmed().isEmpty()) {
    lines << QString();
    point = int(lines.size());
  }
  for (int i = 0; i < int(ALines.size()); ++i)
    lines.insert(point + i, ALines.at(i));
  SetEditorText(ScriptFrameTrimRight(lines.join(ScriptFrameCrLf())));
  CommitText();
  if (FEditor) {
    const int line = qMin(point + ACaretOffset, FEditor->Document()->Count() - 1);
    FEditor->GoToLine(line, ACaretCol);
    if (FEditor->isVisible())
      FEditor->setFocus();
  }
  UpdatePosition();
}

void TkrScriptFrame::InsertText(const QString &AText)
{
  QStringList given = ScriptFrameSplit(AText);
  // The extra empty line separates the example from a main block that follows it; at the end of
  // the text it is trimmed away again.
  given << QString();
  InsertLines(given, 0, 0);
}

// Makes sure a routine of that name exists, so a second call adds no duplicate. An existing one
// found by the editor gets the caret; otherwise the text is searched for the exact declaration
// line, ignoring case and indentation, which also works without an editor.
void TkrScriptFrame::EnsureEventHandler(const QString &AName)
{
  if (FEditor) {
    const int line = FEditor->Document()->FindRoutine(AName);
    if (line >= 0) {
      // Two lines below the declaration is the first statement when "begin" has its own line: a
      // declaration at index 10 puts the caret at 12, limited to the last line.
      FEditor->GoToLine(qMin(line + 2, FEditor->Document()->Count() - 1), 2);
      UpdatePosition();
      return;
    }
  }
  const QString declaration = ScriptFrameDeclaration(AName);
  for (const QString &line : ScriptFrameSplit(EditorText()))
    if (line.trimmed().compare(declaration, Qt::CaseInsensitive) == 0)
      return;
  // Offset 2 and column 2 place the caret behind the two blanks of the empty body line, ready for
  // typing.
  InsertLines({declaration, QStringLiteral("begin"), QStringLiteral("  "), QStringLiteral("end;"), QString()}, 2, 2);
}

// Picks the dark or light code colours by the brightness of the content background. For RGB 200,
// 100, 50 the sum is 124200, divided by 1000 gives 124, which is below 128 and so dark. FDark is
// remembered because the editor may be created only later.
void TkrScriptFrame::ApplyPalette(const kivDockManager::TkivDockPalette &APalette)
{
  const QRgb c = APalette.Content;
  FDark = (qRed(c) * 299 + qGreen(c) * 587 + qBlue(c) * 114) / 1000 < 128;
  ApplyCodePalette();
  TkrScriptHelpForm::SetPalette(APalette);
}

void TkrScriptFrame::ApplyCodePalette()
{
  if (FEditor)
    FEditor->ApplyPalette(FDark ? TkivCodePalette::Dark() : TkivCodePalette::Light());
}

} // namespace kivReport

namespace kivReport {

// Fills the hooks through which the designer reaches this panel. Each one casts the widget first,
// so a null pointer or a placeholder widget is passed over silently.
void KrInitializeScriptFrame()
{
  TkrScriptPanelHooks hooks;
  hooks.Create = [](TkrDesignerFrame *ADesigner) -> QWidget * { return new TkrScriptFrame(ADesigner); };
  hooks.SetReport = [](QWidget *APanel, TkrReport *AReport) {
    if (auto *frame = qobject_cast<TkrScriptFrame *>(APanel))
      frame->SetReport(AReport);
  };
  hooks.SetOnChanged = [](QWidget *APanel, std::function<void()> AOnChanged) {
    if (auto *frame = qobject_cast<TkrScriptFrame *>(APanel))
      frame->OnChanged = [AOnChanged](QObject *) {
        if (AOnChanged)
          AOnChanged();
      };
  };
  hooks.ApplyPalette = [](QWidget *APanel, const kivDockManager::TkivDockPalette &APalette) {
    if (auto *frame = qobject_cast<TkrScriptFrame *>(APanel))
      frame->ApplyPalette(APalette);
  };
  hooks.EnsureEventHandler = [](QWidget *APanel, const QString &AName) {
    if (auto *frame = qobject_cast<TkrScriptFrame *>(APanel))
      frame->EnsureEventHandler(AName);
  };
  KrRegisterScriptPanel(hooks);
}

} // namespace kivReport
