// Rewritten content is written in the objects' own syntax: whatever the rewriting writes itself
// (numbers, names, arrays) must be byte for byte what the objects write, and the operations before
// the first change come back as they were read.
#include "PdfATestUtil.h"

#include "pdf/core/kivPdf.Content.h"

#include <gtest/gtest.h>

using namespace kivPdf;
using namespace PdfATest;

TEST(PdfAConvertRewrite, WrittenOperandsAreTheObjectsOwnSyntax)
{
  const QByteArray ops =
      "0 0.5 -0.5 0.0000005 0.0000015 -0.0000025 123456.1234565 -8999999999999.5 9000000000000 "
      "2147483647 -2147483648 1.999999999 3. .25 -.75 m\n"
      "/Name#20with#23hash /A-b_c.d /#C3#A4 /Ab#2F BMC\n"
      "[(a) -250.5 (b) 1 [2 [3.25 /N]] <00ff>] TJ\n"
      "/OC << /Type /OCMD /N [1 2.5] >> BDC EMC\n"
      "(\\(paren\\) and \\\\ and \\001) Tj <41 42> Tj\n"
      "true false null d0\n";
  auto doc = Load(PlainPdf());
  TConverter conv(doc.get(), TpdfAConvertOptions::Create(TpdfAFlavour::Make(4, 0)));
  for (const QByteArray &prefix : {QByteArray(), QByteArray("0 0 1 1 re n\n")}) {
    // the unknown operator at the end is the first change: every operation before it is written anew
    const QByteArray content = prefix + ops + "1 frob\n";
    bool changed = false;
    QByteArray out;
    conv.RewriteContent(content, nullptr, changed, out);
    ASSERT_TRUE(changed);
    QByteArray expected;
    TpdfContentParser parser(prefix + ops);
    QString op;
    while (parser.Next(op)) {
      for (const TpdfObjectPtr &o : parser.Operands()) expected += o->ToPdfBytes() + ' ';
      expected += op.toLatin1() + '\n';
    }
    EXPECT_EQ(out, expected) << out.constData();
  }

  // a change in the middle: what comes before and after it is written the same way
  const QByteArray middle = "1.5 0 0 1.5 10 10 cm\n/F1 12 Tf\n0 0 m 2 frob 10 10.25 l S\n";
  bool changed = false;
  QByteArray out;
  conv.RewriteContent(middle, nullptr, changed, out);
  ASSERT_TRUE(changed);
  EXPECT_EQ(out, "1.5 0 0 1.5 10 10 cm\n/F1 12 Tf\n0 0 m\n10 10.25 l\nS\n");

  // nothing to change: the very same bytes
  const QByteArray plain = "  1.50 0 0 1 0 0 cm %comment\n0 0 m\r\n10 10 l S";
  conv.RewriteContent(plain, nullptr, changed, out);
  EXPECT_FALSE(changed);
  EXPECT_EQ(out, plain);
}
