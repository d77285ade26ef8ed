// Metadata: PDF and XMP dates, XML escaping, XMP property lookup, loading from the information
// dictionary and XMP, and saving both (with the PDF/A and PDF/UA identification).
#include "DocTestUtil.h"

#include "pdf/core/kivPdf.Document.h"
#include "pdf/core/kivPdf.Metadata.h"

#include <gtest/gtest.h>

#include <QDateTime>

using namespace kivPdf;

namespace {

// Length counts AData alone; the line break before endstream is framing and stays outside the
// count.
QByteArray StreamBody(const QByteArray &AData)
{
  return "<< /Type /Metadata /Subtype /XML /Length " + QByteArray::number(AData.size()) + " >>\nstream\n" + AData +
         "\nendstream";
}

// Builds a minimal document with fixed object numbers: 1 catalog, 2 page tree, 3 information
// dictionary, 4 XMP stream. An empty argument drops the object together with the reference to it,
// so no reference dangles. The save test relies on number 4.
std::unique_ptr<TpdfDocument> Doc(const QByteArray &AInfo, const QByteArray &AXmp)
{
  std::map<int, QByteArray> o;
  o[1] = AXmp.isEmpty() ? "<< /Type /Catalog /Pages 2 0 R >>" : "<< /Type /Catalog /Pages 2 0 R /Metadata 4 0 R >>";
  o[2] = "<< /Type /Pages /Kids [] /Count 0 >>";
  if (!AInfo.isEmpty()) o[3] = AInfo;
  if (!AXmp.isEmpty()) o[4] = StreamBody(AXmp);
  DocTest::TBuildOptions opt;
  if (!AInfo.isEmpty()) opt.TrailerExtra = "/Info 3 0 R";
  return TpdfDocument::LoadFromBytes(DocTest::BuildPdf(o, opt));
}

// Lets the tests compare dates as UTC text, to the second, instead of as raw TDateTime values.
QString Iso(TDateTime ADate) { return PdfFormatXmpDate(ADate); }

} // namespace

TEST(PdfMetadataDates, PdfDates)
{
  // Missing month and day count as 1, a missing time as midnight. The offset is taken off to reach
  // UTC: 12:00 at +01'00' is 11:00, and 12:00 at -02'30' is 14:30. Month 13 rejects the whole
  // date, while the unreadable month "xx" falls back to 01 and the day 15 after it is still read.
  struct {
    const char *Text;
    bool Ok;
    const char *Utc;
  } cases[] = {
      {"D:2024", true, "2024-01-01T00:00:00Z"},
      {"D:20240315120000+01'00'", true, "2024-03-15T11:00:00Z"},
      {"D:20240315120000-02'30'", true, "2024-03-15T14:30:00Z"},
      {"  D:20240315120000Z ", true, "2024-03-15T12:00:00Z"},
      {"20240315", true, "2024-03-15T00:00:00Z"},
      {"D:202413", false, ""},
      {"D:20", false, ""},
      {"D:abcd", false, ""},
      {"D:2024xx15", true, "2024-01-15T00:00:00Z"},
  };
  for (const auto &c : cases) {
    TDateTime d = 0;
    EXPECT_EQ(PdfParseDate(c.Text, d), c.Ok) << c.Text;
    // Where parsing is expected to fail, the value left in d is not checked.
    if (c.Ok) EXPECT_EQ(Iso(d), c.Utc) << c.Text;
  }
  TDateTime d = 0;
  // Without a zone the time is taken as UTC, so the same digits come back with a Z.
  ASSERT_TRUE(PdfParseDate("D:20240315123456", d));
  EXPECT_EQ(PdfFormatDate(d), "D:20240315123456Z");
  EXPECT_TRUE(PdfParseXmpDate(" 2024-03-15T12:00:00+01:00 ", d));
  EXPECT_EQ(Iso(d), "2024-03-15T11:00:00Z");
  EXPECT_FALSE(PdfParseXmpDate("gestern", d));
}

TEST(PdfMetadataXml, EscapeAndUnescape)
{
  EXPECT_EQ(PdfXmlEscape("a<b>&\"c'"), "a&lt;b&gt;&amp;&quot;c'");
  // The result of replacing an entity is not decoded again, otherwise this would end as "<".
  EXPECT_EQ(PdfXmlUnescape("&amp;lt;"), "&lt;");
  EXPECT_EQ(PdfXmlUnescape("&#x41;&#65;&#X42;"), "AAB");
  // A code point above U+FFFF has to become a surrogate pair in the QString.
  EXPECT_EQ(PdfXmlUnescape("&#x1F600;"), QString::fromUtf8("\xF0\x9F\x98\x80"));
  // A malformed reference stays as written and does not stop the decoding of the ones after it.
  EXPECT_EQ(PdfXmlUnescape("&#zz;&#65;"), "&#zz;A");
  EXPECT_EQ(PdfXmlUnescape("&#-5;"), "&#-5;");
  // A lone surrogate and a value beyond U+10FFFF are not characters, so both references are kept
  // as text.
  EXPECT_EQ(PdfXmlUnescape("&#xD800;&#x110000;"), "&#xD800;&#x110000;");
  EXPECT_EQ(PdfXmlUnescape("&#65 ohne Ende &lt;"), "&#65 ohne Ende <");
  EXPECT_EQ(PdfXmlUnescape("&#38;lt;"), "<"); // the reference becomes & before the entity step
  EXPECT_EQ(PdfXmlUnescape("&apos;&quot;&gt;"), "'\">");
}

TEST(PdfMetadataXml, XmpValueForms)
{
  // The leading dc:titleExtra is a decoy: a search for the bare prefix "<dc:title" would return
  // "falsch". The other entries cover a language list, attributes, a self-closing element and
  // padded text.
  const QString xmp = "<dc:titleExtra>falsch</dc:titleExtra>"
                      "<dc:title>\n <rdf:Alt><rdf:li xml:lang=\"de\"> Titel &amp; mehr </rdf:li>"
                      "<rdf:li xml:lang=\"en\">Title</rdf:li></rdf:Alt></dc:title>"
                      "<rdf:Description pdfaid:part=\"3\" pdfaid:conformance=\"B\"/>"
                      "<pdf:Producer/><pdf:Producer>nie</pdf:Producer><xmp:CreatorTool>  Werkzeug </xmp:CreatorTool>";
  // The first rdf:li is taken whatever its language, then trimmed and unescaped.
  EXPECT_EQ(TpdfMetadata::XmpValue(xmp, "dc:title"), "Titel & mehr");
  // Here the property is an attribute of rdf:Description, not an element of its own.
  EXPECT_EQ(TpdfMetadata::XmpValue(xmp, "pdfaid:part"), "3");
  EXPECT_EQ(TpdfMetadata::XmpValue(xmp, "xmp:CreatorTool"), "Werkzeug");
  EXPECT_EQ(TpdfMetadata::XmpValue(xmp, "pdf:Producer"), ""); // the first element is self-closing
  EXPECT_EQ(TpdfMetadata::XmpValue(xmp, "dc:subject"), "");
  // An element that is never closed yields an empty value.
  EXPECT_EQ(TpdfMetadata::XmpValue("<dc:title>", "dc:title"), "");
}

TEST(PdfMetadata, InformationDictionaryWinsOverXmp)
{
  const QByteArray xmp = "<x:xmpmeta><rdf:RDF><rdf:Description><dc:title><rdf:Alt><rdf:li>XMP-Titel</rdf:li></rdf:Alt>"
                         "</dc:title><dc:creator><rdf:Seq><rdf:li>Erika</rdf:li></rdf:Seq></dc:creator>"
                         "<xmp:CreateDate>2020-01-02T03:04:05Z</xmp:CreateDate>"
                         "<pdfaid:part>2</pdfaid:part><pdfaid:conformance>U</pdfaid:conformance>"
                         "</rdf:Description></rdf:RDF></x:xmpmeta>";
  // Two entries are unusable on purpose: Producer is a number and CreationDate is no date. Title
  // exists in both sources, so the result shows which one takes precedence.
  auto doc = Doc("<< /Title (Info-Titel) /Producer 7 /ModDate (D:20240315120000+01'00') /CreationDate (kaputt) >>", xmp);
  TpdfMetadata m;
  // Neither source has keywords, so Load must leave this preset value alone.
  m.Keywords = "bleibt";
  m.Load(doc.get());
  EXPECT_EQ(m.Title, "Info-Titel");
  EXPECT_EQ(m.Author, "Erika");
  EXPECT_EQ(m.Producer, "");
  EXPECT_EQ(m.Keywords, "bleibt");
  EXPECT_EQ(Iso(m.ModDate), "2024-03-15T11:00:00Z");
  // The unreadable date in the dictionary does not block the XMP one; the fallback works field by
  // field.
  EXPECT_EQ(Iso(m.CreationDate), "2020-01-02T03:04:05Z");
  EXPECT_EQ(m.PdfAPart, 2);
  EXPECT_EQ(m.PdfAConformance, "U");
  EXPECT_EQ(m.PdfUAPart, 0);

  auto onlyXmp = Doc({}, xmp);
  TpdfMetadata m2;
  m2.Load(onlyXmp.get());
  EXPECT_EQ(m2.Title, "XMP-Titel");
  EXPECT_EQ(TpdfMetadata::XmpOf(onlyXmp.get()), QString::fromUtf8(xmp));
}

TEST(PdfMetadata, XmpOfFallsBackToBytes)
{
  // F6 and DF do not form valid UTF-8 here, so the bytes are read one character each, giving ö and
  // ß. The literal is split because the "e" would otherwise be read as part of the hex escape.
  auto doc = Doc({}, "<dc:title>Gr\xF6\xDF" "e</dc:title>");
  EXPECT_EQ(TpdfMetadata::XmpOf(doc.get()), QString::fromUtf8("<dc:title>Größe</dc:title>"));
  auto none = Doc({}, {});
  EXPECT_EQ(TpdfMetadata::XmpOf(none.get()), "");
}

TEST(PdfMetadata, SaveWritesInfoAndPacketAndReadsBack)
{
  // The old Author must disappear on saving, and the existing XMP stream must be reused.
  auto doc = Doc("<< /Title (alt) /Author (alt) >>", "<x:xmpmeta/>");
  TpdfMetadata m;
  m.Title = QString::fromUtf8("Rechnung <1> & \"Co\" — Größe");
  m.Producer = "kivERP";
  m.PdfAPart = 3;
  m.PdfAConformance = "B";
  const qint64 before = QDateTime::currentSecsSinceEpoch();
  // With true, Save stamps the current time into m itself; CreationDate was unset and receives the
  // same value as ModDate.
  m.Save(doc.get(), true);
  EXPECT_EQ(m.CreationDate, m.ModDate);
  const qint64 saved = DateTimeToUnix(m.ModDate, true);
  // The margins absorb rounding to whole seconds and a slow run.
  EXPECT_GE(saved, before - 1);
  EXPECT_LE(saved, before + 5);

  TpdfDict *info = doc->InfoDict(false);
  ASSERT_NE(info, nullptr);
  // An empty field removes the old entry instead of leaving it in place.
  EXPECT_FALSE(info->Has("Author"));
  EXPECT_EQ(info->TextValue("Title"), m.Title);
  EXPECT_TRUE(info->TextValue("ModDate").endsWith("Z"));
  EXPECT_EQ(doc->ObjectNumber(doc->ResolveStream(doc->Catalog()->Get("Metadata"))), 4); // replaced in place

  auto reread = TpdfDocument::LoadFromBytes(doc->SaveToBytes());
  TpdfMetadata r;
  r.Load(reread.get());
  EXPECT_EQ(r.Title, m.Title);
  EXPECT_EQ(r.Producer, "kivERP");
  EXPECT_EQ(r.PdfAPart, 3);
  EXPECT_EQ(r.PdfAConformance, "B");
  // Compared as text because the written form has no fractions of a second.
  EXPECT_EQ(PdfFormatDate(r.ModDate), PdfFormatDate(m.ModDate));
  const QString xmp = TpdfMetadata::XmpOf(reread.get());
  // The packet carries the title escaped, while the information dictionary above holds it as plain
  // text.
  EXPECT_TRUE(xmp.contains("<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Rechnung &lt;1&gt; &amp; &quot;Co&quot;"));
  EXPECT_EQ(TpdfMetadata::XmpValue(xmp, "xmp:ModifyDate"), PdfFormatXmpDate(m.ModDate));
}

TEST(PdfMetadata, EmptyFieldsStillWriteTheFixedDescriptions)
{
  auto doc = Doc("<< /Title (weg) /Keywords (weg) >>", {});
  TpdfMetadata m;
  m.Save(doc.get(), false);
  // Both old entries are removed, and with false no dates are added, so nothing remains.
  EXPECT_EQ(doc->InfoDict(false)->Count(), 0);
  const QString xmp = TpdfMetadata::XmpOf(doc.get());
  EXPECT_EQ(xmp.count("<rdf:Description rdf:about=\"\""), 3);
  // The begin attribute holds U+FEFF, the marker XMP uses to show the packet's encoding.
  EXPECT_TRUE(xmp.startsWith(QStringLiteral("<?xpacket begin=\"") + QChar(0xFEFF)));
  EXPECT_TRUE(xmp.endsWith("\n<?xpacket end=\"w\"?>"));
  // Blank padding before the end marker leaves room to edit the packet in place.
  EXPECT_TRUE(xmp.contains(QString(1000, ' ') + "\n"));
  // Doc created no Metadata entry here, so Save has to add one to the catalog.
  EXPECT_FALSE(doc->Catalog()->Get("Metadata") == nullptr);
}

TEST(PdfMetadata, UAExtensionSchemaOnce)
{
  TpdfMetadata m;
  m.PdfAPart = 3;
  m.PdfAConformance = "A";
  m.PdfUAPart = 1;
  const QString packet = m.BuildXmp();
  EXPECT_EQ(packet.count("<pdfaSchema:prefix>pdfuaid</pdfaSchema:prefix>"), 1);
  EXPECT_EQ(packet.count("<pdfuaid:part>1</pdfuaid:part>"), 1);
  EXPECT_TRUE(packet.contains("Indicates, which part of ISO 14289 standard is followed"));

  // An extra description that already declares it: nothing more is added.
  const qsizetype a = packet.indexOf("<rdf:Description rdf:about=\"\" xmlns:pdfaExtension");
  // 18 is the length of "</rdf:Description>", so the slice taken below includes the closing tag.
  const qsizetype b = packet.indexOf("</rdf:Description>", a) + 18;
  TpdfMetadata again = m;
  again.XmpExtra = packet.mid(a, b - a);
  EXPECT_EQ(again.BuildXmp().count("<pdfaSchema:prefix>pdfuaid</pdfaSchema:prefix>"), 1);

  // Other schemas already declared: the entry joins their bag.
  again.XmpExtra = "<rdf:Description rdf:about=\"\"><pdfaExtension:schemas><rdf:Bag><rdf:li>x</rdf:li></rdf:Bag>"
                   "</pdfaExtension:schemas></rdf:Description>";
  const QString joined = again.BuildXmp();
  EXPECT_EQ(joined.count("<pdfaExtension:schemas>"), 1);
  // The new entry goes to the front of the existing bag, ahead of the item "x".
  EXPECT_TRUE(joined.contains("<rdf:Bag><rdf:li rdf:parseType=\"Resource\"><pdfaSchema:schema>PDF/UA"));

  // With part 4 the extension schema is left out although PdfUAPart is still 1, and a revision is
  // written instead.
  m.PdfAPart = 4;
  EXPECT_FALSE(m.BuildXmp().contains("pdfaSchema"));
  EXPECT_TRUE(m.BuildXmp().contains("<pdfaid:rev>2020</pdfaid:rev>"));
}
