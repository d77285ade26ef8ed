/*
 * Reads and writes a document's descriptive data in both of its places, the info dictionary and
 * the XMP packet in the catalog's metadata stream. Load takes the info dictionary first and lets
 * XMP fill only what is still empty; the PDF/A and PDF/UA marks come from XMP alone. Save writes
 * the fields back to both places, with a packet built anew by BuildXmp. XMP is handled as plain
 * text, by searching and joining strings, so element names and their prefixes are matched
 * literally. In the fields a date of 0 means not set, and an empty string means no value.
 */
#include "pdf/core/kivPdf.Metadata.h"

#include "pdf/core/kivPdf.Document.h"
#include "platform/rtl/SysUtils.h"

#include <QDateTime>
#include <QStringDecoder>

#include <algorithm>
#include <cstdio>

namespace kivPdf {

namespace {

// XML compares namespace names character by character, so the closing slash or hash sign is part
// of each of these.
const QString NsRdf = QStringLiteral("http://www.w3.org/1999/02/22-rdf-syntax-ns#");
const QString NsDc = QStringLiteral("http://purl.org/dc/elements/1.1/");
const QString NsXmp = QStringLiteral("http://ns.adobe.com/xap/1.0/");
const QString NsPdf = QStringLiteral("http://ns.adobe.com/pdf/1.3/");
const QString NsPdfAId = QStringLiteral("http://www.aiim.org/pdfa/ns/id/");
const QString NsPdfUAId = QStringLiteral("http://www.aiim.org/pdfua/ns/id/");
const QString NsPdfAExtension = QStringLiteral("http://www.aiim.org/pdfa/ns/extension/");
const QString NsPdfASchema = QStringLiteral("http://www.aiim.org/pdfa/ns/schema#");
const QString NsPdfAProperty = QStringLiteral("http://www.aiim.org/pdfa/ns/property#");

// Digits only, as an integer; ADefault when the text is no number.
int FieldInt(const QString &AText, qsizetype AStart, qsizetype ALength, int ADefault)
{
  // A field that runs past the end counts as absent, which is how shortened dates get their
  // defaults in PdfParseDate.
  if (AStart + ALength > AText.size()) return ADefault;
  bool ok = false;
  const int v = AText.mid(AStart, ALength).toInt(&ok, 10);
  return ok ? v : ADefault;
}

void Line(QString &AOut, int AIndent, const QString &AText)
{
  AOut += QString(AIndent, QLatin1Char(' '));
  AOut += AText;
  AOut += QLatin1Char('\n');
}

// Describes the pdfuaid:part property as one rdf:li. It has no Bag of its own, so that
// AddUAExtensionSchema can put it into an existing list or wrap it in a new one.
QString SchemaEntry()
{
  return QStringLiteral("<rdf:li rdf:parseType=\"Resource\">"
                        "<pdfaSchema:schema>PDF/UA Universal Accessibility Schema</pdfaSchema:schema>"
                        "<pdfaSchema:namespaceURI>") +
         NsPdfUAId +
         QStringLiteral("</pdfaSchema:namespaceURI><pdfaSchema:prefix>pdfuaid</pdfaSchema:prefix>"
                        "<pdfaSchema:property><rdf:Seq><rdf:li rdf:parseType=\"Resource\">"
                        "<pdfaProperty:name>part</pdfaProperty:name>"
                        "<pdfaProperty:valueType>Integer</pdfaProperty:valueType>"
                        "<pdfaProperty:category>internal</pdfaProperty:category>"
                        "<pdfaProperty:description>Indicates, which part of ISO 14289 standard is followed"
                        "</pdfaProperty:description></rdf:li></rdf:Seq></pdfaSchema:property></rdf:li>");
}

// Adds the description of the PDF/UA schema to a finished packet, either as the first entry of an
// existing schema list or in an rdf:Description of its own.
QString AddUAExtensionSchema(const QString &APacket)
{
  // The namespace alone proves nothing, since BuildXmp also writes it as the xmlns of the pdfuaid
  // block. Only its appearance as the content of a namespaceURI element shows that the schema is
  // already described, and then a second entry would be a duplicate.
  if (APacket.contains(NsPdfUAId) && APacket.contains(QStringLiteral("namespaceURI>") + NsPdfUAId + QLatin1Char('<')))
    return APacket;
  QString packet = APacket;
  const qsizetype schemas = packet.indexOf(QLatin1StringView("<pdfaExtension:schemas>"));
  if (schemas >= 0) {
    const qsizetype bag = packet.indexOf(QLatin1StringView("<rdf:Bag>"), schemas);
    if (bag >= 0) {
      // 9 is the length of "<rdf:Bag>", so the entry lands directly behind the opening tag.
      packet.insert(bag + 9, SchemaEntry());
      return packet;
    }
  }
  // Reached when there is no schema list, or one without a plain Bag tag. The new description must
  // stand inside rdf:RDF; a packet without that closing tag is returned unchanged.
  const qsizetype end = packet.indexOf(QLatin1StringView("</rdf:RDF>"));
  if (end < 0) return packet;
  const QString description = QStringLiteral("<rdf:Description rdf:about=\"\" xmlns:pdfaExtension=\"") + NsPdfAExtension +
                              QStringLiteral("\" xmlns:pdfaSchema=\"") + NsPdfASchema +
                              QStringLiteral("\" xmlns:pdfaProperty=\"") + NsPdfAProperty +
                              QStringLiteral("\"><pdfaExtension:schemas><rdf:Bag>") + SchemaEntry() +
                              QStringLiteral("</rdf:Bag></pdfaExtension:schemas></rdf:Description>\n");
  packet.insert(end, description);
  return packet;
}

QString TextField(TpdfDocument *ADocument, TpdfDict *AInfo, const char *AKey)
{
  auto *s = PdfAs<TpdfString>(ADocument->DictGet(AInfo, QLatin1StringView(AKey)));
  return s ? s->AsText() : QString();
}

} // namespace

// Prepares text for element content or a double-quoted attribute; the apostrophe stays as it is.
QString PdfXmlEscape(const QString &AText)
{
  QString s = AText;
  // The ampersand has to go first. Done later, it would escape the references just written: "<"
  // would become "&lt;" and then "&amp;lt;".
  s.replace(QLatin1Char('&'), QLatin1StringView("&amp;"));
  s.replace(QLatin1Char('<'), QLatin1StringView("&lt;"));
  s.replace(QLatin1Char('>'), QLatin1StringView("&gt;"));
  s.replace(QLatin1Char('"'), QLatin1StringView("&quot;"));
  return s;
}

// Resolves numeric references in a loop, then the five named ones by plain replacement. Anything
// that is no valid reference stays in the text as written.
QString PdfXmlUnescape(const QString &AText)
{
  QString s = AText;
  qsizetype from = 0;
  for (;;) {
    const qsizetype at = s.indexOf(QLatin1StringView("&#"), from);
    if (at < 0) break;
    const qsizetype semi = s.indexOf(QLatin1Char(';'), at + 2);
    // With no semicolon from here on, no later reference can be closed either, so the search ends.
    if (semi < 0) break;
    QString digits = s.mid(at + 2, semi - at - 2);
    int base = 10;
    // "&#x41;" gives the digits "x41"; without the x, "41" in base 16 is 65, the letter A.
    if (digits.startsWith(QLatin1Char('x')) || digits.startsWith(QLatin1Char('X'))) {
      digits.remove(0, 1);
      base = 16;
    }
    bool ok = false;
    // Empty digits, as in "&#;" or "&#x;", leave ok false and so count as invalid. toLongLong
    // would accept a sign, which a character reference may not have, hence the extra tests for
    // plus and minus below.
    const qlonglong value = digits.isEmpty() ? -1 : digits.toLongLong(&ok, base);
    // Values that are no Unicode scalar (surrogates, above U+10FFFF) stay as written, like other
    // invalid references, instead of failing the whole packet.
    if (ok && value >= 0 && value <= 0x10FFFF && !(value >= 0xD800 && value <= 0xDFFF) &&
        !digits.startsWith(QLatin1Char('-')) && !digits.startsWith(QLatin1Char('+'))) {
      const char32_t cp = char32_t(value);
      s.replace(at, semi - at + 1, QString::fromUcs4(&cp, 1));
      // Continues behind the inserted character, so that an ampersand produced here does not form
      // a new reference with the text after it: "&#38;#65;" becomes "&#65;" and not "A".
      from = at + 1;
    } else {
      from = at + 3;
    }
  }
  s.replace(QLatin1StringView("&lt;"), QLatin1StringView("<"));
  s.replace(QLatin1StringView("&gt;"), QLatin1StringView(">"));
  s.replace(QLatin1StringView("&quot;"), QLatin1StringView("\""));
  s.replace(QLatin1StringView("&apos;"), QLatin1StringView("'"));
  // The ampersand comes last, the reverse of PdfXmlEscape. Earlier, "&amp;lt;" would turn into
  // "&lt;" and then wrongly into "<".
  s.replace(QLatin1StringView("&amp;"), QLatin1StringView("&"));
  return s;
}

// Reads a PDF date of the form D:YYYYMMDDHHmmSS with an optional offset; the prefix may be absent.
// Only the year is required: "D:2024" gives 1 January 2024, 00:00:00. On failure ADate keeps its
// old value, which Load relies on when it reuses one variable for several dates.
bool PdfParseDate(const QString &AText, TDateTime &ADate)
{
  QString s = Trim(AText);
  if (s.startsWith(QLatin1StringView("D:"))) s.remove(0, 2);
  if (s.size() < 4) return false;
  const int year = FieldInt(s, 0, 4, 0);
  const int month = FieldInt(s, 4, 2, 1);
  const int day = FieldInt(s, 6, 2, 1);
  const int hour = FieldInt(s, 8, 2, 0);
  const int minute = FieldInt(s, 10, 2, 0);
  const int second = FieldInt(s, 12, 2, 0);
  TDateTime value;
  if (!TryEncodeDateTime(year, month, day, hour, minute, second, 0, value)) return false;
  // The 14 digits take up positions 0 to 13, so the sign is at 14, the offset hours at 15 and,
  // behind an apostrophe, the minutes at 18. Any other character there, such as Z, leaves the time
  // as read.
  if (s.size() >= 15 && (s[14] == QLatin1Char('+') || s[14] == QLatin1Char('-'))) {
    const int offset = FieldInt(s, 15, 2, 0) * 60 + FieldInt(s, 18, 2, 0);
    // Local time ahead of UTC is moved back, and the reverse. "D:20240115103000+02'00'" has an
    // offset of 120 minutes, so 10:30 becomes 08:30. The division turns minutes into the fraction
    // of a day that TDateTime counts in.
    value += (s[14] == QLatin1Char('+') ? -offset : offset) / double(MinsPerDay);
  }
  ADate = value;
  return true;
}

// Appends a fixed Z without converting anything, so ADate must already be in UTC, as PdfParseDate
// delivers it for dates with an offset. Milliseconds are dropped.
QString PdfFormatDate(TDateTime ADate)
{
  int y, mo, d, h, mi, s, ms;
  DecodeDateTime(ADate, y, mo, d, h, mi, s, ms);
  char buf[48];
  std::snprintf(buf, sizeof buf, "D:%04d%02d%02d%02d%02d%02dZ", y, mo, d, h, mi, s);
  return QString::fromLatin1(buf);
}

// The ISO 8601 form of the same moment for XMP; as in PdfFormatDate, the value must be in UTC.
QString PdfFormatXmpDate(TDateTime ADate)
{
  int y, mo, d, h, mi, s, ms;
  DecodeDateTime(ADate, y, mo, d, h, mi, s, ms);
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02dZ", y, mo, d, h, mi, s);
  return QString::fromLatin1(buf);
}

bool PdfParseXmpDate(const QString &AText, TDateTime &ADate)
{
  // Parsing goes into a local variable, so a failure leaves ADate untouched.
  TDateTime value;
  if (!TryISO8601ToDate(Trim(AText), value, true)) return false;
  ADate = value;
  return true;
}

// ---------------------------------------------------------------------------------------------
// TpdfMetadata

QString TpdfMetadata::XmpOf(TpdfDocument *ADocument)
{
  // A document without a catalog or metadata stream gives an empty string, which Load takes as
  // having no XMP.
  TpdfDict *catalog = ADocument->Catalog();
  if (!catalog) return QString();
  TpdfStream *stream = ADocument->ResolveStream(catalog->Get(QStringLiteral("Metadata")));
  if (!stream) return QString();
  return XmpDecode(ADocument->StreamData(stream));
}

// Picks the encoding from the first four bytes and decodes the whole packet. Packets from BuildXmp
// begin with "<?" in UTF-8, match none of the wide patterns and keep the default.
QString TpdfMetadata::XmpDecode(const QByteArray &AData)
{
  // A packet may be written in any Unicode form; the xpacket header's byte order mark, or the
  // zero bytes around its first "<", tell which.
  auto at = [&](qsizetype AIndex) { return AIndex < AData.size() ? uint8_t(AData[AIndex]) : 0x100u; };
  QStringDecoder::Encoding encoding = QStringDecoder::Utf8;
  // The UTF-32 patterns must be tested before the UTF-16 ones: the UTF-32LE mark FF FE 00 00
  // begins with the UTF-16LE mark FF FE and would otherwise be taken for it.
  if (at(0) == 0 && at(1) == 0 && ((at(2) == 0xFE && at(3) == 0xFF) || (at(2) == 0 && at(3) == '<')))
    encoding = QStringDecoder::Utf32BE;
  else if (((at(0) == 0xFF && at(1) == 0xFE) || (at(0) == '<' && at(1) == 0)) && at(2) == 0 && at(3) == 0)
    encoding = QStringDecoder::Utf32LE;
  else if ((at(0) == 0xFE && at(1) == 0xFF) || (at(0) == 0 && at(1) == '<'))
    encoding = QStringDecoder::Utf16BE;
  else if ((at(0) == 0xFF && at(1) == 0xFE) || (at(0) == '<' && at(1) == 0))
    encoding = QStringDecoder::Utf16LE;
  // Stateless makes an incomplete sequence at the end of the data an error instead of something to
  // be continued by a later call.
  QStringDecoder decoder(encoding, QStringDecoder::Flag::Stateless);
  // decode does its work only on conversion to QString. The explicit type is therefore needed:
  // with auto, hasError would be asked before anything was decoded.
  QString text = decoder.decode(AData);
  // Latin-1 maps every byte to a character, so this fallback cannot fail and keeps at least the
  // ASCII markup searchable.
  if (decoder.hasError()) return QString::fromLatin1(AData);
  // the byte order mark of the start is no character of the packet
  if (encoding != QStringDecoder::Utf8 && text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
  return text;
}

// Returns the unescaped value of a property, which XMP allows either as an element or as an
// attribute of rdf:Description. The element form is tried first; an empty result means absent or
// empty alike. ATrim applies to element content only.
QString TpdfMetadata::XmpValue(const QString &AXmp, const QString &AQName, bool ATrim)
{
  if (AQName.isEmpty()) return QString();
  const QString open = QLatin1Char('<') + AQName;
  qsizetype from = 0;
  while (true) {
    const qsizetype at = AXmp.indexOf(open, from);
    if (at < 0) break;
    const qsizetype after = at + open.size();
    if (after >= AXmp.size()) break;
    const QChar next = AXmp[after];
    if (next != QLatin1Char('\t') && next != QLatin1Char('\n') && next != QLatin1Char('\r') && next != QLatin1Char(' ') &&
        next != QLatin1Char('/') && next != QLatin1Char('>')) {
      // Only a longer name that starts the same way was found, for example "<pdf:ProducerX" when
      // looking for pdf:Producer; the search goes on behind it.
      from = at + 1;
      continue;
    }
    const qsizetype gt = AXmp.indexOf(QLatin1Char('>'), after);
    // A slash before the bracket marks an empty element without content; it drops through to the
    // attribute search.
    if (gt >= 0 && AXmp[gt - 1] != QLatin1Char('/')) {
      const qsizetype close = AXmp.indexOf(QStringLiteral("</") + AQName, gt + 1);
      if (close >= 0) {
        QString content = AXmp.mid(gt + 1, close - gt - 1);
        // a list's first item; a qualified value (rdf:value beside its qualifiers) its rdf:value
        for (const QLatin1StringView inner : {QLatin1StringView("rdf:li"), QLatin1StringView("rdf:value")}) {
          const QString innerOpen = QLatin1Char('<') + inner;
          // Each pass narrows content to what the inner element holds, so rdf:value is looked for
          // inside the first rdf:li. From "<rdf:Seq><rdf:li>Ann</rdf:li></rdf:Seq>" only "Ann"
          // remains. If the element is not there, content stays as it is; if it is not closed, the
          // result is empty.
          qsizetype li = content.indexOf(innerOpen);
          while (li >= 0 && li + innerOpen.size() < content.size() &&
                 !QStringLiteral(" \t\r\n/>").contains(content.at(li + innerOpen.size())))
            li = content.indexOf(innerOpen, li + 1);
          if (li < 0) continue;
          const qsizetype liGt = content.indexOf(QLatin1Char('>'), li);
          const qsizetype liEnd =
              liGt >= 0 ? content.indexOf(QStringLiteral("</") + inner + QLatin1Char('>'), liGt + 1) : -1;
          content = liGt >= 0 && liEnd >= 0 ? content.mid(liGt + 1, liEnd - liGt - 1) : QString();
        }
        return PdfXmlUnescape(ATrim ? Trim(content) : content);
      }
    }
    // Only the first element with the exact name is considered; if it yields no content, the
    // attribute form decides.
    break;
  }
  // XML allows either quote around an attribute value; the first attribute found wins.
  const qsizetype atDouble = AXmp.indexOf(AQName + QStringLiteral("=\""));
  const qsizetype atSingle = AXmp.indexOf(AQName + QStringLiteral("='"));
  const qsizetype at = atDouble < 0 ? atSingle : atSingle < 0 ? atDouble : std::min(atDouble, atSingle);
  if (at >= 0) {
    // Skips the name, the equals sign and the quote. For pdfaid:part="2" the name has 11
    // characters, so the value starts at 13 and ends at the next quote of the same kind.
    const qsizetype start = at + AQName.size() + 2;
    const QChar quote = AXmp.at(start - 1);
    const qsizetype end = AXmp.indexOf(quote, start);
    if (end >= 0) return PdfXmlUnescape(AXmp.mid(start, end - start));
  }
  return QString();
}

// Fills the fields without clearing them first: a text or date that the document does not supply
// keeps the value it had before.
void TpdfMetadata::Load(TpdfDocument *ADocument)
{
  if (TpdfDict *info = ADocument->InfoDict(false)) {
    struct {
      const char *Key;
      QString *Field;
    } texts[] = {{"Title", &Title},       {"Author", &Author},   {"Subject", &Subject},
                 {"Keywords", &Keywords}, {"Creator", &Creator}, {"Producer", &Producer}};
    for (const auto &t : texts)
      if (auto *s = PdfAs<TpdfString>(ADocument->DictGet(info, QLatin1StringView(t.Key)))) *t.Field = s->AsText();
    TDateTime date;
    if (auto *s = PdfAs<TpdfString>(ADocument->DictGet(info, QStringLiteral("CreationDate"))))
      if (PdfParseDate(s->AsText(), date)) CreationDate = date;
    if (auto *s = PdfAs<TpdfString>(ADocument->DictGet(info, QStringLiteral("ModDate"))))
      if (PdfParseDate(s->AsText(), date)) ModDate = date;
  }
  const QString xmp = XmpOf(ADocument);
  if (xmp.isEmpty()) return;
  struct {
    const char *Name;
    QString *Field;
  } xmpTexts[] = {{"dc:title", &Title},          {"dc:creator", &Author},          {"dc:description", &Subject},
                  {"pdf:Keywords", &Keywords},   {"xmp:CreatorTool", &Creator},    {"pdf:Producer", &Producer}};
  // XMP only fills gaps, so where both sources have a text, the info dictionary wins. The same
  // holds for the two dates below.
  for (const auto &t : xmpTexts)
    if (t.Field->isEmpty()) *t.Field = XmpValue(xmp, QLatin1StringView(t.Name));
  TDateTime date;
  if (CreationDate == 0 && PdfParseXmpDate(XmpValue(xmp, QStringLiteral("xmp:CreateDate")), date)) CreationDate = date;
  if (ModDate == 0 && PdfParseXmpDate(XmpValue(xmp, QStringLiteral("xmp:ModifyDate")), date)) ModDate = date;
  bool ok = false;
  // A part that is missing or no number becomes 0, and BuildXmp then writes no identification
  // block for it.
  PdfAPart = XmpValue(xmp, QStringLiteral("pdfaid:part")).toInt(&ok);
  if (!ok) PdfAPart = 0;
  PdfAConformance = XmpValue(xmp, QStringLiteral("pdfaid:conformance"));
  PdfUAPart = XmpValue(xmp, QStringLiteral("pdfuaid:part")).toInt(&ok);
  if (!ok) PdfUAPart = 0;
}

// Writes the fields to the info dictionary and replaces the XMP packet as a whole. Properties of
// the old packet that have no field here survive only if they are supplied through XmpExtra.
void TpdfMetadata::Save(TpdfDocument *ADocument, bool AUpdateModDate)
{
  if (AUpdateModDate) ModDate = UnixMsToDateTime(QDateTime::currentMSecsSinceEpoch(), true);
  // This must follow the update of ModDate, because a document without a creation date takes over
  // the modification date. If both are 0, both entries are removed below.
  if (CreationDate == 0) CreationDate = ModDate;
  TpdfDict *info = ADocument->InfoDict(true);
  const struct {
    const char *Key;
    const QString &Value;
  } texts[] = {{"Title", Title},       {"Author", Author},   {"Subject", Subject},
               {"Keywords", Keywords}, {"Creator", Creator}, {"Producer", Producer}};
  for (const auto &t : texts) {
    // An emptied field must take its key with it; otherwise the old text would stay in the
    // dictionary and Load would bring it back.
    if (t.Value.isEmpty()) info->Remove(QLatin1StringView(t.Key));
    else info->PutText(QLatin1StringView(t.Key), t.Value);
  }
  if (CreationDate == 0) info->Remove(QStringLiteral("CreationDate"));
  else info->Put(QStringLiteral("CreationDate"), TpdfString::FromAscii(PdfFormatDate(CreationDate)));
  if (ModDate == 0) info->Remove(QStringLiteral("ModDate"));
  else info->Put(QStringLiteral("ModDate"), TpdfString::FromAscii(PdfFormatDate(ModDate)));

  auto dict = std::make_unique<TpdfDict>();
  dict->PutName(QStringLiteral("Type"), QStringLiteral("Metadata"));
  dict->PutName(QStringLiteral("Subtype"), QStringLiteral("XML"));
  auto stream = std::make_unique<TpdfStream>(std::move(dict), BuildXmp().toUtf8());
  TpdfDict *catalog = ADocument->Catalog();
  // Without a catalog nothing could refer to the stream, so saving stops with an error that says
  // just that.
  if (!catalog) throw EpdfError(QStringLiteral("Das Dokument hat keinen Katalog."));
  // An existing reference keeps its object number and only the object behind it is exchanged, so
  // the catalog entry need not change. A missing or direct entry is replaced by a reference to a
  // new object.
  if (auto *ref = PdfAs<TpdfRef>(catalog->Get(QStringLiteral("Metadata")))) {
    ADocument->ReplaceObject(ref->Num(), std::move(stream));
  } else {
    const int32_t num = ADocument->AddObject(std::move(stream));
    catalog->PutRef(QStringLiteral("Metadata"), num, 0);
  }
}

// Builds the packet line by line, one rdf:Description per namespace. Empty texts and unset dates
// are left out, so that no empty properties appear.
QString TpdfMetadata::BuildXmp() const
{
  QString x;
  // U+FEFF becomes the UTF-8 byte order mark when Save encodes the text. It sits inside the begin
  // attribute, not at the start of the stream.
  Line(x, 0, QStringLiteral("<?xpacket begin=\"") + QChar(0xFEFF) + QStringLiteral("\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"));
  Line(x, 0, QStringLiteral("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">"));
  Line(x, 1, QStringLiteral("<rdf:RDF xmlns:rdf=\"") + NsRdf + QStringLiteral("\">"));
  Line(x, 2, QStringLiteral("<rdf:Description rdf:about=\"\" xmlns:dc=\"") + NsDc + QStringLiteral("\">"));
  Line(x, 3, QStringLiteral("<dc:format>application/pdf</dc:format>"));
  // Title and description are language alternatives and the creator is an ordered list, as XMP
  // defines them. The author text is written as a single list item, which XmpValue reads back as
  // the first rdf:li.
  if (!Title.isEmpty())
    Line(x, 3, QStringLiteral("<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">") + PdfXmlEscape(Title) +
                   QStringLiteral("</rdf:li></rdf:Alt></dc:title>"));
  if (!Author.isEmpty())
    Line(x, 3, QStringLiteral("<dc:creator><rdf:Seq><rdf:li>") + PdfXmlEscape(Author) +
                   QStringLiteral("</rdf:li></rdf:Seq></dc:creator>"));
  if (!Subject.isEmpty())
    Line(x, 3, QStringLiteral("<dc:description><rdf:Alt><rdf:li xml:lang=\"x-default\">") + PdfXmlEscape(Subject) +
                   QStringLiteral("</rdf:li></rdf:Alt></dc:description>"));
  Line(x, 2, QStringLiteral("</rdf:Description>"));
  Line(x, 2, QStringLiteral("<rdf:Description rdf:about=\"\" xmlns:xmp=\"") + NsXmp + QStringLiteral("\">"));
  if (!Creator.isEmpty())
    Line(x, 3, QStringLiteral("<xmp:CreatorTool>") + PdfXmlEscape(Creator) + QStringLiteral("</xmp:CreatorTool>"));
  if (CreationDate != 0)
    Line(x, 3, QStringLiteral("<xmp:CreateDate>") + PdfFormatXmpDate(CreationDate) + QStringLiteral("</xmp:CreateDate>"));
  if (ModDate != 0) {
    Line(x, 3, QStringLiteral("<xmp:ModifyDate>") + PdfFormatXmpDate(ModDate) + QStringLiteral("</xmp:ModifyDate>"));
    Line(x, 3, QStringLiteral("<xmp:MetadataDate>") + PdfFormatXmpDate(ModDate) + QStringLiteral("</xmp:MetadataDate>"));
  }
  Line(x, 2, QStringLiteral("</rdf:Description>"));
  Line(x, 2, QStringLiteral("<rdf:Description rdf:about=\"\" xmlns:pdf=\"") + NsPdf + QStringLiteral("\">"));
  if (!Producer.isEmpty())
    Line(x, 3, QStringLiteral("<pdf:Producer>") + PdfXmlEscape(Producer) + QStringLiteral("</pdf:Producer>"));
  if (!Keywords.isEmpty())
    Line(x, 3, QStringLiteral("<pdf:Keywords>") + PdfXmlEscape(Keywords) + QStringLiteral("</pdf:Keywords>"));
  Line(x, 2, QStringLiteral("</rdf:Description>"));
  if (PdfAPart > 0) {
    Line(x, 2, QStringLiteral("<rdf:Description rdf:about=\"\" xmlns:pdfaid=\"") + NsPdfAId + QStringLiteral("\">"));
    Line(x, 3, QStringLiteral("<pdfaid:part>") + QString::number(PdfAPart) + QStringLiteral("</pdfaid:part>"));
    if (!PdfAConformance.isEmpty())
      Line(x, 3, QStringLiteral("<pdfaid:conformance>") + PdfAConformance + QStringLiteral("</pdfaid:conformance>"));
    // PDF/A-4 is identified by the year of its revision as well as by its part number.
    if (PdfAPart == 4) Line(x, 3, QStringLiteral("<pdfaid:rev>2020</pdfaid:rev>"));
    Line(x, 2, QStringLiteral("</rdf:Description>"));
  }
  if (PdfUAPart > 0) {
    Line(x, 2, QStringLiteral("<rdf:Description rdf:about=\"\" xmlns:pdfuaid=\"") + NsPdfUAId + QStringLiteral("\">"));
    Line(x, 3, QStringLiteral("<pdfuaid:part>") + QString::number(PdfUAPart) + QStringLiteral("</pdfuaid:part>"));
    Line(x, 2, QStringLiteral("</rdf:Description>"));
  }
  // Inserted as is between the descriptions, so it must consist of complete, well-formed elements
  // valid inside rdf:RDF, with their own namespace declarations. It precedes the schema step
  // below, which can thus find a schema list supplied here.
  if (!XmpExtra.isEmpty()) Line(x, 0, XmpExtra);
  Line(x, 1, QStringLiteral("</rdf:RDF>"));
  Line(x, 0, QStringLiteral("</x:xmpmeta>"));
  // Padding of spaces, which together with end="w" lets other programs edit the packet in place
  // without changing its length.
  Line(x, 0, QString(1000, QLatin1Char(' ')));
  x += QStringLiteral("<?xpacket end=\"w\"?>");
  // PDF/A-1 to PDF/A-3 require a description of any schema they do not predefine, and pdfuaid is
  // one. This runs last because it searches the complete packet for an existing list and for the
  // closing rdf:RDF tag.
  if (PdfUAPart > 0 && PdfAPart >= 1 && PdfAPart <= 3) x = AddUAExtensionSchema(x);
  return x;
}

} // namespace kivPdf
