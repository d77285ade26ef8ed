/*
 * Drives the manual clock in fixed steps and checks which timer callbacks run, in what order and
 * at what time, then tries the timers of the default clock. Timers come out of CreateTimer
 * stopped, tick after Start and repeat until they are stopped or freed. Callbacks of the manual
 * clock run inside Advance.
 */
#include <gtest/gtest.h>

#include <QStringList>

#include <memory>

#include "common/kivTestPrint.h"
#include "platform/gui/Clock.h"

TEST(ManualClock, AdvanceFiresDueTimersInOrderAndRepeats)
{
  TKivManualClock clock;
  QStringList fired;
  // The manual clock begins at 1000, so the labels subtract that. Started at 1500, a is due at
  // 1540, 1580 and 1620, b at 1600.
  auto a = clock.CreateTimer(nullptr, 40, [&] { fired << QStringLiteral("a%1").arg(clock.NowMs() - 1000); });
  auto b = clock.CreateTimer(nullptr, 100, [&] { fired << QStringLiteral("b%1").arg(clock.NowMs() - 1000); });
  EXPECT_FALSE(a->IsActive());
  clock.Advance(500);
  EXPECT_TRUE(fired.isEmpty()) << "timers are made stopped";
  const qint64 t0 = clock.NowMs();
  EXPECT_EQ(t0, 1500);
  a->Start();
  b->Start();
  clock.Advance(120);
  EXPECT_EQ(fired, QStringList({"a540", "a580", "b600", "a620"}));
  EXPECT_EQ(clock.NowMs(), 1620);
  EXPECT_EQ(clock.ActiveTimerCount(), 2);

  // Restarting counts from now; stopping ends the ticks.
  fired.clear();
  clock.Advance(30);
  // Restarted at 1650, b is due at 1750 instead of 1700; 99 ms reach 1749 and the last 1 ms brings
  // b750.
  b->Start();
  clock.Advance(99);
  EXPECT_EQ(fired, QStringList({"a660", "a700", "a740"}));
  a->Stop();
  fired.clear();
  clock.Advance(1);
  EXPECT_EQ(fired, QStringList({"b750"}));
}

TEST(ManualClock, TicksMayStopStartOrFreeTimers)
{
  TKivManualClock clock;
  int once = 0, other = 0;
  std::unique_ptr<TKivClockTimer> victim;
  std::unique_ptr<TKivClockTimer> single = clock.CreateTimer(nullptr, 900, [&] {
    ++once;
    single->Stop();
  });
  victim = clock.CreateTimer(nullptr, 10, [&] { ++other; });
  auto killer = clock.CreateTimer(nullptr, 25, [&] { victim.reset(); });
  single->Start();
  victim->Start();
  killer->Start();
  clock.Advance(2000);
  EXPECT_EQ(once, 1);
  EXPECT_EQ(other, 2) << "ticks at 10 and 20, freed at 25";
  EXPECT_FALSE(victim);
  // A restart inside its own tick counts from that tick.
  int n = 0;
  std::unique_ptr<TKivClockTimer> restart;
  restart = clock.CreateTimer(nullptr, 100, [&] {
    if (++n == 1)
      restart->Start();
  });
  restart->Start();
  // Ticks at 100 and 200 give n = 2; a restart counted from the end of Advance would leave it at
  // 1.
  clock.Advance(250);
  EXPECT_EQ(n, 2);
  killer.reset();
  // A timer may outlive its clock.
  std::unique_ptr<TKivClockTimer> survivor;
  {
    TKivManualClock temporary;
    survivor = temporary.CreateTimer(nullptr, 5, [] {});
    survivor->Start();
  }
  // The timer was still running when its clock went away, so Stop must not touch the clock.
  survivor->Stop();
  survivor.reset();
}

TEST(Clock, DefaultClockIsMonotonicAndMakesQtTimers)
{
  const qint64 a = KivClock()->NowMs();
  const qint64 b = KivClock()->NowMs();
  EXPECT_LE(a, b);
  auto timer = KivClock()->CreateTimer(nullptr, 900, [] {});
  EXPECT_EQ(timer->Interval(), 900);
  EXPECT_FALSE(timer->IsActive());
  timer->Start();
  EXPECT_TRUE(timer->IsActive());
  timer->Stop();
  EXPECT_FALSE(timer->IsActive());
}
