// libFuzzer entry: the input (UTF-8, invalid bytes replaced) is used as a style sheet over a
// small fixed mail-like document and cascaded, as a selector against every element, as a
// declaration block, and as HTML for the preload-hint scan. Checked: nothing crashes or hangs,
// the computed-style map holds every node, and a second cascade with a fresh copy of the cached
// sheet gives the same styles.
#include "html/css/kivHtml.CssApply.h"
#include "html/css/kivHtml.CssCascade.h"
#include "html/css/kivHtml.CssSelectors.h"
#include "html/css/kivHtml.CssStylesheet.h"
#include "html/css/kivHtml.PreloadHints.h"
#include "html/dom/kivHtml.Dom.h"
#include "html/dom/kivHtml.Parser.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace kivHtml;

namespace {

const char *const KDocument =
    "<body marginwidth=\"0\"><table class=\"wrap\" width=\"600\" cellpadding=\"4\"><tr><td class=\"item-title a\" "
    "style=\"font-size:14px;line-height:1.5\">Titel</td><td id=\"x\" bgcolor=\"#eee\"><font size=\"5\">gross</font>"
    "</td></tr></table><div class=\"b c\"><p>Text <a href=\"https://e.org/\">Link</a><img src=\"a.png\" width=\"50%\"></p>"
    "<ul type=\"square\"><li>eins<ul><li>zwei</li></ul></li></ul><select><option>a</option><option selected>bb</option>"
    "</select><input size=\"7\"><textarea cols=\"9\"></textarea></div></body>";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t ASize)
{
  const QString input = QString::fromUtf8(reinterpret_cast<const char *>(AData), qsizetype(ASize));
  const QString html = "<style>" + input + "</style>" + QString::fromLatin1(KDocument);
  auto root = BuildHtmlNodeTree(html, false);
  auto sheet = ParseHtmlStylesheet(html, 600);
  THtmlComputedStyleMap map;
  map.Build(root.get(), THtmlResolvedStyle(), sheet.get());
  int nodes = 0;
  ForEachNodePreorder(root.get(), [&](THtmlNode *n) {
    ++nodes;
    if (!map.FindStyle(n))
      std::abort();
    MatchesCssSelector(input, n);
    return true;
  });
  if (map.Count() != nodes)
    std::abort();
  auto again = ParseHtmlStylesheet(html, 600);
  THtmlComputedStyleMap map2;
  map2.Build(root.get(), THtmlResolvedStyle(), again.get());
  ForEachNodePreorder(root.get(), [&](THtmlNode *n) {
    if (!(*map.FindStyle(n) == *map2.FindStyle(n)))
      std::abort();
    return true;
  });
  ComputeCssSpecificity(input);
  THtmlResolvedStyle s;
  ApplyCssDeclarations(s, input, -1, 500, 300);
  THtmlBrowserPreloadHints hints;
  try {
    ExtractHtmlPreloadHints(input, QStringLiteral("https://example.org/m/index.html"), hints);
  } catch (const EHtmlPreloadBaseUrlError &) {
    std::abort();  // the base is valid; only the base can raise
  }
  return 0;
}
