#pragma once

// The page's commands: one table of fifteen names, `call` that carries every engine request
// of the page to the request interface, and the two error forms every command shares.

#include <array>
#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "apps/desktop/shell.h"
#include "engine/api/error_json.h"
#include "engine/error.h"

namespace quorvix::desktop {

// Far above anything the page sends (its largest text argument is 2 MB, a picture's bytes
// a few MB); a longer message is refused before anything reads it.
inline constexpr std::size_t kMaxMessageBytes = 16 * 1024 * 1024;

// Deeper arguments are refused before anything reads them.
inline constexpr std::size_t kMaxArgsDepth = 128;

// A failure as the page receives it: the error answer (an object with "code"), or the plain
// text of a failure of the command framework itself (no such command, a missing argument).
struct CommandFailure {
  nlohmann::ordered_json value;
};

using CommandResult = std::expected<PageAnswer, CommandFailure>;

// The arguments of one command as the page wrote them.
struct CommandArgs {
  std::string_view command;
  std::string_view text;  // the argument object's text; "{}" when the page sent none
};

using CommandBody = CommandResult (*)(Shell& shell, const CommandArgs& args);

enum class Runs { Inline, Task };  // on the main thread, or as a task off it

struct Command {
  std::string_view name;
  Runs runs;
  CommandBody body;
};

inline constexpr std::size_t kCommandCount = 17;

// The table, in its fixed order.
const std::array<Command, kCommandCount>& commands();

// Exactly this name, with case, or none.
const Command* find_command(std::string_view name);

// {"code", "message", "detail" when there is one, "retryAt" when there is one}, in this order.
using engine::api::error_to_json;

// INTERNAL "That did not work." with the failure's own text as detail.
engine::ApiError command_failed(std::string text);

// The pieces the commands share.
CommandFailure framework_failure(std::string text);
CommandFailure error_answer(const engine::ApiError& error);
// The argument object, checked for depth first; plain text when it is not an object.
std::expected<nlohmann::json, CommandFailure> parsed_args(const CommandArgs& args);
// A required argument of the JSON type, or the framework's text naming the command and key.
std::expected<nlohmann::json, CommandFailure> required_arg(const nlohmann::json& object,
                                                           const CommandArgs& args,
                                                           std::string_view key,
                                                           nlohmann::json::value_t type);
// An optional one: absent and null give none.
std::expected<std::optional<nlohmann::json>, CommandFailure> optional_arg(
    const nlohmann::json& object, const CommandArgs& args, std::string_view key,
    nlohmann::json::value_t type);

// `call`: "method" (text) and "args" (any value), both required. The method and the raw
// argument text go to the dispatcher with the page as caller, after the start-with-the-
// computer registration that "settings.set" asks for.
CommandResult call_command(Shell& shell, const CommandArgs& args);

// One message of the page, {"cmd": name, "args": {...}} as text: the command is found and run
// inline, or started as a task of the shell; `answer` gets its result once (from the task's
// thread for a task).
void handle_message(Shell& shell, std::string_view message,
                    std::function<void(CommandResult)> answer);

// {"ok": true, "value": v} or {"ok": false, "error": e}, as text.
std::string reply_text(const CommandResult& result);

}  // namespace quorvix::desktop
