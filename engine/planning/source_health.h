#pragma once

// The engine's view of its store sources: failures in a row (three make a source "broken"
// for the user) and whether the network answers.

#include <cstdint>
#include <map>

#include "core/source.h"
#include "engine/engine.h"
#include "engine/locked.h"
#include "engine/planning/job_builders.h"

namespace quorvix::engine {

inline constexpr std::uint64_t kBrokenAfter = 3;

// Counts one failure; the third in a row sends "broken" with the source's label, once.
void source_failed(Engine& engine, core::Source source);

void source_recovered(Engine& engine, core::Source source);

// Records whether the last request found a connection; a change sends "network", and
// coming back online wakes the workers.
void set_online(Engine& engine, bool online);

}  // namespace quorvix::engine
