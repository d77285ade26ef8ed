/*
 * Painting doubles as layout: paintEvent rebuilds FBereiche while it draws, and hit testing, the
 * mouse handlers and the screen rectangle queries read that list instead of computing positions
 * themselves. Setters store values and request a repaint, so the regions describe the old state
 * until that paint has run. A left press is mapped by Treffer to a region and passed on through
 * the matching callback, if one is assigned. Drags are put to the owner through Annehmbar, and an
 * accepted drop is reported later from the event queue.
 */
#include "controls/kivERP.GruppenLeiste.h"

#include <QDragEnterEvent>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

#include <cmath>
#include <memory>

#include "platform/fonts/FontAliases.h"
#include "platform/gui/ClassRegistry.h"

TKivERPGruppenLeiste::TKivERPGruppenLeiste(QWidget *AOwner)
    : QWidget(AOwner), FTextTitel(QStringLiteral("Gruppiert nach:")),
      FTextHinweis(QStringLiteral("Spaltenkopf hierher ziehen oder hier klicken, um die Liste zu gruppieren")),
      FTextAuf(QStringLiteral("Alle aufklappen")), FTextZu(QStringLiteral("Alle zuklappen"))
{
  resize(width(), 30);
  // Without tracking, Qt delivers move events only while a button is held, and the hover would not
  // follow the pointer.
  setMouseTracking(true);
  setFocusPolicy(Qt::NoFocus);
  setAcceptDrops(true);
  // The colour fields start at 0, which is fully transparent, so they are filled before the first
  // paint.
  ERPThemeAnwenden(ERPThemePalette());
}

void TKivERPGruppenLeiste::SetzeEintraege(const QStringList &ATexte)
{
  FEintraege = ATexte;
  // The old index could highlight a chip that now shows another entry; the next mouse move finds
  // the hover again.
  FHover = -1;
  update();
}

void TKivERPGruppenLeiste::ERPThemeAnwenden(const TKivERPThemePalette &APalette)
{
  FHintergrund = APalette.Inhalt;
  FLinie = APalette.Linie;
  FText = APalette.Text;
  FTextGedaempft = APalette.TextGedaempft;
  FAkzent = APalette.Akzent;
  // The chip colours are mixed here, once per palette, and paintEvent uses the stored results.
  FChip = ERPFarbeMischen(APalette.Sekundaer, APalette.Akzent, 0.1f);
  FChipRahmen = ERPFarbeMischen(APalette.Rahmen, APalette.Akzent, 0.35f);
  FHoverFarbe = APalette.Hover;
  update();
}

QFont TKivERPGruppenLeiste::Schrift() const
{
  // Rounds to a whole size of at least 1: 12.4 gives 12, and 0.3 gives 1 instead of 0.
  return AliasedFont(QStringLiteral("Segoe UI"), std::max(1, static_cast<int>(std::lround(FSchriftgroesse))));
}

QRectF TKivERPGruppenLeiste::AufBildschirm(const QRectF &ARect) const
{
  return QRectF(mapToGlobal(ARect.topLeft()), mapToGlobal(ARect.bottomRight()));
}

QPointF TKivERPGruppenLeiste::MenuePunkt(const QRectF &ARect) const
{
  return mapToGlobal(QPointF(ARect.left(), ARect.bottom() + 2));
}

QRectF TKivERPGruppenLeiste::ChipRechteck(int AIndex) const
{
  for (const TBereich &b : FBereiche)
    if (b.Art == TBereichArt::baChip && b.Index == AIndex)
      return AufBildschirm(b.Rect);
  return {};
}

QRectF TKivERPGruppenLeiste::HinzuRechteck() const
{
  // Both branches of paintEvent record one baHinzu region, so with no entries this returns the
  // area of the hint text.
  for (const TBereich &b : FBereiche)
    if (b.Art == TBereichArt::baHinzu)
      return AufBildschirm(b.Rect);
  return {};
}

void TKivERPGruppenLeiste::paintEvent(QPaintEvent *)
{
  using enum TBereichArt;
  // The hovered region is found again by kind and index in the new layout.
  TBereichArt hoverArt = baKeiner;
  int hoverIndex = -1;
  if (FHover >= 0 && static_cast<size_t>(FHover) < FBereiche.size()) {
    hoverArt = FBereiche[static_cast<size_t>(FHover)].Art;
    hoverIndex = FBereiche[static_cast<size_t>(FHover)].Index;
  }
  // FHover is a position in this list, so kind and index had to be read before clearing. With two
  // entries the order becomes baZu, baAuf, chip 0, remove 0, chip 1, remove 1, baHinzu.
  FBereiche.clear();
  FHover = -1;
  // Records a region and returns whether it is the hovered one, moving FHover to its new position.
  // If the hovered region is not recorded again, FHover stays -1.
  auto bereich = [&](TBereichArt AArt, int AIndex, const QRectF &ARect) {
    FBereiche.push_back({AArt, AIndex, ARect});
    const bool hover = AArt == hoverArt && AIndex == hoverIndex && hoverArt != baKeiner;
    if (hover)
      FHover = static_cast<int>(FBereiche.size()) - 1;
    return hover;
  };

  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QFont schrift = Schrift();
  const QFontMetricsF fm(schrift);
  p.setFont(schrift);
  const qreal w = width(), h = height();
  p.fillRect(rect(), QColor::fromRgba(FHintergrund));
  p.setPen(QPen(QColor::fromRgba(FLinie), 1));
  // Half a unit above the edge is the middle of the last pixel row, so the antialiased line fills
  // that row without blurring into the next.
  p.drawLine(QPointF(0, h - 0.5), QPointF(w, h - 0.5));

  const qreal mid = h / 2;
  const qreal rmid = std::round(mid);
  qreal x = 8;
  if (FZiehen) {
    // Half a unit inwards, so the 1-unit dashed outline covers whole pixels.
    const QRectF r = QRectF(QPointF(2, 2), QPointF(w - 2, h - 3)).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setBrush(QColor::fromRgba(ERPFarbeMischen(FHintergrund, FAkzent, 0.1f)));
    p.setPen(QPen(QColor::fromRgba(FAkzent), 1, Qt::DashLine));
    p.drawRoundedRect(r, 4, 4);
  }

  if (!FEintraege.isEmpty()) {
    // The links at the right: collapse, then expand to its left.
    qreal r = w - 8;
    auto link = [&](TBereichArt AArt, const QString &AText) {
      const qreal tw = fm.horizontalAdvance(AText);
      const QRectF rechteck(QPointF(r - tw - 2, 0), QPointF(r, h));
      const bool hover = bereich(AArt, -1, rechteck);
      QFont f = schrift;
      f.setUnderline(hover);
      p.setFont(f);
      p.setPen(QColor::fromRgba(FAkzent));
      p.drawText(rechteck, Qt::AlignLeft | Qt::AlignVCenter, AText);
      // The underlined font must not leak into the title and chip texts drawn later.
      p.setFont(schrift);
      r = rechteck.left() - 14;
    };
    link(baZu, FTextZu);
    link(baAuf, FTextAuf);

    p.setPen(QColor::fromRgba(FTextGedaempft));
    p.drawText(QRectF(x, 0, fm.horizontalAdvance(FTextTitel) + 1, h), Qt::AlignLeft | Qt::AlignVCenter, FTextTitel);
    x += fm.horizontalAdvance(FTextTitel) + 8;

    for (int i = 0; i < FEintraege.size(); ++i) {
      if (i > 0) {
        p.setPen(QColor::fromRgba(FTextGedaempft));
        p.drawText(QRectF(x, 0, 12, h), Qt::AlignCenter, QStringLiteral("\u203A"));
        x += 14;
      }
      // The extra 46 units hold the left padding and the remove button. A text 60.3 wide at x 95.4
      // gives a chip from 95 to 202, its text from 107 to 170, the button from 178 to 192, and the
      // next x is 208.
      const qreal textBreite = std::ceil(fm.horizontalAdvance(FEintraege.at(i)));
      const qreal links = std::round(x);
      const QRectF chip(QPointF(links, rmid - 11), QPointF(links + textBreite + 46, rmid + 11));
      const bool chipHover = bereich(baChip, i, chip);
      const QRectF kreuz(QPointF(chip.right() - 24, chip.top() + 4), QPointF(chip.right() - 10, chip.bottom() - 4));
      // The remove region is recorded after the chip, but the chip's tint depends on both.
      const bool kreuzHover = hoverArt == baEntfernen && hoverIndex == i;
      p.setBrush(QColor::fromRgba(chipHover || kreuzHover ? ERPFarbeMischen(FChip, FAkzent, 0.12f) : FChip));
      p.setPen(QPen(QColor::fromRgba(FChipRahmen), 1));
      p.drawRoundedRect(chip, 11, 11);
      p.setPen(QColor::fromRgba(FText));
      p.drawText(QRectF(QPointF(links + 12, chip.top()), QPointF(links + 12 + textBreite + 2, chip.bottom() - 1)),
                 Qt::AlignCenter, FEintraege.at(i));
      // The return value is not needed, as kreuzHover was worked out from the same hover values;
      // the call still records the region and updates FHover.
      bereich(baEntfernen, i, kreuz);
      if (kreuzHover) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgba(ERPFarbeMischen(FChip, FAkzent, 0.3f)));
        p.drawEllipse(kreuz);
      }
      p.setPen(QPen(QColor::fromRgba(FTextGedaempft), 1.2));
      const QRectF innen = kreuz.adjusted(4, 4, -4, -4);
      p.drawLine(innen.topLeft(), innen.bottomRight());
      p.drawLine(innen.topRight(), innen.bottomLeft());
      x = chip.right() + 6;
    }

    const qreal rx = std::round(x);
    const QRectF plus(QPointF(rx + 2, rmid - 11), QPointF(rx + 24, rmid + 11));
    const bool plusHover = bereich(baHinzu, -1, plus);
    p.setBrush(plusHover ? QBrush(QColor::fromRgba(ERPFarbeMischen(FHintergrund, FAkzent, 0.12f))) : QBrush(Qt::NoBrush));
    p.setPen(QPen(QColor::fromRgba(FChipRahmen), 1));
    p.drawEllipse(plus);
    p.setPen(QPen(QColor::fromRgba(FAkzent), 1.4));
    const QPointF c = plus.center();
    p.drawLine(QPointF(c.x() - 4.5, c.y()), QPointF(c.x() + 4.5, c.y()));
    p.drawLine(QPointF(c.x(), c.y() - 4.5), QPointF(c.x(), c.y() + 4.5));
  } else {
    const qreal tw = fm.horizontalAdvance(FTextHinweis);
    // The region starts at the left edge and is at least 120 wide, so a very short hint still
    // leaves a usable target: a 20 wide text would otherwise give only 40.
    const bool hover = bereich(baHinzu, -1, QRectF(QPointF(0, 0), QPointF(std::max<qreal>(120, x + tw + 12), h)));
    QFont f = schrift;
    f.setItalic(true);
    p.setFont(f);
    p.setPen(QColor::fromRgba(hover ? FAkzent : FTextGedaempft));
    // tw was measured with the upright font but the text is drawn in italics, hence the spare
    // width.
    p.drawText(QRectF(x, 0, tw + 24, h), Qt::AlignLeft | Qt::AlignVCenter, FTextHinweis);
  }
}

int TKivERPGruppenLeiste::Treffer(const QPointF &APunkt) const
{
  // Remove buttons first (last to first), so they win over their chips.
  for (int i = static_cast<int>(FBereiche.size()) - 1; i >= 0; --i) {
    const TBereich &b = FBereiche[static_cast<size_t>(i)];
    if (b.Art == TBereichArt::baEntfernen && b.Rect.contains(APunkt))
      return i;
  }
  // Here the earliest recorded region wins, so on a narrow bar the links keep their clicks where a
  // chip overlaps them. Remove buttons were settled above and win even over the links.
  for (size_t i = 0; i < FBereiche.size(); ++i)
    if (FBereiche[i].Rect.contains(APunkt))
      return static_cast<int>(i);
  return -1;
}

void TKivERPGruppenLeiste::mouseMoveEvent(QMouseEvent *AEvent)
{
  const int treffer = Treffer(AEvent->position());
  setCursor(treffer >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
  // Repaints only when the pointer crosses into another region, not on every move.
  if (treffer != FHover) {
    FHover = treffer;
    update();
  }
}

void TKivERPGruppenLeiste::leaveEvent(QEvent *)
{
  if (FHover >= 0) {
    FHover = -1;
    update();
  }
}

void TKivERPGruppenLeiste::mousePressEvent(QMouseEvent *AEvent)
{
  using enum TBereichArt;
  if (AEvent->button() != Qt::LeftButton)
    return;
  const int treffer = Treffer(AEvent->position());
  if (treffer < 0)
    return;
  // b is a copy, and punkt is computed before any callback runs. A handler may open a menu and let
  // the bar repaint, which rebuilds FBereiche and would invalidate a reference into it.
  const TBereich b = FBereiche[static_cast<size_t>(treffer)];
  const QPointF punkt = MenuePunkt(b.Rect);
  switch (b.Art) {
  case baChip:
    if (OnEintragKlick)
      OnEintragKlick(this, b.Index, punkt);
    break;
  case baEntfernen:
    if (OnEntfernen)
      OnEntfernen(this, b.Index, punkt);
    break;
  case baHinzu:
    if (OnHinzufuegen)
      OnHinzufuegen(this, punkt);
    break;
  case baAuf:
    if (OnAlleOeffnen)
      OnAlleOeffnen(this, true);
    break;
  case baZu:
    if (OnAlleOeffnen)
      OnAlleOeffnen(this, false);
    break;
  case baKeiner:
    break;
  }
}

bool TKivERPGruppenLeiste::Annehmbar(const QMimeData *AQuelle)
{
  // Without OnAblegen a drop could not be reported, so the drag is refused from the start.
  if (!AQuelle || !OnAblegenPruefen || !OnAblegen)
    return false;
  // Starts as false, so the owner has to permit a drop explicitly.
  bool erlaubt = false;
  OnAblegenPruefen(this, AQuelle, erlaubt);
  return erlaubt;
}

void TKivERPGruppenLeiste::ZiehenSetzen(bool AWert)
{
  // Move events keep arriving during a drag; only a change of state needs a repaint.
  if (FZiehen == AWert)
    return;
  FZiehen = AWert;
  update();
}

void TKivERPGruppenLeiste::dragEnterEvent(QDragEnterEvent *AEvent)
{
  // Qt sends move events only to a widget that accepted the enter, so the same test has to answer
  // here already.
  dragMoveEvent(AEvent);
}

void TKivERPGruppenLeiste::dragMoveEvent(QDragMoveEvent *AEvent)
{
  const bool ok = Annehmbar(AEvent->mimeData());
  if (ok) {
    // accept() confirms the action set here, so a source that proposed a move is told link
    // instead.
    AEvent->setDropAction(Qt::LinkAction);
    AEvent->accept();
  } else {
    AEvent->setDropAction(Qt::IgnoreAction);
    AEvent->ignore();
  }
  ZiehenSetzen(ok);
}

void TKivERPGruppenLeiste::dragLeaveEvent(QDragLeaveEvent *)
{
  ZiehenSetzen(false);
}

void TKivERPGruppenLeiste::dropEvent(QDropEvent *AEvent)
{
  // A drop is not followed by a leave event, so the drag outline has to be cleared here, before
  // either exit.
  ZiehenSetzen(false);
  if (!Annehmbar(AEvent->mimeData())) {
    AEvent->ignore();
    return;
  }
  AEvent->setDropAction(Qt::LinkAction);
  AEvent->accept();
  // The drag's data dies with the drop: the queued call gets a copy.
  auto kopie = std::make_shared<QMimeData>();
  for (const QString &format : AEvent->mimeData()->formats())
    kopie->setData(format, AEvent->mimeData()->data(format));
  QPointer<TKivERPGruppenLeiste> selbst(this);
  // Queued, so OnAblegen runs after dropEvent has returned to Qt. By then the callback may have
  // been unassigned, hence the second test. The copy lives as long as the lambda, so the owner
  // must not keep the pointer beyond the call.
  QMetaObject::invokeMethod(
      this,
      [selbst, kopie] {
        if (selbst && selbst->OnAblegen)
          selbst->OnAblegen(selbst, kopie.get());
      },
      Qt::QueuedConnection);
}

void InitializeKivERPGruppenLeiste()
{
  RegisterControlClass<TKivERPGruppenLeiste>(QStringLiteral("TKivERPGruppenLeiste"));
}
