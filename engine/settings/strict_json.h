#pragma once

// A strict reader of one JSON text (RFC 8259) for the records that the program stores
// whole. Unlike the general parser it never throws, refuses anything after the value
// (a NUL byte included) and a leading byte-order mark, limits the nesting, lets the
// caller refuse repeated keys, and keeps a number beyond the range of a double as an
// infinity instead of failing, so that the caller can skip it like any unknown value.

#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quorvix::engine {

struct StrictJsonError {
  std::string message;
  // Where reading stopped: line from 1, column = bytes before it on that line; 0 and 0
  // for a refusal of the caller's.
  std::size_t line = 0;
  std::size_t column = 0;
};

struct StrictJsonOptions {
  std::size_t max_depth = 128;
  // Called for a key met a second time in one object, with the keys leading to that
  // object ("[]" for an array element); a text refuses the value, none keeps the later
  // member.
  std::function<std::optional<std::string>(std::span<const std::string> path, std::string_view key)>
      repeated_key;
};

std::expected<nlohmann::ordered_json, StrictJsonError> read_strict_json(
    std::string_view text, const StrictJsonOptions& options = {});

}  // namespace quorvix::engine
