#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvix::core {

// The device a query is checked on, in this order.
enum class Platform { Iphone, Ipad, Mac };

// The keyword normal form: NFKC, lower case (U+0130 gives a plain "i", capital
// sigma always σ), every run of white space, U+200B and U+FEFF folded to one
// space, trimmed. Every keyword is identified by this form.
std::string keyword_norm(std::string_view text);

// The full Unicode lower-case mapping of the text (root locale, final sigma as σ/ς by
// context), nothing else changed.
std::string unicode_lower(std::string_view text);

// The words of the normal form in text order, duplicates kept: runs of
// letters, numbers and "_".
std::vector<std::string> norm_words(std::string_view text);

// The normal form with its spaces removed.
std::string norm_compact(std::string_view text);

// Whether every word of the keyword (or its singular or plural with "s")
// stands in the name; for keywords in scripts written without spaces, whether
// the compact keyword stands in the compact name. Not symmetric.
bool words_in_name(std::string_view keyword, std::string_view name);

// "iphone", "ipad" or "mac", exactly; anything else gives none.
std::optional<Platform> platform_from_text(std::string_view text);
std::string_view platform_text(Platform platform);

}  // namespace quorvix::core
