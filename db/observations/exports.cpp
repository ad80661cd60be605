/*
 * Builds the keyword history as one CSV text in two stages: a single read turns the joined rows
 * into lines of finished cells, then the lines are escaped and joined after the read has ended.
 * The cells of a line must stay in the order of kHistoryHeader, which differs from the column
 * order of kHistory.
 */
#include "db/observations/exports.h"

#include <array>
#include <span>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "core/countries.h"
#include "core/csv.h"
#include "db/day.h"

namespace quorvix::db {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kNotInResults = "Not in results";

constexpr std::array<std::string_view, 8> kHistoryHeader = {
    "App", "Keyword", "Country", "Store", "Day", "Rank", "Results", "Difficulty"};

// The inner join on checks means a tracked keyword without checks gives no line. The left joins
// keep a check whose app is not watched or has no rank that day. A NULL ?1 switches the product
// filter off. The column order must match the row types and the names bound in history_csv.
constexpr std::string_view kHistory =
    "SELECT p.name,k.text,q.country,q.platform,x.day,x.total,x.difficulty,r.rank,w.since "
    "FROM tracked t JOIN products p ON p.id=t.product_id JOIN queries q ON q.id=t.query_id "
    "JOIN keywords k ON k.id=q.keyword_id JOIN checks x ON x.query_id=q.id "
    "LEFT JOIN watched w ON w.app_id=p.ios_app "
    "LEFT JOIN ranks r ON r.query_id=q.id AND r.app_id=p.ios_app AND r.day=x.day "
    "WHERE ?1 IS NULL OR p.id=?1 ORDER BY p.position,k.norm,q.country,x.day";

template <class Cells>
void append_line(std::string& out, const Cells& cells) {
  bool first = true;
  for (const auto& cell : cells) {
    if (!first) out += ',';
    first = false;
    out += core::csv_cell(cell);
  }
  out += kLineEnd;
}

// An unknown number becomes an empty cell, so it can't be mistaken for a real 0.
std::string number(std::optional<std::int64_t> n) { return n ? fmt::format("{}", *n) : ""; }

std::string country_name(const std::string& code) {
  const core::Country* c = core::country(code);
  return c ? c->name : code;
}

}  // namespace

DbResult<std::string> history_csv(Db& db, std::optional<std::int64_t> product_id) {
  using Line = std::array<std::string, 8>;
  auto lines = db.read([&](Connection& c) -> DbResult<std::vector<Line>> {
    auto st = c.prepare(kHistory);
    if (!st) return std::unexpected(std::move(st.error()));
    QUORVIX_DB_TRY(st->bind(1, product_id));
    std::vector<Line> out;
    for (;;) {
      auto more = st->step();
      if (!more) return std::unexpected(std::move(more.error()));
      if (!*more) return out;
      auto row = st->row<std::string, std::string, std::string, std::string, std::int64_t,
                         std::int64_t, std::optional<std::int64_t>, std::optional<std::int64_t>,
                         std::optional<std::int64_t>>();
      if (!row) return std::unexpected(std::move(row.error()));
      auto& [product, keyword, country, platform, day, total, difficulty, rank, since] = *row;
      std::string rank_cell = number(rank);
      // A missing rank proves absence only from the day the app was watched. With since 100, a
      // check on day 99 without a rank leaves the cell blank, and one on day 100 says "Not in
      // results". A stored rank is shown whatever its day.
      if (!rank && since && day >= *since) rank_cell = kNotInResults;
      out.push_back({std::move(product), std::move(keyword), country_name(country),
                     std::move(platform), day_text(day), std::move(rank_cell), number(total),
                     number(difficulty)});
    }
  });
  if (!lines) return std::unexpected(std::move(lines.error()));

  std::string text(kByteOrderMark);
  append_line(text, kHistoryHeader);
  for (const Line& line : *lines) append_line(text, line);
  return text;
}

}  // namespace quorvix::db
