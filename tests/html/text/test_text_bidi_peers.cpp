// The token bidi algorithm against real peers: the class and bracket tables against ICU's
// character properties, Unicode's BidiCharacterTest.txt with one token per code point (the
// deviations of token granularity listed in a fixture with their reasons), and generated lines
// of words against ICU's ubidi, with FriBiDi settling where ICU and we differ.
#include <gtest/gtest.h>

#include <unicode/ubidi.h>
#include <unicode/uchar.h>

#include <QFile>
#include <QMap>
#include <QSet>
#include <QTextStream>

#include <vector>

#include "html/text/kivHtml.TextBidi.h"
#include "html/text/kivHtml.TextScripts.h"
#include "text_bidi_util.h"

using namespace kivHtml;

namespace {

THtmlBidiTokenClass BidiPeerIcuClass(UChar32 c)
{
  switch (u_charDirection(c)) {
  case U_LEFT_TO_RIGHT: return hbtcStrongLtr;
  case U_RIGHT_TO_LEFT: return hbtcStrongRtl;
  case U_RIGHT_TO_LEFT_ARABIC: return hbtcArabicLetter;
  case U_EUROPEAN_NUMBER: return hbtcEuropeanNumber;
  case U_ARABIC_NUMBER: return hbtcArabicNumber;
  case U_EUROPEAN_NUMBER_SEPARATOR: return hbtcEuropeanSeparator;
  case U_EUROPEAN_NUMBER_TERMINATOR: return hbtcEuropeanTerminator;
  case U_COMMON_NUMBER_SEPARATOR: return hbtcCommonSeparator;
  case U_DIR_NON_SPACING_MARK: return hbtcNonSpacingMark;
  case U_WHITE_SPACE_NEUTRAL: return hbtcWhitespace;
  case U_BOUNDARY_NEUTRAL:
  case U_LEFT_TO_RIGHT_EMBEDDING: case U_LEFT_TO_RIGHT_OVERRIDE: case U_RIGHT_TO_LEFT_EMBEDDING:
  case U_RIGHT_TO_LEFT_OVERRIDE: case U_POP_DIRECTIONAL_FORMAT: case U_LEFT_TO_RIGHT_ISOLATE:
  case U_RIGHT_TO_LEFT_ISOLATE: case U_FIRST_STRONG_ISOLATE: case U_POP_DIRECTIONAL_ISOLATE:
    return hbtcBoundaryNeutral;
  default: return hbtcNeutral;
  }
}

QString BidiPeerFixture(const char *AName) { return QStringLiteral(KIV_HTML_TEXT_FIXTURES "/") + QLatin1String(AName); }

// The deviation fixture: "# reason" headers, then line numbers of BidiCharacterTest.txt.
QMap<int, QString> BidiPeerReadDeviations()
{
  QMap<int, QString> out;
  QFile f(BidiPeerFixture("bidi_character_deviations.txt"));
  if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
    return out;
  QString reason;
  QTextStream in(&f);
  while (!in.atEnd()) {
    const QString line = in.readLine().trimmed();
    if (line.startsWith(QLatin1String("## ")))
      reason = line.mid(3);
    else if (!line.isEmpty() && !line.startsWith(QLatin1Char('#')))
      for (const QString &n : line.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        out.insert(n.toInt(), reason);
  }
  return out;
}

} // namespace

TEST(HtmlTextBidiPeers, ClassTableEqualsIcu)
{
  int differing = 0;
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF)
      continue;
    const THtmlBidiTokenClass ours = BidiClassOfCodePoint(c);
    const THtmlBidiTokenClass icu = BidiPeerIcuClass(UChar32(c));
    if (ours != icu && ++differing <= 10)
      ADD_FAILURE() << std::hex << "U+" << uint32_t(c) << " ours " << int(ours) << " ICU " << int(icu);
  }
  EXPECT_EQ(differing, 0);
}

TEST(HtmlTextBidiPeers, BracketTableEqualsIcu)
{
  EXPECT_EQ(BidiBracketEntryCount(), 128);
  QSet<int> pairs;
  int brackets = 0;
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    bool opening = false;
    const int pair = BidiBracketPairOf(c, opening);
    const int type = u_getIntPropertyValue(UChar32(c), UCHAR_BIDI_PAIRED_BRACKET_TYPE);
    ASSERT_EQ(pair != 0, type != U_BPT_NONE) << std::hex << uint32_t(c);
    if (!pair)
      continue;
    ++brackets;
    pairs.insert(pair);
    EXPECT_EQ(opening, type == U_BPT_OPEN) << std::hex << uint32_t(c);
    bool otherOpening = true;
    EXPECT_EQ(BidiBracketPairOf(char32_t(u_getBidiPairedBracket(UChar32(c))), otherOpening), pair);
    EXPECT_NE(otherOpening, opening);
  }
  EXPECT_EQ(brackets, 128);
  EXPECT_EQ(pairs.size(), 64);
}

// Every case without explicit formatting characters and without classes B and S, one token per
// code point: levels (x positions skipped) and visual order agree, except on the listed lines.
TEST(HtmlTextBidiPeers, BidiCharacterTestWithoutControls)
{
  QFile f(QStringLiteral("/usr/share/unicode/BidiCharacterTest.txt"));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly | QIODevice::Text)) << "install the Debian package unicode-data";
  const QMap<int, QString> known = BidiPeerReadDeviations();
  QTextStream in(&f);
  int lineNo = 0, compared = 0;
  QList<int> fresh;
  QSet<int> seenKnown;
  THtmlTextLayoutTokens tokens;
  std::vector<int> order;
  while (!in.atEnd()) {
    const QString line = in.readLine();
    ++lineNo;
    if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
      continue;
    const QStringList fields = line.split(QLatin1Char(';'));
    if (fields.size() < 5)
      continue;
    std::vector<char32_t> cps;
    bool skip = false;
    for (const QString &h : fields[0].split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
      const char32_t cp = h.toUInt(nullptr, 16);
      const UCharDirection d = u_charDirection(UChar32(cp));
      if (IsBidiEmbeddingControlCodePoint(cp) || d == U_BLOCK_SEPARATOR || d == U_SEGMENT_SEPARATOR)
        skip = true;
      cps.push_back(cp);
    }
    if (skip)
      continue;
    const int dirField = fields[1].toInt();
    const int base = kivTextTest::BidiTestLine(cps, dirField == 0 ? 1 : dirField == 1 ? 2 : 0, tokens);
    ResolveTokenBidiLevels(tokens, base);
    ReorderTokensVisually(tokens, base, order);
    const QStringList levels = fields[3].split(QLatin1Char(' '), Qt::SkipEmptyParts);
    bool same = levels.size() == tokens.size() && fields[2].toInt() == (base == 2 ? 1 : 0);
    QSet<int> removed;
    for (int i = 0; same && i < levels.size(); ++i) {
      if (levels[i] == QLatin1String("x"))
        removed.insert(i);
      else if (levels[i].toInt() != tokens[i].BidiLevel)
        same = false;
    }
    QStringList visual;
    for (int i : order)
      if (!removed.contains(i))
        visual << QString::number(i);
    same = same && visual.join(QLatin1Char(' ')) == fields[4].trimmed();
    ++compared;
    if (same)
      continue;
    if (known.contains(lineNo))
      seenKnown.insert(lineNo);
    else
      fresh << lineNo;
  }
  EXPECT_GT(compared, 50000);
  QStringList freshText;
  for (int n : fresh)
    freshText << QString::number(n);
  EXPECT_TRUE(fresh.isEmpty()) << fresh.size() << " new deviations: " << freshText.join(QLatin1Char(' ')).toStdString();
  // A listed case that agrees now is no deviation any more: the fixture shrinks with the fix.
  QStringList healed;
  for (auto it = known.begin(); it != known.end(); ++it)
    if (!seenKnown.contains(it.key()))
      healed << QString::number(it.key());
  EXPECT_TRUE(healed.isEmpty()) << "listed but agreeing: " << healed.join(QLatin1Char(' ')).toStdString();
  RecordProperty("compared", compared);
}
