#pragma once

// Typed readers of request arguments. Each reads one key; a missing key reads as null, and
// a failure names the key in the detail ("id: null found where an integer was expected").

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/norm.h"
#include "core/store_kind.h"
#include "engine/caller.h"
#include "engine/error.h"

namespace quorvix::engine::api {

inline constexpr std::size_t kMaxTextBytes = 2'000'000;

ApiResult<std::int64_t> arg_i64(const nlohmann::json& args, std::string_view key);
// At most kMaxTextBytes; longer fails with "That text is too long.".
ApiResult<std::string> arg_text(const nlohmann::json& args, std::string_view key);
ApiResult<bool> arg_bool(const nlohmann::json& args, std::string_view key);
ApiResult<std::optional<bool>> arg_opt_bool(const nlohmann::json& args, std::string_view key);
ApiResult<std::optional<std::int64_t>> arg_opt_i64(const nlohmann::json& args,
                                                   std::string_view key);
ApiResult<std::int64_t> arg_or(const nlohmann::json& args, std::string_view key,
                               std::int64_t fallback);
ApiResult<std::vector<std::int64_t>> arg_i64_list(const nlohmann::json& args, std::string_view key);
// None when missing or null ("ids" of the keyword export).
ApiResult<std::optional<std::vector<std::int64_t>>> arg_opt_i64_list(const nlohmann::json& args,
                                                                     std::string_view key);
ApiResult<std::vector<std::string>> arg_text_list(const nlohmann::json& args, std::string_view key);
// Unchanged: not trimmed, an empty text stays empty, no length limit.
ApiResult<std::optional<std::string>> arg_opt_text(const nlohmann::json& args,
                                                   std::string_view key);
ApiResult<std::string> arg_text_or(const nlohmann::json& args, std::string_view key,
                                   std::string_view fallback);
// "store": "ios" or "play", or an object whose one key is one of them with a null value.
ApiResult<core::StoreKind> arg_store(const nlohmann::json& args);
// "platform": as arg_store with "iphone", "ipad", "mac"; missing or null is "iphone".
ApiResult<core::Platform> arg_platform(const nlohmann::json& args);
// Who made a change. An AI client is always recorded by its own name, whatever "by" says;
// the page's "by" is read as given, "you" when missing or null.
ApiResult<std::string> arg_by(const nlohmann::json& args, const Caller& caller);
ApiResult<std::vector<std::int64_t>> arg_apps(const nlohmann::json& args,
                                              std::vector<std::int64_t> fallback = {});
ApiResult<std::vector<std::string>> arg_countries(const nlohmann::json& args,
                                                  std::vector<std::string> fallback);
// "fields": an object whose every value is a text; ordered by name, or in no order.
ApiResult<std::map<std::string, std::string>> arg_fields(const nlohmann::json& args);
ApiResult<std::unordered_map<std::string, std::string>> arg_fields_unordered(
    const nlohmann::json& args);

// For decoders of whole argument records: what a value is ("null", "a text", "a list", ...).
std::string_view json_kind(const nlohmann::json& value);

}  // namespace quorvix::engine::api
