#include "stores/limiter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <future>
#include <limits>
#include <thread>

#include "stores/tests/support.h"

namespace quorvix::stores {
namespace {

constexpr double kApplePage = 5;  // requests per minute

TEST(Limiter, SpacesCallersByTheClampedSpeed) {
  struct Case {
    double speed, uniform, gap;  // seconds between two slots taken at the same instant
  } cases[] = {
      {1.0, 0.5, 12.0},
      {1.0, 0.0, 10.2},  // the jitter's ends: factors 0.85 and (almost) 1.15
      {1.0, 0.999999, 13.79999},
      {2.0, 0.5, 6.0},
      {5.0, 0.5, 6.0},  // above 2.0 counts as 2.0
      {0.0, 0.5, 120.0},
      {-3.0, 0.5, 120.0},
      {0.05, 0.5, 120.0},
      {std::numeric_limits<double>::quiet_NaN(), 0.5, 120.0},
  };
  for (const Case& c : cases) {
    FakeTime time;
    time.uniform = c.uniform;
    Limiter limiter(kApplePage, time.hooks());
    MonoTime first = limiter.take(c.speed, false);
    MonoTime second = limiter.take(c.speed, false);
    EXPECT_EQ(first, time.now) << c.speed;
    EXPECT_NEAR(seconds(second - first), c.gap, 1e-4) << c.speed << " " << c.uniform;
  }
}

TEST(Limiter, RealJitterStaysWithinItsRange) {
  FakeTime time;
  LimiterHooks hooks = time.hooks();
  hooks.uniform = real_limiter_hooks().uniform;
  Limiter limiter(kApplePage, hooks);
  MonoTime last = limiter.take(1.0, false);
  for (int i = 0; i < 200; ++i) {
    MonoTime slot = limiter.take(1.0, false);
    EXPECT_GE(seconds(slot - last), 10.2);
    EXPECT_LT(seconds(slot - last), 13.8);
    last = slot;
  }
}

TEST(Limiter, AnIdleLimiterStartsAtOnce) {
  FakeTime time;
  Limiter limiter(kApplePage, time.hooks());
  limiter.take(1.0, false);
  time.now += std::chrono::hours(1);
  EXPECT_EQ(limiter.take(1.0, false), time.now);
  EXPECT_DOUBLE_EQ(seconds(limiter.next() - time.now), 12.0);
}

TEST(Limiter, BurstStartsUpToFourIntervalsEarly) {
  FakeTime time;
  Limiter limiter(kApplePage, time.hooks());
  MonoTime start = time.now;
  for (int i = 0; i < 9; ++i) limiter.take(1.0, false);  // next is 108 s on
  time.now += std::chrono::seconds(8);                   // now next is 100 s ahead
  MonoTime target = limiter.take(1.0, true);
  EXPECT_DOUBLE_EQ(seconds(target - time.now), 52.0);
  EXPECT_DOUBLE_EQ(seconds(limiter.next() - start), 120.0);  // still one interval on

  // Never before now: with a short queue the burst caller starts at once.
  Limiter fresh(kApplePage, time.hooks());
  fresh.take(1.0, false);
  EXPECT_EQ(fresh.take(1.0, true), time.now);
}

TEST(Limiter, BurstNearTheClockOriginKeepsTheSlot) {
  FakeTime time;
  time.now = MonoTime{} + std::chrono::seconds(10);
  Limiter limiter(kApplePage, time.hooks());
  limiter.take(1.0, false);
  limiter.take(1.0, false);  // next is 34 s from the origin, less than four intervals
  EXPECT_DOUBLE_EQ(seconds(limiter.take(1.0, true).time_since_epoch()), 34.0);
}

TEST(Limiter, WaitSleepsUntilTheSlot) {
  FakeTime time;
  Limiter limiter(kApplePage, time.hooks());
  MonoTime start = time.now;
  EXPECT_TRUE(limiter.wait(1.0, false));
  EXPECT_TRUE(limiter.wait(1.0, false));
  EXPECT_TRUE(limiter.wait(2.0, false));
  ASSERT_EQ(time.sleeps.size(), 2u);  // the first caller did not sleep
  EXPECT_DOUBLE_EQ(seconds(time.sleeps[0] - start), 12.0);
  EXPECT_DOUBLE_EQ(seconds(time.sleeps[1] - start), 24.0);
}

TEST(Limiter, NeverSleepsUnderTheLock) {
  // The first caller's sleep blocks until released; a second caller must
  // still get its slot meanwhile.
  FakeTime time;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> first_sleeping;
  LimiterHooks hooks = time.hooks();
  std::atomic<int> sleeper{0};
  hooks.sleep_until = [&](MonoTime, std::stop_token) {
    if (sleeper++ == 0) {
      first_sleeping.set_value();
      released.wait();
    }
    return true;
  };
  Limiter limiter(kApplePage, hooks);
  limiter.take(1.0, false);  // the next caller has to sleep
  std::thread first([&] { limiter.wait(1.0, false); });
  first_sleeping.get_future().wait();
  auto second = std::async(std::launch::async, [&] { return limiter.take(1.0, false); });
  EXPECT_EQ(second.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  release.set_value();
  first.join();
  EXPECT_DOUBLE_EQ(seconds(second.get() - time.now), 24.0);
}

TEST(Limiter, AStopEndsTheRealSleepAndKeepsTheSlot) {
  Limiter limiter(kApplePage);  // the real clock and sleep
  limiter.take(0.1, false);     // the next slot is two minutes away
  std::stop_source stop;
  stop.request_stop();
  MonoTime before = limiter.next();
  EXPECT_FALSE(limiter.wait(0.1, false, stop.get_token()));
  EXPECT_GT(limiter.next(), before);
}

}  // namespace
}  // namespace quorvix::stores
