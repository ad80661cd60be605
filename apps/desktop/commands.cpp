/*
 * Takes a message of the page from raw text to reply text. handle_message checks the size, finds
 * the command's name in a fixed table and runs its body at once or as a task of the shell;
 * reply_text then writes the outcome as JSON. Command bodies read their arguments through shared
 * helpers, whose failures are ready to be returned as the command's own. call_command leads on to
 * the engine and hands the request's arguments over as text, not as a parsed tree.
 */
#include "apps/desktop/commands.h"

#include <optional>
#include <utility>

#include <fmt/format.h>

#include "apps/desktop/file_commands.h"
#include "apps/desktop/raw_members.h"
#include "apps/desktop/window_commands.h"
#include "core/try.h"
#include "engine/api/written_answer.h"
#include "engine/crash/crash_hook.h"

namespace quorvix::desktop {

namespace {

using nlohmann::json;

// An engine result with its error as the error answer.
template <class T>
std::expected<T, CommandFailure> answered(engine::ApiResult<T> result) {
  if (!result) return std::unexpected(error_answer(result.error()));
  return std::move(*result);
}

std::expected<std::vector<RawMember>, CommandFailure> call_members(std::string_view text) {
  auto members = raw_members(text);
  if (!members) {
    return std::unexpected(framework_failure(
        fmt::format("command call: the arguments do not read: {}", members.error())));
  }
  return std::move(*members);
}

engine::ApiError too_deep() {
  return engine::validation_error(
      fmt::format("the arguments are nested deeper than {} levels", kMaxArgsDepth));
}

// With a repeated key the first one counts. The pointer leads into `members`, so the vector must
// outlive it.
const RawMember* member(const std::vector<RawMember>& members, std::string_view key) {
  for (const RawMember& m : members) {
    if (m.key == key) return &m;
  }
  return nullptr;
}

// number_float stands for any number here: an integer such as 2 passes, where comparing the types
// directly would refuse it.
bool of_type(const json& value, json::value_t type) {
  switch (type) {
    case json::value_t::number_float:
      return value.is_number();
    case json::value_t::array:
      return value.is_array();
    default:
      return value.type() == type;
  }
}

std::string_view type_name(json::value_t type) {
  switch (type) {
    case json::value_t::string:
      return "a text";
    case json::value_t::boolean:
      return "a boolean";
    case json::value_t::number_float:
      return "a number";
    case json::value_t::array:
      return "an array";
    default:
      return "of the right type";
  }
}

// Makes the computer's start-up registration match a boolean "startWithComputer" of a
// "settings.set" patch; an error text stops the request.
std::optional<std::string> register_start(Shell& shell, std::string_view method,
                                          std::string_view args_text) {
  if (method != "settings.set") return std::nullopt;
  const json patch = json::parse(args_text, nullptr, false);
  // Text that does not parse gives a discarded value instead of an exception, and that is no
  // object either. Such a patch is not judged here but goes on to the dispatcher.
  if (!patch.is_object()) return std::nullopt;
  const auto found = patch.find("startWithComputer");
  if (found == patch.end() || !found->is_boolean()) return std::nullopt;
  Autostart& autostart = shell.autostart();
  if (found->get<bool>()) {
    if (auto done = autostart.enable(); !done) return done.error();
    return std::nullopt;
  }
  // Turning off deletes only an entry that enabled() reports, so a computer without one is left
  // alone.
  auto registered = autostart.enabled();
  if (!registered || !*registered) return std::nullopt;
  if (auto done = autostart.disable(); !done) return done.error();
  return std::nullopt;
}

// The row count is tied to kCommandCount: one row too many does not compile, one too few leaves a
// last entry with an empty name and a null body. An Inline body holds up the thread that delivered
// the message until it returns, so work that may wait belongs under Task.
constexpr std::array<Command, kCommandCount> kCommands = {{
    {"call", Runs::Task, call_command},
    {"zoom", Runs::Inline, zoom_command},
    {"rescue", Runs::Inline, rescue_command},
    {"restart", Runs::Inline, restart_command},
    {"open_csv", Runs::Task, open_csv_command},
    {"open_link", Runs::Inline, open_link_command},
    {"save_file", Runs::Task, save_file_command},
    {"next_page", Runs::Inline, next_page_command},
    {"tray_shown", Runs::Inline, tray_shown_command},
    {"show_folder", Runs::Inline, show_folder_command},
    {"look_update", Runs::Task, look_update_command},
    {"reveal_saved", Runs::Inline, reveal_saved_command},
    {"close_window", Runs::Inline, close_window_command},
    {"update_ready", Runs::Inline, update_ready_command},
    {"choose_folder", Runs::Task, choose_folder_command},
    {"update_refused", Runs::Inline, update_refused_command},
    {"ask_notifications", Runs::Task, ask_notifications_command},
}};

}  // namespace

const std::array<Command, kCommandCount>& commands() { return kCommands; }

CommandFailure framework_failure(std::string text) {
  return {nlohmann::ordered_json(std::move(text))};
}

CommandFailure error_answer(const engine::ApiError& error) { return {error_to_json(error)}; }

std::expected<json, CommandFailure> parsed_args(const CommandArgs& args) {
  // The depth is measured on the text, so no JSON tree is built for arguments beyond the limit.
  if (nesting_depth(args.text) > kMaxArgsDepth) return std::unexpected(error_answer(too_deep()));
  json value = json::parse(args.text, nullptr, false);
  if (!value.is_object()) {
    return std::unexpected(framework_failure(
        fmt::format("command {}: the arguments are not an object", args.command)));
  }
  return value;
}

// The outer layer carries a wrong type, the inner one absence, so a caller has to test both before
// using the value.
std::expected<std::optional<json>, CommandFailure> optional_arg(const json& object,
                                                                const CommandArgs& args,
                                                                std::string_view key,
                                                                json::value_t type) {
  const auto found = object.find(key);
  if (found == object.end() || found->is_null()) return std::optional<json>();
  if (!of_type(*found, type)) {
    return std::unexpected(framework_failure(
        fmt::format("command {}: \"{}\" is not {}", args.command, key, type_name(type))));
  }
  return std::optional<json>(*found);
}

std::expected<json, CommandFailure> required_arg(const json& object, const CommandArgs& args,
                                                 std::string_view key, json::value_t type) {
  QUORVIX_TRY_LET(value, optional_arg(object, args, key, type));
  // Null counts as missing too, since optional_arg treats it like an absent key: {"a": null} gives
  // the text "a" is missing, not a type error.
  if (!value) {
    return std::unexpected(
        framework_failure(fmt::format("command {}: \"{}\" is missing", args.command, key)));
  }
  return std::move(*value);
}

const Command* find_command(std::string_view name) {
  // The pointer found leads into a static table and stays valid for the whole run, which lets a
  // task keep it.
  for (const Command& command : kCommands) {
    if (command.name == name) return &command;
  }
  return nullptr;
}

engine::ApiError command_failed(std::string text) {
  return engine::ApiError::with_message(engine::ApiErrorKind::Internal, "That did not work.",
                                        std::move(text));
}

CommandResult call_command(Shell& shell, const CommandArgs& args) {
  QUORVIX_TRY_LET(members, call_members(args.text));
  const RawMember* method = member(members, "method");
  const RawMember* request_args = member(members, "args");
  if (!method) return std::unexpected(framework_failure("command call: \"method\" is missing"));
  // The member's value is still JSON text with its quotes and escapes, so it takes a parse to get
  // the bare name.
  const json method_name = json::parse(method->value, nullptr, false);
  if (!method_name.is_string()) {
    return std::unexpected(framework_failure("command call: \"method\" is not a text"));
  }
  if (!request_args) return std::unexpected(framework_failure("command call: \"args\" is missing"));
  // Checked before register_start, which parses this same text.
  if (request_args->depth > kMaxArgsDepth) return std::unexpected(error_answer(too_deep()));

  // The engine is fetched before register_start changes anything on the computer, so a call that
  // fails here leaves the start-up entry as it was.
  QUORVIX_TRY_LET(engine, answered(engine_or_broken(shell)));
  const std::string name = method_name.get<std::string>();
  // When the registration fails, the request does not reach the dispatcher, so the setting is not
  // stored for an entry that could not be made.
  if (auto refused = register_start(shell, name, request_args->value)) {
    return std::unexpected(error_answer(command_failed(std::move(*refused))));
  }
  return answered(shell.dispatcher()(*engine, name, request_args->value));
}

void handle_message(Shell& shell, std::string_view message,
                    std::function<void(CommandResult)> answer) {
  // A message of exactly the limit still passes. The shift turns bytes into the number shown: 16 *
  // 1024 * 1024 >> 20 is 16.
  if (message.size() > kMaxMessageBytes) {
    answer(std::unexpected(error_answer(engine::invalid_request(
        fmt::format("That request is larger than {} MB.", kMaxMessageBytes >> 20)))));
    return;
  }
  auto members = raw_members(message);
  const RawMember* cmd = members ? member(*members, "cmd") : nullptr;
  // A message that does not read, one without "cmd" and one whose "cmd" is no text all end up as a
  // value that is not a string, and share the answer below.
  const json name = cmd ? json::parse(cmd->value, nullptr, false) : json();
  if (!name.is_string()) {
    answer(std::unexpected(framework_failure("the message names no command")));
    return;
  }
  const std::string command_name = name.get<std::string>();
  const Command* command = find_command(command_name);
  if (!command) {
    answer(std::unexpected(
        framework_failure(fmt::format("command {} not found", json(command_name).dump()))));
    return;
  }
  const RawMember* args = member(*members, "args");
  // Absent and null arguments both become an empty object, so a body that takes no arguments need
  // not tell them apart.
  std::string text = args ? std::string(args->value) : std::string("{}");
  if (text == "null") text = "{}";
  if (command->runs == Runs::Inline) {
    answer(command->body(shell, {command->name, text}));
    return;
  }
  auto taken = shell.commands().spawn(
      [&shell, command, text = std::move(text), answer](std::stop_token stop) {
        // A task that gets its turn only after the stop began still answers, without running its
        // body.
        if (stop.stop_requested()) {
          answer(std::unexpected(error_answer(command_failed("the program is stopping"))));
          return;
        }
        // Every command gets its answer, also one that failed with an exception.
        CommandResult result;
        try {
          result = command->body(shell, {command->name, text});
        } catch (const std::exception& e) {
          engine::report_task_failure(e.what());
          result = std::unexpected(error_answer(command_failed(e.what())));
        }
        // Outside the try block, so that an exception thrown by `answer` itself is not taken for a
        // failed command and answered a second time.
        answer(std::move(result));
      });
  if (taken) return;
  // A refused task has not run, so this is the message's one answer. Any refusal other than
  // Stopped is reported as busy.
  answer(std::unexpected(error_answer(taken.error() == engine::TaskRefused::Stopped
                                          ? command_failed("the program is stopping")
                                          : engine::busy_error())));
}

std::string reply_text(const CommandResult& result) {
  if (result) {
    // Written answers go as they are, where the dump below would have put their value: the
    // kept text the engine shares, or the text the answer holds.
    const auto* text = engine::api::written_text(*result);
    // The kept text wins when both are there. Either one is copied in without being parsed or
    // dumped again, so it has to be valid JSON already.
    if (result->kept || text) {
      const std::string_view value =
          result->kept ? std::string_view(*result->kept) : engine::api::written_view(*text);
      std::string reply;
      // The wrapping takes 20 characters, 19 before the value and the closing brace, so 32 spare
      // bytes avoid a second allocation.
      reply.reserve(value.size() + 32);
      reply = R"({"ok":true,"value":)";
      reply.append(value);
      reply += '}';
      return reply;
    }
  }
  // The ordered type keeps "ok" in front, and keeps the order in which an error's own members were
  // written.
  nlohmann::ordered_json reply;
  if (result) {
    reply["ok"] = true;
    reply["value"] = nlohmann::ordered_json(static_cast<const json&>(*result));
  } else {
    reply["ok"] = false;
    reply["error"] = result.error().value;
  }
  // A stored text that is not valid UTF-8 must not fail the reply that holds it.
  return reply.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace quorvix::desktop
