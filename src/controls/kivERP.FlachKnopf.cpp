/*
 * Paints a push button straight from the theme palette and builds the button bars that hold such
 * buttons. A bar takes two steps: ERPKnopfLeiste makes the widget and hands out its row, then
 * ERPLeistenKnopf gets both for one button at a time, so the buttons stand in call order.
 */
#include "controls/kivERP.FlachKnopf.h"

#include <QHBoxLayout>

#include "platform/gui/ClassRegistry.h"

#include <QStyleOptionButton>
#include <QStylePainter>

#include "controls/kivERP.Basis.h"

TKivERPFlachKnopf::TKivERPFlachKnopf(QWidget *AOwner) : QPushButton(AOwner) { setFlat(true); }

TKivERPFlachKnopf::TKivERPFlachKnopf(const QString &ACaption, QWidget *AOwner) : QPushButton(ACaption, AOwner)
{
  setFlat(true);
}

void TKivERPFlachKnopf::paintEvent(QPaintEvent *)
{
  const TKivERPThemePalette p = ERPThemePalette();
  QStylePainter painter(this);
  painter.fillRect(rect(), QColor::fromRgba(p.Inhalt));
  painter.setPen(QColor::fromRgba(p.Rahmen));
  // drawRect with a 1-pixel pen covers one pixel more than the rectangle's size, so it is shrunk:
  // a 100 by 30 button gets its right border at x 99 and its lower one at y 29.
  painter.drawRect(rect().adjusted(0, 0, -1, -1));
  // Only the content (text, icon, focus frame) comes from the style: its own bevel would cover
  // the flat background.
  QStyleOptionButton option;
  initStyleOption(&option);
  // Changes the copy in the option, not the widget's own palette.
  option.palette.setColor(QPalette::ButtonText, QColor::fromRgba(p.Text));
  painter.drawControl(QStyle::CE_PushButtonLabel, option);
  if (hasFocus()) {
    QStyleOptionFocusRect fokus;
    fokus.initFrom(this);
    fokus.rect = style()->subElementRect(QStyle::SE_PushButtonFocusRect, &option, this);
    painter.drawPrimitive(QStyle::PE_FrameFocusRect, fokus);
  }
}

QWidget *ERPKnopfLeiste(QWidget *AOwner, QHBoxLayout *&ARow)
{
  auto *leiste = new QWidget(AOwner);
  leiste->setFixedHeight(30);
  ARow = new QHBoxLayout(leiste);
  ARow->setContentsMargins(0, 0, 0, 0);
  ARow->setSpacing(0);
  return leiste;
}

TKivERPFlachKnopf *ERPLeistenKnopf(QWidget *ALeiste, QHBoxLayout *ARow, const QString &ACaption, int ABreite,
                                   const QString &AHinweis)
{
  auto *k = new TKivERPFlachKnopf(ACaption, ALeiste);
  k->setFixedWidth(ABreite);
  k->setFocusPolicy(Qt::NoFocus);
  k->setToolTip(AHinweis);
  ARow->addWidget(k);
  ARow->addSpacing(4);
  return k;
}

void InitializeKivERPFlachKnopf() { RegisterControlClass<TKivERPFlachKnopf>(QStringLiteral("TKivERPFlachKnopf")); }
