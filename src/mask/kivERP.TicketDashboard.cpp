/*
 * Shows a fixed row of three tiles docked at the top and the history chat filling the space below
 * it. The constructor builds both parts once; later calls change their content, height or colours.
 * Theme changes go to the chat, and rights are applied to the control as a whole. Changes of the
 * row's width or of the tile height end in KachelnAnordnen, which places the tiles again.
 */
#include "mask/kivERP.TicketDashboard.h"

#include <QEvent>

#include <algorithm>
#include <cmath>

#include "mask/kivERP.Kachel.h"
#include "mask/kivERP.VerlaufChat.h"
#include "platform/gui/ClassRegistry.h"
#include "platform/gui/EdgeAlign.h"

TKivERPTicketDashboard::TKivERPTicketDashboard(QWidget *AOwner) : QWidget(AOwner)
{
  FKachelZeile = new QWidget(this);
  FKachelZeile->resize(width(), int(std::lround(FKachelHoehe + 12)));
  SetAlign(FKachelZeile, TAlignLayout::Top);
  // Docking can resize the row at a moment when the dashboard itself gets no resize event, so the
  // row is watched as well.
  FKachelZeile->installEventFilter(this);
  for (auto &kachel : FKacheln) {
    kachel = new TKivERPKachel(FKachelZeile);
    kachel->setAttribute(Qt::WA_TransparentForMouseEvents);
    kachel->unsetCursor();
    kachel->SetWertSchriftgroesse(20);
    kachel->SetTitelSchriftgroesse(12);
  }
  FChat = new TKivERPVerlaufChat(this);
  SetAlign(FChat, TAlignLayout::Client, QMarginsF(0, 4, 0, 0));
  KachelnAnordnen();
  ERPThemeAnwenden(ERPThemePalette());
}

void TKivERPTicketDashboard::SetzeKachel(int AIndex, const QString &ATitel, const QString &AWert,
                                         const QString &AUntertitel, QRgb AFarbe, const QString &AGlyph)
{
  TKivERPKachel *kachel = Kachel(AIndex);
  if (kachel == nullptr)
    return;
  kachel->SetTitel(ATitel);
  kachel->SetWert(AWert);
  kachel->SetUntertitel(AUntertitel);
  kachel->SetFarbe(AFarbe);
  if (!AGlyph.isEmpty() && ERPVerlaufGlyphLader) {
    const QImage bild = ERPVerlaufGlyphLader(AGlyph, 28, 0xFFFFFFFF);
    if (!bild.isNull())
      kachel->SetGlyph(bild);
  }
}

TKivERPKachel *TKivERPTicketDashboard::Kachel(int AIndex) const
{
  return AIndex >= 0 && AIndex < int(FKacheln.size()) ? FKacheln[size_t(AIndex)] : nullptr;
}

void TKivERPTicketDashboard::SetKachelHoehe(qreal AWert)
{
  if (AWert == FKachelHoehe)
    return;
  // Heights below 60 are raised to 60. The row is 12 taller than its tiles: 112 gives a row of
  // 124.
  FKachelHoehe = std::max<qreal>(AWert, 60);
  FKachelZeile->resize(FKachelZeile->width(), int(std::lround(FKachelHoehe + 12)));
  Realign(this);
  KachelnAnordnen();
}

void TKivERPTicketDashboard::ERPThemeAnwenden(const TKivERPThemePalette &APalette)
{
  FChat->ERPThemeAnwenden(APalette);
}

void TKivERPTicketDashboard::ERPAnwenden()
{
  ERPRechtAnwenden(this, FERPRecht, FERPRechteModus);
}

void TKivERPTicketDashboard::resizeEvent(QResizeEvent *AEvent)
{
  QWidget::resizeEvent(AEvent);
  KachelnAnordnen();
}

bool TKivERPTicketDashboard::eventFilter(QObject *AObjekt, QEvent *AEvent)
{
  if (AObjekt == FKachelZeile && AEvent->type() == QEvent::Resize)
    KachelnAnordnen();
  return QWidget::eventFilter(AObjekt, AEvent);
}

void TKivERPTicketDashboard::KachelnAnordnen()
{
  const qreal abstand = TKivERPKachel::RasterAbstand();
  const qreal w = std::max<qreal>((FKachelZeile->width() - 2 * abstand) / 3, 80);
  for (size_t i = 0; i < FKacheln.size(); ++i) {
    // Both edges are rounded from the exact position, so rounding errors do not add up: a row of
    // 400 with a gap of 10 gives tiles of 126.67, placed at 0, 137 and 273 with widths 127, 126
    // and 127.
    const int links = int(std::lround(qreal(i) * (w + abstand)));
    FKacheln[i]->setGeometry(links, 0, int(std::lround(qreal(i) * (w + abstand) + w)) - links,
                             int(std::lround(FKachelHoehe)));
  }
}

void InitializeKivERPTicketDashboard()
{
  if (!IsControlClassRegistered(QStringLiteral("TKivERPTicketDashboard")))
    RegisterControlClass<TKivERPTicketDashboard>(QStringLiteral("TKivERPTicketDashboard"));
}
