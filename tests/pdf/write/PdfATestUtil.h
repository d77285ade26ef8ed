#pragma once
// Helpers of the PDF/A tests: plain documents to convert, XMP packets, findings by rule id, and
// save-and-reload, which the file-structure checks need (they read the loaded bytes).
#include "core/DocTestUtil.h"
#include "pdf/core/kivPdf.Document.h"
#include "pdf/core/kivPdf.Metadata.h"
#include "pdf/core/kivPdf.Objects.h"
#include "pdf/write/pdfa/kivPdf.PdfA.h"
#include "pdf/write/pdfa/kivPdf.PdfAConvert.h"
#include "pdf/write/pdfa/kivPdf.PdfAValidate.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <map>
#include <memory>

namespace PdfATest {

using namespace kivPdf;

// The pages of DocTest::PagesObjects with empty content: their text in an unembedded font without a
// colour would give content findings, which the document-level tests must not see.
inline std::map<int, QByteArray> PdfATestPages(int APages)
{
  auto objs = DocTest::PagesObjects(APages);
  for (int i = 0; i < APages; ++i) objs[4 + 2 * i + 1] = "<< /Length 0 >>\nstream\n\nendstream";
  return objs;
}

// A small classic file: catalog 1, pages 2, font 3, pages from 4 on; AExtraCatalog goes into the
// catalog, AExtraObjects are added as given.
inline QByteArray PlainPdf(const QByteArray &AExtraCatalog = {}, const std::map<int, QByteArray> &AExtraObjects = {},
                           const QByteArray &AVersion = "1.7", int APages = 1)
{
  auto objs = DocTest::PagesObjects(APages);
  objs[1] = "<< /Type /Catalog /Pages 2 0 R " + AExtraCatalog + " >>";
  for (const auto &[num, body] : AExtraObjects) objs[num] = body;
  DocTest::TBuildOptions opt;
  opt.Version = AVersion;
  opt.TrailerExtra = "/ID [<0123456789ABCDEF0123456789ABCDEF> <0123456789ABCDEF0123456789ABCDEF>]";
  return DocTest::BuildPdf(objs, opt);
}

// LZW with 9-bit codes only: a clear code every 200 literals keeps the table below the width change.
inline QByteArray PdfATestLzw(const QByteArray &AData)
{
  QByteArray out;
  uint32_t acc = 0;
  int bits = 0;
  auto put = [&](uint32_t ACode) {
    acc = (acc << 9) | ACode;
    bits += 9;
    while (bits >= 8) {
      out += char((acc >> (bits - 8)) & 0xFF);
      bits -= 8;
    }
  };
  for (qsizetype i = 0; i < AData.size(); ++i) {
    if (i % 200 == 0)
      put(256);
    put(uint8_t(AData[i]));
  }
  put(257);
  if (bits > 0)
    out += char((acc << (8 - bits)) & 0xFF);
  return out;
}

inline std::unique_ptr<TpdfDocument> Load(const QByteArray &AData) { return TpdfDocument::LoadFromBytes(AData); }

// PDF/A-1 files must not use object streams; the default save options have none.
inline std::unique_ptr<TpdfDocument> SaveAndReload(TpdfDocument *ADoc, QByteArray *ASaved = nullptr)
{
  const QByteArray saved = ADoc->SaveToBytes();
  if (ASaved) *ASaved = saved;
  return TpdfDocument::LoadFromBytes(saved);
}

inline QStringList RuleIds(const QList<TpdfAIssue> &AIssues)
{
  QStringList ids;
  for (const TpdfAIssue &i : AIssues) ids << i.Rule();
  return ids;
}

inline const TpdfAIssue *FindRule(const QList<TpdfAIssue> &AIssues, int ARow, int APart)
{
  const QString id = PdfARuleCell(ARow, APart);
  for (const TpdfAIssue &i : AIssues)
    if (i.Rule() == id) return &i;
  return nullptr;
}

// The rows whose checks exist today: file structure, object limits, catalog, metadata, PDF/A-4 Info.
inline bool DocumentLevelRow(int ARow)
{
  return (ARow >= 0 && ARow <= 9) || (ARow >= 13 && ARow <= 19) || (ARow >= 23 && ARow <= 25) || ARow == 102 ||
         ARow == 107 || ARow == 141 || ARow == 143 || (ARow >= 108 && ARow <= 126);
}

// Findings of the document-level rows only, as rule ids.
inline QStringList DocumentLevelIds(const QList<TpdfAIssue> &AIssues, int APart)
{
  QStringList ids;
  for (const TpdfAIssue &i : AIssues)
    for (int row = 0; row < PdfARuleRows; ++row)
      if (DocumentLevelRow(row) && PdfARuleCell(row, APart) == i.Rule()) {
        ids << i.Rule() + ": " + i.Message;
        break;
      }
  return ids;
}

inline QString Xmp(const QString &ABody, const QString &AHeaderAttrs = {})
{
  return QStringLiteral("<?xpacket begin=\"") + QChar(0xFEFF) + QStringLiteral("\" id=\"W5M0MpCehiHzreSzNTczkc9d\"") + AHeaderAttrs +
         QStringLiteral("?>\n<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
                        "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n") +
         ABody + QStringLiteral("\n</rdf:RDF>\n</x:xmpmeta>\n<?xpacket end=\"w\"?>");
}

inline QString PdfAIdBlock(const QString &APart, const QString &AConformance, const QString &AMore = {})
{
  QString s = QStringLiteral("<rdf:Description rdf:about=\"\" xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\">"
                             "<pdfaid:part>") +
              APart + QStringLiteral("</pdfaid:part>");
  if (!AConformance.isEmpty()) s += QStringLiteral("<pdfaid:conformance>") + AConformance + QStringLiteral("</pdfaid:conformance>");
  return s + AMore + QStringLiteral("</rdf:Description>");
}

// A plain file whose catalog carries the given XMP text as an unfiltered metadata stream.
inline QByteArray PdfWithXmp(const QString &AXmp, const QByteArray &AExtraCatalog = {},
                             const QByteArray &ATrailerInfo = {}, const std::map<int, QByteArray> &AExtraObjects = {})
{
  const QByteArray xmp = AXmp.toUtf8();
  std::map<int, QByteArray> extra = AExtraObjects;
  extra[20] = "<< /Type /Metadata /Subtype /XML /Length " + QByteArray::number(xmp.size()) + " >>\nstream\n" + xmp +
              "\nendstream";
  if (!ATrailerInfo.isEmpty()) extra[21] = ATrailerInfo;
  auto objs = PdfATestPages(1);
  objs[1] = "<< /Type /Catalog /Pages 2 0 R /Metadata 20 0 R " + AExtraCatalog + " >>";
  for (const auto &[num, body] : extra) objs[num] = body;
  DocTest::TBuildOptions opt;
  // a packet that names part 4 gets the header that part needs
  if (AXmp.contains(QLatin1String("<pdfaid:part>4<"))) opt.Version = "2.0";
  opt.TrailerExtra = "/ID [<00112233445566778899AABBCCDDEEFF> <00112233445566778899AABBCCDDEEFF>]";
  if (!ATrailerInfo.isEmpty()) opt.TrailerExtra += " /Info 21 0 R";
  return DocTest::BuildPdf(objs, opt);
}

} // namespace PdfATest
