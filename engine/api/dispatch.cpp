#include "engine/api/dispatch.h"
#include "engine/api/helpers.h"
#include "engine/api/written_answer.h"
#include "engine/crash/crash_report.h"

#include <algorithm>
#include <optional>
#include <system_error>
#include <thread>
#include <unordered_map>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

namespace quorvix::engine::api {
namespace {

using nlohmann::json;

// Sorted by name once, for an exact binary search.
const std::vector<const Method*>& by_name() {
  static const std::vector<const Method*> sorted = [] {
    std::vector<const Method*> out;
    for (const Method& m : methods()) out.push_back(&m);
    std::ranges::sort(out, {}, &Method::name);
    return out;
  }();
  return sorted;
}

// A method's answer, with a failure of the JSON library turned into a request error.
ApiResult<json> call(const Method& method, Request& request) {
  try {
    return method.handler(request);
  } catch (const json::exception& e) {
    ApiError error = validation_error(e.what());
    log_failure(method.name, error);
    return std::unexpected(std::move(error));
  }
}

}  // namespace

void log_failure(std::string_view method, const ApiError& error) {
  // The message may quote the name and the detail may name a file, so the whole line is
  // scrubbed and escaped.
  spdlog::info("method={} {}", log_text(method),
               log_text(fmt::format("{} {}", fmt_api_error(error), error.detail.value_or(""))));
}

ApiError ai_forbidden() {
  return ApiError::with_message(ApiErrorKind::Forbidden,
                                "That is for Quorvix itself, not for AI clients.");
}

const Method* find_method(std::string_view name) {
  const auto& all = by_name();
  auto it = std::ranges::lower_bound(all, name, {}, &Method::name);
  if (it == all.end() || (*it)->name != name) return nullptr;
  return *it;
}

std::string answer_text(const json& answer) {
  if (const auto* text = written_text(answer)) return std::string(written_view(*text));
  return answer.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string escaped_name(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (char c : name) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F || c == '\\') {
      out += fmt::format("\\x{:02x}", byte);
    } else {
      out += c;
    }
  }
  return out;
}

std::string log_text(std::string_view text) { return escaped_name(scrub_crash_text(text)); }

ApiResult<json> run_method(const Method& method, Engine& engine, const Caller& caller,
                           const json& args, const DispatchContext& context) {
  RequestsInFlight::Scope counted(engine.requests);
  if (method.page_only && caller.is_ai()) return std::unexpected(ai_forbidden());
  if (!method.waits) {
    Request request{engine, caller, args, context.cancel, context.readings, context.kept};
    return call(method, request);
  }
  // Off the caller's thread, so that the wait happens on a thread that a dropped request
  // can stop: the caller's token is forwarded to the worker's.
  std::optional<ApiResult<json>> result;
  try {
    std::jthread worker([&](std::stop_token stop) {
      Request request{engine, caller, args, stop, context.readings, context.kept};
      result.emplace(call(method, request));
    });
    std::stop_callback forward(context.cancel, [&] { worker.request_stop(); });
    worker.join();
  } catch (const std::system_error&) {
    // No thread could start: the method never ran.
    ApiError error = busy_error();
    log_failure(method.name, error);
    return std::unexpected(std::move(error));
  }
  return std::move(*result);
}

ApiResult<json> dispatch(Engine& engine, const Caller& caller, std::string_view method, json args,
                         const DispatchContext& context) {
  if (args.is_null()) args = json::object();
  const Method* found = find_method(method);
  if (!found) {
    ApiError error = not_found_with(fmt::format("There is no \u201c{}\u201d.", method));
    log_failure(method, error);
    return std::unexpected(std::move(error));
  }
  return run_method(*found, engine, caller, args, context);
}

}  // namespace quorvix::engine::api
