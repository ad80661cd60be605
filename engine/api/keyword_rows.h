#pragma once

// The keyword table as the "keywords" method reads it, for callers in this process that look
// at its rows (the AI tools) rather than send its text on: the same arguments, refusals and
// errors, and the kept table itself rather than its text read back.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/norm.h"
#include "db/views/keyword_table.h"
#include "engine/caller.h"
#include "engine/engine.h"
#include "engine/error.h"

namespace quorvix::engine::api {

// What a "keywords" request asks for: "product", "country" (none: every country) and
// "platform".
struct KeywordsAsked {
  std::int64_t product = 0;
  std::optional<std::string> country;
  core::Platform platform = core::Platform::Iphone;
};

ApiResult<KeywordsAsked> keywords_asked(const nlohmann::json& args);

// The kept table, shared read-only, for the caller with these "keywords" arguments: what
// dispatch of "keywords" answers, as rows.
ApiResult<std::shared_ptr<const db::KeywordTable>> keyword_rows(Engine& engine,
                                                                const Caller& caller,
                                                                const nlohmann::json& args);

}  // namespace quorvix::engine::api
