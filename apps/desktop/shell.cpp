#include "apps/desktop/shell.h"

#include <utility>

#include "engine/api/review_filter.h"
#include "engine/caller.h"

namespace quorvix::desktop {

Dispatcher page_dispatcher() {
  return [](engine::Engine& engine, std::string_view method, std::string_view args_text) {
    return engine::api::dispatch_text(engine, engine::Caller::page(), method, args_text);
  };
}

Shell::Shell(ShellParts parts) : parts_(std::move(parts)) {
  if (!parts_.autostart) parts_.autostart = system_autostart();
  if (!parts_.dispatch) parts_.dispatch = page_dispatcher();
}

Shell::~Shell() { tasks_.stop_and_join(); }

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
  if (auto stored = shell.broken.copy()) return std::unexpected(std::move(*stored));
  return std::unexpected(engine::ApiError::with_message(engine::ApiErrorKind::DataDamaged,
                                                        "The data file could not be opened."));
}

}  // namespace quorvix::desktop
