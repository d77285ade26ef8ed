#pragma once
// The section menu of the masks: a tree of section paths on a transparent background whose
// font, colour and row height the layout may set. Without any setting in use the items are left
// exactly as the style draws them. The tree scrolls by itself, so no drag-scroll handling is
// added here.
#include <QFlags>
#include <QRgb>
#include <QTreeWidget>

#include "controls/kivERP.Basis.h"

enum class TKivERPSchriftStil : unsigned { fsBold = 1u << 0, fsItalic = 1u << 1, fsUnderline = 1u << 2, fsStrikeOut = 1u << 3 };
Q_DECLARE_FLAGS(TKivERPSchriftStile, TKivERPSchriftStil)
Q_DECLARE_OPERATORS_FOR_FLAGS(TKivERPSchriftStile)

class TKivERPSektionsmenu : public QTreeWidget, public IKivERPControl {
public:
  // The item data role that carries a row height set by AnsichtAnwenden.
  static constexpr int kZeilenhoeheRolle = Qt::UserRole + 0x4B48;

  explicit TKivERPSektionsmenu(QWidget *AOwner = nullptr);

  qreal ERPZeilenhoehe() const { return FERPZeilenhoehe; }
  void SetERPZeilenhoehe(qreal AWert);
  qreal ERPSchriftgroesse() const { return FERPSchriftgroesse; }
  void SetERPSchriftgroesse(qreal AWert);
  QString ERPSchriftname() const { return FERPSchriftname; }
  void SetERPSchriftname(const QString &AWert);
  TKivERPSchriftStile ERPSchriftstil() const { return FERPSchriftstil; }
  void SetERPSchriftstil(TKivERPSchriftStile AWert);
  QRgb ERPSchriftfarbe() const { return FERPSchriftfarbe; }
  void SetERPSchriftfarbe(QRgb AWert);

  // True when the item's text does not fit the menu's width: the view draws it cut with "…" and
  // its tooltip gives it whole.
  bool EintragGekuerzt(QTreeWidgetItem *AItem) const;

  // Applies the view settings in use to every item; the section code calls it after filling.
  void AnsichtAnwenden();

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

private:
  void ElementAnwenden(QTreeWidgetItem *AItem, int AHoehe);

  qreal FERPZeilenhoehe = 0;
  qreal FERPSchriftgroesse = 0;
  QString FERPSchriftname;
  TKivERPSchriftStile FERPSchriftstil;
  QRgb FERPSchriftfarbe = 0;
  QString FERPFeld, FERPRecht, FERPUebersetzung;
  TKivERPRechteModus FERPRechteModus = TKivERPRechteModus::rmDeaktivieren;
};

void InitializeKivERPSektionsmenu();
