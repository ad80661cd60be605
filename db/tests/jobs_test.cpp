/*
 * Drives the job queue through a SQLite test database and checks the rows it leaves in the jobs
 * and runs tables. The fixture tests queue jobs at a fixed clock, alter rows with raw SQL where a
 * state is hard to reach otherwise, then take or finish jobs and compare whole rows. Two
 * randomised tests instead hold the queue against a plain yardstick: a single ORDER BY query for
 * taking, and a one-job-at-a-time version for enqueueing. The clock is passed in as an argument
 * throughout, so expected times are exact numbers.
 */
#include "db/jobs.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <fmt/format.h>

#include <algorithm>
#include <random>
#include <span>

#include "core/try.h"
#include "db/json.h"
#include "testing/test_db.h"

namespace quorvix::db {
namespace {

constexpr std::int64_t kNow = 1'700'000'000;

// The payload built here is compared again after a take, so changing it means changing that
// expectation too. With no query id, these jobs need no row in the queries table.
NewJob search(std::string key, std::int64_t priority = 1) {
  return {"search", std::move(key), core::Source::AppleSearch, {{"q", 1}}, priority, std::nullopt};
}

NewJob page(std::string key, std::int64_t priority = 1) {
  return {"page",   std::move(key), core::Source::ApplePage, nlohmann::json::object(),
          priority, std::nullopt};
}

// Holds the columns that a clash of keys may change, with a defaulted equality so that one
// assertion covers them together.
struct JobRow {
  std::int64_t priority, next_at;
  std::optional<std::int64_t> run_id;
  friend bool operator==(const JobRow&, const JobRow&) = default;
};

class JobsTest : public ::testing::Test {
 protected:
  // A nullopt for manual asks for no run. A failed call is reported here and also comes back as
  // nullopt, so a test expecting a run still has to check the returned value.
  std::optional<std::int64_t> enqueue(std::vector<NewJob> jobs, std::optional<bool> manual,
                                      std::int64_t now = kNow) {
    auto run = enqueue_jobs(t_.db(), jobs, manual, now);
    EXPECT_TRUE(run) << debug_text(run.error());
    return run.value_or(std::nullopt);
  }

  JobRow job(std::string_view key) {
    using Row = std::tuple<std::int64_t, std::int64_t, std::optional<std::int64_t>>;
    auto row = t_->read([&](Connection& c) {
      return c.query_one<std::int64_t, std::int64_t, std::optional<std::int64_t>>(
          "SELECT priority,next_at,run_id FROM jobs WHERE key=?1", key);
    });
    EXPECT_TRUE(row) << key;
    // A missing row turns into priority and due time -1, so the caller's comparison fails as well
    // instead of reading an empty result.
    auto [priority, next_at, run_id] = row.value_or(Row{-1, -1, std::nullopt});
    return {priority, next_at, run_id};
  }

  db::Run run_row(std::int64_t id) {
    auto row = t_->read([&](Connection& c) {
      return c.query_one<std::int64_t, std::optional<std::int64_t>, std::int64_t, std::int64_t,
                         std::int64_t, std::int64_t>(
          "SELECT started,finished,total,done,failed,shared FROM runs WHERE id=?1", id);
    });
    // EXPECT does not leave the function, so the return below is what keeps a missing row from
    // being dereferenced.
    EXPECT_TRUE(row);
    if (!row) return {};
    auto [started, finished, total, done, failed, shared] = *row;
    return {started, finished, total, done, failed, shared};
  }

  std::int64_t count(std::string_view sql) {
    return t_->read([&](Connection& c) { return c.query_one<std::int64_t>(sql); }).value_or(-1);
  }

  std::int64_t id_of(std::string_view key) {
    return t_
        ->read([&](Connection& c) {
          return c.query_one<std::int64_t>("SELECT id FROM jobs WHERE key=?1", key);
        })
        .value_or(-1);
  }

  // Finishing goes by id, so the key is looked up first, and it must happen while the job's row
  // still exists. The ASSERT leaves just this helper; the calling test carries on.
  void finish(std::string_view key, bool ok, bool shared, std::int64_t now) {
    const std::int64_t id = id_of(key);
    auto r = t_->write([&](Writer& w) { return finish_job(w, id, ok, shared, now); });
    ASSERT_TRUE(r) << debug_text(r.error());
  }

  // GoogleTest builds a new fixture object for each TEST_F, so every such test has its own TestDb.
  testing::TestDb t_;
};

TEST_F(JobsTest, AClashingKeyFoldsIntoItsJob) {
  EXPECT_EQ(enqueue({search("search:1", 3)}, std::nullopt), std::nullopt);
  // A due time other than 0 lets the checks below tell "kept" (500) from "made due at once" (0).
  t_.exec("UPDATE jobs SET next_at=500 WHERE key='search:1'");

  // Priority 5 is higher: nothing changes.
  enqueue({search("search:1", 5)}, std::nullopt);
  EXPECT_EQ(job("search:1"), (JobRow{3, 500, std::nullopt}));
  // Priority 2 is lower and wins, the due time stays.
  enqueue({search("search:1", 2)}, std::nullopt);
  EXPECT_EQ(job("search:1"), (JobRow{2, 500, std::nullopt}));
  // Priority 0 makes it due at once.
  enqueue({search("search:1", 0)}, std::nullopt);
  EXPECT_EQ(job("search:1"), (JobRow{0, 0, std::nullopt}));
  // Folding takes the minimum, so a later 5 cannot push the job back from 0.
  enqueue({search("search:1", 5)}, std::nullopt);
  EXPECT_EQ(job("search:1"), (JobRow{0, 0, std::nullopt}));
  EXPECT_EQ(count("SELECT count(*) FROM jobs"), 1);
  EXPECT_EQ(count("SELECT count(*) FROM runs"), 0);

  // Twice in one batch is one job too.
  enqueue({page("page:7", 4), page("page:7", 1)}, std::nullopt);
  // min(4, 1) is 1, and a newly queued job has due time 0.
  EXPECT_EQ(job("page:7"), (JobRow{1, 0, std::nullopt}));
  // And three times, between the jobs of other keys out of key order.
  enqueue({page("page:9", 6), page("page:10", 5), page("page:9", 2), page("page:8", 7),
           page("page:9", 4), page("page:10", 3)},
          std::nullopt);
  // The lowest of 6, 2 and 4 stands in the middle of the list, so keeping the first or the last
  // duplicate would give a wrong answer. As text, page:10 also sorts before page:8 and page:9.
  EXPECT_EQ(job("page:9").priority, 2);
  EXPECT_EQ(job("page:10").priority, 3);
  EXPECT_EQ(job("page:8").priority, 7);
}

TEST_F(JobsTest, RunsAreJoinedAndCountOnlySearches) {
  // An empty list makes no run, even when asked for one.
  EXPECT_EQ(enqueue({}, true), std::nullopt);
  EXPECT_EQ(count("SELECT count(*) FROM runs"), 0);

  // Queued before a run exists, so it has no run yet; further down it is the job that joins one
  // late.
  enqueue({search("search:9")}, std::nullopt);
  const auto run =
      enqueue({search("search:1"), search("search:2"), search("search:3"), page("page:1")}, false);
  ASSERT_TRUE(run);
  // Four jobs went in, but the total counts the three searches. The page job still carries the
  // run's id, so it belongs to the run without being counted.
  EXPECT_EQ(run_row(*run).total, 3);
  EXPECT_EQ(job("page:1").run_id, run);
  EXPECT_EQ(job("search:9").run_id, std::nullopt);

  // A queued search outside any run joins the open run and is counted once.
  EXPECT_EQ(enqueue({search("search:9")}, true), run);
  EXPECT_EQ(job("search:9").run_id, run);
  EXPECT_EQ(run_row(*run).total, 4);
  // Both jobs are in the run by now, so the total must stay at 4 rather than grow to 6.
  EXPECT_EQ(enqueue({search("search:9"), search("search:1")}, true), run);
  EXPECT_EQ(run_row(*run).total, 4);
  // Without a run argument, existing jobs keep their run and new ones get none.
  EXPECT_EQ(enqueue({search("search:1"), search("search:4")}, std::nullopt), std::nullopt);
  EXPECT_EQ(job("search:1").run_id, run);
  EXPECT_EQ(job("search:4").run_id, std::nullopt);
  EXPECT_EQ(count("SELECT count(*) FROM runs"), 1);
  // The run was opened with false. Later calls joined it with true, and joining must not rewrite
  // the flag.
  EXPECT_EQ(count("SELECT manual FROM runs"), 0);
}

TEST_F(JobsTest, FinishingCountsSearchesAndClosesTheRunOnItsLastJob) {
  const auto run =
      enqueue({search("search:1"), search("search:2"), search("search:3"), page("page:1")}, true);
  ASSERT_TRUE(run);
  finish("search:1", true, true, kNow + 1);
  // The Run values are started, finished, total, done, failed and shared. A successful shared
  // search raises both done and shared.
  EXPECT_EQ(run_row(*run), (db::Run{kNow, std::nullopt, 3, 1, 0, 1}));
  finish("search:2", false, false, kNow + 2);
  EXPECT_EQ(run_row(*run), (db::Run{kNow, std::nullopt, 3, 1, 1, 1}));
  // A finished page job leaves the counters alone, but its row goes, which matters for closing the
  // run: that happens when no job of the run is left.
  finish("page:1", true, false, kNow + 3);
  EXPECT_EQ(run_row(*run), (db::Run{kNow, std::nullopt, 3, 1, 1, 1}));

  auto progress = run_progress(t_.db());
  ASSERT_TRUE(progress);
  EXPECT_TRUE(progress->running);
  // The one job left is search:3, and it is not reported among the other jobs.
  EXPECT_EQ(progress->other_jobs, 0);

  // The last job brings done to 2, which with 1 failed makes up the total of 3, and the run closes
  // at this call's clock. job_done takes the Db itself, whereas finish_job above needs a Writer
  // inside a write.
  ASSERT_TRUE(job_done(t_.db(), id_of("search:3"), true, kNow + 4));
  EXPECT_EQ(run_row(*run), (db::Run{kNow, kNow + 4, 3, 2, 1, 1}));
  // A job that is gone already changes nothing.
  ASSERT_TRUE(job_done(t_.db(), 12345, false, kNow + 5));
  // With no run open, progress still answers with the latest closed one, and its closing time is
  // still kNow + 4, not the kNow + 5 of the call for the unknown id.
  progress = run_progress(t_.db());
  ASSERT_TRUE(progress);
  EXPECT_FALSE(progress->running);
  EXPECT_EQ(progress->run, (db::Run{kNow, kNow + 4, 3, 2, 1, 1}));

  // The next work opens a new run; a run closed already keeps its first closing time.
  const auto next = enqueue({search("search:5"), page("page:2")}, false);
  ASSERT_TRUE(next);
  EXPECT_NE(next, run);
  t_.exec("UPDATE runs SET finished=42");
  finish("search:5", true, false, kNow + 6);
  EXPECT_EQ(run_row(*next).finished, 42);
}

TEST_F(JobsTest, AFailedEnqueueLeavesNothingBehind) {
  NewJob bad = search("search:2");
  bad.query_id = 999;  // no such query
  // The valid job comes first, so the error arises after work has begun. The counts of 0 below
  // show that this job and the run opened for the list are both rolled back.
  auto failed = enqueue_jobs(t_.db(), std::vector<NewJob>{search("search:1"), bad}, true, kNow);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().sqlite_primary(), SQLITE_CONSTRAINT);
  EXPECT_EQ(count("SELECT count(*) FROM jobs"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM runs"), 0);

  NewJob invalid_text = page("page:1");
  // A lone 0xff byte is not valid UTF-8, so the payload cannot be written as JSON and the call
  // fails with the Json kind instead of an SQLite error.
  invalid_text.payload = {{"name", "\xff"}};
  auto refused = enqueue_jobs(t_.db(), std::vector<NewJob>{invalid_text}, true, kNow);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, DbErrorKind::Json);

  // The database must still accept work after two failed calls, and a run must be opened for it.
  EXPECT_TRUE(enqueue({search("search:1")}, true));
}

TEST_F(JobsTest, TakesTheDueJobOfItsSourceByAgeingPriority) {
  enqueue({search("search:late", 1), search("search:low", 3), search("search:first", 3),
           page("page:1", 0)},
          std::nullopt);
  // Waited two hours: priority 4 counts as 2. Not due yet: never taken before next_at.
  enqueue({search("search:aged", 4)}, std::nullopt, kNow - 2 * 7200);
  // The job aged 14,400 seconds, at one step per 7,200, counts as 4 - 2 = 2 and goes ahead of the
  // two jobs at 3. The late job has priority 1 and would win if it were due, so its absence from
  // the first takes proves that the due time is respected.
  t_.exec("UPDATE jobs SET next_at=" + std::to_string(kNow + 60) + " WHERE key='search:late'");
  // An unreadable payload must not block the queue: the job is still handed out, with a null
  // payload.
  t_.exec("UPDATE jobs SET payload='not json' WHERE key='search:first'");

  std::vector<std::string> taken;
  for (;;) {
    auto job = take_job(t_.db(), core::Source::AppleSearch, kNow);
    ASSERT_TRUE(job) << debug_text(job.error());
    // An empty optional means nothing is due, which ends the loop. Each take marks its job as
    // running, so no job comes back twice.
    if (!*job) break;
    EXPECT_EQ((*job)->attempts, 1);
    EXPECT_EQ((*job)->source, core::Source::AppleSearch);
    auto key = t_->read([&](Connection& c) {
      return c.query_one<std::string>("SELECT key FROM jobs WHERE id=?1 AND state='running'",
                                      (*job)->id);
    });
    ASSERT_TRUE(key);
    taken.push_back(*key);
    if (*key == "search:first") {
      EXPECT_TRUE((*job)->payload.is_null());
    } else {
      EXPECT_EQ((*job)->payload, (nlohmann::json{{"q", 1}}));
    }
  }
  // The two jobs at 3 tie and go in id order, so low comes before first. The page job has priority
  // 0 but another source, so it never shows up here.
  EXPECT_EQ(taken, (std::vector<std::string>{"search:aged", "search:low", "search:first"}));
  // The clock now equals next_at exactly, so the due check has to include the boundary.
  auto late = take_job(t_.db(), core::Source::AppleSearch, kNow + 60);
  ASSERT_TRUE(late && *late);
  EXPECT_EQ((*late)->priority, 1);
}

// Queues built at clocks that mostly move on and sometimes go back, with retries, finished
// jobs and rows written by hand: every take must answer the job the plain ordering names.
TEST(JobsRandom, TakesTheJobThePlainOrderingNames) {
  // The division is on integers: priority 3 after 15,000 seconds is 3 - 2 = 1. If the clock has
  // gone back before created_at, the quotient is negative and the job ranks lower, as with -8,000
  // / 7200 = -1. The max puts everything at or below 0 on one level, where the id decides.
  constexpr std::string_view kPlain =
      "SELECT id FROM jobs WHERE source=?1 AND state='queued' AND next_at<=?2 ORDER BY "
      "max(0, priority-(?2-created_at)/7200), id LIMIT 1";
  // The fixed seed makes a failure repeatable with the same standard library. The distribution's
  // algorithm is left to the implementation, so another library may build other queues.
  std::mt19937_64 random(34);
  auto pick = [&](std::int64_t low, std::int64_t high) {
    return std::uniform_int_distribution<std::int64_t>(low, high)(random);
  };
  const core::Source sources[] = {core::Source::AppleSearch, core::Source::ApplePage};
  int takes = 0;
  for (int queue = 0; queue < 40; ++queue) {
    testing::TestDb t;
    std::int64_t now = kNow;
    std::int64_t key = 0;
    // Ids taken but neither finished nor put back; the retry step draws from these.
    std::vector<std::int64_t> running;
    for (int step = 0; step < 120; ++step) {
      // Mostly forward by up to five hours; now and then back by up to a day.
      now += pick(0, 9) == 0 ? -pick(0, 86'400) : pick(0, 18'000);
      const core::Source source = sources[pick(0, 1)];
      switch (pick(0, 9)) {
        case 0:
        case 1: {
          std::vector<NewJob> jobs;
          for (std::int64_t n = pick(1, 12); n > 0; --n) {
            // Drawing from 0 up to a counter that grows with every job makes old keys come up
            // again, so many of these jobs fold into queued or running ones. Priority -1 exercises
            // the floor at 0.
            jobs.push_back({"search", fmt::format("k:{}", pick(0, key++)), sources[pick(0, 1)],
                            nlohmann::json::object(), pick(-1, 6), std::nullopt});
          }
          ASSERT_TRUE(enqueue_jobs(t.db(), jobs, std::nullopt, now));
          break;
        }
        case 2:
          // Rows written directly skip enqueue_jobs, so taking has to cope with them as well.
          // Created up to 40,000 seconds back, they have aged by as much as 5 steps.
          t.exec(
              fmt::format("INSERT INTO jobs (kind,key,source,payload,priority,created_at) "
                          "VALUES ('page','hand:{}','{}','{{}}',{},{})",
                          key++, core::source_id(source), pick(0, 5), now - pick(0, 40'000)));
          break;
        case 3:
          if (!running.empty()) {
            const std::size_t i = static_cast<std::size_t>(pick(0, std::ssize(running) - 1));
            const bool retry = pick(0, 1) == 0;
            // A retry gets a due time from an hour ago to 20,000 seconds ahead, so some are due at
            // once and others must wait.
            if (retry) {
              t.exec(fmt::format("UPDATE jobs SET state='queued', next_at={} WHERE id={}",
                                 now + pick(-3'600, 20'000), running[i]));
            } else {
              ASSERT_TRUE(job_done(t.db(), running[i], true, now));
            }
            running.erase(running.begin() + static_cast<std::ptrdiff_t>(i));
          }
          break;
        default: {
          // The expected id has to be read before take_job, which changes the job's state and so
          // the answer to this query.
          auto expected = t->read([&](Connection& c) {
            return c.query_optional<std::int64_t>(kPlain, core::source_id(source), now);
          });
          ASSERT_TRUE(expected);
          auto job = take_job(t.db(), source, now);
          ASSERT_TRUE(job) << debug_text(job.error());
          ASSERT_EQ(job->has_value(), expected->has_value()) << "queue " << queue;
          if (*job) {
            ASSERT_EQ((*job)->id, **expected) << "queue " << queue << " step " << step;
            running.push_back((*job)->id);
            ++takes;
          }
        }
      }
    }
  }
  // Six of ten steps try a take, about 2,880 of 4,800. The floor keeps the test from passing on
  // queues that were mostly empty.
  EXPECT_GT(takes, 1000);
}

// The queue's rules job by job, as plain statements: the yardstick for enqueue_jobs.
DbResult<std::optional<std::int64_t>> enqueue_one_by_one(Db& db, std::span<const NewJob> jobs,
                                                         std::optional<bool> manual,
                                                         std::int64_t now,
                                                         std::optional<std::int64_t> since) {
  // Returning before the write means an empty list opens no run, whatever manual says.
  if (jobs.empty()) return std::optional<std::int64_t>{};
  return db.write([&](Writer& w) -> DbResult<std::optional<std::int64_t>> {
    std::optional<std::int64_t> run;
    if (manual) {
      // An open run is joined, the newest if there are several. The manual flag is used just when
      // a run has to be made.
      QUORVIX_TRY_LET(open, w->query_optional<std::int64_t>(
                                "SELECT id FROM runs WHERE finished IS NULL ORDER BY id DESC "
                                "LIMIT 1"));
      run = open;
      if (!run) {
        QUORVIX_TRY_LET(made, w->query_one<std::int64_t>(
                                  "INSERT INTO runs (started,manual) VALUES (?1,?2) RETURNING id",
                                  now, *manual));
        run = made;
      }
    }
    std::int64_t searches = 0;
    for (const NewJob& job : jobs) {
      const bool search = job.kind == "search";
      // A search whose query was answered at or after since is dropped before the insert, so it
      // neither adds a job nor changes one already queued under its key. Jobs without a query id
      // are never dropped here.
      if (search && since && job.query_id) {
        QUORVIX_TRY_LET(fresh, w->query_one<std::int64_t>(
                                   "SELECT EXISTS (SELECT 1 FROM latest WHERE query_id=?1 AND "
                                   "at>=?2)",
                                   *job.query_id, *since));
        if (fresh != 0) continue;
      }
      QUORVIX_TRY_LET(payload, write_json(job.payload));
      QUORVIX_TRY(w->execute(
          "INSERT OR IGNORE INTO jobs (kind,key,source,payload,priority,created_at,run_id,"
          "query_id) VALUES (?1,?2,?3,?4,?5,?6,?7,?8)",
          job.kind, job.key, core::source_id(job.source), payload, job.priority, now, run,
          job.query_id));
      // OR IGNORE turns a clash of keys into zero changed rows, so a positive count means the job
      // is new. It was inserted with the run's id, and the steps for existing jobs are skipped.
      if (w->changes() > 0) {
        searches += search ? 1 : 0;
        continue;
      }
      // Exactly 0 resets the due time. A priority of -1 lowers the stored priority but leaves
      // next_at as it was.
      QUORVIX_TRY(w->execute(
          "UPDATE jobs SET priority=min(priority,?2), next_at=CASE WHEN ?2=0 THEN 0 ELSE "
          "next_at END WHERE key=?1",
          job.key, job.priority));
      // The NULL check keeps a job in the run it already has and stops it from being counted
      // twice. Without a run this writes NULL over NULL, which still counts as a change, but
      // searches is then never used.
      QUORVIX_TRY(
          w->execute("UPDATE jobs SET run_id=?2 WHERE key=?1 AND run_id IS NULL", job.key, run));
      if (w->changes() > 0) searches += search ? 1 : 0;
    }
    if (run) {
      QUORVIX_TRY(w->execute("UPDATE runs SET total=total+?2 WHERE id=?1", *run, searches));
      // Closes a run that ended up with no jobs. If every search in the list was answered
      // recently, a run opened above would otherwise stay open with nothing left to finish it. Its
      // id is still returned.
      QUORVIX_TRY(w->execute(
          "UPDATE runs SET finished=?2 WHERE id=?1 AND NOT EXISTS (SELECT 1 FROM jobs WHERE "
          "run_id=?1)",
          *run, now));
    }
    return run;
  });
}

// Everything of the queue and its runs, as one text.
std::string queue_text(testing::TestDb& t) {
  // quote() writes NULL as a word, where a bare NULL would turn the whole concatenated row into
  // NULL, and it keeps the number 1 apart from the text '1'. The coalesce calls do the same
  // service for an empty table. Ids are part of the text, so the batched path must also insert in
  // the same order as the plain one.
  auto text = t->read([](Connection& c) {
    return c.query_one<std::string>(
        "SELECT coalesce((SELECT group_concat(r, char(10)) FROM (SELECT "
        "quote(id)||'|'||quote(kind)||'|'||quote(key)||'|'||quote(source)||'|'||quote(payload)||'|'"
        "||quote(priority)||'|'||quote(state)||'|'||quote(attempts)||'|'||quote(next_at)||'|'||"
        "quote(created_at)||'|'||quote(run_id)||'|'||quote(query_id) "
        "AS r FROM jobs ORDER BY id)), '') || char(10) || coalesce((SELECT "
        "group_concat(r, char(10)) FROM (SELECT "
        "quote(id)||'|'||quote(started)||'|'||quote(finished)||'|'||quote(manual)||'|'||quote("
        "total)||'|'||quote(done)||'|'||quote(failed)||'|'||quote(shared) "
        "AS r FROM runs ORDER BY id)), '')");
  });
  EXPECT_TRUE(text) << debug_text(text.error());
  return text.value_or("");
}

// Random lists, with repeated keys, long enough to cross the statements' batches, into
// queues holding jobs with and without runs, by hand or not, with recent answers: every
// list leaves the queue and its runs as queueing its jobs one by one does.
TEST(JobsRandom, QueuesAsJobByJobWould) {
  std::mt19937_64 random(45);
  auto pick = [&](std::int64_t low, std::int64_t high) {
    return std::uniform_int_distribution<std::int64_t>(low, high)(random);
  };
  constexpr int kQueries = 30;
  // Creates queries 1 to 30 with their keywords, so every query id drawn below refers to an
  // existing row.
  const std::string setup = fmt::format(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<{0}) "
      "INSERT INTO keywords (id,text,norm) SELECT i,'k'||i,'k'||i FROM n; "
      "INSERT INTO queries (id,keyword_id,country,platform) SELECT id,id,'us','iphone' FROM "
      "keywords;",
      kQueries);
  int lists = 0;
  for (int queue = 0; queue < 12; ++queue) {
    testing::TestDb batched;
    testing::TestDb plain;
    // Hand-made changes must reach both databases, or the comparison would differ for reasons
    // unrelated to enqueueing.
    auto both = [&](const std::string& sql) {
      batched.exec(sql);
      plain.exec(sql);
    };
    both(setup);
    std::int64_t now = kNow;
    for (int step = 0; step < 30; ++step) {
      now += pick(0, 900);
      switch (pick(0, 5)) {
        case 0:
          // Answers are up to 1,200 seconds old and the cutoff used below is 600, so they fall on
          // both sides of it.
          both(
              fmt::format("INSERT OR REPLACE INTO latest (query_id,at,total,apps,top) VALUES "
                          "({},{},0,x'','[]')",
                          pick(1, kQueries), now - pick(0, 1200)));
          break;
        case 1:
          // Closes runs whose jobs may still be queued, so later lists meet jobs that belong to a
          // closed run.
          both(fmt::format("UPDATE runs SET finished={} WHERE finished IS NULL", now));
          break;
        case 2:
          // Can empty an open run without closing it, and leaves gaps between ids.
          both(fmt::format("DELETE FROM jobs WHERE id % {} = 0", pick(2, 5)));
          break;
        default: {
          std::vector<NewJob> jobs;
          // One list in four is long; the others hold 0 to 12 jobs, the empty list included.
          const std::int64_t n = pick(0, 3) == 0 ? pick(200, 700) : pick(0, 12);
          // For n = 600, pages draw from keys 0 to 301 in a third of the lists, giving many
          // repeats, and from 0 to 2401 otherwise, giving few.
          const std::int64_t keys = pick(1, 3) == 1 ? n / 2 + 1 : 4 * n + 1;
          for (std::int64_t i = 0; i < n; ++i) {
            if (pick(0, 1) == 0) {
              const std::int64_t query = pick(1, kQueries);
              jobs.push_back({"search",
                              fmt::format("search:{}", query),
                              core::Source::AppleSearch,
                              {{"query", query}},
                              pick(-1, 4),
                              query});
            } else {
              jobs.push_back({"page",
                              fmt::format("page:{}", pick(0, keys)),
                              core::Source::ApplePage,
                              {{"n", i}},
                              pick(-1, 4),
                              std::nullopt});
            }
          }
          // A third of the lists are sorted and stripped of repeated keys, which covers input that
          // has no duplicates within itself.
          if (pick(0, 2) == 0) {
            std::ranges::sort(jobs, {}, &NewJob::key);
            auto [first, last] = std::ranges::unique(jobs, {}, &NewJob::key);
            jobs.erase(first, last);
          }
          const std::optional<bool> manual =
              pick(0, 2) == 0 ? std::nullopt : std::optional(pick(0, 1) == 0);
          const std::optional<std::int64_t> since =
              pick(0, 1) == 0 ? std::nullopt : std::optional(now - 600);
          auto got = enqueue_jobs(batched.db(), jobs, manual, now, since);
          auto want = enqueue_one_by_one(plain.db(), jobs, manual, now, since);
          ASSERT_TRUE(got) << debug_text(got.error());
          ASSERT_TRUE(want) << debug_text(want.error());
          // The returned run ids are compared first, then the full contents of both tables, so a
          // difference is caught at the step that caused it.
          ASSERT_EQ(*got, *want) << "queue " << queue << " step " << step;
          ASSERT_EQ(queue_text(batched), queue_text(plain))
              << "queue " << queue << " step " << step;
          ++lists;
        }
      }
    }
  }
  // Half of the 360 steps queue a list, about 180, so this floor ensures that enough comparisons
  // took place.
  EXPECT_GT(lists, 150);
}

TEST_F(JobsTest, CountsPerSourceAndReviewJobsOfAnApp) {
  auto progress = run_progress(t_.db());
  ASSERT_TRUE(progress);
  EXPECT_FALSE(progress->run);
  EXPECT_FALSE(progress->running);

  auto reviews = [](std::string key) {
    return NewJob{"reviews", std::move(key), core::Source::AppleFeeds, {}, 1, std::nullopt};
  };
  enqueue({reviews("reviews:123:us"), reviews("reviews:123:de"), reviews("reviews:1234:us"),
           reviews("reviews:äpp:us"), search("search:1"), search("search:2")},
          std::nullopt);
  t_.exec("UPDATE jobs SET next_at=90 WHERE key='reviews:123:de'");
  t_.exec("UPDATE jobs SET next_at=70 WHERE key='search:2'");
  // Takes reviews:123:us, the lowest id among the equal jobs that are due. The counts of 2 and 4
  // below therefore include a running job.
  ASSERT_TRUE(take_job(t_.db(), core::Source::AppleFeeds, kNow));

  struct Case {
    std::string_view app;
    // App 12 must not match the keys of 123 or 1234, so the whole part between the colons has to
    // agree. The last name has three characters but four bytes in UTF-8, which would expose a
    // match that mixes up the two lengths.
    std::int64_t count;
  } cases[] = {{"123", 2}, {"1234", 1}, {"12", 0}, {"äpp", 1}};
  for (auto [app, expected] : cases) {
    auto n = queued_review_jobs(t_.db(), app);
    ASSERT_TRUE(n);
    EXPECT_EQ(*n, expected) << app;
  }

  auto per_source = jobs_per_source(t_.db());
  ASSERT_TRUE(per_source);
  // In source order.
  EXPECT_EQ(*per_source, (std::vector<SourceJobs>{{core::Source::AppleSearch, 2, 0},
                                                  {core::Source::AppleFeeds, 4, 0}}));
  // The last number is the earliest due time of the source: it was 0 while search:1 was due at 0,
  // and is now min(80, 70) = 70.
  t_.exec("UPDATE jobs SET next_at=80 WHERE key='search:1'");
  per_source = jobs_per_source(t_.db());
  ASSERT_TRUE(per_source);
  EXPECT_EQ(per_source->at(0), (SourceJobs{core::Source::AppleSearch, 2, 70}));

  progress = run_progress(t_.db());
  ASSERT_TRUE(progress);
  // The four review jobs count as other work, the running one included, while the two searches do
  // not.
  EXPECT_EQ(progress->other_jobs, 4);
}

}  // namespace
}  // namespace quorvix::db
