#include "apps/bridge/request_checks.h"

#include <algorithm>
#include <cctype>
#include <cstddef>

#include <fmt/format.h>
#include <sodium.h>
#include <nlohmann/json.hpp>

#include "engine/api/request_text.h"

namespace quorvix::bridge {

namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

bool starts_with(std::string_view text, std::string_view head) {
  return text.substr(0, head.size()) == head;
}

// The end of the JSON value that starts at `at` in a text already known to be valid JSON.
std::size_t value_end(std::string_view text, std::size_t at) {
  if (text[at] == '"') {
    for (std::size_t i = at + 1; i < text.size(); ++i) {
      if (text[i] == '\\') {
        ++i;
      } else if (text[i] == '"') {
        return i + 1;
      }
    }
    return text.size();
  }
  if (text[at] == '{' || text[at] == '[') {
    int depth = 0;
    for (std::size_t i = at; i < text.size(); ++i) {
      char c = text[i];
      if (c == '"') {
        i = value_end(text, i) - 1;
      } else if (c == '{' || c == '[') {
        ++depth;
      } else if ((c == '}' || c == ']') && --depth == 0) {
        return i + 1;
      }
    }
    return text.size();
  }
  std::size_t i = at;
  while (i < text.size() && text[i] != ',' && text[i] != '}' && text[i] != ']' &&
         !std::isspace(static_cast<unsigned char>(text[i]))) {
    ++i;
  }
  return i;
}

std::size_t skip_space(std::string_view text, std::size_t at) {
  while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
  return at;
}

}  // namespace

bool host_allowed(std::string_view host, int port) {
  std::string given = lower(host);
  return given == fmt::format("127.0.0.1:{}", port) || given == fmt::format("localhost:{}", port);
}

bool origin_allowed(std::optional<std::string_view> origin, int port) {
  if (!origin) return true;
  std::string given = lower(*origin);
  return given == fmt::format("http://127.0.0.1:{}", port) ||
         given == fmt::format("http://localhost:{}", port);
}

std::optional<std::string_view> cookie_value(std::string_view header, std::string_view name) {
  while (!header.empty()) {
    std::size_t end = header.find(';');
    std::string_view pair = trim(header.substr(0, end));
    header = end == std::string_view::npos ? std::string_view{} : header.substr(end + 1);
    std::size_t eq = pair.find('=');
    if (eq != std::string_view::npos && trim(pair.substr(0, eq)) == name) {
      return trim(pair.substr(eq + 1));
    }
  }
  return std::nullopt;
}

bool same_token(std::string_view given, std::string_view token) {
  if (given.size() != token.size() || token.empty()) return false;
  return sodium_memcmp(given.data(), token.data(), token.size()) == 0;
}

bool is_json_type(std::string_view content_type) {
  return lower(trim(content_type.substr(0, content_type.find(';')))) == "application/json";
}

std::optional<CallBody> read_call_body(std::string_view body, std::string& why) {
  // The parser would skip a byte-order mark where the walk below would not, and so lose the
  // arguments; no JSON text starts with one.
  if (body.starts_with("\xEF\xBB\xBF")) {
    why = "The body starts with a byte-order mark.";
    return std::nullopt;
  }
  // The engine's one reader of request text: depth before anything is built, then the value,
  // then nothing after it (a NUL byte included).
  auto read = engine::api::read_request_args(body);
  if (!read || !read->is_object()) {
    why = "The body is not a JSON object.";
    return std::nullopt;
  }
  const nlohmann::json& parsed = *read;
  auto method = parsed.find("method");
  if (method == parsed.end() || !method->is_string()) {
    why = "method: a text was expected.";
    return std::nullopt;
  }
  CallBody call{method->get<std::string>(), "{}"};
  // Walk the top-level keys of the (valid) text to find where the value of "args" lies;
  // the last "args" wins, as it does in the parsed object.
  std::size_t at = skip_space(body, 0) + 1;
  while (true) {
    at = skip_space(body, at);
    if (at >= body.size() || body[at] != '"') break;
    std::size_t key_end = value_end(body, at);
    auto key = nlohmann::json::parse(body.substr(at, key_end - at), nullptr, false);
    at = skip_space(body, key_end);
    at = skip_space(body, at + 1);  // past the colon
    std::size_t end = value_end(body, at);
    if (key.is_string() && key.get<std::string>() == "args") {
      call.args_text = std::string(body.substr(at, end - at));
    }
    at = skip_space(body, end);
    if (at >= body.size() || body[at] != ',') break;
    ++at;
  }
  return call;
}

std::string_view picture_type(std::string_view bytes) {
  if (starts_with(bytes, "\x89PNG")) return "image/png";
  if (starts_with(bytes, "\xff\xd8\xff")) return "image/jpeg";
  if (starts_with(bytes, "GIF8")) return "image/gif";
  if (bytes.size() >= 12 && starts_with(bytes, "RIFF") && bytes.substr(8, 4) == "WEBP")
    return "image/webp";
  return "application/octet-stream";
}

}  // namespace quorvix::bridge
