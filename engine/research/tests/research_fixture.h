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
#include "engine/tests/check_fixture.h"
#include "engine/tests/maker_fixture.h"
#include "stores/fetcher.h"
#include "stores/hosts.h"
#include "testing/compressed_time.h"
#include "testing/fake_maker_server.h"
#include "testing/fake_store_server.h"

namespace quorvix::engine::testing {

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

// The check fixture's helpers over an engine whose stores and maker's server are the fakes.
class ResearchFixture : public CheckFixture {
 protected:
  void SetUp() override {
    stores::HttpClientOptions http;
    http.connect_to = store_.connect_to_entries();
    http.ca_pem = store_.ca_pem();
    EngineParts parts{
        secrets_, [this] { return now_; },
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

  ApiResult<nlohmann::json> call(std::string_view method, nlohmann::json args) {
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

  Engine& engine() { return *engine_; }

  std::int64_t job_count() { return std::stoll(text("SELECT count(*) FROM jobs")); }

  std::int64_t app(std::string_view key, std::string_view name) {
    return CheckFixture::app("ios", key, name);
  }

  // An app product with its name, tagline and countries.
  std::int64_t product(std::string_view name, std::optional<std::int64_t> ios,
                       std::vector<std::string> countries = {"us"}, std::string_view tagline = "") {
    ProductSpec spec;
    spec.ios = ios;
    spec.countries = std::move(countries);
    const std::int64_t id = CheckFixture::product(spec);
    exec(fmt::format("UPDATE products SET name='{}',tagline='{}' WHERE id={}", name, tagline, id));
    return id;
  }

  void rival(std::int64_t product_id, std::int64_t ios, int position) {
    CheckFixture::rival(product_id, ios);
    exec(fmt::format("UPDATE rivals SET position={} WHERE id=(SELECT max(id) FROM rivals)",
                     position));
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

  static constexpr std::string_view kSearchPath = "/search";
  static constexpr std::string_view kHintsPath = "/WebObjects/MZSearchHints.woa/wa/hints";

  std::shared_ptr<MemorySecretStore> secrets_ = std::make_shared<MemorySecretStore>();
  quorvix::testing::KeyBytes device_key_ = install_device(*secrets_);
  quorvix::testing::CompressedTime time_;
  quorvix::testing::FakeStoreServer store_{{std::string(stores::kAppleSearchHost),
                                            std::string(stores::kAppleHintsHost),
                                            std::string(stores::kAppleWebHost)}};
  quorvix::testing::FakeMakerServer maker_{device_key_};
};

}  // namespace quorvix::engine::testing
