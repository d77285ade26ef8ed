#pragma once
// PDF/A targets: a flavour names the part of ISO 19005 and the conformance letter. Conversion and
// validation are both driven by one; this unit also reads the flavour a document claims in its XMP.
#include <QString>
#include <QStringList>

#include <cstdint>

namespace kivPdf {

class TpdfDocument;

struct TpdfAFlavour {
  int32_t Part = 0;
  char16_t Level = 0; // upper-case letter, 0 for none

  // Part taken as given; a letter a..z is upper-cased, any other code unit kept.
  static TpdfAFlavour Make(int32_t APart, char16_t ALevel);
  // Accepts "PDF/A-3b", "pdfa2u", "3-b", "4f" and the like; see the .cpp for the exact rules.
  static bool TryParse(const QString &AText, TpdfAFlavour &AFlavour);
  bool IsValid() const;
  QString Code() const; // "3b", "4", "4f"
  QString Name() const; // "PDF/A-3b"

  bool operator==(const TpdfAFlavour &AOther) const = default;
};

// The flavour declared by pdfaid:part / pdfaid:conformance of the document's XMP; the result is
// whether that flavour is valid.
bool PdfADeclaredFlavour(TpdfDocument *ADocument, TpdfAFlavour &AFlavour);

// AList is written with a leading and trailing comma (",GoTo,URI,"); an empty item is never in it.
bool InCommaList(const QString &AList, const QString &AItem);
bool InNameList(const QStringList &AList, const QString &AItem);

} // namespace kivPdf
