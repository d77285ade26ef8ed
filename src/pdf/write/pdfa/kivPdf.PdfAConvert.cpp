/*
 * Derives and checks MIME types, builds the Gray and CMYK ICC profiles, and tests the header of
 * profiles found elsewhere. Each Icc block function returns one finished tag as bytes; IccAssemble
 * puts such blocks behind a header and tag table and fills in offsets and sizes. The CMYK profile
 * needs two lookup tables: A2B0 converts the ink table through linear RGB and XYZ to Lab, and B2A0
 * runs from Lab back to inks by formula. Both share the white point and matrix constants below.
 */
#include "pdf/write/pdfa/kivPdf.PdfAConvert.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kivPdf {

QString PdfMimeTypeFromFileName(const QString &AFileName)
{
  static const struct {
    const char *Ext;
    const char *Mime;
  } Table[] = {
      {".xml", "text/xml"},
      {".pdf", "application/pdf"},
      {".txt", "text/plain"},
      {".csv", "text/csv"},
      {".htm", "text/html"},
      {".html", "text/html"},
      {".json", "application/json"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".tif", "image/tiff"},
      {".tiff", "image/tiff"},
      {".gif", "image/gif"},
      {".zip", "application/zip"},
      {".docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
      {".xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
  };
  // The extension belongs to the file name part only: a dot in a folder name is no extension.
  const qsizetype sep = std::max(AFileName.lastIndexOf(QLatin1Char('/')), AFileName.lastIndexOf(QLatin1Char('\\')));
  // A missing dot or separator is -1, so a name with neither fails the test below and gets the
  // default type. In "a.b/file" the dot at 1 lies before the separator at 3 and is ignored.
  const qsizetype dot = AFileName.lastIndexOf(QLatin1Char('.'));
  if (dot > sep) {
    const QString ext = AFileName.mid(dot).toLower();
    for (const auto &row : Table)
      if (ext == QLatin1String(row.Ext)) return QString::fromLatin1(row.Mime);
  }
  return QStringLiteral("application/octet-stream");
}

bool IsValidMimeType(const QString &AText)
{
  const qsizetype slash = AText.indexOf(QLatin1Char('/'));
  // The first test catches both no slash (-1) and an empty type (0); the second catches an empty
  // subtype.
  if (slash < 1 || slash >= AText.size() - 1) return false;
  if (AText.indexOf(QLatin1Char('/'), slash + 1) >= 0) return false;
  return !AText.contains(QLatin1Char(' '));
}

} // namespace kivPdf


namespace kivPdf {

// The extern declaration in the header gives this const array external linkage. The included rows
// must keep k running fastest, because A2B0 copies them in order as grid points.
const uint8_t CmykToRgbTable[CmykToRgbCount][3] = {
#include "pdf/write/pdfa/kivPdf.CmykTable.inc"
};

void TIcc::U8(uint8_t AValue) { Data.append(char(AValue)); }

void TIcc::U16(uint16_t AValue)
{
  Data.append(char(AValue >> 8));
  Data.append(char(AValue & 0xFF));
}

void TIcc::U32(uint32_t AValue)
{
  for (int shift = 24; shift >= 0; shift -= 8) Data.append(char((AValue >> shift) & 0xFF));
}

void TIcc::Sig(const char *ASig) { Data.append(ASig, 4); }

// AValue must lie from -32768 to just under 32768, or the scaled number does not fit int32_t.
void TIcc::S15(double AValue) { U32(static_cast<uint32_t>(static_cast<int32_t>(std::nearbyint(AValue * 65536.0)))); }

void TIcc::Zero(int ACount) { Data.append(ACount, '\0'); }

namespace {

constexpr double WhiteX = 0.9642, WhiteY = 1.0, WhiteZ = 0.8249;
// Rows are X, Y, Z and columns are the linear red, green and blue primaries. The Y row sums to 1,
// so full RGB gives the white point's Y.
constexpr double M[3][3] = {{0.4360747, 0.3850649, 0.1430804},
                            {0.2225045, 0.7168786, 0.0606169},
                            {0.0139322, 0.0971045, 0.7141733}};

double SrgbToLinear(double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); }

// The clamp brings Lab colours outside the sRGB gamut to the nearest end of each channel, which
// also keeps K in B2A0 between 0 and 1.
double LinearToSrgb(double v)
{
  v = std::clamp(v, 0.0, 1.0);
  return v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
}

// Both branches meet at t = 216/24389, where each gives 6/29, so the curve has no step. LabG(1) is
// 1, which makes L 100 for white.
double LabG(double t) { return t > 216.0 / 24389.0 ? std::cbrt(t) : (t * 24389.0 / 27.0 + 16.0) / 116.0; }

double LabGInv(double t)
{
  const double t3 = t * t * t;
  // The cube is compared, not t, so the switch falls at the same point as in LabG.
  return t3 > 216.0 / 24389.0 ? t3 : (116.0 * t - 16.0) / (24389.0 / 27.0);
}

struct TInverse {
  double V[3][3];
  TInverse()
  {
    const double det = M[0][0] * (M[1][1] * M[2][2] - M[1][2] * M[2][1]) -
                       M[0][1] * (M[1][0] * M[2][2] - M[1][2] * M[2][0]) +
                       M[0][2] * (M[1][0] * M[2][1] - M[1][1] * M[2][0]);
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) {
        // Cofactor of (c, r) gives the adjugate's (r, c).
        const int r1 = (c + 1) % 3, r2 = (c + 2) % 3, c1 = (r + 1) % 3, c2 = (r + 2) % 3;
        // The cyclic indices already carry the cofactor's sign, so no separate alternating sign is
        // applied.
        V[r][c] = (M[r1][c1] * M[r2][c2] - M[r1][c2] * M[r2][c1]) / det;
      }
  }
};

// Callers clamp to 0..255 first, since converting a double outside the range of uint8_t is
// undefined.
uint8_t Byte(double v) { return static_cast<uint8_t>(std::nearbyint(v)); }

// Everything of an 8-bit lookup tag that precedes the grid: sizes, an identity matrix and identity
// input tables. The caller must append AGrid to the power AIn points of AOut bytes each, then call
// Lut8Tail for the output tables.
QByteArray Lut8Head(int AIn, int AOut, int AGrid)
{
  TIcc t;
  t.Sig("mft1");
  t.Zero(4);
  t.U8(uint8_t(AIn));
  t.U8(uint8_t(AOut));
  t.U8(uint8_t(AGrid));
  t.U8(0);
  for (double v : {1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0}) t.S15(v);
  for (int i = 0; i < AIn; ++i)
    for (int j = 0; j < 256; ++j) t.U8(uint8_t(j));
  return t.Data;
}

void Lut8Tail(TIcc &t, int AOut)
{
  for (int i = 0; i < AOut; ++i)
    for (int j = 0; j < 256; ++j) t.U8(uint8_t(j));
}

QByteArray A2B0()
{
  TIcc t;
  t.Data = Lut8Head(4, 3, 9);
  for (const auto &rgb : CmykToRgbTable) {
    double lin[3];
    for (int i = 0; i < 3; ++i) lin[i] = SrgbToLinear(rgb[i] / 255.0);
    const double X = M[0][0] * lin[0] + M[0][1] * lin[1] + M[0][2] * lin[2];
    const double Y = M[1][0] * lin[0] + M[1][1] * lin[1] + M[1][2] * lin[2];
    const double Z = M[2][0] * lin[0] + M[2][1] * lin[1] + M[2][2] * lin[2];
    const double fy = LabG(Y / WhiteY);
    const double L = 116.0 * fy - 16.0, a = 500.0 * (LabG(X / WhiteX) - fy), b = 200.0 * (fy - LabG(Z / WhiteZ));
    // L 0..100 is stretched to 0..255, while a and b are shifted by 128. A white table row (255,
    // 255, 255) thus becomes 255, 128, 128.
    t.U8(Byte(std::clamp(L, 0.0, 100.0) * 255.0 / 100.0));
    t.U8(Byte(std::clamp(a + 128.0, 0.0, 255.0)));
    t.U8(Byte(std::clamp(b + 128.0, 0.0, 255.0)));
  }
  Lut8Tail(t, 3);
  return t.Data;
}

QByteArray B2A0()
{
  static const TInverse inv;
  TIcc t;
  t.Data = Lut8Head(3, 4, 17);
  // L is the outermost loop and b the innermost, because the format wants the last input channel
  // to vary fastest.
  for (int i = 0; i < 17; ++i)
    for (int j = 0; j < 17; ++j)
      for (int k = 0; k < 17; ++k) {
        const double L = i / 16.0 * 100.0, a = j / 16.0 * 255.0 - 128.0, b = k / 16.0 * 255.0 - 128.0;
        const double fy = (L + 16.0) / 116.0, fx = fy + a / 500.0, fz = fy - b / 200.0;
        const double xyz[3] = {WhiteX * LabGInv(fx), WhiteY * LabGInv(fy), WhiteZ * LabGInv(fz)};
        double rgb[3];
        for (int r = 0; r < 3; ++r)
          rgb[r] = LinearToSrgb(inv.V[r][0] * xyz[0] + inv.V[r][1] * xyz[1] + inv.V[r][2] * xyz[2]);
        // The grey share goes entirely to black: RGB 0.5, 0.25, 0 gives K 0.5, then C 0, M 0.5, Y
        // 1. At K = 1 the division would be by zero, so pure black keeps the other inks at 0.
        const double K = 1.0 - std::max({rgb[0], rgb[1], rgb[2]});
        double cmyk[4] = {0, 0, 0, K};
        if (K < 1.0)
          for (int c = 0; c < 3; ++c) cmyk[c] = (1.0 - rgb[c] - K) / (1.0 - K);
        for (double v : cmyk) t.U8(Byte(std::clamp(v, 0.0, 1.0) * 255.0));
      }
  Lut8Tail(t, 4);
  return t.Data;
}

} // namespace

QByteArray IccHeader(const char *AClass, const char *ASpace, const char *APcs)
{
  TIcc t;
  t.U32(0);
  t.U32(0);
  t.U32(0x02100000);
  t.Sig(AClass);
  t.Sig(ASpace);
  t.Sig(APcs);
  // The creation date is constant, so the same arguments give the same header bytes.
  for (uint16_t v : {2026, 1, 1, 0, 0, 0}) t.U16(v);
  t.Sig("acsp");
  t.Zero(24);
  t.U32(0);
  t.S15(WhiteX);
  t.S15(WhiteY);
  t.S15(WhiteZ);
  t.U32(0);
  t.Zero(44);
  return t.Data;
}

QByteArray IccTextDescription(const char *AText)
{
  TIcc t;
  t.Sig("desc");
  t.Zero(4);
  const int len = static_cast<int>(std::strlen(AText));
  // The count includes the terminating zero. The Unicode and Macintosh parts that follow are left
  // empty, but their fixed-size fields must still be present.
  t.U32(uint32_t(len + 1));
  t.Data.append(AText, len);
  t.U8(0);
  t.U32(0);
  t.U32(0);
  t.U16(0);
  t.U8(0);
  t.Zero(67);
  return t.Data;
}

QByteArray IccText(const char *AText)
{
  TIcc t;
  t.Sig("text");
  t.Zero(4);
  t.Data.append(AText);
  t.U8(0);
  return t.Data;
}

QByteArray IccXyz(double AX, double AY, double AZ)
{
  TIcc t;
  t.Sig("XYZ ");
  t.Zero(4);
  t.S15(AX);
  t.S15(AY);
  t.S15(AZ);
  return t.Data;
}

// AEntries must be at least 2, as the step divides by AEntries - 1. The first sample is 0 and the
// last 65535.
QByteArray IccSrgbCurve(int AEntries)
{
  TIcc t;
  t.Sig("curv");
  t.Zero(4);
  t.U32(uint32_t(AEntries));
  for (int i = 0; i < AEntries; ++i)
    t.U16(static_cast<uint16_t>(std::nearbyint(65535.0 * SrgbToLinear(double(i) / (AEntries - 1)))));
  return t.Data;
}

QByteArray IccAssemble(const char *AClass, const char *ASpace, const char *APcs, const QList<TIccTag> &ATags)
{
  TIcc t;
  t.Data = IccHeader(AClass, ASpace, APcs);
  t.U32(uint32_t(ATags.size()));
  const qsizetype table = t.Data.size();
  t.Zero(12 * static_cast<int>(ATags.size()));
  QList<uint32_t> offsets;
  for (qsizetype i = 0; i < ATags.size(); ++i) {
    uint32_t offset = 0;
    // Offset 0 can mean "not found yet" because every block lies behind the header and table. A
    // match reuses the earlier offset and appends no data.
    for (qsizetype j = 0; j < i && !offset; ++j)
      if (ATags[j].Data == ATags[i].Data) offset = offsets[j];
    if (!offset) {
      offset = static_cast<uint32_t>(t.Data.size());
      t.Data.append(ATags[i].Data);
      while (t.Data.size() % 4) t.U8(0);
    }
    offsets.append(offset);
    TIcc entry;
    entry.Sig(ATags[i].Sig);
    entry.U32(offset);
    entry.U32(static_cast<uint32_t>(ATags[i].Data.size()));
    // Twelve bytes replace twelve, so the buffer keeps its length and offsets already handed out
    // stay valid.
    t.Data.replace(table + 12 * i, 12, entry.Data);
  }
  const uint32_t size = static_cast<uint32_t>(t.Data.size());
  for (int i = 0; i < 4; ++i) t.Data[i] = char((size >> (24 - 8 * i)) & 0xFF);
  return t.Data;
}

QByteArray GrayIccProfile()
{
  return IccAssemble("mntr", "GRAY", "XYZ ",
                     {{"desc", IccTextDescription("kivPdf Gray (sRGB gamma)")},
                      {"cprt", IccText("No copyright, use freely")},
                      {"wtpt", IccXyz(WhiteX, WhiteY, WhiteZ)},
                      {"kTRC", IccSrgbCurve(256)}});
}

QByteArray CmykIccProfile()
{
  // The connection space must be Lab here, since both lookup tables encode their colours as Lab.
  return IccAssemble("prtr", "CMYK", "Lab ",
                     {{"desc", IccTextDescription("kivPdf CMYK (generic)")},
                      {"cprt", IccText("No copyright, use freely")},
                      {"wtpt", IccXyz(WhiteX, WhiteY, WhiteZ)},
                      {"A2B0", A2B0()},
                      {"B2A0", B2A0()}});
}

// Only header fields are read, after the length test has made them reachable. AColorSpace is
// filled even when the result is false. Part 1 accepts major versions up to 2 and other parts up
// to 4; an output intent further excludes scanner and colour-space classes and Lab data.
bool IccProfileUsable(const QByteArray &AProfile, int APart, bool AForOutputIntent, QString &AColorSpace)
{
  AColorSpace.clear();
  if (AProfile.size() < 128) return false;
  const QByteArray cls = AProfile.mid(12, 4);
  AColorSpace = QString::fromLatin1(AProfile.mid(16, 4));
  const int major = static_cast<uint8_t>(AProfile[8]);
  const bool classOk = cls == "prtr" || cls == "mntr" || (!AForOutputIntent && (cls == "scnr" || cls == "spac"));
  const bool spaceOk = AColorSpace == QLatin1String("RGB ") || AColorSpace == QLatin1String("CMYK") ||
                       AColorSpace == QLatin1String("GRAY") || (!AForOutputIntent && AColorSpace == QLatin1String("Lab "));
  const bool versionOk = APart == 1 ? major < 3 : major < 5;
  return classOk && spaceOk && versionOk;
}

} // namespace kivPdf
