/*
 * Stores a popularity value per country and normalised keyword, plus one week row per country that
 * says where the list came from and whether the country is covered. import_popularity replaces
 * both in one write, and popularity_of reads them together, using the week row to explain a
 * missing value. Countries pass through country_key both when stored and when looked up, so they
 * meet in one form. Keywords go through keyword_norm likewise, except in popularity_of, whose
 * caller must pass a norm.
 */
#include "db/library/popularity.h"
#include "core/try.h"

#include <utility>

#include "core/norm.h"
#include "db/library/keywords.h"

namespace quorvix::db {

namespace {

constexpr std::string_view kDropList = "DELETE FROM popularity WHERE country=?1";
// The import empties the country's list first, so a conflict here comes from two entries of the
// same import: values 30 and 45 for one norm leave 45 in either order.
constexpr std::string_view kInsertEntry =
    "INSERT INTO popularity VALUES (?1,?2,?3) ON CONFLICT DO UPDATE SET "
    "value=max(value,excluded.value)";
constexpr std::string_view kSaveWeek =
    "INSERT INTO popularity_weeks VALUES (?1,?2,?3,?4,?5) ON CONFLICT DO UPDATE SET "
    "week=excluded.week,source=excluded.source,covered=excluded.covered,at=excluded.at";
constexpr std::string_view kWeek =
    "SELECT week,source,covered,at FROM popularity_weeks WHERE country=?1";
constexpr std::string_view kValue = "SELECT value FROM popularity WHERE country=?1 AND norm=?2";
constexpr std::string_view kCovered = "SELECT covered FROM popularity_weeks WHERE country=?1";
// instr() rather than LIKE, so that "%" and "_" in the filter match only themselves; norms
// and the filter are both in normal form, so case needs no folding.
constexpr std::string_view kSearch =
    "SELECT norm,value FROM popularity WHERE country=?1 AND (?2='' OR instr(norm,?2)>0) "
    "ORDER BY value DESC,norm LIMIT ?3";

}  // namespace

// Waiting leaves the switch and shares the last return, so the function has a result on every
// path.
std::string_view popularity_state_text(PopularityState state) {
  switch (state) {
    case PopularityState::Known:
      return "known";
    case PopularityState::None:
      return "none";
    case PopularityState::NotCovered:
      return "not_covered";
    case PopularityState::Waiting:
      break;
  }
  return "waiting";
}

// The value is left out unless Known, so that its default 0 is not read as a measured figure.
void to_json(nlohmann::json& j, const Popularity& popularity) {
  j = nlohmann::json{{"state", popularity_state_text(popularity.state)}};
  if (popularity.state == PopularityState::Known) j["value"] = popularity.value;
}

DbResult<void> import_popularity(Db& db, std::string_view country, std::optional<std::string> week,
                                 std::string_view source, bool covered,
                                 std::span<const PopularityEntry> entries, std::int64_t now) {
  const std::string code = country_key(country);
  return db.write([&](Writer& w) -> DbResult<void> {
    // Deleting first makes keywords absent from the new list disappear. An empty list is allowed
    // and leaves just the week row.
    if (auto dropped = w->execute(kDropList, code); !dropped) return dropped;
    QUORVIX_TRY_LET(insert, w->prepare(kInsertEntry));
    for (const PopularityEntry& entry : entries) {
      const std::string norm = core::keyword_norm(entry.text);
      if (norm.empty()) continue;
      if (auto b = insert.bind_all(code, norm, entry.value); !b) return b;
      if (auto ran = insert.run(); !ran) return ran;
    }
    return w->execute(kSaveWeek, code, week, source, covered, now);
  });
}

DbResult<std::optional<PopularityWeek>> popularity_week(Db& db, std::string_view country) {
  const std::string code = country_key(country);
  return db.read([&](Connection& r) -> DbResult<std::optional<PopularityWeek>> {
    QUORVIX_TRY_LET(
        row,
        r.query_optional<std::optional<std::string>, std::string, bool, std::int64_t>(kWeek, code));
    if (!row) return std::optional<PopularityWeek>{};
    auto& [week, source, covered, at] = *row;
    return PopularityWeek{std::move(week), std::move(source), covered, at};
  });
}

// A stored value wins, whatever the week row says. Without a value, no week row means Waiting, a
// covered country means None and an uncovered one NotCovered.
DbResult<Popularity> popularity_of(Connection& c, std::string_view country, std::string_view norm) {
  const std::string code = country_key(country);
  QUORVIX_TRY_LET(value, c.query_optional<std::int64_t>(kValue, code, norm));
  if (value) return Popularity{PopularityState::Known, *value};
  QUORVIX_TRY_LET(covered, c.query_optional<bool>(kCovered, code));
  if (!covered) return Popularity{PopularityState::Waiting, 0};
  return Popularity{*covered ? PopularityState::None : PopularityState::NotCovered, 0};
}

DbResult<Popularity> popularity_of_text(Db& db, std::string_view country, std::string_view text) {
  const std::string norm = core::keyword_norm(text);
  return db.read([&](Connection& r) { return popularity_of(r, country, norm); });
}

DbResult<std::vector<PopularityHit>> search_popularity(Db& db, std::string_view country,
                                                       std::string_view filter,
                                                       std::int64_t limit) {
  const std::string code = country_key(country);
  // Normalised the same way as the stored norms; otherwise instr, which compares exactly, would
  // miss differently typed text.
  const std::string f = core::keyword_norm(filter);
  return db.read([&](Connection& r) -> DbResult<std::vector<PopularityHit>> {
    QUORVIX_TRY_LET(st, r.prepare(kSearch));
    QUORVIX_TRY(st.bind_all(code, f, limit));
    std::vector<PopularityHit> out;
    // An error partway returns the error and discards the hits gathered so far.
    for (;;) {
      QUORVIX_TRY_LET(more, st.step());
      if (!more) return out;
      QUORVIX_TRY_LET(row, st.row<std::string, std::int64_t>());
      out.push_back({std::move(std::get<0>(row)), std::get<1>(row)});
    }
  });
}

}  // namespace quorvix::db
