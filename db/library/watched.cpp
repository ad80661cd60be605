#include "db/library/watched.h"
#include "core/try.h"

#include <sqlite3.h>

#include <charconv>
#include <string_view>
#include <system_error>

#include "db/day.h"
#include "db/library/apps.h"

namespace quorvix::db {

namespace {

constexpr std::string_view kInsertRank = "INSERT OR IGNORE INTO ranks VALUES (?1,?2,?3,?4)";

// An App Store key as its numeric id: an optional "+", then at least one digit, within 64 bits.
std::optional<std::uint64_t> store_id(std::string_view key) {
  if (key.starts_with('+')) key.remove_prefix(1);
  if (key.empty() || key.front() < '0' || key.front() > '9') return std::nullopt;
  std::uint64_t id = 0;
  const char* end = key.data() + key.size();
  auto [stop, ec] = std::from_chars(key.data(), end, id);
  if (ec != std::errc() || stop != end) return std::nullopt;
  return id;
}

// A column that is not a byte string counts as an empty list.
std::span<const std::uint8_t> blob_column(const Statement& st, int column) {
  if (sqlite3_column_type(st.raw(), column) != SQLITE_BLOB) return {};
  const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(st.raw(), column));
  const auto size = static_cast<std::size_t>(sqlite3_column_bytes(st.raw(), column));
  return data != nullptr ? std::span(data, size) : std::span<const std::uint8_t>();
}

// Steps through (query id, time or day, list) rows and writes the app's place in each list.
// `to_day` turns the second column into the rank's day.
template <class ToDay>
DbResult<void> fill_ranks(Writer& w, std::string_view select, std::int64_t app_id,
                          std::uint64_t store_id, ToDay to_day) {
  QUORVIX_TRY_LET(st, w->prepare(select));
  while (true) {
    QUORVIX_TRY_LET(has_row, st.step());
    if (!has_row) return {};
    auto place = list_place(blob_column(st, 2), store_id);
    if (!place) continue;
    QUORVIX_TRY_LET(keys, st.row<std::int64_t, std::int64_t>());
    auto [query_id, when] = keys;
    if (auto r = w->execute(kInsertRank, query_id, app_id, to_day(when), *place); !r) return r;
  }
}

}  // namespace

DbResult<void> watch_app(Writer& w, std::int64_t app_id, std::int64_t at) {
  if (auto r = w->execute("INSERT OR IGNORE INTO watched VALUES (?1,?2)", app_id, day_of(at)); !r) {
    return r;
  }
  // Watched before: its ranks have been written down since then.
  if (w->changes() == 0) return {};

  QUORVIX_TRY_LET(app, app_by_id_in(*w, app_id));
  const auto id = store_id(app.key);
  if (!id) return {};  // a Google Play package name: no App Store lists hold it

  if (auto r = fill_ranks(w, "SELECT query_id,day,top FROM checks", app_id, *id,
                          [](std::int64_t day) { return day; });
      !r) {
    return r;
  }
  return fill_ranks(w, "SELECT query_id,at,apps FROM latest", app_id, *id,
                    [](std::int64_t secs) { return day_of(secs); });
}

std::optional<std::int64_t> list_place(std::span<const std::uint8_t> list, std::uint64_t id) {
  std::int64_t place = 0;
  std::uint64_t value = 0;
  unsigned shift = 0;
  for (std::uint8_t byte : list) {
    value |= static_cast<std::uint64_t>(byte & 0x7f) << shift;
    shift += 7;
    // A number ends at a byte without the high bit, or after ten bytes.
    if ((byte & 0x80) == 0 || shift == 70) {
      ++place;
      if (value == id) return place;
      value = 0;
      shift = 0;
    }
  }
  return std::nullopt;
}

DbResult<std::int64_t> watched_since(Connection& conn, std::optional<std::int64_t> app_id) {
  if (!app_id) return kNeverWatched;
  QUORVIX_TRY_LET(since, conn.query_optional<std::int64_t>(
                             "SELECT since FROM watched WHERE app_id=?1", *app_id));
  return since.value_or(kNeverWatched);
}

}  // namespace quorvix::db
