#pragma once

// The JSON-RPC methods of the MCP server, one message at a time.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "mcp/sessions.h"

namespace quorvix::mcp {

inline constexpr int kParseError = -32700;
inline constexpr int kInvalidRequest = -32600;
inline constexpr int kMethodNotFound = -32601;
inline constexpr int kInvalidParams = -32602;

// Where a message is answered: on the thread that read it, which must never wait (the
// client's use is then kept in memory alone), or where waiting holds no one else.
enum class RpcPlace { Worker, Loop };

// The answer to one message, none for a notification. An "initialize" puts the id of the
// session it made into `new_session`.
std::optional<nlohmann::json> dispatch_rpc(McpServer& server, const std::string& client,
                                           const nlohmann::json& message,
                                           std::optional<std::string>& new_session,
                                           RpcPlace place = RpcPlace::Worker);

// Whether the message (or a batch of a few) is answered from memory alone, well within a
// millisecond, so that the server may answer it on the thread that read it. A tool call, a
// tool list and an initialize are not: each may wait for the database or takes longer.
bool rpc_answers_at_once(const nlohmann::json& message);

// Whether the message (or a batch of a few) may be answered on the thread that read it while
// that thread holds a reader taken at once (db::Db::HeldReader): what rpc_answers_at_once
// allows, a tool call whose tool is quick now (tool_quick_now) and an initialize, while the
// client's use need not be written (engine::api::ai_seen_write_due). Ask with the reader held.
bool rpc_answers_with_reader(McpServer& server, const nlohmann::json& message);
// What rpc_answers_with_reader may allow, from the message alone: asked first, so that no
// reader is taken for a message that goes to a worker whatever (a tool list, a large batch).
bool rpc_may_answer_with_reader(const nlohmann::json& message);

// The display name for a client's self-description ("claude-code" gives "Claude Code").
std::string client_name(std::string_view text);

// {"error": {"code", "message"}, "id", "jsonrpc": "2.0"}.
nlohmann::json rpc_error(const nlohmann::json& id, int code, std::string_view message);

// The supported version equal to the asked one, or none.
std::optional<std::string_view> protocol_version(std::string_view asked);

// 32 lower-case letters, each drawn uniformly.
std::string new_session_id();

// The text without control characters (U+0000–U+001F, U+007F–U+009F), cut to `max`
// characters; nothing trimmed.
std::string clean_name(std::string_view text, std::size_t max);

}  // namespace quorvix::mcp
