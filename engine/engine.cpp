#include "engine/engine.h"
#include "core/try.h"

#include <memory>
#include <mutex>
#include <utility>

#include "engine/settings/settings_table.h"

namespace quorvix::engine {

Engine::~Engine() { stop_engine(*this); }

void start_engine(Engine& engine, EngineTasks tasks) {
  if (tasks.apply_play_proxy) tasks.apply_play_proxy(engine);
  auto spawn = [&](std::function<void(std::stop_token)> task) {
    engine.long_lived.spawn(std::move(task));
  };
  if (tasks.runner_worker) {
    // The first worker to start runs the step; the others wait in call_once for its end.
    struct FirstJob {
      std::once_flag once;
      std::function<void(Engine&)> step;
    };
    auto first = std::make_shared<FirstJob>();
    first->step = std::move(tasks.before_first_job);
    for (const core::SourceInfo& info : core::kSources) {
      spawn([&engine, first, worker = tasks.runner_worker,
             source = info.source](std::stop_token stop) {
        std::call_once(first->once, [&] {
          if (first->step && !engine.stopping && !stop.stop_requested()) first->step(engine);
        });
        worker(engine, source, std::move(stop));
      });
    }
  }
  if (tasks.scheduler_loop) {
    spawn([&engine, loop = std::move(tasks.scheduler_loop)](std::stop_token stop) {
      loop(engine, std::move(stop));
    });
  }
  if (tasks.server_task) {
    spawn([&engine, task = std::move(tasks.server_task)](std::stop_token stop) {
      task(engine, std::move(stop));
    });
  }
}

void stop_engine(Engine& engine) {
  engine.stopping = true;
  // Calls that wait on a keyring's prompt end, so that closing waits for nobody.
  if (engine.secrets->may_prompt()) engine.secrets->cancel();
  wake_runner(engine);
  engine.server_wake.notify();
  engine.long_lived.stop_and_join();
  engine.tasks.stop_and_join();
  save_ai_seen(engine);
}

void save_ai_seen(Engine& engine) {
  std::optional<AiSeen> seen = engine.ai_seen.with([&](const std::optional<AiSeen>& last) {
    return engine.ai_seen_unwritten.exchange(false) ? last : std::nullopt;
  });
  if (!seen) return;
  // The slot's lock is let go before the writer's is taken.
  if (!save_setting(*engine.db, setting_key::kAiSeen,
                    nlohmann::json::array({seen->client, seen->status, seen->at}))) {
    engine.ai_seen_unwritten = true;
  }
}

void wake_runner(Engine& engine) { engine.wake.raise(); }

std::expected<void, ApiError> set_paused(Engine& engine, bool paused) {
  // The row first: a flag changed without its row would come back otherwise at the next start.
  QUORVIX_TRY(from_db(engine.db->write([&](db::Writer& w) {
    return put_setting(w, setting_key::kPaused, paused ? "true" : "false");
  })));
  engine.paused = paused;
  wake_runner(engine);
  engine.events.send({{"type", "progress"}});
  return {};
}

}  // namespace quorvix::engine
