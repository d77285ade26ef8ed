#pragma once
// Helpers the render tests share: a fixed text measurer, item filters and the picture of
// a list of draw items.
#include "report/model/kivReport.Rendering.DisplayList.h"
#include "report/render/kivReport.Rendering.Engine.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QString>

#include <ostream>
#include <vector>

inline void PrintTo(const QString &AText, std::ostream *AOut) { *AOut << '"' << AText.toStdString() << '"'; }
inline void PrintTo(const QStringList &AList, std::ostream *AOut) { *AOut << AList.join(QStringLiteral(" | ")).toStdString(); }

// Every character is 2 mm wide, every line 5 mm high; words are not kept together.
class TRtFakeMeasurer : public kivReport::TkrTextMeasurer {
public:
  int Calls = 0;
  kivReport::TkrLength MeasureHeight(const kivReport::TkrDrawItem &AItem) override
  {
    ++Calls;
    const kivReport::TkrLength w = std::max<kivReport::TkrLength>(1, AItem.Width);
    kivReport::TkrLength lines = 0;
    for (const QString &line : AItem.Text.split(QLatin1Char('\n'))) {
      const kivReport::TkrLength need = kivReport::TkrLength(line.size()) * 2000;
      lines += std::max<kivReport::TkrLength>(1, (need + w - 1) / w);
    }
    return lines * 5000;
  }
};

inline QString RtArtefactsDir()
{
  QDir().mkpath(QString::fromUtf8(KIV_RENDER_ARTEFACTS_DIR));
  return QString::fromUtf8(KIV_RENDER_ARTEFACTS_DIR);
}

// Paints rects (filled), lines, polygons, ellipses and text boxes of the items at AScale
// pixels per micrometre onto white, with a margin of AMargin pixels.
inline QImage RtPaint(const std::vector<kivReport::TkrDrawItem> &AItems, double AScale, int AWidth, int AHeight,
                      int AMargin = 0, bool ATexts = true)
{
  using namespace kivReport;
  QImage img(AWidth, AHeight, QImage::Format_RGB32);
  img.fill(Qt::white);
  QPainter p(&img);
  auto color = [](TkrColor c) { return QColor::fromRgba(c); };
  for (const TkrDrawItem &i : AItems) {
    const QRectF r(AMargin + i.Left * AScale, AMargin + i.Top * AScale, i.Width * AScale, i.Height * AScale);
    const QPen pen = i.StrokeWidth > 0 && i.StrokeColor > 0x00FFFFFFu
                         ? QPen(color(i.StrokeColor), std::max(1.0, i.StrokeWidth * AScale))
                         : QPen(Qt::NoPen);
    const QBrush brush = i.FillColor > 0x00FFFFFFu ? QBrush(color(i.FillColor)) : QBrush(Qt::NoBrush);
    p.setPen(pen);
    p.setBrush(brush);
    switch (i.Kind) {
    case TkrDrawKind::kdkRect: p.fillRect(r, brush); if (pen.style() != Qt::NoPen) { p.setBrush(Qt::NoBrush); p.drawRect(r); } break;
    case TkrDrawKind::kdkLine: p.drawLine(r.topLeft(), r.topLeft() + QPointF(r.width(), r.height())); break;
    case TkrDrawKind::kdkEllipse: p.drawEllipse(r); break;
    case TkrDrawKind::kdkPolygon: {
      QPolygonF poly;
      for (const TkrLengthPoint &pt : i.Points)
        poly << QPointF(AMargin + (i.Left + pt.X) * AScale, AMargin + (i.Top + pt.Y) * AScale);
      if (i.Closed) p.drawPolygon(poly); else p.drawPolyline(poly);
      break;
    }
    case TkrDrawKind::kdkText:
      if (ATexts) {
        p.setPen(color(i.TextColor ? i.TextColor : 0xFF000000u));
        QFont f = p.font();
        f.setPixelSize(std::max(6, int(i.FontSize * 25400 / 72 * AScale)));
        f.setBold(i.Bold);
        p.setFont(f);
        const int ha = i.Align == TkrHAlign::haCenter ? Qt::AlignHCenter : i.Align == TkrHAlign::haRight ? Qt::AlignRight : Qt::AlignLeft;
        const int va = i.VAlign == TkrVAlign::vaCenter ? Qt::AlignVCenter : i.VAlign == TkrVAlign::vaBottom ? Qt::AlignBottom : Qt::AlignTop;
        p.drawText(r, ha | va | (i.WordWrap ? Qt::TextWordWrap : 0), i.Text);
      }
      break;
    default: break;
    }
  }
  return img;
}

// The items of one page as the display list's dump text.
inline QString RtDump(const std::vector<kivReport::TkrDrawItem> &AItems)
{
  kivReport::TkrRenderedPage page(210000, 297000, 1);
  for (const auto &i : AItems)
    page.Add(i);
  return page.Dump();
}

#include <QFile>
#include <QTextStream>

#include <gtest/gtest.h>

// Compares AText with the golden file data/AName.dump; with KIV_RENDER_WRITE_GOLDEN set it
// writes the file instead (then read it through before committing).
inline void RtExpectGolden(const QString &AName, const QString &AText)
{
  const QString file = QString::fromUtf8(KIV_RENDER_DATA_DIR) + QLatin1Char('/') + AName + QStringLiteral(".dump");
  if (qEnvironmentVariableIsSet("KIV_RENDER_WRITE_GOLDEN")) {
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(AText.toUtf8());
    return;
  }
  QFile f(file);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << file.toStdString();
  EXPECT_EQ(QString::fromUtf8(f.readAll()), AText) << AName.toStdString();
}

#include "platform/rtl/Exception.h"

#include <functional>

// The message of the exception the action raises, "(kein Fehler)" when it raises none.
inline QString ErrorOfRender(const std::function<void()> &AAction)
{
  try {
    AAction();
  } catch (const Exception &e) {
    return e.Message();
  }
  return QStringLiteral("(kein Fehler)");
}
