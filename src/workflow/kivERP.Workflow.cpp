#include "workflow/kivERP.Workflow.h"

#include <QCursor>
#include <QEvent>
#include <QFont>
#include <QFontMetricsF>
#include <QPair>
#include <QStaticText>
#include <QTransform>
#include <QHash>
#include <QKeyEvent>
#include <QMetaObject>
#include <QMouseEvent>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPolygonF>
#include <QWheelEvent>

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <map>

#include "platform/fonts/FontAliases.h"

namespace {

int WorkflowFlaecheSchriftSchluessel(qreal AGroesse, bool AFett)
{
  return int(std::lround(AGroesse * 100)) * 2 + (AFett ? 1 : 0);
}

// Painting a large graph asks for the same few fonts thousands of times.
const QFont &WorkflowFlaecheSchrift(int ASchluessel)
{
  static QHash<int, QFont> cache;
  auto it = cache.find(ASchluessel);
  if (it == cache.end()) {
    // Sizes are points at the usual 96 dots per inch; the font layer takes pixels.
    QFont f = AliasedFont(DefaultUiFontFamily(), (ASchluessel / 2) / 100.0 * 96.0 / 72.0);
    f.setBold(ASchluessel % 2 == 1);
    it = cache.insert(ASchluessel, f);
  }
  return *it;
}

// The fractional part with the sign of its argument (-1.25 gives -0.25).
qreal WorkflowFlaecheFrac(qreal AWert)
{
  return AWert - std::trunc(AWert);
}

QPointF WorkflowFlaecheBezier(const QPointF &P0, const QPointF &P1, const QPointF &P2, const QPointF &P3, qreal T)
{
  const qreal u = 1 - T;
  return u * u * u * P0 + 3 * u * u * T * P1 + 3 * u * T * T * P2 + T * T * T * P3;
}

// The left part of a rounded rectangle, ABreite wide: round on the two left corners only.
QPainterPath WorkflowFlaecheStreifen(const QRectF &AR, qreal ARadius, qreal ABreite)
{
  QPainterPath pfad;
  const qreal rad = std::max<qreal>(0, std::min({ARadius, AR.width() / 2, AR.height() / 2}));
  const QRectF oben(AR.left(), AR.top(), 2 * rad, 2 * rad);
  const QRectF unten(AR.left(), AR.bottom() - 2 * rad, 2 * rad, 2 * rad);
  if (rad <= 0) {
    pfad.addRect(QRectF(AR.left(), AR.top(), ABreite, AR.height()));
    return pfad;
  }
  if (ABreite >= rad) {
    pfad.moveTo(AR.left() + ABreite, AR.top());
    pfad.lineTo(AR.left() + rad, AR.top());
    pfad.arcTo(oben, 90, 90);
    pfad.lineTo(AR.left(), AR.bottom() - rad);
    pfad.arcTo(unten, 180, 90);
    pfad.lineTo(AR.left() + ABreite, AR.bottom());
  } else {
    // The strip ends inside the corner arcs.
    const qreal winkel = std::acos(std::clamp<qreal>((ABreite - rad) / rad, -1, 1)) * 180 / M_PI;
    pfad.arcMoveTo(oben, winkel);
    pfad.arcTo(oben, winkel, 180 - winkel);
    pfad.lineTo(AR.left(), AR.bottom() - rad);
    pfad.arcTo(unten, 180, 180 - winkel);
  }
  pfad.closeSubpath();
  return pfad;
}

qreal WorkflowFlaecheAbstand(const QPointF &AP0, const QPointF &AP3)
{
  return std::max<qreal>(std::abs(AP3.x() - AP0.x()) / 2, 40);
}

// The edge curve as a polyline in as few straight pieces as keep it within a fifth of a pixel of
// the true curve (the usual bound from the control points' second differences): a short curve at
// a small zoom needs a handful, a level one a single line, where the painter would offset and
// flatten every curve piece of the stroke at its fixed fine steps.
QPainterPath WorkflowFlaecheKurve(const QPointF &AP0, const QPointF &AP1, const QPointF &AP2, const QPointF &AP3)
{
  // Both handles are horizontal, so ends at one height make a straight line.
  int n = 1;
  if (AP0.y() != AP3.y()) {
    const QPointF d1 = AP0 - 2 * AP1 + AP2, d2 = AP1 - 2 * AP2 + AP3;
    const qreal l = std::max(std::hypot(d1.x(), d1.y()), std::hypot(d2.x(), d2.y()));
    constexpr qreal toleranz = 0.2;
    n = std::clamp(int(std::ceil(std::sqrt(0.75 * l / toleranz))), 1, 64);
  }
  QPainterPath pfad(AP0);
  for (int k = 1; k < n; ++k)
    pfad.lineTo(WorkflowFlaecheBezier(AP0, AP1, AP2, AP3, qreal(k) / n));
  pfad.lineTo(AP3);
  return pfad;
}

} // namespace

TKivERPWorkflowFlaeche::TKivERPWorkflowFlaeche(QWidget *AOwner) : QWidget(AOwner), FPalette(ERPThemePalette())
{
  resize(800, 500);
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_OpaquePaintEvent);
}

TKivERPWorkflowFlaeche::~TKivERPWorkflowFlaeche() = default;

void TKivERPWorkflowFlaeche::ERPThemeAnwenden(const TKivERPThemePalette &APalette)
{
  FPalette = APalette;
  update();
}

QString TKivERPWorkflowFlaeche::LeerHinweis()
{
  return ERPUebersetze(
      QStringLiteral("Knoten aus der Palette hinzufügen; Ausgang (rechts) auf einen Knoten ziehen = Verbindung"));
}

// ---------------------------------------------------------------------------------------------
void TKivERPWorkflowFlaeche::SetKnoten(const QVector<TKivERPWfKnoten> &AKnoten)
{
  FKnoten = AKnoten;
  FHover = -1;
  if (!FAuswahl.isEmpty() && KnotenIndex(FAuswahl) < 0)
    FAuswahl.clear();
  // A gesture in progress refers to nodes by index; the new array may not have them.
  if (FDrag != TKivERPWfDrag::dkKeins && (FDragIndex < 0 || FDragIndex >= FKnoten.size()))
    FDrag = TKivERPWfDrag::dkKeins;
  if (FZielIndex >= FKnoten.size())
    FZielIndex = -1;
  update();
}

void TKivERPWorkflowFlaeche::SetKanten(const QVector<TKivERPWfKante> &AKanten)
{
  FKanten = AKanten;
  if (FKanteAuswahl >= FKanten.size())
    FKanteAuswahl = -1;
  update();
}

void TKivERPWorkflowFlaeche::Leeren()
{
  FKnoten.clear();
  FKanten.clear();
  FAuswahl.clear();
  FKanteAuswahl = -1;
  FHover = -1;
  FZielIndex = -1;
  FDrag = TKivERPWfDrag::dkKeins;
  update();
}

void TKivERPWorkflowFlaeche::Auswaehlen(const QString &AId)
{
  FAuswahl = AId;
  FKanteAuswahl = -1;
  update();
}

void TKivERPWorkflowFlaeche::ZumKnoten(const QString &AId)
{
  const int i = KnotenIndex(AId);
  if (i < 0)
    return;
  const QRectF r = KnotenRect(i);
  if (!QRectF(0, 0, width(), height()).contains(r)) {
    const qreal z = FZoom;
    FScroll = QPointF(FKnoten[i].X * z - width() / 2.0 + kKnotenBreite * z / 2,
                      FKnoten[i].Y * z - height() / 2.0 + kKnotenHoehe * z / 2);
  }
  update();
}

void TKivERPWorkflowFlaeche::AlleSichtbar()
{
  if (FKnoten.isEmpty()) {
    FScroll = QPointF(0, 0);
    FZoom = 1;
    update();
    return;
  }
  qint64 minX = FKnoten[0].X, minY = FKnoten[0].Y, maxX = qint64(FKnoten[0].X) + kKnotenBreite,
         maxY = qint64(FKnoten[0].Y) + kKnotenHoehe;
  for (const TKivERPWfKnoten &k : FKnoten) {
    minX = std::min<qint64>(minX, k.X);
    minY = std::min<qint64>(minY, k.Y);
    maxX = std::max<qint64>(maxX, qint64(k.X) + kKnotenBreite);
    maxY = std::max<qint64>(maxY, qint64(k.Y) + kKnotenHoehe);
  }
  const qreal zx = (width() - 40.0) / std::max<qreal>(1, qreal(maxX - minX));
  const qreal zy = (height() - 40.0) / std::max<qreal>(1, qreal(maxY - minY));
  FZoom = std::clamp<qreal>(std::min(zx, zy), kZoomMin, kAlleSichtbarMax);
  FScroll = QPointF(minX * FZoom - 20, minY * FZoom - 20);
  update();
}

bool TKivERPWorkflowFlaeche::FreiePosition(int &AX, int &AY) const
{
  if (FKnoten.isEmpty()) {
    AX = 60;
    AY = 120;
    return true;
  }
  int ref = KnotenIndex(FAuswahl);
  if (FAuswahl.isEmpty() || ref < 0)
    ref = int(FKnoten.size()) - 1;
  qint64 x = qint64(FKnoten[ref].X) + 240;
  qint64 y = FKnoten[ref].Y;
  // Each step clears at least the node it hit, so the walk ends below the lowest node.
  for (;;) {
    bool belegt = false;
    for (const TKivERPWfKnoten &k : FKnoten)
      if (std::abs(k.X - x) < kKnotenBreite && std::abs(k.Y - y) < kKnotenHoehe) {
        belegt = true;
        break;
      }
    if (!belegt)
      break;
    y += 88;
  }
  AX = int(std::clamp<qint64>(x, INT32_MIN, INT32_MAX));
  AY = int(std::clamp<qint64>(y, INT32_MIN, INT32_MAX));
  return true;
}

void TKivERPWorkflowFlaeche::SetZoom(qreal AWert)
{
  // A value that is not a number keeps the zoom (it would spread through every coordinate).
  if (!std::isnan(AWert))
    FZoom = std::clamp<qreal>(AWert, kZoomMin, kZoomMax);
  update();
}

void TKivERPWorkflowFlaeche::SetScroll(const QPointF &AWert)
{
  FScroll = AWert;
  update();
}

// ---------------------------------------------------------------------------------------------
QRectF TKivERPWorkflowFlaeche::KnotenRect(int AIndex) const
{
  const TKivERPWfKnoten &k = FKnoten[AIndex];
  const qreal z = FZoom;
  return QRectF(QPointF(k.X * z - FScroll.x(), k.Y * z - FScroll.y()),
                QPointF((qreal(k.X) + kKnotenBreite) * z - FScroll.x(), (qreal(k.Y) + kKnotenHoehe) * z - FScroll.y()));
}

QPointF TKivERPWorkflowFlaeche::EingangsPort(int AIndex) const
{
  const QRectF r = KnotenRect(AIndex);
  return QPointF(r.left(), r.center().y());
}

QStringList TKivERPWorkflowFlaeche::AusgangsNamen(const TKivERPWfKnoten &AKnoten)
{
  return AKnoten.Ausgaenge.isEmpty() ? QStringList{QString()} : AKnoten.Ausgaenge;
}

QPointF TKivERPWorkflowFlaeche::AusgangsPort(int AIndex, int AAusgang) const
{
  const QRectF r = KnotenRect(AIndex);
  const int n = std::max<int>(1, int(FKnoten[AIndex].Ausgaenge.size()));
  return QPointF(r.right(), r.top() + r.height() * (AAusgang + 1) / (n + 1));
}

int TKivERPWorkflowFlaeche::KantenAusgang(const TKivERPWfKante &AKante, int AVonIndex) const
{
  const QStringList namen = AusgangsNamen(FKnoten[AVonIndex]);
  for (int j = int(namen.size()) - 1; j >= 0; --j)
    if (namen[j].compare(AKante.Ausgang, Qt::CaseInsensitive) == 0)
      return j;
  return 0;
}

int TKivERPWorkflowFlaeche::KnotenIndex(const QString &AId) const
{
  for (int i = 0; i < FKnoten.size(); ++i)
    if (FKnoten[i].Id.compare(AId, Qt::CaseInsensitive) == 0)
      return i;
  return -1;
}

int TKivERPWorkflowFlaeche::KnotenBei(const QPointF &APunkt) const
{
  for (int i = int(FKnoten.size()) - 1; i >= 0; --i)
    if (KnotenRect(i).contains(APunkt))
      return i;
  return -1;
}

int TKivERPWorkflowFlaeche::AusgangBei(const QPointF &APunkt, QString &AAusgang) const
{
  AAusgang.clear();
  for (int i = int(FKnoten.size()) - 1; i >= 0; --i) {
    const QStringList namen = AusgangsNamen(FKnoten[i]);
    for (int j = 0; j < namen.size(); ++j) {
      const QPointF p = AusgangsPort(i, j);
      if (std::abs(APunkt.x() - p.x()) <= 10 && std::abs(APunkt.y() - p.y()) <= 10) {
        AAusgang = namen[j];
        return i;
      }
    }
  }
  return -1;
}

QHash<QString, int> TKivERPWorkflowFlaeche::IdIndex() const
{
  // Keyed by the folded id, so ids that differ only in case meet; filled from the back, so the
  // first node keeps the key.
  QHash<QString, int> index;
  index.reserve(FKnoten.size());
  for (int i = int(FKnoten.size()) - 1; i >= 0; --i)
    index.insert(FKnoten[i].Id.toCaseFolded(), i);
  return index;
}

int TKivERPWorkflowFlaeche::KnotenIndex(const QString &AId, const QHash<QString, int> &AIdIndex) const
{
  const auto it = AIdIndex.constFind(AId.toCaseFolded());
  if (it != AIdIndex.constEnd() && FKnoten[*it].Id.compare(AId, Qt::CaseInsensitive) == 0)
    return *it;
  // Not found by its folded form: the plain search decides (a missing node, in the usual case).
  return KnotenIndex(AId);
}

bool TKivERPWorkflowFlaeche::KantenPunkte(int AIndex, QPointF &AP0, QPointF &AP3,
                                          const QHash<QString, int> &AIdIndex) const
{
  const TKivERPWfKante &e = FKanten[AIndex];
  const int von = KnotenIndex(e.Von, AIdIndex);
  const int nach = KnotenIndex(e.Nach, AIdIndex);
  if (von < 0 || nach < 0)
    return false;
  AP0 = AusgangsPort(von, KantenAusgang(e, von));
  AP3 = EingangsPort(nach);
  return true;
}

int TKivERPWorkflowFlaeche::KanteBei(const QPointF &APunkt) const
{
  const QHash<QString, int> idIndex = IdIndex();
  for (int i = 0; i < FKanten.size(); ++i) {
    QPointF p0, p3;
    if (!KantenPunkte(i, p0, p3, idIndex))
      continue;
    const qreal d = WorkflowFlaecheAbstand(p0, p3);
    const QPointF p1(p0.x() + d, p0.y()), p2(p3.x() - d, p3.y());
    for (int k = 0; k <= 24; ++k) {
      const QPointF s = WorkflowFlaecheBezier(p0, p1, p2, p3, k / 24.0);
      if (std::abs(s.x() - APunkt.x()) <= 6 && std::abs(s.y() - APunkt.y()) <= 6)
        return i;
    }
  }
  return -1;
}

QPainterPath TKivERPWorkflowFlaeche::BezierPfad(const QPointF &AP0, const QPointF &AP3)
{
  const qreal d = WorkflowFlaecheAbstand(AP0, AP3);
  QPainterPath pfad(AP0);
  pfad.cubicTo(QPointF(AP0.x() + d, AP0.y()), QPointF(AP3.x() - d, AP3.y()), AP3);
  return pfad;
}

// ---------------------------------------------------------------------------------------------
void TKivERPWorkflowFlaeche::paintEvent(QPaintEvent *)
{
  QPainter p(this);
  p.save();
  try {
    Zeichnen(p);
  } catch (const std::exception &) {
    // A failed repaint leaves what was drawn; the next repaint starts from a clean state.
  }
  p.restore();
}

qreal TKivERPWorkflowFlaeche::TextBreite(const QString &AText, qreal AGroesse, bool AFett) const
{
  if (AText.isEmpty())
    return 0;
  return QFontMetricsF(WorkflowFlaecheSchrift(WorkflowFlaecheSchriftSchluessel(AGroesse * FZoom, AFett)))
      .horizontalAdvance(AText);
}

void TKivERPWorkflowFlaeche::TextZeichnen(QPainter &APainter, const QRectF &ABox, const QString &AText,
                                          qreal AGroesse, bool AFett, QRgb AFarbe, Qt::Alignment AAusrichtung)
{
  if (AText.isEmpty() || ABox.width() <= 2 || ABox.height() <= 2)
    return;
  const int schluessel = WorkflowFlaecheSchriftSchluessel(AGroesse * FZoom, AFett);
  const QFont &font = WorkflowFlaecheSchrift(schluessel);
  // A text wider than its room is cut with "…", so it never runs under its neighbour nor stops
  // in the middle of a letter.
  QString gezeigt = AText;
  const QFontMetricsF mass(font);
  if (mass.horizontalAdvance(AText) > ABox.width())
    gezeigt = mass.elidedText(AText, Qt::ElideRight, ABox.width());
  if (gezeigt.isEmpty())
    return;
  // The laid-out line of each text is kept between repaints (a graph repaints the same texts
  // over and over); the text is still drawn every time.
  static QHash<QPair<int, QString>, QStaticText> zeilen;
  if (zeilen.size() > 8192)
    zeilen.clear();
  auto it = zeilen.find(qMakePair(schluessel, gezeigt));
  if (it == zeilen.end()) {
    QStaticText st(gezeigt);
    st.setTextFormat(Qt::PlainText);
    st.setPerformanceHint(QStaticText::AggressiveCaching);
    st.prepare(QTransform(), font);
    it = zeilen.insert(qMakePair(schluessel, gezeigt), st);
  }
  const QSizeF groesse = it->size();
  qreal x = ABox.left();
  if (AAusrichtung & Qt::AlignRight)
    x = ABox.right() - groesse.width();
  else if (AAusrichtung & Qt::AlignHCenter)
    x = ABox.center().x() - groesse.width() / 2;
  const qreal y = ABox.center().y() - groesse.height() / 2;
  FTexte.push_back({AText, gezeigt, ABox, QRectF(QPointF(x, y), groesse), FTextKnoten});
  APainter.setFont(font);
  APainter.setPen(QColor::fromRgba(AFarbe | 0xFF000000u));
  // The elided text may still be a hair wider than its room (kerning); the line is then cut
  // at the room's edge.
  const bool schneiden = groesse.width() > ABox.width() + 0.5 || groesse.height() > ABox.height();
  if (schneiden) {
    APainter.save();
    APainter.setClipRect(ABox, Qt::IntersectClip);
  }
  APainter.drawStaticText(QPointF(x, y), *it);
  if (schneiden)
    APainter.restore();
}

void TKivERPWorkflowFlaeche::Zeichnen(QPainter &APainter)
{
  const qreal w = width(), h = height(), z = FZoom;
  // Pictures and the texts drawn are kept for one repaint only.
  FStempel.clear();
  FTexte.clear();
  FTextKnoten = -1;
  FStempelDpr = APainter.device() ? APainter.device()->devicePixelRatioF() : 1.0;
  FStempelFein = APainter.transform().isIdentity() && FStempelDpr == 1.0;
  APainter.fillRect(rect(), QColor::fromRgba(FPalette.Inhalt));
  APainter.setRenderHint(QPainter::Antialiasing, true);

  // Grid dots, left out where they would crowd closer than 8 pixels.
  const qreal schritt = 20 * z;
  if (schritt >= 8) {
    const qreal x0 = -WorkflowFlaecheFrac(FScroll.x() / schritt) * schritt;
    const qreal y0 = -WorkflowFlaecheFrac(FScroll.y() / schritt) * schritt;
    QVector<qreal> xs, ys;
    for (qreal x = x0; x < w; x += schritt)
      xs << x;
    for (qreal y = y0; y < h; y += schritt)
      ys << y;
    const QPen stift(QColor::fromRgba(ERPFarbeMischen(FPalette.Inhalt, FPalette.TextGedaempft, 0.25f)), 1);
    APainter.setRenderHint(QPainter::Antialiasing, false);
    if (FStempelFein && APainter.paintEngine() != nullptr && APainter.paintEngine()->type() == QPaintEngine::Raster &&
        !xs.isEmpty() && !ys.isEmpty()) {
      // Every row of dots covers the same pixels of its pixel row, on the plain background: the
      // painter sets one row of dots into a strip and one column into a probe that tells the
      // pixel rows, and the strip is copied to each of them.
      QImage zeile(std::max(1, width()), 1, QImage::Format_RGB32);
      zeile.fill(QColor::fromRgba(FPalette.Inhalt));
      QImage sonde(1, std::max(1, height()), QImage::Format_ARGB32_Premultiplied);
      sonde.fill(Qt::transparent);
      {
        QPolygonF punkte;
        punkte.reserve(xs.size());
        for (const qreal x : xs)
          punkte << QPointF(x, 0);
        QPainter p(&zeile);
        p.setPen(stift);
        p.drawPoints(punkte);
        punkte.clear();
        for (const qreal y : ys)
          punkte << QPointF(0, y);
        QPainter q(&sonde);
        q.setPen(QPen(Qt::black, 1));
        q.drawPoints(punkte);
      }
      for (int y = 0; y < sonde.height(); ++y)
        if (qAlpha(sonde.pixel(0, y)) != 0)
          APainter.drawImage(QPoint(0, y), zeile);
    } else {
      QPolygonF punkte;
      punkte.reserve(int(xs.size() * ys.size()));
      for (const qreal y : ys)
        for (const qreal x : xs)
          punkte << QPointF(x, y);
      APainter.setPen(stift);
      APainter.drawPoints(punkte);
    }
    APainter.setRenderHint(QPainter::Antialiasing, true);
  }

  KantenZeichnen(APainter);

  if (FDrag == TKivERPWfDrag::dkVerbinden) {
    QPen stift(QColor::fromRgba(FPalette.Akzent), 2, Qt::DashLine);
    APainter.setPen(stift);
    APainter.setBrush(Qt::NoBrush);
    APainter.drawPath(BezierPfad(FDragStart, FDragLetzte));
  }

  // The card's shapes at this zoom, relative to its top left corner, for the three borders.
  {
    const QRectF karte(0, 0, kKnotenBreite * z, kKnotenHoehe * z);
    const qreal raender[3] = {1, 2, 2.5};
    for (int a = 0; a < 3; ++a) {
      TWorkflowFlaecheForm &f = FFormen[a];
      // The border, centred on the card's outline as a pen of that width would be.
      const qreal hr = raender[a] / 2;
      QPainterPath p;
      p.addRoundedRect(karte.translated(2, 3), 8, 8);
      f.Schatten = p.toFillPolygon();
      p.clear();
      p.addRoundedRect(karte.adjusted(-hr, -hr, hr, hr), 8 + hr, 8 + hr);
      f.Aussen = p.toFillPolygon();
      f.Innen.clear();
      f.Streifen.clear();
      const QRectF innen = karte.adjusted(hr, hr, -hr, -hr);
      if (innen.width() > 0 && innen.height() > 0) {
        p.clear();
        p.addRoundedRect(innen, 8 - hr, 8 - hr);
        f.Innen = p.toFillPolygon();
        // The strip: the left 7 units, round on the two left corners only.
        const qreal sb = std::min<qreal>(7 * z, innen.right()) - innen.left();
        if (sb > 0)
          f.Streifen = WorkflowFlaecheStreifen(innen, 8 - hr, sb).toFillPolygon();
      }
    }
  }
  const QRectF sicht(0, 0, w, h);
  for (int i = 0; i < FKnoten.size(); ++i)
    if (KnotenRect(i).intersects(sicht))
      KnotenZeichnen(APainter, i);

  if (FKnoten.isEmpty())
    TextZeichnen(APainter, sicht, LeerHinweis(), 11, false, FPalette.TextGedaempft,
                 Qt::AlignCenter);
  FStempel.clear();
}

void TKivERPWorkflowFlaeche::KantenZeichnen(QPainter &APainter)
{
  const qreal z = FZoom;
  const QPen normal(QColor::fromRgba(FPalette.TextGedaempft), 1.6);
  const QPen akzent(QColor::fromRgba(FPalette.Akzent), 3);
  // Edges wholly outside the control (arrow and label included) are left out.
  const QRectF sicht = QRectF(0, 0, width(), height()).adjusted(-40 * z, -12 * z, 40 * z, 12 * z);
  // Arrows come from pictures only where a picture pixel is a device pixel: no transform and a
  // device of ratio 1 (the pictures are also kept at ratio 1).
  const bool stempelPfeile = APainter.transform().isIdentity() && APainter.device() != nullptr &&
                             APainter.device()->devicePixelRatioF() == 1.0 && FStempelDpr == 1.0;
  const quint32 zoomCode = quint32(std::lround(z * 65536));
  const qreal pfeilLinks = std::ceil(9 * z) + 1, pfeilOben = std::ceil(5 * z) + 1;
  // The edges in view, with their shape: the way from the output to the input in 64ths of a
  // pixel. Nodes snap to a grid, so many edges share a shape; in one repaint, a shape that two
  // edges or more have is stroked once per eighth of a pixel of its place into a picture that is
  // copied into place for each of them (within a sixteenth of a pixel of the stroked edge).
  struct TZug {
    int Index;
    QPointF P0, P3;
    bool Kurve;
    // Way in 64ths of a pixel, kind (curve, selected) and the output's eighths of a pixel; the
    // kind is -1 for an edge drawn on its own.
    std::array<qint32, 4> Form;
  };
  QVector<TZug> zuege;
  zuege.reserve(FKanten.size());
  std::map<std::array<qint32, 4>, int> formAnzahl;
  const QHash<QString, int> idIndex = IdIndex();
  for (int i = 0; i < FKanten.size(); ++i) {
    QPointF p0, p3;
    if (!KantenPunkte(i, p0, p3, idIndex))
      continue;
    const qreal d = WorkflowFlaecheAbstand(p0, p3);
    const QPointF p1(p0.x() + d, p0.y()), p2(p3.x() - d, p3.y());
    // The hull of the control points holds the curve; widened, so a straight edge (no height)
    // still counts as inside.
    const QRectF huelle(QPointF(std::min({p0.x(), p1.x(), p2.x(), p3.x()}) - 2, std::min(p0.y(), p3.y()) - 2),
                        QPointF(std::max({p0.x(), p1.x(), p2.x(), p3.x()}) + 2, std::max(p0.y(), p3.y()) + 2));
    if (!huelle.intersects(sicht))
      continue;
    // A level edge shorter than its two handles runs back over itself; the painter's stroke of
    // that curve covers the line's border pixels more than any straight stroke does, so it keeps
    // the curve.
    TZug zug{i, p0, p3, p0.y() == p3.y() && p1.x() > p2.x(), {0, 0, -1, 0}};
    const qreal dx = (p3.x() - p0.x()) * 64, dy = (p3.y() - p0.y()) * 64;
    // Only a picture of moderate size pays: a long slanted edge covers few of its box's pixels.
    const qreal bw = huelle.width() + 8, bh = huelle.height() + 8;
    if (stempelPfeile && std::abs(dx) < 1e8 && std::abs(dy) < 1e8 && bw * bh <= 64 * (bw + bh)) {
      const qint64 ax = std::llround(p0.x() * 8), ay = std::llround(p0.y() * 8);
      zug.Form = {qint32(std::lround(dx)), qint32(std::lround(dy)), (zug.Kurve ? 1 : 0) | (i == FKanteAuswahl ? 2 : 0),
                  qint32((ax & 7) * 8 + (ay & 7))};
      ++formAnzahl[zug.Form];
    }
    zuege.push_back(zug);
  }

  for (const TZug &zug : zuege) {
    const int i = zug.Index;
    const QPointF p0 = zug.P0, p3 = zug.P3;
    const bool gewaehlt = i == FKanteAuswahl;
    const QRgb farbe = gewaehlt ? FPalette.Akzent : FPalette.TextGedaempft;
    const QPen &stift = gewaehlt ? akzent : normal;
    // Each edge on its own: one path of all edges rasterises far slower than its parts.
    const auto pfad = [](const QPointF &AP0, const QPointF &AP3, bool AKurve) {
      if (AKurve)
        return BezierPfad(AP0, AP3);
      const qreal d = WorkflowFlaecheAbstand(AP0, AP3);
      return WorkflowFlaecheKurve(AP0, QPointF(AP0.x() + d, AP0.y()), QPointF(AP3.x() - d, AP3.y()), AP3);
    };
    if (zug.Form[2] >= 0 && formAnzahl[zug.Form] >= 2) {
      // The whole pixel and the eighth of a pixel of the output (the same rounding as above).
      const qint64 ax = std::llround(p0.x() * 8), ay = std::llround(p0.y() * 8);
      const qreal ox = qreal(ax >> 3), oy = qreal(ay >> 3);
      const int fx = int(ax & 7), fy = int(ay & 7);
      // The edge relative to the whole pixel its output lies in, and the box it paints in:
      // the control points' hull, widened by the square caps and the smoothing.
      const QPointF q0(fx / 8.0, fy / 8.0), q3 = q0 + QPointF(zug.Form[0] / 64.0, zug.Form[1] / 64.0);
      const qreal d = WorkflowFlaecheAbstand(q0, q3);
      constexpr qreal rand = 4;
      const qreal x0 = std::floor(std::min({q0.x(), q0.x() + d, q3.x() - d, q3.x()})) - rand;
      const qreal y0 = std::floor(std::min(q0.y(), q3.y())) - rand;
      const qreal x1 = std::ceil(std::max({q0.x(), q0.x() + d, q3.x() - d, q3.x()})) + rand;
      const qreal y1 = std::ceil(std::max(q0.y(), q3.y())) + rand;
      const QImage &bild = Stempel({5, quint32(zug.Form[0]), quint32(zug.Form[1]), quint32(zug.Form[2]),
                                    quint32(zug.Form[3])},
                                   [&](QPainter &AP) {
                                     AP.setPen(stift);
                                     AP.setBrush(Qt::NoBrush);
                                     AP.drawPath(pfad(q0 - QPointF(x0, y0), q3 - QPointF(x0, y0), zug.Kurve));
                                   },
                                   QSizeF(x1 - x0, y1 - y0));
      APainter.drawImage(QPointF(ox + x0, oy + y0), bild);
    } else {
      APainter.setPen(stift);
      APainter.setBrush(Qt::NoBrush);
      APainter.drawPath(pfad(p0, p3, zug.Kurve));
    }

    APainter.setPen(Qt::NoPen);
    APainter.setBrush(QColor::fromRgba(farbe));
    if (stempelPfeile) {
      // The arrow from a picture drawn once per colour and eighth of a pixel of its tip's place,
      // so it sits where the drawn arrow would, within a sixteenth of a pixel.
      const qreal ox = std::floor(p3.x()), oy = std::floor(p3.y());
      const int fx = std::min(7, int((p3.x() - ox) * 8 + 0.5)), fy = std::min(7, int((p3.y() - oy) * 8 + 0.5));
      const QImage &bild = Stempel({3, zoomCode, farbe, quint32(fx * 8 + fy), 0}, [&](QPainter &AP) {
        AP.setPen(Qt::NoPen);
        AP.setBrush(QColor::fromRgba(farbe));
        const QPointF spitze(pfeilLinks + fx / 8.0, pfeilOben + fy / 8.0);
        const QPointF pfeil[3] = {spitze, QPointF(spitze.x() - 9 * z, spitze.y() - 5 * z), QPointF(spitze.x() - 9 * z, spitze.y() + 5 * z)};
        AP.drawPolygon(pfeil, 3);
      }, QSizeF(pfeilLinks + 2, 2 * pfeilOben + 1));
      APainter.drawImage(QPointF(ox - pfeilLinks, oy - pfeilOben), bild);
    } else {
      const QPointF pfeil[3] = {p3, QPointF(p3.x() - 9 * z, p3.y() - 5 * z), QPointF(p3.x() - 9 * z, p3.y() + 5 * z)};
      APainter.drawPolygon(pfeil, 3);
    }

    const QString &ausgang = FKanten[i].Ausgang;
    if (!ausgang.isEmpty()) {
      const QPointF m = (p0 + p3) / 2;
      // The box grows with the name ("genehmigt" did not fit 64 units) up to 140 units; a longer
      // name is cut with "…".
      const qreal halb = std::clamp(TextBreite(ausgang, 9, true) / 2 + 6 * z, 32 * z, 70 * z);
      const QRectF box(QPointF(m.x() - halb, m.y() - 9 * z), QPointF(m.x() + halb, m.y() + 9 * z));
      APainter.setOpacity(0.9);
      APainter.setBrush(QColor::fromRgba(FPalette.Inhalt));
      APainter.drawRoundedRect(box, 4, 4);
      APainter.setOpacity(1);
      TextZeichnen(APainter, box.adjusted(4 * z, 0, -4 * z, 0), ausgang, 9, true, farbe, Qt::AlignCenter);
    }
  }
}

const QImage &TKivERPWorkflowFlaeche::Stempel(const TWorkflowFlaecheStempelSchluessel &ASchluessel,
                                             const std::function<void(QPainter &)> &AMalen, const QSizeF &AGroesse)
{
  auto it = FStempel.find(ASchluessel);
  if (it != FStempel.end())
    return it->second;
  QImage bild((AGroesse * FStempelDpr).toSize() + QSize(1, 1), QImage::Format_ARGB32_Premultiplied);
  bild.setDevicePixelRatio(FStempelDpr);
  bild.fill(Qt::transparent);
  {
    QPainter p(&bild);
    p.setRenderHint(QPainter::Antialiasing, true);
    AMalen(p);
  }
  return FStempel.emplace(ASchluessel, std::move(bild)).first->second;
}

void TKivERPWorkflowFlaeche::PortZeichnen(QPainter &APainter, const QPointF &AMitte, QRgb AFuellung, QRgb ARing)
{
  // A disc with a ring of 1.5 pixels centred on its edge, both filled; ports do not scale.
  constexpr qreal halb = kPortRadius + 2;
  const QImage &stempel = Stempel({2, 0, AFuellung, ARing, 0}, [&](QPainter &AP) {
    AP.setPen(Qt::NoPen);
    AP.setBrush(QColor::fromRgba(ARing));
    AP.drawEllipse(QPointF(halb, halb), kPortRadius + 0.75, kPortRadius + 0.75);
    AP.setBrush(QColor::fromRgba(AFuellung));
    AP.drawEllipse(QPointF(halb, halb), kPortRadius - 0.75, kPortRadius - 0.75);
  }, QSizeF(2 * halb, 2 * halb));
  APainter.drawImage(QPointF(std::round(AMitte.x()) - halb, std::round(AMitte.y()) - halb), stempel);
}

void TKivERPWorkflowFlaeche::KnotenZeichnen(QPainter &APainter, int AIndex)
{
  const TKivERPWfKnoten &k = FKnoten[AIndex];
  const QRectF r = KnotenRect(AIndex);
  const qreal z = FZoom;
  const QRgb c = k.Farbe != 0 ? k.Farbe : FPalette.Akzent;

  QRgb koerper;
  if (FDrag == TKivERPWfDrag::dkVerbinden && AIndex == FZielIndex)
    koerper = ERPFarbeMischen(FPalette.Inhalt, FPalette.Akzent, 0.25f);
  else if (AIndex == FHover)
    koerper = ERPFarbeMischen(FPalette.Inhalt, c, 0.1f);
  else
    koerper = ERPFarbeMischen(FPalette.Inhalt, FPalette.Sekundaer, 0.6f);
  int art;
  QRgb randFarbe;
  if (k.Id.compare(FAuswahl, Qt::CaseInsensitive) == 0 && !FAuswahl.isEmpty()) {
    art = 2;
    randFarbe = FPalette.Akzent;
  } else if (k.Fehler) {
    art = 1;
    randFarbe = 0xFFD32F2F;
  } else {
    art = 0;
    randFarbe = FPalette.Rahmen;
  }
  // Every card has the same size, and a repaint shows only a few combinations of colours: each
  // combination is painted once per repaint into a small picture that is then copied into place
  // for every card that has it. All shapes are filled, none stroked: the border is an outer fill
  // under the body.
  const QImage &stempel = Stempel({1, quint32(art), koerper, randFarbe, c}, [&](QPainter &AP) {
    const TWorkflowFlaecheForm &form = FFormen[art];
    AP.translate(kStempelRand, kStempelRand);
    AP.setPen(Qt::NoPen);
    // The soft shadow needs no smoothing.
    AP.setRenderHint(QPainter::Antialiasing, false);
    AP.setBrush(QColor::fromRgba(ERPFarbeMischen(FPalette.Inhalt, FPalette.Text, 0.12f)));
    AP.drawPolygon(form.Schatten);
    AP.setRenderHint(QPainter::Antialiasing, true);
    AP.setBrush(QColor::fromRgba(randFarbe));
    AP.drawPolygon(form.Aussen);
    if (!form.Innen.isEmpty()) {
      AP.setBrush(QColor::fromRgba(koerper));
      AP.drawPolygon(form.Innen);
    }
    if (!form.Streifen.isEmpty()) {
      AP.setBrush(QColor::fromRgba(c));
      AP.drawPolygon(form.Streifen);
    }
  }, QSizeF(kKnotenBreite * z + 2 * kStempelRand + 3, kKnotenHoehe * z + 2 * kStempelRand + 3));
  APainter.drawImage(QPointF(std::round(r.left()) - kStempelRand, std::round(r.top()) - kStempelRand), stempel);

  FTextKnoten = AIndex;
  // The output names stand at the right edge beside their ports; title and subtitle end before
  // the widest of them, so neither runs under the other.
  const bool mitAusgaengen = k.Typ.compare(QLatin1String("ende"), Qt::CaseInsensitive) != 0 &&
                             k.Typ.compare(QLatin1String("ablehnen"), Qt::CaseInsensitive) != 0;
  const QStringList namen = mitAusgaengen ? AusgangsNamen(k) : QStringList();
  const qreal namenRaum = 60 * z - 9;  // left of the port, as wide as a name may be
  qreal namenBreite = 0;
  for (const QString &n : namen)
    namenBreite = std::max(namenBreite, std::min(namenRaum, TextBreite(n, 8, false)));
  const qreal textRechts = namenBreite > 0 ? r.right() - 9 - namenBreite - 6 * z : r.right() - 8 * z;
  TextZeichnen(APainter, QRectF(QPointF(r.left() + 14 * z, r.top() + 6 * z), QPointF(textRechts, r.top() + 28 * z)),
               k.Titel, 11, true, FPalette.Text, Qt::AlignLeft | Qt::AlignVCenter);
  TextZeichnen(APainter,
               QRectF(QPointF(r.left() + 14 * z, r.top() + 28 * z), QPointF(textRechts, r.bottom() - 6 * z)),
               k.Untertitel, 9, false, FPalette.TextGedaempft, Qt::AlignLeft | Qt::AlignVCenter);

  if (k.Typ.compare(QLatin1String("start"), Qt::CaseInsensitive) != 0) {
    const QPointF port = EingangsPort(AIndex);
    const auto malen = [this](QPainter &AP, const QPointF &AMitte) {
      AP.setPen(QPen(QColor::fromRgba(FPalette.TextGedaempft), 1.5));
      AP.setBrush(QColor::fromRgba(FPalette.Inhalt));
      AP.drawEllipse(AMitte, kPortRadius, kPortRadius);
    };
    if (FStempelFein) {
      // The same circle, drawn once per eighth of a pixel of its place and copied there: within
      // a sixteenth of a pixel of the drawn one, where the painter would stroke every circle.
      constexpr qreal halb = kPortRadius + 3;
      const qreal ax = std::round(port.x() * 8), ay = std::round(port.y() * 8);
      const qreal ox = std::floor(ax / 8), oy = std::floor(ay / 8);
      const int fx = int(ax - 8 * ox), fy = int(ay - 8 * oy);
      const QImage &stempel = Stempel({4, quint32(fx * 8 + fy), FPalette.Inhalt, FPalette.TextGedaempft, 0},
                                      [&](QPainter &AP) { malen(AP, QPointF(halb + fx / 8.0, halb + fy / 8.0)); },
                                      QSizeF(2 * halb + 1, 2 * halb + 1));
      APainter.drawImage(QPointF(ox - halb, oy - halb), stempel);
    } else {
      malen(APainter, port);
    }
  }
  if (mitAusgaengen) {
    // Names of neighbouring ports share the room between the ports: with four and more outputs
    // the line would be taller than that room, so the names get a smaller size.
    const qreal abstand = r.height() / (namen.size() + 1);
    const qreal halb = std::min(9 * z, abstand / 2);
    const qreal zeile = QFontMetricsF(WorkflowFlaecheSchrift(WorkflowFlaecheSchriftSchluessel(8 * z, false))).height();
    const qreal groesse = zeile > abstand ? std::max(5.0, 7.6 * abstand / zeile) : 8;
    for (int j = 0; j < namen.size(); ++j) {
      const QPointF port = AusgangsPort(AIndex, j);
      PortZeichnen(APainter, port, c, FPalette.Inhalt);
      if (!namen[j].isEmpty())
        TextZeichnen(APainter, QRectF(QPointF(port.x() - 9 - namenRaum, port.y() - halb), QPointF(port.x() - 9, port.y() + halb)),
                     namen[j], groesse, false, FPalette.TextGedaempft, Qt::AlignRight | Qt::AlignVCenter);
    }
  }
  FTextKnoten = -1;
}

// ---------------------------------------------------------------------------------------------
void TKivERPWorkflowFlaeche::mousePressEvent(QMouseEvent *AEvent)
{
  Druecken(AEvent, false);
}

void TKivERPWorkflowFlaeche::mouseDoubleClickEvent(QMouseEvent *AEvent)
{
  // Qt reports the second press of a double click as this event.
  Druecken(AEvent, true);
}

void TKivERPWorkflowFlaeche::Druecken(QMouseEvent *AEvent, bool ADoppelt)
{
  AEvent->accept();
  setFocus(Qt::MouseFocusReason);
  const QPointF pos = AEvent->position();

  if (AEvent->button() == Qt::RightButton) {
    const int i = KnotenBei(pos);
    QString id;
    if (i >= 0) {
      id = FKnoten[i].Id;
      FAuswahl = id;
      FKanteAuswahl = -1;
      update();
      if (OnKnotenGewaehlt)
        OnKnotenGewaehlt(this, id);
    }
    if (OnKontextmenue) {
      const QPointF bild = QPointF(mapToGlobal(pos.toPoint())) + (pos - QPointF(pos.toPoint()));
      QMetaObject::invokeMethod(
          this, [this, id, bild] { if (OnKontextmenue) OnKontextmenue(this, id, bild); }, Qt::QueuedConnection);
    }
    return;
  }
  if (AEvent->button() != Qt::LeftButton)
    return;

  FDragBewegt = false;
  FDragStart = pos;
  FDragLetzte = pos;

  QString ausgang;
  const int port = AusgangBei(pos, ausgang);
  if (port >= 0 && FKnoten[port].Typ.compare(QLatin1String("ende"), Qt::CaseInsensitive) != 0) {
    FDrag = TKivERPWfDrag::dkVerbinden;
    FDragIndex = port;
    FDragAusgang = ausgang;
    FDragStart = AusgangsPort(port, std::max<int>(0, int(AusgangsNamen(FKnoten[port]).indexOf(ausgang))));
    FZielIndex = -1;
    update();
    return;
  }
  const int i = KnotenBei(pos);
  if (i >= 0 && ADoppelt) {
    FDrag = TKivERPWfDrag::dkKeins;
    const QString id = FKnoten[i].Id;
    QMetaObject::invokeMethod(
        this, [this, id] { if (OnKnotenDoppelklick) OnKnotenDoppelklick(this, id); }, Qt::QueuedConnection);
    return;
  }
  if (i >= 0) {
    FAuswahl = FKnoten[i].Id;
    FKanteAuswahl = -1;
    FDrag = TKivERPWfDrag::dkKnoten;
    FDragIndex = i;
    FDragOrig = QPoint(FKnoten[i].X, FKnoten[i].Y);
    update();
    if (OnKnotenGewaehlt)
      OnKnotenGewaehlt(this, FAuswahl);
    return;
  }
  const int e = KanteBei(pos);
  if (e >= 0) {
    FKanteAuswahl = e;
    FAuswahl.clear();
    FDrag = TKivERPWfDrag::dkKeins;
    update();
    if (OnKanteGewaehlt) {
      const TKivERPWfKante k = FKanten[e];
      OnKanteGewaehlt(this, k.Von, k.Nach, k.Ausgang);
    }
    return;
  }
  FDrag = TKivERPWfDrag::dkFlaeche;
  if (!FAuswahl.isEmpty() || FKanteAuswahl >= 0) {
    FAuswahl.clear();
    FKanteAuswahl = -1;
    update();
    if (OnKnotenGewaehlt)
      OnKnotenGewaehlt(this, QString());
  }
}

void TKivERPWorkflowFlaeche::mouseMoveEvent(QMouseEvent *AEvent)
{
  const QPointF pos = AEvent->position();
  switch (FDrag) {
  case TKivERPWfDrag::dkKnoten: {
    if (FDragIndex < 0 || FDragIndex >= FKnoten.size())
      break;
    const qreal dx = (pos.x() - FDragStart.x()) / FZoom;
    const qreal dy = (pos.y() - FDragStart.y()) / FZoom;
    if (std::abs(dx) >= 1 || std::abs(dy) >= 1) {
      FDragBewegt = true;
      // To the nearest multiple of 10; halves go to the even multiple.
      const auto raster = [](qreal AWert) {
        // Far outside the 32-bit range a position stops at its end instead of wrapping.
        return int(std::clamp<qreal>(std::nearbyint(AWert / kRaster) * kRaster, -2147483640.0, 2147483640.0));
      };
      FKnoten[FDragIndex].X = raster(FDragOrig.x() + dx);
      FKnoten[FDragIndex].Y = raster(FDragOrig.y() + dy);
      update();
    }
    break;
  }
  case TKivERPWfDrag::dkVerbinden: {
    FDragLetzte = pos;
    const int t = KnotenBei(pos);
    FZielIndex = (t < 0 || t == FDragIndex || FKnoten[t].Typ.compare(QLatin1String("start"), Qt::CaseInsensitive) == 0)
                     ? -1
                     : t;
    update();
    break;
  }
  case TKivERPWfDrag::dkFlaeche:
    FScroll -= pos - FDragLetzte;
    FDragLetzte = pos;
    FDragBewegt = true;
    update();
    break;
  case TKivERPWfDrag::dkKeins: {
    const int h = KnotenBei(pos);
    QString ausgang;
    if (AusgangBei(pos, ausgang) >= 0)
      setCursor(Qt::CrossCursor);
    else if (h >= 0)
      setCursor(Qt::PointingHandCursor);
    else
      unsetCursor();
    if (h != FHover) {
      FHover = h;
      update();
    }
    break;
  }
  }
}

void TKivERPWorkflowFlaeche::mouseReleaseEvent(QMouseEvent *AEvent)
{
  if (AEvent->button() != Qt::LeftButton)
    return;
  if (FDrag == TKivERPWfDrag::dkKnoten && FDragBewegt && FDragIndex >= 0 && FDragIndex < FKnoten.size() &&
      OnKnotenVerschoben) {
    const QString id = FKnoten[FDragIndex].Id;
    const int x = FKnoten[FDragIndex].X, y = FKnoten[FDragIndex].Y;
    QMetaObject::invokeMethod(
        this, [this, id, x, y] { if (OnKnotenVerschoben) OnKnotenVerschoben(this, id, x, y); }, Qt::QueuedConnection);
  } else if (FDrag == TKivERPWfDrag::dkVerbinden && FZielIndex >= 0 && FZielIndex < FKnoten.size() &&
             FDragIndex >= 0 && FDragIndex < FKnoten.size()) {
    if (OnKanteErzeugt) {
      const QString von = FKnoten[FDragIndex].Id, nach = FKnoten[FZielIndex].Id, ausgang = FDragAusgang;
      QMetaObject::invokeMethod(
          this, [this, von, nach, ausgang] { if (OnKanteErzeugt) OnKanteErzeugt(this, von, nach, ausgang); },
          Qt::QueuedConnection);
    }
    FZielIndex = -1;
  }
  FDrag = TKivERPWfDrag::dkKeins;
  update();
}

void TKivERPWorkflowFlaeche::wheelEvent(QWheelEvent *AEvent)
{
  const QPoint winkel = AEvent->angleDelta();
  const int delta = winkel.y() != 0 ? winkel.y() : winkel.x();
  if (AEvent->modifiers() & Qt::ControlModifier)
    SetZoom(delta > 0 ? FZoom * 1.1 : FZoom / 1.1);
  else if (AEvent->modifiers() & Qt::ShiftModifier) {
    FScroll.rx() -= delta / 2.0;
    update();
  } else {
    FScroll.ry() -= delta / 2.0;
    update();
  }
  AEvent->accept();
}

void TKivERPWorkflowFlaeche::keyPressEvent(QKeyEvent *AEvent)
{
  if (AEvent->key() == Qt::Key_Delete && (!FAuswahl.isEmpty() || FKanteAuswahl >= 0) && OnLoeschen) {
    AEvent->accept();
    OnLoeschen(this);
    return;
  }
  QWidget::keyPressEvent(AEvent);
}

void TKivERPWorkflowFlaeche::leaveEvent(QEvent *AEvent)
{
  if (FHover >= 0) {
    FHover = -1;
    update();
  }
  QWidget::leaveEvent(AEvent);
}
