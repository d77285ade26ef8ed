/*
 * Reads and writes the source, alternative text, size and floating layout of images in the
 * editor's document, and inserts new images at a text position. Commands on an existing image
 * share one lookup from node id to img, so a picture id leads to the img inside it. The setters
 * compare with what is stored and mark the img and the document modified only after a real
 * difference, so their false result also covers "nothing to change". Layout goes into data
 * attributes and is mirrored in the inline style; the reader takes the attributes first and falls
 * back to the style. Moving an image is a query, an addition and a write through that same pair.
 */
#include "html/dom/kivHtml.EditorImages.h"

#include "html/dom/kivHtml.Dom.h"
#include "html/dom/kivHtml.EditorBlocks.h"
#include "html/dom/kivHtml.EditorPositions.h"
#include "html/dom/kivHtml.EditorStyle.h"
#include "html/dom/kivHtml.TextUtils.h"
#include "platform/rtl/Guid.h"
#include "platform/rtl/SysUtils.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace kivHtml {

bool TryReadEditorDecimal(QStringView AText, double &AValue)
{
  AValue = 0;
  qsizetype i = 0;
  if (i < AText.size() && (AText[i] == u'+' || AText[i] == u'-'))
    ++i;
  int digits = 0;
  bool dot = false;
  for (; i < AText.size(); ++i) {
    const char16_t c = AText[i].unicode();
    if (c >= u'0' && c <= u'9')
      ++digits;
    else if (c == u'.' && !dot)
      dot = true;
    else
      return false;
  }
  if (digits == 0)
    return false;
  bool ok = false;
  const double v = AText.toString().toDouble(&ok);  // the C locale, whatever the user's
  if (!ok || !std::isfinite(v))
    return false;
  AValue = v;
  return true;
}

// At most three decimals and no trailing zeros: 12.5 gives "12.5" and 3 gives "3".
QString FormatEditorNumber(double AValue)
{
  QString s = FormatFloat(QStringLiteral("0.###"), AValue, InvariantFormatSettings());
  // A tiny negative such as -0.0001 can round to zero and keep its sign. With two spellings of
  // zero, EditorImagesWriteAttr would see a change where there is none.
  if (s == u"-0")
    s = QStringLiteral("0");
  return s;
}

THtmlNode *FindImageElement(THtmlNode *ANode)
{
  if (!ANode || ANode->Kind != THtmlNodeKind::hnElement)
    return nullptr;
  if (SameTextAscii(ANode->TagName, u"img"))
    return ANode;
  if (!SameTextAscii(ANode->TagName, u"picture"))
    return nullptr;
  // Depth-first walk with an explicit stack. Children are pushed last to first, so the first child
  // is popped first and the result is the first img in document order. An img below some other
  // element inside the picture is not reached.
  std::vector<THtmlNode *> stack;
  for (int i = ANode->Children.Count() - 1; i >= 0; --i)
    stack.push_back(ANode->Children[i]);
  while (!stack.empty()) {
    THtmlNode *n = stack.back();
    stack.pop_back();
    if (n->Kind != THtmlNodeKind::hnElement)
      continue;
    if (SameTextAscii(n->TagName, u"img"))
      return n;
    if (SameTextAscii(n->TagName, u"picture"))
      for (int i = n->Children.Count() - 1; i >= 0; --i)
        stack.push_back(n->Children[i]);
  }
  return nullptr;
}

namespace {

// "120.5px !important" and the like: the important marker and a final px go; the rest must be a
// plain decimal number.
bool EditorImagesReadPx(const QString &AValue, double &APx)
{
  QString v = AValue;
  // 10 is the length of "!important". "120.5px !important" becomes "120.5px ", then "120.5px",
  // then "120.5"; a value in another unit, such as "50%" or "2em", fails in the number check at
  // the end.
  const qsizetype imp = IndexOfAscii(v, u"!important");
  if (imp >= 0)
    v.remove(imp, 10);
  QStringView t = TrimAscii(QStringView(v));
  if (FastEndsText(u"px", t))
    t = TrimAscii(t.chopped(2));
  return TryReadEditorDecimal(t, APx);
}

// Whole pixels, ties to the even integer.
int EditorImagesRoundPx(double AValue)
{
  // The clamp comes before the cast because converting a double outside the int range is
  // undefined. With the default rounding mode 2.5 gives 2 and 3.5 gives 4.
  return int(std::clamp(std::nearbyint(AValue), -2147483648.0, 2147483647.0));
}

// A style declaration wins over the attribute of the same name, as it does in CSS. AExplicit says
// only that a size is stated, and APx stays 0 when that size is no usable pixel count: "width:
// 50%" gives AExplicit true and APx 0.
void EditorImagesReadSize(const THtmlNode *AImg, QStringView AName, int &APx, bool &AExplicit)
{
  APx = 0;
  AExplicit = false;
  QString value;
  if (GetStyleDeclaration(AImg->Attributes.Value(u"style"), AName, value)) {
    AExplicit = true;
  } else if (AImg->Attributes.IndexOfName(AName) >= 0) {
    AExplicit = true;
    value = AImg->Attributes.Value(AName);
  } else {
    return;
  }
  double v = 0;
  // Values above 32767 are rejected here, not cut down, so 40000 reads as 0. The clamp matters at
  // the low end: 0.4 passes the test for being positive, rounds to 0 and is raised to 1.
  if (EditorImagesReadPx(value, v) && v > 0 && v <= 32767)
    APx = std::clamp(EditorImagesRoundPx(v), 1, 32767);
}

// A style value in pixels for a layout default: no range check, 0 when unreadable.
float EditorImagesStylePx(const THtmlNode *AImg, QStringView AProperty)
{
  QString value;
  double v = 0;
  if (!GetStyleDeclaration(AImg->Attributes.Value(u"style"), AProperty, value) || !EditorImagesReadPx(value, v))
    return 0;
  // The value is rounded to whole pixels, so "7.6px" gives 8. The clamp keeps it within what a
  // float can hold before the narrowing.
  return float(std::clamp(std::nearbyint(v), -3.0e38, 3.0e38));
}

// A missing attribute, an unreadable one and one too large for a float all give ADefault. Unlike
// the style reading above, fractions are kept.
float EditorImagesAttrNumber(const THtmlNode *AImg, QStringView AName, float ADefault)
{
  if (AImg->Attributes.IndexOfName(AName) < 0)
    return ADefault;
  double v = 0;
  if (!TryReadEditorDecimal(TrimAscii(QStringView(AImg->Attributes.Value(AName))), v) || std::fabs(v) > 3.0e38)
    return ADefault;
  return float(v);
}

// Near zero the result is empty, which is also what this code passes to SetStyleDeclaration to
// clear a property, so a zero margin or offset leaves no declaration behind. 12.5 gives "12.5px"
// and -8 gives "-8px".
QString EditorImagesPx(float AValue)
{
  if (std::fabs(AValue) <= 0.001f)
    return QString();
  return FormatEditorNumber(double(AValue)) + QStringLiteral("px");
}

// Clearing declarations can leave separators behind; a style of nothing but semicolons and blanks
// counts as empty.
bool EditorImagesStyleBlank(const QString &AStyle)
{
  QString s = AStyle;
  s.remove(u';');
  return IsBlankText(s);
}

// Writes the attribute when its stored value differs ignoring case; True when written.
bool EditorImagesWriteAttr(THtmlNode *AImg, const QString &AName, const QString &AValue)
{
  // A missing attribute is written even when the new value is empty. Because case is ignored, a
  // stored id in upper case equals its lower-case form and stays as it is. Marking the node
  // modified is left to the caller.
  const int i = AImg->Attributes.IndexOfName(AName);
  if (i >= 0 && SameTextAscii(AImg->Attributes.ValueFromIndex(i), AValue))
    return false;
  AImg->Attributes.SetValue(AName, AValue);
  return true;
}

QString EditorImagesNewObjectId()
{
  return TGUID::NewGuid().ToTextLower();
}

// These words must match the ones that QueryImageObjectLayoutById compares with, or a saved anchor
// would read back as inline.
const char16_t *EditorImagesAnchorKeyword(THtmlEditorObjectAnchor A)
{
  switch (A) {
  case heoaCharacter: return u"character";
  case heoaParagraph: return u"paragraph";
  case heoaPage: return u"page";
  default: return u"inline";
  }
}

// The same pairing with QueryImageObjectLayoutById holds for the wrap words.
const char16_t *EditorImagesWrapKeyword(THtmlEditorTextWrap W)
{
  switch (W) {
  case hetwSquareLeft: return u"square-left";
  case hetwSquareRight: return u"square-right";
  case hetwTopBottom: return u"top-bottom";
  case hetwInFront: return u"in-front";
  default: return u"inline";
  }
}

} // namespace

// A valid id is exactly a braced GUID once braces are added; anything else gets a new one.
QString EditorImagesObjectId(const QString &AId)
{
  // 36 characters of GUID text plus two braces make the 38 tested below. Braces are added only
  // when the opening one is missing, so a text with an opening brace but no closing one fails the
  // test and gets a new id.
  QString t = TrimAscii(AId);
  if (!t.startsWith(u'{'))
    t = u'{' + t + u'}';
  TGUID g;
  if (t.size() == 38 && t.endsWith(u'}') && TryStringToGUID(t, g))
    return g.ToTextLower();
  return EditorImagesNewObjectId();
}

// --- document commands ------------------------------------------------------------------------

namespace {

// Gives the img to work on, or null when the id leads to no atomic img or picture of this
// document, or to a picture without a reachable img.
THtmlNode *EditorImagesTarget(THtmlDomDocument &ADoc, uint64_t ANodeId)
{
  THtmlNode *n = ADoc.FindNodeById(ANodeId);
  if (!ADoc.ContainsNode(n) || !IsEditorAtomicNode(n) || !FastMatchText(n->TagName, {u"img", u"picture"}))
    return nullptr;
  return FindImageElement(n);
}

} // namespace

// The outputs are reset first, so a false result leaves them empty, zero and false. Width and
// height are judged separately: one may come from the style and the other from an attribute.
bool THtmlDomDocument::QueryImageById(uint64_t ANodeId, QString &ASource, QString &AAltText, int &AWidthPx,
                                      int &AHeightPx, bool &AWidthExplicit, bool &AHeightExplicit)
{
  ASource.clear();
  AAltText.clear();
  AWidthPx = AHeightPx = 0;
  AWidthExplicit = AHeightExplicit = false;
  THtmlNode *img = EditorImagesTarget(*this, ANodeId);
  if (!img)
    return false;
  ASource = img->Attr(u"src");
  AAltText = img->Attr(u"alt");
  EditorImagesReadSize(img, u"width", AWidthPx, AWidthExplicit);
  EditorImagesReadSize(img, u"height", AHeightPx, AHeightExplicit);
  return true;
}

// Has two modes. With AUseExplicitSize both sizes must lie in 1 to 32767 and both are written as
// attributes; without it both must be passed as 0 and both attributes are removed. False means a
// bad argument, no such image or nothing to change.
bool THtmlDomDocument::SetImagePropertiesById(uint64_t ANodeId, const QString &AAltText, int AWidthPx,
                                              int AHeightPx, bool AUseExplicitSize)
{
  if (AUseExplicitSize ? (AWidthPx < 1 || AWidthPx > 32767 || AHeightPx < 1 || AHeightPx > 32767)
                       : (AWidthPx != 0 || AHeightPx != 0))
    return false;
  THtmlNode *img = EditorImagesTarget(*this, ANodeId);
  if (!img)
    return false;
  bool changed = false;
  const int altIndex = img->Attributes.IndexOfName(u"alt");
  // A missing alt and an empty AAltText count as equal, so no alt is written merely to hold an
  // empty text. The comparison with an existing alt is exact, case included.
  if (!(altIndex < 0 && AAltText.isEmpty()) && !(altIndex >= 0 && img->Attributes.ValueFromIndex(altIndex) == AAltText)) {
    img->Attributes.SetValue(QStringLiteral("alt"), AAltText);
    changed = true;
  }
  const QString oldStyle = img->Attributes.Value(u"style");
  // The style sizes go in both modes because EditorImagesReadSize prefers them. If "width: 50%"
  // stayed beside a new width of 200, the next query would still report the style's value, which
  // reads as 0 pixels.
  QString style = SetStyleDeclaration(oldStyle, QStringLiteral("width"), QString());
  style = SetStyleDeclaration(style, QStringLiteral("height"), QString());
  if (EditorImagesStyleBlank(style))
    style.clear();
  if (style != oldStyle) {
    if (style.isEmpty())
      img->Attributes.SetValue(QStringLiteral("style"), QString());
    else
      img->Attributes.SetValue(QStringLiteral("style"), style);
    changed = true;
  }
  for (const auto &[name, px] : {std::pair<QString, int>(QStringLiteral("width"), AWidthPx),
                                 std::pair<QString, int>(QStringLiteral("height"), AHeightPx)}) {
    // The index is looked up afresh for each name, since deleting width can shift the position of
    // height.
    const int i = img->Attributes.IndexOfName(name);
    if (AUseExplicitSize) {
      const QString text = QString::number(px);
      if (i < 0 || img->Attributes.ValueFromIndex(i) != text) {
        img->Attributes.SetValue(name, text);
        changed = true;
      }
    } else if (i >= 0) {
      img->Attributes.Delete(i);
      changed = true;
    }
  }
  if (!changed)
    return false;
  img->SyntaxModified = true;
  MarkModified();
  return true;
}

// Starts from the default layout, which is what the caller gets when the image is not found.
// Keywords match in any case, and an unknown anchor reads as inline.
bool THtmlDomDocument::QueryImageObjectLayoutById(uint64_t ANodeId, THtmlEditorObjectLayout &ALayout)
{
  ALayout = THtmlEditorObjectLayout();
  THtmlNode *img = EditorImagesTarget(*this, ANodeId);
  if (!img)
    return false;
  ALayout.ObjectId = AsciiLower(img->Attr(u"data-kiv-object-id"));
  const QString anchor = AsciiLower(img->Attributes.Value(u"data-kiv-object-anchor"));
  ALayout.Anchor = anchor == u"character"   ? heoaCharacter
                   : anchor == u"paragraph" ? heoaParagraph
                   : anchor == u"page"      ? heoaPage
                                            : heoaInline;
  const QString wrap = AsciiLower(img->Attributes.Value(u"data-kiv-object-wrap"));
  if (wrap == u"square-left") {
    ALayout.Wrap = hetwSquareLeft;
  } else if (wrap == u"square-right") {
    ALayout.Wrap = hetwSquareRight;
  } else if (wrap == u"top-bottom") {
    ALayout.Wrap = hetwTopBottom;
  } else if (wrap == u"in-front") {
    ALayout.Wrap = hetwInFront;
  } else {
    // Without one of the four floating keywords the CSS float decides, so an image that never had
    // the editor's attributes still reads as square-left or square-right. The keyword "inline"
    // lands here too; the setter clears float for that wrap, so its own output reads back as
    // inline.
    QString value;
    GetStyleDeclaration(img->Attributes.Value(u"style"), u"float", value);
    const QStringView f = TrimAscii(QStringView(value));
    ALayout.Wrap = SameTextAscii(f, u"left") ? hetwSquareLeft : SameTextAscii(f, u"right") ? hetwSquareRight : hetwInline;
  }
  // left and top serve as offsets only for the in-front wrap, the one wrap for which the setter
  // writes them.
  const bool inFront = ALayout.Wrap == hetwInFront;
  ALayout.OffsetX = EditorImagesAttrNumber(img, u"data-kiv-object-x", inFront ? EditorImagesStylePx(img, u"left") : 0);
  ALayout.OffsetY = EditorImagesAttrNumber(img, u"data-kiv-object-y", inFront ? EditorImagesStylePx(img, u"top") : 0);
  // Margins are only the fallback for the distances, because the setter may add an offset into
  // them. Offset 10 and distance 5 under square-left are stored as margin-left 15px; only the
  // attributes keep 10 and 5 apart.
  ALayout.DistanceLeft =
      EditorImagesAttrNumber(img, u"data-kiv-object-distance-left", EditorImagesStylePx(img, u"margin-left"));
  ALayout.DistanceTop =
      EditorImagesAttrNumber(img, u"data-kiv-object-distance-top", EditorImagesStylePx(img, u"margin-top"));
  ALayout.DistanceRight =
      EditorImagesAttrNumber(img, u"data-kiv-object-distance-right", EditorImagesStylePx(img, u"margin-right"));
  ALayout.DistanceBottom =
      EditorImagesAttrNumber(img, u"data-kiv-object-distance-bottom", EditorImagesStylePx(img, u"margin-bottom"));
  double z = 0;
  if (img->Attributes.IndexOfName(u"data-kiv-object-z") >= 0 &&
      TryReadEditorDecimal(TrimAscii(QStringView(img->Attributes.Value(u"data-kiv-object-z"))), z)) {
    // Beyond 32 bits the text is no stacking order at all: the default stays.
    const double r = std::nearbyint(z);
    if (r >= -2147483648.0 && r <= 2147483647.0)
      ALayout.ZOrder = int32_t(r);
  }
  return true;
}

// Works on a corrected copy of ALayout, writes every value into the data attributes, then rebuilds
// the placement part of the inline style from the same copy. All values are checked before the
// image is touched.
bool THtmlDomDocument::SetImageObjectLayoutById(uint64_t ANodeId, const THtmlEditorObjectLayout &ALayout)
{
  THtmlEditorObjectLayout l = ALayout;
  // This test must precede the clamps, because std::clamp lets a NaN through.
  for (float v : {l.OffsetX, l.OffsetY, l.DistanceLeft, l.DistanceTop, l.DistanceRight, l.DistanceBottom})
    if (!std::isfinite(v))
      return false;
  l.OffsetX = std::clamp(l.OffsetX, -32767.0f, 32767.0f);
  l.OffsetY = std::clamp(l.OffsetY, -32767.0f, 32767.0f);
  // Distances cannot be negative and are raised to 0, while offsets may point either way.
  l.DistanceLeft = std::clamp(l.DistanceLeft, 0.0f, 32767.0f);
  l.DistanceTop = std::clamp(l.DistanceTop, 0.0f, 32767.0f);
  l.DistanceRight = std::clamp(l.DistanceRight, 0.0f, 32767.0f);
  l.DistanceBottom = std::clamp(l.DistanceBottom, 0.0f, 32767.0f);
  l.ZOrder = std::clamp(l.ZOrder, -32767, 32767);
  THtmlNode *img = EditorImagesTarget(*this, ANodeId);
  if (!img)
    return false;
  // The |= form does not short-circuit, so every attribute is written even after an earlier one
  // has changed.
  bool changed = false;
  // An empty or invalid ObjectId yields a new GUID on each call, so such a call counts as a change
  // even when the rest of the layout is the same.
  changed |= EditorImagesWriteAttr(img, QStringLiteral("data-kiv-object-id"), EditorImagesObjectId(l.ObjectId));
  changed |= EditorImagesWriteAttr(img, QStringLiteral("data-kiv-object-x"), FormatEditorNumber(l.OffsetX));
  changed |= EditorImagesWriteAttr(img, QStringLiteral("data-kiv-object-y"), FormatEditorNumber(l.OffsetY));
  changed |=
      EditorImagesWriteAttr(img, QStringLiteral("data-kiv-object-distance-left"), FormatEditorNumber(l.DistanceLeft));
  changed |=
      EditorImagesWriteAttr(img, QStringLiteral("data-kiv-object-distance-top"), FormatEditorNumber(l.DistanceTop));
  changed |=
      EditorImagesWriteAttr(img, QStringLiteral("data-kiv-object-distance-right"), FormatEditorNumber(l.DistanceRight));
  changed |= EditorImagesWriteAttr(img, QStringLiteral("data-kiv-object-distance-bottom"),
                                   FormatEditorNumber(l.DistanceBottom));
  changed |= EditorImagesWriteAttr(img, QStringLiteral("data-kiv-object-z"), QString::number(l.ZOrder));
  changed |= EditorImagesWriteAttr(img, QStringLiteral("data-kiv-object-anchor"),
                                   QString::fromUtf16(EditorImagesAnchorKeyword(l.Anchor)));
  changed |= EditorImagesWriteAttr(img, QStringLiteral("data-kiv-object-wrap"),
                                   QString::fromUtf16(EditorImagesWrapKeyword(l.Wrap)));

  const QString oldStyle = img->Attributes.Value(u"style");
  QString style = oldStyle;
  // Every property that some wrap uses is cleared before the new ones are set. Otherwise a switch
  // from in-front to square-left would keep position and z-index. Other declarations, such as a
  // border, are not named here.
  for (const char16_t *p : {u"float", u"clear", u"display", u"position", u"left", u"top", u"z-index", u"margin-left",
                            u"margin-top", u"margin-right", u"margin-bottom"})
    style = SetStyleDeclaration(style, QString::fromUtf16(p), QString());
  auto set = [&style](const char *AProperty, const QString &AValue) {
    style = SetStyleDeclaration(style, QString::fromLatin1(AProperty), AValue);
  };
  switch (l.Wrap) {
  // The offsets are added to the margins on the side the image floats to and at the top: OffsetX
  // 10 with DistanceLeft 5 gives margin-left 15px.
  case hetwSquareLeft:
    set("float", QStringLiteral("left"));
    set("margin-left", EditorImagesPx(l.OffsetX + l.DistanceLeft));
    set("margin-top", EditorImagesPx(l.OffsetY + l.DistanceTop));
    set("margin-right", EditorImagesPx(l.DistanceRight));
    set("margin-bottom", EditorImagesPx(l.DistanceBottom));
    break;
  // Here OffsetX goes into the right margin, so it counts from the right edge: 10 with
  // DistanceRight 5 gives margin-right 15px.
  case hetwSquareRight:
    set("float", QStringLiteral("right"));
    set("margin-left", EditorImagesPx(l.DistanceLeft));
    set("margin-top", EditorImagesPx(l.OffsetY + l.DistanceTop));
    set("margin-right", EditorImagesPx(l.OffsetX + l.DistanceRight));
    set("margin-bottom", EditorImagesPx(l.DistanceBottom));
    break;
  case hetwTopBottom:
    set("display", QStringLiteral("block"));
    set("clear", QStringLiteral("both"));
    set("margin-left", EditorImagesPx(l.OffsetX + l.DistanceLeft));
    set("margin-top", EditorImagesPx(l.OffsetY + l.DistanceTop));
    set("margin-right", EditorImagesPx(l.DistanceRight));
    set("margin-bottom", EditorImagesPx(l.DistanceBottom));
    break;
  // The distances have no CSS form in this wrap and live only in the attributes. z-index is
  // written even when it is 0, unlike left and top, which vanish at zero.
  case hetwInFront:
    set("position", QStringLiteral("relative"));
    set("left", EditorImagesPx(l.OffsetX));
    set("top", EditorImagesPx(l.OffsetY));
    set("z-index", QString::number(l.ZOrder));
    break;
  // An inline image gets only its offsets as margins; its distances are kept in the attributes
  // alone.
  default:
    set("margin-left", EditorImagesPx(l.OffsetX));
    set("margin-top", EditorImagesPx(l.OffsetY));
    break;
  }
  if (style != oldStyle) {
    img->Attributes.SetValue(QStringLiteral("style"), EditorImagesStyleBlank(style) ? QString() : style);
    changed = true;
  }
  if (!changed)
    return false;
  img->SyntaxModified = true;
  MarkModified();
  return true;
}

// A zero move is refused at once; going on could write the bookkeeping attributes of an image that
// has none. The new position passes through the setter, so a move also stores the rest of the
// layout as just read.
bool THtmlDomDocument::OffsetImageById(uint64_t ANodeId, float ADeltaX, float ADeltaY)
{
  if (ADeltaX == 0 && ADeltaY == 0)
    return false;
  THtmlEditorObjectLayout l;
  if (!QueryImageObjectLayoutById(ANodeId, l))
    return false;
  // The sum is tested as well as clamped, so an infinite or NaN delta is refused and does not
  // become a jump to the limit. An image with a stored layout at offset 32767 that is moved
  // further right stays there, and the setter reports no change.
  const float x = l.OffsetX + ADeltaX, y = l.OffsetY + ADeltaY;
  if (!std::isfinite(x) || !std::isfinite(y))
    return false;
  l.OffsetX = std::clamp(x, -32767.0f, 32767.0f);
  l.OffsetY = std::clamp(y, -32767.0f, 32767.0f);
  return SetImageObjectLayoutById(ANodeId, l);
}

// The offset may equal the text length, which is the position after the last character. A parent
// is required because the image becomes a sibling of the text.
bool THtmlDomDocument::CanInsertImageById(uint64_t AReferenceNodeId, int ATextOffset)
{
  THtmlNode *n = FindNodeById(AReferenceNodeId);
  if (!ContainsNode(n) || n->Kind != THtmlNodeKind::hnText || ATextOffset < 0 || ATextOffset > n->Text.size() ||
      !n->Parent)
    return false;
  // The text must lie in an editor block or a table cell. The walk starts at the text node itself,
  // hence the test of Kind before the tag name.
  for (THtmlNode *a = n; a; a = a->Parent)
    if (IsEditorBlockElement(a) || (a->Kind == THtmlNodeKind::hnElement && FastMatchText(a->TagName, {u"td", u"th"})))
      return true;
  return false;
}

// A size of 0 means "not given" and writes no attribute. On success the caret outputs name a text
// position right behind the image; on failure they are null and 0.
bool THtmlDomDocument::InsertImageById(uint64_t AReferenceNodeId, int ATextOffset, const QString &ASource,
                                       const QString &AAltText, int AWidthPx, int AHeightPx,
                                       THtmlNode *&ACaretNode, int &ACaretOffset)
{
  ACaretNode = nullptr;
  ACaretOffset = 0;
  if (!IsAllowedEditorImageSource(ASource) || AWidthPx < 0 || AWidthPx > 32767 || AHeightPx < 0 ||
      AHeightPx > 32767 || !CanInsertImageById(AReferenceNodeId, ATextOffset))
    return false;
  THtmlNode *n = FindNodeById(AReferenceNodeId);
  // Moves the offset to a grapheme boundary, so that a surrogate pair or a letter with combining
  // marks is not torn between the two text nodes.
  ATextOffset = GraphemeBoundary(n->Text, ATextOffset, false);
  THtmlNode *parent = nullptr;
  int index = -1;
  QString tail;
  // A caret placeholder is replaced as a whole by the image. The tail stays empty then, so a new
  // placeholder follows the image further down.
  if (THtmlNode *ph = FindCaretPlaceholder(n)) {
    parent = ph->Parent;
    if (!parent)
      return false;
    index = parent->Children.IndexOf(ph);
    if (index < 0)
      return false;
    parent->Children.Delete(index);
  } else {
    parent = n->Parent;
    index = parent->Children.IndexOf(n);
    if (index < 0)
      return false;
    // The tail is copied before n is cut or removed. "Hello" at offset 2 leaves "He" in n and
    // "llo" in the tail, and index moves behind n. At offset 0 n leaves the tree and its whole
    // text goes into the new tail node.
    tail = n->Text.mid(ATextOffset);
    if (ATextOffset > 0) {
      n->Text.truncate(ATextOffset);
      n->SyntaxModified = true;
      ++index;
    } else {
      parent->Children.Delete(index);
    }
  }
  auto *img = new THtmlNode(THtmlNodeKind::hnElement);
  img->TagName = QStringLiteral("img");
  img->Attributes.Append(QStringLiteral("src"), TrimAscii(ASource));
  if (!AAltText.isEmpty())
    img->Attributes.Append(QStringLiteral("alt"), AAltText);
  // The new image carries an id and the inline keywords from the start, so a layout query finds
  // its bookkeeping.
  img->Attributes.Append(QStringLiteral("data-kiv-object-id"), EditorImagesNewObjectId());
  img->Attributes.Append(QStringLiteral("data-kiv-object-anchor"), QStringLiteral("inline"));
  img->Attributes.Append(QStringLiteral("data-kiv-object-wrap"), QStringLiteral("inline"));
  if (AWidthPx > 0)
    img->Attributes.Append(QStringLiteral("width"), QString::number(AWidthPx));
  if (AHeightPx > 0)
    img->Attributes.Append(QStringLiteral("height"), QString::number(AHeightPx));
  img->SyntaxModified = true;
  parent->InsertChild(index, img);
  // The caret needs a text node behind the image: the tail when there is one, otherwise a fresh
  // placeholder.
  if (!tail.isEmpty()) {
    auto *t = new THtmlNode(THtmlNodeKind::hnText);
    t->Text = tail;
    t->SyntaxModified = true;
    parent->InsertChild(index + 1, t);
    ACaretNode = t;
  } else {
    ACaretNode = InsertCaretPlaceholder(parent, index + 1);
  }
  parent->SyntaxModified = true;
  ClearEditorScaffold(parent);
  // Runs after the img and the text behind it are in place, so that both can be addressed by id
  // afterwards.
  AssignMissingNodeIds(parent);
  MarkModified();
  ACaretOffset = 0;
  return true;
}

} // namespace kivHtml
