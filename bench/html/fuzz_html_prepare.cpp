// libFuzzer entry for the preparation roads: the input is mail HTML (UTF-8, invalid bytes as
// U+FFFD). It goes through CleanMailHtml, the generic road with the script engine on, the
// lenient road and PrepareHtmlDocument (with the cache emptied now and then). Checked: nothing
// crashes or hangs, no unpaired surrogate leaves the mail clean-up, the roads assemble whole
// documents, and the pipeline always hands back a document with blocks.
#include "html/pipeline/uHtmlViewerMailPrepare.h"
#include "html/pipeline/uHtmlViewerPipeline.h"
#include "html/pipeline/uHtmlViewerPrepareCore.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace kivHtml;

namespace {

void PrepareCheck(bool AOk, const char *AWhat)
{
  if (!AOk) {
    std::fprintf(stderr, "preparation check failed: %s\n", AWhat);
    std::abort();
  }
}

bool EndsWellFormed(const QString &AText)
{
  return ReplaceInvalidSurrogates(AText) == AText;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t ASize)
{
  if (ASize > 64 * 1024)
    return 0;
  const QString html = QString::fromUtf8(reinterpret_cast<const char *>(AData), qsizetype(ASize));

  const QString clean = CleanMailHtml(html, TMailViewerMessageDto());
  PrepareCheck(EndsWellFormed(clean), "no unpaired surrogate after the clean-up");

  THtmlViewerPrepareOptions options;
  InitHtmlViewerPrepareOptions(options, 600);
  options.ContentProfile = THtmlViewerContentProfile::hvcpGeneric;
  options.EnableJavaScriptEngine = true;
  options.JavaScriptDelayMs = 5000;
  THtmlViewerJavaScriptResult js;
  const QString generic = PrepareGenericHtml(html, options, js);
  PrepareCheck(generic.startsWith(QLatin1String("<html>")) && generic.endsWith(QLatin1String("</html>")),
               "the generic road assembles a document");
  const QString lenient = PrepareLenientHtml(html, ASize % 2 == 0);
  PrepareCheck(lenient.startsWith(QLatin1String("<html>")) && lenient.endsWith(QLatin1String("</html>")),
               "the lenient road assembles a document");

  static unsigned calls = 0;
  if (++calls % 64 == 0)
    ClearPreparedDocumentCache();
  const THtmlPreparedDocument doc = ASize % 3 == 0 ? PrepareHtmlDocument(html, options)
                                                   : PrepareHtmlDocumentForWidth(html, float(200 + ASize % 700));
  PrepareCheck(!doc.Blocks.isEmpty() || doc.UsedFallback, "blocks or the fallback");
  PrepareCheck(EndsWellFormed(doc.SourceHtml), "the source is sanitised");
  return 0;
}
