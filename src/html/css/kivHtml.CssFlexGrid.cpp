/*
 * Turns flex, grid and box-alignment declarations into fields of THtmlResolvedStyle.
 * ApplyCssFlexGridProperty picks a branch by property name; that branch either stores a value
 * directly or hands it to a parser, and shorthands are split so that they reuse the longhand
 * parsers. Several parsers take the field's current value as their fallback, so an empty value
 * leaves the earlier one standing. Flex and grid share some fields, such as FlexJustify and
 * FlexAlignItems. Track lists and area strings are kept as text, with no track sizes worked out
 * here.
 */
#include "html/css/kivHtml.CssFlexGrid.h"

#include "html/css/kivHtml.CssBox.h"
#include "html/css/kivHtml.CssLengths.h"
#include "html/dom/kivHtml.TextUtils.h"

namespace kivHtml {

namespace {

int32_t IntOr(const QString &AText, int32_t ADefault)
{
  // Left unset on purpose: it is read only when the parse reports success.
  int32_t v;
  return TryParseCssInteger(AText, v) ? v : ADefault;
}

QString CleanLower(const QString &AValue) { return AsciiLower(TrimAscii(CleanCssValue(AValue))); }

// Puts the basis back to auto. FlexBasisStated is what separates auto from a real basis of 0,
// since both leave the pixel and percent fields at 0.
void ClearBasis(THtmlResolvedStyle &S)
{
  ClearIntrinsicSizeSpec(S.FlexBasisIntrinsicSize);
  S.FlexBasisPx = 0;
  S.FlexBasisPercent = 0;
  S.FlexBasisStated = false;
}

// A bare grow factor (and a grow and shrink pair) start the item from a basis of nothing, so the
// row is shared by the factors alone; left as auto, items of unequal content got unequal shares.
void ZeroBasis(THtmlResolvedStyle &S)
{
  ClearBasis(S);
  // Must follow ClearBasis, which drops the flag; the numbers are the same as for auto and only
  // this flag makes them count as a size.
  S.FlexBasisStated = true;
}

// For auto only the flag is dropped and AKind keeps its old value, so the kind means something
// only while AHas is true.
void ApplySelf(const QString &AValue, bool &AHas, THtmlFlexAlignItemsKind &AKind)
{
  if (SameTextAscii(TrimAscii(QStringView(AValue)), u"auto"))
    AHas = false;
  else {
    AHas = true;
    AKind = ParseCssAlignValue(AValue, AKind);
  }
}

} // namespace

// The first recognised token decides, so "safe center" gives mfjCenter. An empty value returns
// ADefault, while text with no known keyword, stretch included, falls through to mfjStart.
THtmlFlexJustifyKind ParseCssJustifyValue(const QString &AValue, THtmlFlexJustifyKind ADefault)
{
  using K = THtmlFlexJustifyKind;
  if (CleanLower(AValue).isEmpty())
    return ADefault;
  for (const QString &raw : SplitCssValueTokens(AValue, false)) {
    const QString t = AsciiLower(TrimAscii(raw));
    if (t.isEmpty() || t == QStringLiteral("safe") || t == QStringLiteral("unsafe"))
      continue;
    if (t == QStringLiteral("normal"))
      return K::mfjStart;
    if (t == QStringLiteral("center"))
      return K::mfjCenter;
    if (FastMatchText(t, {u"flex-end", u"end", u"right", u"bottom"}))
      return K::mfjEnd;
    if (FastMatchText(t, {u"flex-start", u"start", u"left"}))
      return K::mfjStart;
    if (t == QStringLiteral("space-between"))
      return K::mfjSpaceBetween;
    if (t == QStringLiteral("space-around"))
      return K::mfjSpaceAround;
    if (t == QStringLiteral("space-evenly"))
      return K::mfjSpaceEvenly;
  }
  return K::mfjStart;
}

// Works like ParseCssJustifyValue, but its fall-through result is mfaStretch. That is also how the
// keyword stretch is handled, as it has no branch of its own.
THtmlFlexAlignItemsKind ParseCssAlignValue(const QString &AValue, THtmlFlexAlignItemsKind ADefault)
{
  using K = THtmlFlexAlignItemsKind;
  if (CleanLower(AValue).isEmpty())
    return ADefault;
  const QStringList toks = SplitCssValueTokens(AValue, false);
  for (int i = 0; i < toks.size(); ++i) {
    const QString t = AsciiLower(TrimAscii(toks[i]));
    if (t.isEmpty() || t == QStringLiteral("safe") || t == QStringLiteral("unsafe"))
      continue;
    if (t == QStringLiteral("normal"))
      return K::mfaStretch;
    if (t == QStringLiteral("center"))
      return K::mfaCenter;
    if (t == QStringLiteral("baseline"))
      return K::mfaBaseline;
    // A two-word form needs a look at the next token, hence the indexed loop and the bounds test.
    // First and last baseline both end up as plain mfaBaseline.
    if ((t == QStringLiteral("first") || t == QStringLiteral("last")) && i + 1 < toks.size() && SameTextAscii(TrimAscii(toks[i + 1]), u"baseline"))
      return K::mfaBaseline;
    if (FastMatchText(t, {u"flex-end", u"end", u"self-end", u"right"}))
      return K::mfaEnd;
    if (FastMatchText(t, {u"flex-start", u"start", u"self-start", u"left"}))
      return K::mfaStart;
  }
  return K::mfaStretch;
}

// Splits a place-* value into its two halves. With no slash, "center start" gives "center" and
// "start", and a lone "center" fills both. An empty value leaves both empty, which the keyword
// parsers read as keep the current setting.
void SplitCssSlashPair(const QString &AValue, QString &AFirst, QString &ASecond)
{
  AFirst.clear();
  ASecond.clear();
  const QStringList toks = SplitCssValueTokens(CleanLower(AValue), true);
  const qsizetype sl = toks.indexOf(QStringLiteral("/"));
  if (sl < 0) {
    if (!toks.isEmpty()) {
      AFirst = toks[0];
      ASecond = toks.size() > 1 ? toks[1] : toks[0];
    }
    return;
  }
  QStringList before = toks.mid(0, sl), after = toks.mid(sl + 1);
  // Extra slashes are dropped so they can't end up inside the second half: "a / b / c" gives "a"
  // and "b c".
  after.removeAll(QStringLiteral("/"));
  AFirst = before.join(u' ');
  ASecond = after.join(u' ');
  // A side left blank copies the other one; ASecond is tested after AFirst has been filled, so one
  // usable side is enough for both.
  if (AFirst.isEmpty())
    AFirst = ASecond;
  if (ASecond.isEmpty())
    ASecond = AFirst;
}

// Each word is matched on its own, so direction and wrap may come in either order and a later word
// for the same field wins. The -reverse forms get the same kind as the plain ones.
void ApplyCssFlexFlow(const QString &AValue, THtmlResolvedStyle &S)
{
  for (const QString &w : SplitCssAtSpaces(CleanCssValue(AValue))) {
    const QString t = AsciiLower(w);
    if (t == QStringLiteral("row") || t == QStringLiteral("row-reverse"))
      S.FlexDirection = THtmlFlexDirectionKind::mfdRow;
    else if (t == QStringLiteral("column") || t == QStringLiteral("column-reverse"))
      S.FlexDirection = THtmlFlexDirectionKind::mfdColumn;
    else if (t == QStringLiteral("wrap") || t == QStringLiteral("wrap-reverse"))
      S.FlexWrap = THtmlFlexWrapKind::mfwWrap;
    else if (t == QStringLiteral("nowrap"))
      S.FlexWrap = THtmlFlexWrapKind::mfwNoWrap;
  }
}

void ApplyCssFlexBasis(const QString &AValue, THtmlResolvedStyle &S)
{
  // Clearing first lets each early return below mean auto, and stops an older percent or intrinsic
  // basis from surviving next to a new pixel one.
  ClearBasis(S);
  const QString t = CleanLower(AValue);
  if (t.isEmpty() || t == QStringLiteral("auto") || t == QStringLiteral("content"))
    return;
  if (TryParseCssIntrinsicSize(t, S.FlexBasisIntrinsicSize, 0))
    return;
  // A stated basis of 0 (or 0%) is a size, not auto: the item starts from nothing. A value that
  // reads as no length stays auto, as before.
  if (!t.contains(u'%')) {
    // The fallback of -1 lets one test catch unreadable text: it gives a FlexBasisPx of 0 with the
    // flag off, while "0" gives the same 0 with the flag on.
    const float px = ResolveCssLengthEm16(t, -1);
    S.FlexBasisPx = qMax(px, 0.0f);
    S.FlexBasisStated = px >= 0;
  } else {
    // A percentage isn't resolved to pixels here; it goes into its own field and FlexBasisPx stays
    // 0. Without any number text the basis stays auto.
    const QString n = ExtractCssNumberText(t);
    S.FlexBasisPercent = qMax(n.isEmpty() ? 0.0f : ParseCssFloat(n, 0), 0.0f);
    S.FlexBasisStated = !n.isEmpty();
  }
}

// Reads the shorthand by token count. "2" means grow 2, shrink 1 and a zero basis; "2 0" sets both
// factors and a zero basis; "2 100px" means grow 2, shrink 1 and a basis of 100px. Tokens after
// the third are ignored.
void ApplyCssFlexShorthand(const QString &AValue, THtmlResolvedStyle &S)
{
  const QString t = AsciiLower(TrimAscii(AValue));
  // The keywords have to be caught before the token count is looked at; otherwise "none" would
  // take the single-value branch and get grow 1 and shrink 1 instead of 0 and 0.
  if (t == QStringLiteral("none") || t == QStringLiteral("auto") || t == QStringLiteral("initial")) {
    S.FlexGrow = t == QStringLiteral("auto") ? 1 : 0;
    S.FlexShrink = t == QStringLiteral("none") ? 0 : 1;
    ClearBasis(S);
    return;
  }
  const QStringList p = SplitCssAtSpaces(CleanCssValue(AValue));
  if (p.isEmpty())
    return;
  float a = 0, b = 0;
  const bool na = TryParseCssPlainNumber(p[0], a);
  // Negative factors are raised to 0 here and again for the second token, so the branches below
  // can store them as they are.
  a = qMax(a, 0.0f);
  if (p.size() == 1) {
    if (na) {
      S.FlexGrow = a;
      S.FlexShrink = 1;
      ZeroBasis(S);
    } else {
      S.FlexGrow = 1;
      S.FlexShrink = 1;
      ApplyCssFlexBasis(p[0], S);
    }
    return;
  }
  const bool nb = TryParseCssPlainNumber(p[1], b);
  b = qMax(b, 0.0f);
  if (p.size() == 2) {
    if (na && nb) {
      S.FlexGrow = a;
      S.FlexShrink = b;
      ZeroBasis(S);
    } else {
      S.FlexGrow = na ? a : 1;
      S.FlexShrink = 1;
      ApplyCssFlexBasis(p[1], S);
    }
    return;
  }
  // With three tokens a factor that isn't a plain number leaves its field alone, while the third
  // token is read as a basis in every case.
  if (na)
    S.FlexGrow = a;
  if (nb)
    S.FlexShrink = b;
  ApplyCssFlexBasis(p[2], S);
}

// Looks for words anywhere in the value, so their order doesn't matter, and "dense" alone gives
// row flow with dense packing.
void ApplyCssGridAutoFlow(const QString &AValue, THtmlResolvedStyle &S)
{
  const QString t = AsciiLower(AValue);
  S.GridAutoFlow = t.contains(u"column") ? THtmlGridAutoFlowKind::mgafColumn : THtmlGridAutoFlowKind::mgafRow;
  S.GridAutoFlowDense = t.contains(u"dense");
}

// ANumber holds a line number or, when AIsSpan is set, a track count, so the two must be read
// together. 0 stands for auto and for text that is no integer. "span 3" gives 3 with the flag set;
// a span without a usable count gives 1.
void ParseCssGridLine(const QString &AValue, int32_t &ANumber, bool &AIsSpan)
{
  ANumber = 0;
  AIsSpan = false;
  const QString t = CleanLower(AValue);
  if (t.isEmpty() || t == QStringLiteral("auto"))
    return;
  if (t.startsWith(u"span ")) {
    AIsSpan = true;
    ANumber = qMax(IntOr(t.mid(5), 1), 1);
    return;
  }
  ANumber = IntOr(t, 0);
}

// Reads a "start / end" pair. "2 / 5" gives start 2, end 5 and span 3; "2 / span 3" gives start 2,
// AEnd 3 with AEndIsSpan set, and span 3. ASpan is at least 1 on return, and 0 in AStart or AEnd
// means auto.
void ParseCssGridLinePlacement(const QString &AValue, int32_t &AStart, int32_t &AEnd, int32_t &ASpan, bool &AEndIsSpan)
{
  AStart = 0;
  AEnd = 0;
  AEndIsSpan = false;
  ASpan = 1;
  const QString t = CleanLower(AValue);
  if (t.isEmpty())
    return;
  const qsizetype sl = t.indexOf(u'/');
  if (sl < 0) {
    if (t.startsWith(u"span "))
      ASpan = qMax(IntOr(t.mid(5), 1), 1);
    else
      AStart = IntOr(t, 0);
    return;
  }
  const QString before = TrimAscii(t.left(sl)), after = TrimAscii(t.mid(sl + 1));
  int32_t n;
  bool span;
  ParseCssGridLine(before, n, span);
  if (span)
    ASpan = qMax(n, 1);
  else
    AStart = n;
  if (!after.isEmpty()) {
    ParseCssGridLine(after, n, span);
    AEnd = n;
    AEndIsSpan = span;
    // The span can be counted only from a known positive start. An end that isn't past it, as in
    // "3 / auto" (end 0) or "2 / -1", gives span 1, while AEnd keeps the number as written.
    if (span)
      ASpan = qMax(n, 1);
    else if (AStart > 0)
      ASpan = AEnd - AStart > 0 ? AEnd - AStart : 1;
  }
}

// Accepts what is left once auto, spans, integers and anything with a slash are ruled out; the
// parsed integer itself is not needed.
bool IsCssGridAreaName(const QString &AValue)
{
  const QString t = CleanLower(AValue);
  int32_t dummy;
  return !t.isEmpty() && t != QStringLiteral("auto") && !t.startsWith(u"span ") && !TryParseCssInteger(t, dummy) && !t.contains(u'/');
}

void ApplyCssGridArea(const QString &AValue, THtmlResolvedStyle &S)
{
  // The shorthand replaces all earlier placement, so name, lines and spans are reset before
  // parsing. A lone value that is no area name then leaves automatic placement.
  S.GridAreaName.clear();
  S.GridColumnStart = S.GridColumnEnd = S.GridRowStart = S.GridRowEnd = 0;
  S.GridColumnEndIsSpan = S.GridRowEndIsSpan = false;
  S.GridColumnSpan = S.GridRowSpan = 1;
  const QStringList p = CleanCssValue(AValue).split(u'/', Qt::SkipEmptyParts);
  if (p.size() == 1) {
    if (IsCssGridAreaName(p[0]))
      S.GridAreaName = CleanLower(p[0]);
    return;
  }
  if (p.size() < 2)
    return;
  // The parts come as row start, column start, row end, column end, so they are paired crosswise.
  // "1 / 2 / 3 / 4" becomes rows "1 / 3" and columns "2 / 4", each with span 2.
  QString rows = p[0], cols = p[1];
  if (p.size() >= 3)
    rows += QStringLiteral(" / ") + p[2];
  if (p.size() >= 4)
    cols += QStringLiteral(" / ") + p[3];
  ParseCssGridLinePlacement(rows, S.GridRowStart, S.GridRowEnd, S.GridRowSpan, S.GridRowEndIsSpan);
  ParseCssGridLinePlacement(cols, S.GridColumnStart, S.GridColumnEnd, S.GridColumnSpan, S.GridColumnEndIsSpan);
}

// Drops quoted text and keeps what lies between: "a b" 40px "c d" auto leaves 40px auto. Only the
// quote character that opened a string closes it, and an unclosed string swallows the rest.
QString StripCssQuotedStrings(const QString &AValue)
{
  QString out;
  QChar quote;
  for (QChar c : AValue) {
    if (!quote.isNull()) {
      if (c == quote)
        quote = QChar();
      continue;
    }
    if (c == u'\'' || c == u'"') {
      quote = c;
      continue;
    }
    out += c;
  }
  out = CleanCssValue(out);
  // One pass only halves a long run of spaces, so it repeats until no pair is left.
  while (out.contains(QStringLiteral("  ")))
    out.replace(QStringLiteral("  "), QStringLiteral(" "));
  return out;
}

// Without a slash the whole text becomes the columns and the rows stay as they were. With one,
// rows stand before it and columns after it, and an empty side keeps its earlier text.
void ApplyCssGridTemplate(const QString &AValue, THtmlResolvedStyle &S)
{
  const QString t = TrimAscii(CleanCssValue(AValue));
  if (t.isEmpty())
    return;
  S.GridTemplateAreasText.clear();
  const qsizetype sl = t.indexOf(u'/');
  if (sl < 0) {
    S.GridTemplateColumnsText = t;
    return;
  }
  QString rows = TrimAscii(t.left(sl));
  const QString cols = TrimAscii(t.mid(sl + 1));
  if (rows.contains(u'"') || rows.contains(u'\'')) {
    // The areas text is saved before stripping and still holds any row sizes between the strings,
    // so its readers must allow for them. If only strings were given, the stripped rows are empty
    // and the earlier row sizes stay.
    S.GridTemplateAreasText = rows;
    rows = StripCssQuotedStrings(rows);
  }
  if (!rows.isEmpty())
    S.GridTemplateRowsText = rows;
  if (!cols.isEmpty())
    S.GridTemplateColumnsText = cols;
}

// Names are compared exactly, so they must arrive in lower case. True means the name belongs to
// this group, even when the value could not be used and the field was kept.
bool ApplyCssFlexGridProperty(const QString &AName, const QString &AValue, THtmlResolvedStyle &S)
{
  const QString &n = AName;
  const QString &v = AValue;
  QString a, b;
  if (n == QStringLiteral("flex-direction")) {
    const QString t = AsciiLower(TrimAscii(v));
    S.FlexDirection = (t == QStringLiteral("column") || t == QStringLiteral("column-reverse")) ? THtmlFlexDirectionKind::mfdColumn
                                                                 : THtmlFlexDirectionKind::mfdRow;
  } else if (n == QStringLiteral("flex-wrap")) {
    const QString t = AsciiLower(TrimAscii(v));
    // The substring test takes in wrap-reverse, but "nowrap" contains "wrap" too and has to be
    // excluded by name.
    S.FlexWrap = t.contains(u"wrap") && t != QStringLiteral("nowrap") ? THtmlFlexWrapKind::mfwWrap : THtmlFlexWrapKind::mfwNoWrap;
  } else if (n == QStringLiteral("flex-flow"))
    ApplyCssFlexFlow(v, S);
  else if (n == QStringLiteral("gap") || n == QStringLiteral("column-gap")) {
    // The column gap is stored twice, once for flex and once for grid. FlexGap follows gap and
    // column-gap but not row-gap, which sets only the grid's row field.
    S.FlexGap = ResolveCssLengthEm16(v, S.FlexGap);
    S.GridColumnGap = ResolveCssLengthEm16(v, S.GridColumnGap);
    if (n == QStringLiteral("gap"))
      S.GridRowGap = ResolveCssLengthEm16(v, S.GridRowGap);
  } else if (n == QStringLiteral("row-gap"))
    S.GridRowGap = ResolveCssLengthEm16(v, S.GridRowGap);
  else if (n == QStringLiteral("justify-content"))
    S.FlexJustify = ParseCssJustifyValue(v, S.FlexJustify);
  else if (n == QStringLiteral("align-content"))
    S.GridAlignContent = ParseCssJustifyValue(v, S.GridAlignContent);
  else if (n == QStringLiteral("align-items"))
    S.FlexAlignItems = ParseCssAlignValue(v, S.FlexAlignItems);
  else if (n == QStringLiteral("justify-items"))
    S.GridJustifyItems = ParseCssAlignValue(v, S.GridJustifyItems);
  else if (n == QStringLiteral("grid-auto-flow"))
    ApplyCssGridAutoFlow(v, S);
  else if (n == QStringLiteral("grid-auto-columns"))
    S.GridAutoColumnsText = TrimAscii(v);
  else if (n == QStringLiteral("grid-auto-rows"))
    S.GridAutoRowsText = TrimAscii(v);
  else if (n == QStringLiteral("align-self"))
    ApplySelf(v, S.HasFlexAlignSelf, S.FlexAlignSelf);
  else if (n == QStringLiteral("justify-self"))
    ApplySelf(v, S.HasGridJustifySelf, S.GridJustifySelf);
  else if (n == QStringLiteral("place-content")) {
    // In the place-* shorthands the align half comes first and the justify half second, so "center
    // start" sets GridAlignContent to center and FlexJustify to start.
    SplitCssSlashPair(v, a, b);
    S.GridAlignContent = ParseCssJustifyValue(a, S.GridAlignContent);
    S.FlexJustify = ParseCssJustifyValue(b, S.FlexJustify);
  } else if (n == QStringLiteral("place-items")) {
    SplitCssSlashPair(v, a, b);
    S.FlexAlignItems = ParseCssAlignValue(a, S.FlexAlignItems);
    S.GridJustifyItems = ParseCssAlignValue(b, S.GridJustifyItems);
  } else if (n == QStringLiteral("place-self")) {
    SplitCssSlashPair(v, a, b);
    ApplySelf(a, S.HasFlexAlignSelf, S.FlexAlignSelf);
    ApplySelf(b, S.HasGridJustifySelf, S.GridJustifySelf);
  } else if (n == QStringLiteral("flex-grow"))
    S.FlexGrow = qMax(ResolveCssNumber(v, S.FlexGrow), 0.0f);
  else if (n == QStringLiteral("flex-shrink"))
    S.FlexShrink = qMax(ResolveCssNumber(v, S.FlexShrink), 0.0f);
  else if (n == QStringLiteral("flex-basis"))
    ApplyCssFlexBasis(v, S);
  else if (n == QStringLiteral("order"))
    S.FlexOrder = IntOr(v, S.FlexOrder);
  else if (n == QStringLiteral("flex"))
    ApplyCssFlexShorthand(v, S);
  else if (n == QStringLiteral("grid-template-columns"))
    S.GridTemplateColumnsText = TrimAscii(v);
  else if (n == QStringLiteral("grid-template-rows"))
    S.GridTemplateRowsText = TrimAscii(v);
  else if (n == QStringLiteral("grid-template-areas"))
    S.GridTemplateAreasText = TrimAscii(v);
  else if (n == QStringLiteral("grid-template"))
    ApplyCssGridTemplate(v, S);
  else if (n == QStringLiteral("grid-column"))
    ParseCssGridLinePlacement(v, S.GridColumnStart, S.GridColumnEnd, S.GridColumnSpan, S.GridColumnEndIsSpan);
  else if (n == QStringLiteral("grid-row"))
    ParseCssGridLinePlacement(v, S.GridRowStart, S.GridRowEnd, S.GridRowSpan, S.GridRowEndIsSpan);
  else if (n == QStringLiteral("grid-column-start") || n == QStringLiteral("grid-row-start")) {
    bool span;
    ParseCssGridLine(v, n == QStringLiteral("grid-column-start") ? S.GridColumnStart : S.GridRowStart, span);
  } else if (n == QStringLiteral("grid-column-end"))
    ParseCssGridLine(v, S.GridColumnEnd, S.GridColumnEndIsSpan);
  else if (n == QStringLiteral("grid-row-end"))
    ParseCssGridLine(v, S.GridRowEnd, S.GridRowEndIsSpan);
  else if (n == QStringLiteral("grid-area"))
    ApplyCssGridArea(v, S);
  else
    return false;
  return true;
}

} // namespace kivHtml
