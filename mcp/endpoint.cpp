#include "mcp/endpoint.h"

#include <sodium.h>

#include <expected>

#include "db/db.h"
#include "engine/api/request_text.h"
#include "mcp/rpc.h"
#include "mcp/tools/frame.h"

namespace quorvix::mcp {

namespace {

using nlohmann::json;

constexpr std::size_t kHeaderClientChars = 60;
// Tool calls that wait on the stores hold a worker each; idle connections and answers that
// are being written hold none.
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

std::optional<McpAnswer> mcp_head_refusal(McpServer& server, std::string_view method,
                                          const McpHeaders& headers, std::string_view token) {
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

  if (method == "DELETE") return McpAnswer{204, {}, {}, {}};
  if (method != "POST") return McpAnswer{405, {}, {}, {{"allow", "POST, DELETE"}}};
  return std::nullopt;
}

namespace {

// The engine's one reader of request text: depth, then the value, then nothing after it
// (a NUL byte included); else the answer that refuses it.
std::expected<json, McpAnswer> read_message(std::string_view body) {
  auto read = engine::api::read_request_args(body);
  if (!read)
    return std::unexpected(json_answer(400, rpc_error(nullptr, kParseError, "That was not JSON.")));
  json message = std::move(*read);
  if (!message.is_object() && !(message.is_array() && message.size() <= kBatchLimit)) {
    return std::unexpected(
        json_answer(200, rpc_error(nullptr, kInvalidRequest, "That is not a request.")));
  }
  return message;
}

McpAnswer message_answer(McpServer& server, const McpHeaders& headers, const json& message,
                         RpcPlace place = RpcPlace::Worker) {
  const std::optional<std::string> session_id = usable(headers.session_id);
  std::optional<std::string> client;
  if (auto x_client = usable(headers.client)) client = client_header(x_client);
  if (!client && session_id) client = server.sessions.client_of(*session_id);
  if (!client || client->empty()) client = "Your AI";

  std::optional<std::string> new_session;
  std::optional<json> answer;
  if (message.is_object()) {
    answer = dispatch_rpc(server, *client, message, new_session, place);
  } else {
    json answers = json::array();
    for (const json& element : message) {
      if (auto one = dispatch_rpc(server, *client, element, new_session, place)) {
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

McpAnswer body_answer(McpServer& server, const McpHeaders& headers, std::string_view body) {
  auto message = read_message(body);
  if (!message) return std::move(message.error());
  return message_answer(server, headers, *message);
}

HttpAnswer http_answer(McpAnswer answer) {
  HttpAnswer out;
  out.status = answer.status;
  out.headers = std::move(answer.headers);
  if (!answer.content_type.empty()) {
    out.content_type = std::move(answer.content_type);
    out.body = std::make_shared<const std::string>(std::move(answer.body));
  }
  return out;
}

void answer_message(McpServer& server, const McpHeaders& headers, const json& message,
                    HttpReply& reply, RpcPlace place) {
  // The client's end, or a stopping server, cancels what the request's tools wait on.
  const RequestStopScope stop(reply.stopping());
  McpAnswer answer;
  try {
    answer = message_answer(server, headers, message, place);
  } catch (...) {
    // Nothing of the request goes into the answer or a log.
    answer = {500, {}, {}, {}};
  }
  reply.send(http_answer(std::move(answer)));
}

// None for a path that is no route; else the token the path carries (none on "/mcp", where it
// comes from the header).
std::optional<std::optional<std::string>> route_of(const std::string& path) {
  constexpr std::string_view kRoute = "/mcp";
  if (path == kRoute) return std::optional<std::string>{};
  if (!path.starts_with("/mcp/")) return std::nullopt;
  std::string token = path.substr(kRoute.size() + 1);
  if (token.empty() || token.find('/') != std::string::npos) return std::nullopt;
  return std::optional<std::string>(std::move(token));
}

}  // namespace

McpAnswer handle_mcp_request(McpServer& server, std::string_view method, const McpHeaders& headers,
                             std::string_view token, std::string_view body) {
  if (auto refusal = mcp_head_refusal(server, method, headers, token)) return *refusal;
  return body_answer(server, headers, body);
}

HttpOptions mcp_http_options() {
  HttpOptions options;
  options.workers = kConnectionWorkers;
  return options;
}

HttpRouter mcp_router(McpServer& server) {
  return [&server](const HttpRequest& head) -> HttpRoute {
    auto route = route_of(head.path);
    if (!route) return HttpRoute::refuse(HttpAnswer::empty(404), kBodyLimit);
    McpHeaders headers{head.header("host"), head.header("origin"), head.header("mcp-session-id"),
                       head.header("x-client")};
    const std::string token = *route ? **route : bearer_token(head.header("authorization"));
    if (auto refusal = mcp_head_refusal(server, head.method, headers, token)) {
      return HttpRoute::refuse(http_answer(std::move(*refusal)), kBodyLimit);
    }
    HttpRoute serve;
    serve.body_limit = kBodyLimit;
    // Read on the loop, and answered there only when nothing in it may wait: from memory, or
    // with a reader free at once; anything else goes on on a worker.
    serve.runs = HttpRoute::Runs::Loop;
    serve.admitted = true;
    serve.serve = [&server, headers = std::move(headers)](HttpRequest&& request, HttpReply reply) {
      auto message = read_message(request.body);
      if (!message) return reply.send(http_answer(std::move(message.error())));
      if (rpc_answers_at_once(*message)) {
        return answer_message(server, headers, *message, reply, RpcPlace::Loop);
      }
      if (rpc_may_answer_with_reader(*message)) {
        if (db::Db::HeldReader reader(*server.engine.db);
            reader && rpc_answers_with_reader(server, *message)) {
          return answer_message(server, headers, *message, reply, RpcPlace::Loop);
        }
      }
      reply.hand_over([&server, headers, message = std::move(*message)](HttpReply later) {
        answer_message(server, headers, message, later, RpcPlace::Worker);
      });
    };
    return serve;
  };
}

}  // namespace quorvix::mcp
