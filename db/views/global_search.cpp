/*
 * Answers one search text with hits from five SQL statements, one for each source, appended to a
 * single list in a fixed order. The text is cut and normalized first; the four LIKE statements
 * share the patterns made from the normal form, and the reviews use a full-text query made from
 * the cut text. The statements run on one connection inside one read snapshot, and the first error
 * ends the search without the hits found so far. The columns of a statement and the indexes read
 * in its row callback have to be changed together.
 */
#include "db/views/global_search.h"
#include "core/try.h"

#include <fmt/format.h>

#include "core/norm.h"
#include "core/unicode.h"
#include "db/observations/reviews.h"

namespace quorvix::db {

namespace {

const std::string& products_sql() {
  // Built once, on the first call. An idea without any app stays findable through the left join,
  // and ?2 only sorts: names that start with the text come before other matches.
  static const std::string sql = fmt::format(
      "SELECT p.id,p.name,p.kind,p.tagline,{} FROM products p "
      "LEFT JOIN apps a ON a.id=coalesce(p.ios_app,p.play_app) "
      "WHERE lower(p.name||' '||p.tagline||' '||p.note) LIKE ?1 "
      "ORDER BY lower(p.name) LIKE ?2 DESC,p.position LIMIT ?3",
      kAppColumns);
  return sql;
}

const std::string& rivals_sql() {
  // The coalesce around the app's name matters: in SQL, text joined to NULL is NULL, and a
  // competitor without a stored app would match nothing.
  static const std::string sql = fmt::format(
      "SELECT r.id,r.name,p.id,p.name,{} FROM rivals r JOIN products p ON p.id=r.product_id "
      "LEFT JOIN apps a ON a.id=coalesce(r.ios_app,r.play_app) "
      "WHERE lower(r.name||' '||coalesce(a.name,'')) LIKE ?1 "
      "ORDER BY lower(r.name) LIKE ?2 DESC LIMIT ?3",
      kAppColumns);
  return sql;
}

// The rank is the product's App Store app's place on the day of the query's newest check.
const std::string& keywords_sql() {
  static const std::string sql = fmt::format(
      "SELECT k.text,q.country,p.id,q.id,p.name,l.at,l.total,"
      "(SELECT rank FROM ranks x WHERE x.query_id=q.id AND x.app_id=p.ios_app AND "
      "x.day=(SELECT max(day) FROM checks WHERE query_id=q.id)),{} "
      "FROM keywords k JOIN queries q ON q.keyword_id=k.id JOIN tracked t ON t.query_id=q.id "
      "JOIN products p ON p.id=t.product_id LEFT JOIN apps a ON a.id=p.ios_app "
      "LEFT JOIN latest l ON l.query_id=q.id "
      "LEFT JOIN product_countries pc ON pc.product_id=p.id AND pc.country=q.country "
      "WHERE k.norm LIKE ?1 OR lower(t.note) LIKE ?1 "
      "ORDER BY k.norm LIKE ?2 DESC,length(k.norm),pc.position LIMIT ?3",
      kAppColumns);
  return sql;
}

constexpr std::string_view kNotesSql =
    "SELECT a.text,a.day,p.id,p.name FROM annotations a JOIN products p ON p.id=a.product_id "
    "WHERE lower(a.text) LIKE ?1 ORDER BY a.day DESC LIMIT ?2";

// The snippet is of the body, unmarked, at most 14 tokens, "…" where it is cut.
const std::string& reviews_sql() {
  // A review is joined to products through either store's app, so two products sharing the app
  // give two hits for one review.
  static const std::string sql = fmt::format(
      "SELECT r.id,r.title,snippet(review_text,1,'','','\u2026',14),r.country,p.id,r.stars,{} "
      "FROM review_text x JOIN reviews r ON r.id=x.rowid JOIN apps a ON a.id=r.app_id "
      "JOIN products p ON p.ios_app=r.app_id OR p.play_app=r.app_id "
      "WHERE review_text MATCH ?1 ORDER BY r.at DESC LIMIT ?2",
      kAppColumns);
  return sql;
}

// Prepares the statement, binds the arguments and hands every row to `on_row`.
template <class F, class... A>
DbResult<void> each_hit(Connection& c, std::string_view sql, F&& on_row, const A&... args) {
  QUORVIX_TRY_LET(st, c.prepare(sql));
  QUORVIX_TRY(st.bind_all(args...));
  return each_row(st, on_row);
}

// Reads columns 5 to 7 of keywords_sql. Without a row in latest the time and the total are NULL,
// so the time is tested first; the total is read as a plain number.
DbResult<RankState> rank_of(const Statement& row) {
  QUORVIX_TRY_LET(at, row.get<std::optional<std::int64_t>>(5));
  if (!at) return RankState::never_checked();
  QUORVIX_TRY_LET(total, row.get<std::uint32_t>(6));
  QUORVIX_TRY_LET(rank, row.get<std::optional<std::uint32_t>>(7));
  if (rank) return RankState::ranked(*rank, total);
  return RankState::not_in_results(total);
}

}  // namespace

DbResult<SearchHits> global_search(Db& db, std::string_view text, std::int64_t limit) {
  // SQLite refuses a LIKE pattern of 50,000 bytes or more; no search needs more than this.
  std::size_t cut = 0;
  // next_code_point moves cut past one whole character, so the text is not split inside one: 200
  // characters of two bytes each end at byte 400.
  for (std::size_t i = 0; i < kSearchedChars && cut < text.size(); ++i) {
    core::next_code_point(text, cut);
  }
  text = text.substr(0, cut);
  const std::string norm = core::keyword_norm(text);
  SearchHits hits;
  if (norm.empty()) return hits;
  std::string pattern;
  for (char c : norm) {
    // A normal form "50%_off" gives "%50off%" to match and "50off%" to sort by.
    if (c != '%' && c != '_') pattern += c;
  }
  const std::string containing = "%" + pattern + "%";
  const std::string starting = pattern + "%";

  // The guard is declared before the snapshot and so is destroyed after it: the snapshot ends
  // while the connection is still held.
  Db::ReadGuard guard = db.read_connection();
  Connection& c = *guard;
  auto snapshot = ReadSnapshot::begin(c);  // the five statements see one state of the file
  if (!snapshot) return std::unexpected(std::move(snapshot.error()));

  QUORVIX_TRY(each_hit(
      c, products_sql(),
      [&](const Statement& row) -> DbResult<void> {
        QUORVIX_TRY_LET(cells, row.row<std::int64_t, std::string, std::string, std::string>());
        // kAppColumns stands last in the SELECT, so the app starts right after the plain columns;
        // a new column before it shifts this index.
        QUORVIX_TRY_LET(app, optional_app(row, 4));
        auto& [id, name, kind, tagline] = cells;
        hits.push_back({kind == "idea" ? "idea" : "app", std::move(name), std::move(tagline), id,
                        std::nullopt, std::move(app), std::nullopt, std::nullopt});
        return {};
      },
      containing, starting, limit));

  QUORVIX_TRY(each_hit(
      c, rivals_sql(),
      [&](const Statement& row) -> DbResult<void> {
        QUORVIX_TRY_LET(cells, row.row<std::int64_t, std::string, std::int64_t, std::string>());
        QUORVIX_TRY_LET(app, optional_app(row, 4));
        auto& [id, name, product_id, product_name] = cells;
        // The hit names the product first and the competitor second; the query selects them the
        // other way round.
        hits.push_back({"rival", std::move(name), fmt::format("Competitor of {}", product_name),
                        product_id, id, std::move(app), std::nullopt, std::nullopt});
        return {};
      },
      containing, starting, limit));

  QUORVIX_TRY(each_hit(
      c, keywords_sql(),
      [&](const Statement& row) -> DbResult<void> {
        QUORVIX_TRY_LET(
            cells, row.row<std::string, std::string, std::int64_t, std::int64_t, std::string>());
        QUORVIX_TRY_LET(rank, rank_of(row));
        QUORVIX_TRY_LET(app, optional_app(row, 8));
        auto& [keyword, country, product_id, query_id, product_name] = cells;
        hits.push_back({"keyword", std::move(keyword), std::move(product_name), product_id,
                        query_id, std::move(app), std::move(country), rank});
        return {};
      },
      containing, starting, limit));

  QUORVIX_TRY(each_hit(
      c, kNotesSql,
      [&](const Statement& row) -> DbResult<void> {
        QUORVIX_TRY_LET(cells, row.row<std::string, std::int64_t, std::int64_t, std::string>());
        auto& [note, day, product_id, product_name] = cells;
        hits.push_back({"note", std::move(note), std::move(product_name), product_id, std::nullopt,
                        std::nullopt, std::nullopt, std::nullopt});
        return {};
      },
      containing, limit));

  const std::string query = review_match_query(text);
  // Without a full-text query the reviews are skipped and the hits of the other kinds still count.
  if (!query.empty()) {
    QUORVIX_TRY(each_hit(
        c, reviews_sql(),
        [&](const Statement& row) -> DbResult<void> {
          QUORVIX_TRY_LET(cells, row.row<std::int64_t, std::string, std::string, std::string,
                                         std::int64_t, std::int64_t>());
          QUORVIX_TRY_LET(app, optional_app(row, 6));
          auto& [id, title, snippet, country, product_id, stars] = cells;
          // A review without a title shows its snippet in both fields, so the snippet is copied
          // and not moved.
          hits.push_back({"review", title.empty() ? snippet : std::move(title), snippet, product_id,
                          id, std::move(app), std::move(country), std::nullopt});
          return {};
        },
        query, limit));
  }
  return hits;
}

void to_json(nlohmann::ordered_json& j, const SearchHit& hit) {
  using nlohmann::json;
  using nlohmann::ordered_json;
  // Keys keep the order written here, but the app and the rank go through plain json first, which
  // sorts its keys by name. The casts let both branches of a ?: meet in one type.
  j = ordered_json{
      {"kind", hit.kind},
      {"title", hit.title},
      {"detail", hit.detail},
      {"productId", hit.product_id ? ordered_json(*hit.product_id) : nullptr},
      {"id", hit.id ? ordered_json(*hit.id) : nullptr},
      {"app", hit.app ? ordered_json(json(*hit.app)) : nullptr},
      {"country", hit.country ? ordered_json(*hit.country) : nullptr},
      {"rank", hit.rank ? ordered_json(json(*hit.rank)) : nullptr},
  };
}

}  // namespace quorvix::db
