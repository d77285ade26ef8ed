/*
 * Works out how narrow a table cell can get and how wide it wants to be, from its text, image and
 * nested markup. tableIntrinsicBuild turns a cell into fragments with a minimum and a preferred
 * width; ResolveCellIntrinsicWidths reduces them to one pair and adjusts it for presentation
 * tables, compact actions and unwrapped text; MeasureCellIntrinsicWidths adds the insets and the
 * final bounds. Fonts, images and nested layouts are measured by the context the caller passes in,
 * and its numeric answers are brought into range before use. The fragments and the structured HTML
 * passed to the resolve step must come from the same build of the same cell.
 */
#include "html/text/kivHtml.TableIntrinsicWidths.h"

#include <QList>
#include <QString>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "html/dom/kivHtml.RegEx.h"
#include "html/layout/kivHtml.LayoutSourceIds.h"
#include "html/text/kivHtml.FontFallback.h"
#include "html/text/kivHtml.TextModel.h"

namespace kivHtml {

namespace {

// Widths the routines may return; the viewer's answers are brought into this range first.
constexpr double KTableIntrinsicWidthCap = 1.0e7;
// How close a nested measurement must come to the width its tables state to count as that width.
constexpr double KTableIntrinsicStatedEpsilon = 0.01;

// NaN and both infinities become 0, not the cap, so an unusable measurement adds nothing to the
// sums and maxima it enters.
double tableIntrinsicFinite(double AValue) {
  if (!std::isfinite(AValue)) return 0.0;
  return std::clamp(AValue, 0.0, KTableIntrinsicWidthCap);
}

// The text paddings are added to measured widths. The image and nested values replace a width that
// could not be measured.
struct TTableIntrinsicAllowances {
  double TextMinPadding, TextPrefPadding, ImageMin, ImagePref, NestedMin, NestedPref;
};

// The braces follow the field order of the struct. Presentation cells get no text padding and
// smaller substitutes, so layout tables are not widened by them.
TTableIntrinsicAllowances tableIntrinsicAllowances(bool APresentation) {
  if (APresentation) return {0, 0, 24, 72, 40, 72};
  return {12, 16, 48, 120, 96, 180};
}

// The longest token sets a text's minimum width, as lines are taken to break only between tokens.
double tableIntrinsicLongest(IHtmlTableIntrinsicContext &AContext, const QString &AText, double AFontSize,
                             uint8_t AStyles, const QString &AFamily, double ALetterSpacing) {
  return tableIntrinsicFinite(
      AContext.MeasureLongestTokenWidth(AText, float(AFontSize), AStyles, AFamily, float(ALetterSpacing)));
}

// A no-break space is not blank here, so it stays inside the word segment around it.
bool tableIntrinsicIsBlank(QChar AChar) {
  const char16_t u = AChar.unicode();
  return u == u' ' || u == u'\t' || u == u'\n' || u == u'\r';
}

uint8_t tableIntrinsicRunStyles(const THtmlLayoutRun &ARun) {
  return uint8_t((ARun.Bold ? KHtmlFontBold : 0) | (ARun.Italic ? KHtmlFontItalic : 0) |
                 (ARun.Underline ? KHtmlFontUnderline : 0));
}

// One positive value is enough. ResolveCellIntrinsicWidths then trims the cell's preferred width
// less.
bool tableIntrinsicHasWidthConstraint(const THtmlLayoutCell &ACell) {
  return ACell.WidthPx > 0 || ACell.WidthPercent > 0 || ACell.MinWidthPx > 0 || ACell.MinWidthPercent > 0 ||
         ACell.MaxWidthPx > 0 || ACell.MaxWidthPercent > 0 || ACell.ImageWidth > 0 || ACell.ImageWidthPercent > 0 ||
         ACell.ImageMaxWidthPx > 0 || ACell.ImageMaxWidthPercent > 0;
}

// An infinite or negative limit becomes 0 and would press the preferred widths limited by it to 0,
// so "no limit" has to be passed as a large finite number.
double tableIntrinsicMaxWidth(float AMaxWidth) { return tableIntrinsicFinite(AMaxWidth); }

// Unreadable text gives 0, which can never win the maximum the callers take.
double tableIntrinsicParse(const QString &AText) {
  bool ok = false;
  const double v = AText.toDouble(&ok);  // QString::toDouble reads the C locale
  return ok && std::isfinite(v) ? v : 0.0;
}

// The largest pixel width the table tags of the markup state, by a width attribute or by a width
// declaration ADeclarationPattern finds inside a style attribute's value. The declaration is read
// inside the value, where the first one starts the text: read against the whole tag,
// "style=\"width:600px\"" had no semicolon before it and a table stating its width first counted
// as unsized.
double tableIntrinsicTableTagWidth(const QString &AHtml, const QString &ADeclarationPattern) {
  static const QString tablePattern = QStringLiteral("(?is)<table\\b[^>]*>");
  // The lookahead refuses digits as well as a percent sign. For width="100%" the match of 100
  // fails at the percent sign, and the shorter match 10 fails because a 0 follows; without the
  // digit test, 10 would count as pixels.
  static const QString attributePattern =
      QStringLiteral("(?is)\\bwidth\\s*=\\s*[\"']?\\s*([0-9]+(?:\\.[0-9]+)?)(?![0-9.]|\\s*%)");
  // The value ends at the same kind of quote that opened it, so a double-quoted style may hold
  // single-quoted font names. The value is therefore group 2, not group 1.
  static const QString styleAttributePattern = QStringLiteral("(?is)\\bstyle\\s*=\\s*([\"'])(.*?)\\1");
  double best = 0;
  // Nested table tags count too: the result is the widest statement found anywhere in the markup,
  // not that of the outermost table.
  for (const TRegexMatch &tag : RegExMatches(AHtml, tablePattern)) {
    const QString tagText = tag.Value();
    for (const TRegexMatch &m : RegExMatches(tagText, attributePattern)) best = std::max(best, tableIntrinsicParse(m.Captured(1)));
    for (const TRegexMatch &style : RegExMatches(tagText, styleAttributePattern))
      for (const TRegexMatch &m : RegExMatches(style.Captured(2), ADeclarationPattern))
        best = std::max(best, tableIntrinsicParse(m.Captured(1)));
  }
  return tableIntrinsicFinite(best);
}

// The largest pixel width a table tag of the markup states, by its width attribute or by a width
// declaration that is the whole of one of its style's declarations.
double tableIntrinsicStatedTableWidth(const QString &AHtml) {
  // Requiring the text start or a semicolon before the name keeps max-width out:
  // "max-width:600px;width:24px" gives 24. Unlike the pattern in TableMarkupMaxWidth, the
  // declaration must also end after the value.
  static const QString declarationPattern =
      QStringLiteral("(?is)(?:^|;)\\s*width\\s*:\\s*([0-9]+(?:\\.[0-9]+)?)px(?:\\s*!important)?\\s*(?:;|$)");
  return tableIntrinsicTableTagWidth(AHtml, declarationPattern);
}

// Appends fragments in a fixed order: text paragraphs, the cell's image, then nested markup.
// AStructured is handed back so that the resolve step need not ask the context for it again.
void tableIntrinsicBuild(IHtmlTableIntrinsicContext &AContext, const THtmlLayoutCell &ACell,
                         THtmlCellIntrinsicFragments &AFragments, float AMaxWidth, QString &AStructured) {
  AFragments.clear();
  const double maxWidth = tableIntrinsicMaxWidth(AMaxWidth);
  const TTableIntrinsicAllowances al = tableIntrinsicAllowances(ACell.TableIsPresentation);
  AStructured = AContext.GetCellStructuredHtml(ACell);
  const uint8_t cellStyles = CellFontStyles(ACell);
  // If the context wants the structured markup alone, no text or image fragment is made. Then
  // sameAsText below stays false and any markup that is not blank is measured as nested.
  if (!AContext.ShouldPreferStructuredCellOnly(ACell, AStructured)) {
    THtmlParagraphs paragraphs;
    BuildHtmlParagraphs(ACell.Runs, paragraphs);
    // Without paragraphs from the runs, the cell's plain text is measured in the cell's own font.
    if (paragraphs.isEmpty()) {
      const QString text = ACell.Text.trimmed();
      if (!text.isEmpty()) {
        // Sizes below 10, including an unset 0, are measured as 10.
        const double size = std::max<double>(ACell.FontSize, 10.0);
        THtmlCellIntrinsicFragment f;
        f.Kind = THtmlCellFragmentKind::mcfText;
        f.Text = text;
        // The minimum is not held to maxWidth, but the preferred width is. With a limit of 100 and
        // a word of 130, the fragment gets 142 and 100; tableIntrinsicFragmentExtent later lifts
        // the preferred width to 142.
        f.MinWidth = float(tableIntrinsicLongest(AContext, text, size, cellStyles, ACell.FontFamily, 0) + al.TextMinPadding);
        f.PreferredWidth = float(std::min(
            maxWidth, tableIntrinsicFinite(AContext.MeasureTextWidth(text, float(size), cellStyles, ACell.FontFamily, 0)) +
                          al.TextPrefPadding));
        AFragments.append(f);
      }
    } else {
      for (const THtmlParagraph &paragraph : paragraphs) {
        // m is the widest piece that cannot break, s the length of the paragraph on one line. A 40
        // px image beside words of 30 and 35 with a 4 px space gives m = 40 and s = 109, in an
        // ordinary table a fragment of 52 and 125.
        double m = 0, s = 0;
        QString text;
        for (const THtmlParagraphFragment &pf : paragraph.Fragments) {
          switch (pf.Kind) {
            case THtmlLayoutRunKind::mlrFormControl: {
              // Negative margins count as 0, so they cannot shrink the control, and a control
              // takes at least 1 px.
              const double w = std::max(tableIntrinsicFinite(std::max<double>(pf.FormControlMarginLeft, 0) + pf.FormControlWidth +
                                                             std::max<double>(pf.FormControlMarginRight, 0)),
                                        1.0);
              m = std::max(m, w);
              s += w;
              break;
            }
            case THtmlLayoutRunKind::mlrImage: {
              // A percentage refers to a width that is not settled yet, so fixed allowances stand
              // in for the image.
              if (pf.ImageWidthPercent > 0 || pf.ImageMaxWidthPercent > 0) {
                m = std::max(m, al.ImageMin);
                s += al.ImagePref;
              } else {
                float rw = 0, rh = 0;
                AContext.ResolveInlineImageDimensions(pf.ImageKey, pf.ImageWidth, pf.ImageHeight, rw, rh);
                double w = tableIntrinsicFinite(rw);
                const double h = tableIntrinsicFinite(rh);
                // The height limit scales the width in proportion: 200 x 100 with a limit of 50
                // becomes 100 wide. The comparison also ensures that h is above 0 before the
                // division.
                if (pf.ImageMaxHeightPx > 0 && pf.ImageMaxHeightPx < h) w = w * pf.ImageMaxHeightPx / h;
                m = std::max(m, w);
                s += w;
              }
              break;
            }
            case THtmlLayoutRunKind::mlrText: {
              text += pf.Text;
              const double size = std::max<double>(pf.FontSize, 10.0);
              m = std::max(m, tableIntrinsicLongest(AContext, pf.Text, size, pf.FontStyles, pf.FontFamily, pf.LetterSpacing));
              s += MeasureTextWidthBySegments(AContext, pf.Text, pf.FontStyles, pf.LetterSpacing, pf.FontFamily, float(size));
              break;
            }
          }
        }
        // An empty paragraph would otherwise become a text fragment of bare padding, and its
        // presence could make sameAsText suppress the nested measurement.
        if (text.isEmpty() && m <= 0 && s <= 0) continue;
        THtmlCellIntrinsicFragment f;
        f.Kind = THtmlCellFragmentKind::mcfText;
        // The text stays empty for a paragraph of images or form controls alone; such a fragment
        // still counts as text in the checks on kind.
        f.Text = text;
        f.MinWidth = float(tableIntrinsicFinite(m + al.TextMinPadding));
        f.PreferredWidth = float(std::min(tableIntrinsicFinite(s + al.TextPrefPadding), maxWidth));
        AFragments.append(f);
      }
    }
    if (!ACell.ImageUrl.trimmed().isEmpty()) {
      double w = 0, h = 0;
      // For images sized in percent, w and h stay 0, which steers the choice below to a stated
      // width or to an allowance.
      if (!(ACell.ImageWidthPercent > 0) && !(ACell.ImageMaxWidthPercent > 0)) {
        float rw = 0, rh = 0;
        AContext.ResolveInlineImageDimensions(ACell.ImageUrl, ACell.ImageWidth, ACell.ImageHeight, rw, rh);
        w = tableIntrinsicFinite(rw);
        h = tableIntrinsicFinite(rh);
      }
      // A resolved size of exactly 16 x 16 is the placeholder of an image not loaded yet.
      const bool placeholder = std::abs(w - 16) <= 0.01 && std::abs(h - 16) <= 0.01;
      double mn, pref;
      // A stated pixel width counts even if the resolved size looks like the placeholder; a size
      // that was only resolved must not. An image cannot wrap, so both widths are the same.
      if ((ACell.ImageWidth > 0 && !(ACell.ImageWidthPercent > 0)) || (w > 0 && h > 0 && !placeholder)) {
        mn = std::min(std::max(w > 0 ? w : tableIntrinsicFinite(ACell.ImageWidth), 1.0), maxWidth);
        pref = mn;
      } else if (ACell.ImageHeight > 0 && ACell.ImageHeight <= 24) {
        // A stated height of up to 24 suggests an icon, so it gets small widths in both kinds of
        // table.
        mn = 24;
        pref = 40;
      } else {
        mn = al.ImageMin;
        pref = al.ImagePref;
      }
      THtmlCellIntrinsicFragment f;
      f.Kind = THtmlCellFragmentKind::mcfImage;
      f.MinWidth = float(mn);
      f.PreferredWidth = float(std::max(pref, mn));
      AFragments.append(f);
    }
  }
  // A cell laid out from its runs hands over its text behind the layout's source-id markers as
  // structured HTML. The text fragment above already measured those words; a nested fragment of
  // the same text would only add the nested floors (a column of short words grew to 80 px where a
  // browser gives the words' width) and cost an inline probe and a nested layout per cell.
  const bool textMeasured = std::any_of(AFragments.cbegin(), AFragments.cend(), [](const THtmlCellIntrinsicFragment &F) {
    return F.Kind == THtmlCellFragmentKind::mcfText;
  });
  // The same holds for words inside inline formats (b, i, span ...) that the runs carry, and
  // inside a plain block without a box of its own (the cell flow shows the runs alone then).
  bool blockBox = false;
  // The tests run left to right: blockBox is read only after IsLayoutMarkedBlockText has had the
  // chance to set it. The inline and block cases also need runs, since otherwise the text fragment
  // came from ACell.Text.
  const bool sameAsText =
      textMeasured && (IsLayoutMarkedPlainText(AStructured) ||
                       (!ACell.Runs.isEmpty() && IsLayoutMarkedInlineText(AStructured)) ||
                       (!ACell.Runs.isEmpty() && IsLayoutMarkedBlockText(AStructured, &blockBox) && !blockBox));
  if (!AStructured.trimmed().isEmpty() && !sameAsText) {
    const QString nested =
        AContext.PrepareNestedHtmlWithEmbeddedStyles(AContext.BuildCellInheritedNestedHtml(ACell, AStructured));
    float rmin = 0, rpref = 0;
    AContext.ExtractNestedHtmlIntrinsicWidths(nested, rmin, rpref);
    double mn = tableIntrinsicFinite(rmin), pref = tableIntrinsicFinite(rpref);
    // A stated table width raises both widths, but only up to the limit: a 600 px table measured
    // at 400 counts as 400.
    double t = TableMarkupMaxWidth(AStructured);
    if (t > 0) {
      t = std::min(t, maxWidth);
      mn = std::max(t, mn);
      pref = std::max(t, pref);
    }
    // Simple markup is measured a second time as inline text. The result can only raise the widths
    // found so far.
    if (!AContext.HtmlHasComplexIntrinsicLayoutStructure(AStructured)) {
      QString text;
      float m2 = 0, p2 = 0;
      AContext.ExtractIntrinsicInlineHtmlMetrics(nested, text, m2, p2);
      if (!text.isEmpty()) {
        mn = std::max(tableIntrinsicFinite(m2) + al.TextMinPadding, mn);
        pref = std::max(std::min(tableIntrinsicFinite(p2) + al.TextPrefPadding, maxWidth), pref);
      }
    }
    THtmlCellIntrinsicFragment f;
    f.Kind = THtmlCellFragmentKind::mcfNestedHtml;
    f.Text = nested;
    // A preferred width of 0 means that nothing measurable was found; the nested allowances are
    // used instead.
    if (pref > 0) {
      double floor = ACell.TableIsPresentation ? 40.0 : 80.0;
      // The floor stands for markup whose width is only estimated. Markup measured at exactly the
      // pixel width its tables state (a mail builder's 24 px social icon table) is known to be
      // that wide; raised to the floor, such an icon pushed the label beside it under the next
      // icon.
      if (mn < floor && std::abs(tableIntrinsicFinite(rmin) - tableIntrinsicFinite(rpref)) <= KTableIntrinsicStatedEpsilon) {
        // The raw rmin is compared, not mn, because mn has already been raised to the stated width
        // and would match even if the layout had measured less. For a 24 px table measured at 24
        // and 24, the floor drops from 80 to 0 and the minimum stays 24.
        const double stated = tableIntrinsicStatedTableWidth(AStructured);
        if (stated > 0 && std::abs(tableIntrinsicFinite(rmin) - stated) <= KTableIntrinsicStatedEpsilon) floor = 0;
      }
      // The limit is applied after the floor, so it wins: at a limit of 60 an ordinary cell gets
      // 60, not 80.
      const double fmin = std::min(std::max(mn, floor), maxWidth);
      f.MinWidth = float(fmin);
      f.PreferredWidth = float(std::min(std::max(pref, fmin), maxWidth));
    } else {
      f.MinWidth = float(al.NestedMin);
      f.PreferredWidth = float(al.NestedPref);
    }
    AFragments.append(f);
  }
}

// Takes maxima, not sums, since fragments count as stacked and not side by side. Without fragments
// both results are 0.
void tableIntrinsicFragmentExtent(const THtmlCellIntrinsicFragments &AFragments, double &AMin, double &APref) {
  AMin = 0;
  APref = 0;
  for (const THtmlCellIntrinsicFragment &f : AFragments) {
    AMin = std::max<double>(AMin, tableIntrinsicFinite(f.MinWidth));
    APref = std::max<double>(APref, tableIntrinsicFinite(f.PreferredWidth));
  }
  APref = std::max(APref, AMin);
}

}  // namespace

// The low bound is tested first and the bounds may cross, which std::clamp does not allow: with 48
// and 40, a value of 30 gives 48 and a value of 50 gives 40. MeasureCellIntrinsicWidths can pass
// such bounds when its limit is below 48.
float EnsureRange(float AValue, float ALow, float AHigh) {
  if (AValue < ALow) return ALow;
  if (AValue > AHigh) return AHigh;
  return AValue;
}

// BorderWidth is counted twice, for the left and the right edge.
float CellHorizontalInsets(const THtmlLayoutCell &ACell) {
  return float(tableIntrinsicFinite(double(ACell.PaddingLeft) + ACell.PaddingRight + 2.0 * ACell.BorderWidth));
}

uint8_t CellFontStyles(const THtmlLayoutCell &ACell) {
  return uint8_t((ACell.Bold ? KHtmlFontBold : 0) | (ACell.Italic ? KHtmlFontItalic : 0) |
                 (ACell.Underline ? KHtmlFontUnderline : 0));
}

// Sums alternating stretches of blanks and non-blanks, each measured by itself. Blanks keep their
// width, so "a  b" is three measurements, and an empty text gives 0.
float MeasureTextWidthBySegments(IHtmlTableIntrinsicContext &AContext, const QString &AText, uint8_t AStyles,
                                 float ALetterSpacing, const QString &AFontFamily, float AFontSize) {
  double sum = 0;
  qsizetype start = 0;
  while (start < AText.size()) {
    const bool blank = tableIntrinsicIsBlank(AText.at(start));
    // Starting one past start makes each pass consume at least one character, so the loop ends.
    qsizetype end = start + 1;
    while (end < AText.size() && tableIntrinsicIsBlank(AText.at(end)) == blank) ++end;
    sum += tableIntrinsicFinite(
        AContext.MeasureTextWidth(AText.mid(start, end - start), AFontSize, AStyles, AFontFamily, ALetterSpacing));
    start = end;
  }
  return float(tableIntrinsicFinite(sum));
}

float TableMarkupMaxWidth(const QString &AHtml) {
  static const QString stylePattern =
      QStringLiteral("(?is)(?:^|;)\\s*width\\s*:\\s*([0-9]+(?:\\.[0-9]+)?)px(?:\\s*!important)?");
  // The plain search spares markup without a table the regular expressions. 0 means that no width
  // is stated.
  if (!AHtml.contains(QLatin1String("<table"), Qt::CaseInsensitive)) return 0.0f;
  return float(tableIntrinsicTableTagWidth(AHtml, stylePattern));
}

void BuildCellIntrinsicFragments(IHtmlTableIntrinsicContext &AContext, const THtmlLayoutCell &ACell,
                                 THtmlCellIntrinsicFragments &AFragments, float AMaxWidth) {
  QString structured;
  tableIntrinsicBuild(AContext, ACell, AFragments, AMaxWidth, structured);
}

// Starts from the fragments' extent, trims the preferred width in presentation tables, then lets
// compact labels and unwrapped text raise the result. On return the preferred width is never below
// the minimum.
void ResolveCellIntrinsicWidths(IHtmlTableIntrinsicContext &AContext, const THtmlLayoutCell &ACell, float AMaxWidth,
                                const THtmlCellIntrinsicFragments &AFragments, const QString &AStructuredHtml,
                                float &AMinWidth, float &APreferredWidth) {
  const double maxWidth = tableIntrinsicMaxWidth(AMaxWidth);
  const bool presentation = ACell.TableIsPresentation;
  double mn, pref;
  tableIntrinsicFragmentExtent(AFragments, mn, pref);
  bool hasText = false, hasImage = false, hasNested = false;
  for (const THtmlCellIntrinsicFragment &f : AFragments) {
    hasText |= f.Kind == THtmlCellFragmentKind::mcfText;
    hasImage |= f.Kind == THtmlCellFragmentKind::mcfImage;
    hasNested |= f.Kind == THtmlCellFragmentKind::mcfNestedHtml;
  }
  const QString structured = AStructuredHtml.trimmed();
  const bool compactCell = AContext.IsCompactActionCell(ACell);
  const bool compactChrome = AContext.HasCompactActionLinkChrome(ACell);
  // Only the stretch above the minimum is trimmed. Compact actions, cells the context wants
  // preserved and cells with simple nested markup keep their full preferred width.
  if (presentation && pref > mn && !compactCell && !compactChrome &&
      !AContext.ShouldPreserveCompactPreferredWidth(ACell, structured) &&
      !(hasNested && !structured.isEmpty() && !AContext.HtmlHasComplexIntrinsicLayoutStructure(structured))) {
    // With a minimum of 100 and a preferred width of 200, a constrained cell or one with an image
    // or nested markup gets 190, several text fragments give 172, and a single one gives 180.
    double f;
    if (tableIntrinsicHasWidthConstraint(ACell) || hasNested || hasImage)
      f = 0.9;
    else if (hasText && AFragments.size() > 1)
      f = 0.72;
    else
      f = 0.8;
    pref = mn + (pref - mn) * f;
  }
  if (compactCell || compactChrome) {
    // The label is measured again as one line: line breaks and tabs become blanks, so they do not
    // split it.
    QString text = AContext.BuildCellPlainText(ACell);
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    text.replace(QLatin1Char('\t'), QLatin1Char(' '));
    text = text.trimmed();
    if (!text.isEmpty()) {
      double size = ACell.FontSize > 0 ? ACell.FontSize : 13.0;
      QString family = ACell.FontFamily;
      double letterSpacing = ACell.LetterSpacing;
      uint8_t styles = CellFontStyles(ACell);
      // The first run with meaningful text sets the font for the whole label. A missing size or
      // family falls back to the cell's, while letter spacing and styles are taken from the run as
      // they are.
      for (const THtmlLayoutRun &run : ACell.Runs) {
        if (run.Kind != THtmlLayoutRunKind::mlrText || !AContext.HasMeaningfulWhitespaceNormalizedText(run.Text)) continue;
        if (run.FontSize > 0) size = run.FontSize;
        if (!run.FontFamily.trimmed().isEmpty()) family = run.FontFamily;
        letterSpacing = run.LetterSpacing;
        styles = tableIntrinsicRunStyles(run);
        break;
      }
      // Must follow the loop, because the resolved family depends on the one chosen there as well
      // as on the text.
      family = ResolveTextFontFamily(family, text);
      const double firstPadding = presentation ? 4 : 12, secondPadding = presentation ? 6 : 16;
      const double fontSize = std::max(size, 10.0);
      mn = std::max(tableIntrinsicLongest(AContext, text, fontSize, styles, family, letterSpacing) + firstPadding, mn);
      const double segments =
          MeasureTextWidthBySegments(AContext, text, styles, float(letterSpacing), family, float(fontSize));
      // The limit applies to the new estimate only; a larger preferred width from the fragments is
      // kept. In a presentation table, a label 90 wide gives 96 before the comparison.
      pref = std::max(std::min(std::max(segments + secondPadding, mn), maxWidth), pref);
    }
  }
  // Text that may not wrap needs its whole preferred width, so this has to come after the steps
  // that still change pref.
  if (ACell.NoWrapText) mn = std::max(pref, mn);
  pref = std::max(mn, pref);
  AMinWidth = float(tableIntrinsicFinite(mn));
  APreferredWidth = float(tableIntrinsicFinite(pref));
}

// Builds the fragments itself, for callers that need only the two widths.
void ResolveCellIntrinsicWidths(IHtmlTableIntrinsicContext &AContext, const THtmlLayoutCell &ACell, float AMaxWidth,
                                float &AMinWidth, float &APreferredWidth) {
  THtmlCellIntrinsicFragments fragments;
  QString structured;
  tableIntrinsicBuild(AContext, ACell, fragments, AMaxWidth, structured);
  ResolveCellIntrinsicWidths(AContext, ACell, AMaxWidth, fragments, structured, AMinWidth, APreferredWidth);
}

// Builds the fragments once and derives all three widths from them, which matters because a build
// may run a nested layout.
THtmlCellIntrinsicWidths MeasureCellIntrinsicWidths(IHtmlTableIntrinsicContext &AContext, const THtmlLayoutCell &ACell,
                                                    float AMaxWidth) {
  THtmlCellIntrinsicWidths out;
  QString structured;
  tableIntrinsicBuild(AContext, ACell, out.Fragments, AMaxWidth, structured);
  float mn = 0, pref = 0;
  ResolveCellIntrinsicWidths(AContext, ACell, AMaxWidth, out.Fragments, structured, mn, pref);
  // The extent is taken again because the resolve step returns only adjusted widths, while
  // FragmentPreferredWidth needs the untrimmed one.
  double fragMin, fragPref;
  tableIntrinsicFragmentExtent(out.Fragments, fragMin, fragPref);
  const float insets = CellHorizontalInsets(ACell);
  const float maxWidth = float(tableIntrinsicMaxWidth(AMaxWidth));
  // The floors apply to ordinary tables only, and after the insets are added: insets of 10 and
  // content of 12 give 22, raised to 36, but remain 22 in a presentation table.
  const float minFloor = ACell.TableIsPresentation ? 0.0f : 36.0f;
  const float prefFloor = ACell.TableIsPresentation ? 0.0f : 48.0f;
  // The minimum is capped at 960 and not at AMaxWidth, so with a small limit it can exceed
  // PreferredWidth. Callers must not rely on their order.
  out.MinWidth = EnsureRange(insets + mn, minFloor, 960.0f);
  out.PreferredWidth = EnsureRange(insets + pref, prefFloor, maxWidth);
  out.FragmentPreferredWidth = EnsureRange(float(insets + fragPref), prefFloor, maxWidth);
  return out;
}

// Runs the full measurement for a single value, as do the two functions below. A caller that needs
// more than one width should keep the result of MeasureCellIntrinsicWidths.
float CellIntrinsicMinWidth(IHtmlTableIntrinsicContext &AContext, const THtmlLayoutCell &ACell, float AMaxWidth) {
  return MeasureCellIntrinsicWidths(AContext, ACell, AMaxWidth).MinWidth;
}

float CellIntrinsicPreferredWidth(IHtmlTableIntrinsicContext &AContext, const THtmlLayoutCell &ACell, float AMaxWidth) {
  return MeasureCellIntrinsicWidths(AContext, ACell, AMaxWidth).PreferredWidth;
}

// Leaves out the presentation trimming and the compact and no-wrap adjustments, so it can be above
// or below CellIntrinsicPreferredWidth.
float CellFragmentPreferredWidth(IHtmlTableIntrinsicContext &AContext, const THtmlLayoutCell &ACell, float AMaxWidth) {
  return MeasureCellIntrinsicWidths(AContext, ACell, AMaxWidth).FragmentPreferredWidth;
}

}  // namespace kivHtml
