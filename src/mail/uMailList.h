#pragma once
// The designable mail list component: a header with sortable, resizable column captions over a
// list whose rows are group headers, message rows and a trailing load-more row. It reads a
// search box, filter tabs and a sort drop-down coupled to it through their properties by name
// ("CurrentSearchText", "CurrentSearchScope", "Filter", "SortField", "SortDescending") and tells
// them about itself through their "MailList" property. Nothing in the program places one; it is
// kept complete for designs that do.
#include <QListWidget>
#include <QPointer>
#include <QTimer>

#include <cstdint>
#include <functional>

#include "controls/uKivMailTypes.h"
#include "mail/uMailDesign.h"
#include "mail/uMailListItems.h"

enum class THeaderDragColumn { hdcNone, hdcFrom, hdcReceived, hdcSize };

using TMailHeaderSortEvent = std::function<void(QObject *Sender, TMailSortField ASortField)>;
using TMailColumnsChangedEvent = std::function<void(QObject *Sender, const TMailColumnLayout &ALayout)>;

class TMailList : public TMailBox {
  Q_OBJECT
  Q_PROPERTY(QObject *SearchControl READ SearchControl WRITE SetSearchControl)
  Q_PROPERTY(QObject *FilterTabs READ FilterTabs WRITE SetFilterTabs)
  Q_PROPERTY(QObject *SortDropdown READ SortDropdown WRITE SetSortDropdown)

public:
  // Limits of a column drag and the subject width it keeps.
  static constexpr qreal kFromMin = 90, kFromMax = 360;
  static constexpr qreal kReceivedMin = 90, kReceivedMax = 260;
  static constexpr qreal kSizeMin = 56, kSizeMax = 180;
  static constexpr qreal kSubjectMinDuringDrag = 120;
  static constexpr uint32_t kDragRelayoutMs = 25;

  explicit TMailList(QWidget *AOwner = nullptr);

  QListWidget *ListBox() const { return FList; }
  TMailBox *Header() const { return FHeader; }

  TMailColumnLayout ColumnLayout() const { return FColumnLayout; }
  void SetColumnLayout(const TMailColumnLayout &ALayout);

  TMailGroupHeaderItem *AddGroupHeaderItem(const QString &AGroupKey, const QString &ATitle, bool ACollapsed);
  TMailMessageItem *AddMessageItem(int AMessageIndex, const QString &AGroupKey, const QString &AFromDisplay,
                                   const QString &ASubject, const QString &APreview, const QString &ADateText,
                                   const QString &ASizeText, bool AUnread, bool AHasAttachments);
  QListWidgetItem *AddLoadMoreItem(const QString &ACaption);
  QListWidgetItem *FindItemByMessageIndex(int AMessageIndex) const;
  int FindRelatedItemIndex(int ASourceIndex) const;
  bool IsLoadMoreItem(const QListWidgetItem *AItem) const;
  void RemoveTrailingLoadMoreItem();
  bool TryGetGroupKey(const QListWidgetItem *AItem, QString &AGroupKey) const;
  bool TryGetMessageIndex(const QListWidgetItem *AItem, int &AMessageIndex) const;
  void UpdateSortHeader(TMailSortField ASortField, bool ASortDescending);

  static QString ItemTag(const QListWidgetItem *AItem);
  static QString BuildGroupTag(const QString &AGroupKey);
  static QString BuildMessageTag(const QString &AGroupKey);
  static bool IsGroupTag(const QString &ATag);
  static bool IsLoadMoreTag(const QString &ATag);
  static bool IsMessageTag(const QString &ATag);
  static bool TryExtractGroupKey(const QString &ATag, QString &AGroupKey);

  QObject *SearchControl() const { return FSearchControl; }
  void SetSearchControl(QObject *AValue);
  QObject *FilterTabs() const { return FFilterTabs; }
  void SetFilterTabs(QObject *AValue);
  QObject *SortDropdown() const { return FSortDropdown; }
  void SetSortDropdown(QObject *AValue);
  QString CurrentSearchText() const;
  TMailSearchScope CurrentSearchScope() const;
  TMailListFilter CurrentFilter() const;
  TMailSortField CurrentSortField() const;
  bool CurrentSortDescending() const;

  // The column drag; the separators and their grab areas drive it, in header coordinates.
  void BeginColumnDrag(THeaderDragColumn AColumn, qreal AHeaderX);
  void MoveColumnDrag(qreal AHeaderX);
  void EndColumnDrag();
  THeaderDragColumn DragColumn() const { return FDragColumn; }
  // The millisecond tick of the re-lay throttle (empty: the steady clock).
  void SetTickSource(std::function<uint32_t()> ASource) { FTickSource = std::move(ASource); }
  // Rows whose layout widget is shown in the list now (the rows that have been in view).
  int AttachedRowCount() const;
  // How often every message row got new column widths.
  int RowRelayoutCount() const { return FRowRelayoutCount; }
  // The subject width of the header layout for a header width and widths, before the floor of 40.
  static qreal SubjectWidthFor(qreal AHeaderWidth, const TMailColumnLayout &ALayout);

  TMailText *HeaderFrom() const { return FHeaderFrom; }
  TMailText *HeaderSubject() const { return FHeaderSubject; }
  TMailText *HeaderReceived() const { return FHeaderReceived; }
  TMailText *HeaderSize() const { return FHeaderSize; }
  TMailPath *HeaderAttachIcon() const { return FHeaderAttachIcon; }
  TMailBox *SepFrom() const { return FSepFrom; }
  TMailBox *SepAttachSubject() const { return FSepAttachSubject; }
  TMailBox *SepReceived() const { return FSepReceived; }
  TMailBox *SepSize() const { return FSepSize; }
  TMailBox *SepScrollReserve() const { return FSepScrollReserve; }
  TMailBox *SplitFrom() const { return FSplitFrom; }
  TMailBox *SplitReceived() const { return FSplitReceived; }
  TMailBox *SplitSize() const { return FSplitSize; }

  TMailHeaderSortEvent OnHeaderSort;
  TMailColumnsChangedEvent OnColumnsChanged;

protected:
  bool eventFilter(QObject *AWatched, QEvent *AEvent) override;
  void resizeEvent(QResizeEvent *AEvent) override;

private:
  void BuildChildren();
  void LayoutHeader();
  void ColorHeader();
  void ApplyLayoutToRows(const TMailColumnLayout &ALayout);
  void Couple(QPointer<QObject> &AField, QObject *AValue);
  THeaderDragColumn DragColumnOf(QObject *AWidget) const;
  uint32_t Tick() const;
  template <class T>
  void AppendItem(T *AItem);
  // Rows get their layout widget when they first come into view: a widget per row costs a
  // share of every layout pass of the list, so thousands of rows out of view would slow it down.
  void AttachVisibleRows();

  TMailBox *FContentHost = nullptr;
  TMailBox *FHeader = nullptr;
  TMailBox *FHeaderTopBorder = nullptr;
  TMailBox *FHeaderBottomBorder = nullptr;
  TMailPath *FHeaderAttachIcon = nullptr;
  TMailText *FHeaderFrom = nullptr;
  TMailText *FHeaderSubject = nullptr;
  TMailText *FHeaderReceived = nullptr;
  TMailText *FHeaderSize = nullptr;
  QListWidget *FList = nullptr;
  TMailBox *FHeaderScrollReserve = nullptr;
  TMailBox *FSepScrollReserve = nullptr;
  TMailBox *FSepAttachSubject = nullptr;
  TMailBox *FSepFrom = nullptr;
  TMailBox *FSepReceived = nullptr;
  TMailBox *FSepSize = nullptr;
  TMailBox *FSplitFrom = nullptr;
  TMailBox *FSplitReceived = nullptr;
  TMailBox *FSplitSize = nullptr;
  TMailColumnLayout FColumnLayout;
  THeaderDragColumn FDragColumn = THeaderDragColumn::hdcNone;
  qreal FDragStartX = 0;
  TMailColumnLayout FDragStartLayout;
  uint32_t FLastDragApplyTick = 0;
  QPointer<QObject> FSearchControl;
  QPointer<QObject> FFilterTabs;
  QPointer<QObject> FSortDropdown;
  std::function<uint32_t()> FTickSource;
  int FRowRelayoutCount = 0;
  QTimer FAttachTimer;
};

class TMainList : public TMailList {
  Q_OBJECT

public:
  using TMailList::TMailList;
};

class TMailListComponent : public TMailList {
  Q_OBJECT

public:
  using TMailList::TMailList;
};

// Registers the list component classes and both row layouts.
void InitializeMailList();
// Registers every class of the mail library (list, layouts, tree, filter tabs).
void InitializeKivMail();
