#include "mcp/endpoint.h"

#include <sodium.h>

#include <regex>

#include <httplib.h>

#include "engine/api/request_text.h"
#include "mcp/rpc.h"
#include "mcp/tools/frame.h"

namespace quorvix::mcp {

namespace {

using nlohmann::json;

constexpr std::size_t kHeaderClientChars = 60;
// Tool calls that wait on the stores hold a worker each; idle connections hold none.
constexpr std::size_t kConnectionWorkers = 64;

McpAnswer text_answer(int status, std::string_view text) {
  return {status, std::string(text), "text/plain; charset=utf-8", {}};
}

McpAnswer json_answer(int status, const json& value) {
  return {
      status, value.dump(-1, ' ', false, json::error_handler_t::replace), "application/json", {}};
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Equal in time that does not depend on where the first difference is; only the length
// answers early.
bool token_matches(std::string_view given, std::string_view expected) {
  if (given.empty() || given.size() != expected.size()) return false;
  return sodium_memcmp(given.data(), expected.data(), given.size()) == 0;
}

std::optional<std::string> usable(const std::optional<std::string>& value) {
  if (!value || !header_usable(*value)) return std::nullopt;
  return value;
}

}  // namespace

bool header_usable(std::string_view value) {
  for (unsigned char c : value) {
    if (c != '\t' && (c < 32 || c > 126)) return false;
  }
  return true;
}

bool host_is_local(std::string_view text) {
  std::string_view host = text;
  if (std::size_t colon = text.rfind(':'); colon != std::string_view::npos) {
    std::string_view port = text.substr(colon + 1);
    bool digits = true;
    for (char c : port) digits = digits && is_digit(c);
    if (digits) host = text.substr(0, colon);
  }
  return host == "127.0.0.1" || host == "localhost";
}

std::optional<std::string> client_header(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  return clean_name(*value, kHeaderClientChars);
}

std::string bearer_token(const std::optional<std::string>& value) {
  constexpr std::string_view kPrefix = "Bearer ";
  if (!value || !header_usable(*value) || !value->starts_with(kPrefix)) return {};
  std::string_view rest = std::string_view(*value).substr(kPrefix.size());
  while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
  while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t')) rest.remove_suffix(1);
  return std::string(rest);
}

McpAnswer handle_mcp_request(McpServer& server, std::string_view method, const McpHeaders& headers,
                             std::string_view token, std::string_view body) {
  if (!headers.host || !header_usable(*headers.host) || !host_is_local(*headers.host)) {
    return text_answer(403, kNotLocal);
  }
  // An origin that cannot be read is refused rather than taken as absent: a browser page
  // is the one caller that sends an origin, and it must never get through by sending an
  // odd one.
  if (headers.origin) {
    const std::string& origin = *headers.origin;
    std::size_t sep = origin.find("://");
    if (!header_usable(origin) || sep == std::string::npos ||
        !host_is_local(std::string_view(origin).substr(sep + 3))) {
      return text_answer(403, kNotLocal);
    }
  }
  if (!token_matches(token, server.engine.mcp_token.copy())) return text_answer(401, kTokenRefusal);

  if (method == "DELETE") return {204, {}, {}, {}};
  if (method != "POST") return {405, {}, {}, {{"allow", "POST, DELETE"}}};

  // The engine's one reader of request text: depth, then the value, then nothing after it
  // (a NUL byte included).
  auto read = engine::api::read_request_args(body);
  if (!read) return json_answer(400, rpc_error(nullptr, kParseError, "That was not JSON."));
  json message = std::move(*read);
  if (!message.is_object() && !(message.is_array() && message.size() <= kBatchLimit)) {
    return json_answer(200, rpc_error(nullptr, kInvalidRequest, "That is not a request."));
  }

  const std::optional<std::string> session_id = usable(headers.session_id);
  std::optional<std::string> client;
  if (auto x_client = usable(headers.client)) client = client_header(x_client);
  if (!client && session_id) client = server.sessions.client_of(*session_id);
  if (!client || client->empty()) client = "Your AI";

  std::optional<std::string> new_session;
  std::optional<json> answer;
  if (message.is_object()) {
    answer = dispatch_rpc(server, *client, message, new_session);
  } else {
    json answers = json::array();
    for (const json& element : message) {
      if (auto one = dispatch_rpc(server, *client, element, new_session)) {
        answers.push_back(std::move(*one));
      }
    }
    if (!answers.empty()) answer = std::move(answers);
  }
  if (!answer) return {202, {}, {}, {}};
  McpAnswer out = json_answer(200, *answer);
  if (new_session) out.headers.emplace_back("mcp-session-id", *new_session);
  return out;
}

FrontOptions mcp_front_options() {
  FrontOptions options;
  options.body_limit = kBodyLimit;
  options.workers = kConnectionWorkers;
  return options;
}

void mount_mcp_routes(HttpFront& http, McpServer& server) {
  // The route of a path: none for another path, else the token the path carries (empty on
  // "/mcp", where it comes from the header).
  auto route_of = [](const std::string& path) -> std::optional<std::optional<std::string>> {
    static const std::regex kInPath(R"(/mcp/([^/]+))");
    if (path == "/mcp") return std::optional<std::string>{};
    std::smatch match;
    if (std::regex_match(path, match, kInPath)) return std::optional<std::string>(match[1]);
    return std::nullopt;
  };
  auto serve = [&server, &http](const httplib::Request& req, httplib::Response& res,
                                const std::optional<std::string>& path_token,
                                std::string_view body) {
    // A stopping server cancels what the request's tools wait on.
    const RequestStopScope stop(http.stopping());
    auto header = [&req](const char* name) -> std::optional<std::string> {
      if (!req.has_header(name)) return std::nullopt;
      return req.get_header_value(name);
    };
    McpAnswer answer;
    try {
      McpHeaders headers{header("host"), header("origin"), header("mcp-session-id"),
                         header("x-client")};
      const std::string token = path_token ? *path_token : bearer_token(header("authorization"));
      answer = handle_mcp_request(server, req.method, headers, token, body);
    } catch (...) {
      // Nothing of the request goes into the answer or a log.
      answer = {500, {}, {}, {}};
    }
    res.status = answer.status;
    for (auto& [name, value] : answer.headers) res.set_header(name, value);
    if (!answer.content_type.empty()) res.set_content(answer.body, answer.content_type);
  };
  // Every method but POST is answered from its head alone, before the HTTP layer looks for
  // a body or a route: the token comes before the method, whatever the method.
  auto by_head = [serve, route_of](const httplib::Request& req, httplib::Response& res) {
    auto route = route_of(req.path);
    if (!route) return false;
    serve(req, res, *route, {});
    return true;
  };
  http.set_pre_routing_handler([by_head](const httplib::Request& req, httplib::Response& res) {
    if (req.method == "POST" || !by_head(req, res))
      return httplib::Server::HandlerResponse::Unhandled;
    return httplib::Server::HandlerResponse::Handled;
  });
  http.set_other_method_handler([by_head](const httplib::Request& req, httplib::Response& res) {
    if (!by_head(req, res)) res.status = 404;
  });
  http.set_payload_max_length(kBodyLimit);
  http.Post("/mcp", [serve](const httplib::Request& req, httplib::Response& res) {
    serve(req, res, std::nullopt, req.body);
  });
  http.Post(R"(/mcp/([^/]+))", [serve](const httplib::Request& req, httplib::Response& res) {
    serve(req, res, std::optional<std::string>(req.matches[1]), req.body);
  });
}

}  // namespace quorvix::mcp
