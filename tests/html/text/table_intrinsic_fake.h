#pragma once
// An intrinsic context answering from per-cell numbers: text is 7 px per character (its longest
// word likewise) unless a width is set for that exact text; images, structured HTML and nested
// metrics come from maps keyed by the image key or the cell's Text. Every call is counted, so tests
// can tell how often a cell was built.
#include <QHash>
#include <QMap>
#include <QSet>
#include <QString>

#include <algorithm>
#include <cmath>
#include <limits>

#include "html/text/kivHtml.TableIntrinsicWidths.h"

class TTableFakeIntrinsicContext : public kivHtml::IHtmlTableIntrinsicContext {
public:
  struct TPair {
    float Min = 0, Pref = 0;
  };
  QHash<QString, float> TextWidths;            // exact text -> width on one line
  QHash<QString, float> LongestWidths;         // exact text -> width of its widest word
  QHash<QString, TPair> ImageSizes;            // image key -> resolved (width, height)
  QHash<QString, QString> StructuredByText;    // cell Text -> structured HTML
  QHash<QString, TPair> NestedWidths;          // nested HTML -> (min, pref)
  QHash<QString, QString> PlainTextByText;     // cell Text -> plain text
  QSet<QString> CompactCells;                  // cell Texts of compact action cells
  QSet<QString> ComplexHtml;                   // structured HTML with complex layout
  float PerChar = 7.0f;
  bool AnswerNonFinite = false;                // every width answer NaN or infinite
  QMap<QString, int> Calls;
  QList<float> FontSizes;                      // of every text measurement, in order

  float Bad(int AIndex) const {
    return AIndex % 2 ? std::numeric_limits<float>::infinity() : std::numeric_limits<float>::quiet_NaN();
  }
  void ResolveInlineImageDimensions(const QString &AImageKey, float, float, float &AW, float &AH) override {
    ++Calls["ResolveInlineImageDimensions"];
    const TPair p = ImageSizes.value(AImageKey);
    AW = AnswerNonFinite ? Bad(0) : p.Min;
    AH = AnswerNonFinite ? Bad(1) : p.Pref;
  }
  float MeasureLongestTokenWidth(const QString &AText, float AFontSize, uint8_t, const QString &, float) override {
    ++Calls["MeasureLongestTokenWidth"];
    FontSizes.append(AFontSize);
    if (AnswerNonFinite) return Bad(Calls["MeasureLongestTokenWidth"]);
    if (LongestWidths.contains(AText)) return LongestWidths.value(AText);
    qsizetype longest = 0;
    for (const QString &w : AText.split(QLatin1Char(' '), Qt::SkipEmptyParts)) longest = std::max(longest, w.size());
    return float(longest) * PerChar;
  }
  float MeasureTextWidth(const QString &AText, float AFontSize, uint8_t, const QString &, float) override {
    ++Calls["MeasureTextWidth"];
    FontSizes.append(AFontSize);
    if (AnswerNonFinite) return Bad(Calls["MeasureTextWidth"]);
    if (TextWidths.contains(AText)) return TextWidths.value(AText);
    return float(AText.size()) * PerChar;
  }
  QString GetCellStructuredHtml(const kivHtml::THtmlLayoutCell &ACell) override {
    ++Calls["GetCellStructuredHtml"];
    return StructuredByText.value(ACell.Text);
  }
  bool ShouldPreferStructuredCellOnly(const kivHtml::THtmlLayoutCell &, const QString &AHtml) override {
    ++Calls["ShouldPreferStructuredCellOnly"];
    return !AHtml.trimmed().isEmpty();
  }
  QString BuildCellInheritedNestedHtml(const kivHtml::THtmlLayoutCell &, const QString &AHtml) override {
    ++Calls["BuildCellInheritedNestedHtml"];
    return AHtml;
  }
  QString PrepareNestedHtmlWithEmbeddedStyles(const QString &AHtml) override {
    ++Calls["PrepareNestedHtmlWithEmbeddedStyles"];
    return AHtml;
  }
  void ExtractNestedHtmlIntrinsicWidths(const QString &AHtml, float &AMin, float &APref) override {
    ++Calls["ExtractNestedHtmlIntrinsicWidths"];
    const TPair p = NestedWidths.value(AHtml);
    AMin = AnswerNonFinite ? Bad(0) : p.Min;
    APref = AnswerNonFinite ? Bad(1) : p.Pref;
  }
  bool HtmlHasComplexIntrinsicLayoutStructure(const QString &AHtml) override {
    ++Calls["HtmlHasComplexIntrinsicLayoutStructure"];
    return ComplexHtml.contains(AHtml);
  }
  void ExtractIntrinsicInlineHtmlMetrics(const QString &, QString &AText, float &AMin, float &APref) override {
    ++Calls["ExtractIntrinsicInlineHtmlMetrics"];
    AText.clear();
    AMin = APref = 0;
  }
  bool HasMeaningfulWhitespaceNormalizedText(const QString &AText) override {
    ++Calls["HasMeaningfulWhitespaceNormalizedText"];
    return !AText.trimmed().isEmpty();
  }
  QString BuildCellPlainText(const kivHtml::THtmlLayoutCell &ACell) override {
    ++Calls["BuildCellPlainText"];
    return PlainTextByText.value(ACell.Text, ACell.Text);
  }
  bool HasCompactActionLinkChrome(const kivHtml::THtmlLayoutCell &) override {
    ++Calls["HasCompactActionLinkChrome"];
    return false;
  }
  bool ShouldPreserveCompactPreferredWidth(const kivHtml::THtmlLayoutCell &, const QString &) override {
    ++Calls["ShouldPreserveCompactPreferredWidth"];
    return false;
  }
  bool IsCompactActionCell(const kivHtml::THtmlLayoutCell &ACell) override {
    ++Calls["IsCompactActionCell"];
    return CompactCells.contains(ACell.Text);
  }
};
