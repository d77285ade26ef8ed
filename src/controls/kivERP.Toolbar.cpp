/*
 * Builds toolbar bands and arranges them in rows on a panel. A band places buttons, separators and
 * embedded controls at a running x position, so the order of the calls is the order on screen.
 * Dragging the gripper turns the pointer position into a row and a sort position, and the panel
 * then lays out its bands again. A new band and a saved text set the same two values and run the
 * same layout, which writes the real x positions back into the bands.
 */
#include "controls/kivERP.Toolbar.h"

#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <map>

#include "controls/kivERP.Basis.h"
#include "platform/gui/EdgeAlign.h"
#include "platform/rtl/SysUtils.h"
#include "ribbon/kivRibbon.SVGImage.h"

namespace {

// A filled rectangle without stroke (separators and grip lines); mouse events pass through.
class TFlaeche : public QWidget {
public:
  TFlaeche(QWidget *AOwner, QRgb AFarbe) : QWidget(AOwner), FFarbe(AFarbe)
  {
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

protected:
  void paintEvent(QPaintEvent *) override
  {
    QPainter p(this);
    p.fillRect(rect(), QColor::fromRgba(FFarbe));
  }

private:
  QRgb FFarbe;
};

// Clamps in 64 bits before narrowing, so a huge number cannot wrap: 5000000000 gives 1000 and -3
// gives 0.
int ZeileBegrenzt(int64_t AZeile)
{
  return static_cast<int>(std::clamp<int64_t>(AZeile, 0, KivERPToolbarMaxZeile));
}

}  // namespace

// The gripper: a drag handle; Qt's implicit mouse grab keeps the moves coming while the button is down.
class TKivERPGreifer : public QWidget {
public:
  explicit TKivERPGreifer(TKivERPToolbar *ABand) : QWidget(ABand), FBand(ABand)
  {
    setCursor(Qt::SizeAllCursor);
    setToolTip(ERPUebersetze(QStringLiteral("Band verschieben (Zeile/Position)")));
  }

protected:
  void mousePressEvent(QMouseEvent *AEvent) override
  {
    // Global coordinates, because the gripper moves with its band during the drag and local ones
    // would shift under the pointer.
    if (AEvent->button() == Qt::LeftButton)
      FBand->ZiehenBeginnen(AEvent->globalPosition());
    AEvent->accept();
  }
  void mouseMoveEvent(QMouseEvent *AEvent) override
  {
    if (FBand->FZiehen)
      FBand->ZiehenBewegen(AEvent->globalPosition());
  }
  void mouseReleaseEvent(QMouseEvent *AEvent) override
  {
    if (FBand->FZiehen && AEvent->button() == Qt::LeftButton)
      FBand->ZiehenBeenden();
  }

private:
  TKivERPToolbar *FBand;
};

TKivERPToolbar::TKivERPToolbar(QWidget *AOwner) : QWidget(AOwner)
{
  resize(400, 34);
  FGreiferWidget = new TKivERPGreifer(this);
  FGriffLinien.push_back(new TFlaeche(FGreiferWidget, 0xFF909090));
  FGriffLinien.push_back(new TFlaeche(FGreiferWidget, 0xFF909090));
  resizeEvent(nullptr);
}

void TKivERPToolbar::resizeEvent(QResizeEvent *)
{
  FGreifer = QRectF(2, 4, 10, std::max(0, height() - 8));
  FGreiferWidget->setGeometry(FGreifer.toRect());
  const int linien[2] = {2, 5};
  for (size_t i = 0; i < FGriffLinien.size(); ++i)
    FGriffLinien[i]->setGeometry(linien[i], 2, 1, std::max(0, static_cast<int>(FGreifer.height()) - 4));
}

// With size 30 and gap 4 the first button stands at x 14 and the next at 48. The y position is
// worked out once, so set the band's height and the button size before adding buttons.
QToolButton *TKivERPToolbar::Knopf(const QString &AGlyph, const QString &AHint,
                                   const std::function<void(QObject *)> &AOnClick)
{
  auto *knopf = new QToolButton(this);
  knopf->setAutoRaise(true);
  const int groesse = static_cast<int>(std::lround(FKnopfGroesse));
  knopf->setGeometry(static_cast<int>(std::lround(FNaechstesX)),
                     static_cast<int>(std::lround((height() - FKnopfGroesse) / 2)), groesse, groesse);
  if (!AHint.isEmpty())
    knopf->setToolTip(AHint);
  if (AOnClick)
    QObject::connect(knopf, &QToolButton::clicked, knopf, [knopf, AOnClick] { AOnClick(knopf); });
  auto *bild = new kivRibbon::TKivSvgImage(knopf);
  bild->SetGlyph(AGlyph);
  bild->setAttribute(Qt::WA_TransparentForMouseEvents);
  SetAlign(bild, TAlignLayout::Client, QMarginsF(4, 4, 4, 4));
  Realign(knopf);
  knopf->show();
  FNaechstesX += FKnopfGroesse + FAbstand;
  return knopf;
}

// From a running position of 48 the line stands at 50 and the next item at 57.
void TKivERPToolbar::Trenner()
{
  auto *trenner = new TFlaeche(this, 0xFFB9B9B9);
  trenner->setGeometry(static_cast<int>(std::lround(FNaechstesX + 2)), (height() - 22) / 2, 1, 22);
  trenner->show();
  FNaechstesX += 9;
}

// The band becomes the Qt parent and so deletes the control with itself. The control keeps its own
// height; a null control leaves the running position unchanged.
void TKivERPToolbar::Steuerelement(QWidget *AControl, float ABreite)
{
  if (!AControl)
    return;
  AControl->setParent(this);
  AControl->setGeometry(static_cast<int>(std::lround(FNaechstesX)), (height() - AControl->height()) / 2,
                        static_cast<int>(std::lround(ABreite)), AControl->height());
  AControl->show();
  FNaechstesX += ABreite + FAbstand;
}

// Hiding the gripper does not free its space: the items still begin at 14.
void TKivERPToolbar::SetGreiferSichtbar(bool AValue)
{
  FGreiferSichtbar = AValue;
  FGreiferWidget->setVisible(AValue);
}

TKivERPToolbarPanel *TKivERPToolbar::Panel() const
{
  return dynamic_cast<TKivERPToolbarPanel *>(parentWidget());
}

void TKivERPToolbar::ZiehenBeginnen(const QPointF &AGlobal)
{
  FZiehen = true;
  FZiehStart = AGlobal;
}

// With a fixed row height of 34, a pointer at y 70 gives row 2; above the panel y counts as 0.
// Without a fixed height the band's own height is the measure. Outside a panel nothing changes.
void TKivERPToolbar::ZiehenBewegen(const QPointF &AGlobal)
{
  TKivERPToolbarPanel *panel = Panel();
  if (!panel)
    return;
  const QPointF p = panel->mapFromGlobal(AGlobal);
  const qreal y = std::max<qreal>(p.y(), 0);
  int64_t zeile = 0;
  if (panel->FZeilenhoehe > 0)
    zeile = static_cast<int64_t>(y / panel->FZeilenhoehe);
  else if (height() > 0)
    zeile = static_cast<int64_t>(y / height());
  FZeile = ZeileBegrenzt(zeile);
  // The other bands hold their left edges from the last layout, so this band sorts behind a
  // neighbour once the pointer is right of that edge.
  FSortX = static_cast<float>(p.x());
  panel->Anordnen();
}

// The flag is cleared first, so the handler sees the drag as finished. A click without a move
// raises the event too.
void TKivERPToolbar::ZiehenBeenden()
{
  FZiehen = false;
  if (TKivERPToolbarPanel *panel = Panel()) {
    panel->Anordnen();
    if (panel->OnAnordnungGeaendert)
      panel->OnAnordnungGeaendert(panel);
  }
}

// ---------------------------------------------------------------------------------------------

TKivERPToolbarPanel::TKivERPToolbarPanel(QWidget *AOwner) : QWidget(AOwner) {}

std::vector<TKivERPToolbar *> TKivERPToolbarPanel::Baender() const
{
  std::vector<TKivERPToolbar *> ergebnis;
  for (QObject *kind : children())
    if (auto *band = dynamic_cast<TKivERPToolbar *>(kind))
      ergebnis.push_back(band);
  return ergebnis;
}

int TKivERPToolbarPanel::Zeilenzahl() const
{
  int hoechste = -1;
  for (TKivERPToolbar *band : Baender())
    hoechste = std::max(hoechste, band->Zeile());
  return hoechste + 1;
}

TKivERPToolbar *TKivERPToolbarPanel::NeuesBand(float AHoehe, int AZeile)
{
  // Counted before the band exists: a new band starts in row 0 and would make an empty panel
  // answer 1.
  const int zeile = AZeile < 0 ? Zeilenzahl() : ZeileBegrenzt(AZeile);
  auto *band = new TKivERPToolbar(this);
  band->resize(band->width(), static_cast<int>(std::lround(AHoehe)));
  band->SetZeile(zeile);
  band->SetSortX(100000);
  band->SetBandname(QStringLiteral("band") + QString::number(Baender().size()));
  band->show();
  Anordnen();
  return band;
}

void TKivERPToolbarPanel::Anordnen()
{
  const std::vector<TKivERPToolbar *> baender = Baender();
  if (baender.empty())
    return;
  // Only rows that hold bands: an empty row takes no space anyway.
  std::map<int, std::vector<TKivERPToolbar *>> zeilen;
  for (TKivERPToolbar *band : baender)
    zeilen[band->Zeile()].push_back(band);
  qreal y = 0;
  for (auto &[zeile, reihe] : zeilen) {
    // The sort is stable, so bands with equal positions keep their child order.
    std::stable_sort(reihe.begin(), reihe.end(),
                     [](const TKivERPToolbar *a, const TKivERPToolbar *b) { return a->SortX() < b->SortX(); });
    qreal hoehe = 0;
    for (TKivERPToolbar *band : reihe)
      hoehe = std::max<qreal>(hoehe, band->height());
    if (FZeilenhoehe > 0)
      hoehe = FZeilenhoehe;
    qreal x = 0;
    for (TKivERPToolbar *band : reihe) {
      // An empty band needs 14 + 6 = 20 but gets 40. Bands 100 and 60 wide in one row stand at 0
      // and 106.
      const int breite = static_cast<int>(std::lround(std::max<float>(40, band->BelegteBreite())));
      band->setGeometry(static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)), breite, band->height());
      band->SetSortX(static_cast<float>(x));
      x += breite + 6;
    }
    y += hoehe;
  }
  if (FAutoHoehe && y > 0)
    resize(width(), static_cast<int>(std::lround(y)));
}

// Gives for example band1:0:0|band2:0:106. Names are written as they are, so they must hold
// neither ":" nor "|".
QString TKivERPToolbarPanel::Anordnung() const
{
  QStringList teile;
  for (TKivERPToolbar *band : Baender())
    teile.append(Format(QStringLiteral("%s:%d:%.0f"), {band->Bandname(), band->Zeile(), static_cast<double>(band->SortX())},
                        InvariantFormatSettings()));
  return teile.join(QLatin1Char('|'));
}

// Takes what it can read: short entries and unknown names are skipped, and an unreadable row or x
// leaves that one value as it was. Bands not named keep their values, and OnAnordnungGeaendert is
// not raised.
void TKivERPToolbarPanel::SetAnordnung(const QString &AValue)
{
  const QString text = AValue.trimmed();
  if (text.isEmpty())
    return;
  const std::vector<TKivERPToolbar *> baender = Baender();
  for (const QString &eintrag : text.split(QLatin1Char('|'))) {
    const QStringList teile = eintrag.split(QLatin1Char(':'));
    if (teile.size() < 3)
      continue;
    for (TKivERPToolbar *band : baender) {
      if (band->Bandname().compare(teile[0], Qt::CaseInsensitive) != 0)
        continue;
      int64_t zeile = 0;
      if (TryStrToInt64(teile[1], zeile))
        band->SetZeile(ZeileBegrenzt(zeile));
      double x = 0;
      // A NaN would pass through clamp and break the ordering that the sort in Anordnen relies on.
      if (TryStrToFloat(teile[2], x, InvariantFormatSettings()) && std::isfinite(x))
        band->SetSortX(static_cast<float>(std::clamp(x, -1e7, 1e7)));
      break;
    }
  }
  Anordnen();
}
