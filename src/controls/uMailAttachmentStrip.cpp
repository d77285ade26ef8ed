/*
 * Shows a mail's attachments, except inline ones, as a wrapping grid of chips with a coloured
 * extension badge, name and size. SetAttachments replaces the list; the widget's width decides the
 * number of columns, and ChipRect and ChipIndexAt convert between an index and its place in the
 * grid. paintEvent first prepares the texts, then normally keeps a complete picture of the strip
 * and redraws only chips whose fill changed. Mouse, keyboard and drops leave the list alone: they
 * move selection or hover and raise events, whose handlers can read the chosen item through
 * TryGetSelectedAttachment.
 */
#include "controls/uMailAttachmentStrip.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QUrl>

#include <algorithm>
#include <cmath>

#include "html/dom/kivHtml.TextUtils.h"
#include "platform/gui/ClassRegistry.h"
#include "platform/rtl/SysUtils.h"

namespace {

constexpr qreal kStripColumnStep = TMailAttachmentStrip::kChipWidth + TMailAttachmentStrip::kGap;  // 196
constexpr qreal kStripRowStep = TMailAttachmentStrip::kChipHeight + TMailAttachmentStrip::kGap;    // 56

// A name the extension cannot be taken from safely: control characters (a CR/LF or an escape in a
// header-supplied name) or characters no file name may hold.
bool StripIsUnsafeFileName(const QString &AName)
{
  for (const QChar c : AName) {
    const char16_t u = c.unicode();
    // Slash and backslash pass this test; StripExtensionOf cuts off the path in front of the last
    // one.
    if (u < 0x20 || u == 0x7F || (u >= 0x80 && u < 0xA0) || u == u'<' || u == u'>' || u == u'"' || u == u'|')
      return true;
  }
  return false;
}

// The extension of the base name including its dot, or empty.
QString StripExtensionOf(const QString &AFileName)
{
  // Only dots after the last separator count, so "a.b/readme" has no extension. Without a
  // separator both searches give -1 and mid(0) keeps the whole name.
  const qsizetype sep = std::max(AFileName.lastIndexOf(u'/'), AFileName.lastIndexOf(u'\\'));
  const QString base = AFileName.mid(sep + 1);
  const qsizetype dot = base.lastIndexOf(u'.');
  return dot < 0 ? QString() : base.mid(dot);
}

QFont StripFont(qreal APixelSize, bool ABold)
{
  QFont f(QStringLiteral("Segoe UI"));
  // QFont refuses pixel sizes of 0 or less, hence the lower bound of 1.
  f.setPixelSize(std::max(1, int(std::lround(APixelSize))));
  f.setBold(ABold);
  return f;
}

} // namespace

TMailAttachmentStrip::TMailAttachmentStrip(QWidget *AOwner) : QWidget(AOwner)
{
  setFocusPolicy(Qt::StrongFocus);
  // Without tracking, Qt sends move events only while a button is held, and hovering would not
  // work.
  setMouseTracking(true);
  setAcceptDrops(true);
  // Qt no longer erases the background before a paint, so paintEvent has to cover the exposed area
  // itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void TMailAttachmentStrip::Raise(const TMailAttachmentNotifyEvent &AEvent, QObject *ASender)
{
  // A handler that was not set is skipped; calling an empty function object would throw.
  if (AEvent)
    AEvent(ASender);
}

void TMailAttachmentStrip::Clear()
{
  FItems.clear();
  FChipTexts.clear();
  FSelectedIndex = -1;
  FHoveredIndex = -1;
  update();
  Raise(OnLayoutChanged, this);
}

void TMailAttachmentStrip::SetAttachments(const TMailAttachmentStripItems &AItems)
{
  FItems.clear();
  // The prepared texts must go together with the items, because EnsureChipTexts notices a new list
  // only by a different count.
  FChipTexts.clear();
  // Indexes count the kept items only, so they can differ from positions in AItems once an inline
  // item was left out.
  for (const auto &item : AItems)
    if (!item.IsInline)
      FItems.push_back(item);
  FHoveredIndex = -1;
  // The first chip is preselected without OnSelectionChanged; a listener learns of the new list
  // through OnLayoutChanged alone.
  FSelectedIndex = FItems.empty() ? -1 : 0;
  update();
  Raise(OnLayoutChanged, this);
}

bool TMailAttachmentStrip::TryGetSelectedAttachment(TMailAttachmentStripItem &AItem) const
{
  if (FSelectedIndex >= 0 && FSelectedIndex < Count()) {
    AItem = FItems[size_t(FSelectedIndex)];
    return true;
  }
  // Reset on failure, so a caller that reuses its variable does not keep the previous attachment.
  AItem = TMailAttachmentStripItem();
  return false;
}

qreal TMailAttachmentStrip::RequiredHeightForWidth(qreal AWidth) const
{
  if (FItems.empty())
    return 0;
  const int rows = RowsForWidth(AWidth);
  // Padding above and below, and gaps only between rows: three rows take three chip heights and
  // two gaps. The empty list was handled above, so rows is at least 1.
  return 2 * kPadding + rows * kChipHeight + (rows - 1) * kGap;
}

void TMailAttachmentStrip::ApplyPalette(QRgb ASurfaceColor, QRgb ATextColor, QRgb AMutedTextColor, QRgb ALineColor,
                                        QRgb ASelectedColor, QRgb AHoverColor)
{
  FSurfaceColor = ASurfaceColor;
  FTextColor = ATextColor;
  FMutedTextColor = AMutedTextColor;
  FLineColor = ALineColor;
  FSelectedColor = ASelectedColor;
  FHoverColor = AHoverColor;
  // The cached chip images contain the border in the line colour, but their key is the fill alone,
  // so a new palette would otherwise keep old borders. Badge images use no palette colour and
  // stay.
  FChipImages.clear();
  update();
}

void TMailAttachmentStrip::SetSelectedIndex(int AValue)
{
  // Clamping lets the arrow keys pass any sum: with 5 items, 7 becomes 4 and -2 becomes -1, which
  // means no selection. If the clamped value is the current one, no event is raised.
  const int neu = FItems.empty() ? -1 : std::clamp(AValue, -1, Count() - 1);
  if (neu == FSelectedIndex)
    return;
  FSelectedIndex = neu;
  update();
  Raise(OnSelectionChanged, this);
}

int TMailAttachmentStrip::ColumnsForWidth(qreal AWidth)
{
  // NaN or infinity would make the conversion to int undefined; such a width counts as 0 and gives
  // one column.
  if (!std::isfinite(AWidth))
    AWidth = 0;
  // The last column needs no gap behind it, so one gap is added before dividing by the step. If
  // inner plus gap is 400, 400 / 196 gives 2 columns. The result is at least 1, so callers can
  // divide by it.
  const qreal inner = std::max<qreal>(AWidth - 2 * kPadding, 0);
  // Widths beyond any screen would overflow the int; no grid has that many columns anyway.
  const qreal cols = std::floor(std::min<qreal>(inner + kGap, 1e7) / kStripColumnStep);
  return std::max(1, int(cols));
}

int TMailAttachmentStrip::RowsForWidth(qreal AWidth) const
{
  if (FItems.empty())
    return 0;
  const int c = ColumnsForWidth(AWidth);
  // Division rounded up: 7 items in 3 columns give (7 + 2) / 3 = 3 rows.
  return (Count() + c - 1) / c;
}

QRectF TMailAttachmentStrip::ChipRect(int AIndex) const
{
  const int c = ColumnsForWidth(width());
  // Row by row from the left: in 3 columns, index 4 lies in column 1 of row 1, so 196 right of and
  // 56 below the first chip.
  return QRectF(kPadding + (AIndex % c) * kStripColumnStep, kPadding + (AIndex / c) * kStripRowStep, kChipWidth, kChipHeight);
}

int TMailAttachmentStrip::ChipIndexAt(qreal AX, qreal AY) const
{
  // Chips do not overlap, so the chip under the point is found from its grid cell.
  if (FItems.empty() || !std::isfinite(AX) || !std::isfinite(AY))
    return -1;
  const int c = ColumnsForWidth(width());
  const qreal gx = std::floor((AX - kPadding) / kStripColumnStep);
  const qreal gy = std::floor((AY - kPadding) / kStripRowStep);
  // The column test keeps a point right of the last column from being counted as the first chip of
  // the next row. There are never more rows than items, so the row test also bounds gy before it
  // becomes an integer.
  if (gx < 0 || gy < 0 || gx >= c || gy > qreal(Count()))
    return -1;
  const qint64 i = qint64(gy) * c + qint64(gx);
  if (i >= Count())
    return -1;
  // The cell includes the gap to the right and below, so the chip's own rectangle still has to be
  // tested.
  const QRectF r = ChipRect(int(i));
  // Edges belong to the chip, as the rectangle test of the layout counts them.
  return AX >= r.left() && AX <= r.right() && AY >= r.top() && AY <= r.bottom() ? int(i) : -1;
}

QRectF TMailAttachmentStrip::BadgeRect(const QRectF &AChip)
{
  return QRectF(QPointF(AChip.left() + 6, AChip.top() + 6), QPointF(AChip.left() + 40, AChip.bottom() - 6));
}

QRgb TMailAttachmentStrip::BadgeColorFor(const QString &AFileName)
{
  if (StripIsUnsafeFileName(AFileName))
    return kDefaultBadgeColor;
  // The table is in lower case, so "Scan.PDF" is looked up as ".pdf". An empty or unlisted
  // extension falls through to the default colour.
  const QString ext = StripExtensionOf(AFileName).toLower();
  static const struct {
    QRgb Farbe;
    std::initializer_list<const char16_t *> Endungen;
  } kTabelle[] = {
      {0xFFD24726, {u".pdf", u".ppt", u".pptx"}},
      {0xFF2B579A, {u".doc", u".docx", u".rtf", u".msg", u".eml"}},
      {0xFF217346, {u".xls", u".xlsx", u".csv"}},
      {0xFFB7791F, {u".zip", u".7z", u".rar"}},
      {0xFF7B4EAB, {u".jpg", u".jpeg", u".png", u".gif", u".webp"}},
  };
  for (const auto &zeile : kTabelle)
    for (const char16_t *e : zeile.Endungen)
      if (ext == QStringView(e))
        return zeile.Farbe;
  return kDefaultBadgeColor;
}

QString TMailAttachmentStrip::BadgeLabelFor(const QString &AFileName)
{
  if (StripIsUnsafeFileName(AFileName))
    return QStringLiteral("DATEI");
  // mid(1) drops the dot, so a name ending in a dot gets the general label, like one without an
  // extension. A longer extension is cut after conversion to upper case: "a.torrent" gives "TORR".
  const QString ext = StripExtensionOf(AFileName).mid(1).toUpper();
  if (ext.isEmpty())
    return QStringLiteral("DATEI");
  // Four user-perceived characters, so a non-BMP letter is never cut in half.
  const QStringList clusters = kivHtml::SplitGraphemeClusters(ext);
  if (clusters.size() <= 4)
    return ext;
  return clusters.mid(0, 4).join(QString());
}

QString TMailAttachmentStrip::FormatAttachmentSize(int64_t ASize)
{
  // Tested from the largest unit down, since a large size would pass the later tests too. 2621440
  // bytes are 2.5 of these units.
  if (ASize >= 1048576)
    return FormatFloat(QStringLiteral("0.0"), double(ASize) / 1048576.0) + QStringLiteral(" MB");
  if (ASize >= 1024)
    return FormatFloat(QStringLiteral("#,##0"), double(ASize) / 1024.0) + QStringLiteral(" KB");
  if (ASize > 0)
    return QString::number(ASize) + QStringLiteral(" Bytes");
  // Zero and negative sizes give no text, so the chip's size line stays empty.
  return QString();
}

QString TMailAttachmentStrip::EllipsizeToWidth(const QString &AText, qreal AMaxWidth,
                                               const std::function<qreal(const QString &)> &AMeasure)
{
  QStringList clusters = kivHtml::SplitGraphemeClusters(AText);
  QString s = AText;
  // First cuts the bare text until it fits, which also tells whether dots are needed at all: a
  // text that fits comes back whole. At least one cluster stays, so a very narrow width can still
  // be exceeded.
  while (clusters.size() >= 2 && AMeasure(s) > AMaxWidth) {
    s.chop(clusters.last().size());
    clusters.removeLast();
  }
  if (s.size() == AText.size())
    return AText;
  const QString dots = QStringLiteral("...");
  // Makes room for the dots. With 10 px per character and a limit of 60, "Rechnung" was cut to
  // "Rechnu" above and becomes "Rec..." here.
  while (clusters.size() >= 2 && AMeasure(s + dots) > AMaxWidth) {
    s.chop(clusters.last().size());
    clusters.removeLast();
  }
  return s + dots;
}

QString TMailAttachmentStrip::DisplayFileName(const QString &AFileName)
{
  QString s = AFileName;
  for (QChar &c : s) {
    const char16_t u = c.unicode();
    // A line break or other control character becomes a visible replacement sign. Only this copy
    // changes; the item keeps its name.
    if (u < 0x20 || u == 0x7F || (u >= 0x80 && u < 0xA0))
      c = QChar(0xFFFD);
  }
  return s;
}

void TMailAttachmentStrip::EnsureChipTexts() const
{
  if (FChipTexts.size() == FItems.size())
    return;
  const QFont badgeFont = StripFont(9, true);
  const QFont nameFont = StripFont(12, false);
  const QFont sizeFont = StripFont(10, false);
  const QFontMetricsF nameMetrics(nameFont, this);
  // Every chip's name rectangle has the same width: the chip less the badge and the margins.
  const QRectF badge = BadgeRect(QRectF(0, 0, kChipWidth, kChipHeight));
  // Must equal the width of nameRect in DrawChips, or names would be shortened too early or run
  // over the chip's margin.
  const qreal nameWidth = (kChipWidth - 6) - (badge.right() + 8);
  const auto prepared = [](const QString &AText, const QFont &AFont) {
    QStaticText t(AText);
    // The default format guesses, and would render a name containing tags as rich text.
    t.setTextFormat(Qt::PlainText);
    t.setPerformanceHint(QStaticText::AggressiveCaching);
    t.prepare(QTransform(), AFont);
    return t;
  };
  FChipTexts.clear();
  // Part of the picture's key in paintEvent, so new texts force a full redraw even when count,
  // size and colours are unchanged.
  ++FTextGeneration;
  FChipTexts.reserve(FItems.size());
  for (const auto &item : FItems) {
    TChipTexts t;
    t.Badge = prepared(BadgeLabelFor(item.FileName), badgeFont);
    t.Name = prepared(EllipsizeToWidth(DisplayFileName(item.FileName), nameWidth,
                                       [&](const QString &s) { return nameMetrics.horizontalAdvance(s); }),
                      nameFont);
    t.Size = prepared(FormatAttachmentSize(item.SizeBytes), sizeFont);
    t.BadgeColor = BadgeColorFor(item.FileName);
    FChipTexts.push_back(std::move(t));
  }
}

const QImage &TMailAttachmentStrip::ChipImage(QRgb AFill) const
{
  // The returned reference points into the cache, which ApplyPalette empties; DrawChips uses it at
  // once and does not keep it.
  auto it = FChipImages.constFind(AFill);
  if (it != FChipImages.constEnd())
    return *it;
  QImage img(int(kChipWidth), int(kChipHeight), QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing, true);
  // Fill and the 1 px border on the pixel centres inside the chip.
  p.setPen(QPen(QColor::fromRgba(FLineColor), 1));
  p.setBrush(QColor::fromRgba(AFill));
  p.drawRoundedRect(QRectF(0.5, 0.5, kChipWidth - 1, kChipHeight - 1), kRadius, kRadius);
  p.end();
  return *FChipImages.insert(AFill, img);
}

const QImage &TMailAttachmentStrip::BadgeImage(QRgb AColor) const
{
  auto it = FBadgeImages.constFind(AColor);
  if (it != FBadgeImages.constEnd())
    return *it;
  const QRectF badge = BadgeRect(QRectF(0, 0, kChipWidth, kChipHeight));
  QImage img(int(badge.width()), int(badge.height()), QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor::fromRgba(AColor));
  p.drawRoundedRect(QRectF(0, 0, badge.width(), badge.height()), kRadius, kRadius);
  p.end();
  return *FBadgeImages.insert(AColor, img);
}

QRgb TMailAttachmentStrip::ChipFill(int AIndex) const
{
  // Selection wins over hover, so moving the pointer onto the selected chip changes no fill and
  // redraws nothing in the kept picture.
  return AIndex == FSelectedIndex ? FSelectedColor : AIndex == FHoveredIndex ? FHoverColor : FSurfaceColor;
}

// Needs EnsureChipTexts to have run and valid indexes, as FChipTexts is read unchecked. The font
// sizes 9, 12 and 10 repeat those the texts were prepared with; another font would make Qt lay
// them out again.
void TMailAttachmentStrip::DrawChips(QPainter &p, const std::vector<int> &AShown) const
{
  for (const int i : AShown) {
    const QRectF r = ChipRect(i);
    p.drawImage(r.topLeft(), ChipImage(ChipFill(i)));
    p.drawImage(BadgeRect(r).topLeft(), BadgeImage(FChipTexts[size_t(i)].BadgeColor));
  }
  // The texts by kind, so the font and colour change three times rather than three times a chip.
  p.setFont(StripFont(9, true));
  p.setPen(QColor::fromRgba(0xFFFFFFFF));
  for (const int i : AShown) {
    const QRectF badge = BadgeRect(ChipRect(i));
    const QStaticText &t = FChipTexts[size_t(i)].Badge;
    p.drawStaticText(QPointF(badge.center().x() - t.size().width() / 2, badge.center().y() - t.size().height() / 2), t);
  }
  p.setFont(StripFont(12, false));
  p.setPen(QColor::fromRgba(FTextColor));
  for (const int i : AShown) {
    const QRectF r = ChipRect(i);
    // The name's rectangle: right of the badge, from top + 5 to top + 27, text centred in it.
    const QRectF nameRect(QPointF(BadgeRect(r).right() + 8, r.top() + 5), QPointF(r.right() - 6, r.top() + 27));
    const QStaticText &t = FChipTexts[size_t(i)].Name;
    p.drawStaticText(QPointF(nameRect.left(), nameRect.top() + (nameRect.height() - t.size().height()) / 2), t);
  }
  p.setFont(StripFont(10, false));
  p.setPen(QColor::fromRgba(FMutedTextColor));
  for (const int i : AShown) {
    const QRectF r = ChipRect(i);
    p.drawStaticText(QPointF(BadgeRect(r).right() + 8, r.top() + 25), FChipTexts[size_t(i)].Size);
  }
}

namespace {
// A kept picture of up to 8 million pixels (32 MB); a larger strip paints directly.
constexpr qint64 kMaxKeptPixels = 8'000'000;
} // namespace

void TMailAttachmentStrip::paintEvent(QPaintEvent *AEvent)
{
  // Has to come first: it may raise FTextGeneration, which enters the key below, and DrawChips
  // reads the texts.
  EnsureChipTexts();
  const QRectF lokal(0, 0, width(), height());
  const QRectF dirty = AEvent ? QRectF(AEvent->rect()) : lokal;
  auto sichtbar = [&](const QRectF &AArea) {
    std::vector<int> shown;
    shown.reserve(FItems.size());
    for (int i = 0; i < Count(); ++i) {
      const QRectF r = ChipRect(i);
      if (r.right() < 0 || r.left() > width() || r.bottom() < 0 || r.top() > height() || !r.intersects(AArea))
        continue;
      shown.push_back(i);
    }
    return shown;
  };
  const qreal dpr = devicePixelRatioF();
  const QSize pixel = (QSizeF(size()) * dpr).toSize();
  // The kept picture is repaired by filling over old chips, which works only with an opaque
  // surface; a translucent one would let them show through. The product is taken in 64 bits so
  // that huge sizes do not overflow.
  const bool behalten = qAlpha(FSurfaceColor) == 255 && qint64(pixel.width()) * pixel.height() <= kMaxKeptPixels;
  QPainter p(this);
  if (!behalten) {
    // Frees the memory; once a picture is kept again, its size no longer matches and it is
    // rebuilt.
    FBild = QImage();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.fillRect(lokal, QColor::fromRgba(FSurfaceColor));
    p.setClipRect(lokal);
    // Only chips in the area to repaint are drawn; the rest of the picture stays as it is.
    DrawChips(p, sichtbar(dirty));
    return;
  }
  // Combines what changes the look of every chip: the texts, the six colours and the pixel ratio
  // in thousandths (1.25 counts as 1250). Selection and hover are left out, as FBildFuellung
  // tracks them chip by chip.
  uint64_t key = FTextGeneration * 1000003u;
  for (const QRgb c : {FSurfaceColor, FTextColor, FMutedTextColor, FLineColor, FSelectedColor, FHoverColor})
    key = key * 31u + c;
  key = key * 31u + uint64_t(qRound(dpr * 1000));
  // The count is compared too because emptying the list leaves FTextGeneration as it was:
  // EnsureChipTexts returns early when both lists are empty.
  if (FBild.size() != pixel || key != FBildSchluessel || FBildFuellung.size() != FItems.size()) {
    FBild = QImage(pixel, QImage::Format_ARGB32_Premultiplied);
    // Lets the painter work in widget coordinates, so DrawChips needs no scaling of its own.
    FBild.setDevicePixelRatio(dpr);
    QPainter b(&FBild);
    b.setRenderHint(QPainter::Antialiasing, true);
    b.fillRect(lokal, QColor::fromRgba(FSurfaceColor));
    // Draws the whole strip and not just the dirty area, since later paints copy other parts from
    // this picture.
    DrawChips(b, sichtbar(lokal));
    FBildSchluessel = key;
    FBildFuellung.assign(FItems.size(), 0);
    for (int i = 0; i < Count(); ++i)
      FBildFuellung[size_t(i)] = ChipFill(i);
  } else {
    // Moving the pointer from chip 2 to chip 3 puts just these two here, unless one of them is
    // selected.
    std::vector<int> neu;
    for (int i = 0; i < Count(); ++i)
      if (FBildFuellung[size_t(i)] != ChipFill(i))
        neu.push_back(i);
    if (!neu.empty()) {
      QPainter b(&FBild);
      b.setRenderHint(QPainter::Antialiasing, true);
      for (const int i : neu) {
        // The old chip is wiped with one pixel to spare, because the new one has transparent
        // corners and soft edges through which it would remain visible.
        const QRectF r = ChipRect(i).adjusted(-1, -1, 1, 1);
        b.fillRect(r, QColor::fromRgba(FSurfaceColor));
        FBildFuellung[size_t(i)] = ChipFill(i);
      }
      DrawChips(b, neu);
    }
  }
  p.setCompositionMode(QPainter::CompositionMode_Source);
  // The source rectangle is in image pixels: at a ratio of 2, a dirty area at x = 10 and 50 wide
  // is read from x = 20, 100 wide.
  p.drawImage(dirty, FBild, QRectF(dirty.topLeft() * dpr, dirty.size() * dpr));
}

void TMailAttachmentStrip::SetHovered(int AIndex)
{
  if (AIndex == FHoveredIndex)
    return;
  FHoveredIndex = AIndex;
  if (AIndex >= 0)
    setCursor(Qt::PointingHandCursor);
  else
    unsetCursor();
  update();
}

void TMailAttachmentStrip::mousePressEvent(QMouseEvent *AEvent)
{
  // The base class ignores the event, so a press beside the chips goes on to the parent; a press
  // on a chip is accepted at the end.
  QWidget::mousePressEvent(AEvent);
  const int i = ChipIndexAt(AEvent->position().x(), AEvent->position().y());
  if (i < 0)
    return;
  setFocus(Qt::MouseFocusReason);
  // Selected before the open event, so that its handler finds the clicked attachment as the
  // selection. Other buttons select without opening.
  SetSelectedIndex(i);
  if (AEvent->button() == Qt::LeftButton)
    Raise(OnOpenAttachment, this);
  AEvent->accept();
}

void TMailAttachmentStrip::mouseMoveEvent(QMouseEvent *AEvent)
{
  QWidget::mouseMoveEvent(AEvent);
  SetHovered(ChipIndexAt(AEvent->position().x(), AEvent->position().y()));
}

void TMailAttachmentStrip::leaveEvent(QEvent *AEvent)
{
  QWidget::leaveEvent(AEvent);
  // No move event follows once the pointer has left, so the hover has to be ended here.
  FHoveredIndex = -1;
  unsetCursor();
  update();
}

void TMailAttachmentStrip::wheelEvent(QWheelEvent *AEvent)
{
  // The strip does not scroll; the panel around it does.
  AEvent->ignore();
}

void TMailAttachmentStrip::keyPressEvent(QKeyEvent *AEvent)
{
  // Up and Down move by one row, which is this many indexes at the current width.
  const int c = ColumnsForWidth(width());
  switch (AEvent->key()) {
  case Qt::Key_Return:
  case Qt::Key_Enter:
    if (FSelectedIndex >= 0)
      Raise(OnOpenAttachment, this);
    break;
  case Qt::Key_Left:
    SetSelectedIndex(FSelectedIndex - 1);
    break;
  case Qt::Key_Right:
    SetSelectedIndex(FSelectedIndex + 1);
    break;
  case Qt::Key_Up:
    SetSelectedIndex(FSelectedIndex - c);
    break;
  case Qt::Key_Down:
    SetSelectedIndex(FSelectedIndex + c);
    break;
  case Qt::Key_Delete:
    // Only reports the wish; the chip stays until the owner sets a new list.
    if (FSelectedIndex >= 0)
      Raise(OnDeleteAttachment, this);
    break;
  default:
    QWidget::keyPressEvent(AEvent);
    // Returns before accept, so keys the strip does not use can reach the parent.
    return;
  }
  AEvent->accept();
}

namespace {

QStringList StripLocalFilesOf(const QMimeData *AData)
{
  QStringList files;
  if (!AData || !AData->hasUrls())
    return files;
  // Links to web addresses are dropped; from a mixed drag just the local files remain.
  for (const QUrl &url : AData->urls())
    if (url.isLocalFile() && !url.toLocalFile().isEmpty())
      files.append(url.toLocalFile());
  return files;
}

} // namespace

void TMailAttachmentStrip::dragEnterEvent(QDragEnterEvent *AEvent)
{
  if (OnFilesDrop && !StripLocalFilesOf(AEvent->mimeData()).isEmpty()) {
    // Fixed to copy, so a source that proposes a move is not told to remove its files.
    AEvent->setDropAction(Qt::CopyAction);
    AEvent->accept();
  } else {
    AEvent->ignore();
  }
}

void TMailAttachmentStrip::dragMoveEvent(QDragMoveEvent *AEvent)
{
  // Gives the same answer as dragEnterEvent while the pointer moves, so the drop stays allowed or
  // refused throughout.
  if (OnFilesDrop && !StripLocalFilesOf(AEvent->mimeData()).isEmpty()) {
    AEvent->setDropAction(Qt::CopyAction);
    AEvent->accept();
  } else {
    AEvent->ignore();
  }
}

void TMailAttachmentStrip::dropEvent(QDropEvent *AEvent)
{
  const QStringList files = StripLocalFilesOf(AEvent->mimeData());
  if (!OnFilesDrop || files.isEmpty()) {
    AEvent->ignore();
    return;
  }
  AEvent->setDropAction(Qt::CopyAction);
  AEvent->accept();
  // The strip does not add the files itself; the handler decides what becomes of them.
  OnFilesDrop(this, files);
}

void TMailAttachmentStrip::resizeEvent(QResizeEvent *AEvent)
{
  QWidget::resizeEvent(AEvent);
  update();
  // Only the width changes the grid. A handler that answers by setting the required height causes
  // a resize with the same width, which raises no further event; the width is stored before the
  // call for that reason.
  if (std::abs(width() - FLastLayoutWidth) > 0.5) {
    FLastLayoutWidth = width();
    Raise(OnLayoutChanged, this);
  }
}

void InitializeMailAttachmentStrip()
{
  RegisterControlClass<TMailAttachmentStrip>(QStringLiteral("TMailAttachmentStrip"));
}
