// libFuzzer target of the run-once script simulation. The input is UTF-8; the first byte
// chooses the shape: the rest as a whole HTML document, or as the text of script blocks (split
// at "\x01") placed into a fixed document whose elements the recognised statements reach.
// Checked: no crash, leak or undefined behaviour; True exactly when Applied, Applied only with
// the engine name; an input that changes nothing comes back as it was; the output parses.
// Run with -timeout=1 (every input under one second).
#include <QString>
#include <QStringList>

#include <cstdint>
#include <cstdlib>

#include "html/dom/kivHtml.Dom.h"
#include "html/script/kivHtml.ScriptRunOnce.h"

using namespace kivHtml;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t ASize)
{
  if (ASize < 1 || ASize > 200000)
    return 0;
  const QString text = QString::fromUtf8(reinterpret_cast<const char *>(AData) + 1, qsizetype(ASize - 1));
  QString html;
  if (AData[0] & 1) {
    html = text;
  } else {
    html = QStringLiteral(
        "<!DOCTYPE html><html><head><title>t</title></head><body><div id=a class='x y'><p id=p style='color: red'>"
        "one</p><ul id=u><li class=i>1</li><li class=i>2</li></ul></div><input id=in><template id=tp><b>t</b>"
        "</template><table id=t><tr><td>c</td></tr></table>");
    for (const QString &block : text.split(QChar(0x0001)))
      html += QStringLiteral("<script>") + block + QStringLiteral("</script>");
    html += QStringLiteral("</body></html>");
  }
  THtmlViewerPrepareOptions options;
  InitHtmlViewerPrepareOptions(options, (AData[0] & 2) ? 480 : 1024);
  options.EnableJavaScriptEngine = true;
  options.JavaScriptDelayMs = (AData[0] & 4) ? -1 : 1200;
  THtmlViewerJavaScriptResult result;
  const bool applied = RunHtmlViewerJavaScript(html, options, result);
  if (applied != result.Applied || (applied && result.EngineName != QStringLiteral("Internal")))
    std::abort();
  if (!applied && result.OutputHtml != html)
    std::abort();
  if (applied && !ParseHtmlDocument(result.OutputHtml))
    std::abort();
  return 0;
}
