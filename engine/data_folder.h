#pragma once

// The data folder: $XDG_DATA_HOME/app.quorvix.app, by default
// ~/.local/share/app.quorvix.app. It holds the database, the markers, logs and pictures.

#include <filesystem>
#include <optional>
#include <string_view>

#include "db/error.h"

namespace quorvix::engine {

inline constexpr std::string_view kAppId = "app.quorvix.app";

// The folder for these environment values; none without a usable home folder.
std::optional<std::filesystem::path> data_folder_for(std::optional<std::string_view> xdg_data_home,
                                                     std::optional<std::string_view> home);

// The folder for this process's environment (HOME, else the password database).
std::optional<std::filesystem::path> data_folder();

// Creates the folder and its missing parents, each new one readable by the user alone.
db::DbResult<void> create_data_folder(const std::filesystem::path& folder);

}  // namespace quorvix::engine
