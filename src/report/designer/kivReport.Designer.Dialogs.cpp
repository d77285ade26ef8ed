/*
 * Builds the designer's modeless dialogs on one shared frame of header, content area, message line
 * and two buttons. A static Edit or Execute creates a form on the heap, hands it its data and
 * callback, fills the editors, shows it and returns at once; the result arrives later through the
 * callback. Accept runs Validate and closes only on success, and closeEvent then calls Finish,
 * which fires the callback. Parameters, conditional formats and table cells are edited on a
 * private copy and handed back as text, while the parameter prompt and the SQL and label wizards
 * write to the report or page inside Validate. Between model and editors, FUpdating or FLoading
 * marks changes made by code, so that they are not taken for user input.
 */
#include "report/designer/kivReport.Designer.Dialogs.h"

#include "dock/docking/kivDockManager.Theme.h"
#include "platform/rtl/DateUtils.h"
#include "platform/rtl/SysUtils.h"
#include "report/designer/kivReport.Designer.FormulaEditor.h"
#include "report/designer/kivReport.Designer.InspectorFrame.h"
#include "report/model/kivReport.Core.Expressions.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>

namespace kivReport {

namespace {

// Process-wide palette for the dialogs. Set tells a palette that was handed in from a
// default-constructed one, so the constructor knows when to fall back to the light palette.
struct TkrDialogPaletteState {
  kivDockManager::TkivDockPalette Palette;
  bool Set = false;
};

// The state is a function-local static: it is created on first use, so SetPalette does not depend
// on the initialisation order of other globals.
TkrDialogPaletteState &DialogPalette()
{
  static TkrDialogPaletteState state;
  return state;
}

// Paints a plain widget in one colour, given as 0xAARRGGBB. Without autoFillBackground a child
// QWidget would not paint its Window colour and the parent would show through.
void DialogFill(QWidget *AWidget, quint32 AColor)
{
  AWidget->setAutoFillBackground(true);
  QPalette pal = AWidget->palette();
  pal.setColor(QPalette::Window, QColor::fromRgba(AColor));
  AWidget->setPalette(pal);
}

void DialogTextColor(QWidget *AWidget, quint32 AColor)
{
  QPalette pal = AWidget->palette();
  pal.setColor(QPalette::WindowText, QColor::fromRgba(AColor));
  AWidget->setPalette(pal);
}

// Places a widget by fixed pixels and returns it with its own type, so creating, placing and
// assigning to a member fit in one expression. The order is left, top, width, height, unlike
// AddLabel.
template <class T> T *DialogPlace(T *AWidget, int ALeft, int ATop, int AWidth, int AHeight)
{
  AWidget->setGeometry(ALeft, ATop, AWidth, AHeight);
  return AWidget;
}

QPushButton *DialogButton(QWidget *AParent, const QString &AText, int ALeft, int ATop, int AWidth)
{
  return DialogPlace(new QPushButton(AText, AParent), ALeft, ATop, AWidth, 26);
}

// Numbers as the dialogs show them: up to two decimals with the user's separator.
QString DialogNumber(double AValue) { return KrLocaleNumber(AValue); }

// A number typed with "," or "." as decimal separator, after trimming.
bool DialogReadNumber(const QString &AText, double &AValue)
{
  QString s = AText.trimmed();
  // Both separators end up as a point: "1,5" and "1.5" both read as 1.5. There is no thousands
  // separator, so "1.234" means a little over one, and "1.234,5" turns into "1.234.5" with two
  // points.
  s.replace(QLatin1Char(','), QLatin1Char('.'));
  double v = 0;
  // AValue is written only on success, so callers keep their old value when the text is refused.
  // isfinite keeps infinity and NaN out of sizes and counts.
  if (s.isEmpty() || !TryStrToFloat(s, v, InvariantFormatSettings()) || !std::isfinite(v))
    return false;
  AValue = v;
  return true;
}

} // namespace

// ---------------------------------------------------------------------------------------
// Base

void TkrDialogForm::SetPalette(const kivDockManager::TkivDockPalette &APalette)
{
  // Only dialogs created afterwards get these colours: the constructor reads the palette once and
  // open dialogs are not repainted.
  DialogPalette().Palette = APalette;
  DialogPalette().Set = true;
}

// Builds the frame that the derived forms fill. They place their controls in FContent by absolute
// pixels; header, lines and button row take 44 + 2 + 1 + 52 = 99 pixels, so a form 500 high has
// 401 left for content.
TkrDialogForm::TkrDialogForm(const QString &ATitle, float AWidth, float AHeight) : QWidget(nullptr, Qt::Window)
{
  // The form owns itself: closing it schedules its deletion. Code that may run after the close
  // must hold it by QPointer, as the formula callbacks below do.
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(ATitle);
  // The size has to be set before the centring below, because rect().center() is half of the
  // current size and is subtracted from the middle of the screen.
  resize(int(AWidth), int(AHeight));
  if (QScreen *screen = QApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
  const kivDockManager::TkivDockPalette palette =
    DialogPalette().Set ? DialogPalette().Palette : kivDockManager::TkivDockPalette::Light();
  auto *outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  FRoot = new QWidget(this);
  FRoot->setObjectName(QStringLiteral("DialogRoot"));
  DialogFill(FRoot, palette.Content);
  DialogTextColor(FRoot, palette.Text);
  outer->addWidget(FRoot);
  auto *layout = new QVBoxLayout(FRoot);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  FHeader = new QWidget(FRoot);
  FHeader->setFixedHeight(44);
  DialogFill(FHeader, palette.Header);
  auto *headerLayout = new QHBoxLayout(FHeader);
  headerLayout->setContentsMargins(16, 0, 16, 0);
  FTitle = new QLabel(ATitle, FHeader);
  FTitle->setObjectName(QStringLiteral("DialogTitle"));
  QFont titleFont = FTitle->font();
  titleFont.setPixelSize(15);
  titleFont.setBold(true);
  FTitle->setFont(titleFont);
  DialogTextColor(FTitle, palette.Text);
  headerLayout->addWidget(FTitle);
  layout->addWidget(FHeader);
  FHeaderLine = new QWidget(FRoot);
  FHeaderLine->setFixedHeight(2);
  DialogFill(FHeaderLine, palette.Accent);
  layout->addWidget(FHeaderLine);

  FContent = new QWidget(FRoot);
  FContent->setObjectName(QStringLiteral("DialogContent"));
  // The stretch factor gives FContent all height the fixed rows do not use.
  layout->addWidget(FContent, 1);

  FButtonLine = new QWidget(FRoot);
  FButtonLine->setFixedHeight(1);
  DialogFill(FButtonLine, palette.Line);
  layout->addWidget(FButtonLine);
  FButtons = new QWidget(FRoot);
  FButtons->setFixedHeight(52);
  auto *buttons = new QHBoxLayout(FButtons);
  buttons->setContentsMargins(16, 0, 16, 0);
  buttons->setSpacing(8);
  FMessage = new QLabel(FButtons);
  FMessage->setObjectName(QStringLiteral("DialogMessage"));
  FMessage->setWordWrap(true);
  DialogTextColor(FMessage, 0xffc62828u);
  buttons->addWidget(FMessage, 1);
  FOk = new QPushButton(QStringLiteral("Übernehmen"), FButtons);
  FOk->setFixedWidth(100);
  FOk->setDefault(true);
  FCancel = new QPushButton(QStringLiteral("Abbrechen"), FButtons);
  FCancel->setFixedWidth(100);
  buttons->addWidget(FOk);
  buttons->addWidget(FCancel);
  layout->addWidget(FButtons);
  // Both buttons go through close(), so the window frame's close button and these two meet in
  // closeEvent.
  connect(FOk, &QPushButton::clicked, this, [this] { Accept(); });
  connect(FCancel, &QPushButton::clicked, this, [this] { Cancel(); });
}

// Cancels the open dialogs that work on the given report, for use before the report goes away. A
// null report returns early, as otherwise every dialog without a report would match.
void TkrDialogForm::CancelFor(TkrReport *AReport)
{
  if (!AReport)
    return;
  // The list is a snapshot, so closing windows inside the loop does not disturb the indexes.
  const QWidgetList windows = QApplication::topLevelWidgets();
  for (qsizetype i = windows.size() - 1; i >= 0; --i) {
    auto *dialog = qobject_cast<TkrDialogForm *>(windows.at(i));
    if (dialog && !dialog->FFinished && dialog->FReport == AReport) {
      // The pointer is cleared before Cancel, because Cancel runs Finish and the callback at once;
      // nothing reached through the form can then touch the report.
      dialog->FReport = nullptr;
      dialog->Cancel();
    }
  }
}

// A failed Validate leaves the dialog open, with whatever message it set. For the prompt and the
// two wizards a successful Validate has already changed the report, so it must be the last step
// before closing.
void TkrDialogForm::Accept()
{
  if (!Validate())
    return;
  FAccepted = true;
  close();
}

void TkrDialogForm::Cancel()
{
  FAccepted = false;
  close();
}

QString TkrDialogForm::MessageText() const { return FMessage->text(); }

void TkrDialogForm::SetMessageText(const QString &AText) { FMessage->setText(AText); }

// Takes width, top and left in that order, not left first. The label is 20 pixels high, enough for
// one line; callers with wrapping text enlarge it afterwards.
QLabel *TkrDialogForm::AddLabel(QWidget *AParent, const QString &AText, float AWidth, float ATop, float ALeft)
{
  auto *label = new QLabel(AText, AParent);
  label->setGeometry(int(ALeft), int(ATop), int(AWidth), 20);
  return label;
}

// The one place where Finish is called. Closing through the window frame arrives here without
// passing Accept, so no Validate has run in that case.
void TkrDialogForm::closeEvent(QCloseEvent *AEvent)
{
  AEvent->accept();
  if (FFinished)
    return;
  // Set before Finish runs, so a callback that closes the dialog again, or a second close event,
  // does not report the result twice. CancelFor also uses the flag to skip dialogs that are
  // already done.
  FFinished = true;
  Finish(FAccepted);
}

// ---------------------------------------------------------------------------------------
// Parameters

TkrParametersForm::TkrParametersForm() : TkrDialogForm(QStringLiteral("Berichtsparameter"), 720, 500)
{
  QWidget *c = FContent;
  FList = DialogPlace(new QListWidget(c), 16, 12, 230, 330);
  QPushButton *add = DialogButton(c, QStringLiteral("Neu"), 16, 350, 110);
  QPushButton *del = DialogButton(c, QStringLiteral("Löschen"), 136, 350, 110);
  const int x = 264, w = 420;
  AddLabel(c, QStringLiteral("Name (in Ausdrücken Param.Name):"), w, 12, x);
  FName = DialogPlace(new QLineEdit(c), x, 34, w, 26);
  AddLabel(c, QStringLiteral("Beschriftung in der Abfrage:"), w, 66, x);
  FCaption = DialogPlace(new QLineEdit(c), x, 88, w, 26);
  AddLabel(c, QStringLiteral("Typ:"), 200, 120, x);
  FType = DialogPlace(new QComboBox(c), x, 142, 200, 26);
  // The entry order must match the values of TkrParameterType: ShowSelected and ApplyChange
  // convert between index and enum by a plain cast.
  FType->addItems({QStringLiteral("Text"), QStringLiteral("Ganzzahl"), QStringLiteral("Zahl"), QStringLiteral("Datum"),
                   QStringLiteral("Ja/Nein")});
  FRequired = DialogPlace(new QCheckBox(QStringLiteral("Pflichtfeld"), c), x + 216, 142, 200, 26);
  AddLabel(c, QStringLiteral("Vorgabe:"), w, 174, x);
  FDefault = DialogPlace(new QLineEdit(c), x, 196, w, 26);
  AddLabel(c, QStringLiteral("Auswahlliste (ein Wert je Zeile; leer = freie Eingabe):"), w, 228, x);
  FOptions = DialogPlace(new QPlainTextEdit(c), x, 250, w, 126);
  // Clearing and refilling the list in RebuildList moves the current row several times; the guard
  // leaves a single ShowSelected at its end.
  connect(FList, &QListWidget::currentRowChanged, this, [this] {
    if (!FUpdating)
      ShowSelected();
  });
  connect(add, &QPushButton::clicked, this, [this] {
    AddParameter(QString());
    FName->setFocus();
  });
  connect(del, &QPushButton::clicked, this, [this] { DeleteSelected(); });
  // Every edit is stored at once in FParams, so there is no separate commit step when the
  // selection changes or the dialog is accepted.
  for (QLineEdit *e : {FName, FCaption, FDefault})
    connect(e, &QLineEdit::textChanged, this, [this] { ApplyChange(); });
  connect(FOptions, &QPlainTextEdit::textChanged, this, [this] { ApplyChange(); });
  connect(FType, qOverload<int>(&QComboBox::currentIndexChanged), this, [this] { ApplyChange(); });
  connect(FRequired, &QCheckBox::toggled, this, [this] { ApplyChange(); });
}

// The text is parsed before the form exists, so an error raised by the parser creates no window.
// The form then edits its own copy of the parameters.
TkrParametersForm *TkrParametersForm::Edit(const QString &AValue, TDoneFunc AOnDone)
{
  TkrReportParameters params;
  KrParametersFromJson(AValue, params);
  auto *form = new TkrParametersForm();
  form->FParams = std::move(params);
  form->FOnDone = std::move(AOnDone);
  form->RebuildList(0);
  form->show();
  return form;
}

// Refills the list from FParams and selects a row near the requested one. FParams must already
// have its new content.
void TkrParametersForm::RebuildList(int ASelect)
{
  FUpdating = true;
  FList->clear();
  for (const TkrReportParameter &p : FParams)
    FList->addItem(p.Name);
  // An empty list needs -1, since clamp requires a lower bound not above the upper one. After
  // deleting index 2 of three entries, 2 is clamped to 1, the new last row.
  FList->setCurrentRow(FParams.empty() ? -1 : std::clamp(ASelect, 0, int(FParams.size()) - 1));
  FUpdating = false;
  ShowSelected();
}

// setCurrentRow emits nothing when the row is already current, hence the direct ShowSelected.
// Running it twice does no harm, as it only copies the model into the editors.
void TkrParametersForm::SelectParameter(int AIndex)
{
  FList->setCurrentRow(AIndex);
  ShowSelected();
}

// Copies the selected parameter into the editors. Without a valid row it shows an empty parameter
// and disables the editors, so nothing can be typed that has no place to go.
void TkrParametersForm::ShowSelected()
{
  const int i = FList->currentRow();
  const bool valid = i >= 0 && i < int(FParams.size());
  const TkrReportParameter p = valid ? FParams[size_t(i)] : TkrReportParameter();
  // The old value is restored instead of plain false, so a caller that has already set the guard
  // keeps it. Without the guard the first setText would run ApplyChange and write half-filled
  // editors back over the parameter.
  const bool was = FUpdating;
  FUpdating = true;
  FName->setText(p.Name);
  FCaption->setText(p.Caption);
  FType->setCurrentIndex(valid ? int(p.ParamType) : 0);
  FDefault->setText(p.DefaultValue);
  FOptions->setPlainText(p.Options.join(QStringLiteral("\r\n")));
  FRequired->setChecked(p.Required);
  for (QWidget *w : std::initializer_list<QWidget *>{FName, FCaption, FType, FDefault, FOptions, FRequired})
    w->setEnabled(valid);
  FUpdating = was;
}

// Writes all editors into the selected parameter, whichever of them changed. It also clears the
// message, which may refer to the state before this change.
void TkrParametersForm::ApplyChange()
{
  if (FUpdating)
    return;
  SetMessageText(QString());
  const int i = FList->currentRow();
  if (i < 0 || i >= int(FParams.size()))
    return;
  TkrReportParameter &p = FParams[size_t(i)];
  // The stored name is trimmed but the edit keeps what was typed, so the cursor does not jump
  // while a name is being entered.
  p.Name = FName->text().trimmed();
  p.Caption = FCaption->text();
  if (FType->currentIndex() >= 0)
    p.ParamType = TkrParameterType(FType->currentIndex());
  p.DefaultValue = FDefault->text();
  p.Options.clear();
  // Trimming removes blanks and a possible carriage return, and blank lines are dropped. "A", "",
  // " B " on three lines gives the options A and B; no lines at all means free input.
  for (const QString &line : FOptions->toPlainText().split(QLatin1Char('\n')))
    if (!line.trimmed().isEmpty())
      p.Options << line.trimmed();
  p.Required = FRequired->isChecked();
  FUpdating = true;
  FList->item(i)->setText(p.Name);
  FUpdating = false;
}

// An empty name asks for a generated one: with two parameters present the new one becomes
// "Parameter3". The name also serves as the first caption.
void TkrParametersForm::AddParameter(const QString &AName)
{
  TkrReportParameter p;
  p.Name = AName.isEmpty() ? QStringLiteral("Parameter%1").arg(FParams.size() + 1) : AName;
  p.Caption = p.Name;
  FParams.push_back(p);
  // The list must contain the new row before SelectParameter can make it current.
  RebuildList(FList->currentRow());
  SelectParameter(int(FParams.size()) - 1);
}

// Rebuilding with the same index selects the entry that moved up into the gap, or the new last one
// when the end was deleted.
void TkrParametersForm::DeleteSelected()
{
  const int i = FList->currentRow();
  if (i < 0 || i >= int(FParams.size()))
    return;
  FParams.erase(FParams.begin() + i);
  RebuildList(i);
}

// Sends the parameters through the same writer and reader that saving and loading use, so whatever
// the reader refuses is reported here and not when the text is read next time.
bool TkrParametersForm::Validate()
{
  try {
    TkrReportParameters check;
    KrParametersFromJson(KrParametersToJson(FParams), check);
    // Only defaults that are present are checked against type and options. An empty one is
    // accepted even for a required parameter, as the value can still come from the prompt.
    for (const TkrReportParameter &p : check)
      if (!p.DefaultValue.isEmpty())
        KrCheckParameterValue(p, p.DefaultValue);
  } catch (const EkrError &E) {
    SetMessageText(E.Message());
    return false;
  }
  return true;
}

// The callback is moved out first, so it can run only once and its captures are released on
// return. It receives the edited text after a cancel too and must look at AAccepted before using
// it.
void TkrParametersForm::Finish(bool AAccepted)
{
  TDoneFunc done = std::move(FOnDone);
  FOnDone = nullptr;
  if (done)
    done(AAccepted, KrParametersToJson(FParams));
}

// ---------------------------------------------------------------------------------------
// Parameter prompt

TkrParameterPromptForm::TkrParameterPromptForm(const QString &ATitle, float AHeight) : TkrDialogForm(ATitle, 520, AHeight) {}

// Builds one row per report parameter, 40 pixels each. The height follows from the count: three
// parameters give 136 + 120 = 256, of which 157 are content, and the last editor ends at pixel
// 110. A null report yields no rows, so the loop never dereferences it.
TkrParameterPromptForm *TkrParameterPromptForm::Execute(TkrReport *AReport, TDoneFunc AOnDone)
{
  const TkrReportParameters params = AReport ? AReport->Parameters() : TkrReportParameters();
  auto *form = new TkrParameterPromptForm(QStringLiteral("Parameter für ") + (AReport ? AReport->Title() : QString()),
                                          float(136 + 40 * params.size()));
  form->FReport = AReport;
  form->FOnDone = std::move(AOnDone);
  int n = 0;
  for (const TkrReportParameter &p : params) {
    const int top = 4 + 40 * n++;
    QString caption = p.Caption.isEmpty() ? p.Name : p.Caption;
    if (p.Required)
      caption += QStringLiteral(" *");
    form->AddLabel(form->FContent, caption + QLatin1Char(':'), 200, float(top + 3), 8);
    const QString value = AReport->ParameterText(p.Name);
    QWidget *editor = nullptr;
    // The type is tested before the options, so a boolean is shown as a check box even when it has
    // an option list. Text other than "true", in any case, starts unticked.
    if (p.ParamType == TkrParameterType::ptBoolean) {
      auto *check = new QCheckBox(form->FContent);
      check->setChecked(value.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0);
      editor = check;
    } else if (!p.Options.isEmpty()) {
      auto *combo = new QComboBox(form->FContent);
      combo->addItems(p.Options);
      // Stays at -1 when the current value is not among the options. The box then shows nothing
      // selected, and Validate passes an empty text instead of silently taking the first option.
      int sel = -1;
      for (int i = 0; i < p.Options.size() && sel < 0; ++i)
        if (p.Options.at(i).compare(value, Qt::CaseInsensitive) == 0)
          sel = i;
      combo->setCurrentIndex(sel);
      editor = combo;
    } else {
      auto *edit = new QLineEdit(form->FContent);
      QString shown = value;
      if (p.ParamType == TkrParameterType::ptDate && !value.isEmpty()) {
        TDateTime d = 0;
        int y = 0, m = 0, dd = 0;
        // The stored value is ISO text and is shown as day.month.year. Text that neither this call
        // nor the fallback below can read is shown unchanged.
        bool ok = TryISO8601ToDate(value, d, false);
        // Fallback for longer texts that merely begin with a date: year, month and day are cut out
        // at fixed positions and the characters between them are ignored. "2024-03-05 later" gives
        // 2024, 3 and 5, shown as 05.03.2024.
        if (!ok && value.size() >= 10) {
          bool oy = false, om = false, od = false;
          y = value.mid(0, 4).toInt(&oy);
          m = value.mid(5, 2).toInt(&om);
          dd = value.mid(8, 2).toInt(&od);
          ok = oy && om && od && TryEncodeDate(y, m, dd, d);
        }
        if (ok)
          shown = FormatDateTime(QStringLiteral("dd.mm.yyyy"), d);
        edit->setPlaceholderText(QStringLiteral("TT.MM.JJJJ"));
      } else if (p.ParamType == TkrParameterType::ptDate) {
        edit->setPlaceholderText(QStringLiteral("TT.MM.JJJJ"));
      } else if (p.ParamType == TkrParameterType::ptNumber) {
        // Only the first point is replaced, which is the decimal point in a stored number: "12.5"
        // is shown as "12,5".
        const int dot = shown.indexOf(QLatin1Char('.'));
        if (dot >= 0)
          shown[dot] = QLatin1Char(',');
      }
      edit->setText(shown);
      editor = edit;
    }
    editor->setGeometry(210, top, 270, 26);
    // The parameter name travels with the editor; Validate and EditorOf use it to link the two,
    // independent of position.
    editor->setProperty("krTag", p.Name);
    form->FEditors.push_back(editor);
  }
  form->show();
  return form;
}

// Finds the editor by parameter name, ignoring case; null when the report had no such parameter at
// the time the form was built.
QWidget *TkrParameterPromptForm::EditorOf(const QString &AName) const
{
  for (QWidget *e : FEditors)
    if (e->property("krTag").toString().compare(AName, Qt::CaseInsensitive) == 0)
      return e;
  return nullptr;
}

// Writes the input straight into the report and lets the report judge it. The first value it
// refuses ends the loop with its message, and the next attempt writes all editors again from the
// first.
bool TkrParameterPromptForm::Validate()
{
  if (!FReport)
    return false;
  try {
    for (QWidget *e : FEditors) {
      QString text;
      // Booleans go through KrBoolToText so that the report receives its own spelling; line edits
      // pass the text exactly as typed, including decimal commas and German dates.
      if (auto *check = qobject_cast<QCheckBox *>(e))
        text = KrBoolToText(check->isChecked());
      else if (auto *combo = qobject_cast<QComboBox *>(e))
        text = combo->currentIndex() >= 0 ? combo->currentText() : QString();
      else if (auto *edit = qobject_cast<QLineEdit *>(e))
        text = edit->text();
      FReport->SetParameterValue(e->property("krTag").toString(), text);
    }
  } catch (const EkrError &E) {
    SetMessageText(E.Message());
    return false;
  }
  return true;
}

// Passes only the flag, because the values are already in the report when the dialog was accepted.
void TkrParameterPromptForm::Finish(bool AAccepted)
{
  TDoneFunc done = std::move(FOnDone);
  FOnDone = nullptr;
  if (done)
    done(AAccepted);
}

// ---------------------------------------------------------------------------------------
// Conditional formats

TkrHighlightsForm::TkrHighlightsForm(const QString &ATitle) : TkrDialogForm(ATitle, 720, 470)
{
  QWidget *c = FContent;
  AddLabel(c, QStringLiteral("Regeln (spätere überschreiben frühere):"), 270, 8, 16);
  FList = DialogPlace(new QListWidget(c), 16, 30, 270, 300);
  QPushButton *add = DialogButton(c, QStringLiteral("Neu"), 16, 338, 70);
  QPushButton *del = DialogButton(c, QStringLiteral("Löschen"), 90, 338, 80);
  QPushButton *up = DialogButton(c, QStringLiteral("▲"), 174, 338, 54);
  QPushButton *down = DialogButton(c, QStringLiteral("▼"), 232, 338, 54);
  const int x = 304;
  AddLabel(c, QStringLiteral("Bedingung (Ausdruck, z. B. Kunden.Umsatz < 0):"), 400, 8, x);
  FCondition = DialogPlace(new QLineEdit(c), x, 30, 360, 26);
  QPushButton *formula = DialogButton(c, QStringLiteral("…"), x + 366, 30, 30);
  formula->setToolTip(QStringLiteral("Formel-Assistent"));
  FUseColor = DialogPlace(new QCheckBox(QStringLiteral("Schriftfarbe"), c), x, 70, 140, 26);
  FColor = DialogPlace(new TkrColorBox(c), x + 150, 70, 160, 26);
  FUseFill = DialogPlace(new QCheckBox(QStringLiteral("Hintergrund"), c), x, 104, 140, 26);
  FFill = DialogPlace(new TkrColorBox(c), x + 150, 104, 160, 26);
  FUseFont = DialogPlace(new QCheckBox(QStringLiteral("Schrift setzen:"), c), x, 138, 130, 26);
  FBold = DialogPlace(new QCheckBox(QStringLiteral("Fett"), c), x + 136, 138, 70, 26);
  FItalic = DialogPlace(new QCheckBox(QStringLiteral("Kursiv"), c), x + 206, 138, 80, 26);
  FUnderline = DialogPlace(new QCheckBox(QStringLiteral("Unterstrichen"), c), x + 286, 138, 120, 26);
  FHide = DialogPlace(new QCheckBox(QStringLiteral("Feld ausblenden"), c), x, 172, 200, 26);
  connect(FList, &QListWidget::currentRowChanged, this, [this] {
    if (!FUpdating)
      ShowSelected();
  });
  connect(add, &QPushButton::clicked, this, [this] {
    AddRule(QString());
    FCondition->setFocus();
  });
  connect(del, &QPushButton::clicked, this, [this] { DeleteSelected(); });
  connect(up, &QPushButton::clicked, this, [this] { MoveSelected(-1); });
  connect(down, &QPushButton::clicked, this, [this] { MoveSelected(1); });
  connect(formula, &QPushButton::clicked, this, [this] { EditCondition(); });
  connect(FCondition, &QLineEdit::textChanged, this, [this] { ApplyChange(FCondition); });
  // The clicked box is passed on as sender, since ApplyChange treats the three font styles
  // differently from the other boxes.
  for (QCheckBox *b : {FUseColor, FUseFill, FUseFont, FBold, FItalic, FUnderline, FHide})
    connect(b, &QCheckBox::toggled, this, [this, b] { ApplyChange(b); });
  FColor->OnChange = [this] { ApplyChange(FColor); };
  FFill->OnChange = [this] { ApplyChange(FFill); };
}

// Parses the rules before creating the form, so a parser error leaves no window behind. FReport is
// kept for the formula editor and lets CancelFor find the dialog.
TkrHighlightsForm *TkrHighlightsForm::Edit(TkrReport *AReport, const QString &ATitle, const QString &AValue,
                                           TDoneFunc AOnDone)
{
  std::vector<TkrHighlight> rules;
  KrHighlightsFromJson(AValue, rules);
  QString title = QStringLiteral("Bedingte Formatierung");
  if (!ATitle.isEmpty())
    title += QStringLiteral(" – ") + ATitle;
  auto *form = new TkrHighlightsForm(title);
  form->FReport = AReport;
  form->FRules = std::move(rules);
  form->FOnDone = std::move(AOnDone);
  form->RebuildList(0);
  form->show();
  return form;
}

// Returns -1 for no selection, and also for a list row without a rule behind it, so callers need a
// single test before indexing FRules.
int TkrHighlightsForm::SelectedRule() const
{
  const int i = FList->currentRow();
  return i >= 0 && i < int(FRules.size()) ? i : -1;
}

// The row order is the order of the rules, and with it their precedence. A rule without a
// condition gets a placeholder text, otherwise its row would look empty.
void TkrHighlightsForm::RebuildList(int ASelect)
{
  FUpdating = true;
  FList->clear();
  for (const TkrHighlight &h : FRules)
    FList->addItem(h.Condition.trimmed().isEmpty() ? QStringLiteral("(ohne Bedingung)") : h.Condition);
  FList->setCurrentRow(FRules.empty() ? -1 : std::clamp(ASelect, 0, int(FRules.size()) - 1));
  FUpdating = false;
  ShowSelected();
}

void TkrHighlightsForm::SelectRule(int AIndex)
{
  FList->setCurrentRow(AIndex);
  ShowSelected();
}

void TkrHighlightsForm::ShowSelected()
{
  const int i = SelectedRule();
  // Without a selection the editors show the values of a fresh rule and are disabled below, so
  // nothing of a deleted rule stays visible.
  const TkrHighlight h = i >= 0 ? FRules[size_t(i)] : KrNewHighlight(QString());
  const bool was = FUpdating;
  FUpdating = true;
  FCondition->setText(h.Condition);
  FUseColor->setChecked(h.SetColor);
  FColor->SetColor(h.Color);
  FUseFill->setChecked(h.SetFill);
  FFill->SetColor(h.FillColor);
  FUseFont->setChecked(h.SetFont);
  FBold->setChecked(h.Bold);
  FItalic->setChecked(h.Italic);
  FUnderline->setChecked(h.Underline);
  FHide->setChecked(h.Hide);
  for (QWidget *w : std::initializer_list<QWidget *>{FCondition, FUseColor, FColor, FUseFill, FFill, FUseFont, FBold,
                                                      FItalic, FUnderline, FHide})
    w->setEnabled(i >= 0);
  FUpdating = was;
}

// Stores all editors in the selected rule and refreshes its list row. ASender matters only for the
// font styles.
void TkrHighlightsForm::ApplyChange(QObject *ASender)
{
  if (FUpdating)
    return;
  SetMessageText(QString());
  const int i = SelectedRule();
  if (i < 0)
    return;
  TkrHighlight &h = FRules[size_t(i)];
  h.Condition = FCondition->text().trimmed();
  h.SetColor = FUseColor->isChecked();
  h.Color = FColor->Color();
  h.SetFill = FUseFill->isChecked();
  h.FillColor = FFill->Color();
  // Touching bold, italic or underline means the rule should set the font, so that box is ticked
  // as well, even when a style was just switched off. The guard stops this from entering
  // ApplyChange again; the user can still untick the box afterwards.
  if (ASender == FBold || ASender == FItalic || ASender == FUnderline) {
    FUpdating = true;
    FUseFont->setChecked(true);
    FUpdating = false;
  }
  h.SetFont = FUseFont->isChecked();
  h.Bold = FBold->isChecked();
  h.Italic = FItalic->isChecked();
  h.Underline = FUnderline->isChecked();
  h.Hide = FHide->isChecked();
  FUpdating = true;
  FList->item(i)->setText(h.Condition.trimmed().isEmpty() ? QStringLiteral("(ohne Bedingung)") : h.Condition);
  FUpdating = false;
}

void TkrHighlightsForm::AddRule(const QString &ACondition)
{
  FRules.push_back(KrNewHighlight(ACondition));
  RebuildList(int(FRules.size()) - 1);
}

void TkrHighlightsForm::DeleteSelected()
{
  const int i = SelectedRule();
  if (i < 0)
    return;
  FRules.erase(FRules.begin() + i);
  RebuildList(i);
}

// Moves the rule by swapping it with its neighbour and keeps it selected. At either end nothing
// happens.
void TkrHighlightsForm::MoveSelected(int ADelta)
{
  const int i = SelectedRule();
  const int j = i + ADelta;
  // The test on i is needed besides the one on j: with no selection and ADelta = 1, i is -1 but j
  // is 0, which looks like a valid row.
  if (i < 0 || j < 0 || j >= int(FRules.size()))
    return;
  std::swap(FRules[size_t(i)], FRules[size_t(j)]);
  RebuildList(j);
}

// Opens the formula editor on the condition and returns it without waiting. Returns null when no
// rule is selected.
QWidget *TkrHighlightsForm::EditCondition()
{
  const int index = SelectedRule();
  if (index < 0)
    return nullptr;
  // The editor is a window of its own and can outlive this form, so the callback checks a QPointer
  // instead of capturing this.
  QPointer<TkrHighlightsForm> self(this);
  return TkrFormulaForm::Edit(FReport, QStringLiteral("Bedingung"), FCondition->text(),
                              [self, index](bool AAccepted, const QString &AExpression) {
                                // The result is dropped after a cancel, when this form is gone, or
                                // when another row is selected by then, since FCondition would now
                                // belong to that row.
                                if (!AAccepted || !self || self->SelectedRule() != index)
                                  return;
                                self->FCondition->setText(AExpression);
                                // setText emits textChanged only when the text differs. This call
                                // stores the condition in both cases; repeating it gives the same
                                // result.
                                self->ApplyChange(self->FCondition);
                              });
}

// Stops at the first rule without a condition and selects it, so the message and the editors refer
// to the same rule. Indexes count from 0 and the message from 1: index 0 is reported as rule 1.
bool TkrHighlightsForm::Validate()
{
  for (size_t i = 0; i < FRules.size(); ++i)
    if (FRules[i].Condition.trimmed().isEmpty()) {
      SelectRule(int(i));
      SetMessageText(QStringLiteral("Regel %1: bitte eine Bedingung angeben.").arg(i + 1));
      return false;
    }
  return true;
}

// The rules are serialised after a cancel as well, with the edits made so far; AAccepted decides
// whether they count.
void TkrHighlightsForm::Finish(bool AAccepted)
{
  TDoneFunc done = std::move(FOnDone);
  FOnDone = nullptr;
  if (done)
    done(AAccepted, KrHighlightsToJson(FRules));
}

// ---------------------------------------------------------------------------------------
// Table cells

namespace {
constexpr TkrColor kCellsNoFill = 0x00FFFFFFu;
// Shown in the colour box while a cell has no fill, so ticking the background box at once yields a
// visible colour and not a transparent one.
constexpr TkrColor kCellsDefaultFill = 0xFFE8ECF1u;
// The alpha byte is the highest one, so a value above 0x00FFFFFF has some opacity. 0x00123456
// counts as no fill, 0x01123456 as a fill.
bool CellsHasFill(TkrColor AColor) { return AColor > 0x00FFFFFFu; }
} // namespace

TkrTableCellsForm::TkrTableCellsForm(const QString &ATitle) : TkrDialogForm(ATitle, 900, 560)
{
  QWidget *c = FContent;
  QPushButton *addRow = DialogButton(c, QStringLiteral("+ Zeile"), 16, 8, 90);
  QPushButton *delRow = DialogButton(c, QStringLiteral("– Zeile"), 110, 8, 90);
  QPushButton *addCol = DialogButton(c, QStringLiteral("+ Spalte"), 204, 8, 90);
  QPushButton *delCol = DialogButton(c, QStringLiteral("– Spalte"), 298, 8, 90);
  QPushButton *formula = DialogButton(c, QStringLiteral("Formel …"), 392, 8, 100);
  formula->setToolTip(QStringLiteral("Ausdruck in die gewählte Zelle einfügen"));
  FGridBox = DialogPlace(new QScrollArea(c), 16, 42, 620, 410);
  FGrid = new QWidget(FGridBox);
  FGridBox->setWidget(FGrid);
  const int x = 644, w = 240;
  FInfo = AddLabel(c, QString(), w, 42, x);
  QFont bold = FInfo->font();
  bold.setBold(true);
  FInfo->setFont(bold);
  AddLabel(c, QStringLiteral("Spaltenbreite (mm):"), w, 68, x);
  FWidth = DialogPlace(new QLineEdit(c), x, 88, 110, 26);
  AddLabel(c, QStringLiteral("Zeilenhöhe (mm):"), w, 118, x);
  FHeight = DialogPlace(new QLineEdit(c), x, 138, 110, 26);
  AddLabel(c, QStringLiteral("Ausrichtung:"), w, 168, x);
  FAlign = DialogPlace(new QComboBox(c), x, 188, 150, 26);
  FAlign->addItems({QStringLiteral("Links"), QStringLiteral("Zentriert"), QStringLiteral("Rechts")});
  FBold = DialogPlace(new QCheckBox(QStringLiteral("Fett"), c), x, 220, w, 26);
  FUseFill = DialogPlace(new QCheckBox(QStringLiteral("Hintergrund"), c), x, 250, 110, 26);
  FFill = DialogPlace(new TkrColorBox(c), x + 114, 250, 126, 26);
  AddLabel(c, QStringLiteral("Spalten verbinden:"), w, 282, x);
  FSpan = DialogPlace(new QLineEdit(c), x, 302, 60, 26);
  QLabel *note = AddLabel(c,
                          QStringLiteral("Texte dürfen [Ausdrücke] enthalten, z. B. [Kunden.Name] oder [SUM(Kunden.Umsatz)] in "
                                         "einer Fußzeile. Die Zeile je Datensatz steht im Objektinspektor."),
                          w, 336, x);
  note->setWordWrap(true);
  note->setFixedHeight(90);
  connect(addRow, &QPushButton::clicked, this, [this] { InsertRow(); });
  connect(delRow, &QPushButton::clicked, this, [this] { DeleteRow(); });
  connect(addCol, &QPushButton::clicked, this, [this] { InsertColumn(); });
  connect(delCol, &QPushButton::clicked, this, [this] { DeleteColumn(); });
  connect(formula, &QPushButton::clicked, this, [this] { EditFormula(); });
  connect(FAlign, qOverload<int>(&QComboBox::currentIndexChanged), this, [this] { CommitFormat(); });
  connect(FBold, &QCheckBox::toggled, this, [this] { CommitFormat(); });
  connect(FUseFill, &QCheckBox::toggled, this, [this] { CommitFormat(); });
  FFill->OnChange = [this] { CommitFormat(); };
  // Width, height and span are committed when the edit loses the focus, not on each key: typing 15
  // would otherwise pass through a width of 1.
  for (QLineEdit *e : {FWidth, FHeight, FSpan})
    e->installEventFilter(this);
}

TkrTableCellsForm::~TkrTableCellsForm() = default;

// Works on a table object of its own filled from the text, so the table in the report stays as it
// is until the callback uses the result. FTable must be set before BuildGrid and SelectCell, which
// read it.
TkrTableCellsForm *TkrTableCellsForm::Edit(TkrReport *AReport, const QString &ATitle, const QString &AValue,
                                           TDoneFunc AOnDone)
{
  auto table = std::make_unique<TkrTableObject>();
  table->CellsFromText(AValue);
  QString title = QStringLiteral("Tabelle – Zellen");
  if (!ATitle.isEmpty())
    title += QStringLiteral(" (") + ATitle + QLatin1Char(')');
  auto *form = new TkrTableCellsForm(title);
  form->FReport = AReport;
  form->FTable = std::move(table);
  form->FOnDone = std::move(AOnDone);
  form->BuildGrid();
  form->SelectCell(0, 0);
  form->show();
  return form;
}

// Replaces the whole grid by one line edit per cell and is needed after each change in the number
// of rows or columns. The selection is left alone, so callers follow with SelectCell to bring FRow
// and FCol back into range.
void TkrTableCellsForm::BuildGrid()
{
  // Hiding the focused cell moves the focus to another cell; that must not change the selection.
  const bool was = FUpdating;
  FUpdating = true;
  FEdits.clear();
  const QList<QWidget *> old = FGrid->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
  for (QWidget *w : old) {
    // Deletion is deferred, because an event of the old widget may still be running; hiding takes
    // it off the screen until then.
    w->hide();
    w->deleteLater();
  }
  const int rows = FTable->RowCount(), cols = FTable->ColCount();
  for (int c = 0; c < cols; ++c) {
    auto *head = new QLabel(QStringLiteral("Spalte %1").arg(c + 1), FGrid);
    head->setGeometry(36 + 120 * c, 2, 118, 18);
    head->show();
  }
  FEdits.assign(size_t(rows), std::vector<QLineEdit *>(size_t(cols), nullptr));
  for (int r = 0; r < rows; ++r) {
    auto *label = new QLabel(QString::number(r + 1), FGrid);
    label->setGeometry(4, 26 + 28 * r, 28, 18);
    label->show();
    for (int c = 0; c < cols; ++c) {
      auto *edit = new QLineEdit(FTable->GetCell(r, c).Text, FGrid);
      edit->setGeometry(36 + 120 * c, 22 + 28 * r, 118, 26);
      // Row and column are packed into one number: row 3, column 7 is 3007. This can be taken
      // apart again as long as there are fewer than 1000 columns.
      edit->setProperty("krTag", c + r * 1000);
      edit->installEventFilter(this);
      // textEdited fires for typing only, not for setText, so code that changes the text must also
      // write the cell, as EditFormula does.
      connect(edit, &QLineEdit::textEdited, this, [this, edit](const QString &AText) {
        const int tag = edit->property("krTag").toInt();
        const int row = tag / 1000, col = tag % 1000;
        // An edit waiting for deletion may still carry a position from a larger table, hence the
        // check. The cell is read, changed and written whole to keep its format.
        if (row < FTable->RowCount() && col < FTable->ColCount()) {
          TkrTableCell cell = FTable->GetCell(row, col);
          cell.Text = AText;
          FTable->SetCell(row, col, cell);
        }
      });
      // Widgets added to a parent that is already visible stay hidden until shown explicitly.
      edit->show();
      FEdits[size_t(r)][size_t(c)] = edit;
    }
  }
  // The scroll area does not resize its widget, so the size must be set for scroll bars to appear.
  // Three columns and four rows give 404 by 142 pixels.
  FGrid->resize(36 + 120 * cols + 8, 22 + 28 * rows + 8);
  FUpdating = was;
}

// Checks against the edits that exist now and returns null for others, which a late formula
// callback relies on when rows or columns have been removed meanwhile.
QLineEdit *TkrTableCellsForm::CellEdit(int ARow, int ACol) const
{
  if (ARow < 0 || ARow >= int(FEdits.size()) || ACol < 0 || ACol >= int(FEdits[size_t(ARow)].size()))
    return nullptr;
  return FEdits[size_t(ARow)][size_t(ACol)];
}

// Accepts indexes outside the table and takes the nearest cell. This needs at least one row and
// one column, which the delete methods preserve.
void TkrTableCellsForm::SelectCell(int ARow, int ACol)
{
  FRow = std::clamp(ARow, 0, FTable->RowCount() - 1);
  FCol = std::clamp(ACol, 0, FTable->ColCount() - 1);
  ShowCell();
}

void TkrTableCellsForm::ShowCell()
{
  const TkrTableCell cell = FTable->GetCell(FRow, FCol);
  const bool was = FUpdating;
  FUpdating = true;
  FInfo->setText(QStringLiteral("Zelle Zeile %1, Spalte %2").arg(FRow + 1).arg(FCol + 1));
  FWidth->setText(DialogNumber(KrLengthToMm(FTable->ColWidths[size_t(FCol)])));
  FHeight->setText(DialogNumber(KrLengthToMm(FTable->RowHeights[size_t(FRow)])));
  // Keeps the index within the three entries of the box: an alignment value of 3 would be shown as
  // entry 0.
  FAlign->setCurrentIndex(int(cell.Align) % 3);
  FBold->setChecked(cell.Bold);
  FUseFill->setChecked(CellsHasFill(cell.FillColor));
  FFill->SetColor(CellsHasFill(cell.FillColor) ? cell.FillColor : kCellsDefaultFill);
  FSpan->setText(QString::number(cell.ColSpan <= 0 ? 1 : cell.ColSpan));
  FUpdating = was;
}

// Writes the format of the selected cell. It starts from the stored cell, so the text, which is
// edited in the grid, is retained.
void TkrTableCellsForm::CommitFormat()
{
  if (FUpdating)
    return;
  TkrTableCell cell = FTable->GetCell(FRow, FCol);
  if (FAlign->currentIndex() >= 0)
    cell.Align = TkrHAlign(FAlign->currentIndex());
  cell.Bold = FBold->isChecked();
  cell.FillColor = FUseFill->isChecked() ? FFill->Color() : kCellsNoFill;
  bool ok = false;
  const int span = FSpan->text().trimmed().toInt(&ok);
  // A span must end within the table: in the fourth of five columns (FCol = 3) at most 2 is
  // stored. Text that is not a whole number leaves the old span.
  if (ok)
    cell.ColSpan = std::clamp(span, 1, FTable->ColCount() - FCol);
  FTable->SetCell(FRow, FCol, cell);
  SetMessageText(QString());
}

// Width belongs to the whole column and height to the whole row. Each is taken only when readable
// and in range, 1 to 500 and 1 to 200 mm, so a bad width does not block a good height.
void TkrTableCellsForm::CommitSize()
{
  if (FUpdating)
    return;
  double v = 0;
  if (DialogReadNumber(FWidth->text(), v) && v >= 1 && v <= 500)
    FTable->ColWidths[size_t(FCol)] = KrMmToLength(v);
  if (DialogReadNumber(FHeight->text(), v) && v >= 1 && v <= 200)
    FTable->RowHeights[size_t(FRow)] = KrMmToLength(v);
  // Shows the stored sizes again, so refused input is replaced by the value still in force.
  ShowCell();
}

// Makes focus the selection: entering a grid cell selects it, leaving one of the format edits
// commits it. Qt delivers FocusOut before the FocusIn of the next widget, so a typed width still
// goes to the old column before SelectCell moves on.
bool TkrTableCellsForm::eventFilter(QObject *AWatched, QEvent *AEvent)
{
  if (AEvent->type() == QEvent::FocusIn && !FUpdating) {
    const QVariant tag = AWatched->property("krTag");
    // Only the grid edits carry the tag; the width, height and span edits use the same filter and
    // are passed over here.
    if (tag.isValid()) {
      const int t = tag.toInt();
      if (t / 1000 < FTable->RowCount() && t % 1000 < FTable->ColCount())
        SelectCell(t / 1000, t % 1000);
    }
  } else if (AEvent->type() == QEvent::FocusOut) {
    if (AWatched == FWidth || AWatched == FHeight)
      CommitSize();
    else if (AWatched == FSpan)
      CommitFormat();
  }
  return TkrDialogForm::eventFilter(AWatched, AEvent);
}

// Inserts an empty row below the selected one and selects it. Beyond 200 rows the call does
// nothing.
void TkrTableCellsForm::InsertRow()
{
  const int n = FTable->RowCount();
  if (n >= 200)
    return;
  FTable->SetRowCount(n + 1);
  // Copies from the bottom up so that no row is overwritten before it has been moved. With three
  // rows and FRow = 0, row 2 goes to 3, then row 1 to 2, and row 1 is cleared below.
  for (int r = n; r > FRow + 1; --r)
    for (int c = 0; c < FTable->ColCount(); ++c)
      FTable->SetCell(r, c, FTable->GetCell(r - 1, c));
  for (int c = 0; c < FTable->ColCount(); ++c)
    FTable->SetCell(FRow + 1, c, KrNewTableCell(QString()));
  BuildGrid();
  SelectCell(FRow + 1, FCol);
}

// The same for columns, placed to the right of the selected one and limited to 50.
void TkrTableCellsForm::InsertColumn()
{
  const int n = FTable->ColCount();
  if (n >= 50)
    return;
  FTable->SetColCount(n + 1);
  for (int r = 0; r < FTable->RowCount(); ++r) {
    // Runs from right to left for the same reason. With four columns and FCol = 1, column 3 goes
    // to 4 and 2 to 3, which frees column 2.
    for (int c = n; c > FCol + 1; --c)
      FTable->SetCell(r, c, FTable->GetCell(r, c - 1));
    FTable->SetCell(r, FCol + 1, KrNewTableCell(QString()));
  }
  BuildGrid();
  SelectCell(FRow, FCol + 1);
}

// Moves the rows below up by one and then drops the surplus last row. The final row of a table is
// kept, since SelectCell needs one.
void TkrTableCellsForm::DeleteRow()
{
  const int n = FTable->RowCount();
  if (n <= 1)
    return;
  for (int r = FRow; r < n - 1; ++r)
    for (int c = 0; c < FTable->ColCount(); ++c)
      FTable->SetCell(r, c, FTable->GetCell(r + 1, c));
  // The heights are copied without the deleted entry before shrinking and put back after it.
  // Otherwise the rows that moved up would take the heights of their new positions and not keep
  // their own.
  std::vector<TkrLength> heights = FTable->RowHeights;
  heights.erase(heights.begin() + FRow);
  FTable->SetRowCount(n - 1);
  FTable->RowHeights = heights;
  BuildGrid();
  // FRow may now lie past the end; after deleting the last of five rows, 4 is clamped to 3.
  SelectCell(FRow, FCol);
}

// Mirrors DeleteRow for columns, with the widths kept for the columns that moved left.
void TkrTableCellsForm::DeleteColumn()
{
  const int n = FTable->ColCount();
  if (n <= 1)
    return;
  for (int r = 0; r < FTable->RowCount(); ++r)
    for (int c = FCol; c < n - 1; ++c)
      FTable->SetCell(r, c, FTable->GetCell(r, c + 1));
  std::vector<TkrLength> widths = FTable->ColWidths;
  widths.erase(widths.begin() + FCol);
  FTable->SetColCount(n - 1);
  FTable->ColWidths = widths;
  BuildGrid();
  SelectCell(FRow, FCol);
}

// Builds a new expression, not an edit of the present text, so the formula editor starts empty.
// The cell is fixed when it opens; a later change of selection does not redirect the result.
QWidget *TkrTableCellsForm::EditFormula()
{
  const int row = FRow, col = FCol;
  QPointer<TkrTableCellsForm> self(this);
  return TkrFormulaForm::Edit(FReport, QStringLiteral("Zelle %1/%2").arg(row + 1).arg(col + 1), QString(),
                              [self, row, col](bool AAccepted, const QString &AExpression) {
                                if (!AAccepted || AExpression.isEmpty() || !self)
                                  return;
                                QLineEdit *edit = self->CellEdit(row, col);
                                if (!edit)
                                  return;
                                // Appends the expression in brackets, which mark it as an
                                // expression inside text: "Summe " and SUM(Kunden.Umsatz) give
                                // "Summe [SUM(Kunden.Umsatz)]".
                                edit->setText(edit->text() + QLatin1Char('[') + AExpression + QLatin1Char(']'));
                                TkrTableCell cell = self->FTable->GetCell(row, col);
                                cell.Text = edit->text();
                                self->FTable->SetCell(row, col, cell);
                              });
}

// The cell text is passed after a cancel as well; the receiver must go by AAccepted.
void TkrTableCellsForm::Finish(bool AAccepted)
{
  TDoneFunc done = std::move(FOnDone);
  FOnDone = nullptr;
  if (done)
    done(AAccepted, FTable->CellsToText());
}

// ---------------------------------------------------------------------------------------
// SQL wizard

TkrSqlWizardForm::TkrSqlWizardForm() : TkrDialogForm(QStringLiteral("SQL-Assistent"), 940, 640)
{
  QWidget *c = FContent;
  AddLabel(c, QStringLiteral("Name:"), 60, 12, 16);
  FName = DialogPlace(new QLineEdit(c), 76, 10, 240, 26);
  AddLabel(c, QStringLiteral("Verbindung:"), 90, 12, 340);
  FConnection = DialogPlace(new QComboBox(c), 430, 10, 260, 26);
  AddLabel(c, QStringLiteral("Tabellen:"), 200, 44, 16);
  FTables = DialogPlace(new QListWidget(c), 16, 66, 220, 190);
  AddLabel(c, QStringLiteral("Felder (angehakt = in der Abfrage):"), 300, 44, 248);
  FFields = DialogPlace(new QListWidget(c), 248, 66, 300, 190);
  const int x = 562;
  AddLabel(c, QStringLiteral("Verknüpfen und sortieren:"), 340, 44, x);
  AddLabel(c, QStringLiteral("Mit Tabelle:"), 90, 68, x);
  FJoinTable = DialogPlace(new QComboBox(c), x + 96, 66, 260, 26);
  AddLabel(c, QStringLiteral("über Feld:"), 90, 100, x);
  FJoinLeft = DialogPlace(new QComboBox(c), x + 96, 98, 120, 26);
  AddLabel(c, QStringLiteral("="), 14, 100, x + 222);
  FJoinRight = DialogPlace(new QComboBox(c), x + 236, 98, 120, 26);
  AddLabel(c, QStringLiteral("Bedingung:"), 90, 132, x);
  FWhere = DialogPlace(new QLineEdit(c), x + 96, 130, 260, 26);
  FWhere->setPlaceholderText(QStringLiteral("z. B. Ort = :Ort"));
  AddLabel(c, QStringLiteral("Sortieren nach:"), 96, 164, x);
  FOrder = DialogPlace(new QComboBox(c), x + 96, 162, 170, 26);
  FDesc = DialogPlace(new QCheckBox(QStringLiteral("absteigend"), c), x + 272, 162, 100, 26);
  QPushButton *generate = DialogButton(c, QStringLiteral("SQL erzeugen ↓"), x + 96, 200, 160);
  AddLabel(c, QStringLiteral("SQL (frei bearbeitbar; Parameter :Name binden gleichnamige Berichtsparameter):"), 700, 264, 16);
  FSql = DialogPlace(new QPlainTextEdit(c), 16, 286, 908, 190);
  QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  mono.setPointSize(12);
  FSql->setFont(mono);
  QPushButton *test = DialogButton(c, QStringLiteral("Testen"), 16, 484, 100);
  FResult = DialogPlace(new QLabel(c), 124, 484, 800, 26);
  FResult->setObjectName(QStringLiteral("SqlResult"));
  connect(FConnection, qOverload<int>(&QComboBox::currentIndexChanged), this, [this] { ConnectionChanged(); });
  connect(FTables, &QListWidget::currentRowChanged, this, [this] { TableChanged(); });
  connect(FJoinTable, qOverload<int>(&QComboBox::currentIndexChanged), this, [this] { JoinTableChanged(); });
  connect(generate, &QPushButton::clicked, this, [this] { GenerateSql(); });
  connect(test, &QPushButton::clicked, this, [this] { TestQuery(); });
}

// Opens an existing source for editing when AName is found in the report, otherwise starts a new
// one. With two sources present the suggested name is "Abfrage3". FOldName lets Validate recognise
// a rename.
TkrSqlWizardForm *TkrSqlWizardForm::Execute(TkrReport *AReport, const QString &AName, TDoneFunc AOnDone)
{
  auto *form = new TkrSqlWizardForm();
  form->FReport = AReport;
  form->FOldName = AName;
  form->FOnDone = std::move(AOnDone);
  const QString notice = QStringLiteral("Keine Datenbankverbindung angemeldet (TkivReportDesigner.RegisterConnection).");
  const QStringList connections = AReport ? AReport->ConnectionNames() : QStringList();
  form->FLoading = true;
  form->FConnection->addItems(connections);
  // A combo box selects its first entry by itself. Going back to -1 makes the later
  // SelectConnection a real change, and FLoading keeps the database from being asked in between.
  form->FConnection->setCurrentIndex(-1);
  form->FLoading = false;
  TkrSqlSource source;
  if (!AName.isEmpty() && AReport && AReport->FindSqlSource(AName, source)) {
    form->FName->setText(source.Name);
    // When the saved connection is no longer known nothing is selected, and Validate then asks for
    // one.
    form->SelectConnection(source.Connection);
    form->FSql->setPlainText(source.Sql);
  } else {
    form->FName->setText(QStringLiteral("Abfrage%1").arg((AReport ? AReport->SqlSourceNames().size() : 0) + 1));
    if (!connections.isEmpty())
      form->SelectConnection(connections.first());
  }
  if (connections.isEmpty())
    form->SetMessageText(notice);
  form->show();
  return form;
}

IkrSqlConnectionPtr TkrSqlWizardForm::SelectedConnection() const
{
  if (!FReport || FConnection->currentIndex() < 0)
    return nullptr;
  return FReport->FindConnection(FConnection->currentText());
}

QString TkrSqlWizardForm::SelectedTable() const
{
  QListWidgetItem *item = FTables->currentItem();
  return item && FTables->currentRow() >= 0 ? item->text() : QString();
}

// Index 0 is the blank entry added by ConnectionChanged and means no join, so only higher indexes
// name a table.
QString TkrSqlWizardForm::SelectedJoinTable() const { return FJoinTable->currentIndex() > 0 ? FJoinTable->currentText() : QString(); }

// Finds the connection ignoring case and returns false when it is unknown, leaving the selection
// alone.
bool TkrSqlWizardForm::SelectConnection(const QString &AName)
{
  const int i = FConnection->findText(AName, Qt::MatchFixedString);
  if (i < 0)
    return false;
  // Choosing the current index again emits no signal, so the tables are reloaded by hand in that
  // case.
  if (FConnection->currentIndex() == i)
    ConnectionChanged();
  else
    FConnection->setCurrentIndex(i);
  return true;
}

// Reloads both table lists for the chosen connection. The flag covers clearing and filling, as the
// resulting signals would query fields of tables nobody has picked.
void TkrSqlWizardForm::ConnectionChanged()
{
  if (FLoading)
    return;
  FLoading = true;
  FTables->clear();
  FJoinTable->clear();
  FLoading = false;
  const IkrSqlConnectionPtr connection = SelectedConnection();
  if (connection) {
    try {
      const QStringList tables = connection->TableNames();
      FLoading = true;
      FJoinTable->addItem(QString());
      FJoinTable->addItems(tables);
      FTables->addItems(tables);
      FLoading = false;
    } catch (const Exception &E) {
      // An error while the lists are being filled would otherwise leave the flag set, and all
      // later selections would be ignored.
      FLoading = false;
      SetMessageText(QStringLiteral("Verbindung: ") + E.Message());
    }
  }
  ReloadFields();
}

// Lists the fields of the main table and, if chosen, the join table as "table.field", the form
// BuildSql copies into the query. The lists are rebuilt, so ticks and sort order start over
// whenever a table changes.
void TkrSqlWizardForm::ReloadFields()
{
  FFields->clear();
  FOrder->clear();
  // The blank first entry stands for no sorting; SelectOrder and BuildSql therefore test for an
  // index above 0.
  FOrder->addItem(QString());
  const IkrSqlConnectionPtr connection = SelectedConnection();
  const QString table = SelectedTable();
  if (!connection || table.isEmpty())
    return;
  QStringList tables{table};
  const QString join = SelectedJoinTable();
  if (!join.isEmpty())
    tables << join;
  try {
    for (int t = 0; t < tables.size(); ++t)
      for (const TkrField &f : connection->TableFields(tables.at(t))) {
        const QString text = tables.at(t) + QLatin1Char('.') + f.Name;
        auto *item = new QListWidgetItem(text, FFields);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        // Fields of the main table start ticked, those of the joined table do not, so adding a
        // join does not widen the result by itself.
        item->setCheckState(t == 0 ? Qt::Checked : Qt::Unchecked);
        item->setToolTip(KrFieldTypeCaption(f.FieldType));
        FOrder->addItem(text);
      }
  } catch (const Exception &E) {
    SetMessageText(QStringLiteral("Felder: ") + E.Message());
  }
}

void TkrSqlWizardForm::FillJoinFields(QComboBox *ABox, const QString &ATable)
{
  ABox->clear();
  const IkrSqlConnectionPtr connection = SelectedConnection();
  if (!connection || ATable.isEmpty())
    return;
  try {
    for (const TkrField &f : connection->TableFields(ATable))
      ABox->addItem(f.Name);
  } catch (const Exception &) {
    // The join field lists are a convenience; an error there leaves them empty.
  }
  // Undoes the automatic choice of the first field, so the join condition is picked on purpose;
  // BuildSql refuses -1.
  ABox->setCurrentIndex(-1);
}

void TkrSqlWizardForm::TableChanged()
{
  if (FLoading)
    return;
  ReloadFields();
  FillJoinFields(FJoinLeft, SelectedTable());
}

// Besides the right-hand join fields, the field list changes too, because it also offers the
// joined table's fields.
void TkrSqlWizardForm::JoinTableChanged()
{
  if (FLoading)
    return;
  FillJoinFields(FJoinRight, SelectedJoinTable());
  ReloadFields();
}

// Selects a table by name, ignoring case. Reselecting the current one emits no signal, so its
// fields are reloaded directly.
bool TkrSqlWizardForm::SelectTable(const QString &AName)
{
  const QList<QListWidgetItem *> found = FTables->findItems(AName, Qt::MatchFixedString);
  if (found.isEmpty())
    return false;
  if (FTables->currentItem() == found.first())
    TableChanged();
  else
    FTables->setCurrentItem(found.first());
  return true;
}

// Expects the name as listed, "table.field", in any case; an unknown name changes nothing. Call it
// after the tables are chosen, since choosing them resets the ticks.
void TkrSqlWizardForm::CheckField(const QString &AName, bool AChecked)
{
  for (int i = 0; i < FFields->count(); ++i)
    if (FFields->item(i)->text().compare(AName, Qt::CaseInsensitive) == 0)
      FFields->item(i)->setCheckState(AChecked ? Qt::Checked : Qt::Unchecked);
}

// The order matters: setting the join table fills the right-hand field list through its signal
// before the field is looked up there. The left list needs SelectTable to have run. A name that is
// not found gives index -1 and the result false.
bool TkrSqlWizardForm::SelectJoin(const QString &ATable, const QString &ALeftField, const QString &ARightField)
{
  FJoinTable->setCurrentIndex(FJoinTable->findText(ATable, Qt::MatchFixedString));
  FJoinLeft->setCurrentIndex(FJoinLeft->findText(ALeftField, Qt::MatchFixedString));
  FJoinRight->setCurrentIndex(FJoinRight->findText(ARightField, Qt::MatchFixedString));
  return FJoinTable->currentIndex() > 0 && FJoinLeft->currentIndex() >= 0 && FJoinRight->currentIndex() >= 0;
}

bool TkrSqlWizardForm::SelectOrder(const QString &AField, bool ADescending)
{
  FOrder->setCurrentIndex(FOrder->findText(AField, Qt::MatchFixedString));
  FDesc->setChecked(ADescending);
  return FOrder->currentIndex() > 0;
}

// Composes the query from the selections, puts it into the editor over any text already there and
// returns it. Raises when the table or one of the join fields is missing, before the editor is
// touched.
QString TkrSqlWizardForm::BuildSql()
{
  const QString table = SelectedTable();
  if (table.isEmpty())
    throw EkrError(QStringLiteral("Bitte eine Tabelle wählen."));
  QStringList fields;
  for (int i = 0; i < FFields->count(); ++i)
    if (FFields->item(i)->checkState() == Qt::Checked)
      fields << FFields->item(i)->text();
  const QString crlf = QStringLiteral("\r\n");
  // Seven blanks align further fields under the first one after "SELECT ". With Kunden.Name and
  // Kunden.Ort ticked this gives both on their own line and then "FROM Kunden"; with nothing
  // ticked it asks for Kunden.*.
  QString sql = QStringLiteral("SELECT ") +
                (fields.isEmpty() ? table + QStringLiteral(".*") : fields.join(QStringLiteral(",\r\n       "))) + crlf +
                QStringLiteral("FROM ") + table;
  const QString join = SelectedJoinTable();
  if (!join.isEmpty()) {
    if (FJoinLeft->currentIndex() < 0 || FJoinRight->currentIndex() < 0)
      throw EkrError(QStringLiteral("Verknüpfung: bitte beide Felder wählen."));
    // The arg call with several strings replaces all places in one pass, so a percent sign in a
    // table or field name is not taken for another place. %1, the joined table, is used twice.
    sql += crlf + QStringLiteral("JOIN %1 ON %2.%3 = %1.%4").arg(join, table, FJoinLeft->currentText(), FJoinRight->currentText());
  }
  const QString where = FWhere->text().trimmed();
  // The condition is copied as typed, including :Name parameters, which are bound when the query
  // runs.
  if (!where.isEmpty())
    sql += crlf + QStringLiteral("WHERE ") + where;
  if (FOrder->currentIndex() > 0) {
    sql += crlf + QStringLiteral("ORDER BY ") + FOrder->currentText();
    if (FDesc->isChecked())
      sql += QStringLiteral(" DESC");
  }
  FSql->setPlainText(sql);
  return sql;
}

void TkrSqlWizardForm::GenerateSql()
{
  try {
    BuildSql();
    SetMessageText(QString());
  } catch (const Exception &E) {
    SetMessageText(E.Message());
  }
}

// Runs the SQL as it stands in the editor and reports to the result line next to the button.
// Validate uses it as well, so a query that fails here cannot be accepted.
bool TkrSqlWizardForm::TestQuery()
{
  const IkrSqlConnectionPtr connection = SelectedConnection();
  if (!connection) {
    FResult->setText(QStringLiteral("Keine Verbindung gewählt."));
    return false;
  }
  try {
    const QString sql = FSql->toPlainText();
    std::vector<TkrSqlParam> params;
    for (const QString &name : KrSqlParamNames(sql)) {
      const QString text = FReport ? FReport->ParameterText(name) : QString();
      // A parameter without text, or a wizard without a report, binds null; any other value is
      // bound as a string whatever the parameter's type.
      params.push_back({name, text.isEmpty() ? TkrValue::Null() : TkrValue::FromString(text)});
    }
    const IkrDataSourcePtr data = connection->OpenQuery(QStringLiteral("Test"), sql, params);
    if (!data)
      throw EkrError(QStringLiteral("Keine Daten."));
    int count = 0;
    // Reads to the end to count the records, which also brings out errors that appear only while
    // fetching. No records at all is still a success.
    for (data->First(); !data->Eof(); data->Next())
      ++count;
    QStringList names;
    // Eight names at most, so the result stays within its single line.
    for (int i = 0; i < data->FieldCount() && i < 8; ++i)
      names << data->GetField(i).Name;
    FResult->setText(QStringLiteral("In Ordnung: %1 Datensätze; Felder: %2").arg(count).arg(names.join(QStringLiteral(", "))));
    return true;
  } catch (const Exception &E) {
    FResult->setText(QStringLiteral("Fehler: ") + E.Message());
    return false;
  }
}

QString TkrSqlWizardForm::ResultText() const { return FResult->text(); }

// Checks the connection, the query and the name in this order and then stores the source in the
// report. An empty SQL editor is filled from the selections first, so choosing a table is enough.
bool TkrSqlWizardForm::Validate()
{
  const IkrSqlConnectionPtr connection = SelectedConnection();
  if (!connection || !FReport) {
    SetMessageText(QStringLiteral("Bitte eine Verbindung wählen."));
    return false;
  }
  if (FSql->toPlainText().trimmed().isEmpty()) {
    try {
      BuildSql();
    } catch (const Exception &E) {
      SetMessageText(E.Message());
      return false;
    }
  }
  if (!TestQuery()) {
    SetMessageText(QStringLiteral("Die Abfrage lässt sich nicht ausführen – siehe unten."));
    return false;
  }
  const QString name = FName->text().trimmed();
  // A refused name must not cost the source being renamed: the model's name rules are checked
  // before the old source goes, and the old source comes back when adding still fails.
  if (name.isEmpty()) {
    SetMessageText(QStringLiteral("Datenquelle ohne Namen."));
    return false;
  }
  if (!KrIsIdent(name)) {
    SetMessageText(QStringLiteral("Name der Datenquelle \"%1\": nur Buchstaben, Ziffern und _.").arg(name));
    return false;
  }
  TkrSqlSource old;
  // A change in case only is not a rename: "abfrage1" to "Abfrage1" keeps the old source in place.
  // FindSqlSource comes last and fills old, the copy needed to undo the removal.
  const bool renaming = !FOldName.isEmpty() && FOldName.compare(name, Qt::CaseInsensitive) != 0 &&
                        FReport->FindSqlSource(FOldName, old);
  if (renaming)
    FReport->RemoveSqlSource(FOldName);
  try {
    FReport->AddSqlSource(name, FConnection->currentText(), FSql->toPlainText());
  } catch (const EkrError &E) {
    // Puts the removed source back from the saved copy, so a refusal leaves the report with the
    // source it had.
    if (renaming)
      FReport->AddSqlSource(old.Name, old.Connection, old.Sql);
    SetMessageText(E.Message());
    return false;
  }
  return true;
}

// The source was stored by Validate, so the callback only learns whether that happened.
void TkrSqlWizardForm::Finish(bool AAccepted)
{
  TDoneFunc done = std::move(FOnDone);
  FOnDone = nullptr;
  if (done)
    done(AAccepted);
}

// ---------------------------------------------------------------------------------------
// Label wizard

const std::vector<TkrLabelPreset> &KrLabelPresets()
{
  // Each entry has width, height, columns, rows, left and top margin, then horizontal and vertical
  // gap, in millimetres. The 63.5 mm entry needs 3 × 63.5 + 7.2 + 2 × 2.5 = 202.7 mm, which fits
  // an A4 sheet 210 mm wide.
  static const std::vector<TkrLabelPreset> presets = {
    {QStringLiteral("Zweckform 3474 – 70 × 37 mm, 24 je Blatt"), 70, 37, 3, 8, 0, 0.5, 0, 0},
    {QStringLiteral("Zweckform 3475 – 70 × 36 mm, 24 je Blatt"), 70, 36, 3, 8, 0, 4.5, 0, 0},
    {QStringLiteral("Zweckform 3422 – 70 × 35 mm, 24 je Blatt"), 70, 35, 3, 8, 0, 8.5, 0, 0},
    {QStringLiteral("Zweckform 3425 – 105 × 57 mm, 10 je Blatt"), 105, 57, 2, 5, 0, 6, 0, 0},
    {QStringLiteral("Avery L7160 – 63,5 × 38,1 mm, 21 je Blatt"), 63.5, 38.1, 3, 7, 7.2, 15.1, 2.5, 0},
    {QStringLiteral("Avery L7163 – 99,1 × 38,1 mm, 14 je Blatt"), 99.1, 38.1, 2, 7, 4.7, 15.1, 2.5, 0},
    {QStringLiteral("Benutzerdefiniert"), 70, 37, 3, 8, 0, 0, 0, 0},
  };
  return presets;
}

TkrLabelWizardForm::TkrLabelWizardForm() : TkrDialogForm(QStringLiteral("Etiketten einrichten"), 560, 430)
{
  QWidget *c = FContent;
  AddLabel(c, QStringLiteral("Vorlage:"), 100, 14, 16);
  FPreset = DialogPlace(new QComboBox(c), 130, 12, 400, 26);
  for (const TkrLabelPreset &p : KrLabelPresets())
    FPreset->addItem(p.Name);
  // Adds two labelled edits on one row; the edits are taken by reference to pointer, so the form's
  // members are set directly.
  auto pair = [this, c](const QString &ALeft, QLineEdit *&AEditLeft, const QString &ARight, QLineEdit *&AEditRight, int ATop) {
    AddLabel(c, ALeft, 120, float(ATop + 3), 16);
    AEditLeft = DialogPlace(new QLineEdit(c), 140, ATop, 100, 26);
    AddLabel(c, ARight, 130, float(ATop + 3), 280);
    AEditRight = DialogPlace(new QLineEdit(c), 414, ATop, 100, 26);
  };
  pair(QStringLiteral("Breite (mm):"), FWidth, QStringLiteral("Höhe (mm):"), FHeight, 52);
  pair(QStringLiteral("Spalten:"), FColumns, QStringLiteral("Zeilen je Blatt:"), FRows, 86);
  pair(QStringLiteral("Rand links (mm):"), FLeft, QStringLiteral("Rand oben (mm):"), FTop, 120);
  pair(QStringLiteral("Abstand waagerecht:"), FGapX, QStringLiteral("Abstand senkrecht:"), FGapY, 154);
  AddLabel(c, QStringLiteral("Datenquelle:"), 120, 199, 16);
  FSource = DialogPlace(new QComboBox(c), 140, 196, 374, 26);
  QLabel *note = AddLabel(c, QStringLiteral("Maße laut Herstellerangabe – vor dem Druck mit einem Probeblatt prüfen."), 500, 236, 16);
  note->setWordWrap(true);
  note->setFixedHeight(40);
  connect(FPreset, qOverload<int>(&QComboBox::currentIndexChanged), this, [this] { PresetChanged(); });
}

TkrLabelWizardForm *TkrLabelWizardForm::Execute(TkrReport *AReport, TkrPage *APage, TDoneFunc AOnDone)
{
  auto *form = new TkrLabelWizardForm();
  form->FReport = AReport;
  form->FPage = APage;
  form->FOnDone = std::move(AOnDone);
  if (AReport)
    form->FSource->addItems(AReport->DataSourceNames());
  form->FSource->setCurrentIndex(form->FSource->count() > 0 ? 0 : -1);
  // The first preset is already current since the constructor filled the box, so this may emit
  // nothing; the explicit PresetChanged fills the edits in any case.
  form->FPreset->setCurrentIndex(0);
  form->PresetChanged();
  form->show();
  return form;
}

// Copies the preset into the edits, replacing what was typed. The edits stay open for changes, and
// Validate reads them and not the preset.
void TkrLabelWizardForm::PresetChanged()
{
  const int i = FPreset->currentIndex();
  if (FUpdating || i < 0 || i >= int(KrLabelPresets().size()))
    return;
  const TkrLabelPreset &p = KrLabelPresets()[size_t(i)];
  FWidth->setText(DialogNumber(p.Width));
  FHeight->setText(DialogNumber(p.Height));
  FColumns->setText(DialogNumber(p.Columns));
  FRows->setText(DialogNumber(p.Rows));
  FLeft->setText(DialogNumber(p.MarginLeft));
  FTop->setText(DialogNumber(p.MarginTop));
  FGapX->setText(DialogNumber(p.GapX));
  FGapY->setText(DialogNumber(p.GapY));
}

// Takes the first preset whose name begins with AName, so the start of the name is enough.
bool TkrLabelWizardForm::SelectPreset(const QString &AName)
{
  const std::vector<TkrLabelPreset> &presets = KrLabelPresets();
  for (size_t i = 0; i < presets.size(); ++i)
    if (presets[i].Name.startsWith(AName)) {
      if (FPreset->currentIndex() == int(i))
        PresetChanged();
      else
        FPreset->setCurrentIndex(int(i));
      return true;
    }
  return false;
}

bool TkrLabelWizardForm::Validate()
{
  try {
    struct TField {
      QLineEdit *Edit;
      const char *Name;
      double Min, Max;
    };
    // The order of the rows is fixed: the values are picked out below by index 0 to 7.
    const TField fields[] = {{FWidth, "Breite", 5, 300},     {FHeight, "Höhe", 5, 300},
                             {FColumns, "Spalten", 1, 20},   {FRows, "Zeilen", 1, 50},
                             {FLeft, "Rand links", 0, 100},  {FTop, "Rand oben", 0, 100},
                             {FGapX, "Abstand waagerecht", 0, 100}, {FGapY, "Abstand senkrecht", 0, 100}};
    double values[8] = {};
    for (int i = 0; i < 8; ++i) {
      double v = 0;
      // The limits are inclusive, and the message names the field with its range. Only the first
      // bad field is reported.
      if (!DialogReadNumber(fields[i].Edit->text(), v) || v < fields[i].Min || v > fields[i].Max)
        throw EkrError(QStringLiteral("%1: bitte einen Wert von %2 bis %3 angeben.")
                         .arg(QString::fromUtf8(fields[i].Name), DialogNumber(fields[i].Min), DialogNumber(fields[i].Max)));
      values[i] = v;
    }
    TkrLabelPreset preset;
    preset.Width = values[0];
    preset.Height = values[1];
    // Counts may be typed with decimals and are rounded: 2.6 columns become 3. The range was
    // checked before, and as its ends are whole numbers rounding cannot leave it.
    preset.Columns = int(std::lround(values[2]));
    preset.Rows = int(std::lround(values[3]));
    preset.MarginLeft = values[4];
    preset.MarginTop = values[5];
    preset.GapX = values[6];
    preset.GapY = values[7];
    if (FSource->currentIndex() < 0 || FSource->currentText().isEmpty())
      throw EkrError(QStringLiteral("Bitte eine Datenquelle wählen (Fenster „Daten“)."));
    if (!FPage)
      throw EkrError(QStringLiteral("Keine Seite."));
    // The sheet is checked against the A4 portrait width that Apply sets, not the page's width
    // before it: a landscape page would pass labels that then do not fit.
    TkrPaperSize a4;
    KrTryFindPaperSize(QStringLiteral("a4"), a4);
    // The smaller side is the portrait width, whichever way round the size is stored.
    const double sheet = KrLengthToMm(std::min(a4.Width, a4.Height));
    // Gaps lie between columns only, one fewer than the columns. Three labels of 70 mm fill the
    // 210 mm exactly; the 0.01 allows for rounding in the length conversion. Four of 63.5 with 7.2
    // margin and 2.5 gap need 268.7 and are refused.
    if (preset.Columns * preset.Width + preset.MarginLeft + (preset.Columns - 1) * preset.GapX > sheet + 0.01)
      throw EkrError(QStringLiteral("Die Etiketten sind breiter als das Blatt."));
    // Called inside the try, so a model error raised while changing the page also appears as a
    // message and keeps the dialog open.
    Apply(FPage, preset, FSource->currentText());
  } catch (const EkrError &E) {
    SetMessageText(E.Message());
    return false;
  }
  return true;
}

// Turns the page into a label sheet: A4 portrait with a master data band that has one column per
// label across. An existing master data band is reused and its contents are kept.
void TkrLabelWizardForm::Apply(TkrPage *APage, const TkrLabelPreset &APreset, const QString &ADataSource)
{
  TkrReport *report = APage->Report();
  if (report)
    report->BeginUpdate();
  // Ends the update in its destructor, so BeginUpdate is matched on the early return below and
  // when something raises.
  struct TEndUpdate {
    TkrReport *Report;
    ~TEndUpdate()
    {
      if (Report)
        Report->EndUpdate();
    }
  } endUpdate{report};
  // The old margins are cleared before the paper changes, so they are never combined with the new
  // size; the preset's margins follow once A4 is set.
  APage->SetMargins(0, 0, 0, 0);
  APage->SetPaperSize(QStringLiteral("a4"), TkrOrientation::orPortrait);
  APage->SetMargins(KrMmToLength(APreset.MarginLeft), KrMmToLength(APreset.MarginTop), 0, 0);
  TkrBand *band = nullptr;
  // Takes the first master data band on the page; further ones are left as they are.
  for (int i = 0; i < APage->Count() && !band; ++i)
    if (APage->GetBand(i)->Kind() == TkrBandKind::bkMasterData)
      band = APage->GetBand(i);
  // The vertical gap is made part of the band height, as bands follow one another directly: a 35
  // mm label with a 2 mm gap gives 37 mm. The horizontal gap has its own property.
  const TkrLength height = KrMmToLength(APreset.Height + APreset.GapY);
  if (!band)
    band = APage->AddBand(TkrBandKind::bkMasterData, height);
  band->SetHeight(height);
  band->DataSource = ADataSource;
  band->Columns = APreset.Columns;
  band->ColumnWidth = KrMmToLength(APreset.Width);
  band->ColumnGap = KrMmToLength(APreset.GapX);
  // Contents the user has already laid out are not replaced; only an empty band gets the sample
  // text.
  if (band->Count() > 0)
    return;
  auto *text = band->AddObject<TkrTextObject>();
  // Leaves 4 mm free at the sides and 3 mm above and below, which is why twice that is subtracted:
  // a 70 × 37 mm label gets a text of 62 × 31 mm.
  text->SetBounds(KrMmToLength(4), KrMmToLength(3), KrMmToLength(APreset.Width - 8), KrMmToLength(APreset.Height - 6));
  text->VAlign = TkrVAlign::vaTop;
  QStringList refs;
  if (report) {
    IkrDataSourcePtr source;
    // The fields are only a starting point for the text. A source that cannot be opened leaves the
    // text empty and does not stop the label setup.
    try {
      source = report->FindDataSource(ADataSource);
    } catch (const Exception &) {
      source = nullptr;
    }
    if (source) {
      const QString quoted = KrQuoteIdentifier(ADataSource);
      // Uses the first three fields, one per line, for example [Kunden.Name]. Both parts are
      // quoted separately, so a point inside a name is not read as the separator.
      for (int i = 0; i < source->FieldCount() && i < 3; ++i)
        refs << QLatin1Char('[') + quoted + QLatin1Char('.') + KrQuoteIdentifier(source->GetField(i).Name) + QLatin1Char(']');
    }
  }
  text->SetText(refs.join(QStringLiteral("\r\n")));
}

// The page was already changed in Validate; a cancelled dialog has applied nothing.
void TkrLabelWizardForm::Finish(bool AAccepted)
{
  TDoneFunc done = std::move(FOnDone);
  FOnDone = nullptr;
  if (done)
    done(AAccepted);
}

} // namespace kivReport
