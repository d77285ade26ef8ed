#include "mail/uMailTheme.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <chrono>
#include <mutex>

#include "platform/os/Paths.h"

namespace {

constexpr int64_t kThemeCheckIntervalMs = 500;
constexpr qint64 kThemeMaxBytes = 4096;

struct TMailThemeCache {
  std::mutex Lock;
  std::function<int64_t()> Clock;
  bool Valid = false;
  int64_t LastCheck = 0;
  QString Path;
  bool Exists = false;
  qint64 MTimeMs = 0;
  qint64 Size = -1;
  bool Dark = false;
};

TMailThemeCache &ThemeCache()
{
  static TMailThemeCache cache;
  return cache;
}

int64_t ThemeNow(TMailThemeCache &ACache)
{
  if (ACache.Clock)
    return ACache.Clock();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

bool ThemeIsDarkCached()
{
  auto &c = ThemeCache();
  std::lock_guard<std::mutex> guard(c.Lock);
  const int64_t now = ThemeNow(c);
  if (c.Valid && now - c.LastCheck < kThemeCheckIntervalMs && now >= c.LastCheck)
    return c.Dark;
  c.LastCheck = now;
  const QString path = MailThemeFilePath();
  const QFileInfo info(path);
  const bool exists = info.isFile();
  const qint64 mtime = exists ? info.lastModified().toMSecsSinceEpoch() : 0;
  const qint64 size = exists ? info.size() : -1;
  if (c.Valid && path == c.Path && exists == c.Exists && mtime == c.MTimeMs && size == c.Size)
    return c.Dark;
  c.Path = path;
  c.Exists = exists;
  c.MTimeMs = mtime;
  c.Size = size;
  c.Dark = exists && MailThemeNameFromFile(path) == QLatin1String("dark");
  c.Valid = true;
  return c.Dark;
}

QRgb ThemePick(QRgb ADark, QRgb ALight)
{
  return ThemeIsDarkCached() ? ADark : ALight;
}

} // namespace

QString MailThemeFilePath()
{
  QString base = qEnvironmentVariable("APPDATA").trimmed();
  if (base.isEmpty())
    base = RoamingDataFolder();
  return QDir(base).filePath(QStringLiteral("Orvandt Software GmbH/kivMail/ui-theme.txt"));
}

QString MailThemeWordFromBytes(const QByteArray &AContent)
{
  QString text = QString::fromUtf8(AContent);
  if (text.startsWith(QChar(0xFEFF)))
    text.remove(0, 1);
  qsizetype a = 0;
  qsizetype b = text.size();
  while (a < b && text.at(a).unicode() <= 0x20)
    ++a;
  while (b > a && text.at(b - 1).unicode() <= 0x20)
    --b;
  return QStringView(text).mid(a, b - a).compare(QLatin1String("dark"), Qt::CaseInsensitive) == 0
             ? QStringLiteral("dark")
             : QStringLiteral("win10");
}

QString MailThemeNameFromFile(const QString &APath)
{
  QFile f(APath);
  if (!f.open(QIODevice::ReadOnly))
    return QStringLiteral("win10");
  const QByteArray content = f.read(kThemeMaxBytes + 1);
  if (content.size() > kThemeMaxBytes)
    return QStringLiteral("win10");
  return MailThemeWordFromBytes(content);
}

QString MailThemeName()
{
  return ThemeIsDarkCached() ? QStringLiteral("dark") : QStringLiteral("win10");
}

bool MailThemeIsDark()
{
  return ThemeIsDarkCached();
}

QRgb MailThemeAccentColor() { return ThemePick(0xFF4DA3FF, 0xFF1A66CC); }
QRgb MailThemeTextColor() { return ThemePick(0xFFF1F5FA, 0xFF2D3B4F); }
QRgb MailThemeSecondaryTextColor() { return ThemePick(0xFFB7C4D5, 0xFF5D6673); }
QRgb MailThemeMutedTextColor() { return ThemePick(0xFF95A6BC, 0xFF6E7781); }
QRgb MailThemeLineColor() { return ThemePick(0xFF334155, 0xFFD9D9D9); }
QRgb MailThemeSurfaceColor() { return ThemePick(0xFF1E232B, 0xFFFFFFFF); }
QRgb MailThemeBackgroundColor() { return ThemePick(0xFF252C36, 0xFFF5F5F5); }
QRgb MailThemeGroupHeaderColor() { return ThemePick(0xFF2A3039, 0xFFE6E6E6); }

void MailThemeSetClock(std::function<int64_t()> AClock)
{
  auto &c = ThemeCache();
  std::lock_guard<std::mutex> guard(c.Lock);
  c.Clock = std::move(AClock);
  c.Valid = false;
}

void MailThemeResetCache()
{
  auto &c = ThemeCache();
  std::lock_guard<std::mutex> guard(c.Lock);
  c.Valid = false;
}
