// Scene and measurement keys and the measurement cache. The key texts are checked against a
// second implementation in Python with hashlib as the MD5 (scene_keys_peer.py beside this file).
#include <gtest/gtest.h>

#include <thread>

#include <QJsonDocument>
#include <QJsonObject>

#include "html/css/kivHtml.CssLengths.h"
#include "html/scene/kivHtml.SceneContext.h"
#include "html/scene/kivHtml.SceneKeys.h"
#include "html/scene/kivHtml.SceneNestedStyle.h"
#include "html/text/kivHtml.TextMeasure.h"
#include "scene_build_test_util.h"

using namespace kivHtml;
using namespace kivSceneBuildTest;

namespace {

// The tests on this fixture count on an empty measurement cache at their start:
// MeasurementCacheFirstValueWinsAndOldestGoes needs its key "a" to be the oldest entry, and
// IntrinsicMediaProbe checks an exact entry count.
class SceneKeys : public TSceneStateTest {};

// Widening a float to double is exact, so the peer rounds the very number the C++ side holds. A
// decimal such as 13.335 typed again in Python would be a slightly different value.
double KeysExact(float AValue) { return double(AValue); }

// Fills many fields with values unlike their neighbours, so that two fields swapped or left out in
// a key show up against the peer. Strings carry outer spaces, mixed case and non-ASCII letters on
// purpose.
THtmlTextLayoutToken KeysSampleToken()
{
  THtmlTextLayoutToken t;
  t.Kind = THtmlLayoutRunKind::mlrText;
  t.Text = QStringLiteral("Grüße, wörld ✓ ");
  t.SourceParagraphIndex = 3;
  t.SourceFragmentIndex = 1;
  // The largest 64-bit value: it shows up a key that goes through a signed or a floating-point
  // number.
  t.SourceNodeId = 18446744073709551615ull;
  t.SourceTextOffset = 7;
  // The 15 UTF-16 units of Text, counting both inner spaces and the last one. ClusterCount below
  // is 14, so the two cannot stand in for each other unnoticed.
  t.SourceTextLength = 15;
  t.CollapsedTrailingWidth = 3.125f;
  t.TextDirection = THtmlTextDirectionKind::mtdRtl;
  t.BidiLevel = 1;
  t.EmbeddingLevelHint = 2;
  t.BidiContextDepth = 1;
  t.ClusterCount = 14;
  t.HasComplexClusters = true;
  t.EditStyle().PrimaryScript = QStringLiteral(" Latin ");
  t.EditStyle().ShapingFontFamily = QStringLiteral("Noto Sans");
  t.EditStyle().ShapingRunCount = 2;
  t.ShapingRunSignature = QStringLiteral("ABC:Def");
  t.EditStyle().FontFamily = QStringLiteral("'Segoe UI', Arial");
  t.EditStyle().FontSize = 13.335f;
  t.EditStyle().FontStyles = 5;
  t.EditStyle().FontColor = 0xFF1a2B3cu;
  t.EditStyle().BackgroundColor = 0x80ffffffu;
  t.EditStyle().LineHeight = 18.5f;
  // An exact tie, -12.5 hundredths: ties to even give -12, where rounding away from zero would
  // give -13.
  t.EditStyle().LetterSpacing = -0.125f;
  // Less than half a hundredth below zero, so it has to come out as plain 0 without a minus sign.
  t.BaselineOffset = -0.004f;
  t.IsTabStop = true;
  t.EditStyle().TabIntervalPx = 48;
  t.EditStyle().TabPositionPx = 96.5f;
  t.EditStyle().LinkHref = QStringLiteral(" HTTPS://Example.com/Ä ");
  t.EditEmbed().ImageKey = QStringLiteral("cid:IMG1");
  t.EditEmbed().ImageBorderRadius = 4;
  t.EditEmbed().FormControlKey = QStringLiteral(" Field ");
  t.EditEmbed().FormControlMarginTop = 2.5f;
  return t;
}

// Turns a token into the record the peer builds its key from. The lower-case "kind" selects the
// sort of record, while "Kind" is the token's own field. The names are what the peer looks up, so
// a field that enters the token's key has to be added here and in the Python script as well. The
// node id travels as a string because a JSON number read as a double is exact only up to 2^53;
// colours go as doubles, which hold all 32-bit values.
QJsonObject KeysTokenJson(const THtmlTextLayoutToken &t)
{
  return QJsonObject{{"kind", "token"},
                     {"Kind", int(t.Kind)},
                     {"SourceParagraphIndex", t.SourceParagraphIndex},
                     {"SourceFragmentIndex", t.SourceFragmentIndex},
                     {"SourceNodeId", QJsonValue(QString::number(t.SourceNodeId))},
                     {"SourceTextOffset", t.SourceTextOffset},
                     {"SourceTextLength", t.SourceTextLength},
                     {"Text", t.Text},
                     {"CollapsedTrailingWidth", KeysExact(t.CollapsedTrailingWidth)},
                     {"TextDirection", int(t.TextDirection)},
                     {"UnicodeBidiKind", int(t.UnicodeBidiKind)},
                     {"BidiLevel", t.BidiLevel},
                     {"EmbeddingLevelHint", t.EmbeddingLevelHint},
                     {"BidiContextDepth", t.BidiContextDepth},
                     {"ClusterCount", t.ClusterCount},
                     {"HasComplexClusters", t.HasComplexClusters},
                     {"HasBidiControls", t.HasBidiControls},
                     {"PrimaryScript", t.Style().PrimaryScript},
                     {"ShapingFontFamily", t.Style().ShapingFontFamily},
                     {"ShapingRunCount", t.Style().ShapingRunCount},
                     {"ShapingRunSignature", t.ShapingRunSignature},
                     {"NeedsComplexShaping", t.Style().NeedsComplexShaping},
                     {"FontFamily", t.Style().FontFamily},
                     {"FontSize", KeysExact(t.Style().FontSize)},
                     {"FontStyles", int(t.Style().FontStyles)},
                     {"FontColor", double(t.Style().FontColor)},
                     {"BackgroundColor", double(t.Style().BackgroundColor)},
                     {"LineHeight", KeysExact(t.Style().LineHeight)},
                     {"LetterSpacing", KeysExact(t.Style().LetterSpacing)},
                     {"BaselineOffset", KeysExact(t.BaselineOffset)},
                     {"PreserveWhitespace", t.PreserveWhitespace},
                     {"IsCollapsibleWhitespace", t.IsCollapsibleWhitespace},
                     {"StrikeThrough", t.Style().StrikeThrough},
                     {"IsStructuralBreak", t.IsStructuralBreak},
                     {"IsTabStop", t.IsTabStop},
                     {"TabIntervalPx", KeysExact(t.Style().TabIntervalPx)},
                     {"TabPositionPx", KeysExact(t.Style().TabPositionPx)},
                     {"TabAlignment", int(t.Style().TabAlignment)},
                     {"TabLeader", int(t.Style().TabLeader)},
                     {"LinkHref", t.Style().LinkHref},
                     {"ImageKey", t.Embed().ImageKey},
                     {"ImageBorderRadius", KeysExact(t.Embed().ImageBorderRadius)},
                     {"FormControlKind", int(t.Embed().FormControlKind)},
                     {"FormControlKey", t.Embed().FormControlKey},
                     {"FormControlMarginLeft", KeysExact(t.Embed().FormControlMarginLeft)},
                     {"FormControlMarginTop", KeysExact(t.Embed().FormControlMarginTop)},
                     {"FormControlMarginRight", KeysExact(t.Embed().FormControlMarginRight)},
                     {"FormControlMarginBottom", KeysExact(t.Embed().FormControlMarginBottom)}};
}

// Compact JSON has no line breaks of its own and escapes those inside strings, so the newline
// added here is the only one and ends exactly one record.
QByteArray KeysJsonLine(const QJsonObject &AObject) { return QJsonDocument(AObject).toJson(QJsonDocument::Compact) + '\n'; }

} // namespace

// Checks the number formats that the keys are made of, without the fixture, as nothing here
// touches a cache.
TEST(SceneKeyNumbers, HundredthsRoundedTiesToEven)
{
  struct TCase {
    double In;
    // H is the value in hundredths, R the value as a whole number, both with ties to even. 0.125
    // is 12.5 hundredths and gives 12, 0.015 is 1.5 and gives 2; 799.5 and 800.5 both round to
    // 800. Values beyond the 64-bit range stop at its ends, and NaN counts as 0.
    int64_t H, R;
  } cases[] = {{12.5, 1250, 12},    {0.004, 0, 0},    {-0.004, 0, 0},    {799.5, 79950, 800}, {800.5, 80050, 800},
               {0.125, 12, 0},      {-2.5, -250, -2}, {0.005, 0, 0},     {0.015, 2, 0},       {1e30, INT64_MAX, INT64_MAX},
               {-1e30, INT64_MIN, INT64_MIN}, {std::nan(""), 0, 0}};
  for (const TCase &c : cases) {
    EXPECT_EQ(SceneKeyHundredths(c.In), c.H) << c.In;
    EXPECT_EQ(SceneKeyRounded(c.In), c.R) << c.In;
  }
  // Eight upper-case hex digits; the next check shows that leading zeros stay, so the width of the
  // field is fixed.
  EXPECT_EQ(SceneKeyColor(0xFF1a2b3cu), QStringLiteral("FF1A2B3C"));
  EXPECT_EQ(SceneKeyColor(0x0000000Fu), QStringLiteral("0000000F"));
  // -0.001 rounds to zero and is written "0", not "-0", so tiny differences in sign do not split a
  // key.
  EXPECT_EQ(FormatHundredthsList({1.5f, -0.001f, 2}), QStringLiteral("150,0,200"));
  EXPECT_EQ(FormatHundredthsList({}), QString());
  THtmlTextLayoutBreakToken bt;
  bt.ParagraphIndex = 1;
  bt.FragmentIndex = 2;
  bt.FragmentTextOffset = 3;
  bt.FragmentTextLength = 4;
  bt.TextDirection = THtmlTextDirectionKind::mtdRtl;
  bt.EmbeddingLevelHint = 5;
  bt.BidiContextDepth = 6;
  // The values 1 to 6 are set in the order in which they are written; the 2 in fifth place is the
  // direction, right to left.
  EXPECT_EQ(BreakTokenKeyText(true, bt), QStringLiteral("1:2:3:4:2:5:6"));
  // The flag decides alone: without a break token the filled fields are ignored.
  EXPECT_EQ(BreakTokenKeyText(false, bt), QStringLiteral("none"));
}

// The document digest is kept for the text last keyed; every way the text can change after
// that (a write, a shorter string over the same buffer, another text) must give its own digest.
TEST_F(SceneKeys, SceneKeyDigestFollowsTheTextAfterEveryChange)
{
  // A scene key begins with the 32 hex digits of the document's MD5. The other arguments stay
  // fixed, so only the text can change the result.
  const auto digestOf = [](const QString &AText) {
    return MakeSceneCacheKey(AText, false, false, 600, 0).left(32);
  };
  QString html = QStringLiteral("<p>") + QString(5000, u'a') + QStringLiteral("</p>");
  const QString first = digestOf(html);
  EXPECT_EQ(first, HtmlMd5Hex(html));
  // The same text keyed a second time, which is where a kept digest can be used.
  EXPECT_EQ(digestOf(html), first);
  // A write in the middle leaves the length at 5007, so a kept digest matched by length alone
  // would be wrong here. The non-const index detaches the string first if its buffer is shared.
  html[10] = u'b';
  EXPECT_EQ(digestOf(html), HtmlMd5Hex(html));
  EXPECT_NE(digestOf(html), first);
  // Cuts off the closing tag: 5003 characters remain, and they begin just like the text keyed
  // before.
  html.chop(4);
  EXPECT_EQ(digestOf(html), HtmlMd5Hex(html));
  QString whole = html;
  // The text without its opening tag, 5000 characters. It is keyed between two keys of html, so
  // neither may get the other's digest.
  const QString part = std::move(whole).sliced(3);
  EXPECT_EQ(digestOf(part), HtmlMd5Hex(part));
  EXPECT_EQ(digestOf(html), HtmlMd5Hex(html));
  // The move hands the characters to another string object; html is not read after this.
  const QString moved = std::move(html);
  EXPECT_EQ(digestOf(moved), HtmlMd5Hex(moved));
}

// The digests are kept for every thread: one made where a message was prepared serves the view's
// keys of that very text. Texts of equal length, a copy changed after the original was keyed and
// a text keyed again after more texts than the memo keeps each get the digest of their own text.
TEST_F(SceneKeys, SceneKeyDigestMadeOnAnotherThreadIsNeverAnotherTextsDigest)
{
  const auto digestOf = [](const QString &AText) {
    return MakeSceneCacheKey(AText, false, false, 600, 0).left(32);
  };
  const QString a = QStringLiteral("<p>") + QString(3000, u'a') + QStringLiteral("</p>");
  // b starts as a copy and then differs in one letter, so length and nearly all characters agree
  // and only the content tells the two apart.
  QString b = a;
  b[4] = u'b';
  ASSERT_EQ(a.size(), b.size());
  // The thread is joined before any key is asked for, so both digests are already made and no two
  // threads work on these strings at once.
  std::thread([&] {
    RememberDocumentDigest(a);
    RememberDocumentDigest(b);
  }).join();
  EXPECT_EQ(digestOf(a), HtmlMd5Hex(a));
  EXPECT_EQ(digestOf(b), HtmlMd5Hex(b));
  EXPECT_NE(digestOf(a), digestOf(b));
  // An unchanged copy shares the buffer of a. The write to c[5] below detaches c, so a still has
  // to give its first digest afterwards.
  QString c = a;
  EXPECT_EQ(digestOf(c), HtmlMd5Hex(a));
  c[5] = u'c';
  EXPECT_EQ(digestOf(c), HtmlMd5Hex(c));
  EXPECT_EQ(digestOf(a), HtmlMd5Hex(a));
  QStringList others;
  // Two more texts than the memo has entries, each of the length of a and with one x in a
  // different place, so earlier entries have to make room. The index 6 + i must stay within the
  // 3007 characters if the memo is made larger.
  for (int i = 0; i < KHtmlDocumentDigestMemoEntries + 2; ++i) {
    QString t = a;
    t[6 + i] = u'x';
    others << t;
    EXPECT_EQ(digestOf(t), HtmlMd5Hex(t)) << i;
  }
  // b was last keyed before the loop, so its digest has to be right even if it is no longer kept.
  EXPECT_EQ(digestOf(b), HtmlMd5Hex(b));
  // Texts without data of their own are keyed correctly, and never kept.
  EXPECT_EQ(digestOf(QString()), HtmlMd5Hex(QString()));
  // fromRawData does not copy: raw points into the buffer of b, so b has to stay alive and
  // unchanged while raw is used.
  const QString raw = QString::fromRawData(b.constData(), b.size());
  EXPECT_EQ(digestOf(raw), HtmlMd5Hex(b));
}

TEST_F(SceneKeys, SceneKeyFormat)
{
  // Fixes the screen size that goes into the key as dev=; without one the last part of the key
  // depends on the width, as checked further down.
  SetCssScreenSize(1920, 1080);
  const QString k = MakeSceneCacheKey(QStringLiteral("<p>x</p>"), true, false, 800, 3);
  // After the digest come the rounded width, the flag from the second argument, the image
  // generation, the screen size and the flag from the third argument.
  EXPECT_EQ(k.mid(32), QStringLiteral("|800|1|img=3|dev=1920x1080|fast=0"));
  EXPECT_EQ(k.left(32), HtmlMd5Hex(QStringLiteral("<p>x</p>")));
  // 799.5 and 800.5 are ties and both go to the even 800, so these two widths share one key.
  EXPECT_TRUE(MakeSceneCacheKey(QString(), false, true, 799.5f, 0).endsWith(QStringLiteral("|800|0|img=0|dev=1920x1080|fast=1")));
  EXPECT_TRUE(MakeSceneCacheKey(QString(), false, true, 800.5f, 0).contains(QStringLiteral("|800|0|")));
  // With no screen size set, dev= falls back to the rounded width and a height of 0: 640.4 gives
  // 640x0.
  ClearCssScreenSize();
  EXPECT_TRUE(MakeSceneCacheKey(QString(), false, false, 640.4f, 0).endsWith(QStringLiteral("|dev=640x0|fast=0")));
  // The nested key holds two widths. The tie 300.5 goes to 300, and the CSS width 801 also
  // supplies dev=801x0, as the screen size is still cleared.
  EXPECT_EQ(MakeNestedSceneKey(QStringLiteral("<b>a</b>"), QStringLiteral("p{}"), 300.5f, 801, 9),
            QStringLiteral("nested|") + HtmlMd5Hex(QStringLiteral("<b>a</b>")) + QStringLiteral("|style=") +
                HtmlMd5Hex(QStringLiteral("p{}")) + QStringLiteral("|300|css=801|img=9|dev=801x0"));
  // The well-known MD5 of empty input, so a null string hashes as zero bytes.
  EXPECT_EQ(MakeHtmlHashKey(QString()), QStringLiteral("html:d41d8cd98f00b204e9800998ecf8427e"));
}

TEST_F(SceneKeys, MeasurementCacheFirstValueWinsAndOldestGoes)
{
  StoreTextMeasureValue(QStringLiteral("a"), 1);
  // A second store under a key already present changes nothing; the read below still finds 1.
  StoreTextMeasureValue(QStringLiteral("a"), 2);
  float v = 0;
  ASSERT_TRUE(TryGetTextMeasureValue(QStringLiteral("a"), v));
  EXPECT_EQ(v, 1);
  // Together with "a" this is one entry more than the limit, so exactly the oldest, "a", has to
  // go.
  for (int i = 1; i <= KHtmlMeasureCacheLimit; ++i)
    StoreTextMeasureValue(QStringLiteral("k%1").arg(i), float(i));
  EXPECT_EQ(TextMeasureCacheCount(), KHtmlMeasureCacheLimit);
  EXPECT_FALSE(TryGetTextMeasureValue(QStringLiteral("a"), v));
  // A miss sets the output to 0 and does not leave the 1 from the earlier read.
  EXPECT_EQ(v, 0);
  ASSERT_TRUE(TryGetTextMeasureValue(QStringLiteral("k1"), v));
  // The key is spelled out and is the last one the loop stores only while KHtmlMeasureCacheLimit
  // is 16384; a change of the limit has to be made here too.
  ASSERT_TRUE(TryGetTextMeasureValue(QStringLiteral("k16384"), v));
  EXPECT_EQ(v, 16384);
  // A hit does not refresh: k1 is the next one out.
  StoreTextMeasureValue(QStringLiteral("new"), 0);
  EXPECT_FALSE(TryGetTextMeasureValue(QStringLiteral("k1"), v));
}

TEST_F(SceneKeys, IntrinsicMediaProbe)
{
  struct TCase {
    const char *Html;
    // Tag names match in any case but only as a whole: "image" and "objection" do not count, nor
    // does the word video in plain text. A slash, a tab or a line break may end the name.
    bool Has;
  } cases[] = {{"<IMG src=a>", true},     {"<image src=a>", false}, {"<svg></svg>", true}, {"<p>video</p>", false},
               {"<Picture>", true},       {"<embed/>", true},       {"   ", false},        {"<canvas\n>", true},
               {"<objection>", false},    {"<video\tsrc=x>", true}};
  for (const TCase &c : cases)
    EXPECT_EQ(HtmlHasIntrinsicMedia(QString::fromUtf8(c.Html)), c.Has) << c.Html;
  // The answer is memoised under the probe key.
  float v = -1;
  // The entry's key is a fixed prefix and the MD5 of the markup as written, capitals included; the
  // answer true is stored as 1.
  ASSERT_TRUE(TryGetTextMeasureValue(QStringLiteral("img-intrinsic-html|") + HtmlMd5Hex(QStringLiteral("<IMG src=a>")), v));
  EXPECT_EQ(v, 1);
  // Ten texts leave nine entries, so one answer is given without storing it. A new case in the
  // table usually changes this number.
  EXPECT_EQ(TextMeasureCacheCount(), 9);
}

TEST_F(SceneKeys, RunKeysIgnoreColourLinkAndPosition)
{
  // Colours, link and source position do not affect the measured size, so runs that differ only in
  // them share one measurement.
  THtmlLayoutRun a;
  a.Text = QStringLiteral(" Hello world ");
  a.FontFamily = QStringLiteral("Arial");
  a.FontSize = 14;
  THtmlLayoutRun b = a;
  b.FontColor = 0xFFFF0000u;
  b.BackgroundColor = 0xFF00FF00u;
  b.LinkHref = QStringLiteral("https://x.test");
  b.SourceNodeId = 99;
  b.SourceTextOffset = 4;
  EXPECT_EQ(MakeRunMeasureKey(a), MakeRunMeasureKey(b));
  THtmlLayoutRun c = a;
  c.Bold = true;
  EXPECT_NE(MakeRunMeasureKey(a), MakeRunMeasureKey(c));
  // The font size stands in hundredths, 14 as 1400.
  EXPECT_TRUE(MakeRunMeasureKey(c).contains(QStringLiteral(":1400:1000:")));
  THtmlLayoutRun image;
  image.Kind = THtmlLayoutRunKind::mlrImage;
  image.ImageUrl = QStringLiteral("X.png");
  image.ImageWidth = 20;
  // A picture run has no text, so the digest of the empty string takes the text's place.
  EXPECT_TRUE(MakeRunMeasureKey(image).startsWith(QStringLiteral("1:") + HtmlMd5Hex(QString()) + QStringLiteral(":")));
  // The picture's address is lowered to x.png before hashing, and its width of 20 appears as 2000
  // hundredths.
  EXPECT_TRUE(MakeRunMeasureKey(image).contains(HtmlMd5Hex(QStringLiteral("x.png|")) + QStringLiteral(":2000:0:")));
}

TEST_F(SceneKeys, CellKeysGainCssAndImageGenerationOnlyWithHtml)
{
  THtmlLayoutCell cell;
  cell.Text = QStringLiteral("Hi");
  // The key of a cell without markup, taken before a viewer or style sheet is set; the end of the
  // test compares with it again.
  const QString plain = CellContentKeyText(cell, QString());
  EXPECT_FALSE(plain.contains(QStringLiteral("|css=")));
  EXPECT_FALSE(plain.contains(QStringLiteral("|igen=")));
  EXPECT_TRUE(plain.contains(QStringLiteral("|flags=000000000000|")));
  EXPECT_TRUE(plain.endsWith(QStringLiteral("|paint=00000000:00000000:00000000:0:0:0:0")));
  // The viewer is declared before the scope that is given its address, so it is destroyed after
  // that scope.
  THtmlFakeSceneViewer viewer;
  viewer.FLastBuiltImageGeneration = 4;
  THtmlSceneContextScope scope;
  scope.SetActiveViewer(&viewer);
  scope.SetEmbeddedStylesText(QStringLiteral("p{color:red}"));
  THtmlLayoutCell nested = cell;
  nested.NestedHtml = QStringLiteral("<p>text</p>");
  const QString withHtml = CellContentKeyText(nested, QString());
  EXPECT_TRUE(withHtml.contains(QStringLiteral("|css=") + HtmlMd5Hex(QStringLiteral("p{color:red}"))));
  // A style sheet can affect any markup, but the image generation joins the key only when the
  // markup holds a picture.
  EXPECT_FALSE(withHtml.contains(QStringLiteral("|igen=")));
  // Asked again, and again after the scene's style sheet changed: each time the key of its text.
  EXPECT_EQ(MakeCellContentKey(nested, QString()), HtmlMd5Hex(withHtml));
  EXPECT_EQ(MakeCellContentKey(nested, QString()), HtmlMd5Hex(withHtml));
  {
    // The inner scope replaces the style sheet until the block ends; after it the red sheet counts
    // again and the first key has to come back.
    THtmlSceneContextScope other;
    other.SetEmbeddedStylesText(QStringLiteral("p{color:blue}"));
    const QString blue = CellContentKeyText(nested, QString());
    EXPECT_NE(blue, withHtml);
    EXPECT_EQ(MakeCellContentKey(nested, QString()), HtmlMd5Hex(blue));
  }
  EXPECT_EQ(MakeCellContentKey(nested, QString()), HtmlMd5Hex(withHtml));
  // With a picture in the markup the viewer's generation becomes part of the key, so going from 4
  // to 5 has to give a new one.
  nested.NestedHtml = QStringLiteral("<p><img src=a.png></p>");
  const QString gen4 = MakeCellContentKey(nested, QString());
  EXPECT_TRUE(CellContentKeyText(nested, QString()).contains(QStringLiteral("|igen=4|img=")));
  viewer.FLastBuiltImageGeneration = 5;
  EXPECT_NE(MakeCellContentKey(nested, QString()), gen4);
  // A cell without markup keeps its first key, although a viewer and a style sheet are now active.
  EXPECT_EQ(MakeCellContentKey(cell, QString()), HtmlMd5Hex(plain));
  // The paint key covers the content key and what only painting uses.
  THtmlLayoutCell linked = cell;
  // A link changes only how the cell is painted, so the content key stays and the paint key
  // differs.
  linked.LinkHref = QStringLiteral("https://x");
  EXPECT_EQ(MakeCellContentKey(linked, QString()), MakeCellContentKey(cell, QString()));
  EXPECT_NE(MakeCellPaintKey(linked, QString()), MakeCellPaintKey(cell, QString()));
  // An opacity above 1 is limited to 1 before it is written in hundredths: 100, not 700.
  linked.Opacity = 7;
  EXPECT_TRUE(CellPaintKeyText(linked, QString()).contains(QStringLiteral("|fx=100:")));
}

// A cell asked for with one text after another (its height key asks with its text, its
// paragraphs key without) gets each time the digest of that text's whole key, also when the
// scene's style sheet changed between two asks of a cell with markup.
TEST_F(SceneKeys, CellKeyAskedWithOneTextAfterAnother)
{
  THtmlLayoutCell plain;
  plain.Text = QStringLiteral("Hi");
  THtmlLayoutCell marked = plain;
  marked.ContentHtml = QStringLiteral("<span>Hi</span>");
  // The order matters: each ask differs from the one before in text, style sheet or both, and the
  // last repeats the first. An answer kept for the cell from an earlier ask would show up as a
  // wrong key.
  const struct {
    QString Text;
    QString Styles;
  } asks[] = {{QStringLiteral("Hi"), QStringLiteral("p{}")}, {QString(), QStringLiteral("p{}")},
              {QStringLiteral("Ho"), QStringLiteral("p{}")}, {QString(), QStringLiteral("b{}")},
              {QStringLiteral("Hi"), QStringLiteral("b{}")}, {QStringLiteral("Hi"), QStringLiteral("p{}")}};
  // All asks go to the same cell object, so anything kept with it carries over from one to the
  // next. Only the second cell has markup and thus depends on the style sheet.
  for (const THtmlLayoutCell &cell : {plain, marked})
    for (const auto &ask : asks) {
      THtmlSceneContextScope scope;
      scope.SetEmbeddedStylesText(ask.Styles);
      EXPECT_EQ(MakeCellContentKey(cell, ask.Text), HtmlMd5Hex(CellContentKeyText(cell, ask.Text)))
          << qPrintable(cell.ContentHtml + u'|' + ask.Text + u'|' + ask.Styles);
    }
}

TEST_F(SceneKeys, PaintItemKeyListsTokensAndCells)
{
  THtmlPaintItem item;
  item.Kind = THtmlPaintItemKind::mpiTableGroup;
  item.TextTokens.append(KeysSampleToken());
  item.TableCells.append(THtmlPaintTableCellMeta());
  item.TableRowRects.append(TRectF());
  const QString text = PaintItemMeasureKeyText(item);
  EXPECT_TRUE(text.startsWith(QStringLiteral("k=4|control=0:|sb=-1:0|txt=")));
  // Each list is written as its count followed by its entries, a token by its own measurement key.
  // The default cell shows -1 for unset positions and 1:1 further on.
  EXPECT_TRUE(text.contains(QStringLiteral("|bt=none|tok=1|t") + MakeTextMeasureKey(KeysSampleToken()) +
                            QStringLiteral("|rows=1|cells=1|c-1:-1:-1:-1:1:1:0:0::none")));
  EXPECT_EQ(MakePaintItemMeasureKey(item), HtmlMd5Hex(text));
}

TEST_F(SceneKeys, PeerHashlibAgreesOnKeyTextsAndDigests)
{
  // Skips before the screen size is set, so a skipped run leaves nothing behind.
  if (!SceneTestHasPython("hashlib"))
    GTEST_SKIP() << "python3 is not installed";
  // The same size is passed to the peer as devw and devh below; the two have to agree or the scene
  // keys differ.
  SetCssScreenSize(1366, 768);
  // A default token beside the full one, so the peer is also checked on empty strings and default
  // numbers.
  THtmlTextLayoutToken plain;
  plain.Text = QString();
  const THtmlTextLayoutToken tokens[] = {KeysSampleToken(), plain};
  THtmlLayoutCell cell;
  cell.Text = QStringLiteral("Zelle «ß»");
  cell.NestedHtml = QStringLiteral("<div>€ <img src=x></div>");
  cell.FontSize = 12.345f;
  // Only ASCII letters are lowered; the rest keeps its UTF-8 bytes, in the text and in the digest.
  cell.FontFamily = QStringLiteral(" \u00C4rial \u00DCnicode SANS ");
  cell.ImageAlt = QStringLiteral(" Bild \u00E4 ");
  EXPECT_TRUE(CellContentKeyText(cell, QString()).contains(QStringLiteral("|font=\u00C4rial \u00DCnicode sans:")));
  EXPECT_EQ(MakeCellContentKey(cell, QStringLiteral(" extra ")),
            HtmlMd5Hex(CellContentKeyText(cell, QStringLiteral(" extra "))));
  // Empty fields joined by "|" hash like any other text.
  const QString emptyCell = CellContentKeyText(THtmlLayoutCell(), QString());
  // Two empty fields joined give "|"; the picture part below joins three and gives "||".
  EXPECT_TRUE(emptyCell.startsWith(QStringLiteral("txt=") + HtmlMd5Hex(QStringLiteral("|")))) << emptyCell.toStdString();
  EXPECT_TRUE(emptyCell.contains(QStringLiteral("|img=") + HtmlMd5Hex(QStringLiteral("||")) + u'|'));
  THtmlPaintItem item;
  item.Text = QStringLiteral("日本語");
  item.TextTokens.append(KeysSampleToken());
  // Besides real key texts these include the empty string and a character outside the basic plane,
  // which is two units in UTF-16 but four bytes in the UTF-8 that is hashed.
  const QString md5Texts[] = {CellContentKeyText(cell, QStringLiteral(" extra ")),
                              CellPaintKeyText(cell, QString()), PaintItemMeasureKeyText(item), QString(),
                              QStringLiteral("\U0001F600 emoji")};
  // The peer answers with one line per record in the order sent, so the checks below have to walk
  // through the records in this same order: tokens, texts, scene, nested.
  QByteArray input;
  for (const THtmlTextLayoutToken &t : tokens)
    input += KeysJsonLine(KeysTokenJson(t));
  for (const QString &t : md5Texts)
    input += KeysJsonLine({{"kind", "md5"}, {"text", t}});
  input += KeysJsonLine({{"kind", "scene"}, {"html", "<p>Grüße</p>"}, {"width", KeysExact(799.5f)}, {"remote", true},
                     {"gen", 12}, {"devw", 1366}, {"devh", 768}, {"fast", false}});
  // The empty style here is the null string in the C++ call below: both hash as no bytes. The
  // widths round to 250 (a tie) and 600.
  input += KeysJsonLine({{"kind", "nested"}, {"html", "<td>x</td>"}, {"style", ""}, {"width", KeysExact(250.5f)},
                     {"css", KeysExact(600.49f)}, {"gen", 0}, {"devw", 1366}, {"devh", 768}});
  const QStringList out = QString::fromUtf8(SceneTestRunPython(QStringLiteral("scene_keys_peer.py"), {}, input))
                              .split(u'\n', Qt::SkipEmptyParts);
  // Two tokens, five texts and two scene keys make nine lines. The assertion has to come before
  // the lines are indexed.
  ASSERT_EQ(out.size(), 9);
  int line = 0;
  for (const THtmlTextLayoutToken &t : tokens) {
    // A token's line holds the whole key text and its digest, split by a tab, so a difference can
    // be read in the text and not just seen in the hash.
    const QStringList parts = out[line++].split(u'\t');
    ASSERT_EQ(parts.size(), 2);
    EXPECT_EQ(TextMeasureKeyText(t), parts[0]);
    EXPECT_EQ(MakeTextMeasureKey(t), parts[1]);
  }
  for (const QString &t : md5Texts)
    EXPECT_EQ(HtmlMd5Hex(t), out[line++]) << t.left(40).toStdString();
  EXPECT_EQ(MakeSceneCacheKey(QStringLiteral("<p>Grüße</p>"), true, false, 799.5f, 12), out[line++]);
  EXPECT_EQ(MakeNestedSceneKey(QStringLiteral("<td>x</td>"), QString(), 250.5f, 600.49f, 0), out[line++]);
  ClearCssScreenSize();
}
