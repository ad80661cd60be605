#include "engine/ai/ai_setup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/unicode.h"
#include "db/backup.h"
#include "db/error.h"

namespace quorvix::engine {

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr std::string_view kNotInstalled =
    "This app is not on this computer, or it was never opened.";
constexpr std::string_view kLooksDifferent =
    "Its settings file looks different than expected, so it was left as it is.";

ApiError refusal(std::string_view message) {
  return ApiError::with_message(ApiErrorKind::ValidationFailed, std::string(message));
}

ApiError io_failure(const std::error_code& ec, std::string_view what) {
  return user_error_text(db::DbError::io(ec.value(), std::string(what) + ": " + ec.message()));
}

std::optional<std::string> env_text(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

// An absolute folder from the environment; a relative one would point wherever the
// program happened to be started.
std::optional<fs::path> absolute_folder(const std::optional<std::string>& text) {
  if (!text || text->empty()) return std::nullopt;
  fs::path path(*text);
  if (!path.is_absolute()) return std::nullopt;
  return path;
}

// The whole file as text; none when it does not exist.
std::expected<std::optional<std::string>, ApiError> read_settings(const fs::path& file) {
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(file, ec))) {
    if (ec && ec != std::errc::no_such_file_or_directory) {
      return std::unexpected(io_failure(ec, "reading the settings file"));
    }
    return std::optional<std::string>{};
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    return std::unexpected(
        io_failure({errno, std::generic_category()}, "reading the settings file"));
  }
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) {
    return std::unexpected(
        io_failure(std::make_error_code(std::errc::io_error), "reading the settings file"));
  }
  if (!core::is_valid_utf8(text)) {
    return std::unexpected(io_failure(std::make_error_code(std::errc::illegal_byte_sequence),
                                      "reading the settings file"));
  }
  return std::optional<std::string>{std::move(text)};
}

// Files of another program that hold keys: a new one is for its owner alone.
constexpr mode_t kNewFileMode = 0600;
// Names tried beside the settings file before giving up.
constexpr int kFreshNames = 100;

std::error_code last_error() { return {errno, std::generic_category()}; }

// The mode of the settings file, kept for what replaces it and for its copy.
mode_t settings_mode(const fs::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return kNewFileMode;
  return st.st_mode & 07777;
}

// Creates the file, which must not exist yet (a link at the name is not followed), with the
// mode whatever the umask, and writes the whole text. file_exists when the name is taken.
std::error_code write_new(const fs::path& file, std::string_view text, mode_t mode) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return errno == ELOOP ? std::make_error_code(std::errc::file_exists) : last_error();
  std::error_code ec;
  if (::fchmod(fd, mode) != 0) ec = last_error();
  while (!ec && !text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ec = last_error();
    } else {
      text.remove_prefix(static_cast<std::size_t>(n));
    }
  }
  if (!ec && ::fsync(fd) != 0) ec = last_error();
  if (::close(fd) != 0 && !ec) ec = last_error();
  if (ec) ::unlink(file.c_str());
  return ec;
}

// The n-th name of an extension: "quorvix-part", then "quorvix-part-2"; "before-quorvix.json",
// then "before-quorvix-2.json".
std::string nth_extension(std::string_view stem, std::string_view tail, int n) {
  return n == 1 ? fmt::format("{}{}", stem, tail) : fmt::format("{}-{}{}", stem, n, tail);
}

// The copy of the former text. The first copy holds the user's own file, so a later set-up
// keeps it; a link or anything else at the name is passed over for a fresh name.
std::expected<fs::path, ApiError> keep_copy(const fs::path& file, std::string_view text,
                                            mode_t mode) {
  constexpr std::string_view kWhat = "keeping a copy of the settings file";
  for (int n = 1; n <= kFreshNames; ++n) {
    fs::path copy = db::with_extension(file, nth_extension("before-quorvix", ".json", n));
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(copy, ec);
    if (fs::is_regular_file(status)) return copy;
    if (fs::exists(status)) continue;
    ec = write_new(copy, text, mode);
    if (!ec) return copy;
    if (ec != std::errc::file_exists) return std::unexpected(io_failure(ec, kWhat));
  }
  return std::unexpected(io_failure(std::make_error_code(std::errc::file_exists), kWhat));
}

// Writes the new text to a part file of its own beside the settings file and moves it over.
std::expected<void, ApiError> replace_settings(const fs::path& file, std::string_view text,
                                               mode_t mode) {
  constexpr std::string_view kWhat = "writing the settings file";
  for (int n = 1; n <= kFreshNames; ++n) {
    const fs::path part = db::with_extension(file, nth_extension("quorvix-part", "", n));
    std::error_code ec = write_new(part, text, mode);
    if (ec == std::errc::file_exists) continue;
    if (ec) return std::unexpected(io_failure(ec, kWhat));
    fs::rename(part, file, ec);
    if (ec) {
      std::error_code ignored;
      fs::remove(part, ignored);
      return std::unexpected(io_failure(ec, kWhat));
    }
    return {};
  }
  return std::unexpected(io_failure(std::make_error_code(std::errc::file_exists), kWhat));
}

}  // namespace

std::optional<fs::path> program_file() {
  std::error_code ec;
  fs::path program = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  return program;
}

AiSetupEnv process_ai_setup_env() {
  return AiSetupEnv{env_text("XDG_CONFIG_HOME"), env_text("HOME"), program_file()};
}

std::optional<fs::path> ai_client_settings_file(std::string_view client, const AiSetupEnv& env) {
  if (client == "claude-desktop") {
    // An empty variable counts as unset, as the base-directory rules say; a relative one
    // is refused rather than passed over.
    const bool xdg_set = env.xdg_config_home && !env.xdg_config_home->empty();
    std::optional<fs::path> config = absolute_folder(env.xdg_config_home);
    if (xdg_set && !config) return std::nullopt;
    if (!config) {
      std::optional<fs::path> home = absolute_folder(env.home);
      if (!home) return std::nullopt;
      config = *home / ".config";
    }
    return *config / "Claude/claude_desktop_config.json";
  }
  if (client == "cursor") {
    std::optional<fs::path> home = absolute_folder(env.home);
    if (!home) return std::nullopt;
    return *home / ".cursor/mcp.json";
  }
  return std::nullopt;
}

std::expected<ClientSetup, ApiError> connect_ai_client(std::string_view client,
                                                       const AiSetupEnv& env) {
  if (client != "claude-desktop" && client != "cursor") {
    return std::unexpected(refusal("This app is set up with a command."));
  }
  std::optional<fs::path> built = ai_client_settings_file(client, env);
  if (!built) return std::unexpected(refusal(kNotInstalled));
  if (!env.program) {
    return std::unexpected(io_failure(std::make_error_code(std::errc::no_such_file_or_directory),
                                      "finding this program"));
  }
  // The client reads the command as JSON text, which cannot hold other bytes.
  if (!core::is_valid_utf8(env.program->native())) {
    return std::unexpected(io_failure(std::make_error_code(std::errc::illegal_byte_sequence),
                                      "writing this program's path"));
  }

  std::error_code ec;
  fs::path file = fs::canonical(*built, ec);
  if (ec) file = *built;
  if (!fs::is_directory(file.parent_path(), ec)) return std::unexpected(refusal(kNotInstalled));

  QUORVIX_TRY_LET(text, read_settings(file));
  const std::string_view trimmed = text ? core::trim_white_space(*text) : std::string_view();
  json settings = json::object();
  if (!trimmed.empty()) {
    settings = json::parse(trimmed, nullptr, false);
    if (settings.is_discarded()) {
      return std::unexpected(refusal(
          "Its settings file has a mistake in it, so it was left as it is. Use \u201cAnother "
          "app\u201d instead."));
    }
    if (!settings.is_object()) return std::unexpected(refusal(kLooksDifferent));
  }
  json& servers = settings["mcpServers"];
  if (servers.is_null()) servers = json::object();
  if (!servers.is_object()) return std::unexpected(refusal(kLooksDifferent));
  servers["quorvix"] = json{{"args", json::array({"--mcp"})}, {"command", env.program->string()}};

  ClientSetup setup{*built, std::nullopt};
  const mode_t mode = settings_mode(file);
  if (!trimmed.empty()) {
    QUORVIX_TRY_LET(copy, keep_copy(file, *text, mode));
    setup.backup = std::move(copy);
  }
  QUORVIX_TRY(replace_settings(file, settings.dump(2), mode));
  return setup;
}

}  // namespace quorvix::engine
