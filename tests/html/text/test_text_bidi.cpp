// Token bidi: classes of whole tokens, the base direction of a line, levels with brackets,
// numbers, trailing white space, images and controls, CSS embeddings carried by tokens, and the
// visual order.
#include <gtest/gtest.h>

#include <vector>

#include "html/text/kivHtml.TextBidi.h"
#include "text_bidi_util.h"

using namespace kivHtml;
using kivTextTest::BidiTestToken;

namespace {

const QString KBidiHebrew = QStringLiteral("\u05E9\u05DC\u05D5\u05DD");
const QString KBidiArabic = QStringLiteral("\u0645\u0631\u062D\u0628\u0627");

THtmlTextLayoutTokens BidiLine(const QStringList &ATexts, int ABase)
{
  THtmlTextLayoutTokens ts;
  for (const QString &t : ATexts)
    ts.append(BidiTestToken(t, ABase == 2 ? 1 : 0));
  return ts;
}

std::vector<int> BidiLevels(const THtmlTextLayoutTokens &ATokens)
{
  std::vector<int> out;
  for (const THtmlTextLayoutToken &t : ATokens)
    out.push_back(t.BidiLevel);
  return out;
}

} // namespace

TEST(HtmlTextBidi, TokenClasses)
{
  struct TCase {
    QString Text;
    THtmlBidiTokenClass Class;
  };
  const QList<TCase> cases = {
      {QStringLiteral("abc"), hbtcStrongLtr}, {KBidiHebrew, hbtcStrongRtl}, {KBidiArabic, hbtcArabicLetter},
      {QStringLiteral("12"), hbtcEuropeanNumber}, {QStringLiteral("\u0661\u0662"), hbtcArabicNumber},
      {QStringLiteral("+-"), hbtcEuropeanSeparator}, {QStringLiteral("$%"), hbtcEuropeanTerminator},
      {QStringLiteral(","), hbtcCommonSeparator}, {QStringLiteral("\u0301"), hbtcNonSpacingMark},
      {QStringLiteral("  "), hbtcWhitespace}, {QStringLiteral("\u00AD"), hbtcBoundaryNeutral},
      {QStringLiteral("$,"), hbtcNeutral}, {QStringLiteral("!"), hbtcNeutral}, {QString(), hbtcNeutral},
      // Only ignorable code points: the first strong one decides, else BN.
      {QStringLiteral("\u200F"), hbtcStrongRtl}, {QStringLiteral("\u202B\u200E"), hbtcStrongLtr},
      {QStringLiteral("\u202B"), hbtcBoundaryNeutral},
      // The first L, R, AL, EN or AN decides; the controls do not count.
      {QStringLiteral("\u202B-5a"), hbtcStrongLtr}, {QStringLiteral("(5)"), hbtcEuropeanNumber},
  };
  for (const TCase &c : cases)
    EXPECT_EQ(TokenBidiClass(BidiTestToken(c.Text)), c.Class) << c.Text.toStdString();

  THtmlTextLayoutToken over = BidiTestToken(KBidiArabic);
  over.UnicodeBidiKind = THtmlUnicodeBidiKind::mubBidiOverride;
  over.TextDirection = THtmlTextDirectionKind::mtdLtr;
  EXPECT_EQ(TokenDirection(over), 1);
  EXPECT_EQ(TokenBidiClass(over), hbtcStrongLtr);
  THtmlTextLayoutToken img;
  img.Kind = THtmlLayoutRunKind::mlrImage;
  img.TextDirection = THtmlTextDirectionKind::mtdRtl;
  EXPECT_EQ(TokenDirection(img), 2);
  EXPECT_EQ(TokenBidiClass(img), hbtcNeutral);

  EXPECT_EQ(ResolveLineBaseDirection(BidiLine({QStringLiteral("12"), QStringLiteral(" "), KBidiHebrew}, 1), 0), 2);
  EXPECT_EQ(ResolveLineBaseDirection(BidiLine({KBidiHebrew}, 1), 1), 1);
  EXPECT_EQ(ResolveLineBaseDirection(BidiLine({QStringLiteral("!")}, 1), 0), 1);
  EXPECT_EQ(ResolveLineBaseDirection({}, 2), 2);
}

TEST(HtmlTextBidi, LevelsAndOrder)
{
  struct TCase {
    const char *Name;
    QStringList Texts;
    int Base;
    std::vector<int> Levels;
    std::vector<int> Order;
  };
  const QString sp = QStringLiteral(" ");
  const QList<TCase> cases = {
      {"latin then hebrew", {QStringLiteral("abc"), sp, KBidiHebrew}, 1, {0, 0, 1}, {0, 1, 2}},
      {"hebrew then number on rtl", {KBidiHebrew, sp, QStringLiteral("123")}, 2, {1, 1, 2}, {2, 1, 0}},
      {"brackets after rtl context take rtl",
       {KBidiHebrew, sp, QStringLiteral("("), KBidiArabic, QStringLiteral(")")}, 1, {1, 1, 1, 1, 1}, {4, 3, 2, 1, 0}},
      {"brackets after ltr context take ltr",
       {QStringLiteral("abc"), sp, QStringLiteral("("), KBidiArabic, QStringLiteral(")")}, 1, {0, 0, 0, 1, 0},
       {0, 1, 2, 3, 4}},
      {"trailing spaces of an rtl line in an ltr paragraph", {KBidiHebrew, sp, KBidiHebrew, sp, sp}, 1,
       {1, 1, 1, 0, 0}, {2, 1, 0, 3, 4}},
      {"trailing spaces of an rtl line at its base level", {KBidiHebrew, sp, QStringLiteral("abc"), sp}, 2,
       {1, 1, 2, 1}, {3, 2, 1, 0}},
      {"digits after an arabic word are arabic numbers", {KBidiArabic, sp, QStringLiteral("1"), QStringLiteral("-"),
       QStringLiteral("2")}, 1, {1, 1, 2, 1, 2}, {4, 3, 2, 1, 0}},
      {"european number with separator", {KBidiHebrew, sp, QStringLiteral("1"), QStringLiteral(","),
       QStringLiteral("5")}, 2, {1, 1, 2, 2, 2}, {2, 3, 4, 1, 0}},
  };
  for (const TCase &c : cases) {
    THtmlTextLayoutTokens ts = BidiLine(c.Texts, c.Base);
    ResolveTokenBidiLevels(ts, c.Base);
    EXPECT_EQ(BidiLevels(ts), c.Levels) << c.Name;
    std::vector<int> order;
    ReorderTokensVisually(ts, c.Base, order);
    EXPECT_EQ(order, c.Order) << c.Name;
  }
}

// 64 nested openings end pairing for the sequence: no pair is resolved by the bracket rule, so
// the closings between the Hebrew word and the Latin one fall to the embedding direction.
TEST(HtmlTextBidi, SixtyFourNestedOpeningsEndPairing)
{
  for (const int depth : {63, 64}) {
    QStringList texts{KBidiHebrew};
    for (int i = 0; i < depth; ++i)
      texts << QStringLiteral("(");
    texts << KBidiHebrew;
    for (int i = 0; i < depth; ++i)
      texts << QStringLiteral(")");
    texts << QStringLiteral("a");
    THtmlTextLayoutTokens ts = BidiLine(texts, 1);
    ResolveTokenBidiLevels(ts, 1);
    const int closing = depth + 2;
    EXPECT_EQ(ts[closing].BidiLevel, depth == 63 ? 1 : 0) << depth;
    EXPECT_EQ(ts[1].BidiLevel, 1) << depth; // openings between two Hebrew words: rtl either way
  }
}

TEST(HtmlTextBidi, ImagesAndControlsKeepBaseLevelAndOrder)
{
  for (const int base : {1, 2}) {
    THtmlTextLayoutTokens ts;
    for (int i = 0; i < 4; ++i) {
      THtmlTextLayoutToken t;
      t.Kind = i % 2 ? THtmlLayoutRunKind::mlrFormControl : THtmlLayoutRunKind::mlrImage;
      t.EmbeddingLevelHint = base == 2 ? 1 : 0;
      ts.append(t);
    }
    ResolveTokenBidiLevels(ts, base);
    std::vector<int> order;
    ReorderTokensVisually(ts, base, order);
    EXPECT_EQ(BidiLevels(ts), std::vector<int>(4, base == 2 ? 1 : 0));
    EXPECT_EQ(order, base == 2 ? std::vector<int>({3, 2, 1, 0}) : std::vector<int>({0, 1, 2, 3}));
  }
}

// CSS embeddings arrive through the token fields: an rtl embedding inside an ltr line is
// reversed as one block; an override forces its direction on Latin words.
TEST(HtmlTextBidi, EmbeddingsAndOverridesFromTokenFields)
{
  auto embedded = [](const QString &AText, THtmlUnicodeBidiKind AKind) {
    THtmlTextLayoutToken t = BidiTestToken(AText, 1);
    t.UnicodeBidiKind = AKind;
    t.TextDirection = THtmlTextDirectionKind::mtdRtl;
    t.BidiContextDepth = 1;
    return t;
  };
  THtmlTextLayoutTokens ts;
  ts << BidiTestToken(QStringLiteral("abc")) << BidiTestToken(QStringLiteral(" "))
     << embedded(KBidiHebrew, THtmlUnicodeBidiKind::mubEmbed) << embedded(QStringLiteral(" "), THtmlUnicodeBidiKind::mubEmbed)
     << embedded(QStringLiteral("12"), THtmlUnicodeBidiKind::mubEmbed) << BidiTestToken(QStringLiteral(" "))
     << BidiTestToken(QStringLiteral("def"));
  ResolveTokenBidiLevels(ts, 1);
  EXPECT_EQ(BidiLevels(ts), std::vector<int>({0, 0, 1, 1, 2, 0, 0}));
  std::vector<int> order;
  ReorderTokensVisually(ts, 1, order);
  EXPECT_EQ(order, std::vector<int>({0, 1, 4, 3, 2, 5, 6}));

  THtmlTextLayoutTokens over;
  over << BidiTestToken(QStringLiteral("x")) << embedded(QStringLiteral("ab"), THtmlUnicodeBidiKind::mubBidiOverride)
       << embedded(QStringLiteral("cd"), THtmlUnicodeBidiKind::mubBidiOverride);
  ResolveTokenBidiLevels(over, 1);
  EXPECT_EQ(BidiLevels(over), std::vector<int>({0, 1, 1}));
  ReorderTokensVisually(over, 1, order);
  EXPECT_EQ(order, std::vector<int>({0, 2, 1}));

  // Hints from a damaged or hostile source stay within the deepest level.
  THtmlTextLayoutTokens deep;
  deep << BidiTestToken(QStringLiteral("a"), 1000000) << BidiTestToken(KBidiHebrew, -5);
  deep[0].BidiContextDepth = 1000000;
  ResolveTokenBidiLevels(deep, 1);
  EXPECT_LE(deep[0].BidiLevel, KHtmlBidiMaxDepth + 1);
  EXPECT_GE(deep[1].BidiLevel, 0);
}

// A soft hyphen, word joiner, zero-width space or BOM between two tokens is removed by the
// algorithm: it neither takes the embedding direction nor splits the run around it. A tab and
// the white space before it are at the paragraph's level.
TEST(HtmlTextBidi, BoundaryNeutralsAndSegmentSeparators)
{
  const QString sp = QStringLiteral(" ");
  struct TCase {
    const char *Name;
    QStringList Texts;
    int Base;
    std::vector<int> Levels;
    std::vector<int> Order;
  };
  const QList<TCase> cases = {
      {"latin, soft hyphen, arabic digits on rtl", {QStringLiteral("a"), QStringLiteral("\u00AD"), QStringLiteral("\u0661")},
       2, {2, 2, 2}, {0, 1, 2}},
      {"digits, word joiner, latin on rtl", {QStringLiteral("1"), QStringLiteral("\u2060"), QStringLiteral("a")}, 2,
       {2, 2, 2}, {0, 1, 2}},
      {"hebrew, zero-width space, digits on ltr", {KBidiHebrew, QStringLiteral("\u200B"), QStringLiteral("12")}, 1,
       {1, 1, 2}, {2, 1, 0}},
      {"latin, byte order mark, latin on rtl", {QStringLiteral("ab"), QStringLiteral("\uFEFF"), QStringLiteral("cd")},
       2, {2, 2, 2}, {0, 1, 2}},
      {"a tab and the space before it at the paragraph level",
       {KBidiHebrew, sp, QStringLiteral("\t"), KBidiHebrew}, 1, {1, 0, 0, 1}, {0, 1, 2, 3}},
      {"latin, space, tab on rtl", {QStringLiteral("ab"), sp, QStringLiteral("\t"), QStringLiteral("cd")}, 2,
       {2, 1, 1, 2}, {3, 2, 1, 0}},
  };
  for (const TCase &c : cases) {
    THtmlTextLayoutTokens ts = BidiLine(c.Texts, c.Base);
    ResolveTokenBidiLevels(ts, c.Base);
    EXPECT_EQ(BidiLevels(ts), c.Levels) << c.Name;
    std::vector<int> order;
    ReorderTokensVisually(ts, c.Base, order);
    EXPECT_EQ(order, c.Order) << c.Name;
  }
}

// The paragraph direction skips the text of isolates, both in a text with isolate controls and
// in a line whose tokens carry an isolate.
TEST(HtmlTextBidi, DirectionSkipsIsolates)
{
  EXPECT_EQ(FirstStrongBidiDirection(QStringLiteral("\u2067abc\u2069") + KBidiHebrew), 2);
  EXPECT_EQ(FirstStrongBidiDirection(QStringLiteral("\u2066") + KBidiHebrew + QStringLiteral("\u2069x")), 1);
  EXPECT_EQ(FirstStrongBidiDirection(QStringLiteral("\u2068abc")), 0); // an unclosed isolate runs to the end
  THtmlTextLayoutTokens ts;
  THtmlTextLayoutToken inside = BidiTestToken(QStringLiteral("abc"), 2);
  inside.UnicodeBidiKind = THtmlUnicodeBidiKind::mubIsolate;
  inside.TextDirection = THtmlTextDirectionKind::mtdLtr;
  inside.BidiContextDepth = 1;
  THtmlTextLayoutToken deeper = BidiTestToken(QStringLiteral("def"), 4);
  deeper.UnicodeBidiKind = THtmlUnicodeBidiKind::mubEmbed;
  deeper.TextDirection = THtmlTextDirectionKind::mtdLtr;
  deeper.BidiContextDepth = 2;
  ts << BidiTestToken(QStringLiteral("!")) << inside << deeper << BidiTestToken(KBidiHebrew);
  EXPECT_EQ(ResolveLineBaseDirection(ts, 0), 2);
  // An embedding is no isolate: its text decides.
  ts[1].UnicodeBidiKind = THtmlUnicodeBidiKind::mubEmbed;
  EXPECT_EQ(ResolveLineBaseDirection(ts, 0), 1);
}
