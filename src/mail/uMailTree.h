#pragma once
// The navigation tree of the mail workspace: section headings, mailboxes and the folders of each
// mailbox, each item identified by a tag string in kMailTreeTagRole. The workspace fills it in
// the order the user sees; the tree neither sorts nor loads. Folders carry their unread count in
// kMailTreeUnreadRole, painted as a badge at the right end of the row by the tree's delegate.
#include <QString>
#include <QStyledItemDelegate>
#include <QTreeWidget>

inline constexpr int kMailTreeTagRole = Qt::UserRole + 1;
inline constexpr int kMailTreeUnreadRole = Qt::UserRole + 2;
inline constexpr int kMailTreeRightPaddingRole = Qt::UserRole + 3;
// The row height of a node in pixels.
inline constexpr int kMailTreeHeightRole = Qt::UserRole + 4;

enum class TMailTreeSelectionKind { mtsNone, mtsMailbox, mtsFolder };

class TMailTreeBadgeDelegate : public QStyledItemDelegate {
public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter *APainter, const QStyleOptionViewItem &AOption, const QModelIndex &AIndex) const override;
  QSize sizeHint(const QStyleOptionViewItem &AOption, const QModelIndex &AIndex) const override;
};

class TMailTree : public QTreeWidget {
  Q_OBJECT

public:
  explicit TMailTree(QWidget *AOwner = nullptr);

  QTreeWidgetItem *AddSectionNode(const QString &ACaption, const QString &ATag);
  QTreeWidgetItem *AddMailboxNode(const QString &AMailboxId, const QString &ACaption);
  // Under AParent, or at the top level without one.
  QTreeWidgetItem *AddFolderNode(QTreeWidgetItem *AParent, const QString &AMailboxId, const QString &AFolderId,
                                 const QString &ACaption, int AUnreadCount, bool AIsFavorite);

  bool TryGetSelectedMailbox(QString &AMailboxId) const;
  bool TryGetSelectedFolder(QString &AMailboxId, QString &AFolderId) const;
  QString SelectedMailboxId() const;
  QString SelectedFolderId() const;
  TMailTreeSelectionKind SelectionKind() const;

  static QString EncodeMailboxNode(const QString &AMailboxId);
  static QString EncodeFolderNode(const QString &AMailboxId, const QString &AFolderId);
  static QString FavoritesNodeTag();
  static bool TryDecodeMailboxNode(const QString &AValue, QString &AMailboxId);
  static bool TryDecodeFolderNode(const QString &AValue, QString &AMailboxId, QString &AFolderId);
  static bool IsMailboxNode(const QString &AValue);
  static bool IsFolderNode(const QString &AValue);
  static bool IsFavoritesNode(const QString &AValue);
  static QString NodeTag(const QTreeWidgetItem *ANode);

  // Sets the folder's unread badge (count > 0) or removes it; a second call replaces the first.
  static void RebuildUnreadBadge(QTreeWidgetItem *ANode, int AUnreadCount);
  static int UnreadBadgeCount(const QTreeWidgetItem *ANode);
  // 9 per digit + 10, at least 30.
  static int UnreadBadgeWidth(int AUnreadCount);
  // Where the badge of a row in ARowRect is painted: right-aligned with a margin of 4.
  static QRect UnreadBadgeRect(const QRect &ARowRect, int AUnreadCount);

private:
  QTreeWidgetItem *NewNode(QTreeWidgetItem *AParent, const QString &ACaption, const QString &ATag, int APixelSize,
                           bool ABold, QRgb AColor, int AHeight, int ARightPadding);
  QTreeWidgetItem *SelectedNode() const;
};

void InitializeMailTree();
