/*
 * Builds a print dialog, fills it from a print backend and a set of starting settings, and hands
 * the choices to a completion callback when the window closes. Setup has to run after
 * construction: it stores the backend and the settings, loads the plain fields, then lists the
 * printers and the details of the selected one. A later printer change reads the current choices
 * back into FInitial and rebuilds trays, duplex and monochrome from there. OK, Cancel and Escape
 * set FAccepted and call close(), so closeEvent alone reports the result.
 */
#include "report/preview/kivReport.Preview.PrintDialog.h"

#include "platform/rtl/Exception.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>
#include <optional>

using kivDockManager::TAlphaColor;
using kivDockManager::TkivDockPalette;

namespace kivReport {

namespace {

// The palette is created on first use, so a call during static initialisation finds it
// constructed. Empty means that no palette was set yet, and CurrentPalette then falls back to the
// light one.
std::optional<TkivDockPalette> &PdlgClassPalette() {
  static std::optional<TkivDockPalette> palette;
  return palette;
}

// fromRgba keeps the alpha byte, and HexArgb writes it first, a form Qt style sheets accept:
// 0xFF336699 becomes "#ff336699".
QString PdlgCss(TAlphaColor AColor) { return QColor::fromRgba(AColor).name(QColor::HexArgb); }

// The application's own Exception already carries its text, while other exceptions only offer
// what(), whose bytes are decoded with the local 8-bit encoding.
QString PdlgMessage(const std::exception &AError) {
  if (const auto *e = dynamic_cast<const Exception *>(&AError))
    return e->Message();
  return QString::fromLocal8Bit(AError.what());
}

// The order must follow the values of TkrDuplex, because the item index is cast to the enum and
// back. Entry 0 is also the one shown for a printer without duplex.
const char *const kPdlgDuplexCaptions[] = {"Einseitig", "Beidseitig, lange Kante", "Beidseitig, kurze Kante"};

} // namespace

// Only stores the palette for the constructor to read; a dialog that is already open keeps its
// colours until ApplyPalette is called on it.
void TkrPrintDialogForm::SetPalette(const TkivDockPalette &APalette) { PdlgClassPalette() = APalette; }

TkivDockPalette TkrPrintDialogForm::CurrentPalette() { return PdlgClassPalette().value_or(TkivDockPalette::Light()); }

// Creates and wires the widgets but asks no backend; the printer, tray and duplex boxes stay empty
// until Setup.
TkrPrintDialogForm::TkrPrintDialogForm(QWidget *AOwner) : QDialog(AOwner) {
  setObjectName(QStringLiteral("krPrintDialogForm"));
  setWindowTitle(QStringLiteral("Drucken"));
  // Closing deletes the object, so it must live on the heap, and a pointer kept by a caller
  // dangles afterwards unless it is a QPointer.
  setAttribute(Qt::WA_DeleteOnClose);
  setModal(false);
  auto *outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);

  FHeader = new QWidget(this);
  // ApplyPalette selects this widget by its object name; renaming it here alone would lose the
  // header background. The same holds for Content, ButtonBar and the dialog's own name.
  FHeader->setObjectName(QStringLiteral("Header"));
  FHeader->setFixedHeight(44);
  FHeader->setAutoFillBackground(true);
  auto *headerLayout = new QVBoxLayout(FHeader);
  headerLayout->setContentsMargins(16, 0, 16, 0);
  headerLayout->setSpacing(0);
  lblTitle = new QLabel(QStringLiteral("Drucken"), FHeader);
  lblTitle->setObjectName(QStringLiteral("lblTitle"));
  QFont titleFont = lblTitle->font();
  titleFont.setBold(true);
  titleFont.setPixelSize(15);
  lblTitle->setFont(titleFont);
  headerLayout->addWidget(lblTitle, 1);
  outer->addWidget(FHeader);
  FHeaderLine = new QFrame(this);
  FHeaderLine->setObjectName(QStringLiteral("HeaderLine"));
  FHeaderLine->setFixedHeight(2);
  outer->addWidget(FHeaderLine);

  FContent = new QWidget(this);
  FContent->setObjectName(QStringLiteral("Content"));
  auto *grid = new QGridLayout(FContent);
  grid->setContentsMargins(16, 8, 16, 8);
  grid->setHorizontalSpacing(12);
  grid->setVerticalSpacing(6);
  grid->setColumnMinimumWidth(0, 130);
  grid->setColumnStretch(1, 1);
  // Shared by both helpers below through capture by reference, so the order of the calls is the
  // order of the rows on screen.
  int row = 0;
  auto section = [&](const QString &ACaption) {
    auto *strip = new QLabel(ACaption, FContent);
    strip->setObjectName(QStringLiteral("Section") + ACaption);
    QFont f = strip->font();
    f.setBold(true);
    strip->setFont(f);
    strip->setContentsMargins(6, 3, 6, 3);
    // Kept so that ApplyPalette can recolour the captions later.
    FSectionCaptions << strip;
    grid->addWidget(strip, row++, 0, 1, 2);
  };
  auto field = [&](const char *AName, const QString &AText, QWidget *AField) {
    auto *label = new QLabel(AText, FContent);
    label->setObjectName(QLatin1String(AName));
    label->setBuddy(AField);
    grid->addWidget(label, row, 0);
    grid->addWidget(AField, row++, 1);
  };

  section(QStringLiteral("Drucker"));
  cbPrinter = new QComboBox(FContent);
  field("lblPrinter", QStringLiteral("Drucker:"), cbPrinter);

  section(QStringLiteral("Papier"));
  cbSourceFirst = new QComboBox(FContent);
  field("lblSourceFirst", QStringLiteral("Fach erstes Blatt:"), cbSourceFirst);
  cbSourceOther = new QComboBox(FContent);
  field("lblSourceOther", QStringLiteral("Fach Folgeblätter:"), cbSourceOther);
  cbDuplex = new QComboBox(FContent);
  field("lblDuplex", QStringLiteral("Duplex:"), cbDuplex);

  section(QStringLiteral("Umfang"));
  // Spin box and check box are wrapped in one widget, because field() places exactly one widget
  // beside its label. The page range below does the same.
  auto *copiesRow = new QWidget(FContent);
  auto *copiesLayout = new QHBoxLayout(copiesRow);
  copiesLayout->setContentsMargins(0, 0, 0, 0);
  sbCopies = new QSpinBox(copiesRow);
  sbCopies->setRange(1, 999);
  chkCollate = new QCheckBox(QStringLiteral("Sortiert"), copiesRow);
  copiesLayout->addWidget(sbCopies);
  copiesLayout->addWidget(chkCollate);
  copiesLayout->addStretch(1);
  field("lblCopies", QStringLiteral("Kopien:"), copiesRow);
  auto *rangeRow = new QWidget(FContent);
  auto *rangeLayout = new QHBoxLayout(rangeRow);
  rangeLayout->setContentsMargins(0, 0, 0, 0);
  // Both radio buttons have rangeRow as parent, which makes them exclude each other without a
  // button group.
  rbAll = new QRadioButton(QStringLiteral("Alle"), rangeRow);
  rbPages = new QRadioButton(QStringLiteral("von"), rangeRow);
  sbFrom = new QSpinBox(rangeRow);
  auto *lblTo = new QLabel(QStringLiteral("bis"), rangeRow);
  lblTo->setObjectName(QStringLiteral("lblTo"));
  sbTo = new QSpinBox(rangeRow);
  for (QWidget *w : std::initializer_list<QWidget *>{rbAll, rbPages, sbFrom, lblTo, sbTo})
    rangeLayout->addWidget(w);
  rangeLayout->addStretch(1);
  field("lblRange", QStringLiteral("Seiten:"), rangeRow);

  section(QStringLiteral("Optionen"));
  chkMonochrome = new QCheckBox(QStringLiteral("Graustufen"), FContent);
  grid->addWidget(chkMonochrome, row++, 1);
  chkStoreDefaults = new QCheckBox(QStringLiteral("Als Vorgabe im Bericht speichern"), FContent);
  grid->addWidget(chkStoreDefaults, row++, 1);
  lblInfo = new QLabel(FContent);
  lblInfo->setObjectName(QStringLiteral("lblInfo"));
  lblInfo->setWordWrap(true);
  grid->addWidget(lblInfo, row++, 0, 1, 2);
  outer->addWidget(FContent, 1);

  FBarLine = new QFrame(this);
  FBarLine->setObjectName(QStringLiteral("BarLine"));
  FBarLine->setFixedHeight(1);
  outer->addWidget(FBarLine);
  FButtonBar = new QWidget(this);
  FButtonBar->setObjectName(QStringLiteral("ButtonBar"));
  FButtonBar->setFixedHeight(52);
  auto *barLayout = new QHBoxLayout(FButtonBar);
  barLayout->setContentsMargins(16, 0, 16, 0);
  barLayout->addStretch(1);
  btnOk = new QPushButton(QStringLiteral("Drucken"), FButtonBar);
  btnCancel = new QPushButton(QStringLiteral("Abbrechen"), FButtonBar);
  for (QPushButton *b : {btnOk, btnCancel}) {
    b->setFixedWidth(96);
    barLayout->addWidget(b);
  }
  btnOk->setDefault(true);
  outer->addWidget(FButtonBar);

  const std::pair<QWidget *, const char *> names[] = {
      {cbPrinter, "cbPrinter"}, {cbSourceFirst, "cbSourceFirst"}, {cbSourceOther, "cbSourceOther"},
      {cbDuplex, "cbDuplex"},   {sbCopies, "sbCopies"},           {chkCollate, "chkCollate"},
      {rbAll, "rbAll"},         {rbPages, "rbPages"},             {sbFrom, "sbFrom"},
      {sbTo, "sbTo"},           {chkMonochrome, "chkMonochrome"}, {chkStoreDefaults, "chkStoreDefaults"},
      {btnOk, "btnOk"},         {btnCancel, "btnCancel"}};
  for (const auto &[w, name] : names)
    w->setObjectName(QLatin1String(name));

  // Clearing and filling the box also emits this signal. Without the FFilling guard,
  // cbPrinterChange would run on a half-filled list and overwrite FInitial before the wanted
  // printer is selected.
  connect(cbPrinter, &QComboBox::currentIndexChanged, this, [this] {
    if (!FFilling)
      cbPrinterChange();
  });
  // One switch between the two buttons toggles both, so RangeChange runs twice; it only reads the
  // state of rbPages, so the last call settles the result.
  connect(rbAll, &QRadioButton::toggled, this, [this] { RangeChange(); });
  connect(rbPages, &QRadioButton::toggled, this, [this] { RangeChange(); });
  connect(btnOk, &QPushButton::clicked, this, [this] { btnOkClick(); });
  connect(btnCancel, &QPushButton::clicked, this, [this] { btnCancelClick(); });

  setFixedWidth(480);
  adjustSize();
  ApplyPalette(CurrentPalette());
}

TkrPrintDialogForm::~TkrPrintDialogForm() = default;

// The backend is checked before any window exists. The returned pointer is valid only until the
// dialog closes, since it then deletes itself.
TkrPrintDialogForm *TkrPrintDialogForm::Execute(const TkrPrintSettings &ASettings, int APageCount, TkrPrintDone AOnDone) {
  std::shared_ptr<IkrPrintBackend> backend = KrPrintBackend();
  if (!backend)
    throw EkrPrintError(QStringLiteral("Drucken wird auf dieser Plattform nicht unterstützt."));
  auto *dialog = new TkrPrintDialogForm(nullptr);
  try {
    dialog->Setup(backend, ASettings, APageCount);
  } catch (...) {
    // The dialog was never shown or closed, so WA_DeleteOnClose does not apply and it must be
    // deleted by hand.
    delete dialog;
    throw;
  }
  // Set only after Setup succeeded: a failure reaches the caller as an exception and not through
  // the callback as well.
  dialog->FOnDone = std::move(AOnDone);
  dialog->show();
  return dialog;
}

// Can be called again at any time, as each style sheet is replaced as a whole. The id selectors
// keep a background on the named widget instead of passing it to the children.
void TkrPrintDialogForm::ApplyPalette(const TkivDockPalette &APalette) {
  setStyleSheet(QStringLiteral("QDialog#krPrintDialogForm { background: %1; }").arg(PdlgCss(APalette.Content)));
  FContent->setStyleSheet(QStringLiteral("QWidget#Content { background: %1; } QLabel, QCheckBox, QRadioButton, QSpinBox { color: %2; }")
                              .arg(PdlgCss(APalette.Content), PdlgCss(APalette.Text)));
  FHeader->setStyleSheet(QStringLiteral("QWidget#Header { background: %1; }").arg(PdlgCss(APalette.Header)));
  lblTitle->setStyleSheet(QStringLiteral("color: %1;").arg(PdlgCss(APalette.Text)));
  FHeaderLine->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(PdlgCss(APalette.Accent)));
  FBarLine->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(PdlgCss(APalette.Line)));
  FButtonBar->setStyleSheet(QStringLiteral("QWidget#ButtonBar { background: %1; }").arg(PdlgCss(APalette.Content)));
  const TAlphaColor strip = kivDockManager::BlendColors(APalette.Content, APalette.Accent, 0.1f);
  // A widget's own style sheet wins over that of its parent, so the captions, and lblInfo below,
  // override the label colour set on FContent.
  for (QLabel *caption : FSectionCaptions)
    caption->setStyleSheet(QStringLiteral("background: %1; color: %2;").arg(PdlgCss(strip), PdlgCss(APalette.Text)));
  lblInfo->setStyleSheet(QStringLiteral("color: %1;").arg(PdlgCss(APalette.TextMuted)));
}

// FInitial must be set before FillPrinters, which takes the wanted printer, trays and duplex from
// it. The boxes are cleared before filling, so a second call does not double their items.
void TkrPrintDialogForm::Setup(std::shared_ptr<IkrPrintBackend> ABackend, const TkrPrintSettings &ASettings,
                               int APageCount) {
  FBackend = std::move(ABackend);
  FInitial = ASettings;
  cbDuplex->clear();
  for (const char *caption : kPdlgDuplexCaptions)
    cbDuplex->addItem(QString::fromUtf8(caption));
  sbCopies->setRange(1, 999);
  sbCopies->setValue(ASettings.Copies > 0 ? ASettings.Copies : 1);
  chkCollate->setChecked(ASettings.Collate);
  chkMonochrome->setChecked(ASettings.Monochrome);
  // At least one page keeps the bounds in order for std::clamp and the spin boxes, even for a
  // report with no pages.
  const int pages = std::max(APageCount, 1);
  sbFrom->setRange(1, pages);
  sbTo->setRange(1, pages);
  // Values below 1 mean "not given" and become the first or last page; larger ones are cut to the
  // page count. With 12 pages, 0 to 0 shows 1 to 12, and 5 to 20 shows 5 to 12.
  sbFrom->setValue(std::clamp(ASettings.FromPage >= 1 ? ASettings.FromPage : 1, 1, pages));
  sbTo->setValue(std::clamp(ASettings.ToPage >= 1 ? ASettings.ToPage : pages, 1, pages));
  // One given bound is enough to select the range: FromPage 5 with ToPage 0 of 12 pages prints 5
  // to 12.
  if (ASettings.FromPage > 0 || ASettings.ToPage > 0)
    rbPages->setChecked(true);
  else
    rbAll->setChecked(true);
  // Called directly because toggled is not emitted when the right button was already checked.
  RangeChange();
  FillPrinters();
}

// Item positions match FPrinters one to one. The suffix " (Standard)" is display text only, so
// names are always looked up in FPrinters and never in the box.
void TkrPrintDialogForm::FillPrinters() {
  FFilling = true;
  cbPrinter->clear();
  FPrinters = FBackend->Printers();
  for (const TkrPrinterInfo &p : FPrinters)
    cbPrinter->addItem(p.IsDefault ? p.Name + QStringLiteral(" (Standard)") : p.Name);
  const QString wanted = FInitial.PrinterName.isEmpty() ? FBackend->DefaultPrinter() : FInitial.PrinterName;
  // The first printer is the fallback when the wanted name is not listed; -1 stands for an empty
  // list.
  int index = FPrinters.empty() ? -1 : 0;
  for (int i = 0; i < int(FPrinters.size()); ++i)
    if (FPrinters[size_t(i)].Name.compare(wanted, Qt::CaseInsensitive) == 0) {
      index = i;
      break;
    }
  cbPrinter->setCurrentIndex(index);
  FFilling = false;
  // The signal was suppressed while filling, so the details are loaded here.
  PrinterDetails();
}

// Keeps ABox and AValues parallel: item i stands for AValues[i], and item 0 is AFirstItem with an
// empty value. AStored may be a tray name or an id.
void TkrPrintDialogForm::FillSources(QComboBox *ABox, QStringList &AValues, const QString &AFirstItem,
                                     const QString &AStored) {
  ABox->clear();
  AValues.clear();
  ABox->addItem(AFirstItem);
  AValues << QString();
  int selected = 0;
  for (const TkrPaperSource &s : FInfo.Sources) {
    ABox->addItem(s.Name.isEmpty() ? s.Id : s.Name);
    // The value is the tray's id, which the backend understands whatever the tray is called.
    AValues << (s.Id.isEmpty() ? s.Name : s.Id);
    // The first match wins, as selected leaves 0 then. With a tray named "Fach 1" and id "7" in
    // first place, the stored text "fach 1" selects item 1, whose value is "7".
    if (selected == 0 && !AStored.isEmpty() &&
        (s.Name.compare(AStored, Qt::CaseInsensitive) == 0 || s.Id.compare(AStored, Qt::CaseInsensitive) == 0))
      selected = ABox->count() - 1;
  }
  // A stored tray this printer lacks is kept as an extra last item, so opening the dialog does not
  // silently drop it. cbPrinterChange relies on it standing behind the real trays.
  if (!AStored.isEmpty() && selected == 0) {
    ABox->addItem(AStored + QStringLiteral(" (bei diesem Drucker nicht vorhanden)"));
    AValues << AStored;
    selected = ABox->count() - 1;
  }
  ABox->setCurrentIndex(selected);
}

// Rebuilds everything that depends on the selected printer, taking the wishes from FInitial.
// Copies, collation and page range are left alone.
void TkrPrintDialogForm::PrinterDetails() {
  FInfo = TkrPrinterInfo();
  lblInfo->clear();
  const int index = cbPrinter->currentIndex();
  if (index < 0 || index >= int(FPrinters.size())) {
    lblInfo->setText(QStringLiteral("Kein Drucker gefunden."));
  } else {
    try {
      FInfo = FBackend->PrinterInfo(FPrinters[size_t(index)].Name);
      lblInfo->setText(QStringLiteral("%1 · %2 Papierfächer").arg(FBackend->Name()).arg(FInfo.Sources.size()));
    } catch (const std::exception &e) {
      // A failed query leaves no trays from the backend and shows the error, but the OK button
      // stays enabled, since it depends only on a printer being selected.
      FInfo = TkrPrinterInfo();
      lblInfo->setText(PdlgMessage(e));
    }
  }
  FillSources(cbSourceFirst, FFirstValues, QStringLiteral("Automatisch (Druckereinstellung)"), FInitial.SourceFirst);
  FillSources(cbSourceOther, FOtherValues, QStringLiteral("Wie erstes Blatt"), FInitial.SourceOther);
  cbDuplex->setEnabled(FInfo.SupportsDuplex);
  // Without duplex support the box shows entry 0, while FInitial.Duplex keeps the wish for a later
  // printer.
  cbDuplex->setCurrentIndex(FInfo.SupportsDuplex ? int(FInitial.Duplex) : 0);
  chkMonochrome->setEnabled(FInfo.SupportsColor);
  btnOk->setEnabled(index >= 0 && index < int(FPrinters.size()));
}

// Runs when cbPrinter already shows the new printer, but FInfo and the tray boxes still describe
// the former one. All choices must therefore be read before PrinterDetails replaces them.
void TkrPrintDialogForm::cbPrinterChange() {
  // A disabled box holds no choice of the user, so the earlier wish is kept: long edge, then a
  // printer without duplex, then one with it shows long edge again. Monochrome works the same way.
  const TkrDuplex duplex = cbDuplex->isEnabled() && cbDuplex->currentIndex() >= 0 ? TkrDuplex(cbDuplex->currentIndex())
                                                                                   : FInitial.Duplex;
  const bool mono = chkMonochrome->isEnabled() ? chkMonochrome->isChecked() : FInitial.Monochrome;
  // Trays carry over by name: the new printer may know the same tray under another id.
  auto carried = [this](QComboBox *ABox, const QStringList &AValues) -> QString {
    const int i = ABox->currentIndex();
    if (i <= 0 || i >= AValues.size())
      return {};
    // Item 0 is not a tray, so item i belongs to Sources[i - 1]. With 3 trays, item 4 is the extra
    // "nicht vorhanden" entry: 3 is not below 3, and its stored value is returned instead.
    if (i - 1 < int(FInfo.Sources.size()))
      return FInfo.Sources[size_t(i - 1)].Name.isEmpty() ? AValues[i] : FInfo.Sources[size_t(i - 1)].Name;
    return AValues[i];
  };
  const QString first = carried(cbSourceFirst, FFirstValues);
  const QString other = carried(cbSourceOther, FOtherValues);
  // Settings() yields tray values of the former printer and turns disabled options off, so the
  // four fields saved above have to be put back afterwards.
  FInitial = Settings();
  FInitial.SourceFirst = first;
  FInitial.SourceOther = other;
  FInitial.Duplex = duplex;
  FInitial.Monochrome = mono;
  PrinterDetails();
}

// Starts from FInitial so that settings without a control here pass through unchanged. Each index
// is checked, so empty boxes give empty names.
TkrPrintSettings TkrPrintDialogForm::Settings() const {
  TkrPrintSettings s = FInitial;
  const int printer = cbPrinter->currentIndex();
  s.PrinterName = printer >= 0 && printer < int(FPrinters.size()) ? FPrinters[size_t(printer)].Name : QString();
  const int first = cbSourceFirst->currentIndex();
  s.SourceFirst = first >= 0 && first < FFirstValues.size() ? FFirstValues[first] : QString();
  const int other = cbSourceOther->currentIndex();
  s.SourceOther = other >= 0 && other < FOtherValues.size() ? FOtherValues[other] : QString();
  // A printer that cannot do duplex gets dxNone, whatever was wished before.
  s.Duplex = cbDuplex->isEnabled() && cbDuplex->currentIndex() >= 0 ? TkrDuplex(cbDuplex->currentIndex())
                                                                    : TkrDuplex::dxNone;
  s.Copies = sbCopies->value();
  s.Collate = chkCollate->isChecked();
  s.Monochrome = chkMonochrome->isEnabled() && chkMonochrome->isChecked();
  // 0 in both fields stands for all pages, the same meaning Setup gives them.
  s.FromPage = rbPages->isChecked() ? sbFrom->value() : 0;
  s.ToPage = rbPages->isChecked() ? sbTo->value() : 0;
  return s;
}

// Compares the visible item text, not the id behind it, and ignores case. Without a match the
// selection stays as it was.
bool TkrPrintDialogForm::SelectSource(bool AFirst, const QString &AName) {
  QComboBox *box = AFirst ? cbSourceFirst : cbSourceOther;
  for (int i = 0; i < box->count(); ++i)
    if (box->itemText(i).compare(AName, Qt::CaseInsensitive) == 0) {
      box->setCurrentIndex(i);
      return true;
    }
  return false;
}

void TkrPrintDialogForm::RangeChange() {
  sbFrom->setEnabled(rbPages->isChecked());
  sbTo->setEnabled(rbPages->isChecked());
}

void TkrPrintDialogForm::btnOkClick() {
  // The dialog stays open on a reversed range such as 5 to 3; 5 to 5 is a valid single page.
  if (rbPages->isChecked() && sbTo->value() < sbFrom->value()) {
    lblInfo->setText(QStringLiteral("Seitenbereich: \"von\" ist größer als \"bis\"."));
    return;
  }
  // Must be set before close(), which runs closeEvent before it returns.
  FAccepted = true;
  close();
}

void TkrPrintDialogForm::btnCancelClick() {
  FAccepted = false;
  close();
}

void TkrPrintDialogForm::reject() {
  // Escape closes like the frame's button, so the completion runs through closeEvent.
  FAccepted = false;
  close();
}

void TkrPrintDialogForm::closeEvent(QCloseEvent *AEvent) {
  // QDialog's own closeEvent is not called, because it calls reject(), which here would call
  // close() again.
  AEvent->accept();
  // Moved out first: the completion runs once, even if it closes the dialog again.
  TkrPrintDone done = std::move(FOnDone);
  // A moved-from std::function has no defined content, so it is emptied explicitly.
  FOnDone = nullptr;
  // The widgets still exist here, as the deletion follows only after the event, so Settings() can
  // read them. Closing by the window frame reports FAccepted at its initial false.
  if (done)
    done(FAccepted, Settings(), chkStoreDefaults->isChecked());
}

} // namespace kivReport
