#include "db/jobs.h"
#include "core/try.h"

#include <algorithm>
#include <tuple>
#include <utility>

#include "db/json.h"
#include "db/rows.h"

namespace quorvix::db {

namespace {

constexpr std::string_view kOpenRun =
    "SELECT id FROM runs WHERE finished IS NULL ORDER BY id DESC LIMIT 1";
constexpr std::string_view kNewRun =
    "INSERT INTO runs (started,manual) VALUES (?1,?2) RETURNING id";
constexpr std::string_view kInsertJob =
    "INSERT OR IGNORE INTO jobs (kind,key,source,payload,priority,created_at,run_id,query_id) "
    "VALUES (?1,?2,?3,?4,?5,?6,?7,?8)";
constexpr std::string_view kFoldJob =
    "UPDATE jobs SET priority=min(priority,?2), next_at=CASE WHEN ?2=0 THEN 0 ELSE next_at END "
    "WHERE key=?1";
constexpr std::string_view kJoinRun = "UPDATE jobs SET run_id=?2 WHERE key=?1 AND run_id IS NULL";
constexpr std::string_view kAnsweredSince =
    "SELECT EXISTS (SELECT 1 FROM latest WHERE query_id=?1 AND at>=?2)";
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

DbResult<std::optional<std::int64_t>> enqueue_jobs(Db& db, std::span<const NewJob> jobs,
                                                   std::optional<bool> manual, std::int64_t now,
                                                   std::optional<std::int64_t> answered_since) {
  if (jobs.empty()) return std::optional<std::int64_t>{};
  std::vector<std::string> payloads;
  payloads.reserve(jobs.size());
  for (const auto& job : jobs) {
    QUORVIX_TRY_LET(text, write_json(job.payload));
    payloads.push_back(std::move(text));
  }
  return db.write([&](Writer& w) -> DbResult<std::optional<std::int64_t>> {
    QUORVIX_TRY(keep_order(db, w, now));
    auto run = choose_run(w, manual, now);
    if (!run) return run;
    auto insert = w->prepare(kInsertJob);
    auto fold = w->prepare(kFoldJob);
    auto join = w->prepare(kJoinRun);
    QUORVIX_TRY(insert);
    QUORVIX_TRY(fold);
    QUORVIX_TRY(join);
    std::int64_t searches = 0;
    for (std::size_t i = 0; i < jobs.size(); ++i) {
      const NewJob& job = jobs[i];
      const bool search = job.kind == kSearchKind;
      if (search && answered_since && job.query_id) {
        QUORVIX_TRY_LET(fresh,
                        w->query_one<std::int64_t>(kAnsweredSince, *job.query_id, *answered_since));
        if (fresh != 0) continue;
      }
      QUORVIX_TRY(insert->bind_all(job.kind, job.key, core::source_id(job.source), payloads[i],
                                   job.priority, now, *run, job.query_id));
      QUORVIX_TRY(insert->run());
      if (w->changes() > 0) {
        searches += search ? 1 : 0;
        continue;
      }
      QUORVIX_TRY(fold->bind_all(job.key, job.priority));
      QUORVIX_TRY(fold->run());
      QUORVIX_TRY(join->bind_all(job.key, *run));
      QUORVIX_TRY(join->run());
      if (w->changes() > 0) searches += search ? 1 : 0;
    }
    inserted_in_order(db);
    if (*run) {
      QUORVIX_TRY(w->execute(kAddTotal, **run, searches));
      QUORVIX_TRY(w->execute(kCloseEmptyRun, **run, now));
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

DbResult<RunProgress> run_progress(Db& db) {
  return db.read([](Connection& c) -> DbResult<RunProgress> {
    QUORVIX_TRY_LET(
        newest,
        c.query_optional<std::int64_t, std::int64_t, std::int64_t, std::int64_t, std::int64_t,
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
  });
}

DbResult<std::int64_t> queued_review_jobs(Db& db, std::string_view app_key) {
  const std::string prefix = "reviews:" + std::string(app_key) + ":";
  return db.read([&](Connection& c) {
    return c.query_one<std::int64_t>(kReviewJobs, code_points(prefix), prefix);
  });
}

DbResult<std::vector<SourceJobs>> jobs_per_source(Db& db) {
  return db.read([](Connection& c) -> DbResult<std::vector<SourceJobs>> {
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
  });
}

}  // namespace quorvix::db
