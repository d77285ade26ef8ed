#pragma once
// The bar above a grouped list: one chip per grouping level joined by "›", each with a remove
// button, an add button, and the links to open or close all groups; without grouping an italic
// hint that is one click target. A column header dragged out of the list grid can be dropped on
// it. The bar only draws and reports; its owner keeps the grouping and decides on drops.
//
// Click regions are those of the last paint: before the first paint clicks do nothing.
#include <QMimeData>
#include <QRectF>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <vector>

#include "controls/kivERP.Basis.h"

// ABildschirm: screen point at the clicked region's left edge, 2 units below it (for a menu).
using TKivERPGruppenLeisteIndexEvent = std::function<void(QObject *Sender, int AIndex, const QPointF &ABildschirm)>;
using TKivERPGruppenLeistePunktEvent = std::function<void(QObject *Sender, const QPointF &ABildschirm)>;
using TKivERPGruppenLeisteOeffnenEvent = std::function<void(QObject *Sender, bool AOffen)>;
// ASource: the dragged data (a grid column carries ERPGridSpaltenMime).
using TKivERPGruppenLeistePruefenEvent = std::function<void(QObject *Sender, const QMimeData *ASource, bool &AErlaubt)>;
using TKivERPGruppenLeisteAblegenEvent = std::function<void(QObject *Sender, const QMimeData *ASource)>;

class TKivERPGruppenLeiste : public QWidget, public IKivERPThemeClient {
public:
  enum class TBereichArt { baKeiner, baChip, baEntfernen, baHinzu, baAuf, baZu };
  struct TBereich {
    TBereichArt Art = TBereichArt::baKeiner;
    int32_t Index = -1;  // level for chips and remove buttons
    QRectF Rect;
  };

  explicit TKivERPGruppenLeiste(QWidget *AOwner = nullptr);

  const QStringList &Eintraege() const { return FEintraege; }
  void SetzeEintraege(const QStringList &ATexte);
  float Schriftgroesse() const { return FSchriftgroesse; }
  void SetSchriftgroesse(float AValue) { FSchriftgroesse = AValue; update(); }
  QString TextTitel() const { return FTextTitel; }
  void SetTextTitel(const QString &AValue) { FTextTitel = AValue; update(); }
  QString TextHinweis() const { return FTextHinweis; }
  void SetTextHinweis(const QString &AValue) { FTextHinweis = AValue; update(); }
  QString TextAufklappen() const { return FTextAuf; }
  void SetTextAufklappen(const QString &AValue) { FTextAuf = AValue; update(); }
  QString TextZuklappen() const { return FTextZu; }
  void SetTextZuklappen(const QString &AValue) { FTextZu = AValue; update(); }

  TKivERPGruppenLeisteIndexEvent OnEntfernen;
  TKivERPGruppenLeisteIndexEvent OnEintragKlick;
  TKivERPGruppenLeistePunktEvent OnHinzufuegen;
  TKivERPGruppenLeisteOeffnenEvent OnAlleOeffnen;
  TKivERPGruppenLeistePruefenEvent OnAblegenPruefen;
  TKivERPGruppenLeisteAblegenEvent OnAblegen;

  void ERPThemeAnwenden(const TKivERPThemePalette &APalette) override;
  // Screen rectangles as laid out by the last paint; empty when there is none.
  QRectF ChipRechteck(int AIndex) const;
  QRectF HinzuRechteck() const;
  // The regions of the last paint, in drawing order; the hovered one; whether a drop is over it.
  const std::vector<TBereich> &Bereiche() const { return FBereiche; }
  int HoverIndex() const { return FHover; }
  bool Ziehen() const { return FZiehen; }
  QFont Schrift() const;

protected:
  void paintEvent(QPaintEvent *AEvent) override;
  void mouseMoveEvent(QMouseEvent *AEvent) override;
  void mousePressEvent(QMouseEvent *AEvent) override;
  void leaveEvent(QEvent *AEvent) override;
  void dragEnterEvent(QDragEnterEvent *AEvent) override;
  void dragMoveEvent(QDragMoveEvent *AEvent) override;
  void dragLeaveEvent(QDragLeaveEvent *AEvent) override;
  void dropEvent(QDropEvent *AEvent) override;

private:
  int Treffer(const QPointF &APunkt) const;
  bool Annehmbar(const QMimeData *AQuelle);
  void ZiehenSetzen(bool AWert);
  QRectF AufBildschirm(const QRectF &ARect) const;
  QPointF MenuePunkt(const QRectF &ARect) const;

  QStringList FEintraege;
  std::vector<TBereich> FBereiche;
  int FHover = -1;
  bool FZiehen = false;
  float FSchriftgroesse = 12;
  QString FTextTitel, FTextHinweis, FTextAuf, FTextZu;
  QRgb FHintergrund = 0, FLinie = 0, FText = 0, FTextGedaempft = 0, FAkzent = 0, FChip = 0, FChipRahmen = 0,
       FHoverFarbe = 0;
};

// Registers "TKivERPGruppenLeiste" with the class registry (once per process).
void InitializeKivERPGruppenLeiste();
