// Hand-written readers of the helper compilation against the rules they stand for: the
// declaration head against its pattern, and callback bodies filled per element against the two
// replacements (index first, then the value in that result) that define the element texts.
#include "script_test_util.h"

#include <QRandomGenerator>

#include "html/dom/kivHtml.RegEx.h"
#include "html/script/kivHtml.ScriptExpansion.h"
#include "html/script/kivHtml.ScriptFolding.h"

using namespace kivHtml;

namespace {

const QString KDeclarationPattern = QStringLiteral("(?is)^\\s*(const|let|var)\\s+(.+?)\\s*;\\s*$");

// "keyword|list" as the pattern reads the statement, "-" when it does not match.
QString ByPattern(const QString &AStatement)
{
  const TRegexMatch m = RegExMatch(AStatement, KDeclarationPattern, TRegExOption::roNone);
  return m.Success() ? m.Captured(1) + u'|' + m.Captured(2) : QStringLiteral("-");
}

// The same by hand; "?" when the reader leaves the statement to the pattern.
QString ByHand(const QString &AStatement)
{
  QString keyword, list;
  const int read = ReadScriptDeclarationHead(AStatement, keyword, list);
  return read > 0 ? keyword + u'|' + list : read == 0 ? QStringLiteral("-") : QStringLiteral("?");
}

// Random text from pieces that sit at the pattern's edges: keywords in both cases, the six blanks
// of the pattern, blanks it does not know (NUL, U+0085, U+00A0), a long s that Unicode folds to
// "s", semicolons and declarator text.
QString RandomStatement(QRandomGenerator &ARandom)
{
  static const QStringList KPieces = {
      "const", "CONST", "Let", "var", "con\u017Ft", "l", "et", " ", "\t", "\n", "\v", "\f", "\r", QString(QChar(0)),
      "\u0085", "\u00A0", ";", ";", "x", "= 1", ",", "'a;'", "\u212A"};
  QString out;
  const int count = ARandom.bounded(1, 9);
  for (int i = 0; i < count; ++i)
    out += KPieces[ARandom.bounded(int(KPieces.size()))];
  return out;
}

const QString KDeclaratorPattern = QStringLiteral("(?is)^\\s*([A-Za-z_$][A-Za-z0-9_$]*)(?:\\s*=\\s*(.+?))?\\s*$");

// "name|init" (with "=" when the initialiser part matched) by the pattern and by hand.
QString DeclaratorByPattern(const QString &ADeclarator)
{
  const TRegexMatch m = RegExMatch(ADeclarator, KDeclaratorPattern, TRegExOption::roNone);
  return m.Success() ? m.Captured(1) + u'|' + (m.Captured(2).isEmpty() ? QString() : u'=' + m.Captured(2)) : QStringLiteral("-");
}

QString DeclaratorByHand(const QString &ADeclarator)
{
  QString name, init;
  bool hasInit = false;
  const int read = ReadScriptDeclarator(ADeclarator, name, init, hasInit);
  if (read < 0)
    return QStringLiteral("?");
  return read == 0 ? QStringLiteral("-") : name + u'|' + (hasInit ? u'=' + init : QString());
}

QString RandomDeclarator(QRandomGenerator &ARandom)
{
  static const QStringList KPieces = {"a", "B9", "_", "$", "9", " ", "\t", "\v", "=", "= 1", "==", "[", ",", "'x = y'",
                                      "\u017F", "\u212A", "\u00A0", QString(QChar(0)), "\n"};
  QString out;
  const int count = ARandom.bounded(1, 7);
  for (int i = 0; i < count; ++i)
    out += KPieces[ARandom.bounded(int(KPieces.size()))];
  return out;
}

// b_i of one element: the index name replaced first, the value name in that result.
QString ElementText(const QString &ABody, const QString &AIndexName, const QString &AIndexText, const QString &AValueName,
                    const QString &AValueText)
{
  QString b = AIndexName.isEmpty() ? ABody : ReplaceScriptIdentifier(ABody, AIndexName, AIndexText);
  return ReplaceScriptIdentifier(b, AValueName, AValueText);
}

} // namespace

TEST(HtmlScriptCompileReading, DeclarationHeadReadsAsItsPattern)
{
  struct {
    const char *Statement;
    const char *Expected;  // by the pattern; the reader gives the same or leaves it to the pattern
  } const cases[] = {
      {"const a = 1;", "const|a = 1"},
      {"  LET a = 1 , b = 2 ;  \n", "LET|a = 1 , b = 2"},
      {"var\ta;", "var|a"},
      {"const a = 'x;'; ", "const|a = 'x;'"},
      {"const a = 1; b = 2;", "const|a = 1; b = 2"},
      {"constant = 1;", "-"},
      {"const a = 1", "-"},
      {"const a = 1; //", "-"},
      {"const  ;", "const| "},
      {"const ;", "-"},
      {"let\v\fa\v;\f", "let|a"},
      {"con\u017Ft a = 1;", "con\u017Ft|a = 1"},  // Unicode case folding: long s is "s"
      {"\u00A0const a = 1;", "-"},
  };
  for (const auto &c : cases) {
    const QString statement = QString::fromUtf8(c.Statement);
    EXPECT_EQ(ByPattern(statement), QString::fromUtf8(c.Expected)) << c.Statement;
    const QString hand = ByHand(statement);
    if (hand != u"?")
      EXPECT_EQ(hand, QString::fromUtf8(c.Expected)) << c.Statement;
  }
  // A long statement is always the pattern's.
  EXPECT_EQ(ByHand("const a = '" + QString(5000, u'x') + "';"), "?");

  QRandomGenerator random(20261217);
  int decided = 0;
  for (int i = 0; i < 20000; ++i) {
    const QString statement = RandomStatement(random);
    const QString hand = ByHand(statement);
    if (hand == u"?")
      continue;
    ++decided;
    ASSERT_EQ(hand, ByPattern(statement)) << statement.toStdString();
  }
  EXPECT_GT(decided, 10000);
}

TEST(HtmlScriptCompileReading, CallbackElementsAsTheTwoReplacements)
{
  // Bodies where strings, escapes, members and neighbouring names decide what is a use.
  const QStringList bodies = {
      "x === 1",
      "x + i",
      "i * 2 > x.length",
      "'x' + x + \"i\\\"x\" + `i` + i",
      "xi + ix + x$ + $x + x",
      "o.x + o[i] + x",
      "x + '\\'' + i + \"\\\\\" + x",
      "\\x + i",
  };
  // Element texts that carry quotes and the callback's own names.
  const QStringList elements = {"1", "x", "'i'", "\"x\"", "i + x", "'", "`x`"};
  for (const QString &body : bodies) {
    for (const QString &method : {QStringLiteral("some"), QStringLiteral("every"), QStringLiteral("findIndex"),
                                  QStringLiteral("find")}) {
      const QString text = QStringLiteral("items.%1((x, i) => %2)").arg(method, body);
      QString expected = method == u"some" || method == u"every" ? QStringLiteral("(") : QString();
      for (int k = 0; k < elements.size(); ++k) {
        const QString b = ElementText(body, "i", QString::number(k), "x", u'(' + elements[k] + u')');
        if (method == u"some" || method == u"every")
          expected += (k > 0 ? (method == u"some" ? QStringLiteral("||") : QStringLiteral("&&")) : QString()) + u'(' + b + u')';
        else
          expected += QStringLiteral("((") + b + QStringLiteral(")?") +
                      (method == u"find" ? u'(' + elements[k] + u')' : QString::number(k)) + u':';
      }
      if (method == u"some" || method == u"every")
        expected += u')';
      else
        expected += (method == u"find" ? QStringLiteral("undefined") : QStringLiteral("-1")) +
                    QString(elements.size(), u')');
      QString out;
      ASSERT_TRUE(ExpandLocalCollectionReferences(text, "items", elements, true, out)) << text.toStdString();
      EXPECT_EQ(out, expected) << text.toStdString();
    }
  }
}

TEST(HtmlScriptCompileReading, PositionTextsWithQuotesOrTheValueName)
{
  // Under an active filter the index text is a position text that repeats the conditions; with
  // quotes or the value name in an element it must still read as the two replacements do.
  const QStringList elements = {"'a'", "x", "\"i\""};
  QString out;
  ASSERT_TRUE(ExpandLocalCollectionReferences("items.filter(x => x != 0).some((x, i) => i > 0 && x == 'i')", "items",
                                              elements, true, out));
  QStringList conditions;
  for (const QString &e : elements)
    conditions << ElementText("x != 0", {}, {}, "x", "((" + e + "))");
  QString expected = QStringLiteral("(false");
  for (int k = 0; k < elements.size(); ++k) {
    const QString pos = FilteredPositionExpression(conditions, k);
    const QString b = ElementText("i > 0 && x == 'i'", "i", u'(' + pos + u')', "x", "((" + elements[k] + "))");
    expected += QStringLiteral("||((") + conditions[k] + QStringLiteral(")&&(") + b + QStringLiteral("))");
  }
  expected += u')';
  EXPECT_EQ(out, expected);
}

TEST(HtmlScriptCompileReading, DeclaratorReadsAsItsPattern)
{
  struct {
    const char *Declarator;
    const char *Expected;
  } const cases[] = {
      {"a", "a|"},        {"  a  ", "a|"},          {"a = 1", "a|=1"},         {"$a=b + c  ", "$a|=b + c"},
      {"a = ", "a|= "},   {"a =", "-"},            {"9a = 1", "-"},           {"a b", "-"},
      {"a == 1", "a|== 1"}, {"a\u017F = 1", "a\u017F|=1"}, {"[a] = b", "-"}, {"a = 'x', b", "a|='x', b"},
  };
  for (const auto &c : cases) {
    const QString declarator = QString::fromUtf8(c.Declarator);
    EXPECT_EQ(DeclaratorByPattern(declarator), QString::fromUtf8(c.Expected)) << c.Declarator;
    const QString hand = DeclaratorByHand(declarator);
    if (hand != u"?")
      EXPECT_EQ(hand, QString::fromUtf8(c.Expected)) << c.Declarator;
  }
  QRandomGenerator random(17122026);
  int decided = 0;
  for (int i = 0; i < 20000; ++i) {
    const QString declarator = RandomDeclarator(random);
    const QString hand = DeclaratorByHand(declarator);
    if (hand == u"?")
      continue;
    ++decided;
    ASSERT_EQ(hand, DeclaratorByPattern(declarator)) << declarator.toStdString();
  }
  EXPECT_GT(decided, 10000);
}

TEST(HtmlScriptCompileReading, ReturnStatementReadsAsItsPatterns)
{
  const auto byPatterns = [](const QString &AStatement) {
    TRegexMatch m = RegExMatch(AStatement, "(?is)^\\s*return\\s+(.+?)\\s*;\\s*$", TRegExOption::roNone);
    if (!m.Success())
      m = RegExMatch(AStatement, "(?is)^\\s*return\\s+(.+?)\\s*$", TRegExOption::roNone);
    return m.Success() ? u'=' + m.Captured(1) : QStringLiteral("-");
  };
  const auto byHand = [](const QString &AStatement) {
    QString expression;
    const int read = ReadScriptReturnStatement(AStatement, expression);
    return read < 0 ? QStringLiteral("?") : read == 0 ? QStringLiteral("-") : u'=' + expression;
  };
  struct {
    const char *Statement;
    const char *Expected;
  } const cases[] = {
      {"return a;", "=a"},          {"  RETURN a + b ;  ", "=a + b"}, {"return a", "=a"},
      {"return a; b;", "=a; b"},    {"return a; b", "=a; b"},         {"return\n(1)\n;", "=(1)"},
      {"returna;", "-"},            {"return;", "-"},                 {"return ;", "=;"},
      {"return  ;", "= "},          {"return ;;", "=;"},              {"return 'x;'", "='x;'"},
  };
  for (const auto &c : cases) {
    const QString statement = QString::fromUtf8(c.Statement);
    EXPECT_EQ(byPatterns(statement), QString::fromUtf8(c.Expected)) << c.Statement;
    const QString hand = byHand(statement);
    if (hand != u"?")
      EXPECT_EQ(hand, QString::fromUtf8(c.Expected)) << c.Statement;
  }
  static const QStringList KPieces = {"return", "RETURN", "ret", "urn", " ", "\t", "\v", "\n", ";", ";", "a", "'b;'",
                                      "\u00A0", QString(QChar(0)), "\u212A", "x + 1"};
  QRandomGenerator random(1225);
  int decided = 0;
  for (int i = 0; i < 20000; ++i) {
    QString statement;
    const int count = random.bounded(1, 8);
    for (int k = 0; k < count; ++k)
      statement += KPieces[random.bounded(int(KPieces.size()))];
    const QString hand = byHand(statement);
    if (hand == u"?")
      continue;
    ++decided;
    ASSERT_EQ(hand, byPatterns(statement)) << statement.toStdString();
  }
  EXPECT_GT(decided, 10000);
}
