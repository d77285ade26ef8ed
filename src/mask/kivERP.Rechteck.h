#pragma once
// A self-painted rectangle: fill, a stroke on chosen sides (solid or dashed), rounded corners
// chosen one by one. The mask controls build their rules, underlines, bands and bubbles from it.
#include <QFlags>
#include <QRgb>
#include <QWidget>

#include "controls/kivERP.Basis.h"

class QPainterPath;

enum class TKivERPEcke : unsigned { ObenLinks = 1u << 0, ObenRechts = 1u << 1, UntenLinks = 1u << 2, UntenRechts = 1u << 3 };
Q_DECLARE_FLAGS(TKivERPEcken, TKivERPEcke)
Q_DECLARE_OPERATORS_FOR_FLAGS(TKivERPEcken)

inline constexpr TKivERPEcken kAlleEcken = TKivERPEcken(0xF);
inline constexpr TSides kAlleSeiten = TSides(0xF);

class TKivERPRechteck : public QWidget {
public:
  explicit TKivERPRechteck(QWidget *AParent = nullptr);

  QRgb Fuellung() const { return FFuellung; }
  void SetFuellung(QRgb AFarbe);
  // Stroke colour 0 (fully transparent) draws no stroke.
  QRgb Rand() const { return FRand; }
  void SetRand(QRgb AFarbe);
  qreal RandBreite() const { return FRandBreite; }
  void SetRandBreite(qreal ABreite);
  TSides RandSeiten() const { return FRandSeiten; }
  void SetRandSeiten(TSides ASeiten);
  bool Gestrichelt() const { return FGestrichelt; }
  void SetGestrichelt(bool AWert);
  qreal Radius() const { return FRadius; }
  void SetRadius(qreal ARadius);
  TKivERPEcken Ecken() const { return FEcken; }
  void SetEcken(TKivERPEcken AEcken);
  // Mouse events pass through to what lies below.
  void SetTrefferTest(bool AWert);

  // The outline of ARect with radius ARadius on the corners in AEcken only.
  static QPainterPath Umriss(const QRectF &ARect, qreal ARadius, TKivERPEcken AEcken);

protected:
  void paintEvent(QPaintEvent *AEvent) override;

private:
  QRgb FFuellung = 0xFFFFFFFF;
  QRgb FRand = 0xFF000000;
  qreal FRandBreite = 1;
  TSides FRandSeiten = kAlleSeiten;
  bool FGestrichelt = false;
  qreal FRadius = 0;
  TKivERPEcken FEcken = kAlleEcken;
};
