#pragma once

// A real engine on a temporary folder and an MCP endpoint over it on a free port of
// 127.0.0.1, spoken to over raw sockets so that any header (or none) can be sent.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <httplib.h>

#include <array>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/ascii.h"
#include "engine/open_engine.h"
#include "mcp/endpoint.h"
#include "mcp/sessions.h"
#include "mcp/tools/catalogue.h"
#include "mcp/tools/frame.h"
#include "testing/loopback.h"
#include "testing/open_connection.h"
#include "testing/temp_folder.h"

namespace quorvix::mcp::testing {

using quorvix::testing::OpenConnection;

using nlohmann::json;

// Tools of each level for the frame of a tool call; the catalogue itself comes later.
inline ToolResult echo_client(engine::Engine&, const json& args, const std::string& client) {
  return json{{"args", args}, {"client", client}};
}
inline ToolResult a_list(engine::Engine&, const json&, const std::string&) {
  return json::array({1, 2});
}
inline ToolResult fails(engine::Engine&, const json&, const std::string&) {
  return std::unexpected(std::string("NOT_FOUND: That is not here any more."));
}
// A tool that waits, as one that waits on the stores does, until its request is stopped
// (at most 20 s); it says when it started waiting and whether the stop came.
inline std::atomic<bool> tool_waiting{false};
inline std::atomic<int> tools_waiting{0};  // how many are waiting now
inline std::atomic<bool> tool_stopped{false};
inline ToolResult wait_for_stop(engine::Engine&, const json&, const std::string&) {
  tool_waiting = true;
  ++tools_waiting;
  const std::stop_token stop = request_stop();
  for (int i = 0; i < 2000 && !stop.stop_requested(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  tool_stopped = stop.stop_requested();
  --tools_waiting;
  return json::object();
}
// As a tool that searches the store: what it calls waits on outside work.
inline constexpr std::array<std::string_view, 1> kWaitsOnTheStore = {"find"};
inline constexpr std::array kAppParam = {ToolParam{"app", "int", "id from list_apps"},
                                         ToolParam{"country?", "text", "two letter code"}};
inline constexpr std::array kTestTools = {
    Tool{"echo_client",
         "Echo client",
         "Answers the client name.",
         {},
         ToolLevel::Read,
         {},
         echo_client},
    Tool{"list_keywords",
         "List keywords",
         "Needs an app.",
         kAppParam,
         ToolLevel::Read,
         {},
         echo_client},
    Tool{"a_list", "A list", "Answers an array.", {}, ToolLevel::Change, {}, a_list},
    Tool{"remove_it", "Remove it", "A remove tool.", {}, ToolLevel::Remove, {}, echo_client},
    Tool{"fails", "Fails", "Always fails.", {}, ToolLevel::Read, {}, fails},
    Tool{"wait_for_stop",
         "Wait",
         "Waits for its stop.",
         {},
         ToolLevel::Read,
         kWaitsOnTheStore,
         wait_for_stop},
};

struct RawAnswer {
  int status = 0;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;

  json json_body() const { return json::parse(body, nullptr, false); }
  std::string header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
  }
};

// Sends the bytes on a new connection and reads until the server closes it, or until
// nothing arrives for `quiet`.
inline RawAnswer send_raw(int port, const std::string& request,
                          std::chrono::seconds quiet = std::chrono::seconds(120)) {
  RawAnswer answer;
  const int fd = quorvix::testing::connect_loopback(port);
  if (fd < 0) return answer;
  timeval tv{static_cast<time_t>(quiet.count()), 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
  quorvix::testing::send_all(fd, request);
  std::string raw;
  std::array<char, 65536> buffer{};
  for (ssize_t n; (n = ::recv(fd, buffer.data(), buffer.size(), 0)) > 0;) {
    raw.append(buffer.data(), static_cast<std::size_t>(n));
  }
  ::close(fd);
  std::size_t head_end = raw.find("\r\n\r\n");
  if (head_end == std::string::npos || raw.size() < 12) return answer;
  answer.status = std::stoi(raw.substr(9, 3));
  std::string_view head = std::string_view(raw).substr(0, head_end);
  for (std::size_t at = head.find("\r\n"); at != std::string_view::npos;) {
    std::size_t next = head.find("\r\n", at + 2);
    std::string_view line =
        head.substr(at + 2, next == std::string_view::npos ? head.npos : next - at - 2);
    if (std::size_t colon = line.find(':'); colon != std::string_view::npos) {
      std::string_view value = line.substr(colon + 1);
      while (value.starts_with(' ')) value.remove_prefix(1);
      answer.headers[core::ascii_lower(line.substr(0, colon))] = std::string(value);
    }
    at = next;
  }
  answer.body = raw.substr(head_end + 4);
  return answer;
}

// Header lines ("name: value") for a request; a value of none leaves the header out.
using HeaderList = std::vector<std::pair<std::string, std::optional<std::string>>>;

class McpFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = engine::open_engine(
        dir_, engine::EngineParts{secrets_, [this] { return clock_now_.load(); }});
    ASSERT_TRUE(opened);
    engine_ = std::move(*opened);
    token_ = engine_->mcp_token.copy();
    server_ = std::make_unique<McpServer>(*engine_, kTestTools);
    http_ = std::make_unique<HttpServer>(mcp_http_options(), mcp_router(*server_));
    port_ = http_->bind_port("127.0.0.1", 0);
    ASSERT_GT(port_, 0);
    http_->start();
  }
  void TearDown() override { http_->stop(); }

  std::string host() const { return "127.0.0.1:" + std::to_string(port_); }

  // One request; the Host header is this server's unless the list names another (or none).
  RawAnswer request(const std::string& method, const std::string& path, HeaderList headers,
                    const std::string& body = {}) {
    bool has_host = false;
    for (auto& [name, value] : headers) has_host = has_host || core::ascii_iequal(name, "host");
    std::string raw = method + " " + path + " HTTP/1.1\r\n";
    if (!has_host) raw += "Host: " + host() + "\r\n";
    for (auto& [name, value] : headers) {
      if (value) raw += name + ": " + *value + "\r\n";
    }
    raw += "Connection: close\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    return send_raw(port_, raw + body);
  }

  RawAnswer post(const std::string& body, HeaderList headers = {}) {
    headers.emplace_back("Authorization", "Bearer " + token_);
    return request("POST", "/mcp", std::move(headers), body);
  }

  // The answer of one JSON-RPC message, as JSON.
  json rpc(const json& message, HeaderList headers = {}) {
    return post(message.dump(), std::move(headers)).json_body();
  }

  quorvix::testing::TempFolder tmp_;
  std::filesystem::path dir_ = tmp_ / "app.quorvix.app";
  std::shared_ptr<engine::MemorySecretStore> secrets_ =
      std::make_shared<engine::MemorySecretStore>();
  std::atomic<std::int64_t> clock_now_{1'750'000'000};  // the engine's clock
  std::shared_ptr<engine::Engine> engine_;
  std::string token_;
  std::unique_ptr<McpServer> server_;
  std::unique_ptr<HttpServer> http_;
  int port_ = 0;
};

inline json call_message(const std::string& tool, json args = json::object(), json id = 1) {
  return {{"jsonrpc", "2.0"},
          {"id", std::move(id)},
          {"method", "tools/call"},
          {"params", {{"name", tool}, {"arguments", std::move(args)}}}};
}

inline json init_message(json client_info, json id = 1) {
  return {{"jsonrpc", "2.0"},
          {"id", std::move(id)},
          {"method", "initialize"},
          {"params", {{"clientInfo", std::move(client_info)}}}};
}

}  // namespace quorvix::mcp::testing
