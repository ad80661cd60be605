/*
 * Relays JSON-RPC lines from an input stream to the MCP endpoint over HTTP, one at a time, each
 * answer written before the next line is read. The loop in stdio_bridge hands a line to
 * Bridge::relay, which finds the endpoint through the address file, starts the program if nothing
 * fitting answers there, and posts the line with the stored token. The address and the session id
 * stay in the Bridge for later lines. A failure becomes a JSON-RPC error line if the message
 * carries an id.
 */
#include "mcp/stdio_bridge.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <thread>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "core/ascii.h"
#include "core/unicode.h"
#include "engine/data_folder.h"
#include "mcp/endpoint.h"
#include "mcp/server.h"

extern char** environ;

namespace quorvix::mcp {

namespace {

using nlohmann::json;
using namespace std::chrono_literals;

constexpr auto kProbeTimeout = 2s;
constexpr auto kRequestTimeout = 120s;
constexpr int kAttempts = 2;

struct Address {
  std::string text;
  int port = 80;
  std::string target;  // the path and query
};

std::optional<Address> parse_address(std::string_view text) {
  constexpr std::string_view kScheme = "http://";
  constexpr std::string_view kHost = "127.0.0.1";
  if (text.size() < kScheme.size() ||
      !core::ascii_iequal(text.substr(0, kScheme.size()), kScheme)) {
    return std::nullopt;
  }
  std::string_view rest = text.substr(kScheme.size());
  std::size_t end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, end);
  std::string_view tail = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  if (!authority.starts_with(kHost)) return std::nullopt;
  std::string_view port_part = authority.substr(kHost.size());
  Address address{std::string(text), 80, {}};
  if (!port_part.empty()) {
    if (port_part.front() != ':') return std::nullopt;
    port_part.remove_prefix(1);
    if (!port_part.empty()) {
      auto port = core::parse_decimal(port_part);
      if (!port || *port > 65535) return std::nullopt;
      address.port = static_cast<int>(*port);
    }
  }
  // A fragment is not sent in a request, and a target must begin with a slash, so "?a=1" becomes
  // "/?a=1".
  tail = tail.substr(0, tail.find('#'));
  address.target =
      tail.empty() || tail.front() != '/' ? std::string("/").append(tail) : std::string(tail);
  return address;
}

std::optional<Address> live_address(const std::filesystem::path& folder) {
  std::ifstream file(folder / kAddressFile, std::ios::binary);
  if (!file) return std::nullopt;
  std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  if (!file.good() && !file.eof()) return std::nullopt;
  auto address = parse_address(core::trim_white_space(text));
  if (!address) return std::nullopt;
  httplib::Client client("127.0.0.1", address->port);
  client.set_connection_timeout(kProbeTimeout);
  client.set_read_timeout(kProbeTimeout);
  client.set_write_timeout(kProbeTimeout);
  // Asked without a token, this program's endpoint answers its own refusal; anything else
  // at that address (a file left behind, another program on the port) never gets the token.
  auto answer = client.Get(address->target);
  if (!answer || answer->status != 401 || answer->body != kTokenRefusal) return std::nullopt;
  return address;
}

// Starts the program hidden, detached from the bridge's streams and session.
bool start_program(const std::filesystem::path& program) {
  if (program.empty()) return false;
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  // Output of the started program must not reach the bridge's standard output, where only answer
  // lines belong.
  for (int fd : {0, 1, 2}) {
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  }
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  std::string path = program.string();
  std::string quiet = "--quiet";
  char* argv[] = {path.data(), quiet.data(), nullptr};
  pid_t pid = 0;
  int failed = posix_spawn(&pid, path.c_str(), &actions, &attr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (failed != 0) return false;
  // Waiting on the child reaps it, so it leaves no zombie if it ends before the bridge; the
  // detached thread keeps relay from waiting for it.
  std::thread([pid] {
    int status = 0;
    ::waitpid(pid, &status, 0);
  }).detach();
  return true;
}

// NoAnswer means no HTTP response came; Refused means one with a status outside 200 to 299, whose
// body becomes the error text.
enum class Outcome { NoAnswer, Success, Refused };

class Bridge {
 public:
  explicit Bridge(const BridgeParts& parts) : parts_(parts) {}

  // The answer line for one input line, or none.
  std::optional<std::string> relay(const std::string& line) {
    Outcome outcome = Outcome::NoAnswer;
    std::string body;
    int refusals = 0;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
      if (!address_) address_ = find_or_start();
      if (!address_) break;
      // With no token to read, the request still goes out, with an empty bearer value.
      const std::optional<std::string> token = engine::read_secret(*parts_.secrets, "ai-token");
      httplib::Headers headers = {{"authorization", "Bearer " + token.value_or(std::string())}};
      if (session_) headers.emplace("mcp-session-id", *session_);
      httplib::Client client("127.0.0.1", address_->port);
      client.set_tcp_nodelay(true);
      client.set_connection_timeout(kProbeTimeout);
      client.set_read_timeout(kRequestTimeout);
      client.set_write_timeout(kRequestTimeout);
      auto answer = client.Post(address_->target, headers, line, "application/json");
      if (!answer) {
        // Forgetting the address makes the next pass, or the next line, look at the file again and
        // start the program if need be.
        address_.reset();
        // Once the request may have reached the server it is never sent again: a change
        // must not run twice.
        if (answer.error() == httplib::Error::Connection) continue;
        break;
      }
      if (answer->has_header("mcp-session-id")) {
        std::string id = answer->get_header_value("mcp-session-id");
        if (header_usable(id)) session_ = std::move(id);
      }
      // The token is checked before anything of the request is read, so a refused one is
      // sent again without the risk of a change made twice. One the keyring did not give is
      // not asked for again: that would prompt the person again and again.
      if (token && answer->status == 401 && answer->body == kTokenRefusal &&
          refusals++ < parts_.refused_polls) {
        std::this_thread::sleep_for(parts_.poll_every);
        // Takes the pass back, so waiting for the token uses up none of the kAttempts; refusals
        // bounds the loop instead, with the defaults at 10 waits of 500 ms, about 5 s.
        --attempt;
        continue;
      }
      body = answer->body;
      outcome =
          answer->status >= 200 && answer->status <= 299 ? Outcome::Success : Outcome::Refused;
      break;
    }
    if (outcome == Outcome::Success) {
      if (body.empty()) return std::nullopt;
      return body;
    }
    // Parsing without exceptions turns bad JSON into a discarded value, which is no object and so
    // gets no line, like a notification, which has no id to answer to.
    json message = json::parse(line, nullptr, false);
    if (!message.is_object() || !message.contains("id")) return std::nullopt;
    std::string text = outcome == Outcome::Refused && !body.empty() ? body : std::string(kNoServer);
    json error = {{"error", {{"code", -32000}, {"message", std::move(text)}}},
                  {"id", message["id"]},
                  {"jsonrpc", "2.0"}};
    // The body may hold bytes that are not UTF-8, on which a plain dump would throw.
    return error.dump(-1, ' ', false, json::error_handler_t::replace);
  }

 private:
  std::optional<Address> find_or_start() {
    if (!parts_.data_folder) return std::nullopt;
    if (auto found = live_address(*parts_.data_folder)) return found;
    if (!start_program(parts_.program)) return std::nullopt;
    // A spawned program needs time before it serves: with the defaults, 40 looks 500 ms apart give
    // it at least 20 s.
    for (int i = 0; i < parts_.start_polls; ++i) {
      std::this_thread::sleep_for(parts_.poll_every);
      if (auto found = live_address(*parts_.data_folder)) return found;
    }
    return std::nullopt;
  }

  // Held by reference, so the parts must outlive the Bridge.
  const BridgeParts& parts_;
  // Kept until a request gets no response, which spares later lines the probe.
  std::optional<Address> address_;
  std::optional<std::string> session_;
};

std::optional<std::string> env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace

std::optional<std::string> read_mcp_address(const std::filesystem::path& data_folder) {
  auto address = live_address(data_folder);
  if (!address) return std::nullopt;
  return address->text;
}

std::optional<std::filesystem::path> bridge_data_folder() {
  auto xdg = env("XDG_DATA_HOME");
  auto home = env("HOME");
  return engine::data_folder_for(xdg ? std::optional<std::string_view>(*xdg) : std::nullopt,
                                 home ? std::optional<std::string_view>(*home) : std::nullopt);
}

int stdio_bridge(const BridgeParts& parts, std::istream& in, std::ostream& out) {
  Bridge bridge(parts);
  std::string line;
  while (std::getline(in, line)) {
    if (line.ends_with('\r')) line.pop_back();
    // Input that is not UTF-8 ends the relay as the end of input does, with exit code 0.
    if (!core::is_valid_utf8(line)) return 0;
    if (core::trim_white_space(line).empty()) continue;
    auto answer = bridge.relay(line);
    if (!answer) continue;
    // A raw newline in JSON can stand only between tokens, so a space keeps the meaning and the
    // answer stays on one line.
    std::ranges::replace(*answer, '\n', ' ');
    out << *answer << '\n';
    out.flush();
    if (!out) return 1;
  }
  // The loop stops both at the end of input and on a read error; only the latter sets bad.
  return in.bad() ? 1 : 0;
}

int stdio_bridge(const BridgeParts& parts) { return stdio_bridge(parts, std::cin, std::cout); }

}  // namespace quorvix::mcp
