/*
 * Turns stored page records into JSON answers, with absent optional fields as null and empty input
 * lists as empty arrays. Only the app record takes a detour through its stored text form, which is
 * why it and the page around it can fail while the list writers return plain JSON.
 */
#include "engine/api/page_answers.h"
#include "core/try.h"

#include <string>

#include "core/json_text.h"
#include "engine/api/answers.h"

namespace quorvix::engine::api {

using nlohmann::json;

namespace {

// Each app is converted by the JSON library through the conversion defined for db::App, so a
// change there changes both lists of a page.
json apps_json(std::span<const db::App> apps) {
  json out = json::array();
  for (const db::App& app : apps) out.push_back(app);
  return out;
}

}  // namespace

// Writes the record to text and parses it back, so that the answer and the stored form share one
// writer and can't differ in their keys.
ApiResult<json> app_info_json(const core::AppInfo& info) {
  // The stored form already writes every key, nulls and non-finite numbers included.
  auto text = core::app_info_to_json(info);
  if (!text)
    return std::unexpected(ApiError::of(ApiErrorKind::ValidationFailed, text.error().text));
  auto value = core::parse_json(*text);
  if (!value) return std::unexpected(ApiError::of(ApiErrorKind::ValidationFailed, value.error()));
  return std::move(*value);
}

// A missing page is a successful null, while a record that can't be written fails the whole page.
ApiResult<json> store_page_json(const std::optional<db::StorePage>& page) {
  if (!page) return json(nullptr);
  QUORVIX_TRY_LET(info, app_info_json(page->info));
  return json{{"app", page->app},
              {"country", page->country},
              {"at", page->at},
              {"info", std::move(info)},
              {"similar", apps_json(page->similar)},
              {"byDeveloper", apps_json(page->by_developer)}};
}

// Keeps the order of the input; a side with no value, before or after, is null.
json page_changes_json(std::span<const db::PageChange> changes) {
  json out = json::array();
  for (const db::PageChange& c : changes) {
    out.push_back(json{{"id", c.id},
                       {"day", c.day},
                       {"country", c.country},
                       {"what", c.what},
                       {"before", or_null(c.before)},
                       {"after", or_null(c.after)}});
  }
  return out;
}

json happenings_json(std::span<const db::Happening> lines) {
  json out = json::array();
  for (const db::Happening& h : lines) {
    out.push_back(json{{"day", h.day},
                       {"kind", h.kind},
                       {"text", h.text},
                       {"app", or_null(h.app)},
                       {"country", or_null(h.country)}});
  }
  return out;
}

}  // namespace quorvix::engine::api
