/*
 * Keeps named topics with their word lists and marks the reviews that match them. Saving
 * normalises the words, builds full-text queries from them and rewrites the topic's marks in
 * review_topics under the key own_topic_key makes from its id; deleting finds the marks by the
 * same key. Listing splits the stored text with the function used for saving.
 */
#include "db/observations/review_topics.h"
#include "core/try.h"

#include <fmt/format.h>

#include "core/norm.h"
#include "core/unicode.h"
#include "db/library/products.h"

namespace quorvix::db {

namespace {

constexpr std::string_view kNoNameOrWords = "Give it a name and at least one word.";

// The pieces between commas in keyword normal form, empty ones dropped.
std::vector<std::string> split_words(std::string_view text) {
  std::vector<std::string> words;
  std::size_t start = 0;
  // start may equal the size, for empty text or after a trailing comma, and substr accepts that.
  // After the last piece start is size + 1, which ends the loop.
  while (start <= text.size()) {
    std::size_t end = text.find(',', start);
    if (end == std::string_view::npos) end = text.size();
    std::string word = core::keyword_norm(text.substr(start, end - start));
    if (!word.empty()) words.push_back(std::move(word));
    start = end + 1;
  }
  return words;
}

bool has_letter_or_digit(std::string_view word) {
  std::size_t pos = 0;
  while (pos < word.size()) {
    const char32_t c = core::next_code_point(word, pos);
    // The underscore is ruled out separately, so a word made only of underscores does not count.
    // next_code_point moves pos on by a whole code point, not by a byte.
    if (c != U'_' && core::is_word_char(c)) return true;
  }
  return false;
}

std::string join(std::span<const std::string> words, std::string_view separator) {
  std::string out;
  for (const std::string& word : words) {
    if (!out.empty()) out += separator;
    out += word;
  }
  return out;
}

}  // namespace

std::string own_topic_key(std::int64_t id) { return fmt::format("{}{}", kOwnTopicPrefix, id); }

// Joins the words as quoted prefix terms: crash and slow app become "crash"* OR "slow app"*, so
// crashes matches too. When no word is usable the result is empty, and a topic saved with such
// words marks no review.
std::vector<std::string> own_topic_queries(std::span<const std::string> words) {
  std::vector<std::string> queries;
  std::size_t terms = 0;
  for (const std::string& word : words) {
    std::string bare;
    for (char c : word) {
      // A quote inside a word would end the quoted term early and change the query's syntax.
      if (c != '"') bare += c;
    }
    if (!has_letter_or_digit(bare)) continue;
    // Opens a new query for the first usable word and whenever the current one holds
    // kOwnTopicTerms terms. If that were 2, five words would make three queries.
    if (queries.empty() || terms == kOwnTopicTerms) {
      queries.emplace_back();
      terms = 0;
    }
    std::string& query = queries.back();
    if (!query.empty()) query += " OR ";
    query += '"';
    query += bare;
    query += "\"*";
    ++terms;
  }
  return queries;
}

DbResult<std::vector<OwnTopic>> list_own_topics(Connection& conn) {
  QUORVIX_TRY_LET(st, conn.prepare("SELECT id,name,words FROM own_topics ORDER BY id"));
  std::vector<OwnTopic> topics;
  for (;;) {
    QUORVIX_TRY_LET(more, st.step());
    if (!more) return topics;
    QUORVIX_TRY_LET(row, st.row<std::int64_t, std::string, std::string>());
    auto& [id, name, words] = row;
    topics.push_back(OwnTopic{id, std::move(name), split_words(words)});
  }
}

DbResult<std::int64_t> save_own_topic(Db& db, std::string_view name, std::string_view words) {
  const std::vector<std::string> list = split_words(words);
  auto trimmed = given_name(name);
  if (!trimmed || list.empty())
    return std::unexpected(DbError::invalid(std::string(kNoNameOrWords)));
  const std::vector<std::string> queries = own_topic_queries(list);
  return db.write([&](Writer& w) -> DbResult<std::int64_t> {
    // Saving under an existing name keeps that topic's id and replaces its words; RETURNING gives
    // the id in both cases.
    auto id = w->query_one<std::int64_t>(
        "INSERT INTO own_topics (name,words) VALUES (?1,?2) "
        "ON CONFLICT (name) DO UPDATE SET words=excluded.words RETURNING id",
        *trimmed, join(list, ","));
    if (!id) return id;
    const std::string key = own_topic_key(*id);
    // The inserts below only add marks, so without this a review matching only a word since
    // removed would stay marked.
    QUORVIX_TRY(w->execute("DELETE FROM review_topics WHERE topic=?1", key));
    // A review that matches several of the queries is marked once.
    for (const std::string& query : queries) {
      QUORVIX_TRY(
          w->execute("INSERT OR IGNORE INTO review_topics SELECT rowid,?2 FROM review_text WHERE "
                     "review_text MATCH ?1",
                     query, key));
    }
    return *id;
  });
}

// Removes the marks along with the topic, as they are tied to it only by the key text built from
// its id.
DbResult<void> delete_own_topic(Db& db, std::int64_t id) {
  return db.write([&](Writer& w) -> DbResult<void> {
    QUORVIX_TRY(w->execute("DELETE FROM review_topics WHERE topic=?1", own_topic_key(id)));
    return w->execute("DELETE FROM own_topics WHERE id=?1", id);
  });
}

}  // namespace quorvix::db
