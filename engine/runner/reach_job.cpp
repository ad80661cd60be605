/*
 * Finds how few typed characters bring a word up in the store's suggestions by a binary search
 * over its prefixes. The job asks for the whole word first, narrows the range with lists the
 * database already holds, and only then asks for the middle of what is left. Those requests go
 * through one lookup that serves a fresh stored list or fetches and stores a new one, so later
 * jobs can reuse it. The outcome, "not suggested" included, is saved, compared with an earlier
 * day's reading through the alert hook, and announced as an event.
 */
#include "engine/runner/reach_job.h"
#include "core/try.h"

#include <spdlog/spdlog.h>

#include <optional>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/countries.h"
#include "core/norm.h"
#include "core/unicode.h"
#include "db/day.h"
#include "db/observations/reach.h"
#include "db/observations/suggestions.h"
#include "engine/runner/payload_checks.h"
#include "engine/runner/run_job.h"

namespace quorvix::engine {

namespace {

// The first suggestion that reads as the word; none when no suggestion does.
std::optional<std::size_t> match_index(std::span<const std::string> list, std::string_view word) {
  for (std::size_t i = 0; i < list.size(); ++i) {
    // Only the suggestion is normalised here, so the word must already be in the form keyword_norm
    // returns or nothing matches.
    if (core::keyword_norm(list[i]) == word) return i;
  }
  return std::nullopt;
}

// The letters are a prefix length in characters; the index is a zero-based place in that prefix's
// list.
struct Best {
  std::size_t letters = 0;
  std::size_t index = 0;
};

// The reading: none when the whole word is not suggested.
std::expected<std::optional<Best>, EngineError> measure(Runner& runner, std::string_view word,
                                                        std::string_view country,
                                                        std::stop_token stop) {
  const std::vector<std::size_t> ends = char_ends(word);
  QUORVIX_TRY_LET(whole, suggestions_for(runner, word, country, stop));
  const std::optional<std::size_t> found = match_index(whole, word);
  if (!found) return std::nullopt;
  // The whole word is the fallback reading and stands unless a shorter prefix also shows the word.
  Best best{ends.size(), *found};

  // Lengths count characters from 1 while ends holds byte offsets, so a cut never splits a
  // multi-byte character.
  auto prefix = [&](std::size_t length) { return word.substr(0, ends[length - 1]); };
  const std::vector<std::size_t> lengths = candidate_lengths(word);
  // Candidates below lo count as misses and hi is the shortest known hit; hi equal to
  // lengths.size() means only the whole word is known to show it.
  std::size_t lo = 0;
  std::size_t hi = lengths.size();
  // Lists stored today narrow the interval before anything is asked.
  const std::int64_t now = runner.engine.clock();
  for (std::size_t i = 0; i < lengths.size(); ++i) {
    QUORVIX_TRY_LET(stored, db::fresh_suggestions(*runner.engine.db, country, prefix(lengths[i]),
                                                  kSuggestionsMaxAge, now));
    // Lengths ascend, so the first stored hit fixes hi and the later entries are passed over.
    if (!stored || i >= hi) continue;
    if (auto at = match_index(*stored, word)) {
      hi = i;
      best = {lengths[i], *at};
    } else {
      lo = std::max(lo, i + 1);
    }
  }
  // Once a prefix shows the word, every longer one is taken to show it too.
  while (lo < hi) {
    // For "chess" with nothing stored, lengths are 1 to 4 and mid is 2: a hit at length 3 sets hi
    // to 2, a miss at length 2 sets lo to 2, and the reading is 3 letters after two steps.
    const std::size_t mid = (lo + hi) / 2;
    QUORVIX_TRY_LET(list, suggestions_for(runner, prefix(lengths[mid]), country, stop));
    if (auto at = match_index(list, word)) {
      hi = mid;
      best = {lengths[mid], *at};
    } else {
      lo = mid + 1;
    }
  }
  return best;
}

}  // namespace

std::vector<std::size_t> char_ends(std::string_view text) {
  std::vector<std::size_t> ends;
  std::size_t pos = 0;
  while (pos < text.size()) {
    // The call moves pos past the character it reads, which is what ends the loop. "café" in UTF-8
    // gives 1, 2, 3 and 5.
    core::next_code_point(text, pos);
    ends.push_back(pos);
  }
  return ends;
}

std::vector<std::size_t> candidate_lengths(std::string_view word) {
  const std::vector<std::size_t> ends = char_ends(word);
  std::vector<std::size_t> lengths;
  // The loop stays below last, which leaves out the whole word that measure asks for separately.
  // "to do" gives 1, 2 and 4, as 3 ends in the space; a 30-character word stops at 25.
  const std::size_t last = std::min(ends.size(), kReachMaxPrefix);
  for (std::size_t length = 1; length < last; ++length) {
    // The prefix's last character starts where the one before it ends.
    std::size_t pos = length == 1 ? 0 : ends[length - 2];
    if (core::next_code_point(word, pos) != U' ') lengths.push_back(length);
  }
  return lengths;
}

std::expected<std::vector<std::string>, EngineError> suggestions_for(Runner& runner,
                                                                     std::string_view start,
                                                                     std::string_view country,
                                                                     std::stop_token stop) {
  db::Db& db = *runner.engine.db;
  QUORVIX_TRY_LET(
      stored, db::fresh_suggestions(db, country, start, kSuggestionsMaxAge, runner.engine.clock()));
  if (stored) return std::move(*stored);
  QUORVIX_TRY_LET(fetched, runner.store->hints(start, country, std::move(stop)));
  QUORVIX_TRY(db::save_suggestions(db, country, start, fetched, runner.engine.clock()));
  return std::move(fetched);
}

JobResult run_reach_job(Runner& runner, const db::Job& job, std::stop_token stop) {
  Engine& engine = runner.engine;
  const std::string word = payload_text(job.payload, "word");
  const std::string country = payload_text(job.payload, "country");
  if (!table_country(country)) {
    return refuse_country(job, country);
  }
  QUORVIX_TRY_LET(best, measure(runner, word, country, stop));

  // Read before today's row replaces what today already holds.
  QUORVIX_TRY_LET(earlier, db::last_two_reach(*engine.db, country, word));
  std::optional<db::ReachMeasure> reading;
  if (best) {
    // The saved place counts from 1, so index 0 becomes place 1.
    reading = db::ReachMeasure{static_cast<std::int64_t>((best)->letters),
                               static_cast<std::int64_t>((best)->index) + 1};
  }
  // One clock reading serves both the save and the day comparison, so they agree even around
  // midnight.
  const std::int64_t now = engine.clock();
  if (auto saved = db::save_reach(*engine.db, country, word, reading, now); !saved) {
    return std::unexpected(std::move(saved.error()));
  }
  // Only a reading of an earlier day is compared; today's own row says nothing new.
  if (earlier && (earlier)->day < db::day_of(now) && runner.hooks.suggest_alerts) {
    std::optional<std::int64_t> letters_now;
    if (reading) letters_now = reading->letters;
    QUORVIX_TRY(
        runner.hooks.suggest_alerts(engine, word, country, (earlier)->letters, letters_now));
  }
  engine.events.send({{"type", "keywords"}, {"country", country}});
  return {};
}

}  // namespace quorvix::engine
