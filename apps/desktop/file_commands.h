#pragma once

// The page's file and folder commands: the chosen keyword file, saving an export, showing
// a saved file or one of the program's folders, choosing a folder, and the rescue of a data
// file the engine could not open.

#include "apps/desktop/commands.h"

namespace quorvix::desktop {

inline constexpr std::uintmax_t kMaxOpenBytes = 20 * 1024 * 1024;

CommandResult open_csv_command(Shell& shell, const CommandArgs& args);
CommandResult save_file_command(Shell& shell, const CommandArgs& args);
CommandResult reveal_saved_command(Shell& shell, const CommandArgs& args);
CommandResult choose_folder_command(Shell& shell, const CommandArgs& args);
CommandResult show_folder_command(Shell& shell, const CommandArgs& args);
CommandResult rescue_command(Shell& shell, const CommandArgs& args);

}  // namespace quorvix::desktop
