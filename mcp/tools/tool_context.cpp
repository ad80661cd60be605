/*
 * Gives a changing tool its direct database operations and runs its steps. engine_store_ops binds
 * the operations to one engine, and the writes to a client name, so the steps see plain functions
 * that fail with a sentence. call_change_tool fetches the library before it hands over to the
 * steps. The other helpers read request answers: tracked_rows finds the rows for keyword texts,
 * and row_ids turns rows into the ids a store write takes.
 */
#include "mcp/tools/tool_context.h"

#include <algorithm>

#include "core/norm.h"
#include "core/try.h"
#include "db/library/apps.h"
#include "db/library/developers.h"
#include "db/library/drafts.h"
#include "db/library/library.h"
#include "db/library/tags.h"
#include "db/library/translations.h"
#include "engine/api/helpers.h"
#include "engine/runner/status.h"

namespace quorvix::mcp {

using nlohmann::json;

namespace {

// Keeps the error's text and drops its kind, so code that must tell failures apart has to test the
// result itself, as app_by_id does.
template <class T>
StoreResult<T> sentence(db::DbResult<T> result) {
  if (!result) return std::unexpected(std::move(result.error().text));
  return std::move(*result);
}

}  // namespace

// The functions hold a bare pointer to the engine and must not outlive it; the client name is
// copied into those that use it.
StoreOps engine_store_ops(engine::Engine& engine, const std::string& client) {
  engine::Engine* e = &engine;
  StoreOps ops;
  ops.app_by_id = [e](std::int64_t id) -> StoreResult<std::optional<json>> {
    auto app = db::app_by_id(*e->db, id);
    // An unknown id is an answer, not a failure: the caller gets a success holding nullopt.
    if (!app && app.error().kind == db::DbErrorKind::NotFound) return std::nullopt;
    if (!app) return std::unexpected(std::move(app.error().text));
    return json(*app);
  };
  ops.developer_id = [e](std::int64_t app) { return sentence(db::app_developer_id(*e->db, app)); };
  ops.toggle_tag = [e, client](std::int64_t product, std::string_view tag,
                               std::span<const std::int64_t> rows, bool on) {
    return sentence(db::toggle_tag(*e->db, product, tag, rows, on, client, e->clock()));
  };
  ops.save_translation = [e, client](std::span<const std::pair<std::string, std::string>> pairs) {
    std::vector<db::TranslationPair> rows;
    for (const auto& [keyword, meaning] : pairs) rows.push_back({keyword, meaning});
    return sentence(db::save_translation(*e->db, rows, "en", client));
  };
  ops.suggest_draft_version =
      [e, client](std::int64_t product, core::StoreKind store, std::string_view lang,
                  const std::map<std::string, std::string>& fields, std::string_view reason) {
        return sentence(db::suggest_draft_version(*e->db, product, store, lang, fields, reason,
                                                  client, e->clock()));
      };
  ops.translate_with_ai = [e] { return engine::current_settings(*e).translate_with_ai; };
  ops.notify = [e, client](std::string_view what, std::optional<std::int64_t> undo) {
    engine::api::emit_ai_change(*e, client, what, undo);
  };
  return ops;
}

ToolResult call_change_tool(const ToolContext& context, const json& args, ChangeSteps steps) {
  QUORVIX_TRY_LET(library, context.call("library", json()));
  return steps(context, args, library);
}

// All or nothing: with "Sleep" and "nap" wanted and only a "sleep" row present, the result is "Not
// tracked: nap" and the matched row is dropped.
std::expected<std::vector<json>, std::string> tracked_rows(const json& answer,
                                                           const std::vector<std::string>& wanted) {
  std::vector<std::string> lowered;
  for (const std::string& text : wanted) lowered.push_back(core::unicode_lower(text));
  const json& rows = list_member(answer, "rows");
  std::vector<bool> found(wanted.size(), false);
  std::vector<json> out;
  for (const json& row : rows) {
    const json& text = member(row, "text");
    if (!text.is_string()) continue;
    const std::string lower = core::unicode_lower(text.get_ref<const std::string&>());
    bool matched = false;
    // No break after a match, so "Sleep" and "sleep" wanted together both count as found, while
    // the row still goes out once.
    for (std::size_t i = 0; i < lowered.size(); ++i) {
      if (lowered[i] == lower) found[i] = matched = true;
    }
    if (matched) out.push_back(row);
  }
  std::string missing;
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    if (found[i]) continue;
    if (!missing.empty()) missing += ", ";
    missing += wanted[i];
  }
  if (!missing.empty()) return std::unexpected("Not tracked: " + missing);
  return out;
}

// Rows without a whole-number id are skipped, so ids and rows must not be paired by position.
std::vector<std::int64_t> row_ids(const std::vector<json>& rows) {
  std::vector<std::int64_t> ids;
  for (const json& row : rows) {
    if (auto id = whole_number(member(row, "id"))) ids.push_back(*id);
  }
  return ids;
}

std::optional<std::int64_t> undo_of(const json& answer) {
  return whole_number(member(answer, "undo"));
}

}  // namespace quorvix::mcp
