// The record of a requested remote-image load and its completion.
//
// When the user asks for a message's remote images, the viewer learns the keys it waits for while
// its scene walk queues them (AddExpected); every expected key ends in exactly one result, and the
// last one decides the outcome: succeeded when at least one image arrived durably.
#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace kivHtml {

enum class THtmlRemoteImageLoadOutcome : uint8_t { hriloNone, hriloSucceeded, hriloFailed };

class THtmlRemoteImageLoadTracker {
public:
  THtmlRemoteImageLoadTracker() = default;
  // Starts a tracked load expecting the non-blank keys (each once, stored as given).
  void BeginLoad(const QStringList &ACacheKeys);
  // Adds a key while a load is tracked.
  void AddExpected(const QString &ACacheKey);
  void Cancel();
  // hriloNone unless this was the last expected key of an active load.
  THtmlRemoteImageLoadOutcome ApplyResult(const QString &ACacheKey, bool ASucceeded);
  int PendingCount() const { return int(FPending.size()); }
  bool Active() const { return FActive; }
  int SucceededCount() const { return FSucceededCount; }
  bool IsPending(const QString &ACacheKey) const { return FPending.contains(ACacheKey); }

private:
  bool FActive = false;
  QHash<QString, uint8_t> FPending;
  int FSucceededCount = 0;
};

} // namespace kivHtml
