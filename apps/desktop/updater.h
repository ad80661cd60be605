#pragma once

// The program updates itself: a loop asks the maker's feed every six hours, downloads a
// newer package into memory, keeps it once its signature verifies, and installs it when no
// window is open and no check run is under way. On Linux the package is the program file:
// it replaces the running one by an atomic rename in its own user-owned folder.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apps/desktop/shell.h"
#include "engine/runner/status.h"

namespace quorvix::desktop {

inline constexpr std::string_view kUpdateTarget = "linux-x86_64";
inline constexpr std::size_t kPackageCap = 200u * 1024 * 1024;
inline constexpr std::int64_t kFirstCheckSecs = 60;
inline constexpr std::int64_t kCheckEverySecs = 21'600;

// The release key the program was built with (the build option QUORVIX_UPDATE_KEY): the
// Base64 of its minisign public-key file, the form the feed's signatures are checked with.
std::string release_key();

// The standard reason phrase of an HTTP status, empty for one without.
std::string_view reason_phrase(int status);

// The row "update_id" when it holds a JSON string, else a new 16-character id stored there
// (a failure to store is ignored: this check uses the new one).
std::string update_id(engine::Engine& engine);

// The version of the ready update, or none.
std::optional<std::string> ready_update_version(Shell& shell);

// Looks for an update, downloads and verifies a new one, and answers what is ready
// afterwards, or why it could not look.
std::expected<std::optional<std::string>, std::string> check_for_update(Shell& shell);

// Whether the loop installs now: an update is ready, no window exists, the engine is open and
// the newest check run has finished (or there was none).
bool install_due(bool ready, bool window, bool engine_open,
                 const std::optional<engine::RunnerStatus>& status);

// Writes the verified bytes over `program` through a private folder beside it, synced and
// renamed into place. The folder must belong to this user and be writable by no one else.
std::expected<void, std::string> replace_program(const std::filesystem::path& program,
                                                 std::string_view bytes);

// Takes the ready update out and, when there was one, verifies it again and writes it beside
// the program, then stops the engine, puts it in place and restarts the program (a plain
// restart with nothing ready). An update that cannot be written there is refused: kept in
// `refused` (one log line per version), and the program runs on without a restart.
void install_ready_update(Shell& shell);

// The background task of the shell, until the stop request.
void update_loop(Shell& shell, std::stop_token stop);

}  // namespace quorvix::desktop
