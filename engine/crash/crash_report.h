#pragma once

// The last crash report, "crash.json" in the data folder, and the privacy filter its texts
// pass through.

#include <cstddef>
#include <filesystem>
#include <optional>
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

// The text of "crash.json", or none when it is missing or does not read.
std::optional<std::string> read_crash_file(const std::filesystem::path& data_dir);

// A stored report made anew from its four fields for sending: the texts scrubbed and cut again,
// the system text of this machine, other keys dropped. None for a value that is no report.
std::optional<nlohmann::json> crash_report_to_send(const nlohmann::json& stored);

// Removes "crash.json" only while it still holds the text that was read, so that a report
// written meanwhile stays; failures are ignored.
void remove_crash_file(const std::filesystem::path& data_dir, std::string_view read_text);

}  // namespace quorvix::engine
