/*
 * Prepares text for the layout and reads small values from attributes. Raw text goes through
 * reference decoding, line-end unification and space collapsing in that order, as later steps rely
 * on earlier ones. List markers are built from an item's ordinal, which is counted on the spot or
 * kept in the build state when one is given. Editor tab and placeholder marks are found by walking
 * up the parents, with a memo that keeps answers for repeated questions. The length readers turn
 * attribute and style text into pixels.
 */
#include "html/layout/kivHtml.LayoutText.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <vector>

#include "html/dom/kivHtml.Dom.h"
#include "html/dom/kivHtml.Entities.h"
#include "html/dom/kivHtml.TextUtils.h"
#include "html/layout/kivHtml.LayoutRecords.h"

namespace kivHtml {

namespace {

// "&nbsp;" in any case, as the walker meets it in text that kept its references.
QString LayoutTextReplaceNbsp(const QString &AText)
{
  if (!AText.contains(QLatin1Char('&')))
    return AText;
  QString r;
  r.reserve(AText.size());
  const qsizetype n = AText.size();
  for (qsizetype i = 0; i < n; ++i) {
    // The length test keeps the six-character comparison inside the text. The index moves on by
    // five here and by one in the loop, so "a&nbsp;b" becomes three characters.
    if (AText[i] == QLatin1Char('&') && i + 6 <= n && SameTextAscii(QStringView(AText).mid(i, 6), u"&nbsp;")) {
      r += QChar(0x00A0);
      i += 5;
    } else {
      r += AText[i];
    }
  }
  return r;
}

// Every CR LF, LF CR, lone CR and lone LF becomes one CR LF.
QString LayoutTextNormalizeLineEndings(const QString &AText)
{
  if (!AText.contains(QLatin1Char('\r')) && !AText.contains(QLatin1Char('\n')))
    return AText;
  QString r;
  r.reserve(AText.size() + 8);
  const qsizetype n = AText.size();
  for (qsizetype i = 0; i < n; ++i) {
    const QChar c = AText[i];
    if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
      const QChar other = c == QLatin1Char('\r') ? QLatin1Char('\n') : QLatin1Char('\r');
      // Only the opposite character completes a pair, so two equal ones stay two breaks: CR LF LF
      // gives two line ends, and so does LF LF.
      if (i + 1 < n && AText[i + 1] == other)
        ++i;
      r += QLatin1String("\r\n");
    } else {
      r += c;
    }
  }
  return r;
}

QString LayoutTextDecimal(int64_t AValue) { return QString::number(AValue); }

bool LayoutTextParseDecimal(const QString &AText, double &AValue)
{
  // AValue is written only on success, so a caller's earlier value survives empty or unreadable
  // text.
  const QString t = TrimAscii(AText);
  if (t.isEmpty())
    return false;
  // Plain digits (sizes in attributes, mostly) are read here: up to 15 of them the number is
  // exact in a double, as toDouble would give it, without its locale machinery.
  if (t.size() <= 15) {
    double digits = 0;
    bool plain = true;
    for (const QChar c : t) {
      if (c.unicode() < u'0' || c.unicode() > u'9') {
        plain = false;
        break;
      }
      digits = digits * 10 + double(c.unicode() - u'0');
    }
    if (plain) {
      AValue = digits;
      return true;
    }
  }
  bool ok = false;
  // QString::toDouble uses the C locale: "." only, no grouping.
  const double v = t.toDouble(&ok);
  if (!ok || !std::isfinite(v))
    return false;
  AValue = v;
  return true;
}

// Numbers every li child of the list once and remembers them in the state.
void LayoutTextNumberList(const THtmlNode *AList, THtmlLayoutBuildState &AState)
{
  // A value attribute restarts the count for the items after it as well: with start 3 and a second
  // item of value 10, three items get 3, 10, 11. A reversed list without a start begins at its
  // item count and goes down, so three items get 3, 2, 1.
  std::vector<const THtmlNode *> items;
  for (const THtmlNode *c : AList->Children)
    if (c->Kind == THtmlNodeKind::hnElement && SameTextAscii(c->TagName, u"li"))
      items.push_back(c);
  const int64_t count = int64_t(items.size());
  const bool reversed = AList->Attributes.IndexOfName(u"reversed") >= 0;
  int32_t startValue = 0;
  int64_t v = TryParseHtmlInteger(AList->Attr(u"start"), startValue) ? int64_t(startValue) : (reversed ? count : 1);
  const int64_t step = reversed ? -1 : 1;
  for (const THtmlNode *item : items) {
    int32_t value = 0;
    if (TryParseHtmlInteger(item->Attr(u"value"), value))
      v = value;
    // The list is kept beside the number so that ListItemOrdinal can tell when an entry was made
    // for a different list.
    AState.ListOrdinals[item] = {AList, v};
    v += step;
  }
}

} // namespace

QString CollapseSpaceRuns(const QString &AText)
{
  if (!AText.contains(QLatin1String("  ")))
    return AText;
  // Written straight into the result: an append per character cost more than the rest of the
  // text's layout preparation.
  QString r(AText.size(), Qt::Uninitialized);
  // The result is never longer than the input, so the buffer is made at full size and cut down to
  // the characters really written.
  QChar *out = r.data();
  qsizetype n = 0;
  bool prevSpace = false;
  for (QChar c : AText) {
    const bool sp = c == QLatin1Char(' ');
    if (sp && prevSpace)
      continue;
    out[n++] = c;
    prevSpace = sp;
  }
  r.truncate(n);
  return r;
}

QString TrimSpaces(const QString &AText)
{
  // Only the plain space is trimmed; a non-breaking space at either end is meant to stay.
  qsizetype b = 0, e = AText.size();
  while (b < e && AText[b] == QLatin1Char(' '))
    ++b;
  while (e > b && AText[e - 1] == QLatin1Char(' '))
    --e;
  return (b == 0 && e == AText.size()) ? AText : AText.mid(b, e - b);
}

QString NormalizeLayoutText(const QString &AText, bool APreserveWhitespace, bool APreserveLineBreaks)
{
  // Most texts hold no reference, line break, tab or doubled space, and every step below would
  // hand them back unchanged (the line-break mode trims each line, so it always takes the steps).
  if (APreserveWhitespace || !APreserveLineBreaks) {
    // A doubled space matters only when runs are collapsed, so with preserved whitespace it does
    // not force the full path.
    bool plain = true;
    char16_t prev = 0;
    for (const QChar ch : AText) {
      const char16_t c = ch.unicode();
      if (c == u'&' || c == u'\r' || c == u'\n' || c == u'\t' || (c == u' ' && prev == u' ' && !APreserveWhitespace)) {
        plain = false;
        break;
      }
      prev = c;
    }
    if (plain)
      return AText;
  }
  // Viewing-mode text keeps its references until here; the engine's one decoder (full named
  // table, hex too) runs twice so a doubly escaped "&amp;lt;" reaches "<".
  QString s = DecodeHtmlCharacterReferences(DecodeHtmlCharacterReferences(AText));
  s = LayoutTextReplaceNbsp(s);
  // Has to follow the decoding, since a reference such as "&#10;" may have produced a line break,
  // and to precede the steps below, which look for CR LF only.
  s = LayoutTextNormalizeLineEndings(s);
  if (APreserveWhitespace)
    return s;
  if (APreserveLineBreaks) {
    s.replace(QLatin1Char('\t'), QLatin1Char(' '));
    // Splitting keeps empty parts, so blank lines survive. Each line is trimmed by itself: "a  \n
    // b" becomes "a" and "b" on two lines.
    QStringList lines = s.split(QLatin1String("\r\n"));
    for (QString &line : lines)
      line = TrimSpaces(CollapseSpaceRuns(line));
    return lines.join(QLatin1String("\r\n"));
  }
  // Breaks and tabs turn into spaces before the runs are collapsed, so a break with spaces around
  // it leaves a single one. The ends are not trimmed here, because a space there may separate this
  // text from its neighbour.
  s.replace(QLatin1String("\r\n"), QLatin1String(" "));
  s.replace(QLatin1Char('\t'), QLatin1Char(' '));
  return CollapseSpaceRuns(s);
}

int64_t ListItemOrdinal(const THtmlNode *AList, const THtmlNode *AItem, THtmlLayoutBuildState *AState)
{
  if (!AList || !AItem)
    return 1;
  if (AState) {
    auto it = AState->ListOrdinals.find(AItem);
    // A missing entry, or one made under another list or parent, has the whole list numbered at
    // once, which makes its other items plain lookups. While list and parent still match, the kept
    // number is used as it is, so the state has to belong to a tree whose lists do not change.
    if (it == AState->ListOrdinals.end() || it->second.first != AList || AItem->Parent != AList) {
      LayoutTextNumberList(AList, *AState);
      it = AState->ListOrdinals.find(AItem);
    }
    return (it != AState->ListOrdinals.end() && it->second.first == AList) ? it->second.second : 1;
  }
  // Without a state the list is counted anew on each call. The rules for start, reversed and value
  // must stay the same as in LayoutTextNumberList, or an item's number would depend on whether a
  // state was passed.
  int64_t count = 0;
  for (const THtmlNode *c : AList->Children)
    if (c->Kind == THtmlNodeKind::hnElement && SameTextAscii(c->TagName, u"li"))
      ++count;
  const bool reversed = AList->Attributes.IndexOfName(u"reversed") >= 0;
  int32_t startValue = 0;
  int64_t v = TryParseHtmlInteger(AList->Attr(u"start"), startValue) ? int64_t(startValue) : (reversed ? count : 1);
  const int64_t step = reversed ? -1 : 1;
  for (const THtmlNode *c : AList->Children) {
    if (c->Kind != THtmlNodeKind::hnElement || !SameTextAscii(c->TagName, u"li"))
      continue;
    int32_t value = 0;
    if (TryParseHtmlInteger(c->Attr(u"value"), value))
      v = value;
    if (c == AItem)
      return v;
    v += step;
  }
  return 1;
}

QString AlphabeticListOrdinal(int64_t ANumber, bool AUpper)
{
  // Letters have no zero or negative numbers, so these are written as digits.
  if (ANumber <= 0)
    return LayoutTextDecimal(ANumber);
  QString r;
  int64_t n = ANumber;
  const char16_t base = AUpper ? u'A' : u'a';
  while (n > 0) {
    // There is no zero digit, hence the one taken off before each division. For 28 the first turn
    // gives 27 % 26 = 1, "b", and leaves 1; the second gives "a", so the result is "ab". 26 gives
    // "z" and 27 gives "aa".
    const int64_t d = (n - 1) % 26;
    r.prepend(QChar(char16_t(base + d)));
    n = (n - 1) / 26;
  }
  return r;
}

QString RomanListOrdinal(int64_t ANumber, bool AUpper)
{
  // The table ends at M, so numbers from 4000 on, like zero and negative ones, are written as
  // digits.
  if (ANumber <= 0 || ANumber >= 4000)
    return LayoutTextDecimal(ANumber);
  static const struct {
    int Value;
    const char *Text;
  } table[] = {{1000, "M"}, {900, "CM"}, {500, "D"}, {400, "CD"}, {100, "C"}, {90, "XC"}, {50, "L"},
               {40, "XL"},  {10, "X"},   {9, "IX"},  {5, "V"},    {4, "IV"},  {1, "I"}};
  QString r;
  int64_t n = ANumber;
  // Taking the largest value that fits works because the pairs such as CM and IV are entries of
  // their own, and the table must stay in falling order: 1994 gives M, CM, XC, IV.
  for (const auto &e : table)
    while (n >= e.Value) {
      r += QLatin1String(e.Text);
      n -= e.Value;
    }
  return AUpper ? r : r.toLower();
}

QString ListMarkerText(const THtmlNode *AItem, const THtmlResolvedStyle &AStyle, THtmlLayoutBuildState *AState)
{
  if (!AItem || !AItem->Parent)
    return QString();
  // Called only by the numbered styles, so bullets never cause a list to be counted.
  auto ordinal = [&] { return ListItemOrdinal(AItem->Parent, AItem, AState); };
  switch (AStyle.ListStyleType) {
  case THtmlListStyleType::mlstDisc:
    return QString(QChar(0x2022)) + QLatin1Char(' ');
  case THtmlListStyleType::mlstCircle:
    return QString(QChar(0x25E6)) + QLatin1Char(' ');
  case THtmlListStyleType::mlstSquare:
    return QString(QChar(0x25AA)) + QLatin1Char(' ');
  case THtmlListStyleType::mlstNone:
    return QString();
  case THtmlListStyleType::mlstDecimalLeadingZero: {
    const int64_t n = ordinal();
    QString t;
    // The zero goes between sign and digit: 7 gives "07. ", -5 gives "-05. ", and 12 stays "12. ".
    if (n >= 0 && n <= 9)
      t = QLatin1Char('0') + LayoutTextDecimal(n);
    else if (n >= -9 && n <= -1)
      t = QLatin1String("-0") + LayoutTextDecimal(-n);
    else
      t = LayoutTextDecimal(n);
    return t + QLatin1String(". ");
  }
  case THtmlListStyleType::mlstLowerAlpha:
  case THtmlListStyleType::mlstUpperAlpha:
    return AlphabeticListOrdinal(ordinal(), AStyle.ListStyleType == THtmlListStyleType::mlstUpperAlpha) +
           QLatin1String(". ");
  case THtmlListStyleType::mlstLowerRoman:
  case THtmlListStyleType::mlstUpperRoman:
    return RomanListOrdinal(ordinal(), AStyle.ListStyleType == THtmlListStyleType::mlstUpperRoman) +
           QLatin1String(". ");
  case THtmlListStyleType::mlstDecimal:
    return LayoutTextDecimal(ordinal()) + QLatin1String(". ");
  }
  return QString();
}

namespace {

bool LayoutTextAttributeIsOne(const THtmlNode *AElement, QStringView AName)
{
  const int i = AElement->Attributes.IndexOfName(AName);
  return i >= 0 && SameTextAscii(AElement->Attributes.ValueFromIndex(i), u"1");
}

} // namespace

bool ReadEditorTabElement(const THtmlNode *ATabElement, float &AIntervalPx, float &APositionPx,
                          THtmlEditorTabAlignment &AAlignment, THtmlEditorTabLeader &ALeader)
{
  // The defaults are set before the null test, so the results are usable even when the answer is
  // false.
  AIntervalPx = 48;
  APositionPx = 0;
  AAlignment = hetaLeft;
  ALeader = hetlNone;
  const THtmlNode *e = ATabElement;
  if (!e)
    return false;
  double v = 0;
  // Values below 8 are ignored: the interval stays at 48 and the position at 0.
  if (LayoutTextParseDecimal(e->Attributes.Value(u"data-kiv-tab-interval-px"), v) && v >= 8)
    AIntervalPx = float(v);
  if (LayoutTextParseDecimal(e->Attributes.Value(u"data-kiv-tab-position-px"), v) && v >= 8)
    APositionPx = float(std::min(v, 100000.0));
  const QString a = AsciiLower(TrimAscii(e->Attributes.Value(u"data-kiv-tab-alignment")));
  AAlignment = a == QLatin1String("center")    ? hetaCenter
               : a == QLatin1String("right")   ? hetaRight
               : a == QLatin1String("decimal") ? hetaDecimal
                                               : hetaLeft;
  const QString l = AsciiLower(TrimAscii(e->Attributes.Value(u"data-kiv-tab-leader")));
  ALeader = l == QLatin1String("dots")          ? hetlDots
            : l == QLatin1String("dashes")      ? hetlDashes
            : l == QLatin1String("underline")   ? hetlUnderline
            : l == QLatin1String("middle-dot")  ? hetlMiddleDot
                                                : hetlNone;
  return true;
}

bool ReadEditorTabAttributes(const THtmlNode *ANode, float &AIntervalPx, float &APositionPx,
                             THtmlEditorTabAlignment &AAlignment, THtmlEditorTabLeader &ALeader)
{
  const THtmlNode *e = ANode;
  // The search starts at the node itself and takes the nearest marked element. With none, e ends
  // as null, and ReadEditorTabElement then gives the defaults and false.
  while (e && !(e->Kind == THtmlNodeKind::hnElement && LayoutTextAttributeIsOne(e, u"data-kiv-editor-tab")))
    e = e->Parent;
  return ReadEditorTabElement(e, AIntervalPx, APositionPx, AAlignment, ALeader);
}

bool IsInEditorPlaceholder(const THtmlNode *ANode)
{
  for (const THtmlNode *e = ANode; e; e = e->Parent)
    if (e->Kind == THtmlNodeKind::hnElement && LayoutTextAttributeIsOne(e, u"data-kiv-editor-placeholder"))
      return true;
  return false;
}

THtmlEditorMarkupMemo::TAnswer THtmlEditorMarkupMemo::Of(const THtmlNode *ANode)
{
  // Up to the first node with a kept answer (or past the root), then down again, each node's
  // answer made from its parent's and its own attributes.
  TAnswer a;
  FPath.clear();
  for (const THtmlNode *n = ANode; n; n = n->Parent) {
    // The node stored in the slot is compared because the slot may hold the answer of another one.
    const TSlot &s = FSlots.SlotFor(n);
    if (s.Node == n) {
      a = TAnswer{s.TabElement, s.Placeholder};
      break;
    }
    FPath.push_back(n);
  }
  for (auto it = FPath.rbegin(); it != FPath.rend(); ++it) {
    const THtmlNode *n = *it;
    if (n->Kind == THtmlNodeKind::hnElement && !n->Attributes.IsEmpty()) {
      // Going down, a nearer tab element replaces one from above, while a placeholder mark once
      // found stays set. This matches the upward searches of ReadEditorTabAttributes and
      // IsInEditorPlaceholder.
      if (LayoutTextAttributeIsOne(n, u"data-kiv-editor-tab"))
        a.TabElement = n;
      if (!a.Placeholder && LayoutTextAttributeIsOne(n, u"data-kiv-editor-placeholder"))
        a.Placeholder = true;
    }
    // Texts are asked once; only the elements above them are asked again.
    if (n->Kind != THtmlNodeKind::hnText)
      FSlots.SlotFor(n) = TSlot{n, a.TabElement, a.Placeholder};
  }
  return a;
}

float ParseHtmlPxLength(const QString &AText, float ADefault)
{
  QString t = TrimAscii(AText);
  if (t.isEmpty())
    return ADefault;
  // Three outcomes are kept apart: a keyword or unreadable text gives 0, while empty text and a
  // percentage give ADefault.
  if (FastMatchText(t, {u"auto", u"none", u"inherit", u"initial", u"unset", u"revert"}))
    return 0;
  const qsizetype px = IndexOfAscii(t, u"px");
  if (px >= 0)
    t.remove(px, 2);
  if (t.contains(QLatin1Char('%')))
    return ADefault;
  double v = 0;
  if (!LayoutTextParseDecimal(t, v))
    return 0;
  // A number that could be read is held between 1 and 32768, so "0" gives 1 and "50000" gives
  // 32768.
  return float(std::clamp(v, 1.0, 32768.0));
}

float ExplicitHeightPx(const THtmlNode *AElement, const THtmlResolvedStyle &AStyle)
{
  if (!AElement)
    return 0;
  bool found = false;
  QString value;
  const QStringList pieces = AElement->Attributes.Value(u"style").split(QLatin1Char(';'));
  for (const QString &piece : pieces) {
    const qsizetype colon = piece.indexOf(QLatin1Char(':'));
    if (colon < 0)
      continue;
    // The whole property name has to match, so "line-height" and "max-height" are passed over. The
    // loop runs to the end because the last height declaration counts.
    if (AsciiLower(TrimAscii(piece.left(colon))) != QLatin1String("height"))
      continue;
    QString v = AsciiLower(TrimAscii(piece.mid(colon + 1)));
    v.remove(QLatin1String("!important"));
    value = TrimAscii(v);
    found = true;
  }
  if (found) {
    if (FastMatchText(value, {u"auto", u"none", u"inherit", u"initial", u"unset", u"revert", u"revert-layer"}))
      return 0;
    // The style text only proves that a height was set; the number comes from the resolved style,
    // which is why the text is not parsed here.
    return std::max(AStyle.HeightPx, 0.0f);
  }
  // The height attribute is a fallback for elements whose style has no height. A percentage gives
  // 0, the same as no height.
  const QString attr = TrimAscii(AElement->Attributes.Value(u"height"));
  return attr.isEmpty() ? 0.0f : ParseHtmlPxLength(attr, 0);
}

bool ContainsAnyText(const QString &AText, const QStringList &AList)
{
  const QString lower = AText.toLower();
  // Empty entries are skipped because every text contains the empty string, and one such entry
  // would make the answer true for all texts.
  for (const QString &e : AList)
    if (!e.isEmpty() && lower.contains(e.toLower()))
      return true;
  return false;
}

} // namespace kivHtml
