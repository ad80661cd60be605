#pragma once

// The written answers of the "library" and "boot" methods. The library's text is kept per
// library generation (beside the kept library itself), so that the screens' most frequent
// asks cost a copy, not the writing of every product and competitor.

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "engine/engine.h"
#include "engine/error.h"
#include "engine/runner/status.h"

namespace quorvix::engine::api {

// The compact text of library_json(load_library(...)), as answer_text writes it.
ApiResult<std::shared_ptr<const std::string>> library_text(Engine& engine);

// The compact text of the boot answer: the library's kept text among the rest, byte for byte
// what answer_text writes for the boot object as a JSON value.
ApiResult<std::string> boot_text(Engine& engine, const RunnerReadings& readings);

}  // namespace quorvix::engine::api
