#pragma once
// The drawing surface of the workflow designer: nodes as rounded cards with a coloured strip,
// title, subtitle and ports; edges as Bézier curves with an arrow head and the name of the output
// they leave through; a dotted grid below. The user selects, moves and connects nodes, selects
// edges, pans and zooms. The canvas knows nothing of the workflow model: its owner hands it
// display records and reacts to its events. Selection and delete events reach their handlers at
// once; double click, context menu, move and new connection go through the event loop, so their
// handlers may replace the node and edge arrays after the mouse handler has returned.
// UI thread only.
#include <QPoint>
#include <QHash>
#include <QImage>
#include <QPointF>
#include <QPolygonF>
#include <QRectF>
#include <QRgb>
#include <QString>
#include <QStringList>
#include <QVector>
#include <QWidget>

#include <array>
#include <cstdint>
#include <map>
#include <functional>

#include "controls/kivERP.Basis.h"

class QPainter;
class QPainterPath;

// One node as drawn.
struct TKivERPWfKnoten {
  QString Id;          // compared ignoring case
  QString Typ;         // node type code ("start", "ende", "ablehnen" change how ports behave)
  QString Titel;
  QString Untertitel;
  int32_t X = 0;       // top left corner in canvas units
  int32_t Y = 0;
  QRgb Farbe = 0;      // 0 = the palette's accent
  QStringList Ausgaenge; // output names in port order; {""} or {} = one unnamed output
  bool Fehler = false; // drawn with the error border
  bool operator==(const TKivERPWfKnoten &) const = default;
};

// One edge as drawn.
struct TKivERPWfKante {
  QString Von;
  QString Nach;
  QString Ausgang;     // empty for the unnamed output
  bool operator==(const TKivERPWfKante &) const = default;
};

// One text as the last repaint drew it: the room it had, the text it was given, what was shown
// (cut with "…" when it did not fit) and the rectangle the shown text took (screen pixels).
struct TKivERPWfText {
  QString Text;
  QString Gezeigt;
  QRectF Box;
  QRectF Flaeche;
  int Knoten = -1;     // the node it belongs to; -1 for an edge's output name
};

using TKivERPWfKnotenEvent = std::function<void(QObject *Sender, const QString &AId)>;
using TKivERPWfKanteEvent =
    std::function<void(QObject *Sender, const QString &AVon, const QString &ANach, const QString &AAusgang)>;
using TKivERPWfVerschobenEvent = std::function<void(QObject *Sender, const QString &AId, int AX, int AY)>;
using TKivERPWfKontextEvent = std::function<void(QObject *Sender, const QString &AId, const QPointF &AScreenPos)>;
using TKivERPWfNotifyEvent = std::function<void(QObject *Sender)>;

enum class TKivERPWfDrag { dkKeins, dkKnoten, dkVerbinden, dkFlaeche };

// The outlines of a card at the current zoom, relative to its top left corner.
struct TWorkflowFlaecheForm {
  QPolygonF Schatten, Aussen, Innen, Streifen;
};
// What a picture of a card or a port shows: its kind and colours.
using TWorkflowFlaecheStempelSchluessel = std::array<quint32, 5>;

class TKivERPWorkflowFlaeche : public QWidget, public IKivERPThemeClient {
public:
  static constexpr int kKnotenBreite = 190;
  static constexpr int kKnotenHoehe = 58;
  static constexpr qreal kPortRadius = 7;
  static constexpr qreal kZoomMin = 0.5;
  static constexpr qreal kZoomMax = 2.0;
  // The fitted view stays readable and does not blow a small graph up beyond this.
  static constexpr qreal kAlleSichtbarMax = 1.5;
  static constexpr int kRaster = 10;

  explicit TKivERPWorkflowFlaeche(QWidget *AOwner = nullptr);
  ~TKivERPWorkflowFlaeche() override;

  void ERPThemeAnwenden(const TKivERPThemePalette &APalette) override;

  void SetKnoten(const QVector<TKivERPWfKnoten> &AKnoten);
  void SetKanten(const QVector<TKivERPWfKante> &AKanten);
  void Leeren();
  // Selects the id whether a node has it or not; raises nothing.
  void Auswaehlen(const QString &AId);
  void ZumKnoten(const QString &AId);
  void AlleSichtbar();
  // A free place for a new node, right of the selected (or last) node; always true.
  bool FreiePosition(int &AX, int &AY) const;

  QString Auswahl() const { return FAuswahl; }
  int KanteAuswahl() const { return FKanteAuswahl; }
  const QVector<TKivERPWfKnoten> &Knoten() const { return FKnoten; }
  const QVector<TKivERPWfKante> &Kanten() const { return FKanten; }
  qreal Zoom() const { return FZoom; }
  void SetZoom(qreal AWert);

  TKivERPWfKnotenEvent OnKnotenGewaehlt;
  TKivERPWfKanteEvent OnKanteGewaehlt;
  TKivERPWfKnotenEvent OnKnotenDoppelklick;
  TKivERPWfKanteEvent OnKanteErzeugt;
  TKivERPWfVerschobenEvent OnKnotenVerschoben;
  TKivERPWfNotifyEvent OnLoeschen;
  TKivERPWfKontextEvent OnKontextmenue;

  // --- geometry and state, for the owner, the tests and the benchmark (screen pixels) ---
  QPointF Scroll() const { return FScroll; }
  void SetScroll(const QPointF &AWert);
  QRectF KnotenRect(int AIndex) const;
  QPointF EingangsPort(int AIndex) const;
  QPointF AusgangsPort(int AIndex, int AAusgang) const;
  // The output port an edge leaves through (last name match ignoring case, else the first).
  int KantenAusgang(const TKivERPWfKante &AKante, int AVonIndex) const;
  int KnotenIndex(const QString &AId) const;
  // The topmost node containing the point; -1 for none.
  int KnotenBei(const QPointF &APunkt) const;
  // Node index of a hit output port (and its name, empty for an unnamed output); -1 for none.
  int AusgangBei(const QPointF &APunkt, QString &AAusgang) const;
  // The first edge whose sampled path passes within 6 pixels; -1 for none.
  int KanteBei(const QPointF &APunkt) const;
  int Hover() const { return FHover; }
  TKivERPWfDrag Drag() const { return FDrag; }
  int DragIndex() const { return FDragIndex; }
  int ZielIndex() const { return FZielIndex; }
  const TKivERPThemePalette &Palette() const { return FPalette; }
  // The output names of a node as drawn: at least one entry.
  static QStringList AusgangsNamen(const TKivERPWfKnoten &AKnoten);
  // The hint shown on an empty canvas (translated).
  static QString LeerHinweis();
  // Every text of the last repaint, in drawing order.
  const QVector<TKivERPWfText> &GezeichneteTexte() const { return FTexte; }

protected:
  void paintEvent(QPaintEvent *AEvent) override;
  void mousePressEvent(QMouseEvent *AEvent) override;
  void mouseDoubleClickEvent(QMouseEvent *AEvent) override;
  void mouseMoveEvent(QMouseEvent *AEvent) override;
  void mouseReleaseEvent(QMouseEvent *AEvent) override;
  void wheelEvent(QWheelEvent *AEvent) override;
  void keyPressEvent(QKeyEvent *AEvent) override;
  void leaveEvent(QEvent *AEvent) override;

private:
  void Druecken(QMouseEvent *AEvent, bool ADoppelt);
  void Zeichnen(QPainter &APainter);
  void KantenZeichnen(QPainter &APainter);
  void KnotenZeichnen(QPainter &APainter, int AIndex);
  void TextZeichnen(QPainter &APainter, const QRectF &ABox, const QString &AText, qreal AGroesse, bool AFett,
                    QRgb AFarbe, Qt::Alignment AAusrichtung);
  // The width the text takes in that size and weight at the current zoom.
  qreal TextBreite(const QString &AText, qreal AGroesse, bool AFett) const;
  // The node index of every id, for many look-ups at once (same answers as KnotenIndex).
  QHash<QString, int> IdIndex() const;
  int KnotenIndex(const QString &AId, const QHash<QString, int> &AIdIndex) const;
  bool KantenPunkte(int AIndex, QPointF &AP0, QPointF &AP3, const QHash<QString, int> &AIdIndex) const;
  void PortZeichnen(QPainter &APainter, const QPointF &AMitte, QRgb AFuellung, QRgb ARing);
  const QImage &Stempel(const TWorkflowFlaecheStempelSchluessel &ASchluessel,
                        const std::function<void(QPainter &)> &AMalen, const QSizeF &AGroesse);
  static QPainterPath BezierPfad(const QPointF &AP0, const QPointF &AP3);

  TKivERPThemePalette FPalette;
  QVector<TKivERPWfText> FTexte;
  int FTextKnoten = -1;
  QVector<TKivERPWfKnoten> FKnoten;
  QVector<TKivERPWfKante> FKanten;
  QString FAuswahl;
  int FKanteAuswahl = -1;
  qreal FZoom = 1;
  QPointF FScroll;
  int FHover = -1;
  TKivERPWfDrag FDrag = TKivERPWfDrag::dkKeins;
  int FDragIndex = -1;
  QString FDragAusgang;
  QPointF FDragStart;
  QPointF FDragLetzte;
  QPoint FDragOrig;
  bool FDragBewegt = false;
  int FZielIndex = -1;
  // Card outlines for the plain, the error and the selected border, rebuilt on every repaint.
  TWorkflowFlaecheForm FFormen[3];
  // Pictures of the cards and ports of one repaint, by kind and colours (emptied at its start).
  static constexpr qreal kStempelRand = 2;
  std::map<TWorkflowFlaecheStempelSchluessel, QImage> FStempel;
  qreal FStempelDpr = 1;
  // A picture pixel is a device pixel (no transform, ratio 1): pictures may stand in for shapes
  // drawn at any place, to an eighth of a pixel.
  bool FStempelFein = false;
};
