/*
 * Paints a strip of filter entries as tabs, rows or upright flags and reports the one the user
 * picks. Keys and texts are parallel lists, and the active entry is held by its key, compared
 * without regard to case. Painting and hit testing share EintragRechteck, so what is drawn is also
 * what reacts to the mouse. Outside the row layout that geometry needs the text widths, which
 * Messen caches during painting; a change of texts or font must clear the cache.
 */
#include "controls/kivERP.Filterleiste.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

#include "platform/fonts/FontAliases.h"
#include "platform/gui/ClassRegistry.h"

namespace {

// A rectangle with rounded corners on the left side only.
QPainterPath LinksGerundet(const QRectF &R, qreal ARadius)
{
  // Runs from the top right corner over the left side to the bottom right. Qt counts arc angles
  // counterclockwise from three o'clock, so 90 plus 90 leads from the top to the left edge, and
  // 180 plus 90 from there to the bottom.
  QPainterPath p;
  p.moveTo(R.right(), R.top());
  p.lineTo(R.left() + ARadius, R.top());
  p.arcTo(QRectF(R.left(), R.top(), 2 * ARadius, 2 * ARadius), 90, 90);
  p.lineTo(R.left(), R.bottom() - ARadius);
  p.arcTo(QRectF(R.left(), R.bottom() - 2 * ARadius, 2 * ARadius, 2 * ARadius), 180, 90);
  p.lineTo(R.right(), R.bottom());
  p.closeSubpath();
  return p;
}

}  // namespace

TKivERPFilterleiste::TKivERPFilterleiste(QWidget *AOwner) : QWidget(AOwner)
{
  setMouseTracking(true);
  resize(320, 30);
  ERPThemeAnwenden(ERPThemePalette());
}

QString TKivERPFilterleiste::Eintraege() const
{
  QStringList teile;
  // The key is written out even when it equals the text: an entry set as "Offen" comes back as
  // "Offen=Offen".
  for (int i = 0; i < FSchluessel.size(); ++i)
    teile.append(FSchluessel.at(i) + QLatin1Char('=') + FTexte.at(i));
  return teile.join(QLatin1Char('|'));
}

void TKivERPFilterleiste::SetEintraege(const QString &AValue)
{
  FSchluessel.clear();
  FTexte.clear();
  for (const QString &teil : AValue.split(QLatin1Char('|'), Qt::SkipEmptyParts)) {
    // Only the first '=' separates: "a=Alle|Offen" gives the keys a and Offen with the texts Alle
    // and Offen, and further '=' signs belong to the text.
    const int gleich = teil.indexOf(QLatin1Char('='));
    if (gleich >= 0) {
      FSchluessel.append(teil.left(gleich).trimmed());
      FTexte.append(teil.mid(gleich + 1).trimmed());
    } else {
      FSchluessel.append(teil.trimmed());
      FTexte.append(teil.trimmed());
    }
  }
  // Messen compares only the number of entries, so new texts in the same number would otherwise
  // keep the old widths.
  FBreiten.clear();
  // An active key already set is kept even if the new list lacks it; AktivIndex then returns -1
  // and no entry is drawn as active.
  if (FAktiv.isEmpty() && !FSchluessel.isEmpty())
    FAktiv = FSchluessel.first();
  update();
}

void TKivERPFilterleiste::SetAktiv(const QString &AValue)
{
  if (FAktiv.compare(AValue, Qt::CaseInsensitive) == 0)
    return;
  // The key is not checked against the list, so it may be set before the entries. OnWechsel stays
  // silent here; it belongs to Waehlen.
  FAktiv = AValue;
  update();
}

void TKivERPFilterleiste::SetSchriftgroesse(float AValue)
{
  FSchriftgroesse = AValue;
  FBreiten.clear();
  update();
}

void TKivERPFilterleiste::SetAusrichtung(TKivERPFilterAusrichtung AValue)
{
  if (FAusrichtung == AValue)
    return;
  FAusrichtung = AValue;
  FBreiten.clear();
  update();
}

void TKivERPFilterleiste::SetZeilenhoehe(float AValue)
{
  FZeilenhoehe = std::max(AValue, 16.0f);
  update();
}

void TKivERPFilterleiste::ERPThemeAnwenden(const TKivERPThemePalette &APalette)
{
  FHintergrund = APalette.Inhalt;
  FSekundaer = APalette.Sekundaer;
  FText = APalette.Text;
  FTextGedaempft = APalette.TextGedaempft;
  FAkzent = APalette.Akzent;
  FLinie = APalette.Linie;
  FHoverFarbe = APalette.Hover;
  update();
}

int TKivERPFilterleiste::AktivIndex() const
{
  for (int i = 0; i < FSchluessel.size(); ++i)
    if (FSchluessel.at(i).compare(FAktiv, Qt::CaseInsensitive) == 0)
      return i;
  return -1;
}

QFont TKivERPFilterleiste::Schrift() const
{
  return AliasedFont(DefaultUiFontFamily(), std::max(1, static_cast<int>(std::lround(FSchriftgroesse))));
}

void TKivERPFilterleiste::Messen()
{
  if (FBreiten.size() == static_cast<size_t>(FTexte.size()))
    return;
  FBreiten.clear();
  const QFontMetricsF fm(Schrift());
  // The 24 extra pixels are the 12 on either side that paintEvent leaves free in a tab: a text
  // 40.3 wide gives 41 + 24 = 65.
  for (const QString &t : std::as_const(FTexte))
    FBreiten.push_back(std::ceil(fm.horizontalAdvance(t)) + 24);
}

QRectF TKivERPFilterleiste::EintragRechteck(int AIndex) const
{
  using enum TKivERPFilterAusrichtung;
  if (AIndex < 0 || AIndex >= FSchluessel.size())
    return {};
  if (FAusrichtung == faSenkrecht) {
    // Rows start 6 below the top with gaps of 4: at a row height of 28, index 2 begins at 6 + 2 *
    // 32 = 70.
    const qreal oben = 6 + AIndex * (FZeilenhoehe + 4);
    return QRectF(0, oben, width(), FZeilenhoehe);
  }
  // Until the next painting has measured the texts there is no geometry; the empty rectangle makes
  // Treffer skip the entry.
  if (FBreiten.size() != static_cast<size_t>(FSchluessel.size()))
    return {};
  // With widths of 65 and 80, index 2 starts at 65 + 4 + 80 + 4 = 153.
  qreal start = 0;
  for (int i = 0; i < AIndex; ++i)
    start += FBreiten[static_cast<size_t>(i)] + 4;
  const qreal ausdehnung = FBreiten[static_cast<size_t>(AIndex)];
  if (FAusrichtung == faWaagerecht)
    return QRectF(start, 0, ausdehnung, height());
  // Flag text is drawn upright, so its measured width becomes the height of the flag.
  return QRectF(0, 6 + start, std::min<qreal>(26, width()), ausdehnung);
}

int TKivERPFilterleiste::Treffer(const QPointF &APunkt) const
{
  for (int i = 0; i < FSchluessel.size(); ++i) {
    const QRectF r = EintragRechteck(i);
    if (r.isEmpty())
      continue;
    // Only the direction along the strip counts. The end is exclusive, and a point in the gap
    // between two entries hits neither.
    if (FAusrichtung == TKivERPFilterAusrichtung::faWaagerecht) {
      if (r.left() <= APunkt.x() && APunkt.x() < r.right())
        return i;
    } else if (r.top() <= APunkt.y() && APunkt.y() < r.bottom()) {
      return i;
    }
  }
  return -1;
}

void TKivERPFilterleiste::Waehlen(int AIndex)
{
  // Treffer's -1 for a click beside the entries ends here.
  if (AIndex < 0 || AIndex >= FSchluessel.size())
    return;
  if (FSchluessel.at(AIndex).compare(FAktiv, Qt::CaseInsensitive) == 0)
    return;
  // Set before the call, so that the handler already reads the new key from the control.
  FAktiv = FSchluessel.at(AIndex);
  update();
  if (OnWechsel)
    OnWechsel(this);
}

void TKivERPFilterleiste::paintEvent(QPaintEvent *)
{
  using enum TKivERPFilterAusrichtung;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.fillRect(rect(), QColor::fromRgba(FHintergrund));
  // Must precede the loop, because EintragRechteck returns empty rectangles for tabs and flags
  // without current widths.
  Messen();
  const QFont normal = Schrift();
  QFont fett = normal;
  fett.setBold(true);

  for (int i = 0; i < FSchluessel.size(); ++i) {
    const QRectF r = EintragRechteck(i);
    const bool aktiv = FSchluessel.at(i).compare(FAktiv, Qt::CaseInsensitive) == 0;
    const bool hover = i == FHover;
    p.setFont(aktiv ? fett : normal);
    const QColor textFarbe = QColor::fromRgba(aktiv ? FText : FTextGedaempft);
    switch (FAusrichtung) {
    case faWaagerecht:
      if (hover && !aktiv) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgba(FHoverFarbe));
        p.drawRoundedRect(r.adjusted(0, 2, 0, -2), 4, 4);
      }
      p.setPen(textFarbe);
      p.drawText(r.adjusted(12, 0, -12, -3), Qt::AlignCenter, FTexte.at(i));
      if (aktiv) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgba(FAkzent));
        // The accent bar ends one pixel above the bottom edge, leaving room for the separating
        // line drawn at the end.
        p.drawRoundedRect(QRectF(QPointF(r.left() + 4, r.bottom() - 3), QPointF(r.right() - 4, r.bottom() - 1)), 1, 1);
      }
      break;
    case faSenkrecht:
      if (hover && !aktiv) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgba(FHoverFarbe));
        p.drawRoundedRect(QRectF(QPointF(r.left() + 5, r.top()), QPointF(r.right() - 4, r.bottom())), 4, 4);
      }
      p.setPen(textFarbe);
      p.drawText(QRectF(QPointF(r.left() + 15, r.top()), QPointF(r.right() - 6, r.bottom())),
                 Qt::AlignLeft | Qt::AlignVCenter, FTexte.at(i));
      if (aktiv) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgba(FAkzent));
        p.drawRoundedRect(QRectF(QPointF(r.left(), r.top() + 3), QPointF(r.left() + 3, r.bottom() - 3)), 1, 1);
      }
      break;
    case faFaehnchen: {
      const QRectF fahne = r.adjusted(0, 0, -1, 0);
      const QPainterPath form = LinksGerundet(fahne, 6);
      p.fillPath(form, QColor::fromRgba(aktiv ? FHintergrund : (hover ? FHoverFarbe : FSekundaer)));
      p.strokePath(form, QPen(QColor::fromRgba(FLinie), 1));
      if (aktiv) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgba(FAkzent));
        p.drawRoundedRect(QRectF(QPointF(fahne.right() - 3, fahne.top() + 3), QPointF(fahne.right(), fahne.bottom() - 3)),
                          1, 1);
      }
      // Rotated by -90 degrees about the flag's centre: the text reads from bottom to top.
      p.save();
      p.translate(fahne.center());
      p.rotate(-90);
      p.setPen(textFarbe);
      // In the rotated system x runs along the flag's height, so the sides are swapped: a flag 25
      // by 80 gets a text rectangle 80 by 25 about the origin.
      p.drawText(QRectF(-fahne.height() / 2, -fahne.width() / 2, fahne.height(), fahne.width()), Qt::AlignCenter,
                 FTexte.at(i));
      // Without this the rotation would carry over to the next flag and the separating line.
      p.restore();
      break;
    }
    }
  }
  p.setPen(Qt::NoPen);
  p.setBrush(QColor::fromRgba(FLinie));
  // Drawn after the entries so that no hover or flag fill covers it; it lies below the tabs, or
  // along the right edge in both vertical layouts.
  if (FAusrichtung == faWaagerecht)
    p.drawRect(QRectF(0, height() - 1, width(), 1));
  else
    p.drawRect(QRectF(width() - 1, 0, 1, height()));
}

void TKivERPFilterleiste::mouseMoveEvent(QMouseEvent *AEvent)
{
  const int treffer = Treffer(AEvent->position());
  setCursor(treffer >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
  // Repaints only when the pointer reaches another entry, not on every move.
  if (treffer != FHover) {
    FHover = treffer;
    update();
  }
}

void TKivERPFilterleiste::leaveEvent(QEvent *)
{
  unsetCursor();
  // No move event arrives once the pointer is outside, so the highlight has to be cleared here.
  FHover = -1;
  update();
}

void TKivERPFilterleiste::mousePressEvent(QMouseEvent *AEvent)
{
  if (AEvent->button() == Qt::LeftButton)
    Waehlen(Treffer(AEvent->position()));
}

void InitializeKivERPFilterleiste()
{
  RegisterControlClass<TKivERPFilterleiste>(QStringLiteral("TKivERPFilterleiste"));
}
