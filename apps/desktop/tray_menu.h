#pragma once

// The tray's menu as plain data: built from the engine on any thread, applied to the icon on
// the main thread; and what a click on one of its items does.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apps/desktop/shell.h"
#include "db/views/happenings.h"
#include "engine/api/overview.h"
#include "engine/runner/status.h"

namespace quorvix::desktop {

struct TrayItem {
  std::string id;  // empty for a separator
  std::string text;
  bool enabled = true;
  bool separator = false;
  bool operator==(const TrayItem&) const = default;
};
using TrayMenu = std::vector<TrayItem>;

inline constexpr std::size_t kTrayMoves = 4;

// "less than a minute left", "about N min left" or "about N h left", rounded half up.
std::string time_left_text(std::int64_t seconds);

// What the checks are doing, in one line.
std::string tray_status_line(const engine::RunnerStatus& status);

// "keyword, Country: before to now", a missing rank written as an en dash.
std::string move_line(const db::KeywordMove& move);

// The first moves of today's summary: entered, then up, then down, cut after four.
std::vector<db::KeywordMove> tray_moves(const engine::api::OverviewReport& report);

// The menu from what was read: a status that could not be read gives the reduced menu.
TrayMenu tray_menu_of(const std::optional<engine::RunnerStatus>& status,
                      const std::vector<db::KeywordMove>& moves);

// Reads the runner status and, with `with_moves`, the last day's moves of all products.
std::expected<TrayMenu, std::string> build_tray_menu(Shell& shell, engine::Engine& engine,
                                                     bool with_moves);

// A click on a menu item, on the main thread.
void on_tray_menu(Shell& shell, std::string_view id);

// The task of "Check for updates…": its answer reaches the page as a toast.
void check_update_now(Shell& shell);

}  // namespace quorvix::desktop
