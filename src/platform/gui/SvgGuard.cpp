/*
 * Filters SVG text by matching on the characters, without an XML parser. MakeSvgTextSafe refuses
 * by length and declarations first, then uses the plain scan of SvgTextContains to decide whether
 * the costlier regular expressions have to run. With or without stripping, the text must pass the
 * nesting count before it is returned.
 */
#include "platform/gui/SvgGuard.h"

#include "platform/rtl/Regex.h"

#include <algorithm>

namespace {

constexpr TRegexOptions kSvgGuardI = TRegexOption::roCaseless;
constexpr TRegexOptions kSvgGuardIS = TRegexOption::roCaseless | TRegexOption::roDotAll;

QString SvgGuardReplace(const QString &AText, const QString &APattern)
{
  return TRegex::Cached(APattern, kSvgGuardIS).Replace(AText, QString());
}

} // namespace

bool SvgTextContains(const QString &AText, QLatin1StringView AWord)
{
  const char16_t *t = reinterpret_cast<const char16_t *>(AText.utf16());
  const qsizetype n = AText.size(), m = AWord.size();
  const char *w = AWord.data();
  for (qsizetype i = 0; i + m <= n; ++i) {
    qsizetype k = 0;
    while (k < m) {
      char16_t c = t[i + k];
      if (c >= u'A' && c <= u'Z')
        c = char16_t(c + 32);
      if (c != char16_t(w[k]))
        break;
      ++k;
    }
    if (k == m)
      return true;
  }
  return false;
}

// In "<g><g/></g>" the first tag raises the depth to 1, the empty-element tag leaves it there and
// the end tag lowers it to 0, so the answer is 1.
int SvgNestingDepth(const QString &AText)
{
  int tiefe = 0, hoechste = 0;
  for (qsizetype i = 0; i + 1 < AText.size(); ++i) {
    if (AText[i] != QLatin1Char('<'))
      continue;
    const QChar n = AText[i + 1];
    if (n == QLatin1Char('/')) {
      // Held at 0, so surplus end tags cannot offset the start tags after them.
      tiefe = std::max(0, tiefe - 1);
      continue;
    }
    if (n == QLatin1Char('!') || n == QLatin1Char('?'))
      continue;
    const qsizetype ende = AText.indexOf(QLatin1Char('>'), i);
    if (ende < 0)
      break;
    if (AText[ende - 1] != QLatin1Char('/'))
      ++tiefe;
    hoechste = std::max(hoechste, tiefe);
    if (hoechste > kMaxSvgNesting)
      return -1;
    i = ende;
  }
  return hoechste;
}

QString MakeSvgTextSafe(const QString &AText)
{
  if (AText.size() > kMaxSvgTextLength)
    return {};
  // The scan also hits longer words such as "<!doctypes"; the word boundary in the expression lets
  // those through.
  if ((SvgTextContains(AText, QLatin1StringView("<!doctype")) || SvgTextContains(AText, QLatin1StringView("<!entity"))) &&
      TRegex::Cached(QStringLiteral(R"(<!(DOCTYPE|ENTITY)\b)"), kSvgGuardI).IsMatch(AText))
    return {};
  const bool bild = SvgTextContains(AText, QLatin1StringView("<image")), verweis = SvgTextContains(AText, QLatin1StringView("href"));
  if (!bild && !verweis)
    return SvgNestingDepth(AText) < 0 ? QString() : AText;
  QString text = AText;
  // image elements (under any prefix) with their content, then any left as empty-element tags
  text = SvgGuardReplace(text, QStringLiteral(R"(<(?:[\w.-]+:)?image\b[^>]*?/>)"));
  // Runs after the empty-element tags are gone: otherwise a match could start at an "<image/>" and
  // reach to a later "</image>", taking the drawing between them along.
  text = SvgGuardReplace(text, QStringLiteral(R"(<(?:[\w.-]+:)?image\b.*?</(?:[\w.-]+:)?image\s*>)"));
  text = SvgGuardReplace(text, QStringLiteral(R"(<(?:[\w.-]+:)?image\b[^>]*>)"));
  // links to anything but a fragment of this document, under any prefix, in either quote style
  text = SvgGuardReplace(text, QStringLiteral(R"re(\s(?:[\w.-]+:)?href\s*=\s*"(?!\s*#)[^"]*")re"));
  // The lookahead spares fragments: '#a' stays, 'b.svg#a' goes.
  text = SvgGuardReplace(text, QStringLiteral(R"re(\s(?:[\w.-]+:)?href\s*=\s*'(?!\s*#)[^']*')re"));
  // Counted on the stripped text, so removed elements add no depth.
  if (SvgNestingDepth(text) < 0)
    return {};
  return text;
}
