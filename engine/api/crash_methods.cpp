// The pending crash report, offered, written and answered; and how much waits in the outbox.

#include <optional>
#include <string>

#include "core/try.h"
#include "db/outbox.h"
#include "engine/api/helpers.h"
#include "engine/api/methods.h"
#include "engine/crash/crash_report.h"
#include "engine/server/request.h"

namespace quorvix::engine::api {

using nlohmann::json;

ApiResult<json> crash(Request& r) { return pending_crash(r.engine); }

ApiResult<json> crash_note(Request& r) {
  QUORVIX_TRY_LET(message, arg_text(r.args, "message"));
  QUORVIX_TRY_LET(stack, arg_text(r.args, "stack"));
  write_crash_report(r.engine.data_dir, message, stack);
  return nullptr;
}

ApiResult<json> crash_answer(Request& r) {
  QUORVIX_TRY_LET(send, arg_bool(r.args, "send"));
  Engine& engine = r.engine;
  // Read once: what is sent and what is removed are the same report.
  const std::optional<std::string> text = read_crash_file(engine.data_dir);
  std::optional<json> report;
  if (send && text && engine.settings.copy().crash_reports) {
    report = crash_report_to_send(json::parse(*text, nullptr, false));
  }
  if (report) {
    QUORVIX_TRY(
        server_call(engine, ServerRequest{"POST", "/v1/crash-reports", std::move(*report), {}}));
  }
  if (text) remove_crash_file(engine.data_dir, *text);
  return nullptr;
}

ApiResult<json> outbox(Request& r) {
  QUORVIX_TRY_LET(waiting, from_db(db::outbox_count(*r.engine.db)));
  return json{{"waiting", waiting}};
}

}  // namespace quorvix::engine::api
