#pragma once

// The page's window and application commands: zoom, outside links, the remembered page,
// the answer to the closing question, the tray, the ready update, restarting and notices.

#include <expected>
#include <string>
#include <string_view>

#include "apps/desktop/commands.h"

namespace quorvix::desktop {

inline constexpr double kMinZoom = 0.8, kMaxZoom = 2.0;

// The address in its normal form when its scheme (read in lower case) is "https" or
// "mailto"; FORBIDDEN for any other scheme, INTERNAL with the reader's text for no address.
engine::ApiResult<std::string> link_to_open(std::string_view url);

CommandResult zoom_command(Shell& shell, const CommandArgs& args);
CommandResult open_link_command(Shell& shell, const CommandArgs& args);
CommandResult next_page_command(Shell& shell, const CommandArgs& args);
CommandResult close_window_command(Shell& shell, const CommandArgs& args);
CommandResult update_ready_command(Shell& shell, const CommandArgs& args);
// {"version", "program"} of the update that could not install itself, or null.
CommandResult update_refused_command(Shell& shell, const CommandArgs& args);
// Whether the tray icon is shown, so that the page promises no tray where there is none.
CommandResult tray_shown_command(Shell& shell, const CommandArgs& args);
CommandResult restart_command(Shell& shell, const CommandArgs& args);
CommandResult look_update_command(Shell& shell, const CommandArgs& args);
CommandResult ask_notifications_command(Shell& shell, const CommandArgs& args);

}  // namespace quorvix::desktop
