#pragma once

#include <string>
#include <string_view>

namespace quorvix::core {

// Appends the text as a JSON string: quote and backslash escaped, the short escapes for
// \b \f \n \r \t, \u00XX (lower-case hex) for the other control characters, every other
// byte as it is.
void append_json_string(std::string& out, std::string_view text);

// Appends the shortest text that reads back as the same double, never looking like an
// integer ("4.0", "1e+21"); "null" when it is not finite.
void append_json_double(std::string& out, double d);

}  // namespace quorvix::core
