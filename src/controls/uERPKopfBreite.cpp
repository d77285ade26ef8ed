#include "controls/uERPKopfBreite.h"

#include <QAbstractItemModel>
#include <QEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QPointer>
#include <QStyle>
#include <QStyleOptionHeader>

#include <algorithm>

namespace {

QString KopfText(const QHeaderView *AKopf, int ALogicalIndex)
{
  if (AKopf == nullptr || AKopf->model() == nullptr || ALogicalIndex < 0 || ALogicalIndex >= AKopf->count() ||
      AKopf->isSectionHidden(ALogicalIndex))
    return {};
  return AKopf->model()->headerData(ALogicalIndex, AKopf->orientation(), Qt::DisplayRole).toString();
}

int Raum(const QHeaderView *AKopf, int ALogicalIndex, int ABreite)
{
  QStyleOptionHeader option;
  option.initFrom(AKopf);
  option.section = ALogicalIndex;
  option.orientation = AKopf->orientation();
  option.text = KopfText(AKopf, ALogicalIndex);
  option.textAlignment = AKopf->defaultAlignment();
  option.iconAlignment = Qt::AlignVCenter;
  option.position = AKopf->count() == 1 ? QStyleOptionHeader::OnlyOneSection
                    : AKopf->visualIndex(ALogicalIndex) == 0 ? QStyleOptionHeader::Beginning
                    : AKopf->visualIndex(ALogicalIndex) == AKopf->count() - 1 ? QStyleOptionHeader::End
                                                                               : QStyleOptionHeader::Middle;
  option.sortIndicator = AKopf->isSortIndicatorShown() && AKopf->sortIndicatorSection() == ALogicalIndex
                             ? (AKopf->sortIndicatorOrder() == Qt::AscendingOrder ? QStyleOptionHeader::SortDown
                                                                                  : QStyleOptionHeader::SortUp)
                             : QStyleOptionHeader::None;
  option.rect = QRect(0, 0, ABreite, std::max(AKopf->height(), AKopf->sizeHint().height()));
  int raum = AKopf->style()->subElementRect(QStyle::SE_HeaderLabel, &option, AKopf).width();
  // A sheet with arrow images for the heads paints the text beside the arrow's place even when
  // no arrow is shown, while its label rectangle leaves that place out: the room is less by it.
  if (option.sortIndicator == QStyleOptionHeader::None) {
    option.sortIndicator = QStyleOptionHeader::SortDown;
    const QRect pfeil = AKopf->style()->subElementRect(QStyle::SE_HeaderArrow, &option, AKopf);
    if (pfeil.isValid() && pfeil.width() < ABreite)
      raum -= pfeil.width();
  }
  return raum;
}

void Anpassen(QHeaderView *AKopf)
{
  if (AKopf == nullptr || AKopf->orientation() != Qt::Horizontal || AKopf->model() == nullptr)
    return;
  for (int i = 0; i < AKopf->count(); ++i) {
    const int braucht = ERPKopfTextBreite(AKopf, i);
    if (braucht <= 0)
      continue;
    const int breite = AKopf->sectionSize(i);
    const int raum = Raum(AKopf, i, breite);
    if (raum < braucht)
      AKopf->resizeSection(i, breite + braucht - raum);
  }
}

class TKopfBreitenFilter : public QObject {
public:
  using QObject::QObject;

protected:
  bool eventFilter(QObject *AWatched, QEvent *AEvent) override
  {
    switch (AEvent->type()) {
      case QEvent::Show:
      case QEvent::FontChange:
      case QEvent::StyleChange:
        Anpassen(qobject_cast<QHeaderView *>(AWatched));
        break;
      default:
        break;
    }
    return false;
  }
};

} // namespace

int ERPKopfTextRaum(const QHeaderView *AKopf, int ALogicalIndex)
{
  if (KopfText(AKopf, ALogicalIndex).isEmpty())
    return 0;
  return Raum(AKopf, ALogicalIndex, AKopf->sectionSize(ALogicalIndex));
}

int ERPKopfTextBreite(const QHeaderView *AKopf, int ALogicalIndex)
{
  const QString text = KopfText(AKopf, ALogicalIndex);
  if (text.isEmpty())
    return 0;
  // The themes draw the heads semi-bold; the header's own font is the regular one. One pixel more
  // for the overhang of the last letter.
  QFont halbfett = AKopf->font();
  if (halbfett.weight() < QFont::DemiBold)
    halbfett.setWeight(QFont::DemiBold);
  return QFontMetrics(halbfett).horizontalAdvance(text) + 1;
}

void ERPKopfBreitenSichern(QHeaderView *AKopf)
{
  if (AKopf == nullptr)
    return;
  if (AKopf->findChild<TKopfBreitenFilter *>(QString(), Qt::FindDirectChildrenOnly) == nullptr)
    AKopf->installEventFilter(new TKopfBreitenFilter(AKopf));
  AKopf->ensurePolished();
  Anpassen(AKopf);
}
