/*
 * Answers one Play query, first from the shared pool when sharing is on, else from a search page
 * read over the proxy or the own connection. Both ways go through record, which stores the places
 * and hands the changes to the rank alerts, and then through announce. Only an answer read from
 * the store is queued for the pool; a pooled one is not passed on. An unreadable page or a dead
 * proxy ends the job once its reason is stored, while errors such as a slow-down go back to the
 * caller for its retry rules.
 */
#include "engine/runner/play_search_job.h"
#include "core/try.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <array>
#include <utility>

#include "core/norm.h"
#include "db/library/keywords.h"
#include "db/observations/play_answers.h"
#include "db/observations/reviews.h"
#include "db/outbox.h"
#include "engine/digest.h"
#include "engine/runner/payload_checks.h"
#include "engine/runner/reach_job.h"
#include "engine/runner/search_job.h"
#include "engine/server/request.h"
#include "stores/fetcher.h"
#include "stores/hosts.h"
#include "stores/play_search.h"
#include "stores/text.h"
#include "stores/url.h"

namespace quorvix::engine {

namespace {

using nlohmann::json;
using stores::StoreError;
using stores::StoreErrorKind;

// The parameter names check_play_search_address lets through. A name added to play_search_address
// must be added here too, or the page request is refused.
constexpr std::array<std::string_view, 4> kSearchNames = {"q", "c", "hl", "gl"};

std::string upper_code(std::string_view code) {
  std::string upper(code);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

JobResult play_rank_alerts(Runner& runner, std::int64_t query_id, const db::QueryInfo& query,
                           std::span<const db::PlayRankChange> changes) {
  if (!runner.hooks.rank_alerts) return {};
  QUORVIX_TRY(
      runner.hooks.rank_alerts(runner.engine, query_id, query.text, query.country, changes));
  return {};
}

JobResult record(Runner& runner, std::int64_t query_id, const db::QueryInfo& query, std::int64_t at,
                 std::string_view source, std::span<const core::PlayHit> hits) {
  // Storing comes first because it answers the changes the alerts are about.
  QUORVIX_TRY_LET(changes, db::record_play_search(*runner.engine.db, query_id, at, source, hits));
  return play_rank_alerts(runner, query_id, query, changes);
}

void announce(Engine& engine, std::string_view country) {
  engine.events.send({{"type", "keywords"}, {"country", country}});
}

// A recent answer of another user, when the pool has one; every failure is silent.
std::optional<PlayPoolAnswer> ask_pool(Runner& runner, const db::QueryInfo& query) {
  // One item is asked, so read_play_pool_answer looks only at the first result. The keyword goes
  // out in its normal form, the same form share_play_results queues it in.
  ServerRequest request{
      "POST", std::string(kPlayPoolPath),
      json{{"items", json::array({{{"country", query.country},
                                   {"keyword", core::keyword_norm(query.text)}}})}},
      std::nullopt};
  auto answer = runner.hooks.server_call ? runner.hooks.server_call(request)
                                         : server_call(runner.engine, request);
  if (!answer) return std::nullopt;
  return read_play_pool_answer(*answer, runner.engine.clock());
}

// Sends the page request over the route: the proxy, falling back to the own connection on
// a time-out or a lost connection where the route allows it.
stores::StoreResult<std::string> send(const stores::Fetcher& fetcher,
                                      const stores::PlayProxy& route, const std::string& address) {
  if (!route.client) return stores::read_answer(fetcher.client(), address);
  auto answer = stores::read_answer(*route.client, address);
  if (answer) return answer;
  const StoreErrorKind kind = answer.error().kind;
  // Only a time-out or a lost connection is laid to the proxy; any other error, such as a
  // slow-down, is passed on without a second request.
  if (kind != StoreErrorKind::Timeout && kind != StoreErrorKind::Offline) return answer;
  // With own set and proxy_only not, the page is asked for once more directly. Otherwise the error
  // becomes ProxyDown, which the job records as a reason instead of retrying.
  if (route.own && !route.proxy_only) return stores::read_answer(fetcher.client(), address);
  return std::unexpected(StoreError::proxy_down());
}

}  // namespace

// Keeps the order of the hits, because the pool item carries no places beside the packages.
std::vector<std::string> result_keys(std::span<const core::PlayHit> results) {
  std::vector<std::string> keys;
  keys.reserve(results.size());
  for (const core::PlayHit& hit : results) keys.push_back(hit.package);
  return keys;
}

PlayPoolItem play_pool_item(std::string_view norm, std::string_view country, std::int64_t at,
                            std::span<const std::string> packages) {
  // Plain json keeps its keys in byte order, which the key below is computed over.
  json payload = {
      {"apps", packages}, {"at", utc_millis_text(at)}, {"country", country}, {"keyword", norm}};
  // The key hashes the whole payload, so the same keyword, country, time and packages give the
  // same key again. It has 41 characters: 9 of the prefix and 32 hex digits, half of the SHA-256.
  std::string key = "playpool-" + sha256_hex(payload.dump()).substr(0, 32);
  return {std::move(payload), std::move(key)};
}

void share_play_results(Engine& engine, std::string_view keyword, std::string_view country,
                        std::int64_t at, std::span<const std::string> packages) {
  // Read anew here, so switching sharing off while the page was being fetched keeps the answer
  // from being queued.
  if (!engine.settings.copy().shared_results) return;
  PlayPoolItem item = play_pool_item(core::keyword_norm(keyword), country, at, packages);
  auto queued = db::enqueue_outbox(*engine.db, "playpool", item.payload, item.key, engine.clock());
  // A failed enqueue is only logged: the places are already recorded, and the job does not fail
  // for the sharing.
  if (!queued) spdlog::warn("outbox: {}", queued.error().text);
}

// For the keyword "chess" and the country "de" the query is q=chess&c=apps&hl=en&gl=DE. The
// keyword is form-encoded, so an & or = inside it stays part of q.
std::string play_search_address(std::string_view keyword, const core::Country& country) {
  return "https://" + std::string(stores::kPlayHost) + std::string(kPlaySearchPath) +
         "?q=" + stores::form_encode(keyword) + "&c=apps&hl=en&gl=" + upper_code(country.code);
}

std::optional<StoreError> check_play_search_address(std::string_view address) {
  auto url = stores::Url::parse(address);
  if (!url || url->host() != stores::kPlayHost || url->path() != kPlaySearchPath) {
    return StoreError::not_allowed();
  }
  std::string_view query;
  std::optional<std::string> text = url->query();
  if (text) query = *text;
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view piece = query.substr(0, amp);
    // Takes one piece per turn: q=chess&c=apps gives q=chess, then c=apps. Without a further & the
    // rest becomes empty and the loop ends.
    query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
    const std::size_t equals = piece.find('=');
    // Names and values are compared after decoding, so an encoded spelling is judged like the
    // plain one. A piece without = is all name with an empty value, so a bare c is refused.
    const std::string name = stores::form_decode(piece.substr(0, equals));
    if (std::ranges::find(kSearchNames, name) == kSearchNames.end()) {
      return StoreError::not_allowed();
    }
    const std::string value =
        equals == std::string_view::npos ? "" : stores::form_decode(piece.substr(equals + 1));
    if (name == "c" && value != "apps") return StoreError::not_allowed();
  }
  return std::nullopt;
}

std::optional<PlayPoolAnswer> read_play_pool_answer(const json& answer, std::int64_t now) {
  if (!answer.is_object()) return std::nullopt;
  auto results = answer.find("results");
  if (results == answer.end() || !results->is_array() || results->empty()) return std::nullopt;
  const json& first = results->front();
  if (!first.is_object()) return std::nullopt;
  auto at = first.find("at");
  auto apps = first.find("apps");
  if (at == first.end() || !at->is_string() || apps == first.end() || !apps->is_array()) {
    return std::nullopt;
  }
  const std::optional<std::int64_t> seconds =
      db::rfc3339_seconds(at->get_ref<const std::string&>());
  // As for App Store answers: a day old is too old, and one dated ahead is refused beyond
  // the clocks' usual difference.
  if (!seconds || !shared_answer_usable(*seconds, now)) return std::nullopt;
  PlayPoolAnswer read{*seconds, {}};
  for (const json& app : *apps) {
    // One wrong entry drops the whole answer: skipping it would move the later packages up a
    // place.
    if (!app.is_string()) return std::nullopt;
    read.packages.push_back(app.get<std::string>());
  }
  return read;
}

JobResult run_play_search_job(Runner& runner, const db::Job& job, std::stop_token stop) {
  Engine& engine = runner.engine;
  const std::int64_t query_id = job.query_id.value_or(0);
  QUORVIX_TRY_LET(query, db::query_info(*engine.db, query_id));
  if (!table_country(query.country)) {
    return refuse_payload(job, fmt::format("the country {} is not in the table",
                                           nlohmann::json(query.country).dump()));
  }
  const core::Country& country = *core::country(query.country);

  if (engine.settings.copy().shared_results) {
    if (auto pooled = ask_pool(runner, query)) {
      std::vector<core::PlayHit> hits;
      hits.reserve(pooled->packages.size());
      for (std::string& package : pooled->packages) {
        hits.push_back(core::PlayHit{
            .package = std::move(package), .name = {}, .developer = {}, .rating = std::nullopt});
      }
      // Recorded at the time the pool answer gives, not the present one, so its real age is kept.
      if (auto recorded = record(runner, query_id, query, pooled->at, "shared", hits); !recorded) {
        return recorded;
      }
      announce(engine, query.country);
      return {};
    }
  }

  // Without a fetcher or a route, Play searches are not allowed: nothing is recorded.
  if (!engine.fetcher) return {};
  const stores::Fetcher& fetcher = *engine.fetcher;
  const stores::PlayProxy route = fetcher.play_proxy();
  if (!route.client && !route.own) return {};
  const std::string address = play_search_address(query.text, country);
  // A returned error means refused: the job ends as done with no request sent and nothing
  // recorded.
  if (check_play_search_address(address)) return {};
  // The wait comes after the pool and the route checks, so a job that ends there uses none of the
  // limit. A false answer becomes Offline, which apply_outcome requeues without counting the try.
  if (!fetcher.limiter(core::Source::PlaySearch).wait(fetcher.speed(), fetcher.burst(), stop)) {
    return std::unexpected(StoreError::offline());
  }

  auto page = send(fetcher, route, address);
  // A failed fetch is turned into the parser's result type, so the switch below handles fetch and
  // parse errors alike.
  auto hits = page ? stores::parse_play_search(*page)
                   : stores::StoreResult<std::vector<core::PlayHit>>(std::unexpected(page.error()));
  if (!hits) {
    switch (hits.error().kind) {
      case StoreErrorKind::NotAllowed:
        return {};
      case StoreErrorKind::Unreadable:
      case StoreErrorKind::ProxyDown: {
        // Waiting cures neither, so the query says why and the job is done.
        const std::string_view reason = hits.error().kind == StoreErrorKind::Unreadable
                                            ? kPlayUnreadableReason
                                            : kPlayProxyDownReason;
        QUORVIX_TRY(db::record_play_failure(*engine.db, query_id, reason, engine.clock()));
        return {};
      }
      default:
        return std::unexpected(std::move(hits.error()));
    }
  }
  // Taken once the page is parsed and used for both the record and the pool item, so the two agree
  // on the time.
  const std::int64_t at = engine.clock();
  if (auto recorded = record(runner, query_id, query, at, "device", *hits); !recorded) {
    return recorded;
  }
  share_play_results(engine, query.text, query.country, at, result_keys(*hits));
  announce(engine, query.country);
  return {};
}

}  // namespace quorvix::engine
