/*
 * Converts between the bytes of files and the UTF-8 text the page works with. decode_file_text
 * looks at the leading mark and picks a UTF-16 decoder, a UTF-8 pass that replaces bad sequences,
 * or, without a mark, a strict UTF-8 check with a byte-by-byte fallback. utf8_sequence judges
 * validity for both UTF-8 ways, and append_utf8 does the encoding. The functions share no changing
 * state.
 */
#include "apps/desktop/file_text.h"

#include <cstdint>

namespace quorvix::desktop {

namespace {

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr char32_t kReplacement = 0xFFFD;

// U+00E9 takes the two-byte branch: 0xE9 >> 6 is 3, giving 0xC3, and the low six bits 0x29 give
// 0xA9. Surrogates and values above 0x10FFFF are not checked here; the callers do not pass them.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string from_utf16(std::string_view bytes, bool big_endian) {
  std::string out;
  const std::size_t units = bytes.size() / 2;  // a last odd byte is dropped
  auto unit = [&](std::size_t i) -> char16_t {
    const auto a = static_cast<std::uint8_t>(bytes[2 * i]);
    const auto b = static_cast<std::uint8_t>(bytes[2 * i + 1]);
    return static_cast<char16_t>(big_endian ? (a << 8) | b : (b << 8) | a);
  };
  for (std::size_t i = 0; i < units; ++i) {
    const char16_t u = unit(i);
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
      const char16_t low = unit(i + 1);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        // The pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600; the extra ++i then
        // steps over the low half.
        append_utf8(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(low) - 0xDC00));
        ++i;
        continue;
      }
    }
    // An unpaired high half uses up just itself; the unit after it is decoded on its own in the
    // next round.
    append_utf8(out, u >= 0xD800 && u <= 0xDFFF ? kReplacement : char32_t(u));
  }
  return out;
}

// The length of the valid UTF-8 sequence at i, or 0.
std::size_t utf8_sequence(std::string_view s, std::size_t i) {
  const auto b0 = static_cast<std::uint8_t>(s[i]);
  if (b0 < 0x80) return 1;
  std::size_t n = 0;
  char32_t min = 0;
  char32_t c = 0;
  if ((b0 & 0xE0) == 0xC0) {
    n = 2, min = 0x80, c = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    n = 3, min = 0x800, c = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    n = 4, min = 0x10000, c = b0 & 0x07;
  } else {
    return 0;
  }
  if (i + n > s.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    const auto b = static_cast<std::uint8_t>(s[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    c = (c << 6) | (b & 0x3F);
  }
  // min is the smallest value that needs n bytes, so overlong forms fail: C0 AF decodes to 0x2F,
  // which is below 0x80.
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  return n;
}

bool valid_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t n = utf8_sequence(s, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string utf8_replacing(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t n = utf8_sequence(s, i);
    if (n == 0) {
      append_utf8(out, kReplacement);
      // Steps on by one byte only, so E2 82 followed by "A" gives two replacement characters and
      // then "A".
      ++i;
    } else {
      out.append(s.substr(i, n));
      i += n;
    }
  }
  return out;
}

}  // namespace

std::string decode_file_text(std::string_view bytes) {
  if (bytes.starts_with("\xFE\xFF")) return from_utf16(bytes.substr(2), true);
  if (bytes.starts_with("\xFF\xFE")) return from_utf16(bytes.substr(2), false);
  if (bytes.starts_with(kUtf8Mark)) return utf8_replacing(bytes.substr(3));
  // A single bad sequence sends the whole file to the fallback below, where each byte is its own
  // code point: 0xE9 becomes U+00E9.
  if (valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  for (char b : bytes) append_utf8(out, static_cast<std::uint8_t>(b));
  return out;
}

std::string save_name(std::string_view name) {
  std::string out(name);
  for (char& c : out) {
    // Bytes of longer UTF-8 sequences are all 0x80 or above, so no other character is damaged:
    // "Q1: a/b" becomes "Q1- a-b".
    if (c == '/' || c == ':' || c == '\\') c = '-';
  }
  return out;
}

std::string save_content(const std::optional<std::string>& text,
                         const std::optional<std::string>& bytes) {
  // Given bytes win over a text, even when they are empty, and get no mark.
  if (bytes) return *bytes;
  std::string_view body = text ? std::string_view(*text) : std::string_view();
  // Removing one leading mark keeps it from being doubled below. With no text at all the result is
  // the three bytes of the mark.
  if (body.starts_with(kUtf8Mark)) body.remove_prefix(kUtf8Mark.size());
  return std::string(kUtf8Mark) + std::string(body);
}

}  // namespace quorvix::desktop
