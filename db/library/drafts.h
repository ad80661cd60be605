#pragma once

// Listing drafts: one working draft per product, store and language, and its versions
// (kept saves and suggestions written by AI assistants).

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/store_kind.h"
#include "db/day.h"
#include "db/db.h"
#include "db/error.h"

namespace quorvix::db {

// Listing field id ("name", "subtitle", "keywords", ...) to its text.
using DraftFields = std::map<std::string, std::string>;

// The longest stored fields text, in bytes of its JSON form.
inline constexpr std::size_t kDraftFieldsMaxBytes = 100'000;

struct Draft {
  core::StoreKind store = core::StoreKind::Ios;
  std::string lang;
  DraftFields fields;
  std::int64_t saved_at = 0;

  bool operator==(const Draft&) const = default;
};

struct DraftVersion {
  std::int64_t id = 0;
  std::int64_t at = 0;
  std::string by;     // "you" or an AI client's name
  std::string state;  // "saved", "suggested", "used" or "dismissed"
  std::string reason;
  DraftFields fields;

  bool operator==(const DraftVersion&) const = default;
};

// Keys "store", "lang", "fields", "savedAt" and "id", "at", "by", "state", "reason", "fields".
void to_json(nlohmann::ordered_json& j, const Draft& draft);
void to_json(nlohmann::ordered_json& j, const DraftVersion& version);

// Replaces the working draft; with keep, also adds a saved version unless the newest saved
// one holds the same fields. Answers the saved_at stored. Fields over 100,000 bytes of
// JSON are refused ("That text is too long.").
DbResult<std::int64_t> save_draft(Db& db, std::int64_t product_id, core::StoreKind store,
                                  std::string_view lang, const DraftFields& fields, bool keep,
                                  std::int64_t now);

// The working draft, or none.
DbResult<std::optional<Draft>> draft(Db& db, std::int64_t product_id, core::StoreKind store,
                                     std::string_view lang);

// (store, lang) of the product's drafts, most recently saved first.
DbResult<std::vector<std::pair<std::string, std::string>>> draft_langs(Db& db,
                                                                       std::int64_t product_id);

// Steps a statement whose columns 0 and 1 are texts: the next pair, or none at the end.
DbResult<std::optional<std::pair<std::string, std::string>>> next_text_pair(Statement& st);

// Up to 100 versions that are not dismissed, newest first.
DbResult<std::vector<DraftVersion>> draft_versions(Db& db, std::int64_t product_id,
                                                   core::StoreKind store, std::string_view lang);

// Adds a suggested version by an AI client, under the same size limit as save_draft;
// the working draft is not touched. Answers the version id.
DbResult<std::int64_t> suggest_draft_version(Db& db, std::int64_t product_id, core::StoreKind store,
                                             std::string_view lang, const DraftFields& fields,
                                             std::string_view reason, std::string_view by,
                                             std::int64_t now);

// Moves a version that is not "saved" to "used", "dismissed" or "suggested"; any other
// state is Invalid with a sentence naming the three. A saved or missing version is left as
// it is and answers NotFound.
DbResult<void> set_draft_version_state(Db& db, std::int64_t version_id, std::string_view state);

}  // namespace quorvix::db
