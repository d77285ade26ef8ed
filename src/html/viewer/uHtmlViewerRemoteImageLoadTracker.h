// The record of a requested remote-image load and its completion.
//
// When the user asks for a message's remote images, the viewer learns the keys it waits for while
// its scene walk queues them (AddExpected); every expected key ends in exactly one result, and the
// last one decides the outcome: succeeded when at least one image arrived durably.
//
// Every queued load has a number, larger for later loads, that travels with its result. A key
// waits for the load queued for it (or the one already in flight); a result numbered below that
// belongs to an earlier load of the same key that ended before this one was asked for.
#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace kivHtml {

enum class THtmlRemoteImageLoadOutcome : uint8_t { hriloNone, hriloSucceeded, hriloFailed };

class THtmlRemoteImageLoadTracker {
public:
  THtmlRemoteImageLoadTracker() = default;
  // Starts a tracked load expecting the non-blank keys (each once, stored as given), any load number.
  void BeginLoad(const QStringList &ACacheKeys);
  // Adds a key while a load is tracked; a pending key keeps the larger of its two load numbers. A
  // key whose outcome this load already has is not expected again: a later walk of the scene (a
  // refine, a relayout for arrived images) would otherwise fetch it a second time.
  void AddExpected(const QString &ACacheKey, uint64_t ALoadSerial = 0);
  void Cancel();
  // hriloNone unless this was the last expected key of an active load; results of loads numbered
  // below the one the key waits for are ignored.
  THtmlRemoteImageLoadOutcome ApplyResult(const QString &ACacheKey, bool ASucceeded, uint64_t ALoadSerial);
  int PendingCount() const { return int(FPending.size()); }
  bool Active() const { return FActive; }
  int SucceededCount() const { return FSucceededCount; }
  bool IsPending(const QString &ACacheKey) const { return FPending.contains(ACacheKey); }
  bool IsSettled(const QString &ACacheKey) const { return FSettled.contains(ACacheKey); }
  // The key waits for a load numbered for it: that load was queued, joined or refused during this
  // requested load, so its outcome is on its way even when the load has already ended.
  bool AwaitsLoad(const QString &ACacheKey) const { return FPending.value(ACacheKey, 0) > 0; }

private:
  bool FActive = false;
  QHash<QString, uint64_t> FPending;  // key -> the lowest load number whose result counts
  int FSucceededCount = 0;
  QSet<QString> FSettled;  // keys of the active load whose outcome arrived
};

} // namespace kivHtml
