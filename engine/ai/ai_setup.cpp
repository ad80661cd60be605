#include "engine/ai/ai_setup.h"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>
#include <utility>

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

std::expected<void, ApiError> write_whole(const fs::path& file, std::string_view text,
                                          std::string_view what) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  if (out) out.write(text.data(), static_cast<std::streamsize>(text.size()));
  if (out) out.flush();
  if (!out) {
    int code = errno != 0 ? errno : EIO;
    return std::unexpected(io_failure({code, std::generic_category()}, what));
  }
  return {};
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
  if (!trimmed.empty()) {
    fs::path copy = db::with_extension(file, "before-quorvix.json");
    if (auto kept = write_whole(copy, *text, "keeping a copy of the settings file"); !kept) {
      return std::unexpected(std::move(kept.error()));
    }
    setup.backup = std::move(copy);
  }
  const fs::path part = db::with_extension(file, "quorvix-part");
  if (auto written = write_whole(part, settings.dump(2), "writing the settings file"); !written) {
    fs::remove(part, ec);
    return std::unexpected(std::move(written.error()));
  }
  fs::rename(part, file, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(part, ignored);
    return std::unexpected(io_failure(ec, "writing the settings file"));
  }
  return setup;
}

}  // namespace quorvix::engine
