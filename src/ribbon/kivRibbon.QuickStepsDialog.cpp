/*
 * Runs the modal dialog in which the user reorders a group's quick steps. The template's Execute
 * checks its kind and context and then shows the form. The form keeps a list of indexes into the
 * group's steps; the rows, the detail labels and the state of the move buttons are all derived
 * from that list and the current row. FillList rebuilds the rows with FFilling set, so the row
 * handler stays quiet and each caller has to run ShowDetails and UpdateMoveButtons itself
 * afterwards. Confirm is the one place that writes to the group.
 */
#include "kivRibbon.QuickStepsDialog.h"

#include "kivRibbon.QuickSteps.h"

#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>

#include <algorithm>
#include <memory>

namespace kivRibbon {

std::function<QString(const QString &AText)> RibbonQuickStepsText;
std::function<int(TKivRibbonQuickStepsDialogForm &AForm)> RibbonQuickStepsDialogRunner;

namespace {

QString QuickStepsDialogText(const QString &AText) { return RibbonQuickStepsText ? RibbonQuickStepsText(AText) : AText; }

const QString cQuickStepsDefaultTitle = QStringLiteral("QuickSteps verwalten");

} // namespace

// ---------------------------------------------------------------------------------------------
// The template

void TKivRibbonDialogTemplate::SetDialogKind(TKivRibbonDialogKind AValue)
{
  FDialogKind = AValue;
  // A title that is already set is kept. The default is stored untranslated, because Execute
  // passes the title through the text hook each time the dialog opens.
  if (AValue == TKivRibbonDialogKind::rdkQuickSteps && FTitle.isEmpty())
    FTitle = cQuickStepsDefaultTitle;
}

bool TKivRibbonDialogTemplate::Execute(QObject *AContext)
{
  // The cast gives null for a null context as well as for an object of another type; both end in
  // false with no dialog shown.
  auto *group = dynamic_cast<TKivRibbonQuickStepsGroup *>(AContext);
  if (FDialogKind != TKivRibbonDialogKind::rdkQuickSteps || !group)
    return false;
  const QString title = QuickStepsDialogText(FTitle.isEmpty() ? cQuickStepsDefaultTitle : FTitle);
  // The group's window becomes the parent, while the unique_ptr frees the form as soon as Execute
  // returns.
  auto form = std::make_unique<TKivRibbonQuickStepsDialogForm>(group->window(), title, group);
  if (RibbonQuickStepsDialogRunner)
    RibbonQuickStepsDialogRunner(*form);
  else
    form->exec();
  // True says that the dialog was run, not that it was confirmed; the modal result is dropped.
  return true;
}

// ---------------------------------------------------------------------------------------------
// The form

TKivRibbonQuickStepsDialogForm::TKivRibbonQuickStepsDialogForm(QWidget *AOwner, const QString &ATitle,
                                                               TKivRibbonQuickStepsGroup *AGroup)
    : QDialog(AOwner), FGroup(AGroup)
{
  setWindowTitle(ATitle);
  setFixedSize(560, 420);
  setModal(true);
  // Without an owner the primary screen is used, and without any screen the position is left to
  // Qt. The offset 280, 210 is half of the fixed size.
  if (QScreen *screen = AOwner && AOwner->screen() ? AOwner->screen() : QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    move(area.center() - QPoint(280, 210));
  }
  // FOrder[row] is the index of the step shown in that row. It starts as 0, 1, 2 and so on, and
  // stays a permutation of those numbers, since moves only swap entries.
  const int count = AGroup && AGroup->QuickSteps() ? AGroup->QuickSteps()->Count() : 0;
  for (int i = 0; i < count; ++i)
    FOrder.append(i);
  FOpeningOrder = FOrder;

  // Left: the list of steps, inside padding 10, 10, 8, 10.
  const int bottomTop = 420 - 46;
  auto *left = new QWidget(this);
  left->setGeometry(0, 0, 214, bottomTop);
  FList = new QListWidget(left);
  FList->setGeometry(10, 10, 214 - 18, bottomTop - 20);

  // Bottom: a line along the top and the buttons inside padding 10, 6, 10, 8.
  auto *bottom = new QWidget(this);
  bottom->setGeometry(0, bottomTop, 560, 46);
  auto *line = new QFrame(bottom);
  line->setGeometry(0, 0, 560, 1);
  line->setAutoFillBackground(true);
  QPalette lp = line->palette();
  lp.setColor(QPalette::Window, QColor::fromRgba(0xFFB7C1CC));
  line->setPalette(lp);
  const int by = 6;
  const int bh = 46 - 6 - 8;
  int x = 10;
  const auto leftButton = [&](const QString &AText, int AWidth) {
    auto *b = new QPushButton(QuickStepsDialogText(AText), bottom);
    // At least as wide as its (possibly translated) caption needs.
    const int w = std::max(AWidth, b->sizeHint().width());
    b->setGeometry(x, by, w, bh);
    // Push buttons in a QDialog are auto-default, so a focused one would take the Enter key; with
    // that switched off Enter stays with the OK button.
    b->setAutoDefault(false);
    // Advancing by the real width keeps the next button clear of one that a long caption has
    // widened.
    x += w;
    return b;
  };
  FReset = leftButton(QStringLiteral("Auf Standard zurucksetzen"), 124);
  FMoveDown = leftButton(QStringLiteral("Nach unten"), 90);
  FMoveUp = leftButton(QStringLiteral("Nach oben"), 80);
  int r = 560 - 10;
  const auto rightButton = [&](const QString &AText, int AWidth) {
    auto *b = new QPushButton(QuickStepsDialogText(AText), bottom);
    // Placed from the right edge inwards: r starts at 550, so Cancel gets x = 460 and OK x = 380.
    r -= AWidth;
    b->setGeometry(r, by, AWidth, bh);
    b->setAutoDefault(false);
    return b;
  };
  FCancel = rightButton(QStringLiteral("Abbrechen"), 90);
  FOk = rightButton(QStringLiteral("OK"), 80);
  FOk->setDefault(true);

  // The rest: five caption and value pairs, inside padding 6, 10, 10, 52.
  auto *details = new QWidget(this);
  const int dw = 560 - 214 - 6 - 10;
  details->setGeometry(214 + 6, 10, dw, 420 - 10 - 52);
  struct TPair {
    const char *Caption;
    int Y, H;
  };
  static const TPair pairs[5] = {{"Beschreibung:", 0, 52},
                                 {"Aktion 1:", 58, 22},
                                 {"Aktion 2:", 82, 22},
                                 {"Tastenkombination:", 106, 22},
                                 {"QuickInfo:", 130, 88}};
  for (int i = 0; i < 5; ++i) {
    auto *c = new QLabel(QuickStepsDialogText(QString::fromUtf8(pairs[i].Caption)), details);
    // Plain text keeps Qt from reading a caption or step text that contains tags as rich text.
    c->setTextFormat(Qt::PlainText);
    c->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    c->setGeometry(0, pairs[i].Y, 120, pairs[i].H);
    auto *v = new QLabel(details);
    v->setTextFormat(Qt::PlainText);
    v->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    v->setWordWrap(true);
    // With dw = 330 the value column is 198 wide and runs from 122 to 320, ten short of the
    // panel's right edge.
    v->setGeometry(122, pairs[i].Y, dw - 132, pairs[i].H);
    FCaptions[i] = c;
    FValues[i] = v;
  }

  QObject::connect(FList, &QListWidget::currentRowChanged, this, [this](int) {
    if (FFilling)
      return;
    ShowDetails();
    UpdateMoveButtons();
  });
  QObject::connect(FMoveUp, &QPushButton::clicked, this, [this] { MoveSelected(-1); });
  QObject::connect(FMoveDown, &QPushButton::clicked, this, [this] { MoveSelected(+1); });
  QObject::connect(FReset, &QPushButton::clicked, this, [this] { ResetOrder(); });
  QObject::connect(FOk, &QPushButton::clicked, this, [this] { Confirm(); });
  QObject::connect(FCancel, &QPushButton::clicked, this, [this] { reject(); });

  FillList();
  ShowDetails();
  // The first selection counts as a change: the move buttons start in the state it gives.
  UpdateMoveButtons();
}

void TKivRibbonQuickStepsDialogForm::FillList()
{
  // Clearing the list loses the current row, so it is noted first. It is a row number, not a step:
  // after a reorder another step may be selected.
  const int keep = FList->currentRow();
  FFilling = true;
  FList->setUpdatesEnabled(false);
  FList->clear();
  TKivRibbonQuickStepItems *steps = FGroup ? FGroup->QuickSteps() : nullptr;
  // An index the group no longer has gives an empty row instead of being skipped, so that row
  // numbers keep matching FOrder.
  for (int index : FOrder)
    FList->addItem(steps && index < steps->Count() ? steps->Items(index)->Caption() : QString());
  FList->setUpdatesEnabled(true);
  if (FList->count() > 0) {
    if (keep < 0)
      FList->setCurrentRow(0);
    else
      FList->setCurrentRow(std::min(keep, FList->count() - 1));
  }
  FFilling = false;
}

void TKivRibbonQuickStepsDialogForm::ShowDetails()
{
  const int row = FList->currentRow();
  TKivRibbonQuickStepItems *steps = FGroup ? FGroup->QuickSteps() : nullptr;
  const TKivRibbonQuickStepItem *step = nullptr;
  // When the row or its index is no longer valid, step stays null and all five labels are emptied.
  if (steps && row >= 0 && row < FOrder.size() && FOrder[row] < steps->Count())
    step = steps->Items(FOrder[row]);
  const QString values[5] = {step ? step->Description() : QString(), step ? step->PrimaryAction() : QString(),
                             step ? step->SecondaryAction() : QString(), step ? step->ShortcutText() : QString(),
                             step ? step->QuickInfo() : QString()};
  for (int i = 0; i < 5; ++i)
    FValues[i]->setText(values[i]);
}

void TKivRibbonQuickStepsDialogForm::UpdateMoveButtons()
{
  const int row = FList->currentRow();
  const int n = FList->count();
  // With three rows, row 0 allows only down, row 1 both and row 2 only up.
  FMoveUp->setEnabled(n >= 2 && row > 0);
  FMoveDown->setEnabled(n >= 2 && row >= 0 && row < n - 1);
}

void TKivRibbonQuickStepsDialogForm::MoveSelected(int ADelta)
{
  const int row = FList->currentRow();
  const int target = row + ADelta;
  if (row < 0 || row >= FOrder.size() || target < 0 || target >= FOrder.size())
    return;
  std::swap(FOrder[row], FOrder[target]);
  // FillList selects the old row number again, so the selection must follow the moved step: moving
  // row 2 up swaps entries 2 and 1, and row 1 is selected afterwards.
  FillList();
  FFilling = true;
  FList->setCurrentRow(target);
  FFilling = false;
  ShowDetails();
  UpdateMoveButtons();
}

void TKivRibbonQuickStepsDialogForm::ResetOrder()
{
  if (FOrder == FOpeningOrder)
    return;
  FOrder = FOpeningOrder;
  FillList();
  ShowDetails();
  UpdateMoveButtons();
}

void TKivRibbonQuickStepsDialogForm::Confirm()
{
  TKivRibbonQuickStepItems *steps = FGroup ? FGroup->QuickSteps() : nullptr;
  // Equal counts also guarantee that each index in FOrder is valid for Items, which raises for one
  // outside the list.
  if (steps && FOrder.size() == steps->Count()) {
    // The reordered list is built completely before SetQuickSteps, which replaces the very steps
    // being read here. The copy has no owner, so filling it notifies no group.
    TKivRibbonQuickStepItems copy;
    for (int index : FOrder)
      copy.Add()->Assign(*steps->Items(index));
    FGroup->SetQuickSteps(copy);
  }
  accept();
}

} // namespace kivRibbon
