#pragma once
// Embedded files at document level: the embedded file stream, its file dictionary (/Filespec), the entry in
// the catalog's /Names /EmbeddedFiles tree and, for associated files, the catalog's /AF array.
#include "platform/rtl/DateUtils.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

namespace kivPdf {

class TpdfDocument;
class TpdfDict;
class TpdfStream;

enum class TpdfAFRelationship {
  afrUnspecified,
  afrSource,
  afrData,
  afrAlternative,
  afrSupplement,
  afrEncryptedPayload,
  afrFormData,
  afrSchema
};

struct TpdfAttachment {
  QString Key;
  QString FileName;
  QString Description;
  QString MimeType;
  TpdfAFRelationship Relationship = TpdfAFRelationship::afrUnspecified;
  bool HasRelationship = false;
  int64_t Size = 0; // -1: /Params without /Size; 0: no /Params
  TDateTime ModDate = 0;
  QByteArray Checksum;
  bool InAF = false;
  TpdfDict *FileSpec = nullptr; // owned by the document
};

QString AFRelationshipName(TpdfAFRelationship AValue);
TpdfAFRelationship AFRelationshipFromName(const QString &AName);

// Replaces an earlier file of the same name; stamps the UTC time and the MD5 of AData; raises the
// document's version to 1.7 when lower.
void PdfAddAttachment(TpdfDocument *ADocument, const QString &AFileName, const QByteArray &AData,
                      const QString &AMimeType, const QString &ADescription, TpdfAFRelationship ARelationship,
                      bool AAddToAF);
bool PdfRemoveAttachment(TpdfDocument *ADocument, const QString &AName);
std::vector<TpdfAttachment> PdfListAttachments(TpdfDocument *ADocument);
// Decodes through the core's filters, so their decompression cap holds for foreign files too.
bool PdfGetAttachmentData(TpdfDocument *ADocument, const QString &AName, QByteArray &AData);

QString PdfFileSpecName(TpdfDocument *ADocument, TpdfDict *AFileSpec);
TpdfStream *PdfFileSpecStream(TpdfDocument *ADocument, TpdfDict *AFileSpec);
bool PdfIsInAF(TpdfDocument *ADocument, TpdfDict *AFileSpec);

} // namespace kivPdf
