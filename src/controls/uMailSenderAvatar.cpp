/*
 * Paints a round sender picture and falls back to initials on a coloured disc when no photo can be
 * prepared. The setters store values and schedule a repaint; the photo file is read lazily from
 * paintEvent through EnsurePhotoLoaded, which compares a key of path and version with the key last
 * loaded. PreparePhoto does the decoding, cropping and circular masking. ColorFor and InitialsFor
 * depend on their arguments alone, so the same sender looks the same wherever they are used.
 */
#include "controls/uMailSenderAvatar.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "controls/kivERP.Bilder.h"
#include "platform/gui/ClassRegistry.h"

namespace {

// The same decoder allocation ceiling as the record image controls.
constexpr int kAvatarAllocationLimitMB = 256;

// Trimmed as the mail texts are: everything up to and including the space at both ends.
QString AvatarTrimControl(const QString &AText)
{
  qsizetype a = 0;
  qsizetype b = AText.size();
  // Unlike QString::trimmed, this also strips control characters such as U+0001 and keeps a
  // no-break space.
  while (a < b && AText.at(a).unicode() <= 0x20)
    ++a;
  while (b > a && AText.at(b - 1).unicode() <= 0x20)
    --b;
  return AText.mid(a, b - a);
}

// The first ACount code points of AText (a surrogate pair stays whole).
QString AvatarFirstCodePoints(const QString &AText, int ACount)
{
  qsizetype i = 0;
  // A lone surrogate counts as one step, and a text shorter than ACount comes back whole.
  for (int n = 0; n < ACount && i < AText.size(); ++n)
    i += (AText.at(i).isHighSurrogate() && i + 1 < AText.size() && AText.at(i + 1).isLowSurrogate()) ? 2 : 1;
  return AText.left(i);
}

} // namespace

const std::array<QRgb, 8> &TMailSenderAvatar::Palette()
{
  static const std::array<QRgb, 8> kPalette = {0xFF2B78C5, 0xFF00796B, 0xFF7B5DB6, 0xFFC05A28,
                                               0xFF39796B, 0xFF9A4D76, 0xFF4E6F9E, 0xFF6B7D36};
  return kPalette;
}

TMailSenderAvatar::TMailSenderAvatar(QWidget *AOwner) : QWidget(AOwner)
{
  setAttribute(Qt::WA_TransparentForMouseEvents);
  resize(42, 42);
}

QRgb TMailSenderAvatar::ColorFor(const QString &ADisplayName, const QString &AAddress)
{
  // The address comes first in the key although it is the second parameter. Neither part is
  // trimmed, so a stray space can change the colour.
  const QString key = (AAddress + QLatin1Char('|') + ADisplayName).toLower();
  uint32_t h = 5381;
  // The unsigned arithmetic wraps modulo 2^32 by design. With both texts empty the key is "|"
  // (124): 5381 * 33 + 124 = 177697, and 177697 % 8 = 1 picks the second colour.
  for (const QChar c : key)
    h = h * 33u + c.unicode();
  return Palette()[h % 8u];
}

QString TMailSenderAvatar::InitialsFor(const QString &ADisplayName, const QString &AAddress)
{
  QString s = AvatarTrimControl(ADisplayName);
  if (s.isEmpty()) {
    s = AvatarTrimControl(AAddress);
    const qsizetype at = s.indexOf(QLatin1Char('@'));
    // An address starting with "@" has nothing before it and is kept whole.
    if (at > 0)
      s = s.left(at);
  }
  // Quotes go after the choice between name and address, so a name made of quotes alone ends as
  // "?" and not as the address initials.
  s.remove(QLatin1Char('"'));
  QStringList parts;
  QString part;
  for (const QChar c : s) {
    if (c == u' ' || c == u'\t' || c == u'-' || c == u'_') {
      if (!part.isEmpty())
        parts.append(part);
      part.clear();
    } else {
      part.append(c);
    }
  }
  if (!part.isEmpty())
    parts.append(part);
  QString result;
  if (parts.size() >= 2)
    result = AvatarFirstCodePoints(parts.first(), 1) + AvatarFirstCodePoints(parts.last(), 1);
  else if (parts.size() == 1)
    result = AvatarFirstCodePoints(parts.first(), 2);
  else
    return QStringLiteral("?");
  for (QChar &c : result)
    if (c >= u'a' && c <= u'z')
      c = QChar(c.unicode() - u'a' + u'A');
  return result;
}

void TMailSenderAvatar::SetIdentity(const QString &ADisplayName, const QString &AAddress, const QString &APhotoPath,
                                    const QString &APhotoVersion)
{
  // Compared before the fields are overwritten. A change of name or address alone keeps the loaded
  // photo, as colour and initials are worked out at each paint.
  const bool photoChanged = APhotoPath != FPhotoPath || APhotoVersion != FPhotoVersion;
  FDisplayName = ADisplayName;
  FAddress = AAddress;
  FPhotoPath = APhotoPath;
  FPhotoVersion = APhotoVersion;
  if (photoChanged)
    InvalidatePhoto();
  update();
}

void TMailSenderAvatar::Clear()
{
  SetIdentity(QString(), QString(), QString(), QString());
}

void TMailSenderAvatar::InvalidatePhoto()
{
  // An empty key never equals one built by EnsurePhotoLoaded, which contains at least the "|", so
  // the next call there loads afresh. No repaint is requested here.
  FLoadedPhotoKey.clear();
  FPhotoBitmap = QImage();
}

void TMailSenderAvatar::SetAddress(const QString &AValue)
{
  if (AValue == FAddress)
    return;
  FAddress = AValue;
  update();
}

void TMailSenderAvatar::SetDisplayName(const QString &AValue)
{
  if (AValue == FDisplayName)
    return;
  FDisplayName = AValue;
  update();
}

void TMailSenderAvatar::SetPhotoPath(const QString &AValue)
{
  if (AValue == FPhotoPath)
    return;
  FPhotoPath = AValue;
  InvalidatePhoto();
  update();
}

void TMailSenderAvatar::SetPhotoVersion(const QString &AValue)
{
  // The version is part of the photo key, so a file replaced under the same path is read again
  // once its version changes.
  if (AValue == FPhotoVersion)
    return;
  FPhotoVersion = AValue;
  InvalidatePhoto();
  update();
}

void TMailSenderAvatar::SetBorderColor(QRgb AValue)
{
  if (AValue == FBorderColor)
    return;
  FBorderColor = AValue;
  update();
}

QRectF TMailSenderAvatar::PhotoSourceSquare(int AWidth, int AHeight)
{
  const qreal w = AWidth;
  const qreal h = AHeight;
  // A 300 x 200 picture gives x from 50 to 250 over the full height. An odd difference gives
  // half-pixel edges, hence qreal.
  if (w > h)
    return QRectF(QPointF((w - h) / 2, 0), QPointF((w + h) / 2, h));
  return QRectF(QPointF(0, (h - w) / 2), QPointF(w, (h + w) / 2));
}

QImage TMailSenderAvatar::PreparePhoto(const QString &APath, int ASize)
{
  if (ASize <= 0)
    return QImage();
  const QFileInfo info(APath);
  if (!info.isFile() || info.size() > kBilderMaxDatei)
    return QImage();
  const int grenze = QImageReader::allocationLimit();
  // The limit applies to the whole process and 0 means unlimited. It is only ever lowered here; a
  // stricter limit already set stays.
  if (grenze <= 0 || grenze > kAvatarAllocationLimitMB)
    QImageReader::setAllocationLimit(kAvatarAllocationLimitMB);
  QImageReader reader(APath);
  reader.setDecideFormatFromContent(true);
  // The announced size is checked before any pixels are decoded, with a 64-bit product because
  // width times height can overflow int. Formats that announce no size are caught by the same
  // check after reading.
  const QSize announced = reader.size();
  if (announced.isValid() && qint64(announced.width()) * announced.height() > kBilderMaxPixel)
    return QImage();
  QImage source;
  if (!reader.read(&source) || source.isNull() || qint64(source.width()) * source.height() > kBilderMaxPixel)
    return QImage();
  const int w = source.width();
  const int h = source.height();
  if (w <= 0 || h <= 0)
    return QImage();
  // Straight alpha, so the masked corners keep their colour bits.
  QImage photo(ASize, ASize, QImage::Format_ARGB32);
  if (photo.isNull())
    return QImage();
  // A new QImage has uninitialised pixels, so it must be cleared before painting.
  photo.fill(Qt::transparent);
  {
    // The inner block ends the painter before the pixels are edited directly.
    QPainter p(&photo);
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    p.drawImage(QRectF(0, 0, ASize, ASize), source, PhotoSourceSquare(w, h));
  }
  const double r = ASize / 2.0;
  for (int y = 0; y < ASize; ++y) {
    auto *line = reinterpret_cast<QRgb *>(photo.scanLine(y));
    for (int x = 0; x < ASize; ++x) {
      // Distances are measured from pixel centres. For size 96 the radius is 48, and pixel (0,0)
      // lies at (-47.5, -47.5): 4512.5 exceeds 2304, so its alpha is cleared.
      const double dx = x + 0.5 - r;
      const double dy = y + 0.5 - r;
      if (dx * dx + dy * dy > r * r)
        line[x] &= 0x00FFFFFFu;
    }
  }
  return photo;
}

void TMailSenderAvatar::EnsurePhotoLoaded()
{
  const QString path = FPhotoPath.trimmed();
  const QString key = path + QLatin1Char('|') + FPhotoVersion;
  if (key == FLoadedPhotoKey)
    return;
  // The key is stored before loading, so a failed photo is remembered too and not tried again at
  // every paint. A retry needs a new path or version, or InvalidatePhoto.
  FLoadedPhotoKey = key;
  FPhotoBitmap = QImage();
  if (path.isEmpty())
    return;
  // Counts attempts, including those that yield no image; an empty path does not count.
  ++FPhotoReadCount;
  FPhotoBitmap = PreparePhoto(path);
}

void TMailSenderAvatar::paintEvent(QPaintEvent *)
{
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing, true);
  // The half-pixel inset keeps the 1-pixel border pen inside the widget.
  const QRectF r = QRectF(0, 0, width(), height()).adjusted(0.5, 0.5, -0.5, -0.5);
  EnsurePhotoLoaded();
  if (!FPhotoBitmap.isNull()) {
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    p.drawImage(r, FPhotoBitmap);
  } else {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgba(ColorFor(FDisplayName, FAddress)));
    p.drawEllipse(r);
    QFont f = p.font();
    f.setBold(true);
    // At the default width of 42, r is 41 wide and 41 * 0.32 = 13.12 gives 13 pixels. The clamp
    // keeps initials between 9 and 15.
    f.setPixelSize(std::max(1, int(std::lround(std::clamp(r.width() * 0.32, 9.0, 15.0)))));
    p.setFont(f);
    p.setPen(QColor::fromRgba(0xFFFFFFFF));
    p.drawText(r, Qt::AlignCenter | Qt::TextSingleLine, InitialsFor(FDisplayName, FAddress));
  }
  // The ring is drawn last over photo or disc. Without clearing the brush it would fill over the
  // initials, and the opacity set here touches nothing but the ring.
  p.setBrush(Qt::NoBrush);
  p.setOpacity(0.72);
  p.setPen(QPen(QColor::fromRgba(FBorderColor), 1));
  p.drawEllipse(r);
}

void InitializeMailSenderAvatar()
{
  RegisterControlClass<TMailSenderAvatar>(QStringLiteral("TMailSenderAvatar"));
}
