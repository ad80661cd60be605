#pragma once

// The job queue between the planner and request interface and the source workers, and the
// check runs that group its jobs.

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/source.h"
#include "db/db.h"
#include "db/error.h"

namespace quorvix::db {

struct NewJob {
  std::string kind;  // a job kind, such as "search"
  std::string key;   // unique over the queue: kind ":" subject, e.g. "search:42"
  core::Source source = core::Source::AppleSearch;  // whose worker carries it out
  nlohmann::json payload;
  std::int64_t priority = 0;  // lower first; 0 means at once
  std::optional<std::int64_t> query_id;
};

struct Job {
  std::int64_t id = 0;
  std::string kind;
  core::Source source = core::Source::AppleSearch;
  nlohmann::json payload;  // null when the stored text does not read
  std::int64_t priority = 0;
  std::int64_t attempts = 0;  // counts the attempt being made
  std::optional<std::int64_t> run_id;
  std::optional<std::int64_t> query_id;
};

struct Run {
  std::int64_t started = 0;
  std::optional<std::int64_t> finished;
  std::int64_t total = 0;   // search jobs that joined
  std::int64_t done = 0;    // searches answered
  std::int64_t failed = 0;  // searches given up
  std::int64_t shared = 0;  // searches answered from the shared pool (also in done)

  friend bool operator==(const Run&, const Run&) = default;
};

struct RunProgress {
  std::optional<Run> run;       // the newest run
  std::int64_t run_id = 0;      // its id; 0 when there is none
  std::int64_t other_jobs = 0;  // queued or running jobs that are not searches
  bool running = false;         // a newest run that is still open
};

struct SourceJobs {
  core::Source source = core::Source::AppleSearch;
  std::int64_t jobs = 0;
  std::int64_t next_at = 0;  // the smallest next_at among them

  friend bool operator==(const SourceJobs&, const SourceJobs&) = default;
};

inline constexpr std::string_view kSearchKind = "search";

// Queues the jobs in one write, folding a key already queued into its job (lower priority
// kept, due at once for priority 0, joined to the run when it has none). With `manual`
// absent the jobs join no run; present, they join the open run or a new one recording the
// flag. Answers the run's id, absent when they joined none (and for an empty list). With
// `answered_since`, a search whose query's latest answer is that recent or newer is left
// out, looked at in the same write, so an answer that came in after the caller read the
// check order is not searched again.
DbResult<std::optional<std::int64_t>> enqueue_jobs(
    Db& db, std::span<const NewJob> jobs, std::optional<bool> manual, std::int64_t now,
    std::optional<std::int64_t> answered_since = std::nullopt);

// Marks the next due job of the source running, counting the attempt: lowest priority
// first, lowered by one for every two hours waited, then lowest id.
DbResult<std::optional<Job>> take_job(Db& db, core::Source source, std::int64_t now);

// Inside the caller's transaction: removes the job, counts a search in its run, and closes
// the run when this was its last job. A job that is gone already is no error.
DbResult<void> finish_job(Writer& w, std::int64_t job_id, bool ok, bool shared, std::int64_t now);

// Inside the caller's transaction, after tracked rows of these queries were deleted: removes
// the queued searches of those that nothing tracks any more (the searches of other queries,
// such as research or comparisons, stay), and closes each run this leaves without jobs.
DbResult<void> drop_untracked_searches(Writer& w, const std::set<std::int64_t>& query_ids,
                                       std::int64_t now);

// finish_job (not shared) in a write of its own.
DbResult<void> job_done(Db& db, std::int64_t job_id, bool ok, std::int64_t now);

DbResult<RunProgress> run_progress(Db& db);

// Review jobs of the app ("reviews:<app key>:<country>"), queued or running.
DbResult<std::int64_t> queued_review_jobs(Db& db, std::string_view app_key);

// One entry for each source that has jobs, queued or running, in source order; rows of a
// source this program does not know are left out.
DbResult<std::vector<SourceJobs>> jobs_per_source(Db& db);

// What the runner's status reads of the queue: run_progress and jobs_per_source of one state
// of the file.
struct QueueCounts {
  RunProgress progress;
  std::vector<SourceJobs> per_source;
};

// The queue counts, kept beside the file until a write changes the runs or the jobs (or
// another process writes): a status asked again and again counts the whole queue once.
DbResult<QueueCounts> queue_counts(Db& db);

// Whether queue_counts answers its kept copy now, without counting. Takes a reader (that of a
// Db::HeldReader where one is held) and never the writer.
DbResult<bool> queue_counts_kept(Db& db);

}  // namespace quorvix::db
