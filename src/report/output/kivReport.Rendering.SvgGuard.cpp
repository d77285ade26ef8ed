/*
 * Copies an SVG document token by token from an XML stream reader to a writer, so the result holds
 * just what the loop passes on. Two counters steer the copy: one limits the nesting, the other
 * marks a dropped subtree.
 */
#include "report/output/kivReport.Rendering.SvgGuard.h"

#include <QBuffer>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace kivReport {

QByteArray KrGuardSvgText(const QByteArray &ASvg) {
  constexpr qsizetype kMaxChars = 1048576;
  constexpr int kMaxDepth = 64;
  // A UTF-8 character takes at most four bytes, so an oversized input is turned away before it is
  // decoded.
  if (ASvg.isEmpty() || ASvg.size() > kMaxChars * 4)
    return QByteArray();
  if (QString::fromUtf8(ASvg).size() > kMaxChars)
    return QByteArray();
  QXmlStreamReader in(ASvg);
  QByteArray out;
  QBuffer buffer(&out);
  buffer.open(QIODevice::WriteOnly);
  QXmlStreamWriter w(&buffer);
  int depth = 0;
  int skipDepth = 0; // > 0 while inside a dropped element
  while (!in.atEnd()) {
    const QXmlStreamReader::TokenType token = in.readNext();
    switch (token) {
    case QXmlStreamReader::DTD:
    case QXmlStreamReader::EntityReference:
      return QByteArray();
    case QXmlStreamReader::StartElement: {
      if (++depth > kMaxDepth)
        return QByteArray();
      if (skipDepth > 0 || in.name().compare(QLatin1String("image"), Qt::CaseInsensitive) == 0) {
        // Counts the levels inside the dropped element: an image with one child goes 1, 2, 1, 0,
        // and copying resumes after its end tag.
        ++skipDepth;
        break;
      }
      // Declarations first, so the writer keeps the document's own prefixes.
      for (const QXmlStreamNamespaceDeclaration &ns : in.namespaceDeclarations()) {
        if (ns.prefix().isEmpty())
          w.writeDefaultNamespace(ns.namespaceUri().toString());
        else
          w.writeNamespace(ns.namespaceUri().toString(), ns.prefix().toString());
      }
      w.writeStartElement(in.namespaceUri().toString(), in.name().toString());
      for (const QXmlStreamAttribute &a : in.attributes()) {
        // name() is the local name, so xlink:href is caught as well as href.
        if (a.name().compare(QLatin1String("href"), Qt::CaseInsensitive) == 0 &&
            !a.value().trimmed().startsWith(QLatin1Char('#')))
          continue;
        w.writeAttribute(a);
      }
      break;
    }
    case QXmlStreamReader::EndElement:
      --depth;
      if (skipDepth > 0)
        --skipDepth;
      else
        w.writeEndElement();
      break;
    case QXmlStreamReader::Characters:
      if (skipDepth == 0) {
        if (in.isCDATA())
          w.writeCDATA(in.text().toString());
        else
          w.writeCharacters(in.text().toString());
      }
      break;
    // Comments and processing instructions end up here and are not copied.
    default:
      break;
    }
  }
  // Malformed XML also ends the loop, so the half-written output is discarded.
  if (in.hasError())
    return QByteArray();
  w.writeEndDocument();
  return out;
}

} // namespace kivReport
