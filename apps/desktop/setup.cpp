/*
 * Prepares a start: whether it is quiet, then logging, then the engine. setup_logging has to run
 * before setup_engine, because it fills shell.data_dir, from which the engine is launched. Its
 * failure is returned as text, while a failed launch is kept in shell.broken.
 */
#include "apps/desktop/setup.h"

#include <spdlog/spdlog.h>

#include <chrono>
#include <system_error>
#include <utility>

#include "apps/desktop/event_watch.h"
#include "apps/desktop/log_files.h"
#include "apps/desktop/switches.h"
#include "core/try.h"
#include "engine/crash/crash_hook.h"
#include "engine/data_folder.h"
#include "engine/launch/launch.h"
#include "engine/upkeep/power.h"
#include "mcp/server.h"

namespace quorvix::desktop {

namespace {

std::expected<void, std::string> as_text(db::DbResult<void> result) {
  if (!result) return std::unexpected(std::move(result.error().text));
  return {};
}

}  // namespace

bool quiet_start(const std::filesystem::path& data_dir, std::span<const std::string> args) {
  std::error_code ec;
  // remove is true only if the marker existed and is now gone, so one marker quiets one start.
  if (std::filesystem::remove(data_dir / kQuietMarker, ec) && !ec) return true;
  return has_switch(args, kQuietSwitch);
}

std::expected<void, std::string> setup_logging(Shell& shell) {
  auto folder = engine::data_folder();
  if (!folder) return std::unexpected("there is no data folder (HOME is not set)");
  shell.data_dir = *folder;
  const auto logs = shell.data_dir / "logs";
  QUORVIX_TRY(as_text(engine::create_data_folder(logs)));
  QUORVIX_TRY_LET(sink, DailyLogSink::open(logs, std::chrono::system_clock::now()));
  install_logging(sink);
  engine::install_crash_hook(shell.data_dir);
  return {};
}

void setup_engine(Shell& shell) {
  engine::LaunchParts parts = std::move(shell.parts().launch);
  // Only parts the shell did not bring are filled in with the system's own.
  if (!parts.power) parts.power = engine::system_power_status();
  if (!parts.engine.secrets) parts.engine.secrets = std::make_shared<engine::SecretServiceStore>();
  auto engine = engine::launch_engine(shell.data_dir, std::move(parts));
  if (!engine) {
    // Logged before the error is moved into broken.
    spdlog::error("engine: {}", engine::fmt_api_error(engine.error()));
    shell.broken.set(std::move(engine.error()));
    return;
  }
  mcp::start_mcp_server(**engine);
  start_event_watcher(shell, **engine);
  // Handed over last, since the calls above still reach the engine through this local.
  shell.set_engine(std::move(*engine));
}

}  // namespace quorvix::desktop
