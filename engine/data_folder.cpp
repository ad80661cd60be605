/*
 * Picks the data folder from the environment and creates it. data_folder_for decides from its
 * arguments alone, and data_folder feeds it this process's values.
 */
#include "engine/data_folder.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>
#include <vector>

#include <fmt/format.h>

namespace quorvix::engine {

namespace fs = std::filesystem;

// "/data" gives "/data/app.quorvix.app"; a relative "data" is passed over for the home folder.
std::optional<fs::path> data_folder_for(std::optional<std::string_view> xdg_data_home,
                                        std::optional<std::string_view> home) {
  // A relative XDG_DATA_HOME is not to be used.
  if (xdg_data_home && !xdg_data_home->empty() && xdg_data_home->front() == '/') {
    return fs::path(*xdg_data_home) / kAppId;
  }
  if (home && !home->empty() && home->front() == '/') {
    return fs::path(*home) / ".local" / "share" / kAppId;
  }
  return std::nullopt;
}

std::optional<fs::path> data_folder() {
  auto env = [](const char* name) -> std::optional<std::string_view> {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string_view(value);
  };
  std::optional<std::string_view> home = env("HOME");
  // Declared out here because home becomes a view of it and must stay valid until the return.
  std::string from_passwd;
  // A relative HOME does not lead to the password database; it only fails the test in
  // data_folder_for.
  if (!home || home->empty()) {
    if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr) {
      from_passwd = pw->pw_dir;
      home = from_passwd;
    }
  }
  return data_folder_for(env("XDG_DATA_HOME"), home);
}

db::DbResult<void> create_data_folder(const fs::path& folder) {
  std::vector<fs::path> missing;
  std::error_code ec;
  // Collects the missing folders from the innermost outwards, so they are made in reverse: for
  // "/a/b/c" with only "/a" there, first b, then c.
  for (fs::path p = fs::absolute(folder, ec); !p.empty(); p = p.parent_path()) {
    if (fs::exists(fs::symlink_status(p, ec))) break;
    missing.push_back(p);
    // The root is its own parent, so the walk would not end without this.
    if (p == p.parent_path()) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    // EEXIST is accepted because another process may have made the folder since the walk.
    if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST) {
      // Kept at once, as later calls may change errno.
      int err = errno;
      return std::unexpected(db::DbError::io(
          err, fmt::format("creating {}: {}", it->string(), std::generic_category().message(err))));
    }
  }
  // Also catches a file that already has the folder's name.
  if (!fs::is_directory(folder, ec)) {
    return std::unexpected(
        db::DbError::io(ENOTDIR, fmt::format("{} is not a folder", folder.string())));
  }
  return {};
}

}  // namespace quorvix::engine
