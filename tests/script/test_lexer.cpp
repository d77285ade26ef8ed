/*
 * Feeds short source texts to the lexer and checks the tokens that come back: kind, text, numeric
 * value and position. Most tests go through Lex, which tokenizes a whole text at once, or Kinds,
 * which reduces the result to the token kinds. The token list ends with an end token, so expected
 * sizes are one higher than the number of visible tokens. Bad input is reported by an exception
 * with line and column, which the last test checks against a table.
 */
#include "script/kivPascalScript.Lexer.h"
#include "script/kivPascalScript.Values.h"

#include "common/kivTestPrint.h"

#include <gtest/gtest.h>

#include <vector>

using namespace kivPascalScript;
using K = TkpsTokenKind;

namespace {

// Decoding from UTF-8 matters for umlauts and emoji: the lexer then sees UTF-16 text, and columns
// are counted in its units.
std::vector<TkpsToken> Lex(const char *ASource) { return TkpsLexer::Tokenize(QString::fromUtf8(ASource)); }

// The closing ttEOF is kept, so expected lists must end with it.
std::vector<K> Kinds(const char *ASource)
{
  std::vector<K> kinds;
  for (const TkpsToken &t : Lex(ASource))
    kinds.push_back(t.Kind);
  return kinds;
}

}  // namespace

TEST(ScriptLexer, EmptyTextIsOneEndToken)
{
  const auto tokens = Lex("");
  // ASSERT stops the test here, as indexing an empty vector below would be undefined.
  ASSERT_EQ(tokens.size(), 1u);
  EXPECT_EQ(tokens[0].Kind, K::ttEOF);
  EXPECT_EQ(tokens[0].Line, 1);
  EXPECT_EQ(tokens[0].Col, 1);
  EXPECT_TRUE(tokens[0].Text.isEmpty());

  TkpsLexer lexer(QStringLiteral("x"));
  EXPECT_EQ(lexer.Next().Kind, K::ttIdent);
  EXPECT_EQ(lexer.Next().Kind, K::ttEOF);
  // Asking again after the end yields the end token again, so a caller may read past it.
  EXPECT_EQ(lexer.Next().Kind, K::ttEOF);
}

TEST(ScriptLexer, KeywordsInAnyCaseKeepTheirSpelling)
{
  const auto tokens = Lex("BEGIN Begin begin");
  ASSERT_EQ(tokens.size(), 4u);
  EXPECT_EQ(tokens[0].Kind, K::kwBegin);
  EXPECT_EQ(tokens[1].Kind, K::kwBegin);
  EXPECT_EQ(tokens[2].Kind, K::kwBegin);
  EXPECT_EQ(tokens[1].Text, QStringLiteral("Begin"));

  // Every keyword is recognised from its display name in upper case, and only those 48 are.
  int keywords = 0;
  // The loop relies on the enum order: the keywords have to follow one another from kwAnd up to
  // the last value before KpsTokenKindCount. A kind of another sort placed in that range would
  // fail here.
  for (int k = static_cast<int>(K::kwAnd); k < KpsTokenKindCount; ++k) {
    const QString name = KpsTokenKindName(static_cast<K>(k));
    const auto t = TkpsLexer::Tokenize(name.toUpper());
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0].Kind, static_cast<K>(k)) << qPrintable(name);
    ++keywords;
  }
  // A new keyword changes this count, so the number has to be adapted along with the enum.
  EXPECT_EQ(keywords, 48);
  EXPECT_EQ(Lex("with")[0].Kind, K::ttIdent);
  EXPECT_EQ(Lex("forward")[0].Kind, K::ttIdent);
}

TEST(ScriptLexer, KindNames)
{
  // Kinds with varying text have a German word as their name, while symbols and keywords have
  // their own spelling. The keyword loop above depends on that, since it tokenizes the names.
  const std::pair<K, const char *> cases[] = {
      {K::ttEOF, "Dateiende"}, {K::ttIdent, "Name"},    {K::ttInteger, "Ganzzahl"},
      {K::ttFloat, "Zahl"},    {K::ttString, "String"}, {K::ttAssign, ":="},
      {K::ttNotEqual, "<>"},   {K::ttAt, "@"},          {K::kwAnd, "and"},
      {K::kwDownto, "downto"}, {K::kwImplementation, "implementation"}};
  for (const auto &[kind, text] : cases)
    EXPECT_EQ(KpsTokenKindName(kind), QString::fromLatin1(text));
}

TEST(ScriptLexer, Identifiers)
{
  // Letters outside ASCII may start a name or stand inside it, and digits may follow the first
  // character.
  const auto tokens = Lex("Größe _x1 a1b2 été");
  ASSERT_EQ(tokens.size(), 5u);
  EXPECT_EQ(tokens[0].Kind, K::ttIdent);
  EXPECT_EQ(tokens[0].Text, QString::fromUtf8("Größe"));
  EXPECT_EQ(tokens[1].Text, QStringLiteral("_x1"));
  EXPECT_EQ(tokens[2].Text, QStringLiteral("a1b2"));
  EXPECT_EQ(tokens[3].Text, QString::fromUtf8("été"));
}

TEST(ScriptLexer, Numbers)
{
  // Hex digits fill the 64 bits directly, so sixteen F set every bit and read as -1. Leading zeros
  // do not count against the width, which the third number with its more than sixteen digits
  // shows.
  const auto hex = Lex("$1F $FFFFFFFFFFFFFFFF $00000000000000000001 9223372036854775807 0");
  EXPECT_EQ(hex[0].Kind, K::ttInteger);
  EXPECT_EQ(hex[0].IntValue, 31);
  EXPECT_EQ(hex[0].Text, QStringLiteral("$1F"));
  EXPECT_EQ(hex[1].IntValue, -1);
  EXPECT_EQ(hex[2].IntValue, 1);
  EXPECT_EQ(hex[3].IntValue, INT64_MAX);
  EXPECT_EQ(hex[4].IntValue, 0);

  // A fraction or an exponent makes the token a float even when the value is whole, as in 3.0 or
  // 1e3.
  const auto floats = Lex("1.5 1e3 2E-2 3.0 4e+1");
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(floats[static_cast<size_t>(i)].Kind, K::ttFloat) << i;
  EXPECT_DOUBLE_EQ(floats[0].FloatValue, 1.5);
  EXPECT_DOUBLE_EQ(floats[1].FloatValue, 1000);
  EXPECT_DOUBLE_EQ(floats[2].FloatValue, 0.02);
  EXPECT_DOUBLE_EQ(floats[4].FloatValue, 40);
  EXPECT_EQ(floats[2].Text, QStringLiteral("2E-2"));

  // An e without digits after it does not belong to the number: "1e+" becomes 1, the name e and a
  // plus.
  EXPECT_EQ(Kinds("1e"), (std::vector<K>{K::ttInteger, K::ttIdent, K::ttEOF}));
  EXPECT_EQ(Kinds("1e+"), (std::vector<K>{K::ttInteger, K::ttIdent, K::ttPlus, K::ttEOF}));
  // A dot counts as a decimal point only when a digit follows; otherwise the range 1..5 would be
  // read as the number "1." and a rest.
  EXPECT_EQ(Kinds("1..5"), (std::vector<K>{K::ttInteger, K::ttDotDot, K::ttInteger, K::ttEOF}));
  const auto dotName = Lex("1.e5");
  EXPECT_EQ(Kinds("1.e5"), (std::vector<K>{K::ttInteger, K::ttDot, K::ttIdent, K::ttEOF}));
  EXPECT_EQ(dotName[2].Text, QStringLiteral("e5"));
}

TEST(ScriptLexer, Strings)
{
  struct TCase {
    const char *Source;
    QString Value;
  };
  // Quoted parts and # codes that touch form one token: #$41#66 is 65 and 66, hence "AB". In ''''
  // the outer quotes delimit and the inner pair stands for one quote. A lone carriage return is
  // allowed inside a string, while a line feed is an error in the table of the last test.
  const TCase cases[] = {
      {"'It''s'", QStringLiteral("It's")},
      {"'a'#13#10'b'", QStringLiteral("a\r\nb")},
      {"#$41#66", QStringLiteral("AB")},
      {"''", QString()},
      {"''''", QStringLiteral("'")},
      {"'x'", QStringLiteral("x")},
      {"'a\rb'", QStringLiteral("a\rb")},
      {"#0", QString(QChar(char16_t(0)))},
      {"#128512", QString::fromUtf8("\xF0\x9F\x98\x80")},
      {"#$10FFFF", QString::fromUcs4(U"\U0010FFFF", 1)},
  };
  for (const TCase &c : cases) {
    const auto tokens = Lex(c.Source);
    ASSERT_EQ(tokens.size(), 2u) << c.Source;
    EXPECT_EQ(tokens[0].Kind, K::ttString) << c.Source;
    EXPECT_EQ(tokens[0].Text, c.Value) << c.Source;
  }
  // Code 128512 lies above $FFFF and is stored as a surrogate pair, so one character has size 2.
  EXPECT_EQ(Lex("#128512")[0].Text.size(), 2);
  // parts separated by a blank are two tokens
  EXPECT_EQ(Kinds("'a' 'b'"), (std::vector<K>{K::ttString, K::ttString, K::ttEOF}));
}

TEST(ScriptLexer, Symbols)
{
  // Symbols are read from the left and the longest match wins: ":==" gives := and =, "<<=" gives <
  // and <=, and "..." gives .. and a single dot.
  EXPECT_EQ(Kinds("+-*/:==<><<=>>=()[],;:...^@"),
            (std::vector<K>{K::ttPlus, K::ttMinus, K::ttStar, K::ttSlash, K::ttAssign, K::ttEqual, K::ttNotEqual,
                            K::ttLess, K::ttLessEq, K::ttGreater, K::ttGreaterEq, K::ttLParen, K::ttRParen,
                            K::ttLBracket, K::ttRBracket, K::ttComma, K::ttSemicolon, K::ttColon, K::ttDotDot,
                            K::ttDot, K::ttCaret, K::ttAt, K::ttEOF}));
  EXPECT_EQ(Kinds("a<>b"), (std::vector<K>{K::ttIdent, K::ttNotEqual, K::ttIdent, K::ttEOF}));
  EXPECT_EQ(Kinds("a<=b"), (std::vector<K>{K::ttIdent, K::ttLessEq, K::ttIdent, K::ttEOF}));
  EXPECT_EQ(Kinds("x:=1"), (std::vector<K>{K::ttIdent, K::ttAssign, K::ttInteger, K::ttEOF}));
  // Symbols carry no text; their kind says everything.
  EXPECT_TRUE(Lex("+")[0].Text.isEmpty());
}

TEST(ScriptLexer, CommentsAndPositions)
{
  EXPECT_EQ(Kinds("a // b c\n d"), (std::vector<K>{K::ttIdent, K::ttIdent, K::ttEOF}));
  EXPECT_EQ(Kinds("a (* { *) b { (* } c {$I x}"), (std::vector<K>{K::ttIdent, K::ttIdent, K::ttIdent, K::ttEOF}));
  // A single ( or / must not be mistaken for the start of a comment.
  EXPECT_EQ(Kinds("a ( b / c"), (std::vector<K>{K::ttIdent, K::ttLParen, K::ttIdent, K::ttSlash, K::ttIdent, K::ttEOF}));

  const auto tokens = Lex("a\n  b { x\n y } c\r\td (* \n\n *) e\x01 f");
  ASSERT_EQ(tokens.size(), 7u);
  const std::pair<int, int> positions[] = {{1, 1}, {2, 3}, {3, 6}, {3, 9}, {5, 5}, {5, 8}, {5, 9}};
  for (size_t i = 0; i < tokens.size(); ++i) {
    EXPECT_EQ(tokens[i].Line, positions[i].first) << i;
    EXPECT_EQ(tokens[i].Col, positions[i].second) << i;
  }
  // columns count UTF-16 code units
  const auto wide = Lex("'\xF0\x9F\x98\x80' x");
  // The quotes take columns 1 and 4, the emoji 2 and 3 and the blank 5, so x stands at 6.
  EXPECT_EQ(wide[1].Col, 6);
}

TEST(ScriptLexer, ErrorsWithPositions)
{
  struct TCase {
    const char *Source;
    const char *Message;
    int Line, Col;
  };
  // An unexpected character is reported at its own column, but a bad literal or an open comment
  // where reading stopped: "9223372036854775808" has 19 digits, so column 20. Code 1114112 is one
  // above the highest code point $10FFFF, and $D800 is half of a surrogate pair. In "(*)" the star
  // belongs to the opening sign and cannot close the comment as well.
  const TCase cases[] = {
      {"x€", "Unerwartetes Zeichen \"€\".", 1, 2},
      {"a & b", "Unerwartetes Zeichen \"&\".", 1, 3},
      {"a\n  \"", "Unerwartetes Zeichen \"\"\".", 2, 3},
      {"{ a { b } c }", "Unerwartetes Zeichen \"}\".", 1, 13},
      {"!", "Unerwartetes Zeichen \"!\".", 1, 1},
      {"x \xF0\x9F\x98\x80", "Unerwartetes Zeichen \"\xF0\x9F\x98\x80\".", 1, 3},
      {"$", "Ungültige Hexzahl $.", 1, 2},
      {"x := $;", "Ungültige Hexzahl $.", 1, 7},
      {"$1FFFFFFFFFFFFFFFF", "Ungültige Hexzahl $1FFFFFFFFFFFFFFFF.", 1, 19},
      {"9223372036854775808", "Ganzzahl 9223372036854775808 ist zu groß.", 1, 20},
      {"1e400", "Ungültige Zahl 1e400.", 1, 6},
      {"#1114112", "Ungültiger Zeichencode nach #.", 1, 9},
      {"'a'#", "Ungültiger Zeichencode nach #.", 1, 5},
      {"#$", "Ungültiger Zeichencode nach #.", 1, 3},
      {"#99999999999999999999", "Ungültiger Zeichencode nach #.", 1, 22},
      {"#$D800", "Ungültiger Zeichencode nach #.", 1, 7},
      {"'abc\nx'", "String ohne schließendes Anführungszeichen.", 1, 5},
      {"x := 'abc", "String ohne schließendes Anführungszeichen.", 1, 10},
      {"{ a", "Kommentar { ohne schließende }.", 1, 4},
      {"(* a\n b", "Kommentar (* ohne schließendes *).", 2, 3},
      {"(*)", "Kommentar (* ohne schließendes *).", 1, 4},
  };
  for (const TCase &c : cases) {
    try {
      TkpsLexer::Tokenize(QString::fromUtf8(c.Source));
      // Reached only when nothing was thrown; ADD_FAILURE records it and lets the remaining
      // entries run.
      ADD_FAILURE() << "no error for " << c.Source;
    } catch (const EkpsCompileError &e) {
      EXPECT_EQ(e.RawMessage(), QString::fromUtf8(c.Message)) << c.Source;
      EXPECT_EQ(e.Line(), c.Line) << c.Source;
      EXPECT_EQ(e.Col(), c.Col) << c.Source;
      // Message is the raw text with the position put in front, so both forms have to agree on
      // line and column.
      EXPECT_EQ(e.Message(), QStringLiteral("Zeile %1, Spalte %2: %3").arg(c.Line).arg(c.Col).arg(e.RawMessage()));
    }
  }
}
