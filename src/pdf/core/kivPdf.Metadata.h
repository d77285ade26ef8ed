#pragma once
// Document metadata as plain fields: read from the information dictionary and the XMP packet,
// written back to both, with the XMP packet generated from the fields (PDF/A and PDF/UA
// identification included). Dates are TDateTime values in UTC; 0 means "not set".
#include "platform/rtl/DateUtils.h"

#include <QString>

#include <cstdint>

namespace kivPdf {

class TpdfDocument;

class TpdfMetadata {
public:
  QString Title, Author, Subject, Keywords, Creator, Producer;
  TDateTime CreationDate = 0;
  TDateTime ModDate = 0;
  int32_t PdfAPart = 0;
  QString PdfAConformance;
  int32_t PdfUAPart = 0;
  // Further rdf:Description elements put into the generated packet as they are.
  QString XmpExtra;

  // Fields without a value in the document keep what they held.
  void Load(TpdfDocument *ADocument);
  void Save(TpdfDocument *ADocument, bool AUpdateModDate);
  QString BuildXmp() const;

  // The catalog's metadata stream as text (see XmpDecode); empty when none.
  static QString XmpOf(TpdfDocument *ADocument);
  // Packet bytes as text: UTF-8, UTF-16 or UTF-32 as the byte order mark or the first character
  // shows; bytes that are none of these become one character per byte.
  static QString XmpDecode(const QByteArray &AData);
  // The value of one XMP property (element or attribute form, a qualified value's rdf:value);
  // empty when absent. The element form is trimmed unless ATrim is false; the attribute form never.
  static QString XmpValue(const QString &AXmp, const QString &AQName, bool ATrim = true);
};

QString PdfXmlEscape(const QString &AText);
QString PdfXmlUnescape(const QString &AText);
bool PdfParseDate(const QString &AText, TDateTime &ADate);
QString PdfFormatDate(TDateTime ADate);
QString PdfFormatXmpDate(TDateTime ADate);
bool PdfParseXmpDate(const QString &AText, TDateTime &ADate);

} // namespace kivPdf
