#pragma once

// The bridge's checks of one request and the reading of its body, apart from the server so
// that each rule can be tried on its own.

#include <optional>
#include <string>
#include <string_view>

namespace quorvix::bridge {

// The Host header names this bridge: "127.0.0.1:PORT" or "localhost:PORT", any letter case
// in the name. Anything else may be a rebound name of a foreign site.
bool host_allowed(std::string_view host, int port);

// No Origin header (a plain navigation or a same-origin GET), or the bridge's own origin.
bool origin_allowed(std::optional<std::string_view> origin, int port);

// The value of one cookie in a Cookie header, or none.
std::optional<std::string_view> cookie_value(std::string_view header, std::string_view name);

// Equal texts, compared in a time that does not depend on where they differ.
bool same_token(std::string_view given, std::string_view token);

// The media type of a content-type header is application/json, parameters aside.
bool is_json_type(std::string_view content_type);

// One engine call as it arrives: {"method": text, "args": any value}, the args kept as the
// text that was sent so that the dispatcher can read them itself.
struct CallBody {
  std::string method;
  std::string args_text;  // "{}" when the body has no "args"
};

// None when the body is not such an object, as the engine's reader of request text reads it
// (too deep, text after the value, a NUL byte), or starts with a byte-order mark; the reason
// goes into `why`.
std::optional<CallBody> read_call_body(std::string_view body, std::string& why);

// A content type for picture bytes, from their first bytes.
std::string_view picture_type(std::string_view bytes);

}  // namespace quorvix::bridge
