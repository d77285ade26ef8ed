#pragma once
// Guards of the text tests: the process-wide raw measurer and the log sink come back as they were.
#include <memory>

#include "html/dom/kivHtml.Log.h"
#include "html/text/kivHtml.TextMeasure.h"

namespace kivTextTest {

class TMeasurerGuard {
public:
  explicit TMeasurerGuard(std::shared_ptr<kivHtml::IHtmlRawTextMeasurer> AMeasurer)
      : FPrevious(kivHtml::SetHtmlRawTextMeasurer(std::move(AMeasurer)))
  {
  }
  ~TMeasurerGuard() { kivHtml::SetHtmlRawTextMeasurer(FPrevious); }
  TMeasurerGuard(const TMeasurerGuard &) = delete;
  TMeasurerGuard &operator=(const TMeasurerGuard &) = delete;

private:
  std::shared_ptr<kivHtml::IHtmlRawTextMeasurer> FPrevious;
};

struct TLogSinkGuard {
  ~TLogSinkGuard() { kivHtml::SetMailComponentLogSink(nullptr); }
};

} // namespace kivTextTest
