/*
 * Stores one current draft for each product, store and language, and beside it a list of versions.
 * The fields are a map in memory and compact JSON text in both tables: limited_fields_text writes
 * it for save_draft and suggest_draft_version, and read_fields turns it back for draft and
 * draft_versions. Versions enter as copies kept by save_draft or as suggestions from
 * suggest_draft_version. set_draft_version_state then moves a version between states, except the
 * 'saved' ones, and dismissed versions drop out of the list.
 */
#include "db/library/drafts.h"
#include "core/try.h"

#include <algorithm>
#include <array>

#include "db/json.h"

namespace quorvix::db {

namespace {

using nlohmann::json;

constexpr std::string_view kTooLong = "That text is too long.";
// 'saved' is not among these, and the update in set_draft_version_state skips rows in that state,
// so no version can enter or leave it that way.
constexpr std::array<std::string_view, 3> kSettableStates = {"used", "dismissed", "suggested"};
constexpr std::string_view kBadState = "A version can be marked used, dismissed or suggested.";

// Compact JSON, members in byte order of the ids (the map's order).
DbResult<std::string> fields_text(const DraftFields& fields) { return write_json(json(fields)); }

// The stored text, limited as every draft text is.
DbResult<std::string> limited_fields_text(const DraftFields& fields) {
  // The limit applies to the JSON in bytes, so ids, quotes and escapes count too: a field a with
  // the value b takes 9 bytes, {"a":"b"}. A text of exactly kDraftFieldsMaxBytes passes. If the
  // conversion itself failed, the size test is skipped and that error is returned.
  auto text = fields_text(fields);
  if (text && text->size() > kDraftFieldsMaxBytes) {
    return std::unexpected(DbError::invalid(std::string(kTooLong)));
  }
  return text;
}

// A number, null or nested value is refused rather than converted. The error goes up through the
// callers, so one version that cannot be read fails the whole list in draft_versions.
DbResult<DraftFields> read_fields(std::string_view text) {
  QUORVIX_TRY_LET(parsed, read_json(text));
  if (!parsed.is_object()) return std::unexpected(DbError::json("draft fields are not an object"));
  DraftFields fields;
  for (auto& [id, value] : parsed.items()) {
    if (!value.is_string()) {
      return std::unexpected(DbError::json("draft field " + id + " is not a text"));
    }
    fields.emplace(id, value.get<std::string>());
  }
  return fields;
}

}  // namespace

void to_json(nlohmann::ordered_json& j, const Draft& draft) {
  j = nlohmann::ordered_json{{"store", core::store_kind_text(draft.store)},
                             {"lang", draft.lang},
                             {"fields", draft.fields},
                             {"savedAt", draft.saved_at}};
}

void to_json(nlohmann::ordered_json& j, const DraftVersion& version) {
  j = nlohmann::ordered_json{{"id", version.id},         {"at", version.at},
                             {"by", version.by},         {"state", version.state},
                             {"reason", version.reason}, {"fields", version.fields}};
}

DbResult<std::int64_t> save_draft(Db& db, std::int64_t product_id, core::StoreKind store,
                                  std::string_view lang, const DraftFields& fields, bool keep,
                                  std::int64_t now) {
  // Encoding and size are checked before the write begins, so a refused draft changes neither the
  // draft nor its versions.
  QUORVIX_TRY_LET(text, limited_fields_text(fields));
  const std::string_view store_text = core::store_kind_text(store);
  return db.write([&](Writer& w) -> DbResult<std::int64_t> {
    if (auto r = w->execute(
            "INSERT INTO drafts (product_id,store,lang,fields,saved_at) VALUES (?1,?2,?3,?4,?5) "
            "ON CONFLICT (product_id,store,lang) DO UPDATE SET "
            "fields=excluded.fields,saved_at=excluded.saved_at",
            product_id, store_text, lang, text, now);
        !r) {
      return std::unexpected(std::move(r.error()));
    }
    // The draft above is replaced on each save; only a save with `keep` can add a version, and it
    // does so in the same write as the draft.
    if (keep) {
      QUORVIX_TRY_LET(
          newest,
          w->query_optional<std::string>(
              "SELECT fields FROM draft_versions WHERE product_id=?1 AND store=?2 AND lang=?3 "
              "AND state='saved' ORDER BY id DESC LIMIT 1",
              product_id, store_text, lang));
      // Comparing text is enough because equal maps are written with their ids in the same order,
      // giving the same bytes. Only the newest saved version counts: after A and then B, saving A
      // again adds a third version, while saving B again adds none. Suggestions made in between
      // are ignored.
      if (!newest || *newest != text) {
        if (auto r = w->execute("INSERT INTO draft_versions (product_id,store,lang,at,fields) "
                                "VALUES (?1,?2,?3,?4,?5)",
                                product_id, store_text, lang, now, text);
            !r) {
          return std::unexpected(std::move(r.error()));
        }
      }
    }
    // This is the saved_at just stored, so a caller knows it without reading the draft back.
    return now;
  });
}

DbResult<std::optional<Draft>> draft(Db& db, std::int64_t product_id, core::StoreKind store,
                                     std::string_view lang) {
  return db.read([&](Connection& c) -> DbResult<std::optional<Draft>> {
    QUORVIX_TRY_LET(
        row, c.query_optional<std::string, std::int64_t>(
                 "SELECT fields,saved_at FROM drafts WHERE product_id=?1 AND store=?2 AND lang=?3",
                 product_id, core::store_kind_text(store), lang));
    // No row means that nothing was ever saved here and gives none; a draft saved without fields
    // is stored as an empty object and comes back as a Draft with an empty map.
    if (!row) return std::optional<Draft>{};
    auto& [text, saved_at] = *row;
    QUORVIX_TRY_LET(fields, read_fields(text));
    return Draft{store, std::string(lang), std::move(fields), saved_at};
  });
}

// Steps the statement and moves out one row of two text columns. None marks the end of the rows,
// while a failed step or a column that cannot be read is an error, so a caller binds first and
// then loops until none.
DbResult<std::optional<std::pair<std::string, std::string>>> next_text_pair(Statement& st) {
  QUORVIX_TRY_LET(has_row, st.step());
  if (!has_row) return std::optional<std::pair<std::string, std::string>>{};
  QUORVIX_TRY_LET(row, st.row<std::string, std::string>());
  auto& [first, second] = row;
  return std::pair{std::move(first), std::move(second)};
}

DbResult<std::vector<std::pair<std::string, std::string>>> draft_langs(Db& db,
                                                                       std::int64_t product_id) {
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  return db.read([&](Connection& c) -> DbResult<Pairs> {
    // The latest saved draft comes first. A language drafted for both stores appears twice, once
    // with each store.
    QUORVIX_TRY_LET(
        st, c.prepare("SELECT store,lang FROM drafts WHERE product_id=?1 ORDER BY saved_at DESC"));
    if (auto b = st.bind_all(product_id); !b) return std::unexpected(std::move(b.error()));
    Pairs pairs;
    for (;;) {
      QUORVIX_TRY_LET(pair, next_text_pair(st));
      if (!pair) return pairs;
      pairs.push_back(std::move(*pair));
    }
  });
}

DbResult<std::vector<DraftVersion>> draft_versions(Db& db, std::int64_t product_id,
                                                   core::StoreKind store, std::string_view lang) {
  return db.read([&](Connection& c) -> DbResult<std::vector<DraftVersion>> {
    // Dismissed rows are filtered out before the limit applies, so they do not use up any of the
    // 100 places. Ordering by id also separates versions that share the same `at`.
    QUORVIX_TRY_LET(
        st,
        c.prepare("SELECT id,at,by,state,reason,fields FROM draft_versions WHERE product_id=?1 AND "
                  "store=?2 AND lang=?3 AND state<>'dismissed' ORDER BY id DESC LIMIT 100"));
    if (auto b = st.bind_all(product_id, core::store_kind_text(store), lang); !b) {
      return std::unexpected(std::move(b.error()));
    }
    std::vector<DraftVersion> versions;
    for (;;) {
      QUORVIX_TRY_LET(has_row, st.step());
      if (!has_row) return versions;
      QUORVIX_TRY_LET(
          row,
          st.row<std::int64_t, std::int64_t, std::string, std::string, std::string, std::string>());
      auto& [id, at, by, state, reason, text] = row;
      QUORVIX_TRY_LET(fields, read_fields(text));
      versions.push_back(
          {id, at, std::move(by), std::move(state), std::move(reason), std::move(fields)});
    }
  });
}

DbResult<std::int64_t> suggest_draft_version(Db& db, std::int64_t product_id, core::StoreKind store,
                                             std::string_view lang, const DraftFields& fields,
                                             std::string_view reason, std::string_view by,
                                             std::int64_t now) {
  // An assistant's proposal is held to the same size as the user's own drafts.
  QUORVIX_TRY_LET(text, limited_fields_text(fields));
  // The current draft is left alone, and unlike save_draft nothing is compared, so the same
  // proposal made twice gives two rows. The id returned is the one set_draft_version_state takes.
  return db.write([&](Writer& w) -> DbResult<std::int64_t> {
    return w->query_one<std::int64_t>(
        "INSERT INTO draft_versions (product_id,store,lang,at,by,state,reason,fields) "
        "VALUES (?1,?2,?3,?4,?5,'suggested',?6,?7) RETURNING id",
        product_id, core::store_kind_text(store), lang, now, by, reason, text);
  });
}

DbResult<void> set_draft_version_state(Db& db, std::int64_t version_id, std::string_view state) {
  // Tested before the write begins, so an unknown state is an invalid request and is not mistaken
  // for a missing version.
  if (std::ranges::find(kSettableStates, state) == kSettableStates.end()) {
    return std::unexpected(DbError::invalid(std::string(kBadState)));
  }
  return db.write([&](Writer& w) -> DbResult<void> {
    // An unknown id and the id of a saved version both match no row and end as NotFound. SQLite
    // counts the rows an UPDATE matches, not the values that differ, so setting the state a
    // version already has succeeds. Going from 'dismissed' back to 'suggested' is allowed and
    // makes the version eligible for draft_versions again.
    QUORVIX_TRY(w->execute("UPDATE draft_versions SET state=?2 WHERE id=?1 AND state<>'saved'",
                           version_id, state));
    // Saying nothing changed as if it had would hide a mark that went nowhere.
    if (w->changes() == 0) return std::unexpected(DbError::not_found());
    return {};
  });
}

}  // namespace quorvix::db
