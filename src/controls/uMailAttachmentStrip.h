#pragma once
// The attachments of the shown mail as a grid of chips: a coloured badge with the file type, the
// file name and the size. The strip only presents the items and reports what the user wants
// (open, delete, a selection move, files dropped on it); fetching, opening and deleting belong to
// its owner, which also asks RequiredHeightForWidth whenever OnLayoutChanged fires.
#include <QHash>
#include <QImage>
#include <QRectF>
#include <QRgb>
#include <QStaticText>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <vector>

struct TMailAttachmentStripItem {
  QString Id;           // the attachment's id at the mail service
  QString FileName;     // shown on the chip; decides badge colour and label
  QString ContentType;  // MIME type, carried only
  int64_t SizeBytes = 0;  // 0 or less shows no size
  bool IsInline = false;  // inline parts never reach the strip's list
  bool operator==(const TMailAttachmentStripItem &) const = default;
};
using TMailAttachmentStripItems = std::vector<TMailAttachmentStripItem>;

using TMailAttachmentNotifyEvent = std::function<void(QObject *Sender)>;
using TMailAttachmentFilesDropEvent = std::function<void(QObject *Sender, const QStringList &AFiles)>;

class TMailAttachmentStrip : public QWidget {
public:
  static constexpr qreal kChipWidth = 188;
  static constexpr qreal kChipHeight = 48;
  static constexpr qreal kGap = 8;
  static constexpr qreal kPadding = 2;
  static constexpr qreal kRadius = 2;

  static constexpr QRgb kDefaultBadgeColor = 0xFF6B7785;

  explicit TMailAttachmentStrip(QWidget *AOwner = nullptr);

  void Clear();
  // Keeps the items that are not inline, in order; selects the first chip (without
  // OnSelectionChanged) and raises OnLayoutChanged.
  void SetAttachments(const TMailAttachmentStripItems &AItems);
  // A copy of the selected item; false and an empty item without a selection.
  bool TryGetSelectedAttachment(TMailAttachmentStripItem &AItem) const;
  qreal RequiredHeightForWidth(qreal AWidth) const;
  void ApplyPalette(QRgb ASurfaceColor, QRgb ATextColor, QRgb AMutedTextColor, QRgb ALineColor, QRgb ASelectedColor,
                    QRgb AHoverColor);

  int Count() const { return int(FItems.size()); }
  const TMailAttachmentStripItems &Items() const { return FItems; }
  int SelectedIndex() const { return FSelectedIndex; }
  // Clamped into -1 .. Count - 1 (-1 without chips); a change repaints and raises
  // OnSelectionChanged.
  void SetSelectedIndex(int AValue);
  int HoveredIndex() const { return FHoveredIndex; }

  QRgb SurfaceColor() const { return FSurfaceColor; }
  QRgb TextColor() const { return FTextColor; }
  QRgb MutedTextColor() const { return FMutedTextColor; }
  QRgb LineColor() const { return FLineColor; }
  QRgb SelectedColor() const { return FSelectedColor; }
  QRgb HoverColor() const { return FHoverColor; }

  // Geometry of the grid.
  static int ColumnsForWidth(qreal AWidth);
  int RowsForWidth(qreal AWidth) const;
  QRectF ChipRect(int AIndex) const;
  int ChipIndexAt(qreal AX, qreal AY) const;
  // The badge rectangle inside a chip rectangle.
  static QRectF BadgeRect(const QRectF &AChip);

  // Badge colour and label of a file name: the extension of the base name (after the last "/"
  // or "\"); names holding control characters or characters no file name may hold get the
  // default colour and "DATEI".
  static QRgb BadgeColorFor(const QString &AFileName);
  static QString BadgeLabelFor(const QString &AFileName);
  // "5,0 MB", "1.234 KB", "512 Bytes" or empty, with the program's number separators.
  static QString FormatAttachmentSize(int64_t ASize);
  // The text cut at whole user-perceived characters and ended with "..." so that it fits
  // AMaxWidth as measured by AMeasure; the text itself when it fits.
  static QString EllipsizeToWidth(const QString &AText, qreal AMaxWidth,
                                  const std::function<qreal(const QString &)> &AMeasure);
  // The file name as shown: control characters become U+FFFD.
  static QString DisplayFileName(const QString &AFileName);

  TMailAttachmentNotifyEvent OnOpenAttachment;
  TMailAttachmentNotifyEvent OnSelectionChanged;
  TMailAttachmentNotifyEvent OnDeleteAttachment;
  TMailAttachmentFilesDropEvent OnFilesDrop;
  TMailAttachmentNotifyEvent OnLayoutChanged;

protected:
  void paintEvent(QPaintEvent *AEvent) override;
  void mousePressEvent(QMouseEvent *AEvent) override;
  void mouseMoveEvent(QMouseEvent *AEvent) override;
  void leaveEvent(QEvent *AEvent) override;
  void wheelEvent(QWheelEvent *AEvent) override;
  void keyPressEvent(QKeyEvent *AEvent) override;
  void dragEnterEvent(QDragEnterEvent *AEvent) override;
  void dragMoveEvent(QDragMoveEvent *AEvent) override;
  void dropEvent(QDropEvent *AEvent) override;
  void resizeEvent(QResizeEvent *AEvent) override;

private:
  void SetHovered(int AIndex);
  static void Raise(const TMailAttachmentNotifyEvent &AEvent, QObject *ASender);

  // The texts of a chip, laid out once per item: chips have a fixed size, so the shortened name
  // depends on the item only.
  struct TChipTexts {
    QStaticText Badge;
    QStaticText Name;
    QStaticText Size;
    QRgb BadgeColor = 0;
  };
  void EnsureChipTexts() const;
  // Chip backgrounds (fill and border) and badges drawn once per colour, then only copied.
  const QImage &ChipImage(QRgb AFill) const;
  const QImage &BadgeImage(QRgb AColor) const;
  mutable QHash<QRgb, QImage> FChipImages;
  mutable QHash<QRgb, QImage> FBadgeImages;
  mutable uint64_t FTextGeneration = 0;  // counts the layouts of the chip texts

  // The strip's picture is kept: a repaint copies the area from it, and only chips whose fill
  // changed (hover, selection) are drawn into it again. Rebuilt whole when the texts, the colours,
  // the size or the pixel ratio change; not kept for a translucent surface or a huge strip.
  void DrawChips(QPainter &APainter, const std::vector<int> &AShown) const;
  QRgb ChipFill(int AIndex) const;
  QImage FBild;
  uint64_t FBildSchluessel = 0;
  std::vector<QRgb> FBildFuellung;

  TMailAttachmentStripItems FItems;
  mutable std::vector<TChipTexts> FChipTexts;
  int FSelectedIndex = -1;
  QRgb FSurfaceColor = 0xFFFFFFFF;
  QRgb FTextColor = 0xFF222222;
  QRgb FMutedTextColor = 0xFF666666;
  QRgb FLineColor = 0xFFD8D8D8;
  QRgb FSelectedColor = 0xFFDDEEFF;
  QRgb FHoverColor = 0xFFF3F7FB;
  int FHoveredIndex = -1;
  qreal FLastLayoutWidth = 0;
};

void InitializeMailAttachmentStrip();
