/*
 * Supplies time and repeating timers in two forms: one on QElapsedTimer and QTimer, and a manual
 * one that moves only through Advance. The manual clock and its timers share a list of raw timer
 * pointers; each timer enters itself when made and leaves when destroyed, and either side may be
 * destroyed first.
 */
#include "platform/gui/Clock.h"

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <limits>

namespace {

class TQtClockTimer : public TKivClockTimer {
public:
  TQtClockTimer(QObject *AContext, int AIntervalMs, std::function<void()> ATick)
  {
    FTimer.setInterval(AIntervalMs);
    // The timer has no parent, so it is moved by hand; as it is also the connection's context, the
    // tick runs in AContext's thread.
    if (AContext)
      FTimer.moveToThread(AContext->thread());
    QObject::connect(&FTimer, &QTimer::timeout, &FTimer, [tick = std::move(ATick)] { tick(); });
  }
  void Start() override { FTimer.start(); }
  void Stop() override { FTimer.stop(); }
  bool IsActive() const override { return FTimer.isActive(); }
  int Interval() const override { return FTimer.interval(); }

private:
  QTimer FTimer;
};

class TQtClock : public TKivClock {
public:
  TQtClock() { FElapsed.start(); }
  qint64 NowMs() override { return FElapsed.elapsed(); }
  std::unique_ptr<TKivClockTimer> CreateTimer(QObject *AContext, int AIntervalMs,
                                              std::function<void()> ATick) override
  {
    return std::make_unique<TQtClockTimer>(AContext, AIntervalMs, std::move(ATick));
  }

private:
  QElapsedTimer FElapsed;
};

} // namespace

std::shared_ptr<TKivClock> &KivClock()
{
  static std::shared_ptr<TKivClock> clock = std::make_shared<TQtClock>();
  return clock;
}

// --- manual clock ----------------------------------------------------------------------------

class TKivManualClock::TManualTimer : public TKivClockTimer {
public:
  // An interval below 1 becomes 1: with 0, a tick would never move FDue past the end of the step
  // and Advance would loop forever.
  TManualTimer(TKivManualClock *AClock, int AIntervalMs, std::function<void()> ATick)
      : FClock(AClock), FTimers(AClock->FTimers), FInterval(std::max(AIntervalMs, 1)), FTick(std::move(ATick))
  {
    FTimers->push_back(this);
  }
  ~TManualTimer() override
  {
    // The clock may be gone already; the shared list outlives both.
    auto &list = *FTimers;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
  }
  void Start() override
  {
    FActive = true;
    FDue = FClock ? FClock->FNow + FInterval : 0;
  }
  void Stop() override { FActive = false; }
  bool IsActive() const override { return FActive; }
  int Interval() const override { return FInterval; }

  TKivManualClock *FClock;
  std::shared_ptr<std::vector<TManualTimer *>> FTimers;
  int FInterval;
  std::function<void()> FTick;
  bool FActive = false;
  qint64 FDue = 0;
};

TKivManualClock::TKivManualClock() : FTimers(std::make_shared<std::vector<TManualTimer *>>()) {}

TKivManualClock::~TKivManualClock()
{
  // A timer that outlives the clock can still be started and then reports itself active, but no
  // Advance reaches it.
  for (TManualTimer *timer : *FTimers)
    timer->FClock = nullptr;
}

std::unique_ptr<TKivClockTimer> TKivManualClock::CreateTimer(QObject *, int AIntervalMs, std::function<void()> ATick)
{
  return std::make_unique<TManualTimer>(this, AIntervalMs, std::move(ATick));
}

void TKivManualClock::Advance(qint64 AMs)
{
  const qint64 end = FNow + std::max<qint64>(AMs, 0);
  // The list is searched afresh for each tick, since a tick may add, stop or free timers. A 30 ms
  // timer started at 1000 fires at 1030, 1060 and 1090 under Advance(100), and time ends at 1100.
  // On equal due times the timer made first wins.
  for (;;) {
    TManualTimer *next = nullptr;
    for (TManualTimer *timer : *FTimers)
      if (timer->FActive && timer->FDue <= end && (!next || timer->FDue < next->FDue))
        next = timer;
    if (!next)
      break;
    FNow = std::max(FNow, next->FDue);
    // Set before the tick runs, so that a Start inside it has the last word on the due time.
    next->FDue = FNow + next->FInterval; // repeats unless the tick stops it
    // Copy: the tick may free the timer.
    const std::function<void()> tick = next->FTick;
    tick();
  }
  FNow = end;
}

int TKivManualClock::ActiveTimerCount() const
{
  return int(std::count_if(FTimers->begin(), FTimers->end(), [](const TManualTimer *t) { return t->FActive; }));
}
