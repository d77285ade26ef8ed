#pragma once
// A light toolbar for the ERP dialogs: a band of square glyph buttons, separators and embedded
// controls with a gripper at its left end, and a panel that arranges bands in rows. The user drags
// a band by its gripper to another row or position; the arrangement reads and writes as a short
// text ("name:row:x|..."), which the dialogs keep in their settings.
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

class QToolButton;
class TKivERPToolbarPanel;

class TKivERPToolbar : public QWidget {
public:
  explicit TKivERPToolbar(QWidget *AOwner = nullptr);

  QToolButton *Knopf(const QString &AGlyph, const QString &AHint, const std::function<void(QObject *)> &AOnClick);
  void Trenner();
  void Steuerelement(QWidget *AControl, float ABreite);
  float BelegteBreite() const { return FNaechstesX + 6; }

  float KnopfGroesse() const { return FKnopfGroesse; }
  void SetKnopfGroesse(float AValue) { FKnopfGroesse = AValue; }
  float Abstand() const { return FAbstand; }
  void SetAbstand(float AValue) { FAbstand = AValue; }
  bool GreiferSichtbar() const { return FGreiferSichtbar; }
  void SetGreiferSichtbar(bool AValue);
  int Zeile() const { return FZeile; }
  void SetZeile(int AValue) { FZeile = AValue; }
  float SortX() const { return FSortX; }
  void SetSortX(float AValue) { FSortX = AValue; }
  QString Bandname() const { return FBandname; }
  void SetBandname(const QString &AValue) { FBandname = AValue; }
  // The gripper (for tests and hit checks); its geometry in band coordinates.
  QWidget *Greifer() const { return FGreiferWidget; }
  bool Ziehen() const { return FZiehen; }

protected:
  void resizeEvent(QResizeEvent *AEvent) override;

private:
  friend class TKivERPGreifer;
  void ZiehenBeginnen(const QPointF &AGlobal);
  void ZiehenBewegen(const QPointF &AGlobal);
  void ZiehenBeenden();
  TKivERPToolbarPanel *Panel() const;

  float FNaechstesX = 14;
  float FKnopfGroesse = 30;
  float FAbstand = 4;
  QRectF FGreifer;
  bool FGreiferSichtbar = true;
  int FZeile = 0;
  float FSortX = 0;
  QString FBandname;
  bool FZiehen = false;
  QPointF FZiehStart;
  QWidget *FGreiferWidget = nullptr;
  std::vector<QWidget *> FGriffLinien;
};

class TKivERPToolbarPanel : public QWidget {
public:
  explicit TKivERPToolbarPanel(QWidget *AOwner = nullptr);

  TKivERPToolbar *NeuesBand(float AHoehe, int AZeile);
  std::vector<TKivERPToolbar *> Baender() const;
  int Zeilenzahl() const;
  void Anordnen();
  QString Anordnung() const;
  void SetAnordnung(const QString &AValue);

  float Zeilenhoehe() const { return FZeilenhoehe; }
  void SetZeilenhoehe(float AValue) { FZeilenhoehe = AValue; }
  bool AutoHoehe() const { return FAutoHoehe; }
  void SetAutoHoehe(bool AValue) { FAutoHoehe = AValue; }
  std::function<void(QObject *Sender)> OnAnordnungGeaendert;

private:
  friend class TKivERPToolbar;
  float FZeilenhoehe = 0;
  bool FAutoHoehe = false;
};

// Rows of the arrangement are kept within this range, so a garbled text cannot make the layout
// walk billions of empty rows or overflow the row count.
inline constexpr int KivERPToolbarMaxZeile = 1000;
