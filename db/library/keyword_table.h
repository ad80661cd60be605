#pragma once

// The keyword table: every keyword a product tracks on one device, with where its App Store
// app stands now, the change since the check before, a 30-day line, the top apps of the last
// answer, popularity, difficulty, tags, translation, suggestion reach and the last failure.

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/norm.h"
#include "db/day.h"
#include "db/db.h"
#include "db/error.h"
#include "db/library/apps.h"
#include "db/library/popularity.h"
#include "db/library/tags.h"
#include "db/sqlite.h"

namespace quorvix::db {

// Where the product's App Store app stood in one check.
struct RankState {
  enum class Kind { Ranked, NotInResults, Failed, NeverChecked };

  Kind kind = Kind::NeverChecked;
  std::uint32_t rank = 0;             // Ranked: 1 is the first place
  std::uint32_t total = 0;            // Ranked, NotInResults: results of that check
  std::optional<std::uint32_t> last;  // Failed: the place of the check before, if placed

  static RankState ranked(std::uint32_t rank, std::uint32_t total) {
    return {Kind::Ranked, rank, total, std::nullopt};
  }
  static RankState not_in_results(std::uint32_t total) {
    return {Kind::NotInResults, 0, total, std::nullopt};
  }
  static RankState failed(std::optional<std::uint32_t> last) { return {Kind::Failed, 0, 0, last}; }
  static RankState never_checked() { return {}; }

  bool operator==(const RankState&) const = default;
};

// {"state":"ranked","rank":R,"total":N}, {"state":"not_in_results","total":N},
// {"state":"failed","last":R|null} or {"state":"never_checked"}.
void to_json(nlohmann::json& j, const RankState& state);

// A rank line over consecutive days, oldest first: none when there was no check that looked
// for the app, 0 when it was not in the results, else its place.
using DaySlots = std::vector<std::optional<std::int64_t>>;

// An array of numbers and nulls.
nlohmann::json day_slots_json(const DaySlots& slots);

// The difficulty of a last check, present only when all three parts are stored.
struct Difficulty {
  std::int64_t value = 0;
  double from_ratings = 0;
  double from_names = 0;

  bool operator==(const Difficulty&) const = default;
};

// Keys "value", "fromRatings", "fromNames".
void to_json(nlohmann::json& j, const Difficulty& difficulty);

// How early the App Store suggests the keyword, from its two newest reach records.
struct Suggested {
  std::optional<std::int64_t> letters;  // none when not suggested even typed whole
  std::optional<std::int64_t> place;
  std::optional<std::int64_t> before;  // the letters of the record before the newest
  std::int64_t day = 0;

  bool operator==(const Suggested&) const = default;
};

// Keys "letters", "place", "before", "day".
void to_json(nlohmann::json& j, const Suggested& suggested);

// One entry of the top list stored with a last check (latest.top).
struct TopEntry {
  std::int64_t app_id = 0;
  std::optional<std::int64_t> ratings;
  std::optional<double> rating;

  bool operator==(const TopEntry&) const = default;
};

// Reads the whole stored top list, a JSON array of [app id, ratings count or null, average
// rating or null]; any other text is a Json error. Only the first `keep` entries are
// answered, but every entry is checked.
DbResult<std::vector<TopEntry>> read_top_list(
    std::string_view text, std::size_t keep = std::numeric_limits<std::size_t>::max());

// One tracked keyword as the keyword table shows it.
struct KeywordRow {
  std::int64_t id = 0;  // the tracked row
  std::int64_t query_id = 0;
  std::int64_t keyword_id = 0;
  std::string text;
  std::string country;
  core::Platform platform = core::Platform::Iphone;
  std::string note;
  std::optional<std::string> translation;  // English
  std::vector<std::int64_t> tags;          // in the order of the tag names
  std::string added_by;
  Popularity popularity;
  std::optional<Difficulty> difficulty;
  RankState rank;
  std::optional<std::int32_t> change;  // places gained since the check before
  std::optional<std::int64_t> total;
  std::optional<std::int64_t> checked_at;
  std::optional<std::string> source;
  DaySlots trend;                      // 30 days up to today, or empty
  std::vector<std::int64_t> top;       // the first five app ids of the last answer
  bool checking = false;               // a job for the query is queued or running
  std::optional<std::string> failure;  // the last failure, unless a check succeeded since
  std::optional<Suggested> suggested;

  bool operator==(const KeywordRow&) const = default;
};

struct KeywordTable {
  std::vector<KeywordRow> rows;      // by tracked id
  std::map<std::int64_t, App> apps;  // the apps of the rows' top lists that have a row
  std::vector<Tag> tags;             // the product's tags

  bool operator==(const KeywordTable&) const = default;
};

// Keys "id", "queryId", "keywordId", "text", "country", "platform", "note", "translation",
// "tags", "addedBy", "popularity", "difficulty", "rank", "change", "total", "checkedAt",
// "source", "trend", "top", "checking", "failure", "suggested".
void to_json(nlohmann::json& j, const KeywordRow& row);
// Keys "rows", "apps" (named by the app ids in decimal) and "tags".
void to_json(nlohmann::json& j, const KeywordTable& table);

// The product's tracked keywords on the device, in one country or (none) in all, on one
// reader connection. NotFound for a missing product.
DbResult<KeywordTable> keyword_table(Db& db, std::int64_t product_id,
                                     std::optional<std::string_view> country,
                                     core::Platform platform, std::int64_t now = now_secs());

// One read transaction on a connection the caller holds, so that a view's statements see
// one state of the file and do not take and drop the file lock once each. Ends when it goes.
class ReadSnapshot {
 public:
  static DbResult<ReadSnapshot> begin(Connection& conn);
  ReadSnapshot(ReadSnapshot&& other) noexcept : conn_(std::exchange(other.conn_, nullptr)) {}
  ReadSnapshot(const ReadSnapshot&) = delete;
  ReadSnapshot& operator=(const ReadSnapshot&) = delete;
  ReadSnapshot& operator=(ReadSnapshot&&) = delete;
  ~ReadSnapshot();

 private:
  explicit ReadSnapshot(Connection* conn) : conn_(conn) {}
  Connection* conn_;
};

inline constexpr std::int64_t kNeverWatched = std::numeric_limits<std::int64_t>::max();

// The day from which the app's ranks are written down; kNeverWatched without an app or when
// the app is not watched, so that no day counts as watched.
DbResult<std::int64_t> watched_since(Connection& conn, std::optional<std::int64_t> app_id);

}  // namespace quorvix::db
