#pragma once
// A self-drawn board: a horizontal row of columns, each with a coloured header (caption, card
// count, two summary lines, an optional "+" button) and a vertically scrolling stack of cards.
// Cards are dragged between columns; a drop moves the card at once and the owner may refuse the
// move in OnCardMoved, which then moves it back. Every event reaches its handler through the
// event loop, after the mouse handler has returned. The board knows nothing of what its columns
// and cards stand for. UI thread only.
#include <QPointF>
#include <QRectF>
#include <QRgb>
#include <QString>
#include <QVector>
#include <QWidget>

#include <functional>
#include <memory>

#include "controls/kivERP.Basis.h"

class QTextLayout;
class QTimer;

struct TKivERPKanbanSpalte {
  QString Key;     // compared ignoring case
  QString Caption;
  QRgb Farbe = 0;  // 0 = the palette's accent
  QString SummeText;
  QString UnterText;
  bool operator==(const TKivERPKanbanSpalte &) const = default;
};

struct TKivERPKanbanKarte {
  QString Id;      // compared ignoring case
  QString SpalteKey;
  QString Titel;
  QString Untertitel;
  QString BetragText;
  int Sterne = 0;  // 0 .. 3 shown
  QString Initialen;
  QString FaelligText;
  bool Ueberfaellig = false;
  QRgb StreifenFarbe = 0; // 0 = the column's colour
  QString Verweis;
  bool operator==(const TKivERPKanbanKarte &) const = default;
};

using TKivERPKanbanMovedEvent = std::function<void(QObject *Sender, const QString &AId, const QString &AFromKey,
                                                   const QString &AToKey, bool &AAllow)>;
using TKivERPKanbanCardEvent = std::function<void(QObject *Sender, const QString &AId)>;
using TKivERPKanbanContextEvent = std::function<void(QObject *Sender, const QString &AId, const QPoint &AScreenPos)>;
using TKivERPKanbanColumnEvent = std::function<void(QObject *Sender, const QString &AColumnKey)>;

class TKivERPKanban : public QWidget, public IKivERPThemeClient {
public:
  static constexpr qreal kRand = 12;
  static constexpr qreal kKopf = 64;
  static constexpr int kAutoMs = 30;

  explicit TKivERPKanban(QWidget *AOwner = nullptr);
  ~TKivERPKanban() override;

  void ERPThemeAnwenden(const TKivERPThemePalette &APalette) override;

  void SetSpalten(const QVector<TKivERPKanbanSpalte> &ASpalten);
  void SetKarten(const QVector<TKivERPKanbanKarte> &AKarten);
  void SpalteTexte(const QString &AKey, const QString &ASummeText, const QString &AUnterText);
  int KarteIndex(const QString &AId) const;
  void KarteVerschieben(const QString &AId, const QString &AToKey);
  int AnzahlInSpalte(const QString &AKey) const;
  void Leeren();

  const QVector<TKivERPKanbanSpalte> &Spalten() const { return FSpalten; }
  const QVector<TKivERPKanbanKarte> &Karten() const { return FKarten; }
  qreal SpaltenBreite() const { return FSpaltenBreite; }
  void SetSpaltenBreite(qreal AWert);
  qreal KartenHoehe() const { return FKartenHoehe; }
  void SetKartenHoehe(qreal AWert);
  QString LeerText() const { return FLeerText; }
  void SetLeerText(const QString &AText);
  bool NeuKnopf() const { return FNeuKnopf; }
  void SetNeuKnopf(bool AWert);

  // Geometry, in control coordinates.
  qreal InhaltBreite() const;
  qreal MaxScrollX() const;
  qreal ScrollX() const { return FScrollX; }
  void SetScrollX(qreal AWert);
  qreal ScrollY(int ASpalte) const { return ASpalte >= 0 && ASpalte < FScrollY.size() ? FScrollY[ASpalte] : 0; }
  void SetScrollY(int ASpalte, qreal AWert);
  qreal MaxScrollY(int ASpalte) const;
  QRectF SpalteRect(int ASpalte) const;
  QRectF KoerperRect(int ASpalte) const;
  QRectF PlusRect(int ASpalte) const;
  QRectF KarteRect(int ASpalte, int AStelle) const;
  QRectF Spur() const;
  QRectF Daumen() const;
  bool PlusSichtbar() const { return FNeuKnopf && bool(OnNewCard); }
  int SpalteBei(const QPointF &APunkt) const;
  int KarteBei(const QPointF &APunkt) const;
  int DropStelle(int ASpalte, const QPointF &APunkt) const;
  // Index of the column with that key; -1 when none.
  int SpalteIndex(const QString &AKey) const;
  const QVector<int> &SpaltenKarten(int ASpalte) const;

  // Pointer state, for the owner and tests.
  bool Ziehen() const { return FZiehen; }
  int DruckKarte() const { return FDruckKarte; }
  int ZielSpalte() const { return FZielSpalte; }
  int ZielStelle() const { return FZielStelle; }
  bool Pan() const { return FPan; }
  bool LeisteZiehen() const { return FLeisteZiehen; }
  qreal AutoRichtung() const { return FAutoRichtung; }
  QTimer *AutoTimer() const { return FAutoTimer; }
  int HoverKarte() const { return FHoverKarte; }
  int HoverPlus() const { return FHoverPlus; }
  const TKivERPThemePalette &Palette() const { return FPalette; }

  // The avatar colour of a text of initials.
  static QRgb InitialenFarbe(const QString &AText);
  static QRgb Mischen(QRgb A, QRgb B, qreal T);

  // One auto-scroll step (the timer's tick).
  void AutoScrollen();

  TKivERPKanbanMovedEvent OnCardMoved;
  TKivERPKanbanCardEvent OnCardClick;
  TKivERPKanbanCardEvent OnCardDblClick;
  TKivERPKanbanContextEvent OnCardContextMenu;
  TKivERPKanbanColumnEvent OnNewCard;

protected:
  void paintEvent(QPaintEvent *AEvent) override;
  void resizeEvent(QResizeEvent *AEvent) override;
  void mousePressEvent(QMouseEvent *AEvent) override;
  void mouseDoubleClickEvent(QMouseEvent *AEvent) override;
  void mouseMoveEvent(QMouseEvent *AEvent) override;
  void mouseReleaseEvent(QMouseEvent *AEvent) override;
  void wheelEvent(QWheelEvent *AEvent) override;
  void leaveEvent(QEvent *AEvent) override;

private:
  void Neuaufbau();
  void Klemmen();
  void Druecken(const QPointF &APunkt, bool ADoppelt);
  void ZielBerechnen();
  int PlusBei(const QPointF &APunkt) const;
  QRgb SpaltenFarbe(int ASpalte) const;
  void KarteZeichnen(QPainter &APainter, const QRectF &AR, const TKivERPKanbanKarte &AKarte, QRgb ASpaltenFarbe,
                     bool AGehoben, bool AHover);
  void TextZeichnen(QPainter &APainter, const QRectF &AR, const QString &AText, qreal APixel, bool AFett, QRgb AFarbe,
                    Qt::Alignment AAusrichtung);

  TKivERPThemePalette FPalette;
  QVector<TKivERPKanbanSpalte> FSpalten;
  QVector<TKivERPKanbanKarte> FKarten;
  QVector<QVector<int>> FSpaltenKarten;
  qreal FScrollX = 0;
  QVector<qreal> FScrollY;
  qreal FSpaltenBreite = 272;
  qreal FKartenHoehe = 104;
  QString FLeerText;
  bool FNeuKnopf = true;
  std::unique_ptr<QTextLayout> FLayout;
  QPointF FMaus;
  int FHoverKarte = -1;
  int FHoverPlus = -1;
  int FDruckKarte = -1;
  QPointF FDruckPunkt;
  QPointF FDruckVersatz;
  bool FZiehen = false;
  int FZielSpalte = -1;
  int FZielStelle = -1;
  bool FPan = false;
  qreal FPanStartX = 0;
  qreal FPanScroll = 0;
  bool FLeisteZiehen = false;
  qreal FLeisteStartX = 0;
  qreal FLeisteScroll = 0;
  QTimer *FAutoTimer = nullptr;
  qreal FAutoRichtung = 0;
};
