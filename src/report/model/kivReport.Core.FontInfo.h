#pragma once
// Just enough of a TrueType/OpenType file (or collection) to embed it in a report: its family
// name and the embedding bits of its OS/2 table, read from the raw sfnt table directory.
// Damaged or truncated data gives a false result, never a crash or an exception.
#include <QByteArray>
#include <QString>

#include <cstdint>

namespace kivReport {

struct TkrFontInfo {
  QString Family;
  uint16_t FsType = 0;
  bool HasOS2 = false;
};

// Big-endian readers; a read past the end raises EArgumentOutOfRangeException "Schriftdatei zu kurz.".
uint16_t KrFontReadU16(const QByteArray &AData, int64_t APos);
uint32_t KrFontReadU32(const QByteArray &AData, int64_t APos);
QString KrFontTag(const QByteArray &AData, int64_t APos);
bool KrFontFindTable(const QByteArray &AData, int64_t ADirPos, const QString &ATag, uint32_t &ALength,
                     uint32_t &AOffset);
QString KrFontFamilyName(const QByteArray &AData, int64_t ANamePos);

bool KrReadFontInfo(const QByteArray &AData, TkrFontInfo &AInfo);
bool KrCheckFontEmbedding(const TkrFontInfo &AInfo, QString &AMessage);

} // namespace kivReport
