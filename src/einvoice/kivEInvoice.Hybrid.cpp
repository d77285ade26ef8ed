/*
 * Turns a PDF in memory into a hybrid invoice. EmbedInvoice writes the model as CII XML and
 * derives the conformance level from the guideline; EmbedInvoiceXml then attaches the bytes and
 * converts the document with matching XMP metadata. The file name from HybridNames goes into both
 * the attachment and the metadata, so the two cannot disagree. No state is kept between calls.
 */
#include "einvoice/kivEInvoice.Hybrid.h"

#include "einvoice/cii/kivEInvoice.Cii.h"
#include "einvoice/kivEInvoice.Xml.h"
#include "pdf/write/kivPdf.Attachments.h"
#include "pdf/write/pdfa/kivPdf.PdfA.h"

#include <memory>
#include <utility>

namespace kivEInvoice {

namespace {

// Replaces <, >, & and the double quote by entities that XML knows as well. The quote matters
// because the namespace also lands inside a double-quoted attribute.
QString HybEsc(const QString &AText) { return AText.toHtmlEscaped(); }

} // namespace

// Returns the level of the first table text found anywhere in the guideline, ignoring case:
// "urn:factur-x.eu:1p0:minimum" gives "MINIMUM". An empty or unlisted guideline gives "EN 16931".
QString HybridConformanceLevel(const QString &AGuideline) {
  // The order counts: the "basic" text of Factur-X is contained in the "basicwl" one, so with the
  // two swapped a BASIC WL invoice would be reported as BASIC. The texts must be lower case,
  // because the guideline is lowered before the search.
  static const std::pair<const char *, const char *> kLevels[] = {
      {"factur-x.eu:1p0:minimum", "MINIMUM"},
      {"factur-x.eu:1p0:basicwl", "BASIC WL"},
      {"factur-x.eu:1p0:basic", "BASIC"},
      {"factur-x.eu:1p0:extended", "EXTENDED"},
      {"xeinkauf.de:kosit:xrechnung", "XRECHNUNG"},
      {"ferd:crossindustrydocument:invoice:1p0:comfort", "COMFORT"},
      {"ferd:crossindustrydocument:invoice:1p0:extended", "EXTENDED"},
      {"ferd:crossindustrydocument:invoice:1p0:basic", "BASIC"}};
  const QString G = AGuideline.toLower();
  for (const auto &[Text, Level] : kLevels)
    if (G.contains(QLatin1String(Text))) return QString::fromLatin1(Level);
  return QStringLiteral("EN 16931");
}

QString HybridXmpExtension(const QString &ANamespaceURI, const QString &APrefix, const QString &AFileName,
                           const QString &AVersion, const QString &AConformanceLevel) {
  // Only the escaped copies are used below; a raw parameter put into the text would bypass the
  // escaping.
  const QString N = HybEsc(ANamespaceURI), P = HybEsc(APrefix), F = HybEsc(AFileName), V = HybEsc(AVersion),
                C = HybEsc(AConformanceLevel);
  const QString TypeCat = QStringLiteral(
      "<pdfaProperty:valueType>Text</pdfaProperty:valueType><pdfaProperty:category>external</pdfaProperty:category>");
  QString R;
  // PDF/A wants custom XMP properties declared in an extension schema. The four properties
  // declared here must stay in step with the four values written in the second element.
  R += QStringLiteral("<rdf:Description rdf:about=\"\" xmlns:pdfaExtension=\"http://www.aiim.org/pdfa/ns/extension/\""
                      " xmlns:pdfaSchema=\"http://www.aiim.org/pdfa/ns/schema#\""
                      " xmlns:pdfaProperty=\"http://www.aiim.org/pdfa/ns/property#\">"
                      "<pdfaExtension:schemas><rdf:Bag><rdf:li rdf:parseType=\"Resource\">"
                      "<pdfaSchema:schema>Factur-X PDFA Extension Schema</pdfaSchema:schema><pdfaSchema:namespaceURI>");
  R += N + QStringLiteral("</pdfaSchema:namespaceURI><pdfaSchema:prefix>") + P +
       QStringLiteral("</pdfaSchema:prefix><pdfaSchema:property><rdf:Seq>");
  R += QStringLiteral("<rdf:li rdf:parseType=\"Resource\"><pdfaProperty:name>DocumentFileName</pdfaProperty:name>") + TypeCat +
       QStringLiteral("<pdfaProperty:description>The name of the embedded XML document</pdfaProperty:description></rdf:li>");
  R += QStringLiteral("<rdf:li rdf:parseType=\"Resource\"><pdfaProperty:name>DocumentType</pdfaProperty:name>") + TypeCat +
       QStringLiteral("<pdfaProperty:description>The type of the hybrid document in capital letters, e.g. INVOICE or ORDER"
                      "</pdfaProperty:description></rdf:li>");
  R += QStringLiteral("<rdf:li rdf:parseType=\"Resource\"><pdfaProperty:name>Version</pdfaProperty:name>") + TypeCat +
       QStringLiteral("<pdfaProperty:description>The actual version of the standard applying to the embedded XML document"
                      "</pdfaProperty:description></rdf:li>");
  R += QStringLiteral("<rdf:li rdf:parseType=\"Resource\"><pdfaProperty:name>ConformanceLevel</pdfaProperty:name>") + TypeCat +
       QStringLiteral("<pdfaProperty:description>The conformance level of the embedded XML document</pdfaProperty:description></rdf:li>");
  R += QStringLiteral("</rdf:Seq></pdfaSchema:property></rdf:li></rdf:Bag></pdfaExtension:schemas></rdf:Description>");
  // The prefix is bound to the namespace here and must be the one named in the schema above. With
  // "fx" the elements become fx:DocumentType, fx:Version and so on. Escaping does not turn an
  // arbitrary text into a valid prefix, so the caller has to pass an XML name.
  R += QStringLiteral("<rdf:Description rdf:about=\"\" xmlns:") + P + QStringLiteral("=\"") + N + QStringLiteral("\">");
  R += QLatin1Char('<') + P + QStringLiteral(":DocumentType>INVOICE</") + P + QStringLiteral(":DocumentType>");
  R += QLatin1Char('<') + P + QStringLiteral(":DocumentFileName>") + F + QStringLiteral("</") + P + QStringLiteral(":DocumentFileName>");
  R += QLatin1Char('<') + P + QStringLiteral(":Version>") + V + QStringLiteral("</") + P + QStringLiteral(":Version>");
  R += QLatin1Char('<') + P + QStringLiteral(":ConformanceLevel>") + C + QStringLiteral("</") + P +
       QStringLiteral(":ConformanceLevel>");
  R += QStringLiteral("</rdf:Description>");
  return R;
}

// The conformance level matters only in the default branch; flavours 1 and 2 have one fixed file
// name each.
TeiHybridNames HybridNames(TeiHybridFlavour AFlavour, const QString &AConformanceLevel) {
  switch (AFlavour) {
  case 1:
    return {QStringLiteral("zugferd-invoice.xml"), QStringLiteral("urn:zugferd:pdfa:CrossIndustryDocument:invoice:2p0#"),
            QStringLiteral("zf")};
  case 2:
    return {QStringLiteral("ZUGFeRD-invoice.xml"), QStringLiteral("urn:ferd:pdfa:CrossIndustryDocument:invoice:1p0#"),
            QStringLiteral("zf")};
  default:
    // XRechnung differs from Factur-X in the file name only and shares namespace and prefix. The
    // comparison is exact, so the level must be spelled as HybridConformanceLevel returns it.
    return {AConformanceLevel == QLatin1String("XRECHNUNG") ? QStringLiteral("xrechnung.xml") : QStringLiteral("factur-x.xml"),
            QStringLiteral("urn:factur-x:pdfa:CrossIndustryDocument:invoice:1p0#"), QStringLiteral("fx")};
  }
}

void EmbedInvoiceXml(kivPdf::TpdfDocument *ADocument, const QByteArray &AXml, const QString &AConformanceLevel,
                     TeiHybridFlavour AFlavour) {
  const TeiHybridNames Names = HybridNames(AFlavour, AConformanceLevel);
  const QString Version = QStringLiteral("1.0");
  // MINIMUM and BASIC WL carry no invoice lines, so their XML is no full equivalent of the visible
  // pages. It is attached as Data, while the other levels are attached as Alternative.
  const bool IsData = AConformanceLevel == QLatin1String("MINIMUM") || AConformanceLevel == QLatin1String("BASIC WL");
  kivPdf::PdfAddAttachment(ADocument, Names.FileName, AXml, QStringLiteral("text/xml"),
                           QStringLiteral("Rechnung als XML (") + AConformanceLevel + QLatin1Char(')'),
                           IsData ? kivPdf::TpdfAFRelationship::afrData : kivPdf::TpdfAFRelationship::afrAlternative, true);
  kivPdf::TpdfAOptions Options = kivPdf::TpdfAOptions::Default();
  // Part 3 is the part of PDF/A that allows embedded files of any type, XML included; part 2
  // admits only PDF/A files.
  Options.Part = 3;
  Options.Conformance = QStringLiteral("B");
  Options.XmpExtra = HybridXmpExtension(Names.NamespaceURI, Names.Prefix, Names.FileName, Version, AConformanceLevel);
  Options.Producer = QStringLiteral("kivEInvoice (kivPdf)");
  kivPdf::ConvertToPdfA(ADocument, Options);
}

void EmbedInvoice(kivPdf::TpdfDocument *ADocument, const TeiInvoice &AInvoice, TeiHybridFlavour AFlavour,
                  QStringList *AWarnings) {
  // Only generating is refused. HybridNames still knows flavour 2, so EmbedInvoiceXml can attach
  // ready-made XML of that kind.
  if (AFlavour == 2)
    throw EeiXmlError(QStringLiteral("ZUGFeRD 1.0 wird nur gelesen; zum Erzeugen ZUGFeRD 2.x/Factur-X verwenden."));
  const QString Level = HybridConformanceLevel(AInvoice.Guideline);
  QByteArray Xml;
  {
    // The guideline drives both the CII scope and the level, which keeps the XML and the metadata
    // in line. The block frees the XML tree before the PDF work starts, and an error while writing
    // leaves the PDF untouched.
    std::unique_ptr<TeiXmlDocument> Doc = WriteCii(AInvoice, CiiScopeFromGuideline(AInvoice.Guideline), AWarnings);
    Xml = Doc->SaveToBytes(true);
  }
  EmbedInvoiceXml(ADocument, Xml, Level, AFlavour);
}

} // namespace kivEInvoice
