#include "mail/uMailDesign.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

#include "platform/rtl/Exception.h"

const char *const kMailAttachmentGlyph =
    "M8.7 3.4 L4.8 7.3 C3.9 8.2 2.5 8.2 1.6 7.3 C0.8 6.4 0.8 5 1.6 4.1 L6.1 0.4 C7.4 -0.6 9.2 -0.5 10.4 0.6 "
    "C11.6 1.8 11.7 3.7 10.7 5 L5.8 10 C4.2 11.6 1.6 11.6 0 10";

TMailBox::TMailBox(QWidget *AParent, const QString &AName, TMailAlign AAlign) : QWidget(AParent), FAlign(AAlign)
{
  if (!AName.isEmpty())
    setObjectName(AName);
}

void TMailBox::ParentRealign()
{
  if (auto *box = dynamic_cast<TMailBox *>(parentWidget()))
    box->Realign();
}

void TMailBox::SetAlign(TMailAlign AValue)
{
  FAlign = AValue;
  ParentRealign();
}

void TMailBox::SetMargins(const QMarginsF &AValue)
{
  FMargins = AValue;
  ParentRealign();
}

void TMailBox::SetPadding(const QMarginsF &AValue)
{
  FPadding = AValue;
  Realign();
}

void TMailBox::SetFill(QRgb AValue)
{
  if (AValue == FFill)
    return;
  FFill = AValue;
  update();
}

void TMailBox::SetBoxSize(qreal AWidth, qreal AHeight)
{
  resize(int(std::lround(AWidth)), int(std::lround(AHeight)));
  ParentRealign();
}

void TMailBox::SetBoxWidth(qreal AWidth)
{
  SetBoxSize(AWidth, height());
}

void TMailBox::SetBoxHeight(qreal AHeight)
{
  SetBoxSize(width(), AHeight);
}

void TMailBox::Realign()
{
  QRectF rest = QRectF(rect()).marginsRemoved(FPadding);
  const auto kids = children();
  const auto place = [](TMailBox *ABox, const QRectF &AR) {
    const QRect r(int(std::lround(AR.left())), int(std::lround(AR.top())), std::max(0, int(std::lround(AR.width()))),
                  std::max(0, int(std::lround(AR.height()))));
    if (ABox->geometry() != r)
      ABox->setGeometry(r);
  };
  for (const TMailAlign pass : {TMailAlign::Top, TMailAlign::Bottom, TMailAlign::Left, TMailAlign::Right,
                                TMailAlign::Client}) {
    for (QObject *o : kids) {
      auto *box = dynamic_cast<TMailBox *>(o);
      if (!box || box->FAlign != pass || box->isHidden())
        continue;
      const QMarginsF m = box->FMargins;
      switch (pass) {
      case TMailAlign::Top:
        place(box, QRectF(rest.left() + m.left(), rest.top() + m.top(), rest.width() - m.left() - m.right(), box->height()));
        rest.setTop(rest.top() + box->height() + m.top() + m.bottom());
        break;
      case TMailAlign::Bottom:
        place(box, QRectF(rest.left() + m.left(), rest.bottom() - m.bottom() - box->height(),
                          rest.width() - m.left() - m.right(), box->height()));
        rest.setBottom(rest.bottom() - box->height() - m.top() - m.bottom());
        break;
      case TMailAlign::Left:
        place(box, QRectF(rest.left() + m.left(), rest.top() + m.top(), box->width(), rest.height() - m.top() - m.bottom()));
        rest.setLeft(rest.left() + box->width() + m.left() + m.right());
        break;
      case TMailAlign::Right:
        place(box, QRectF(rest.right() - m.right() - box->width(), rest.top() + m.top(), box->width(),
                          rest.height() - m.top() - m.bottom()));
        rest.setRight(rest.right() - box->width() - m.left() - m.right());
        break;
      default:
        place(box, rest.marginsRemoved(m));
        break;
      }
    }
  }
}

void TMailBox::paintEvent(QPaintEvent *)
{
  if (qAlpha(FFill) == 0)
    return;
  QPainter p(this);
  p.fillRect(rect(), QColor::fromRgba(FFill));
}

void TMailBox::resizeEvent(QResizeEvent *AEvent)
{
  QWidget::resizeEvent(AEvent);
  Realign();
}

TMailText::TMailText(QWidget *AParent, const QString &AName, TMailAlign AAlign) : TMailBox(AParent, AName, AAlign) {}

void TMailText::SetText(const QString &AValue)
{
  if (AValue == FText)
    return;
  FText = AValue;
  update();
}

void TMailText::SetColor(QRgb AValue)
{
  if (AValue == FColor)
    return;
  FColor = AValue;
  update();
}

void TMailText::SetFontSize(qreal AValue)
{
  FFontSize = AValue;
  update();
}

void TMailText::SetBold(bool AValue)
{
  if (AValue == FBold)
    return;
  FBold = AValue;
  update();
}

void TMailText::SetHorzAlign(TMailTextAlign AValue)
{
  FHorz = AValue;
  update();
}

void TMailText::SetVertAlign(TMailTextAlign AValue)
{
  FVert = AValue;
  update();
}

void TMailText::SetWordWrap(bool AValue)
{
  FWordWrap = AValue;
  update();
}

void TMailText::SetTrimming(bool AValue)
{
  FTrimming = AValue;
  update();
}

void TMailText::paintEvent(QPaintEvent *AEvent)
{
  TMailBox::paintEvent(AEvent);
  if (FText.isEmpty())
    return;
  QPainter p(this);
  QFont f = font();
  f.setPixelSize(std::max(1, int(std::lround(FFontSize))));
  f.setBold(FBold);
  p.setFont(f);
  p.setPen(QColor::fromRgba(FColor));
  const QRectF r = QRectF(rect()).marginsRemoved(Padding());
  int flags = FHorz == TMailTextAlign::Center ? Qt::AlignHCenter : FHorz == TMailTextAlign::Trailing ? Qt::AlignRight : Qt::AlignLeft;
  flags |= FVert == TMailTextAlign::Center ? Qt::AlignVCenter : FVert == TMailTextAlign::Trailing ? Qt::AlignBottom : Qt::AlignTop;
  QString text = FText;
  if (FWordWrap) {
    flags |= Qt::TextWordWrap;
  } else {
    flags |= Qt::TextSingleLine;
    if (FTrimming)
      text = QFontMetricsF(f, this).elidedText(FText, Qt::ElideRight, r.width());
  }
  p.drawText(r, flags, text);
}

TMailPath::TMailPath(QWidget *AParent, const QString &AName) : TMailBox(AParent, AName, TMailAlign::None) {}

bool TMailPath::ParsePathData(const QString &AData, QPainterPath &APath)
{
  static const QRegularExpression kToken(QStringLiteral("[MLCZmlcz]|-?(?:\\d+\\.?\\d*|\\.\\d+)"));
  QStringList tokens;
  for (auto it = kToken.globalMatch(AData); it.hasNext();)
    tokens.append(it.next().captured());
  QPainterPath path;
  qsizetype i = 0;
  const auto zahl = [&](double &AWert) {
    if (i >= tokens.size())
      return false;
    bool ok = false;
    AWert = tokens.at(i).toDouble(&ok);
    ++i;
    return ok;
  };
  while (i < tokens.size()) {
    const QString cmd = tokens.at(i++).toUpper();
    double x1, y1, x2, y2, x, y;
    if (cmd == QLatin1String("M")) {
      if (!zahl(x) || !zahl(y))
        return false;
      path.moveTo(x, y);
    } else if (cmd == QLatin1String("L")) {
      if (!zahl(x) || !zahl(y))
        return false;
      path.lineTo(x, y);
    } else if (cmd == QLatin1String("C")) {
      if (!zahl(x1) || !zahl(y1) || !zahl(x2) || !zahl(y2) || !zahl(x) || !zahl(y))
        return false;
      path.cubicTo(x1, y1, x2, y2, x, y);
    } else if (cmd == QLatin1String("Z")) {
      path.closeSubpath();
    } else {
      return false;
    }
  }
  APath = path;
  return true;
}

void TMailPath::SetPathData(const QString &AData)
{
  QPainterPath path;
  if (ParsePathData(AData, path))
    FPath = path;
  update();
}

void TMailPath::SetStroke(QRgb AColor, qreal AThickness)
{
  FStroke = AColor;
  FThickness = AThickness;
  update();
}

void TMailPath::paintEvent(QPaintEvent *AEvent)
{
  TMailBox::paintEvent(AEvent);
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(QColor::fromRgba(FStroke), FThickness, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.drawPath(FPath);
}

void MailDesignRequireResource(bool AOk, const QString &AName)
{
  if (!AOk)
    throw Exception(AName + QStringLiteral(" resource could not be loaded."));
}

void MailDesignRequire(bool AOk, const QString &AMessage)
{
  if (!AOk)
    throw Exception(AMessage);
}

QObject *MailDesignFindChild(QObject *AControl, const QString &AName)
{
  if (!AControl || AName.isEmpty())
    return nullptr;
  for (QObject *child : AControl->children()) {
    if (child->objectName().compare(AName, Qt::CaseInsensitive) == 0)
      return child;
    if (QObject *found = MailDesignFindChild(child, AName))
      return found;
  }
  return nullptr;
}

QString MailDesignNamePrefix(const QObject *AControl, const QString &AKind)
{
  const auto address = quint32(reinterpret_cast<quintptr>(AControl) & 0xFFFFFFFFu);
  return QStringLiteral("__km_") + AKind + QLatin1Char('_') +
         QStringLiteral("%1").arg(address, 8, 16, QLatin1Char('0')).toUpper() + QLatin1Char('_');
}

namespace {

void MailDesignPrefixAll(QObject *AObject, const QString &APrefix)
{
  for (QObject *child : AObject->children()) {
    const QString name = child->objectName();
    // The toolkit's own parts (scroll area viewports and the like) keep their names.
    if (!name.isEmpty() && !name.startsWith(QLatin1String("__km_"), Qt::CaseInsensitive) &&
        !name.startsWith(QLatin1String("qt_")))
      child->setObjectName(APrefix + name);
    MailDesignPrefixAll(child, APrefix);
  }
}

} // namespace

void MailDesignPrefixComponentNames(QObject *AControl, const QString &AKind)
{
  if (!AControl)
    return;
  MailDesignPrefixAll(AControl, MailDesignNamePrefix(AControl, AKind));
}
