#pragma once
// A bar of mutually exclusive filter entries (for example a status filter: all, open, done), of
// which one is active: horizontal tabs, a vertical list, or vertical flags with rotated text.
// The bar holds no filter logic: an entry is a key and a display text.
#include <QRectF>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <vector>

#include "controls/kivERP.Basis.h"

enum class TKivERPFilterAusrichtung { faWaagerecht = 0, faSenkrecht = 1, faFaehnchen = 2 };

class TKivERPFilterleiste : public QWidget, public IKivERPThemeClient {
public:
  explicit TKivERPFilterleiste(QWidget *AOwner = nullptr);

  // "key=text|key=text"; a part without "=" is both key and text.
  QString Eintraege() const;
  void SetEintraege(const QString &AValue);
  QString Aktiv() const { return FAktiv; }
  void SetAktiv(const QString &AValue);  // raises no OnWechsel
  float Schriftgroesse() const { return FSchriftgroesse; }
  void SetSchriftgroesse(float AValue);
  TKivERPFilterAusrichtung Ausrichtung() const { return FAusrichtung; }
  void SetAusrichtung(TKivERPFilterAusrichtung AValue);
  float Zeilenhoehe() const { return FZeilenhoehe; }
  void SetZeilenhoehe(float AValue);  // at least 16
  std::function<void(QObject *Sender)> OnWechsel;

  void ERPThemeAnwenden(const TKivERPThemePalette &APalette) override;
  int Anzahl() const { return FSchluessel.size(); }
  QString SchluesselVon(int AIndex) const { return FSchluessel.value(AIndex); }
  QString TextVon(int AIndex) const { return FTexte.value(AIndex); }
  int AktivIndex() const;
  // Local coordinates; empty for a bad index and, except in the vertical list, before the
  // entries were measured by a paint.
  QRectF EintragRechteck(int AIndex) const;
  void Waehlen(int AIndex);
  int HoverIndex() const { return FHover; }
  QFont Schrift() const;

protected:
  void paintEvent(QPaintEvent *AEvent) override;
  void mouseMoveEvent(QMouseEvent *AEvent) override;
  void mousePressEvent(QMouseEvent *AEvent) override;
  void leaveEvent(QEvent *AEvent) override;

private:
  int Treffer(const QPointF &APunkt) const;
  void Messen();

  QStringList FSchluessel;
  QStringList FTexte;
  std::vector<qreal> FBreiten;
  QString FAktiv;
  int FHover = -1;
  float FSchriftgroesse = 12;
  TKivERPFilterAusrichtung FAusrichtung = TKivERPFilterAusrichtung::faWaagerecht;
  float FZeilenhoehe = 28;
  QRgb FHintergrund = 0, FSekundaer = 0, FText = 0, FTextGedaempft = 0, FAkzent = 0, FLinie = 0, FHoverFarbe = 0;
};

// Registers "TKivERPFilterleiste" with the class registry (once per process).
void InitializeKivERPFilterleiste();
