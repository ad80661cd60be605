/*
 * Stores reach readings and works out when the next one is wanted. The waiting rule lives in
 * due_after, which reach_due feeds with the newest rows of one pair and reach_standings with those
 * of every pair, gathered in a single scan. due_after expects the newest reading first while the
 * scan delivers the oldest first, so reach_standings reverses the order before asking.
 */
#include "db/observations/reach.h"
#include "core/try.h"

#include <algorithm>
#include <array>
#include <span>
#include <string>
#include <vector>

#include "db/day.h"
#include "db/observations/reach_rows.h"

namespace quorvix::db {

namespace {

constexpr std::string_view kSave = "INSERT OR REPLACE INTO reach VALUES (?1,?2,?3,?4,?5)";
constexpr std::string_view kLastDay = "SELECT MAX(day) FROM reach WHERE country=?1 AND norm=?2";
constexpr std::string_view kLastTwo =
    "SELECT day,letters,place FROM reach WHERE country=?1 AND norm=?2 ORDER BY day DESC LIMIT 2";
// The limit equals the size of kWaitDays. due_after indexes that table by the length of the run of
// equal readings, so a longer list could index past its end.
constexpr std::string_view kLastThree =
    "SELECT day,letters,place FROM reach WHERE country=?1 AND norm=?2 ORDER BY day DESC LIMIT 3";

// Days to wait after 1, 2 or 3 equal readings in a row.
constexpr std::array<std::int64_t, 3> kWaitDays = {1, 3, 7};

// The newest readings first, at most as many as the statement selects.
DbResult<std::vector<Reach>> readings(Connection& c, std::string_view sql, std::string_view country,
                                      std::string_view norm) {
  QUORVIX_TRY_LET(st, c.prepare(sql));
  QUORVIX_TRY(st.bind_all(country, norm));
  std::vector<Reach> out;
  for (;;) {
    QUORVIX_TRY_LET(next, next_reach_row(st));
    if (!next) return out;
    out.push_back(*next);
  }
}

// Due when the newest reading's day plus the wait for its run of equal readings has come.
bool due_after(std::span<const Reach> newest_first, std::int64_t today) {
  if (newest_first.empty()) return true;
  const Reach& newest = newest_first.front();
  std::size_t same = 1;
  // Absent values compare equal, so repeated readings without a suggestion also form a run. With a
  // newest reading on day 100 and letters 3, 3, 4 at the same place, the run is 2, the wait is 3
  // days and the next reading is due from day 103.
  while (same < newest_first.size() && newest_first[same].letters == newest.letters &&
         newest_first[same].place == newest.place) {
    ++same;
  }
  return newest.day + kWaitDays[same - 1] <= today;
}

// In the order of the primary key, which needs no sort; the newest of a pair come last.
constexpr std::string_view kEveryReading =
    "SELECT country,norm,day,letters,place FROM reach ORDER BY country,norm,day";

}  // namespace

DbResult<void> save_reach(Db& db, std::string_view country, std::string_view norm,
                          std::optional<ReachMeasure> measure, std::int64_t now) {
  // Without a measure both columns are stored as NULL. The row is still a reading and counts
  // towards the waiting rule.
  std::optional<std::int64_t> letters, place;
  if (measure) {
    letters = measure->letters;
    place = measure->place;
  }
  const std::int64_t day = day_of(now);
  return db.write([&](Writer& w) { return w->execute(kSave, country, norm, day, letters, place); });
}

// MAX over no rows yields one row holding NULL, so a pair without readings gives an empty
// optional.
DbResult<std::optional<std::int64_t>> last_reach_day(Db& db, std::string_view country,
                                                     std::string_view norm) {
  return db.read([&](Connection& c) {
    return c.query_one<std::optional<std::int64_t>>(kLastDay, country, norm);
  });
}

DbResult<std::optional<ReachLatest>> last_two_reach(Db& db, std::string_view country,
                                                    std::string_view norm) {
  return db.read([&](Connection& c) -> DbResult<std::optional<ReachLatest>> {
    QUORVIX_TRY_LET(rows, readings(c, kLastTwo, country, norm));
    if (rows.empty()) return std::optional<ReachLatest>{};
    const Reach& newest = rows.front();
    ReachLatest latest{newest.day, newest.letters, newest.place, std::nullopt};
    // letters_before is absent both when there is no earlier reading and when the earlier one
    // found no suggestion.
    if (rows.size() > 1) latest.letters_before = (rows)[1].letters;
    return std::optional<ReachLatest>{latest};
  });
}

DbResult<bool> reach_due(Db& db, std::string_view country, std::string_view norm,
                         std::int64_t now) {
  const std::int64_t today = day_of(now);
  return db.read([&](Connection& c) -> DbResult<bool> {
    QUORVIX_TRY_LET(rows, readings(c, kLastThree, country, norm));
    return due_after(rows, today);
  });
}

DbResult<std::vector<ReachStanding>> reach_standings(Db& db, std::int64_t now) {
  const std::int64_t today = day_of(now);
  return db.read([&](Connection& c) -> DbResult<std::vector<ReachStanding>> {
    QUORVIX_TRY_LET(st, c.prepare(kEveryReading));
    std::vector<ReachStanding> out;
    std::vector<Reach> oldest_first;  // the current pair's readings so far
    // Settles the pair at the back of out from the readings gathered for it. The first call comes
    // before any pair is open and does nothing.
    auto close = [&] {
      if (out.empty()) return;
      const std::size_t keep = std::min(oldest_first.size(), kWaitDays.size());
      // Takes up to three readings from the end in reverse: days 1 to 5 become 5, 4, 3. At least
      // one exists, because a reading is added right after its pair is opened, so newest[0] is
      // filled.
      std::array<Reach, kWaitDays.size()> newest{};
      for (std::size_t i = 0; i < keep; ++i) newest[i] = oldest_first[oldest_first.size() - 1 - i];
      out.back().due = due_after(std::span(newest.data(), keep), today);
      out.back().last_day = newest[0].day;
    };
    for (;;) {
      QUORVIX_TRY_LET(more, st.step());
      if (!more) break;
      QUORVIX_TRY_LET(row, (st.row<std::string, std::string, std::int64_t,
                                   std::optional<std::int64_t>, std::optional<std::int64_t>>()));
      auto& [country, norm, day, letters, place] = row;
      // The sort by country and norm keeps a pair's rows together, so a change in either one means
      // the previous pair is complete.
      if (out.empty() || out.back().country != country || out.back().norm != norm) {
        // Has to come before the push_back and the clear, since it writes to out.back() and reads
        // the finished pair's readings.
        close();
        out.push_back(ReachStanding{std::move(country), std::move(norm), false, day});
        oldest_first.clear();
      }
      oldest_first.push_back(Reach{day, letters, place});
    }
    // The last pair has no following row to trigger its closing.
    close();
    return out;
  });
}

}  // namespace quorvix::db
