/*
 * Lets tests run single jobs against store answers they set themselves and see what reached the
 * alerts. SetUp serves the /lookup path from listed_ and developer_apps_, then replaces the runner
 * with one whose hooks record their arguments. A test fills the maps, calls run() and reads the
 * recorded calls or the database. The maps are shared with the request handler, so mutex_ guards
 * them there and in list().
 */
#pragma once

// The runner fixture with the App Store lookup, developer and feed answers served from
// maps, and alert hooks that record what the jobs hand them.

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "db/day.h"
#include "db/jobs.h"
#include "engine/runner/run_job.h"
#include "engine/runner/tests/runner_fixture.h"
#include "testing/scoped_tz.h"

namespace quorvix::engine::testing {

// What one page_alerts call was given.
struct PageAlertCall {
  std::int64_t app_id = 0;
  // A copy, because the hook is given only a view.
  std::string country;
  std::optional<double> before;
  std::optional<double> now;
  std::size_t changes = 0;
};

class JobsFixture : public RunnerFixture {
 protected:
  // What the store tells of an app; an empty field is left out of its record.
  struct Listed {
    std::optional<double> rating = std::nullopt;
    std::optional<std::uint64_t> ratings = std::nullopt;
  };

  // The base SetUp comes first, since the server, engine and fetcher used below belong to it.
  void SetUp() override {
    RunnerFixture::SetUp();
    server_.on("GET", "/lookup", [this](const quorvix::testing::SeenRequest& request) {
      std::lock_guard lock(mutex_);
      // A failing answer returns before the count, so lookups() tells only of batch lookups that
      // were answered.
      if (lookup_status_ != 200) return quorvix::testing::Response::text("", lookup_status_);
      nlohmann::json results = nlohmann::json::array();
      const std::string ids = query_param(request, "id");
      // A request with an entity asks for a developer's apps, and its id is the developer's;
      // otherwise id is a comma-separated list of app keys.
      if (!query_param(request, "entity").empty()) {
        for (const std::string& key : developer_apps_[ids]) results.push_back(record(key, {}));
      } else {
        ++lookups_;
        // For 17,18 the first pass takes 17 and moves to 3; the second finds no comma, so the min
        // ends it at 5, and start 6 leaves the loop.
        for (std::size_t start = 0; start <= ids.size();) {
          std::size_t end = std::min(ids.find(',', start), ids.size());
          const std::string key = ids.substr(start, end - start);
          auto found = listed_.find(key);
          // Unknown keys are left out, so an answer may hold fewer apps than were asked for.
          if (found != listed_.end()) results.push_back(record(key, found->second));
          start = end + 1;
        }
      }
      return quorvix::testing::Response::text(
          nlohmann::json{{"resultCount", results.size()}, {"results", results}}.dump());
    });
    RunnerHooks hooks;
    hooks.page_alerts = [this](Engine&, std::int64_t app_id, std::string_view country,
                               std::optional<double> before, std::optional<double> now,
                               std::span<const core::PageDiff> changes) -> AlertResult {
      page_calls_.push_back({app_id, std::string(country), before, now, changes.size()});
      // Calls count from 1, and the failing call is recorded before it fails.
      if (fail_alert_at_ && page_calls_.size() == *fail_alert_at_) {
        return std::unexpected(db::DbError{db::DbErrorKind::Sql, "disk I/O error"});
      }
      return {};
    };
    hooks.review_alerts = [this](Engine&, std::int64_t,
                                 std::span<const db::Review> reviews) -> AlertResult {
      std::vector<std::string> titles;
      for (const db::Review& review : reviews) titles.push_back(review.title);
      review_calls_.push_back(std::move(titles));
      return {};
    };
    hooks.chart_alerts = [this](Engine&, std::string_view, std::string_view, std::string_view,
                                std::span<const ChartPlace> places) -> AlertResult {
      // The places are copied, as the span need not outlive the call.
      chart_calls_.emplace_back(places.begin(), places.end());
      return {};
    };
    hooks.developer_alerts = [this](Engine&, std::string_view,
                                    const db::DeveloperCheck& check) -> AlertResult {
      developer_calls_.push_back(check);
      return {};
    };
    // The hooks capture this fixture, so the runner must not call them once it is gone.
    runner_ = std::make_shared<Runner>(*engine_, stores::make_store_adapters(*fetcher_).queued,
                                       std::move(hooks));
  }

  // The key must start with digits, or stoull throws. The name follows the same pattern as in
  // app_row, so a row looks alike whichever side made it.
  static nlohmann::json record(const std::string& key, const Listed& listed) {
    nlohmann::json app = {{"kind", "software"},
                          {"trackId", std::stoull(key)},
                          {"trackName", "App " + key},
                          {"artistName", "Lantern Works"}};
    if (listed.rating) app["averageUserRating"] = *listed.rating;
    if (listed.ratings) app["userRatingCount"] = *listed.ratings;
    return app;
  }

  void list(const std::string& key, Listed listed) {
    std::lock_guard lock(mutex_);
    listed_[key] = listed;
  }
  int lookups() {
    std::lock_guard lock(mutex_);
    return lookups_;
  }

  // The job id is 1 each time, which the log lines in the tests show.
  static db::Job job(std::string kind, nlohmann::json payload) {
    db::Job taken = taken_job(1, std::move(kind));
    taken.payload = std::move(payload);
    return taken;
  }

  JobResult run(std::string kind, nlohmann::json payload) {
    return run_job(*runner_, job(std::move(kind), std::move(payload)));
  }

  // Works before and after a job has stored the app: an existing row is left as it is and its id
  // returned.
  std::int64_t app_row(std::string_view key) {
    exec(
        fmt::format("INSERT OR IGNORE INTO apps (store,key,name,seen_at) VALUES ('ios','{}',"
                    "'App {}',0)",
                    key, key));
    return std::stoll(text(fmt::format("SELECT id FROM apps WHERE store='ios' AND key='{}'", key)));
  }

  // Requests whose path holds the text.
  int requests_to(std::string_view part) {
    int n = 0;
    for (const auto& request : server_.requests()) n += request.path.find(part) != npos ? 1 : 0;
    return n;
  }
  static constexpr auto npos = std::string::npos;

  std::int64_t today() { return db::day_of(now_.load()); }

  // Keeps the zone at UTC while a test runs, so day numbers do not depend on the machine.
  quorvix::testing::ScopedTz utc_{"UTC"};
  // Atomic because tests set it without taking the mutex.
  std::atomic<int> lookup_status_ = 200;
  int lookups_ = 0;
  std::map<std::string, Listed> listed_;
  std::map<std::string, std::vector<std::string>> developer_apps_;
  std::optional<std::size_t> fail_alert_at_;
  std::vector<PageAlertCall> page_calls_;
  std::vector<std::vector<std::string>> review_calls_;
  std::vector<std::vector<ChartPlace>> chart_calls_;
  std::vector<db::DeveloperCheck> developer_calls_;
};

}  // namespace quorvix::engine::testing
