/*
 * Gives the runner tests one path from a queued job to its visible result. A test sets answers by
 * search term, queues jobs, and runs them directly or through workers; a search then goes from the
 * store adapter through the fetcher to the server's handler, which counts the term and looks up
 * its answer. Results are read back with SQL and by draining the event receiver. The clock and the
 * dispatch counter are atomic, and the answers and counts sit behind a mutex, because other
 * threads may use them while the test runs.
 */
#pragma once

// An engine on a real data file with a settable clock, a runner whose store adapter talks
// to the fake HTTPS store over TLS, limiters whose time passes without waiting, and
// helpers for queries, jobs and the events sent.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "db/jobs.h"
#include "db/library/keywords.h"
#include "db/library/products.h"
#include "engine/open_engine.h"
#include "engine/planning/job_builders.h"
#include "engine/runner/runner.h"
#include "engine/runner/worker.h"
#include "stores/store_source.h"
#include "stores/tests/support.h"
#include "stores/text.h"
#include "testing/compressed_time.h"
#include "testing/fake_store_server.h"
#include "testing/sql_text.h"
#include "testing/temp_folder.h"

namespace quorvix::engine::testing {

// An App Store search answer of these ids, in the store's JSON form.
inline std::string search_body(const std::vector<std::uint64_t>& ids) {
  nlohmann::json results = nlohmann::json::array();
  for (std::uint64_t id : ids) {
    results.push_back({{"kind", "software"},
                       {"trackId", id},
                       {"trackName", fmt::format("App {}", id)},
                       {"artistName", "Lantern Works"}});
  }
  return nlohmann::json{{"resultCount", ids.size()}, {"results", results}}.dump();
}

// An App Store app of the key, named after it.
inline core::AppInfo app_info(std::string key) {
  core::AppInfo app;
  // The name is built first because the key is moved from on the next line.
  app.name = "App " + key;
  app.key = std::move(key);
  return app;
}

// The value of the query parameter in the request target, form-decoded.
inline std::string query_param(const quorvix::testing::SeenRequest& request,
                               std::string_view name) {
  const std::string key = std::string(name) + "=";
  auto start = request.target.find('?');
  while (start != std::string::npos) {
    ++start;
    // For the last parameter end is npos, and substr cuts the huge length to the rest of the
    // target. In /search?term=habit&country=us the first part is term=habit, which gives habit.
    auto end = request.target.find('&', start);
    std::string_view part = std::string_view(request.target).substr(start, end - start);
    // The first match wins, and the equals sign is part of the comparison, so term does not match
    // terms=.
    if (part.starts_with(key)) return stores::form_decode(part.substr(key.size()));
    start = end;
  }
  return {};
}

class RunnerFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.on("GET", "/search", [this](const quorvix::testing::SeenRequest& request) {
      const std::string term = query_param(request, "term");
      // A custom handler runs before the lock is taken, so it may block without stopping answer()
      // and searches(), and its searches are not counted. Set it before any search is under way,
      // as it is read without the lock.
      if (on_search_) return on_search_(term);
      std::lock_guard lock(mutex_);
      ++searches_[term];
      auto found = answers_.find(term);
      // A term set to an empty list answers with no apps; a term never set gets the default three.
      return quorvix::testing::Response::text(
          search_body(found != answers_.end() ? found->second : default_answer_));
    });
    fetcher_ = stores::shared_fetcher(
        {.http = stores::options_for(server_), .limiter_hooks = time_.hooks()});
    auto opened =
        open_engine(tmp_ / "data", EngineParts{std::make_shared<MemorySecretStore>(),
                                               [this] { return now_.load(); }, *fetcher_});
    ASSERT_TRUE(opened) << opened.error().code();
    engine_ = *opened;
    // Subscribed before the runner exists, so that events() can read what the jobs send.
    receiver_.emplace(engine_->events.subscribe());
    runner_ = make_runner(stores::make_store_adapters(*fetcher_).queued);
  }

  void TearDown() override {
    // Stops the engine while the members its workers use still exist; the pointer is null when
    // SetUp could not open it.
    if (engine_) stop_engine(*engine_);
  }

  std::shared_ptr<Runner> make_runner(std::shared_ptr<const stores::StoreSource> store) {
    RunnerHooks hooks;
    // Only counts the call and reports success, so tests can tell how often alerts were
    // dispatched.
    hooks.dispatch_alerts = [this](Engine&, bool) -> std::expected<void, std::string> {
      ++dispatched_;
      return {};
    };
    return std::make_shared<Runner>(*engine_, std::move(store), std::move(hooks));
  }

  db::Db& db() { return *engine_->db; }

  static db::NewJob new_job(std::string kind, std::string key,
                            core::Source source = core::Source::AppleSearch) {
    db::NewJob job;
    job.kind = std::move(kind);
    job.key = std::move(key);
    job.source = source;
    return job;
  }
  // Builds a job as if it had been taken, without a row in the database; use take() where
  // finishing the job must show in the tables.
  static db::Job taken_job(std::int64_t id, std::string kind,
                           std::optional<std::int64_t> query_id = std::nullopt) {
    db::Job job;
    job.id = id;
    job.kind = std::move(kind);
    job.query_id = query_id;
    return job;
  }
  EngineTasks worker_tasks() {
    EngineTasks tasks;
    tasks.runner_worker = worker_task(runner_);
    return tasks;
  }

  void answer(const std::string& term, std::vector<std::uint64_t> ids) {
    std::lock_guard lock(mutex_);
    answers_[term] = std::move(ids);
  }
  int searches(const std::string& term) {
    std::lock_guard lock(mutex_);
    return searches_[term];
  }

  std::int64_t query(std::string_view text, std::string_view country = "us",
                     core::Platform platform = core::Platform::Iphone) {
    auto id = db::query_id_for(db(), text, country, platform);
    EXPECT_TRUE(id) << db::debug_text(id.error());
    return id.value_or(0);
  }

  // Queues the jobs as a planned run at now; answers the run.
  std::optional<std::int64_t> queue(std::vector<db::NewJob> jobs, bool in_run = true) {
    // With in_run false no run setting is passed, and the jobs stand outside a run.
    auto queued =
        db::enqueue_jobs(db(), jobs, in_run ? std::optional(false) : std::nullopt, now_.load());
    EXPECT_TRUE(queued) << db::debug_text(queued.error());
    return queued ? *queued : std::nullopt;
  }

  db::Job take(core::Source source = core::Source::AppleSearch) {
    auto job = db::take_job(db(), source, now_.load());
    // The outer value tells whether the query worked, the inner one whether a job was there; if
    // either is missing the test fails and gets a default job.
    EXPECT_TRUE(job && *job);
    return job && *job ? **job : db::Job{};
  }

  void exec(const std::string& sql) {
    auto ran = db().write([&](db::Writer& w) { return w->exec_script(sql); });
    ASSERT_TRUE(ran) << db::debug_text(ran.error()) << "\n" << sql;
  }

  std::string text(std::string_view sql) { return quorvix::testing::sql_text(db(), sql); }

  // An app product with the App Store app of the key, checked in "us"; answers its app id
  // and product id.
  std::pair<std::int64_t, std::int64_t> app_product(std::string_view key) {
    // The key is pasted into the SQL as it is, so it must hold no quote character.
    exec(
        fmt::format("INSERT INTO apps (store,key,name,seen_at) VALUES ('ios','{}','Tidy',0)", key));
    const std::int64_t app_id =
        std::stoll(text(fmt::format("SELECT id FROM apps WHERE key='{}'", key)));
    db::NewProduct spec;
    spec.kind = "app";
    spec.name = "Tidy";
    spec.ios = app_id;
    spec.countries = {"us"};
    auto product = db::add_product(db(), spec, now_.load());
    EXPECT_TRUE(product);
    return {app_id, product.value_or(0)};
  }

  // Every event sent since the last call.
  std::vector<nlohmann::json> events() {
    // Tests also call this just to throw away earlier events before the step they check.
    std::vector<nlohmann::json> got;
    while (auto event = receiver_->try_recv()) got.push_back(std::move(*event));
    return got;
  }
  static int count_of(const std::vector<nlohmann::json>& events, std::string_view type) {
    int n = 0;
    for (const auto& event : events) n += event.value("type", "") == type ? 1 : 0;
    return n;
  }

  // Members are destroyed in reverse order: the runner goes before the engine it was built on, and
  // the engine pointer before the temporary folder and the server.
  quorvix::testing::FakeStoreServer server_{stores::store_test_hosts()};
  quorvix::testing::CompressedTime time_;
  std::optional<stores::Fetcher> fetcher_;
  quorvix::testing::TempFolder tmp_;
  std::atomic<std::int64_t> now_{1'767'600'000};  // 2026-01-05 08:00:00 UTC
  std::shared_ptr<Engine> engine_;
  std::optional<EventReceiver> receiver_;
  std::shared_ptr<Runner> runner_;
  std::atomic<int> dispatched_{0};

  std::function<quorvix::testing::Response(const std::string& term)> on_search_;
  std::mutex mutex_;
  std::map<std::string, std::vector<std::uint64_t>> answers_;
  std::map<std::string, int> searches_;
  std::vector<std::uint64_t> default_answer_ = {1600000001, 1600000002, 1600000003};
};

}  // namespace quorvix::engine::testing
