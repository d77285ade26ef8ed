/*
 * Keeps columns and cards in two flat lists, lays them out, paints them and turns mouse input into
 * scrolling, dragging and owner callbacks. Neuaufbau sorts card indices into FSpaltenKarten,
 * Klemmen then limits the scroll offsets, and the rect methods compute positions from both, so
 * painting and hit-testing share one geometry. A left press enters card, pan or scroll bar mode in
 * Druecken; mouseMoveEvent carries the mode on and mouseReleaseEvent ends it. Card indices held as
 * hover or press state point into FKarten, so SetKarten resets them.
 */
#include "controls/kivERP.Kanban.h"

#include <QFontMetricsF>
#include <QHash>
#include <QMetaObject>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QTextLayout>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

#include "platform/fonts/FontAliases.h"

namespace {

// The reference points into the hash, and a later insert may rehash it; use the font before asking
// for another one.
const QFont &KanbanSchrift(qreal APixel, bool AFett)
{
  // Painting a large board asks for the same few fonts thousands of times.
  static QHash<int, QFont> cache;
  // Size in tenths of a pixel, doubled, with the lowest bit for bold: 12.5 bold gives 125 * 2 + 1
  // = 251, regular 250.
  const int key = int(std::lround(APixel * 10)) * 2 + (AFett ? 1 : 0);
  auto it = cache.find(key);
  if (it == cache.end()) {
    QFont f = AliasedFont(DefaultUiFontFamily(), APixel);
    f.setBold(AFett);
    it = cache.insert(key, f);
  }
  return *it;
}

// A rectangle with only its left or top corners rounded.
QPainterPath KanbanTeilRund(const QRectF &AR, qreal ARadius, bool ALinks)
{
  QPainterPath pfad;
  pfad.addRoundedRect(AR, ARadius, ARadius);
  // Uniting the rounded shape with a square half fills the two corners on that side: the right
  // half when the left corners stay round, the lower half when the top ones do.
  QPainterPath eckig;
  if (ALinks)
    eckig.addRect(QRectF(AR.center().x(), AR.top(), AR.width() / 2, AR.height()));
  else
    eckig.addRect(QRectF(AR.left(), AR.center().y(), AR.width(), AR.height() / 2));
  return pfad.united(eckig);
}

constexpr QRgb kKanbanAvatare[8] = {0xFF1E88E5, 0xFF43A047, 0xFF8E24AA, 0xFFF4511E,
                                    0xFF00897B, 0xFF3949AB, 0xFFC0CA33, 0xFF6D4C41};

} // namespace

TKivERPKanban::TKivERPKanban(QWidget *AOwner)
    : QWidget(AOwner), FPalette(ERPThemePalette()), FLeerText(ERPUebersetze(QStringLiteral("Keine Spalten vorhanden."))),
      FLayout(std::make_unique<QTextLayout>())
{
  // Hover needs move events while no button is held.
  setMouseTracking(true);
  setFocusPolicy(Qt::NoFocus);
  // Qt no longer clears the background, so paintEvent has to fill the whole widget itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
  FAutoTimer = new QTimer(this);
  FAutoTimer->setInterval(kAutoMs);
  QObject::connect(FAutoTimer, &QTimer::timeout, this, [this] { AutoScrollen(); });
}

// Defined here because the header only forward-declares QTextLayout, and destroying the unique_ptr
// needs the complete type.
TKivERPKanban::~TKivERPKanban() = default;

void TKivERPKanban::ERPThemeAnwenden(const TKivERPThemePalette &APalette)
{
  FPalette = APalette;
  update();
}

QRgb TKivERPKanban::Mischen(QRgb A, QRgb B, qreal T)
{
  const auto k = [T](int a, int b) { return int(std::lround(a + (b - a) * T)); };
  return qRgba(k(qRed(A), qRed(B)), k(qGreen(A), qGreen(B)), k(qBlue(A), qBlue(B)), 255);
}

QRgb TKivERPKanban::InitialenFarbe(const QString &AText)
{
  uint32_t h = 7;
  // For "A" (65) the hash is 65 + 31 * 7 = 282, and 282 % 8 picks entry 2. Masking to 24 bits
  // keeps the next multiplication within 32 bits.
  for (const QChar c : AText)
    h = (uint32_t(c.unicode()) + 31u * h) & 0xFFFFFFu;
  return kKanbanAvatare[h % 8];
}

// ---------------------------------------------------------------------------------------------
void TKivERPKanban::Neuaufbau()
{
  // Cards keep their FKarten order within a column. A card whose key matches no column stays in
  // FKarten but is in no list, so it is neither drawn nor counted.
  FSpaltenKarten = QVector<QVector<int>>(FSpalten.size());
  for (int k = 0; k < FKarten.size(); ++k) {
    const int s = SpalteIndex(FKarten[k].SpalteKey);
    if (s >= 0)
      FSpaltenKarten[s] << k;
  }
  // One offset per column, sized before Klemmen because that walks FScrollY and asks for each
  // column's maximum.
  FScrollY.resize(FSpalten.size());
  Klemmen();
}

// Has to follow each change to offsets, sizes or card lists. Both maxima are at least 0, so the
// clamp bounds are never reversed.
void TKivERPKanban::Klemmen()
{
  FScrollX = std::clamp<qreal>(FScrollX, 0, MaxScrollX());
  for (int i = 0; i < FScrollY.size(); ++i)
    FScrollY[i] = std::clamp<qreal>(FScrollY[i], 0, MaxScrollY(i));
}

void TKivERPKanban::SetSpalten(const QVector<TKivERPKanbanSpalte> &ASpalten)
{
  FSpalten = ASpalten;
  // Offsets of columns that still exist by index stay; new ones start at 0.
  FScrollY.resize(FSpalten.size());
  // The cards are kept and sorted again by key, so a card without a column reappears once a column
  // with its key is set.
  Neuaufbau();
  update();
}

void TKivERPKanban::SetKarten(const QVector<TKivERPKanbanKarte> &AKarten)
{
  FKarten = AKarten;
  // The old indices mean nothing in the new list. Clearing them also cancels a running drag, and
  // the release that follows reports neither a move nor a click.
  FDruckKarte = -1;
  FHoverKarte = -1;
  FZiehen = false;
  FZielSpalte = -1;
  FZielStelle = -1;
  FAutoTimer->stop();
  Neuaufbau();
  update();
}

// The texts have no influence on the geometry, so a repaint is enough. An unknown key is ignored.
void TKivERPKanban::SpalteTexte(const QString &AKey, const QString &ASummeText, const QString &AUnterText)
{
  const int i = SpalteIndex(AKey);
  if (i < 0)
    return;
  FSpalten[i].SummeText = ASummeText;
  FSpalten[i].UnterText = AUnterText;
  update();
}

// With duplicate ids the first card wins, so moves by id reach only that one.
int TKivERPKanban::KarteIndex(const QString &AId) const
{
  for (int i = 0; i < FKarten.size(); ++i)
    if (FKarten[i].Id.compare(AId, Qt::CaseInsensitive) == 0)
      return i;
  return -1;
}

// Changes only the key, not the place in FKarten: the card appears in the target column according
// to list order, not at the slot where it was dropped. No event is raised, and AToKey is not
// checked; an unknown key takes the card off the board.
void TKivERPKanban::KarteVerschieben(const QString &AId, const QString &AToKey)
{
  const int i = KarteIndex(AId);
  if (i < 0)
    return;
  FKarten[i].SpalteKey = AToKey;
  Neuaufbau();
  update();
}

int TKivERPKanban::AnzahlInSpalte(const QString &AKey) const
{
  const int i = SpalteIndex(AKey);
  return i < 0 ? 0 : int(FSpaltenKarten[i].size());
}

void TKivERPKanban::Leeren()
{
  // Columns go first, so the rebuild inside SetKarten also empties the per-column lists and
  // offsets.
  FSpalten.clear();
  SetKarten({});
}

int TKivERPKanban::SpalteIndex(const QString &AKey) const
{
  for (int i = 0; i < FSpalten.size(); ++i)
    if (FSpalten[i].Key.compare(AKey, Qt::CaseInsensitive) == 0)
      return i;
  return -1;
}

// Out-of-range columns get a shared empty list, which lets MaxScrollY and DropStelle work without
// a check of their own. The reference holds until the next Neuaufbau.
const QVector<int> &TKivERPKanban::SpaltenKarten(int ASpalte) const
{
  static const QVector<int> leer;
  return ASpalte >= 0 && ASpalte < FSpaltenKarten.size() ? FSpaltenKarten[ASpalte] : leer;
}

void TKivERPKanban::SetSpaltenBreite(qreal AWert)
{
  // At 160 the caption still has 160 - 12 - 80 = 68 pixels beside the badge and the "+" button.
  FSpaltenBreite = std::max<qreal>(AWert, 160);
  Klemmen();
  update();
}

void TKivERPKanban::SetKartenHoehe(qreal AWert)
{
  // The lower limit also keeps the divisor in DropStelle positive.
  FKartenHoehe = std::max<qreal>(AWert, 60);
  Klemmen();
  update();
}

void TKivERPKanban::SetLeerText(const QString &AText)
{
  FLeerText = AText;
  update();
}

void TKivERPKanban::SetNeuKnopf(bool AWert)
{
  FNeuKnopf = AWert;
  update();
}

// ---------------------------------------------------------------------------------------------
qreal TKivERPKanban::InhaltBreite() const
{
  // Gaps between columns plus a margin at both ends: three columns of 272 need 816 + 24 + 24 =
  // 864.
  const int n = int(FSpalten.size());
  return n == 0 ? 0 : n * FSpaltenBreite + kRand * (n - 1) + 2 * kRand;
}

qreal TKivERPKanban::MaxScrollX() const
{
  return std::max<qreal>(InhaltBreite() - width(), 0);
}

void TKivERPKanban::SetScrollX(qreal AWert)
{
  FScrollX = AWert;
  Klemmen();
  update();
}

void TKivERPKanban::SetScrollY(int ASpalte, qreal AWert)
{
  if (ASpalte < 0 || ASpalte >= FScrollY.size())
    return;
  FScrollY[ASpalte] = AWert;
  Klemmen();
  update();
}

QRectF TKivERPKanban::SpalteRect(int ASpalte) const
{
  const qreal links = kRand + ASpalte * (FSpaltenBreite + kRand) - FScrollX;
  // The bottom rises by 12 pixels when the horizontal bar is shown. The minimum of 96 leaves a
  // body of 96 - 12 - 64 = 20 pixels however low the widget gets.
  const qreal s = MaxScrollX() > 0 ? 12 : 0;
  const qreal unten = std::max<qreal>(height() - kRand - s, 96);
  return QRectF(QPointF(links, kRand), QPointF(links + FSpaltenBreite, unten));
}

QRectF TKivERPKanban::KoerperRect(int ASpalte) const
{
  const QRectF r = SpalteRect(ASpalte);
  return QRectF(QPointF(r.left(), r.top() + kKopf), r.bottomRight());
}

QRectF TKivERPKanban::PlusRect(int ASpalte) const
{
  const QRectF r = SpalteRect(ASpalte);
  return QRectF(QPointF(r.right() - 32, r.top() + 10), QPointF(r.right() - 8, r.top() + 34));
}

// AStelle is a slot in the column, not an index into FKarten, and may lie past the last card, as
// it does for a gap at the end. With 104-pixel cards slot 2 starts 8 + 2 * 112 = 232 below the
// body's top, less the scroll offset.
QRectF TKivERPKanban::KarteRect(int ASpalte, int AStelle) const
{
  const QRectF b = KoerperRect(ASpalte);
  const qreal top = b.top() + 8 + AStelle * (FKartenHoehe + 8) - ScrollY(ASpalte);
  return QRectF(QPointF(b.left() + 8, top), QPointF(b.right() - 8, top + FKartenHoehe));
}

// Half a card of extra room follows the last one. Ten cards of 104 in a 500-pixel body give 1120 +
// 8 + 52 - 500 = 680.
qreal TKivERPKanban::MaxScrollY(int ASpalte) const
{
  const qreal n = SpaltenKarten(ASpalte).size();
  return std::max<qreal>((FKartenHoehe + 8) * n + 8 + FKartenHoehe / 2 - KoerperRect(ASpalte).height(), 0);
}

QRectF TKivERPKanban::Spur() const
{
  return QRectF(QPointF(12, height() - 16), QPointF(width() - 12, height() - 6));
}

QRectF TKivERPKanban::Daumen() const
{
  const QRectF spur = Spur();
  const qreal c = InhaltBreite();
  const qreal mx = MaxScrollX();
  if (c <= 0)
    return {};
  // The thumb takes the visible share of the track, but at least 40 pixels so it can still be
  // grabbed. With width 800 and content 1400, the 776-pixel track gets a thumb of about 443.
  const qreal b = std::max<qreal>(spur.width() * std::min<qreal>(width() / c, 1), 40);
  const qreal links = mx > 0 ? spur.left() + (spur.width() - b) * FScrollX / mx : spur.left();
  return QRectF(links, spur.top(), b, spur.height());
}

int TKivERPKanban::SpalteBei(const QPointF &APunkt) const
{
  for (int i = 0; i < FSpalten.size(); ++i) {
    const QRectF r = SpalteRect(i);
    // Six pixels on each side split the 12-pixel gap between neighbours, and the half-open test
    // gives each point to one column at most. The height is ignored, so points above or below a
    // column count too.
    if (r.left() - 6 <= APunkt.x() && APunkt.x() < r.right() + 6)
      return i;
  }
  return -1;
}

int TKivERPKanban::KarteBei(const QPointF &APunkt) const
{
  const int s = SpalteBei(APunkt);
  // Testing the body first keeps cards scrolled under the header from being hit. The result is an
  // index into FKarten, not a slot.
  if (s < 0 || !KoerperRect(s).contains(APunkt))
    return -1;
  const QVector<int> &karten = FSpaltenKarten[s];
  for (int k = 0; k < karten.size(); ++k)
    if (KarteRect(s, k).contains(APunkt))
      return karten[k];
  return -1;
}

int TKivERPKanban::DropStelle(int ASpalte, const QPointF &APunkt) const
{
  const qreal top = KoerperRect(ASpalte).top();
  // Adding half a card moves the switch to just past a card's middle. With 104-pixel cards, a
  // pointer 59 below the first card's top gives 111 / 112, slot 0; at 60 it gives slot 1. Clamping
  // to the card count allows a drop after the last card.
  const int stelle =
      int(std::floor((APunkt.y() - top - 8 + ScrollY(ASpalte) + FKartenHoehe / 2) / (FKartenHoehe + 8)));
  return std::clamp(stelle, 0, int(SpaltenKarten(ASpalte).size()));
}

int TKivERPKanban::PlusBei(const QPointF &APunkt) const
{
  if (!PlusSichtbar())
    return -1;
  for (int i = 0; i < FSpalten.size(); ++i)
    if (PlusRect(i).contains(APunkt))
      return i;
  return -1;
}

QRgb TKivERPKanban::SpaltenFarbe(int ASpalte) const
{
  if (ASpalte < 0 || ASpalte >= FSpalten.size())
    return FPalette.Akzent;
  return FSpalten[ASpalte].Farbe != 0 ? FSpalten[ASpalte].Farbe : FPalette.Akzent;
}

void TKivERPKanban::resizeEvent(QResizeEvent *AEvent)
{
  QWidget::resizeEvent(AEvent);
  // A larger widget has smaller maxima, so offsets that were valid before may now be too big.
  Klemmen();
}

// ---------------------------------------------------------------------------------------------
void TKivERPKanban::TextZeichnen(QPainter &APainter, const QRectF &AR, const QString &AText, qreal APixel, bool AFett,
                                 QRgb AFarbe, Qt::Alignment AAusrichtung)
{
  // Also catches negative widths and heights.
  if (AText.isEmpty() || AR.width() < 4 || AR.height() < 4)
    return;
  const QFont &f = KanbanSchrift(APixel, AFett);
  APainter.setFont(f);
  APainter.setPen(QColor::fromRgba(AFarbe));
  const QString text = QFontMetricsF(f).elidedText(AText, Qt::ElideRight, AR.width());
  APainter.drawText(AR, int(AAusrichtung) | Qt::TextSingleLine, text);
}

void TKivERPKanban::KarteZeichnen(QPainter &APainter, const QRectF &AR, const TKivERPKanbanKarte &AKarte,
                                  QRgb ASpaltenFarbe, bool AGehoben, bool AHover)
{
  QPainter &p = APainter;
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::black);
  // A lifted card gets one darker, further offset shadow; a resting one gets two faint layers. The
  // opacity must be back at 1 before the body is drawn.
  if (AGehoben) {
    p.setOpacity(0.18);
    p.drawRoundedRect(AR.translated(2, 6), 8, 8);
  } else {
    p.setOpacity(0.06);
    p.drawRoundedRect(AR.translated(0, 2), 8, 8);
    p.setOpacity(0.08);
    p.drawRoundedRect(AR.translated(0, 1), 7, 7);
  }
  p.setOpacity(1);
  p.setBrush(QColor::fromRgba(FPalette.Inhalt));
  p.setPen(QPen(QColor::fromRgba(AGehoben || AHover ? FPalette.Akzent : Mischen(FPalette.Rahmen, FPalette.Inhalt, 0.35)),
                1));
  p.drawRoundedRect(AR, 7, 7);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor::fromRgba(AKarte.StreifenFarbe != 0 ? AKarte.StreifenFarbe : ASpaltenFarbe));
  // The strip is only 4 pixels wide, too narrow for a 7-pixel radius, so intersecting it with the
  // card outline makes it follow the real corners.
  p.drawPath(KanbanTeilRund(QRectF(AR.left(), AR.top(), 4, AR.height()), 7, true)
                 .intersected([&AR] {
                   QPainterPath k;
                   k.addRoundedRect(AR, 7, 7);
                   return k;
                 }()));
  const Qt::Alignment la = Qt::AlignLeft | Qt::AlignVCenter;
  TextZeichnen(p, QRectF(QPointF(AR.left() + 14, AR.top() + 8), QPointF(AR.right() - 10, AR.top() + 26)), AKarte.Titel,
               12.5, true, FPalette.Text, la);
  TextZeichnen(p, QRectF(QPointF(AR.left() + 14, AR.top() + 27), QPointF(AR.right() - 10, AR.top() + 44)),
               AKarte.Untertitel, 11, false, FPalette.TextGedaempft, la);
  TextZeichnen(p, QRectF(QPointF(AR.left() + 14, AR.top() + 46), QPointF(AR.right() - 10, AR.top() + 64)),
               AKarte.BetragText, 12, true, FPalette.Text, la);
  // This row hangs from the card's bottom edge while the texts above hang from the top, so extra
  // card height opens up between them.
  const QRectF zeile(QPointF(AR.left() + 12, AR.bottom() - 30), QPointF(AR.right() - 10, AR.bottom() - 6));
  QString sterne;
  // A value of 2 gives two filled stars and one empty; values outside 0 to 3 still draw three
  // stars.
  for (int i = 1; i <= 3; ++i)
    sterne += i <= AKarte.Sterne ? QStringLiteral("★") : QStringLiteral("☆");
  TextZeichnen(p, QRectF(zeile.left(), zeile.top(), 54, zeile.height()), sterne, 14, false,
               AKarte.Sterne > 0 ? 0xFFF2A900 : Mischen(FPalette.TextGedaempft, FPalette.Inhalt, 0.4), la);
  // The due text ends 6 pixels before the avatar, or before the row's right edge when there are no
  // initials.
  qreal avatarLinks = zeile.right();
  if (!AKarte.Initialen.isEmpty()) {
    const QRectF av(zeile.right() - 24, zeile.center().y() - 12, 24, 24);
    avatarLinks = av.left();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgba(InitialenFarbe(AKarte.Initialen)));
    p.drawEllipse(av);
    TextZeichnen(p, av, AKarte.Initialen, 9.5, true, 0xFFFFFFFF, Qt::AlignCenter);
  }
  if (!AKarte.FaelligText.isEmpty())
    TextZeichnen(p, QRectF(QPointF(zeile.left() + 56, zeile.top()), QPointF(avatarLinks - 6, zeile.bottom())),
                 AKarte.FaelligText, 11, AKarte.Ueberfaellig, AKarte.Ueberfaellig ? 0xFFC62828 : FPalette.TextGedaempft,
                 Qt::AlignRight | Qt::AlignVCenter);
}

void TKivERPKanban::paintEvent(QPaintEvent *)
{
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const qreal w = width();
  p.fillRect(rect(), QColor::fromRgba(FPalette.Inhalt));
  if (FSpalten.isEmpty()) {
    TextZeichnen(p, QRectF(rect()), FLeerText, 13, false, FPalette.TextGedaempft, Qt::AlignCenter);
    return;
  }
  const QRgb basis = Mischen(FPalette.Sekundaer, FPalette.Inhalt, 0.15);
  // Home column of the dragged card. It gets no gap, since the card's own slot stays marked there.
  const int gezogenSpalte = FZiehen && FDruckKarte >= 0 ? SpalteIndex(FKarten[FDruckKarte].SpalteKey) : -1;
  for (int i = 0; i < FSpalten.size(); ++i) {
    const QRectF r = SpalteRect(i);
    if (r.right() < 0 || r.left() > w)
      continue;
    const TKivERPKanbanSpalte &sp = FSpalten[i];
    const QRgb farbe = SpaltenFarbe(i);
    const bool fremdDrueber = FZiehen && FZielSpalte == i && gezogenSpalte != i;
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgba(fremdDrueber ? Mischen(basis, farbe, 0.12) : basis));
    p.drawRoundedRect(r, 8, 8);
    if (FZiehen && FZielSpalte == i) {
      QPen stift(QColor::fromRgba(farbe), 1.5, Qt::DashLine);
      p.setPen(stift);
      p.setBrush(Qt::NoBrush);
      p.drawRoundedRect(r, 8, 8);
      p.setPen(Qt::NoPen);
    }
    p.setBrush(QColor::fromRgba(farbe));
    p.drawPath(KanbanTeilRund(QRectF(r.left(), r.top(), r.width(), 4), 8, false).intersected([&r] {
      QPainterPath k;
      k.addRoundedRect(r, 8, 8);
      return k;
    }()));
    TextZeichnen(p, QRectF(QPointF(r.left() + 12, r.top() + 10), QPointF(r.right() - 80, r.top() + 32)), sp.Caption,
                 13.5, true, FPalette.Text, Qt::AlignLeft | Qt::AlignVCenter);
    const QRectF badge(QPointF(r.right() - 70, r.top() + 13), QPointF(r.right() - 38, r.top() + 31));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgba(Mischen(farbe, basis, 0.75)));
    p.drawRoundedRect(badge, 9, 9);
    TextZeichnen(p, badge, QString::number(FSpaltenKarten[i].size()), 10.5, true, FPalette.Text, Qt::AlignCenter);
    if (PlusSichtbar()) {
      const QRectF plus = PlusRect(i);
      if (FHoverPlus == i) {
        p.setBrush(QColor::fromRgba(FPalette.Hover));
        p.drawRoundedRect(plus, 5, 5);
      }
      TextZeichnen(p, plus, QStringLiteral("+"), 17, false, FPalette.TextGedaempft, Qt::AlignCenter);
    }
    TextZeichnen(p, QRectF(QPointF(r.left() + 12, r.top() + 34), QPointF(r.right() - 10, r.top() + 50)), sp.SummeText,
                 11.5, true, FPalette.TextGedaempft, Qt::AlignLeft | Qt::AlignVCenter);
    TextZeichnen(p, QRectF(QPointF(r.left() + 12, r.top() + 48), QPointF(r.right() - 10, r.top() + 62)), sp.UnterText,
                 10.5, false, FPalette.TextGedaempft, Qt::AlignLeft | Qt::AlignVCenter);

    const QRectF koerper = KoerperRect(i);
    p.save();
    p.setClipRect(koerper);
    const QVector<int> &karten = FSpaltenKarten[i];
    const bool luecke = fremdDrueber && FZielStelle >= 0;
    for (int k = 0; k < karten.size(); ++k) {
      // Cards from the target slot on move down by one: with target 1, cards 0, 1 and 2 go to
      // slots 0, 2 and 3.
      const int slot = luecke && k >= FZielStelle ? k + 1 : k;
      const QRectF kr = KarteRect(i, slot);
      if (kr.bottom() < koerper.top() || kr.top() > koerper.bottom())
        continue;
      // The original place shows as a dashed outline while the card itself follows the pointer.
      if (FZiehen && karten[k] == FDruckKarte) {
        p.setPen(QPen(QColor::fromRgba(FPalette.Rahmen), 1, Qt::DashLine));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(kr, 7, 7);
        continue;
      }
      KarteZeichnen(p, kr, FKarten[karten[k]], farbe, false, karten[k] == FHoverKarte);
    }
    if (luecke) {
      const QRectF pr = KarteRect(i, FZielStelle);
      p.setBrush(QColor::fromRgba(Mischen(basis, farbe, 0.18)));
      p.setPen(QPen(QColor::fromRgba(farbe), 1.5, Qt::DashLine));
      p.drawRoundedRect(pr, 7, 7);
    }
    // Ends the clip, so the drawing that follows is no longer limited to this column's body.
    p.restore();
    const qreal my = MaxScrollY(i);
    if (my > 0) {
      const qreal bh = koerper.height();
      // The indicator shrinks as the hidden part grows, down to 24 pixels: a 500-pixel body with
      // 680 hidden gives 492 * 500 / 1180, about 208.
      const qreal ih = std::max((bh - 8) * bh / (bh + my), 24.0);
      const qreal top = koerper.top() + 4 + (bh - 8 - ih) * ScrollY(i) / my;
      p.setPen(Qt::NoPen);
      p.setOpacity(0.8);
      p.setBrush(QColor::fromRgba(FPalette.Rahmen));
      p.drawRoundedRect(QRectF(QPointF(r.right() - 5, top), QPointF(r.right() - 2, top + ih)), 1.5, 1.5);
      p.setOpacity(1);
    }
  }
  if (MaxScrollX() > 0) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgba(FPalette.Sekundaer));
    p.drawRoundedRect(Spur(), 5, 5);
    p.setBrush(QColor::fromRgba(FPalette.Rahmen));
    p.drawRoundedRect(Daumen(), 5, 5);
  }
  // Drawn last and without a clip so it lies above all columns. Subtracting the grab offset keeps
  // the pointer on the spot where the card was pressed.
  if (FZiehen && FDruckKarte >= 0) {
    const int eigene = SpalteIndex(FKarten[FDruckKarte].SpalteKey);
    const QRectF kr(FMaus - FDruckVersatz, QSizeF(FSpaltenBreite - 16, FKartenHoehe));
    KarteZeichnen(p, kr, FKarten[FDruckKarte], SpaltenFarbe(eigene >= 0 ? eigene : 0), true, false);
  }
}

// ---------------------------------------------------------------------------------------------
void TKivERPKanban::Druecken(const QPointF &APunkt, bool ADoppelt)
{
  const int karte = KarteBei(APunkt);
  if (ADoppelt && karte >= 0) {
    // With no pressed card, the release after the double click does not report a second click.
    FDruckKarte = -1;
    FZiehen = false;
    if (OnCardDblClick) {
      // The id is copied because the card list may change before the queued call runs; the handler
      // is tested again there for the same reason.
      const QString id = FKarten[karte].Id;
      QMetaObject::invokeMethod(
          this,
          [this, id] {
            if (OnCardDblClick)
              OnCardDblClick(this, id);
          },
          Qt::QueuedConnection);
    }
    return;
  }
  // Double clicks get here too, so a quick second click on "+" asks for another new card.
  const int plus = PlusBei(APunkt);
  if (plus >= 0) {
    const QString key = FSpalten[plus].Key;
    QMetaObject::invokeMethod(
        this,
        [this, key] {
          if (OnNewCard)
            OnNewCard(this, key);
        },
        Qt::QueuedConnection);
    return;
  }
  const qreal mx = MaxScrollX();
  if (mx > 0 && Spur().contains(APunkt)) {
    const QRectF d = Daumen();
    if (d.contains(APunkt)) {
      FLeisteZiehen = true;
      FLeisteStartX = APunkt.x();
      FLeisteScroll = FScrollX;
    } else {
      // A click beside the thumb pages by 80 percent of the width, 640 pixels at width 800, and
      // Klemmen stops it at the ends.
      FScrollX += APunkt.x() < d.left() ? -0.8 * width() : 0.8 * width();
      Klemmen();
      update();
    }
    return;
  }
  if (karte < 0) {
    FPan = true;
    FPanStartX = APunkt.x();
    FPanScroll = FScrollX;
    return;
  }
  // Only a candidate so far: mouseMoveEvent turns it into a drag, otherwise the release counts as
  // a click.
  FDruckKarte = karte;
  FDruckPunkt = APunkt;
  const int s = SpalteIndex(FKarten[karte].SpalteKey);
  if (s < 0) {
    FDruckVersatz = QPointF(20, 20);
  } else {
    const int stelle = int(FSpaltenKarten[s].indexOf(karte));
    FDruckVersatz = APunkt - KarteRect(s, stelle).topLeft();
  }
}

void TKivERPKanban::mousePressEvent(QMouseEvent *AEvent)
{
  FMaus = AEvent->position();
  if (AEvent->button() != Qt::LeftButton)
    return;
  Druecken(FMaus, false);
}

void TKivERPKanban::mouseDoubleClickEvent(QMouseEvent *AEvent)
{
  FMaus = AEvent->position();
  if (AEvent->button() != Qt::LeftButton)
    return;
  Druecken(FMaus, true);
}

// Depends on FMaus and the current offsets, so it runs after pointer moves and also after each
// auto-scroll step, when columns slide under a resting pointer.
void TKivERPKanban::ZielBerechnen()
{
  FZielSpalte = SpalteBei(FMaus);
  FZielStelle = FZielSpalte >= 0 ? DropStelle(FZielSpalte, FMaus) : -1;
}

void TKivERPKanban::AutoScrollen()
{
  // The timer stops itself once the drag has ended or the pointer has left the edge zone.
  if (!FZiehen || FAutoRichtung == 0) {
    FAutoTimer->stop();
    return;
  }
  // Steps of 12 pixels every 30 ms make about 400 pixels per second.
  FScrollX += FAutoRichtung;
  Klemmen();
  ZielBerechnen();
  update();
}

void TKivERPKanban::mouseMoveEvent(QMouseEvent *AEvent)
{
  FMaus = AEvent->position();
  const qreal x = FMaus.x();
  if (FLeisteZiehen) {
    const qreal spur = Spur().width(), daumen = Daumen().width();
    // Guards the division below. The offset is computed from the values at the press, not step by
    // step, so overshooting an end does not shift the thumb against the pointer.
    if (spur > daumen) {
      FScrollX = FLeisteScroll + (x - FLeisteStartX) * MaxScrollX() / (spur - daumen);
      Klemmen();
      update();
    }
    return;
  }
  if (FDruckKarte >= 0) {
    // Five pixels of tolerance keep a slightly shaky click from becoming a drag; once started, the
    // drag stays on even if the pointer returns.
    if (!FZiehen && QLineF(FMaus, FDruckPunkt).length() > 5)
      FZiehen = true;
    if (FZiehen) {
      ZielBerechnen();
      // Within 40 pixels of the left or right edge the board scrolls that way.
      FAutoRichtung = x < 40 ? -12 : (x > width() - 40 ? 12 : 0);
      if (FAutoRichtung != 0 && !FAutoTimer->isActive())
        FAutoTimer->start();
      else if (FAutoRichtung == 0)
        FAutoTimer->stop();
      setCursor(Qt::ClosedHandCursor);
      update();
    }
    return;
  }
  if (FPan) {
    FScrollX = FPanScroll - (x - FPanStartX);
    Klemmen();
    update();
    return;
  }
  const int karte = KarteBei(FMaus);
  const int plus = PlusBei(FMaus);
  // Repaint only when the hovered card or button changes, not on each pointer move.
  if (karte == FHoverKarte && plus == FHoverPlus)
    return;
  FHoverKarte = karte;
  FHoverPlus = plus;
  setCursor(karte >= 0 || plus >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
  update();
}

void TKivERPKanban::mouseReleaseEvent(QMouseEvent *AEvent)
{
  FMaus = AEvent->position();
  FAutoTimer->stop();
  // The right button only reports the card under the pointer and leaves the press state as it is.
  if (AEvent->button() == Qt::RightButton) {
    const int karte = KarteBei(FMaus);
    if (karte >= 0 && OnCardContextMenu) {
      const QString id = FKarten[karte].Id;
      const QPoint bildschirm = AEvent->globalPosition().toPoint();
      QMetaObject::invokeMethod(
          this,
          [this, id, bildschirm] {
            if (OnCardContextMenu)
              OnCardContextMenu(this, id, bildschirm);
          },
          Qt::QueuedConnection);
    }
    return;
  }
  // Copied before the reset below, because the decision between move and click still needs them.
  const bool gezogen = FZiehen;
  const int karte = FDruckKarte;
  const int ziel = FZielSpalte;
  FZiehen = false;
  FDruckKarte = -1;
  FZielSpalte = -1;
  FZielStelle = -1;
  FPan = false;
  FLeisteZiehen = false;
  FAutoRichtung = 0;
  unsetCursor();
  if (karte >= 0 && gezogen) {
    // A drop on the card's own column changes nothing, so cards cannot be reordered by dragging.
    if (ziel >= 0 && FKarten[karte].SpalteKey.compare(FSpalten[ziel].Key, Qt::CaseInsensitive) != 0) {
      const QString id = FKarten[karte].Id;
      const QString von = FKarten[karte].SpalteKey;
      const QString nach = FSpalten[ziel].Key;
      KarteVerschieben(id, nach);
      QMetaObject::invokeMethod(
          this,
          [this, id, von, nach] {
            // Without a handler the move stands. A refusal looks the card up by id again, as
            // indices may have changed since.
            bool erlaubt = true;
            if (OnCardMoved)
              OnCardMoved(this, id, von, nach, erlaubt);
            if (!erlaubt)
              KarteVerschieben(id, von);
          },
          Qt::QueuedConnection);
    }
  } else if (karte >= 0) {
    const QString id = FKarten[karte].Id;
    QMetaObject::invokeMethod(
        this,
        [this, id] {
          if (OnCardClick)
            OnCardClick(this, id);
        },
        Qt::QueuedConnection);
  }
  update();
}

void TKivERPKanban::wheelEvent(QWheelEvent *AEvent)
{
  const QPointF pt = AEvent->position();
  // Falls back to the horizontal delta when there is no vertical one. A usual notch of 120 scrolls
  // 60 pixels.
  const qreal delta = AEvent->angleDelta().y() != 0 ? AEvent->angleDelta().y() : AEvent->angleDelta().x();
  const int s = SpalteBei(pt);
  // Shift, the header, the space outside columns and columns that fit all scroll sideways. Having
  // s < 0 in this test keeps -1 from indexing FScrollY below.
  const bool waagerecht = (AEvent->modifiers() & Qt::ShiftModifier) || s < 0 || pt.y() < KoerperRect(s).top() ||
                          MaxScrollY(s) <= 0;
  if (waagerecht)
    FScrollX -= delta / 2;
  else
    FScrollY[s] -= delta / 2;
  Klemmen();
  update();
  // Accepted even at the end of the range, so a surrounding scroll area does not move instead.
  AEvent->accept();
}

void TKivERPKanban::leaveEvent(QEvent *AEvent)
{
  QWidget::leaveEvent(AEvent);
  // No further move event arrives after leaving, so the highlight has to be cleared here.
  if (FHoverKarte < 0 && FHoverPlus < 0)
    return;
  FHoverKarte = -1;
  FHoverPlus = -1;
  update();
}
