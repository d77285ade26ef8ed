// libFuzzer entry for report output: arbitrary item data through the rich-text reader, the SVG
// guard and image decoding, painted into a small image with the real text layout. Nothing may
// crash, leak or trip a sanitizer; undecodable data simply paints nothing. Run with
// LSAN_OPTIONS=suppressions=bench/report/fuzz_output.lsan.supp (fontconfig's lifetime caches).
#include "report/output/kivReport.Export.h"
#include "report/output/kivReport.Rendering.Painting.h"
#include "platform/gui/SvgGuard.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QStringList>
#include <QTextCharFormat>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace kivReport;

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static QGuiApplication app(*argc, *argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t ASize)
{
  if (ASize < 2)
    return 0;
  const uint8_t mode = AData[0], flags = AData[1];
  const QByteArray bytes(reinterpret_cast<const char *>(AData + 2), qsizetype(ASize - 2));
  QImage canvas(48, 48, QImage::Format_ARGB32_Premultiplied);
  canvas.fill(Qt::white);
  QPainter painter(&canvas);
  TkrDrawItem item;
  item.Left = 500;
  item.Top = 500;
  item.Width = 10000 + (flags & 0x0F) * 1000;
  item.Height = 8000;
  item.Rotation = (flags & 0x10) ? 33 : 0;
  item.Transparency = (flags & 0x20) ? 0.4f : 0;
  switch (mode % 3) {
  case 0: { // rich text: the reader alone, then laid out, measured, split and painted
    const QString markup = QString::fromUtf8(bytes);
    QTextCharFormat base;
    base.setFontPointSize(9);
    KrReadRichText(markup, base, 1.5);
    // The export's rich-text rewriter: its output is a fixed point (rewriting it again changes
    // nothing) and every tag left in it is one of the painter's subset without handlers.
    const QString safe = KrExportSafeRichText(markup);
    if (KrExportSafeRichText(safe) != safe)
      abort();
    for (qsizetype lt = safe.indexOf(QLatin1Char('<')); lt >= 0; lt = safe.indexOf(QLatin1Char('<'), lt + 1)) {
      const qsizetype gt = safe.indexOf(QLatin1Char('>'), lt);
      if (gt < 0)
        abort();
      QString tag = safe.mid(lt + 1, gt - lt - 1);
      tag.remove(QRegularExpression(QStringLiteral("\"[^\"]*\""))); // values are quoted and escaped
      const QString name = tag.section(QLatin1Char(' '), 0, 0).remove(QLatin1Char('/'));
      static const QStringList allowed{QStringLiteral("b"), QStringLiteral("i"), QStringLiteral("u"), QStringLiteral("s"),
                                       QStringLiteral("strike"), QStringLiteral("del"), QStringLiteral("strong"),
                                       QStringLiteral("em"), QStringLiteral("sup"), QStringLiteral("sub"),
                                       QStringLiteral("small"), QStringLiteral("big"), QStringLiteral("br"),
                                       QStringLiteral("p"), QStringLiteral("font"), QStringLiteral("span")};
      if (!allowed.contains(name) || tag.contains(QLatin1String(" on"), Qt::CaseInsensitive))
        abort();
    }
    item.Kind = TkrDrawKind::kdkText;
    item.Text = markup;
    item.FontSize = 4 + (flags >> 6) * 6;
    item.RichText = (flags & 0x40) == 0;
    item.WordWrap = true;
    item.Align = TkrHAlign(flags % 4);
    item.VAlign = TkrVAlign((flags >> 2) % 3);
    KrPaintDrawItem(painter, item, 48.0 / 20000);
    TkrQtTextMeasurer measurer;
    measurer.MeasureHeight(item);
    QString first, rest;
    item.RichText = false;
    measurer.SplitText(item, 4000, first, rest);
    break;
  }
  case 1: { // SVG through the guard
    MakeSvgTextSafe(QString::fromUtf8(bytes));
    item.Kind = TkrDrawKind::kdkImage;
    item.ImageData = QByteArray("<svg ") + bytes;
    item.ImageMode = TkrImageMode(flags % 3);
    KrPaintDrawItem(painter, item, 48.0 / 20000);
    item.ImageData = bytes;
    KrPaintDrawItem(painter, item, 48.0 / 20000);
    break;
  }
  default: { // raster decoding of whatever the data is
    item.Kind = TkrDrawKind::kdkImage;
    item.ImageData = bytes;
    item.ImageMode = TkrImageMode(flags % 3);
    KrPaintDrawItem(painter, item, 48.0 / 20000);
    break;
  }
  }
  painter.end();
  return 0;
}
