/*
 * Styles the items of a tree from stored view settings. The view setters end in AnsichtAnwenden,
 * which writes font, colour and row height into the items themselves, so items added later need
 * another call. The row height travels in an item data role to the delegate, whose size hint hands
 * it to the view. The width of that same hint tells whether a text is cut, both for the tooltip
 * and for EintragGekuerzt.
 */
#include "mask/kivERP.Sektionsmenu.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QStyledItemDelegate>
#include <QToolTip>

#include <cmath>

#include "mask/kivERP.Schrift.h"
#include "platform/gui/ClassRegistry.h"
#include "platform/fonts/FontAliases.h"

namespace {

// Rows keep the style's height unless AnsichtAnwenden gave them one.
class TZeilenhoeheDelegate final : public QStyledItemDelegate {
public:
  using QStyledItemDelegate::QStyledItemDelegate;

  // Replaces the height only. The width stays what the text needs, and the tests for a cut text
  // rely on that.
  QSize sizeHint(const QStyleOptionViewItem &AOption, const QModelIndex &AIndex) const override
  {
    QSize groesse = QStyledItemDelegate::sizeHint(AOption, AIndex);
    const QVariant hoehe = AIndex.data(TKivERPSektionsmenu::kZeilenhoeheRolle);
    if (hoehe.isValid())
      groesse.setHeight(hoehe.toInt());
    return groesse;
  }

  // A section name cut to the menu's width ("Digitale Bele…") is read whole as the tooltip.
  bool helpEvent(QHelpEvent *AEvent, QAbstractItemView *AView, const QStyleOptionViewItem &AOption,
                 const QModelIndex &AIndex) override
  {
    // A tooltip set on the item itself takes precedence. Otherwise a text needing 180 pixels in a
    // cell of 150 shows its full name, while in a cell of 200 the base class decides.
    if (AEvent && AEvent->type() == QEvent::ToolTip && !AIndex.data(Qt::ToolTipRole).isValid() &&
        sizeHint(AOption, AIndex).width() > AOption.rect.width()) {
      QToolTip::showText(AEvent->globalPos(), AIndex.data(Qt::DisplayRole).toString(), AView);
      return true;
    }
    return QStyledItemDelegate::helpEvent(AEvent, AView, AOption, AIndex);
  }
};

} // namespace

TKivERPSektionsmenu::TKivERPSektionsmenu(QWidget *AOwner) : QTreeWidget(AOwner)
{
  // The view does not take ownership of a delegate; the parent given here deletes it.
  setItemDelegate(new TZeilenhoeheDelegate(this));
  // With uniform heights the view would take one row's height for all rows and ignore the heights
  // stored per item.
  setUniformRowHeights(false);
  setHeaderHidden(true);
  // The menu is transparent: the mask's background shows through.
  viewport()->setAutoFillBackground(false);
  QPalette pal = palette();
  pal.setColor(QPalette::Base, Qt::transparent);
  setPalette(pal);
}

bool TKivERPSektionsmenu::EintragGekuerzt(QTreeWidgetItem *AItem) const
{
  const QModelIndex index = indexFromItem(AItem);
  if (!index.isValid())
    return false;
  QStyleOptionViewItem option;
  // The option carries the view's font and style as in drawing, but not the cell, so the rectangle
  // is added to make the same comparison as helpEvent.
  initViewItemOption(&option);
  option.rect = visualRect(index);
  return itemDelegateForIndex(index)->sizeHint(option, index).width() > option.rect.width();
}

void TKivERPSektionsmenu::SetERPZeilenhoehe(qreal AWert)
{
  FERPZeilenhoehe = AWert;
  AnsichtAnwenden();
}

void TKivERPSektionsmenu::SetERPSchriftgroesse(qreal AWert)
{
  FERPSchriftgroesse = AWert;
  AnsichtAnwenden();
}

void TKivERPSektionsmenu::SetERPSchriftname(const QString &AWert)
{
  if (FERPSchriftname != AWert) {
    FERPSchriftname = AWert;
    AnsichtAnwenden();
  }
}

void TKivERPSektionsmenu::SetERPSchriftstil(TKivERPSchriftStile AWert)
{
  if (FERPSchriftstil != AWert) {
    FERPSchriftstil = AWert;
    AnsichtAnwenden();
  }
}

void TKivERPSektionsmenu::SetERPSchriftfarbe(QRgb AWert)
{
  if (FERPSchriftfarbe != AWert) {
    FERPSchriftfarbe = AWert;
    AnsichtAnwenden();
  }
}

void TKivERPSektionsmenu::AnsichtAnwenden()
{
  // A size below 6, a row height below 12, a blank name, an empty style and colour 0 each count as
  // not set and leave that property of the items alone.
  const bool groesse = FERPSchriftgroesse >= 6;
  const bool zeile = FERPZeilenhoehe >= 12;
  const bool name = !FERPSchriftname.trimmed().isEmpty();
  const bool stil = FERPSchriftstil != TKivERPSchriftStile();
  const bool farbe = FERPSchriftfarbe != 0;
  if (!groesse && !zeile && !name && !stil && !farbe)
    return;
  // An explicit row height wins; otherwise it follows from the font size, for example 12 * 1.9 =
  // 22.8, rounded to 23. It stays -1 when neither is in use, and no height is then stored.
  int hoehe = -1;
  if (zeile)
    hoehe = int(std::lround(FERPZeilenhoehe));
  else if (groesse)
    hoehe = int(std::nearbyint(FERPSchriftgroesse * 1.9));
  // Painting is held back while the items change one by one.
  setUpdatesEnabled(false);
  for (int i = 0; i < topLevelItemCount(); ++i)
    ElementAnwenden(topLevelItem(i), hoehe);
  setUpdatesEnabled(true);
  // Row heights may have changed, so the rows have to be laid out again.
  doItemsLayout();
}

void TKivERPSektionsmenu::ElementAnwenden(QTreeWidgetItem *AItem, int AHoehe)
{
  // Column 0 is styled even if the tree reports no columns.
  for (int spalte = 0; spalte < std::max(1, columnCount()); ++spalte) {
    // Starting from the item's own font keeps each property that has no setting in use.
    QFont font = AItem->font(spalte);
    if (FERPSchriftgroesse >= 6)
      font.setPixelSize(std::max(1, int(std::lround(FERPSchriftgroesse))));
    if (!FERPSchriftname.trimmed().isEmpty())
      font.setFamily(FontFamilyFor(FERPSchriftname.trimmed()));
    // A style in use sets all four properties: fsItalic alone also switches bold, underline and
    // strike-out off.
    if (FERPSchriftstil != TKivERPSchriftStile()) {
      font.setBold(FERPSchriftstil.testFlag(TKivERPSchriftStil::fsBold));
      font.setItalic(FERPSchriftstil.testFlag(TKivERPSchriftStil::fsItalic));
      font.setUnderline(FERPSchriftstil.testFlag(TKivERPSchriftStil::fsUnderline));
      font.setStrikeOut(FERPSchriftstil.testFlag(TKivERPSchriftStil::fsStrikeOut));
    }
    AItem->setFont(spalte, font);
    if (FERPSchriftfarbe != 0)
      AItem->setForeground(spalte, QColor::fromRgba(FERPSchriftfarbe));
    if (AHoehe >= 0)
      AItem->setData(spalte, kZeilenhoeheRolle, AHoehe);
  }
  // Children get the same height at every depth.
  for (int i = 0; i < AItem->childCount(); ++i)
    ElementAnwenden(AItem->child(i), AHoehe);
}

void TKivERPSektionsmenu::ERPAnwenden()
{
  ERPRechtAnwenden(this, FERPRecht, FERPRechteModus);
}

void InitializeKivERPSektionsmenu()
{
  // The check lets this function run more than once without a second registration.
  if (!IsControlClassRegistered(QStringLiteral("TKivERPSektionsmenu")))
    RegisterControlClass<TKivERPSektionsmenu>(QStringLiteral("TKivERPSektionsmenu"));
}
