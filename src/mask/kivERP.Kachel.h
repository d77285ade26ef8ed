#pragma once
// The square tile of the dashboards: a rounded card with a soft shadow and a vertical colour
// gradient, a title, an optional subtitle, a key value, an optional footer and an optional
// glyph in the top right corner. It paints itself completely (no child controls) and lifts a
// little on hover and sinks on press.
#include <QImage>
#include <QRgb>
#include <QWidget>

#include <functional>

#include "controls/kivERP.Basis.h"

class QPainter;

enum class TKivERPKachelZustand { kzNormal, kzHover, kzGedrueckt };
enum class TKivERPKachelGroesse { kgKlein, kgGross };

class TKivERPKachel : public QWidget, public IKivERPControl {
public:
  static constexpr QRgb kStandardFarbe = 0xFF2F6FB3;

  explicit TKivERPKachel(QWidget *AOwner = nullptr);

  // The raster of the dashboards.
  static constexpr int RasterKlein() { return 150; }
  static constexpr int RasterAbstand() { return 12; }
  static constexpr int GroesseInPixel(TKivERPKachelGroesse AGroesse)
  {
    return AGroesse == TKivERPKachelGroesse::kgGross ? 2 * RasterKlein() + RasterAbstand() : RasterKlein();
  }
  void RasterAnwenden();

  // Dark text on light colours, white otherwise.
  static QRgb TextFarbe(QRgb AFarbe);
  QRgb TextFarbe() const { return TextFarbe(FFarbe); }

  // Paints the tile into APainter's device over ARect (the tile's own rectangle when empty),
  // with the painter's current opacity as the base opacity. The painter's state is the same
  // afterwards, also when painting fails.
  void Zeichnen(QPainter &APainter, const QRectF &ARect = QRectF()) const;

  QString Titel() const { return FTitel; }
  void SetTitel(const QString &AWert);
  QString Untertitel() const { return FUntertitel; }
  void SetUntertitel(const QString &AWert);
  QString Wert() const { return FWert; }
  void SetWert(const QString &AWert);
  QString Fusszeile() const { return FFusszeile; }
  void SetFusszeile(const QString &AWert);
  QRgb Farbe() const { return FFarbe; }
  void SetFarbe(QRgb AWert);
  // A copy of AGlyph; a null image empties the glyph.
  const QImage &Glyph() const { return FGlyph; }
  void SetGlyph(const QImage &AGlyph);
  bool Ausgewaehlt() const { return FAusgewaehlt; }
  void SetAusgewaehlt(bool AWert);
  QString KachelId() const { return FKachelId; }
  void SetKachelId(const QString &AWert) { FKachelId = AWert; }
  TKivERPKachelGroesse Groesse() const { return FGroesse; }
  void SetGroesse(TKivERPKachelGroesse AWert);
  qreal WertSchriftgroesse() const { return FWertSchriftgroesse; }
  void SetWertSchriftgroesse(qreal AWert);
  qreal TitelSchriftgroesse() const { return FTitelSchriftgroesse; }
  void SetTitelSchriftgroesse(qreal AWert);
  TKivERPKachelZustand Zustand() const { return FZustand; }

  QString ERPFeld() const { return FERPFeld; }
  void SetERPFeld(const QString &AWert) { FERPFeld = AWert; }
  QString ERPRecht() const { return FERPRecht; }
  void SetERPRecht(const QString &AWert) { FERPRecht = AWert; }
  QString ERPUebersetzung() const { return FERPUebersetzung; }
  void SetERPUebersetzung(const QString &AWert) { FERPUebersetzung = AWert; }
  TKivERPRechteModus ERPRechteModus() const { return FERPRechteModus; }
  void SetERPRechteModus(TKivERPRechteModus AWert) { FERPRechteModus = AWert; }

  QString ERPGetFeld() const override { return FERPFeld; }
  QString ERPGetRecht() const override { return FERPRecht; }
  QString ERPGetUebersetzung() const override { return FERPUebersetzung; }
  void ERPAnwenden() override;

  std::function<void(QObject *ASender)> OnClick;
  std::function<void(QObject *ASender)> OnDblClick;

  // True when the title does not fit its room beside the glyph at the tile's size: it is drawn
  // cut with "…" and shows itself whole as the tooltip.
  bool TitelGekuerzt() const;

  // Paint requests since creation (repaints are counted, not painted, while the tile is hidden).
  int NeuZeichnenAnzahl() const { return FNeuZeichnen; }

protected:
  bool event(QEvent *AEvent) override;
  void paintEvent(QPaintEvent *AEvent) override;
  void enterEvent(QEnterEvent *AEvent) override;
  void leaveEvent(QEvent *AEvent) override;
  void mousePressEvent(QMouseEvent *AEvent) override;
  void mouseReleaseEvent(QMouseEvent *AEvent) override;
  void mouseDoubleClickEvent(QMouseEvent *AEvent) override;

private:
  void NeuZeichnen();
  void SetZustand(TKivERPKachelZustand AWert);
  void ZeichneSchritte(QPainter &APainter, const QRectF &L, qreal ABasis) const;
  // The title's width in a tile drawn into L.
  qreal TitelBreite(const QRectF &L) const;

  QString FERPFeld, FERPRecht, FERPUebersetzung;
  TKivERPRechteModus FERPRechteModus = TKivERPRechteModus::rmVerbergen;
  QString FTitel, FUntertitel, FWert, FFusszeile;
  QRgb FFarbe = kStandardFarbe;
  QImage FGlyph;
  TKivERPKachelZustand FZustand = TKivERPKachelZustand::kzNormal;
  bool FAusgewaehlt = false;
  QString FKachelId;
  TKivERPKachelGroesse FGroesse = TKivERPKachelGroesse::kgKlein;
  qreal FWertSchriftgroesse = 24;
  qreal FTitelSchriftgroesse = 13;
  int FNeuZeichnen = 0;
};

void InitializeKivERPKachel();
