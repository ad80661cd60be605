/*
 * Stores translations of keywords and finds the keywords that still lack an English one. Saving
 * looks a keyword up by its normal form inside the insert itself, so no separate check is needed.
 * Both readers of keyword texts can share next_text, which turns one step of a statement into a
 * text or the end of the rows.
 */
#include "db/library/translations.h"
#include "core/try.h"

#include <utility>

#include "core/norm.h"
#include "core/unicode.h"

namespace quorvix::db {

namespace {

// An unknown norm selects no row, so nothing is inserted and no error arises. SQLite needs the
// WHERE in this SELECT: without one, the ON of the upsert could be read as a join condition.
constexpr std::string_view kSave =
    "INSERT INTO translations SELECT id,?2,?3,?4 FROM keywords WHERE norm=?1 ON CONFLICT DO "
    "UPDATE SET text=excluded.text,by=excluded.by";

// The country list is written into the text once; it is ours, never input.
const std::string& untranslated_sql() {
  // Built on the first call and kept for the whole run, so the reference handed out stays valid. A
  // keyword tracked in de and us is left out by the second condition; one tracked only in de
  // remains.
  static const std::string sql = [] {
    std::string codes;
    for (std::string_view code : kEnglishCountries) {
      if (!codes.empty()) codes += ',';
      codes += '\'';
      codes += code;
      codes += '\'';
    }
    return "SELECT k.text FROM keywords k WHERE EXISTS (SELECT 1 FROM queries q JOIN tracked t "
           "ON t.query_id=q.id WHERE q.keyword_id=k.id AND q.country NOT IN (" +
           codes +
           ")) AND NOT EXISTS (SELECT 1 FROM queries q JOIN tracked t ON t.query_id=q.id WHERE "
           "q.keyword_id=k.id AND q.country IN (" +
           codes +
           ")) AND NOT EXISTS (SELECT 1 FROM translations x WHERE x.keyword_id=k.id AND "
           "x.lang='en') ORDER BY k.id LIMIT ?1";
  }();
  return sql;
}

}  // namespace

DbResult<std::vector<std::string>> untranslated_keywords(Db& db, std::int64_t limit) {
  return db.read([&](Connection& c) -> DbResult<std::vector<std::string>> {
    QUORVIX_TRY_LET(st, c.prepare(untranslated_sql()));
    // SQLite takes a negative LIMIT as no limit at all, and 0 gives an empty list.
    QUORVIX_TRY(st.bind_all(limit));
    std::vector<std::string> out;
    while (true) {
      QUORVIX_TRY_LET(text, next_text(st));
      if (!text) return out;
      out.push_back(std::move(*text));
    }
  });
}

DbResult<std::int64_t> save_translation(Db& db, std::span<const TranslationPair> pairs,
                                        std::string_view lang, std::string_view by) {
  return db.write([&](Writer& w) -> DbResult<std::int64_t> {
    std::int64_t n = 0;
    QUORVIX_TRY_LET(save, w->prepare(kSave));
    for (const TranslationPair& pair : pairs) {
      const std::string norm = core::keyword_norm(pair.keyword);
      QUORVIX_TRY(save.bind_all(norm, lang, core::trim_white_space(pair.translation), by));
      QUORVIX_TRY(save.run());
      // Adds 1 for a new or a replaced row and 0 for a skipped pair. A keyword given twice counts
      // twice, and the later text stays.
      n += w->changes();
    }
    return n;
  });
}

DbResult<std::optional<std::string>> next_text(Statement& st) {
  QUORVIX_TRY_LET(more, st.step());
  if (!more) return std::optional<std::string>{};
  QUORVIX_TRY_LET(text, st.get<std::string>(0));
  return std::optional<std::string>{std::move(text)};
}

}  // namespace quorvix::db
