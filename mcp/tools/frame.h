#pragma once

// What every tool call shares: the library fetched first, the argument readers with their
// refusal texts, the app and competitor resolvers, paging and the shown forms of places.

#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/caller.h"
#include "engine/engine.h"
#include "engine/error.h"
#include "mcp/tools/catalogue.h"

namespace quorvix::mcp {

// One request method run for the tool: the answer, or "{code}: {message}".
using EngineCall = std::function<ToolResult(std::string_view method, nlohmann::json args)>;

// The request interface as the AI client named `client` reaches it. Tools that read the
// keyword table's rows find the engine in it (EngineCall::target) and read the kept table
// rather than the written answer read back.
struct EngineCaller {
  engine::Engine& engine;
  engine::Caller caller;

  ToolResult operator()(std::string_view method, nlohmann::json args) const;
};
EngineCall engine_call(engine::Engine& engine, const std::string& client);

// The stop of the MCP request answered on this thread, for as long as the scope lives: a
// server that stops cancels what the request's tools wait on (store checks, research).
class RequestStopScope {
 public:
  explicit RequestStopScope(std::stop_token stop);
  ~RequestStopScope();
  RequestStopScope(const RequestStopScope&) = delete;
  RequestStopScope& operator=(const RequestStopScope&) = delete;

 private:
  std::stop_token before_;
};
// The stop of the request answered on this thread; one that never comes outside a request.
std::stop_token request_stop();

// A failed request as a tool reports it: "{code}: {message}".
std::string tool_error_text(const engine::ApiError& error);

// A tool's own steps, given the library the frame fetched.
using ToolSteps = ToolResult (*)(const EngineCall& call, const nlohmann::json& args,
                                 const nlohmann::json& library);

// Fetches the library, then runs the steps; the first error ends the call.
ToolResult call_tool(const EngineCall& call, const nlohmann::json& args, ToolSteps steps);

template <ToolSteps Steps>
ToolResult run_tool(engine::Engine& engine, const nlohmann::json& args, const std::string& client) {
  return call_tool(engine_call(engine, client), args, Steps);
}

// Readers of one member of the arguments.
std::expected<std::int64_t, std::string> tool_int(const nlohmann::json& args, std::string_view key);
std::expected<std::string, std::string> tool_text(const nlohmann::json& args, std::string_view key);
std::optional<std::string> tool_text_opt(const nlohmann::json& args, std::string_view key);
std::optional<std::string> tool_lower_opt(const nlohmann::json& args, std::string_view key);
// A JSON array (its texts) or one text split at ","; pieces trimmed, blanks dropped.
std::vector<std::string> tool_texts(const nlohmann::json& args, std::string_view key);
// Lower-cased; only two-byte codes kept.
std::vector<std::string> country_codes(const std::vector<std::string>& texts);
std::string tool_country(const nlohmann::json& args, const nlohmann::json& product);
std::string tool_device(const nlohmann::json& args);
// The optional text as JSON, or null.
nlohmann::json opt_text_json(const std::optional<std::string>& text);

// A whole number: a JSON integer within the signed 64-bit range.
std::optional<std::int64_t> whole_number(const nlohmann::json& value);

// Resolvers against the library snapshot.
std::expected<nlohmann::json, std::string> find_product(const nlohmann::json& library,
                                                        std::int64_t id);
std::expected<nlohmann::json, std::string> tool_app(const nlohmann::json& args,
                                                    const nlohmann::json& library);
std::optional<nlohmann::json> find_by_id(const nlohmann::json& list, std::int64_t id);
// The product's competitor with that id; when there is none, "{name} has no competitor with the
// id {id}." with the name written as JSON, then `tail`.
std::expected<nlohmann::json, std::string> find_rival(const nlohmann::json& product,
                                                      std::int64_t id, std::string_view tail);
// The competitor that "competitor" names when it is a whole number, else the product itself.
std::expected<nlohmann::json, std::string> rival_or_app(const nlohmann::json& args,
                                                        const nlohmann::json& product,
                                                        std::string_view tail);

struct ToolTarget {
  nlohmann::json store_app;  // "id", "key", "name", "developer", "category"
  std::string name;
};
// The app, or the competitor that "competitor" names when it is a whole number.
std::expected<ToolTarget, std::string> tool_target(const nlohmann::json& args,
                                                   const nlohmann::json& product);

// {"total", "rows", "next_offset"}: "offset" and "limit" (100, at most 500) applied.
nlohmann::json page_rows(const nlohmann::json& args, const nlohmann::json& rows);

// "value" of an object whose "state" is "known"; null otherwise.
nlohmann::json known_value(const nlohmann::json& value);
// A text of more than n characters cut to n and "…"; anything else unchanged.
nlohmann::json clip_text(const nlohmann::json& value, std::size_t n);
std::string cut_chars(std::string_view text, std::size_t n);
// A rank state as shown: the rank, "not in the results" or "not checked".
nlohmann::json shown_rank(const nlohmann::json& state);
// A bare place (0: not in the results) as shown.
nlohmann::json place_value(const nlohmann::json& value);

// The member, or null when it is missing or the value is not an object.
const nlohmann::json& member(const nlohmann::json& object, std::string_view key);
// The member when it is a text, else "".
std::string text_of(const nlohmann::json& object, std::string_view key);
// The member when it is an array, else an empty array.
const nlohmann::json& list_member(const nlohmann::json& object, std::string_view key);
// A whole number that is not negative.
std::optional<std::int64_t> non_negative(const nlohmann::json& value);
// "days" when a whole number, else the default; then within the bounds.
std::int64_t days_within(const nlohmann::json& args, std::int64_t fallback, std::int64_t low,
                         std::int64_t high);
// "limit" when a non-negative whole number, else the default; then within 1 and `most`.
std::int64_t limit_within(const nlohmann::json& args, std::int64_t fallback, std::int64_t most);
// Equal when letters A to Z are compared without case and every other byte exactly.
bool same_ascii_letters(std::string_view a, std::string_view b);

}  // namespace quorvix::mcp
