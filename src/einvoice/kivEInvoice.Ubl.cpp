/*
 * Converts between the texts of the XML formats and the model's dates, decimals and codes. Dates
 * are cut into parts, turned into numbers by WholeNumber and encoded; text that fails on the way
 * ends as 0, which the model reads as no date.
 */
#include "einvoice/kivEInvoice.Ubl.h"

#include "platform/rtl/DateUtils.h"

#include <cmath>

namespace kivEInvoice {

namespace {

// One foreign character makes the whole result 0. There is no overflow guard: callers pass four
// digits at most.
int WholeNumber(QStringView AText) {
  if (AText.isEmpty()) return 0;
  int R = 0;
  for (QChar C : AText) {
    if (C < QLatin1Char('0') || C > QLatin1Char('9')) return 0;
    R = R * 10 + (C.unicode() - u'0');
  }
  return R;
}

} // namespace

double IsoDateToDate(const QString &AText) {
  qsizetype B = 0, E = AText.size();
  while (B < E && AText.at(B).unicode() <= u' ') ++B;
  while (E > B && AText.at(E - 1).unicode() <= u' ') --E;
  const QString T = AText.mid(B, E - B);
  QStringView Y, M, D;
  // Anything after the day is ignored, so "2024-03-05T10:00" gives 2024, 3 and 5.
  if (T.size() >= 10 && T.at(4) == QLatin1Char('-') && T.at(7) == QLatin1Char('-')) {
    Y = QStringView(T).mid(0, 4);
    M = QStringView(T).mid(5, 2);
    D = QStringView(T).mid(8, 2);
  } else if (T.size() >= 8 && T.at(0).unicode() >= u'0' && T.at(0).unicode() <= u'9') {
    Y = QStringView(T).mid(0, 4);
    M = QStringView(T).mid(4, 2);
    D = QStringView(T).mid(6, 2);
  } else {
    return 0;
  }
  const int Year = WholeNumber(Y), Month = WholeNumber(M), Day = WholeNumber(D);
  TDateTime R = 0;
  // A year that was not numeric arrives as 0 and is caught here.
  if (Year <= 0 || !TryEncodeDate(Year, Month, Day, R)) return 0;
  return R;
}

QString DateToYyyymmdd(double ADate) {
  if (ADate == 0) return QString();
  int Y, M, D;
  // The floor drops a time of day.
  DecodeDate(std::floor(ADate), Y, M, D);
  return QStringLiteral("%1%2%3").arg(Y, 4, 10, QLatin1Char('0')).arg(M, 2, 10, QLatin1Char('0')).arg(D, 2, 10, QLatin1Char('0'));
}

TeiDecimal DecimalOrEmpty(const QString &AText) {
  TeiDecimal R;
  TeiDecimal::TryParse(AText, R);
  return R;
}

QString DecimalToText(const TeiDecimal &AValue) { return AValue.ToString(); }

bool LooksLikeIban(const QString &AText) {
  // Blanks are not removed, so a leading one fails the test.
  if (AText.size() < 15) return false;
  const auto Upper = [&](int I) { return AText.at(I) >= QLatin1Char('A') && AText.at(I) <= QLatin1Char('Z'); };
  const auto Digit = [&](int I) { return AText.at(I) >= QLatin1Char('0') && AText.at(I) <= QLatin1Char('9'); };
  return Upper(0) && Upper(1) && Digit(2) && Digit(3);
}

QString VatDateCodeToCii(const QString &ACode) {
  if (ACode == QLatin1String("3")) return QStringLiteral("5");
  if (ACode == QLatin1String("35")) return QStringLiteral("29");
  if (ACode == QLatin1String("432")) return QStringLiteral("72");
  return ACode;
}

} // namespace kivEInvoice
