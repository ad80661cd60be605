#pragma once

// A stand-in for the request interface that records every call and answers from a table,
// so a tool's exact request arguments can be checked.

#include <map>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "mcp/tools/frame.h"

namespace quorvix::mcp::testing {

// The error text of a failed outcome, or "" when it succeeded.
template <class Outcome>
std::string failure(const Outcome& outcome) {
  return outcome ? std::string() : std::string(outcome.error());
}

struct RecordingCall {
  struct Seen {
    std::string method;
    nlohmann::json args;
  };
  std::map<std::string, ToolResult, std::less<>> answers;
  std::vector<Seen> seen;

  EngineCall call() {
    return [this](std::string_view method, nlohmann::json args) -> ToolResult {
      seen.push_back({std::string(method), args});
      auto it = answers.find(method);
      if (it == answers.end()) return nlohmann::json::object();
      return it->second;
    };
  }

  // Runs the tool as the frame does, with this library.
  ToolResult run(ToolSteps steps, const nlohmann::json& args, nlohmann::json library) {
    answers["library"] = std::move(library);
    return call_tool(call(), args, steps);
  }

  // The arguments of the one call of `method`.
  nlohmann::json args_of(std::string_view method) const {
    for (const Seen& s : seen) {
      if (s.method == method) return s.args;
    }
    return "not called";
  }
};

}  // namespace quorvix::mcp::testing
