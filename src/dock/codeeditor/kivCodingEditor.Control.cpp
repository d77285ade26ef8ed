/*
 * Draws a code editor on a plain widget and turns keyboard, mouse and scroll input into calls on
 * FDocument, which holds the text, caret and selection. The document reports back through OnChange
 * and OnCaretChange; these handlers adjust the scroll bars, repaint and pass the event on to the
 * host. FTopLine and FLeftCol, the first visible line and column, are shared by painting, hit
 * testing and scrolling, and have to agree with the two bars. Sizes come from a font metrics cache
 * that is dropped on a theme change or resize and filled again on the next use. Lines and columns
 * count from 0 inside; StatusText and MarkError deal in lines counted from 1.
 */
#include "dock/codeeditor/kivCodingEditor.Control.h"

#include "dock/codeeditor/kivCodingEditor.Format.h"
#include "platform/fonts/FontAliases.h"
#include "platform/rtl/SysUtils.h"

#include <QClipboard>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>

#include <cmath>

namespace kivCodingEditor {

std::function<QString(const QString &AText)> CodeEditorUebersetzer;

// Texts for the user pass through the hook if one is set; without it they appear unchanged.
QString CodeEditorText(const QString &AText)
{
  return CodeEditorUebersetzer ? CodeEditorUebersetzer(AText) : AText;
}

namespace {

// Thickness of both scroll bars in pixels. VisibleLines and VisibleColumns subtract it even while
// the horizontal bar is hidden.
constexpr int kBarExtent = 14;

// nearbyint follows the current rounding mode, by default half to even: 2.5 gives 2 and 3.5 gives
// 4.
int RoundHalfEven(qreal AValue) { return static_cast<int>(std::nearbyint(AValue)); }

// The blank belongs to the word, so a line starting with "functional" does not match. Leading
// blanks have to be removed by the caller.
bool StartsWithRoutineWord(const QString &ALine)
{
  return ALine.startsWith(QLatin1String("procedure "), Qt::CaseInsensitive) ||
         ALine.startsWith(QLatin1String("function "), Qt::CaseInsensitive);
}

} // namespace

// The document receives the bare pointer of the language object. Members are initialised in the
// order of their declaration, so the class has to declare FLanguage before FDocument.
TkivCodingEditor::TkivCodingEditor(QWidget *AOwner)
    : QWidget(AOwner), FLanguage(std::make_unique<TkivCodeLanguage>()), FTheme(std::make_unique<TkivCodeTheme>()),
      FDocument(std::make_unique<TkivCodeDocument>(FLanguage.get()))
{
  setFocusPolicy(Qt::StrongFocus);
  // Qt no longer clears the background with this attribute, so paintEvent has to fill the whole
  // area itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setCursor(Qt::IBeamCursor);
  FDocument->SetTabWidth(FTheme->TabWidth());

  // A new theme can bring another font or line spacing, so the cached metrics are dropped and
  // measured again when next needed.
  FTheme->OnChange = [this](TkivCodeTheme *) {
    FMetricsOk = false;
    FDocument->SetTabWidth(FTheme->TabWidth());
    update();
  };
  FDocument->OnChange = [this](TkivCodeDocument *) {
    UpdateScrollBars();
    update();
    if (OnChange)
      OnChange(this);
  };
  FDocument->OnCaretChange = [this](TkivCodeDocument *) {
    // Moving the caret restarts it in its visible phase, so it does not vanish while the user is
    // typing.
    FCaretOn = true;
    ScrollCaretIntoView();
    update();
    if (OnCaretMove)
      OnCaretMove(this);
  };

  FVScroll = new QScrollBar(Qt::Vertical, this);
  FHScroll = new QScrollBar(Qt::Horizontal, this);
  for (QScrollBar *bar : {FVScroll, FHScroll}) {
    // A click on a bar leaves the keyboard focus in the text. The arrow cursor is set because a
    // child widget would otherwise inherit the text cursor.
    bar->setFocusPolicy(Qt::NoFocus);
    bar->setCursor(Qt::ArrowCursor);
    // Both values are read no matter which bar moved. Code that sets the bars one after the other
    // has to keep its own copies, as ScrollCaretIntoView does.
    connect(bar, &QScrollBar::valueChanged, this, [this] {
      FTopLine = FVScroll->value();
      FLeftCol = FHScroll->value();
      update();
    });
  }
  // The blink timer is only prepared here; focusInEvent starts it and focusOutEvent stops it.
  FTimer = new QTimer(this);
  FTimer->setInterval(500);
  connect(FTimer, &QTimer::timeout, this, [this] {
    FCaretOn = !FCaretOn;
    update();
  });
  resize(480, 240);
  PlaceScrollBars();
  UpdateScrollBars();
}

TkivCodingEditor::~TkivCodingEditor()
{
  // The document's notifications reach into this widget; none may fire while it is torn down.
  FDocument->OnChange = nullptr;
  FDocument->OnCaretChange = nullptr;
  FTheme->OnChange = nullptr;
}

// --- properties ----------------------------------------------------------------------------------

void TkivCodingEditor::SetText(const QString &AValue)
{
  FDocument->SetText(AValue);
  // The offsets are reset after the document has taken the new text, so a caret notification
  // during that call cannot leave an old scroll position behind. The error mark goes too, as its
  // line number referred to the previous text.
  FTopLine = 0;
  FLeftCol = 0;
  ClearError();
  UpdateScrollBars();
  update();
}

void TkivCodingEditor::SetReadOnly(bool AValue)
{
  if (AValue == FReadOnly)
    return;
  FReadOnly = AValue;
  update();
}

void TkivCodingEditor::SetShowGutter(bool AValue)
{
  if (AValue == FShowGutter)
    return;
  FShowGutter = AValue;
  update();
}

void TkivCodingEditor::ApplyPalette(const TkivCodePalette &APalette) { FTheme->ApplyPalette(APalette); }

void TkivCodingEditor::SetHostNames(const QStringList &ANames)
{
  FLanguage->SetHostNames(ANames);
  update();
}

void TkivCodingEditor::GoToLine(int ALine, int ACol)
{
  FDocument->SetCaret(ALine, ACol, false);
  ScrollCaretIntoView();
  update();
}

// ALine counts from 1: 5 marks index 4 and moves the caret there. With 0 no line is marked and the
// caret stays, but StatusText still shows the message.
void TkivCodingEditor::MarkError(int ALine, const QString &AText)
{
  FErrorLine = ALine - 1;
  FErrorText = AText;
  if (FErrorLine >= 0)
    GoToLine(FErrorLine, 0);
  update();
}

void TkivCodingEditor::ClearError()
{
  FErrorLine = -1;
  FErrorText.clear();
  update();
}

// ALine counts from 0, like the line passed to OnGutterClick and the index paintEvent looks up.
// removeOne reports whether the line was in the list, which decides between removing and adding.
void TkivCodingEditor::ToggleBreakpoint(int ALine)
{
  if (!FBreakpoints.removeOne(ALine))
    FBreakpoints << ALine;
  update();
}

void TkivCodingEditor::FormatCode()
{
  if (!FReadOnly)
    FDocument->FormatAll();
}

// Finds the routine or appends an empty one, then places the caret in its body. The result is true
// only if text was inserted; an empty name gives false without any change.
bool TkivCodingEditor::EnsureRoutine(const QString &AName, const QString &AParams)
{
  if (AName.trimmed().isEmpty())
    return false;
  int line = FDocument->FindRoutine(AName);
  bool inserted = false;
  if (line < 0) {
    const QString crlf = QStringLiteral("\r\n");
    QString text = FDocument->Text();
    // First the last line is closed if necessary, then one blank line is added: "x" becomes "x", a
    // blank line and the new procedure. An empty document starts directly with the procedure.
    if (!text.isEmpty() && !text.endsWith(crlf))
      text += crlf;
    if (!text.trimmed().isEmpty())
      text += crlf;
    text += QStringLiteral("procedure %1(%2);").arg(AName, AParams) + crlf + QStringLiteral("begin") + crlf +
            QString(FDocument->TabWidth(), u' ') + crlf + QStringLiteral("end;") + crlf;
    FDocument->SetText(text);
    FDocument->SetModified(true);
    line = FDocument->FindRoutine(AName);
    inserted = true;
    if (OnChange)
      OnChange(this);
  }
  if (line >= 0)
    GoToLine(std::min(line + 2, FDocument->Count() - 1), FDocument->TabWidth());
  return inserted;
}

// Looks at the text line by line, without parsing: a line counts if it starts with one of the two
// routine words after its indentation. "  function Calc2(A)" yields "Calc2", since reading stops
// at the first character that is no letter, digit or underscore. Names that occur twice are listed
// twice.
QStringList TkivCodingEditor::RoutineNames() const
{
  QStringList names;
  for (const QString &raw : FDocument->Lines()) {
    const QString line = TrimLeft(raw);
    if (!StartsWithRoutineWord(line))
      continue;
    const QString rest = line.mid(line.indexOf(u' ') + 1).trimmed();
    int n = 0;
    while (n < rest.size() && (rest.at(n).isLetterOrNumber() || rest.at(n) == u'_'))
      ++n;
    if (n > 0)
      names << rest.left(n);
  }
  return names;
}

QString TkivCodingEditor::StatusText() const
{
  const TkivCodePos caret = FDocument->Caret();
  QString s = Format(CodeEditorText("Zeile %d, Spalte %d"), {caret.Line + 1, caret.Col + 1});
  if (!FErrorText.isEmpty())
    s += QStringLiteral("  -  ") + FErrorText;
  return s;
}

// --- geometry ------------------------------------------------------------------------------------

QFont TkivCodingEditor::EditorFont(bool ABold) const
{
  QFont font = AliasedFont(FTheme->FontFamily(), FTheme->FontSize());
  // One column is the width of "0": a proportional face would put text between the columns.
  if (!QFontInfo(font).fixedPitch()) {
    // The system font comes with a size of its own, so the pixel size of the wanted font is
    // carried over.
    const int pixels = font.pixelSize();
    font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(pixels);
  }
  font.setBold(ABold);
  return font;
}

void TkivCodingEditor::UpdateMetrics()
{
  if (FMetricsOk)
    return;
  const QFontMetricsF fm(EditorFont(false));
  FCharWidth = fm.horizontalAdvance(QStringLiteral("0"));
  // Written as a negation so that NaN is caught as well as 0. CharWidth and LineHeight are
  // divisors in the geometry below and must be positive; at font size 10 the substitute width is
  // 6.
  if (!(FCharWidth > 0))
    FCharWidth = FTheme->FontSize() * 0.6;
  FLineHeight = fm.height() + FTheme->LineSpacing();
  if (!(fm.height() > 0))
    FLineHeight = FTheme->FontSize() + 4;
  FMetricsOk = true;
}

qreal TkivCodingEditor::CharWidth()
{
  UpdateMetrics();
  return FCharWidth;
}

qreal TkivCodingEditor::LineHeight()
{
  UpdateMetrics();
  return FLineHeight;
}

// Four pixels of space separate the text from the gutter, or from the widget's edge when the
// gutter is hidden.
qreal TkivCodingEditor::TextLeft() const { return (FShowGutter ? FTheme->GutterWidth() : 0) + 4; }

// Counts whole lines only: at height 240 and line height 18, (240 - 14) / 18 = 12.55 gives 12. The
// lower limit of 1 keeps scrolling and page steps meaningful in a very small widget.
int TkivCodingEditor::VisibleLines()
{
  return std::max(1, static_cast<int>(std::trunc((height() - kBarExtent) / LineHeight())));
}

int TkivCodingEditor::VisibleColumns()
{
  return std::max(10, static_cast<int>(std::trunc((width() - TextLeft() - kBarExtent) / CharWidth())));
}

void TkivCodingEditor::PlaceScrollBars()
{
  // isVisibleTo also gives the right answer before the editor itself is shown, when isVisible
  // would still be false for the bar.
  const int bottom = FHScroll->isVisibleTo(this) ? kBarExtent : 0;
  FVScroll->setGeometry(width() - kBarExtent, 0, kBarExtent, height() - bottom);
  FHScroll->setGeometry(0, height() - kBarExtent, std::max(0, width() - kBarExtent), kBarExtent);
}

void TkivCodingEditor::UpdateScrollBars()
{
  const int count = FDocument->Count();
  int longest = 0;
  for (const QString &line : FDocument->Lines())
    longest = std::max(longest, static_cast<int>(line.size()));
  // The range ends at the last line, so that line can be scrolled up to the top edge. If the text
  // got shorter, setRange clamps the value, and the change notification carries it into FTopLine.
  FVScroll->setRange(0, std::max(0, count - 1));
  FVScroll->setPageStep(std::min(VisibleLines(), count));
  const int columns = VisibleColumns();
  FHScroll->setRange(0, std::max(0, longest + 2));
  FHScroll->setPageStep(columns);
  // The bar appears only when the longest line does not fit. PlaceScrollBars has to follow,
  // because the height of the vertical bar depends on this.
  FHScroll->setVisible(columns < longest);
  PlaceScrollBars();
}

void TkivCodingEditor::ScrollCaretIntoView()
{
  const TkivCodePos caret = FDocument->Caret();
  const int lines = VisibleLines(), columns = VisibleColumns();
  if (caret.Line < FTopLine)
    FTopLine = caret.Line;
  else if (caret.Line > FTopLine + lines - 1)
    FTopLine = caret.Line - lines + 1;
  if (caret.Col < FLeftCol)
    FLeftCol = std::max(0, caret.Col - 4);
  else if (caret.Col > FLeftCol + columns - 2)
    FLeftCol = caret.Col - columns + 4;
  FTopLine = std::max(0, FTopLine);
  FLeftCol = std::max(0, FLeftCol);
  // The bars report back through their change notification; keep our values if they clamp.
  const int top = FTopLine, left = FLeftCol;
  // setValue runs the change handler at once, and that reads both bars. Without the copy, setting
  // the vertical bar would overwrite FLeftCol with the old horizontal value.
  if (FVScroll->value() != top)
    FVScroll->setValue(top);
  if (FHScroll->value() != left)
    FHScroll->setValue(left);
  FTopLine = top;
  FLeftCol = left;
}

// The line is truncated but the column rounded, so a click on the right half of a character lands
// behind it: with TextLeft 4 and width 8, x = 17 gives 13 / 8 = 1.625, column 2. A point beside or
// below the text goes through NormalizePos before it is used.
TkivCodePos TkivCodingEditor::PointToPos(const QPointF &APoint)
{
  const int line = static_cast<int>(std::trunc(APoint.y() / LineHeight())) + FTopLine;
  const int col = RoundHalfEven((APoint.x() - TextLeft()) / CharWidth()) + FLeftCol;
  return FDocument->NormalizePos({line, col});
}

// --- painting ------------------------------------------------------------------------------------

void TkivCodingEditor::paintEvent(QPaintEvent *)
{
  UpdateMetrics();
  const TkivCodePalette pal = FTheme->Palette();
  QPainter p(this);
  p.fillRect(rect(), QColor::fromRgba(pal.Surface));

  // The states are built from the whole text, not just the visible part, because each drawn line
  // starts tokenizing from its own entry.
  std::vector<TkivCodeLineState> states;
  ScanLineStates(FDocument->Lines(), *FLanguage, states);

  const int count = FDocument->Count();
  // The loop includes this line, which is one more than the whole lines that fit, so a partly
  // visible line at the bottom is drawn too. The cap at count - 1 keeps the index into states
  // valid.
  const int last = std::min(count - 1, FTopLine + VisibleLines());
  const QFont regular = EditorFont(false), bold = EditorFont(true);
  p.setFont(regular);

  const qreal gutter = FShowGutter ? FTheme->GutterWidth() : 0;
  const qreal left = TextLeft();
  if (FShowGutter) {
    p.fillRect(QRectF(0, 0, gutter, height()), QColor::fromRgba(pal.Gutter));
    p.setPen(QPen(QColor::fromRgba(pal.Border), 1));
    p.drawLine(QPointF(gutter, 0), QPointF(gutter, height()));
  }
  auto colX = [&](int ACol) { return left + (ACol - FLeftCol) * FCharWidth; };

  TkivCodePos selFrom, selTo;
  const bool selecting = FDocument->HasSelection();
  if (selecting)
    FDocument->SelectionRange(selFrom, selTo);
  const TkivCodePos caret = FDocument->Caret();

  for (int l = FTopLine; l <= last; ++l) {
    const qreal y = (l - FTopLine) * FLineHeight;
    const QRectF band(QPointF(left - 2, y), QPointF(width(), y + FLineHeight));
    // The error colour takes precedence over that of the current line. Both bands, and the
    // selection after them, are painted before the text so that it stays readable on top.
    if (l == FErrorLine)
      p.fillRect(band, QColor::fromRgba(pal.ErrorLine));
    else if (l == caret.Line && hasFocus())
      p.fillRect(band, QColor::fromRgba(pal.CurrentLine));

    const QString line = FDocument->GetLine(l);
    if (selecting && l >= selFrom.Line && l <= selTo.Line) {
      const int from = l == selFrom.Line ? selFrom.Col : 0;
      const int to = l == selTo.Line ? selTo.Col : static_cast<int>(line.size()) + 1;
      p.fillRect(QRectF(QPointF(colX(from), y), QPointF(colX(to), y + FLineHeight)), QColor::fromRgba(pal.Selection));
    }

    if (FShowGutter) {
      if (FBreakpoints.contains(l)) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgba(pal.Str));
        p.setRenderHint(QPainter::Antialiasing, true);
        p.drawEllipse(QRectF(QPointF(4, y + 3), QPointF(14, y + 13)));
        // Smoothing and brush are put back because the painter keeps its settings for everything
        // drawn afterwards.
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setBrush(Qt::NoBrush);
      }
      p.setFont(regular);
      p.setPen(QColor::fromRgba(pal.GutterText));
      p.drawText(QRectF(QPointF(0, y), QPointF(gutter - 6, y + FLineHeight)), Qt::AlignRight | Qt::AlignVCenter,
                 QString::number(l + 1));
    }

    TkivCodeLineState state = states[static_cast<size_t>(l)];
    for (const TkivCodeToken &t : TokenizeLine(line, *FLanguage, state)) {
      // t.Start counts from 1, so a token at the start of the line has Start 1 and is drawn at
      // column 0.
      const QString text = line.mid(t.Start - 1, t.Length);
      if (text.trimmed().isEmpty())
        continue;
      const qreal x = colX(t.Start - 1);
      if (x > width())
        break;
      if (x + t.Length * FCharWidth < left)
        continue;
      p.setFont(t.Kind == TkivCodeTokenKind::ctkKeyword ? bold : regular);
      p.setPen(QColor::fromRgba(FTheme->TokenColor(t.Kind)));
      p.drawText(QRectF(QPointF(x, y), QPointF(x + (t.Length + 1) * FCharWidth, y + FLineHeight)),
                 Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
    }
  }
  p.setFont(regular);

  // No caret is shown in a read-only editor. The test on x hides it when its column is scrolled
  // out to the left, where it would otherwise appear in the gutter.
  if (hasFocus() && FCaretOn && !FReadOnly) {
    const qreal x = colX(caret.Col);
    const qreal y = (caret.Line - FTopLine) * FLineHeight;
    if (y >= 0 && y < height() && x >= left - 1) {
      p.setPen(QPen(QColor::fromRgba(pal.Caret), 1));
      p.drawLine(QPointF(x, y + 1), QPointF(x, y + FLineHeight - 1));
    }
  }
}

void TkivCodingEditor::resizeEvent(QResizeEvent *AEvent)
{
  QWidget::resizeEvent(AEvent);
  FMetricsOk = false;
  UpdateScrollBars();
}

// --- input ---------------------------------------------------------------------------------------

bool TkivCodingEditor::focusNextPrevChild(bool) { return false; }

void TkivCodingEditor::Copy()
{
  // Without a selection the clipboard keeps its content, which also holds for Ctrl+X.
  if (FDocument->HasSelection())
    if (QClipboard *clip = QGuiApplication::clipboard())
      clip->setText(FDocument->SelText());
}

void TkivCodingEditor::Paste()
{
  if (QClipboard *clip = QGuiApplication::clipboard()) {
    const QString text = clip->text();
    if (!text.isEmpty())
      FDocument->InsertText(text);
  }
}

// Works in three stages: editing and movement keys, then Ctrl shortcuts, then printable text. Each
// stage runs only if the previous one did not take the key; what remains goes to QWidget. Editing
// keys count as taken even in read-only mode, so they do not reach the parent widget.
void TkivCodingEditor::keyPressEvent(QKeyEvent *AEvent)
{
  const bool shift = AEvent->modifiers() & Qt::ShiftModifier;
  const bool ctrl = AEvent->modifiers() & Qt::ControlModifier;
  TkivCodeDocument &d = *FDocument;
  bool consumed = true;
  switch (AEvent->key()) {
  case Qt::Key_Backspace:
    if (!FReadOnly)
      d.Backspace();
    break;
  // Tab arrives here because focusNextPrevChild returns false; otherwise Qt would move the focus.
  // With a selection it indents the selected lines, without one it inserts blanks.
  case Qt::Key_Tab:
  case Qt::Key_Backtab: {
    const bool outdent = shift || AEvent->key() == Qt::Key_Backtab;
    if (!FReadOnly) {
      if (outdent || d.HasSelection())
        d.IndentSelection(!outdent);
      else
        d.InsertText(QString(d.TabWidth(), u' '));
    }
    break;
  }
  case Qt::Key_Return:
  case Qt::Key_Enter:
    if (!FReadOnly)
      d.NewLine();
    break;
  // A page is one line less than what is visible, so one line of the old view remains for
  // orientation: 11 of 12.
  case Qt::Key_PageUp: d.MoveUp(shift, VisibleLines() - 1); break;
  case Qt::Key_PageDown: d.MoveDown(shift, VisibleLines() - 1); break;
  case Qt::Key_Home: d.MoveHome(shift, ctrl); break;
  case Qt::Key_End: d.MoveEnd(shift, ctrl); break;
  case Qt::Key_Left: d.MoveLeft(shift, ctrl); break;
  case Qt::Key_Right: d.MoveRight(shift, ctrl); break;
  case Qt::Key_Up: d.MoveUp(shift, 1); break;
  case Qt::Key_Down: d.MoveDown(shift, 1); break;
  case Qt::Key_Delete:
    if (!FReadOnly) {
      if (ctrl)
        d.DeleteLine();
      else
        d.DeleteChar();
    }
    break;
  default:
    consumed = false;
  }
  if (!consumed && ctrl) {
    consumed = true;
    switch (AEvent->key()) {
    case Qt::Key_A: d.SelectAll(); break;
    case Qt::Key_C: Copy(); break;
    case Qt::Key_V:
      if (!FReadOnly)
        Paste();
      break;
    // In read-only mode cutting still copies but leaves the text as it is.
    case Qt::Key_X:
      Copy();
      if (!FReadOnly)
        d.DeleteSelection();
      break;
    case Qt::Key_Y: d.Redo(); break;
    case Qt::Key_Z: d.Undo(); break;
    default: consumed = false;
    }
  }
  if (!consumed) {
    const QString text = AEvent->text();
    // Control characters are held back: Ctrl combinations can deliver codes below 0x20, and 0x7F
    // is the delete character.
    if (!text.isEmpty() && text.at(0).unicode() >= 0x20 && text.at(0).unicode() != 0x7F) {
      if (!FReadOnly)
        for (QChar c : text)
          d.InsertChar(c);
      consumed = true;
    }
  }
  if (consumed)
    AEvent->accept();
  else
    QWidget::keyPressEvent(AEvent);
}

void TkivCodingEditor::mousePressEvent(QMouseEvent *AEvent)
{
  QWidget::mousePressEvent(AEvent);
  setFocus(Qt::MouseFocusReason);
  if (AEvent->button() != Qt::LeftButton)
    return;
  const QPointF pos = AEvent->position();
  // A click in the gutter neither moves the caret nor starts a selection, since it returns before
  // FMouseDown is set. The reported line counts from 0 and can lie beyond the last line.
  if (FShowGutter && pos.x() < FTheme->GutterWidth()) {
    if (OnGutterClick)
      OnGutterClick(this, static_cast<int>(std::trunc(pos.y() / LineHeight())) + FTopLine);
    return;
  }
  const TkivCodePos p = PointToPos(pos);
  FDocument->SetCaret(p.Line, p.Col, AEvent->modifiers() & Qt::ShiftModifier);
  FMouseDown = true;
}

void TkivCodingEditor::mouseMoveEvent(QMouseEvent *AEvent)
{
  if (!FMouseDown)
    return;
  const TkivCodePos p = PointToPos(AEvent->position());
  FDocument->SetCaret(p.Line, p.Col, true);
}

void TkivCodingEditor::mouseReleaseEvent(QMouseEvent *) { FMouseDown = false; }

// Qt sends an ordinary press before the double click, so the caret is already in the word. The
// base method is not called, as it would run mousePressEvent again.
void TkivCodingEditor::mouseDoubleClickEvent(QMouseEvent *AEvent)
{
  if (AEvent->button() == Qt::LeftButton)
    FDocument->SelectWord();
}

void TkivCodingEditor::wheelEvent(QWheelEvent *AEvent)
{
  const int delta = AEvent->angleDelta().y();
  // One usual wheel step of 120 moves 120 / 40 = 3 lines, upwards when positive. The limits match
  // the range of the vertical bar, so setValue accepts the value unchanged.
  FTopLine = std::clamp(FTopLine - delta / 40, 0, std::max(0, FDocument->Count() - 1));
  FVScroll->setValue(FTopLine);
  update();
  AEvent->accept();
}

void TkivCodingEditor::focusInEvent(QFocusEvent *AEvent)
{
  QWidget::focusInEvent(AEvent);
  FTimer->start();
  // The caret shows at once instead of after the first timer tick.
  FCaretOn = true;
  update();
}

void TkivCodingEditor::focusOutEvent(QFocusEvent *AEvent)
{
  QWidget::focusOutEvent(AEvent);
  // Without focus the timer would only cause needless repaints twice a second.
  FTimer->stop();
  FCaretOn = false;
  update();
}

} // namespace kivCodingEditor
