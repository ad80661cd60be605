/*
 * Builds the JSON answers for listing drafts and listing checks as plain conversions: nothing here
 * reads the database or refuses a request. draft_json and draft_versions_json both pass their
 * field texts through listing_fields_json, so a saved draft and its versions show fields in one
 * shape.
 */
#include "engine/api/draft_answers.h"

namespace quorvix::engine::api {

using nlohmann::json;

json listing_fields_json(const db::DraftFields& fields) {
  json out = json::object();
  for (const auto& [id, text] : fields) out[id] = text;
  return out;
}

json draft_json(core::StoreKind store, std::string_view lang,
                const std::optional<db::Draft>& draft) {
  // Both arms of each choice must be json, so a missing draft is spelled out as an empty object
  // and an explicit null, and all four keys are present either way.
  return {{"fields", draft ? listing_fields_json(draft->fields) : json::object()},
          {"lang", lang},
          {"savedAt", draft ? json(draft->saved_at) : json(nullptr)},
          {"store", core::store_kind_text(store)}};
}

json draft_versions_json(std::span<const db::DraftVersion> versions) {
  json out = json::array();
  for (const db::DraftVersion& v : versions) {
    out.push_back({{"at", v.at},
                   {"by", v.by},
                   {"fields", listing_fields_json(v.fields)},
                   {"id", v.id},
                   {"reason", v.reason},
                   {"state", v.state}});
  }
  return out;
}

json draft_langs_json(std::span<const std::pair<std::string, std::string>> langs) {
  json out = json::array();
  // Pairs stay arrays inside an array, since an object keyed by store would keep one language per
  // store.
  for (const auto& [store, lang] : langs) out.push_back(json::array({store, lang}));
  return out;
}

json copy_check_json(const core::ListingCheck& check) {
  json fields = json::array();
  for (const core::FieldLength& f : check.fields) {
    fields.push_back({{"id", f.id}, {"length", f.length}, {"limit", f.limit}, {"over", f.over}});
  }
  json repeats = json::array();
  for (const core::RepeatedWord& r : check.repeated) {
    repeats.push_back({{"fields", r.fields}, {"word", r.word}});
  }
  return {{"covered", check.covered},
          {"fields", std::move(fields)},
          {"missing", check.missing},
          {"repeats", std::move(repeats)}};
}

}  // namespace quorvix::engine::api
