// The pending crash report, offered, written and answered; and how much waits in the outbox.

#include <optional>
#include <string>

#include "db/outbox.h"
#include "engine/api/helpers.h"
#include "engine/api/methods.h"
#include "engine/crash/crash_report.h"
#include "engine/server/request.h"

namespace quorvix::engine::api {

using nlohmann::json;

ApiResult<json> crash(Request& r) { return pending_crash(r.engine); }

ApiResult<json> crash_note(Request& r) {
  auto message = arg_text(r.args, "message");
  if (!message) return std::unexpected(std::move(message.error()));
  auto stack = arg_text(r.args, "stack");
  if (!stack) return std::unexpected(std::move(stack.error()));
  write_crash_report(r.engine.data_dir, *message, *stack);
  return nullptr;
}

ApiResult<json> crash_answer(Request& r) {
  auto send = arg_bool(r.args, "send");
  if (!send) return std::unexpected(std::move(send.error()));
  Engine& engine = r.engine;
  // Read once: what is sent and what is removed are the same report.
  const std::optional<std::string> text = read_crash_file(engine.data_dir);
  std::optional<json> report;
  if (*send && text && engine.settings.copy().crash_reports) {
    report = crash_report_to_send(json::parse(*text, nullptr, false));
  }
  if (report) {
    auto sent =
        server_call(engine, ServerRequest{"POST", "/v1/crash-reports", std::move(*report), {}});
    if (!sent) return std::unexpected(std::move(sent.error()));
  }
  if (text) remove_crash_file(engine.data_dir, *text);
  return nullptr;
}

ApiResult<json> outbox(Request& r) {
  auto waiting = from_db(db::outbox_count(*r.engine.db));
  if (!waiting) return std::unexpected(std::move(waiting.error()));
  return json{{"waiting", *waiting}};
}

}  // namespace quorvix::engine::api
