/*
 * Arranges toolbar bands in rows, follows the drag of a band, and saves, loads and resets the
 * arrangement. Each band keeps its wanted row and left position; Arrange passes them to
 * KivToolBarArrange and turns the result into widget geometry. A drag runs from BandDragBegin
 * through BandDragMove to BandDragEnd, and a cancelled one reloads the layout text taken at its
 * start. OnLayoutChanged follows a finished drag, a reset or a change of lock or visibility, but
 * not LoadLayout.
 */
#include "dock/toolbar/kivToolBar.ControlBar.h"

#include "platform/rtl/Exception.h"

#include <QCoreApplication>
#include <QChildEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace kivToolBar {

std::function<QString(const QString &AText)> ToolBarUebersetzer;

QString ToolBarText(const QString &AText) { return ToolBarUebersetzer ? ToolBarUebersetzer(AText) : AText; }

namespace {

// Ties go to the even number in the default rounding mode: 2.5 gives 2 and 3.5 gives 4.
int RoundEven(double AValue) { return static_cast<int>(std::nearbyint(AValue)); }

// Folds just A to Z, independent of locale, so an umlaut in upper and lower case counts as
// different.
bool SameAscii(const QString &A, const QString &B)
{
  if (A.size() != B.size())
    return false;
  for (qsizetype i = 0; i < A.size(); ++i) {
    char16_t a = A.at(i).unicode(), b = B.at(i).unicode();
    if (a >= 'A' && a <= 'Z')
      a += 32;
    if (b >= 'A' && b <= 'Z')
      b += 32;
    if (a != b)
      return false;
  }
  return true;
}

} // namespace

TkivControlBar::TkivControlBar(QWidget *AOwner) : QWidget(AOwner), FTheme(std::make_unique<TkivToolBarTheme>())
{
  FTheme->OnChange = [this](TkivToolBarTheme *) { ThemeChanged(); };
  resize(400, 34);
}

TkivControlBar::~TkivControlBar()
{
  FDestroying = true;
  // The callback captures this, so it is cut before the members go.
  FTheme->OnChange = nullptr;
}

// Follows the order of children(), which Qt changes when a widget is raised, so the index of a
// band is not a lasting identity.
QList<TkivToolBar *> TkivControlBar::Bands() const
{
  QList<TkivToolBar *> bands;
  for (QObject *child : children())
    if (auto *band = dynamic_cast<TkivToolBar *>(child))
      bands << band;
  return bands;
}

int TkivControlBar::BandCount() const { return static_cast<int>(Bands().size()); }

TkivToolBar *TkivControlBar::GetBand(int AIndex) const
{
  const QList<TkivToolBar *> bands = Bands();
  if (AIndex < 0 || AIndex >= bands.size())
    throw EArgumentOutOfRangeException(QStringLiteral("Bar-Index außerhalb des Bereichs."));
  return bands.at(AIndex);
}

// Among bands of equal name the first wins; an unknown name gives null.
TkivToolBar *TkivControlBar::FindBand(const QString &AName) const
{
  for (TkivToolBar *band : Bands())
    if (SameAscii(band->objectName(), AName))
      return band;
  return nullptr;
}

void TkivControlBar::Arrange()
{
  if (FArranging || FDestroying)
    return;
  FArranging = true;
  // Clears the flag on an exception too; otherwise the bar would stop arranging for good.
  struct TGuard {
    bool &Flag;
    ~TGuard() { Flag = false; }
  } guard{FArranging};
  // A snapshot is needed, as raise() below moves the dragged band to the end of children() while
  // items[i] must still belong to bands.at(i).
  const QList<TkivToolBar *> bands = Bands();
  std::vector<TkivBandItem> items;
  // isVisibleTo tells whether the band would show along with the bar, so arranging also works
  // before the window is shown.
  for (TkivToolBar *band : bands)
    items.push_back({band->objectName(), band->Row(), band->BandLeft(), band->ContentWidth(), band->isVisibleTo(this)});
  const QMarginsF pad = Padding();
  const float rowSize = FTheme->RowSize();
  FRowCount = KivToolBarArrange(items, FPackBands, FTheme->BandSpacing(), static_cast<float>(pad.left()), width());
  for (qsizetype i = 0; i < bands.size(); ++i) {
    const TkivBandItem &item = items[static_cast<size_t>(i)];
    if (!item.Visible)
      continue;
    TkivToolBar *band = bands.at(i);
    band->SetRow(item.Row);
    // Leaves 2 pixels free above and below in each row: with row size 30, arranged row 1 starts at
    // 30 + 1 + 2 = 33 and is 26 high. The wanted left position is not overwritten here.
    band->setGeometry(RoundEven(item.Left), RoundEven(item.ArrangedRow * rowSize + pad.top() + 2),
                      RoundEven(item.Width), RoundEven(rowSize - 4));
    if (band == FDragBand)
      band->raise();
  }
  if (FAutoSize) {
    // RowCount is at least 1, so an empty bar keeps the height of one row. Two rows of 30 give 62
    // with the padding. The resize this causes ends at the FArranging check.
    const double h = RowCount() * rowSize + pad.top() + pad.bottom();
    if (std::abs(height() - h) > 0.5)
      setFixedHeight(RoundEven(h));
  }
}

void TkivControlBar::SetBandVisible(const QString &AName, bool AVisible)
{
  TkivToolBar *band = FindBand(AName);
  if (!band || band->isVisibleTo(this) == AVisible)
    return;
  band->setVisible(AVisible);
  Arrange();
  LayoutChanged();
}

void TkivControlBar::LayoutChanged()
{
  if (OnLayoutChanged)
    OnLayoutChanged(this);
}

QString TkivControlBar::SaveLayout() const
{
  std::vector<TkivBandLayoutEntry> entries;
  for (TkivToolBar *band : Bands()) {
    const bool visible = band->isVisibleTo(this);
    entries.push_back({band->objectName(), band->Row(),
                       FPackBands && visible ? static_cast<float>(band->x()) : band->BandLeft(), visible});
  }
  return WriteToolBarLayout(entries, FLocked);
}

// Runs before the first load or reset, and whatever the bands hold then becomes the default; the
// program should have set them up by that time.
void TkivControlBar::CaptureDefaults()
{
  FDefaults.clear();
  for (TkivToolBar *band : Bands())
    FDefaults.push_back({band->objectName(), band->Row(), band->BandLeft(), band->isVisibleTo(this)});
  FHaveDefaults = true;
}

// Entries without a matching band are skipped, and bands without an entry keep their state.
void TkivControlBar::ApplyEntries(const std::vector<TkivBandLayoutEntry> &AEntries)
{
  for (const TkivBandLayoutEntry &e : AEntries)
    if (TkivToolBar *band = FindBand(e.Name)) {
      band->SetRow(e.Row);
      band->SetBandLeft(e.Left);
      band->setVisible(e.Visible);
    }
  Arrange();
}

bool TkivControlBar::LoadLayout(const QString &AText)
{
  if (!FHaveDefaults)
    CaptureDefaults();
  std::vector<TkivBandLayoutEntry> entries;
  bool locked = false;
  // Reads into locals, so text that fails to parse leaves bands and lock untouched.
  if (!ReadToolBarLayout(AText, entries, locked))
    return false;
  ApplyEntries(entries);
  if (locked != FLocked) {
    // Set directly, since SetLocked would report a layout change for a mere load.
    FLocked = locked;
    RefreshBands();
  }
  return true;
}

void TkivControlBar::ResetLayout()
{
  if (!FHaveDefaults)
    CaptureDefaults();
  ApplyEntries(FDefaults);
  LayoutChanged();
}

void TkivControlBar::SetAutoSize(bool AValue)
{
  if (AValue == FAutoSize)
    return;
  FAutoSize = AValue;
  // setFixedHeight has pinned both minimum and maximum; without undoing this the bar could not be
  // resized in height.
  if (!AValue) {
    setMinimumHeight(0);
    setMaximumHeight(QWIDGETSIZE_MAX);
  }
  Arrange();
}

void TkivControlBar::SetPackBands(bool AValue)
{
  if (AValue == FPackBands)
    return;
  FPackBands = AValue;
  Arrange();
}

void TkivControlBar::SetLocked(bool AValue)
{
  if (AValue == FLocked)
    return;
  // Must come before FLocked changes: the drag snapshot was saved unlocked, and restoring it
  // afterwards would unlock the bar again.
  if (AValue && FDragBand)
    FDragBand->CancelDrag();
  FLocked = AValue;
  RefreshBands();
  LayoutChanged();
}

void TkivControlBar::RefreshBands()
{
  // Contents come first, because Arrange works with the content widths of the bands.
  for (TkivToolBar *band : Bands())
    band->ArrangeContent();
  Arrange();
  update();
  for (QWidget *w : findChildren<QWidget *>())
    w->update();
}

void TkivControlBar::ThemeChanged() { RefreshBands(); }

void TkivControlBar::SyncBandLefts()
{
  for (TkivToolBar *band : Bands())
    if (band->isVisibleTo(this))
      band->SetBandLeft(band->x());
}

void TkivControlBar::BandDragBegin(QWidget *ABand, const QPointF &APoint)
{
  auto *band = dynamic_cast<TkivToolBar *>(ABand);
  if (!band)
    throw EInvalidCast(QStringLiteral("Ungültige Typumwandlung"));
  if (FLocked)
    return;
  // Makes the wanted positions match what is on screen, so the other bands start the drag from
  // where the user sees them.
  if (FPackBands)
    SyncBandLefts();
  FDragBand = band;
  FDragSnapshot = SaveLayout();
  // Keeps the grip under the pointer: pressed at 130 on a band at 100, the offset is 30, and a
  // move to 180 puts the band at 150.
  FDragOffset = static_cast<float>(APoint.x() - band->x());
  band->raise();
}

void TkivControlBar::BandDragMove(QWidget *ABand, const QPointF &APoint)
{
  if (!FDragBand || ABand != FDragBand)
    return;
  const float rowSize = FTheme->RowSize();
  const double dy = APoint.y() - Padding().top();
  // A quarter row of slack decides when a row outside the present ones is asked for. With two rows
  // of 30, dy below -7.5 gives row -1 and dy from 67.5 gives row 2; dy 65 is still clamped to row
  // 1.
  int row;
  if (dy < -0.25 * rowSize)
    row = -1;
  else if (dy >= RowCount() * rowSize + 0.25 * rowSize)
    row = RowCount();
  else
    row = std::clamp(static_cast<int>(std::floor(dy / rowSize)), 0, RowCount() - 1);
  FDragBand->SetRow(row);
  FDragBand->SetBandLeft(std::max(static_cast<float>(APoint.x()) - FDragOffset, 0.0f));
  Arrange();
}

void TkivControlBar::BandDragEnd(QWidget *ABand, bool ACancel)
{
  if (!FDragBand || ABand != FDragBand)
    return;
  FDragBand = nullptr;
  if (ACancel) {
    // Restores silently, without LayoutChanged, as nothing has changed in the end.
    LoadLayout(FDragSnapshot);
    return;
  }
  // The first pass settles the dropped band, SyncBandLefts adopts the resulting positions as the
  // wanted ones, and the second pass arranges from those.
  Arrange();
  SyncBandLefts();
  Arrange();
  LayoutChanged();
}

void TkivControlBar::BandChanged(QWidget *)
{
  if (!FArranging)
    Arrange();
}

QMenu *TkivControlBar::BandMenu()
{
  if (!FBandMenu)
    FBandMenu = new QMenu(this);
  FBandMenu->clear();
  const QList<TkivToolBar *> bands = Bands();
  for (int i = 0; i < bands.size(); ++i) {
    TkivToolBar *band = bands.at(i);
    QAction *a = FBandMenu->addAction(band->Caption().isEmpty() ? band->objectName() : band->Caption());
    a->setCheckable(true);
    a->setChecked(band->isVisibleTo(this));
    a->setData(i);
    connect(a, &QAction::triggered, this, [this, i] {
      const QList<TkivToolBar *> now = Bands();
      // The index dates from the filling of the menu, so it is checked against the bands present
      // now.
      if (i < now.size())
        SetBandVisible(now.at(i)->objectName(), !now.at(i)->isVisibleTo(this));
    });
  }
  FBandMenu->addSeparator();
  QAction *lock = FBandMenu->addAction(ToolBarText("Leisten fixieren"));
  lock->setCheckable(true);
  lock->setChecked(FLocked);
  connect(lock, &QAction::triggered, this, [this] { SetLocked(!FLocked); });
  QAction *reset = FBandMenu->addAction(ToolBarText("Standardanordnung"));
  connect(reset, &QAction::triggered, this, [this] { ResetLayout(); });
  return FBandMenu;
}

void TkivControlBar::ShowBandMenu(const QPointF &AScreenPoint)
{
  if (!FShowBandMenu)
    return;
  BandMenu()->exec(AScreenPoint.toPoint());
}

bool TkivControlBar::event(QEvent *AEvent)
{
  const bool result = QWidget::event(AEvent);
  switch (AEvent->type()) {
  case QEvent::Resize:
  case QEvent::LayoutRequest:
    Arrange();
    break;
  case QEvent::ChildAdded:
  case QEvent::ChildRemoved:
    // A band being destroyed is no longer recognisable as TkivToolBar when its removal is
    // reported, so the removal of any child counts. The request is posted to run after the child
    // list has settled.
    if (dynamic_cast<TkivToolBar *>(static_cast<QChildEvent *>(AEvent)->child()) || AEvent->type() == QEvent::ChildRemoved)
      if (!FDestroying)
        QCoreApplication::postEvent(this, new QEvent(QEvent::LayoutRequest));
    break;
  default:
    break;
  }
  return result;
}

void TkivControlBar::mousePressEvent(QMouseEvent *AEvent)
{
  QWidget::mousePressEvent(AEvent);
  if (AEvent->button() == Qt::RightButton)
    ShowBandMenu(mapToGlobal(AEvent->position()));
}

void TkivControlBar::paintEvent(QPaintEvent *)
{
  const TkivToolBarPalette &pal = FTheme->Palette();
  QPainter p(this);
  p.fillRect(rect(), QColor::fromRgba(pal.Surface));
  p.setPen(QPen(QColor::fromRgba(pal.Border), 1));
  p.drawLine(QPointF(0, height() - 0.5), QPointF(width(), height() - 0.5));
}

} // namespace kivToolBar
