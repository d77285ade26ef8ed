#include "controls/uERPKopfBreite.h"

#include <QAbstractItemModel>
#include <QEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QImage>
#include <QMetaObject>
#include <QPainter>
#include <QPointer>
#include <QVariant>
#include <QStyle>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

QString KopfText(const QHeaderView *AKopf, int ALogicalIndex)
{
  if (AKopf == nullptr || AKopf->model() == nullptr || ALogicalIndex < 0 || ALogicalIndex >= AKopf->count() ||
      AKopf->isSectionHidden(ALogicalIndex))
    return {};
  return AKopf->model()->headerData(ALogicalIndex, AKopf->orientation(), Qt::DisplayRole).toString();
}

// The width of the pixels of a section that differ from its background (its text), border and
// padding edges left out; the background is taken from the section's top left inner pixel.
int Tinte(const QImage &ABild, int AX0, int AX1)
{
  if (ABild.isNull() || AX1 <= AX0 + 2)
    return 0;
  const qreal dpr = ABild.devicePixelRatio();
  const int x0 = int(AX0 * dpr) + 1, x1 = std::min(ABild.width(), int(AX1 * dpr) - 1);
  const QColor grund = ABild.pixelColor(x0, 1);
  int links = -1, rechts = -1;
  for (int x = x0; x < x1; ++x)
    for (int y = 1; y < ABild.height() - 1; ++y) {
      const QColor c = ABild.pixelColor(x, y);
      if (std::abs(c.red() - grund.red()) + std::abs(c.green() - grund.green()) + std::abs(c.blue() - grund.blue()) > 150) {
        if (links < 0)
          links = x;
        rechts = x;
        break;
      }
    }
  return links < 0 ? 0 : int(std::lround((rechts - links + 1) / dpr));
}

// The ink width of a text drawn whole in a font: what a head shows when nothing of it is cut.
int GanzeTinte(const QString &AText, const QFont &AFont)
{
  const QFontMetrics mass(AFont);
  QImage bild(mass.horizontalAdvance(AText) + 20, mass.height() + 4, QImage::Format_ARGB32_Premultiplied);
  bild.fill(Qt::white);
  {
    QPainter p(&bild);
    p.setFont(AFont);
    p.setPen(Qt::black);
    p.drawText(QPoint(10, 2 + mass.ascent()), AText);
  }
  return Tinte(bild, 0, bild.width());
}

void Anpassen(QHeaderView *AKopf)
{
  if (AKopf == nullptr || AKopf->orientation() != Qt::Horizontal || AKopf->model() == nullptr || AKopf->width() <= 0)
    return;
  QFont halbfett = AKopf->font();
  if (halbfett.weight() < QFont::DemiBold)
    halbfett.setWeight(QFont::DemiBold);
  // The heads as the style really paints them: a theme sheet with arrow images keeps the arrow's
  // place beside the text even when no arrow shows, which no label rectangle tells. A head that
  // shows less of its text than the text drawn whole is widened by the difference (twice at
  // most: the second look catches a text centred in its room).
  for (int runde = 0; runde < 2; ++runde) {
    const QImage bild = AKopf->grab().toImage();
    bool geaendert = false;
    for (int i = 0; i < AKopf->count(); ++i) {
      const QString text = KopfText(AKopf, i);
      const int x = AKopf->sectionViewportPosition(i);
      if (text.trimmed().isEmpty() || x < 0 || x + AKopf->sectionSize(i) > bild.width() / bild.devicePixelRatio())
        continue;
      const int ganz = GanzeTinte(text, halbfett);
      const int gezeigt = Tinte(bild, x, x + AKopf->sectionSize(i));
      if (gezeigt + 1 < ganz) {
        AKopf->resizeSection(i, AKopf->sectionSize(i) + ganz - gezeigt + 1);
        geaendert = true;
      }
    }
    if (!geaendert)
      break;
  }
}

class TKopfBreitenFilter : public QObject {
public:
  using QObject::QObject;

protected:
  // Once the turn of the loop is over: a header is laid out to its width only after it is shown.
  bool eventFilter(QObject *AWatched, QEvent *AEvent) override
  {
    switch (AEvent->type()) {
      case QEvent::Show:
      case QEvent::Resize:
      case QEvent::FontChange:
      case QEvent::StyleChange:
        if (!FGeplant) {
          FGeplant = true;
          QPointer<QHeaderView> kopf(qobject_cast<QHeaderView *>(AWatched));
          QMetaObject::invokeMethod(
              this,
              [this, kopf] {
                FGeplant = false;
                if (!kopf.isNull() && kopf->isVisible())
                  Anpassen(kopf.data());
              },
              Qt::QueuedConnection);
        }
        break;
      default:
        break;
    }
    return false;
  }

private:
  bool FGeplant = false;
};

} // namespace

void ERPKopfBreitenSichern(QHeaderView *AKopf)
{
  if (AKopf == nullptr)
    return;
  // The filter has no meta object of its own, so a property marks a header that has it.
  if (!AKopf->property("kivKopfBreiten").toBool()) {
    AKopf->setProperty("kivKopfBreiten", true);
    AKopf->installEventFilter(new TKopfBreitenFilter(AKopf));
  }
  AKopf->ensurePolished();
  Anpassen(AKopf);
}
