/*
 * Cuts the text of a style attribute into declarations and reads or rewrites one property by
 * slicing the original text. Setting and getting run on the same scan, so they agree on where a
 * declaration begins and ends. Setting copies the segments in order and swaps the value of
 * matching ones; getting walks the segments and lets the last match win.
 */
#include "html/dom/kivHtml.EditorStyle.h"

#include "html/dom/kivHtml.TextUtils.h"

#include <vector>

namespace kivHtml {

namespace {

struct TEditorStyleSegment {
  qsizetype Start = 0;
  qsizetype End = 0;        // exclusive; the ";" that ended the segment is not part of it
  qsizetype Separator = -1; // first top-level ":" of the segment, -1 when none
  bool EndedBySemicolon = false;
};

// One left-to-right scan with a quote state (backslash escapes the closing quote) and a
// parenthesis depth; ";" and ":" count only outside quotes at depth 0.
std::vector<TEditorStyleSegment> EditorStyleSegments(QStringView AStyle)
{
  std::vector<TEditorStyleSegment> result;
  TEditorStyleSegment seg;
  char16_t quote = 0;
  int depth = 0;
  for (qsizetype i = 0; i < AStyle.size(); ++i) {
    const char16_t c = AStyle[i].unicode();
    if (quote) {
      if (c == quote && !(i > 0 && AStyle[i - 1] == u'\\'))
        quote = 0;
      continue;
    }
    if (c == u'"' || c == u'\'')
      quote = c;
    else if (c == u'(')
      ++depth;
    else if (c == u')') {
      // A stray ")" must not take the depth below 0, or no later ";" would count as top level.
      if (depth > 0)
        --depth;
    } else if (depth == 0 && c == u':') {
      if (seg.Separator < 0)
        seg.Separator = i;
    } else if (depth == 0 && c == u';') {
      seg.End = i;
      seg.EndedBySemicolon = true;
      result.push_back(seg);
      seg = TEditorStyleSegment();
      seg.Start = i + 1;
    }
  }
  // The tail is pushed even when empty: "a:b;" gives a second segment without separator, which
  // copies back as nothing.
  seg.End = AStyle.size();
  result.push_back(seg);
  return result;
}

} // namespace

QString SetStyleDeclaration(const QString &AStyle, const QString &AProperty, const QString &AValue)
{
  const QStringView style(AStyle);
  QString result;
  bool found = false;
  for (const TEditorStyleSegment &seg : EditorStyleSegments(style)) {
    const bool matches = seg.Separator >= 0 &&
                         SameTextAscii(TrimAscii(style.mid(seg.Start, seg.Separator - seg.Start)), AProperty);
    if (matches) {
      found = true;
      // Skipping here drops the segment's ";" as well.
      if (AValue.isEmpty())
        continue;
      // The slice runs through the ":", so the name keeps its own spelling: "width : 5px;" set to
      // 7px becomes "width :7px;".
      result += style.mid(seg.Start, seg.Separator - seg.Start + 1);
      result += AValue;
    } else {
      result += style.mid(seg.Start, seg.End - seg.Start);
    }
    if (seg.EndedBySemicolon)
      result += u';';
  }
  if (!found && !AValue.isEmpty()) {
    // "color:red" needs the ";" first and becomes "color:red;width:5px".
    if (!result.isEmpty() && !result.endsWith(u';'))
      result += u';';
    result += AProperty + u':' + AValue;
  }
  return result;
}

bool GetStyleDeclaration(const QString &AStyle, QStringView AProperty, QString &AValue)
{
  AValue.clear();
  bool found = false;
  const QStringView style(AStyle);
  for (const TEditorStyleSegment &seg : EditorStyleSegments(style)) {
    if (seg.Separator < 0)
      continue;
    if (SameTextAscii(TrimAscii(style.mid(seg.Start, seg.Separator - seg.Start)), AProperty)) {
      AValue = TrimAscii(style.mid(seg.Separator + 1, seg.End - seg.Separator - 1)).toString();
      found = true;
    }
  }
  return found;
}

} // namespace kivHtml
