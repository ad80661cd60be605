/*
 * Drives schedule_tick through chosen Berlin instants and checks what it started. The fixture
 * opens an engine, replaces the check run, the alerts and the maintenance with counters, and turns
 * daily backups off. What was already decided survives between ticks in settings rows, so tests
 * seed or read those rows to set up "yesterday" and to prove that nothing repeats. Only the last
 * test runs the real loop on the engine's own tasks.
 */
#include "engine/upkeep/scheduler.h"

#include <gtest/gtest.h>

#include <date/date.h>
#include <date/tz.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <memory>
#include <thread>

#include "db/day.h"
#include "engine/settings/settings_table.h"
#include "engine/tests/engine_fixture.h"
#include "testing/log_capture.h"
#include "testing/scoped_tz.h"

namespace quorvix::engine {
namespace {

using namespace std::chrono;

class FakePower : public PowerStatus {
 public:
  bool on_battery() override { return battery; }
  // Atomic, since a started loop can read it on another thread than the one that sets it.
  std::atomic<bool> battery = false;
};

// Instants of Berlin local times; every date used here is in summer time (UTC+2).
std::int64_t berlin(int y, unsigned m, unsigned d, int h, int mi) {
  const date::local_seconds local =
      date::local_days{date::year{y} / m / d} + hours{h} + minutes{mi};
  // With a choice given, to_sys does not throw on an ambiguous or missing local time. 06:00 on 18
  // June 2025 becomes 04:00 UTC, in seconds.
  return date::locate_zone("Europe/Berlin")
      ->to_sys(local, date::choose::earliest)
      .time_since_epoch()
      .count();
}

class SchedulerTest : public testing::EngineFixture {
 protected:
  void SetUp() override {
    engine_ = open();
    ASSERT_TRUE(engine_);
    parts_.power = power_;
    parts_.spawn_check_run = [this](Engine&) { ++runs_; };
    // The two kinds of call weigh differently, so one counter tells them apart: one digest gives
    // 1, while a digest and an immediate dispatch give 101 and fail the test.
    parts_.dispatch_alerts = [this](Engine&, bool digest) -> std::expected<void, std::string> {
      digests_ += digest ? 1 : 100;
      return {};
    };
    parts_.spawn_maintenance = [this](Engine&) { ++maintenances_; };
    // Backups would add maintenance calls of their own; the tests about them switch this back on.
    change([](Settings& s) { s.backup_daily = false; });
  }

  void change(const std::function<void(Settings&)>& f) {
    engine_->settings.with([&](Settings& s) { f(s); });
  }
  // The clock has to move before the tick, which takes no time argument.
  void tick_at(std::int64_t now) {
    now_ = now;
    schedule_tick(*engine_, parts_);
  }
  std::optional<std::int64_t> row(std::string_view key) {
    return get_setting_int(*engine_->db, key);
  }
  // A failed ASSERT leaves only this helper; the calling test goes on.
  void set_row(std::string_view key, std::int64_t value) {
    ASSERT_TRUE(set_setting_int(*engine_->db, key, value));
  }

  // Declared before the engine, so the zone is set before SetUp opens it and outlives it on
  // destruction.
  quorvix::testing::ScopedTz tz_{"Europe/Berlin"};
  std::shared_ptr<Engine> engine_;
  std::shared_ptr<FakePower> power_ = std::make_shared<FakePower>();
  SchedulerParts parts_;
  int runs_ = 0, digests_ = 0, maintenances_ = 0;
};

TEST_F(SchedulerTest, TheFirstTickEverStartsARunWhateverTheTime) {
  tick_at(berlin(2025, 6, 18, 23, 10));
  EXPECT_EQ(runs_, 1);
  EXPECT_EQ(row(setting_key::kPlannedAt), berlin(2025, 6, 18, 23, 10));
  // Twenty seconds later the row written by the first tick holds the second run back.
  tick_at(berlin(2025, 6, 18, 23, 10) + 20);
  EXPECT_EQ(runs_, 1);
}

TEST_F(SchedulerTest, APlannedRunLateByLessThanAnHourStarts) {
  // Yesterday's row makes today's 06:00 the next run: 05:59 is a minute early, 06:40 is 40 minutes
  // late and still within the hour.
  set_row(setting_key::kPlannedAt, berlin(2025, 6, 17, 6, 0));
  tick_at(berlin(2025, 6, 18, 5, 59));
  EXPECT_EQ(runs_, 0);
  tick_at(berlin(2025, 6, 18, 6, 40));
  EXPECT_EQ(runs_, 1);
  // The row takes the moment of the tick, not the nominal 06:00.
  EXPECT_EQ(row(setting_key::kPlannedAt), berlin(2025, 6, 18, 6, 40));
  tick_at(berlin(2025, 6, 18, 6, 41));
  EXPECT_EQ(runs_, 1);
}

TEST_F(SchedulerTest, TwoHoursLateOnlyCatchingUpStartsTheRun) {
  for (const bool catch_up : {false, true}) {
    runs_ = 0;
    change([&](Settings& s) { s.catch_up = catch_up; });
    // Put back in each pass, because the pass before left today's 08:00 here and the day would
    // count as decided.
    set_row(setting_key::kPlannedAt, berlin(2025, 6, 17, 6, 0));
    tick_at(berlin(2025, 6, 18, 8, 0));
    EXPECT_EQ(runs_, catch_up ? 1 : 0) << catch_up;
    // Either way the day is decided: the row keeps it from being tried again.
    EXPECT_EQ(row(setting_key::kPlannedAt), berlin(2025, 6, 18, 8, 0));
    tick_at(berlin(2025, 6, 18, 9, 0));
    EXPECT_EQ(runs_, catch_up ? 1 : 0) << catch_up;
  }
}

TEST_F(SchedulerTest, ALaterCheckTimeWaitsAnEarlierOneNeedsCatchingUp) {
  set_row(setting_key::kPlannedAt, berlin(2025, 6, 18, 6, 0));  // today's 06:00 run
  // The 06:00 run is already behind, yet 20:00 is a new time after the row, so the same day gets a
  // second run, from 20:00 sharp.
  change([](Settings& s) { s.check_at = "20:00"; });
  tick_at(berlin(2025, 6, 18, 10, 0));
  tick_at(berlin(2025, 6, 18, 19, 59));
  EXPECT_EQ(runs_, 0);
  tick_at(berlin(2025, 6, 18, 20, 0));
  tick_at(berlin(2025, 6, 18, 20, 1));
  EXPECT_EQ(runs_, 1);

  for (const bool catch_up : {false, true}) {
    runs_ = 0;
    set_row(setting_key::kPlannedAt, berlin(2025, 6, 18, 6, 0));
    change([&](Settings& s) {
      // 08:00 also lies after the 06:00 row, but at 10:00 it is two hours past, beyond the
      // one-hour grace.
      s.check_at = "08:00";
      s.catch_up = catch_up;
    });
    tick_at(berlin(2025, 6, 18, 10, 0));
    EXPECT_EQ(runs_, catch_up ? 1 : 0) << catch_up;
  }
}

TEST_F(SchedulerTest, TheDailyDigestGoesOutOnceAtNine) {
  tick_at(berlin(2025, 6, 18, 8, 0));  // with alerts "now": never a digest
  EXPECT_EQ(digests_, 0);
  EXPECT_FALSE(row(setting_key::kDigestAt));

  change([](Settings& s) { s.alerts.when = "day"; });
  // Only 23 hours 55 minutes separate this row from the next nine o'clock, so the rule must go by
  // the local time of day and not by 24 hours elapsed.
  set_row(setting_key::kDigestAt, berlin(2025, 6, 17, 9, 5));
  tick_at(berlin(2025, 6, 18, 8, 0));
  tick_at(berlin(2025, 6, 18, 8, 59));
  EXPECT_EQ(digests_, 0);
  tick_at(berlin(2025, 6, 18, 9, 0));
  tick_at(berlin(2025, 6, 18, 9, 1));
  EXPECT_EQ(digests_, 1);
  EXPECT_EQ(row(setting_key::kDigestAt), berlin(2025, 6, 18, 9, 0));
  // A day off: the next start sends one at once.
  tick_at(berlin(2025, 6, 20, 10, 0));
  // Nine o'clock passed on both the 19th and the 20th, yet the count rises by one: missed digests
  // are not sent one by one.
  tick_at(berlin(2025, 6, 20, 10, 1));
  EXPECT_EQ(digests_, 2);
}

TEST_F(SchedulerTest, TheWeeklyDigestWaitsForMonday) {
  change([](Settings& s) { s.alerts.when = "week"; });
  set_row(setting_key::kDigestAt, berlin(2025, 6, 17, 9, 0));  // a Tuesday
  tick_at(berlin(2025, 6, 18, 9, 0));                          // Wednesday
  tick_at(berlin(2025, 6, 23, 8, 59));                         // Monday before nine
  EXPECT_EQ(digests_, 0);
  tick_at(berlin(2025, 6, 23, 9, 0));
  // A full day after Monday's digest, but a Tuesday, so nothing is due.
  tick_at(berlin(2025, 6, 24, 9, 0));
  EXPECT_EQ(digests_, 1);
}

TEST_F(SchedulerTest, NoDigestForADateWhoseNineOClockDidNotOccur) {
  quorvix::testing::ScopedTz apia{"Pacific/Apia"};  // 2011-12-30 was skipped there
  const date::time_zone* zone = date::locate_zone("Pacific/Apia");
  auto at = [&](unsigned day, int h) {
    // Without a choice, to_sys throws for a local time that does not exist, so only the 29th and
    // the 31st are asked for.
    return zone->to_sys(date::local_days{date::year{2011} / 12 / day} + hours{h})
        .time_since_epoch()
        .count();
  };
  change([](Settings& s) { s.alerts.when = "day"; });
  set_row(setting_key::kDigestAt, at(29, 9));
  // Just 23 real hours after the row, although the calendar moved by two dates. Counting a nine
  // o'clock on the 30th would send a digest here.
  tick_at(at(31, 8));
  EXPECT_EQ(digests_, 0);
  tick_at(at(31, 9));
  EXPECT_EQ(digests_, 1);
}

TEST_F(SchedulerTest, AFailedDigestEndsTheTickWithALogLineAndIsNotRetried) {
  change([](Settings& s) {
    s.alerts.when = "day";
    s.backup_daily = true;
  });
  parts_.dispatch_alerts = [this](Engine&, bool) -> std::expected<void, std::string> {
    ++digests_;
    return std::unexpected("the mail did not go");
  };
  // An empty library gets no backup, so without a product the zero maintenances below would prove
  // nothing.
  ASSERT_TRUE(engine_->db->write([](db::Writer& w) {
    return w->exec_script("INSERT INTO products (id,kind,name,created_at) VALUES (1,'idea','X',0)");
  }));
  quorvix::testing::LogCapture log;
  tick_at(berlin(2025, 6, 18, 10, 0));
  EXPECT_EQ(log.lines(), std::vector<std::string>{"error tick: the mail did not go\n"});
  EXPECT_EQ(maintenances_, 0);  // the steps after the failed one wait for the next tick
  tick_at(berlin(2025, 6, 18, 10, 1));
  // The failed attempt still used up the day's digest, which lets this tick get past it to the
  // maintenance.
  EXPECT_EQ(digests_, 1);
  EXPECT_EQ(maintenances_, 1);
}

TEST_F(SchedulerTest, ADatabaseErrorIsLoggedAsTheRequestError) {
  change([](Settings& s) { s.backup_daily = true; });
  // With the table gone, the backup step's look for products fails in the database itself, not in
  // a replaced callback.
  ASSERT_TRUE(engine_->db->write(
      [](db::Writer& w) { return w->exec_script("ALTER TABLE products RENAME TO gone"); }));
  quorvix::testing::LogCapture log;
  tick_at(berlin(2025, 6, 18, 10, 0));
  EXPECT_EQ(log.lines(),
            std::vector<std::string>{
                "error tick: INTERNAL: Something went wrong here. Nothing was lost.\n"});
  // No day is recorded on failure, so the backup is not taken as done.
  EXPECT_FALSE(row(setting_key::kBackupDay));
}

TEST_F(SchedulerTest, AnEmptyLibraryIsNotBackedUpAndIsLookedAtAgain) {
  change([](Settings& s) { s.backup_daily = true; });
  tick_at(berlin(2025, 6, 18, 10, 0));
  tick_at(berlin(2025, 6, 18, 10, 1));
  EXPECT_EQ(maintenances_, 0);
  // An empty library leaves the day open, which is why a product added at 10:02 is backed up the
  // same day.
  EXPECT_FALSE(row(setting_key::kBackupDay));

  ASSERT_TRUE(engine_->db->write([](db::Writer& w) {
    return w->exec_script("INSERT INTO products (id,kind,name,created_at) VALUES (1,'idea','X',0)");
  }));
  tick_at(berlin(2025, 6, 18, 10, 2));
  tick_at(berlin(2025, 6, 18, 23, 59));
  EXPECT_EQ(maintenances_, 1);
  EXPECT_EQ(row(setting_key::kBackupDay), db::day_of(berlin(2025, 6, 18, 10, 2)));
  // Midnight in Berlin is 22:00 UTC on the 18th, so this passes only if days are counted in local
  // time.
  tick_at(berlin(2025, 6, 19, 0, 0));  // the next local day
  EXPECT_EQ(maintenances_, 2);
}

TEST_F(SchedulerTest, APowerChangeWakesTheWorkersAndTellsThePage) {
  auto events = engine_->events.subscribe();
  tick_at(berlin(2025, 6, 18, 10, 0));
  while (auto e = events.try_recv()) EXPECT_NE((*e)["type"], "progress");
  // Taken after the first tick, so only a wake raised by the power change can count.
  const auto ticket = engine_->wake.ticket();
  power_->battery = true;
  tick_at(berlin(2025, 6, 18, 10, 1));
  EXPECT_TRUE(engine_->on_battery);
  // The deadline is already reached, so this does not block: it is true only if the wake was
  // raised during the tick.
  EXPECT_TRUE(engine_->wake.wait_until(ticket, steady_clock::now(), {}));
  auto event = events.try_recv();
  ASSERT_TRUE(event);
  EXPECT_EQ((*event)["type"], "progress");
  power_->battery = false;
  tick_at(berlin(2025, 6, 18, 10, 2));
  EXPECT_FALSE(engine_->on_battery);
  EXPECT_TRUE(events.try_recv());
}

TEST_F(SchedulerTest, TheLoopTicksAtOnceAndEndsWithTheEngine) {
  std::latch ticked(1);
  // Set before scheduler_task receives the parts. With no planned row the first tick starts a run,
  // and the latch carries that across threads, which the plain counter could not.
  parts_.spawn_check_run = [&](Engine&) { ticked.count_down(); };
  EngineTasks tasks;
  tasks.scheduler_loop = scheduler_task(parts_);
  start_engine(*engine_, std::move(tasks));
  ticked.wait();          // the first tick needs no 20 seconds
  stop_engine(*engine_);  // wakes the loop from its wait
  EXPECT_EQ(engine_->long_lived.running(), 0u);
}

}  // namespace
}  // namespace quorvix::engine
