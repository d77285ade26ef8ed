#pragma once
// One seam for milliseconds and timers. Controls that count delays (hover and leave delays,
// slide steps, deferred saves) read the time and make their timers here, so that tests can run
// them on a manual clock instead of waiting on real time. The default is QElapsedTimer/QTimer.
#include <QtGlobal>

#include <functional>
#include <memory>
#include <vector>

class QObject;

// A repeating timer; stopped when made. Start() (re)starts the countdown from now.
class TKivClockTimer {
public:
  virtual ~TKivClockTimer() = default;
  virtual void Start() = 0;
  virtual void Stop() = 0;
  virtual bool IsActive() const = 0;
  virtual int Interval() const = 0;
};

class TKivClock {
public:
  virtual ~TKivClock() = default;
  // Milliseconds since an arbitrary start, never decreasing.
  virtual qint64 NowMs() = 0;
  // ATick runs on the UI thread every AIntervalMs while the timer is active. AContext (may be
  // null) ties the timer to an object's thread as QTimer does.
  virtual std::unique_ptr<TKivClockTimer> CreateTimer(QObject *AContext, int AIntervalMs,
                                                      std::function<void()> ATick) = 0;
};

// The process-wide clock; tests replace it before creating the controls that use it.
std::shared_ptr<TKivClock> &KivClock();

// Time stands still until Advance(ms), which fires every timer that falls due on the way, in
// order of their due times (a timer due several times fires several times), and then sets the
// time to the end of the step. Timers made, started, stopped or freed inside a tick are honoured.
class TKivManualClock : public TKivClock {
public:
  TKivManualClock();
  ~TKivManualClock() override;
  qint64 NowMs() override { return FNow; }
  std::unique_ptr<TKivClockTimer> CreateTimer(QObject *AContext, int AIntervalMs,
                                              std::function<void()> ATick) override;
  void Advance(qint64 AMs);
  int ActiveTimerCount() const;

private:
  class TManualTimer;
  friend class TManualTimer;
  qint64 FNow = 1000; // not zero: code may use 0 as "not set"
  std::shared_ptr<std::vector<TManualTimer *>> FTimers;
};
