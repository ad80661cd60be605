/*
 * Builds the store error values and turns them into two texts, a plain sentence for people and a
 * technical form for the log. Each named constructor sets the case and, where the case carries
 * data, the one field that belongs to it; the other fields keep their defaults, so the defaulted
 * comparison works on whole values. Both text functions switch on the case and read at most the
 * field that goes with it.
 */
#include "stores/error.h"

#include <fmt/format.h>

#include <array>
#include <string_view>
#include <utility>

namespace quorvix::stores {
namespace {

// Indexed by the numeric value of StoreErrorKind, so the order must follow the enum: Http has the
// value 3 and finds the fourth name. A new case needs its name at the same position, or the log
// shows a wrong name or the lookup runs past the array.
constexpr std::array<std::string_view, 8> kCaseNames = {
    "Slowed", "Offline", "Timeout", "Http", "Unreadable", "NotFound", "NotAllowed", "ProxyDown",
};

// Quotes a text with backslash escapes so that a log line stays one line.
std::string quoted(std::string_view text) {
  std::string out = "\"";
  // Unsigned, so that bytes from 0x80 up, the parts of UTF-8 characters, pass the control test
  // below and are copied unchanged.
  for (unsigned char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20 || c == 0x7f) {
          out += fmt::format("\\u{{{:x}}}", c);
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace

StoreError StoreError::slowed(std::optional<uint64_t> retry_after) {
  return {.kind = StoreErrorKind::Slowed, .retry_after = retry_after};
}
StoreError StoreError::offline() { return {.kind = StoreErrorKind::Offline}; }
StoreError StoreError::timeout() { return {.kind = StoreErrorKind::Timeout}; }
StoreError StoreError::http(uint16_t status) {
  return {.kind = StoreErrorKind::Http, .status = status};
}
StoreError StoreError::unreadable(std::string text) {
  return {.kind = StoreErrorKind::Unreadable, .text = std::move(text)};
}
StoreError StoreError::not_found() { return {.kind = StoreErrorKind::NotFound}; }
StoreError StoreError::not_allowed() { return {.kind = StoreErrorKind::NotAllowed}; }
StoreError StoreError::proxy_down() { return {.kind = StoreErrorKind::ProxyDown}; }

std::string store_error_text(const StoreError& error) {
  switch (error.kind) {
    case StoreErrorKind::Slowed:
      return "the store slowed us down";
    case StoreErrorKind::Offline:
      return "no connection";
    case StoreErrorKind::Timeout:
      return "the store took too long to answer";
    case StoreErrorKind::Http:
      return fmt::format("the store answered {}", error.status);
    case StoreErrorKind::Unreadable:
      return "the store page could not be read: " + error.text;
    case StoreErrorKind::NotFound:
      return "not in this store";
    case StoreErrorKind::NotAllowed:
      return "this address is closed to automated visits";
    case StoreErrorKind::ProxyDown:
      return "the proxy did not answer";
  }
  return {};
}

std::string store_error_technical(const StoreError& error) {
  std::string_view name = kCaseNames[static_cast<size_t>(error.kind)];
  switch (error.kind) {
    case StoreErrorKind::Slowed:
      // slowed(30) gives "Slowed { retry_after: 30 }".
      return error.retry_after ? fmt::format("{} {{ retry_after: {} }}", name, *error.retry_after)
                               : fmt::format("{} {{ retry_after: none }}", name);
    case StoreErrorKind::Http:
      return fmt::format("{}({})", name, error.status);
    case StoreErrorKind::Unreadable:
      return fmt::format("{}({})", name, quoted(error.text));
    default:
      return std::string(name);
  }
}

}  // namespace quorvix::stores
