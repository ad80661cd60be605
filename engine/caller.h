#pragma once

// Who asks: the page, or an AI client by its name. The transport sets it, never the
// request's arguments.

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace quorvix::engine {

struct Caller {
  std::optional<std::string> ai_client;  // none: the page

  static Caller page() { return {}; }
  static Caller ai(std::string name) { return {std::move(name)}; }

  bool is_ai() const { return ai_client.has_value(); }
  // Who made a change, as it is recorded: "you", or the AI client's name.
  std::string_view by() const { return ai_client ? std::string_view(*ai_client) : "you"; }
};

}  // namespace quorvix::engine
