/*
 * Finds element blocks, comments and tags in markup by forward searches, and replaces them or
 * returns their contents or offsets. ForEachElementBlock walks the matches of one element name and
 * hands four offsets to a callback; the element functions differ in what that callback does with
 * them. Each scan resumes behind its last match, so spans reach THtmlTextReplacer in rising order
 * without overlap, which its copy position relies on.
 */
#include "html/pipeline/uHtmlViewerScan.h"

#include "html/dom/kivHtml.TagStart.h"
#include "html/dom/kivHtml.TextUtils.h"

namespace kivHtml {

namespace {

// Calls AOnBlock(start, content start, content end, end) for every match of
// "(?is)<NAME\b[^>]*>(.*?)</NAME>".
template <typename F>
void ForEachElementBlock(const QString &AText, QStringView AName, F AOnBlock)
{
  const QString open = u'<' + AName.toString();
  const QString close = "</" + AName.toString() + u'>';
  qsizetype from = 0;
  for (;;) {
    const qsizetype at = IndexOfAscii(AText, open, from);
    if (at < 0)
      break;
    const qsizetype after = at + open.size();
    // A longer name is no match: for "a", "<abbr>" has the word character "b" behind "<a" and is
    // passed over.
    if (after < AText.size() && IsRegExWordChar(AText[after])) {
      from = at + 1;
      continue;
    }
    // The tag ends at the first ">"; without one no later candidate can end either, and
    // likewise without a closing tag after it.
    const qsizetype gt = AText.indexOf(u'>', after);
    if (gt < 0)
      break;
    // Nesting is not counted: in "<div><div>x</div></div>" the block ends at the first "</div>",
    // and the second one stays in the text.
    const qsizetype end = IndexOfAscii(AText, close, gt + 1);
    if (end < 0)
      break;
    AOnBlock(at, gt + 1, end, end + close.size());
    from = end + close.size();
  }
}

} // namespace

QString ReplaceElementBlocks(const QString &AText, QStringView AName, QStringView AReplacement)
{
  THtmlTextReplacer out(AText);
  ForEachElementBlock(AText, AName, [&](qsizetype AAt, qsizetype, qsizetype, qsizetype AEnd) {
    out.Replace(AAt, AEnd, AReplacement);
  });
  return out.Result();
}

QStringList ElementBlockContents(const QString &AText, QStringView AName)
{
  QStringList parts;
  ForEachElementBlock(AText, AName, [&](qsizetype, qsizetype AFrom, qsizetype ATo, qsizetype) {
    parts << AText.mid(AFrom, ATo - AFrom);
  });
  return parts;
}

QList<THtmlElementBlockSpan> ElementBlockSpans(const QString &AText, QStringView AName)
{
  QList<THtmlElementBlockSpan> spans;
  ForEachElementBlock(AText, AName, [&](qsizetype AAt, qsizetype AFrom, qsizetype ATo, qsizetype AEnd) {
    spans.append({AAt, AFrom, ATo, AEnd});
  });
  return spans;
}

QString ReplaceHtmlComments(const QString &AText, QStringView AReplacement)
{
  THtmlTextReplacer out(AText);
  qsizetype from = 0;
  for (;;) {
    const qsizetype at = IndexOfExact(AText, u"<!--", from);
    if (at < 0)
      break;
    const qsizetype end = IndexOfExact(AText, u"-->", at + 4);
    // An unterminated "<!--" ends the scan and stays, with the text behind it.
    if (end < 0)
      break;
    out.Replace(at, end + 3, AReplacement);
    from = end + 3;
  }
  return out.Result();
}

QString ReplaceMarkupTags(const QString &AText, QStringView AReplacement)
{
  THtmlTextReplacer out(AText);
  qsizetype from = 0;
  for (;;) {
    // Only a "<" that opens markup: "Preis < 10 €" and "<3" are text and stay.
    const qsizetype at = IndexOfHtmlTagStart(AText, from);
    if (at < 0)
      break;
    const qsizetype gt = AText.indexOf(u'>', at + 1);
    if (gt < 0)
      break;
    out.Replace(at, gt + 1, AReplacement);
    from = gt + 1;
  }
  return out.Result();
}

} // namespace kivHtml
