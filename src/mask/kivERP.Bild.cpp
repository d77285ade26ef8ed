/*
 * Paints an image scaled to fit its box and puts a mask control with a right on top. The setters
 * store state and request a repaint, and paintEvent computes the placement anew each time.
 */
#include "mask/kivERP.Bild.h"

#include <QPainter>

#include "platform/gui/ClassRegistry.h"

TKivERPBildFlaeche::TKivERPBildFlaeche(QWidget *AParent) : QWidget(AParent) {}

void TKivERPBildFlaeche::SetBild(const QImage &ABild)
{
  FBild = ABild;
  update();
}

void TKivERPBildFlaeche::SetGlatt(bool AWert)
{
  if (FGlatt != AWert) {
    FGlatt = AWert;
    update();
  }
}

void TKivERPBildFlaeche::paintEvent(QPaintEvent *)
{
  if (FBild.isNull() || width() <= 0 || height() <= 0)
    return;
  // The image is fitted and centred: 200x100 in a 100x100 box becomes 100x50 with 25 free above
  // and below.
  QSizeF groesse = QSizeF(FBild.size()).scaled(QSizeF(size()), Qt::KeepAspectRatio);
  const QRectF ziel(QPointF((width() - groesse.width()) / 2, (height() - groesse.height()) / 2), groesse);
  QPainter p(this);
  p.setRenderHint(QPainter::SmoothPixmapTransform, FGlatt);
  p.drawImage(ziel, FBild);
}

TKivERPBild::TKivERPBild(QWidget *AOwner) : TKivERPBildFlaeche(AOwner) {}

void TKivERPBild::ERPAnwenden()
{
  ERPRechtAnwenden(this, FERPRecht, FERPRechteModus);
}

void InitializeKivERPBild()
{
  if (!IsControlClassRegistered(QStringLiteral("TKivERPBild")))
    RegisterControlClass<TKivERPBild>(QStringLiteral("TKivERPBild"));
}
