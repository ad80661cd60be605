#pragma once

// The members of one JSON object as the page sent them: each key with its value's own text,
// so that a request's arguments reach the dispatcher as written, and each value's nesting
// depth, found without building anything.

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace quorvix::desktop {

struct RawMember {
  std::string key;
  std::string_view value;  // the value's text, without the blanks around it
  std::size_t depth = 0;   // arrays and objects inside each other: 0 for a scalar, 1 for {}
};

// The members in their order, or a text saying why the text is not one object. Values are
// delimited, not checked; their parser does that.
std::expected<std::vector<RawMember>, std::string> raw_members(std::string_view text);

// The value's depth as raw_members counts it.
std::size_t nesting_depth(std::string_view value);

}  // namespace quorvix::desktop
