/*
 * Measures line widths and wrapped text heights, and holds the measurer that ERPTextMesser hands
 * out. This is the standard one, built on Qt's metrics and text layout, until ERPSetzeTextMesser
 * replaces it. Callers share ownership, so one that kept the earlier pointer goes on using it.
 */
#include "mask/kivERP.TextMesser.h"

#include <QFont>
#include <QFontMetricsF>
#include <QString>
#include <QTextLayout>
#include <QTextOption>

namespace {

class TStandardTextMesser final : public IKivERPTextMesser {
public:
  qreal ZeilenBreite(const QString &AText, const QFont &AFont) const override
  {
    return QFontMetricsF(AFont).horizontalAdvance(AText);
  }

  qreal TextHoehe(const QString &AText, const QFont &AFont, qreal ABreite) const override
  {
    // Blank text or a width below 10 takes no height at all, not even the 2 added at the end.
    if (AText.trimmed().isEmpty() || ABreite < 10)
      return 0;
    // Line feeds in history texts break lines; the layout breaks only at line separators.
    QString text = AText;
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(text, AFont);
    QTextOption option;
    // Lines break between words where possible, and inside a word that is wider than the line.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal hoehe = 0;
    // A text taller than this is cut anyway; stop measuring there.
    constexpr qreal kMaxHoehe = 10000;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
      // The line gets its text and height only once its width is set, so this must come before
      // height is read.
      line.setLineWidth(ABreite);
      line.setPosition(QPointF(0, hoehe));
      hoehe += line.height();
      if (hoehe >= kMaxHoehe) {
        hoehe = kMaxHoehe;
        break;
      }
    }
    layout.endLayout();
    // Two lines of 15 return 32, and a text stopped at the limit returns 10002.
    return hoehe + 2;
  }
};

std::shared_ptr<const IKivERPTextMesser> &Aktueller()
{
  // Set up on first use, so it does not depend on the order in which static objects are
  // initialised.
  static std::shared_ptr<const IKivERPTextMesser> messer = ERPStandardTextMesser();
  return messer;
}

} // namespace

std::shared_ptr<const IKivERPTextMesser> ERPStandardTextMesser()
{
  static const auto messer = std::make_shared<const TStandardTextMesser>();
  return messer;
}

std::shared_ptr<const IKivERPTextMesser> ERPTextMesser()
{
  return Aktueller();
}

void ERPSetzeTextMesser(std::shared_ptr<const IKivERPTextMesser> AMesser)
{
  Aktueller() = std::move(AMesser);
}
