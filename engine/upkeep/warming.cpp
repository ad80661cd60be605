#include "engine/upkeep/warming.h"

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string_view>

#include <spdlog/spdlog.h>

#include "db/library/library.h"
#include "db/views/keyword_table.h"
#include "engine/planning/planner.h"

namespace quorvix::engine {

namespace {

// Only this thread: requests and workers keep their priority.
void lower_own_priority() {
  if (::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 10) != 0) {
    spdlog::debug("warming: the thread's priority stays as it is");
  }
}

}  // namespace

Warmed warm_kept_views(Engine& engine, std::stop_token stop) {
  // Its reads leave a reader for what the page and the AI clients ask meanwhile.
  const db::Db::BackgroundReads background;
  Warmed warmed;
  // Waits for a quiet moment; false once the engine stops.
  auto quiet = [&] {
    if (!engine.requests.wait_idle(stop) || engine.stopping) {
      warmed.stopped = true;
      return false;
    }
    return true;
  };
  if (!quiet()) return warmed;
  auto library = db::load_library(*engine.db);
  if (!library) {
    spdlog::info("warming: the library did not read: {}", library.error().text);
    return warmed;
  }
  for (const db::Product& product : library->products) {
    for (core::Platform platform : product.platforms) {
      for (const std::string& country : product.countries) {
        if (!quiet()) return warmed;
        // With its text: the page asks for that first.
        auto table = db::keyword_table_answer(*engine.db, product.id, std::string_view(country),
                                              platform, engine.clock());
        if (!table) {
          spdlog::info("warming: product {} did not read: {}", product.id, table.error().text);
          continue;
        }
        ++warmed.tables;
      }
    }
  }
  // Last: the first plan, which reads every tracked query, comes after the first screen.
  if (!quiet()) return warmed;
  if (auto planned = warm_plans(engine); !planned) {
    spdlog::info("warming: what plans keep did not read: {}", planned.error().message);
  } else {
    warmed.plans = true;
  }
  return warmed;
}

void spawn_warming(Engine& engine) {
  engine.tasks.spawn([&engine](std::stop_token stop) {
    lower_own_priority();
    const auto start = std::chrono::steady_clock::now();
    const Warmed warmed = warm_kept_views(engine, std::move(stop));
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    spdlog::debug("warming: {} keyword tables{} in {} ms{}", warmed.tables,
                  warmed.plans ? " and the plans' reads" : "", took.count(),
                  warmed.stopped ? ", stopped" : "");
  });
}

}  // namespace quorvix::engine
