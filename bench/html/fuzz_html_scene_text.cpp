// libFuzzer target of the scene's text inputs. The input is cut at its first two NUL bytes into an
// HTML text, a style text and a URL (UTF-8, or UTF-16 when the first byte is odd, so lone
// surrogates reach the code); the last eight bytes of the input choose the wrapper's fields.
// Runs the body background scan, the image layout impact, NormalizeImageUrlKey, ImpactCssLengthPx,
// ImpactStyleDeclarationValue and the inherited-style wrapper, and checks:
// - the impact is 0, 1 or 2 and never below the impact of the img tags alone;
// - a key holds no CR, LF or TAB, and an http or https key has "//" right after its colon;
// - a length is finite and at least 0; a declaration value is trimmed;
// - the linear rule scan finds the rules the rule pattern finds, at the same places, with the
//   depth StyleBlockDepth gives (style texts up to 4000 characters);
// - a wrapper starts with the marker and keeps the fragment; wrapping it again changes nothing.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <QString>

#include "html/dom/kivHtml.RegEx.h"
#include "html/scene/kivHtml.SceneBackground.h"
#include "html/scene/kivHtml.SceneContext.h"
#include "html/scene/kivHtml.SceneImages.h"
#include "html/scene/kivHtml.SceneNestedStyle.h"

using namespace kivHtml;

namespace {

QString FuzzText(const uint8_t *AData, size_t ASize, bool AUtf16)
{
  if (AUtf16)
    return QString(reinterpret_cast<const QChar *>(AData), qsizetype(ASize / 2));
  return QString::fromUtf8(reinterpret_cast<const char *>(AData), qsizetype(ASize));
}

void CheckAt(bool ACondition, int ALine)
{
  if (!ACondition) {
    std::fprintf(stderr, "check failed at line %d\n", ALine);
    std::abort();
  }
}
#define Check(C) CheckAt((C), __LINE__)

bool IsTrimmed(const QString &AText)
{
  return AText.isEmpty() || (AText.front().unicode() > 32 && AText.back().unicode() > 32);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t ASize)
{
  static THtmlSceneLifetime lifetime;
  if (ASize < 1 || ASize > 200000)
    return 0;
  const bool utf16 = AData[0] & 1;
  const uint8_t *p = AData + 1;
  const uint8_t *end = AData + ASize;
  const uint8_t *cut[3] = {p, end, end};
  int part = 0;
  const uint8_t *starts[3] = {p, end, end};
  for (const uint8_t *q = p; q < end && part < 2; ++q)
    if (*q == 0) {
      cut[part] = q;
      starts[++part] = q + 1;
    }
  const uint8_t *ends[3] = {part >= 1 ? cut[0] : end, part >= 2 ? cut[1] : end, end};
  const QString html = FuzzText(starts[0], size_t(ends[0] - starts[0]), utf16);
  const QString style = part >= 1 ? FuzzText(starts[1], size_t(ends[1] - starts[1]), utf16) : QString();
  const QString url = part >= 2 ? FuzzText(starts[2], size_t(ends[2] - starts[2]), utf16) : QString();
  uint8_t b[8] = {};
  for (int i = 0; i < 8 && size_t(i) < ASize; ++i)
    b[i] = AData[ASize - 1 - size_t(i)];

  ResolveDocumentBodyBackgroundColor(html);
  TAlphaColor c = 0;
  TryGetStyleRuleBackground(html, style, c);

  const uint8_t impact = GetHtmlImageLayoutImpact(html, url);
  Check(impact <= 2);
  Check(impact >= GetImgTagLayoutImpact(html, url));

  const QString key = NormalizeImageUrlKey(url);
  Check(!key.contains(u'\r') && !key.contains(u'\n') && !key.contains(u'\t'));
  if (key.startsWith(QStringLiteral("http:"), Qt::CaseInsensitive) ||
      key.startsWith(QStringLiteral("https:"), Qt::CaseInsensitive)) {
    const qsizetype colon = key.indexOf(u':');
    // More slashes may follow: a scheme-relative "///x" gives "https:///x", and "http:\\/x" keeps the
    // slash after the backslashes (slashes are stripped first, then backslashes, as specified).
    Check(key.mid(colon + 1, 2) == QStringLiteral("//"));
  }

  const float len = ImpactCssLengthPx(style);
  Check(std::isfinite(len) && len >= 0);
  Check(IsTrimmed(ImpactStyleDeclarationValue(style, url)));
  Check(IsTrimmed(SceneTagAttributeValue(html, url)));

  if (style.size() <= 4000) {
    const QList<TRegexMatch> matches =
        RegExMatches(style, QStringLiteral(R"re((?is)(?<selectors>[^{}]+)\{(?<declarations>[^{}]*)\})re"));
    const QList<THtmlSceneCssRule> rules = ScanSceneCssRules(style);
    Check(rules.size() == matches.size());
    for (qsizetype i = 0; i < rules.size(); ++i) {
      Check(rules[i].Index == matches[i].Offset());
      Check(rules[i].Selectors == matches[i].Captured(QStringLiteral("selectors")));
      Check(rules[i].Declarations == matches[i].Captured(QStringLiteral("declarations")));
      Check(rules[i].Depth == StyleBlockDepth(style, rules[i].Index));
    }
  }

  THtmlSceneContextScope scope;
  if (b[7] & 1)
    scope.SetEmbeddedStylesText(style);
  const float size = float(int8_t(b[0])) / 4, height = float(int8_t(b[1])), spacing = float(int8_t(b[2])) / 8;
  const QString wrapped = BuildInheritedStyleNestedHtml(
      html, style, (uint32_t(b[3]) << 24) | 0x123456u, size, height, spacing, THtmlTextAlign(b[4] % 5),
      TFontStyles(b[5] & 7), b[6] & 1, b[6] & 2, b[6] & 4, THtmlWordBreakKind((b[6] >> 3) % 3),
      THtmlOverflowWrapKind((b[6] >> 5) % 3), b[7] & 2, THtmlTextTransformKind((b[7] >> 2) % 4),
      THtmlTextAlign((b[7] >> 4) % 5));
  const QString trimmed = PrepareNestedHtmlWithEmbeddedStyles(html);
  if (!trimmed.isEmpty() && !trimmed.toLower().contains(QStringLiteral("data-htmlviewer-inherit=\"1\""))) {
    Check(wrapped.startsWith(QStringLiteral("<div data-htmlviewer-inherit=\"1\"")));
    Check(wrapped.endsWith(QStringLiteral("</div>")));
  }
  Check(BuildInheritedStyleNestedHtml(wrapped, QString(), 0, 0, 0, 0, THtmlTextAlign::mtaLeft, 0, false, false, false,
                                      THtmlWordBreakKind::mwbNormal, THtmlOverflowWrapKind::mowNormal, false,
                                      THtmlTextTransformKind::mttNone, THtmlTextAlign::mtaAuto) ==
        PrepareNestedHtmlWithEmbeddedStyles(wrapped));
  return 0;
}
