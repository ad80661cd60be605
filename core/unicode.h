#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quorvix::core {

inline constexpr char32_t kReplacement = 0xFFFD;

// Decodes the code point that starts at text[pos] and moves pos past it. An
// ill-formed sequence gives U+FFFD and moves past its longest valid prefix
// (at least one byte), so every byte is consumed exactly once.
char32_t next_code_point(std::string_view text, std::size_t& pos);

void append_utf8(std::string& out, char32_t c);

// The bytes as UTF-8 text, every ill-formed part replaced by U+FFFD (one replacement per
// maximal ill-formed part, as the Unicode standard recommends).
std::string lossy_utf8(std::string_view bytes);

// True when the text is well-formed UTF-8.
bool is_valid_utf8(std::string_view text);

// Lengths of a UTF-8 text, ill-formed bytes counted as U+FFFD.
std::size_t code_point_count(std::string_view text);
std::size_t utf16_length(std::string_view text);

// The Unicode White_Space property.
bool is_white_space(char32_t c);

// The text without White_Space characters at either end.
std::string_view trim_white_space(std::string_view text);

// White_Space, and also U+200B and U+FEFF, which keyword texts treat the same.
bool is_keyword_space(char32_t c);

// A letter (Alphabetic), a number (general category N) or "_".
bool is_word_char(char32_t c);

}  // namespace quorvix::core
