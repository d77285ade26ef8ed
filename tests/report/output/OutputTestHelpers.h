#pragma once
// Helpers the report output tests share: real font files, the artefacts folder, ink boxes.
#include "report/model/kivReport.Rendering.DisplayList.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QRect>
#include <QString>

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
  QDir().mkpath(QStringLiteral(KIV_OUTPUT_ARTEFACTS_DIR));
  return QStringLiteral(KIV_OUTPUT_ARTEFACTS_DIR);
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
