#pragma once

// The byte rules of the page's files: reading a chosen file as text, and what a save writes.

#include <optional>
#include <string>
#include <string_view>

namespace quorvix::desktop {

// The byte-order mark decides: UTF-16 in either order (a last odd byte dropped, an unpaired
// surrogate as U+FFFD), UTF-8 after its mark (bad sequences as U+FFFD); without a mark the
// bytes as they stand when they are UTF-8, else ISO 8859-1. Never fails; the mark is dropped.
std::string decode_file_text(std::string_view bytes);

// The name proposed to the save dialog: "/", ":" and "\" become "-".
std::string save_name(std::string_view name);

// The bytes a save writes: the bytes when given, else one UTF-8 mark and the text without
// a mark of its own.
std::string save_content(const std::optional<std::string>& text,
                         const std::optional<std::string>& bytes);

}  // namespace quorvix::desktop
