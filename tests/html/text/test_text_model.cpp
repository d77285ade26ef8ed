// Runs become paragraphs: line-break normalisation and the dropped source mapping, hard breaks
// (CR LF before CR), the merge of neighbouring text with the style-set adoption, images and form
// controls, break styles and paragraph directions.
#include <gtest/gtest.h>

#include <functional>
#include <type_traits>

#include "html/text/kivHtml.TextBidi.h"
#include "html/text/kivHtml.TextModel.h"

using namespace kivHtml;

namespace {

// Gives all runs the same size, family and colour, so that two of them differ only in what a test
// changes. Node 7 and offset 0 are the defaults; consecutive offsets make runs contiguous.
THtmlLayoutRun TextModelTestRun(const QString &AText, uint64_t ANode = 7, int AOffset = 0, bool APreserveBreaks = false)
{
  THtmlLayoutRun r;
  r.Kind = THtmlLayoutRunKind::mlrText;
  r.Text = AText;
  r.SourceNodeId = ANode;
  r.SourceTextOffset = AOffset;
  // Counted in UTF-16 code units, the unit in which the offsets expected below are given as well.
  r.SourceTextLength = int32_t(AText.size());
  r.PreserveLineBreaks = APreserveBreaks;
  r.FontSize = 13;
  r.FontFamily = QStringLiteral("Arial");
  r.FontColor = 0xFF000000u;
  return r;
}

} // namespace

// Checks how each break character acts with and without kept breaks. The last paragraph ends as
// mpbParagraph unless a break character closes it.
TEST(HtmlTextModel, LineBreaksSplitOrBecomeSpaces)
{
  struct TCase {
    QString Text;
    bool Preserve;
    QStringList Paragraphs; // the fragment texts of each paragraph joined by "|"
    QList<THtmlParagraphBreakKind> Kinds;
  };
  using K = THtmlParagraphBreakKind;
  // CR LF counts once, as one space or one break. Two LF leave an empty paragraph between them.
  // U+2029 splits only with kept breaks, U+2028 in either case. A break at the very end closes its
  // paragraph and opens no empty one after it.
  const QList<TCase> cases = {
      {QStringLiteral("a\r\nb"), false, {QStringLiteral("a b")}, {K::mpbParagraph}},
      {QStringLiteral("a\r\nb"), true, {QStringLiteral("a"), QStringLiteral("b")}, {K::mpbLineBreak, K::mpbParagraph}},
      {QStringLiteral("x\n\ny"), true, {QStringLiteral("x"), QString(), QStringLiteral("y")},
       {K::mpbLineBreak, K::mpbLineBreak, K::mpbParagraph}},
      {QStringLiteral("a\rb\u2029c"), true, {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")},
       {K::mpbLineBreak, K::mpbParagraph, K::mpbParagraph}},
      {QStringLiteral("a\u2029b"), false, {QStringLiteral("a b")}, {K::mpbParagraph}},
      {QStringLiteral("a\u2028b"), false, {QStringLiteral("a"), QStringLiteral("b")}, {K::mpbLineBreak, K::mpbParagraph}},
      {QStringLiteral("a\n"), true, {QStringLiteral("a")}, {K::mpbLineBreak}},
  };
  for (const TCase &c : cases) {
    THtmlParagraphs ps;
    BuildHtmlParagraphsForRun(TextModelTestRun(c.Text, 7, 0, c.Preserve), ps);
    // Fatal, because the loop below uses the same index for the expected texts and kinds.
    ASSERT_EQ(ps.size(), c.Paragraphs.size()) << c.Text.toStdString();
    for (int i = 0; i < ps.size(); ++i) {
      QStringList texts;
      for (const THtmlParagraphFragment &f : ps[i].Fragments)
        texts << f.Text;
      // An empty paragraph is compared by its joined text, so having no fragment and having one
      // empty fragment both match the empty string.
      EXPECT_EQ(texts.join(QLatin1Char('|')), c.Paragraphs[i]) << c.Text.toStdString() << " #" << i;
      EXPECT_EQ(ps[i].BreakKind, c.Kinds[i]) << c.Text.toStdString() << " #" << i;
    }
  }
}

// A fragment may point into its node only while its text still equals the node's. The one vector
// is passed to all three builds, and the sizes 1, 2 and 2 show that each build replaces what was
// there.
TEST(HtmlTextModel, SourceMappingFollowsTheTextOrIsDropped)
{
  THtmlParagraphs ps;
  // Normalised text no longer matches the node's text: no source mapping.
  BuildHtmlParagraphsForRun(TextModelTestRun(QStringLiteral("a\r\nb"), 7, 5), ps);
  ASSERT_EQ(ps.size(), 1);
  // Node, offset and length fall back to zero together; the run's offset of 5 must not survive
  // without its node.
  EXPECT_EQ(ps[0].Fragments[0].SourceNodeId, 0u);
  EXPECT_EQ(ps[0].Fragments[0].SourceTextOffset, 0);
  EXPECT_EQ(ps[0].Fragments[0].SourceTextLength, 0);
  // Kept breaks: each piece maps to its place in the node (run offset 5 + piece offset).
  BuildHtmlParagraphsForRun(TextModelTestRun(QStringLiteral("a\r\nb"), 7, 5, true), ps);
  ASSERT_EQ(ps.size(), 2);
  EXPECT_EQ(ps[1].Fragments[0].SourceNodeId, 7u);
  // "a", CR and LF take three code units before "b", so 5 + 3 = 8. Counting CR LF as one unit
  // would point one character too early.
  EXPECT_EQ(ps[1].Fragments[0].SourceTextOffset, 8);
  EXPECT_EQ(ps[1].Fragments[0].SourceTextLength, 1);
  // U+2028 splits without kept breaks and keeps the mapping (the text did not change).
  BuildHtmlParagraphsForRun(TextModelTestRun(QStringLiteral("ab\u2028cd"), 7, 0), ps);
  ASSERT_EQ(ps.size(), 2);
  // "ab" and the one code unit of U+2028 come before "cd", so it starts at 3.
  EXPECT_EQ(ps[1].Fragments[0].SourceTextOffset, 3);
}

TEST(HtmlTextModel, MergeRules)
{
  THtmlParagraphs ps;
  // Contiguous runs of one node merge; the style set of a plain fragment adopts the run's.
  THtmlLayoutRun a = TextModelTestRun(QStringLiteral("Hello "), 7, 0);
  // Offset 6 is exactly where "Hello " ends, which makes the two runs contiguous.
  THtmlLayoutRun b = TextModelTestRun(QStringLiteral("world"), 7, 6);
  b.Bold = true;
  BuildHtmlParagraphs({a, b}, ps);
  ASSERT_EQ(ps.size(), 1);
  ASSERT_EQ(ps[0].Fragments.size(), 1);
  EXPECT_EQ(ps[0].Fragments[0].Text, QStringLiteral("Hello world"));
  // 6 + 5: the merged fragment covers the source of both runs.
  EXPECT_EQ(ps[0].Fragments[0].SourceTextLength, 11);
  // The whole fragment is bold now, "Hello " included, although its own run was plain.
  EXPECT_EQ(ps[0].Fragments[0].FontStyles, KHtmlFontBold);

  struct TCase {
    const char *Name;
    std::function<void(THtmlLayoutRun &)> Change;
  };
  // Each entry changes one field of a run that would otherwise merge, so a failure names the
  // condition that was lost. Offset 7 leaves one character of the source uncovered between the
  // runs.
  const QList<TCase> apart = {
      {"gap in the source", [](THtmlLayoutRun &r) { r.SourceTextOffset = 7; }},
      {"other node", [](THtmlLayoutRun &r) { r.SourceNodeId = 8; }},
      {"size", [](THtmlLayoutRun &r) { r.FontSize = 14; }},
      {"colour", [](THtmlLayoutRun &r) { r.FontColor = 0xFFFF0000u; }},
      {"line height", [](THtmlLayoutRun &r) { r.LineHeight = 20; }},
      {"direction", [](THtmlLayoutRun &r) { r.TextDirection = THtmlTextDirectionKind::mtdRtl; }},
      {"tab stop", [](THtmlLayoutRun &r) { r.IsTabStop = true; }},
      {"link", [](THtmlLayoutRun &r) { r.LinkHref = QStringLiteral("https://example.org/"); }},
  };
  for (const TCase &c : apart) {
    THtmlLayoutRun second = TextModelTestRun(QStringLiteral("world"), 7, 6);
    c.Change(second);
    BuildHtmlParagraphs({a, second}, ps);
    ASSERT_EQ(ps.size(), 1) << c.Name;
    // Still one paragraph: a difference between runs separates fragments but does not start a new
    // line.
    EXPECT_EQ(ps[0].Fragments.size(), 2) << c.Name;
  }
  // Family case and a 0.005 letter-spacing difference do not separate.
  THtmlLayoutRun near = TextModelTestRun(QStringLiteral("world"), 7, 6);
  near.FontFamily = QStringLiteral("ARIAL");
  near.LetterSpacing = 0.005f;
  BuildHtmlParagraphs({a, near}, ps);
  EXPECT_EQ(ps[0].Fragments.size(), 1);
  // A fragment with a style does not adopt: bold then italic stay two.
  THtmlLayoutRun boldA = a;
  boldA.Bold = true;
  THtmlLayoutRun italicB = TextModelTestRun(QStringLiteral("world"), 7, 6);
  italicB.Italic = true;
  BuildHtmlParagraphs({boldA, italicB}, ps);
  // The first fragment already has a style here, unlike the plain "Hello " that became bold above,
  // so the run's italic can neither replace it nor be added to it.
  EXPECT_EQ(ps[0].Fragments.size(), 2);
}

// Five runs go in and two fragments come out: the image with a blank address and the hidden
// control are dropped, and the break closes the paragraph without adding a fragment.
TEST(HtmlTextModel, ImagesControlsAndBreakStyle)
{
  THtmlLayoutRun img;
  img.Kind = THtmlLayoutRunKind::mlrImage;
  img.ImageUrl = QStringLiteral("cid:logo");
  img.SourceNodeId = 9;
  img.ImageWidth = 200;
  img.ImageOffsetY = -3;
  img.Bold = true;
  // Copied once the image is fully set up, so the blank address is the only reason for it to be
  // dropped.
  THtmlLayoutRun emptyImg = img;
  emptyImg.ImageUrl = QStringLiteral("  ");
  THtmlLayoutRun hidden;
  hidden.Kind = THtmlLayoutRunKind::mlrFormControl;
  hidden.FormControlKind = THtmlViewerFormControlKind::hfckHidden;
  // Takes the run kind from the hidden control and changes the control kind, which alone decides
  // that this one is kept.
  THtmlLayoutRun button = hidden;
  button.FormControlKind = THtmlViewerFormControlKind::hfckSubmit;
  button.FormControlWidth = 80;
  button.FormControlLinearGradientStops = {{0xFF00FF00u, 0.5f}};
  THtmlLayoutRun br = TextModelTestRun(QStringLiteral("\n"), 11, 0, true);
  br.IsStructuralBreak = true;
  br.SourceTextLength = 1;
  br.FontSize = 20;
  br.Italic = true;
  THtmlParagraphs ps;
  BuildHtmlParagraphs({img, emptyImg, hidden, button, br}, ps);
  ASSERT_EQ(ps.size(), 1);
  ASSERT_EQ(ps[0].Fragments.size(), 2);
  const THtmlParagraphFragment &fi = ps[0].Fragments[0];
  EXPECT_EQ(fi.Kind, THtmlLayoutRunKind::mlrImage);
  EXPECT_EQ(fi.ImageKey, QStringLiteral("cid:logo"));
  // An image stands for one position in its node, although the run itself was given no text
  // length.
  EXPECT_EQ(fi.SourceTextLength, 1);
  // The run is bold, but a text style means nothing to an image and is not carried over.
  EXPECT_EQ(fi.FontStyles, 0);
  EXPECT_TRUE(fi.NoWrapText);
  EXPECT_EQ(fi.ImageOffsetY, -3.0f);
  const THtmlParagraphFragment &fc = ps[0].Fragments[1];
  EXPECT_EQ(fc.Kind, THtmlLayoutRunKind::mlrFormControl);
  EXPECT_EQ(fc.SourceTextLength, 0); // no node
  EXPECT_EQ(fc.FormControlWidth, 80.0f);
  EXPECT_EQ(fc.FormControlLinearGradientStops, button.FormControlLinearGradientStops);
  EXPECT_EQ(ps[0].BreakKind, THtmlParagraphBreakKind::mpbLineBreak);
  EXPECT_EQ(ps[0].BreakSourceNodeId, 11u);
  EXPECT_EQ(ps[0].BreakSourceTextLength, 1);
  // The break keeps its own size and style, which differ from those of the fragments before it, so
  // the line it ends can be measured by them.
  EXPECT_EQ(ps[0].BreakStyle.FontSize, 20.0f);
  EXPECT_EQ(ps[0].BreakStyle.FontStyles, KHtmlFontItalic);
  EXPECT_TRUE(ps[0].BreakStyle.PreserveLineBreaks);
  // The break style carries formatting only; the newline of its run does not come along as text.
  EXPECT_TRUE(ps[0].BreakStyle.Text.isEmpty());
}

TEST(HtmlTextModel, Directions)
{
  // 1 means left to right, 2 right to left and 0 that no strong character was found. Digits,
  // brackets and blanks are skipped until the first strong letter decides.
  EXPECT_EQ(FirstStrongBidiDirection(QStringLiteral("123 abc")), 1);
  EXPECT_EQ(FirstStrongBidiDirection(QStringLiteral("(1) \u05E9\u05DC\u05D5\u05DD abc")), 2);
  EXPECT_EQ(FirstStrongBidiDirection(QStringLiteral("\u0645\u0631\u062D\u0628\u0627")), 2);
  // The embedding control is not a strong character, so together with digits and punctuation it
  // leaves the direction open.
  EXPECT_EQ(FirstStrongBidiDirection(QStringLiteral("\u202B 12 !")), 0);
  // This letter and the next lie above U+FFFF and are two code units each, so they are recognised
  // only if surrogate pairs are joined before the lookup.
  EXPECT_EQ(FirstStrongBidiDirection(QString::fromUcs4(U"\U00010900")), 2); // Phoenician
  EXPECT_EQ(FirstStrongBidiDirection(QString::fromUcs4(U"\U0001E900")), 2); // Adlam

  THtmlParagraphFragment rtl;
  rtl.Text = QStringLiteral("abc");
  rtl.TextDirection = THtmlTextDirectionKind::mtdRtl;
  THtmlParagraphFragment plain;
  plain.Text = QStringLiteral("abc");
  THtmlParagraphFragment digits;
  digits.Text = QStringLiteral("42");
  THtmlParagraphFragment hebrew;
  hebrew.Text = QStringLiteral("\u05D0");
  // The direction set on the first fragment wins over its own Latin letters and those of the next.
  EXPECT_EQ(ParagraphDirection({rtl, plain}), THtmlTextDirectionKind::mtdRtl);
  // "42" decides nothing, so the search goes on to the Hebrew letter, which comes before "abc".
  EXPECT_EQ(ParagraphDirection({digits, hebrew, plain}), THtmlTextDirectionKind::mtdRtl);
  EXPECT_EQ(ParagraphDirection({digits}), THtmlTextDirectionKind::mtdAuto);
  THtmlParagraphs ps;
  AppendHtmlParagraph(ps, {digits, plain}, THtmlParagraphBreakKind::mpbParagraph, 0, 0);
  // Appending works out the direction from the fragments: "42" is passed over and "abc" gives left
  // to right.
  EXPECT_EQ(ps[0].Direction, THtmlTextDirectionKind::mtdLtr);
}

TEST(HtmlTextModel, RecordsFollowTheirFieldLists)
{
  THtmlTextLayoutToken t;
  const QStringList dump = DumpTextLayoutToken(t);
  // First and last entry fix the order of the dump, and the size fixes its length. A field added
  // to or removed from the list changes these numbers, here and in the two dumps below.
  EXPECT_EQ(dump.first(), QStringLiteral("Kind=0"));
  EXPECT_EQ(dump.last(), QStringLiteral("LineAvailableWidth=0"));
  EXPECT_EQ(dump.size(), 66);
  THtmlTextLayoutToken u = t;
  // Written through a copy, so `t` stays at its defaults and serves for the comparison.
  u.EditEmbed().FormControlLinearGradientStops = {{1u, 0.25f}};
  EXPECT_FALSE(u == t);
  EXPECT_NE(DumpTextLayoutToken(u), dump);
  EXPECT_EQ(DumpTextLayoutBreakToken({}).size(), 7);
  EXPECT_EQ(DumpParagraphFragment({}).size(), 58);
  THtmlTextLayoutTokens ts;
  t.IsCollapsibleWhitespace = true;
  AppendTextLayoutToken(ts, t);
  t.Kind = THtmlLayoutRunKind::mlrImage;
  AppendTextLayoutToken(ts, t);
  // Both tokens carry the flag, but the second is an image: only the text token counts.
  EXPECT_EQ(CountCollapsibleWhitespaceTokens(ts), 1);
}

namespace {

// Gives a field some other value, whatever its type. The branches must be `if constexpr`: a scoped
// enum has no + 1, and a bool that is already true would stay true. An enum result need not be a
// named value, it only has to differ.
template <class T> void ChangeTokenField(T &AValue)
{
  if constexpr (std::is_same_v<T, bool>)
    AValue = !AValue;
  else if constexpr (std::is_enum_v<T>)
    AValue = T(int(AValue) + 1);
  else
    AValue = T(AValue + 1);
}
// For types the template cannot treat as numbers; on an exact match the compiler prefers these
// overloads to the template.
void ChangeTokenField(QString &AValue) { AValue += QLatin1Char('x'); }
void ChangeTokenField(TRectF &AValue) { AValue.Bottom += 1; }
void ChangeTokenField(THtmlLinearGradientStops &AValue) { AValue.append({1u, 0.5f}); }

} // namespace

// The token is stored by kind, not in its list's order, and the fields of an embedded image or
// form control out of line: each field still has storage of its own, takes part in equality, and
// shows in the dump at its place in the list.
TEST(HtmlTextModel, TokenFieldsStoredApartFromTheirListOrder)
{
  const THtmlTextLayoutToken base;
  const QStringList baseDump = DumpTextLayoutToken(base);
  // Position of the current field in the list, which has to be its position in the dump too.
  int index = 0;
// Changes one field in a fresh copy and compares every dump entry. Exactly the entry at `index`
// may differ: if two fields shared storage, a second entry would change, and if a field were
// missing from the dump, none would. The braces let each expansion declare its own `changed` and
// `dump`.
#define KIV_TEST_TOKEN_FIELD_AT(N, FIELD)                                                                        \
  {                                                                                                              \
    THtmlTextLayoutToken changed = base;                                                                         \
    ChangeTokenField(FIELD);                                                                                     \
    EXPECT_FALSE(changed == base) << #N;                                                                         \
    const QStringList dump = DumpTextLayoutToken(changed);                                                       \
    for (int i = 0; i < dump.size(); ++i)                                                                        \
      EXPECT_EQ(dump[i] != baseDump[i], i == index) << #N << " changed entry " << dump[i].toStdString();         \
    EXPECT_TRUE(dump[index].startsWith(QStringLiteral(#N "="))) << #N;                                           \
    ++index;                                                                                                     \
  }
// The list says for each field which of the three macros it uses, that is, whether it is reached
// directly, through EditEmbed() or through EditStyle(). Type and default are not needed here.
#define KIV_TEST_TOKEN_FIELD(T, N, D) KIV_TEST_TOKEN_FIELD_AT(N, changed.N)
#define KIV_TEST_TOKEN_EMBED_FIELD(T, N, D) KIV_TEST_TOKEN_FIELD_AT(N, changed.EditEmbed().N)
#define KIV_TEST_TOKEN_STYLE_FIELD(T, N, D) KIV_TEST_TOKEN_FIELD_AT(N, changed.EditStyle().N)
  // Expands to one block per field, in list order. The count compared afterwards shows that the
  // dump has no entry without a field behind it.
  KIV_HTML_TEXT_LAYOUT_TOKEN_FIELDS(KIV_TEST_TOKEN_FIELD, KIV_TEST_TOKEN_EMBED_FIELD, KIV_TEST_TOKEN_STYLE_FIELD)
#undef KIV_TEST_TOKEN_STYLE_FIELD
#undef KIV_TEST_TOKEN_EMBED_FIELD
#undef KIV_TEST_TOKEN_FIELD
#undef KIV_TEST_TOKEN_FIELD_AT
  EXPECT_EQ(index, baseDump.size());
}

// The embedded fields are shared between copies until one of them writes: the write reaches
// that copy alone, whichever of the two writes, and a group written back to its defaults is
// equal to one never written.
TEST(HtmlTextModel, TokenEmbedFieldsAreCopiedOnWrite)
{
  THtmlTextLayoutToken image;
  image.Kind = THtmlLayoutRunKind::mlrImage;
  image.EditEmbed().ImageKey = QStringLiteral("cid:logo");
  image.EditEmbed().FormControlLinearGradientStops = {{1u, 0.5f}};
  struct TCase {
    const char *Name;
    bool WriteTheCopy;
  };
  // Both directions are tried, since the one that writes must separate itself whether it is the
  // source of the copy or its result.
  for (const TCase &c : {TCase{"the copy writes", true}, TCase{"the original writes", false}}) {
    THtmlTextLayoutToken original = image;
    THtmlTextLayoutToken copy = original;
    // `other` is const, so it can be read but not edited by mistake, which would separate the two
    // before the check.
    THtmlTextLayoutToken &writer = c.WriteTheCopy ? copy : original;
    const THtmlTextLayoutToken &other = c.WriteTheCopy ? original : copy;
    writer.EditEmbed().ImageKey = QStringLiteral("cid:other");
    writer.EditEmbed().FormControlLinearGradientStops.append({2u, 1.0f});
    EXPECT_EQ(writer.Embed().ImageKey, QStringLiteral("cid:other")) << c.Name;
    // Compared with the literal text and not only with `image`: a write into shared storage would
    // change `image` as well, and the two would still be equal.
    EXPECT_EQ(other.Embed().ImageKey, QStringLiteral("cid:logo")) << c.Name;
    // The list of stops has to be separate too; the stop appended by the writer must not show up
    // here.
    EXPECT_EQ(other.Embed().FormControlLinearGradientStops.size(), 1) << c.Name;
    EXPECT_EQ(other, image) << c.Name;
    EXPECT_FALSE(writer == image) << c.Name;
  }
  THtmlTextLayoutToken text;
  // A token that has never been edited holds no group of its own.
  EXPECT_FALSE(text.EmbedFields.IsHeld());
  THtmlTextLayoutToken written = text;
  written.EditEmbed().ImageAlt = QStringLiteral("Logo");
  written.EditEmbed().ImageAlt.clear();
  // Clearing the text does not release the group. Equality and dump therefore have to go by the
  // values and not by whether a group is held.
  EXPECT_TRUE(written.EmbedFields.IsHeld());
  EXPECT_FALSE(text.EmbedFields.IsHeld());
  EXPECT_EQ(written, text);
  EXPECT_EQ(DumpTextLayoutToken(written), DumpTextLayoutToken(text));
}
