/*
 * Creates random GUIDs and converts them to and from hexadecimal text. NewGuid and TryStringToGUID
 * both gather sixteen bytes and assemble the fields from them with the high byte first. Bare
 * writes the fields in that same order, so a parsed GUID prints the same digits again.
 */
#include "platform/rtl/Guid.h"

#include "platform/rtl/Exception.h"

#include <openssl/rand.h>

namespace {

int HexValue(QChar AChar)
{
  const char16_t c = AChar.unicode();
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

QString Hex(uint64_t AValue, int ADigits, bool AUpper)
{
  // Leading zeros are restored, since the text has fixed group widths: 0x1F with four digits is
  // "001f".
  const QString r = QString::number(AValue, 16).rightJustified(ADigits, QLatin1Char('0'));
  return AUpper ? r.toUpper() : r;
}

QString Bare(const TGUID &AGuid, bool AUpper)
{
  QString r = Hex(AGuid.D1, 8, AUpper) + QLatin1Char('-') + Hex(AGuid.D2, 4, AUpper) + QLatin1Char('-') +
              Hex(AGuid.D3, 4, AUpper) + QLatin1Char('-') + Hex(AGuid.D4[0], 2, AUpper) + Hex(AGuid.D4[1], 2, AUpper) +
              QLatin1Char('-');
  for (int i = 2; i < 8; ++i)
    r += Hex(AGuid.D4[i], 2, AUpper);
  return r;
}

} // namespace

TGUID TGUID::NewGuid()
{
  unsigned char bytes[16];
  if (RAND_bytes(bytes, sizeof bytes) != 1)
    throw Exception(QStringLiteral("The system random generator failed to create a GUID"));
  TGUID g;
  g.D1 = (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) | bytes[3];
  g.D2 = static_cast<uint16_t>((bytes[4] << 8) | bytes[5]);
  // The top four bits are replaced by version 4, so 0xABCD becomes 0x4BCD.
  g.D3 = static_cast<uint16_t>((((bytes[6] << 8) | bytes[7]) & 0x0FFF) | 0x4000);
  for (int i = 0; i < 8; ++i)
    g.D4[i] = bytes[8 + i];
  // The top two bits become binary 10, the RFC 4122 variant: 0xFF turns into 0xBF.
  g.D4[0] = static_cast<uint8_t>((g.D4[0] & 0x3F) | 0x80);
  return g;
}

QString TGUID::ToString() const { return QLatin1Char('{') + Bare(*this, true) + QLatin1Char('}'); }
QString TGUID::ToTextLower() const { return Bare(*this, false); }

QString NewGuidText() { return TGUID::NewGuid().ToTextLower(); }
QString GUIDToString(const TGUID &AGuid) { return AGuid.ToString(); }
bool IsEqualGUID(const TGUID &A, const TGUID &B) { return A == B; }

bool TryStringToGUID(const QString &AText, TGUID &AGuid)
{
  QStringView s(AText);
  // 38 characters are the 36 of the bare form plus two braces, which must both be present.
  if (s.size() == 38) {
    if (s.front() != QLatin1Char('{') || s.back() != QLatin1Char('}'))
      return false;
    s = s.mid(1, 36);
  }
  if (s.size() != 36)
    return false;
  uint8_t bytes[16];
  int n = 0;
  // The step varies: one for a dash, two for a byte. Every group has an even number of digits, so
  // s[i + 1] never meets a dash or the end, and the 32 digits fill bytes exactly.
  for (int i = 0; i < 36;) {
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (s[i] != QLatin1Char('-'))
        return false;
      ++i;
      continue;
    }
    const int hi = HexValue(s[i]);
    const int lo = HexValue(s[i + 1]);
    if (hi < 0 || lo < 0)
      return false;
    bytes[n++] = static_cast<uint8_t>(hi * 16 + lo);
    i += 2;
  }
  TGUID g;
  g.D1 = (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) | bytes[3];
  g.D2 = static_cast<uint16_t>((bytes[4] << 8) | bytes[5]);
  g.D3 = static_cast<uint16_t>((bytes[6] << 8) | bytes[7]);
  for (int i = 0; i < 8; ++i)
    g.D4[i] = bytes[8 + i];
  // Assigned only after everything has parsed, so a failure leaves the caller's value alone.
  AGuid = g;
  return true;
}

TGUID StringToGUID(const QString &AText)
{
  TGUID g;
  if (!TryStringToGUID(AText, g))
    throw EConvertError(QStringLiteral("'%1' is not a valid GUID value").arg(AText));
  return g;
}
