/*
 * Lets cell-flow code run against fixed answers: a test sets the answer fields, hands the context
 * over and then compares the recorded lists. Most callbacks note their name and return a field
 * whatever the cell is. The marker count, the keys, the plain text run and the two checks for
 * meaningful text are worked out from the arguments instead, and those two checks leave no entry
 * in the call list. Nothing here empties the recorders, so a context used for two layouts holds
 * the calls of both. The scope class at the end empties the shared cache around a test.
 */
#pragma once
// A flow context that answers from its fields and records what it was asked: the keys, the
// widths given to text, nested and image measuring, and every call in order.
#include <QCryptographicHash>
#include <QImage>
#include <QString>
#include <QStringList>

#include <map>
#include <vector>

#include "html/scene/kivHtml.CellFlow.h"

namespace kivCellFlowTest {

using namespace kivHtml;

class TRecordingFlowContext : public IHtmlTableCellFlowContext {
public:
  // Answers.
  QString Salt;  // keeps keys of different tests apart in the process-wide cache
  // Returned for whichever cell is asked about, so one value applies to each cell a test lays out
  // with this context.
  QString Structured;
  bool PreferStructured = false;
  bool Spacer = false;
  float ParagraphsHeight = 20.0f;
  float NestedHeight = 50.0f;
  float ImageHeight = 100.0f;
  float ImageWidthHint = 120.0f;
  float ImageContentWidth = 110.0f;
  // False turns each lookup into a miss, while stores are still counted and kept in the map.
  bool UseMeasureCache = true;
  std::map<QString, float> MeasureCache;

  // What was asked.
  QStringList Calls;
  QStringList HeightKeys;          // keys of MakeCellHeightKey / MakeCellHeightWithBitmapKey
  std::vector<float> ParagraphWidths;
  // Copied at the time of the call, together with the width and the cell text, so the same index
  // in these three lists belongs to one measuring call.
  std::vector<THtmlLayoutRuns> ParagraphRuns;
  std::vector<QString> ParagraphCellTexts;
  std::vector<float> NestedWidths;
  std::vector<float> ImageWidthArgs;  // the widths given to the two image width callbacks
  std::vector<float> ImageContentArgs;  // AContentWidth of ComputeRenderedImageHeight
  std::vector<bool> ImageConstrainArgs;
  int MeasureCacheStores = 0;

  QString MakeCellHeightKey(const THtmlLayoutCell &ACell, float AWidth) override
  {
    Calls << QStringLiteral("MakeCellHeightKey");
    // The key holds the salt, the dumped cell and the width, so two cells with equal dumps and
    // widths share one cached height within a test.
    const QString key = QStringLiteral("fake|%1|%2|%3").arg(Salt, DumpLayoutCell(ACell).join(u';')).arg(double(AWidth));
    HeightKeys << key;
    return key;
  }
  QString MakeCellHeightWithBitmapKey(const THtmlLayoutCell &ACell, float AWidth, const QImage &ABitmap) override
  {
    Calls << QStringLiteral("MakeCellHeightWithBitmapKey");
    // The bitmap enters the key by its size alone: two pictures of 40 x 20 with different pixels
    // give the same key. The other prefix keeps these apart from keys made without a bitmap.
    const QString key = QStringLiteral("fake-bmp|%1|%2|%3|%4x%5")
                            .arg(Salt, DumpLayoutCell(ACell).join(u';'))
                            .arg(double(AWidth))
                            .arg(ABitmap.width())
                            .arg(ABitmap.height());
    HeightKeys << key;
    return key;
  }
  bool TryGetMeasureCacheValue(const QString &AKey, float &AValue) override
  {
    Calls << QStringLiteral("TryGetMeasureCacheValue");
    const auto it = MeasureCache.find(AKey);
    // On a miss AValue stays as the caller left it.
    if (!UseMeasureCache || it == MeasureCache.end())
      return false;
    AValue = it->second;
    return true;
  }
  void StoreMeasureCacheValue(const QString &AKey, float AValue) override
  {
    Calls << QStringLiteral("StoreMeasureCacheValue");
    ++MeasureCacheStores;
    MeasureCache[AKey] = AValue;
  }
  bool IsExplicitSpacerCell(const THtmlLayoutCell &) override
  {
    Calls << QStringLiteral("IsExplicitSpacerCell");
    return Spacer;
  }
  QString GetCellStructuredHtml(const THtmlLayoutCell &) override
  {
    Calls << QStringLiteral("GetCellStructuredHtml");
    return Structured;
  }
  bool ShouldPreferStructuredCellOnly(const THtmlLayoutCell &, const QString &) override
  {
    Calls << QStringLiteral("ShouldPreferStructuredCellOnly");
    return PreferStructured;
  }
  int CountHtmlMarker(const QString &AHtml, const QString &AMarker, int AStopAfter) override
  {
    Calls << QStringLiteral("CountHtmlMarker:") + AMarker;
    int n = 0;
    // Counting ends one past the limit, so a caller can tell "more than" from "exactly": with
    // AStopAfter 2 and five markers the answer is 3. The search goes on behind the whole marker,
    // so overlapping occurrences count once.
    for (qsizetype at = AHtml.indexOf(AMarker, 0, Qt::CaseInsensitive); at >= 0 && n <= AStopAfter;
         at = AHtml.indexOf(AMarker, at + AMarker.size(), Qt::CaseInsensitive))
      ++n;
    return n;
  }
  float ResolveCellImageWidthHint(const THtmlLayoutCell &, float AContentWidth) override
  {
    Calls << QStringLiteral("ResolveCellImageWidthHint");
    ImageWidthArgs.push_back(AContentWidth);
    return ImageWidthHint;
  }
  float ResolveCellImageContentWidth(const THtmlLayoutCell &, float AContentWidth) override
  {
    Calls << QStringLiteral("ResolveCellImageContentWidth");
    ImageWidthArgs.push_back(AContentWidth);
    return ImageContentWidth;
  }
  float ComputeRenderedImageHeight(const QString &, const QImage &, float, float, float AContentWidth,
                                   bool AConstrainToContent) override
  {
    Calls << QStringLiteral("ComputeRenderedImageHeight");
    ImageContentArgs.push_back(AContentWidth);
    ImageConstrainArgs.push_back(AConstrainToContent);
    return ImageHeight;
  }
  bool HasMeaningfulWhitespaceNormalizedText(const QString &AText) override { return !AText.trimmed().isEmpty(); }
  bool HasMeaningfulCellRuns(const THtmlLayoutRuns &ARuns) override
  {
    // A run that is not text, such as an image, counts even when its text is empty; a text run
    // needs something other than white space.
    for (const THtmlLayoutRun &r : ARuns)
      if (r.Kind != THtmlLayoutRunKind::mlrText || !r.Text.trimmed().isEmpty())
        return true;
    return false;
  }
  float MeasureCellParagraphsHeight(const THtmlLayoutCell &ACell, float AWidth) override
  {
    Calls << QStringLiteral("MeasureCellParagraphsHeight");
    ParagraphWidths.push_back(AWidth);
    ParagraphRuns.push_back(ACell.Runs);
    ParagraphCellTexts.push_back(ACell.Text);
    return ParagraphsHeight;
  }
  THtmlLayoutRun BuildPlainCellTextRun(const THtmlLayoutCell &ACell, const QString &AText) override
  {
    Calls << QStringLiteral("BuildPlainCellTextRun");
    THtmlLayoutRun r;
    r.Text = AText;
    r.FontSize = ACell.FontSize;
    return r;
  }
  QString BuildCellInheritedNestedHtml(const THtmlLayoutCell &, const QString &AHtml) override
  {
    Calls << QStringLiteral("BuildCellInheritedNestedHtml");
    // The wrapper is a visible mark: a test that finds it in the nested HTML knows the fragment
    // went through this callback.
    return QStringLiteral("<div data-inherit>") + AHtml + QStringLiteral("</div>");
  }
  float MeasureNestedHtmlLayoutHeight(const QString &, float AWidth) override
  {
    Calls << QStringLiteral("MeasureNestedHtmlLayoutHeight");
    NestedWidths.push_back(AWidth);
    return NestedHeight;
  }
};

inline QString CellFlowTestMd5(const QString &AText)
{
  return QString::fromLatin1(QCryptographicHash::hash(AText.toUtf8(), QCryptographicHash::Md5).toHex());
}

// Each test starts and ends with an empty process-wide cache.
class TCellFlowCacheScope {
public:
  // Clearing at both ends covers entries left by an earlier test and, through the destructor, a
  // test that returns early at a failed ASSERT.
  TCellFlowCacheScope() { ClearCellFlowCache(); }
  ~TCellFlowCacheScope() { ClearCellFlowCache(); }
};

}  // namespace kivCellFlowTest
