// Lexer and lenient parser: token forms, recovery from broken syntax, streams with wrong
// lengths, indirect objects, and hostile input that must neither crash nor hang.
#include "pdf/core/kivPdf.Parser.h"

#include <gtest/gtest.h>

#include <limits>

#include <chrono>
#include <random>

using namespace kivPdf;

namespace {

TpdfObjectPtr Parse(const QByteArray &AText)
{
  TpdfParser p(AText);
  return p.ParseObject();
}

// A null pointer, returned at the end of the data, gets a text of its own, while a parsed null
// object prints as null, so the cases can tell the two apart.
QString Roundtrip(const QByteArray &AText)
{
  auto o = Parse(AText);
  return o ? o->ToPdfString() : QStringLiteral("<nil>");
}

} // namespace

TEST(PdfLexer, TokenKindsAndPositions)
{
  // The blanks, the comment and its line end take 13 bytes, so the first token starts there. #6D
  // in the name is m, and the lone > before x counts as a one-byte dictionary end at 54.
  const QByteArray data("  % comment\r\n<< /Na#6De [1 -2.5 +.5] (s) <414> { } >> >x true");
  TpdfLexer lx(data);
  struct {
    TpdfTokenKind Kind;
    const char *Text;
    int64_t Start;
  } expected[] = {
      {TpdfTokenKind::tkDictStart, "", 13},   {TpdfTokenKind::tkName, "Name", 16},
      {TpdfTokenKind::tkArrayStart, "", 24},  {TpdfTokenKind::tkNumber, "1", 25},
      {TpdfTokenKind::tkNumber, "-2.5", 27},  {TpdfTokenKind::tkNumber, "+.5", 32},
      {TpdfTokenKind::tkArrayEnd, "", 35},    {TpdfTokenKind::tkString, "", 37},
      {TpdfTokenKind::tkHexString, "", 41},   {TpdfTokenKind::tkBraceStart, "", 47},
      {TpdfTokenKind::tkBraceEnd, "", 49},    {TpdfTokenKind::tkDictEnd, "", 51},
      {TpdfTokenKind::tkDictEnd, "", 54},     {TpdfTokenKind::tkKeyword, "x", 55},
      {TpdfTokenKind::tkKeyword, "true", 57}, {TpdfTokenKind::tkEof, "", 61},
  };
  for (const auto &e : expected) {
    const TpdfToken peek = lx.PeekToken();
    const TpdfToken t = lx.NextToken();
    EXPECT_EQ(peek.Kind, t.Kind);
    EXPECT_EQ(t.Kind, e.Kind) << e.Start;
    EXPECT_EQ(t.Text, QString::fromLatin1(e.Text)) << e.Start;
    EXPECT_EQ(t.Start, e.Start) << e.Text;
  }
  EXPECT_TRUE(lx.AtEnd());

  // A limit ends the data early.
  TpdfLexer limited(QByteArray("123 456"), 0, 5);
  EXPECT_EQ(limited.NextToken().Text, "123");
  EXPECT_EQ(limited.NextToken().Text, "4");
  EXPECT_EQ(limited.NextToken().Kind, TpdfTokenKind::tkEof);
}

TEST(PdfLexer, Numbers)
{
  // The first sign decides and one directly behind it is skipped, so +-5 is 5. Twenty digits do
  // not fit into 64 bits and give a real number. Text that stops being a number, such as 1.5.2 or
  // 1e5, becomes one keyword instead of two tokens.
  struct {
    const char *Text;
    TpdfTokenKind Kind;
    bool IsInt;
    double Value;
    const char *TokenText;
  } cases[] = {
      {"--5", TpdfTokenKind::tkNumber, true, -5, "-5"},
      {"-+5", TpdfTokenKind::tkNumber, true, -5, "-5"},
      {"+-5", TpdfTokenKind::tkNumber, true, 5, "+5"},
      {"+17", TpdfTokenKind::tkNumber, true, 17, "+17"},
      {"5.", TpdfTokenKind::tkNumber, false, 5, "5."},
      {"-.25", TpdfTokenKind::tkNumber, false, -0.25, "-.25"},
      {"12345678901234567890", TpdfTokenKind::tkNumber, false, 12345678901234567890.0, "12345678901234567890"},
      {"9223372036854775807", TpdfTokenKind::tkNumber, true, 9223372036854775807.0, "9223372036854775807"},
      {"1.5.2", TpdfTokenKind::tkKeyword, false, 0, "1.5.2"},
      {"1e5", TpdfTokenKind::tkKeyword, false, 0, "1e5"},
      {"5-3", TpdfTokenKind::tkKeyword, false, 0, "5-3"},
      {".", TpdfTokenKind::tkKeyword, false, 0, "."},
      {"-", TpdfTokenKind::tkKeyword, false, 0, "-"},
      {"--", TpdfTokenKind::tkNumber, false, 0, "-"},
  };
  for (const auto &c : cases) {
    TpdfLexer lx{QByteArray(c.Text)};
    const TpdfToken t = lx.NextToken();
    EXPECT_EQ(t.Kind, c.Kind) << c.Text;
    EXPECT_EQ(t.IsInt, c.IsInt) << c.Text;
    EXPECT_EQ(t.RealValue, c.Value) << c.Text;
    EXPECT_EQ(t.Text, QString::fromLatin1(c.TokenText)) << c.Text;
  }
  // The magnitude is one above the largest int64 value, so reading the digits as positive and
  // negating afterwards would overflow.
  TpdfLexer lx{QByteArray("-9223372036854775808")};
  const TpdfToken t = lx.NextToken();
  EXPECT_TRUE(t.IsInt);
  EXPECT_EQ(t.IntValue, std::numeric_limits<int64_t>::min());
}

TEST(PdfLexer, StringsAndNames)
{
  // At most three octal digits belong to an escape: \0053 is byte 5 and a 3, and \777 keeps its
  // low byte FF. CR and CR LF become LF, a backslash before a line end removes both, and the
  // unknown escape \q loses its backslash. In hex strings other characters are skipped and a
  // missing last digit counts as 0: 414 is 41 40.
  struct {
    const char *Text;
    QByteArray Bytes;
  } strings[] = {
      {"(a\\)b)", QByteArray("a)b")},
      {"(a(b)c)", QByteArray("a(b)c")},
      {"(\\101)", QByteArray("A")},
      {"(\\0053)", QByteArray("\x05" "3")},
      {"(\\777)", QByteArray("\xFF")},
      {"(a\r\nb\rc)", QByteArray("a\nb\nc")},
      {"(a\\\r\nb\\\nc)", QByteArray("abc")},
      {"(\\b\\f\\n\\r\\t\\q\\\\)", QByteArray("\b\f\n\r\tq\\")},
      {"(unterminated (", QByteArray("unterminated (")},
      {"(ends in \\", QByteArray("ends in ")},
      {"<41 4>", QByteArray("\x41\x40")},
      {"<7>", QByteArray("\x70")},
      {"<4x1 zz 42>", QByteArray("AB")},
      {"<414", QByteArray("A@")},
  };
  for (const auto &c : strings) {
    TpdfLexer lx{QByteArray(c.Text)};
    EXPECT_EQ(lx.NextToken().Bytes, c.Bytes) << c.Text;
  }

  // # needs two hex digits behind it, otherwise it stays as text. The bytes are read as UTF-8 if
  // they are valid: C3 A4 is one letter, while a lone E4 is taken as Latin-1.
  struct {
    QByteArray Text;
    QString Name;
  } names[] = {
      {"/A#42", "AB"},
      {"/A#4", "A#4"},
      {"/A#4G", "A#4G"},
      {"/", ""},
      {"/#C3#A4", QString::fromUtf8("ä")},
      {"/\xE4x", QString::fromLatin1("\xE4x")}, // not UTF-8: one character per byte
      {"/a/b", "a"},
  };
  for (const auto &c : names) {
    TpdfLexer lx{c.Text};
    const TpdfToken t = lx.NextToken();
    EXPECT_EQ(t.Kind, TpdfTokenKind::tkName);
    EXPECT_EQ(t.Text, c.Name) << c.Text.constData();
  }
  // An unmatched ')' is skipped.
  TpdfLexer lx{QByteArray(") ) /X")};
  EXPECT_EQ(lx.NextToken().Text, "X");
}

TEST(PdfParser, ValuesAndRecovery)
{
  // A reference needs two whole numbers, the first not negative, and R; otherwise the numbers
  // stand alone and a stray R inside an array reads as null. For a repeated key the last value
  // counts. An entry written with null is left out, while a key with no value is kept with null.
  struct {
    const char *Input;
    const char *Output;
  } cases[] = {
      {"1 0 R", "1 0 R"},
      {"-1 0 R", "-1"},
      {"[-1 0 R]", "[-1 0 null]"},
      {"<< /A 1 /B null /C >>", "<</A 1/C null>>"},
      {"[1 2 >> 3]", "[1 2 3]"},
      {"[1 2", "[1 2]"},
      {"<< /A [1 2 /B 3", "<</A [1 2 /B 3]>>"},
      {"<< 5 /A 1 (junk) /B /N >>", "<</A 1/B /N>>"},
      {"<< /A 1 /A 2 /B 3 >>", "<</A 2/B 3>>"},
      {"<< /A 1 /B", "<</A 1/B null>>"},
      {"[true false null foo]", "[true false null null]"},
      {"<4142>", "<4142>"},
      {"(AB)", "(AB)"},
      {"[1 0 R 2 0 R]", "[1 0 R 2 0 R]"},
      {"[1 2 R]", "[1 2 R]"},
      {"[1.0 0 R]", "[1 0 null]"},
      {"{", "null"},
      {"", "<nil>"},
      {"<< /Kids [ 3 0 R ] /Count 3 >>", "<</Kids [3 0 R]/Count 3>>"},
  };
  for (const auto &c : cases) EXPECT_EQ(Roundtrip(c.Input), QString::fromLatin1(c.Output)) << c.Input;

  // 1 0 obj: the number 1, with "0 obj" left unread.
  TpdfParser p(QByteArray("1 0 obj"));
  // Whether 1 opens a reference shows after two more tokens. The second of them is obj and not R,
  // so both are given back to the lexer for the next reader.
  auto one = p.ParseObject();
  ASSERT_EQ(one->Kind(), TpdfObjectKind::okNumber);
  EXPECT_EQ(p.Lexer()->NextToken().Text, "0");
  EXPECT_EQ(p.Lexer()->NextToken().Text, "obj");

  // Structural keywords end open containers without being consumed.
  TpdfParser q(QByteArray("<< /Type /Page endobj"));
  auto d = q.ParseObject();
  EXPECT_EQ(d->ToPdfString(), "<</Type /Page>>");
  EXPECT_TRUE(q.Lexer()->NextToken().IsKeyword("endobj"));
  TpdfParser r(QByteArray("[1 2 endobj"));
  EXPECT_EQ(r.ParseObject()->ToPdfString(), "[1 2]");
  EXPECT_TRUE(r.Lexer()->NextToken().IsKeyword("endobj"));

  // A parser on a caller's lexer leaves the lexer where parsing stopped.
  TpdfLexer lx(QByteArray("/A /B"));
  {
    // The parser works on lx itself, not on a copy, so lx must outlive it and the next token read
    // outside is /B.
    TpdfParser onLexer(&lx);
    onLexer.ParseObject();
  }
  EXPECT_EQ(lx.NextToken().Text, "B");
}

TEST(PdfParser, Streams)
{
  // Correct length.
  {
    TpdfParser p(QByteArray("<< /Length 5 >>\r\nstream\r\nHELLO\r\nendstream rest"));
    auto o = p.ParseObject();
    auto *s = PdfAs<TpdfStream>(o.get());
    ASSERT_TRUE(s);
    EXPECT_EQ(s->Data(), QByteArray("HELLO"));
    EXPECT_EQ(s->Dict()->IntValue("Length", -1), 5);
    EXPECT_EQ(p.Lexer()->NextToken().Text, "rest");
  }
  // One byte short: found by search, final EOL dropped, Length corrected.
  {
    TpdfParser p(QByteArray("<< /Length 4 /X 1 >>\nstream\nHELLO\r\nendstream"));
    auto o = p.ParseObject();
    auto *s = PdfAs<TpdfStream>(o.get());
    ASSERT_TRUE(s);
    EXPECT_EQ(s->Data(), QByteArray("HELLO"));
    EXPECT_EQ(s->Dict()->ToPdfString(), "<</Length 5/X 1>>");
    EXPECT_TRUE(p.Lexer()->AtEnd());
  }
  // No endstream at all: everything to the end of the data.
  {
    auto o = Parse("<< >>stream\nABC\n");
    auto *s = PdfAs<TpdfStream>(o.get());
    ASSERT_TRUE(s);
    EXPECT_EQ(s->Data(), QByteArray("ABC"));
    EXPECT_EQ(s->Dict()->IntValue("Length", -1), 3);
  }
  // Length far beyond the data, negative, real: all searched.
  for (const char *len : {"999999999999999999", "-4", "5.0", "9223372036854775807"}) {
    // The largest int64 value added to the start of the data would overflow, so the range has to
    // be checked without forming the sum. 5.0 would fit, but a real number is not accepted as a
    // length.
    auto o = Parse(QByteArray("<< /Length ") + len + " >>\nstream\nHELLO\nendstream");
    auto *s = PdfAs<TpdfStream>(o.get());
    ASSERT_TRUE(s) << len;
    EXPECT_EQ(s->Data(), QByteArray("HELLO")) << len;
  }
  // Indirect length through the callback; exceptions of the callback pass through.
  {
    // A search would stop at the first endstream and give AB. The resolved length reaches past it:
    // 3 bytes for AB and its newline, 9 for endstream and 1 for the next newline make 13.
    TpdfParser p(QByteArray("<< /Length 7 0 R >>\nstream\nAB\nendstream\nendstream"));
    int calls = 0;
    p.SetOnResolveLength([&](int32_t n, int32_t g) -> int64_t {
      ++calls;
      EXPECT_EQ(n, 7);
      EXPECT_EQ(g, 0);
      return 13; // "AB\nendstream\n" minus the final newline before the second endstream
    });
    auto o = p.ParseObject();
    ASSERT_TRUE(PdfAs<TpdfStream>(o.get()));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(PdfAs<TpdfStream>(o.get())->Data(), QByteArray("AB\nendstream\n").left(13));
    EXPECT_TRUE(PdfAs<TpdfStream>(o.get())->Dict()->Get("Length")->Kind() == TpdfObjectKind::okRef);

    TpdfParser q(QByteArray("<< /Length 7 0 R >>\nstream\nAB\nendstream"));
    q.SetOnResolveLength([](int32_t, int32_t) -> int64_t { throw EpdfError("nope"); });
    EXPECT_THROW(q.ParseObject(), EpdfError);
  }
  // The lexer's limit does not cut stream data.
  {
    const QByteArray data("<< /Length 3 >>\nstream\nABC\nendstream");
    TpdfParser p(data, 0, 22); // up to and including "stream"
    auto o = p.ParseObject();
    ASSERT_TRUE(PdfAs<TpdfStream>(o.get()));
    EXPECT_EQ(PdfAs<TpdfStream>(o.get())->Data(), QByteArray("ABC"));
  }
}

TEST(PdfParser, IndirectObjects)
{
  int32_t num = -1, gen = -1;
  {
    TpdfParser p(QByteArray("12 3 obj << /A (x) >> endobj trailer"));
    auto o = p.ParseIndirect(num, gen);
    EXPECT_EQ(num, 12);
    EXPECT_EQ(gen, 3);
    EXPECT_EQ(o->ToPdfString(), "<</A (x)>>");
    EXPECT_TRUE(p.Lexer()->NextToken().IsKeyword("trailer"));
  }
  {
    TpdfParser p(QByteArray("4 0 obj endobj"));
    // An object without a value is a null object and not a null pointer, whether endobj or the end
    // of the data follows.
    EXPECT_TRUE(p.ParseIndirect(num, gen)->IsNull());
    TpdfParser q(QByteArray("4 0 obj"));
    EXPECT_TRUE(q.ParseIndirect(num, gen)->IsNull());
    TpdfParser r(QByteArray("4 0 obj 5 6 7"));
    EXPECT_EQ(r.ParseIndirect(num, gen)->ToPdfString(), "5");
    EXPECT_EQ(r.Lexer()->NextToken().Text, "6");
  }
  {
    TpdfParser p(QByteArray("  xref 0 1"));
    try {
      p.ParseIndirect(num, gen);
      FAIL() << "expected EpdfError";
    } catch (const EpdfError &e) {
      EXPECT_EQ(e.Message(), "Kein indirektes Objekt an Position 2.");
    }
  }
}

TEST(PdfParser, Searches)
{
  const QByteArray d("abcabcab");
  EXPECT_EQ(PdfFindBytes(d, "abc", 0, -1), 0);
  EXPECT_EQ(PdfFindBytes(d, "abc", 1, -1), 3);
  EXPECT_EQ(PdfFindBytes(d, "abc", 4, -1), -1);
  EXPECT_EQ(PdfFindBytes(d, "abc", 0, 5), 0);
  // A match has to lie wholly before the limit: the one at 3 needs the bytes up to 5, and a limit
  // of 5 ends at byte 4.
  EXPECT_EQ(PdfFindBytes(d, "abc", 1, 5), -1);
  EXPECT_EQ(PdfFindBytes(d, "", 3, -1), 3);
  EXPECT_EQ(PdfFindBytes(d, "abc", 2, 100), 3);
  EXPECT_EQ(PdfFindBytesBack(d, "abc", 100), 3);
  // The start is the highest position where a match may begin, so 2 excludes the one at 3, while
  // 100 above is brought back to the end of the data.
  EXPECT_EQ(PdfFindBytesBack(d, "abc", 2), 0);
  EXPECT_EQ(PdfFindBytesBack(d, "zz", 7), -1);
  EXPECT_EQ(PdfFindBytesBack(QByteArray("ab"), "abc", 5), -1);
}

TEST(PdfParser, HostileInputStaysBounded)
{
  // Nesting far beyond any real file: no stack overflow, the too-deep part reads as null.
  const int depth = 200000;
  QByteArray deep = QByteArray(depth, '[') + "1" + QByteArray(depth, ']') + " 42";
  TpdfParser p(deep);
  auto o = p.ParseObject();
  ASSERT_TRUE(o);
  int levels = 0;
  const TpdfObject *cur = o.get();
  while (const auto *a = PdfAs<TpdfArray>(cur)) {
    ++levels;
    ASSERT_EQ(a->Count(), 1);
    cur = a->GetItem(0);
  }
  // PdfMaxNesting arrays are built and the innermost holds the null that replaces the rest. The
  // part too deep still has to be read to its closing brackets, or the next object would not be
  // 42.
  EXPECT_EQ(levels, PdfMaxNesting);
  EXPECT_TRUE(cur->IsNull());
  EXPECT_EQ(p.ParseObject()->ToPdfString(), "42"); // parsing goes on behind the structure

  QByteArray deepDicts;
  for (int i = 0; i < 5000; ++i) deepDicts += "<</A ";
  TpdfParser q(deepDicts);
  EXPECT_TRUE(q.ParseObject());

  // Huge runs of digits or letters: no overflow, bounded keyword text; a long number stays a number
  // (leading zeros make long ones), one too large for a double the largest finite value.
  QByteArray letters(100000, 'x');
  TpdfLexer lx(letters);
  const TpdfToken t = lx.NextToken();
  EXPECT_EQ(t.Kind, TpdfTokenKind::tkKeyword);
  EXPECT_EQ(t.Text.size(), PdfMaxTokenText);
  // The fraction with 400 zeros is below the smallest double and reads as 0. The 100000 sevens are
  // above the largest and are held at that value, with the sign kept in the negative case, so no
  // infinity comes out.
  const struct {
    QByteArray Text;
    double Value;
  } longNumbers[] = {{QByteArray(300, '0') + "1", 1},
                     {"-" + QByteArray(300, '0') + "2.5", -2.5},
                     {"0." + QByteArray(400, '0') + "1", 0},
                     {QByteArray(100000, '7'), std::numeric_limits<double>::max()},
                     {"-" + QByteArray(400, '9') + ".5", -std::numeric_limits<double>::max()}};
  for (const auto &c : longNumbers) {
    const auto value = Parse(c.Text);
    ASSERT_EQ(value->Kind(), TpdfObjectKind::okNumber) << c.Text.left(20).constData();
    EXPECT_EQ(PdfAs<TpdfNumber>(value.get())->Value(), c.Value) << c.Text.left(20).constData();
  }
  EXPECT_GT(PdfAs<TpdfNumber>(Parse(QByteArray(300, '9') + ".5").get())->Value(), 1e299);
  const auto big = Parse(QByteArray(250, '9'));
  ASSERT_EQ(big->Kind(), TpdfObjectKind::okNumber);
  EXPECT_FALSE(PdfAs<TpdfNumber>(big.get())->IsInt());
  EXPECT_GT(PdfAs<TpdfNumber>(big.get())->Value(), 1e249);

  // Randomly damaged copies of a small file parse to the end without crashing or hanging.
  {
    const QByteArray base("1 0 obj\n<< /Type /Page /Kids [2 0 R (a\\)b) <4142> [[1 2] << /X /Y >>]] /N#41me 3.5 >>\n"
                          "stream\nxyz\nendstream\nendobj\n2 0 obj (str\\051ing) endobj trailer << /Root 1 0 R >>");
    // The fixed seed gives the same 3000 damaged inputs in each run, so a failure can be repeated.
    std::mt19937 rng(42);
    const char alphabet[] = "()<>[]{}/%\\#0123456789.+-RobjendstreamE \r\n\x00\xFF";
    for (int round = 0; round < 3000; ++round) {
      QByteArray d = base;
      const int edits = 1 + int(rng() % 6);
      for (int e = 0; e < edits; ++e) {
        const int pos = int(rng() % d.size());
        switch (rng() % 3) {
        // sizeof minus 1 leaves out the closing zero of the literal but keeps the zero byte inside
        // it, where strlen would stop.
        case 0: d[pos] = alphabet[rng() % (sizeof alphabet - 1)]; break;
        case 1: d.remove(pos, 1 + int(rng() % 8)); break;
        default: d.insert(pos, alphabet[rng() % (sizeof alphabet - 1)]); break;
        }
        // The next edit takes a remainder by d.size(), which must not be 0 after a removal has
        // emptied the data.
        if (d.isEmpty()) d = "x";
      }
      TpdfParser r(d);
      int guard = 0;
      // ParseObject returns null at the end of the data. A parser that stops moving forward would
      // go on returning objects, and the guard turns that endless loop into a failure.
      while (r.ParseObject() && ++guard < 10000) {
      }
      ASSERT_LT(guard, 10000) << d.toStdString();
    }
  }

  // Every prefix of a small file parses without crashing.
  const QByteArray file("1 0 obj\n<< /Type /Page /Kids [2 0 R (a\\)b) <4142>] /L 3 >>\nstream\nxyz\nendstream\nendobj");
  for (int i = 0; i <= file.size(); ++i) {
    TpdfParser r(file.left(i));
    int32_t n, g;
    try {
      // A prefix that ends before 1 0 obj is complete is no indirect object and may throw
      // EpdfError; another exception type would fail the test.
      r.ParseIndirect(n, g);
    } catch (const EpdfError &) {
    }
  }
}
