/*
 * Paints one text in a widget, either the way a label does or run by run with emoji images. A
 * repaint goes to PaintRuns when the text does not wrap and holds an emoji run, and to PaintPlain
 * otherwise. The setters store a value and ask Qt for a repaint; SetText also announces a new size
 * hint. Nothing is cached between paints, so the runs are split and measured again from the text
 * and the current font.
 */
#include "controls/uEmojiText.h"

#include <QFontInfo>
#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "html/dom/kivHtml.TextUtils.h"
#include "html/scene/kivHtml.Canvas.h"
#include "html/scene/kivHtml.TokenDraw.h"
#include "platform/gui/ClassRegistry.h"

namespace {

Qt::Alignment EmojiTextHorzFlag(TKivTextAlign A)
{
  switch (A) {
  case TKivTextAlign::Center:
    return Qt::AlignHCenter;
  case TKivTextAlign::Trailing:
    return Qt::AlignRight;
  default:
    return Qt::AlignLeft;
  }
}

Qt::Alignment EmojiTextVertFlag(TKivTextAlign A)
{
  switch (A) {
  case TKivTextAlign::Center:
    return Qt::AlignVCenter;
  case TKivTextAlign::Trailing:
    return Qt::AlignBottom;
  default:
    return Qt::AlignTop;
  }
}

bool EmojiTextHasEmojiRun(const std::vector<kivHtml::TEmojiTextRun> &ARuns)
{
  return std::any_of(ARuns.begin(), ARuns.end(),
                     [](const auto &r) { return r.Kind == kivHtml::TEmojiTextRunKind::etrEmoji; });
}

} // namespace

TKivEmojiText::TKivEmojiText(QWidget *AOwner) : QWidget(AOwner)
{
  // Mouse events pass through to the widget underneath, so a text laid over a clickable control
  // does not block it.
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TKivEmojiText::SetText(const QString &AValue)
{
  if (AValue == FText)
    return;
  FText = AValue;
  // sizeHint measures the text, so a layout has to ask for it again. The colour does not affect
  // the size, which is why SetColor only repaints.
  updateGeometry();
  update();
}

void TKivEmojiText::SetColor(QRgb AValue)
{
  if (AValue == FColor)
    return;
  FColor = AValue;
  update();
}

void TKivEmojiText::SetHorzTextAlign(TKivTextAlign AValue)
{
  FHorzTextAlign = AValue;
  update();
}

void TKivEmojiText::SetVertTextAlign(TKivTextAlign AValue)
{
  FVertTextAlign = AValue;
  update();
}

void TKivEmojiText::SetWordWrap(bool AValue)
{
  FWordWrap = AValue;
  update();
}

void TKivEmojiText::SetTrimming(TKivTextTrimming AValue)
{
  FTrimming = AValue;
  update();
}

qreal TKivEmojiText::FontSizePx() const
{
  const QFont &f = font();
  // pixelSize is -1 for a font set in points; QFontInfo then supplies the size in pixels.
  if (f.pixelSize() > 0)
    return f.pixelSize();
  return QFontInfo(f).pixelSize();
}

bool TKivEmojiText::UsesEmojiPath() const
{
  return !FWordWrap && EmojiTextHasEmojiRun(kivHtml::SplitEmojiTextRuns(FText));
}

QSize TKivEmojiText::sizeHint() const
{
  const QFontMetricsF fm(font(), this);
  return QSize(int(std::ceil(fm.horizontalAdvance(FText))) + 1, int(std::ceil(fm.height())));
}

void TKivEmojiText::paintEvent(QPaintEvent *)
{
  QPainter p(this);
  p.setFont(font());
  p.setPen(QColor::fromRgba(FColor));
  if (UsesEmojiPath())
    PaintRuns(p);
  else
    PaintPlain(p);
}

void TKivEmojiText::PaintPlain(QPainter &APainter)
{
  const QRectF r(0, 0, width(), height());
  int flags = int(EmojiTextHorzFlag(FHorzTextAlign) | EmojiTextVertFlag(FVertTextAlign));
  QString text = FText;
  if (FWordWrap) {
    flags |= Qt::TextWordWrap;
  } else {
    flags |= Qt::TextSingleLine;
    // Trimming applies to unwrapped text only, since wrapped text continues on the next line
    // instead.
    if (FTrimming == TKivTextTrimming::Character)
      text = QFontMetricsF(font(), this).elidedText(FText, Qt::ElideRight, r.width());
  }
  APainter.drawText(r, flags, text);
}

void TKivEmojiText::PaintRuns(QPainter &APainter)
{
  const auto runs = kivHtml::SplitEmojiTextRuns(FText);
  const QFontMetricsF fm(font(), this);
  const qreal size = FontSizePx();
  const qreal w = width();
  const qreal h = height();
  APainter.save();
  APainter.setClipRect(QRectF(0, 0, w, h));

  std::vector<qreal> widths;
  widths.reserve(runs.size());
  qreal total = 0;
  for (const auto &run : runs) {
    const qreal rw = run.Kind == kivHtml::TEmojiTextRunKind::etrEmoji ? kivHtml::EmojiScaleAtLeastOne(float(size))
                                                                      : fm.horizontalAdvance(run.Text);
    widths.push_back(rw);
    total += rw;
  }
  // A line wider than the widget starts at 0 whatever its alignment, so its beginning stays
  // visible and the clip cuts the end.
  qreal x = 0;
  if (FHorzTextAlign == TKivTextAlign::Center)
    x = std::max((w - total) / 2, 0.0);
  else if (FHorzTextAlign == TKivTextAlign::Trailing)
    x = std::max(w - total, 0.0);
  // Side of the square emoji image: the font size, but no more than the widget's height and at
  // least 1. A 20 px font in a widget 14 px high gives 14.
  const qreal e = std::min(std::max(h, 1.0), std::max(size, 1.0));
  qreal y = 0;
  if (FVertTextAlign == TKivTextAlign::Trailing)
    y = std::max(h - e, 0.0);
  else if (FVertTextAlign == TKivTextAlign::Center)
    y = std::max((h - e) / 2, 0.0);

  // Left-aligned for every horizontal alignment, because x already holds the shift for the whole
  // line.
  const int textFlags = int(Qt::AlignLeft | EmojiTextVertFlag(FVertTextAlign) | Qt::TextSingleLine);
  kivHtml::THtmlQtCanvas canvas(APainter);
  // Runs that would start at or beyond the right edge are clipped anyway, so the loop ends there.
  for (size_t i = 0; i < runs.size() && x < w; ++i) {
    const qreal rw = widths[i];
    const QRectF cell(x, 0, rw, h);
    bool drawn = false;
    if (runs[i].Kind == kivHtml::TEmojiTextRunKind::etrEmoji) {
      // Centres the square in its cell: a cell 24 wide with e = 20 leaves 2 on each side. In a
      // cell narrower than e the image takes the cell's width.
      const qreal d = std::max((rw - e) / 2, 0.0);
      const kivHtml::TRectF target{float(x + d), float(y), float(x + rw - d), float(y + e)};
      drawn = kivHtml::DrawEmojiImage(&canvas, runs[i].Text, target, 1.0f);
    }
    if (!drawn)
      APainter.drawText(cell, textFlags, runs[i].Text);
    x += rw;
  }
  APainter.restore();
}

void InitializeKivEmojiText()
{
  RegisterControlClass<TKivEmojiText>(QStringLiteral("TKivEmojiText"));
}
