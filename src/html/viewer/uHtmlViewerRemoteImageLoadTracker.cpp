// The record of a requested remote-image load and its completion.
#include "html/viewer/uHtmlViewerRemoteImageLoadTracker.h"

namespace kivHtml {

void THtmlRemoteImageLoadTracker::BeginLoad(const QStringList &ACacheKeys)
{
  FPending.clear();
  FSucceededCount = 0;
  for (const QString &key : ACacheKeys)
    if (!key.trimmed().isEmpty() && !FPending.contains(key))
      FPending.insert(key, 1);
  FActive = true;
}

void THtmlRemoteImageLoadTracker::AddExpected(const QString &ACacheKey)
{
  if (FActive && !ACacheKey.trimmed().isEmpty() && !FPending.contains(ACacheKey))
    FPending.insert(ACacheKey, 1);
}

void THtmlRemoteImageLoadTracker::Cancel()
{
  FActive = false;
  FPending.clear();
  FSucceededCount = 0;
}

THtmlRemoteImageLoadOutcome THtmlRemoteImageLoadTracker::ApplyResult(const QString &ACacheKey, bool ASucceeded)
{
  if (!FActive || !FPending.contains(ACacheKey))
    return THtmlRemoteImageLoadOutcome::hriloNone;
  if (ASucceeded)
    ++FSucceededCount;
  FPending.remove(ACacheKey);
  if (!FPending.isEmpty())
    return THtmlRemoteImageLoadOutcome::hriloNone;
  const int succeeded = FSucceededCount;
  Cancel();
  return succeeded > 0 ? THtmlRemoteImageLoadOutcome::hriloSucceeded : THtmlRemoteImageLoadOutcome::hriloFailed;
}

} // namespace kivHtml
