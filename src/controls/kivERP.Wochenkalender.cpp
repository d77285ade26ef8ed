/*
 * Draws one week as seven day columns, with a strip of all-day entries above a scrollable hour
 * grid, and turns mouse positions back into entries or times. Aufbauen converts the entries, the
 * week, the hour range and the scroll position into the rectangles of FKaesten, which painting and
 * hit testing both use. The scroll offset is already contained in them and they refer to
 * FEintraege by index, so a change to any of these inputs needs Aufbauen before the repaint.
 * TagesZeiten places overlapping entries side by side. Clicks reach the owner through the event
 * queue, after the mouse event has ended.
 */
#include "controls/kivERP.Wochenkalender.h"

#include <QFontMetricsF>
#include <QHash>
#include <QMetaObject>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QWheelEvent>

#include <algorithm>
#include <cfenv>
#include <cmath>

#include "platform/fonts/FontAliases.h"

// Replaces the system clock when assigned. It is read at construction to choose the first week and
// at each paint for today's column and the time line.
std::function<TDateTime()> KivERPWochenkalenderUhr;

namespace {

TDateTime KalenderJetzt()
{
  return KivERPWochenkalenderUhr ? KivERPWochenkalenderUhr() : Now();
}

// Whole seconds of the time of day: entries carry times to the second, and comparing minutes
// built from exact seconds keeps 10:00 equal to 10:00 across entries.
int64_t KalenderSekunden(TDateTime AWert)
{
  // Subtracting the floor leaves the time of day; 10:00 gives 36000 even if its fraction is
  // slightly off in the last binary places.
  return std::llround((AWert - std::floor(AWert)) * 86400.0);
}

// T runs from 0 (A) to 1 (B), and the result is opaque whatever alpha the inputs have. Mixing 0
// and 200 with T = 0.18 gives 36.
QRgb KalenderMischen(QRgb A, QRgb B, qreal T)
{
  const auto k = [T](int a, int b) { return int(std::lround(a + (b - a) * T)); };
  return qRgba(k(qRed(A), qRed(B)), k(qGreen(A), qGreen(B)), k(qBlue(A), qBlue(B)), 255);
}

// The returned reference points into the cache, and a later insertion may move its elements, so
// use it before asking for another font.
const QFont &KalenderSchrift(qreal APixel, bool AFett)
{
  static QHash<int, QFont> cache;
  // Tenths of a pixel, doubled, with the lowest bit for bold: 11 pixels give 220 in regular and
  // 221 in bold.
  const int key = int(std::lround(APixel * 10)) * 2 + (AFett ? 1 : 0);
  auto it = cache.find(key);
  if (it == cache.end()) {
    QFont f = AliasedFont(DefaultUiFontFamily(), APixel);
    f.setBold(AFett);
    it = cache.insert(key, f);
  }
  return *it;
}

// The rounded rectangle is made wider by the radius, so its right corners fall outside AR and the
// intersection cuts them off, leaving a straight right edge.
QPainterPath KalenderLinksRund(const QRectF &AR, qreal ARadius)
{
  QPainterPath pfad;
  pfad.addRoundedRect(QRectF(AR.left(), AR.top(), AR.width() + ARadius, AR.height()), ARadius, ARadius);
  QPainterPath schnitt;
  schnitt.addRect(AR);
  return pfad.intersected(schnitt);
}

} // namespace

TKivERPWochenkalender::TKivERPWochenkalender(QWidget *AOwner) : QWidget(AOwner), FPalette(ERPThemePalette())
{
  FWochenStart = WochenAnfang(KalenderJetzt());
  // Without tracking, move events would arrive only while a button is held, and hovering would not
  // highlight entries.
  setMouseTracking(true);
  setFocusPolicy(Qt::ClickFocus);
  // Promises Qt that each paint covers the whole widget; the first fillRect in paintEvent keeps
  // that promise.
  setAttribute(Qt::WA_OpaquePaintEvent);
  resize(900, 600);
  Aufbauen();
}

void TKivERPWochenkalender::ERPThemeAnwenden(const TKivERPThemePalette &APalette)
{
  FPalette = APalette;
  update();
}

// DayOfTheWeek counts Monday as 1 and Sunday as 7, so a Thursday goes back by 4 - 1 = 3 days.
TDateTime TKivERPWochenkalender::WochenAnfang(TDateTime ADatum)
{
  const TDateTime tag = std::floor(ADatum);
  return tag - DayOfTheWeek(tag) + 1;
}

// An unflagged entry counts as all-day if it starts at 00:00 and has no later end; 00:00 to 01:00
// remains a timed entry.
bool TKivERPWochenkalender::IstGanztag(const TKivERPKalenderEintrag &AEintrag)
{
  return AEintrag.Ganztag || (KalenderSekunden(AEintrag.Beginn) == 0 && AEintrag.Ende <= AEintrag.Beginn);
}

// Accepts any day of the wanted week and stores its Monday. The scroll position is kept.
void TKivERPWochenkalender::SetWochenStart(TDateTime AWert)
{
  if (std::floor(AWert) == std::floor(FWochenStart))
    return;
  FWochenStart = WochenAnfang(AWert);
  Aufbauen();
  update();
}

// Values outside the range are ignored without notice. As both hour setters check against the
// other limit, the order matters: to go from 8-12 to 14-18, set the end first, since 14 is refused
// while the end is still 12.
void TKivERPWochenkalender::SetStundeVon(int AWert)
{
  if (AWert < 0 || AWert >= FStundeBis || AWert == FStundeVon)
    return;
  FStundeVon = AWert;
  Aufbauen();
  update();
}

void TKivERPWochenkalender::SetStundeBis(int AWert)
{
  if (AWert > 24 || AWert <= FStundeVon || AWert == FStundeBis)
    return;
  FStundeBis = AWert;
  Aufbauen();
  update();
}

void TKivERPWochenkalender::SetStundenHoehe(qreal AWert)
{
  if (AWert < 20 || AWert == FStundenHoehe)
    return;
  FStundenHoehe = AWert;
  Aufbauen();
  update();
}

void TKivERPWochenkalender::SetEntries(const TKivERPKalenderEintraege &AEintraege)
{
  FEintraege = AEintraege;
  // FHover is an index into FKaesten, which is about to be rebuilt.
  FHover = -1;
  Aufbauen();
  // The scroll to the working hours happens on the first call alone, so later refreshes keep the
  // user's position. A call through Leeren counts as the first one too.
  if (FErsterAufbau) {
    FErsterAufbau = false;
    ZumArbeitsbeginn();
  }
  update();
}

void TKivERPWochenkalender::Leeren()
{
  SetEntries({});
}

void TKivERPWochenkalender::ZumArbeitsbeginn()
{
  // Hides the first hour: with a range of 6 to 20 the grid scrolls by one hour height. With a
  // single hour, such as 8 to 9, the minimum gives 0.
  ScrollenAuf(std::max<qreal>((std::min(FStundeVon + 1, FStundeBis - 1) - FStundeVon) * FStundenHoehe, 0));
}

qreal TKivERPWochenkalender::MaxScroll() const
{
  return std::max<qreal>(StundenGesamt() - (height() - RasterOben()), 0);
}

void TKivERPWochenkalender::ScrollenAuf(qreal AWert)
{
  const qreal neu = std::clamp<qreal>(AWert, 0, MaxScroll());
  if (neu == FScrollY)
    return;
  FScrollY = neu;
  Aufbauen();
  update();
}

qreal TKivERPWochenkalender::SpaltenBreite() const
{
  // Below 40 pixels per day the columns stop shrinking and run past the right edge instead.
  return std::max<qreal>((width() - kStundenSpalte) / 7.0, 40);
}

// ---------------------------------------------------------------------------------------------
QVector<TKivERPWochenkalender::TZeit> TKivERPWochenkalender::TagesZeiten(const TKivERPKalenderEintraege &AEintraege,
                                                                        TDateTime ATagBeginn, int AStundeVon,
                                                                        int AStundeBis)
{
  // Places are minutes counted from AStundeVon. Entries are collected and cut to the visible
  // hours, sorted, and then given columns within groups that overlap.
  QVector<TZeit> zeiten;
  const double grenze = (AStundeBis - AStundeVon) * 60.0;
  for (int i = 0; i < AEintraege.size(); ++i) {
    const TKivERPKalenderEintrag &e = AEintraege[i];
    // An entry belongs to the day it starts on; one running past midnight does not appear again on
    // the next day.
    if (IstGanztag(e) || e.Beginn < ATagBeginn || e.Beginn >= ATagBeginn + 1)
      continue;
    TZeit z;
    z.Index = i;
    z.Von = KalenderSekunden(e.Beginn) / 60.0 - AStundeVon * 60.0;
    // Without a later end an entry is shown as 30 minutes. The span is taken from the full date
    // values, so 22:00 to 02:00 counts as 240 minutes before it is cut at the grid's end.
    const double dauer = e.Ende > e.Beginn ? std::llround((e.Ende - e.Beginn) * 86400.0) / 60.0 : 30.0;
    // At least 20 minutes keep short entries readable, but not beyond the grid: with hours 7 to 20
    // (780 minutes), 19:50 to 19:55 runs from 770 to 780.
    z.Bis = std::min(std::max(z.Von + dauer, z.Von + 20), grenze);
    // Entries that end before the first hour are dropped and earlier starts are cut: with the grid
    // starting at 8, 7:00 to 9:00 becomes -60 to 60 and then 0 to 60.
    if (z.Bis <= 0)
      continue;
    z.Von = std::max(z.Von, 0.0);
    // An entry that starts at or after the last hour would lie wholly below the grid.
    if (z.Von >= grenze)
      continue;
    zeiten << z;
  }
  // The column search below relies on ascending starts. On equal starts the longer entry comes
  // first and so lies further left; full ties keep the order of the list.
  std::stable_sort(zeiten.begin(), zeiten.end(), [](const TZeit &A, const TZeit &B) {
    if (A.Von != B.Von)
      return A.Von < B.Von;
    return A.Bis > B.Bis;
  });
  int gruppenStart = 0;
  double gruppenEnde = -1;
  QVector<double> spaltenEnden;
  int anzahl = 0;
  // The number of columns is known only once a group is complete, so it is written back to the
  // group's members afterwards.
  const auto abschliessen = [&](int ABis) {
    for (int k = gruppenStart; k < ABis; ++k)
      zeiten[k].Spalten = anzahl;
  };
  for (int i = 0; i < zeiten.size(); ++i) {
    TZeit &z = zeiten[i];
    // An entry starting exactly when the group ends opens a new group and can use the full width
    // again.
    if (i > 0 && z.Von >= gruppenEnde) {
      abschliessen(i);
      gruppenStart = i;
      spaltenEnden.clear();
      anzahl = 0;
      gruppenEnde = -1;
    }
    int spalte = -1;
    // Takes the leftmost column that is free by then. For 0-120, 30-60 and 60-90 the columns are
    // 0, 1 and 1, and the three share a count of 2; an entry at 120 then starts a new group.
    for (int s = 0; s < spaltenEnden.size(); ++s)
      if (spaltenEnden[s] <= z.Von) {
        spalte = s;
        break;
      }
    if (spalte < 0) {
      spalte = int(spaltenEnden.size());
      spaltenEnden << z.Bis;
    } else {
      spaltenEnden[spalte] = z.Bis;
    }
    z.Spalte = spalte;
    anzahl = std::max(anzahl, int(spaltenEnden.size()));
    gruppenEnde = std::max(gruppenEnde, z.Bis);
  }
  // The loop closes a group when the next one begins, so the last group is still open here.
  if (!zeiten.isEmpty())
    abschliessen(int(zeiten.size()));
  return zeiten;
}

void TKivERPWochenkalender::Aufbauen()
{
  FKaesten.clear();
  const TDateTime start = std::floor(FWochenStart);
  // Starts at 1, so the strip keeps one row in a week without all-day entries; otherwise the
  // fullest day decides, up to kMaxGanztagZeilen.
  int zeilen = 1;
  int proTag[7] = {0, 0, 0, 0, 0, 0, 0};
  for (const TKivERPKalenderEintrag &e : FEintraege) {
    if (!IstGanztag(e))
      continue;
    const int tag = int(std::floor(e.Beginn) - start);
    if (tag >= 0 && tag <= 6)
      zeilen = std::max(zeilen, ++proTag[tag]);
  }
  FGanztagZeilen = std::min(zeilen, kMaxGanztagZeilen);
  // The new row count, hour range or hour height may have lowered the scroll limit.
  FScrollY = std::clamp<qreal>(FScrollY, 0, MaxScroll());
  const qreal sb = SpaltenBreite();
  const qreal oben = RasterOben();
  for (int d = 0; d < 7; ++d) {
    const qreal links = kStundenSpalte + d * sb;
    const qreal rechts = links + sb;
    const TDateTime tagBeginn = start + d;
    int zeile = 0;
    // Once a day's rows are used up, its further all-day entries get no rectangle and are neither
    // drawn nor clickable.
    for (int i = 0; i < FEintraege.size() && zeile < FGanztagZeilen; ++i) {
      const TKivERPKalenderEintrag &e = FEintraege[i];
      if (!IstGanztag(e) || std::floor(e.Beginn) != tagBeginn)
        continue;
      const qreal top = kKopfHoehe + 3 + zeile * 20;
      FKaesten << TKasten{i, QRectF(QPointF(links + 2, top), QPointF(rechts - 2, top + 18)), true};
      ++zeile;
    }
    for (const TZeit &z : TagesZeiten(FEintraege, tagBeginn, FStundeVon, FStundeBis)) {
      // Two pixels stay free on both sides of the day. At a day width of 104 and two columns, a
      // part is 50 wide, and the second box starts at 52 and is 49 wide.
      const qreal teil = (sb - 4) / z.Spalten;
      const qreal l = links + 2 + teil * z.Spalte;
      FKaesten << TKasten{z.Index,
                          QRectF(QPointF(l, oben + z.Von / 60 * FStundenHoehe - FScrollY),
                                 QPointF(l + teil - 1, oben + z.Bis / 60 * FStundenHoehe - FScrollY - 1)),
                          false};
    }
  }
}

void TKivERPWochenkalender::resizeEvent(QResizeEvent *AEvent)
{
  QWidget::resizeEvent(AEvent);
  FScrollY = std::min(FScrollY, MaxScroll());
  Aufbauen();
}

// ---------------------------------------------------------------------------------------------
int TKivERPWochenkalender::KastenBei(const QPointF &APunkt) const
{
  // Backwards, because later boxes are painted over earlier ones and the topmost should win.
  for (int i = int(FKaesten.size()) - 1; i >= 0; --i) {
    const TKasten &k = FKaesten[i];
    // Timed boxes scrolled up under the header keep their rectangles there, and must not catch
    // clicks meant for the header or the strip.
    if (!k.Ganztag && APunkt.y() < RasterOben())
      continue;
    if (k.Rect.contains(APunkt))
      return i;
  }
  return -1;
}

bool TKivERPWochenkalender::SlotZeit(const QPointF &APunkt, TDateTime &AZeit) const
{
  if (APunkt.x() < kStundenSpalte || APunkt.y() < kKopfHoehe)
    return false;
  const int tag = int(std::floor((APunkt.x() - kStundenSpalte) / SpaltenBreite()));
  if (tag < 0 || tag > 6)
    return false;
  const TDateTime tagBeginn = std::floor(FWochenStart) + tag;
  if (APunkt.y() < RasterOben()) {
    // A point in the all-day strip stands for the day itself, returned as midnight.
    AZeit = tagBeginn;
    return true;
  }
  // Reverses the placing done in Aufbauen: 130 pixels below the top, at 48 pixels per hour, no
  // scrolling and a start at 7, give 582.5 minutes, which rounds to 9:30.
  const double minuten = (APunkt.y() - RasterOben() + FScrollY) / FStundenHoehe * 60 + FStundeVon * 60.0;
  // To the nearest half hour, exact halves to the even multiple.
  const int modus = std::fegetround();
  // nearbyint follows the current rounding mode, so it is set for this call and then restored.
  // 9:15 (18.5 half hours) goes to 9:00 and 9:45 (19.5) to 10:00.
  std::fesetround(FE_TONEAREST);
  const double gerundet = std::nearbyint(minuten / 30) * 30;
  std::fesetround(modus);
  AZeit = tagBeginn + gerundet / 1440.0;
  return true;
}

void TKivERPWochenkalender::Klick(const QPointF &APunkt, bool ADoppelt)
{
  if (focusPolicy() != Qt::NoFocus)
    setFocus(Qt::MouseFocusReason);
  const int k = KastenBei(APunkt);
  if (k >= 0) {
    // Copied, because the queued call runs later, when FEintraege may already hold other entries.
    const TKivERPKalenderEintrag e = FEintraege[FKaesten[k].Index];
    const TKivERPKalenderEvent TKivERPWochenkalender::*ereignis =
        ADoppelt ? &TKivERPWochenkalender::OnEntryDblClick : &TKivERPWochenkalender::OnEntryClick;
    if (this->*ereignis)
      QMetaObject::invokeMethod(
          this,
          [this, ereignis, e] {
            // Tested again on delivery, since the handler may have been removed after the call was
            // queued.
            if (this->*ereignis)
              (this->*ereignis)(this, e);
          },
          Qt::QueuedConnection);
    // A hit on an entry ends here even without a handler, so it is not reported as a click on a
    // free slot.
    return;
  }
  TDateTime zeit = 0;
  if (ADoppelt && OnSlotDblClick && SlotZeit(APunkt, zeit))
    QMetaObject::invokeMethod(
        this,
        [this, zeit] {
          if (OnSlotDblClick)
            OnSlotDblClick(this, zeit);
        },
        Qt::QueuedConnection);
}

void TKivERPWochenkalender::mousePressEvent(QMouseEvent *AEvent)
{
  if (AEvent->button() == Qt::LeftButton)
    Klick(AEvent->position(), false);
}

// Qt delivers the first press of a double click as a normal press, so OnEntryClick is raised
// before OnEntryDblClick.
void TKivERPWochenkalender::mouseDoubleClickEvent(QMouseEvent *AEvent)
{
  if (AEvent->button() == Qt::LeftButton)
    Klick(AEvent->position(), true);
}

void TKivERPWochenkalender::mouseMoveEvent(QMouseEvent *AEvent)
{
  const int k = KastenBei(AEvent->position());
  if (k == FHover)
    return;
  FHover = k;
  setCursor(k >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
  update();
}

void TKivERPWochenkalender::leaveEvent(QEvent *AEvent)
{
  QWidget::leaveEvent(AEvent);
  FHover = -1;
  unsetCursor();
  update();
}

void TKivERPWochenkalender::wheelEvent(QWheelEvent *AEvent)
{
  // One wheel notch is 120 units and moves by one hour; finer devices send less and move by a
  // fraction of it.
  ScrollenAuf(FScrollY - (AEvent->angleDelta().y() / 120.0) * FStundenHoehe);
  // Accepted even at the end of the range, so that an enclosing scroll area does not move instead.
  AEvent->accept();
}

// ---------------------------------------------------------------------------------------------
void TKivERPWochenkalender::TextZeichnen(QPainter &APainter, const QRectF &AR, const QString &AText, qreal APixel,
                                         bool AFett, QRgb AFarbe, int AFlags)
{
  if (AText.isEmpty() || AR.width() <= 2 || AR.height() <= 2)
    return;
  const QFont &f = KalenderSchrift(APixel, AFett);
  APainter.setFont(f);
  APainter.setPen(QColor::fromRgba(AFarbe));
  if (AFlags & Qt::TextWordWrap) {
    APainter.save();
    // Wrapped text is not shortened and could run out of its box. Intersecting keeps the clip that
    // paintEvent has set for the hour grid.
    APainter.setClipRect(AR, Qt::IntersectClip);
    APainter.drawText(AR, AFlags, AText);
    APainter.restore();
    return;
  }
  APainter.drawText(AR, AFlags | Qt::TextSingleLine,
                    QFontMetricsF(f).elidedText(AText, Qt::ElideRight, AR.width()));
}

// The order of painting is part of the layout: hour grid and timed entries first, clipped below
// the strip, then the header, and the all-day boxes on top of its background.
void TKivERPWochenkalender::paintEvent(QPaintEvent *)
{
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const qreal w = width(), h = height();
  const qreal sb = SpaltenBreite();
  const qreal oben = RasterOben();
  const TDateTime start = std::floor(FWochenStart);
  const TDateTime jetzt = KalenderJetzt();
  // Below 0 or above 6 when another week is shown; then no day is highlighted and the time line is
  // left out.
  const int heute = int(std::floor(jetzt) - start);
  const QColor linie = QColor::fromRgba(FPalette.Linie);

  p.fillRect(rect(), QColor::fromRgba(FPalette.Inhalt));
  p.fillRect(QRectF(kStundenSpalte + 5 * sb, oben, 2 * sb, h - oben), QColor::fromRgba(FPalette.Sekundaer));

  p.save();
  p.setClipRect(QRectF(0, oben, w, h - oben));
  // Includes the end hour for the closing line, which gets no half-hour line below it.
  for (int st = FStundeVon; st <= FStundeBis; ++st) {
    const qreal y = (st - FStundeVon) * FStundenHoehe + oben - FScrollY;
    if (y < oben - 1 || y > h + 1)
      continue;
    p.fillRect(QRectF(kStundenSpalte, y, w - kStundenSpalte, 1), linie);
    if (st < FStundeBis)
      p.fillRect(QRectF(kStundenSpalte, y + FStundenHoehe / 2, w - kStundenSpalte, 1),
                 QColor::fromRgba(KalenderMischen(FPalette.Inhalt, FPalette.Linie, 0.5)));
    TextZeichnen(p, QRectF(QPointF(0, y - 8), QPointF(46, y + 8)), QString::asprintf("%.2d:00", st), 11, false,
                 FPalette.TextGedaempft, Qt::AlignRight | Qt::AlignVCenter);
  }
  for (int j = 0; j <= 7; ++j)
    p.fillRect(QRectF(kStundenSpalte + j * sb, oben, 1, h - oben), linie);
  if (heute >= 0 && heute <= 6) {
    // At 9:30 with a start at 7 the line lies 2.5 hour heights below the top, less the scroll
    // offset.
    const qreal y = (KalenderSekunden(jetzt) / 3600.0 - FStundeVon) * FStundenHoehe + oben - FScrollY;
    if (y >= oben && y <= h) {
      const qreal links = kStundenSpalte + heute * sb;
      p.fillRect(QRectF(links, y - 1, sb, 2), QColor::fromRgba(kRot));
      p.setPen(Qt::NoPen);
      p.setBrush(QColor::fromRgba(kRot));
      p.drawEllipse(QPointF(links, y), 4, 4);
    }
  }
  for (int k = 0; k < FKaesten.size(); ++k) {
    const TKasten &ka = FKaesten[k];
    if (ka.Ganztag || ka.Rect.bottom() < oben || ka.Rect.top() > h)
      continue;
    const TKivERPKalenderEintrag &e = FEintraege[ka.Index];
    // A colour of 0 means none is set, and the accent colour is used.
    QRgb basis = e.Farbe != 0 ? e.Farbe : FPalette.Akzent;
    if (e.Erledigt)
      basis = KalenderMischen(FPalette.Inhalt, basis, 0.45);
    const QRectF r = ka.Rect;
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgba(KalenderMischen(FPalette.Inhalt, basis, k == FHover ? 0.32 : 0.18)));
    p.drawRoundedRect(r, 4, 4);
    p.setBrush(QColor::fromRgba(basis));
    p.drawPath(KalenderLinksRund(QRectF(r.left(), r.top(), 4, r.height()), 4));
    p.setOpacity(0.6);
    p.setPen(QPen(QColor::fromRgba(basis), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(r, 4, 4);
    // Opacity stays set on the painter and would fade the text and the boxes that follow.
    p.setOpacity(1);
    int hh = 0, nn = 0, ss = 0, ms = 0;
    DecodeTime(e.Beginn, hh, nn, ss, ms);
    const QString zeile = (e.Erledigt ? QStringLiteral("✓ ") : QString()) + QString::asprintf("%.2d:%.2d", hh, nn) +
                          QStringLiteral("  ") + e.Titel;
    const QRgb tf = e.Erledigt ? FPalette.TextGedaempft : FPalette.Text;
    // Two lines need 30 pixels, as the title takes the first 18. At 48 pixels per hour a half-hour
    // entry is 23 high and gets the one-line form.
    if (r.height() >= 30) {
      TextZeichnen(p, QRectF(QPointF(r.left() + 8, r.top() + 2), QPointF(r.right() - 4, r.top() + 18)), zeile, 11, true,
                   tf, Qt::AlignLeft | Qt::AlignTop);
      TextZeichnen(p, QRectF(QPointF(r.left() + 8, r.top() + 18), QPointF(r.right() - 4, r.bottom() - 2)), e.Untertitel,
                   10, false, FPalette.TextGedaempft, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap);
    } else {
      TextZeichnen(p, QRectF(QPointF(r.left() + 8, r.top()), QPointF(r.right() - 4, r.bottom())), zeile, 10, true, tf,
                   Qt::AlignLeft | Qt::AlignVCenter);
    }
  }
  p.restore();

  p.fillRect(QRectF(0, 0, w, oben), QColor::fromRgba(FPalette.Sekundaer));
  static const char *const kTage[7] = {"Mo", "Di", "Mi", "Do", "Fr", "Sa", "So"};
  for (int d = 0; d < 7; ++d) {
    const qreal links = kStundenSpalte + d * sb;
    const bool istHeute = d == heute;
    if (istHeute) {
      p.fillRect(QRectF(links, 0, sb, kKopfHoehe),
                 QColor::fromRgba(KalenderMischen(FPalette.Sekundaer, FPalette.Akzent, 0.18)));
      p.fillRect(QRectF(links, kKopfHoehe - 3, sb, 3), QColor::fromRgba(FPalette.Akzent));
    }
    TextZeichnen(p, QRectF(QPointF(links + 6, 4), QPointF(links + sb - 6, 22)), QString::fromLatin1(kTage[d]), 12, true,
                 istHeute ? FPalette.Akzent : FPalette.Text, Qt::AlignLeft | Qt::AlignVCenter);
    int jj = 0, mm = 0, tt = 0;
    DecodeDate(start + d, jj, mm, tt);
    TextZeichnen(p, QRectF(QPointF(links + 6, 22), QPointF(links + sb - 6, 40)), QString::asprintf("%.2d.%.2d.", tt, mm),
                 11, false, FPalette.TextGedaempft, Qt::AlignLeft | Qt::AlignVCenter);
  }
  p.fillRect(QRectF(0, kKopfHoehe, w, 1), linie);
  p.fillRect(QRectF(0, oben - 1, w, 1), linie);
  for (int j = 0; j <= 7; ++j)
    p.fillRect(QRectF(kStundenSpalte + j * sb, kKopfHoehe, 1, oben - kKopfHoehe), linie);

  for (int k = 0; k < FKaesten.size(); ++k) {
    const TKasten &ka = FKaesten[k];
    if (!ka.Ganztag)
      continue;
    const TKivERPKalenderEintrag &e = FEintraege[ka.Index];
    QRgb basis = e.Farbe != 0 ? e.Farbe : FPalette.Akzent;
    // Overdue red replaces the entry's own colour, but not once the entry is done.
    if (e.Ueberfaellig && !e.Erledigt)
      basis = kRot;
    if (e.Erledigt)
      basis = KalenderMischen(FPalette.Inhalt, basis, 0.45);
    const QRectF r = ka.Rect;
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgba(KalenderMischen(FPalette.Inhalt, basis, k == FHover ? 0.35 : 0.20)));
    p.drawRoundedRect(r, 3, 3);
    p.setBrush(QColor::fromRgba(basis));
    p.drawPath(KalenderLinksRund(QRectF(r.left(), r.top(), 3, r.height()), 3));
    TextZeichnen(p, QRectF(QPointF(r.left() + 6, r.top()), QPointF(r.right() - 3, r.bottom())),
                 (e.Erledigt ? QStringLiteral("✓ ") : QString()) + e.Titel, 10, !e.Erledigt, FPalette.Text,
                 Qt::AlignLeft | Qt::AlignVCenter);
  }
  TextZeichnen(p, QRectF(QPointF(2, kKopfHoehe), QPointF(46, oben)), ERPUebersetze(QStringLiteral("ganztägig")), 9,
               false, FPalette.TextGedaempft, Qt::AlignRight | Qt::AlignVCenter);

  // Only an indicator of the position; the mouse handlers do not react to it. With 400 of 800
  // pixels visible the bar is 200 long, and at the full scroll of 400 it starts at 200 and ends at
  // the bottom.
  if (MaxScroll() > 0) {
    const qreal sichtbar = h - oben;
    const qreal dh = sichtbar * sichtbar / StundenGesamt();
    const qreal top = oben + FScrollY / StundenGesamt() * sichtbar;
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgba(KalenderMischen(FPalette.Inhalt, FPalette.TextGedaempft, 0.5)));
    p.drawRoundedRect(QRectF(QPointF(w - 5, top), QPointF(w - 2, top + dh)), 2, 2);
  }
}
