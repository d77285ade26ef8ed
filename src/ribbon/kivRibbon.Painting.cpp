// How the ribbon draws itself: the header with caption and window buttons, the application
// button, help button, chevron and tabs of the classic presentation, and the caption row with
// traffic-light buttons of the compact one. Pages, groups and buttons draw themselves.
#include "kivRibbon.Glyphs.h"
#include "kivRibbon.Page.h"
#include "kivRibbon.Ribbon.h"

#include "kivRibbon.MacTheme.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPaintEvent>

#include <algorithm>

namespace kivRibbon {

namespace {

constexpr QRgb kCloseHot = 0xFFD83B01;
constexpr QRgb kClosePressed = 0xFFC42B1C;
// The leading alpha byte of 0x88 makes the text about half transparent, so it fades into whatever
// tab background lies below.
constexpr QRgb kDisabledTab = 0x88939EAA;
constexpr QRgb kPaintingWhite = 0xFFFFFFFF;

QColor ArgbPainting(QRgb AColor) { return QColor::fromRgba(AColor); }


// The three colours of the compact caption row (background, line, text): the first three of the
// compact palette; the system theme resolves to light on this platform.
struct TCompactHeaderPalette {
  QRgb Background, Line, Text;
};
TCompactHeaderPalette CompactHeaderPalette(TKivRibbonMacTheme ATheme)
{
  const TKivRibbonMacPalette p = MacPalette(ATheme);
  return {p.Background, p.Border, p.Text};
}

void Text(QPainter &ACanvas, const QRectF &ARect, const QString &AText, QRgb AColor)
{
  // The pen stays changed afterwards; callers that draw lines next set their own.
  ACanvas.setPen(ArgbPainting(AColor));
  DrawRibbonText(&ACanvas, ARect, AText, false, 1, {}, TKivTextAlign::Center, TKivTextAlign::Center);
}

// The square of edge Min(AEdge, width, height) centred in ARect.
QRectF CenteredGlyphBox(const QRectF &ARect, qreal AEdge)
{
  // An edge of 10 in a rectangle 46 by 30 stays 10; in one 8 wide it shrinks to 8, so the sign
  // does not stick out.
  const qreal e = std::min({AEdge, ARect.width(), ARect.height()});
  return QRectF(ARect.center().x() - e / 2, ARect.center().y() - e / 2, e, e);
}

} // namespace

void TKivRibbon::paintEvent(QPaintEvent *AEvent)
{
  (void)AEvent;
  QPainter canvas(this);
  canvas.setRenderHint(QPainter::Antialiasing, true);
  canvas.setFont(font());
  const bool compact = IsMacToolbarPresentation();
  const qreal w = width();
  const qreal h = height();
  const qreal c = FCaptionHeight;
  QRgb textColor;
  if (compact) {
    const TCompactHeaderPalette pal = CompactHeaderPalette(FMacTheme);
    canvas.fillRect(QRectF(0, 0, w, h), ArgbPainting(pal.Background));
    canvas.setPen(QPen(ArgbPainting(pal.Line), 1));
    canvas.drawLine(QPointF(0, c - 0.5), QPointF(w, c - 0.5));
    canvas.drawLine(QPointF(0, h - 0.5), QPointF(w, h - 0.5));
    textColor = pal.Text;
    Text(canvas, CaptionTextRect(), FCaption, textColor);
  } else {
    textColor = HeaderForegroundColor();
    // The header colour reaches below caption and tabs by 1, which is the row the border line then
    // takes. The face colour fills the whole control first and remains visible under it.
    const qreal headerBottom = c + FTabHeight + HeaderQATShift() + 1;
    canvas.fillRect(QRectF(0, 0, w, h), ArgbPainting(EffectiveFaceColor()));
    canvas.fillRect(QRectF(0, 0, w, headerBottom), ArgbPainting(FHeaderColor));
    canvas.setPen(QPen(ArgbPainting(FBorderColor), 1));
    canvas.drawLine(QPointF(0, headerBottom - 0.5), QPointF(w, headerBottom - 0.5));
    Text(canvas, CaptionTextRect(), FCaption, textColor);
  }
  // Comes after the background fills, which would otherwise cover the buttons.
  if (FShowWindowButtons)
    PaintWindowButtons(canvas, compact);
  if (compact) {
    // Direction 1 is the one the menu button uses for its drop-down arrow, shown here while the
    // ribbon is collapsed. The compact row ends with this arrow; application button, help button
    // and tabs belong to the classic drawing only.
    FillArrow(this, &canvas, CollapseButtonBounds().center(), 6, 4, FExpanded ? 0 : 1, textColor, 1);
    return;
  }
  PaintClassic(canvas);
}

void TKivRibbon::PaintWindowButtons(QPainter &ACanvas, bool ATrafficLight)
{
  using B = TKivRibbonWindowButton;
  ACanvas.save();
  ACanvas.setRenderHint(QPainter::Antialiasing, true);
  for (B b : {B::rwbClose, B::rwbMaximize, B::rwbMinimize}) {
    const QRectF r = WindowButtonBounds(b);
    if (!FWindowButtons.Contains(b) || r.isEmpty())
      continue;
    const bool hot = b == FHotWindowButton;
    // A button looks pressed only while the pointer is also over it, so moving off it with the
    // mouse held takes the pressed look away.
    const bool pressed = hot && b == FPressedWindowButton;
    if (ATrafficLight) {
      const QRgb fill = b == B::rwbClose ? 0xFFFF5F57 : b == B::rwbMinimize ? 0xFFFFBD2F : 0xFF28C840;
      ACanvas.setPen(Qt::NoPen);
      ACanvas.setBrush(ArgbPainting(fill));
      ACanvas.drawEllipse(r);
      // The pressed state is a translucent black disc over the colour, so one value darkens all
      // three buttons alike.
      if (pressed) {
        ACanvas.setBrush(ArgbPainting(0x35000000));
        ACanvas.drawEllipse(r);
      }
      if (hot) {
        const QRectF g = CenteredGlyphBox(r, 6);
        ACanvas.setPen(QPen(ArgbPainting(0xAA000000), 1.1));
        ACanvas.setBrush(Qt::NoBrush);
        if (b == B::rwbClose) {
          ACanvas.drawLine(g.topLeft(), g.bottomRight());
          ACanvas.drawLine(g.topRight(), g.bottomLeft());
        } else if (b == B::rwbMinimize) {
          ACanvas.drawLine(QPointF(g.left(), g.center().y()), QPointF(g.right(), g.center().y()));
        } else {
          // Maximize: a plus, the sign of zooming, drawn like the other two.
          ACanvas.drawLine(QPointF(g.left(), g.center().y()), QPointF(g.right(), g.center().y()));
          ACanvas.drawLine(QPointF(g.center().x(), g.top()), QPointF(g.center().x(), g.bottom()));
        }
      }
      continue;
    }
    // Pressed implies hot, so it has to be tested first, or the pressed colour would never show.
    if (pressed)
      ACanvas.fillRect(r, ArgbPainting(b == B::rwbClose ? kClosePressed : FButtonPressedColor));
    else if (hot)
      ACanvas.fillRect(r, ArgbPainting(b == B::rwbClose ? kCloseHot : FButtonHotColor));
    // Only the close button turns its sign white, because only it gets a strong red behind it; the
    // others keep the header's text colour.
    const QRgb glyph = hot && b == B::rwbClose ? kPaintingWhite : HeaderForegroundColor();
    ACanvas.setPen(QPen(ArgbPainting(glyph), 1.2));
    ACanvas.setBrush(Qt::NoBrush);
    const QRectF g = CenteredGlyphBox(r, 10);
    if (b == B::rwbMinimize) {
      ACanvas.drawLine(QPointF(g.left(), g.bottom() - 1), QPointF(g.right(), g.bottom() - 1));
    } else if (b == B::rwbMaximize) {
      if (IsRibbonWindowMaximized(OwningForm())) {
        // Two squares of 8 by 8, shifted by 2 against each other within the box of 10, stand for
        // restoring; a single square of 10 stands for maximizing.
        ACanvas.drawRect(QRectF(QPointF(g.left(), g.top() + 2), QPointF(g.right() - 2, g.bottom())));
        ACanvas.drawRect(QRectF(QPointF(g.left() + 2, g.top()), QPointF(g.right(), g.bottom() - 2)));
      } else {
        ACanvas.drawRect(g);
      }
    } else {
      ACanvas.drawLine(g.topLeft(), g.bottomRight());
      ACanvas.drawLine(g.topRight(), g.bottomLeft());
    }
  }
  ACanvas.restore();
}

void TKivRibbon::PaintClassic(QPainter &ACanvas)
{
  const bool contrast = HeaderContrastsWithFace();
  const QRgb headerText = HeaderForegroundColor();
  if (FAppButtonVisible) {
    const QRectF app = AppButtonBounds();
    // On a contrasting header the button takes the header's own colour and text; otherwise the
    // accent colour sets it off, with white text.
    ACanvas.fillRect(app, ArgbPainting(contrast ? FHeaderColor : FButtonAccentColor));
    Text(ACanvas, app, FAppButtonCaption, contrast ? headerText : kPaintingWhite);
  }
  if (FHelpButtonVisible) {
    const QRectF help = HelpButtonBounds();
    ACanvas.save();
    ACanvas.setRenderHint(QPainter::Antialiasing, true);
    ACanvas.setPen(QPen(ArgbPainting(headerText), 1));
    ACanvas.setBrush(Qt::NoBrush);
    ACanvas.drawEllipse(help);
    ACanvas.restore();
    Text(ACanvas, help, QStringLiteral("?"), headerText);
  }
  FillArrow(this, &ACanvas, CollapseButtonBounds().center(), 6, 4, FExpanded ? 0 : 1, headerText, 1);

  // The hint and caption fonts are derived from this one for each tab, and it is put back at the
  // end, so bold or a small size does not carry over to the next tab.
  const QFont remembered = ACanvas.font();
  const bool darkFace = ColorLuminance(EffectiveFaceColor()) < 145;
  const qreal scale = ControlPixelScale(this);
  const QVector<QRectF> tabs = TabRects();
  for (int i = 0; i < FVisiblePages.size(); ++i) {
    const TKivRibbonPage *page = FVisiblePages.at(i).data();
    // Tab rectangles and visible pages share their index, so TabRects must yield one entry per
    // visible page, with an empty one for a tab that is left out.
    const QRectF r = tabs.at(i);
    if (!page || r.isEmpty())
      continue; // a tab left out of a row too wide for the ribbon
    const bool active = i == FActivePageIndex;
    const bool hot = i == FHotPageIndex;
    const bool enabled = page->TabEnabled();
    // When the face is light and the header does not contrast with it, an active tab gets no fill
    // and stands out by its bold, accent-coloured caption alone.
    if (active && enabled && (contrast || darkFace))
      ACanvas.fillRect(r, ArgbPainting(darkFace ? FButtonAccentColor : EffectiveFaceColor()));
    else if (hot && !active && enabled)
      ACanvas.fillRect(r, ArgbPainting(contrast ? FButtonAccentColor : FButtonHotColor));

    // Image: the image list's picture, else the page's glyph.
    qreal imageInset = 0;
    const QRectF target(r.left() + 10, r.top() + (r.height() - 16) / 2, 16, 16);
    if (FShowTabImages && FImages && page->ImageIndex() >= 0) {
      const QImage img = FImages->Bitmap(QSize(16, 16), page->ImageIndex());
      if (!img.isNull()) {
        ACanvas.drawImage(target, img);
        // The picture begins 10 from the tab's left edge and is 16 wide, so the inset is 26 + 8 =
        // 34. Without a picture it stays 0.
        imageInset = target.right() - r.left() + 8;
      }
    } else if (FShowTabImages && !page->Glyph().isEmpty()) {
      // A hot tab on a contrasting header is filled with the accent colour, on which an
      // accent-coloured glyph would vanish; hence white.
      const QRgb accent = hot && !active && contrast ? kPaintingWhite : GlyphAccentColor();
      const QImage *img = GlyphBitmap(page->Glyph(), TabGlyphCollections(), GlyphPixelSize(this, 16), accent,
                                      FGlyphColor);
      if (img) {
        // The glyph is made for the screen's pixel size, and the rectangle is moved onto whole
        // pixels to keep it sharp. The inset follows the moved rectangle.
        const QRectF snapped = SnapRectToPixels(target, scale);
        ACanvas.drawImage(snapped, *img);
        imageInset = snapped.right() - r.left() + 8;
      }
    }

    qreal hintInset = 0;
    if (FShowTabShortCutHints && !page->ShortCutHint().isEmpty()) {
      const qreal hw = ShortCutHintWidth(page->ShortCutHint());
      const QRectF badge(QPointF(r.right() - hw - 8, r.top() + 5), QPointF(r.right() - 8, r.bottom() - 5));
      ACanvas.save();
      ACanvas.setRenderHint(QPainter::Antialiasing, true);
      ACanvas.setPen(QPen(ArgbPainting(FBorderColor), 1));
      ACanvas.setBrush(ArgbPainting(active ? FButtonHotColor : hot ? 0x08FFFFFF : FHeaderColor));
      ACanvas.drawRoundedRect(badge, 7, 7);
      ACanvas.restore();
      QFont hintFont = remembered;
      hintFont.setBold(false);
      hintFont.setPixelSize(10);
      ACanvas.setFont(hintFont);
      const QRgb hintColor = !enabled                ? kDisabledTab
                             : active && contrast ? FButtonAccentColor
                             : active             ? TabAccentTextColor()
                                                  : headerText;
      Text(ACanvas, badge, page->ShortCutHint(), hintColor);
      ACanvas.setFont(remembered);
      // The badge's width plus 8 on either side of it: a hint 20 wide gives 36.
      hintInset = r.right() - badge.left() + 8;
    }

    // A tab squeezed to fit the row keeps only 6 of the 12 on each side of its caption, so that the
    // caption is shortened as little as possible.
    const bool squeezed = r.width() < TabWidth(page) - 0.01;
    const qreal side = squeezed ? 6 : 12;
    // The larger inset is applied on both sides, so the caption remains centred in the tab. An
    // image inset of 34 and a hint inset of 36 give 36 left and right.
    const qreal inset = std::max({hintInset, imageInset, side});
    QRectF textRect(QPointF(r.left() + inset, r.top()), QPointF(r.right() - inset, r.bottom()));
    // Below 24 the room for picture and badge is given up and the caption may run over them. A tab
    // 90 wide with an inset of 36 leaves 18, so the text gets 90 - 24 = 66 instead.
    if (textRect.width() < 24)
      textRect = QRectF(QPointF(r.left() + side, r.top()), QPointF(r.right() - side, r.bottom()));
    QRgb captionColor;
    // The order matters: disabled wins over active and hot, and a dark face is tested before
    // contrast because the active tab is then filled with the accent colour, which needs white
    // text and not accent text.
    if (!enabled)
      captionColor = kDisabledTab;
    else if (active && darkFace)
      captionColor = kPaintingWhite;
    else if (active && contrast)
      captionColor = FButtonAccentColor;
    else if (active)
      captionColor = TabAccentTextColor();
    else if (hot && contrast)
      captionColor = kPaintingWhite;
    else
      captionColor = headerText;
    QFont tabFont = remembered;
    tabFont.setBold(active || hot);
    ACanvas.setFont(tabFont);
    QString caption = RibbonOneLine(page->Caption());
    if (squeezed) // shortened with an ellipsis, not cut at both ends
      caption = QFontMetricsF(tabFont).elidedText(caption, Qt::ElideRight, textRect.width());
    // The text was shortened with the same bold or plain font that is set on the painter now;
    // measuring with another one would let it overrun the tab.
    Text(ACanvas, textRect, caption, captionColor);
  }
  ACanvas.setFont(remembered);
}

} // namespace kivRibbon
