// The tray's menu model: its texts, its shape, and what its clicks do, with a recording host
// and, where the engine is read, a real engine on a file in a temporary folder.

#include <gtest/gtest.h>

#include <mutex>

#include "apps/desktop/tray_menu.h"
#include "engine/open_engine.h"
#include "engine/settings/secrets.h"
#include "testing/temp_folder.h"

namespace quorvix::desktop {
namespace {

using nlohmann::json;

// Records what the shell asks of its window; exit only notes the code, so a "quit" click does not
// end the test process. emit takes the lock because it may be called from a task. The tests read
// emitted without the lock, and those that click a menu item join the shell's tasks first.
class RecordingHost : public WindowHost {
 public:
  bool has_window() override { return window; }
  std::expected<void, std::string> set_zoom(double) override { return {}; }
  void show_window() override {
    window = true;
    ++shown;
  }
  void destroy_window() override { window = false; }
  void exit(int code) override { exits.push_back(code); }
  void restart() override {}
  void emit(const json& payload) override {
    std::lock_guard lock(mutex);
    emitted.push_back(payload);
  }
  bool window = false;
  int shown = 0;
  std::vector<int> exits;
  std::mutex mutex;
  std::vector<json> emitted;
};

// A run counts as running when it is given and has no finish time; nullopt stands for no run at
// all. The defaults are online and not paused, so a test names only what differs.
engine::RunnerStatus status_of(std::optional<db::Run> run, bool paused = false, bool online = true,
                               std::int64_t left = 0) {
  engine::RunnerStatus status;
  status.progress.running = run && !run->finished;
  status.progress.run = run;
  status.paused = paused;
  status.online = online;
  status.left = left;
  return status;
}

db::Run run_of(std::int64_t total, std::int64_t done, std::int64_t failed) {
  db::Run run;
  run.total = total;
  run.done = done;
  run.failed = failed;
  return run;
}

// An empty before or now means the keyword had no rank on that side. The product and query numbers
// end up in the item's id, as in "go:1:11".
db::KeywordMove move_of(std::string text, std::optional<std::uint32_t> before,
                        std::optional<std::uint32_t> now, std::int64_t product = 1,
                        std::int64_t query = 1, std::string country = "de") {
  db::KeywordMove move;
  move.text = std::move(text);
  move.country = std::move(country);
  move.rank_before = before;
  move.rank_now = now;
  move.product_id = product;
  move.query_id = query;
  return move;
}

// Writes each separator as "-", so one comparison covers the items, their order and the grouping.
std::vector<std::string> ids_of(const TrayMenu& menu) {
  std::vector<std::string> ids;
  for (const auto& item : menu) ids.push_back(item.separator ? "-" : item.id);
  return ids;
}

TEST(TrayTexts, TimeLeftRoundsHalfUpInMinutesThenHours) {
  // The values sit on both sides of each bound. 89 s is still 1 min and 90 s, one and a half,
  // rounds up to 2. 5399 s rounds to 90 min, while 5400 s changes to hours, where 1.5 becomes 2;
  // 9000 s is 2.5 h and becomes 3.
  const std::vector<std::pair<std::int64_t, std::string>> cases = {
      {-5, "less than a minute left"}, {0, "less than a minute left"},
      {59, "less than a minute left"}, {60, "about 1 min left"},
      {89, "about 1 min left"},        {90, "about 2 min left"},
      {5399, "about 90 min left"},     {5400, "about 2 h left"},
      {9000, "about 3 h left"},
  };
  for (const auto& [seconds, text] : cases) EXPECT_EQ(time_left_text(seconds), text) << seconds;
}

TEST(TrayTexts, StatusLineTakesTheFirstMatchingRow) {
  struct Case {
    engine::RunnerStatus status;
    std::string text;
  };
  db::Run finished = run_of(10, 10, 0);
  finished.finished = 5;
  // The order of the checks matters: the first status is both paused and offline, and paused wins.
  // In the fifth, 100 done and 20 failed make up the total of 120 but the run has no finish time,
  // so pages are still being read. Failed ones count as checked, so 30 and 2 give 32.
  const std::vector<Case> cases = {
      {status_of(run_of(120, 30, 2), true, false), "Checking is paused"},
      {status_of(run_of(120, 30, 2), false, false), "No connection"},
      {status_of(std::nullopt), "Everything is checked"},
      {status_of(finished), "Everything is checked"},
      {status_of(run_of(120, 100, 20)), "Reading store pages"},
      {status_of(run_of(120, 30, 2), false, true, 600), "32 of 120 checked, about 10 min left"},
  };
  for (const auto& c : cases) EXPECT_EQ(tray_status_line(c.status), c.text);
}

TEST(TrayTexts, MoveLineNamesTheCountryAndDashesAMissingRank) {
  EXPECT_EQ(move_line(move_of("habit tracker", 11, 7)), "habit tracker, Germany: 11 to 7");
  EXPECT_EQ(move_line(move_of("habit tracker", std::nullopt, 7)),
            "habit tracker, Germany: \u2013 to 7");
  // A country code without a known name, here "zz", is shown as it stands.
  EXPECT_EQ(move_line(move_of("x", 3, std::nullopt, 1, 1, "zz")), "x, zz: 3 to \u2013");
}

TEST(TrayMenuModel, SixMovesListTheEnteredThenTheFirstUpCutAtFour) {
  // Two entered, three up and one down make six moves. The limit of four is filled by both entered
  // ones and the first two up, so u3 and d1 drop out.
  engine::api::OverviewReport report;
  report.entered = {move_of("e1", std::nullopt, 5, 1, 11), move_of("e2", std::nullopt, 6, 1, 12)};
  report.up = {move_of("u1", 9, 4, 2, 21), move_of("u2", 9, 5, 2, 22), move_of("u3", 9, 6, 2, 23)};
  report.down = {move_of("d1", 4, 9, 3, 31)};
  const auto moves = tray_moves(report);
  ASSERT_EQ(moves.size(), 4u);
  EXPECT_EQ(moves[0].text, "e1");
  EXPECT_EQ(moves[1].text, "e2");
  EXPECT_EQ(moves[2].text, "u1");
  EXPECT_EQ(moves[3].text, "u2");

  const TrayMenu menu = tray_menu_of(status_of(std::nullopt), moves);
  EXPECT_EQ(ids_of(menu), (std::vector<std::string>{"status", "-", "moved", "go:1:11", "go:1:12",
                                                    "go:2:21", "go:2:22", "-", "open", "check",
                                                    "pause", "settings", "update", "-", "quit"}));
  // The status line and the "moved" heading are only text, so they can not be clicked; the move
  // below them can.
  EXPECT_FALSE(menu[0].enabled);
  EXPECT_FALSE(menu[2].enabled);
  EXPECT_TRUE(menu[3].enabled);
  EXPECT_EQ(menu[12].text, "Check for updates\u2026");
}

TEST(TrayMenuModel, NoMovesNoSectionPausedSaysContinueUnreadableStatusIsReduced) {
  const TrayMenu plain = tray_menu_of(status_of(std::nullopt, true), {});
  EXPECT_EQ(ids_of(plain), (std::vector<std::string>{"status", "-", "open", "check", "pause",
                                                     "settings", "update", "-", "quit"}));
  EXPECT_EQ(plain[4].text, "Continue");
  // Without a status the moves are left out too, although one is passed in, and with them every
  // item that concerns checking.
  EXPECT_EQ(ids_of(tray_menu_of(std::nullopt, {move_of("x", 1, 2)})),
            (std::vector<std::string>{"settings", "update", "-", "quit"}));
}

// A shell with the recording host and, if asked, a real engine. The shell is declared last and so
// destroyed first, while the host it points to and the folder it uses still exist. The constructor
// uses EXPECT because gtest's ASSERT macros return from the function, which a constructor does not
// allow.
struct TrayShell {
  explicit TrayShell(bool with_engine) {
    shell = std::make_unique<Shell>(ShellParts{});
    shell->data_dir = tmp / "data";
    shell->host = &host;
    if (with_engine) {
      auto opened = engine::open_engine(
          shell->data_dir, engine::EngineParts{std::make_shared<engine::MemorySecretStore>()});
      EXPECT_TRUE(opened);
      if (opened) shell->set_engine(*opened);
    }
  }
  ~TrayShell() {
    // Tasks may still use the engine, so they are joined before it is stopped.
    shell->tasks().stop_and_join();
    if (auto e = shell->engine()) engine::stop_engine(*e);
  }
  quorvix::testing::TempFolder tmp;
  RecordingHost host;
  std::unique_ptr<Shell> shell;
};

TEST(TrayClicks, GoItemsOpenTheKeywordTableAndOtherIdsReachThePage) {
  struct Case {
    std::string id;
    int shown;
    std::vector<json> emitted;
    std::vector<int> exits;
  };
  const auto go = [](std::string to) { return json{{"type", "go"}, {"page", {{"to", to}}}}; };
  // "go:12:345" holds product 12 and query 345 and leads to that product's keyword table, filtered
  // by the query; "go:12" lacks the second number and does nothing. "open" shows the window
  // without moving the page. An id the tray does not handle itself, such as "search", goes to the
  // page as a menu event and leaves the window as it is.
  const std::vector<Case> cases = {
      {"go:12:345", 1, {go("/app/12/keywords?q=345")}, {}},
      {"go:12", 0, {}, {}},
      {"settings", 1, {go("/settings/general")}, {}},
      {"open", 1, {}, {}},
      {"quit", 0, {}, {0}},
      {"search", 0, {json{{"type", "menu"}, {"id", "search"}}}, {}},
      {"check", 0, {}, {}},  // no engine: nothing
  };
  for (const auto& c : cases) {
    TrayShell t(false);
    on_tray_menu(*t.shell, c.id);
    // Clicks may leave work to a task, so the results are compared only after the join.
    t.shell->tasks().stop_and_join();
    EXPECT_EQ(t.host.shown, c.shown) << c.id;
    EXPECT_EQ(t.host.emitted, c.emitted) << c.id;
    EXPECT_EQ(t.host.exits, c.exits) << c.id;
  }
}

TEST(TrayClicks, UpdateWithoutAnUpdaterToastsThatItCouldNotLook) {
  TrayShell t(false);
  on_tray_menu(*t.shell, "update");
  t.shell->tasks().stop_and_join();
  ASSERT_EQ(t.host.emitted.size(), 1u);
  EXPECT_EQ(t.host.emitted[0]["type"], "toast");
  EXPECT_EQ(t.host.emitted[0]["text"], "We could not look for a new version. Try again later.");
}

TEST(TrayClicks, CheckUpdateNowToastsNewestOnlyWhenNothingIsReady) {
  struct Case {
    std::expected<std::optional<std::string>, std::string> answer;
    std::vector<std::string> toasts;
    bool refused = false;  // a newer version could not install itself here
  };
  // An empty answer means nothing newer was found, and a version means one is ready, which needs
  // no toast here. The error text "offline" is replaced by a general sentence. The last case has
  // the same empty answer as the first, but the recorded refusal changes what the user is told.
  const std::vector<Case> cases = {
      {std::optional<std::string>{}, {"You have the newest version"}},
      {std::optional<std::string>{"0.2.0"}, {}},
      {std::unexpected(std::string("offline")),
       {"We could not look for a new version. Try again later."}},
      {std::optional<std::string>{}, {"Quorvix 0.3.0 can not install itself here"}, true},
  };
  for (const auto& c : cases) {
    TrayShell t(false);
    if (c.refused) t.shell->refused.set(RefusedUpdate{"0.3.0", "/usr/bin/quorvix", "not own"});
    t.shell->check_update = [&c] { return c.answer; };
    check_update_now(*t.shell);
    std::vector<std::string> toasts;
    for (const auto& e : t.host.emitted) toasts.push_back(e["text"]);
    EXPECT_EQ(toasts, c.toasts);
  }
}

TEST(TrayMenuBuild, ReadsTheEngineAndPauseFlipsTheFlagOffTheMainThread) {
  TrayShell t(true);
  auto engine = t.shell->engine();
  ASSERT_TRUE(engine);
  // A new engine has no run and no moves, hence the "checked" status and no "moved" section.
  auto menu = build_tray_menu(*t.shell, *engine, true);
  ASSERT_TRUE(menu);
  EXPECT_EQ(ids_of(*menu), (std::vector<std::string>{"status", "-", "open", "check", "pause",
                                                     "settings", "update", "-", "quit"}));
  EXPECT_EQ((*menu)[0].text, "Everything is checked");
  EXPECT_EQ((*menu)[4].text, "Pause");

  on_tray_menu(*t.shell, "pause");
  // The flag is set by a task, so it can be relied on only after the join. The menu must then be
  // built again, since the one above is a snapshot.
  t.shell->tasks().stop_and_join();
  EXPECT_TRUE(engine->paused.load());
  menu = build_tray_menu(*t.shell, *engine, true);
  ASSERT_TRUE(menu);
  EXPECT_EQ((*menu)[0].text, "Checking is paused");
  EXPECT_EQ((*menu)[4].text, "Continue");
}

}  // namespace
}  // namespace quorvix::desktop
