/*
 * Turns a nested fragment and the resolved style of its container into one self-contained piece of
 * HTML. The block and cell builders map their record's fields to the arguments of
 * BuildInheritedStyleNestedHtml, which writes them as inline CSS with the help of the Css
 * functions and hands the result to PrepareNestedHtmlWithEmbeddedStyles. Besides its arguments,
 * the output depends on the calling thread's SceneThreadContext: its EmbeddedStylesText decides
 * whether marked style elements are dropped, so it has to be set before a fragment is built. The
 * hash of that same text is kept per thread.
 */
#include "html/scene/kivHtml.SceneNestedStyle.h"

#include <cmath>

#include "html/dom/kivHtml.RegEx.h"
#include "html/dom/kivHtml.TextUtils.h"
#include "html/scene/kivHtml.SceneContext.h"
#include "html/text/kivHtml.TextMeasure.h"
#include "html/text/kivHtml.TextModel.h"

namespace kivHtml {

namespace {
// The memo is keyed by the text itself and is per thread like the context it mirrors, so it needs
// no lock. The flag tells "nothing computed yet" from an empty sheet: a fresh GMemoText equals an
// empty text, and without the flag the unset hash would be returned for it.
thread_local QString GMemoText;
thread_local QString GMemoHash;
thread_local bool GMemoValid = false;
}

QString GetEmbeddedStylesHash()
{
  const QString &text = SceneThreadContext().EmbeddedStylesText;
  if (!GMemoValid || GMemoText != text) {
    GMemoText = text;
    GMemoHash = HtmlMd5Hex(text);
    GMemoValid = true;
  }
  return GMemoHash;
}

// The colour is read as alpha, red, green, blue from the top byte down. 0xFF0A0B0C gives
// "#0a0b0c", while 0x80FF0000 has alpha 128 and gives "rgba(255,0,0,0.502)". Alpha steps are about
// 0.004 apart, so three decimals keep neighbouring values distinct.
QString CssColorText(TAlphaColor AColor)
{
  const unsigned a = AColor >> 24, r = (AColor >> 16) & 0xFF, g = (AColor >> 8) & 0xFF, b = AColor & 0xFF;
  if (a < 255)
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(r).arg(g).arg(b).arg(double(a) / 255.0, 0, 'f', 3);
  return QStringLiteral("#%1%2%3")
      .arg(r, 2, 16, QLatin1Char('0'))
      .arg(g, 2, 16, QLatin1Char('0'))
      .arg(b, 2, 16, QLatin1Char('0'));
}

QString CssPxNumberText(float AValue)
{
  // Non-finite sizes would write "nan" or "inf" into the style; they count as 0.
  return QString::number(std::isfinite(AValue) ? double(AValue) : 0.0, 'f', 2);
}

// Any value without a case of its own, mtaAuto among them, becomes "left", so the style never
// carries an empty value.
QString CssTextAlignName(THtmlTextAlign AAlign)
{
  switch (AAlign) {
  case THtmlTextAlign::mtaCenter: return QStringLiteral("center");
  case THtmlTextAlign::mtaRight: return QStringLiteral("right");
  case THtmlTextAlign::mtaJustify: return QStringLiteral("justify");
  default: return QStringLiteral("left");
  }
}

QString CssWordBreakName(THtmlWordBreakKind AKind)
{
  switch (AKind) {
  case THtmlWordBreakKind::mwbBreakAll: return QStringLiteral("break-all");
  case THtmlWordBreakKind::mwbKeepAll: return QStringLiteral("keep-all");
  default: return QStringLiteral("normal");
  }
}

QString CssOverflowWrapName(THtmlOverflowWrapKind AKind)
{
  switch (AKind) {
  case THtmlOverflowWrapKind::mowBreakWord: return QStringLiteral("break-word");
  case THtmlOverflowWrapKind::mowAnywhere: return QStringLiteral("anywhere");
  default: return QStringLiteral("normal");
  }
}

// The order of the tests decides when several flags are set: with all three the answer is "pre",
// because the no-wrap test stands before the "pre-wrap" one.
QString CssWhiteSpaceName(bool APreserveWhiteSpace, bool APreserveLineBreaks, bool ANoWrap)
{
  if (APreserveWhiteSpace && ANoWrap)
    return QStringLiteral("pre");
  if (APreserveWhiteSpace && APreserveLineBreaks)
    return QStringLiteral("pre-wrap");
  if (APreserveLineBreaks)
    return QStringLiteral("pre-line");
  if (ANoWrap)
    return QStringLiteral("nowrap");
  return QStringLiteral("normal");
}

QString PrepareNestedHtmlWithEmbeddedStyles(const QString &AHtml)
{
  QString r = TrimAscii(AHtml);
  if (r.isEmpty())
    return r;
  // The fragment's own copy is removed only while the context holds a sheet; otherwise that copy
  // is the sole source of its rules and has to stay. The plain search spares fragments without the
  // marker the regular expression.
  if (!TrimAscii(SceneThreadContext().EmbeddedStylesText).isEmpty() &&
      AsciiLower(r).contains(u"data-htmlviewer-embedded-styles=\"1\"")) {
    // The dot also matches line breaks, and the lazy match ends at the first closing tag, so
    // markup between two style elements survives.
    r = RegExReplace(
        r, QStringLiteral(R"re((?is)<style\b[^>]*data-htmlviewer-embedded-styles="1"[^>]*>.*?</style>)re"), QString());
  }
  return r;
}

QString BuildInheritedStyleNestedHtml(const QString &AHtml, const QString &AFontFamily, TAlphaColor AFontColor,
                                      float AFontSize, float ALineHeight, float ALetterSpacing,
                                      THtmlTextAlign ATextAlign, TFontStyles AFontStyles, bool ANoWrap,
                                      bool APreserveWhiteSpace, bool APreserveLineBreaks,
                                      THtmlWordBreakKind AWordBreak, THtmlOverflowWrapKind AOverflowWrap,
                                      bool AStrikeThrough, THtmlTextTransformKind ATextTransform,
                                      THtmlTextAlign ABoxAlign)
{
  const QString r = TrimAscii(AHtml);
  if (r.isEmpty())
    return r;
  // A fragment that already carries the marker is not wrapped again, so a second call keeps the
  // style written by the first, whatever arguments it gets.
  if (AsciiLower(r).contains(u"data-htmlviewer-inherit=\"1\""))
    return PrepareNestedHtmlWithEmbeddedStyles(r);
  QString family = TrimAscii(AFontFamily);
  // The family goes into a double-quoted style attribute, which a double quote would end early.
  // CSS takes either kind of quote.
  family.replace(u'"', u'\'');
  // These declarations keep the wrapper neutral: it fills the width, takes its height from the
  // content and adds no margin, padding or background.
  QString style = QStringLiteral(
      "display:block;margin:0;padding:0;width:100%;height:auto;min-width:0;min-height:0;max-width:100%;"
      "max-height:none;box-sizing:border-box;position:relative;left:0;top:0;vertical-align:top;"
      "background:transparent;overflow:visible;");
  if (!family.isEmpty())
    style += QStringLiteral("font-family:") + family + u';';
  if (AFontSize > 0)
    style += QStringLiteral("font-size:") + CssPxNumberText(AFontSize) + QStringLiteral("px;");
  style += QStringLiteral("color:") + CssColorText(AFontColor) + u';';
  if (ALineHeight > 0)
    style += QStringLiteral("line-height:") + CssPxNumberText(ALineHeight) + QStringLiteral("px;");
  else
    style += QStringLiteral("line-height:normal;");
  // Negative spacing is valid CSS, hence the test against zero rather than for a positive value.
  if (ALetterSpacing != 0)
    style += QStringLiteral("letter-spacing:") + CssPxNumberText(ALetterSpacing) + QStringLiteral("px;");
  style += QStringLiteral("text-align:") + CssTextAlignName(ATextAlign) + u';';
  style += QStringLiteral("white-space:") + CssWhiteSpaceName(APreserveWhiteSpace, APreserveLineBreaks, ANoWrap) + u';';
  style += QStringLiteral("word-break:") + CssWordBreakName(AWordBreak) + u';';
  style += QStringLiteral("overflow-wrap:") + CssOverflowWrapName(AOverflowWrap) + u';';
  if (AFontStyles & KHtmlFontBold)
    style += QStringLiteral("font-weight:bold;");
  if (AFontStyles & KHtmlFontItalic)
    style += QStringLiteral("font-style:italic;");
  // Both lines go into a single declaration, since a second text-decoration would replace the
  // first: underline with strike-through gives "underline line-through".
  QString deco;
  if (AFontStyles & KHtmlFontUnderline)
    deco = QStringLiteral("underline");
  if (AStrikeThrough)
    deco += deco.isEmpty() ? QStringLiteral("line-through") : QStringLiteral(" line-through");
  if (!deco.isEmpty())
    style += QStringLiteral("text-decoration:") + deco + u';';
  switch (ATextTransform) {
  case THtmlTextTransformKind::mttUppercase: style += QStringLiteral("text-transform:uppercase;"); break;
  case THtmlTextTransformKind::mttLowercase: style += QStringLiteral("text-transform:lowercase;"); break;
  case THtmlTextTransformKind::mttCapitalize: style += QStringLiteral("text-transform:capitalize;"); break;
  default: break;
  }
  QString attr;
  if (ABoxAlign != THtmlTextAlign::mtaAuto)
    attr = QStringLiteral(" data-htmlviewer-box-align=\"") + CssTextAlignName(ABoxAlign) + u'"';
  // The style removal runs over the wrapped text, as the fragment inside has not been through it
  // on this path.
  return PrepareNestedHtmlWithEmbeddedStyles(QStringLiteral("<div data-htmlviewer-inherit=\"1\"") + attr + QStringLiteral(" style=\"") + style +
                                             QStringLiteral("\">") + r + QStringLiteral("</div>"));
}

static TFontStyles StylesOf(bool ABold, bool AItalic, bool AUnderline)
{
  return TFontStyles((ABold ? KHtmlFontBold : 0) | (AItalic ? KHtmlFontItalic : 0) |
                     (AUnderline ? KHtmlFontUnderline : 0));
}

QString BuildBlockInheritedNestedHtml(const THtmlLayoutBlock &B)
{
  // mtaAuto as the last argument means that a block's wrapper gets no box-align attribute; its
  // alignment reaches the text only.
  return BuildInheritedStyleNestedHtml(B.NestedHtml, B.FontFamily, B.FontColor, B.FontSize, B.LineHeight,
                                       B.LetterSpacing, B.TextAlign, StylesOf(B.Bold, B.Italic, B.Underline),
                                       B.NoWrapText, B.PreserveWhitespace, B.PreserveLineBreaks, B.WordBreakKind,
                                       B.OverflowWrapKind, B.StrikeThrough, B.TextTransform, THtmlTextAlign::mtaAuto);
}

QString BuildCellInheritedNestedHtml(const THtmlLayoutCell &C, const QString &AHtml)
{
  THtmlTextAlign text = C.Align;
  THtmlTextAlign box = THtmlTextAlign::mtaAuto;
  // The search ignores case, so "<TABLE" counts too. Without the switch to left, the cell's
  // centring would be inherited by the text inside the table; a left or justified cell needs no
  // switch and keeps its alignment.
  if (AsciiLower(AHtml).contains(u"<table") &&
      (C.Align == THtmlTextAlign::mtaCenter || C.Align == THtmlTextAlign::mtaRight)) {
    box = C.Align;
    text = THtmlTextAlign::mtaLeft;
  }
  return BuildInheritedStyleNestedHtml(AHtml, C.FontFamily, C.FontColor, C.FontSize, C.LineHeight, C.LetterSpacing,
                                       text, StylesOf(C.Bold, C.Italic, C.Underline), C.NoWrapText,
                                       C.PreserveWhitespace, C.PreserveLineBreaks, C.WordBreakKind,
                                       C.OverflowWrapKind, C.StrikeThrough, C.TextTransform, box);
}

} // namespace kivHtml
