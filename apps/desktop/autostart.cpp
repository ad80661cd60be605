/*
 * Turns starting at login on and off by writing, looking for or deleting one desktop entry below
 * the user's configuration folder. The file itself is the on/off state, and entry_file gives all
 * three operations the same path. system_autostart picks the folder and the program from the
 * environment, and filesystem errors come back as text.
 */
#include "apps/desktop/autostart.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <system_error>

#include <fmt/format.h>

#include "apps/desktop/identity.h"

namespace quorvix::desktop {

namespace fs = std::filesystem;

std::string autostart_exec_value(const fs::path& program) {
  // Inside the quotes `"`, `` ` ``, `$` and `\` take a backslash; the value's own escaping
  // then doubles every backslash, and a field code's `%` is written twice.
  std::string quoted = "\"";
  // Two passes, because the second must also double the backslashes that the first one adds:
  // /opt/a$b becomes "/opt/a\$b" and then "/opt/a\\$b".
  for (char c : program.string()) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  std::string value;
  for (char c : quoted) {
    if (c == '\\') {
      value += "\\\\";
    } else if (c == '%') {
      value += "%%";
    } else if (c == '\n') {
      value += "\\n";
    } else {
      value += c;
    }
  }
  return value + " --quiet";
}

fs::path XdgAutostart::entry_file() const {
  return config_dir_ / "autostart" / fmt::format("{}.desktop", kProductName);
}

std::expected<void, std::string> XdgAutostart::enable() {
  const fs::path file = entry_file();
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  if (ec) return std::unexpected(ec.message());
  const fs::path temporary = file.string() + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << "[Desktop Entry]\nType=Application\nName=" << kProductName
        << "\nExec=" << autostart_exec_value(program_)
        << "\nX-GNOME-Autostart-enabled=true\nTerminal=false\n";
    // Closing flushes the buffer, so a full disk shows in the stream's state before the rename
    // replaces a working entry.
    out.close();
    if (!out) return std::unexpected(fmt::format("cannot write {}", temporary.string()));
  }
  fs::rename(temporary, file, ec);
  if (ec) {
    fs::remove(temporary, ec);
    return std::unexpected(fmt::format("cannot write {}", file.string()));
  }
  return {};
}

std::expected<bool, std::string> XdgAutostart::enabled() {
  std::error_code ec;
  // A missing file sets no error and answers false; the entry's content is not looked at.
  const bool there = fs::exists(entry_file(), ec);
  if (ec) return std::unexpected(ec.message());
  return there;
}

std::expected<void, std::string> XdgAutostart::disable() {
  std::error_code ec;
  // Removing an absent entry is no error, so disabling twice succeeds.
  fs::remove(entry_file(), ec);
  if (ec) return std::unexpected(ec.message());
  return {};
}

std::shared_ptr<Autostart> system_autostart() {
  fs::path config;
  // A relative XDG_CONFIG_HOME is ignored, and HOME decides instead.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') {
    config = xdg;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    config = fs::path(home) / ".config";
  }
  std::error_code ec;
  fs::path program = fs::read_symlink("/proc/self/exe", ec);
  return std::make_shared<XdgAutostart>(std::move(config), std::move(program));
}

}  // namespace quorvix::desktop
