/*
 * Turns a free text into a file name in a fixed order: repair the UTF-8, replace refused
 * characters, strip the start, then measure and cut. The length comes last because the repair can
 * make the text longer.
 */
#include "engine/api/export_name.h"

#include "core/unicode.h"

namespace quorvix::engine::api {

namespace {

constexpr std::size_t kMaxNameBytes = 255;
constexpr std::string_view kRefused = "/\\:*?\"<>|";

// The longest prefix of at most n bytes that ends on a character boundary.
std::string_view head_bytes(std::string_view text, std::size_t n) {
  std::size_t end = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t next = pos;
    core::next_code_point(text, next);
    if (next > n) break;
    end = pos = next;
  }
  return text.substr(0, end);
}

}  // namespace

std::string export_file_name(std::string_view name) {
  std::string safe;
  for (char c : core::lossy_utf8(name)) {
    // As a signed char, a byte of a non-ASCII character would be negative and pass for a control
    // byte.
    const auto byte = static_cast<unsigned char>(c);
    const bool refused = byte < 0x20 || byte == 0x7F || kRefused.find(c) != std::string_view::npos;
    safe += refused ? '_' : c;
  }
  const std::size_t start = safe.find_first_not_of(". ");
  safe.erase(0, start == std::string::npos ? safe.size() : start);
  if (safe.empty()) return "export.csv";
  if (safe.size() <= kMaxNameBytes) return safe;
  const std::size_t dot = safe.rfind('.');
  // An extension counts only up to 8 bytes with its dot. For ".csv" 4 bytes are set aside, so the
  // rest gets at most 251.
  const std::string extension =
      dot != std::string::npos && safe.size() - dot <= 8 ? safe.substr(dot) : std::string();
  std::string cut(head_bytes(safe, kMaxNameBytes - extension.size()));
  return cut + extension;
}

}  // namespace quorvix::engine::api
