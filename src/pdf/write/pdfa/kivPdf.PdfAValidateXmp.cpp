// The metadata pass of the PDF/A validator: presence and form of the XMP packet, the PDF/A
// identification against the flavour, properties of undescribed schemas, and for PDF/A-1 the
// agreement of the information dictionary with the packet. The packet is read as text.
#include "pdf/write/pdfa/kivPdf.PdfAValidate.h"

#include "pdf/core/kivPdf.Document.h"
#include "pdf/core/kivPdf.Metadata.h"
#include "pdf/core/kivPdf.Objects.h"

#include <QHash>
#include <QRegularExpression>

#include <cmath>
#include <vector>

namespace kivPdf {

namespace {

QString PdfAXmpFmt(const char *AText) { return QString::fromUtf8(AText); }

// The text of one property: a list's first item when the property holds one, else its value.
QString PdfAXmpText(const QString &AXmp, const QString &AName)
{
  const qsizetype open = AXmp.indexOf(QLatin1Char('<') + AName);
  if (open >= 0) {
    const qsizetype close = AXmp.indexOf(QStringLiteral("</") + AName, open);
    const qsizetype li = AXmp.indexOf(QLatin1StringView("<rdf:li"), open);
    if (li >= 0 && close >= 0 && li < close) {
      const qsizetype liEnd = AXmp.indexOf(QLatin1Char('>'), li);
      const qsizetype end = liEnd >= 0 ? AXmp.indexOf(QLatin1StringView("</rdf:li>"), liEnd) : -1;
      if (end >= 0) return PdfXmlUnescape(AXmp.mid(liEnd + 1, end - liEnd - 1));
    }
  }
  return TpdfMetadata::XmpValue(AXmp, AName);
}

} // namespace

const QStringList &PdfAPredefinedXmpNamespaces()
{
  static const QStringList list = {
      // Dublin Core element set
      QStringLiteral("http://purl.org/dc/elements/1.1/"),
      // schemas of the XMP standard (ISO 16684-1)
      QStringLiteral("http://ns.adobe.com/xap/1.0/"),
      QStringLiteral("http://ns.adobe.com/xap/1.0/rights/"),
      QStringLiteral("http://ns.adobe.com/xap/1.0/mm/"),
      QStringLiteral("http://ns.adobe.com/xap/1.0/bj/"),
      QStringLiteral("http://ns.adobe.com/xap/1.0/t/pg/"),
      QStringLiteral("http://ns.adobe.com/xmp/1.0/DynamicMedia/"),
      QStringLiteral("http://ns.adobe.com/pdf/1.3/"),
      QStringLiteral("http://ns.adobe.com/photoshop/1.0/"),
      QStringLiteral("http://ns.adobe.com/camera-raw-settings/1.0/"),
      QStringLiteral("http://ns.adobe.com/tiff/1.0/"),
      QStringLiteral("http://ns.adobe.com/exif/1.0/"),
      QStringLiteral("http://ns.adobe.com/exif/1.0/aux/"),
      QStringLiteral("http://ns.adobe.com/xmp/Identifier/qual/1.0/"),
      QStringLiteral("http://ns.adobe.com/xap/1.0/t/"),
      QStringLiteral("http://ns.adobe.com/xmp/note/"),
      // PDF/A (ISO 19005)
      QStringLiteral("http://www.aiim.org/pdfa/ns/id/"),
      QStringLiteral("http://www.aiim.org/pdfa/ns/extension/"),
      QStringLiteral("http://www.aiim.org/pdfa/ns/schema#"),
      QStringLiteral("http://www.aiim.org/pdfa/ns/property#"),
      QStringLiteral("http://www.aiim.org/pdfa/ns/type#"),
      QStringLiteral("http://www.aiim.org/pdfa/ns/field#"),
  };
  return list;
}

bool XmpTagsBalanced(const QString &AXmp)
{
  std::vector<QString> stack;
  qsizetype i = 0;
  const qsizetype n = AXmp.size();
  while (true) {
    const qsizetype lt = AXmp.indexOf(QLatin1Char('<'), i);
    if (lt < 0) break;
    auto skipPast = [&](QLatin1StringView AEnd) {
      const qsizetype end = AXmp.indexOf(AEnd, lt);
      if (end < 0) return false;
      i = end + AEnd.size();
      return true;
    };
    const QStringView rest = QStringView(AXmp).mid(lt);
    if (rest.startsWith(QLatin1StringView("<!--"))) {
      if (!skipPast(QLatin1StringView("-->"))) return false;
      continue;
    }
    if (rest.startsWith(QLatin1StringView("<?"))) {
      if (!skipPast(QLatin1StringView("?>"))) return false;
      continue;
    }
    if (rest.startsWith(QLatin1StringView("<![CDATA["))) {
      if (!skipPast(QLatin1StringView("]]>"))) return false;
      continue;
    }
    qsizetype j = lt + 1;
    QChar quote;
    while (j < n) {
      const QChar c = AXmp.at(j);
      if (!quote.isNull()) {
        if (c == quote) quote = QChar();
      } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
        quote = c;
      } else if (c == QLatin1Char('>')) {
        break;
      }
      ++j;
    }
    if (j >= n) return false; // unclosed quote or no ">"
    const QString tag = AXmp.mid(lt + 1, j - lt - 1);
    i = j + 1;
    const bool isEnd = tag.startsWith(QLatin1Char('/'));
    const bool isEmpty = tag.endsWith(QLatin1Char('/'));
    QString name = (isEnd ? tag.mid(1) : tag).trimmed();
    for (qsizetype k = 0; k < name.size(); ++k)
      if (name.at(k) == QLatin1Char(' ')) {
        name.truncate(k);
        break;
      }
    name.remove(QLatin1Char('/'));
    name.remove(QLatin1Char('\t'));
    name.remove(QLatin1Char('\n'));
    name.remove(QLatin1Char('\r'));
    if (isEnd) {
      if (stack.empty() || stack.back() != name) return false;
      stack.pop_back();
    } else if (!isEmpty) {
      stack.push_back(name);
    }
  }
  return stack.empty();
}

void TValidator::CheckXmp()
{
  TpdfDict *catalog = FDoc->Catalog();
  TpdfStream *meta = catalog ? FDoc->ResolveStream(catalog->Get(QStringLiteral("Metadata"))) : nullptr;
  if (!meta) {
    Report(108, PdfAXmpFmt("XMP-Metadaten fehlen."));
    if (FPart == 1) CheckInfoAgainstXmp(QString());
    return;
  }
  if (FPart == 1 && meta->Dict()->Has(QStringLiteral("Filter"))) Report(109, PdfAXmpFmt("Metadatenstrom ist gefiltert."));
  const QString x = QString::fromUtf8(FDoc->StreamData(meta));

  if (const qsizetype packet = x.indexOf(QLatin1StringView("<?xpacket")); packet >= 0) {
    const qsizetype end = x.indexOf(QLatin1StringView("?>"), packet);
    const QString header = end >= 0 ? x.mid(packet, end - packet) : x.mid(packet);
    if (header.contains(QLatin1StringView(" bytes="))) Report(118, PdfAXmpFmt("xpacket mit Attribut bytes."));
    if (header.contains(QLatin1StringView(" encoding="))) Report(119, PdfAXmpFmt("xpacket mit Attribut encoding."));
  }
  if (!XmpTagsBalanced(x)) Report(120, PdfAXmpFmt("XMP ist nicht wohlgeformt."));

  const QString p = TpdfMetadata::XmpValue(x, QStringLiteral("pdfaid:part"));
  const QString c = TpdfMetadata::XmpValue(x, QStringLiteral("pdfaid:conformance"));
  if (p.isEmpty()) {
    Report(123, PdfAXmpFmt("PDF/A-Kennung (pdfaid) fehlt."));
  } else {
    if (p != QString::number(FPart))
      Report(124, PdfAXmpFmt("pdfaid:part ist ") + p + PdfAXmpFmt(", erwartet ") + QString::number(FPart) +
                      QLatin1Char('.'));
    const QString cu = c.toUpper();
    const QString level = FLevel ? QString(QChar(FLevel)) : QString();
    if (FPart == 4) {
      if ((FLevel == 0 && !c.isEmpty()) || (FLevel != 0 && cu != level))
        Report(125, PdfAXmpFmt("pdfaid:conformance passt nicht zu ") + TpdfAFlavour::Make(FPart, FLevel).Name() +
                        QLatin1Char('.'));
      if (TpdfMetadata::XmpValue(x, QStringLiteral("pdfaid:rev")).trimmed() != QLatin1String("2020"))
        Report(126, PdfAXmpFmt("pdfaid:rev muss 2020 sein."));
    } else {
      const bool accepted = cu == level || (FLevel == u'U' && cu == QLatin1String("A")) ||
                            (FLevel == u'B' && cu == QLatin1String("A")) ||
                            (FLevel == u'B' && (FPart == 2 || FPart == 3) && cu == QLatin1String("U"));
      if (!accepted)
        Report(125, PdfAXmpFmt("pdfaid:conformance ist \"") + c + PdfAXmpFmt("\", erwartet ") + level +
                        QLatin1Char('.'));
      if (x.contains(QLatin1StringView("pdfaid:rev")) || (FPart == 1 && x.contains(QLatin1StringView("pdfaid:corr")))) {
        Report(121, PdfAXmpFmt("Unbekannte Eigenschaft im Schema pdfaid."));
        Report(122, PdfAXmpFmt("Unbekannte Eigenschaft im Schema pdfaid."));
      }
    }
  }

  if (FPart <= 3) {
    QHash<QString, QString> prefixes;
    for (qsizetype at = x.indexOf(QLatin1StringView("xmlns:")); at >= 0; at = x.indexOf(QLatin1StringView("xmlns:"), at + 6)) {
      const qsizetype eq = x.indexOf(QLatin1Char('='), at);
      if (eq < 0 || eq + 1 >= x.size()) break;
      const QChar quote = x.at(eq + 1);
      const qsizetype close = x.indexOf(quote, eq + 2);
      if (close < 0) break;
      prefixes.insert(x.mid(at + 6, eq - at - 6), x.mid(eq + 2, close - eq - 2));
    }
    QStringList described;
    for (qsizetype at = x.indexOf(QLatin1StringView("pdfaSchema:namespaceURI")); at >= 0;
         at = x.indexOf(QLatin1StringView("pdfaSchema:namespaceURI"), at + 23)) {
      const qsizetype gt = x.indexOf(QLatin1Char('>'), at);
      const qsizetype lt = gt >= 0 ? x.indexOf(QLatin1Char('<'), gt) : -1;
      if (gt < 0 || lt < 0) break;
      if (x.at(gt - 1) != QLatin1Char('/')) described.append(x.mid(gt + 1, lt - gt - 1).trimmed());
    }
    auto testProperty = [&](const QString &AProperty) {
      const QString prefix = AProperty.left(AProperty.indexOf(QLatin1Char(':')));
      const auto it = prefixes.constFind(prefix);
      if (it == prefixes.constEnd()) return;
      if (PdfAPredefinedXmpNamespaces().contains(*it) || described.contains(*it)) return;
      Report(121, PdfAXmpFmt("XMP-Eigenschaft ohne Schema-Beschreibung: ") + AProperty);
      Report(122, PdfAXmpFmt("XMP-Eigenschaft ohne Werttyp: ") + AProperty);
    };
    qsizetype at = x.indexOf(QLatin1StringView("<rdf:Description"));
    while (at >= 0) {
      const qsizetype tagEnd = x.indexOf(QLatin1Char('>'), at);
      if (tagEnd < 0) break;
      const QString tag = x.mid(at, tagEnd - at);
      static const QRegularExpression spaces(QStringLiteral("[ \\t\\r\\n]+"));
      for (const QString &piece : tag.split(spaces, Qt::SkipEmptyParts))
        if (piece.contains(QLatin1Char(':')) && piece.contains(QLatin1Char('=')) && !piece.startsWith(QLatin1String("xmlns")) &&
            !piece.startsWith(QLatin1String("rdf:")) && !piece.startsWith(QLatin1String("xml:")))
          testProperty(piece);
      // A self-closing element has no content: the search goes on behind it, so that the next
      // element's own start tag is not taken for a property.
      if (x.at(tagEnd - 1) == QLatin1Char('/')) {
        at = x.indexOf(QLatin1StringView("<rdf:Description"), tagEnd);
        continue;
      }
      const qsizetype endTag = x.indexOf(QLatin1StringView("</rdf:Description>"), tagEnd);
      if (endTag < 0) break;
      int depth = 0;
      for (qsizetype lt = x.indexOf(QLatin1Char('<'), tagEnd); lt >= 0 && lt < endTag; lt = x.indexOf(QLatin1Char('<'), lt + 1)) {
        const qsizetype gt = x.indexOf(QLatin1Char('>'), lt);
        if (gt < 0) break;
        const QString inner = x.mid(lt + 1, gt - lt - 1);
        if (inner.startsWith(QLatin1Char('/'))) {
          --depth;
          continue;
        }
        if (inner.startsWith(QLatin1Char('?')) || inner.startsWith(QLatin1Char('!'))) continue;
        if (depth == 0) {
          QString name = inner;
          const qsizetype blank = name.indexOf(spaces);
          if (blank >= 0) name.truncate(blank);
          name.remove(QLatin1Char('/'));
          if (name.contains(QLatin1Char(':'))) testProperty(name);
        }
        if (!inner.endsWith(QLatin1Char('/'))) ++depth;
      }
      at = x.indexOf(QLatin1StringView("<rdf:Description"), endTag + 18);
    }
  }

  if (FPart == 1) CheckInfoAgainstXmp(x);
}

void TValidator::CheckInfoAgainstXmp(const QString &AXmp)
{
  TpdfDict *info = FDoc->InfoDict(false);
  if (!info) return;
  const struct {
    const char *Key;
    const char *Property;
    int Row;
    bool Date;
  } pairs[] = {
      {"CreationDate", "xmp:CreateDate", 110, true}, {"Title", "dc:title", 111, false},
      {"Author", "dc:creator", 112, false},          {"Subject", "dc:description", 113, false},
      {"Keywords", "pdf:Keywords", 114, false},      {"Creator", "xmp:CreatorTool", 115, false},
      {"Producer", "pdf:Producer", 116, false},      {"ModDate", "xmp:ModifyDate", 117, true},
  };
  for (const auto &pair : pairs) {
    const QString key = QLatin1String(pair.Key);
    if (!info->Has(key)) continue;
    const QString property = QLatin1String(pair.Property);
    auto *value = PdfAs<TpdfString>(FDoc->Resolve(info->Get(key)));
    const QString infoText = value ? value->AsText() : QString();
    const QString xmpText = PdfAXmpText(AXmp, property);
    const QString message = PdfAXmpFmt("Info /") + key + PdfAXmpFmt(" und XMP ") + property + PdfAXmpFmt(" unterscheiden sich.");
    if (pair.Date) {
      if (AXmp.isEmpty()) continue;
      TDateTime a = 0, b = 0;
      const bool same = value && PdfParseDate(infoText, a) && PdfParseXmpDate(xmpText, b) &&
                        std::fabs(a - b) * 86400.0 <= 1.0 + 1e-6;
      if (!same) Report(pair.Row, message);
    } else if (pair.Row == 112) {
      int items = 0;
      const qsizetype open = AXmp.indexOf(QLatin1StringView("<dc:creator"));
      const qsizetype close = open >= 0 ? AXmp.indexOf(QLatin1StringView("</dc:creator"), open) : -1;
      if (open >= 0 && close >= 0)
        for (qsizetype li = AXmp.indexOf(QLatin1StringView("<rdf:li"), open); li >= 0 && li < close;
             li = AXmp.indexOf(QLatin1StringView("<rdf:li"), li + 7))
          ++items;
      if (infoText != xmpText || items != 1) Report(112, PdfAXmpFmt("Info /Author und XMP dc:creator unterscheiden sich."));
    } else if (infoText != xmpText) {
      Report(pair.Row, message);
    }
  }
}

} // namespace kivPdf
