#include "db/jobs.h"
#include "core/try.h"

#include <algorithm>
#include <array>
#include <bit>
#include <mutex>
#include <numeric>
#include <tuple>
#include <utility>

#include <fmt/format.h>

#include "core/repeats.h"
#include "db/batch.h"
#include "db/json.h"
#include "db/kept_read.h"
#include "db/rows.h"

namespace quorvix::db {

namespace {

constexpr std::string_view kOpenRun =
    "SELECT id FROM runs WHERE finished IS NULL ORDER BY id DESC LIMIT 1";
constexpr std::string_view kNewRun =
    "INSERT INTO runs (started,manual) VALUES (?1,?2) RETURNING id";
constexpr std::string_view kAddTotal = "UPDATE runs SET total=total+?2 WHERE id=?1";
constexpr std::string_view kCloseEmptyRun =
    "UPDATE runs SET finished=?2 WHERE id=?1 AND NOT EXISTS (SELECT 1 FROM jobs WHERE run_id=?1)";
constexpr std::string_view kTakeJob =
    "UPDATE jobs SET state='running', attempts=attempts+1 WHERE id=(SELECT id FROM jobs WHERE "
    "source=?1 AND state='queued' AND next_at<=?2 ORDER BY max(0, priority-(?2-created_at)/7200), "
    "id LIMIT 1) RETURNING id,kind,source,payload,priority,attempts,run_id,query_id";
// The same choice level by level, for a queue whose created_at never falls as ids rise:
// then the first due job of a priority level, in id order, is its oldest, so it has the
// level's lowest ageing priority and the lowest id among the level's jobs that share it.
constexpr std::string_view kNextLevel =
    "SELECT priority FROM jobs WHERE source=?1 AND state='queued' AND priority>?2 "
    "ORDER BY priority LIMIT 1";
constexpr std::string_view kFirstLevel =
    "SELECT priority FROM jobs WHERE source=?1 AND state='queued' ORDER BY priority LIMIT 1";
constexpr std::string_view kFirstDue =
    "SELECT id,created_at FROM jobs WHERE source=?1 AND state='queued' AND priority=?2 AND "
    "next_at<=?3 ORDER BY id LIMIT 1";
constexpr std::string_view kTakeById =
    "UPDATE jobs SET state='running', attempts=attempts+1 WHERE id=?1 "
    "RETURNING id,kind,source,payload,priority,attempts,run_id,query_id";
constexpr std::string_view kNewestJob = "SELECT created_at FROM jobs ORDER BY id DESC LIMIT 1";
constexpr std::string_view kAnyJob = "SELECT EXISTS (SELECT 1 FROM jobs)";
constexpr std::string_view kJobsInOrder = "SELECT created_at FROM jobs ORDER BY id";
constexpr std::string_view kJobsTable = "jobs";
constexpr std::string_view kDeleteJob = "DELETE FROM jobs WHERE id=?1 RETURNING kind,run_id";
constexpr std::string_view kCountSearch =
    "UPDATE runs SET done=done+?2, failed=failed+?3, shared=shared+?4 WHERE id=?1";
constexpr std::string_view kCloseRun =
    "UPDATE runs SET finished=?2 WHERE id=?1 AND finished IS NULL AND NOT EXISTS "
    "(SELECT 1 FROM jobs WHERE run_id=?1)";
constexpr std::string_view kDropUntrackedSearches =
    "DELETE FROM jobs WHERE state='queued' AND kind='search' AND query_id=?1 AND NOT EXISTS "
    "(SELECT 1 FROM tracked WHERE query_id=?1) RETURNING run_id";
constexpr std::string_view kNewestRun =
    "SELECT total,done,failed,shared,started,finished,id FROM runs ORDER BY id DESC LIMIT 1";
constexpr std::string_view kOtherJobs = "SELECT count(*) FROM jobs WHERE kind<>'search'";
constexpr std::string_view kReviewJobs =
    "SELECT count(*) FROM jobs WHERE kind='reviews' AND substr(key,1,?1)=?2";
constexpr std::string_view kPerSource =
    "SELECT source,count(*),min(next_at) FROM jobs GROUP BY source";

// SQLite's substr() counts characters of a text, not bytes.
std::int64_t code_points(std::string_view text) {
  std::int64_t n = 0;
  for (unsigned char c : text) n += (c & 0xC0) != 0x80 ? 1 : 0;
  return n;
}

// enqueue_jobs writes its rows in batches (db/batch.h).
constexpr int kFixedParams = 3;  // created_at, run, answered since
constexpr int kRowParams = 6;    // kind, key, source, payload, priority, query_id

// A batch as the table `w`, without the searches whose query was answered since ?3.
std::string batch_rows(std::size_t rows) {
  std::string sql = "WITH v(kind,key,source,payload,priority,query_id) AS (VALUES ";
  for (std::size_t r = 0; r < rows; ++r) {
    const std::size_t p = kFixedParams + r * kRowParams;
    sql += fmt::format("{}(?{},?{},?{},?{},?{},?{})", r == 0 ? "" : ",", p + 1, p + 2, p + 3, p + 4,
                       p + 5, p + 6);
  }
  sql +=
      "), w AS (SELECT * FROM v WHERE ?3 IS NULL OR kind<>'search' OR query_id IS NULL OR "
      "NOT EXISTS (SELECT 1 FROM latest WHERE latest.query_id=v.query_id AND at>=?3)) ";
  return sql;
}

struct BatchSql {
  std::string insert;         // queues the batch
  std::string insert_all;     // the same when no search is left out: a plain list of rows
  std::string queued_in_run;  // its searches queued in a run already
  std::string answered;       // its searches that are not left out
};

// A key already queued folds into its job: the lower priority kept, due at once for
// priority 0, joined to the run when it has none.
const BatchSql& batch_sql(std::size_t rows) {
  static const std::array<BatchSql, kBatchSizes> all = [] {
    std::array<BatchSql, kBatchSizes> made;
    constexpr std::string_view fold =
        " ON CONFLICT(key) DO UPDATE SET priority=min(priority,excluded.priority), "
        "next_at=CASE WHEN excluded.priority=0 THEN 0 ELSE next_at END, "
        "run_id=coalesce(run_id,excluded.run_id)";
    constexpr std::string_view columns =
        "INSERT INTO jobs (kind,key,source,payload,priority,created_at,run_id,query_id) ";
    for (std::size_t i = 0; i < kBatchSizes; ++i) {
      const std::size_t rows = std::size_t{1} << i;
      const std::string with = batch_rows(rows);
      made[i].insert = with + std::string(columns) +
                       "SELECT kind,key,source,payload,priority,?1,?2,query_id FROM w "
                       "WHERE true" +
                       std::string(fold);
      // ?3, the time searches are left out from, is bound but not read here.
      made[i].insert_all = std::string(columns) + "VALUES ";
      for (std::size_t r = 0; r < rows; ++r) {
        const std::size_t p = kFixedParams + r * kRowParams;
        made[i].insert_all += fmt::format("{}(?{},?{},?{},?{},?{},?1,?2,?{})", r == 0 ? "" : ",",
                                          p + 1, p + 2, p + 3, p + 4, p + 5, p + 6);
      }
      made[i].insert_all += fold;
      made[i].queued_in_run = with +
                              "SELECT count(*) FROM w JOIN jobs ON jobs.key=w.key WHERE "
                              "w.kind='search' AND jobs.run_id IS NOT NULL";
      made[i].answered = with + "SELECT count(*) FROM w WHERE kind='search'";
    }
    return made;
  }();
  return all[static_cast<std::size_t>(std::countr_zero(rows))];
}

// Whether created_at never falls as ids rise over the jobs table, as the writer knows it:
// true while jobs are only added by enqueue_jobs with a clock that does not go back.
// Used under the writer lock only.
struct JobsOrder {
  bool known = false;
  bool in_order = false;
  std::uint64_t outside = 0;   // Db::outside_generation when known
  std::uint64_t inserted = 0;  // Db::inserted("jobs") when known
};

DbResult<bool> read_in_order(Writer& w) {
  QUORVIX_TRY_LET(st, w->prepare(kJobsInOrder));
  std::optional<std::int64_t> last;
  bool in_order = true;
  QUORVIX_TRY(each_row(st, [&](const Statement& row) -> DbResult<void> {
    QUORVIX_TRY_LET(created, row.get<std::int64_t>(0));
    if (last && created < *last) in_order = false;
    last = created;
    return {};
  }));
  return in_order;
}

// Checks the order when anything but enqueue_jobs added jobs or another process wrote.
DbResult<bool> jobs_in_order(Db& db, Writer& w) {
  JobsOrder& order = db.attachment<JobsOrder>();
  const std::uint64_t outside = db.outside_generation();
  const std::uint64_t inserted = db.inserted(kJobsTable);
  if (!order.known || order.outside != outside || order.inserted != inserted) {
    auto in_order = read_in_order(w);
    if (!in_order) return in_order;
    order = {true, *in_order, outside, inserted};
  }
  return order.in_order;
}

// Before enqueue_jobs adds jobs at `now`: whether the table stays in order.
DbResult<void> keep_order(Db& db, Writer& w, std::int64_t now) {
  QUORVIX_TRY_LET(in_order, jobs_in_order(db, w));
  QUORVIX_TRY_LET(newest, w->query_optional<std::int64_t>(kNewestJob));
  JobsOrder& order = db.attachment<JobsOrder>();
  // An empty table is in order whatever came before.
  order.in_order = !newest || (in_order && *newest <= now);
  return {};
}

// After enqueue_jobs added its jobs: the rows it inserted are accounted for.
void inserted_in_order(Db& db) { db.attachment<JobsOrder>().inserted = db.inserted(kJobsTable); }

std::int64_t ageing_priority(std::int64_t priority, std::int64_t created_at, std::int64_t now) {
  return std::max<std::int64_t>(0, priority - (now - created_at) / 7200);
}

// The id the plain statement would take, one index seek per priority level.
DbResult<std::optional<std::int64_t>> due_by_levels(Writer& w, std::string_view source,
                                                    std::int64_t now) {
  auto level = w->query_optional<std::int64_t>(kFirstLevel, source);
  if (!level) return std::unexpected(std::move(level.error()));
  std::optional<std::pair<std::int64_t, std::int64_t>> best;  // (ageing priority, id)
  while (*level) {
    const std::int64_t priority = **level;
    QUORVIX_TRY_LET(
        due, w->query_optional<std::int64_t, std::int64_t>(kFirstDue, source, priority, now));
    if (due) {
      const auto [id, created_at] = *due;
      std::pair candidate(ageing_priority(priority, created_at, now), id);
      if (!best || candidate < *best) best = candidate;
    }
    level = w->query_optional<std::int64_t>(kNextLevel, source, priority);
    if (!level) return std::unexpected(std::move(level.error()));
  }
  if (!best) return std::optional<std::int64_t>{};
  return std::optional<std::int64_t>{best->second};
}

DbResult<std::optional<std::int64_t>> choose_run(Writer& w, std::optional<bool> manual,
                                                 std::int64_t now) {
  if (!manual) return std::optional<std::int64_t>{};
  QUORVIX_TRY_LET(open, w->query_optional<std::int64_t>(kOpenRun));
  if (open) return open;
  QUORVIX_TRY_LET(created, w->query_one<std::int64_t>(kNewRun, now, *manual));
  return std::optional<std::int64_t>{created};
}

}  // namespace

namespace {

// What queue_rows needs to count the searches that join the run.
struct Counting {
  std::optional<std::int64_t> run;  // none: nothing is counted
  bool queue_was_empty = false;     // and nothing queued by this write yet
};

// Queues the rows (indexes into jobs, each key once) batch by batch; answers how many of
// their searches joined the run, counted only when there is one: every search not left
// out, but those queued in a run already.
DbResult<std::int64_t> queue_rows(Writer& w, std::span<const NewJob> jobs,
                                  std::span<const std::string> payloads,
                                  std::span<const std::size_t> rows, std::int64_t now,
                                  Counting counting, std::optional<std::int64_t> answered_since) {
  std::int64_t searches = 0;
  QUORVIX_TRY(for_each_batch(rows.size(), [&](std::size_t at, std::size_t n) -> DbResult<void> {
    const BatchSql& sql = batch_sql(n);
    auto bind = [&](Statement& st) -> DbResult<void> {
      QUORVIX_TRY(st.bind_all(now, counting.run, answered_since));
      for (std::size_t r = 0; r < n; ++r) {
        const std::size_t i = rows[at + r];
        const NewJob& job = jobs[i];
        const int p = kFixedParams + static_cast<int>(r) * kRowParams;
        // The texts outlive the statement's use: SQLite need not copy them.
        QUORVIX_TRY(st.bind_borrowed(p + 1, job.kind));
        QUORVIX_TRY(st.bind_borrowed(p + 2, job.key));
        QUORVIX_TRY(st.bind_borrowed(p + 3, core::source_id(job.source)));
        QUORVIX_TRY(st.bind_borrowed(p + 4, payloads[i]));
        QUORVIX_TRY(st.bind(p + 5, job.priority));
        QUORVIX_TRY(st.bind(p + 6, job.query_id));
      }
      return {};
    };
    auto count = [&](std::string_view text) -> DbResult<std::int64_t> {
      QUORVIX_TRY_LET(st, w->prepare(text));
      QUORVIX_TRY(bind(st));
      QUORVIX_TRY(st.step());
      return st.get<std::int64_t>(0);
    };
    if (counting.run) {
      if (answered_since) {
        QUORVIX_TRY_LET(answered, count(sql.answered));
        searches += answered;
      } else {
        searches += std::count_if(rows.begin() + static_cast<std::ptrdiff_t>(at),
                                  rows.begin() + static_cast<std::ptrdiff_t>(at + n),
                                  [&](std::size_t i) { return jobs[i].kind == kSearchKind; });
      }
      if (!counting.queue_was_empty) {
        QUORVIX_TRY_LET(queued, count(sql.queued_in_run));
        searches -= queued;
      }
    }
    QUORVIX_TRY_LET(insert, w->prepare(answered_since ? sql.insert : sql.insert_all));
    QUORVIX_TRY(bind(insert));
    QUORVIX_TRY(insert.run());
    return {};
  }));
  return searches;
}

// The jobs in rounds of distinct keys: a key's first job in the first round, its second in
// the next, and so on, so that queueing round after round folds repeats in the list's order.
std::vector<std::vector<std::size_t>> key_rounds(std::span<const NewJob> jobs) {
  std::vector<std::vector<std::size_t>> rounds(1);
  const bool distinct =
      std::ranges::adjacent_find(jobs, std::ranges::greater_equal{}, &NewJob::key) == jobs.end();
  if (distinct) {  // the planner's lists come in key order
    rounds[0].resize(jobs.size());
    std::iota(rounds[0].begin(), rounds[0].end(), std::size_t{0});
    return rounds;
  }
  const std::vector<std::size_t> earlier = core::earlier_equal(
      jobs.size(), [&](std::size_t i) -> std::string_view { return jobs[i].key; });
  std::vector<std::size_t> round_of(jobs.size());
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    round_of[i] = earlier[i] == core::kNoEarlier ? 0 : round_of[earlier[i]] + 1;
    // A key's job of round r comes after its job of round r - 1, so the rounds open in turn.
    if (round_of[i] == rounds.size()) rounds.emplace_back();
    rounds[round_of[i]].push_back(i);
  }
  return rounds;
}

}  // namespace

DbResult<std::optional<std::int64_t>> enqueue_jobs(Db& db, std::span<const NewJob> jobs,
                                                   std::optional<bool> manual, std::int64_t now,
                                                   std::optional<std::int64_t> answered_since) {
  if (jobs.empty()) return std::optional<std::int64_t>{};
  std::vector<std::string> payloads;
  payloads.reserve(jobs.size());
  for (const auto& job : jobs) {
    // Most jobs, every search among them, carry an empty object.
    if (job.payload.is_object() && job.payload.empty()) {
      payloads.emplace_back("{}");
      continue;
    }
    QUORVIX_TRY_LET(text, write_json(job.payload));
    payloads.push_back(std::move(text));
  }
  const std::vector<std::vector<std::size_t>> rounds = key_rounds(jobs);
  return db.write([&](Writer& w) -> DbResult<std::optional<std::int64_t>> {
    QUORVIX_TRY(keep_order(db, w, now));
    QUORVIX_TRY_LET(run, choose_run(w, manual, now));
    QUORVIX_TRY_LET(any, w->query_one<std::int64_t>(kAnyJob));
    std::int64_t searches = 0;
    for (std::size_t i = 0; i < rounds.size(); ++i) {
      // Later rounds meet the jobs of the first.
      const Counting counting{run, any == 0 && i == 0};
      QUORVIX_TRY_LET(joined,
                      queue_rows(w, jobs, payloads, rounds[i], now, counting, answered_since));
      searches += joined;
    }
    inserted_in_order(db);
    if (run) {
      QUORVIX_TRY(w->execute(kAddTotal, *run, searches));
      QUORVIX_TRY(w->execute(kCloseEmptyRun, *run, now));
    }
    return run;
  });
}

DbResult<std::optional<Job>> take_job(Db& db, core::Source source, std::int64_t now) {
  return db.write([&](Writer& w) -> DbResult<std::optional<Job>> {
    const std::string_view source_id = core::source_id(source);
    auto take = [&](std::string_view sql, const auto&... args) {
      return w
          ->query_optional<std::int64_t, std::string, std::string, std::string, std::int64_t,
                           std::int64_t, std::optional<std::int64_t>, std::optional<std::int64_t>>(
              sql, args...);
    };
    QUORVIX_TRY_LET(in_order, jobs_in_order(db, w));
    std::optional<std::int64_t> chosen;
    if (in_order) {
      QUORVIX_TRY_LET(id, due_by_levels(w, source_id, now));
      if (!id) return std::optional<Job>{};
      chosen = id;
    }
    auto row = chosen ? take(kTakeById, *chosen) : take(kTakeJob, source_id, now);
    if (!row) return std::unexpected(std::move(row.error()));
    if (!*row) return std::optional<Job>{};
    auto& [id, kind, src, payload, priority, attempts, run_id, query_id] = **row;
    // The statement chose the row by this source's id.
    (void)src;
    return Job{id,       std::move(kind), source, read_json(payload).value_or(nullptr),
               priority, attempts,        run_id, query_id};
  });
}

DbResult<void> finish_job(Writer& w, std::int64_t job_id, bool ok, bool shared, std::int64_t now) {
  QUORVIX_TRY_LET(gone,
                  w->query_optional<std::string, std::optional<std::int64_t>>(kDeleteJob, job_id));
  if (!gone) return {};
  const auto& [kind, run_id] = *gone;
  if (!run_id) return {};
  if (kind == kSearchKind) {
    QUORVIX_TRY(w->execute(kCountSearch, *run_id, ok ? 1 : 0, ok ? 0 : 1, shared ? 1 : 0));
  }
  return w->execute(kCloseRun, *run_id, now);
}

DbResult<void> drop_untracked_searches(Writer& w, const std::set<std::int64_t>& query_ids,
                                       std::int64_t now) {
  std::set<std::int64_t> runs;
  for (std::int64_t query_id : query_ids) {
    QUORVIX_TRY_LET(drop, w->prepare(kDropUntrackedSearches));
    QUORVIX_TRY(drop.bind(1, query_id));
    QUORVIX_TRY(each_row(drop, [&](Statement& st) -> DbResult<void> {
      QUORVIX_TRY_LET(run, st.get<std::optional<std::int64_t>>(0));
      if (run) runs.insert(*run);
      return {};
    }));
  }
  for (std::int64_t run : runs) QUORVIX_TRY(w->execute(kCloseRun, run, now));
  return {};
}

DbResult<void> job_done(Db& db, std::int64_t job_id, bool ok, std::int64_t now) {
  return db.write([&](Writer& w) { return finish_job(w, job_id, ok, false, now); });
}

namespace {

DbResult<RunProgress> read_run_progress(Connection& c) {
  QUORVIX_TRY_LET(
      newest, c.query_optional<std::int64_t, std::int64_t, std::int64_t, std::int64_t, std::int64_t,
                               std::optional<std::int64_t>, std::int64_t>(kNewestRun));
  QUORVIX_TRY_LET(others, c.query_one<std::int64_t>(kOtherJobs));
  RunProgress progress;
  progress.other_jobs = others;
  if (newest) {
    const auto& [total, done, failed, shared, started, finished, id] = *newest;
    progress.run = Run{started, finished, total, done, failed, shared};
    progress.run_id = id;
    progress.running = !finished.has_value();
  }
  return progress;
}

DbResult<std::vector<SourceJobs>> read_jobs_per_source(Connection& c) {
  QUORVIX_TRY_LET(st, c.prepare(kPerSource));
  QUORVIX_TRY_LET(rows, read_rows(st, [](const Statement& row) {
                    return row.row<std::string, std::int64_t, std::int64_t>();
                  }));
  std::vector<SourceJobs> out;
  for (const auto& [id, jobs, next_at] : rows) {
    if (auto source = core::source_from_id(id)) out.push_back({*source, jobs, next_at});
  }
  std::ranges::sort(out, {}, &SourceJobs::source);
  return out;
}

constexpr std::array<std::string_view, 2> kQueueTables = {"runs", "jobs"};

// The queue counts as last read.
struct QueueCache : KeptRead<QueueCounts> {};

}  // namespace

DbResult<RunProgress> run_progress(Db& db) { return db.read(read_run_progress); }

DbResult<std::int64_t> queued_review_jobs(Db& db, std::string_view app_key) {
  const std::string prefix = "reviews:" + std::string(app_key) + ":";
  return db.read([&](Connection& c) {
    return c.query_one<std::int64_t>(kReviewJobs, code_points(prefix), prefix);
  });
}

DbResult<std::vector<SourceJobs>> jobs_per_source(Db& db) { return db.read(read_jobs_per_source); }

DbResult<QueueCounts> queue_counts(Db& db) {
  return read_kept(db, db.attachment<QueueCache>(), kQueueTables,
                   [](Connection& c) -> DbResult<QueueCounts> {
                     QUORVIX_TRY_LET(progress, read_run_progress(c));
                     QUORVIX_TRY_LET(per_source, read_jobs_per_source(c));
                     return QueueCounts{std::move(progress), std::move(per_source)};
                   });
}

DbResult<bool> queue_counts_kept(Db& db) {
  return kept_current(db, db.attachment<QueueCache>(), kQueueTables);
}

}  // namespace quorvix::db
