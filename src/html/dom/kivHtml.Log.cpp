/*
 * Holds the two logging hooks as function-local statics behind accessors, which the setters and
 * the logging calls share. Each message checks the hooks anew, so a replacement takes effect with
 * the next one.
 */
#include "html/dom/kivHtml.Log.h"

namespace kivHtml {

namespace {

TMailComponentLogSink &Sink()
{
  // Created on first use, so a setter also works during static initialisation.
  static TMailComponentLogSink sink;
  return sink;
}

TMailComponentLogEnabledFunc &EnabledFunc()
{
  static TMailComponentLogEnabledFunc enabled;
  return enabled;
}

} // namespace

void SetMailComponentLogSink(TMailComponentLogSink ASink)
{
  Sink() = std::move(ASink);
}

void SetMailComponentLogEnabledFunc(TMailComponentLogEnabledFunc AEnabled)
{
  EnabledFunc() = std::move(AEnabled);
}

bool MailComponentLogEnabled()
{
  if (!Sink())
    return false;
  const TMailComponentLogEnabledFunc &enabled = EnabledFunc();
  if (!enabled)
    return true;
  try {
    return enabled();
  } catch (...) {
    return false;
  }
}

void MailComponentLog(const QString &AChannel, const QString &AText)
{
  if (MailComponentLogEnabled())
    Sink()(AChannel, AText);
}

} // namespace kivHtml
