// libFuzzer entry: the input (UTF-8, invalid bytes replaced) goes through RepairHtmlMarkup (both
// form settings), RepairMailHtmlMarkup, TextToViewerHtml and SplitEmojiTextRuns. Checked: the
// repaired fragment is balanced (every start tag closed in order) and parses; the viewer document
// is a whole document that parses; the emoji runs give the text back.
#include "html/dom/kivHtml.Parser.h"
#include "html/dom/kivHtml.TextUtils.h"
#include "html/pipeline/uHtmlViewerPrepareCore.h"
#include "html/pipeline/uHtmlViewerRepair.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

using namespace kivHtml;

namespace {

bool Balanced(const QString &AHtml)
{
  static const QStringList voids = {"area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta",
                                    "param", "source", "track", "wbr"};
  std::vector<QString> stack;
  for (const QStringView token : SplitRepairTokens(AHtml)) {
    if (!token.startsWith(u'<'))
      continue;
    // Names as the repair reads them: a closing tag starts with "</"; a "/" after blanks is skipped;
    // everything up to U+0020 counts as blank at the ends.
    const bool closing = token.startsWith(u"</");
    QStringView t = TrimAscii(token.mid(1, token.size() - 2));
    if (t.startsWith(u'/'))
      t = TrimAscii(t.mid(1));
    qsizetype n = 0;
    while (n < t.size() && t[n].unicode() > 0x20 && t[n] != u'/')
      ++n;
    const QString name = AsciiLower(t.left(n).toString());
    if (name.isEmpty() || name.startsWith(u'!') || name.startsWith(u'?'))
      continue;
    if (closing) {
      if (stack.empty() || stack.back() != name)
        return false;
      stack.pop_back();
    } else if (!token.endsWith(u"/>") && !voids.contains(name)) {
      stack.push_back(name);
    }
  }
  return stack.empty();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t ASize)
{
  const QString input = QString::fromUtf8(reinterpret_cast<const char *>(AData), qsizetype(ASize));
  for (const bool forms : {false, true}) {
    const QString repaired = RepairHtmlMarkup(input, forms);
    if (!Balanced(repaired))
      std::abort();
    if (!ParseHtmlNodeTree(repaired))
      std::abort();
  }
  (void)RepairMailHtmlMarkup(input);
  const QString viewer = TextToViewerHtml(input);
  if (!viewer.startsWith(u"<html><head><meta charset=\"utf-8\"></head><body") || !viewer.endsWith(u"</body></html>"))
    std::abort();
  if (!ParseHtmlNodeTree(viewer))
    std::abort();
  QString joined;
  for (const TEmojiTextRun &run : SplitEmojiTextRuns(input))
    joined += run.Text;
  if (joined != input)
    std::abort();
  return 0;
}
