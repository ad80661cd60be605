#pragma once

// The JSON form of the listing answers: the saved draft with its versions and languages,
// and the result of a listing check.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/listing_check.h"
#include "core/store_kind.h"
#include "db/library/drafts.h"

namespace quorvix::engine::api {

// The field texts as one object, keys in byte order.
nlohmann::json listing_fields_json(const db::DraftFields& fields);

// "fields", "lang", "savedAt", "store"; without a saved draft: {} and null for the asked
// store and language.
nlohmann::json draft_json(core::StoreKind store, std::string_view lang,
                          const std::optional<db::Draft>& draft);

// "at", "by", "fields", "id", "reason", "state" per version, in the order given.
nlohmann::json draft_versions_json(std::span<const db::DraftVersion> versions);

// [store, lang] per pair, in the order given.
nlohmann::json draft_langs_json(std::span<const std::pair<std::string, std::string>> langs);

// "covered", "fields" ({"id", "length", "limit", "over"}), "missing", "repeats"
// ({"fields", "word"}).
nlohmann::json copy_check_json(const core::ListingCheck& check);

}  // namespace quorvix::engine::api
