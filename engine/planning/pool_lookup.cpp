/*
 * Collects the queries without an answer today, asks the server for them in batches, and keeps
 * through read_result only the results that match a query asked. The leading apps of those results
 * are then looked up in the store, country by country, and joined back to their answers. Parking
 * comes last, so an early return on a failed request leaves PoolAnswers untouched.
 */
#include "engine/planning/pool_lookup.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "db/day.h"
#include "db/library/check_order.h"
#include "db/library/keywords.h"
#include "db/observations/reviews.h"
#include "engine/planning/job_builders.h"

namespace quorvix::engine {

namespace {

using nlohmann::json;

// One result of the pool that names a query asked in this run.
struct PoolResult {
  PoolKey key;
  std::int64_t at = 0;
  std::vector<std::uint64_t> ids;     // the whole answer in store order
  std::vector<std::string> detailed;  // the first apps' keys, whose details are needed
};

// The date fills ten characters, as in "2024-05-01", so index 10 holds the separator; the size
// test keeps shorter text from being read past its end.
std::optional<std::int64_t> pool_time(std::string text) {
  // RFC 3339 allows a space between the date and the time.
  if (text.size() > 10 && text[10] == ' ') text[10] = 'T';
  return db::rfc3339_seconds(text);
}

// What a run left out of the server's answers, told once in the log.
struct Dropped {
  std::size_t not_asked = 0;
  std::size_t cut = 0;
};

// Reads a result object; none for one of the wrong shape (skipped quietly) or one for an
// item this run did not ask about (counted).
std::optional<PoolResult> read_result(const json& result, const std::set<PoolKey>& asked,
                                      Dropped& dropped) {
  if (!result.is_object()) return std::nullopt;
  auto text = [&](const char* name) -> const std::string* {
    auto it = result.find(name);
    return it != result.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
  };
  const std::string* keyword = text("keyword");
  const std::string* country = text("country");
  const std::string* platform = text("platform");
  const std::string* at = text("at");
  if (!keyword || !country || !platform || !at) return std::nullopt;
  const std::optional<std::int64_t> seconds = pool_time(*at);
  if (!seconds) return std::nullopt;
  // Only the keyword is normalised here; country and platform must match the query's own text
  // exactly, or the result counts as not asked.
  PoolResult read{PoolKey{core::keyword_norm(*keyword), *country, *platform}, *seconds, {}, {}};
  if (!asked.contains(read.key)) {
    ++dropped.not_asked;
    return std::nullopt;
  }
  if (auto apps = result.find("apps"); apps != result.end() && apps->is_array()) {
    for (std::size_t i = 0; i < apps->size(); ++i) {
      const json& app = (*apps)[i];
      // Negative numbers must be refused before the unsigned read below, which would turn -1 into
      // a huge id. Strings and fractions are skipped too.
      const bool counts =
          app.is_number_unsigned() || (app.is_number_integer() && app.get<std::int64_t>() >= 0);
      if (!counts) continue;
      const auto id = app.get<std::uint64_t>();
      // Tested before the push, so exactly 200 ids pass uncounted and a 201st valid one marks the
      // answer as cut, once.
      if (read.ids.size() == kPoolMaxIds) {
        ++dropped.cut;
        break;
      }
      read.ids.push_back(id);
      if (i < kPoolDetailedApps) read.detailed.push_back(fmt::format("{}", id));
    }
  }
  return read;
}

void log_failure(const ApiError& error) { spdlog::info("pool: {}", fmt_api_error(error)); }

}  // namespace

void pool_lookup(Engine& engine, const ServerCall& server_call, const stores::StoreSource& store,
                 PoolAnswers& answers, std::stop_token stop) {
  if (!engine.settings.copy().shared_results) return;
  const std::int64_t now = engine.clock();
  const std::int64_t today = db::day_of(now);

  auto turns = db::check_order(*engine.db);
  if (!turns) return log_failure(user_error_text(std::move(turns.error())));
  json items = json::array();
  std::set<PoolKey> asked;
  for (const db::QueryTurn& turn : *turns) {
    // Compares days, not elapsed hours: an answer from late yesterday is asked for again just
    // after midnight, and a query never answered is always asked.
    if (turn.latest_at && db::day_of(*turn.latest_at) >= today) continue;
    auto info = db::query_info(*engine.db, turn.query_id);
    if (!info) return log_failure(user_error_text(std::move(info.error())));
    const std::string_view platform = core::platform_text(info->platform);
    items.push_back(
        json{{"country", info->country}, {"keyword", info->text}, {"platform", platform}});
    asked.insert(pool_key(info->text, info->country, info->platform));
  }
  if (items.empty()) return;

  std::vector<PoolResult> results;
  Dropped dropped;
  // 250 items go out as 100, 100 and 50. A failed call gives up the earlier batches' results as
  // well, while a reply of the wrong shape loses only its own batch.
  for (std::size_t from = 0; from < items.size(); from += kPoolItemsPerRequest) {
    const std::size_t to = std::min(items.size(), from + kPoolItemsPerRequest);
    json batch = json::array();
    for (std::size_t i = from; i < to; ++i) batch.push_back(items[i]);
    auto answer = server_call(
        ServerRequest{"POST", "/v1/pool/lookup", json{{"items", std::move(batch)}}, std::nullopt});
    if (!answer) return log_failure(answer.error());
    auto found = answer->is_object() ? answer->find("results") : answer->end();
    if (!answer->is_object() || found == answer->end() || !found->is_array()) continue;
    for (const json& result : *found) {
      if (auto read = read_result(result, asked, dropped)) results.push_back(std::move(*read));
    }
  }
  if (dropped.not_asked > 0) {
    spdlog::info("pool: {} answers for queries not asked were dropped", dropped.not_asked);
  }
  if (dropped.cut > 0) {
    spdlog::info("pool: {} answers longer than {} apps were cut", dropped.cut, kPoolMaxIds);
  }

  // The first apps of every answer, each looked up once per country.
  std::map<std::string, std::vector<std::string>> wanted;
  // The set spots repeats while the vectors in wanted stay contiguous, which the spans below need.
  // An app seen in two countries is looked up for both.
  std::set<std::pair<std::string, std::string>> filed;
  for (const PoolResult& result : results) {
    for (const std::string& key : result.detailed) {
      if (filed.emplace(result.key.country, key).second) {
        wanted[result.key.country].push_back(key);
      }
    }
  }
  std::map<std::pair<std::string, std::string>, core::AppInfo> details;
  for (const auto& [country, keys] : wanted) {
    for (std::size_t from = 0; from < keys.size(); from += kLookupBatch) {
      const std::size_t n = std::min(kLookupBatch, keys.size() - from);
      auto apps = store.lookup(std::span(keys).subspan(from, n), country, stop);
      if (!apps) return log_failure(store_error_to_api(std::move(apps.error())));
      for (core::AppInfo& app : *apps) {
        // Copied out first, because app itself is moved from in the next statement.
        std::string key = app.key;
        details.insert_or_assign({country, std::move(key)}, std::move(app));
      }
    }
  }

  // Only now, with every request answered, are answers parked.
  for (PoolResult& result : results) {
    db::SearchAnswer answer;
    for (const std::string& key : result.detailed) {
      auto it = details.find({result.key.country, key});
      // Stopping at the first gap keeps the details aligned with the leading ids; the short list
      // then fails the size test below.
      if (it == details.end()) break;
      answer.results.push_back(it->second);
    }
    // With 14 ids ten details are required, with 3 ids three, and with none zero, so an answer
    // without apps passes.
    if (answer.results.size() < std::min(kPoolDetailedApps, result.ids.size())) continue;
    // Measured against the clock read at the start: with now at 1000, a time of 1300 passes and
    // 1301 is skipped.
    if (result.at > now + kPoolClockSlackSecs) continue;
    answer.ids = std::move(result.ids);
    answer.source = "shared";
    answer.at = result.at;
    // The key is moved only here, after its country has served the detail search. If two results
    // share a key, the later one replaces the earlier.
    answers.put(std::move(result.key), std::move(answer));
  }
}

}  // namespace quorvix::engine
