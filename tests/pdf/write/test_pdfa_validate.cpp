// PDF/A validation: the rule table, merged findings, the file-structure, object-limit, catalog and
// metadata passes, the declared flavour, and the committed per-row fixtures.
#include "PdfATestUtil.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <set>

using namespace kivPdf;
using namespace PdfATest;

namespace {

// The document lives only for this call, and the findings are returned by value. ALevel is a
// letter such as u'B'; the part 4 calls here pass 0, which stands for plain PDF/A-4 without a
// level.
QList<TpdfAIssue> PdfAValRun(const QByteArray &AData, int APart, char16_t ALevel)
{
  auto doc = Load(AData);
  return ValidatePdfAFlavour(doc.get(), TpdfAFlavour::Make(APart, ALevel));
}

// ARow is the zero-based row of the rule table and APart picks the column that gives the id. The
// pointer from FindRule is only compared with null, so a temporary list may be passed directly.
bool PdfAValHas(const QList<TpdfAIssue> &AIssues, int ARow, int APart) { return FindRule(AIssues, ARow, APart) != nullptr; }

// Gives the identification block that lets a file of this part pass. Parts 1 to 3 declare
// conformance B. Part 4 declares no conformance but must carry pdfaid:rev 2020, which in turn
// would be a finding under the earlier parts.
QString PdfAValClean(int APart)
{
  return PdfAIdBlock(QString::number(APart), APart == 4 ? QString() : QStringLiteral("B"),
                     APart == 4 ? QStringLiteral("<pdfaid:rev>2020</pdfaid:rev>") : QString());
}

} // namespace

TEST(PdfARules, TableCountsAndTheOneSharedId)
{
  // The number of filled cells per column. Columns count from 1 while this array counts from 0,
  // hence expected[col - 1] below. Adding or removing an id in the table means changing the
  // matching number here.
  const int expected[PdfARuleCols] = {103, 108, 110, 95, 20};
  for (int col = 1; col <= PdfARuleCols; ++col) {
    int filled = 0;
    // Maps an id to the last row that held it. It starts empty for each column, because the same
    // id may well stand in two columns.
    std::map<QString, int> seen;
    for (int row = 0; row < PdfARuleRows; ++row) {
      const QString id = PdfARuleCell(row, col);
      if (id.isEmpty()) continue;
      ++filled;
      // The form is a dotted clause, a hyphen and a test number, as in 6.1.2-1. A clause without a
      // test number would fail here.
      EXPECT_TRUE(QRegularExpression("^\\d+(\\.\\d+)*-\\d+$").match(id).hasMatch()) << id.toStdString();
      if (seen.count(id)) {
        // the only id two rows share: 89 and 90 under PDF/A-1
        EXPECT_EQ(col, 1);
        EXPECT_EQ(id, "6.5.3-2");
        EXPECT_EQ(seen[id], 89);
        EXPECT_EQ(row, 90);
      }
      // Stored after the duplicate check, so that seen[id] above still names the earlier row (89)
      // while row is already 90.
      seen[id] = row;
    }
    EXPECT_EQ(filled, expected[col - 1]) << "column " << col;
  }
  // Spot checks that pin ids to their rows, so that a shifted table fails even when its counts
  // still agree. Rows start at 0, so 6.1.2-1 is the first row of part 1.
  EXPECT_EQ(PdfARuleCell(0, 1), "6.1.2-1");
  EXPECT_EQ(PdfARuleCell(143, 4), "6.12-1");
  EXPECT_EQ(PdfARuleCell(72, 5), "7.21.3.1-1");
  EXPECT_TRUE(PdfARuleCell(7, 2).isEmpty());
  // The departure rows follow directly after the rule rows, so this sum is the first row past the
  // end. It has to give an empty id, as does column 0 below, instead of reading outside the table.
  EXPECT_TRUE(PdfARuleCell(PdfARuleRows + PdfADepartureRows, 1).isEmpty());
  EXPECT_TRUE(PdfARuleCell(0, 0).isEmpty());
}

TEST(PdfAFindings, RuleTextAndMerging)
{
  TpdfAIssue issue;
  issue.Clause = "6.1.2";
  issue.Test = 1;
  EXPECT_EQ(issue.Rule(), "6.1.2-1");
  // A test number of zero or less means the clause has no numbered test, and Rule() then leaves
  // out the hyphen and the number.
  issue.Test = 0;
  EXPECT_EQ(issue.Rule(), "6.1.2");
  issue.Test = -3;
  EXPECT_EQ(issue.Rule(), "6.1.2");

  // ten integers out of range: one finding, Count 10, the first message
  QByteArray nums;
  // Gives 3000000001 to 3000000010, all above the largest 32-bit signed integer 2147483647. The LL
  // suffix keeps the sum in 64 bits. The same text is used again for part 4 at the end of the
  // test.
  for (int i = 0; i < 10; ++i) nums += QByteArray::number(3000000001LL + i) + " ";
  const auto issues = PdfAValRun(PdfWithXmp(Xmp(PdfAValClean(2)), "/KivNums [" + nums + "]"), 2, u'B');
  // An assertion that stops the test, because the lines below index the first element. It also
  // proves that the rest of the built file is clean, so the ten integers account for the whole
  // list.
  ASSERT_EQ(issues.size(), 1) << RuleIds(issues).join(" ").toStdString();
  EXPECT_EQ(issues[0].Rule(), "6.1.13-1");
  EXPECT_EQ(issues[0].Clause, "6.1.13");
  EXPECT_EQ(issues[0].Test, 1);
  EXPECT_EQ(issues[0].Count, 10);
  EXPECT_EQ(issues[0].Message, "Ganzzahl außerhalb des Bereichs: 3000000001");

  // part 1: reals over 32767 in the invariant shortest form; part 4 has no number limits
  const QByteArray reals = PdfWithXmp(Xmp(PdfAValClean(1)), "/KivReal 40000.5");
  // The value 40000.5 lies above the part 1 bound of 32767. The same entry gives no finding under
  // part 2 further down, so the limit has to be chosen by part.
  const auto p1 = PdfAValRun(reals, 1, u'B');
  ASSERT_TRUE(FindRule(p1, 14, 1));
  EXPECT_EQ(FindRule(p1, 14, 1)->Message, "Gleitzahl größer als 32767: 40000.5");
  EXPECT_TRUE(PdfAValRun(PdfWithXmp(Xmp(PdfAValClean(2)), "/KivReal 40000.5"), 2, u'B').isEmpty());
  EXPECT_TRUE(PdfAValRun(PdfWithXmp(Xmp(PdfAValClean(4)), "/KivNums [" + nums + "]"), 4, 0).isEmpty());
}

TEST(PdfAFindings, HeaderLinesByPart)
{
  // Part 1 takes a header of one digit, a dot and one digit, so even 2.0 passes. Parts 2 and 3
  // stop at 1.7, which makes 1.8 and 2.0 findings, and part 4 refuses 1.4 but takes 2.0. A letter
  // (1.x) or an extra digit (2.05) is a finding too.
  struct Case {
    const char *Version;
    int Part;
    bool Finding;
  } cases[] = {{"1.4", 1, false}, {"1.4", 2, false}, {"1.4", 3, false}, {"1.4", 4, true},
               {"2.0", 1, false}, {"2.0", 2, true},  {"2.0", 3, true},  {"2.0", 4, false},
               {"1.7", 3, false}, {"1.8", 3, true},  {"1.x", 1, true},  {"2.05", 4, true}};
  for (const Case &c : cases) {
    auto objs = DocTest::PagesObjects(1);
    DocTest::TBuildOptions opt;
    opt.Version = c.Version;
    // The built file may well break other rules. That does not matter, because row 0, the header
    // row, is the only one looked up.
    const auto issues = PdfAValRun(DocTest::BuildPdf(objs, opt), c.Part, c.Part == 4 ? 0 : u'B');
    const TpdfAIssue *header = FindRule(issues, 0, c.Part);
    EXPECT_EQ(header != nullptr, c.Finding) << c.Version << " part " << c.Part;
    // The message has to quote the version as it stands in the file, so a malformed one such as
    // 2.05 must not be shortened or normalised.
    if (header) EXPECT_TRUE(header->Message.endsWith(": %PDF-" + QString::fromLatin1(c.Version))) << header->Message.toStdString();
  }
}

TEST(PdfAFindings, EndOfFileSecondLineAndCrossReferenceStreams)
{
  const QByteArray clean = PdfWithXmp(Xmp(PdfAValClean(2)));
  // The variants below are cut from this ending. Were the builder to write another one, chop(1)
  // would remove the wrong byte and the cases would test something else.
  ASSERT_TRUE(clean.endsWith("%%EOF\n"));
  EXPECT_TRUE(PdfAValRun(clean, 2, u'B').isEmpty()) << RuleIds(PdfAValRun(clean, 2, u'B')).join(" ").toStdString();
  QByteArray crlf = clean;
  // Despite its name, crlf now ends right after the end marker with no line end at all. CR LF, a
  // lone CR and nothing are accepted after it, while a blank or a second line feed is a finding in
  // row 4.
  crlf.chop(1);
  EXPECT_FALSE(PdfAValHas(PdfAValRun(crlf + "\r\n", 2, u'B'), 4, 2));
  EXPECT_FALSE(PdfAValHas(PdfAValRun(crlf + "\r", 2, u'B'), 4, 2));
  EXPECT_FALSE(PdfAValHas(PdfAValRun(crlf, 2, u'B'), 4, 2));
  EXPECT_TRUE(PdfAValHas(PdfAValRun(crlf + " ", 2, u'B'), 4, 2));
  EXPECT_TRUE(PdfAValHas(PdfAValRun(clean + "\n", 2, u'B'), 4, 2));

  // cross-reference streams count under PDF/A-1 only
  QFile xrefStream((QString::fromUtf8(KIV_JPX_TEST_DATA) + QStringLiteral("/pdfa/row007_p1.pdf")));
  ASSERT_TRUE(xrefStream.open(QIODevice::ReadOnly));
  const QByteArray streamed = xrefStream.readAll();
  // The fixture breaks nothing but the cross-reference row, so the whole list is compared and an
  // additional finding would fail the test.
  EXPECT_EQ(RuleIds(PdfAValRun(streamed, 1, u'B')), QStringList{"6.1.4-3"});
  QByteArray streamed2 = streamed;
  // Swaps one digit for another, so the length of the file and the offsets in its cross-reference
  // data stay right. The same bytes then count as a part 2 file.
  streamed2.replace("<pdfaid:part>1<", "<pdfaid:part>2<");
  EXPECT_TRUE(PdfAValRun(streamed2, 2, u'B').isEmpty()) << RuleIds(PdfAValRun(streamed2, 2, u'B')).join(" ").toStdString();

  // the binary comment line
  QByteArray plain = clean;
  // A header such as %PDF-1.7 with its line feed takes 9 bytes, so offset 9 is the percent sign of
  // the second line. The four bytes after it become ASCII letters, which no longer mark the file
  // as binary. Five bytes replace five, so no offset moves.
  plain.replace(9, 5, "%abcd");
  EXPECT_TRUE(PdfAValHas(PdfAValRun(plain, 2, u'B'), 1, 2));

  // a document made in memory has no bytes to check: no header, comment, end or xref findings
  TpdfDocument fresh;
  // This document never had a file behind it. The rows asked for below are judged on bytes and
  // must stay silent here, while findings of other rows are allowed.
  TpdfMetadata md;
  md.PdfAPart = 1;
  md.PdfAConformance = "B";
  md.Save(&fresh, false);
  fresh.Trailer()->Put("ID", TpdfArray::FromNumbers({1, 2}));
  for (const TpdfAIssue &i : ValidatePdfAFlavour(&fresh, TpdfAFlavour::Make(1, u'B')))
    for (int row : {0, 1, 4, 7}) EXPECT_NE(i.Rule(), PdfARuleCell(row, 1)) << i.Message.toStdString();
}

TEST(PdfAFindings, DeclaredFlavourReplacesTheTargetOfTheSamePart)
{
  const QByteArray f4 = PdfWithXmp(Xmp(PdfAIdBlock("4", "F", "<pdfaid:rev>2020</pdfaid:rev>")));
  auto doc = Load(f4);
  // ValidatePdfA takes just the part and reads the level from the document's own metadata. The
  // file declares 4F, so it is checked as 4F and its conformance entry fits.
  EXPECT_FALSE(PdfAValHas(ValidatePdfA(doc.get(), 4), 125, 4));
  // An explicit flavour is not replaced by the declared one. Against plain part 4 the declared F
  // is therefore a finding in row 125.
  const auto plain4 = ValidatePdfAFlavour(doc.get(), TpdfAFlavour::Make(4, 0));
  ASSERT_TRUE(FindRule(plain4, 125, 4));
  EXPECT_EQ(FindRule(plain4, 125, 4)->Message, "pdfaid:conformance passt nicht zu PDF/A-4.");

  // a 2U document asked for part 3 is validated as 3B: its part does not match
  auto u2 = Load(PdfWithXmp(Xmp(PdfAIdBlock("2", "U"))));
  EXPECT_TRUE(ValidatePdfA(u2.get(), 2).isEmpty());
  // Kept in a variable because part below points into this list; a temporary would be gone before
  // the message is read.
  const auto asThree = ValidatePdfA(u2.get(), 3);
  const TpdfAIssue *part = FindRule(asThree, 124, 3);
  ASSERT_TRUE(part);
  EXPECT_EQ(part->Message, "pdfaid:part ist 2, erwartet 3.");

  // Runs the call and gives back the text of the EpdfError it throws, or an empty string when it
  // returns normally. An empty result thus means that the flavour was accepted.
  auto message = [&](const std::function<void()> &F) {
    try {
      F();
    } catch (const EpdfError &e) {
      return e.Message();
    }
    return QString();
  };
  // Part 3 needs a level and there is no part 5, so both calls throw. Level 0 is right for part 4,
  // where findings are returned and not thrown.
  EXPECT_EQ(message([&] { ValidatePdfAFlavour(doc.get(), TpdfAFlavour::Make(3, 0)); }), "Unbekannte PDF/A-Variante.");
  EXPECT_EQ(message([&] { ValidatePdfA(doc.get(), 5); }), "Unbekannte PDF/A-Variante.");
  EXPECT_TRUE(message([&] { ValidatePdfAFlavour(doc.get(), TpdfAFlavour::Make(4, 0)); }).isEmpty());
}

TEST(PdfAFindings, ObjectWalkEndsOnCyclesAndReportsEachKind)
{
  // the page's Parent points back and the catalog refers to itself; a long name, a long string,
  // a stream with external data and two filters no part allows
  std::map<int, QByteArray> o;
  // One filter array holds both refused names, so the row for filters is met twice by a single
  // stream. The /F entry makes it a stream with external data, and Length 1 covers the single byte
  // x.
  o[30] = "<< /Filter [/LZWDecode /Crypt] /F (ext.bin) /Length 1 >>\nstream\nx\nendstream";
  // The name has 130 bytes against a limit of 127, and the string has 40000 against 32767 in part
  // 2. KivMe points back at object 1, so a walk that did not remember visited objects would never
  // end here.
  const QByteArray extra =
      "/KivName /" + QByteArray(130, 'N') + " /KivText (" + QByteArray(40000, 'y') + ") /KivData 30 0 R /KivMe 1 0 R";
  const auto issues = PdfAValRun(PdfWithXmp(Xmp(PdfAValClean(2)), extra, {}, o), 2, u'B');
  EXPECT_EQ(RuleIds(issues), (QStringList{"6.1.13-4", "6.1.13-3", "6.1.7.1-3", "6.1.7.2-1"}))
      << RuleIds(issues).join(" ").toStdString();
  const TpdfAIssue *filter = FindRule(issues, 9, 2);
  ASSERT_TRUE(filter);
  // LZWDecode and Crypt merge into one finding with Count 2, and the message keeps the name met
  // first.
  EXPECT_EQ(filter->Count, 2);
  EXPECT_EQ(filter->Message, "Filter nicht erlaubt: LZWDecode");
  // part 1 allows every filter but LZW, and has no string limit below 65536
  const auto p1 = PdfAValRun(PdfWithXmp(Xmp(PdfAValClean(1)), extra, {}, o), 1, u'B');
  // Crypt is allowed under part 1, so just LZWDecode is counted. The string of 40000 bytes stays
  // below 65536 and gives no finding in row 15.
  EXPECT_EQ(FindRule(p1, 9, 1)->Count, 1);
  EXPECT_FALSE(FindRule(p1, 15, 1));
  // a row without an id in the flavour's column is not recorded: no part-1 row 17 under part 2
  QByteArray many = "/KivArray [";
  // Gives 8192 elements, one more than the 8191 that part 1 allows for an array.
  for (int i = 0; i < 8192; ++i) many += "0 ";
  EXPECT_TRUE(PdfAValRun(PdfWithXmp(Xmp(PdfAValClean(2)), many + "]"), 2, u'B').isEmpty());
  EXPECT_TRUE(FindRule(PdfAValRun(PdfWithXmp(Xmp(PdfAValClean(1)), many + "]"), 1, u'B'), 17, 1));
}

TEST(PdfAXmp, ConformanceAcceptance)
{
  // Level is the target asked for and Declared is what the XMP says. A higher level satisfies a
  // lower target: A covers U and B, and U covers B. Part 1 has no level U, so U fails there. Case
  // is ignored, the whole value must match (bx fails), and under part 4 E does not stand for F.
  struct Case {
    int Part;
    char16_t Level;
    const char *Declared;
    bool Accepted;
  } cases[] = {{2, u'B', "A", true}, {2, u'A', "B", false}, {3, u'U', "A", true},  {3, u'U', "U", true},
               {3, u'U', "B", false}, {1, u'B', "A", true}, {1, u'B', "B", true},  {1, u'B', "U", false},
               {2, u'B', "u", true},  {3, u'B', "bx", false}, {4, u'F', "E", false}, {4, u'E', "e", true}};
  for (const Case &c : cases) {
    // Without pdfaid:rev the part 4 files would also bring a finding of their own, so the entry is
    // added for that part alone.
    const QString more = c.Part == 4 ? QStringLiteral("<pdfaid:rev>2020</pdfaid:rev>") : QString();
    auto doc = Load(PdfWithXmp(Xmp(PdfAIdBlock(QString::number(c.Part), QString::fromLatin1(c.Declared), more))));
    const auto issues = ValidatePdfAFlavour(doc.get(), TpdfAFlavour::Make(c.Part, c.Level));
    const TpdfAIssue *f = FindRule(issues, 125, c.Part);
    EXPECT_EQ(f == nullptr, c.Accepted) << c.Part << char(c.Level) << " declared " << c.Declared;
    // The one rejected part 4 case has target F, and the one rejected part 2 case has target A, so
    // each message can be fixed as a literal. A new rejected case of these parts needs its own
    // text.
    if (f && c.Part == 4) EXPECT_EQ(f->Message, "pdfaid:conformance passt nicht zu PDF/A-4f.");
    if (f && c.Part == 2) EXPECT_EQ(f->Message, "pdfaid:conformance ist \"B\", erwartet A.");
  }
}

TEST(PdfAXmp, PacketFormAndIdentification)
{
  // Returns the ids of the whole run, so the comparisons below also show that one fault in the
  // packet does not bring further findings with it.
  auto run = [](const QString &AXmp, int APart, const QByteArray &AExtraCatalog = {}) {
    return RuleIds(PdfAValRun(PdfWithXmp(AXmp, AExtraCatalog), APart, APart == 4 ? 0 : u'B'));
  };
  // The second argument of Xmp carries further attributes for the packet header. Both bytes and
  // encoding are refused there, each under its own test number.
  EXPECT_EQ(run(Xmp(PdfAValClean(2), " bytes=\"100\""), 2), QStringList{"6.6.2.1-2"});
  EXPECT_EQ(run(Xmp(PdfAValClean(2), " encoding=\"UTF-8\""), 2), QStringList{"6.6.2.1-3"});
  EXPECT_EQ(run("<!DOCTYPE rdf>" + Xmp(PdfAValClean(2)), 2), QStringList{"6.6.2.1-4"});
  // With no identification at all there is one finding, for the missing part; no second one
  // follows for the missing conformance.
  EXPECT_EQ(run(Xmp(QString()), 2), QStringList{"6.6.4-1"});
  // pdfaid:rev belongs to part 4 only; without it part 4 complains
  EXPECT_EQ(run(Xmp(PdfAIdBlock("2", "B", "<pdfaid:rev>2020</pdfaid:rev>")), 2),
            (QStringList{"6.6.2.3.1-1", "6.6.2.3.1-2"}));
  EXPECT_EQ(run(Xmp(PdfAIdBlock("1", "B", "<pdfaid:corr>1</pdfaid:corr>")), 1), (QStringList{"6.7.9-2", "6.7.9-3"}));
  EXPECT_EQ(run(Xmp(PdfAIdBlock("4", "")), 4), QStringList{"6.7.3-5"});
  // A wrong revision year falls under the same id as a missing one.
  EXPECT_EQ(run(Xmp(PdfAIdBlock("4", "", "<pdfaid:rev>2019</pdfaid:rev>")), 4), QStringList{"6.7.3-5"});
  EXPECT_TRUE(run(Xmp(PdfAValClean(4)), 4).isEmpty());
  // the identification as attributes, in either quote
  EXPECT_TRUE(run(Xmp("<rdf:Description rdf:about=\"\" xmlns:pdfaid='http://www.aiim.org/pdfa/ns/id/' "
                      "pdfaid:part='2' pdfaid:conformance=\"B\"/>"), 2).isEmpty());
  // The name has to match a whole attribute name, so x:q is passed over, and single quotes count
  // like double ones. The first match in the text wins, which gives 2 from the first element and
  // not 3 from the second.
  EXPECT_EQ(TpdfMetadata::XmpValue("<a x:q=\"1\" x:p='2'/><b x:p=\"3\"/>", "x:p"), "2");

  // a property of an undescribed namespace, as attribute and as element; described: fine
  const QString attr = "<rdf:Description rdf:about=\"\" xmlns:kiv=\"http://example.org/kiv/\" kiv:Nr=\"1\"/>";
  const auto a = PdfAValRun(PdfWithXmp(Xmp(PdfAValClean(2) + attr)), 2, u'B');
  // One undescribed property breaks two rules, the missing schema description and the missing
  // value type, so two findings come from a single attribute.
  ASSERT_EQ(a.size(), 2);
  EXPECT_EQ(a[0].Message, "XMP-Eigenschaft ohne Schema-Beschreibung: kiv:Nr=\"1\"/");
  EXPECT_EQ(a[1].Message, "XMP-Eigenschaft ohne Werttyp: kiv:Nr=\"1\"/");
  // One simple property and one that holds a list. Both findings below count the two kiv elements;
  // the rdf:Seq and rdf:li inside the list are not properties.
  const QString elem = "<rdf:Description rdf:about=\"\" xmlns:kiv=\"http://example.org/kiv/\"><kiv:Nr>1</kiv:Nr>"
                       "<kiv:List><rdf:Seq><rdf:li>1</rdf:li></rdf:Seq></kiv:List></rdf:Description>";
  const auto e = PdfAValRun(PdfWithXmp(Xmp(PdfAValClean(2) + elem)), 2, u'B');
  ASSERT_EQ(e.size(), 2);
  EXPECT_EQ(e[0].Count, 2); // kiv:Nr and kiv:List, never the list's own items
  EXPECT_EQ(e[0].Message, "XMP-Eigenschaft ohne Schema-Beschreibung: kiv:Nr");
  // Describes the schema by name, namespace URI and prefix, but lists no single property. That is
  // enough to clear both findings for every kiv element in the packet.
  const QString described =
      "<rdf:Description rdf:about=\"\" xmlns:pdfaExtension=\"http://www.aiim.org/pdfa/ns/extension/\" "
      "xmlns:pdfaSchema=\"http://www.aiim.org/pdfa/ns/schema#\"><pdfaExtension:schemas><rdf:Bag><rdf:li "
      "rdf:parseType=\"Resource\"><pdfaSchema:schema>kiv</pdfaSchema:schema><pdfaSchema:namespaceURI>http://example.org/kiv/"
      "</pdfaSchema:namespaceURI><pdfaSchema:prefix>kiv</pdfaSchema:prefix></rdf:li></rdf:Bag></pdfaExtension:schemas>"
      "</rdf:Description>";
  EXPECT_TRUE(run(Xmp(PdfAValClean(2) + elem + described), 2).isEmpty());
  // part 4 needs no extension schemas
  EXPECT_TRUE(run(Xmp(PdfAValClean(4) + elem), 4).isEmpty());
  // a self-closing description is no container of the next one
  const QString selfClosed = "<rdf:Description rdf:about=\"\" xmlns:xmpMM=\"http://ns.adobe.com/xap/1.0/mm/\" "
                             "xmpMM:DocumentID=\"1\"/>";
  EXPECT_TRUE(run(Xmp(selfClosed + PdfAValClean(2)), 2).isEmpty()) << run(Xmp(selfClosed + PdfAValClean(2)), 2).join(" ").toStdString();
}

TEST(PdfAXmp, TagBalance)
{
  // Tags inside comments, processing instructions and CDATA do not count, and a > inside quotes
  // does not end a tag. Whatever is left open (element, quote, comment, instruction, CDATA) makes
  // the text unbalanced. A DOCTYPE is refused although the tags beside it balance, and text
  // without tags counts as balanced.
  const struct {
    const char *Text;
    bool Balanced;
  } cases[] = {
      {"<a><b/></a>", true},
      {"<a><!-- <b> --><?pi <c> ?><![CDATA[<d>]]></a>", true},
      {"<a x=\"1>2\" y='>'></a>", true},
      {"<a>\n<b\n/></a >", true},
      {"<a></b>", false},
      {"</a>", false},
      {"<a>", false},
      {"<a x=\"1></a>", false},
      {"<a><!-- x", false},
      {"<a><?x", false},
      {"<a><![CDATA[", false},
      {"<!DOCTYPE x><a></a>", false},
      {"no tags at all", true},
  };
  for (const auto &c : cases) EXPECT_EQ(XmpTagsBalanced(QString::fromUtf8(c.Text)), c.Balanced) << c.Text;
  // deep nesting costs no recursion
  QString deep;
  // A check that called itself once per level could exhaust the stack at 100000 open elements.
  for (int i = 0; i < 100000; ++i) deep += "<a>";
  for (int i = 0; i < 100000; ++i) deep += "</a>";
  EXPECT_TRUE(XmpTagsBalanced(deep));
  EXPECT_EQ(PdfAPredefinedXmpNamespaces().size(), 22);
  EXPECT_FALSE(PdfAPredefinedXmpNamespaces().contains("http://www.aiim.org/pdfua/ns/id/"));
}

TEST(PdfAXmp, InfoAgainstXmpForPartOne)
{
  // Builds a part 1 file from an XMP body and an Info dictionary, which goes in as the third
  // argument of PdfWithXmp.
  auto run = [](const QString &ABody, const QByteArray &AInfo) {
    return PdfAValRun(PdfWithXmp(Xmp(PdfAValClean(1) + ABody), {}, AInfo), 1, u'B');
  };
  // The title holds an escaped ampersand, so the comparison works only on decoded text. The %1 is
  // a slot for a second creator, which stays empty in the matching case.
  const QString title = "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
                        "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Report &amp; more</rdf:li></rdf:Alt></dc:title>"
                        "<dc:creator><rdf:Seq><rdf:li>Anna</rdf:li>%1</rdf:Seq></dc:creator></rdf:Description>";
  EXPECT_TRUE(run(title.arg(""), "<< /Title (Report & more) /Author (Anna) >>").isEmpty());
  // Info has one author and XMP has two creators. The first one still matches, but the pair is
  // reported because the whole list has to agree.
  const auto two = run(title.arg("<rdf:li>Ben</rdf:li>"), "<< /Title (Report & more) /Author (Anna) >>");
  EXPECT_EQ(RuleIds(two), QStringList{"6.7.3-3"});
  EXPECT_EQ(two[0].Message, "Info /Author und XMP dc:creator unterscheiden sich.");
  // Info has no /Author here while XMP still names a creator. An entry absent from Info is not
  // compared, so the title is the single finding.
  const auto other = run(title.arg(""), "<< /Title (Bericht) >>");
  ASSERT_EQ(other.size(), 1);
  EXPECT_EQ(other[0].Message, "Info /Title und XMP dc:title unterscheiden sich.");

  const QString date = "<rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\">"
                       "<xmp:CreateDate>2026-03-01T10:00:00Z</xmp:CreateDate></rdf:Description>";
  // Dates are compared as points in time with one second of tolerance. 10:00:01 against 10:00:00
  // passes, 11:00:00 at +01 is the same instant as 10:00:00Z, and a gap of two seconds is
  // reported. Text that is no date counts as a difference.
  EXPECT_TRUE(run(date, "<< /CreationDate (D:20260301100001Z) >>").isEmpty());
  EXPECT_TRUE(run(date, "<< /CreationDate (D:20260301110000+01'00') >>").isEmpty());
  EXPECT_EQ(RuleIds(run(date, "<< /CreationDate (D:20260301100002Z) >>")), QStringList{"6.7.3-1"});
  EXPECT_EQ(RuleIds(run(date, "<< /CreationDate (kein Datum) >>")), QStringList{"6.7.3-1"});
  // the same pairs do not matter for part 2
  EXPECT_TRUE(PdfAValRun(PdfWithXmp(Xmp(PdfAValClean(2)), {}, "<< /Title (x) >>"), 2, u'B').isEmpty());
  // without XMP: the packet is missing, and text pairs compare against nothing; dates are skipped
  auto objs = PdfATestPages(1);
  // The object number has to match the /Info reference in the trailer below.
  objs[30] = "<< /Title (x) /CreationDate (D:20260101) >>";
  DocTest::TBuildOptions opt;
  opt.TrailerExtra = "/ID [<00> <00>] /Info 30 0 R";
  EXPECT_EQ(RuleIds(PdfAValRun(DocTest::BuildPdf(objs, opt), 1, u'B')), (QStringList{"6.7.2-1", "6.7.3-2"}));
}

TEST(PdfAFixtures, EachFileGivesExactlyItsRuleIds)
{
  const QString dir = (QString::fromUtf8(KIV_JPX_TEST_DATA) + QStringLiteral("/pdfa"));
  QFile manifest(dir + "/manifest.txt");
  ASSERT_TRUE(manifest.open(QIODevice::ReadOnly));
  int files = 0;
  // Collects the rows named in the manifest for the coverage loop at the end of the test.
  std::set<int> rows;
  for (const QByteArray &line : manifest.readAll().split('\n')) {
    if (line.isEmpty() || line.startsWith('#')) continue;
    // A line holds the file name, the part and then the row numbers, parted by single blanks. A
    // line without row numbers describes a file that must have no document-level finding.
    const QList<QByteArray> f = line.split(' ');
    const int part = f[1].toInt();
    QStringList expected;
    for (int i = 2; i < f.size(); ++i) {
      // The manifest stores rows and not ids, so the part's column of the rule table turns them
      // into ids. The lists are compared in order, so the rows must stand in the order in which
      // the validator reports them.
      expected << PdfARuleCell(f[i].toInt(), part);
      rows.insert(f[i].toInt());
    }
    QFile file(dir + "/" + QString::fromLatin1(f[0]));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << f[0].toStdString();
    auto doc = Load(file.readAll());
    const auto issues = ValidatePdfAFlavour(doc.get(), TpdfAFlavour::Make(part, part == 4 ? 0 : u'B'));
    QStringList got;
    // The entries carry the id, a colon and further text; the part before the first colon is
    // compared and the full entry is shown on failure.
    for (const QString &s : DocumentLevelIds(issues, part)) got << s.section(':', 0, 0);
    EXPECT_EQ(got, expected) << f[0].toStdString() << ": " << DocumentLevelIds(issues, part).join(" | ").toStdString();
    ++files;
  }
  // Guards against a manifest that has lost its lines, which would let the loop above pass without
  // testing much.
  EXPECT_GE(files, 35);
  // every document-level row that a small file can show has its fixture (19: eight million objects)
  for (int row = 0; row < PdfARuleRows; ++row)
    if (DocumentLevelRow(row) && row != 19 && row != 110 && row != 111 && row != 112 && row != 113 && row != 114 &&
        row != 115 && row != 116 && row != 117 && row != 122)
      EXPECT_TRUE(rows.count(row)) << "no fixture for row " << row;
}
