#pragma once
// Value conventions every part of the report engine shares: lengths in micrometres, ARGB
// colours with their "#AARRGGBB" text, the enumerations of the report model with stored keys
// and German captions, the paper table, image kind detection, the name rule, UTC stamps and
// the engine's two exception classes. Pure functions over constant tables; no state.
#include "platform/rtl/Exception.h"

#include <QByteArray>
#include <QFlags>
#include <QString>

#include <cstdint>

namespace kivReport {

using TkrLength = int64_t;
using TkrColor = uint32_t;

KIV_DECLARE_EXCEPTION(EkrError, Exception)
KIV_DECLARE_EXCEPTION(EkrFormatError, EkrError)

// Millimetres to micrometres, ties to the even neighbour.
TkrLength KrMmToLength(double AMm);
double KrLengthToMm(TkrLength ALength);
// Points: the 64-bit product length x 72 first, then divided by 25400.
double KrLengthToPt(TkrLength ALength);

QString KrColorToText(TkrColor AColor);
// Exactly "#" and eight hex digits; on failure AColor is 0xFF000000 and the result false.
bool KrTryTextToColor(const QString &AText, TkrColor &AColor);

enum class TkrBandKind {
  bkReportTitle, bkPageHeader, bkGroupHeader, bkMasterData, bkDetailHeader,
  bkDetailData, bkDetailFooter, bkGroupFooter, bkPageFooter, bkReportSummary
};
enum class TkrHAlign { haLeft, haCenter, haRight, haJustify };
enum class TkrVAlign { vaTop, vaCenter, vaBottom };
enum class TkrOrientation { orPortrait, orLandscape };
enum class TkrLineStyle { lsSolid, lsDash, lsDot, lsDashDot };
enum class TkrImageMode { imStretch, imFit, imCenter };
enum class TkrBorderSide { bsLeft = 1, bsTop = 2, bsRight = 4, bsBottom = 8 };
Q_DECLARE_FLAGS(TkrBorderSides, TkrBorderSide)
Q_DECLARE_OPERATORS_FOR_FLAGS(TkrBorderSides)
enum class TkrTextDirection { tdLeftToRight, tdRightToLeft };

constexpr int KrBandKindCount = 10;

QString KrBandKindKey(TkrBandKind AKind);
bool KrTryBandKindFromKey(const QString &AKey, TkrBandKind &AKind);
QString KrBandKindCaption(TkrBandKind AKind);
QString KrHAlignKey(TkrHAlign AValue);
bool KrTryHAlignFromKey(const QString &AKey, TkrHAlign &AValue);
QString KrHAlignCaption(TkrHAlign AValue);
QString KrVAlignKey(TkrVAlign AValue);
bool KrTryVAlignFromKey(const QString &AKey, TkrVAlign &AValue);
QString KrVAlignCaption(TkrVAlign AValue);
QString KrOrientationKey(TkrOrientation AValue);
bool KrTryOrientationFromKey(const QString &AKey, TkrOrientation &AValue);
QString KrOrientationCaption(TkrOrientation AValue);
QString KrLineStyleKey(TkrLineStyle AValue);
bool KrTryLineStyleFromKey(const QString &AKey, TkrLineStyle &AValue);
QString KrLineStyleCaption(TkrLineStyle AValue);
QString KrImageModeKey(TkrImageMode AValue);
bool KrTryImageModeFromKey(const QString &AKey, TkrImageMode &AValue);
QString KrImageModeCaption(TkrImageMode AValue);
QString KrBorderSideCaption(TkrBorderSide AValue);
QString KrBorderSidesToText(TkrBorderSides ASides);
bool KrTryTextToBorderSides(const QString &AText, TkrBorderSides &ASides);

struct TkrPaperSize {
  QString Key;
  QString Caption;
  TkrLength Width = 0;
  TkrLength Height = 0;
};

int KrPaperSizeCount();
TkrPaperSize KrPaperSizeByIndex(int AIndex);
bool KrTryFindPaperSize(const QString &AKey, TkrPaperSize &APaper);
QString KrPaperCaption(const QString &AKey);
QString KrPaperKeyForSize(TkrLength AWidth, TkrLength AHeight, bool &ALandscape);

// "png", "jpeg", "gif", "bmp", "webp", "svg" or empty.
QString KrDetectImageKind(const QByteArray &ABytes);
bool KrIsSvgData(const QByteArray &ABytes);

// 1 to 64 characters: a-z first, then a-z, 0-9 or "_".
bool KrIsValidName(const QString &AText);

QString KrNowUtcText();
bool KrIsUtcTimestamp(const QString &AText);

// ASCII case folding only, as the stored keys are compared.
bool KrSameKey(const QString &A, const QString &B);

} // namespace kivReport
