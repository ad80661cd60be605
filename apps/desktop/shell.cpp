/*
 * Fills the parts a shell was not given with the system's own, and shares the engine handle
 * between threads. The handle is set and copied under one mutex, and a caller's copy keeps that
 * engine alive while the caller uses it. Page requests go through engine_or_broken to find the
 * engine, then through the dispatcher to run on it.
 */
#include "apps/desktop/shell.h"

#include <chrono>
#include <utility>

#include "stores/pictures.h"

#include "engine/api/request_text.h"
#include "engine/caller.h"

namespace quorvix::desktop {

Dispatcher page_dispatcher() {
  return [](engine::Engine& engine, std::string_view method,
            std::string_view args_text) -> engine::ApiResult<PageAnswer> {
    engine::api::KeptText kept;
    engine::api::DispatchContext context;
    // Points at the local above, which must outlive the dispatch; the text left there moves into
    // the answer afterwards.
    context.kept = &kept;
    auto answer =
        engine::api::dispatch_text(engine, engine::Caller::page(), method, args_text, context);
    if (!answer) return std::unexpected(std::move(answer.error()));
    return PageAnswer(std::move(*answer), std::move(kept));
  };
}

Shell::Shell(ShellParts parts) : parts_(std::move(parts)) {
  // Only empty parts are filled, so a replacement from a test stays.
  if (!parts_.autostart) parts_.autostart = system_autostart();
  if (!parts_.dispatch) parts_.dispatch = page_dispatcher();
  if (!parts_.desktop) parts_.desktop = system_desktop();
  if (!parts_.picture_fetch) {
    parts_.picture_fetch = [](engine::Engine& engine,
                              std::string_view address) -> std::expected<std::string, std::string> {
      if (!engine.fetcher) return std::unexpected("there is no store fetcher");
      auto bytes = stores::fetch_picture(*engine.fetcher, address);
      if (!bytes) return std::unexpected(stores::store_error_text(bytes.error()));
      return std::move(*bytes);
    };
  }
  if (!parts_.monotonic) {
    parts_.monotonic = [] {
      return std::chrono::duration_cast<std::chrono::milliseconds>(
                 std::chrono::steady_clock::now().time_since_epoch())
          .count();
    };
  }
}

// The tasks are joined while the members they may use still exist.
Shell::~Shell() { stop_tasks(); }

void Shell::stop_tasks() {
  commands_.stop_and_join();
  pictures_.stop_and_join();
  tasks_.stop_and_join();
}

void Shell::set_engine(std::shared_ptr<engine::Engine> engine) {
  std::lock_guard lock(engine_mutex_);
  engine_ = std::move(engine);
}

std::shared_ptr<engine::Engine> Shell::engine() const {
  std::lock_guard lock(engine_mutex_);
  return engine_;
}

engine::ApiResult<std::shared_ptr<engine::Engine>> engine_or_broken(const Shell& shell) {
  if (auto engine = shell.engine()) return engine;
  // Reached without an engine: an error stored at opening wins over the general one below.
  if (auto stored = shell.broken.copy()) return std::unexpected(std::move(*stored));
  return std::unexpected(engine::ApiError::with_message(engine::ApiErrorKind::DataDamaged,
                                                        "The data file could not be opened."));
}

}  // namespace quorvix::desktop
