#pragma once

// An engine on a real data file in a temporary folder, with a settable clock, the events it
// sends and helpers that lay down products, queries and what the checks recorded.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "engine/open_engine.h"
#include "testing/scoped_tz.h"
#include "testing/sql_text.h"
#include "testing/temp_folder.h"

namespace quorvix::engine::testing {

inline constexpr std::int64_t kDay = 86'400;
inline constexpr std::int64_t kToday = 20'254;                 // 2025-06-15 in UTC
inline constexpr std::int64_t kNoon = kToday * kDay + 43'200;  // the fixture's "now"

class CheckFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = open_engine(tmp_ / "data", EngineParts{std::make_shared<MemorySecretStore>(),
                                                         [this] { return now_; }, std::nullopt});
    ASSERT_TRUE(opened) << opened.error().code();
    engine_ = *opened;
    receiver_.emplace(engine_->events.subscribe());
    first_ticket_ = engine_->wake.ticket();
  }

  // Every event sent so far.
  std::vector<nlohmann::json>& events() {
    while (auto event = receiver_->try_recv()) events_.push_back(std::move(*event));
    return events_;
  }

  db::Db& db() { return *engine_->db; }

  void exec(const std::string& sql) {
    auto ran = db().write([&](db::Writer& w) { return w->exec_script(sql); });
    ASSERT_TRUE(ran) << db::debug_text(ran.error()) << "\n" << sql;
  }

  // The first column of the first row as text; empty for NULL.
  std::string text(std::string_view sql) { return quorvix::testing::sql_text(db(), sql); }

  // "key=priority" of every queued job in queue order.
  std::string jobs() {
    return text(
        "SELECT group_concat(key||'='||priority, ' ') FROM (SELECT * FROM jobs ORDER BY id)");
  }

  std::int64_t app(std::string_view store, std::string_view key, std::string_view name) {
    exec(fmt::format("INSERT INTO apps (store,key,name,seen_at) VALUES ('{}','{}','{}',0)", store,
                     key, name));
    return std::stoll(
        text(fmt::format("SELECT id FROM apps WHERE store='{}' AND key='{}'", store, key)));
  }

  struct ProductSpec {
    std::string kind = "app";
    std::optional<std::int64_t> ios = std::nullopt;
    std::optional<std::int64_t> play = std::nullopt;
    std::vector<std::string> countries = {"us"};
    bool paused = false;
  };

  std::int64_t product(const ProductSpec& spec) {
    const std::int64_t id = ++products_;
    auto opt = [](std::optional<std::int64_t> v) {
      return v ? fmt::format("{}", *v) : std::string("NULL");
    };
    exec(fmt::format(
        "INSERT INTO products (id,kind,name,ios_app,play_app,position,paused,created_at) "
        "VALUES ({0},'{1}','p{0}',{2},{3},{0},{4},0)",
        id, spec.kind, opt(spec.ios), opt(spec.play), spec.paused ? 1 : 0));
    for (std::size_t i = 0; i < spec.countries.size(); ++i) {
      exec(fmt::format("INSERT INTO product_countries VALUES ({},'{}',{})", id, spec.countries[i],
                       i));
    }
    return id;
  }

  void rival(std::int64_t product_id, std::optional<std::int64_t> ios,
             std::optional<std::int64_t> play = std::nullopt) {
    auto opt = [](std::optional<std::int64_t> v) {
      return v ? fmt::format("{}", *v) : std::string("NULL");
    };
    exec(
        fmt::format("INSERT INTO rivals (product_id,name,ios_app,play_app,position,created_at) "
                    "VALUES ({},'r',{},{},0,0)",
                    product_id, opt(ios), opt(play)));
  }

  // The query of the keyword in the country and on the device, made when new.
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

  void answered(std::int64_t query_id, std::int64_t at) {
    exec(fmt::format(
        "INSERT OR REPLACE INTO latest (query_id,at,total,apps,top) VALUES ({},{},0,x'','[]')",
        query_id, at));
  }

  // Every kind of check of the norm in the country read recently, so no reach is due.
  void reach_read(std::string_view country, std::string_view norm, std::int64_t day) {
    exec(fmt::format("INSERT OR REPLACE INTO reach VALUES ('{}','{}',{},1,1)", country, norm, day));
  }

  std::vector<std::string> event_types() {
    std::vector<std::string> types;
    for (const auto& event : events()) types.push_back(event.value("type", ""));
    return types;
  }

  quorvix::testing::ScopedTz utc_{"UTC"};
  quorvix::testing::TempFolder tmp_;
  std::int64_t now_ = kNoon;
  // How often the source workers were woken since the engine opened.
  std::uint64_t wakes() const { return engine_->wake.ticket() - first_ticket_; }

  std::shared_ptr<Engine> engine_;
  std::optional<EventReceiver> receiver_;
  WakeSignal::Ticket first_ticket_ = 0;
  std::vector<nlohmann::json> events_;
  std::int64_t products_ = 0;
};

}  // namespace quorvix::engine::testing
