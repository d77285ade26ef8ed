// Content streams: the builder's exact operator lines and the parser's operators, operands,
// offsets and inline images, including hostile input that must stay bounded.
#include "pdf/core/kivPdf.Content.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace kivPdf;

// Each row fixes the exact bytes, including the closing line feed. The rows also hold the escaping
// rules: a space in a name becomes #20, parentheses in a literal get a backslash, and line breaks
// in a comment turn into spaces because a break would end the comment. Append adds a line feed
// only where the text lacks one, and writes nothing for an empty text.
TEST(PdfContentBuilder, OperatorLines)
{
  struct TCase {
    std::function<void(TpdfContentBuilder &)> Write;
    const char *Expected;
  } cases[] = {
      {[](auto &b) { b.LineWidth(0.5); }, "0.5 w\n"},
      {[](auto &b) { b.FillRGB(1, 0, 0); }, "1 0 0 rg\n"},
      {[](auto &b) { b.Transform(TpdfMatrix::Translate(10, 20)); }, "1 0 0 1 10 20 cm\n"},
      {[](auto &b) { b.Dash({}, 0); }, "[] 0 d\n"},
      {[](auto &b) { b.Dash({3, 2}, 0); }, "[3 2] 0 d\n"},
      {[](auto &b) { b.Font("F1", 12); }, "/F1 12 Tf\n"},
      {[](auto &b) { b.Font("My Font", 9.5); }, "/My#20Font 9.5 Tf\n"},
      {[](auto &b) { b.ShowBytes("AB"); }, "<4142> Tj\n"},
      {[](auto &b) { b.ShowLiteral("(x)"); }, "(\\(x\\)) Tj\n"},
      {[](auto &b) { b.Comment("eins\nzwei\rdrei"); }, "% eins zwei drei\n"},
      {[](auto &b) { b.ClipRect(1, 2, 3, 4); }, "1 2 3 4 re\nW n\n"},
      {[](auto &b) { b.BeginMarkedProps("Span", "MC0"); b.EndMarked(); }, "/Span /MC0 BDC\nEMC\n"},
      {[](auto &b) { b.StrokeCMYK(0, 0.25, 1, 0); b.HorizontalScaling(80); b.RenderMode(3); },
       "0 0.25 1 0 K\n80 Tz\n3 Tr\n"},
      {[](auto &b) { b.Append("q"); b.RestoreState(); }, "q\nQ\n"},
      {[](auto &b) { b.Append(""); b.Append("BT\n"); }, "BT\n"},
  };
  for (const auto &c : cases) {
    // A fresh builder per row keeps the output of one case out of the next.
    TpdfContentBuilder b;
    c.Write(b);
    EXPECT_EQ(b.Bytes(), QByteArray(c.Expected));
  }
}

// The arguments are the corner and size of the bounding box, so the centre is (10, 5) and the
// radii are 10 and 5. The path starts at the rightmost point (20, 5).
TEST(PdfContentBuilder, EllipseIsFourQuarterArcsAndClearEmpties)
{
  TpdfContentBuilder b;
  b.Ellipse(0, 0, 20, 10);
  const QList<QByteArray> lines = b.Bytes().split('\n');
  ASSERT_EQ(lines.size(), 7); // six lines and the empty rest after the final line feed
  EXPECT_EQ(lines[0], "20 5 m");
  // Control points lie 0.5522847 of a radius from the arc's end points: 5 + 5 * 0.5522847 =
  // 7.761424 and 10 + 10 * 0.5522847 = 15.522847.
  EXPECT_EQ(lines[1], "20 7.761424 15.522847 10 10 10 c");
  // The fourth arc must return exactly to the start point, so that "h" closes the path without an
  // extra line.
  EXPECT_EQ(lines[4], "15.522847 0 20 2.238576 20 5 c");
  EXPECT_EQ(lines[5], "h");
  b.Clear();
  EXPECT_TRUE(b.Bytes().isEmpty());
}

TEST(PdfContentParser, OperatorsOperandsAndOffsets)
{
  const QByteArray data("0 0 1 rg /F1 12 Tf\n[(A) -120 (B)] TJ 5 0 R /P <</MCID 3>> BDC true null ]} EMC");
  TpdfContentParser p(data);
  QString op;
  ASSERT_TRUE(p.Next(op));
  EXPECT_EQ(op, "rg");
  ASSERT_EQ(p.OperandCount(), 3);
  EXPECT_EQ(p.Number(2, 0), 1);
  // The span covers the operands as well as the operator: "0 0 1 rg" takes bytes 0 to 8, with the
  // end exclusive.
  EXPECT_EQ(p.OpStart(), 0);
  EXPECT_EQ(p.OpEnd(), 8);

  ASSERT_TRUE(p.Next(op));
  EXPECT_EQ(op, "Tf");
  EXPECT_EQ(p.Name(0), "F1");
  EXPECT_EQ(p.Number(1, 0), 12);
  // An operand of the wrong kind gives an empty name, and an index past the last operand gives the
  // caller's default, so neither needs a check beforehand.
  EXPECT_EQ(p.Name(1), "");
  EXPECT_EQ(p.Number(5, -1), -1);
  // The span begins where the previous operator ended, so it takes in the white space between
  // them.
  EXPECT_EQ(data.mid(p.OpStart(), p.OpEnd() - p.OpStart()), " /F1 12 Tf");

  ASSERT_TRUE(p.Next(op));
  EXPECT_EQ(op, "TJ");
  ASSERT_EQ(p.OperandCount(), 1);
  EXPECT_EQ(p.Operand(0)->ToPdfString(), "[(A) -120 (B)]");

  ASSERT_TRUE(p.Next(op));
  EXPECT_EQ(op, "BDC");
  // "5 0 R" is gathered into one reference; together with /P and the dictionary that makes three
  // operands, not five.
  ASSERT_EQ(p.OperandCount(), 3);
  EXPECT_EQ(p.Operand(0)->ToPdfString(), "5 0 R");
  EXPECT_EQ(p.Operand(2)->Kind(), TpdfObjectKind::okDict);

  ASSERT_TRUE(p.Next(op));
  EXPECT_EQ(op, "EMC");
  ASSERT_EQ(p.OperandCount(), 2); // true and null are operands, the stray ] and } are skipped
  EXPECT_EQ(p.Operand(0)->Kind(), TpdfObjectKind::okBool);
  EXPECT_EQ(p.OpEnd(), data.size());
  EXPECT_FALSE(p.Next(op));
}

// A false result means no further operator, yet the operands read up to the end can still be
// queried.
TEST(PdfContentParser, TrailingOperandsStayWithoutOperator)
{
  TpdfContentParser p("q 1 2");
  QString op;
  ASSERT_TRUE(p.Next(op));
  EXPECT_FALSE(p.Next(op));
  EXPECT_EQ(p.OperandCount(), 2);
}

// The length follows from the dictionary: 2 * 2 pixels with one grey component of 8 bits are 4
// bytes. A plain search for EI would stop at the first data byte.
TEST(PdfContentParser, InlineImageWithComputedLength)
{
  // Four data bytes that contain "EI" themselves; the computed length must win.
  const QByteArray data = QByteArray("q BI /W 2 /H 2 /BPC 8 /CS /G ID ") + QByteArray("EI \x01", 4) +
                          " EI Q";
  TpdfContentParser p(data);
  QString op;
  ASSERT_TRUE(p.Next(op));
  ASSERT_TRUE(p.Next(op));
  EXPECT_EQ(op, "BI");
  // The whole image arrives as a single stream operand of "BI"; ID and EI are not reported as
  // operators. Its dictionary keeps the short keys, so the lookups below use "CS" and "W".
  ASSERT_EQ(p.OperandCount(), 1);
  auto *img = PdfAs<TpdfStream>(p.Operand(0));
  ASSERT_NE(img, nullptr);
  EXPECT_EQ(img->Data(), QByteArray("EI \x01", 4));
  EXPECT_EQ(img->Dict()->NameValue("CS"), "G");
  EXPECT_EQ(img->Dict()->IntValue("W", 0), 2);
  ASSERT_TRUE(p.Next(op));
  EXPECT_EQ(op, "Q");
}

// With a filter, the size of the encoded data can't be computed, so the end has to be searched
// for. The EI inside "41EI42" has no white space around it and stays data; the line feed before
// the real EI is left out. The data comes back still encoded.
TEST(PdfContentParser, FilteredInlineImageEndsAtEIBetweenWhiteSpace)
{
  const QByteArray data("BI /F /AHx ID 41EI42 4344>\nEI\nQ");
  TpdfContentParser p(data);
  QString op;
  ASSERT_TRUE(p.Next(op));
  auto *img = PdfAs<TpdfStream>(p.Operand(0));
  ASSERT_NE(img, nullptr);
  EXPECT_EQ(img->Data(), "41EI42 4344>");
  ASSERT_TRUE(p.Next(op));
  EXPECT_EQ(op, "Q");
}

// Neither the announced image size nor an EI is ever reached, so the three bytes present become
// the data and the next call reports the end.
TEST(PdfContentParser, TruncatedInlineImageTakesTheRest)
{
  TpdfContentParser p("BI /W 100 /H 100 ID \x01\x02\x03");
  QString op;
  ASSERT_TRUE(p.Next(op));
  auto *img = PdfAs<TpdfStream>(p.Operand(0));
  ASSERT_NE(img, nullptr);
  EXPECT_EQ(img->Data(), "\x01\x02\x03");
  EXPECT_FALSE(p.Next(op));
}

// Three times the allowed number of operands precede Tj; the surplus is dropped while the operator
// is still delivered. The unclosed arrays and string after it must end in a false result, not in
// an exception.
TEST(PdfContentParser, HostileOperandRunsAreBounded)
{
  QByteArray data;
  for (int i = 0; i < 3 * PdfMaxContentOperands; ++i) data += "1 ";
  data += "Tj [[[[[[[[[[ (deep";
  TpdfContentParser p(data);
  QString op;
  ASSERT_TRUE(p.Next(op));
  EXPECT_EQ(p.OperandCount(), PdfMaxContentOperands);
  EXPECT_FALSE(p.Next(op));
}

TEST(PdfContentBuilder, RoundTripThroughParser)
{
  TpdfContentBuilder b;
  b.SaveState();
  b.BeginText();
  b.Font("F 1", 10);
  b.TextMatrix(TpdfMatrix::Create(1, 0, 0, 1, 72.25, 700));
  b.ShowLiteral("Hallo (Welt)");
  b.EndText();
  b.RestoreState();
  TpdfContentParser p(b.Bytes());
  QString op;
  QStringList ops;
  // The checks inside the branches run only when their operator turns up; the comparison of the
  // full list after the loop proves that each one did.
  while (p.Next(op)) {
    ops << op;
    if (op == "Tf") {
      EXPECT_EQ(p.Name(0), "F 1");
    } else if (op == "Tm") {
      EXPECT_DOUBLE_EQ(p.Number(4, 0), 72.25);
    } else if (op == "Tj") {
      EXPECT_EQ(PdfAs<TpdfString>(p.Operand(0))->Bytes(), "Hallo (Welt)");
    }
  }
  EXPECT_EQ(ops, QStringList({"q", "BT", "Tf", "Tm", "Tj", "ET", "Q"}));
}
