/*
 * Builds and checks the pair of part and letter that PDF/A conversion and validation aim at, and
 * reads it from free text or from a document's XMP. Make() only normalises the letter's case;
 * TryParse() and PdfADeclaredFlavour() write their out parameter and then let IsValid() decide the
 * result. The two list helpers are case-sensitive lookups of whole items.
 */
#include "pdf/write/pdfa/kivPdf.PdfAValidate.h"

#include "pdf/core/kivPdf.Metadata.h"

namespace kivPdf {

TpdfAFlavour TpdfAFlavour::Make(int32_t APart, char16_t ALevel)
{
  TpdfAFlavour f;
  f.Part = APart;
  f.Level = (ALevel >= u'a' && ALevel <= u'z') ? char16_t(ALevel - u'a' + u'A') : ALevel;
  return f;
}

bool TpdfAFlavour::TryParse(const QString &AText, TpdfAFlavour &AFlavour)
{
  int start = 0, end = AText.size();
  while (start < end && AText.at(start).unicode() < 33) ++start;
  while (end > start && AText.at(end - 1).unicode() < 33) --end;
  QString s = AText.mid(start, end - start).toUpper();
  // Every occurrence goes, not just a prefix, so both PDF/A-3b and 3-b end as 3B. The patterns
  // match only because the text was upper-cased first.
  for (const char *cut : {"PDF/A-", "PDFA-", "PDFA", "-"}) s.remove(QLatin1String(cut), Qt::CaseSensitive);

  // The out parameter is overwritten even on failure: 3x returns false but leaves Part 3 and Level
  // X.
  AFlavour = TpdfAFlavour();
  if (s.isEmpty() || s.at(0) < QLatin1Char('1') || s.at(0) > QLatin1Char('4')) return false;
  AFlavour.Part = s.at(0).unicode() - u'0';
  if (s.size() > 1) AFlavour.Level = s.at(1).unicode();
  return s.size() <= 2 && AFlavour.IsValid();
}

bool TpdfAFlavour::IsValid() const
{
  switch (Part) {
  case 1: return Level == u'A' || Level == u'B';
  case 2:
  case 3: return Level == u'A' || Level == u'B' || Level == u'U';
  case 4: return Level == 0 || Level == u'E' || Level == u'F';
  default: return false;
  }
}

QString TpdfAFlavour::Code() const
{
  QString s = QString::number(Part);
  if (Level != 0) s += QChar(Level).toLower();
  return s;
}

QString TpdfAFlavour::Name() const { return QStringLiteral("PDF/A-") + Code(); }

bool PdfADeclaredFlavour(TpdfDocument *ADocument, TpdfAFlavour &AFlavour)
{
  const QString xmp = TpdfMetadata::XmpOf(ADocument);
  bool ok = false;
  int part = TpdfMetadata::XmpValue(xmp, QStringLiteral("pdfaid:part")).trimmed().toInt(&ok);
  // Part 0 fails IsValid(), so a missing or non-numeric part makes the result false.
  if (!ok) part = 0;
  const QString conformance = TpdfMetadata::XmpValue(xmp, QStringLiteral("pdfaid:conformance")).toUpper();
  AFlavour = TpdfAFlavour::Make(part, 0);
  if (!conformance.isEmpty()) AFlavour.Level = conformance.at(0).unicode();
  return AFlavour.IsValid();
}

bool InCommaList(const QString &AList, const QString &AItem)
{
  if (AItem.isEmpty()) return false;
  // The added commas force a whole-item match: GoTo is not found in ",GoToR,".
  return AList.contains(QLatin1Char(',') + AItem + QLatin1Char(','), Qt::CaseSensitive);
}

bool InNameList(const QStringList &AList, const QString &AItem)
{
  return AList.contains(AItem, Qt::CaseSensitive);
}

} // namespace kivPdf
