// The record of a requested remote-image load and its completion.
#include "html/viewer/uHtmlViewerRemoteImageLoadTracker.h"

#include <algorithm>

namespace kivHtml {

void THtmlRemoteImageLoadTracker::BeginLoad(const QStringList &ACacheKeys)
{
  FPending.clear();
  FSettled.clear();
  FSucceededCount = 0;
  // The number 0 lets a result of any load settle the key, since no load number is below it. If
  // all the given keys are blank, the load is active but cannot finish until AddExpected brings a
  // key.
  for (const QString &key : ACacheKeys)
    if (!key.trimmed().isEmpty() && !FPending.contains(key))
      FPending.insert(key, 0);
  FActive = true;
}

void THtmlRemoteImageLoadTracker::AddExpected(const QString &ACacheKey, uint64_t ALoadSerial)
{
  if (!FActive || ACacheKey.trimmed().isEmpty() || FSettled.contains(ACacheKey))
    return;
  auto it = FPending.find(ACacheKey);
  if (it == FPending.end())
    FPending.insert(ACacheKey, ALoadSerial);
  else
    it.value() = std::max(it.value(), ALoadSerial);
}

void THtmlRemoteImageLoadTracker::Cancel()
{
  FActive = false;
  FPending.clear();
  FSettled.clear();
  FSucceededCount = 0;
}

THtmlRemoteImageLoadOutcome THtmlRemoteImageLoadTracker::ApplyResult(const QString &ACacheKey, bool ASucceeded,
                                                                     uint64_t ALoadSerial)
{
  if (!FActive)
    return THtmlRemoteImageLoadOutcome::hriloNone;
  const auto it = FPending.constFind(ACacheKey);
  // A key waiting for load 7 ignores a result numbered 5 and stays pending; a result numbered 7 or
  // 9 settles it.
  if (it == FPending.cend() || ALoadSerial < it.value())
    return THtmlRemoteImageLoadOutcome::hriloNone;
  if (ASucceeded)
    ++FSucceededCount;
  FPending.remove(ACacheKey);
  FSettled.insert(ACacheKey);
  if (!FPending.isEmpty())
    return THtmlRemoteImageLoadOutcome::hriloNone;
  // The count is saved first because Cancel sets it to zero. Cancel also empties the settled keys,
  // so the tracker is idle and ready for BeginLoad once the outcome is returned.
  const int succeeded = FSucceededCount;
  Cancel();
  return succeeded > 0 ? THtmlRemoteImageLoadOutcome::hriloSucceeded : THtmlRemoteImageLoadOutcome::hriloFailed;
}

} // namespace kivHtml
