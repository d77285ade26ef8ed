#pragma once
// PDF/A facade: turning a loaded document into PDF/A in place and validating one against a part,
// plus the built-in sRGB profile and its byte writer.
//
// Nothing here saves. The caller saves the converted document and should reload it before
// validating, because the file-structure checks read the bytes a document was loaded from.
// PDF/A-1 forbids object streams and cross-reference streams: save a part-1 document with
// TpdfSaveOptions::ObjectStreams false (the default); the validator reports a cross-reference
// stream under part 1.
#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>

namespace kivPdf {

class TpdfDocument;

// What a caller asks for.
struct TpdfAOptions {
  int32_t Part = 0;
  // Only the first character counts ("b", "B", "bx" all mean B); empty means the part's default.
  QString Conformance;
  // Further rdf:Description blocks for the metadata (e.g. a hybrid invoice's extension schema).
  QString XmpExtra;
  // Written when the document has no Producer; empty writes none.
  QString Producer;

  // Part 3, level B, Producer "kivPdf".
  static TpdfAOptions Default();
};

// One finding of the validator; findings with the same rule id are merged into one.
struct TpdfAIssue {
  QString Clause;  // e.g. "6.1.2"
  QString Message; // of the first hit
  int32_t Test = 0;
  int32_t Count = 0;

  // "6.1.2-1", or the clause alone when Test is below 1.
  QString Rule() const;
};

// Raise EpdfError "Ungültige PDF/A-Variante." for a part/level the standard does not have, before
// the document is touched, and EpdfError for a document that is still encrypted without its key.
void ConvertToPdfA(TpdfDocument *ADocument, const TpdfAOptions &AOptions);
// Parts 1 to 3 at level B, part 4 without level; Producer "kivPdf".
void ConvertToPdfAPart(TpdfDocument *ADocument, int APart);
// Validates against (APart, B), or (4, none); a valid flavour the document declares for the same
// part replaces the target. Raises EpdfError "Unbekannte PDF/A-Variante." for another part.
QList<TpdfAIssue> ValidatePdfA(TpdfDocument *ADocument, int APart);

// Big-endian byte writer of the sRGB profile.
struct TIccWriter {
  QByteArray Data;
  void U32(uint32_t AValue);
  void U16(uint16_t AValue);
  void Sig(const char *ASig); // four ASCII characters
  void S15(double AValue);    // s15Fixed16Number, ties to even
  void Pad4();
  void PutU32At(int AOffset, uint32_t AValue);
};

// ICC v2.1 display profile of sRGB (2,524 bytes), built on every call.
QByteArray SrgbIccProfile();

} // namespace kivPdf
