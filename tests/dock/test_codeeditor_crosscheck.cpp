// The highlighter against the engine's own lexer, on every script of the engine's test suites:
// where the engine reads a name or a keyword, the highlighter must colour exactly that extent.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include "dock/codeeditor/kivCodingEditor.Lexer.h"
#include "script/kivPascalScript.Lexer.h"

using namespace kivCodingEditor;
namespace kps = kivPascalScript;

namespace {

// Raw string literals and plain string literals (with the usual escapes) of a C++ source.
QStringList StringLiterals(const QString &ASource)
{
  QStringList out;
  int i = 0;
  const int n = ASource.size();
  while (i < n) {
    if (ASource.at(i) == u'R' && ASource.mid(i, 2) == QLatin1String("R\"")) {
      const int open = ASource.indexOf(u'(', i + 2);
      if (open < 0)
        break;
      const QString closer = u')' + ASource.mid(i + 2, open - i - 2) + u'"';
      const int close = ASource.indexOf(closer, open + 1);
      if (close < 0)
        break;
      out << ASource.mid(open + 1, close - open - 1);
      i = close + closer.size();
    } else if (ASource.at(i) == u'"') {
      QString lit;
      int p = i + 1;
      while (p < n && ASource.at(p) != u'"' && ASource.at(p) != u'\n') {
        if (ASource.at(p) == u'\\' && p + 1 < n) {
          const QChar e = ASource.at(p + 1);
          lit += e == u'n' ? QChar(u'\n') : e == u'r' ? QChar(u'\r') : e == u't' ? QChar(u'\t') : e;
          p += 2;
        } else {
          lit += ASource.at(p++);
        }
      }
      out << lit;
      i = p + 1;
    } else if (ASource.at(i) == u'\'') {
      i = ASource.indexOf(u'\'', i + 1) + 1; // a character literal such as '"'
      if (i <= 0)
        break;
    } else if (ASource.mid(i, 2) == QLatin1String("//")) {
      i = ASource.indexOf(u'\n', i);
      if (i < 0)
        break;
    } else {
      ++i;
    }
  }
  return out;
}

TEST(CodeLexerCrossCheck, HighlighterTokensMatchTheEnginesNamesAndKeywords)
{
  const TkivCodeLanguage lang;
  QDir dir(QString::fromUtf8(KIV_SCRIPT_TESTS_DIR));
  const QStringList files = dir.entryList({"*.cpp", "*.h"}, QDir::Files);
  ASSERT_FALSE(files.isEmpty());
  int scripts = 0, words = 0, keywords = 0;
  for (const QString &name : files) {
    QFile f(dir.filePath(name));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    for (const QString &script : StringLiterals(QString::fromUtf8(f.readAll()))) {
      std::vector<kps::TkpsToken> engine;
      try {
        engine = kps::TkpsLexer::Tokenize(script);
      } catch (...) {
        continue; // scripts that test lexical errors
      }
      // Lines as the engine counts them: a lone CR is blank space inside a line to it.
      const QStringList lines = script.split(u'\n');
      std::vector<std::vector<TkivCodeToken>> highlighted;
      TkivCodeLineState state = TkivCodeLineState::clsNormal;
      for (const QString &line : lines)
        highlighted.push_back(TokenizeLine(line, lang, state));
      ++scripts;
      for (const kps::TkpsToken &t : engine) {
        const bool keyword = t.Kind >= kps::TkpsTokenKind::kwAnd;
        if (t.Kind != kps::TkpsTokenKind::ttIdent && !keyword)
          continue;
        ASSERT_GE(t.Line, 1);
        ASSERT_LE(t.Line, static_cast<int>(highlighted.size()));
        const auto &tokens = highlighted[static_cast<size_t>(t.Line) - 1];
        // The number rules differ on purpose ("1e" and "1.e5" are one number to the highlighter,
        // a number and a name to the engine): a name inside a highlighted number is not compared.
        const auto covering = std::find_if(tokens.begin(), tokens.end(), [&](const TkivCodeToken &h) {
          return h.Start < t.Col && t.Col < h.Start + h.Length;
        });
        if (covering != tokens.end() && covering->Kind == TkivCodeTokenKind::ctkNumber)
          continue;
        auto it = std::find_if(tokens.begin(), tokens.end(), [&](const TkivCodeToken &h) { return h.Start == t.Col; });
        EXPECT_NE(it, tokens.end()) << name.toStdString() << ": no token at " << t.Line << ":" << t.Col << " for "
                                    << t.Text.toStdString() << " in\n" << script.toStdString();
        if (it == tokens.end())
          continue;
        EXPECT_EQ(it->Length, t.Text.size()) << name.toStdString() << ": " << t.Text.toStdString();
        ++words;
        if (keyword && lang.KindOfWord(t.Text) == TkivCodeTokenKind::ctkKeyword) {
          EXPECT_EQ(it->Kind, TkivCodeTokenKind::ctkKeyword) << t.Text.toStdString();
          ++keywords;
        }
      }
    }
  }
  // The engine's suites hold hundreds of scripts; a broken extraction would check next to nothing.
  EXPECT_GT(scripts, 200);
  EXPECT_GT(keywords, 500);
  EXPECT_GT(words, 2000);
}

} // namespace
