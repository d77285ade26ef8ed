// libFuzzer target of the scene's cell-fragment probes. The input (UTF-8, or UTF-16 when the
// first byte is odd, so lone surrogates reach the code) is cut at its first NUL byte into a
// cell's content HTML and its nested HTML. Runs GetCellStructuredHtml, HtmlHasMeaningfulContent,
// HtmlHasExplicitHeight, ExtractIntrinsicInlineHtmlMetrics and ExtractNestedHtmlIntrinsicWidths
// with the fake measurer, and checks:
// - the content choice is the trimmed content or the trimmed nested HTML;
// - the probes answer the same twice (the second time from the measurement cache);
// - the inline text never starts with a space, holds no CR, LF, TAB or double space, and its
//   widths are finite with 0 <= minimum <= preferred;
// - nested widths are 0 or clamped: minimum 48..1200, preferred max(minimum, 80)..1200, and a
//   second request answers the same from the cache; the re-entrancy guard is empty afterwards.
// The inline text is then measured by the Qt text measurer in two faces and two styles: the sum
// of its pieces between spaces must equal one layout of the whole text to the bit.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <QGuiApplication>
#include <QString>

#include <memory>

#include "html/dom/kivHtml.TextUtils.h"
#include "html/scene/kivHtml.SceneCells.h"
#include "html/scene/kivHtml.SceneContext.h"
#include "html/scene/kivHtml.SceneImages.h"
#include "html/scene/kivHtml.SceneIntrinsic.h"
#include "html/scene/kivHtml.SceneProbes.h"
#include "html/text/kivHtml.TextMeasureQt.h"

using namespace kivHtml;

namespace {

QString ProbesFuzzText(const uint8_t *AData, size_t ASize, bool AUtf16)
{
  if (AUtf16)
    return QString(reinterpret_cast<const QChar *>(AData), qsizetype(ASize / 2));
  return QString::fromUtf8(reinterpret_cast<const char *>(AData), qsizetype(ASize));
}

void ProbesFuzzCheckAt(bool ACondition, int ALine)
{
  if (!ACondition) {
    std::fprintf(stderr, "check failed at line %d\n", ALine);
    std::abort();
  }
}
#define Check(C) ProbesFuzzCheckAt((C), __LINE__)

THtmlQtTextMeasurer *ProbesFuzzQtMeasurer()
{
  static std::unique_ptr<THtmlQtTextMeasurer> measurer;
  return measurer ? measurer.get() : (measurer = std::make_unique<THtmlQtTextMeasurer>()).get();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *AArgc, char ***AArgv)
{
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static QGuiApplication app(*AArgc, *AArgv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t ASize)
{
  static THtmlSceneLifetime lifetime;
  if (ASize < 1 || ASize > 100000)
    return 0;
  const bool utf16 = AData[0] & 1;
  const uint8_t *p = AData + 1;
  const uint8_t *end = AData + ASize;
  const uint8_t *cut = p;
  while (cut < end && *cut != 0)
    ++cut;
  THtmlLayoutCell cell;
  cell.ContentHtml = ProbesFuzzText(p, size_t(cut - p), utf16);
  if (cut < end)
    cell.NestedHtml = ProbesFuzzText(cut + 1, size_t(end - cut - 1), utf16);

  const QString structured = GetCellStructuredHtml(cell);
  Check(structured == TrimAscii(cell.ContentHtml) || structured == TrimAscii(cell.NestedHtml));
  (void)ShouldPreferStructuredCellOnly(cell, structured);

  for (const QString &html : {cell.ContentHtml, cell.NestedHtml}) {
    const bool meaningful = HtmlHasMeaningfulContent(html);
    Check(HtmlHasMeaningfulContent(html) == meaningful);
    const bool height = HtmlHasExplicitHeight(html);
    Check(HtmlHasExplicitHeight(html) == height);

    QString text;
    float mn = -1, pr = -1;
    ExtractIntrinsicInlineHtmlMetrics(html, text, mn, pr);
    Check(std::isfinite(mn) && std::isfinite(pr) && mn >= 0 && pr >= mn);
    Check(!text.startsWith(u' ') && !text.contains(u'\r') && !text.contains(u'\n') && !text.contains(u'\t'));
    Check(!text.contains(QStringLiteral("  ")));
    // Only texts the measurer may cut: printable ASCII, Latin-1 and Latin Extended-A/B. Others are
    // laid out whole, and Qt's fallback faces for them (loaded through fontconfig on first use)
    // make a control character as wide as whatever fallback face has been loaded by then.
    const QString measured = text.left(300);
    bool cuttable = true;
    for (const QChar c : measured) {
      const char16_t u = c.unicode();
      cuttable = cuttable && ((u >= 0x20 && u < 0x7F) || (u >= 0xA0 && u < 0x250));
    }
    if (cuttable)
      for (const char *family : {"Arial", "Lato"})
        for (const uint8_t styles : {uint8_t(0), uint8_t(1)}) {
          const float pieces = ProbesFuzzQtMeasurer()->RawTextWidth(measured, styles, family, 14);
          const float whole = ProbesFuzzQtMeasurer()->RawTextWidthLaidOut(measured, styles, family, 14);
          if (pieces != whole) {
            std::fprintf(stderr, "%s styles %d: \"%s\" pieces %.9g, whole %.9g; units", family, int(styles),
                         measured.toUtf8().constData(), double(pieces), double(whole));
            for (const QChar c : measured)
              std::fprintf(stderr, " %04x", unsigned(c.unicode()));
            std::fprintf(stderr, "\n");
          }
          Check(pieces == whole);
        }

    float nm = -1, np = -1;
    ExtractNestedHtmlIntrinsicWidths(html, nm, np);
    Check(nm == 0 || (nm >= 48 && nm <= 1200));
    Check(np == 0 || (np >= std::max(nm, 80.0f) && np <= 1200));
    float nm2 = -1, np2 = -1;
    ExtractNestedHtmlIntrinsicWidths(html, nm2, np2);
    Check(nm2 == nm && np2 == np);
    Check(SceneThreadContext().NestedIntrinsicGuard.isEmpty());
  }
  return 0;
}
