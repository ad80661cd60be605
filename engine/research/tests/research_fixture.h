#pragma once

// An engine on a real data file whose App Store and maker's server are fake ones on
// 127.0.0.1 (real TLS through a host map), with a clock the test sets and helpers that lay
// down products, queries, checks and stored suggestion lists.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "db/observations/suggestions.h"
#include "engine/api/dispatch.h"
#include "engine/open_engine.h"
#include "engine/tests/maker_fixture.h"
#include "stores/fetcher.h"
#include "stores/hosts.h"
#include "testing/compressed_time.h"
#include "testing/fake_maker_server.h"
#include "testing/fake_store_server.h"
#include "testing/scoped_tz.h"
#include "testing/sql_text.h"
#include "testing/temp_folder.h"

namespace quorvix::engine::testing {

inline constexpr std::int64_t kDaySecs = 86'400;
inline constexpr std::int64_t kTheDay = 20'254;  // 2025-06-15 in UTC
inline constexpr std::int64_t kNoonNow = kTheDay * kDaySecs + 43'200;

// A hints answer in the App Store's plist form.
inline std::string hints_answer(const std::vector<std::string>& terms) {
  std::string out = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>hints</key><array>";
  for (const auto& term : terms) {
    out += fmt::format("<dict><key>term</key><string>{}</string></dict>", term);
  }
  return out + "</array></dict></plist>";
}

// A search answer naming the App Store ids, in order.
inline std::string search_answer(const std::vector<int>& ids) {
  nlohmann::json results = nlohmann::json::array();
  for (int id : ids) {
    results.push_back({{"kind", "software"},
                       {"trackId", id},
                       {"trackName", fmt::format("App {}", id)},
                       {"artistName", "Lantern Works"}});
  }
  return nlohmann::json{{"resultCount", ids.size()}, {"results", results}}.dump();
}

class ResearchFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    stores::HttpClientOptions http;
    http.connect_to = store_.connect_to_entries();
    http.ca_pem = store_.ca_pem();
    EngineParts parts{
        secrets_, [this] { return now_.load(); },
        stores::shared_fetcher({.http = std::move(http), .limiter_hooks = time_.hooks()}),
        ServerOptions{maker_.connect_to_entries(), maker_.ca_pem()}};
    auto opened = open_engine(tmp_ / "data", std::move(parts));
    ASSERT_TRUE(opened) << opened.error().code();
    engine_ = *opened;
    receiver_.emplace(engine_->events.subscribe());
  }

  // The engine's connections go before the servers, which would wait for them.
  void TearDown() override {
    receiver_.reset();
    engine_.reset();
  }

  api::ApiResult<nlohmann::json> call(std::string_view method, nlohmann::json args) {
    return api::dispatch(*engine_, Caller::page(), method, std::move(args));
  }

  nlohmann::json ok(std::string_view method, nlohmann::json args) {
    auto answer = call(method, std::move(args));
    EXPECT_TRUE(answer) << method << ": "
                        << (answer ? ""
                                   : fmt_api_error(answer.error()) + " " +
                                         answer.error().detail.value_or(""));
    return answer ? *answer : nlohmann::json();
  }

  db::Db& db() { return *engine_->db; }
  Engine& engine() { return *engine_; }

  void exec(const std::string& sql) {
    auto ran = db().write([&](db::Writer& w) { return w->exec_script(sql); });
    ASSERT_TRUE(ran) << db::debug_text(ran.error()) << "\n" << sql;
  }
  std::string text(std::string_view sql) { return quorvix::testing::sql_text(db(), sql); }

  // "key" of every queued job in queue order, blank-separated.
  std::string jobs() {
    return text("SELECT group_concat(key, ' ') FROM (SELECT * FROM jobs ORDER BY id)");
  }
  std::int64_t job_count() { return std::stoll(text("SELECT count(*) FROM jobs")); }

  std::int64_t app(std::string_view key, std::string_view name) {
    exec(fmt::format("INSERT INTO apps (store,key,name,seen_at) VALUES ('ios','{}','{}',0)", key,
                     name));
    return std::stoll(text(fmt::format("SELECT id FROM apps WHERE store='ios' AND key='{}'", key)));
  }

  std::int64_t product(std::string_view name, std::optional<std::int64_t> ios,
                       std::vector<std::string> countries = {"us"}, std::string_view tagline = "") {
    const std::int64_t id = ++products_;
    exec(fmt::format(
        "INSERT INTO products (id,kind,name,tagline,ios_app,position,paused,created_at) "
        "VALUES ({0},'app','{1}','{2}',{3},{0},0,0)",
        id, name, tagline, ios ? fmt::format("{}", *ios) : "NULL"));
    for (std::size_t i = 0; i < countries.size(); ++i) {
      exec(fmt::format("INSERT INTO product_countries VALUES ({},'{}',{})", id, countries[i], i));
    }
    return id;
  }

  void rival(std::int64_t product_id, std::int64_t ios, int position) {
    exec(fmt::format(
        "INSERT INTO rivals (product_id,name,ios_app,position,created_at) VALUES ({},'r',{},{},0)",
        product_id, ios, position));
  }

  std::int64_t query(std::string_view keyword, std::string_view country = "us",
                     std::string_view platform = "iphone") {
    exec(fmt::format("INSERT OR IGNORE INTO keywords (text,norm) VALUES ('{0}','{0}')", keyword));
    exec(
        fmt::format("INSERT OR IGNORE INTO queries (keyword_id,country,platform) "
                    "SELECT id,'{}','{}' FROM keywords WHERE norm='{}'",
                    country, platform, keyword));
    return std::stoll(
        text(fmt::format("SELECT q.id FROM queries q JOIN keywords k ON k.id=q.keyword_id "
                         "WHERE k.norm='{}' AND q.country='{}' AND q.platform='{}'",
                         keyword, country, platform)));
  }

  void track(std::int64_t product_id, std::int64_t query_id) {
    exec(fmt::format("INSERT INTO tracked (product_id,query_id,added_at) VALUES ({},{},0)",
                     product_id, query_id));
  }

  // A stored list of the start, saved at `at`.
  void suggestions(std::string_view country, std::string_view start,
                   const std::vector<std::string>& list, std::int64_t at) {
    auto saved = db::save_suggestions(db(), country, start, list, at);
    ASSERT_TRUE(saved) << saved.error().text;
  }

  // The requests the fake App Store saw for the path.
  std::size_t store_requests(std::string_view path) {
    std::size_t n = 0;
    for (const auto& request : store_.requests()) n += request.path == path ? 1 : 0;
    return n;
  }

  std::vector<std::string> event_types() {
    std::vector<std::string> out;
    while (auto event = receiver_->try_recv()) out.push_back(event->value("type", ""));
    return out;
  }

  static constexpr std::string_view kSearchPath = "/search";
  static constexpr std::string_view kHintsPath = "/WebObjects/MZSearchHints.woa/wa/hints";

  quorvix::testing::ScopedTz utc_{"UTC"};
  quorvix::testing::TempFolder tmp_;
  std::atomic<std::int64_t> now_ = kNoonNow;
  std::shared_ptr<MemorySecretStore> secrets_ = std::make_shared<MemorySecretStore>();
  quorvix::testing::KeyBytes device_key_ = install_device(*secrets_);
  quorvix::testing::CompressedTime time_;
  quorvix::testing::FakeStoreServer store_{{std::string(stores::kAppleSearchHost),
                                            std::string(stores::kAppleHintsHost),
                                            std::string(stores::kAppleWebHost)}};
  quorvix::testing::FakeMakerServer maker_{device_key_};
  std::shared_ptr<Engine> engine_;
  std::optional<EventReceiver> receiver_;
  std::int64_t products_ = 0;
};

}  // namespace quorvix::engine::testing
