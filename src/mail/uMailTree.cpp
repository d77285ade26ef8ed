#include "mail/uMailTree.h"

#include <QPainter>

#include <algorithm>

#include "mail/uMailTheme.h"
#include "platform/gui/ClassRegistry.h"

namespace {

const QString kMailTreeFavorites = QStringLiteral("S:FAVORITES");

} // namespace

void TMailTreeBadgeDelegate::paint(QPainter *APainter, const QStyleOptionViewItem &AOption,
                                   const QModelIndex &AIndex) const
{
  QStyleOptionViewItem opt(AOption);
  const int padding = AIndex.data(kMailTreeRightPaddingRole).toInt();
  // The right padding keeps the caption clear of the badge.
  opt.rect.setRight(std::max(opt.rect.left(), opt.rect.right() - padding));
  QStyledItemDelegate::paint(APainter, opt, AIndex);
  const int count = AIndex.data(kMailTreeUnreadRole).toInt();
  if (count <= 0)
    return;
  APainter->save();
  QFont f = AOption.font;
  f.setPixelSize(11);
  f.setBold(true);
  APainter->setFont(f);
  APainter->setPen(QColor::fromRgba(MailThemeAccentColor()));
  APainter->drawText(TMailTree::UnreadBadgeRect(AOption.rect, count), Qt::AlignCenter | Qt::TextSingleLine,
                     QString::number(count));
  APainter->restore();
}

QSize TMailTreeBadgeDelegate::sizeHint(const QStyleOptionViewItem &AOption, const QModelIndex &AIndex) const
{
  QSize s = QStyledItemDelegate::sizeHint(AOption, AIndex);
  const int h = AIndex.data(kMailTreeHeightRole).toInt();
  if (h > 0)
    s.setHeight(h);
  return s;
}

TMailTree::TMailTree(QWidget *AOwner) : QTreeWidget(AOwner)
{
  setHeaderHidden(true);
  setColumnCount(1);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setUniformRowHeights(false);
  setItemDelegate(new TMailTreeBadgeDelegate(this));
}

QTreeWidgetItem *TMailTree::NewNode(QTreeWidgetItem *AParent, const QString &ACaption, const QString &ATag,
                                    int APixelSize, bool ABold, QRgb AColor, int AHeight, int ARightPadding)
{
  auto *node = AParent ? new QTreeWidgetItem(AParent) : new QTreeWidgetItem(this);
  node->setText(0, ACaption);
  node->setData(0, kMailTreeTagRole, ATag);
  node->setData(0, kMailTreeRightPaddingRole, ARightPadding);
  QFont f = font();
  f.setPixelSize(APixelSize);
  f.setBold(ABold);
  node->setFont(0, f);
  node->setForeground(0, QColor::fromRgba(AColor));
  node->setData(0, kMailTreeHeightRole, AHeight);
  return node;
}

QTreeWidgetItem *TMailTree::AddSectionNode(const QString &ACaption, const QString &ATag)
{
  auto *node = NewNode(nullptr, ACaption, ATag.trimmed(), 13, true, MailThemeSecondaryTextColor(), 30, 8);
  node->setFlags(Qt::ItemIsEnabled);
  return node;
}

QTreeWidgetItem *TMailTree::AddMailboxNode(const QString &AMailboxId, const QString &ACaption)
{
  return NewNode(nullptr, ACaption, EncodeMailboxNode(AMailboxId), 15, true, MailThemeTextColor(), 34, 8);
}

QTreeWidgetItem *TMailTree::AddFolderNode(QTreeWidgetItem *AParent, const QString &AMailboxId,
                                          const QString &AFolderId, const QString &ACaption, int AUnreadCount,
                                          bool AIsFavorite)
{
  // Only an item of this tree can be a parent.
  if (AParent && AParent->treeWidget() != this)
    AParent = nullptr;
  auto *node = NewNode(AParent, ACaption, EncodeFolderNode(AMailboxId, AFolderId), AIsFavorite ? 13 : 12, false,
                       MailThemeSecondaryTextColor(), AIsFavorite ? 29 : 28, 42);
  RebuildUnreadBadge(node, AUnreadCount);
  return node;
}

QTreeWidgetItem *TMailTree::SelectedNode() const
{
  const auto items = selectedItems();
  return items.isEmpty() ? nullptr : items.first();
}

QString TMailTree::NodeTag(const QTreeWidgetItem *ANode)
{
  return ANode ? ANode->data(0, kMailTreeTagRole).toString() : QString();
}

bool TMailTree::TryGetSelectedMailbox(QString &AMailboxId) const
{
  AMailboxId.clear();
  const auto *node = SelectedNode();
  return node && TryDecodeMailboxNode(NodeTag(node), AMailboxId);
}

bool TMailTree::TryGetSelectedFolder(QString &AMailboxId, QString &AFolderId) const
{
  AMailboxId.clear();
  AFolderId.clear();
  const auto *node = SelectedNode();
  return node && TryDecodeFolderNode(NodeTag(node), AMailboxId, AFolderId);
}

QString TMailTree::SelectedMailboxId() const
{
  QString mailbox, folder;
  if (TryGetSelectedFolder(mailbox, folder))
    return mailbox;
  if (TryGetSelectedMailbox(mailbox))
    return mailbox;
  return QString();
}

QString TMailTree::SelectedFolderId() const
{
  QString mailbox, folder;
  return TryGetSelectedFolder(mailbox, folder) ? folder : QString();
}

TMailTreeSelectionKind TMailTree::SelectionKind() const
{
  const QString tag = NodeTag(SelectedNode());
  if (IsFolderNode(tag))
    return TMailTreeSelectionKind::mtsFolder;
  if (IsMailboxNode(tag))
    return TMailTreeSelectionKind::mtsMailbox;
  return TMailTreeSelectionKind::mtsNone;
}

QString TMailTree::EncodeMailboxNode(const QString &AMailboxId)
{
  return QStringLiteral("M:") + AMailboxId.trimmed();
}

QString TMailTree::EncodeFolderNode(const QString &AMailboxId, const QString &AFolderId)
{
  return QStringLiteral("F:") + AMailboxId.trimmed() + QStringLiteral("::") + AFolderId.trimmed();
}

QString TMailTree::FavoritesNodeTag()
{
  return kMailTreeFavorites;
}

bool TMailTree::TryDecodeMailboxNode(const QString &AValue, QString &AMailboxId)
{
  AMailboxId.clear();
  if (!AValue.startsWith(QLatin1String("M:"), Qt::CaseInsensitive))
    return false;
  AMailboxId = AValue.mid(2).trimmed();
  return !AMailboxId.isEmpty();
}

bool TMailTree::TryDecodeFolderNode(const QString &AValue, QString &AMailboxId, QString &AFolderId)
{
  AMailboxId.clear();
  AFolderId.clear();
  if (!AValue.startsWith(QLatin1String("F:"), Qt::CaseInsensitive))
    return false;
  const QString rest = AValue.mid(2);
  const qsizetype sep = rest.indexOf(QLatin1String("::"));
  if (sep < 1)
    return false;
  const QString mailbox = rest.left(sep);
  const QString folder = rest.mid(sep + 2);
  if (mailbox.trimmed().isEmpty() || folder.trimmed().isEmpty())
    return false;
  AMailboxId = mailbox;
  AFolderId = folder;
  return true;
}

bool TMailTree::IsMailboxNode(const QString &AValue)
{
  QString m;
  return TryDecodeMailboxNode(AValue, m);
}

bool TMailTree::IsFolderNode(const QString &AValue)
{
  QString m, f;
  return TryDecodeFolderNode(AValue, m, f);
}

bool TMailTree::IsFavoritesNode(const QString &AValue)
{
  return AValue.trimmed().compare(kMailTreeFavorites, Qt::CaseInsensitive) == 0;
}

void TMailTree::RebuildUnreadBadge(QTreeWidgetItem *ANode, int AUnreadCount)
{
  if (!ANode)
    return;
  if (AUnreadCount > 0)
    ANode->setData(0, kMailTreeUnreadRole, AUnreadCount);
  else
    ANode->setData(0, kMailTreeUnreadRole, QVariant());
}

int TMailTree::UnreadBadgeCount(const QTreeWidgetItem *ANode)
{
  return ANode ? ANode->data(0, kMailTreeUnreadRole).toInt() : 0;
}

int TMailTree::UnreadBadgeWidth(int AUnreadCount)
{
  return std::max(30, 9 * int(QString::number(AUnreadCount).size()) + 10);
}

QRect TMailTree::UnreadBadgeRect(const QRect &ARowRect, int AUnreadCount)
{
  const int w = UnreadBadgeWidth(AUnreadCount);
  return QRect(ARowRect.right() + 1 - 4 - w, ARowRect.top(), w, ARowRect.height());
}

void InitializeMailTree()
{
  RegisterControlClass<TMailTree>(QStringLiteral("TMailTree"));
}
