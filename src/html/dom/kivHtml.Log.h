#pragma once
// The HTML engine's diagnostic hook. The engine only calls it; nothing is recorded until an
// embedding application installs a sink. Both hooks start empty and are read without a lock,
// so install them before threads that prepare or lay out documents start, and make them
// thread-safe.
#include <QString>

#include <functional>

namespace kivHtml {

using TMailComponentLogSink = std::function<void(const QString &AChannel, const QString &AText)>;
using TMailComponentLogEnabledFunc = std::function<bool()>;

// The setter pair; an empty function uninstalls.
void SetMailComponentLogSink(TMailComponentLogSink ASink);
void SetMailComponentLogEnabledFunc(TMailComponentLogEnabledFunc AEnabled);

// False without a sink; True with a sink and no predicate; otherwise the predicate's result,
// and False when the predicate throws (the exception is swallowed).
bool MailComponentLogEnabled();
// Calls the sink when logging is enabled. An exception from the sink reaches the caller.
void MailComponentLog(const QString &AChannel, const QString &AText);

} // namespace kivHtml
