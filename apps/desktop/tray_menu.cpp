/*
 * Lays out the tray menu from the runner status and the day's keyword moves, and turns a clicked
 * item's id back into an action. build_tray_menu reads the engine and passes plain values to
 * tray_menu_of, so the layout itself needs no engine. The ids tie the two halves together: an id
 * written by tray_menu_of has to be one that on_tray_menu recognises, or the click goes on to the
 * page as a "menu" event. Clicks that plan jobs, write settings or look for updates run as shell
 * tasks, not on the calling thread.
 */
#include "apps/desktop/tray_menu.h"

#include <spdlog/spdlog.h>

#include <utility>

#include <fmt/format.h>

#include "apps/desktop/event_watch.h"
#include "core/countries.h"
#include "engine/planning/planner.h"

namespace quorvix::desktop {

namespace {

using nlohmann::json;

constexpr std::string_view kEnDash = "\u2013";

std::string rank_text(const std::optional<std::uint32_t>& rank) {
  return rank ? std::to_string(*rank) : std::string(kEnDash);
}

TrayItem item(std::string id, std::string text, bool enabled = true) {
  return TrayItem{std::move(id), std::move(text), enabled, false};
}

TrayItem separator() { return TrayItem{{}, {}, false, true}; }

void append_tail(TrayMenu& menu) {
  menu.push_back(item("settings", "Settings"));
  menu.push_back(item("update", "Check for updates\u2026"));
  menu.push_back(separator());
  menu.push_back(item("quit", "Quit Quorvix"));
}

// The product id and query id of a "go:" item, when it names both.
std::optional<std::pair<std::string, std::string>> go_target(std::string_view id) {
  // Splits at each colon: "go:12:34" gives "go", "12" and "34", and the result is the pair 12 and
  // 34.
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t colon = id.find(':', start);
    parts.push_back(id.substr(start, colon == std::string_view::npos ? id.npos : colon - start));
    if (colon == std::string_view::npos) break;
    start = colon + 1;
  }
  // "go:12" names no query and gives nothing. Parts past the third are dropped.
  if (parts.size() < 3) return std::nullopt;
  return std::pair{std::string(parts[1]), std::string(parts[2])};
}

}  // namespace

std::string time_left_text(std::int64_t seconds) {
  // Minutes run up to an hour and a half: 5399 s gives 5429 / 60 = 90 min, while 5400 s gives 7200
  // / 3600 = 2 h, so "about 1 h" does not occur. Zero and negative values end in the first case.
  if (seconds < 60) return "less than a minute left";
  if (seconds < 5400) return fmt::format("about {} min left", (seconds + 30) / 60);
  return fmt::format("about {} h left", (seconds + 1800) / 3600);
}

std::string tray_status_line(const engine::RunnerStatus& status) {
  // The order sets what wins: a pause hides a lost connection, and both hide the progress.
  if (status.paused) return "Checking is paused";
  if (!status.online) return "No connection";
  const auto& progress = status.progress;
  if (!progress.running || !progress.run) return "Everything is checked";
  const db::Run& run = *progress.run;
  // Failed checks count as through: 7 done and 2 failed of 10 reads "9 of 10 checked".
  const std::int64_t through = run.done + run.failed;
  if (through < run.total) {
    return fmt::format("{} of {} checked, {}", through, run.total, time_left_text(status.left));
  }
  return "Reading store pages";
}

std::string move_line(const db::KeywordMove& move) {
  // A code that the country table does not know is shown as it is.
  const core::Country* country = core::country(move.country);
  return fmt::format("{}, {}: {} to {}", move.text, country ? country->name : move.country,
                     rank_text(move.rank_before), rank_text(move.rank_now));
}

std::vector<db::KeywordMove> tray_moves(const engine::api::OverviewReport& report) {
  std::vector<db::KeywordMove> moves;
  for (const auto* list : {&report.entered, &report.up, &report.down}) {
    for (const auto& move : *list) {
      // Leaves both loops at the limit: 1 entered, 2 up and 5 down give 1 + 2 + 1 moves.
      if (moves.size() == kTrayMoves) return moves;
      moves.push_back(move);
    }
  }
  return moves;
}

TrayMenu tray_menu_of(const std::optional<engine::RunnerStatus>& status,
                      const std::vector<db::KeywordMove>& moves) {
  TrayMenu menu;
  if (!status) {
    append_tail(menu);
    return menu;
  }
  menu.push_back(item("status", tray_status_line(*status), false));
  menu.push_back(separator());
  // Without moves the caption and its separator both go, so two separators do not meet.
  if (!moves.empty()) {
    menu.push_back(item("moved", "Moved today", false));
    for (const auto& move : moves) {
      menu.push_back(
          item(fmt::format("go:{}:{}", move.product_id, move.query_id), move_line(move)));
    }
    menu.push_back(separator());
  }
  menu.push_back(item("open", "Open Quorvix"));
  menu.push_back(item("check", "Check everything now"));
  // One id serves both labels, since the click flips the state found when its task runs.
  menu.push_back(item("pause", status->paused ? "Continue" : "Pause"));
  append_tail(menu);
  return menu;
}

std::expected<TrayMenu, std::string> build_tray_menu(Shell&, engine::Engine& engine,
                                                     bool with_moves) {
  auto status = engine::runner_status(engine, engine::RunnerReadings{});
  // An unread status is not passed on as an error; the user still gets settings, update and quit.
  if (!status) return tray_menu_of(std::nullopt, {});
  std::vector<db::KeywordMove> moves;
  if (with_moves) {
    if (auto report = engine::api::build_overview(engine, std::nullopt, 1)) {
      moves = tray_moves(*report);
    }
  }
  return tray_menu_of(*status, moves);
}

void on_tray_menu(Shell& shell, std::string_view id) {
  if (id == "open") {
    if (shell.host) shell.host->show_window();
  } else if (id == "quit") {
    if (shell.host) shell.host->exit(0);
  } else if (id == "check" || id == "pause") {
    // A planning transaction or a settings write: off the main thread.
    auto engine = shell.engine();
    if (!engine) return;
    // The id is a view that may be gone when the task runs, so the choice is copied out of it
    // first.
    const bool check = id == "check";
    shell.tasks().spawn([engine, check](std::stop_token) {
      if (check) {
        (void)engine::plan_jobs(*engine, true, std::nullopt);
      } else {
        (void)engine::set_paused(*engine, !engine->paused.load());
      }
    });
  } else if (id == "update") {
    // The task holds the shell by reference, so the shell has to outlive it.
    shell.tasks().spawn([&shell](std::stop_token) { check_update_now(shell); });
  } else if (id == "settings") {
    go_to_page(shell, json{{"to", "/settings/general"}});
  } else if (id.starts_with("go:")) {
    if (auto target = go_target(id)) {
      go_to_page(shell,
                 json{{"to", fmt::format("/app/{}/keywords?q={}", target->first, target->second)}});
    }
  } else if (shell.host) {
    shell.host->emit(json{{"type", "menu"}, {"id", std::string(id)}});
  }
}

void check_update_now(Shell& shell) {
  auto toast = [&shell](std::string_view text) {
    if (shell.host) shell.host->emit(json{{"type", "toast"}, {"kind", "info"}, {"text", text}});
  };
  if (!shell.check_update) {
    toast("We could not look for a new version. Try again later.");
    return;
  }
  // Three outcomes: an error, no version, or a version. The last gives no toast here.
  auto version = shell.check_update();
  if (!version) {
    spdlog::info("update: {}", version.error());
    toast("We could not look for a new version. Try again later.");
  } else if (!*version) {
    // A newer version that could not install itself here is no "newest version".
    const auto refused = shell.refused.copy();
    toast(refused ? fmt::format("Quorvix {} can not install itself here", refused->version)
                  : std::string("You have the newest version"));
  }
}

}  // namespace quorvix::desktop
