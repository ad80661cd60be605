#pragma once

// Follow-up steps after a committed library change. The change stands whatever they do, so
// a failure is logged and the request still answers the change as done.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "db/error.h"
#include "engine/api/args.h"
#include "engine/engine.h"

namespace quorvix::engine::api {

// Plans what is now due, for the product or (none) for everything.
void plan_after_change(Engine& engine, std::optional<std::int64_t> product,
                       std::string_view method);

// One search job per query, in a manual run; "progress" when there were any.
void queue_after_change(Engine& engine, std::span<const std::int64_t> query_ids,
                        std::string_view method);

}  // namespace quorvix::engine::api
