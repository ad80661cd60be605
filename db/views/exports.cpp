/*
 * Builds two CSV texts, one from a keyword table already in memory and one from the stored daily
 * checks. Small helpers turn a typed value into the words of a cell, and append_csv_line joins the
 * cells and ends the line. Both builders write the byte order mark first, then the header, then
 * the lines. Cells are matched to the header by position alone, so a column has to be added, moved
 * or removed in both places.
 */
#include "db/views/exports.h"
#include "core/try.h"

#include <date/date.h>
#include <date/tz.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <exception>
#include <span>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "core/countries.h"
#include "core/csv.h"
#include "core/norm.h"
#include "db/day.h"

namespace quorvix::db {

namespace {

constexpr std::string_view kNotInResults = "Not in results";

// 0001-01-01 to 9999-12-31, a day inside either end so that no zone offset leaves them.
constexpr std::int64_t kMinSecs = -62'135'596'800 + 86'400;
constexpr std::int64_t kMaxSecs = 253'402'300'799 - 86'400;

constexpr std::array<std::string_view, 8> kHistoryHeader = {
    "App", "Keyword", "Country", "Store", "Day", "Rank", "Results", "Difficulty"};

// The inner join on checks leaves out a tracked keyword that has no check yet, while the left
// joins keep a check whose app is unwatched or has no rank. A NULL ?1 opens the filter to every
// product.
constexpr std::string_view kHistory =
    "SELECT p.name,k.text,q.country,q.platform,x.day,x.total,x.difficulty,r.rank,w.since "
    "FROM tracked t JOIN products p ON p.id=t.product_id JOIN queries q ON q.id=t.query_id "
    "JOIN keywords k ON k.id=q.keyword_id JOIN checks x ON x.query_id=q.id "
    "LEFT JOIN watched w ON w.app_id=p.ios_app "
    "LEFT JOIN ranks r ON r.query_id=q.id AND r.app_id=p.ios_app AND r.day=x.day "
    "WHERE ?1 IS NULL OR p.id=?1 ORDER BY p.position,k.norm,q.country,x.day";

std::string number(std::optional<std::int64_t> n) { return n ? fmt::format("{}", *n) : ""; }

std::string country_name(const std::string& code) {
  const core::Country* c = core::country(code);
  return c ? c->name : code;
}

constexpr std::array<std::string_view, 14> kKeywordsHeader = {
    "App",        "Keyword",    "Translation", "Country",  "Store", "Rank", "Change",
    "Popularity", "Difficulty", "Results",     "Top apps", "Tags",  "Note", "Last check"};
constexpr std::string_view kListSeparator = " | ";

// The failed state still shows the last rank when there is one, such as "Could not be checked,
// last 12".
std::string rank_cell(const RankState& rank) {
  switch (rank.kind) {
    case RankState::Kind::Ranked:
      return fmt::format("{}", rank.rank);
    case RankState::Kind::NotInResults:
      return std::string(kNotInResults);
    case RankState::Kind::Failed:
      return rank.last ? fmt::format("Could not be checked, last {}", *rank.last)
                       : std::string("Could not be checked");
    case RankState::Kind::NeverChecked:
      break;
  }
  return "Not checked yet";
}

std::string popularity_cell(const Popularity& popularity) {
  switch (popularity.state) {
    case PopularityState::Known:
      return fmt::format("{}", popularity.value);
    case PopularityState::None:
      return "No Apple data";
    case PopularityState::NotCovered:
      return "Apple does not cover this country";
    // Waiting gives an empty cell, unlike None and NotCovered, which say why there is no number.
    case PopularityState::Waiting:
      break;
  }
  return "";
}

// "%Y-%m-%d %H:%M" in the computer's time zone; empty for a time the calendar cannot hold.
// Built with fmt, not streams, so that no locale reaches the digits.
std::string local_minute(std::optional<std::int64_t> at) {
  // The range is tested before any date arithmetic, so an extreme number cannot overflow it.
  if (!at || *at < kMinSecs || *at > kMaxSecs) return "";
  using namespace std::chrono;
  try {
    const date::sys_seconds instant{seconds{*at}};
    // The offset is the one in force at that instant, not today's, so summer and winter times both
    // come out right. In a zone two hours ahead, 0 gives "1970-01-01 02:00".
    const auto local =
        date::local_seconds{instant.time_since_epoch()} + local_zone().get_info(instant).offset;
    // floor rounds down also before 1970: at offset 0, -60 seconds falls on 1969-12-31 and leaves
    // 23:59, where truncation would give day 0 and a negative time.
    const auto day = date::floor<date::days>(local);
    const date::year_month_day ymd{day};
    const date::hh_mm_ss time{local - day};
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}", static_cast<int>(ymd.year()),
                       static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                       time.hours().count(), time.minutes().count());
  } catch (const std::exception&) {
    return "";
  }
}

}  // namespace

std::string keywords_csv(const KeywordTable& table, std::string_view product_name,
                         std::optional<std::span<const std::int64_t>> ids) {
  std::string text(kCsvByteOrderMark);
  append_csv_line(text, kKeywordsHeader);
  for (const KeywordRow& row : table.rows) {
    // Absent ids let every row through, while a list that is present but empty lets none. The
    // order of ids has no effect, and an id listed twice still gives one line.
    if (ids && std::find(ids->begin(), ids->end(), row.id) == ids->end()) continue;
    std::string top;
    bool first_app = true;
    for (std::int64_t app_id : row.top) {
      auto app = table.apps.find(app_id);
      if (app == table.apps.end()) continue;
      // The flag follows the names written, not the places in the list: with apps 5, 7 and 9 where
      // 7 is not in the table, the cell holds the names of 5 and 9 with one separator between.
      if (!first_app) top += kListSeparator;
      first_app = false;
      top += app->second.name;
    }
    std::string tags;
    bool first_tag = true;
    for (std::int64_t tag_id : row.tags) {
      auto tag = std::find_if(table.tags.begin(), table.tags.end(),
                              [&](const Tag& t) { return t.id == tag_id; });
      if (tag == table.tags.end()) continue;
      if (!first_tag) tags += kListSeparator;
      first_tag = false;
      tags += tag->name;
    }
    const std::array<std::string, 14> cells = {
        std::string(product_name),
        row.text,
        row.translation.value_or(""),
        country_name(row.country),
        std::string(core::platform_text(row.platform)),
        rank_cell(row.rank),
        number(row.change),
        popularity_cell(row.popularity),
        number(row.difficulty ? std::optional<std::int64_t>(row.difficulty->value) : std::nullopt),
        number(row.total),
        std::move(top),
        std::move(tags),
        row.note,
        local_minute(row.checked_at)};
    append_csv_line(text, cells);
  }
  return text;
}

DbResult<std::string> history_csv(Db& db, std::optional<std::int64_t> product_id) {
  using Line = std::array<std::string, 8>;
  QUORVIX_TRY_LET(lines, db.read([&](Connection& c) -> DbResult<std::vector<Line>> {
    QUORVIX_TRY_LET(st, c.prepare(kHistory));
    QUORVIX_TRY(st.bind(1, product_id));
    std::vector<Line> out;
    for (;;) {
      QUORVIX_TRY_LET(more, st.step());
      if (!more) return out;
      QUORVIX_TRY_LET(row, st.row<std::string, std::string, std::string, std::string, std::int64_t,
                                  std::int64_t, std::optional<std::int64_t>,
                                  std::optional<std::int64_t>, std::optional<std::int64_t>>());
      auto& [product, keyword, country, platform, day, total, difficulty, rank, since] = row;
      std::string rank_cell = number(rank);
      // A missing rank means "Not in results" only once the app was watched. With since at day
      // 100, an unranked check of day 99 gets an empty cell and one of day 100 gets the words.
      if (!rank && since && day >= *since) rank_cell = kNotInResults;
      out.push_back({std::move(product), std::move(keyword), country_name(country),
                     std::move(platform), day_text(day), std::move(rank_cell), number(total),
                     number(difficulty)});
    }
  }));

  std::string text(kCsvByteOrderMark);
  append_csv_line(text, kHistoryHeader);
  for (const Line& line : lines) append_csv_line(text, line);
  return text;
}

}  // namespace quorvix::db
