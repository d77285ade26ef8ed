#pragma once
// The backstage: the ribbon's full-window "file" page. A menu pane on the left holds a back
// button, the navigation entries (some of them gathered at the bottom) and an optional bottom
// button that closes the backstage or the window; the content area on the right shows the page
// of the active entry. The entries are the backstage's section children in child order, else the
// strings of Items. It paints in the ribbon's colours, or in the compact palette while its
// ribbon shows the compact presentation.
//
// The backstage covers its whole parent (Contents docking) and is hidden until the ribbon's
// application button shows it.
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <functional>

#include "kivRibbon.BackstageSection.h"

namespace kivRibbon {

class TKivRibbon;

enum class TKivRibbonBackstageBottomButtonMode : uint8_t { bbmClose = 0, bbmExit = 1 };

using TKivRibbonBackstageItemClickEvent =
    std::function<void(QObject *Sender, int ItemIndex, const QString &ItemText)>;

// The texts the backstage shows ("Beenden", "Schließen", "Seite %d"), passed through this hook for
// translation when it is set.
extern std::function<QString(const QString &AText)> RibbonBackstageText;

class TKivRibbonBackstage : public QWidget {
public:
  explicit TKivRibbonBackstage(QWidget *AParent = nullptr);
  ~TKivRibbonBackstage() override;

  // Geometry, in the backstage's coordinates.
  QRectF BackButtonRect() const;
  QRectF ItemRect(int AIndex) const;
  QRectF ContentRect() const;
  // Empty when the bottom button is not shown.
  QRectF BottomButtonRect() const;
  bool BottomButtonShown() const;
  QString BottomButtonCaption() const;

  // Entries
  int EntryCount() const;
  QString EntryText(int AIndex) const;
  QString EntryGlyph(int AIndex) const;
  // The section children in child order.
  QList<TKivRibbonBackstageSection *> Sections() const;
  // The entry whose rectangle holds the point; -1 for none.
  int EntryAt(const QPointF &APoint) const;

  // Among the components of the owner: the first ribbon whose backstage this is, else the first
  // ribbon at all.
  TKivRibbon *Ribbon() const;
  bool MacStyleActive() const;
  float MacTitleInset() const;

  // Places the sections over the content area, the active one shown and hit, the others hidden.
  void UpdateLayout();

  // Pointer state (read by tests and painting).
  bool BackButtonHot() const { return FBackButtonHot; }
  bool BottomButtonHot() const { return FBottomButtonHot; }
  int HotIndex() const { return FHotIndex; }

  // Properties
  int ActiveIndex() const { return FActiveIndex; }
  void SetActiveIndex(int AValue);
  TKivRibbonBackstageBottomButtonMode BottomButtonMode() const { return FBottomButtonMode; }
  void SetBottomButtonMode(TKivRibbonBackstageBottomButtonMode AValue);
  int BottomMenuItemCount() const { return FBottomMenuItemCount; }
  void SetBottomMenuItemCount(int AValue); // at least 0
  bool BottomMenuReverseOrder() const { return FBottomMenuReverseOrder; }
  void SetBottomMenuReverseOrder(bool AValue);
  bool BottomButtonSeparator() const { return FBottomButtonSeparator; }
  void SetBottomButtonSeparator(bool AValue);
  bool BottomButtonVisible() const { return FBottomButtonVisible; }
  void SetBottomButtonVisible(bool AValue);
  // Entry texts used when there are no sections.
  const QStringList &Items() const { return FItems; }
  void SetItems(const QStringList &AValue);
  float MenuWidth() const { return FMenuWidth; }
  void SetMenuWidth(float AValue); // at least 160

  TKivRibbonBackstageItemClickEvent OnItemClick;

protected:
  bool event(QEvent *AEvent) override;
  void paintEvent(QPaintEvent *AEvent) override;
  void resizeEvent(QResizeEvent *AEvent) override;
  void childEvent(QChildEvent *AEvent) override;
  void mousePressEvent(QMouseEvent *AEvent) override;
  void mouseMoveEvent(QMouseEvent *AEvent) override;
  void mouseReleaseEvent(QMouseEvent *AEvent) override;
  void leaveEvent(QEvent *AEvent) override;

private:
  friend class TKivRibbonBackstageSection;
  void EntriesChanged();
  void ClampActiveIndex();
  bool ClearHot();
  void PaintClassic(class QPainter &ACanvas);
  void PaintMac(class QPainter &ACanvas);
  TKivRibbon *FirstRibbon() const;

  int FActiveIndex = 0;
  bool FBackButtonHot = false;
  TKivRibbonBackstageBottomButtonMode FBottomButtonMode = TKivRibbonBackstageBottomButtonMode::bbmClose;
  bool FBottomButtonHot = false;
  bool FBottomButtonVisible = false;
  int FBottomMenuItemCount = 2;
  bool FBottomMenuReverseOrder = false;
  bool FBottomButtonSeparator = false;
  int FHotIndex = -1;
  QStringList FItems;
  float FMenuWidth = 220;
  int FUpdatingLayout = 0;
  bool FDestroying = false;
};

} // namespace kivRibbon
