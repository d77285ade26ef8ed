/*
 * Serves face names by index and character widths from tables held elsewhere. A width is found by
 * locating the character in one list common to the faces and taking the same position in the
 * face's row.
 */
#include "pdf/core/kivPdf.Std14.h"

#include "pdf/core/kivPdf.FontData.h"

#include <algorithm>

namespace kivPdf {

const QString &PdfStd14Name(int AIndex)
{
  static const QString names[12] = {
      QStringLiteral("Helvetica"),      QStringLiteral("Helvetica-Bold"),   QStringLiteral("Helvetica-Oblique"),
      QStringLiteral("Helvetica-BoldOblique"), QStringLiteral("Times-Roman"), QStringLiteral("Times-Bold"),
      QStringLiteral("Times-Italic"),   QStringLiteral("Times-BoldItalic"), QStringLiteral("Courier"),
      QStringLiteral("Courier-Bold"),   QStringLiteral("Courier-Oblique"),  QStringLiteral("Courier-BoldOblique")};
  static const QString none;
  return AIndex >= 0 && AIndex < 12 ? names[AIndex] : none;
}

int PdfStd14Width(int AFont, char16_t AChar)
{
  const auto row = PdfStd14WidthRow(AFont);
  if (row.empty()) return -1;
  const auto chars = PdfStd14Chars();
  const auto it = std::lower_bound(chars.begin(), chars.end(), AChar);
  // lower_bound needs the list sorted and stops at the first entry not below AChar, so equality
  // must still be tested.
  if (it == chars.end() || *it != AChar) return -1;
  return row[size_t(it - chars.begin())];
}

} // namespace kivPdf
