#include "mail/uMailListItems.h"

#include "mail/uMailGroupHeaderLayout.h"
#include "mail/uMailMessageRowLayout.h"

namespace {

TMailColumnLayout &MailColumnLayoutGlobal()
{
  static TMailColumnLayout layout;
  return layout;
}

} // namespace

TMailColumnLayout MailDefaultColumnLayout()
{
  return TMailColumnLayout();
}

TMailColumnLayout MailCurrentColumnLayout()
{
  return MailColumnLayoutGlobal();
}

void MailSetCurrentColumnLayout(const TMailColumnLayout &ALayout)
{
  MailColumnLayoutGlobal() = ALayout;
}

TMailListBaseItem::TMailListBaseItem(int AType) : QListWidgetItem(nullptr, AType)
{
  setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
  FHost = new TMailBox(nullptr);
  FCustomBg = new TMailBox(FHost, QString(), TMailAlign::Client);
  FCustomBg->SetHitTest(false);
  FRoot = new TMailBox(FHost, QString(), TMailAlign::Client);
  FRoot->SetHitTest(false);
  FRoot->raise();
  FHost->SetHitTest(false);
}

TMailListBaseItem::~TMailListBaseItem()
{
  // A row never handed to a list still owns its widget.
  if (FHost && !FHost->parent())
    delete FHost.data();
}

void TMailListBaseItem::SetCustomBackground(QRgb AColor, bool AEnabled)
{
  FCustomBg->SetFill(AEnabled ? AColor : 0x00FFFFFFu);
}

TMailGroupHeaderItem::TMailGroupHeaderItem() : TMailListBaseItem(kGroupHeaderType)
{
  setSizeHint(QSize(0, 29));
  FRow = new TMailGroupHeaderLayout(Root());
  FRow->SetAlign(TMailAlign::Client);
  Root()->Realign();
}

void TMailGroupHeaderItem::Configure(const QString &AGroupKey, const QString &ATitle, bool ACollapsed)
{
  SetTag(QStringLiteral("__GROUP__:") + AGroupKey);
  FRow->Configure(ATitle, ACollapsed);
}

TMailMessageItem::TMailMessageItem() : TMailListBaseItem(kMessageType)
{
  setSizeHint(QSize(0, 60));
  SetTag(QStringLiteral("__MAIL__"));
  FRow = new TMailMessageRowLayout(Root());
  FRow->SetAlign(TMailAlign::Client);
  TMailColumnLayout layout = MailCurrentColumnLayout();
  if (layout.AttachWidth <= 0)
    layout = MailDefaultColumnLayout();
  ApplyColumnLayout(layout);
  Root()->Realign();
}

void TMailMessageItem::ApplyColumnLayout(const TMailColumnLayout &ALayout)
{
  FRow->SetColumnWidths(ALayout.LeftOffsetWidth, ALayout.FromWidth, ALayout.AttachWidth, ALayout.ReceivedWidth,
                        ALayout.SizeWidth);
}

void TMailMessageItem::Configure(const QString &AFromDisplay, const QString &ASubject, const QString &APreview,
                                 const QString &ADateText, const QString &ASizeText, bool AUnread, bool AHasAttachments)
{
  FRow->Configure(AFromDisplay, ASubject, APreview, ADateText, ASizeText, AUnread, AHasAttachments);
}
