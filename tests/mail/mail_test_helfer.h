#pragma once
// Helpers of the mail tests: a theme file in a temporary APPDATA and pictures of widgets.
#include <QDir>
#include <QFileInfo>

#include <cstdlib>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QWidget>

#include "mail/uMailTheme.h"

namespace mailtest {

inline QString ArtefaktOrdner()
{
  const QString dir = QString::fromUtf8(KIV_MAIL_ARTEFACTS_DIR);
  QDir().mkpath(dir);
  return dir;
}

inline QImage Bild(QWidget &W, QRgb AGrund = 0x00000000)
{
  QImage img(W.size(), QImage::Format_ARGB32);
  img.fill(QColor::fromRgba(AGrund));
  W.render(&img, QPoint(), QRegion(), QWidget::DrawChildren | QWidget::DrawWindowBackground);
  return img;
}

inline bool FarbeNahe(QRgb A, QRgb B, int ATol)
{
  return std::abs(qRed(A) - qRed(B)) <= ATol && std::abs(qGreen(A) - qGreen(B)) <= ATol &&
         std::abs(qBlue(A) - qBlue(B)) <= ATol;
}

inline int ZaehleNahe(const QImage &AImg, const QRect &ARect, QRgb AFarbe, int ATol)
{
  int n = 0;
  const QRect r = ARect.intersected(AImg.rect());
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x)
      n += FarbeNahe(AImg.pixel(x, y), AFarbe, ATol);
  return n;
}

// APPDATA points into a temporary folder for the life of the object; the theme's kept answer
// is forgotten on both ends.
class ThemaUmgebung {
public:
  ThemaUmgebung()
  {
    FAlt = qgetenv("APPDATA");
    FHatteAlt = qEnvironmentVariableIsSet("APPDATA");
    qputenv("APPDATA", FDir.path().toUtf8());
    MailThemeResetCache();
  }
  ~ThemaUmgebung()
  {
    if (FHatteAlt)
      qputenv("APPDATA", FAlt);
    else
      qunsetenv("APPDATA");
    MailThemeSetClock(nullptr);
    MailThemeResetCache();
  }
  QString Datei() const { return MailThemeFilePath(); }
  void Schreiben(const QByteArray &AInhalt)
  {
    QDir().mkpath(QFileInfo(Datei()).path());
    QFile f(Datei());
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(AInhalt);
  }
  void Setzen(const QByteArray &AInhalt)
  {
    Schreiben(AInhalt);
    MailThemeResetCache();
  }
  QString Ordner() const { return FDir.path(); }

private:
  QTemporaryDir FDir;
  QByteArray FAlt;
  bool FHatteAlt = false;
};

} // namespace mailtest
