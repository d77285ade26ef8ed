// Images and floating objects: sizes, alternative text, the layout stored as bookkeeping
// attributes and CSS, moving, and insertion at the caret.
#include "edit_test_util.h"

#include "html/dom/kivHtml.EditorBlocks.h"
#include "html/dom/kivHtml.EditorImages.h"

#include <QRegularExpression>

#include <cmath>
#include <limits>

using namespace kivHtml;
using namespace kivHtmlEditTest;

namespace {

// Drives the image operations of the document by node id and checks the outcome through the
// serialized HTML, single attributes of the img element and the values returned by queries. A
// floating layout exists twice, as data-kiv-object attributes that hold the exact settings and as
// CSS derived from them, so the tests compare both sides after a change. A setter returns true
// only when it changed something; around refused calls a snapshot proves that the document stayed
// as it was. Insertion also reports the text node and offset where the caret goes next.
QString ImgAttr(THtmlDomDocument &ADoc, const char *AName, int AIndex = 0)
{
  THtmlNode *img = Element(ADoc, "img", AIndex);
  return img ? img->Attributes.Value(QString::fromLatin1(AName)) : QString("<no img>");
}

// Accepts only the bare form of 8-4-4-4-12 lower-case hex digits, so a braced or upper-case id
// that was stored unchanged would fail here. The expression is static and is built once.
bool IsLowerGuid(const QString &AId)
{
  static const QRegularExpression re("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$");
  return re.match(AId).hasMatch();
}

} // namespace

TEST(HtmlEditImages, DecimalReaderIsStrict)
{
  // One sign and one dot are allowed, and digits may be missing on one side of the dot but not on
  // both. Exponents, hex, surrounding blanks and the words for infinity and NaN are refused.
  const struct {
    const char *Text;
    bool Ok;
    double Value;
  } cases[] = {{"12", true, 12},  {"-3.5", true, -3.5}, {"+.25", true, 0.25}, {"7.", true, 7},
               {"1e3", false, 0}, {"inf", false, 0},    {"nan", false, 0},    {" 1", false, 0},
               {"", false, 0},    {"-", false, 0},      {".", false, 0},      {"1.2.3", false, 0},
               {"0x10", false, 0}};
  for (const auto &c : cases) {
    // No accepted case has this value, so a reader that returns true without storing a number is
    // caught.
    double v = -99;
    EXPECT_EQ(TryReadEditorDecimal(QString::fromLatin1(c.Text), v), c.Ok) << c.Text;
    if (c.Ok) {
      EXPECT_EQ(v, c.Value) << c.Text;
    }
  }
  // Numbers keep at most three decimals and lose trailing zeros. -0.0001 rounds to zero and must
  // not come out as "-0".
  EXPECT_EQ(FormatEditorNumber(1.23456), "1.235");
  EXPECT_EQ(FormatEditorNumber(-0.0001), "0");
  EXPECT_EQ(FormatEditorNumber(15), "15");
}

TEST(HtmlEditImages, QueryReadsSizesFromStyleThenAttributes)
{
  // The flags tell whether a size is given, the numbers whether it is usable in pixels: 50%, auto
  // and 1e2 set the flag but yield 0, as does 40000px, which lies above the limit of 32767. Ties
  // round to even, so 120.5 becomes 120 and 121.5 becomes 122, while a positive size such as 0.4px
  // does not drop below 1.
  const struct {
    const char *Img;
    int W, H;
    bool WE, HE;
  } cases[] = {
      {"<img src=a.png>", 0, 0, false, false},
      {"<img src=a.png style=\"width:50%\">", 0, 0, true, false},
      {"<img src=a.png style=\"width:120.5px !important;height:121.5PX\">", 120, 122, true, true},
      {"<img src=a.png style=\"width:0.4px\" height=\" 30 \">", 1, 30, true, true},
      {"<img src=a.png style=\"width:0\" height=auto>", 0, 0, true, true},
      {"<img src=a.png width=40 style=\"height:40000px\">", 40, 0, true, true},
      {"<img src=a.png width=\"1e2\">", 0, 0, true, false},
      {"<img src=a.png width=\"32767\">", 32767, 0, true, false},
  };
  for (const auto &c : cases) {
    auto d = Doc(QString("<p>x") + c.Img + "</p>");
    QString src, alt;
    int w = -1, h = -1;
    bool we = false, he = false;
    ASSERT_TRUE(d->QueryImageById(ElementId(*d, "img"), src, alt, w, h, we, he)) << c.Img;
    EXPECT_EQ(src, "a.png");
    EXPECT_EQ(w, c.W) << c.Img;
    EXPECT_EQ(h, c.H) << c.Img;
    EXPECT_EQ(we, c.WE) << c.Img;
    EXPECT_EQ(he, c.HE) << c.Img;
  }
}

TEST(HtmlEditImages, PictureIsAddressedByItsOwnIdOnly)
{
  // The outer picture holds a nested one with the only img, and a second top-level picture has
  // none. In document order that second one is the third picture element, hence index 2 below.
  auto d = Doc("<p>a<picture><source srcset=\"b.webp\"><picture><img src=\"in.png\" alt=\" hi \"></picture></picture>"
               "<picture><source srcset=\"c.webp\"></picture></p>");
  QString src, alt;
  int w, h;
  bool we, he;
  ASSERT_TRUE(d->QueryImageById(ElementId(*d, "picture"), src, alt, w, h, we, he));
  EXPECT_EQ(src, "in.png");
  EXPECT_EQ(alt, "hi");
  EXPECT_EQ(FindImageElement(Element(*d, "picture")), Element(*d, "img"));
  TSnapshot snap(*d);
  EXPECT_FALSE(d->QueryImageById(ElementId(*d, "img"), src, alt, w, h, we, he));  // not atomic
  // src still held "in.png" from the first query, so this shows that a failed query clears its
  // output.
  EXPECT_TRUE(src.isEmpty());
  EXPECT_FALSE(d->SetImagePropertiesById(ElementId(*d, "img"), "x", 0, 0, false));
  EXPECT_FALSE(d->SetImagePropertiesById(ElementId(*d, "picture", 2), "x", 0, 0, false));  // no img inside
  EXPECT_FALSE(d->OffsetImageById(ElementId(*d, "picture", 2), 3, 0));
  EXPECT_FALSE(d->SetImagePropertiesById(TextId(*d, "a"), "x", 0, 0, false));
  EXPECT_TRUE(snap.Unchanged());
  // The id of the outer picture is the way to the img inside: the new text and sizes land on the
  // img element itself.
  EXPECT_TRUE(d->SetImagePropertiesById(ElementId(*d, "picture"), "new", 10, 20, true));
  EXPECT_EQ(ImgAttr(*d, "alt"), "new");
  EXPECT_EQ(ImgAttr(*d, "width"), "10");
}

TEST(HtmlEditImages, SetProperties)
{
  {  // without explicit size, a style of only width and height goes as a whole
    auto d = Doc("<p>x<img src=a.png style=\"width:10px;height:20px\" width=10 height=20 alt=old></p>");
    const uint64_t id = ElementId(*d, "img");
    const uint64_t rev = d->Revision();
    // The alternative text is already "old", yet the call succeeds because it drops the sizes from
    // both the style and the attributes.
    ASSERT_TRUE(d->SetImagePropertiesById(id, "old", 0, 0, false));
    EXPECT_GT(d->Revision(), rev);
    EXPECT_EQ(d->ToHtml(), "<p>x<img src=\"a.png\" alt=\"old\"></p>");
    TSnapshot snap(*d);
    EXPECT_FALSE(d->SetImagePropertiesById(id, "old", 0, 0, false));  // nothing to change
    EXPECT_FALSE(d->SetImagePropertiesById(id, "old", 5, 0, false));   // sizes without explicit
    EXPECT_FALSE(d->SetImagePropertiesById(id, "old", 0, 5, true));    // explicit needs both
    EXPECT_FALSE(d->SetImagePropertiesById(id, "old", 32768, 5, true));
    EXPECT_TRUE(snap.Unchanged());
    // 32767 is the largest accepted size and 1 passes as the other side. The empty text removes
    // the existing alt attribute instead of leaving alt="".
    ASSERT_TRUE(d->SetImagePropertiesById(id, "", 32767, 1, true));
    EXPECT_EQ(d->ToHtml(), "<p>x<img src=\"a.png\" width=\"32767\" height=\"1\"></p>");
  }
  {  // other declarations keep their text; an absent alt stays absent for an empty text
    auto d = Doc("<p>x<img src=a.png style=\"border:0; width: 5px\"></p>");
    // The width in the style has to go, since CSS would win over the new width attribute. The
    // border declaration survives with its semicolon.
    ASSERT_TRUE(d->SetImagePropertiesById(ElementId(*d, "img"), "", 7, 8, true));
    EXPECT_EQ(d->ToHtml(), "<p>x<img src=\"a.png\" style=\"border:0;\" width=\"7\" height=\"8\"></p>");
  }
}

TEST(HtmlEditImages, ObjectLayoutWritesAttributesAndCss)
{
  auto d = Doc("<p>x<img src=a.png></p>");
  const uint64_t id = ElementId(*d, "img");
  THtmlEditorObjectLayout l;
  l.ObjectId = "abc";  // no GUID: a new one
  l.Wrap = hetwSquareLeft;
  l.OffsetX = 5;
  l.DistanceLeft = 10;
  ASSERT_TRUE(d->SetImageObjectLayoutById(id, l));
  EXPECT_TRUE(IsLowerGuid(ImgAttr(*d, "data-kiv-object-id"))) << ImgAttr(*d, "data-kiv-object-id").toStdString();
  // The left margin is the offset plus the distance, 5 + 10 = 15. Sides whose sum is zero get no
  // declaration.
  EXPECT_EQ(ImgAttr(*d, "style"), "float:left;margin-left:15px");
  // Unlike the CSS, the attributes record a distance of zero too.
  EXPECT_EQ(ImgAttr(*d, "data-kiv-object-distance-top"), "0");
  EXPECT_EQ(ImgAttr(*d, "data-kiv-object-wrap"), "square-left");
  EXPECT_EQ(ImgAttr(*d, "data-kiv-object-x"), "5");

  // Reading the layout back must give the values that were set, with the generated id in place of
  // "abc".
  THtmlEditorObjectLayout back;
  ASSERT_TRUE(d->QueryImageObjectLayoutById(id, back));
  EXPECT_EQ(back.ObjectId, ImgAttr(*d, "data-kiv-object-id"));
  EXPECT_EQ(back.Wrap, hetwSquareLeft);
  EXPECT_EQ(back.OffsetX, 5.0f);
  EXPECT_EQ(back.DistanceLeft, 10.0f);
  TSnapshot snap(*d);
  // This can count as unchanged only because the layout read back carries the valid stored id; an
  // invalid one would be replaced by a new GUID and so alter the document.
  EXPECT_FALSE(d->SetImageObjectLayoutById(id, back));  // the same layout again
  EXPECT_TRUE(snap.Unchanged());

  // An upper-case braced GUID is stored bare in lower case; in front: z-index even at 0, no
  // left for an offset within 0.001.
  l = THtmlEditorObjectLayout();
  l.ObjectId = "{0A1B2C3D-4E5F-4A6B-8C7D-8E9FA0B1C2D3}";
  l.Wrap = hetwInFront;
  l.OffsetX = 0.0005f;
  l.OffsetY = -7.25f;
  l.Anchor = heoaPage;
  // Replaces the whole earlier layout: the float and its margin disappear, and the offsets now
  // become relative positioning instead of margins.
  ASSERT_TRUE(d->SetImageObjectLayoutById(id, l));
  EXPECT_EQ(ImgAttr(*d, "data-kiv-object-id"), "0a1b2c3d-4e5f-4a6b-8c7d-8e9fa0b1c2d3");
  EXPECT_EQ(ImgAttr(*d, "style"), "position:relative;top:-7.25px;z-index:0");
  EXPECT_EQ(ImgAttr(*d, "data-kiv-object-anchor"), "page");
  // The attribute keeps the tiny offset, rounded to three decimals, although the CSS leaves it
  // out.
  EXPECT_EQ(ImgAttr(*d, "data-kiv-object-x"), "0.001");

  // Clamping and refusals.
  l.DistanceLeft = -5;
  l.ZOrder = 100000;
  l.Wrap = hetwTopBottom;
  l.OffsetX = 0;
  l.OffsetY = 40000;
  // Finite values out of range are moved to the nearest limit and the call still succeeds: a
  // distance of -5 becomes 0, and a z-order of 100000 and an offset of 40000 both become 32767.
  ASSERT_TRUE(d->SetImageObjectLayoutById(id, l));
  EXPECT_EQ(ImgAttr(*d, "data-kiv-object-distance-left"), "0");
  EXPECT_EQ(ImgAttr(*d, "data-kiv-object-z"), "32767");
  EXPECT_EQ(ImgAttr(*d, "style"), "display:block;clear:both;margin-top:32767px");
  TSnapshot snap2(*d);
  // NaN and infinity have no sensible nearest limit and refuse the whole layout.
  l.DistanceTop = std::numeric_limits<float>::quiet_NaN();
  EXPECT_FALSE(d->SetImageObjectLayoutById(id, l));
  // Reset first, so that the next refusal can come only from the infinite offset.
  l.DistanceTop = 0;
  l.OffsetX = std::numeric_limits<float>::infinity();
  EXPECT_FALSE(d->SetImageObjectLayoutById(id, l));
  EXPECT_TRUE(snap2.Unchanged());

  // Back to inline: the CSS goes, the blank style attribute with it.
  l = THtmlEditorObjectLayout();
  // Carries the stored id over into the fresh layout, so the image keeps its identity.
  l.ObjectId = ImgAttr(*d, "data-kiv-object-id");
  ASSERT_TRUE(d->SetImageObjectLayoutById(id, l));
  // A negative index proves that the attribute itself is gone, not merely empty.
  EXPECT_TRUE(Element(*d, "img")->Attributes.IndexOfName(u"style") < 0);
}

TEST(HtmlEditImages, SquareRightAndSumsAsFloats)
{
  // The unrelated border must survive, while the old float declaration is replaced instead of
  // being kept beside the new one.
  auto d = Doc("<p>x<img src=a.png style=\"border:1px solid red;float:none\"></p>");
  THtmlEditorObjectLayout l;
  l.Wrap = hetwSquareRight;
  l.OffsetX = 0.1f;
  l.DistanceRight = 0.2f;
  l.OffsetY = 1;
  l.DistanceTop = 2;
  l.DistanceBottom = 3;
  ASSERT_TRUE(d->SetImageObjectLayoutById(ElementId(*d, "img"), l));
  // On the right side the offset is added to the right distance: 0.1 + 0.2 gives 0.3 after
  // formatting. The top is 1 + 2 = 3, and the bottom margin is the distance alone, since the
  // vertical offset does not enter it.
  EXPECT_EQ(ImgAttr(*d, "style"), "border:1px solid red;float:right;margin-top:3px;margin-right:0.3px;margin-bottom:3px");
}

TEST(HtmlEditImages, LayoutDefaultsComeFromTheStyle)
{
  // The first image says inline in its attribute but floats right in its style, and the float
  // decides. The second names its wrap in capitals and has a readable left but an unreadable top.
  auto d = Doc("<p>x<img src=a.png data-kiv-object-wrap=inline data-kiv-object-z=\"2.5\" data-kiv-object-x=\"bad\" "
               "style=\"float: RIGHT; margin-left: 4px !important; margin-top:3.5px; margin-bottom:-2px; left:9px\">"
               "<img src=b.png data-kiv-object-wrap=IN-FRONT data-kiv-object-z=\"99999999999\" style=\"left:9px;top:x\">"
               "</p>");
  THtmlEditorObjectLayout l;
  ASSERT_TRUE(d->QueryImageObjectLayoutById(ElementId(*d, "img"), l));
  EXPECT_TRUE(l.ObjectId.isEmpty());
  EXPECT_EQ(l.Wrap, hetwSquareRight);
  EXPECT_EQ(l.OffsetX, 0.0f);  // left counts only in front
  EXPECT_EQ(l.DistanceLeft, 4.0f);
  // 3.5 lies midway between 3 and 4 and goes to the even 4.
  EXPECT_EQ(l.DistanceTop, 4.0f);  // whole pixels, ties to even
  // A negative margin is reported as it stands, although setting a layout raises a negative
  // distance to 0.
  EXPECT_EQ(l.DistanceBottom, -2.0f);
  // The attribute "2.5" is rounded in the same way, here down to the even 2.
  EXPECT_EQ(l.ZOrder, 2);
  ASSERT_TRUE(d->QueryImageObjectLayoutById(ElementId(*d, "img", 1), l));
  EXPECT_EQ(l.Wrap, hetwInFront);
  EXPECT_EQ(l.OffsetX, 9.0f);
  // The value "x" is no length, so the offset falls back to zero.
  EXPECT_EQ(l.OffsetY, 0.0f);
  EXPECT_EQ(l.ZOrder, 0);  // beyond 32 bits: no number
}

TEST(HtmlEditImages, OffsetGivesAnIdOnTheFirstMoveAndKeepsIt)
{
  auto d = Doc("<p>x<img src=a.png></p>");
  const uint64_t id = ElementId(*d, "img");
  TSnapshot snap(*d);
  // A move by nothing is refused before an id is given out, so the markup stays free of
  // bookkeeping.
  EXPECT_FALSE(d->OffsetImageById(id, 0, 0));
  EXPECT_TRUE(snap.Unchanged());
  ASSERT_TRUE(d->OffsetImageById(id, 3, -4));
  const QString objectId = ImgAttr(*d, "data-kiv-object-id");
  EXPECT_TRUE(IsLowerGuid(objectId));
  // An inline image moves by its margins, and these may be negative.
  EXPECT_EQ(ImgAttr(*d, "style"), "margin-left:3px;margin-top:-4px");
  // Moves add to the stored offset: 3 + 40000 is held at 32767, and -4 + 0.5 gives -3.5.
  ASSERT_TRUE(d->OffsetImageById(id, 40000, 0.5f));
  EXPECT_EQ(ImgAttr(*d, "data-kiv-object-id"), objectId);
  EXPECT_EQ(ImgAttr(*d, "data-kiv-object-x"), "32767");
  EXPECT_EQ(ImgAttr(*d, "data-kiv-object-y"), "-3.5");
}

TEST(HtmlEditImages, InsertAtTheCaret)
{
  {  // offset 0: the image first, the whole text after it holds the caret
    auto d = Doc("<p>abc</p>");
    THtmlNode *caret = nullptr;
    int offset = -1;
    // The blanks around the address are trimmed. Sizes of 0 mean no size and an empty text means
    // no alt, so none of these attributes appear in the result.
    ASSERT_TRUE(d->InsertImageById(TextId(*d, "abc"), 0, "  http://x/a.png ", "", 0, 0, caret, offset));
    ASSERT_NE(caret, nullptr);
    EXPECT_EQ(caret->Text, "abc");
    EXPECT_EQ(offset, 0);
    // The generated id differs from run to run, so the expected markup takes it from the document.
    EXPECT_EQ(d->ToHtml(), QString("<p><img src=\"http://x/a.png\" data-kiv-object-id=\"%1\" "
                                   "data-kiv-object-anchor=\"inline\" data-kiv-object-wrap=\"inline\">abc</p>")
                               .arg(ImgAttr(*d, "data-kiv-object-id")));
    ExpectIdsSound(*d);
  }
  {  // in the middle, with alt and sizes
    auto d = Doc("<p>abc</p>");
    THtmlNode *caret = nullptr;
    int offset = -1;
    // The text is split at offset 2 and the caret goes into the second half. Only the width is
    // given, so no height attribute may follow it.
    ASSERT_TRUE(d->InsertImageById(TextId(*d, "abc"), 2, "a.png", "Alt", 4, 0, caret, offset));
    EXPECT_EQ(caret->Text, "c");
    EXPECT_TRUE(d->ToHtml().startsWith("<p>ab<img src=\"a.png\" alt=\"Alt\" data-kiv-object-id=")) << d->ToHtml().toStdString();
    EXPECT_TRUE(d->ToHtml().endsWith("width=\"4\">c</p>")) << d->ToHtml().toStdString();
  }
  {  // at the end: a new placeholder carries the caret
    auto d = Doc("<p>abc</p>");
    THtmlNode *caret = nullptr;
    int offset = -1;
    // Offset 3 is the end of "abc": no text remains behind the image to hold the caret.
    ASSERT_TRUE(d->InsertImageById(TextId(*d, "abc"), 3, "a.png", "", 0, 0, caret, offset));
    EXPECT_NE(FindCaretPlaceholder(caret), nullptr);
  }
  {  // in a placeholder: replaced by the image and a new placeholder
    auto d = Doc("<p>" + PH + "</p>");
    THtmlNode *caret = nullptr;
    int offset = -1;
    // The no-break space is the text of the placeholder, which is how its node is found.
    ASSERT_TRUE(d->InsertImageById(TextId(*d, "\u00a0"), 0, "cid:part1", "", 0, 0, caret, offset));
    ASSERT_NE(FindCaretPlaceholder(caret), nullptr);
    // The img and one new placeholder make two children; a third would mean that the old
    // placeholder had been left behind.
    EXPECT_EQ(Element(*d, "p")->Children.Count(), 2);
    EXPECT_EQ(Element(*d, "p")->Children[0]->TagName, "img");
    ExpectIdsSound(*d);
  }
}

TEST(HtmlEditImages, InsertRefusals)
{
  auto d = Doc("<p>abc</p><span>loose</span>");
  TSnapshot snap(*d);
  // A non-null dummy that is never dereferenced: the check after the first refusal shows that a
  // failed insertion resets the caret to null.
  THtmlNode *caret = reinterpret_cast<THtmlNode *>(1);
  int offset = -1;
  const uint64_t abc = TextId(*d, "abc");
  EXPECT_FALSE(d->InsertImageById(abc, 1, "javascript:alert(1)", "", 0, 0, caret, offset));
  EXPECT_EQ(caret, nullptr);
  EXPECT_FALSE(d->InsertImageById(abc, 1, "data:image/svg+xml;base64,PHN2Zz4=", "", 0, 0, caret, offset));
  EXPECT_FALSE(d->InsertImageById(abc, 1, "a.png", "", -1, 0, caret, offset));
  EXPECT_FALSE(d->InsertImageById(abc, 1, "a.png", "", 0, 32768, caret, offset));
  // The text has three characters, so 3 is the last valid offset and 4 lies outside.
  EXPECT_FALSE(d->InsertImageById(abc, 4, "a.png", "", 0, 0, caret, offset));
  EXPECT_FALSE(d->InsertImageById(TextId(*d, "loose"), 0, "a.png", "", 0, 0, caret, offset));  // no block
  // The position must name a text node; the id of the paragraph element is not enough, even at
  // offset 0.
  EXPECT_FALSE(d->CanInsertImageById(ElementId(*d, "p"), 0));
  EXPECT_TRUE(d->CanInsertImageById(abc, 3));
  EXPECT_TRUE(snap.Unchanged());
}

TEST(HtmlEditImages, EditingScript)
{
  auto d = Doc("<p>Before " + PH + " after</p>");
  THtmlNode *caret = nullptr;
  int offset = -1;
  // One image goes through insertion, layout, two moves and a change of properties, to show that
  // each step keeps what the earlier ones stored.
  ASSERT_TRUE(d->InsertImageById(TextId(*d, "\u00a0"), 0, "https://example.org/logo.png", "Logo", 120, 40, caret,
                                 offset));
  const uint64_t img = ElementId(*d, "img");
  THtmlEditorObjectLayout l;
  ASSERT_TRUE(d->QueryImageObjectLayoutById(img, l));
  const QString objectId = l.ObjectId;
  EXPECT_TRUE(IsLowerGuid(objectId));
  // Changes the layout that was just queried instead of building a new one, so the id assigned at
  // insertion goes back in with it.
  l.Wrap = hetwSquareLeft;
  l.DistanceRight = 8;
  l.DistanceBottom = 4;
  ASSERT_TRUE(d->SetImageObjectLayoutById(img, l));
  EXPECT_EQ(ImgAttr(*d, "style"), "float:left;margin-right:8px;margin-bottom:4px");
  ASSERT_TRUE(d->OffsetImageById(img, 10, 5));
  ASSERT_TRUE(d->OffsetImageById(img, -2.5f, 0));
  EXPECT_EQ(ImgAttr(*d, "data-kiv-object-id"), objectId);
  // The two moves add up to 10 - 2.5 = 7.5 across and 5 + 0 = 5 down, while the float and the
  // right and bottom distances stay.
  EXPECT_EQ(ImgAttr(*d, "style"), "float:left;margin-left:7.5px;margin-top:5px;margin-right:8px;margin-bottom:4px");
  // Without explicit sizes the 120 by 40 from the insertion is removed, but the object's offset
  // must survive, as checked below.
  ASSERT_TRUE(d->SetImagePropertiesById(img, "New logo", 0, 0, false));
  QString src, alt;
  int w = -1, h = -1;
  // Both flags start as true so that the query has to clear them.
  bool we = true, he = true;
  ASSERT_TRUE(d->QueryImageById(img, src, alt, w, h, we, he));
  EXPECT_EQ(alt, "New logo");
  EXPECT_FALSE(we);
  EXPECT_FALSE(he);
  EXPECT_EQ(ImgAttr(*d, "data-kiv-object-x"), "7.5");
  ExpectIdsSound(*d);
}
