#pragma once

// The one reader of a request's argument text, which every transport hands its raw text to:
// depth first, then the value, then anything after it.

#include <cstddef>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/json_text.h"
#include "engine/api/dispatch.h"

namespace quorvix::engine::api {

// Arguments nested deeper than this are refused before anything reads them.
inline constexpr std::size_t kMaxArgsDepth = 128;

// Where the first bracket that opens a level deeper than kMaxArgsDepth stands, outside
// strings; none when the text nests no deeper. Builds nothing, so any transport can look
// before it parses.
std::optional<core::TextPlace> nesting_too_deep(std::string_view text);

// The arguments of one request from their JSON text, as a transport receives them: every
// transport hands its raw text here. A text nested deeper than kMaxArgsDepth is refused
// before it is parsed, and anything after the value (a NUL byte included) is refused. A
// parsed object keeps one of two equal keys, so a key given twice in the "filter" or the
// "columns" object is refused here, where the text still shows it. Refusals are
// VALIDATION_FAILED with the decoder's text.
ApiResult<nlohmann::json> read_request_args(std::string_view text);

// read_request_args, then dispatch.
ApiResult<nlohmann::json> dispatch_text(Engine& engine, const Caller& caller,
                                        std::string_view method, std::string_view args_text,
                                        const DispatchContext& context = {});

}  // namespace quorvix::engine::api
