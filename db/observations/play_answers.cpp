/*
 * Stores each Google Play answer as a play_lists row whose package names form one JSON array in
 * result order, and the latest failure text in play_failures. No place is written: place_in counts
 * it from that order whenever one is needed, so the order must survive storage. record_play_search
 * compares the incoming list with the newest stored one to report moves, while play_answers works
 * later from the two newest stored lists.
 */
#include "db/observations/play_answers.h"
#include "core/try.h"

#include <nlohmann/json.hpp>

#include "core/app_info.h"
#include "db/library/apps.h"
#include "db/observations/suggestions.h"

namespace quorvix::db {

namespace {

constexpr std::string_view kPreviousAnswer =
    "SELECT apps FROM play_lists WHERE query_id=?1 ORDER BY at DESC LIMIT 1";
// The values are positional, so the arguments record_play_search passes must stay in the order of
// the table's columns.
constexpr std::string_view kPutAnswer = "INSERT OR REPLACE INTO play_lists VALUES (?1,?2,?3,?4,?5)";
constexpr std::string_view kClearFailure = "DELETE FROM play_failures WHERE query_id=?1";
// UNION drops duplicate rows, so an app that is both own and rival, or belongs to several tracking
// products, is compared and reported once.
constexpr std::string_view kTrackingApps =
    "SELECT a.id,a.key FROM products p JOIN tracked tr ON tr.product_id=p.id "
    "JOIN apps a ON a.id=p.play_app WHERE tr.query_id=?1 "
    "UNION SELECT a.id,a.key FROM rivals r JOIN tracked tr ON tr.product_id=r.product_id "
    "JOIN apps a ON a.id=r.play_app WHERE tr.query_id=?1";
constexpr std::string_view kPutFailure =
    "INSERT INTO play_failures VALUES (?1,?2,?3) ON CONFLICT DO UPDATE SET "
    "at=excluded.at,reason=excluded.reason";
constexpr std::string_view kLastCheck = "SELECT max(at) FROM play_lists WHERE query_id=?1";
constexpr std::string_view kAppKey = "SELECT key FROM apps WHERE id=?1";
constexpr std::string_view kTwoNewest =
    "SELECT at,total,apps FROM play_lists WHERE query_id=?1 ORDER BY at DESC LIMIT 2";
constexpr std::string_view kFailure = "SELECT at,reason FROM play_failures WHERE query_id=?1";

using Packages = std::vector<std::string>;

// A stored list of package names; none when the cell is not a JSON array of strings.
std::optional<Packages> read_packages(const Statement& st, int column) {
  auto text = st.get<std::string>(column);
  if (!text) return std::nullopt;
  // With exceptions turned off, malformed text parses to a discarded value, which fails the array
  // test below like any other non-array.
  nlohmann::json value = nlohmann::json::parse(*text, nullptr, false);
  if (!value.is_array()) return std::nullopt;
  Packages out;
  out.reserve(value.size());
  for (auto& item : value) {
    if (!item.is_string()) return std::nullopt;
    out.push_back(std::move(item.get_ref<std::string&>()));
  }
  return out;
}

// Gives the 1-based place of the first match: in a list of a, b, c the key b gives 2, and an
// unlisted key gives none.
std::optional<std::uint32_t> place_in(const Packages& list, std::string_view key) {
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (list[i] == key) return static_cast<std::uint32_t>(i + 1);
  }
  return std::nullopt;
}

}  // namespace

DbResult<std::vector<PlayRankChange>> record_play_search(Db& db, std::int64_t query_id,
                                                         std::int64_t at, std::string_view source,
                                                         std::span<const PlayHit> hits) {
  // The same list serves as the text to store and as the new side of the comparison, so both see
  // one order.
  Packages packages;
  packages.reserve(hits.size());
  for (const PlayHit& hit : hits) packages.push_back(hit.package);
  const std::string list = json_string_list(packages);

  return db.write([&](Writer& w) -> DbResult<std::vector<PlayRankChange>> {
    if (source != "shared") {
      for (const PlayHit& hit : hits) {
        core::AppInfo info;
        info.store = core::StoreKind::Play;
        info.key = hit.package;
        info.name = hit.name;
        info.developer = hit.developer;
        info.rating = hit.rating;
        QUORVIX_TRY(upsert_app(w, info, at));
      }
    }

    // An unreadable previous list still counts as an answer, with no apps in it.
    std::optional<Packages> previous;
    {
      // This has to run before the insert, since afterwards the newest row could be the one just
      // stored and no app would seem to move. The block also ends the SELECT statement before its
      // table is written.
      QUORVIX_TRY_LET(st, w->prepare(kPreviousAnswer));
      QUORVIX_TRY(st.bind(1, query_id));
      QUORVIX_TRY_LET(found, st.step());
      if (found) previous = read_packages(st, 0).value_or(Packages{});
    }

    QUORVIX_TRY(
        w->execute(kPutAnswer, query_id, at, source, static_cast<std::int64_t>(hits.size()), list));
    QUORVIX_TRY(w->execute(kClearFailure, query_id));

    std::vector<PlayRankChange> changes;
    // Only a query without any stored answer stops here. A previous answer with an empty list goes
    // on, so a tracked app now at place 3 is reported with now 3 and before absent.
    if (!previous) return changes;
    QUORVIX_TRY_LET(st, w->prepare(kTrackingApps));
    QUORVIX_TRY(st.bind(1, query_id));
    QUORVIX_TRY(each_row(st, [&](Statement& row) -> DbResult<void> {
      QUORVIX_TRY_LET(app, row.row<std::int64_t, std::string>());
      const auto& [app_id, key] = app;
      PlayRankChange change{app_id, place_in(packages, key), place_in(*previous, key)};
      // The optionals compare by presence as well as by value: place 4 against absent is a move,
      // absent against absent is not.
      if (change.now != change.before) changes.push_back(change);
      return {};
    }));
    return changes;
  });
}

DbResult<void> record_play_failure(Db& db, std::int64_t query_id, std::string_view reason,
                                   std::int64_t now) {
  return db.write([&](Writer& w) { return w->execute(kPutFailure, query_id, now, reason); });
}

// The max over no rows still yields one row holding NULL, so query_one finds its row and the
// optional inside comes back empty.
DbResult<std::optional<std::int64_t>> last_play_check(Db& db, std::int64_t query_id) {
  return db.read([&](Connection& c) {
    return c.query_one<std::optional<std::int64_t>>(kLastCheck, query_id);
  });
}

DbResult<std::vector<PlayAnswers>> play_answers(Db& db, std::int64_t app_id,
                                                std::span<const std::int64_t> query_ids) {
  return db.read([&](Connection& c) -> DbResult<std::vector<PlayAnswers>> {
    // The stored lists hold package names, not row ids, so the app's key is looked up once and
    // then searched for in each list.
    QUORVIX_TRY_LET(key, c.query_optional<std::string>(kAppKey, app_id));
    if (!key) return std::unexpected(DbError::not_found());

    std::vector<PlayAnswers> out;
    out.reserve(query_ids.size());
    for (std::int64_t query_id : query_ids) {
      PlayAnswers a;
      a.query_id = query_id;
      QUORVIX_TRY_LET(answers, c.prepare(kTwoNewest));
      QUORVIX_TRY(answers.bind(1, query_id));
      // Counts the rows, which arrive newest first: row 0 fills at, total and rank, and row 1
      // supplies only the earlier place.
      int n = 0;
      QUORVIX_TRY(each_row(answers, [&](Statement& row) -> DbResult<void> {
        std::optional<Packages> list = read_packages(row, 2);
        // An unreadable list and a list without the app both leave the place absent; at and total
        // of the newest answer are still filled in.
        std::optional<std::uint32_t> place = list ? place_in(*list, *key) : std::nullopt;
        if (n++ == 0) {
          QUORVIX_TRY_LET(head, row.row<std::int64_t, std::int64_t>());
          a.at = std::get<0>(head);
          a.total = std::get<1>(head);
          a.rank = place;
        } else {
          a.before = place;
        }
        return {};
      }));

      QUORVIX_TRY_LET(failure, c.query_optional<std::int64_t, std::string>(kFailure, query_id));
      // With the newest answer at 100, a failure at 100 or later is shown and one at 99 is not.
      // Without an answer, a stored failure is shown whatever its time.
      if (failure && (!a.at || std::get<0>(*failure) >= *a.at)) {
        a.failure = std::move(std::get<1>(*failure));
      }
      out.push_back(std::move(a));
    }
    return out;
  });
}

}  // namespace quorvix::db
