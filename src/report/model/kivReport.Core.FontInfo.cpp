/*
 * Reads a font's family name and embedding bits straight from the raw bytes and decides whether
 * those bits permit embedding. KrReadFontInfo locates the table directory, looks up two tables
 * through KrFontFindTable and fills a TkrFontInfo, which KrCheckFontEmbedding can then judge.
 * Numbers are read through KrFontReadU16, whose bounds check throws; KrReadFontInfo turns that
 * exception into false, while a direct caller of the helpers must catch it.
 */
#include "report/model/kivReport.Core.FontInfo.h"

#include "platform/rtl/Exception.h"
#include "platform/rtl/SysUtils.h"

namespace kivReport {

namespace {
class EFontTooShort : public EArgumentOutOfRangeException {
public:
  EFontTooShort() : EArgumentOutOfRangeException(QStringLiteral("Schriftdatei zu kurz.")) {}
};
} // namespace

uint16_t KrFontReadU16(const QByteArray &AData, int64_t APos)
{
  // Both bytes must exist: with 12 bytes of data the last valid APos is 10.
  if (APos < 0 || APos + 1 >= AData.size())
    throw EFontTooShort();
  return uint16_t((uint8_t(AData[qsizetype(APos)]) << 8) | uint8_t(AData[qsizetype(APos + 1)]));
}

uint32_t KrFontReadU32(const QByteArray &AData, int64_t APos)
{
  return (uint32_t(KrFontReadU16(AData, APos)) << 16) + KrFontReadU16(AData, APos + 2);
}

QString KrFontTag(const QByteArray &AData, int64_t APos)
{
  // Unlike the number readers, a tag past the end gives an empty string, which matches none of the
  // tags compared here.
  if (APos < 0 || APos + 3 >= AData.size())
    return {};
  QString s;
  for (int i = 0; i < 4; ++i)
    s += QChar(uint8_t(AData[qsizetype(APos + i)]));
  return s;
}

bool KrFontFindTable(const QByteArray &AData, int64_t ADirPos, const QString &ATag, uint32_t &ALength,
                     uint32_t &AOffset)
{
  ALength = AOffset = 0;
  const int numTables = KrFontReadU16(AData, ADirPos + 4);
  for (int i = 0; i < numTables; ++i) {
    // Records of 16 bytes follow a 12-byte header, so i = 2 lies at ADirPos + 44.
    const int64_t rec = ADirPos + 12 + 16 * int64_t(i);
    if (KrFontTag(AData, rec) != ATag)
      continue;
    AOffset = KrFontReadU32(AData, rec + 8);
    ALength = KrFontReadU32(AData, rec + 12);
    // The sum is taken in 64 bits because 0xFFFFFFF0 + 0x20 would wrap to 0x10 in 32 bits and
    // pass.
    return uint64_t(AOffset) + ALength <= uint64_t(AData.size());
  }
  return false;
}

QString KrFontFamilyName(const QByteArray &AData, int64_t ANamePos)
{
  const int count = KrFontReadU16(AData, ANamePos + 2);
  const int64_t storage = ANamePos + KrFontReadU16(AData, ANamePos + 4);
  QString taken;
  bool takenTypographic = false;
  for (int i = 0; i < count; ++i) {
    const int64_t rec = ANamePos + 6 + 12 * int64_t(i);
    const int platform = KrFontReadU16(AData, rec);
    const int encoding = KrFontReadU16(AData, rec + 2);
    const int nameId = KrFontReadU16(AData, rec + 6);
    const int length = KrFontReadU16(AData, rec + 8);
    const int offset = KrFontReadU16(AData, rec + 10);
    if (nameId != 1 && nameId != 16)
      continue;
    const int64_t start = storage + offset;
    QString name;
    if (platform == 0 || platform == 3) {
      for (int k = 0; k + 1 < length; k += 2)
        name += QChar(KrFontReadU16(AData, start + k));
    } else if (platform == 1 && encoding == 0) {
      if (length > 0 && (start < 0 || start + length > AData.size()))
        throw EFontTooShort();
      for (int k = 0; k < length; ++k)
        name += QChar(uint8_t(AData[qsizetype(start + k)]));
    } else {
      continue;
    }
    // The pair loop skips the last byte of an odd length: with 5 it reads bytes 0 to 3, so byte 4
    // is checked here.
    if (length % 2 == 1 && (platform == 0 || platform == 3) && start + length > AData.size())
      throw EFontTooShort();
    if (name.isEmpty())
      continue;
    // The first non-empty name is kept until the first ID 16 name replaces it; later ones are
    // ignored.
    if (taken.isEmpty() || (nameId == 16 && !takenTypographic)) {
      taken = name;
      takenTypographic = nameId == 16;
    }
  }
  return taken;
}

bool KrReadFontInfo(const QByteArray &AData, TkrFontInfo &AInfo)
{
  AInfo = TkrFontInfo();
  if (AData.size() < 12)
    return false;
  try {
    int64_t dir = 0;
    // In a collection the first font's directory offset stands at byte 12.
    if (KrFontTag(AData, 0) == QLatin1String("ttcf"))
      dir = KrFontReadU32(AData, 12);
    const QString version = KrFontTag(AData, dir);
    if (version != QString(QLatin1String("\0\1\0\0", 4)) && version != QLatin1String("OTTO") &&
        version != QLatin1String("true"))
      return false;
    uint32_t length = 0, offset = 0;
    // The field occupies bytes 8 and 9, hence at least 10 bytes. Otherwise HasOS2 stays false,
    // which tells a missing value from a real 0.
    if (KrFontFindTable(AData, dir, QStringLiteral("OS/2"), length, offset) && length > 9) {
      AInfo.FsType = KrFontReadU16(AData, int64_t(offset) + 8);
      AInfo.HasOS2 = true;
    }
    if (KrFontFindTable(AData, dir, QStringLiteral("name"), length, offset))
      AInfo.Family = KrFontFamilyName(AData, offset);
  } catch (const EFontTooShort &) {
    return false;
  }
  return !AInfo.Family.isEmpty();
}

bool KrCheckFontEmbedding(const TkrFontInfo &AInfo, QString &AMessage)
{
  AMessage.clear();
  const QString fs = IntToHex(AInfo.FsType, 4);
  // Bits are tested singly, so 0x0202 reports the licence ban first.
  if (AInfo.FsType & 0x0002) {
    AMessage = QStringLiteral("Die Lizenz der Schrift \"%1\" verbietet das Einbetten (fsType 0x%2).").arg(AInfo.Family, fs);
    return false;
  }
  if (AInfo.FsType & 0x0200) {
    AMessage =
        QStringLiteral("Die Schrift \"%1\" darf nur als Bitmap eingebettet werden (fsType 0x%2).").arg(AInfo.Family, fs);
    return false;
  }
  return true;
}

} // namespace kivReport
