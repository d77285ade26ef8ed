/*
 * Draws a dashboard tile by hand and turns mouse events into a visual state and click callbacks.
 * Setters change a field and go through NeuZeichnen, which counts the request and schedules a
 * paint; paintEvent then runs Zeichnen, which secures the painter and hands over to
 * ZeichneSchritte. The mouse handlers move FZustand between normal, hover and pressed, and the
 * same state decides both the look and whether a release is a click. TitelBreite repeats the
 * geometry of ZeichneSchritte for the tooltip, so the two must be changed together.
 */
#include "mask/kivERP.Kachel.h"

#include <QEnterEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QFontMetricsF>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>
#include <cmath>

#include "mask/kivERP.Schrift.h"
#include "platform/gui/ClassRegistry.h"

namespace {

// Restores the painter however the painting ends.
class TPainterSicherung {
public:
  explicit TPainterSicherung(QPainter &APainter) : FPainter(APainter) { FPainter.save(); }
  ~TPainterSicherung() { FPainter.restore(); }
  // A copy would call restore a second time for a single save and unbalance the painter's state
  // stack.
  TPainterSicherung(const TPainterSicherung &) = delete;
  TPainterSicherung &operator=(const TPainterSicherung &) = delete;

private:
  QPainter &FPainter;
};

// Halves go to the even number, as the tile's text boxes are specified.
qreal GanzzahlGerade(qreal AWert)
{
  // Relies on the default rounding mode of the floating-point environment: 2.5 gives 2 and 3.5
  // gives 4.
  return std::nearbyint(AWert);
}

QFont KachelSchrift(qreal APixel, bool AFett)
{
  return ERPMaskenSchrift(QStringLiteral("Segoe UI"), APixel, AFett);
}

} // namespace

TKivERPKachel::TKivERPKachel(QWidget *AOwner) : QWidget(AOwner)
{
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::NoFocus);
  setAttribute(Qt::WA_Hover);
  RasterAnwenden();
}

void TKivERPKachel::RasterAnwenden()
{
  // A small tile has an edge of 150, a large one 2 * 150 + 12 = 312, so it covers two small ones
  // and the gap between them.
  const int kante = GroesseInPixel(FGroesse);
  resize(kante, kante);
}

QRgb TKivERPKachel::TextFarbe(QRgb AFarbe)
{
  // Weighted brightness from 0 to 1. The standard colour 0xFF2F6FB3 (47, 111, 179) gives 99.6 /
  // 255 = 0.39, below 0.62, so its text is white.
  const double helligkeit = (0.299 * qRed(AFarbe) + 0.587 * qGreen(AFarbe) + 0.114 * qBlue(AFarbe)) / 255.0;
  return helligkeit > 0.62 ? 0xFF1F2A36 : 0xFFFFFFFF;
}

void TKivERPKachel::NeuZeichnen()
{
  ++FNeuZeichnen;
  update();
}

void TKivERPKachel::SetTitel(const QString &AWert)
{
  if (FTitel != AWert) {
    FTitel = AWert;
    NeuZeichnen();
  }
}

void TKivERPKachel::SetUntertitel(const QString &AWert)
{
  if (FUntertitel != AWert) {
    FUntertitel = AWert;
    NeuZeichnen();
  }
}

void TKivERPKachel::SetWert(const QString &AWert)
{
  if (FWert != AWert) {
    FWert = AWert;
    NeuZeichnen();
  }
}

void TKivERPKachel::SetFusszeile(const QString &AWert)
{
  if (FFusszeile != AWert) {
    FFusszeile = AWert;
    NeuZeichnen();
  }
}

void TKivERPKachel::SetFarbe(QRgb AWert)
{
  if (FFarbe != AWert) {
    FFarbe = AWert;
    NeuZeichnen();
  }
}

void TKivERPKachel::SetGlyph(const QImage &AGlyph)
{
  // The deep copy keeps the glyph independent of the caller's pixel data. Images are not compared,
  // so each call counts as a paint request.
  FGlyph = AGlyph.isNull() ? QImage() : AGlyph.copy();
  NeuZeichnen();
}

void TKivERPKachel::SetAusgewaehlt(bool AWert)
{
  if (FAusgewaehlt != AWert) {
    FAusgewaehlt = AWert;
    NeuZeichnen();
  }
}

void TKivERPKachel::SetGroesse(TKivERPKachelGroesse AWert)
{
  if (FGroesse != AWert) {
    FGroesse = AWert;
    // The widget must take its new edge length too, because painting uses the widget's rectangle
    // while FGroesse only picks paddings and glyph size.
    RasterAnwenden();
    NeuZeichnen();
  }
}

void TKivERPKachel::SetWertSchriftgroesse(qreal AWert)
{
  // NaN needs its own test, since every comparison with it is false and it would pass the lower
  // limit. Rejected values leave the old size in place.
  if (AWert < 6 || std::isnan(AWert))
    return;
  FWertSchriftgroesse = AWert;
  NeuZeichnen();
}

void TKivERPKachel::SetTitelSchriftgroesse(qreal AWert)
{
  if (AWert < 6 || std::isnan(AWert))
    return;
  FTitelSchriftgroesse = AWert;
  NeuZeichnen();
}

void TKivERPKachel::SetZustand(TKivERPKachelZustand AWert)
{
  if (FZustand != AWert) {
    FZustand = AWert;
    NeuZeichnen();
  }
}

void TKivERPKachel::ERPAnwenden()
{
  ERPRechtAnwenden(this, FERPRecht, FERPRechteModus);
  // Without a key or an installed translator the title stays. SetTitel requests a paint only if
  // the translated text differs.
  if (!FERPUebersetzung.isEmpty() && ERPSchluesselUebersetzer)
    SetTitel(ERPSchluesselUebersetzer(FERPUebersetzung, FTitel));
}

void TKivERPKachel::enterEvent(QEnterEvent *AEvent)
{
  QWidget::enterEvent(AEvent);
  SetZustand(TKivERPKachelZustand::kzHover);
}

void TKivERPKachel::leaveEvent(QEvent *AEvent)
{
  QWidget::leaveEvent(AEvent);
  // Leaving also drops a pressed state, so a release after it no longer counts as a click.
  SetZustand(TKivERPKachelZustand::kzNormal);
}

void TKivERPKachel::mousePressEvent(QMouseEvent *AEvent)
{
  QWidget::mousePressEvent(AEvent);
  if (AEvent->button() == Qt::LeftButton)
    SetZustand(TKivERPKachelZustand::kzGedrueckt);
  // QWidget's handler ignores the event, so it is accepted after the base call; otherwise the
  // press would travel on to the parent.
  AEvent->accept();
}

void TKivERPKachel::mouseReleaseEvent(QMouseEvent *AEvent)
{
  QWidget::mouseReleaseEvent(AEvent);
  const bool ueber = rect().contains(AEvent->position().toPoint());
  // Must be worked out before SetZustand below, which overwrites the pressed state it tests. A
  // press that began elsewhere, or a release outside the tile, gives no click.
  const bool klick = ueber && AEvent->button() == Qt::LeftButton && FZustand == TKivERPKachelZustand::kzGedrueckt;
  SetZustand(ueber ? TKivERPKachelZustand::kzHover : TKivERPKachelZustand::kzNormal);
  AEvent->accept();
  if (klick && OnClick)
    OnClick(this);
}

void TKivERPKachel::mouseDoubleClickEvent(QMouseEvent *AEvent)
{
  // The base handler calls mousePressEvent, so the tile is pressed again and the release that
  // follows raises OnClick once more after OnDblClick.
  QWidget::mouseDoubleClickEvent(AEvent);
  if (AEvent->button() == Qt::LeftButton && OnDblClick)
    OnDblClick(this);
}

qreal TKivERPKachel::TitelBreite(const QRectF &L) const
{
  // The same rooms as ZeichneSchritte: card inset 3/4, padding p, glyph g with 6 before it.
  const bool gross = FGroesse == TKivERPKachelGroesse::kgGross;
  const qreal p = gross ? 14 : 11;
  const qreal g = gross ? 40 : 26;
  const bool mitGlyph = !FGlyph.isNull() && FGlyph.width() > 0 && FGlyph.height() > 0;
  // A small tile 150 wide has its title from 14 to 135, which is 121 wide; with a glyph it ends at
  // 103, which leaves 89.
  const qreal links = L.left() + 3 + p;
  const qreal rechts = mitGlyph ? L.right() - 4 - g - p - 6 : L.right() - 4 - p;
  return std::max<qreal>(0, rechts - links);
}

bool TKivERPKachel::TitelGekuerzt() const
{
  // Measures with the same bold font that draws the title; another font here would make the
  // tooltip disagree with the visible cut.
  return QFontMetricsF(KachelSchrift(FTitelSchriftgroesse, true)).horizontalAdvance(FTitel) > TitelBreite(QRectF(rect()));
}

bool TKivERPKachel::event(QEvent *AEvent)
{
  // A title cut to its room beside the glyph ("Kunden ges…") is read whole in the tooltip.
  if (AEvent->type() == QEvent::ToolTip && toolTip().isEmpty() && TitelGekuerzt()) {
    QToolTip::showText(static_cast<QHelpEvent *>(AEvent)->globalPos(), FTitel, this);
    return true;
  }
  return QWidget::event(AEvent);
}

void TKivERPKachel::paintEvent(QPaintEvent *)
{
  QPainter painter(this);
  Zeichnen(painter);
}

void TKivERPKachel::Zeichnen(QPainter &APainter, const QRectF &ARect) const
{
  TPainterSicherung sicherung(APainter);
  const QRectF L = ARect.isEmpty() ? QRectF(rect()) : ARect;
  // The opacity is read here once and passed on, because setOpacity replaces the value rather than
  // multiplying it. Each step therefore scales its own factor by ABasis: at 0.5 the glyph is drawn
  // with 0.46.
  ZeichneSchritte(APainter, L, APainter.opacity());
}

void TKivERPKachel::ZeichneSchritte(QPainter &APainter, const QRectF &L, qreal ABasis) const
{
  APainter.setRenderHint(QPainter::Antialiasing, true);
  APainter.setRenderHint(QPainter::TextAntialiasing, true);
  const bool gross = FGroesse == TKivERPKachelGroesse::kgGross;
  const qreal p = gross ? 14 : 11;
  const qreal g = gross ? 40 : 26;
  // Vertical shift of the card: up by 1 on hover, down by 1 when pressed.
  const qreal d = FZustand == TKivERPKachelZustand::kzHover ? 1 : FZustand == TKivERPKachelZustand::kzGedrueckt ? -1 : 0;

  // The margins leave room for the shadow and the shift. In a tile of 150 the card spans 3 to 146
  // across and, at rest, 2 to 145 down.
  const QRectF C(QPointF(L.left() + 3, L.top() + 2 - d), QPointF(L.right() - 4, L.bottom() - 5 - d));

  // Shadow: two soft layers under the card.
  APainter.setPen(Qt::NoPen);
  for (const qreal n : {2.0, 1.0}) {
    const qreal w = 0.6 * n;
    // Adding d cancels the -d inside C, so the shadow stays where it is while the card moves above
    // it. The outer layer, n = 2, is drawn first, shifted by 2 and grown by 1.2 on each side.
    const QRectF s = C.translated(n, 1.8 * n + d + 1).adjusted(-w, -w, w, w);
    APainter.setOpacity(ABasis);
    APainter.setBrush(QColor(0, 0, 0, 0x1E));
    APainter.drawRoundedRect(s, n + 7, n + 7);
  }

  // Card.
  QRgb oben = ERPFarbeAufhellen(FFarbe, 0.16f);
  QRgb unten = ERPFarbeAufhellen(FFarbe, -0.16f);
  if (FZustand == TKivERPKachelZustand::kzHover) {
    oben = ERPFarbeAufhellen(oben, 0.08f);
    unten = ERPFarbeAufhellen(unten, 0.08f);
  } else if (FZustand == TKivERPKachelZustand::kzGedrueckt) {
    oben = ERPFarbeAufhellen(oben, -0.08f);
    unten = ERPFarbeAufhellen(unten, -0.08f);
  }
  QLinearGradient verlauf(C.topLeft(), C.bottomLeft());
  verlauf.setColorAt(0, QColor::fromRgba(oben));
  verlauf.setColorAt(1, QColor::fromRgba(unten));
  APainter.setBrush(verlauf);
  APainter.drawRoundedRect(C, 7, 7);

  // Edge lines: light on top and left, dark on bottom and right.
  APainter.setBrush(Qt::NoBrush);
  auto linie = [&](QRgb AFarbe, QPointF A, QPointF B) {
    APainter.setPen(QPen(QColor::fromRgba(AFarbe), 1, Qt::SolidLine, Qt::FlatCap));
    APainter.drawLine(A, B);
  };
  // The lines start 7 from the corners to clear the rounding, and the offset of 0.5 centres the 1
  // wide pen on a single pixel row or column.
  linie(0x66FFFFFF, {C.left() + 7, C.top() + 0.5}, {C.right() - 7, C.top() + 0.5});
  linie(0x33FFFFFF, {C.left() + 0.5, C.top() + 7}, {C.left() + 0.5, C.bottom() - 7});
  linie(0x55000000, {C.left() + 7, C.bottom() - 0.5}, {C.right() - 7, C.bottom() - 0.5});
  linie(0x2A000000, {C.right() - 0.5, C.top() + 7}, {C.right() - 0.5, C.bottom() - 7});

  const QColor textFarbe = QColor::fromRgba(TextFarbe());
  if (FAusgewaehlt) {
    APainter.setPen(QPen(textFarbe, 2, Qt::DashLine));
    APainter.drawRoundedRect(C, 7, 7);
    APainter.setPen(QPen(textFarbe, 2, Qt::SolidLine));
  }

  const bool mitGlyph = !FGlyph.isNull() && FGlyph.width() > 0 && FGlyph.height() > 0;
  if (mitGlyph) {
    // The inner save keeps the glyph's opacity and scaling hint away from the texts that follow.
    // The glyph is stretched to a g by g square whatever its own proportions.
    APainter.save();
    APainter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    APainter.setOpacity(0.92 * ABasis);
    APainter.drawImage(QRectF(C.right() - g - p, C.top() + p, g, g), FGlyph);
    APainter.restore();
  }

  // Texts.
  APainter.setPen(textFarbe);
  const QRectF T = C.adjusted(p, p, -p, -p);
  const qreal titelRechts = mitGlyph ? C.right() - g - p - 6 : T.right();
  // The standard size 13 gives 18.2, rounded to 18.
  const qreal titelHoehe = GanzzahlGerade(1.4 * FTitelSchriftgroesse);
  const QRectF titel(QPointF(T.left(), T.top()), QPointF(titelRechts, T.top() + titelHoehe));
  APainter.setOpacity(ABasis);
  const QFont titelSchrift = KachelSchrift(FTitelSchriftgroesse, true);
  APainter.setFont(titelSchrift);
  // Cut with "…" rather than under the glyph: the tooltip gives the whole title.
  APainter.drawText(titel, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                    QFontMetricsF(titelSchrift).elidedText(FTitel, Qt::ElideRight, titel.width()));
  // From here y is the lower end of what is used at the top and b, below, the upper end of what is
  // used at the bottom; the value gets the room between.
  qreal y = titel.bottom();

  if (!FUntertitel.isEmpty()) {
    // Room for two lines: at title size 13 the line is 1.35 * 11 = 14.85, rounded to 15, so the
    // box is 30 high.
    const qreal hoehe = 2 * GanzzahlGerade(1.35 * (FTitelSchriftgroesse - 2));
    const QRectF unter(QPointF(T.left(), y + 1), QPointF(titel.right(), y + 1 + hoehe));
    APainter.setOpacity(0.85 * ABasis);
    APainter.setFont(KachelSchrift(std::max<qreal>(FTitelSchriftgroesse - 2, 9), false));
    APainter.drawText(unter, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, FUntertitel);
    y = unter.bottom();
  }

  qreal b = T.bottom();
  if (!FFusszeile.isEmpty()) {
    const QRectF fuss(QPointF(T.left(), T.bottom() - 15), QPointF(T.right(), T.bottom()));
    APainter.setOpacity(0.8 * ABasis);
    APainter.setFont(KachelSchrift(10, false));
    APainter.drawText(fuss, Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, FFusszeile);
    // The footer takes 15 and a gap of 2 stays above it.
    b = T.bottom() - 17;
  }

  // The value is left out when 8 or less remains. From size 16 it is a single bold line at the
  // bottom, at most 1.5 times its size high; below 16 it is running text that wraps from the top.
  // A small tile with footer and no subtitle has y = 31 and b = 117, so size 24 fills 81 to 117.
  if (!FWert.isEmpty() && b - y > 8) {
    APainter.setOpacity(ABasis);
    if (FWertSchriftgroesse >= 16) {
      const qreal h = std::min(1.5 * FWertSchriftgroesse, b - y);
      APainter.setFont(KachelSchrift(FWertSchriftgroesse, true));
      APainter.drawText(QRectF(QPointF(T.left(), b - h), QPointF(T.right(), b)),
                        Qt::AlignLeft | Qt::AlignBottom | Qt::TextSingleLine, FWert);
    } else {
      APainter.setFont(KachelSchrift(FWertSchriftgroesse, false));
      APainter.drawText(QRectF(QPointF(T.left(), y + 4), QPointF(T.right(), b)),
                        Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, FWert);
    }
  }
}

void InitializeKivERPKachel()
{
  if (!IsControlClassRegistered(QStringLiteral("TKivERPKachel")))
    RegisterControlClass<TKivERPKachel>(QStringLiteral("TKivERPKachel"));
}
