#pragma once
// The ticket dashboard of the ticket mask: a row of three tiles above the history chat. It only
// displays; the ticket content code fills tiles and entries and handles clicks on bubbles.
#include <QRgb>
#include <QWidget>

#include <array>

#include "controls/kivERP.Basis.h"

class TKivERPKachel;
class TKivERPVerlaufChat;

class TKivERPTicketDashboard : public QWidget, public IKivERPThemeClient, public IKivERPControl {
public:
  explicit TKivERPTicketDashboard(QWidget *AOwner = nullptr);

  // Index outside 0..2: nothing. A glyph the glyph hook cannot render keeps the tile's glyph.
  void SetzeKachel(int AIndex, const QString &ATitel, const QString &AWert, const QString &AUntertitel, QRgb AFarbe,
                   const QString &AGlyph);
  TKivERPKachel *Kachel(int AIndex) const;
  TKivERPVerlaufChat *Chat() const { return FChat; }
  QWidget *KachelZeile() const { return FKachelZeile; }

  qreal KachelHoehe() const { return FKachelHoehe; }
  void SetKachelHoehe(qreal AWert);

  QString ERPFeld() const { return FERPFeld; }
  void SetERPFeld(const QString &AWert) { FERPFeld = AWert; }
  QString ERPRecht() const { return FERPRecht; }
  void SetERPRecht(const QString &AWert) { FERPRecht = AWert; }
  QString ERPUebersetzung() const { return FERPUebersetzung; }
  void SetERPUebersetzung(const QString &AWert) { FERPUebersetzung = AWert; }
  TKivERPRechteModus ERPRechteModus() const { return FERPRechteModus; }
  void SetERPRechteModus(TKivERPRechteModus AWert) { FERPRechteModus = AWert; }

  void ERPThemeAnwenden(const TKivERPThemePalette &APalette) override;
  QString ERPGetFeld() const override { return FERPFeld; }
  QString ERPGetRecht() const override { return FERPRecht; }
  QString ERPGetUebersetzung() const override { return FERPUebersetzung; }
  void ERPAnwenden() override;

protected:
  void resizeEvent(QResizeEvent *AEvent) override;
  bool eventFilter(QObject *AObjekt, QEvent *AEvent) override;

private:
  void KachelnAnordnen();

  QWidget *FKachelZeile = nullptr;
  std::array<TKivERPKachel *, 3> FKacheln{};
  TKivERPVerlaufChat *FChat = nullptr;
  qreal FKachelHoehe = 112;
  QString FERPFeld, FERPRecht, FERPUebersetzung;
  TKivERPRechteModus FERPRechteModus = TKivERPRechteModus::rmVerbergen;
};

void InitializeKivERPTicketDashboard();
