/*
 * Answers a change tool's lookups from values the test sets beforehand and keeps what the tool
 * writes and announces for comparing afterwards. run stores the library as an answer, builds a
 * context and hands it to call_change_tool. The store operations capture this, so the FakeContext
 * must outlive the context and stay in place. Records are not cleared between runs.
 */
#pragma once

// A tool context over the recording request fake, whose library-store writes and change
// notices are recorded too.

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "mcp/tests/tools/recording_call.h"
#include "mcp/tools/tool_context.h"

namespace quorvix::mcp::testing {

struct FakeContext {
  struct Notice {
    std::string what;
    std::optional<std::int64_t> undo;
  };
  RecordingCall requests;
  std::map<std::int64_t, nlohmann::json> apps;        // found ids
  std::map<std::int64_t, std::string> developer_ids;  // store developer ids of stored apps
  std::vector<Notice> notices;
  std::vector<nlohmann::json> writes;  // {"op", ...} of each direct write
  // Shared by the three write operations. Set it to std::unexpected to make them fail; the attempt
  // is still recorded in writes.
  StoreResult<std::int64_t> write_answer = 70;
  bool translations_on = true;

  ToolContext context() {
    StoreOps ops;
    ops.app_by_id = [this](std::int64_t id) -> StoreResult<std::optional<nlohmann::json>> {
      // Uses find and not operator[], so an unknown id gives an empty optional, which is a
      // successful answer and not an error, and adds nothing to the map.
      auto it = apps.find(id);
      if (it == apps.end()) return std::nullopt;
      return it->second;
    };
    ops.developer_id = [this](std::int64_t app) -> StoreResult<std::optional<std::string>> {
      auto it = developer_ids.find(app);
      if (it == developer_ids.end()) return std::nullopt;
      return it->second;
    };
    ops.toggle_tag = [this](std::int64_t product, std::string_view tag,
                            std::span<const std::int64_t> rows, bool on) {
      // The rows are copied into a vector because a span does not own them and the test reads the
      // record after the call.
      writes.push_back({{"op", "toggle_tag"},
                        {"product", product},
                        {"tag", tag},
                        {"rows", std::vector<std::int64_t>(rows.begin(), rows.end())},
                        {"on", on}});
      return write_answer;
    };
    ops.save_translation = [this](std::span<const std::pair<std::string, std::string>> pairs) {
      writes.push_back({{"op", "save_translation"}, {"pairs", pairs.size()}});
      return write_answer;
    };
    ops.suggest_draft_version =
        [this](std::int64_t product, core::StoreKind store, std::string_view lang,
               const std::map<std::string, std::string>& fields, std::string_view reason) {
          writes.push_back({{"op", "suggest_draft_version"},
                            {"product", product},
                            {"store", core::store_kind_text(store)},
                            {"lang", lang},
                            {"fields", fields},
                            {"reason", reason}});
          return write_answer;
        };
    ops.translate_with_ai = [this] { return translations_on; };
    ops.notify = [this](std::string_view what, std::optional<std::int64_t> undo) {
      notices.push_back({std::string(what), undo});
    };
    return ToolContext{requests.call(), "Claude", std::move(ops)};
  }

  ToolResult run(ChangeSteps steps, const nlohmann::json& args, nlohmann::json library) {
    // Replaces the answer on each run, so one fake can be run with different libraries.
    requests.answers["library"] = std::move(library);
    return call_change_tool(context(), args, steps);
  }
};

}  // namespace quorvix::mcp::testing
