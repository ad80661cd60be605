/*
 * Looks a keyword up for one country and platform, and gathers words to start from out of an app's
 * name and subtitle. research finds the query's id, searches the store when the last check is old
 * enough, records the answer, then reads the detail back from the database. Both it and
 * starter_words get suggestions through start_suggestions, which tries the stored list before the
 * store; starter_words runs several of those calls at once on the shared engine and store.
 */
#include "engine/research/research.h"
#include "core/try.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <array>
#include <thread>
#include <utility>

#include "core/title_words.h"
#include "core/unicode.h"
#include "db/day.h"
#include "db/library/keywords.h"
#include "db/observations/suggestions.h"
#include "engine/error.h"
#include "engine/runner/search_job.h"
#include "stores/store_links.h"

namespace quorvix::engine {

using nlohmann::json;

namespace {

constexpr std::string_view kKeywordLength = "Type a keyword, at most 100 characters.";
constexpr std::string_view kNoStore = "There is no store for that country.";

json failure_json(const std::optional<ApiError>& failure) {
  if (!failure) return nullptr;
  return json{{"code", failure->code()}, {"message", failure->message}};
}

}  // namespace

json research_json(const Research& research) {
  return json{{"detail", research.detail},
              {"failure", failure_json(research.failure)},
              {"fresh", research.fresh},
              {"suggestions", research.suggestions}};
}

json start_words_json(const std::vector<StartWord>& words) {
  json out = json::array();
  for (const StartWord& word : words) out.push_back(json{{"from", word.from}, {"text", word.text}});
  return out;
}

// Compares calendar days, not elapsed time: a check two minutes ago counts as before today if the
// day changed in between. A query never checked counts too.
bool before_today(std::optional<std::int64_t> at, std::int64_t now) {
  return !at || db::day_of(*at) < db::day_of(now);
}

std::expected<std::vector<std::string>, ApiError> start_suggestions(
    Engine& engine, const stores::StoreSource& store, std::string_view start,
    std::string_view country, std::stop_token stop) {
  const std::string norm = core::keyword_norm(start);
  // Comes before the country check, so a start with an empty normal form gives an empty list even
  // for an unknown country.
  if (norm.empty()) return std::vector<std::string>{};
  auto code = stores::known_country_code(country);
  if (!code) return std::unexpected(invalid_request(std::string(kNoStore)));
  QUORVIX_TRY_LET(stored, from_db(db::fresh_suggestions(*engine.db, *code, norm,
                                                        kSuggestionsFreshSecs, engine.clock())));
  // Tests for presence, not content: a stored list that is empty still answers without a store
  // call.
  if (stored) return std::move(*stored);
  auto list = store.hints(norm, *code, std::move(stop));
  if (!list) return std::unexpected(store_error_to_api(std::move(list.error())));
  QUORVIX_TRY(from_db(db::save_suggestions(*engine.db, *code, norm, *list, engine.clock())));
  return std::move(*list);
}

std::expected<Research, ApiError> research(Engine& engine, const ResearchParts& parts,
                                           std::string_view text, std::string_view country,
                                           core::Platform platform, bool again,
                                           std::stop_token stop) {
  const std::string_view trimmed = core::trim_white_space(text);
  const std::size_t chars = core::code_point_count(trimmed);
  if (chars == 0 || chars > kResearchMaxChars) {
    return std::unexpected(invalid_request(std::string(kKeywordLength)));
  }
  auto code = stores::known_country_code(country);
  if (!code) return std::unexpected(invalid_request(std::string(kNoStore)));

  QUORVIX_TRY_LET(query_id, from_db(db::query_id_for(*engine.db, trimmed, *code, platform)));
  QUORVIX_TRY_LET(first, from_db(db::keyword_detail(*engine.db, query_id, std::nullopt)));

  const std::int64_t now = engine.clock();
  const std::optional<std::int64_t> checked_at = first.checked_at;
  Research out;
  out.fresh = again || before_today(checked_at, now);
  // The guard also holds back a search asked for with `again`. `fresh` stays true in that case, so
  // it says a search was due, not that one ran.
  const bool too_soon = checked_at && now - *checked_at < kResearchGuardSecs;
  if (out.fresh && !too_soon) {
    // `stop` is passed as a copy because the suggestions lookup further down still needs it.
    auto answer = parts.store->search(trimmed, *code, platform, stop);
    if (answer) {
      Runner runner(engine, parts.store, parts.hooks);
      const db::QueryInfo query{std::string(trimmed), *code, platform};
      auto recorded = finish_search(runner, query_id, query, *answer, std::nullopt);
      if (!recorded) {
        return std::unexpected(engine_error_to_api(EngineError{recorded.error()}));
      }
    } else if (!checked_at) {
      // With no earlier check there is no older result to fall back on, so the store's error
      // becomes the whole answer.
      return std::unexpected(store_error_to_api(std::move(answer.error())));
    } else {
      // An earlier check exists, so its detail is still returned, with the failure beside it.
      // Logging comes first because the next line moves the error away.
      spdlog::info("research: {}", stores::store_error_text(answer.error()));
      out.failure = store_error_to_api(std::move(answer.error()));
    }
  }

  // Read a second time so that the detail includes what finish_search has just recorded; the first
  // read supplied only the time of the last check.
  QUORVIX_TRY_LET(detail, from_db(db::keyword_detail(*engine.db, query_id, std::nullopt)));
  out.detail = std::move(detail);
  auto suggestions = start_suggestions(engine, *parts.store, trimmed, *code, std::move(stop));
  // Failed suggestions leave the list empty and do not fail the research.
  if (suggestions) out.suggestions = std::move(*suggestions);
  return out;
}

// Words are compared by normal form, and the first one in keeps its spelling and its `from`, so
// the order of calls decides which origin a shared word shows.
void push_unique_word(std::vector<StartWord>& list, std::string_view word, std::string_view from) {
  if (word.empty()) return;
  const std::string norm = core::keyword_norm(word);
  for (const StartWord& entry : list) {
    if (core::keyword_norm(entry.text) == norm) return;
  }
  list.push_back(StartWord{std::string(word), std::string(from)});
}

std::vector<StartWord> starter_words(Engine& engine, const stores::StoreSource& store,
                                     std::string_view name, std::string_view subtitle,
                                     std::string_view country, std::stop_token stop) {
  const std::vector<std::string> all = core::title_words(name, subtitle);
  const std::vector<std::string> names = core::title_words(name, "");
  std::vector<StartWord> list;
  for (const std::string& word : all) {
    // A word found in both the name and the subtitle is labelled "name".
    const bool in_name = std::ranges::find(names, word) != names.end();
    push_unique_word(list, word, in_name ? "name" : "subtitle");
  }

  // Capped at the size of `found`, so each lookup has a slot of its own and the threads write
  // without a lock.
  const std::size_t asked = std::min(all.size(), kStarterLookups);
  std::array<std::vector<std::string>, kStarterLookups> found;
  {
    std::vector<std::jthread> lookups;
    for (std::size_t i = 0; i < asked; ++i) {
      // `i` is captured by value since the loop goes on changing it; the rest, captured by
      // reference, outlives the threads because the block's end joins them.
      lookups.emplace_back([&, i] {
        auto list_of = start_suggestions(engine, store, all[i], country, stop);
        if (list_of) found[i] = std::move(*list_of);
      });
    }
  }  // joined here
  // Merging after the join, in word order, keeps the result independent of which lookup finished
  // first.
  for (std::size_t i = 0; i < asked; ++i) {
    const std::size_t take = std::min(found[i].size(), kStarterSuggestions);
    for (std::size_t j = 0; j < take; ++j) push_unique_word(list, found[i][j], "store");
  }
  // Title words went in before the suggestions, so the cut takes suggestions from the last words
  // first.
  if (list.size() > kStarterWords) list.resize(kStarterWords);
  return list;
}

}  // namespace quorvix::engine
