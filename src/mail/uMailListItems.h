#pragma once
// The rows of the mail list component: list items that host a designed layout (group header or
// message row) in front of a background that can be coloured. Tags live in the item's data:
// the tag string in kMailListTagRole, a message row's index in kMailListIndexRole.
#include <QListWidgetItem>
#include <QPointer>
#include <QRgb>
#include <QString>

#include "mail/uMailDesign.h"

class TMailGroupHeaderLayout;
class TMailMessageRowLayout;

inline constexpr int kMailListTagRole = Qt::UserRole + 1;
inline constexpr int kMailListIndexRole = Qt::UserRole + 2;

// The five row column widths in pixels.
struct TMailColumnLayout {
  qreal LeftOffsetWidth = 34;
  qreal FromWidth = 146;
  qreal AttachWidth = 24;
  qreal ReceivedWidth = 128;
  qreal SizeWidth = 72;
  bool operator==(const TMailColumnLayout &) const = default;
};

TMailColumnLayout MailDefaultColumnLayout();
// The process-wide current layout new message rows take (UI thread only).
TMailColumnLayout MailCurrentColumnLayout();
void MailSetCurrentColumnLayout(const TMailColumnLayout &ALayout);

class TMailListBaseItem : public QListWidgetItem {
public:
  static constexpr int kGroupHeaderType = QListWidgetItem::UserType + 1;
  static constexpr int kMessageType = QListWidgetItem::UserType + 2;

  explicit TMailListBaseItem(int AType);
  ~TMailListBaseItem() override;
  // The widget shown in the list's row; the list takes it over when the item is added.
  QWidget *Host() const { return FHost; }
  TMailBox *Root() const { return FRoot; }
  TMailBox *CustomBackground() const { return FCustomBg; }
  void SetCustomBackground(QRgb AColor, bool AEnabled);

  QString Tag() const { return data(kMailListTagRole).toString(); }
  void SetTag(const QString &ATag) { setData(kMailListTagRole, ATag); }

private:
  // Owned by the list's view once the item is shown there; guarded, as the view may go first.
  QPointer<TMailBox> FHost;
  TMailBox *FCustomBg = nullptr;
  TMailBox *FRoot = nullptr;
};

class TMailGroupHeaderItem : public TMailListBaseItem {
public:
  TMailGroupHeaderItem();
  void Configure(const QString &AGroupKey, const QString &ATitle, bool ACollapsed);
  TMailGroupHeaderLayout *Row() const { return FRow; }

private:
  TMailGroupHeaderLayout *FRow = nullptr;
};

class TMailMessageItem : public TMailListBaseItem {
public:
  TMailMessageItem();
  void ApplyColumnLayout(const TMailColumnLayout &ALayout);
  void Configure(const QString &AFromDisplay, const QString &ASubject, const QString &APreview, const QString &ADateText,
                 const QString &ASizeText, bool AUnread, bool AHasAttachments);
  TMailMessageRowLayout *Row() const { return FRow; }

private:
  TMailMessageRowLayout *FRow = nullptr;
};
