/*
 * Both builders fill cells by position, so a column moved in a header array must move in the
 * matching function too. Missing values become empty cells, which keeps each line as wide as its
 * header.
 */
#include "engine/api/csv_exports.h"

#include <array>
#include <cmath>
#include <string_view>

#include <fmt/format.h>

#include "db/views/exports.h"

namespace quorvix::engine::api {

namespace {

constexpr std::array<std::string_view, 5> kChartHeader = {"Place", "App", "Developer", "App ID",
                                                          "Ratings"};
constexpr std::array<std::string_view, 8> kRivalsHeader = {
    "App",     "Subtitle", "Average",   "Ratings", "New ratings in 30 days",
    "Version", "Updated",  "Categories"};

// A missing count gives an empty cell, while a count of 0 is written as "0".
template <class T>
std::string number(const std::optional<T>& n) {
  return n ? fmt::format("{}", *n) : std::string();
}

}  // namespace

std::string chart_csv(std::span<const db::ChartApp> entries) {
  std::string text(db::kCsvByteOrderMark);
  db::append_csv_line(text, kChartHeader);
  for (const db::ChartApp& entry : entries) {
    const std::array<std::string, 5> cells = {fmt::format("{}", entry.rank), entry.app.name,
                                              entry.app.developer, entry.app.key,
                                              number(entry.ratings)};
    db::append_csv_line(text, cells);
  }
  return text;
}

std::string rivals_csv(std::vector<CompetitorCsvRow> rows) {
  std::string text(db::kCsvByteOrderMark);
  db::append_csv_line(text, kRivalsHeader);
  for (CompetitorCsvRow& row : rows) {
    std::array<std::string, 8> cells;
    cells[0] = std::move(row.app.name);
    // Taken from the row and not from a page, so it is filled even when neither page is stored.
    cells[4] = number(row.ratings_month);
    // One page supplies the whole line: a subtitle missing on the App Store page stays blank even
    // if the Google Play page has one.
    const std::optional<core::AppInfo>& page = row.page ? row.page : row.play;
    if (page) {
      cells[1] = page->subtitle.value_or("");
      // A rating of 4.567 is written as 4.57, and one that is infinite or not a number leaves the
      // cell empty.
      if (page->rating && std::isfinite(*page->rating))
        cells[2] = fmt::format("{:.2f}", *page->rating);
      cells[3] = number(page->ratings);
      cells[5] = page->version.value_or("");
      cells[6] = page->updated.value_or("");
      for (std::size_t i = 0; i < page->categories.size(); ++i) {
        if (i > 0) cells[7] += ", ";
        cells[7] += page->categories[i].name;
      }
    }
    db::append_csv_line(text, cells);
  }
  return text;
}

}  // namespace quorvix::engine::api
