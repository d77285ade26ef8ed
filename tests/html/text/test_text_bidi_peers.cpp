// The token bidi algorithm against real peers: the class and bracket tables against ICU's
// character properties, Unicode's BidiCharacterTest.txt with one token per code point (the
// deviations of token granularity listed in a fixture with their reasons), and generated lines
// of words against ICU's ubidi, with FriBiDi settling where ICU and we differ.
#include <gtest/gtest.h>

#include <unicode/ubidi.h>
#include <unicode/uchar.h>

#include <QFile>
#include <QProcess>
#include <QMap>
#include <QSet>
#include <QTextStream>

#include <vector>

#include "html/text/kivHtml.InlineLayout.h"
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

QString BidiPeerFixture(const char *AName) { return QString::fromUtf8(KIV_HTML_TEXT_FIXTURES) + QStringLiteral("/") + QLatin1String(AName); }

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

// Every case without classes B and S, one token per code point: levels (x positions skipped) and
// visual order agree, except on the lines the fixture lists with their reasons. Cases without
// explicit formatting characters go straight to the levels; cases with them go through the
// layout's stack of control characters and are compared on their remaining characters.
TEST(HtmlTextBidiPeers, BidiCharacterTest)
{
  QFile f(QStringLiteral("/usr/share/unicode/BidiCharacterTest.txt"));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly | QIODevice::Text)) << "install the Debian package unicode-data";
  const QMap<int, QString> known = BidiPeerReadDeviations();
  QTextStream in(&f);
  int lineNo = 0, plain = 0, withControls = 0, plainDeviations = 0;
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
    bool separators = false, controls = false;
    for (const QString &h : fields[0].split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
      const char32_t cp = h.toUInt(nullptr, 16);
      const UCharDirection d = u_charDirection(UChar32(cp));
      separators = separators || d == U_BLOCK_SEPARATOR || d == U_SEGMENT_SEPARATOR;
      controls = controls || IsBidiEmbeddingControlCodePoint(cp);
      cps.push_back(cp);
    }
    if (separators)
      continue;
    const int dirField = fields[1].toInt();
    const int requested = dirField == 0 ? 1 : dirField == 1 ? 2 : 0;
    std::vector<int> tokenOf(cps.size(), -1); // code point -> token
    int base;
    if (!controls) {
      base = kivTextTest::BidiTestLine(cps, requested, tokens);
      for (size_t i = 0; i < cps.size(); ++i)
        tokenOf[i] = int(i);
      ++plain;
    } else {
      // The layout's way: controls update the stack, every other code point is a token of a
      // normal fragment holding the whole line.
      const QString text = QString::fromUcs4(cps.data(), qsizetype(cps.size()));
      const QHash<int, int> fsi = FindFirstStrongIsolateDirections(text);
      const int paragraph = requested ? requested : FirstStrongBidiDirection(text);
      THtmlParagraphFragment fragment;
      fragment.Text = text;
      THtmlInlineBidiContext ctx;
      ctx.Reset(paragraph);
      tokens.clear();
      int offset = 0;
      for (size_t i = 0; i < cps.size(); ++i) {
        const QString one = QString::fromUcs4(&cps[i], 1);
        if (IsBidiEmbeddingControlCodePoint(cps[i])) {
          ctx.ApplyControl(cps[i], fsi.value(offset, 0));
        } else {
          THtmlTextLayoutToken t = kivTextTest::BidiTestToken(one);
          ctx.FillToken(t, fragment, one, paragraph);
          tokenOf[i] = int(tokens.size());
          tokens.append(t);
        }
        offset += int(one.size());
      }
      base = ResolveLineBaseDirection(tokens, paragraph);
      ++withControls;
    }
    ResolveTokenBidiLevels(tokens, base);
    ReorderTokensVisually(tokens, base, order);
    const QStringList levels = fields[3].split(QLatin1Char(' '), Qt::SkipEmptyParts);
    bool same = levels.size() == qsizetype(cps.size()) && fields[2].toInt() == (base == 2 ? 1 : 0);
    std::vector<int> codePointOf(tokens.size(), -1);
    QSet<int> removed;
    for (int i = 0; same && i < levels.size(); ++i) {
      if (tokenOf[size_t(i)] >= 0)
        codePointOf[size_t(tokenOf[size_t(i)])] = i;
      // Controls make no token: their positions are skipped like the removed ones.
      if (levels[i] == QLatin1String("x") || tokenOf[size_t(i)] < 0)
        removed.insert(i);
      else if (levels[i].toInt() != tokens[tokenOf[size_t(i)]].BidiLevel)
        same = false;
    }
    if (same) {
      QStringList visual, expected;
      for (int t : order)
        if (!removed.contains(codePointOf[size_t(t)]))
          visual << QString::number(codePointOf[size_t(t)]);
      for (const QString &v : fields[4].split(QLatin1Char(' '), Qt::SkipEmptyParts))
        if (!removed.contains(v.toInt()))
          expected << v;
      same = visual == expected;
    }
    if (same)
      continue;
    if (!controls)
      ++plainDeviations;
    if (known.contains(lineNo))
      seenKnown.insert(lineNo);
    else
      fresh << lineNo;
  }
  EXPECT_GT(plain, 90000);
  EXPECT_GT(withControls, 50);
  // Without controls the token algorithm is UAX #9 itself.
  EXPECT_EQ(plainDeviations, 0);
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
  RecordProperty("plain", plain);
  RecordProperty("withControls", withControls);
}

namespace {

struct TBidiPeerLine {
  QStringList Texts;
  int Base = 1;
  std::vector<int> Levels; // per token
  std::vector<int> Order;  // token indices, visual
};

// ICU's levels of each token's first code point and its visual map reduced to tokens.
TBidiPeerLine BidiPeerIcu(const QStringList &ATexts, int ABase)
{
  TBidiPeerLine r;
  r.Texts = ATexts;
  r.Base = ABase;
  QString all;
  std::vector<int> tokenOf;
  std::vector<int> starts;
  for (int i = 0; i < ATexts.size(); ++i) {
    starts.push_back(int(all.size()));
    all += ATexts[i];
    tokenOf.insert(tokenOf.end(), ATexts[i].size(), i);
  }
  UErrorCode err = U_ZERO_ERROR;
  UBiDi *bidi = ubidi_openSized(int32_t(all.size()), 0, &err);
  ubidi_setPara(bidi, reinterpret_cast<const UChar *>(all.utf16()), int32_t(all.size()), ABase == 2 ? 1 : 0, nullptr,
                &err);
  const UBiDiLevel *levels = ubidi_getLevels(bidi, &err);
  for (int s : starts)
    r.Levels.push_back(levels[s]);
  std::vector<int32_t> map(all.size());
  ubidi_getVisualMap(bidi, map.data(), &err);
  for (int32_t logical : map) {
    const int t = tokenOf[size_t(logical)];
    if (r.Order.empty() || r.Order.back() != t)
      r.Order.push_back(t);
  }
  ubidi_close(bidi);
  EXPECT_TRUE(U_SUCCESS(err));
  return r;
}

TBidiPeerLine BidiPeerOurs(const QStringList &ATexts, int ABase)
{
  TBidiPeerLine r;
  r.Texts = ATexts;
  r.Base = ABase;
  THtmlTextLayoutTokens ts;
  for (const QString &t : ATexts)
    ts.append(kivTextTest::BidiTestToken(t, ABase == 2 ? 1 : 0));
  ResolveTokenBidiLevels(ts, ABase);
  for (const THtmlTextLayoutToken &t : ts)
    r.Levels.push_back(t.BidiLevel);
  ReorderTokensVisually(ts, ABase, r.Order);
  return r;
}

// fribidi --levels for a batch of lines (one process): per line the levels of each token's
// first code point. Empty when fribidi is missing.
QList<std::vector<int>> BidiPeerFribidi(const QList<TBidiPeerLine> &ALines, int ABase)
{
  QList<std::vector<int>> out;
  QProcess p;
  p.start(QStringLiteral("fribidi"), {QStringLiteral("--levels"), QStringLiteral("--novisual"), QStringLiteral("--nobreak"),
                                      ABase == 2 ? QStringLiteral("--rtl") : QStringLiteral("--ltr")});
  if (!p.waitForStarted())
    return out;
  QByteArray input;
  for (const TBidiPeerLine &l : ALines)
    input += l.Texts.join(QString()).toUtf8() + '\n';
  p.write(input);
  p.closeWriteChannel();
  p.waitForFinished(-1);
  const QList<QByteArray> rows = p.readAllStandardOutput().split('\n');
  for (int i = 0; i < ALines.size() && i < rows.size(); ++i) {
    const QList<QByteArray> cells = rows[i].trimmed().split(' ');
    std::vector<int> levels;
    // fribidi counts code points; the words here are all in the BMP.
    int at = 0;
    for (const QString &t : ALines[i].Texts) {
      levels.push_back(at < cells.size() ? cells[at].toInt() : -1);
      at += int(t.size());
    }
    out << levels;
  }
  return out;
}

} // namespace

// Generated lines of Latin, Hebrew and Arabic words, digits, brackets, punctuation and spaces,
// one token per word or space, at both base directions. Where ICU and we differ, FriBiDi
// decides: agreeing with us it is an ICU choice; agreeing with ICU it is a deviation of ours,
// and there must be none.
TEST(HtmlTextBidiPeers, GeneratedLinesAgainstIcuAndFribidi)
{
  const QStringList pool = {
      QStringLiteral("abc"), QStringLiteral("Hello"), QStringLiteral("\u05E9\u05DC\u05D5\u05DD"),
      QStringLiteral("\u05E2\u05D5\u05DC\u05DD"), QStringLiteral("\u0645\u0631\u062D\u0628\u0627"),
      QStringLiteral("\u0639\u0627\u0644\u0645"), QStringLiteral("12"), QStringLiteral("3.5"),
      QStringLiteral("\u0661\u0662"), QStringLiteral("("), QStringLiteral(")"), QStringLiteral("["),
      QStringLiteral("]"), QStringLiteral("."), QStringLiteral(","), QStringLiteral("!"), QStringLiteral("-"),
      QStringLiteral("$"), QStringLiteral("%"), QStringLiteral(" "), QStringLiteral(" "), QStringLiteral(" ")};
  uint32_t seed = 20261215u;
  auto next = [&seed](uint32_t AMod) {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) % AMod;
  };
  int lines = 0, agree = 0;
  for (const int base : {1, 2}) {
    QList<TBidiPeerLine> differing, icuSide;
    for (int n = 0; n < 3000; ++n) {
      QStringList texts;
      const int count = 2 + int(next(11));
      for (int i = 0; i < count; ++i)
        texts << pool[int(next(uint32_t(pool.size())))];
      const TBidiPeerLine ours = BidiPeerOurs(texts, base);
      const TBidiPeerLine icu = BidiPeerIcu(texts, base);
      ++lines;
      if (ours.Levels == icu.Levels && ours.Order == icu.Order) {
        ++agree;
        continue;
      }
      differing << ours;
      icuSide << icu;
    }
    const QList<std::vector<int>> fribidi = BidiPeerFribidi(differing, base);
    ASSERT_EQ(fribidi.size(), differing.size()) << "fribidi (Debian libfribidi-bin) must be installed";
    int ours = 0;
    QStringList deviations;
    for (int i = 0; i < differing.size(); ++i) {
      if (fribidi[i] == differing[i].Levels) {
        ++ours;
        continue;
      }
      if (deviations.size() < 8) {
        QStringList levels, icuLevels;
        for (int l : differing[i].Levels)
          levels << QString::number(l);
        for (int l : icuSide[i].Levels)
          icuLevels << QString::number(l);
        deviations << QLatin1Char('"') + differing[i].Texts.join(QLatin1Char('|')) + QStringLiteral("\" ours ") +
                          levels.join(QLatin1Char(' ')) + QStringLiteral(" ICU ") + icuLevels.join(QLatin1Char(' '));
      }
    }
    EXPECT_EQ(ours, differing.size()) << "base " << base << ": " << deviations.join(QStringLiteral("; ")).toStdString();
  }
  EXPECT_GT(agree, lines * 9 / 10);
  RecordProperty("agreeing", agree);
}

namespace {

// A code point of each class of BidiTest.txt; 0 for B (a paragraph separator ends the line).
char32_t BidiPeerClassSample(const QString &AClass)
{
  static const QHash<QString, char32_t> samples = {
      {QStringLiteral("L"), 0x61},     {QStringLiteral("R"), 0x5D0},    {QStringLiteral("AL"), 0x627},
      {QStringLiteral("EN"), 0x31},    {QStringLiteral("ES"), 0x2B},    {QStringLiteral("ET"), 0x24},
      {QStringLiteral("AN"), 0x660},   {QStringLiteral("CS"), 0x2C},    {QStringLiteral("NSM"), 0x300},
      {QStringLiteral("BN"), 0xAD},    {QStringLiteral("S"), 0x09},     {QStringLiteral("WS"), 0x20},
      {QStringLiteral("ON"), 0x21},    {QStringLiteral("LRE"), 0x202A}, {QStringLiteral("LRO"), 0x202D},
      {QStringLiteral("RLE"), 0x202B}, {QStringLiteral("RLO"), 0x202E}, {QStringLiteral("PDF"), 0x202C},
      {QStringLiteral("LRI"), 0x2066}, {QStringLiteral("RLI"), 0x2067}, {QStringLiteral("FSI"), 0x2068},
      {QStringLiteral("PDI"), 0x2069}};
  return samples.value(AClass, 0);
}

} // namespace

// Unicode's BidiTest.txt with one token per class sample: every case without B and without
// explicit formatting characters (the controls make no token and are listed apart) agrees on
// levels (x skipped) and visual order at each paragraph direction the case names.
TEST(HtmlTextBidiPeers, BidiTest)
{
  QFile f(QStringLiteral("/usr/share/unicode/BidiTest.txt"));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly | QIODevice::Text)) << "install the Debian package unicode-data";
  QTextStream in(&f);
  QStringList levels, reorder;
  int lineNo = 0, cases = 0, deviations = 0, withBn = 0;
  QStringList firstDeviations;
  THtmlTextLayoutTokens tokens;
  std::vector<int> order;
  while (!in.atEnd()) {
    const QString line = in.readLine();
    ++lineNo;
    if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
      continue;
    if (line.startsWith(QLatin1String("@Levels:"))) {
      levels = line.mid(8).simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
      continue;
    }
    if (line.startsWith(QLatin1String("@Reorder:"))) {
      reorder = line.mid(9).simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
      continue;
    }
    const QStringList fields = line.split(QLatin1Char(';'));
    if (fields.size() < 2)
      continue;
    const QStringList classes = fields[0].split(QLatin1Char(' '), Qt::SkipEmptyParts);
    std::vector<char32_t> cps;
    bool expressible = true;
    for (const QString &c : classes) {
      const char32_t cp = BidiPeerClassSample(c);
      expressible = expressible && cp != 0 && !IsBidiEmbeddingControlCodePoint(cp);
      cps.push_back(cp);
    }
    if (!expressible)
      continue;
    const bool bn = classes.contains(QStringLiteral("BN"));
    const int bits = fields[1].trimmed().toInt();
    for (const int requested : {0, 1, 2}) {
      if (!(bits & (1 << requested)))
        continue;
      ++cases;
      withBn += bn ? 1 : 0;
      const int base = kivTextTest::BidiTestLine(cps, requested, tokens);
      ResolveTokenBidiLevels(tokens, base);
      ReorderTokensVisually(tokens, base, order);
      bool same = levels.size() == qsizetype(cps.size());
      for (int i = 0; same && i < levels.size(); ++i)
        same = levels[i] == QLatin1String("x") || levels[i].toInt() == tokens[i].BidiLevel;
      QStringList visual;
      for (int t : order)
        if (levels.value(t) != QLatin1String("x"))
          visual << QString::number(t);
      same = same && visual == reorder;
      if (same)
        continue;
      ++deviations;
      if (firstDeviations.size() < 10) {
        QStringList got;
        for (const THtmlTextLayoutToken &t : tokens)
          got << QString::number(t.BidiLevel);
        firstDeviations << QStringLiteral("line %1 dir %2 [%3]: want %4 / %5, got %6 / %7")
                               .arg(lineNo)
                               .arg(requested)
                               .arg(classes.join(QLatin1Char(' ')), levels.join(QLatin1Char(' ')),
                                    reorder.join(QLatin1Char(' ')), got.join(QLatin1Char(' ')),
                                    visual.join(QLatin1Char(' ')));
      }
    }
  }
  EXPECT_GT(cases, 90000);
  EXPECT_GT(withBn, 10000);
  EXPECT_EQ(deviations, 0) << firstDeviations.join(QLatin1Char('\n')).toStdString();
  RecordProperty("cases", cases);
}

// Text on both sides of an isolate is one isolating run sequence, the isolate a neutral in it:
// a bracket pair reaches across it, an Arabic letter before it makes the digits after it Arabic
// numbers, and a terminator after it is no neighbour of the digits before it. Lines with isolate
// controls go through the layout's control stack, one token per code point, and are compared with
// ICU's levels on every character that is no control.
TEST(HtmlTextBidiPeers, TextAroundIsolatesIsOneRunSequence)
{
  const QString lri = QStringLiteral("\u2066"), rli = QStringLiteral("\u2067"), fsi = QStringLiteral("\u2068"),
                pdi = QStringLiteral("\u2069");
  const QString he = QStringLiteral("\u05D1"), ar = QStringLiteral("\u0628");
  const struct {
    const char *Name;
    QString Text;
    int Base;
  } cases[] = {
      {"bracket pair across an isolate, ltr", he + "(" + he + lri + "x" + pdi + ")", 1},
      {"bracket pair across an isolate, rtl", "a(b" + rli + he + pdi + ")" + he, 2},
      {"bracket pair across two isolates", he + "(" + lri + "x" + pdi + he + fsi + "y" + pdi + ")", 1},
      {"arabic letter, isolate, digits", ar + " " + lri + "x" + pdi + " 12", 1},
      {"digits, isolate, terminator", he + " 1" + lri + "x" + pdi + "% a", 1},
      {"neutrals between isolate and strong text", he + " " + lri + "x" + pdi + " " + he + " a", 1},
      {"isolate inside an isolate", he + "(" + rli + "a" + lri + "b" + pdi + pdi + ")", 1},
  };
  for (const auto &c : cases) {
    std::vector<char32_t> cps;
    for (char32_t cp : c.Text.toUcs4())
      cps.push_back(cp);
    const QString text = c.Text;
    const QHash<int, int> fsiDirs = FindFirstStrongIsolateDirections(text);
    THtmlParagraphFragment fragment;
    fragment.Text = text;
    THtmlInlineBidiContext ctx;
    ctx.Reset(c.Base);
    THtmlTextLayoutTokens tokens;
    std::vector<int> tokenOf(cps.size(), -1);
    int offset = 0;
    for (size_t i = 0; i < cps.size(); ++i) {
      const QString one = QString::fromUcs4(&cps[i], 1);
      if (IsBidiEmbeddingControlCodePoint(cps[i])) {
        ctx.ApplyControl(cps[i], fsiDirs.value(offset, 0));
      } else {
        THtmlTextLayoutToken t = kivTextTest::BidiTestToken(one);
        ctx.FillToken(t, fragment, one, c.Base);
        tokenOf[i] = int(tokens.size());
        tokens.append(t);
      }
      offset += int(one.size());
    }
    ResolveTokenBidiLevels(tokens, c.Base);

    UErrorCode err = U_ZERO_ERROR;
    UBiDi *bidi = ubidi_openSized(int32_t(text.size()), 0, &err);
    ubidi_setPara(bidi, reinterpret_cast<const UChar *>(text.utf16()), int32_t(text.size()), c.Base == 2 ? 1 : 0,
                  nullptr, &err);
    const UBiDiLevel *levels = ubidi_getLevels(bidi, &err);
    ASSERT_TRUE(U_SUCCESS(err)) << c.Name;
    QStringList ours, icu;
    for (size_t i = 0; i < cps.size(); ++i)
      if (tokenOf[i] >= 0) {
        ours << QString::number(tokens[tokenOf[i]].BidiLevel);
        icu << QString::number(levels[i]); // every code point here is one UTF-16 unit
      }
    ubidi_close(bidi);
    EXPECT_EQ(ours.join(' ').toStdString(), icu.join(' ').toStdString()) << c.Name;
  }
}
