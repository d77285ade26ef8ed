// The invoice XML tree: decoding, parsing with its messages, namespaces, building, saving.
#include "einvoice/kivEInvoice.Xml.h"

#include <gtest/gtest.h>

#include <ctime>
#include <thread>
#include <vector>

#include <QFile>
#include <QTemporaryDir>

using namespace kivEInvoice;

namespace {

// QByteArray(const char *) stops at the first NUL, so this helper suits plain byte texts. The
// UTF-16 samples hold NULs and build their arrays with an explicit length.
std::unique_ptr<TeiXmlDocument> P(const char *AText) { return TeiXmlDocument::Parse(QByteArray(AText)); }

// The placeholder text makes an input that parses by mistake show up as a readable mismatch. An
// exception other than EeiXmlError is not caught here and fails the test by itself.
QString ParseError(const QByteArray &AData) {
  try {
    TeiXmlDocument::Parse(AData);
  } catch (const EeiXmlError &E) {
    return E.Message();
  }
  return QStringLiteral("(no error)");
}

} // namespace

TEST(EInvoiceXml, DecodesByteOrderMarksAndDeclaredEncodings) {
  const QString Utf8Text = P("<a>\xC3\xA4x</a>")->Root()->Text();
  EXPECT_EQ(Utf8Text, QString::fromUtf8("\xC3\xA4x"));
  // Nine characters of two bytes each make the 18. The length has to match the literal, as its
  // NULs rule out measuring it.
  const QByteArray Le = QByteArray("\xFF\xFE", 2) + QByteArray("<\0a\0>\0\xE4\0x\0<\0/\0a\0>\0", 18);
  EXPECT_EQ(TeiXmlDocument::Parse(Le)->Root()->Text(), Utf8Text);
  const QByteArray Be = QByteArray("\xFE\xFF", 2) + QByteArray("\0<\0a\0>\0\xE4\0x\0<\0/\0a\0>", 18);
  EXPECT_EQ(TeiXmlDocument::Parse(Be)->Root()->Text(), Utf8Text);
  // The Latin names share one expectation: 0xE4 is ä, 0x80 the euro sign and the unassigned 0x81
  // U+FFFD. That is the windows-1252 table, used for the ISO names too; in real ISO-8859-1, 0x80
  // would be a control character.
  for (const char *Enc : {"ISO-8859-1", "iso-8859-1", "Latin1", "windows-1252", "CP1252", "iso-8859-15"}) {
    const QByteArray X = QByteArray("<?xml version=\"1.0\" encoding='") + Enc + "'?><a>\xE4\x80\x81</a>";
    EXPECT_EQ(TeiXmlDocument::Parse(X)->Root()->Text(), QString::fromUtf8("\xC3\xA4\xE2\x82\xAC\xEF\xBF\xBD")) << Enc;
  }
  // UTF-16 named without a byte order mark is read as UTF-8; so is a BOM-prefixed text.
  EXPECT_EQ(P("<?xml version=\"1.0\" encoding=\"UTF-16\"?><a>\xC3\xA4</a>")->Root()->Text(), QString::fromUtf8("\xC3\xA4"));
  EXPECT_EQ(P("\xEF\xBB\xBF<a>\xC3\xA4</a>")->Root()->Text(), QString::fromUtf8("\xC3\xA4"));
  // Bytes invalid in their encoding become U+FFFD: bad UTF-8, a lone UTF-16 surrogate, an odd byte.
  EXPECT_EQ(P("<a>\xFF\xC3</a>")->Root()->Text(), QString::fromUtf8("\xEF\xBF\xBD\xEF\xBF\xBD"));
  // The bytes 00 D8 are the little-endian unit 0xD800, a high surrogate followed by "<" instead of
  // its low half. It becomes one U+FFFD and the closing tag is still read.
  const QByteArray Lone = QByteArray("\xFF\xFE", 2) + QByteArray("<\0a\0>\0\x00\xD8<\0/\0a\0>\0", 16);
  EXPECT_EQ(TeiXmlDocument::Parse(Lone)->Root()->Text(), QString(QChar(0xFFFD)));
  // Eleven bytes: the mark, four whole units for <a/> and half a unit. The half becomes a U+FFFD
  // after the root, which then counts as stray text, so the parse fails instead of dropping the
  // byte.
  EXPECT_EQ(ParseError(QByteArray("\xFF\xFE<\0a\0/\0>\0x", 11)), "XML-Fehler in Zeile 1: unerwarteter Text außerhalb des Wurzelelements");
}

TEST(EInvoiceXml, EntitiesCdataAndText) {
  EXPECT_EQ(P("<a>&#x41;&#66;&amp;</a>")->Root()->Text(), "AB&");
  EXPECT_EQ(P("<a>&lt;&gt;&quot;&apos;&#X1F600;</a>")->Root()->Text(), QString::fromUtf8("<>\"'\xF0\x9F\x98\x80"));
  EXPECT_EQ(P("<a><![CDATA[&amp;<b>]]>x</a>")->Root()->Text(), "&amp;<b>x");
  EXPECT_EQ(P("<a>  x  </a>")->Root()->Text(), "  x  ");
  // Once an element has child elements, its text is joined across them and trimmed at both ends: "
  // x " and " y " give "x  y", with the inner blanks kept. Without child elements, as in the line
  // above, nothing is trimmed.
  EXPECT_EQ(P("<a> x <b/> y </a>")->Root()->Text(), "x  y");
  // Both \r\n and a lone \r become \n, and so does a carriage return written as &#13;. A \r in a
  // text therefore does not survive saving and parsing.
  EXPECT_EQ(P("<a>1\r\n2\r3&#13;4</a>")->Root()->Text(), "1\n2\n3\n4");
  // Comments and processing instructions are no child nodes here: they neither split the text nor
  // switch on trimming.
  EXPECT_EQ(P("<a>x<!-- c --><?pi y?>z</a>")->Root()->Text(), "xz");
  // Text kept as one piece of the input, joined from pieces, or only whitespace between children.
  EXPECT_EQ(P("<a>\n  <b/>\n  <c>v</c>\n</a>")->Root()->Text(), "");
  EXPECT_EQ(P("<a>   </a>")->Root()->Text(), "   ");
  // Trimming works on the joined text, so blanks from inside a CDATA section go as well.
  EXPECT_EQ(P("<a> <![CDATA[ x ]]> <b/></a>")->Root()->Text(), "x");
  EXPECT_EQ(P("<a><![CDATA[&]]>&amp;<![CDATA[]]>y</a>")->Root()->Text(), "&&y");
  EXPECT_EQ(P("<a><![CDATA[]]>x&lt;</a>")->Root()->Text(), "x<");
  EXPECT_EQ(P("<a>\r</a>")->Root()->Text(), "\n");
  EXPECT_EQ(P("<a>\r\n<b/>&#13;x\r</a>")->Root()->Text(), "x");
  // The same pieces as above but without a child element: \r\n, &#13; and the last \r each leave
  // one \n, and none is trimmed.
  EXPECT_EQ(P("<a>\r\n&#13;x\r</a>")->Root()->Text(), "\n\nx\n");
  // Line breaks and tabs inside an attribute value are kept as they are, not turned into blanks.
  auto Doc = P("<a v=\" 1\n\t2 \" w='&quot;'/>");
  EXPECT_EQ(Doc->Root()->Attr("v"), " 1\n\t2 ");
  EXPECT_EQ(Doc->Root()->Attr("w"), "\"");
}

TEST(EInvoiceXml, ParserMessagesCarryTheirLine) {
  struct Case {
    const char *Text;
    const char *Message;
  } Cases[] = {
      {"<a>&copy;</a>", "XML-Fehler in Zeile 1: unbekannte Entität &copy;"},
      {"<a>\n<b>\n<p:c/></b></a>", "XML-Fehler in Zeile 3: Präfix \"p\" nicht deklariert"},
      {"<a>\n</b>", "XML-Fehler in Zeile 2: </a> erwartet, </b> gefunden"},
      {"<a/><b/>", "XML-Fehler in Zeile 1: mehr als ein Wurzelelement"},
      {"x<a/>", "XML-Fehler in Zeile 1: unerwarteter Text außerhalb des Wurzelelements"},
      {"<!-- only -->\n", "XML-Fehler in Zeile 2: kein Wurzelelement"},
      {"", "XML-Fehler in Zeile 1: kein Wurzelelement"},
      {"<a>\n\n", "XML-Fehler in Zeile 3: Element <a> nicht abgeschlossen"},
      {"<a ", "XML-Fehler in Zeile 1: Element <a> nicht abgeschlossen"},
      {"<a b", "XML-Fehler in Zeile 1: \"=\" nach Attribut b erwartet"},
      {"<a b c='1'/>", "XML-Fehler in Zeile 1: \"=\" nach Attribut b erwartet"},
      {"<a b=1/>", "XML-Fehler in Zeile 1: Attributwert erwartet"},
      {"<a b='1/>", "XML-Fehler in Zeile 1: Attributwert nicht abgeschlossen"},
      {"<a>x &amp y;</a>", "XML-Fehler in Zeile 1: unbekannte Entität &amp y;"},
      {"<a>x &amp</a>", "XML-Fehler in Zeile 1: Entität ohne \";\""},
      {"<a>&#xD800;</a>", "XML-Fehler in Zeile 1: ungültiger Zeichenverweis &#xD800;"},
      {"<a>&#57343;</a>", "XML-Fehler in Zeile 1: ungültiger Zeichenverweis &#57343;"},
      {"<a>&#x110000;</a>", "XML-Fehler in Zeile 1: ungültiger Zeichenverweis &#x110000;"},
      {"<a>&#12a;</a>", "XML-Fehler in Zeile 1: ungültiger Zeichenverweis &#12a;"},
      {"<a>&#;</a>", "XML-Fehler in Zeile 1: ungültiger Zeichenverweis &#;"},
      {"<a></a >x</a>", "XML-Fehler in Zeile 1: unerwarteter Text außerhalb des Wurzelelements"},
      {"<a></a x>", "XML-Fehler in Zeile 1: \">\" erwartet"},
      {"< a/>", "XML-Fehler in Zeile 1: Name erwartet"},
      {"<a><!-- open </a>", "XML-Fehler in Zeile 1: \"-->\" erwartet"},
      {"<a><![CDATA[x</a>", "XML-Fehler in Zeile 1: \"]]>\" erwartet"},
      {"<?xml version='1.0'", "XML-Fehler in Zeile 1: \"?>\" erwartet"},
      {"<!DOCTYPE a [ <!ENTITY x 'y'>", "XML-Fehler in Zeile 1: \"]\" erwartet"},
  };
  // The expected messages hold umlauts as UTF-8 bytes and are decoded explicitly. The input is
  // printed on failure, because the loop would not tell which case broke.
  for (const Case &C : Cases) EXPECT_EQ(ParseError(QByteArray(C.Text)), QString::fromUtf8(C.Message)) << C.Text;
  // A comment or processing instruction after the root is fine.
  EXPECT_NO_THROW(P("<a/><!-- end --><?pi?>\n"));
}

TEST(EInvoiceXml, NamespacesLinesAndLookups) {
  auto Doc = P("<?xml version=\"1.0\"?>\n<!DOCTYPE r>\n<r xmlns=\"urn:d\" xmlns:p=\"urn:p\" a=\"1\" p:b=\"2\" xml:lang=\"de\">\n"
               "  <p:x>eins</p:x>\n  <y xmlns=\"\"><z/></y>\n  <p:x xmlns:p=\"urn:q\">zwei</p:x>\n  <p:x>drei</p:x>\n</r>");
  TeiXmlNode *R = Doc->Root();
  EXPECT_EQ(R->NamespaceURI(), "urn:d");
  EXPECT_EQ(R->Line(), 3);
  // A name without a namespace finds attributes in no namespace. The default xmlns does not apply
  // to attributes, so "a" is not in urn:d, and "b" is missed below because it belongs to urn:p.
  EXPECT_EQ(R->Attr("a"), "1");
  EXPECT_EQ(R->Attr("urn:p", "b"), "2");
  // The prefix xml is bound without a declaration.
  EXPECT_EQ(R->Attr(XmlNamespaceURI, "lang"), "de");
  EXPECT_TRUE(R->HasAttr("a"));
  EXPECT_FALSE(R->HasAttr("b"));
  ASSERT_EQ(R->Count(), 4);
  EXPECT_EQ(R->GetChild(1)->NamespaceURI(), "");
  EXPECT_EQ(R->GetChild(1)->GetChild(0)->NamespaceURI(), "") << "the undeclared default stays in force below";
  // The child binds p anew for itself alone. Its sibling after it is back in urn:p, which is why
  // FindAll gives two matches, the first and the fourth child.
  EXPECT_EQ(R->GetChild(2)->NamespaceURI(), "urn:q");
  EXPECT_EQ(R->GetChild(2)->Prefix(), "p");
  EXPECT_EQ(R->GetChild(2)->Line(), 6);
  EXPECT_EQ(R->FindAll("urn:p", "x").size(), 2);
  EXPECT_EQ(R->ChildText("urn:p", "x"), "eins");
  EXPECT_EQ(R->ChildText("urn:p", "none"), "");
  // The static forms accept a null node and answer with null or an empty string, so lookups can be
  // chained without a check at each step.
  EXPECT_EQ(TeiXmlNode::Find(nullptr, "urn:p", "x"), nullptr);
  EXPECT_EQ(TeiXmlNode::ChildText(nullptr, "urn:p", "x"), "");
  EXPECT_EQ(TeiXmlNode::Attr(nullptr, "", "a"), "");
  // The index counts siblings of the same namespace and name: the urn:q x in between is skipped,
  // otherwise this would be x[3]. Steps show local names without prefixes, and y, being unique,
  // gets no index.
  EXPECT_EQ(R->FindAll("urn:p", "x")[1]->Path(), "/r/x[2]");
  EXPECT_EQ(R->GetChild(1)->GetChild(0)->Path(), "/r/y/z");
  EXPECT_THROW(R->GetChild(4), std::out_of_range);
}

TEST(EInvoiceXml, SavedBytesAreTheUtf8OfTheSavedText) {
  // One, two and three byte characters, a pair beyond the BMP and an unpaired surrogate.
  QString Odd = QString::fromUtf8("a \xC3\xA4 \xE2\x82\xAC \xF0\x9F\x98\x80 ");
  Odd += QChar(0xD800);
  // Long texts: plain runs of every length next to wide characters and escapes, a pair and a
  // lone high surrogate where the encoder's 4096-unit pieces end, a lone low one at the end
  // (quotes split attribute values into runs, not text), and every escape.
  QString Long;
  // Run lengths repeat after 19 passes and the three endings after 3, so 57 passes pair each
  // length from 0 to 18 with each ending. The text is long enough for several such rounds.
  for (int I = 0; Long.size() < 4090; ++I) {
    Long += QString(I % 19, QLatin1Char('x'));
    Long += I % 3 == 0 ? QString::fromUtf8("\xC3\xA4") : I % 3 == 1 ? QStringLiteral("'\"") : QString::fromUtf8("\xE2\x82\xAC");
  }
  // The loop may stop short of or beyond 4095 units, so this pads or cuts. In Edge the surrogate
  // pair then takes units 4095 and 4096, one on each side of the 4096 mark.
  Long.resize(4095, QLatin1Char('y'));
  QString Edge = Long + QString::fromUtf8("\xF0\x9F\x98\x80") + Long + QChar(0xD83D) + QLatin1String("tail") + QChar(0xDE00);
  // The literal is split after \x9F because the "e" that follows would be read as a further hex
  // digit of the escape.
  for (const QString &Text : {QString::fromUtf8("Stra\xC3\x9F" "e 12 \xE2\x82\xAC"), Odd, Long, Edge,
                              QStringLiteral("x&y<z>\"'\r\n\t\x01.")}) {
    TeiXmlDocument Doc;
    TeiXmlNode *R = Doc.CreateRoot("urn:n", "root");
    // The text goes in both as content and as attribute value since the two are escaped
    // differently. Chaining on AddText works because none of these texts is empty.
    R->AddText("urn:n", "t", Text)->SetAttr("v", Text);
    for (bool Indent : {false, true}) EXPECT_EQ(Doc.SaveToBytes(Indent), Doc.SaveToString(Indent).toUtf8());
  }
}

TEST(EInvoiceXml, BuildsAndSavesWithPrefixesAndEscaping) {
  TeiXmlDocument Doc;
  TeiXmlNode *R = Doc.CreateRoot("urn:n", "root");
  // AddText adds nothing for an empty text and returns null, so its result may be used unchecked
  // just for texts known to be non-empty. InsertText below does create the empty element.
  EXPECT_EQ(R->AddText("urn:n", "empty", ""), nullptr);
  EXPECT_EQ(R->Count(), 0);
  R->InsertText(0, "urn:n", "short", "");
  // The saved content shows the rules for text: \r is written as &#13;, \n, \t and quotes stay as
  // they are, and \x01, which XML 1.0 cannot hold, is dropped.
  TeiXmlNode *T = R->AddText("urn:n", "t", QString::fromUtf8("a&b<c>d\re\nf\tg\x01h'\""));
  T->SetAttr("v", QString::fromUtf8("1\n2\t3\r4\"5'6&<>"));
  // Setting an attribute again replaces its value, so the one above does not reach the output. The
  // line break is written as &#10;, since a standard parser would turn a raw one into a blank.
  T->SetAttr("v", "x\ny");
  T->SetAttr("urn:other", "w", "o");
  R->Add("", "plain");
  const QString S = Doc.SaveToString(false);
  EXPECT_EQ(S, QString::fromUtf8(
                   "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ns1:root xmlns:ns1=\"urn:n\" xmlns:ns2=\"urn:other\">"
                   "<ns1:short/><ns1:t v=\"x&#10;y\" ns2:w=\"o\">a&amp;b&lt;c&gt;d&#13;e\nf\tgh'\"</ns1:t><plain/></ns1:root>"));
  // A parsed document saved again gets fresh prefixes unless the caller declares them.
  auto Again = TeiXmlDocument::ParseString(S);
  EXPECT_EQ(Again->Root()->GetChild(1)->Text(), QString::fromUtf8("a&b<c>d\ne\nf\tgh'\""));
  EXPECT_EQ(Again->Root()->GetChild(1)->Attr("v"), "x\ny");
  Again->DeclarePrefix("", "urn:n");
  // A declared prefix whose namespace is not used is left out of the saved text.
  Again->DeclarePrefix("o", "urn:unused");
  const QString Indented = Again->SaveToString(true);
  EXPECT_EQ(Indented, QString::fromUtf8(
                          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root xmlns=\"urn:n\" xmlns:ns1=\"urn:other\">\n"
                          "  <short/>\n  <t v=\"x&#10;y\" ns1:w=\"o\">a&amp;b&lt;c&gt;d\ne\nf\tgh'\"</t>\n  <plain/>\n</root>\n"));
  // A document without a root cannot be saved and throws.
  TeiXmlDocument Empty;
  EXPECT_THROW(Empty.SaveToString(false), EeiXmlError);
}

TEST(EInvoiceXml, AttributesInTheDefaultNamespaceStayWellFormed) {
  TeiXmlDocument Doc;
  Doc.DeclarePrefix("", "urn:d");
  // ns1 is also the first name the writer would generate, so it has to pick others for the
  // namespaces that still need one.
  Doc.DeclarePrefix("ns1", "urn:taken");
  TeiXmlNode *R = Doc.CreateRoot("urn:d", "r");
  // An attribute without a prefix is in no namespace, so the default declaration cannot serve
  // here: the writer needs a second, prefixed binding for urn:d.
  R->SetAttr("urn:d", "a", "1");
  R->Add("urn:taken", "c");
  R->Add("urn:gen", "g");
  // The check parses the result again instead of comparing text, which leaves the choice of
  // generated prefixes open.
  const QString S = Doc.SaveToString(false);
  auto Back = TeiXmlDocument::ParseString(S);
  EXPECT_EQ(Back->Root()->Attr("urn:d", "a"), "1") << S.toStdString();
  EXPECT_EQ(Back->Root()->GetChild(0)->NamespaceURI(), "urn:taken");
  EXPECT_EQ(Back->Root()->GetChild(1)->NamespaceURI(), "urn:gen");
}

TEST(EInvoiceXml, TreeEditing) {
  TeiXmlDocument Doc;
  TeiXmlNode *R = Doc.CreateRoot("", "r");
  TeiXmlNode *A = R->Add("", "a");
  // The tree takes ownership and hands back a plain pointer. Inserting at 0 moves the existing
  // child to index 1.
  TeiXmlNode *B = R->InsertNode(0, std::make_unique<TeiXmlNode>("", "b"));
  EXPECT_EQ(R->IndexOfChild(A), 1);
  EXPECT_EQ(R->IndexOfChild(B), 0);
  EXPECT_EQ(A->Parent(), R);
  TeiXmlNode Stranger("", "s");
  // A node that is no child is ignored. It lives on the stack here, so the tree must not try to
  // free it.
  R->RemoveChild(&Stranger);
  EXPECT_EQ(R->Count(), 2);
  EXPECT_EQ(R->IndexOfChild(&Stranger), -1);
  R->RemoveChild(B);
  EXPECT_EQ(R->Count(), 1);
  // R and A point into the tree being replaced and are not used after this.
  Doc.SetRoot(std::make_unique<TeiXmlNode>("", "new"));
  EXPECT_EQ(Doc.Root()->LocalName(), "new");
}

TEST(EInvoiceXml, FilesRoundTrip) {
  QTemporaryDir Dir;
  const QString F = Dir.filePath("x.xml");
  auto Doc = P("<a xmlns='urn:x'><b>\xC3\xA4</b></a>");
  Doc->SaveToFile(F);
  auto Back = TeiXmlDocument::LoadFromFile(F);
  EXPECT_EQ(Back->Root()->GetChild(0)->Text(), QString::fromUtf8("\xC3\xA4"));
  // A file that cannot be opened raises the same exception type as malformed XML, so one handler
  // covers both.
  EXPECT_THROW(TeiXmlDocument::LoadFromFile(Dir.filePath("missing.xml")), EeiXmlError);
}

// Hostile inputs: each fails with a clear error or parses, quickly, without touching anything.
TEST(EInvoiceXml, HostileInputs) {
  // Expanded, lol3 would be 4 x 4 = 16 copies of lol. Entities declared in the DOCTYPE are not
  // taken over, so the reference is unknown and nothing grows.
  const QByteArray Laughs =
      "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\"><!ENTITY lol2 \"&lol;&lol;&lol;&lol;\">"
      "<!ENTITY lol3 \"&lol2;&lol2;&lol2;&lol2;\">]><lolz>&lol3;</lolz>";
  EXPECT_EQ(ParseError(Laughs), "XML-Fehler in Zeile 1: unbekannte Entität &lol3;");

  QTemporaryDir Dir;
  // The file really exists and is readable, so the error below cannot come from a missing file.
  const QString Secret = Dir.filePath("secret.txt");
  {
    QFile F(Secret);
    ASSERT_TRUE(F.open(QIODevice::WriteOnly));
    F.write("geheim");
  }
  const QByteArray Xxe = "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY xxe SYSTEM \"file://" + Secret.toUtf8() +
                         "\">]><r>&xxe;</r>";
  EXPECT_EQ(ParseError(Xxe), "XML-Fehler in Zeile 1: unbekannte Entität &xxe;");

  // These tags are left open on purpose: the depth limit has to stop the parse long before the end
  // of the input is reached.
  QByteArray Deep;
  for (int I = 0; I < 100000; ++I) Deep += "<a>";
  EXPECT_EQ(ParseError(Deep), QStringLiteral("XML-Fehler in Zeile 1: Elemente mehr als %1 Ebenen tief verschachtelt")
                                  .arg(TeiXmlDocument::MaxDepth));
  // Exactly MaxDepth levels are still accepted, so the limit is inclusive.
  QByteArray Nested;
  for (int I = 0; I < TeiXmlDocument::MaxDepth; ++I) Nested += "<a>";
  for (int I = 0; I < TeiXmlDocument::MaxDepth; ++I) Nested += "</a>";
  EXPECT_NO_THROW(TeiXmlDocument::Parse(Nested));

  // A deep tree built by hand is destroyed and saved without recursion.
  {
    TeiXmlDocument Doc;
    TeiXmlNode *N = Doc.CreateRoot("", "d");
    for (int I = 0; I < 200000; ++I) N = N->Add("", "d");
    // A loose lower bound: an element with content takes 7 bytes as <d></d>, so about 1.4 million
    // are written against the 800,000 asked for.
    EXPECT_GT(Doc.SaveToBytes(false).size(), 200000 * 4);
  }

  // Processor time, not wall time: the machine may be busy with other work.
  const std::clock_t Start = std::clock();
  QByteArray Big = "<a>";
  Big += QByteArray(100 * 1024 * 1024, 'x');
  Big += "</a>";
  auto Doc = TeiXmlDocument::Parse(Big);
  EXPECT_EQ(Doc->Root()->Text().size(), 100 * 1024 * 1024);
  // The tree is dropped before the clock is read, so the time limit covers freeing it too.
  Doc.reset();
  Big.clear();
  // Generous: linear work on 100 MB takes well under a second here; quadratic work would not end.
  EXPECT_LT(double(std::clock() - Start) / CLOCKS_PER_SEC, 30.0);

  // Each reference is five bytes in and one character out, which makes the text join a million
  // pieces.
  QByteArray Amps = "<a>";
  for (int I = 0; I < 1000000; ++I) Amps += "&amp;";
  Amps += "</a>";
  EXPECT_EQ(TeiXmlDocument::Parse(Amps)->Root()->Text().size(), 1000000);
  // A million ampersands without a single ";" must end in an error and not in a long search.
  QByteArray Unclosed = "<a>";
  for (int I = 0; I < 200000; ++I) Unclosed += "&&&&&";
  EXPECT_TRUE(ParseError(Unclosed).startsWith("XML-Fehler in Zeile 1: Entität ohne"));
}

// Trees are built, saved, parsed and dropped on several threads at once (nodes are recycled per
// thread); every thread gets the same bytes, and trees may be freed on another thread.
TEST(EInvoiceXml, ThreadsBuildAndDropTreesIndependently) {
  const auto Build = [](int ARows) {
    auto Doc = std::make_unique<TeiXmlDocument>();
    TeiXmlNode *R = Doc->CreateRoot("urn:n", "r");
    for (int I = 0; I < ARows; ++I) R->Add("urn:n", "row")->AddText("urn:n", "v", QString::number(I));
    return Doc;
  };
  // Computed before any thread starts and just read afterwards, so the threads can share it
  // without a lock.
  const QByteArray Expected = Build(300)->SaveToBytes(false);
  // Both vectors have their full size up front and each thread writes its own slot, so they need
  // no lock either.
  std::vector<std::unique_ptr<TeiXmlDocument>> Handed(4);
  std::vector<int> Same(4, 0);
  std::vector<std::thread> Threads;
  for (int T = 0; T < 4; ++T)
    Threads.emplace_back([&, T] {
      for (int K = 0; K < 50; ++K) {
        // The built tree is a temporary, dropped as soon as its bytes are parsed, so each round
        // frees one tree while another is in use.
        auto Doc = TeiXmlDocument::Parse(Build(300)->SaveToBytes(false));
        if (Doc->SaveToBytes(false) == Expected) ++Same[T];
        // The last round's tree leaves its thread after the comparison, as Doc is empty once
        // moved.
        if (K == 49) Handed[T] = std::move(Doc);
      }
    });
  // The joins must come before Same and Handed are read. The threads just count matches, and the
  // checks run here.
  for (auto &T : Threads) T.join();
  for (int T = 0; T < 4; ++T) {
    EXPECT_EQ(Same[T], 50) << T;
    ASSERT_TRUE(Handed[T]);
    EXPECT_EQ(Handed[T]->Root()->Count(), 300);
  }
  // Frees the four trees on the main thread, after the threads that parsed them have ended.
  Handed.clear();
}
