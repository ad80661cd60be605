/*
 * Stores fetched store reviews and reads them back, with helpers that guess a review's language,
 * parse its date and build a full-text query. save_reviews runs as one write: it loads the user's
 * own topics, inserts the reviews that are new to the app, gives them the built-in topics of their
 * guessed language, then marks the whole batch with own topics through the full-text index.
 * Reviews with fewer than 3 stars are read back last, so they carry both kinds of topic. Reading
 * relies on the column order of kReviewSelect, which read_review addresses by position.
 */
#include "db/observations/reviews.h"
#include "core/try.h"

#include <sqlite3.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <chrono>

#include "core/countries.h"
#include "core/norm.h"
#include "core/topics.h"
#include "core/unicode.h"
#include "db/observations/review_topics.h"

namespace quorvix::db {

namespace {

constexpr std::int64_t kNewForSecs = 259'200;  // three days

// Marker words for the language guess, compared whole against the output of core::norm_words. The
// lists may share a word: "para" stands in the Spanish and the Portuguese list and counts for
// both, so review_language settles such a tie by the order of its checks.
constexpr std::array<std::string_view, 16> kEnglish = {"i",    "is",   "it",   "to",   "my",  "of",
                                                       "the",  "and",  "app",  "for",  "but", "you",
                                                       "this", "love", "good", "great"};
constexpr std::array<std::string_view, 9> kSpanish = {"el",  "la",  "es",  "que", "muy",
                                                      "una", "los", "con", "para"};
constexpr std::array<std::string_view, 7> kGerman = {"und", "ist",  "ich",  "die",
                                                     "der", "sehr", "nicht"};
constexpr std::array<std::string_view, 7> kFrench = {"je",  "est",  "les",      "une",
                                                     "pas", "pour", "tr\u00e8s"};
constexpr std::array<std::string_view, 5> kPortuguese = {"\u00e9", "uma", "n\u00e3o", "para",
                                                         "muito"};

// Counts occurrences, not distinct markers: the words "good", "good", "app" give 3 for kEnglish.
template <std::size_t N>
std::int64_t count_markers(const std::vector<std::string>& words,
                           const std::array<std::string_view, N>& markers) {
  return std::ranges::count_if(
      words, [&](const std::string& w) { return std::ranges::find(markers, w) != markers.end(); });
}

// Scripts from CJK radicals on (kana, ideographs, Hangul, ...), where English was expected.
bool has_far_script(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const char32_t c = core::next_code_point(text, pos);
    // The alphabetic test keeps emoji and symbols above the bound from counting: a smiley at
    // U+1F600 changes nothing, while a single kana letter is enough for true.
    if (c >= 0x2E81 && c != core::kReplacement &&
        u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC)) {
      return true;
    }
  }
  return false;
}

// Reads exactly `n` digits at `pos`.
std::optional<int> digits(std::string_view text, std::size_t& pos, std::size_t n) {
  // On a short text or a non-digit, pos stays where it was. Callers ask for at most 4 digits, so
  // the int cannot overflow.
  if (pos + n > text.size()) return std::nullopt;
  int value = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const char c = text[pos + i];
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  pos += n;
  return value;
}

bool take(std::string_view text, std::size_t& pos, std::string_view any_of) {
  if (pos >= text.size() || any_of.find(text[pos]) == std::string_view::npos) return false;
  ++pos;
  return true;
}

// The joined topics of a review, split at commas.
std::vector<std::string> split_review_topics(std::string_view joined) {
  std::vector<std::string> topics;
  // Without this an empty text would give one empty topic, since the loop adds a piece before it
  // checks for the end.
  if (joined.empty()) return topics;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = joined.find(',', start);
    // At the last piece end is npos, so the count reaches past the text and substr cuts it to what
    // is left: "a,own:3" gives "a" and "own:3".
    topics.emplace_back(joined.substr(start, end - start));
    if (end == std::string_view::npos) return topics;
    start = end + 1;
  }
}

// Built on the first call and kept, so later lookups do not join the text again.
const std::string& review_by_id_sql() {
  static const std::string sql = std::string(kReviewSelect) + " WHERE r.id=?1";
  return sql;
}

// An ignored insert gives no row from RETURNING, which is how save_reviews tells a review the app
// already has from a new one.
constexpr std::string_view kInsertReview =
    "INSERT OR IGNORE INTO reviews "
    "(app_id,country,key,stars,title,body,version,at,votes,lang,seen_at) "
    "VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11) RETURNING id";

// The same match as when a topic is saved, limited to the reviews of this call, so a
// review's own topics do not depend on whether it came before or after the topic. New rows
// take ids above every stored one, so one match per topic over that range finds them all;
// a prefix match costs about as much for one row as for the range.
// OR IGNORE: a review may match more than one query of a topic.
constexpr std::string_view kMarkNewReviews =
    "INSERT OR IGNORE INTO review_topics SELECT rowid,?2 FROM review_text "
    "WHERE review_text MATCH ?1 AND rowid>?3";
// For a new row that did get a lower id (once the largest id is taken).
constexpr std::string_view kMarkNewReview =
    "INSERT OR IGNORE INTO review_topics SELECT rowid,?2 FROM review_text "
    "WHERE review_text MATCH ?1 AND rowid=?3";

// One own topic ready for matching: its key in review_topics and its full-text queries, built once
// per save_reviews call rather than once per review.
struct OwnMatch {
  std::string key;
  std::vector<std::string> queries;
};

}  // namespace

std::string review_match_query(std::string_view text) {
  std::string query;
  for (const std::string& word : core::norm_words(text)) {
    // Phrases separated by a space must all match, so the space acts as AND.
    if (!query.empty()) query += ' ';
    query += '"';
    query += word;
    query += "\"*";
  }
  return query;
}

// Reads the parts from left to right, with pos moving past each one; range checks wait until the
// whole text is read. Example: "1970-01-02T00:00:00+01:00" is day 1, so 86400, less the offset of
// 3600, gives 82800.
std::optional<std::int64_t> rfc3339_seconds(std::string_view text) {
  std::size_t pos = 0;
  const auto year = digits(text, pos, 4);
  if (!year || !take(text, pos, "-")) return std::nullopt;
  const auto month = digits(text, pos, 2);
  if (!month || !take(text, pos, "-")) return std::nullopt;
  const auto day = digits(text, pos, 2);
  if (!day || !take(text, pos, "Tt")) return std::nullopt;
  const auto hour = digits(text, pos, 2);
  if (!hour || !take(text, pos, ":")) return std::nullopt;
  const auto minute = digits(text, pos, 2);
  if (!minute || !take(text, pos, ":")) return std::nullopt;
  const auto second = digits(text, pos, 2);
  if (!second) return std::nullopt;
  // A fraction needs at least one digit and is then dropped, not rounded: 07.9 counts as 7
  // seconds.
  if (take(text, pos, ".")) {
    const std::size_t start = pos;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') ++pos;
    if (pos == start) return std::nullopt;
  }
  int offset = 0;
  if (!take(text, pos, "Zz")) {
    if (pos >= text.size() || (text[pos] != '+' && text[pos] != '-')) return std::nullopt;
    const int sign = text[pos++] == '-' ? -1 : 1;
    const auto off_hour = digits(text, pos, 2);
    if (!off_hour || !take(text, pos, ":")) return std::nullopt;
    const auto off_minute = digits(text, pos, 2);
    if (!off_minute || *off_hour > 23 || *off_minute > 59) return std::nullopt;
    offset = sign * (*off_hour * 3600 + *off_minute * 60);
  }
  // The first test refuses text after the zone. Second 60 is let through as a leap second and runs
  // into the next minute: 23:59:60 gives the same value as 00:00:00 of the next day.
  if (pos != text.size() || *hour > 23 || *minute > 59 || *second > 60) return std::nullopt;
  const std::chrono::year_month_day date{std::chrono::year{*year},
                                         std::chrono::month{static_cast<unsigned>(*month)},
                                         std::chrono::day{static_cast<unsigned>(*day)}};
  // Refuses dates such as month 13 or 30 February, which the digit checks let through. It must
  // come before sys_days, whose result is unspecified for an invalid date.
  if (!date.ok()) return std::nullopt;
  const std::int64_t days = std::chrono::sys_days{date}.time_since_epoch().count();
  return days * 86'400 + *hour * 3600 + *minute * 60 + *second - offset;
}

std::string review_language(std::string_view country, std::string_view title,
                            std::string_view body) {
  const core::Country* found = core::country(country);
  // A country that is not found is treated as an English one.
  const std::string own = found ? found->lang : std::string("en");
  std::string text;
  text.reserve(title.size() + 1 + body.size());
  // The space keeps the last word of the title and the first of the body from running together
  // into one word.
  text.append(title).append(" ").append(body);
  const std::vector<std::string> words = core::norm_words(text);
  const std::int64_t en = count_markers(words, kEnglish);
  if (own != "en") {
    const auto total = static_cast<std::int64_t>(words.size());
    // Elsewhere the country's language holds unless at least two markers, making up a fifth of the
    // words, speak for English: 2 markers in 10 words give "en", 2 in 11 do not.
    return en >= 2 && 5 * en >= total ? std::string("en") : own;
  }
  const std::int64_t es = count_markers(words, kSpanish);
  const std::int64_t de = count_markers(words, kGerman);
  const std::int64_t fr = count_markers(words, kFrench);
  const std::int64_t pt = count_markers(words, kPortuguese);
  const std::int64_t best = std::max({es, de, fr, pt});
  // In an English country another language must beat the English count and reach 2. Ties go to pt,
  // then fr, then de, then es, so two "para" and no other marker give "pt".
  if (best > en && best >= 2) {
    if (pt >= std::max({es, de, fr})) return "pt";
    if (fr >= std::max(es, de)) return "fr";
    if (de >= es) return "de";
    return "es";
  }
  return has_far_script(text) ? "other" : "en";
}

DbResult<Review> read_review(const Statement& row, std::int64_t now) {
  // Takes columns 0 to 8 of kReviewSelect. Column 9, seen_at, is skipped, and the topics follow at
  // 10.
  QUORVIX_TRY_LET(cells,
                  row.row<std::int64_t, std::int64_t, std::string, std::int64_t, std::string,
                          std::string, std::optional<std::string>, std::int64_t, std::string>());
  // group_concat gives null for a review without topics, hence the optional; it becomes an empty
  // list below.
  QUORVIX_TRY_LET(topics, row.get<std::optional<std::string>>(10));
  auto& [id, app_id, country, stars, title, body, version, at, lang] = cells;
  Review review{id,
                app_id,
                std::move(country),
                stars,
                std::move(title),
                std::move(body),
                std::move(version),
                at,
                std::move(lang),
                split_review_topics(topics.value_or("")),
                false};
  // A review exactly three days old is no longer new. One stored with at 0, for an unreadable
  // date, falls far before the limit.
  review.is_new = review.at > now - kNewForSecs && review.stars < 3;
  return review;
}

DbResult<std::optional<Review>> review_by_id(Connection& conn, std::int64_t id, std::int64_t now) {
  QUORVIX_TRY_LET(st, conn.prepare(review_by_id_sql()));
  QUORVIX_TRY(st.bind(1, id));
  QUORVIX_TRY_LET(has_row, st.step());
  if (!has_row) return std::optional<Review>{};
  QUORVIX_TRY_LET(review, read_review(st, now));
  return std::optional<Review>{std::move(review)};
}

void to_json(nlohmann::ordered_json& j, const Review& review) {
  // ordered_json keeps the keys in the order written here; a review without a version gets a null,
  // so the key is still present.
  j = nlohmann::ordered_json{
      {"id", review.id},
      {"appId", review.app_id},
      {"country", review.country},
      {"stars", review.stars},
      {"title", review.title},
      {"body", review.body},
      {"version", review.version ? nlohmann::ordered_json(*review.version) : nullptr},
      {"at", review.at},
      {"lang", review.lang},
      {"topics", review.topics},
      {"isNew", review.is_new},
  };
}

DbResult<SavedReviews> save_reviews(Db& db, std::int64_t app_id, std::string_view country,
                                    std::span<const StoreReview> reviews, std::int64_t now) {
  return db.write([&](Writer& w) -> DbResult<SavedReviews> {
    SavedReviews saved;
    // Has to be asked before the inserts, which would make the answer false.
    QUORVIX_TRY_LET(first,
                    w->query_one<bool>(
                        "SELECT NOT EXISTS(SELECT 1 FROM reviews WHERE app_id=?1 AND country=?2)",
                        app_id, country));
    saved.first = first;

    QUORVIX_TRY_LET(own, list_own_topics(*w));
    std::vector<OwnMatch> matches;
    for (const OwnTopic& topic : own) {
      std::vector<std::string> queries = own_topic_queries(topic.words);
      if (!queries.empty()) matches.push_back({own_topic_key(topic.id), std::move(queries)});
    }

    // The largest id before this call separates old rows from new ones; an empty table gives 0. If
    // it is 40, new rows 41 and 42 are both found by the one range query, while a new row with id
    // 7 goes to below_max.
    QUORVIX_TRY_LET(stored_max,
                    w->query_one<std::int64_t>("SELECT coalesce(max(id),0) FROM reviews"));

    std::vector<std::int64_t> low_ids;
    std::vector<std::int64_t> below_max;  // new ids not above the stored ones
    for (const StoreReview& review : reviews) {
      const std::string lang = review_language(country, review.title, review.body);
      const std::int64_t at = rfc3339_seconds(review.at).value_or(0);
      QUORVIX_TRY_LET(id,
                      w->query_optional<std::int64_t>(kInsertReview, app_id, country, review.key,
                                                      review.stars, review.title, review.body,
                                                      review.version, at, review.votes, lang, now));
      if (!id) continue;  // the app has this key already
      const std::int64_t review_id = *id;
      // The built-in topics depend on the guessed language, so lang has to be known by now.
      for (const std::string& topic : core::classify_review(lang, review.title, review.body)) {
        QUORVIX_TRY(w->execute("INSERT INTO review_topics VALUES (?1,?2)", review_id, topic));
      }
      if (review_id <= stored_max) below_max.push_back(review_id);
      if (review.stars < 3) low_ids.push_back(review_id);
      ++saved.added;
    }

    // With nothing added, the full-text queries would have no new row to find, so they are
    // skipped.
    if (saved.added > 0) {
      for (const OwnMatch& match : matches) {
        for (const std::string& query : match.queries) {
          QUORVIX_TRY(w->execute(kMarkNewReviews, query, match.key, stored_max));
          for (const std::int64_t review_id : below_max) {
            QUORVIX_TRY(w->execute(kMarkNewReview, query, match.key, review_id));
          }
        }
      }
    }

    // Read back once every topic is stored.
    for (const std::int64_t review_id : low_ids) {
      QUORVIX_TRY_LET(back, review_by_id(*w, review_id, now));
      // The row was inserted earlier in this same write, so its absence is reported as an error
      // instead of quietly shortening the list.
      if (!back) {
        return std::unexpected(DbError::sql(SQLITE_DONE, "the stored review is missing"));
      }
      saved.low_reviews.push_back(std::move(*back));
    }
    return saved;
  });
}

DbResult<std::int64_t> review_count(Db& db, std::int64_t app_id, std::string_view country) {
  return db.read([&](Connection& c) {
    return c.query_one<std::int64_t>("SELECT count(*) FROM reviews WHERE app_id=?1 AND country=?2",
                                     app_id, country);
  });
}

}  // namespace quorvix::db
