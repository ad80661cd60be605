/*
 * Gathers recent events around a product's app into one dated list of sentences. happenings
 * appends rival page changes, then the app's own releases, then chart and rating movements, and
 * only then sorts and cuts the list. The sources are read in separate calls, and an error from one
 * of them ends the whole call. rival_page_changes also serves on its own, with or without a
 * product, and shares its wording with the combined list through page_change_text.
 */
#include "db/observations/happenings.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <utility>

#include <fmt/format.h>

#include "core/countries.h"
#include "core/unicode.h"
#include "db/json.h"
#include "db/library/pages.h"
#include "db/observations/charts.h"
#include "db/observations/short_names.h"

namespace quorvix::db {

namespace {

constexpr std::int64_t kOwnChangesRead = 30;

// Built once, on first use. Grouping by rival, kind and new value folds the same change recorded
// several times into one row. Paused products are left out even when asked for by id. The app
// columns start at index 6, which rival_page_changes passes to read_app, so a column added before
// them moves that index.
const std::string& rival_changes_sql() {
  static const std::string sql = fmt::format(
      "SELECT r.product_id,r.id,pc.what,pc.after,pc.before,pc.day,{} FROM page_changes pc "
      "JOIN rivals r ON r.ios_app=pc.app_id OR r.play_app=pc.app_id "
      "JOIN apps a ON a.id=pc.app_id JOIN products p ON p.id=r.product_id "
      "WHERE (?1 IS NULL OR r.product_id=?1) AND p.paused=0 AND pc.day>=?2 "
      "GROUP BY r.id,pc.what,pc.after ORDER BY pc.day DESC,pc.id DESC LIMIT {}",
      kAppColumns, kMaxRivalChanges);
  return sql;
}

constexpr std::string_view kRatingAverages =
    "SELECT day,average FROM ratings WHERE app_id=?1 AND country=?2 AND day>=?3 AND average IS "
    "NOT NULL ORDER BY day";

struct ChartKind {
  std::string_view kind;
  std::string_view label;
};
constexpr std::array kChartKinds = {
    ChartKind{"free", "top free"},
    ChartKind{"grossing", "top grossing"},
    ChartKind{"paid", "top paid"},
};

std::string brand(std::string_view name) { return short_name(name).name; }

// The text with its first character in lower case.
std::string lower_first(std::string_view text) {
  if (text.empty()) return {};
  std::size_t pos = 0;
  // Decoding a whole code point moves pos past every byte of the first character, so a letter of
  // several bytes is replaced in full and the rest is copied unchanged.
  const char32_t first = core::next_code_point(text, pos);
  std::string out;
  core::append_utf8(out, static_cast<char32_t>(u_tolower(static_cast<UChar32>(first))));
  out.append(text.substr(pos));
  return out;
}

// page_change_text puts "Version " before the stored value, which may begin with that word itself.
// The loop takes off both: "Version Version 2.0" becomes "2.0".
std::string_view without_version_words(std::string_view text) {
  while (text.starts_with("Version ")) text.remove_prefix(8);
  return text;
}

// The line for a chart whose first and last checked places in the period are `a` and `z`.
std::optional<std::string> chart_sentence(std::int64_t a, std::int64_t z, std::string_view label,
                                          std::string_view country) {
  // 0 stands for checked without a place, and a smaller place is better. So 12 to 8 is "Up 4
  // places", 8 to 12 is "Down 4 places", and 8 to 10 gives no line because moves under 3 are
  // dropped.
  if (a == 0 && z > 0) return fmt::format("Into {} at {}, {}", label, z, country);
  if (a > 0 && z == 0) return fmt::format("Out of {}, {}", label, country);
  if (a > 0 && z > 0 && a - z >= 3)
    return fmt::format("Up {} places in {}, {}", a - z, label, country);
  if (a > 0 && z > 0 && z - a >= 3) {
    return fmt::format("Down {} places in {}, {}", z - a, label, country);
  }
  return std::nullopt;
}

DbResult<void> add_chart_and_rating_lines(Db& db, std::int64_t app_id,
                                          std::span<const std::string> countries,
                                          std::string_view category, std::int64_t first,
                                          std::int64_t today, Happenings& out) {
  return db.read([&](Connection& conn) -> DbResult<void> {
    for (const std::string& code : countries) {
      const core::Country* known = core::country(code);
      const std::string name = known != nullptr ? known->name : code;

      for (const ChartKind& chart : kChartKinds) {
        auto series = chart_rank_series(conn, app_id, code, chart.kind, category, first, today);
        if (!series) return std::unexpected(std::move(series.error()));
        std::optional<std::size_t> first_check, last_check;
        for (std::size_t i = 0; i < series->size(); ++i) {
          if (!(*series)[i]) continue;
          if (!first_check) first_check = i;
          last_check = i;
        }
        // Only the first and last checked days are compared, and a single check shows no movement.
        // With first 100 and the series none, 12, 0, none, 8, the ends are 12 and 8: the line says
        // up 4 places and is dated day 104, while the 0 between them goes untold.
        if (!first_check || *first_check == *last_check) continue;
        auto text =
            chart_sentence(*(*series)[*first_check], *(*series)[*last_check], chart.label, name);
        if (!text) continue;
        out.push_back({day_text(first + static_cast<std::int64_t>(*last_check)), "chart",
                       std::move(*text), std::nullopt, code});
      }

      auto st = conn.prepare(kRatingAverages);
      if (!st) return std::unexpected(std::move(st.error()));
      QUORVIX_DB_TRY(st->bind_all(app_id, code, first));
      std::optional<std::string> first_average, last_average;
      std::int64_t last_day = 0;
      while (true) {
        auto more = st->step();
        if (!more) return std::unexpected(std::move(more.error()));
        if (!*more) break;
        auto row = st->row<std::int64_t, double>();
        if (!row) return std::unexpected(std::move(row.error()));
        last_day = std::get<0>(*row);
        // Averages are compared as the text the reader sees, so 4.561 and 4.564 both become "4.56"
        // and give no line that would go from a number to itself.
        last_average = fmt::format("{:.2f}", std::get<1>(*row));
        if (!first_average) first_average = last_average;
      }
      if (first_average && *first_average != *last_average) {
        out.push_back(
            {day_text(last_day), "rating",
             fmt::format("Average in {} went from {} to {}", name, *first_average, *last_average),
             std::nullopt, code});
      }
    }
    return {};
  });
}

}  // namespace

std::string page_change_text(std::string_view what, const std::optional<std::string>& after) {
  const std::string_view value = after ? std::string_view(*after) : std::string_view();
  if (what == "name") return fmt::format("Name is now \u201c{}\u201d", value);
  if (what == "icon") return "New icon";
  if (what == "version") return fmt::format("Version {}", value);
  if (what == "subtitle") {
    if (value.empty()) return "Subtitle removed";
    return fmt::format("Subtitle is now \u201c{}\u201d", value);
  }
  if (what == "description") return "Description rewritten";
  if (what == "screenshots") {
    // A stored list is told by its length, so three entries read "Screenshots changed, 3 now". A
    // value that doesn't read as a list is shown as it stands.
    if (auto list = read_string_list(value)) {
      return fmt::format("Screenshots changed, {} now", list->size());
    }
    return fmt::format("Screenshots changed, {}", value);
  }
  return std::string(what);
}

DbResult<std::vector<RivalChange>> rival_page_changes(Db& db, std::optional<std::int64_t> product,
                                                      std::int64_t days, std::int64_t now) {
  QUORVIX_DB_TRY(check_period_days(days));
  // The first day is included, so 0 days means today alone and 7 days reaches over eight calendar
  // days.
  const std::int64_t first = day_of(now) - days;
  return db.read([&](Connection& conn) -> DbResult<std::vector<RivalChange>> {
    auto st = conn.prepare(rival_changes_sql());
    if (!st) return std::unexpected(std::move(st.error()));
    QUORVIX_DB_TRY(st->bind_all(product, first));
    std::vector<RivalChange> out;
    while (true) {
      auto more = st->step();
      if (!more) return std::unexpected(std::move(more.error()));
      if (!*more) return out;
      auto row = st->row<std::int64_t, std::int64_t, std::string, std::optional<std::string>>();
      if (!row) return std::unexpected(std::move(row.error()));
      auto day = st->get<std::int64_t>(5);
      if (!day) return std::unexpected(std::move(day.error()));
      auto app = read_app(*st, 6);
      if (!app) return std::unexpected(std::move(app.error()));
      auto& [product_id, rival_id, what, after] = *row;
      // The text is made before what is moved into the result below, as page_change_text still
      // reads it.
      std::string text = page_change_text(what, after);
      out.push_back({product_id, rival_id, std::move(what), std::move(text), day_text(*day),
                     std::move(*app)});
    }
  });
}

DbResult<Happenings> happenings(Db& db, std::int64_t product_id, std::int64_t app_id,
                                std::span<const std::string> countries, std::string_view category,
                                std::int64_t days, std::int64_t now) {
  QUORVIX_DB_TRY(check_period_days(days));
  const std::int64_t today = day_of(now);
  const std::int64_t first = today - days;

  // Looked up first, so an app id without a row ends the call before the other sources are read.
  auto app = app_by_id(db, app_id);
  if (!app) return std::unexpected(std::move(app.error()));
  const std::string own_name = brand(app->name);
  Happenings out;

  auto rival_changes = rival_page_changes(db, product_id, days, now);
  if (!rival_changes) return std::unexpected(std::move(rival_changes.error()));
  for (RivalChange& change : *rival_changes) {
    const std::string rival = brand(change.app.name);
    // Releases get their own wording, "X released 2.0". Other changes follow the rival's name
    // after a colon, hence the lower-case start: "X: new icon".
    std::string text =
        change.what == "version"
            ? fmt::format("{} released {}", rival, without_version_words(change.text))
            : fmt::format("{}: {}", rival, lower_first(change.text));
    out.push_back(
        {std::move(change.day), "rival", std::move(text), std::move(change.app), std::nullopt});
  }

  auto own_changes = page_changes(db, app_id, kOwnChangesRead);
  if (!own_changes) return std::unexpected(std::move(own_changes.error()));
  for (PageChange& change : *own_changes) {
    auto day = parse_day(change.day);
    if (!day) return std::unexpected(std::move(day.error()));
    if (*day < first || change.what != "version") continue;
    // One release seen in several countries is told once.
    const std::string_view seen = change.after ? std::string_view(*change.after) : "?";
    const bool told = std::ranges::any_of(
        out, [&](const Happening& h) { return h.kind == "version" && h.text.ends_with(seen); });
    if (told) continue;
    out.push_back({std::move(change.day), "version",
                   fmt::format("{} released {}", own_name, change.after.value_or("")), std::nullopt,
                   std::nullopt});
  }

  QUORVIX_DB_TRY(add_chart_and_rating_lines(db, app_id, countries, category, first, today, out));

  // Days are compared as text, so this relies on their written form sorting in date order. The
  // sort is stable: on the same day, rival lines stay ahead of own releases, and those ahead of
  // chart and rating lines.
  std::ranges::stable_sort(out, std::ranges::greater{}, &Happening::day);
  // Cutting after the sort drops the oldest lines, whichever source they came from.
  if (out.size() > kMaxHappenings) out.resize(kMaxHappenings);
  return out;
}

}  // namespace quorvix::db
