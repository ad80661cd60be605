#pragma once

// The last crash report, "crash.json" in the data folder, and the privacy filter its texts
// pass through.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quorvix::engine {

inline constexpr std::string_view kCrashFile = "crash.json";
inline constexpr std::size_t kCrashMessageChars = 480;
inline constexpr std::size_t kCrashStackChars = 7800;

// Drops quoted passages, digits past the fifth of a run, user folders and e-mail addresses.
std::string scrub_crash_text(std::string_view text);

// One word with the white space after it: masked when it names a user folder or an address.
std::string scrub_word(std::string_view piece);

// The operating system's version text, read from uname(2) on first use and kept.
const std::string& os_version();

// {"appVersion","message","os","stack"}, both texts scrubbed and cut to their lengths.
nlohmann::json crash_report(std::string_view message, std::string_view stack);

// Writes crash_report to "crash.json", replacing an older one; failures are ignored.
void write_crash_report(const std::filesystem::path& data_dir, std::string_view message,
                        std::string_view stack);

}  // namespace quorvix::engine
