/*
 * Implements the ribbon's command button: its size wishes, painting, mouse handling and drop-down.
 * Property setters go through Changed, which asks the parent container for a new layout when a
 * value can affect the width; the container reads PreferredWidth, which is cached against a
 * snapshot of its inputs. Painting first derives colours from the state flags and the ribbon found
 * through parents, menu opener or owners, then places glyph, caption and badge using the same
 * metric methods as the width calculation. Commands end either in OnClick or in OpenDropDownAt;
 * both run application code that may destroy widgets, so guarded pointers are checked afterwards.
 */
#include "kivRibbon.Button.h"

#include "kivRibbon.Glyphs.h"
#include "kivRibbon.Group.h"
#include "kivRibbon.MacTheme.h"
#include "kivRibbon.Page.h"
#include "kivRibbon.PopupMenu.h"
#include "kivRibbon.Ribbon.h"
#include "kivRibbon.QuickAccessBar.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace kivRibbon {

namespace {

constexpr QRgb cFallbackBorder = 0xFFB7C1CC;
constexpr QRgb cFallbackText = 0xFF1F2933;
constexpr QRgb cFallbackMuted = 0xFF677482;
constexpr QRgb cFallbackGlyphBase = 0xFF2F3B46;
constexpr QRgb cBadgeFill = 0xFF2D7BD6;

// Zero alpha stands for "no colour" in the paint state: such a fill is skipped and gets no border.
bool HasAlpha(QRgb AColor) { return qAlpha(AColor) != 0; }

QColor ToColor(QRgb AColor) { return QColor::fromRgba(AColor); }

// The rectangle of a left, top, right, bottom quadruple.
QRectF LTRB(qreal ALeft, qreal ATop, qreal ARight, qreal ABottom)
{
  return QRectF(QPointF(ALeft, ATop), QPointF(ARight, ABottom));
}


// Callers pass -1 and 9, the same values as LargeCaptionWidth, so single words and whole captions
// are measured at one size and can be compared.
float MeasureCaption(const QString &AText, float ASizeDelta, float AMinSize)
{
  return MeasureRibbonTextWidth(AText, {}, 0, ASizeDelta, AMinSize);
}

// Checks the direct parent alone; a button nested deeper inside a group does not count as being in
// it.
TKivRibbonGroup *GroupParent(const QWidget *AControl)
{
  return dynamic_cast<TKivRibbonGroup *>(AControl->parentWidget());
}

TKivRibbonQuickAccessBar *BarParent(const QWidget *AControl)
{
  return dynamic_cast<TKivRibbonQuickAccessBar *>(AControl->parentWidget());
}

// Fills the rounded rectangle, or outlines it with a one-unit pen.
void FillRounded(QPainter &ACanvas, const QRectF &ARect, qreal ARadius, QRgb AColor)
{
  QPainterPath path;
  path.addRoundedRect(ARect, ARadius, ARadius);
  ACanvas.fillPath(path, ToColor(AColor));
}

void StrokeRounded(QPainter &ACanvas, const QRectF &ARect, qreal ARadius, QRgb AColor)
{
  // Keeps the caller's pen and brush intact, as the pen is changed here for the outline.
  ACanvas.save();
  ACanvas.setPen(QPen(ToColor(AColor), 1));
  ACanvas.setBrush(Qt::NoBrush);
  ACanvas.drawRoundedRect(ARect, ARadius, ARadius);
  ACanvas.restore();
}

// Bounding box of the pixels with non-zero alpha; the whole image when none has any.
QRectF OpaqueBounds(const QImage &AImage)
{
  // The conversion guarantees 32-bit pixels in QRgb layout, which the cast of the scan line below
  // depends on.
  const QImage img = AImage.convertToFormat(QImage::Format_ARGB32);
  // Starts as an inverted box, so the first visible pixel sets all four edges. If r is still -1
  // after the loop, no pixel was visible.
  int l = img.width(), t = img.height(), r = -1, b = -1;
  for (int y = 0; y < img.height(); ++y) {
    const QRgb *line = reinterpret_cast<const QRgb *>(img.constScanLine(y));
    for (int x = 0; x < img.width(); ++x)
      if (qAlpha(line[x]) != 0) {
        l = std::min(l, x);
        r = std::max(r, x);
        t = std::min(t, y);
        b = std::max(b, y);
      }
  }
  if (r < 0)
    return QRectF(0, 0, AImage.width(), AImage.height());
  // Right and bottom are inclusive, hence the + 1: visible columns 3 to 12 give a width of 10.
  return QRectF(l, t, r - l + 1, b - t + 1);
}

// The source scaled into the area at no more than the glyph edge, centred.
QRectF FitGlyphRect(const QRectF &ASource, const QRectF &AArea, qreal AEdge)
{
  // A source side of at least 1 keeps the divisions below defined for an empty image.
  const qreal sw = std::max<qreal>(1, ASource.width());
  const qreal sh = std::max<qreal>(1, ASource.height());
  // The tightest of the four limits wins and the aspect ratio is kept. A 20 x 28 source in a 50 x
  // 44 area with edge 36 gets 36 / 28, about 1.29, and becomes roughly 25.7 x 36. Small sources
  // are enlarged too.
  qreal scale = std::min({AArea.width() / sw, AArea.height() / sh, AEdge / sw, AEdge / sh});
  // An area with no width or height would give a zero or negative scale; the source then keeps its
  // own size, centred on the area.
  if (scale <= 0)
    scale = 1;
  const qreal w = sw * scale, h = sh * scale;
  return QRectF(AArea.left() + (AArea.width() - w) / 2, AArea.top() + (AArea.height() - h) / 2, w, h);
}

} // namespace

// Tells whether a control is meant to be shown, whatever its ancestors do. A child that Qt has not
// yet shown reports isHidden, but without the explicit show/hide attribute nobody asked for that,
// so it counts as visible. Null counts as not visible.
bool RibbonControlVisible(const QWidget *AControl)
{
  return AControl && (!AControl->isHidden() || !AControl->testAttribute(Qt::WA_WState_ExplicitShowHide));
}

// --- caption helpers ---------------------------------------------------------------------------

QStringList RibbonCaptionLines(const QString &ACaption)
{
  // Empty lines are kept: "A||B" gives three lines and an empty caption gives one empty line, so
  // the result has at least one entry.
  QStringList lines;
  const qsizetype n = ACaption.size();
  qsizetype start = 0;
  for (qsizetype i = 0; i < n; ++i) {
    const char16_t c = ACaption.at(i).unicode();
    if (c != u'|' && c != u'\n' && c != u'\r')
      continue;
    lines.append(ACaption.mid(start, i - start));
    if (c == u'\r' && i + 1 < n && ACaption.at(i + 1) == u'\n')
      ++i; // CR LF is one break
    start = i + 1;
  }
  lines.append(ACaption.mid(start));
  return lines;
}

QStringList RibbonCaptionWords(const QString &ACaption)
{
  // Unlike RibbonCaptionLines this drops empty pieces: "Save| as" gives "Save" and "as", and a
  // blank caption gives an empty list.
  QStringList words;
  const qsizetype n = ACaption.size();
  qsizetype start = 0;
  for (qsizetype i = 0; i <= n; ++i) {
    // The loop runs one step past the end and sees a space there, which flushes the last word
    // without extra code.
    const char16_t c = i < n ? ACaption.at(i).unicode() : u' ';
    if (c != u' ' && c != u'\t' && c != u'|' && c != u'\r' && c != u'\n')
      continue;
    if (i > start)
      words.append(ACaption.mid(start, i - start));
    start = i + 1;
  }
  return words;
}

QStringList WrapRibbonCaption(const QString &ACaption, float AMaxWidth,
                              const std::function<float(const QString &)> &AMeasure)
{
  // Greedy wrapping: words are added to the line while the measured result still fits. A single
  // word wider than the limit is not split, so lines may exceed AMaxWidth. With every character 1
  // wide and a limit of 8, "Paste as values" becomes "Paste as" and "values".
  QStringList result;
  for (const QString &paragraph : RibbonCaptionLines(ACaption)) {
    QString line;
    for (const QString &raw : paragraph.split(QLatin1Char(' '))) {
      const QString word = raw.trimmed();
      if (word.isEmpty())
        continue;
      if (line.isEmpty()) {
        line = word;
        continue;
      }
      const QString candidate = line + QLatin1Char(' ') + word;
      // The joined text is measured as a whole, and a width equal to the limit still fits.
      if (AMeasure(candidate) > AMaxWidth) {
        result.append(line);
        line = word;
      } else
        line = candidate;
    }
    result.append(line); // an empty paragraph counts as one line
  }
  return result;
}

float RibbonCaptionTextWidth(const QString &AText, float AFontSize, float ASizeDelta, float AMinSize)
{
  if (AText.isEmpty())
    return 0;
  float widest = 0;
  for (const QString &line : RibbonCaptionLines(AText))
    widest = std::max(widest, MeasureRibbonTextWidth(line, {}, AFontSize, ASizeDelta, AMinSize));
  // The 4 units are slack around the text; an empty caption returned 0 above and gets none.
  return widest + 4;
}

// Binary search for the narrowest whole width at which the caption takes at most two lines. It
// relies on a larger width not producing more lines. ATo is returned when the range is empty or
// when even ATo gives more than two lines, so callers must not assume that the result fits.
int SmallestTwoLineWidth(const QString &ACaption, int AFrom, int ATo,
                         const std::function<float(const QString &)> &AMeasure)
{
  auto fits = [&](int AWidth) { return WrapRibbonCaption(ACaption, float(AWidth), AMeasure).size() <= 2; };
  if (AFrom > ATo || !fits(ATo))
    return ATo;
  int lo = AFrom, hi = ATo; // fits(hi) holds
  while (lo < hi) {
    // Rounds down, so mid stays below hi and each pass shrinks the range. For 40 to 100 with 63 as
    // the first fitting width, hi goes to 70, lo to 56, hi to 63, and lo then climbs to 63.
    const int mid = lo + (hi - lo) / 2;
    if (fits(mid))
      hi = mid;
    else
      lo = mid + 1;
  }
  return hi;
}

// --- construction and properties ---------------------------------------------------------------

TKivRibbonButton::TKivRibbonButton(QObject *AOwner) : QWidget(qobject_cast<QWidget *>(AOwner))
{
  // An owner that is not a widget cannot be the parent; it is then known just through this record,
  // which Ribbon() follows as its last resort.
  SetComponentOwner(this, AOwner);
  // Moves must arrive without a pressed button, because mouseMoveEvent tracks which part of a
  // split button is hot.
  setMouseTracking(true);
  // Hover state lives in FHot with explicit repaints, so Qt's own hover repaints are not needed.
  setAttribute(Qt::WA_Hover, false);
  resize(34, 24);
  FShowHint = true;
}

TKivRibbonButton::~TKivRibbonButton() = default;

QObject *TKivRibbonButton::Owner() const { return ComponentOwner(this); }

// Pass true for a value that can change the preferred width or the place of the content; false
// suffices for colours and flags. The badge also counts in PreferredWidth, but its setter requests
// just a repaint.
void TKivRibbonButton::Changed(bool ARelayout)
{
  if (ARelayout)
    RelayoutButtonParent();
  update();
}

void TKivRibbonButton::SetBadge(const QString &AValue)
{
  if (FBadge == AValue)
    return;
  FBadge = AValue;
  Changed(false);
}

void TKivRibbonButton::SetButtonColor(QRgb AValue)
{
  if (FButtonColor == AValue)
    return;
  FButtonColor = AValue;
  Changed(false);
}

void TKivRibbonButton::SetCaption(const QString &AValue)
{
  if (FCaption == AValue)
    return;
  // Taken before FCaption changes, since the test below has to recognise a hint that was derived
  // from the old caption.
  const QString oldHint = RibbonOneLine(FCaption);
  FCaption = AValue;
  const QString hint = toolTip();
  // An empty hint, or one equal to the old caption apart from case, follows the caption; a custom
  // one stays. With caption "Copy", the hint "copy" is replaced, while "Copy to file" is kept.
  if (hint.isEmpty() || hint.compare(oldHint, Qt::CaseInsensitive) == 0)
    setToolTip(RibbonOneLine(AValue));
  FShowHint = !toolTip().isEmpty();
  Changed(true);
}

void TKivRibbonButton::SetHint(const QString &AValue) { setToolTip(AValue); }

void TKivRibbonButton::SetChecked(bool AValue)
{
  if (FChecked == AValue)
    return;
  FChecked = AValue;
  Changed(false);
}

// No repaint or layout: the width is read when a drop-down that is not a popup menu opens.
void TKivRibbonButton::SetDropDownWidth(float AValue) { FDropDownWidth = std::max(80.0f, AValue); }

void TKivRibbonButton::SetGlyph(const QString &AValue)
{
  if (FGlyph == AValue)
    return;
  FGlyph = AValue;
  Changed(true);
}

void TKivRibbonButton::SetGlyphAccentColor(QRgb AValue)
{
  if (FGlyphAccentColor == AValue)
    return;
  FGlyphAccentColor = AValue;
  Changed(false);
}

void TKivRibbonButton::SetGlyphColor(QRgb AValue)
{
  if (FGlyphColor == AValue)
    return;
  FGlyphColor = AValue;
  Changed(false);
}

void TKivRibbonButton::SetImageIndex(int AValue)
{
  if (FImageIndex == AValue)
    return;
  FImageIndex = AValue;
  Changed(true);
}

void TKivRibbonButton::SetLargeImageIndex(int AValue)
{
  if (FLargeImageIndex == AValue)
    return;
  FLargeImageIndex = AValue;
  Changed(true);
}

void TKivRibbonButton::SetImages(TKivRibbonImageList *AValue)
{
  if (FImages == AValue)
    return;
  FImages = AValue;
  Changed(true);
}

void TKivRibbonButton::SetLargeImages(TKivRibbonImageList *AValue)
{
  if (FLargeImages == AValue)
    return;
  FLargeImages = AValue;
  Changed(true);
}

void TKivRibbonButton::SetLargeWidth(float AValue)
{
  // Zero or less means that no width is set and is stored as 0; other values are raised to at
  // least 28. So -5 becomes 0 and 10 becomes 28.
  const float v = AValue <= 0 ? 0.0f : std::max(28.0f, AValue);
  if (std::fabs(v - FLargeWidth) < 0.01f)
    return;
  FLargeWidth = v;
  Changed(true);
}

void TKivRibbonButton::SetLargeWidthMode(TKivRibbonButtonWidthMode AValue)
{
  if (FLargeWidthMode == AValue)
    return;
  FLargeWidthMode = AValue;
  Changed(true);
}

void TKivRibbonButton::SetLayout(TKivRibbonButtonLayout AValue)
{
  if (FLayout == AValue)
    return;
  FLayout = AValue;
  // The layout fixes the height, 84 or 24; the width stays until the parent lays out again.
  resize(width(), AValue == TKivRibbonButtonLayout::blLarge ? 84 : 24);
  Changed(true);
}

void TKivRibbonButton::SetShowCaption(bool AValue)
{
  if (FShowCaption == AValue)
    return;
  FShowCaption = AValue;
  Changed(true);
}

// Sets mode and width together: a positive value switches to manual, anything else back to
// automatic. SetLargeWidth leaves the mode alone, so its value has no influence while the mode is
// automatic.
void TKivRibbonButton::ReadLargePreferredWidth(float AValue)
{
  if (AValue > 0) {
    FLargeWidthMode = TKivRibbonButtonWidthMode::bwmManual;
    FLargeWidth = std::max(AValue, 28.0f);
  } else {
    FLargeWidthMode = TKivRibbonButtonWidthMode::bwmAuto;
    FLargeWidth = 0;
  }
  Changed(true);
}

// --- relations ---------------------------------------------------------------------------------

bool TKivRibbonButton::InCompactGroup() const
{
  const TKivRibbonGroup *group = GroupParent(this);
  return group && group->Compact();
}

bool TKivRibbonButton::InQuickAccessBar() const { return BarParent(this) != nullptr; }

// Climbs all ancestors, so a button nested in another widget inside a menu still finds that menu.
TKivRibbonPopupMenu *TKivRibbonButton::ParentPopupMenu() const
{
  for (QWidget *p = parentWidget(); p; p = p->parentWidget())
    if (auto *menu = dynamic_cast<TKivRibbonPopupMenu *>(p))
      return menu;
  return nullptr;
}

// Tries three routes in turn: the button's own place in the widget tree, the control that opened
// the surrounding menu, and the chain of component owners. The later ones matter because a menu
// gets re-parented to the form when it opens and may then lie outside the ribbon. Null is a normal
// result, so callers need fallback colours.
TKivRibbon *TKivRibbonButton::Ribbon() const
{
  if (TKivRibbon *r = FindRibbon(this))
    return r;
  if (TKivRibbonPopupMenu *menu = ParentPopupMenu())
    if (QWidget *opener = menu->OpenerControl()) {
      // The opener may itself be an item of another menu, so the question is passed on to it; this
      // walks back through nested menus to the first opener.
      if (auto *button = dynamic_cast<TKivRibbonButton *>(opener)) {
        if (TKivRibbon *r = button->Ribbon())
          return r;
      } else if (auto *r = dynamic_cast<TKivRibbon *>(opener))
        return r;
      else if (TKivRibbon *r = FindRibbon(opener))
        return r;
    }
  for (QObject *owner = Owner(); owner; owner = ComponentOwner(owner))
    if (TKivRibbon *r = FindRibbonAmongComponents(owner))
      return r;
  return nullptr;
}

// Hands the layout to the container in charge. A group on a page lets the page do it, since a
// changed button width can affect the whole page; a group elsewhere lays itself out. Any other
// parent is just repainted.
void TKivRibbonButton::RelayoutButtonParent()
{
  QWidget *parent = parentWidget();
  if (!parent)
    return;
  if (auto *group = dynamic_cast<TKivRibbonGroup *>(parent)) {
    if (auto *page = dynamic_cast<TKivRibbonPage *>(group->parentWidget()))
      page->RequestLayout();
    else
      group->UpdateLayout();
  } else if (auto *bar = BarParent(this))
    bar->UpdateLayout();
  else if (auto *menu = dynamic_cast<TKivRibbonPopupMenu *>(parent))
    menu->UpdateLayout();
  else
    parent->update();
}

// --- metric hooks ------------------------------------------------------------------------------

float TKivRibbonButton::CaptionGlyphGap() const { return InCompactGroup() ? 9 : 10; }
float TKivRibbonButton::ContentInsetLeft() const { return InCompactGroup() ? 3 : 4; }
float TKivRibbonButton::ContentInsetRight() const { return InCompactGroup() ? 3 : 4; }
float TKivRibbonButton::CaptionLineSpacing() const { return 0.8f; }
TKivTextAlign TKivRibbonButton::LargeCaptionVertAlign() const { return TKivTextAlign::Center; }
float TKivRibbonButton::LargeGlyphOffset() const { return 2; }
float TKivRibbonButton::CaptionBottomMargin() const { return InCompactGroup() ? 2 : 3; }
// A button with a drop-down of its own must not close the menu it stands in.
bool TKivRibbonButton::ClosesMenuOnClick() const { return FDropDownControl.isNull(); }
float TKivRibbonButton::SmallRightInset() const { return InCompactGroup() ? 2 : 3; }

// Edge of the glyph square in logical units. The quick access bar takes precedence over the
// layout; a small button without a caption gets a larger glyph than one with text beside it.
float TKivRibbonButton::GlyphEdge() const
{
  if (InQuickAccessBar())
    return 20;
  const bool compact = InCompactGroup();
  if (FLayout == TKivRibbonButtonLayout::blLarge)
    return compact ? 34 : 36;
  if (!FShowCaption || FCaption.isEmpty())
    return 18;
  return compact ? 14 : 16;
}

float TKivRibbonButton::RenderScale() const { return float(std::max<qreal>(1, ControlPixelScale(this))); }

// Must agree with SplitZoneRect, which paints the zone tested here. A large button 84 high splits
// at 52.08, so y = 52 is still the command part and 53 the arrow; a small one reserves its last 18
// units.
bool TKivRibbonButton::IsArrowZone(qreal X, qreal Y) const
{
  if (FLayout == TKivRibbonButtonLayout::blLarge)
    return Y >= 0.62 * height();
  return X >= width() - 18;
}

float TKivRibbonButton::BaseFontSize() const
{
  const TKivRibbonTextMeasurer *m = RibbonTextMeasurer();
  const QFont f = m ? m->Font() : DefaultRibbonFont();
  // Qt reports -1 as the pixel size of a font that was set in points; 12 is used then.
  return f.pixelSize() > 0 ? float(f.pixelSize()) : 12.0f;
}

float TKivRibbonButton::LargeCaptionFontSize() const { return std::max(9.0f, BaseFontSize() - 1); }

QFont TKivRibbonButton::CaptionFont(float ASize) const
{
  const TKivRibbonTextMeasurer *m = RibbonTextMeasurer();
  QFont f = m ? m->Font() : DefaultRibbonFont();
  // Qt takes whole pixel sizes above zero, hence the rounding and the lower bound.
  f.setPixelSize(std::max(1, int(std::lround(ASize))));
  return f;
}

// --- colours and glyphs ------------------------------------------------------------------------

QRgb TKivRibbonButton::EffectiveGlyphColor() const
{
  // Zero means "not set"; an explicit colour wins over the ribbon's theme and mode.
  if (FGlyphColor != 0)
    return FGlyphColor;
  const TKivRibbon *ribbon = Ribbon();
  if (!ribbon)
    return cFallbackGlyphBase;
  if (ribbon->EffectivePresentationMode() == TKivRibbonPresentationMode::rpmMacToolbar)
    return MacPalette(ribbon->MacTheme()).Text;
  return ribbon->GlyphBaseColor();
}

// Zero as the result says that there is no accent: without a ribbon, or when its style does not
// colour the glyphs.
QRgb TKivRibbonButton::EffectiveAccentColor() const
{
  if (FGlyphAccentColor != 0)
    return FGlyphAccentColor;
  const TKivRibbon *ribbon = Ribbon();
  if (!ribbon)
    return 0;
  if (ribbon->EffectivePresentationMode() == TKivRibbonPresentationMode::rpmMacToolbar)
    return MacPalette(ribbon->MacTheme()).Accent;
  if (ribbon->UseStyleGlyphColors())
    return InQuickAccessBar() ? ribbon->QATButtonAccentColor() : ribbon->ButtonAccentColor();
  return 0;
}

// Lists the glyph collections in order of preference, the colour or white variant first and the
// other as fallback. Large buttons also end with the small collections, so a glyph that exists
// only there is still found.
QStringList TKivRibbonButton::GlyphCollections() const
{
  const TKivRibbon *ribbon = Ribbon();
  const bool black = ribbon && ribbon->Style() == TKivRibbonStyle::krsStyle2026Black;
  if (InQuickAccessBar()) {
    // In the bar, white comes first just when a ribbon exists and either its style is black or its
    // accent for the bar is opaque white.
    if (!ribbon || (!black && ribbon->QATButtonAccentColor() != 0xFFFFFFFF))
      return {QStringLiteral("QuickAccessColor"), QStringLiteral("QuickAccessWhite"),
              QStringLiteral("RibbonIconsColor"), QStringLiteral("RibbonIconsWhite")};
    return {QStringLiteral("QuickAccessWhite"), QStringLiteral("QuickAccessColor"),
            QStringLiteral("RibbonIconsWhite"), QStringLiteral("RibbonIconsColor")};
  }
  if (FLayout == TKivRibbonButtonLayout::blLarge) {
    if (black)
      return {QStringLiteral("RibbonLargeIconsWhite"), QStringLiteral("RibbonLargeIconsColor"),
              QStringLiteral("RibbonIconsWhite"), QStringLiteral("RibbonIconsColor")};
    return {QStringLiteral("RibbonLargeIconsColor"), QStringLiteral("RibbonLargeIconsWhite"),
            QStringLiteral("RibbonIconsColor"), QStringLiteral("RibbonIconsWhite")};
  }
  if (black)
    return {QStringLiteral("RibbonIconsWhite"), QStringLiteral("RibbonIconsColor")};
  return {QStringLiteral("RibbonIconsColor"), QStringLiteral("RibbonIconsWhite")};
}

QImage TKivRibbonButton::RenderGlyphBitmap(qreal AWidth, qreal AHeight) const
{
  if (FGlyph.isEmpty())
    return {};
  const qreal scale = RenderScale();
  // Rounded up to whole device pixels, so the bitmap is not smaller than the place it fills: an
  // edge of 18 at scale 1.25 is 22.5 and gives 23.
  const int w = std::max(1, int(std::ceil(scale * std::max<qreal>(1, AWidth))));
  const int h = std::max(1, int(std::ceil(scale * std::max<qreal>(1, AHeight))));
  const QImage *bitmap =
      GlyphBitmapSized(FGlyph, GlyphCollections(), w, h, EffectiveAccentColor(), EffectiveGlyphColor());
  return bitmap ? *bitmap : QImage();
}

// Searches the button's own lists, then those of the group, then those of the quick access bar.
// The outputs are written on success alone, so callers may preset them.
bool TKivRibbonButton::FindImage(TKivRibbonImageList *&AList, int &AIndex) const
{
  const bool large = FLayout == TKivRibbonButtonLayout::blLarge;
  auto resolve = [](TKivRibbonImageList *AL, int APreferred, int AOther, TKivRibbonImageList *&AOutList,
                    int &AOutIndex) {
    if (!AL)
      return false;
    // The other index steps in when the preferred one is negative, not when it lies past the end
    // of the list. With preferred 7, other 2 and a list of 5 this list fails and the next one is
    // tried.
    const int index = APreferred >= 0 ? APreferred : AOther;
    if (index < 0 || index >= AL->Count())
      return false;
    AOutList = AL;
    AOutIndex = index;
    return true;
  };
  auto pairOf = [&](TKivRibbonImageList *AImages, TKivRibbonImageList *ALarge) {
    // The layout decides both the list tried first and the preferred index; the second list is
    // then tried with the same index order.
    if (large)
      return resolve(ALarge, FLargeImageIndex, FImageIndex, AList, AIndex) ||
             resolve(AImages, FLargeImageIndex, FImageIndex, AList, AIndex);
    return resolve(AImages, FImageIndex, FLargeImageIndex, AList, AIndex) ||
           resolve(ALarge, FImageIndex, FLargeImageIndex, AList, AIndex);
  };
  if (pairOf(FImages, FLargeImages))
    return true;
  if (const TKivRibbonGroup *group = GroupParent(this))
    if (pairOf(group->Images(), group->LargeImages()))
      return true;
  // The bar prefers the small images and the small index whatever the button's layout is.
  if (const TKivRibbonQuickAccessBar *bar = BarParent(this))
    return resolve(bar->Images(), FImageIndex, FLargeImageIndex, AList, AIndex) ||
           resolve(bar->LargeImages(), FImageIndex, FLargeImageIndex, AList, AIndex);
  return false;
}

// An index counts even if no list holds it: the flag depends on the button's own fields and needs
// no lookup.
bool TKivRibbonButton::HasImage() const { return FImageIndex >= 0 || FLargeImageIndex >= 0 || !FGlyph.isEmpty(); }

// An image from a list wins over the glyph and ignores both colours. For a glyph, zero for either
// colour means the button's own effective one.
QImage TKivRibbonButton::CommandBitmap(float ASize, QRgb ABaseColor, QRgb ACurrentColor) const
{
  const float size = std::max(1.0f, ASize);
  TKivRibbonImageList *list = nullptr;
  int index = -1;
  if (FindImage(list, index)) {
    // The list is asked in logical units, while the glyph below is rendered in device pixels.
    const int edge = std::max(1, int(std::ceil(size)));
    return list->Bitmap(QSize(edge, edge), index);
  }
  if (FGlyph.isEmpty())
    return {};
  const int px = std::max(1, int(std::ceil(RenderScale() * size)));
  const QImage *bitmap = GlyphBitmapSized(FGlyph, GlyphCollections(), px, px,
                                          ACurrentColor != 0 ? ACurrentColor : EffectiveAccentColor(),
                                          ABaseColor != 0 ? ABaseColor : EffectiveGlyphColor());
  return bitmap ? *bitmap : QImage();
}

// --- widths ------------------------------------------------------------------------------------

float TKivRibbonButton::SmallCaptionWidth() const { return RibbonCaptionTextWidth(FCaption, 0, 0, 0); }

// One below the base size but not under 9, matching LargeCaptionFontSize, which the painting uses.
float TKivRibbonButton::LargeCaptionWidth() const { return RibbonCaptionTextWidth(FCaption, 0, -1, 9); }

// Text at size 8, as PaintButton draws it, plus 4 units on either side.
float TKivRibbonButton::BadgeWidth() const
{
  return std::ceil(MeasureRibbonTextWidth(FBadge, {}, 8, 0, 0)) + 8;
}

// Snapshot of what ComputePreferredWidth depends on. Anything that method newly reads has to be
// added here and to the comparison, or PreferredWidth keeps returning an outdated value. The
// measurer's generation is included because the same caption can have another width with another
// measurer.
TKivRibbonButton::TWidthInputs TKivRibbonButton::WidthInputs() const
{
  TWidthInputs in;
  in.MeasurerGeneration = RibbonTextMeasurerGeneration();
  in.Layout = FLayout;
  in.WidthMode = FLargeWidthMode;
  in.ShowCaption = FShowCaption;
  in.HasImage = HasImage();
  in.Compact = InCompactGroup();
  in.LargeWidth = FLargeWidth;
  // The hooks may be overridden, so their values are inputs as well.
  if (FLayout == TKivRibbonButtonLayout::blSmall)
    in.SmallRightInset = SmallRightInset();
  else {
    in.InsetLeft = ContentInsetLeft();
    in.InsetRight = ContentInsetRight();
  }
  in.Caption = FCaption;
  in.Badge = FBadge;
  return in;
}

// Measuring text is the costly part, so the last result is reused while the snapshot is equal. No
// setter needs to reset the cache.
float TKivRibbonButton::PreferredWidth() const
{
  TWidthInputs in = WidthInputs();
  if (FWidthKnown && in == FWidthInputs)
    return FWidthValue;
  FWidthValue = ComputePreferredWidth();
  FWidthInputs = std::move(in);
  FWidthKnown = true;
  return FWidthValue;
}

// The width the button asks for; the container decides what it gets. The small layout adds up its
// parts, the large one looks for a width that wraps the caption onto two lines.
float TKivRibbonButton::ComputePreferredWidth() const
{
  const bool compact = InCompactGroup();
  const bool withCaption = FShowCaption && !FCaption.isEmpty();
  if (FLayout == TKivRibbonButtonLayout::blSmall) {
    if (!withCaption)
      return 24;
    // Example outside a compact group with the default inset: 3 + 6, 13 for the image and 40 + 4
    // for the caption make 66. Painting then has 22 to 63 for the text.
    float w = SmallRightInset() + 6;
    if (HasImage())
      w += 13;
    w += SmallCaptionWidth() + 4;
    if (!FBadge.isEmpty())
      w += BadgeWidth() + 3;
    return std::max(std::ceil(w), compact ? 26.0f : 34.0f);
  }
  // Usual lower and upper bounds of a large button; p is the padding at the sides. The upper bound
  // is a first target and may be exceeded for long words or captions.
  const float m = compact ? 44 : 52;
  const float mx = compact ? 52 : 64;
  const float p = std::max(compact ? 6.0f : 8.0f, ContentInsetLeft() + ContentInsetRight());
  const QString &caption = FCaption;
  float n = LargeCaptionWidth() + p;
  if (HasImage())
    n = std::max(n, 28.0f);
  float widestWord = 0;
  for (const QString &word : RibbonCaptionWords(caption))
    widestWord = std::max(widestWord, MeasureCaption(word, -1, 9));
  // Space for the longest single word; wrapping does not split words, so an automatic width must
  // not fall below it.
  const float w = widestWord + 4 + p;
  // A manual mode whose width is still 0 falls through to the automatic calculation.
  if (FLargeWidthMode == TKivRibbonButtonWidthMode::bwmManual && FLargeWidth > 0)
    return std::max(28.0f, std::ceil(FLargeWidth));
  const bool explicitBreak = caption.contains(QLatin1Char('|')) || caption.contains(QLatin1Char('\n')) ||
                             caption.contains(QLatin1Char('\r'));
  // Explicit breaks fix the lines already and a caption without spaces cannot wrap, so the widest
  // line alone decides.
  if (explicitBreak || !caption.contains(QLatin1Char(' ')))
    return std::max(std::ceil(n), m);
  // With a one-line width n of 128, padding 8 and a widest word of 50, this clamps to 64, above
  // the 62 that the word needs. The caption is then wrapped at 56.
  float t = std::max(ClampRibbonValue(std::ceil(n), m, mx), w);
  const auto measure = [](const QString &AText) { return MeasureCaption(AText, -1, 9); };
  if (WrapRibbonCaption(caption, std::max(1.0f, t - p), measure).size() >= 3) {
    // Three lines or more would not do, so the width grows to the smallest one that gives two. In
    // the example the search runs from 56 to 120, both without the padding that is added back
    // afterwards.
    const int from = std::max(1, int(std::ceil(t - p)));
    const int to = int(std::ceil(std::max(1.0f, n - p)));
    t = p + float(SmallestTwoLineWidth(caption, from, to, measure));
  }
  return std::max(std::ceil(t), m);
}

// --- geometry ----------------------------------------------------------------------------------

QRectF TKivRibbonButton::GlyphArea() const
{
  // With a caption, the large layout keeps a band at the top for the glyph and the small one a
  // column up to 21, next to the text that starts at 22. Without a caption the glyph gets the
  // whole button less a margin.
  const qreal w = width(), h = height();
  const bool withCaption = FShowCaption && !FCaption.isEmpty();
  if (FLayout == TKivRibbonButtonLayout::blLarge)
    return withCaption ? LTRB(1, 0, w - 1, InCompactGroup() ? 41 : 44) : LTRB(2, 2, w - 2, h - 2);
  return withCaption ? LTRB(1, 0, 21, h) : LTRB(1, 1, w - 1, h - 1);
}

// Finds the rectangle for the large caption. The canvas must already carry the caption font,
// because lines and heights are measured with it. Without a canvas, or when the insets use up the
// width, a plain rectangle starting at 5 is returned.
void TKivRibbonButton::LargeCaptionBounds(QPainter *ACanvas, bool AHasGlyph, QRectF &ARect,
                                          const QRectF &AGlyphArea) const
{
  const qreal w = width(), h = height();
  const qreal bottom = h - CaptionBottomMargin();
  const qreal available = w - ContentInsetLeft() - ContentInsetRight();
  if (!ACanvas || available <= 0) {
    ARect = LTRB(ContentInsetLeft(), 5, w - ContentInsetRight(), bottom);
    return;
  }
  const auto measure = [ACanvas](const QString &AText) { return RibbonTextWidth(ACanvas, AText); };
  const int lines = std::max<int>(1, int(WrapRibbonCaption(FCaption, float(available), measure).size()));
  const qreal lineHeight = std::max<qreal>(1, RibbonTextHeight(ACanvas, QStringLiteral("Ag")));
  // Lines are set closer than their height: at 0.8 and a line height of 14 the pitch is 11.2, so
  // three lines take 36.4 and not 42.
  const qreal pitch = std::max<qreal>(1, CaptionLineSpacing() * lineHeight);
  const qreal block = lines == 1 ? lineHeight : (lines - 1) * pitch + lineHeight;
  qreal top = 5;
  if (AHasGlyph) {
    const qreal g = std::max<qreal>(0, std::min<qreal>(GlyphEdge(), AGlyphArea.height()));
    // For a normal button 84 high the glyph of 36 is centred in the band of 44 and ends at 40; the
    // gap of 10 puts the caption at 50.
    top = g == 0 ? AGlyphArea.bottom() + CaptionGlyphGap()
                 : AGlyphArea.top() + (AGlyphArea.height() - g) / 2 + g + CaptionGlyphGap();
    if (lines == 1)
      top = std::max<qreal>(top, 5);
    else
      top = std::max<qreal>(5, std::min(top, bottom - block));
  }
  qreal rectBottom = bottom;
  // When hardly any height is left, part of the bottom margin is given up.
  if (rectBottom - top <= 6)
    rectBottom = h - 2;
  ARect = LTRB(ContentInsetLeft(), top, w - ContentInsetRight(), rectBottom);
}

// The part of a split button to highlight. While the drop-down is open this is the arrow part,
// wherever the pointer is.
QRectF TKivRibbonButton::SplitZoneRect() const
{
  const qreal w = width(), h = height();
  const bool arrow = IsDropDownOpen() || FHotArrowZone;
  if (FLayout == TKivRibbonButtonLayout::blLarge) {
    const qreal split = std::round(0.62 * h);
    return arrow ? LTRB(0, split, w, h) : LTRB(0, 0, w, split);
  }
  return arrow ? LTRB(w - 18, 0, w, h) : LTRB(0, 0, w - 18, h);
}

bool TKivRibbonButton::IsDropDownOpen() const { return FDropDownControl && FDropDownControl->isVisible(); }

// --- painting ----------------------------------------------------------------------------------

TKivRibbonButton::TPaintState TKivRibbonButton::PaintState() const
{
  TPaintState s;
  const TKivRibbon *ribbon = Ribbon();
  const bool inPopup = ParentPopupMenu() != nullptr;
  const bool inBar = InQuickAccessBar();
  const bool open = IsDropDownOpen();
  const bool enabled = isEnabled();
  const bool splitable = FSplitButton && FDropDownControl;
  // Items of an open menu take the Mac palette here; buttons on the ribbon itself go through the
  // branches below even in that mode.
  if (ribbon && inPopup && ribbon->EffectivePresentationMode() == TKivRibbonPresentationMode::rpmMacToolbar) {
    const TKivRibbonMacPalette pal = MacPalette(ribbon->MacTheme());
    if (enabled) {
      s.Text = pal.Text;
      s.Fill = open || FMouseDown ? pal.Pressed : FChecked ? pal.Checked : FHot ? pal.Hot : 0;
    } else
      s.Text = pal.DisabledText;
    s.Border = HasAlpha(s.Fill);
    s.BorderColor = pal.Border;
    return s;
  }
  s.BorderColor = !ribbon ? cFallbackBorder : inBar ? ribbon->QATBorderColor() : ribbon->BorderColor();
  // A disabled button gets a text colour and no fill or border, so a checked state is not
  // highlighted.
  if (!enabled) {
    s.Text = ribbon ? ribbon->MutedTextColor() : cFallbackMuted;
    return s;
  }
  s.Text = ribbon ? ribbon->TextColor() : cFallbackText;
  // The order is the priority: an open drop-down beats checked, checked beats pressed, pressed
  // beats hot. The bar has its own colours, and a border around checked, pressed or hot appears
  // just on menu items.
  if (ribbon && open) {
    s.Fill = inBar ? ribbon->QATButtonPressedColor() : ribbon->ButtonPressedColor();
    s.Border = true;
    // An open drop-down implies that the control exists, so the split flag alone is enough here.
    s.SplitMark = FSplitButton;
  } else if (ribbon && inBar && FChecked)
    s.Fill = ribbon->QATButtonCheckedColor();
  else if (ribbon && inBar && FMouseDown) {
    s.Fill = ribbon->QATButtonPressedColor();
    s.SplitMark = splitable;
  } else if (ribbon && inBar && FHot) {
    s.Fill = ribbon->QATButtonHotColor();
    s.SplitMark = splitable;
  } else if (ribbon && FChecked) {
    s.Fill = ribbon->ButtonCheckedColor();
    s.Border = inPopup;
  } else if (ribbon && FMouseDown) {
    s.Fill = ribbon->ButtonPressedColor();
    s.Border = inPopup;
    s.SplitMark = splitable;
  } else if (ribbon && FHot) {
    s.Fill = ribbon->ButtonHotColor();
    s.Border = inPopup;
    s.SplitMark = splitable;
  } else {
    // Reached by an idle button and by any enabled one without a ribbon; the latter therefore
    // shows no pointer feedback.
    s.Fill = FButtonColor;
    s.Border = HasAlpha(s.Fill);
  }
  return s;
}

// Provides the bitmap, the part of it to use and its place on the button. False means that there
// is nothing to draw and leaves ADest untouched.
bool TKivRibbonButton::PrepareGlyph(QImage &ABitmap, QRectF &ASource, QRectF &ADest, bool &ASmooth) const
{
  const bool large = FLayout == TKivRibbonButtonLayout::blLarge;
  TKivRibbonImageList *list = nullptr;
  int index = -1;
  if (FindImage(list, index)) {
    ABitmap = list->Bitmap(large ? QSize(32, 32) : QSize(16, 16), index);
    // Transparent margins are cut off, so that images with different padding end up with the same
    // visible size.
    ASource = ABitmap.isNull() ? QRectF() : OpaqueBounds(ABitmap);
    ASmooth = true;
  } else {
    ABitmap = RenderGlyphBitmap(GlyphEdge(), GlyphEdge());
    ASource = QRectF(0, 0, ABitmap.width(), ABitmap.height());
    // A glyph is rendered for this edge in device pixels already; unsmoothed drawing on a
    // pixel-aligned rectangle keeps it sharp.
    ASmooth = false;
  }
  if (ABitmap.isNull())
    return false;
  ADest = FitGlyphRect(ASource, GlyphArea(), GlyphEdge());
  // Shifted after the fit, and LargeCaptionBounds does not count this: the glyph from 4 to 40 is
  // drawn at 6 to 42, which leaves 8 of the 10 units of gap.
  if (large)
    ADest.translate(0, LargeGlyphOffset());
  if (!ASmooth)
    ADest = SnapRectToPixels(ADest, RenderScale());
  return true;
}

void TKivRibbonButton::paintEvent(QPaintEvent *)
{
  QPainter canvas(this);
  PaintButton(canvas);
}

void TKivRibbonButton::PaintButton(QPainter &ACanvas)
{
  const TPaintState s = PaintState();
  const qreal w = width(), h = height();
  const QRectF local(0, 0, w, h);
  ACanvas.setRenderHint(QPainter::Antialiasing, true);
  if (HasAlpha(s.Fill)) {
    // A split button fills just the active part, and outlines the whole in the same colour to show
    // that both parts belong together.
    if (s.SplitMark) {
      FillRounded(ACanvas, SplitZoneRect(), 1, s.Fill);
      StrokeRounded(ACanvas, LTRB(0.5, 0.5, w - 0.5, h - 0.5), 1, s.Fill);
    } else
      FillRounded(ACanvas, local, 1, s.Fill);
  }
  if (s.Border)
    StrokeRounded(ACanvas, local, 1, s.BorderColor);
  // Checked menu items carry a bar 3 units wide at the left edge in addition to their fill.
  if (FChecked && isEnabled() && ParentPopupMenu()) {
    const TKivRibbon *ribbon = Ribbon();
    ACanvas.fillRect(LTRB(1, 4, 4, h - 4), ToColor(ribbon ? ribbon->TextColor() : cFallbackText));
  }

  QImage bitmap;
  QRectF source, dest;
  bool smooth = false;
  const bool gotBitmap = PrepareGlyph(bitmap, source, dest, smooth);
  if (gotBitmap) {
    ACanvas.save();
    ACanvas.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
    ACanvas.drawImage(dest, bitmap, source);
    ACanvas.restore();
  }

  const QFont savedFont = ACanvas.font();
  ACanvas.setPen(ToColor(s.Text));
  if (FLayout == TKivRibbonButtonLayout::blLarge) {
    if (FShowCaption && !FCaption.isEmpty()) {
      ACanvas.setFont(CaptionFont(LargeCaptionFontSize()));
      // A glyph name whose bitmap is missing still reserves its place, so the caption does not
      // jump upwards.
      const bool hasGlyph = gotBitmap || !FGlyph.isEmpty();
      QRectF r;
      // The font has been set just above, as the measuring in this call requires.
      LargeCaptionBounds(&ACanvas, hasGlyph, r, GlyphArea());
      const auto measure = [&ACanvas](const QString &AText) { return RibbonTextWidth(&ACanvas, AText); };
      const QStringList lines = WrapRibbonCaption(FCaption, float(r.width()), measure);
      const qreal lineHeight = std::max<qreal>(1, RibbonTextHeight(&ACanvas, QStringLiteral("Ag")));
      const qreal pitch = std::max<qreal>(1, CaptionLineSpacing() * lineHeight);
      const qreal block = lines.size() <= 1 ? lineHeight : (lines.size() - 1) * pitch + lineHeight;
      qreal top = r.top();
      switch (LargeCaptionVertAlign()) {
      case TKivTextAlign::Leading:
        break;
      case TKivTextAlign::Trailing:
        top = r.bottom() - block;
        break;
      case TKivTextAlign::Center:
        // A block taller than the rectangle starts at its top instead of rising into the glyph.
        top = r.top() + std::max<qreal>(0, (r.height() - block) / 2);
        break;
      }
      for (int i = 0; i < lines.size(); ++i)
        DrawRibbonText(&ACanvas, LTRB(r.left(), top + i * pitch, r.right(), top + i * pitch + lineHeight), lines[i],
                       false, 1, {}, TKivTextAlign::Center, TKivTextAlign::Center);
      ACanvas.setFont(savedFont);
    }
  } else if (FShowCaption && !FCaption.isEmpty()) {
    ACanvas.setFont(CaptionFont(BaseFontSize()));
    qreal right = w - SmallRightInset();
    if (!FBadge.isEmpty())
      right -= BadgeWidth() + 3;
    // A small button honours the explicit breaks of the caption but does not wrap at spaces.
    const QString text = QString(FCaption).replace(QLatin1Char('|'), QLatin1Char('\n'));
    DrawRibbonText(&ACanvas, LTRB(gotBitmap ? 22 : 3, 0, right, h), text, false, 1, {}, TKivTextAlign::Leading,
                   TKivTextAlign::Center);
    ACanvas.setFont(savedFont);
  }

  if (!FBadge.isEmpty()) {
    const qreal bw = BadgeWidth();
    QRectF badge;
    // Top right on large buttons and on those without a caption; beside a small caption it is
    // centred vertically, in the room taken from the text above.
    if (FLayout == TKivRibbonButtonLayout::blLarge)
      badge = QRectF(w - 2 - bw, 2, bw, 13);
    else if (FShowCaption && !FCaption.isEmpty())
      badge = QRectF(w - SmallRightInset() - bw, (h - 13) / 2, bw, 13);
    else
      badge = QRectF(w - 1 - bw, 1, bw, 13);
    // The radius is half the height of 13, which gives round ends.
    FillRounded(ACanvas, badge, 6.5, FGlyphAccentColor != 0 ? FGlyphAccentColor : cBadgeFill);
    ACanvas.setFont(CaptionFont(8));
    ACanvas.setPen(QColor(Qt::white));
    DrawRibbonText(&ACanvas, badge, FBadge, false, 1, {}, TKivTextAlign::Center, TKivTextAlign::Center);
    ACanvas.setFont(savedFont);
  }
}

// --- commands and drop-down --------------------------------------------------------------------

void TKivRibbonButton::Click()
{
  // Does not look at the enabled state; callers that run a command from code check it first.
  if (OnClick)
    OnClick(this);
}

void TKivRibbonButton::ExecuteCommand(bool AShowDropDown) { ExecuteCommandFrom(this, AShowDropDown); }

void TKivRibbonButton::ExecuteCommandFrom(QWidget *AOpener, bool AShowDropDown)
{
  QWidget *opener = AOpener ? AOpener : this;
  ExecuteCommandAt(opener, QRectF(0, 0, opener->width(), opener->height()), AShowDropDown);
}

// Entry for commands that do not come from the button's own mouse handling. Without a drop-down it
// clicks; a split button runs its primary command unless AShowDropDown is set; otherwise the
// drop-down opens. OnClick of a button with a drop-down is not run on this path, whereas a mouse
// click does run it.
void TKivRibbonButton::ExecuteCommandAt(QWidget *AOpener, const QRectF &AAnchor, bool AShowDropDown)
{
  if (!isEnabled())
    return;
  if (!FDropDownControl) {
    Click();
    return;
  }
  QWidget *opener = AOpener ? AOpener : this;
  if (!FSplitButton || AShowDropDown)
    OpenDropDownAt(opener, AAnchor);
  else
    SplitPrimaryAt(opener, AAnchor);
}

void TKivRibbonButton::ExecuteSplitPrimary() { SplitPrimaryAt(this, QRectF(0, 0, width(), height())); }

// The command part of a split button stands for the first visible and enabled item of its menu. If
// that item has no handler, later ones are not tried and the drop-down opens instead, as it does
// for a drop-down that is no menu.
void TKivRibbonButton::SplitPrimaryAt(QWidget *AOpener, const QRectF &AAnchor)
{
  if (auto *menu = dynamic_cast<TKivRibbonPopupMenu *>(FDropDownControl.data())) {
    TKivRibbonButton *first = nullptr;
    for (QObject *child : menu->children()) {
      auto *item = dynamic_cast<TKivRibbonButton *>(child);
      // Enabled up to the menu: a disabled menu or ancestor of it does not rule its items out.
      if (item && RibbonControlVisible(item) && item->isEnabledTo(menu)) {
        first = item;
        break;
      }
    }
    if (first && first->OnClick) {
      // The menu closes before the command runs, so that a handler opening a window is not left
      // with it on screen.
      if (menu->isVisible())
        menu->CloseMenu(true);
      first->Click();
      return;
    }
  }
  OpenDropDownAt(AOpener, AAnchor);
}

void TKivRibbonButton::OpenDropDown() { OpenDropDownFrom(this); }

void TKivRibbonButton::OpenDropDownFrom(QWidget *AOpener)
{
  if (!AOpener)
    return;
  OpenDropDownAt(AOpener, QRectF(0, 0, AOpener->width(), AOpener->height()));
}

void TKivRibbonButton::OpenDropDownAt(QWidget *AOpener, const QRectF &AAnchor)
{
  // Watched, together with the opener and the button, because the opening handler below runs
  // application code that may delete any of them.
  QPointer<QWidget> control = FDropDownControl;
  if (!control || !AOpener)
    return;
  auto *menu = dynamic_cast<TKivRibbonPopupMenu *>(control.data());
  // A second request while the menu is open closes it, so the button works as a toggle.
  if (menu && menu->isVisible()) {
    menu->CloseMenu(false);
    return;
  }
  if (!AOpener->parentWidget())
    return;
  QPointer<QWidget> opener = AOpener;
  QPointer<TKivRibbonButton> self = this;
  // Runs before any size is read: the handler may fill or resize the drop-down, and the placement
  // below then uses the new size.
  if (OnDropDownOpening)
    OnDropDownOpening(this);
  if (!self || !control || !opener)
    return;

  // Every widget with a parent shows in a top-level window, which is the form here; the host
  // search below serves openers whose chain ends in a widget that is not a window.
  QWidget *form = opener->window();
  const bool onForm = form && form != opener && form->isWindow();
  QWidget *host = nullptr;
  if (onForm) {
    host = form;
  } else {
    host = control->parentWidget();
    // Qt clips every widget to its parent, so the outermost ancestor is the clipping host.
    for (QWidget *p = opener->parentWidget(); !host && p; p = p->parentWidget())
      if (!p->parentWidget())
        host = p;
  }
  if (!host)
    return;
  // The drop-down must be a child of the host, as its position is given in the host's coordinates
  // and it has to lie above the other widgets there.
  if (control->parentWidget() != host) {
    const bool wasVisible = RibbonControlVisible(control);
    control->setParent(host);
    // Re-parenting hides a widget in Qt; the drop-down keeps the visibility it had.
    control->setVisible(wasVisible);
  }

  // A popup menu is positioned with its own width, so that it stays inside the form.
  const qreal dw = menu ? qreal(control->width()) : std::max<qreal>(FDropDownWidth, 80);
  const qreal dh = std::max<qreal>(control->height(), 24);
  // mapTo requires the host to be an ancestor of the opener, which both ways of finding it through
  // the opener ensure.
  const QPointF corner = opener->mapTo(host, AAnchor.bottomLeft());
  qreal x = corner.x(), y = corner.y() + 2;
  if (onForm) {
    const qreal fw = host->width(), fh = host->height();
    // Keeps 4 units to the edges: on a form 800 wide a drop-down of 200 wanted at 700 moves to
    // 596. If it is wider than the form, the left edge wins.
    x = std::max<qreal>(4, std::min<qreal>(x, fw - dw - 4));
    // Without room below it goes above the anchor. On a form 600 high with the anchor from 400 to
    // 424, a height of 300 gives 98; a height of 450 fits neither way and is pinned to 146, over
    // the opener.
    if (y + dh > fh - 4) {
      const qreal above = opener->mapTo(host, AAnchor.topLeft()).y() - dh - 2;
      y = above >= 4 ? above : std::max<qreal>(4, fh - dh - 4);
    }
  }
  if (menu) {
    menu->OpenFromControl(opener, x, y);
    return;
  }
  // A plain control has no opening logic of its own, so its place is set and its visibility
  // flipped here.
  control->setGeometry(QRectF(x, y, dw, dh).toRect());
  const bool show = !RibbonControlVisible(control);
  control->setVisible(show);
  if (show)
    control->raise();
}

// --- mouse -------------------------------------------------------------------------------------

bool TKivRibbonButton::event(QEvent *AEvent)
{
  // Returning true consumes the event, so Qt shows no tooltip.
  if (AEvent->type() == QEvent::ToolTip && !FShowHint)
    return true;
  return QWidget::event(AEvent);
}

void TKivRibbonButton::mousePressEvent(QMouseEvent *AEvent)
{
  if (AEvent->button() != Qt::LeftButton) {
    QWidget::mousePressEvent(AEvent);
    return;
  }
  FMouseDown = true;
  update();
}

void TKivRibbonButton::mouseMoveEvent(QMouseEvent *AEvent)
{
  const QPointF pos = AEvent->position();
  const bool inside = rect().contains(pos.toPoint());
  bool changed = inside != FHot;
  // Computed from the position, because during a press Qt keeps sending moves to this widget even
  // when the pointer is outside it.
  FHot = inside;
  if (FSplitButton && FDropDownControl) {
    const bool arrow = inside && IsArrowZone(pos.x(), pos.y());
    changed = changed || arrow != FHotArrowZone;
    FHotArrowZone = arrow;
  }
  // Repaints on a change of state alone, as moves arrive at a high rate.
  if (changed)
    update();
}

void TKivRibbonButton::mouseReleaseEvent(QMouseEvent *AEvent)
{
  if (AEvent->button() != Qt::LeftButton) {
    QWidget::mouseReleaseEvent(AEvent);
    return;
  }
  const QPointF pos = AEvent->position();
  const bool wasDown = FMouseDown;
  const bool inside = rect().contains(pos.toPoint());
  QPointer<TKivRibbonButton> self = this;
  // OnClick runs first, also for a button with a drop-down, and while the button is still marked
  // as pressed. Its handler may delete the button, hence the check that follows.
  if (wasDown && inside)
    Click();
  if (!self)
    return;
  FMouseDown = false;
  update();
  // A release away from the button cancels the press: no command, no drop-down.
  if (!wasDown || !inside)
    return;
  if (FDropDownControl) {
    // The position decides for a split button: the arrow zone opens the drop-down, the rest runs
    // the primary command. Other buttons with a drop-down open it from anywhere.
    if (FSplitButton && !IsArrowZone(pos.x(), pos.y()))
      ExecuteSplitPrimary();
    else
      OpenDropDown();
    return;
  }
  TKivRibbonPopupMenu *menu = ParentPopupMenu();
  // Reached by buttons without a drop-down; the menu closes after the command has run, if both the
  // menu and the button agree.
  if (menu && menu->CloseOnExecute() && ClosesMenuOnClick())
    menu->CloseMenu(true);
}

void TKivRibbonButton::enterEvent(QEnterEvent *AEvent)
{
  FHot = true;
  update();
  QWidget::enterEvent(AEvent);
}

void TKivRibbonButton::leaveEvent(QEvent *AEvent)
{
  FHot = false;
  // Clearing the press as well means that a release arriving later triggers nothing.
  FMouseDown = false;
  FHotArrowZone = false;
  update();
  QWidget::leaveEvent(AEvent);
}

} // namespace kivRibbon
