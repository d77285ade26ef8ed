#pragma once
// Helpers the report output tests share: real font files, the artefacts folder, ink boxes, a walk
// over JSON from the tools and the overlap of two page drawings.
#include "report/model/kivReport.Rendering.DisplayList.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QRect>
#include <QString>

#include <algorithm>
#include <functional>
#include <ostream>

inline void PrintTo(const QString &AText, std::ostream *AOut) { *AOut << '"' << AText.toStdString() << '"'; }

inline QString OtFontPath(const QString &AName)
{
  for (const char *dir : {"/usr/share/fonts/truetype/dejavu/", "/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/"}) {
    const QString p = QString::fromLatin1(dir) + AName;
    if (QFile::exists(p))
      return p;
  }
  return QString();
}

inline QByteArray OtReadFile(const QString &APath)
{
  QFile f(APath);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline QString OtArtefactsDir()
{
  QDir().mkpath(QString::fromUtf8(KIV_OUTPUT_ARTEFACTS_DIR));
  return QString::fromUtf8(KIV_OUTPUT_ARTEFACTS_DIR);
}

// Bounding box of the pixels darker than AThreshold (in any channel); null when none.
inline QRect OtInkBox(const QImage &AImage, int AThreshold = 160)
{
  const QImage img = AImage.convertToFormat(QImage::Format_RGB32);
  QRect box;
  for (int y = 0; y < img.height(); ++y) {
    const QRgb *line = reinterpret_cast<const QRgb *>(img.constScanLine(y));
    for (int x = 0; x < img.width(); ++x)
      if (qRed(line[x]) < AThreshold || qGreen(line[x]) < AThreshold || qBlue(line[x]) < AThreshold)
        box = box.united(QRect(x, y, 1, 1));
  }
  return box;
}

inline kivReport::TkrDrawItem OtTextItem(const QString &AText, double AFontSize, kivReport::TkrLength AWidth,
                                         kivReport::TkrLength AHeight, const QString &AFamily = QStringLiteral("Roboto"))
{
  kivReport::TkrDrawItem item;
  item.Kind = kivReport::TkrDrawKind::kdkText;
  item.Text = AText;
  item.FontSize = AFontSize;
  item.FontFamily = AFamily;
  item.Width = AWidth;
  item.Height = AHeight;
  item.TextColor = 0xFF000000;
  item.WordWrap = true;
  return item;
}

inline void OtWalkJson(const QJsonValue &AValue, const std::function<void(const QJsonObject &)> &AVisit)
{
  if (AValue.isObject()) {
    AVisit(AValue.toObject());
    for (const QJsonValue &v : AValue.toObject())
      OtWalkJson(v, AVisit);
  } else if (AValue.isArray()) {
    for (const QJsonValue &v : AValue.toArray())
      OtWalkJson(v, AVisit);
  }
}

// Share of dark pixels both images have among the dark pixels either has. With ATolerance 1, a
// dark pixel also counts as shared when the other image is dark within one pixel: two
// rasterisers shade glyph edges differently, which says nothing about where things are.
inline double OtDarkOverlap(const QImage &A, const QImage &B, int ATolerance = 0)
{
  const QImage a = A.convertToFormat(QImage::Format_RGB32), b = B.convertToFormat(QImage::Format_RGB32);
  const int w = std::min(a.width(), b.width()), h = std::min(a.height(), b.height());
  auto dark = [&](const QImage &AImg, int AX, int AY) { return qGray(AImg.pixel(AX, AY)) < 128; };
  auto near = [&](const QImage &AImg, int AX, int AY) {
    for (int dy = -ATolerance; dy <= ATolerance; ++dy)
      for (int dx = -ATolerance; dx <= ATolerance; ++dx)
        if (AX + dx >= 0 && AY + dy >= 0 && AX + dx < w && AY + dy < h && dark(AImg, AX + dx, AY + dy))
          return true;
    return false;
  };
  int both = 0, either = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const bool da = dark(a, x, y), db = dark(b, x, y);
      if (!da && !db)
        continue;
      ++either;
      both += (da && db) || (da && near(b, x, y)) || (db && near(a, x, y));
    }
  return either ? double(both) / either : 1.0;
}
