/*
 * Keeps the keywords that products track. A keyword row is found by its normal form, a query row
 * is one keyword in one country on one platform, and a tracked row ties a product to a query. An
 * add runs in one write: the input is checked, plan_tracking reads what exists and gives out ids,
 * write_planned inserts the rows, and an undo entry follows. Copying reads its source rows and
 * then takes the same path. The remaining functions delete rows, change notes, or read back
 * queries, normal forms and places from the stored results.
 */
#include "db/library/keywords.h"
#include "core/try.h"

#include <algorithm>
#include <map>
#include <utility>

#include <fmt/format.h>

#include "core/ascii.h"
#include "core/countries.h"
#include "core/repeats.h"
#include "core/unicode.h"
#include "db/batch.h"
#include "db/jobs.h"
#include "db/leb128.h"
#include "db/library/products.h"
#include "db/undo.h"

namespace quorvix::db {

namespace {

constexpr std::string_view kFindKeyword = "SELECT id FROM keywords WHERE norm=?1";
// The inserts answer their row through the connection's last id, not RETURNING.
constexpr std::string_view kInsertKeyword = "INSERT INTO keywords (text,norm) VALUES (?1,?2)";
constexpr std::string_view kFindQuery =
    "SELECT id FROM queries WHERE keyword_id=?1 AND country=?2 AND platform=?3";
constexpr std::string_view kInsertQuery =
    "INSERT INTO queries (keyword_id,country,platform) VALUES (?1,?2,?3)";
// The queries made in a write, with ids first to last, wait for their first check; one statement
// for all of an add's new queries.
constexpr std::string_view kNeverChecked =
    "INSERT INTO never_checked SELECT id FROM queries WHERE id BETWEEN ?1 AND ?2";
constexpr std::string_view kLatestAt = "SELECT at FROM latest WHERE query_id=?1";
constexpr std::string_view kIsTracked =
    "SELECT id FROM tracked WHERE product_id=?1 AND query_id=?2";
// The max of an empty table is null; coalesce makes it 0, so the first id planned for that table
// is 1.
constexpr std::string_view kLastIds =
    "SELECT (SELECT coalesce(max(id),0) FROM keywords),(SELECT coalesce(max(id),0) FROM "
    "queries),(SELECT coalesce(max(id),0) FROM tracked)";
constexpr std::string_view kTrackedToCopy =
    "SELECT t.product_id,k.text,q.platform FROM tracked t JOIN queries q ON q.id=t.query_id "
    "JOIN keywords k ON k.id=q.keyword_id WHERE t.id=?1";
// The ids of a selection travel as one bound JSON array.
constexpr std::string_view kSelected = "id IN (SELECT value FROM json_each(?1))";
// RETURNING hands back the query of each removed row, which could no longer be looked up by
// tracked id once the row is gone.
constexpr std::string_view kDeleteTracked =
    "DELETE FROM tracked WHERE id IN (SELECT value FROM json_each(?1)) RETURNING query_id";
constexpr std::string_view kSetNote = "UPDATE tracked SET note=?2 WHERE id=?1";
constexpr std::string_view kTrackedQuery = "SELECT query_id FROM tracked WHERE id=?1";
constexpr std::string_view kQueryInfo =
    "SELECT k.text,q.country,q.platform FROM queries q JOIN keywords k ON k.id=q.keyword_id "
    "WHERE q.id=?1";
constexpr std::string_view kLatestApps = "SELECT apps FROM latest WHERE query_id=?1";
constexpr std::string_view kQueriesOf = "SELECT query_id FROM tracked WHERE product_id=?1";
// One keyword tracked on two platforms comes back twice here; the set in tracked_norms merges the
// two.
constexpr std::string_view kNormsOf =
    "SELECT k.norm FROM tracked t JOIN queries q ON q.id=t.query_id JOIN keywords k ON "
    "k.id=q.keyword_id WHERE t.product_id=?1 AND q.country=?2";
// Not limited to one product: it reads the last result of every query in the country on that
// platform.
constexpr std::string_view kInPlace =
    "SELECT q.id,k.text,l.total,l.difficulty,l.apps FROM latest l JOIN queries q ON "
    "q.id=l.query_id JOIN keywords k ON k.id=q.keyword_id WHERE q.country=?1 AND q.platform=?2";

constexpr std::string_view kNothingSelected = "Nothing is selected.";

DbError keyword_length_error() { return DbError::invalid("A keyword has 1 to 100 characters."); }

DbError no_store_error(std::string_view code) {
  return DbError::invalid(fmt::format("There is no store for \u201c{}\u201d.", code));
}

// The ids 4 and 9 become the text [4,9], which json_each in the SQL opens into rows again. One
// statement text therefore serves a selection of any size.
std::string id_list_json(std::span<const std::int64_t> ids) {
  return nlohmann::json(std::vector<std::int64_t>(ids.begin(), ids.end())).dump();
}

// The keyword's normal form, checked for length.
DbResult<std::string> checked_norm(std::string_view text) {
  std::string norm = core::keyword_norm(text);
  // The limit counts code points of the normal form, not bytes of the typed text, so a letter of
  // two bytes counts once. A text whose normal form is empty is refused as well.
  const std::size_t n = core::code_point_count(norm);
  if (n == 0 || n > kKeywordMaxChars) return std::unexpected(keyword_length_error());
  return norm;
}

// One add's rows, worked out before any is written. New rows take their ids on from each
// table's largest, as SQLite gives them one at a time, so that each table's new rows can go
// in as a few statements of many rows.
struct TrackingPlan {
  // The plan holds indexes into the caller's texts, normal forms and codes rather than copies, so
  // those spans must stay unchanged until write_planned has run.
  struct NewKeyword {
    std::int64_t id = 0;
    std::size_t text = 0;  // index of its text and normal form
  };
  struct NewQuery {
    std::int64_t id = 0;
    std::int64_t keyword_id = 0;
    std::size_t code = 0;  // index of its country
  };
  std::vector<NewKeyword> keywords;
  std::vector<NewQuery> queries;
  // Grows in step with tracked_ids: entry i of both describes one row, and write_planned reads the
  // two by the same index.
  std::vector<std::int64_t> tracked_queries;  // the query of each tracked row to make
  std::vector<std::int64_t> tracked_ids;      // and that row's id
  // A query is listed once for each text that leads to it, so a repeated text repeats its stale
  // queries.
  std::vector<std::int64_t> stale;            // as AddedKeywords::queries
  std::set<std::string> already;
};

// Looks up what exists of every text in every country, in the order of the texts and then
// the countries, which must be distinct.
DbResult<TrackingPlan> plan_tracking(Writer& w, std::int64_t product_id,
                                     std::span<const std::string> texts,
                                     std::span<const std::string> norms,
                                     std::span<const std::string> codes, core::Platform platform,
                                     std::int64_t now) {
  // An id of 0 means that no query has been found or planned yet; ids given out by the plan start
  // at 1.
  struct Query {
    std::int64_t id = 0;
    bool stale = true;  // without a result today
  };
  // The planned ids count on from these maxima, so planning and inserting belong in the same
  // write. A row added to one of these tables in between could take an id that the plan has
  // already given out.
  QUORVIX_TRY_LET(last, (w->query_one<std::int64_t, std::int64_t, std::int64_t>(kLastIds)));
  auto [last_keyword, last_query, last_tracked] = last;
  const std::string_view device = core::platform_text(platform);
  const std::int64_t today = day_of(now);
  // A text whose normal form came before answers as its first: tracked already, with the
  // same queries searched.
  const std::vector<std::size_t> earlier = core::earlier_equal(
      texts.size(), [&](std::size_t i) -> std::string_view { return norms[i]; });
  // Text i in country c sits at i * codes.size() + c: with 3 countries, the places of text 2 start
  // at 6. The vector never grows after this, so the span taken in each round stays valid.
  std::vector<Query> places(texts.size() * codes.size());  // text by country
  TrackingPlan plan;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const std::span<Query> place(places.data() + i * codes.size(), codes.size());
    if (earlier[i] != core::kNoEarlier) {
      plan.already.insert(texts[i]);
      for (std::size_t c = 0; c < codes.size(); ++c) {
        // The earlier text has a lower index, so its places are filled by now, including queries
        // that are only planned. Copying them, and planning no tracked row, keeps the same product
        // and query from being planned twice.
        place[c] = places[earlier[i] * codes.size() + c];
        if (place[c].stale) plan.stale.push_back(place[c].id);
      }
      continue;
    }
    QUORVIX_TRY_LET(found_keyword, w->query_optional<std::int64_t>(kFindKeyword, norms[i]));
    // With 41 as the largest id, the first new keyword gets 42. The counter moves only when a
    // keyword is missing, so the new ids have no gaps.
    const std::int64_t keyword = found_keyword ? *found_keyword : ++last_keyword;
    if (!found_keyword) plan.keywords.push_back({keyword, i});
    for (std::size_t c = 0; c < codes.size(); ++c) {
      Query& q = place[c];
      bool track = true;
      // A keyword made now has no query to look for, nor a query made now a tracked row.
      if (found_keyword) {
        QUORVIX_TRY_LET(found,
                        w->query_optional<std::int64_t>(kFindQuery, keyword, codes[c], device));
        if (found) {
          QUORVIX_TRY_LET(at, w->query_optional<std::int64_t>(kLatestAt, *found));
          QUORVIX_TRY_LET(tracked, w->query_optional<std::int64_t>(kIsTracked, product_id, *found));
          // Days are compared, not hours: a result from late yesterday is stale early today, while
          // one from earlier today is not. A query with no stored result is stale too.
          q = Query{*found, !at || day_of(*at) < today};
          track = !tracked;
        }
      }
      // Reached both for a new keyword and for a known keyword that has no query in this country
      // on this platform.
      if (q.id == 0) {
        q = Query{++last_query, true};
        plan.queries.push_back({q.id, keyword, c});
      }
      if (track) {
        plan.tracked_queries.push_back(q.id);
        plan.tracked_ids.push_back(++last_tracked);
      } else {
        // One country where the text is tracked already is enough to list it here, even if other
        // countries get new rows. The set keeps it to one entry.
        plan.already.insert(texts[i]);
      }
      // Independent of tracking: a query the product tracks already is still listed when it has no
      // result today.
      if (q.stale) plan.stale.push_back(q.id);
    }
  }
  return plan;
}

// The planned rows, each table's in batches; every text bound lives in the caller's spans.
DbResult<void> write_planned(Writer& w, const TrackingPlan& plan,
                             std::span<const std::string> texts, std::span<const std::string> norms,
                             std::span<const std::string> codes, core::Platform platform,
                             std::int64_t product_id, std::int64_t now, std::string_view added_by) {
  // Built on first use, not at start-up.
  static const BatchInsert kKeywordRows("INSERT INTO keywords (id,text,norm)", 3);
  static const BatchInsert kQueryRows("INSERT INTO queries (id,keyword_id,country,platform)", 4);
  static const BatchInsert kTrackedRows(
      "INSERT INTO tracked (id,product_id,query_id,added_at,added_by)", 5);
  // The order follows the references: query rows name keyword ids, and tracked rows name query
  // ids. In each callback p is the first parameter of row i, and the columns follow in the order
  // of the INSERT text.
  QUORVIX_TRY(insert_rows(*w, kKeywordRows, plan.keywords.size(),
                          [&](Statement& st, int p, std::size_t i) -> DbResult<void> {
                            const auto& k = plan.keywords[i];
                            QUORVIX_TRY(st.bind(p, k.id));
                            // The stored text keeps the spelling of the first text that made the
                            // keyword, trimmed. Later spellings with the same normal form find
                            // this row and leave its text alone.
                            QUORVIX_TRY(
                                st.bind_borrowed(p + 1, core::trim_white_space(texts[k.text])));
                            return st.bind_borrowed(p + 2, norms[k.text]);
                          }));
  const std::string_view device = core::platform_text(platform);
  QUORVIX_TRY(insert_rows(*w, kQueryRows, plan.queries.size(),
                          [&](Statement& st, int p, std::size_t i) -> DbResult<void> {
                            const auto& q = plan.queries[i];
                            QUORVIX_TRY(st.bind(p, q.id));
                            QUORVIX_TRY(st.bind(p + 1, q.keyword_id));
                            QUORVIX_TRY(st.bind_borrowed(p + 2, codes[q.code]));
                            return st.bind_borrowed(p + 3, device);
                          }));
  // The new queries' ids run on from the largest there was, so they are one range.
  if (!plan.queries.empty()) {
    // The check above is needed because front and back are undefined on an empty vector.
    QUORVIX_TRY(w->execute(kNeverChecked, plan.queries.front().id, plan.queries.back().id));
  }
  return insert_rows(*w, kTrackedRows, plan.tracked_ids.size(),
                     [&](Statement& st, int p, std::size_t i) -> DbResult<void> {
                       QUORVIX_TRY(st.bind(p, plan.tracked_ids[i]));
                       QUORVIX_TRY(st.bind(p + 1, product_id));
                       QUORVIX_TRY(st.bind(p + 2, plan.tracked_queries[i]));
                       QUORVIX_TRY(st.bind(p + 3, now));
                       return st.bind_borrowed(p + 4, added_by);
                     });
}

std::string added_label(std::int64_t n) {
  return n == 1 ? std::string("Added 1 keyword") : fmt::format("Added {} keywords", n);
}

std::string deleted_label(std::int64_t n) {
  return n == 1 ? std::string("Deleted 1 keyword") : fmt::format("Deleted {} keywords", n);
}

// An App Store id list whose last number was cut off by the end of the data.
DbResult<std::vector<std::uint64_t>> read_id_list_lenient(std::span<const std::uint8_t> bytes) {
  // In LEB128 a set top bit says that the number goes on in the next byte, so trailing bytes with
  // that bit belong to a number without an end. The bytes 05 96 01 AC are cut to 05 96 01, which
  // holds two whole numbers. If every byte has the bit set, nothing is left and an empty span is
  // read.
  std::size_t end = bytes.size();
  while (end > 0 && (bytes[end - 1] & 0x80) != 0) --end;
  return read_id_list(bytes.first(end));
}

}  // namespace

// The reads by country use this in place of a lookup in the country list, so an unknown code
// matches no rows there instead of being an error.
std::string country_key(std::string_view code) { return core::ascii_lower(code); }

// An ordered_json object keeps its keys in the order they are set, so the order of these lines is
// the order in the output. The undo key is present even without an entry, as null.
void to_json(nlohmann::ordered_json& j, const AddedKeywords& added) {
  j = nlohmann::ordered_json::object();
  j["tracked"] = added.tracked;
  j["already"] = added.already;
  j["queries"] = added.queries;
  j["undo"] = added.undo ? nlohmann::ordered_json(*added.undo) : nlohmann::ordered_json(nullptr);
}

// Text and country are both checked before the first insert, so bad input is refused before a
// keyword row is made for it. The code from the country list is what gets stored and searched, not
// the caller's spelling.
DbResult<std::int64_t> ensure_query(Writer& w, std::string_view text, std::string_view country,
                                    core::Platform platform) {
  QUORVIX_TRY_LET(norm, checked_norm(text));
  const core::Country* c = core::country(country);
  if (c == nullptr) return std::unexpected(no_store_error(country));
  QUORVIX_TRY_LET(keyword, w->query_optional<std::int64_t>(kFindKeyword, norm));
  if (keyword) {
    QUORVIX_TRY_LET(query, w->query_optional<std::int64_t>(kFindQuery, *keyword, c->code,
                                                           core::platform_text(platform)));
    if (query) return *query;
    return insert_query(w, *keyword, c->code, platform);
  }
  // A keyword made now has no query to look for.
  QUORVIX_TRY_LET(made, w->insert(kInsertKeyword, core::trim_white_space(text), norm));
  return insert_query(w, made, c->code, platform);
}

// Nothing is looked up or checked here: the keyword must exist, the country must be a code from
// the country list, and the caller must know that no such query exists yet.
DbResult<std::int64_t> insert_query(Writer& w, std::int64_t keyword_id, std::string_view country,
                                    core::Platform platform) {
  QUORVIX_TRY_LET(id, w->insert(kInsertQuery, keyword_id, country, core::platform_text(platform)));
  // The statement takes a range of ids, so a single query is passed as both its first and its
  // last.
  QUORVIX_TRY(w->execute(kNeverChecked, id, id));
  return id;
}

DbResult<std::int64_t> query_id_for(Db& db, std::string_view text, std::string_view country,
                                    core::Platform platform) {
  // This needs a write even when the query exists, as ensure_query may have to insert.
  return db.write([&](Writer& w) { return ensure_query(w, text, country, platform); });
}

DbResult<AddedKeywords> add_tracked_keywords(Db& db, std::int64_t product_id,
                                             std::span<const std::string> texts,
                                             std::span<const std::string> countries,
                                             core::Platform platform, std::string_view added_by,
                                             std::int64_t now) {
  return db.write([&](Writer& w) -> DbResult<AddedKeywords> {
    // The product must exist; its App Store app is not needed here.
    QUORVIX_TRY(product_ios_app(*w, product_id));
    // This stands before the test for empty input, so a call with countries but no texts still
    // runs it.
    QUORVIX_TRY(add_product_country(w, product_id, countries));
    AddedKeywords out;
    if (texts.empty() || countries.empty()) return out;

    // Each text is checked once rather than once per country; either way it fails the call.
    std::vector<std::string> norms;
    norms.reserve(texts.size());
    // One refused text fails the whole add; this runs before any keyword, query or tracked row is
    // made.
    for (const std::string& text : texts) {
      QUORVIX_TRY_LET(norm, checked_norm(text));
      norms.push_back(std::move(norm));
    }
    // add_product_country refused unknown codes already; checked again so that this step
    // never rests on that one.
    std::vector<std::string> codes;
    // plan_tracking needs distinct codes: for a new keyword, a code given twice would get two
    // planned queries for the same keyword, country and platform.
    for (const std::string& code : countries) {
      const core::Country* known = core::country(code);
      if (known == nullptr) return std::unexpected(no_store_error(code));
      // A country given twice is tracked once.
      if (std::ranges::find(codes, known->code) == codes.end()) codes.push_back(known->code);
    }
    QUORVIX_TRY_LET(plan, plan_tracking(w, product_id, texts, norms, codes, platform, now));
    QUORVIX_TRY(write_planned(w, plan, texts, norms, codes, platform, product_id, now, added_by));
    // The plan is emptied only now because write_planned reads these ids.
    out.tracked = std::move(plan.tracked_ids);
    out.queries = std::move(plan.stale);
    const std::set<std::string>& already = plan.already;
    out.already.assign(already.begin(), already.end());
    // Without a new tracked row there is nothing to take back, so undo stays empty.
    if (!out.tracked.empty()) {
      Undo undo;
      // Only the tracked rows go into the undo entry; new keyword and query rows and the product's
      // countries are not part of it.
      undo_remove(undo, "tracked", out.tracked);
      // The label counts texts, not rows: five different texts in two countries, one of them
      // tracked in both before, make 8 rows and the label "Added 4 keywords".
      const auto n = std::max<std::int64_t>(
          0, static_cast<std::int64_t>(texts.size()) - static_cast<std::int64_t>(already.size()));
      QUORVIX_TRY_LET(entry, write_undo(w, std::move(undo), added_label(n), added_by, now));
      out.undo = entry;
    }
    return out;
  });
}

DbResult<AddedKeywords> copy_keywords(Db& db, std::span<const std::int64_t> tracked_ids,
                                      std::span<const std::string> countries, std::string_view by,
                                      std::int64_t now) {
  struct Source {
    std::int64_t product_id = 0;
    std::vector<std::string> texts;
    std::string platform;
  };
  QUORVIX_TRY_LET(read, db.read([&](Connection& r) -> DbResult<Source> {
    Source source;
    for (std::int64_t id : tracked_ids) {
      QUORVIX_TRY_LET(row,
                      r.query_optional<std::int64_t, std::string, std::string>(kTrackedToCopy, id));
      // A single missing id fails the whole copy, unlike in tracked_query, which skips it.
      if (!row) return std::unexpected(DbError::not_found());
      auto& [product_id, text, platform] = *row;
      // The first row sets the product and platform for the whole copy, so the ids should belong
      // to one product on one platform.
      if (source.texts.empty()) {
        source.product_id = product_id;
        source.platform = std::move(platform);
      }
      source.texts.push_back(std::move(text));
    }
    return source;
  }));
  // An empty selection never enters the loop above and ends here, before a write is opened.
  if (read.texts.empty()) return std::unexpected(DbError::invalid(std::string(kNothingSelected)));
  const core::Platform platform =
      core::platform_from_text(read.platform).value_or(core::Platform::Iphone);
  // A keyword selected in two countries arrives as the same text twice. plan_tracking treats the
  // second as a repeat, so each target country gets at most one row for it.
  return add_tracked_keywords(db, read.product_id, read.texts, countries, platform, by, now);
}

DbResult<std::int64_t> delete_tracked(Db& db, std::span<const std::int64_t> tracked_ids,
                                      std::string_view by, std::int64_t now) {
  if (tracked_ids.empty()) return std::unexpected(DbError::invalid(std::string(kNothingSelected)));
  const std::string selected = id_list_json(tracked_ids);
  return db.write([&](Writer& w) -> DbResult<std::int64_t> {
    Undo undo;
    // Taken before the delete, while the rows still exist; both statements use the same id list,
    // so they cover the same rows.
    QUORVIX_TRY(undo_snapshot(w, undo, "tracked", kSelected, selected));
    QUORVIX_TRY_LET(del, w->prepare(kDeleteTracked));
    QUORVIX_TRY(del.bind(1, selected));
    // Counts rows removed, not ids given: for the ids 7, 7 and 9 with 9 already gone, the label is
    // "Deleted 1 keyword".
    std::int64_t n = 0;
    std::set<std::int64_t> queries;
    QUORVIX_TRY(each_row(del, [&](Statement& st) -> DbResult<void> {
      QUORVIX_TRY_LET(q, st.get<std::int64_t>(0));
      ++n;
      queries.insert(q);
      return {};
    }));

    // Only the searches of the queries just untracked go; a run whose last jobs they were
    // would otherwise stay open.
    QUORVIX_TRY(drop_untracked_searches(w, queries, now));
    return write_undo(w, std::move(undo), deleted_label(n), by, now);
  });
}

DbResult<std::optional<std::int64_t>> set_keyword_note(Db& db, std::int64_t tracked_id,
                                                       std::string_view note, std::string_view by,
                                                       std::int64_t now) {
  const std::string_view trimmed = core::trim_white_space(note);
  return db.write([&](Writer& w) -> DbResult<std::optional<std::int64_t>> {
    std::optional<std::int64_t> entry;
    // A note changed by "you" makes no undo entry and answers none. For anyone else the snapshot
    // must come before the update, so that it holds the old note.
    if (by != "you") {
      Undo undo;
      QUORVIX_TRY(undo_snapshot(w, undo, "tracked", "id=?1", tracked_id));
      QUORVIX_TRY_LET(id, write_undo(w, std::move(undo), "Changed a keyword note", by, now));
      entry = id;
    }
    QUORVIX_TRY(w->execute(kSetNote, tracked_id, trimmed));
    // Must directly follow the UPDATE, since changes() tells about the latest statement. SQLite
    // also counts a matched row whose note stays the same, so 0 means that the id does not exist.
    if (w->changes() == 0) return std::unexpected(DbError::not_found());
    return entry;
  });
}

DbResult<std::vector<std::int64_t>> tracked_query(Db& db,
                                                  std::span<const std::int64_t> tracked_ids) {
  return db.read([&](Connection& r) -> DbResult<std::vector<std::int64_t>> {
    std::vector<std::int64_t> out;
    for (std::int64_t id : tracked_ids) {
      QUORVIX_TRY_LET(q, r.query_optional<std::int64_t>(kTrackedQuery, id));
      // A missing id is skipped, so the answer can be shorter than the input and must not be
      // matched to it by position: 5, 6, 7 without row 6 gives two queries.
      if (q) out.push_back(*q);
    }
    return out;
  });
}

DbResult<QueryInfo> query_info(Db& db, std::int64_t query_id) {
  return db.read([&](Connection& r) -> DbResult<QueryInfo> {
    QUORVIX_TRY_LET(row,
                    r.query_optional<std::string, std::string, std::string>(kQueryInfo, query_id));
    // Also the answer for a query whose keyword row is missing, because the join then yields no
    // row.
    if (!row) return std::unexpected(DbError::not_found());
    auto& [text, country, platform] = *row;
    return QueryInfo{std::move(text), std::move(country),
                     core::platform_from_text(platform).value_or(core::Platform::Iphone)};
  });
}

DbResult<std::vector<TrackedQuery>> all_tracked_queries(Db& db) {
  // The order keeps the rows of one product together, so a caller can handle product after product
  // in one pass.
  constexpr std::string_view kAllTracked =
      "SELECT t.product_id,t.query_id,k.norm,q.country,q.platform FROM tracked t "
      "JOIN queries q ON q.id=t.query_id JOIN keywords k ON k.id=q.keyword_id "
      "ORDER BY t.product_id,t.query_id";
  return db.read([&](Connection& r) -> DbResult<std::vector<TrackedQuery>> {
    QUORVIX_TRY_LET(st, r.prepare(kAllTracked));
    std::vector<TrackedQuery> out;
    for (;;) {
      QUORVIX_TRY_LET(more, st.step());
      if (!more) return out;
      QUORVIX_TRY_LET(
          row, (st.row<std::int64_t, std::int64_t, std::string, std::string, std::string>()));
      auto& [product_id, query_id, norm, country, platform] = row;
      out.push_back(
          TrackedQuery{product_id, query_id, std::move(norm), std::move(country),
                       core::platform_from_text(platform).value_or(core::Platform::Iphone)});
    }
  });
}

DbResult<std::vector<std::uint64_t>> latest_apps(Db& db, std::int64_t query_id) {
  return db.read([&](Connection& r) -> DbResult<std::vector<std::uint64_t>> {
    QUORVIX_TRY_LET(apps, r.query_optional<Blob>(kLatestApps, query_id));
    // A query without a stored result answers an empty list, the same as a stored list that is
    // empty.
    if (!apps) return std::vector<std::uint64_t>{};
    return read_id_list_lenient(*apps);
  });
}

// Covers all countries and platforms of the product; an unknown product gives an empty set, not an
// error.
DbResult<std::set<std::int64_t>> tracked_queries_of(Db& db, std::int64_t product_id) {
  return db.read([&](Connection& r) -> DbResult<std::set<std::int64_t>> {
    QUORVIX_TRY_LET(st, r.prepare(kQueriesOf));
    QUORVIX_TRY(st.bind(1, product_id));
    std::set<std::int64_t> out;
    QUORVIX_TRY(each_row(st, [&](Statement& row) -> DbResult<void> {
      QUORVIX_TRY_LET(q, row.get<std::int64_t>(0));
      out.insert(q);
      return {};
    }));
    return out;
  });
}

DbResult<std::unordered_set<std::string>> tracked_norms(Db& db, std::int64_t product_id,
                                                        std::string_view country) {
  const std::string code = country_key(country);
  return db.read([&](Connection& r) -> DbResult<std::unordered_set<std::string>> {
    QUORVIX_TRY_LET(st, r.prepare(kNormsOf));
    QUORVIX_TRY(st.bind_all(product_id, code));
    std::unordered_set<std::string> out;
    QUORVIX_TRY(each_row(st, [&](Statement& row) -> DbResult<void> {
      QUORVIX_TRY_LET(norm, row.get<std::string>(0));
      out.insert(std::move(norm));
      return {};
    }));
    return out;
  });
}

DbResult<std::vector<PlaceRow>> latest_in_place(Db& db, std::string_view country,
                                                core::Platform platform,
                                                std::span<const std::uint64_t> app_ids) {
  const std::string code = country_key(country);
  // The first position asked about for each id.
  std::map<std::uint64_t, std::size_t> slot;
  // emplace leaves an existing key alone: for the ids 10, 20, 10 the slots are 10 to 0 and 20 to
  // 1, so the third place is never filled.
  for (std::size_t i = 0; i < app_ids.size(); ++i) slot.emplace(app_ids[i], i);
  return db.read([&](Connection& r) -> DbResult<std::vector<PlaceRow>> {
    QUORVIX_TRY_LET(st, r.prepare(kInPlace));
    QUORVIX_TRY(st.bind_all(code, core::platform_text(platform)));
    std::vector<PlaceRow> out;
    QUORVIX_TRY(each_row(st, [&](Statement& row) -> DbResult<void> {
      QUORVIX_TRY_LET(
          cells,
          row.row<std::int64_t, std::string, std::int64_t, std::optional<std::int64_t>, Blob>());
      auto& [id, text, total, difficulty, apps] = cells;
      QUORVIX_TRY_LET(ids, read_id_list_lenient(apps));
      PlaceRow place{id, std::move(text), total, difficulty, {}};
      // Gives one entry per id asked about, in the caller's order, and empty until the app is
      // found in the list.
      place.places.assign(app_ids.size(), std::nullopt);
      for (std::size_t pos = 0; pos < ids.size(); ++pos) {
        auto found = slot.find((ids)[pos]);
        // Places count from 1, and the first hit stays if the list repeats an app. Asked for 30
        // and 40 with a stored list of 50, 30, the row gets place 2 and none.
        if (found != slot.end() && !place.places[found->second]) {
          place.places[found->second] = static_cast<std::int64_t>(pos + 1);
        }
      }
      // The row is answered even when none of the apps is in its list; all its places are then
      // empty.
      out.push_back(std::move(place));
      return {};
    }));
    return out;
  });
}

}  // namespace quorvix::db
