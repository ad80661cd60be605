#pragma once

// What a tool that changes something needs besides the request interface: the client's
// name, the few direct writes into the library store, and the change notice. The writes
// are functions so that the tests can stand in for the database.

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/store_kind.h"
#include "engine/engine.h"
#include "mcp/tools/frame.h"

namespace quorvix::mcp {

template <class T>
using StoreResult = std::expected<T, std::string>;  // the database error's own sentence

struct StoreOps {
  // The stored app as {"id", "store", "key", "name", "developer", "icon", "category"}.
  std::function<StoreResult<std::optional<nlohmann::json>>(std::int64_t id)> app_by_id;
  // The store's developer id of a stored App Store app, none when it has none.
  std::function<StoreResult<std::optional<std::string>>(std::int64_t app)> developer_id;
  std::function<StoreResult<std::int64_t>(std::int64_t product, std::string_view tag,
                                          std::span<const std::int64_t> rows, bool on)>
      toggle_tag;
  // (keyword, meaning) pairs in English; answers the rows written.
  std::function<StoreResult<std::int64_t>(std::span<const std::pair<std::string, std::string>>)>
      save_translation;
  std::function<StoreResult<std::int64_t>(
      std::int64_t product, core::StoreKind store, std::string_view lang,
      const std::map<std::string, std::string>& fields, std::string_view reason)>
      suggest_draft_version;
  std::function<bool()> translate_with_ai;
  // The "ai-change" event with "{client} {what}" and the undo id, then the library event.
  std::function<void(std::string_view what, std::optional<std::int64_t> undo)> notify;
};

struct ToolContext {
  EngineCall call;
  std::string client;
  StoreOps store;
};

using ChangeSteps = ToolResult (*)(const ToolContext& context, const nlohmann::json& args,
                                   const nlohmann::json& library);

// The library-store operations and notice of the engine, writing as `client`.
StoreOps engine_store_ops(engine::Engine& engine, const std::string& client);

// Fetches the library, then runs the steps, as call_tool does.
ToolResult call_change_tool(const ToolContext& context, const nlohmann::json& args,
                            ChangeSteps steps);

template <ChangeSteps Steps>
ToolResult run_change_tool(engine::Engine& engine, const nlohmann::json& args,
                           const std::string& client) {
  return call_change_tool(
      ToolContext{engine_call(engine, client), client, engine_store_ops(engine, client)}, args,
      Steps);
}

// Rows of a "keywords" answer whose text matches a wanted text without regard to case, in
// the answer's order; "Not tracked: " and the missing texts when any has no row.
std::expected<std::vector<nlohmann::json>, std::string> tracked_rows(
    const nlohmann::json& answer, const std::vector<std::string>& wanted);
// The whole-number "id" of each row, in order.
std::vector<std::int64_t> row_ids(const std::vector<nlohmann::json>& rows);

// The "undo" member when it is a whole number.
std::optional<std::int64_t> undo_of(const nlohmann::json& answer);

}  // namespace quorvix::mcp
