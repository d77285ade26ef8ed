/*
 * A plain-text label that applies its right and translation and, with FKuerzen set, lets Gekuerzt
 * decide in both painting and tooltip handling whether the text is too wide.
 */
#include "controls/kivERP.Beschriftung.h"

#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QToolTip>

#include "platform/gui/ClassRegistry.h"

TKivERPLabel::TKivERPLabel(QWidget *AOwner) : QLabel(AOwner)
{
  // Captions come from designs and server texts: never interpret them as markup.
  setTextFormat(Qt::PlainText);
}

void TKivERPLabel::ERPAnwenden()
{
  ERPRechtAnwenden(this, FERPRecht, FERPRechteModus);
  // The current text is passed as the default, so a key without a server text leaves the caption
  // standing.
  if (!FERPUebersetzung.isEmpty())
    setText(ERPUebersetzeSchluessel(FERPUebersetzung, text()));
}

void TKivERPLabel::SetKuerzen(bool AValue)
{
  if (FKuerzen == AValue)
    return;
  FKuerzen = AValue;
  update();
}

bool TKivERPLabel::Gekuerzt() const
{
  if (!FKuerzen || wordWrap() || text().isEmpty())
    return false;
  // contentsRect excludes the frame but not margin(), which counts on both sides: 100 pixels with
  // margin 2 leave 96, so a text of 97 is cut.
  return fontMetrics().horizontalAdvance(text()) > contentsRect().width() - 2 * margin();
}

void TKivERPLabel::paintEvent(QPaintEvent *AEvent)
{
  if (!Gekuerzt()) {
    QLabel::paintEvent(AEvent);
    return;
  }
  QPainter p(this);
  // QLabel::paintEvent is skipped on this path, so the frame has to be drawn here.
  drawFrame(&p);
  const QRect r = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
  const QString gezeigt = fontMetrics().elidedText(text(), Qt::ElideRight, r.width());
  style()->drawItemText(&p, r, int(QStyle::visualAlignment(layoutDirection(), alignment())), palette(), isEnabled(),
                        gezeigt, foregroundRole());
}

bool TKivERPLabel::event(QEvent *AEvent)
{
  // A tooltip of its own wins; otherwise a cut caption shows itself whole.
  if (AEvent->type() == QEvent::ToolTip && toolTip().isEmpty() && Gekuerzt()) {
    QToolTip::showText(static_cast<QHelpEvent *>(AEvent)->globalPos(), text(), this);
    return true;
  }
  return QLabel::event(AEvent);
}

void InitializeKivERPBeschriftung()
{
  RegisterControlClass<TKivERPLabel>(QStringLiteral("TKivERPLabel"));
}
