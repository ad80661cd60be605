#pragma once

// Research of one keyword as the App Store sees it today, the App Store's suggestions of a
// typed start, and start words taken from an app's name and subtitle.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/norm.h"
#include "db/views/keyword_detail.h"
#include "engine/engine.h"
#include "engine/error.h"
#include "engine/runner/runner.h"
#include "stores/store_source.h"

namespace quorvix::engine {

inline constexpr std::size_t kResearchMaxChars = 100;
// A check this recent is never searched again, even when the user asks.
inline constexpr std::int64_t kResearchGuardSecs = 61;
// Stored suggestions serve this long before the store is asked again.
inline constexpr std::int64_t kSuggestionsFreshSecs = 604'800;
inline constexpr std::size_t kStarterLookups = 4;
inline constexpr std::size_t kStarterSuggestions = 6;
inline constexpr std::size_t kStarterWords = 40;

struct Research {
  db::KeywordDetail detail;
  std::vector<std::string> suggestions;
  bool fresh = false;  // a new check was due
  // Why the live check failed while an older one is shown; none when nothing failed.
  std::optional<ApiError> failure;
};

// Keys "detail", "failure" (null or {"code", "message"}), "fresh", "suggestions".
nlohmann::json research_json(const Research& research);

struct StartWord {
  std::string text;
  std::string from;  // "name", "subtitle" or "store"

  bool operator==(const StartWord&) const = default;
};

// Keys "from", "text".
nlohmann::json start_words_json(const std::vector<StartWord>& words);

// What research needs besides the engine: the store adapter a user waits on (burst on) and
// the rules that run after a search is recorded.
struct ResearchParts {
  std::shared_ptr<const stores::StoreSource> store;
  RunnerHooks hooks;
};

// True when there is no time or its local day lies before now's.
bool before_today(std::optional<std::int64_t> at, std::int64_t now);

// The App Store's suggestions for the start's norm in the country: a stored list younger
// than seven days, else the store's, stored before it is answered. An empty norm answers
// an empty list without asking; a country outside the table is refused before any address.
std::expected<std::vector<std::string>, ApiError> start_suggestions(
    Engine& engine, const stores::StoreSource& store, std::string_view start,
    std::string_view country, std::stop_token stop);

// The keyword's detail after a search when the stored check is not from today (or the user
// asks again), with its suggestions. The country is stored and asked for in the table's form.
std::expected<Research, ApiError> research(Engine& engine, const ResearchParts& parts,
                                           std::string_view text, std::string_view country,
                                           core::Platform platform, bool again,
                                           std::stop_token stop);

// Appends {word, from} unless the word is empty or an entry has the same norm.
void push_unique_word(std::vector<StartWord>& list, std::string_view word, std::string_view from);

// The words of the name and subtitle, then the first six suggestions of each of the first
// four words, at most 40, each norm once. Failed lookups add nothing; never fails.
std::vector<StartWord> starter_words(Engine& engine, const stores::StoreSource& store,
                                     std::string_view name, std::string_view subtitle,
                                     std::string_view country, std::stop_token stop);

}  // namespace quorvix::engine
