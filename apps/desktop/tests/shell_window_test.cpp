// The window's life and the shell's commands as the page meets them, under Xvfb: commands
// through `invoke` from a test page, engine events to `listen`, the closing rules, the
// remembered size, pictures through their scheme, and notices on a session bus.

#include <cairo.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "apps/desktop/app.h"
#include "apps/desktop/desktop.h"
#include "apps/desktop/tests/fake_desktop.h"
#include "apps/desktop/tests/fake_notices.h"
#include "apps/desktop/tests/fake_parts.h"
#include "apps/desktop/tests/fake_tray_host.h"
#include "apps/desktop/tests/gui_support.h"
#include "apps/desktop/tests/test_pages.h"
#include "apps/desktop/tray_menu.h"
#include "engine/caller.h"
#include "engine/settings/settings_update.h"
#include "testing/temp_folder.h"

namespace quorvix::desktop {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// A 3 × 2 PNG made here.
std::string tiny_png() {
  // Nothing is drawn on the surface, because only its size matters: the page later reads a natural
  // width of 3, which proves that these very bytes were decoded.
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 3, 2);
  std::string out;
  // cairo hands over the PNG in pieces, so the writer appends rather than assigns. The lambda
  // captures nothing, as it must to become a plain C callback; the string reaches it through the
  // closure pointer.
  cairo_surface_write_to_png_stream(
      surface,
      [](void* closure, const unsigned char* data, unsigned int length) {
        static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
        return CAIRO_STATUS_SUCCESS;
      },
      &out);
  cairo_surface_destroy(surface);
  return out;
}

// The page loads its module from /t.js, where run() puts each test's script. The pre element shows
// what was heard, so the screenshots have something to show.
const char* kIndex =
    "<!doctype html><html><head><title>waiting</title>"
    "<script type=\"module\" src=\"/t.js\"></script></head><body><pre id=out></pre></body></html>";

// The page's side: every "engine" payload it hears, kept for the test.
const char* kListen = R"(
  window.heard = [];
  window.quorvixShell.listen('engine', (p) => {
    window.heard.push(p);
    document.getElementById('out').textContent = JSON.stringify(window.heard, null, 1);
  });
)";

class ShellWindowTest : public ::testing::Test {
 protected:
  // Both variables must be set before run() starts the program. log_lines() looks for the logs
  // below this same share folder, so the two paths have to stay in step.
  void SetUp() override {
    setenv("XDG_DATA_HOME", (tmp_ / "share").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (tmp_ / "config").c_str(), 1);
    // The fixture keeps its own shared pointer, so a test can still read what the desktop recorded
    // after run() has moved the parts away.
    parts_.shell.desktop = desktop_;
  }

  // A tray on the desktop, and the program's icon shown in it: closing keeps it running.
  void with_tray() { tray_.emplace(); }
  // Turns the main loop until the flag is set. A failed assertion here leaves only this helper,
  // not the body that called it.
  static void tray_shown(App& app) {
    ASSERT_TRUE(testing::pump_until([&] { return shell_of(app).tray_shown.load(); }));
  }

  // The program's log lines so far that hold the text.
  std::vector<std::string> log_lines(std::string_view text) {
    std::vector<std::string> out;
    const auto logs = tmp_ / "share" / "app.quorvix.app" / "logs";
    std::error_code ec;
    // With the error code overload a missing log folder gives an empty walk instead of an
    // exception, so the answer is then an empty list.
    for (const auto& file : std::filesystem::directory_iterator(logs, ec)) {
      std::ifstream in(file.path());
      for (std::string line; std::getline(in, line);) {
        if (line.find(text) != std::string::npos) out.push_back(line);
      }
    }
    return out;
  }

  // Starts the whole program with the given page script, runs the body once setup is done, then
  // quits with code 0. A fatal assertion in the body only returns from it, so the quit still
  // follows and the program doesn't hang. The result is the program's exit code.
  int run(std::function<void(App&)> body, const std::string& script) {
    parts_.shell.launch = testing::fake_launch_parts(store_, time_);
    // Built here because the script is known only now, and held by the fixture so that the pages
    // outlive the program that serves them.
    pages_ = std::make_unique<testing::TestPages>(
        std::map<std::string, std::string>{{"/index.html", kIndex}, {"/t.js", script}});
    parts_.window.pages = {{"quorvix", pages_->table()}};
    parts_.after_setup = [body = std::move(body)](App& app) {
      body(app);
      quit_app(app, 0);
    };
    // The parts are moved out, so a test can call run() once and must finish its changes to parts_
    // before that.
    return run_main({"quorvix"}, std::move(parts_));
  }

  // Waits for the current window's page to load. The view goes with its window, so after a close
  // and a new show() this has to be called again; the old pointer is no longer valid.
  static WebKitWebView* loaded_view(App& app) {
    WebKitWebView* view = window_of(app).view();
    EXPECT_NE(view, nullptr);
    EXPECT_TRUE(testing::pump_until([&] { return testing::page_loaded(view); }));
    return view;
  }

  // Changes settings by the engine's own update with the page as caller, so a patch uses the
  // page's key names, such as keepRunning for keep_running.
  static void set(App& app, const json& patch) {
    ASSERT_TRUE(engine::update_settings(*shell_of(app).engine(), engine::Caller::page(), patch));
  }

  // Members are destroyed in reverse order, so the folder, declared first, is still there while
  // everything below it is torn down.
  quorvix::testing::TempFolder tmp_;
  quorvix::testing::FakeStoreServer store_{stores::store_test_hosts()};
  quorvix::testing::CompressedTime time_;
  std::shared_ptr<testing::FakeDesktop> desktop_ = std::make_shared<testing::FakeDesktop>();
  std::unique_ptr<testing::TestPages> pages_;
  AppParts parts_;
  // Empty means a desktop without a tray host. A test fills it before run() through with_tray(),
  // or in the middle of the program to let a host arrive late.
  std::optional<testing::FakeTrayHost> tray_;
};

TEST_F(ShellWindowTest, TheCommandsAnswerThePageAndEventsReachItsListener) {
  const std::string png = tiny_png();
  // Answers one address with the picture and refuses the rest, so the page's two images take the
  // two paths: one loads, the other ends in its error handler.
  parts_.shell.picture_fetch =
      [png](engine::Engine&, std::string_view address) -> std::expected<std::string, std::string> {
    if (address == "https://is1-ssl.mzstatic.com/icon.png") return png;
    return std::unexpected("not a picture host");
  };
  desktop_->answer = std::optional<std::filesystem::path>(tmp_ / "export.csv");
  // The body fills these by reference and the checks come after run() has returned, so a failed
  // expectation can't cut the program's life short.
  std::string seen;
  double zoom = 0;
  json heard;
  run(
      [&](App& app) {
        WebKitWebView* view = loaded_view(app);
        // settle() turns both a fulfilled and a rejected promise into an object, so one refused
        // command doesn't abort the script and each outcome can be compared by itself. The images
        // use the same idea: -1 or 'refused' stands for an error.
        seen = testing::run_in_page(view, R"(
          const shell = window.quorvixShell;
          const settle = (p) => p.then((value) => ({ value }), (error) => ({ error }));
          const img = new Image();
          const drawn = new Promise((done) => { img.onload = () => done(img.naturalWidth);
                                                img.onerror = () => done(-1); });
          img.src = 'picture://localhost/?u=' + encodeURIComponent('https://is1-ssl.mzstatic.com/icon.png');
          document.body.append(img);
          const other = new Image();
          const refused = new Promise((done) => { other.onload = () => done('shown');
                                                  other.onerror = () => done('refused'); });
          other.src = 'picture://localhost/?u=https%3A%2F%2Felsewhere.example%2Fx.png';
          const missing = await refused;
          return {
            zoom: await settle(shell.invoke('zoom', { to: 3 })),
            http: await settle(shell.invoke('open_link', { url: 'http://example.com/' })),
            https: await settle(shell.invoke('open_link', { url: 'HTTPS://Example.com/x' })),
            saved: await settle(shell.invoke('save_file', { name: 'a/b.csv', text: 'k' })),
            notifications: await settle(shell.invoke('ask_notifications')),
            picture: await drawn,
            missing,
          };)");
        // Read from the view itself, since the command answers null. The page asked for 3 and the
        // view ends at 2.0, so the zoom is held to an upper bound.
        zoom = webkit_web_view_get_zoom_level(view);
        engine::Engine& engine = *shell_of(app).engine();
        // One event with two effects: the page hears it, and the desktop gets a notice. Its
        // productId also decides where next_page leads, here /app/42/keywords.
        engine.events.send(
            json{{"type", "notify"}, {"title", "Moved"}, {"body", "up"}, {"productId", 42}});
        // The byte FF is never valid in UTF-8, so this checks that such text still reaches the
        // page, with U+FFFD in its place. The space after the escape ends it; a following b would
        // be read as another hex digit.
        engine.events.send(json{{"type", "progress"}, {"name", std::string("bad \xFF byte")}});
        testing::pump_until([&] {
          // Parsing without exceptions gives a discarded value on bad text. That is not an array,
          // so the loop simply tries again.
          heard = json::parse(testing::run_in_page(view, "return window.heard"), nullptr, false);
          return heard.is_array() && heard.size() >= 2;
        });
        // The command's answer is added as a third element, which is why three are expected below
        // although only two events were sent.
        heard.push_back(json::parse(
            testing::run_in_page(view, "return await window.quorvixShell.invoke('next_page')"),
            nullptr, false));
        testing::screenshot(view, "desktop-shell-events.png");
      },
      kListen);
  const json s = json::parse(seen, nullptr, false);
  // Stops before any indexing if the page script failed, and prints the raw text that came back.
  ASSERT_TRUE(s.is_object()) << seen;
  EXPECT_EQ(zoom, 2.0);
  EXPECT_EQ(s["zoom"], (json{{"value", nullptr}}));
  EXPECT_EQ(s["http"]["error"]["code"], "FORBIDDEN");
  EXPECT_EQ(s["https"], (json{{"value", nullptr}}));
  EXPECT_EQ(s["saved"]["value"], (tmp_ / "export.csv").string());
  EXPECT_EQ(s["notifications"]["value"], true);
  EXPECT_EQ(s["picture"], 3);
  EXPECT_EQ(s["missing"], "refused");
  EXPECT_EQ(desktop_->opened, std::vector<std::string>{"https://example.com/x"});
  // The slash in the page's a/b.csv becomes a dash, so the proposed name can't carry a folder
  // part.
  EXPECT_EQ(desktop_->proposed, std::vector<std::string>{"a-b.csv"});
  ASSERT_EQ(heard.size(), 3u) << heard.dump();
  EXPECT_EQ(heard[0],
            (json{{"type", "notify"}, {"title", "Moved"}, {"body", "up"}, {"productId", 42}}));
  EXPECT_EQ(heard[1]["name"], "bad \uFFFD byte");
  EXPECT_EQ(heard[2], (json{{"to", "/app/42/keywords"}}));
  // Two events were sent but only the one of type notify became a notice.
  ASSERT_EQ(desktop_->notices.size(), 1u);
  EXPECT_EQ(desktop_->notices[0].first, "Moved");
}

// Until the question is answered, a close is only a request: both closes reach the page as
// ask-close, and the window stays after each.
TEST_F(ShellWindowTest, TheFirstCloseAfterTheFirstStepsAsksThePageEachTime) {
  int asks = 0;
  bool window_stays = false;
  with_tray();
  run(
      [&](App& app) {
        set(app, {{"onboarded", true}});
        WebKitWebView* view = loaded_view(app);
        tray_shown(app);
        for (int i = 0; i < 2; ++i) gtk_window_close(window_of(app).window());
        // The page's answer comes back as JSON text, so the count is compared with the string 2
        // and turned into a number further down.
        testing::pump_until(
            [&] { return testing::run_in_page(view, "return window.heard.length") == "2"; });
        asks = std::stoi(testing::run_in_page(
            view, "return window.heard.filter((p) => p.type === 'ask-close').length"));
        window_stays = window_of(app).window() != nullptr;
        testing::screenshot(view, "desktop-ask-close.png");
      },
      kListen);
  EXPECT_EQ(asks, 2);
  EXPECT_TRUE(window_stays);
}

TEST_F(ShellWindowTest, KeepingItRunningClosesTheWindowAndTheNewOneHasTheRememberedSize) {
  bool running_without_window = false;
  int width = 0, height = 0, min_width = 0, min_height = 0;
  with_tray();
  run(
      [&](App& app) {
        set(app, {{"onboarded", true}});
        WebKitWebView* view = loaded_view(app);
        tray_shown(app);
        GtkWindow* window = window_of(app).window();
        gtk_window_resize(window, 1300, 800);
        // The window system applies a resize while the loop runs, so the new size has to be waited
        // for before the close can remember it.
        testing::pump_until([&] {
          int w = 0, h = 0;
          gtk_window_get_size(window, &w, &h);
          return w == 1300 && h == 800;
        });
        // The page goes with its window, so the answer is never read.
        testing::run_in_page(view, "window.quorvixShell.invoke('close_window', { keep: true })");
        testing::pump_until([&] { return window_of(app).window() == nullptr; });
        running_without_window = window_of(app).window() == nullptr;
        // The idle-memory release waits 2 s on a stop token; the program goes on meanwhile.
        window_of(app).show();
        // The assertion follows show() directly, without turning the loop: the window must exist
        // as soon as the call returns.
        ASSERT_NE(window_of(app).window(), nullptr);
        loaded_view(app);
        gtk_window_get_size(window_of(app).window(), &width, &height);
        // Asks for less than the window allows. A request for 600 × 400 must leave at least 1180 ×
        // 720.
        gtk_window_resize(window_of(app).window(), 600, 400);
        testing::pump_until(
            [&] {
              gtk_window_get_size(window_of(app).window(), &min_width, &min_height);
              return min_width < 1300;
            },
            3s);
        gtk_window_get_size(window_of(app).window(), &min_width, &min_height);
        // A close now goes to the background without a question.
        gtk_window_close(window_of(app).window());
        testing::pump_until([&] { return window_of(app).window() == nullptr; });
        EXPECT_EQ(window_of(app).window(), nullptr);
        // The page's single answer with keep set to true stored both settings: keep_running, and
        // close_asked, which is why the second close raised no question.
        auto settings = shell_of(app).engine()->settings.copy();
        EXPECT_TRUE(settings.keep_running);
        EXPECT_TRUE(settings.close_asked);
      },
      kListen);
  EXPECT_TRUE(running_without_window);
  EXPECT_EQ(width, 1300);
  EXPECT_EQ(height, 800);
  EXPECT_GE(min_width, 1180);
  EXPECT_GE(min_height, 720);
}

// The update loop asks from its own thread whether a window exists while the main thread
// builds and destroys it; it hears the window's life as it is.
TEST_F(ShellWindowTest, AnotherThreadSeesTheWindowComeAndGo) {
  std::vector<bool> seen;
  run(
      [&](App& app) {
        // The join blocks the main thread while the other one asks, so has_window() must answer
        // without needing the main loop; if it handed the question to that loop, this would hang.
        const auto ask = [&] {
          bool answer = false;
          std::thread([&] { answer = shell_of(app).host->has_window(); }).join();
          return answer;
        };
        loaded_view(app);
        seen.push_back(ask());
        shell_of(app).host->destroy_window();
        // The window's end is waited for in the main loop before asking again, whereas after
        // show() the question follows at once.
        testing::pump_until([&] { return window_of(app).window() == nullptr; });
        seen.push_back(ask());
        window_of(app).show();
        seen.push_back(ask());
        gtk_widget_hide(GTK_WIDGET(window_of(app).window()));  // hidden still counts
        seen.push_back(ask());
      },
      kListen);
  // In order: loaded, destroyed, shown again, hidden.
  EXPECT_EQ(seen, (std::vector<bool>{true, false, true, true}));
}

// The window carries the program's own icon at the three sizes it ships with.
TEST_F(ShellWindowTest, TheWindowCarriesTheProgramsIcon) {
  std::vector<int> sizes;
  run(
      [&](App& app) {
        loaded_view(app);
        // GTK gives the caller the list but no references to its pictures, so only the list is
        // freed below.
        GList* icons = gtk_window_get_icon_list(window_of(app).window());
        for (GList* i = icons; i; i = i->next) {
          auto* pixbuf = GDK_PIXBUF(i->data);
          EXPECT_EQ(gdk_pixbuf_get_width(pixbuf), gdk_pixbuf_get_height(pixbuf));
          EXPECT_TRUE(gdk_pixbuf_get_has_alpha(pixbuf));
          sizes.push_back(gdk_pixbuf_get_width(pixbuf));
        }
        g_list_free(icons);
      },
      kListen);
  EXPECT_EQ(sizes, (std::vector<int>{32, 128, 256}));
}

// Whatever holds the database's readers (the start's look and warming over a big folder), the
// window shows without waiting for one, and the tray's menu comes once a reader is free.
TEST_F(ShellWindowTest, TheWindowShowsWhileEveryReaderIsHeldAndTheTraysMenuFollows) {
  // Shared by the main thread and the one that holds the readers; the mutex guards the three
  // flags. The thread is the last member, so it is joined before the mutex and the condition it
  // uses are destroyed.
  struct Held {
    std::mutex mutex;
    std::condition_variable changed;
    bool holding = false, released = false, gave_up = false;
    std::jthread thread;
  } held;
  parts_.engine_opened = [&held](engine::Engine& engine) {
    // The three connections are named locals, so they stay taken until the lambda returns, which
    // is after the release or the time limit.
    held.thread = std::jthread([&held, db = engine.db] {
      auto r1 = db->read_connection();
      auto r2 = db->read_connection();
      auto r3 = db->read_connection();
      std::unique_lock lock(held.mutex);
      held.holding = true;
      held.changed.notify_all();
      // Bounded only so that a window that waits for a reader fails the test, not hangs it.
      held.gave_up = !held.changed.wait_for(lock, 60s, [&] { return held.released; });
    });
    // Holds up the start until the readers are really taken; otherwise the window could show
    // before the test's condition was in place.
    std::unique_lock lock(held.mutex);
    held.changed.wait(lock, [&] { return held.holding; });
  };
  bool shown_while_held = false;
  std::vector<std::pair<int, std::string>> menu;
  with_tray();
  run(
      [&](App& app) {
        {
          std::lock_guard lock(held.mutex);
          // If the holder gave up, the readers were free again and a visible window would prove
          // nothing, so that counts as a failure.
          shown_while_held = !held.gave_up && window_of(app).exists();
          held.released = true;
        }
        held.changed.notify_all();
        // The lock has to be let go before this join, since the holder needs it to wake. After the
        // join the connections are back and the menu can be built.
        held.thread.join();
        tray_shown(app);
        ASSERT_TRUE(testing::pump_until([&] { return !tray_->items.empty(); }));
        testing::pump_until([&] {
          // Read anew on each turn, because the icon can be there before its full menu is.
          menu = tray_->menu(tray_->items.front());
          return std::ranges::any_of(
              menu, [](const auto& item) { return item.second == "Open Quorvix"; });
        });
      },
      kListen);
  EXPECT_TRUE(shown_while_held);
  std::vector<std::string> labels;
  for (const auto& [id, label] : menu) labels.push_back(label);
  ASSERT_FALSE(labels.empty());
  EXPECT_EQ(labels.front(), "Everything is checked");  // the status, read once it could be
  EXPECT_NE(std::ranges::find(labels, "Open Quorvix"), labels.end());
}

// The menu item works with no window open: it builds one, and the new page learns its destination
// by asking next_page.
TEST_F(ShellWindowTest, TheTraysSettingsItemBuildsTheClosedWindowAndSendsItToTheSettings) {
  json next;
  int icon_width = 0, icon_height = 0;
  bool closed = false;
  with_tray();
  run(
      [&](App& app) {
        loaded_view(app);
        tray_shown(app);
        gtk_window_close(window_of(app).window());  // before the first steps: no question
        testing::pump_until([&] { return window_of(app).window() == nullptr; });
        closed = window_of(app).window() == nullptr;
        on_tray_menu(shell_of(app), "settings");
        ASSERT_NE(window_of(app).window(), nullptr);
        WebKitWebView* view = loaded_view(app);
        next = json::parse(
            testing::run_in_page(view, "return await window.quorvixShell.invoke('next_page')"),
            nullptr, false);
        const auto icon = shell_of(app).data_dir / "tray" / "quorvix-tray.png";
        // Reads only the size from the file on disk. Both numbers start at 0, so a picture that
        // can't be read fails the check.
        gdk_pixbuf_get_file_info(icon.c_str(), &icon_width, &icon_height);
      },
      kListen);
  EXPECT_TRUE(closed);
  EXPECT_EQ(next, (json{{"to", "/settings/general"}}));
  EXPECT_EQ(icon_width, 44);
  EXPECT_EQ(icon_height, 44);
}

// Walks one running program through no host, a host, and no host again, and checks the closing
// rule that holds in each state.
TEST_F(ShellWindowTest, WithoutATrayHostACloseEndsTheProgramAndTheTrayRulesComeWithAHost) {
  json heard;
  bool asked_with_host = false, stopping = false;
  int code = run(
      [&](App& app) {
        set(app, {{"onboarded", true}});
        WebKitWebView* view = loaded_view(app);
        EXPECT_EQ(
            testing::run_in_page(view, "return await window.quorvixShell.invoke('tray_shown')"),
            "false");
        // A tray host comes: the icon shows in it, the page hears so, and the first close asks.
        tray_.emplace();
        tray_shown(app);
        EXPECT_TRUE(testing::pump_until([&] { return !tray_->items.empty(); }));
        EXPECT_EQ(
            testing::run_in_page(view, "return await window.quorvixShell.invoke('tray_shown')"),
            "true");
        // The menu is built again now and then; the indicator takes each new one quietly.
        for (int i = 0; i < 3; ++i) ASSERT_TRUE(shell_of(app).refresh_tray());
        // The condition is never true, so this turns the loop for a full second. Each new menu is
        // handled in that time, and a GTK complaint would reach the log that is searched at the
        // end.
        testing::pump_until([] { return false; }, 1s);
        gtk_window_close(window_of(app).window());
        asked_with_host = testing::pump_until([&] {
          return testing::run_in_page(
                     view, "return window.heard.some((p) => p.type === 'ask-close')") == "true";
        });
        EXPECT_NE(window_of(app).window(), nullptr);
        // The host goes: no icon, and a close ends the program without a question.
        tray_->leave();
        EXPECT_TRUE(testing::pump_until([&] { return !shell_of(app).tray_shown.load(); }));
        // Three payloads are expected by now: the tray shown, the question, the tray gone. The
        // close comes after, because it ends the program and the page with it.
        testing::pump_until([&] {
          heard = json::parse(testing::run_in_page(view, "return window.heard"), nullptr, false);
          return heard.is_array() && heard.size() >= 3;
        });
        gtk_window_close(window_of(app).window());
        stopping = testing::pump_until([&] { return shell_of(app).engine()->stopping.load(); });
      },
      kListen);
  EXPECT_TRUE(asked_with_host);
  EXPECT_TRUE(stopping);
  EXPECT_EQ(code, 0);
  ASSERT_TRUE(heard.is_array()) << heard.dump();
  EXPECT_EQ(heard, (json{{{"type", "tray"}, {"shown", true}},
                         {{"type", "ask-close"}},
                         {{"type", "tray"}, {"shown", false}}}));
  EXPECT_EQ(log_lines("GTK_IS_WIDGET"), std::vector<std::string>{});
  // The line is logged once, although the desktop is without a host twice in this run.
  EXPECT_EQ(log_lines("window: no tray host on this desktop").size(), 1u);
}

// Closed to the tray, the window has no way back once the tray host goes: it comes back, and
// a close from then on ends the program.
TEST_F(ShellWindowTest, ATrayHostThatGoesWhileTheWindowIsClosedBringsTheWindowBack) {
  bool closed = false, back = false, stopping = false;
  std::string shown_in_page;
  with_tray();
  int code = run(
      [&](App& app) {
        set(app, {{"onboarded", true}, {"closeAsked", true}, {"keepRunning", true}});
        loaded_view(app);
        tray_shown(app);
        gtk_window_close(window_of(app).window());
        closed = testing::pump_until([&] { return window_of(app).window() == nullptr; });
        tray_->leave();
        back = testing::pump_until([&] { return window_of(app).window() != nullptr; });
        // Without a window, loaded_view() would have no page to wait for, so the body ends here.
        ASSERT_TRUE(back);
        WebKitWebView* view = loaded_view(app);
        shown_in_page =
            testing::run_in_page(view, "return await window.quorvixShell.invoke('tray_shown')");
        gtk_window_close(window_of(app).window());
        stopping = testing::pump_until([&] { return shell_of(app).engine()->stopping.load(); });
      },
      kListen);
  EXPECT_TRUE(closed);
  EXPECT_TRUE(back);
  EXPECT_EQ(shown_in_page, "false");
  EXPECT_TRUE(stopping);
  EXPECT_EQ(code, 0);
}

// With the question already answered and running on turned off, a close ends the program at once.
TEST_F(ShellWindowTest, ACloseWithKeepRunningOffEndsTheProgramWithTheEngineStopping) {
  bool stopping = false;
  int code = -1;
  code = run(
      [&](App& app) {
        set(app, {{"closeAsked", true}, {"keepRunning", false}});
        loaded_view(app);
        gtk_window_close(window_of(app).window());
        // Read inside the body, before run() quits by itself. Afterwards the flag and the exit
        // code 0 would not show that the close was the cause.
        stopping = testing::pump_until([&] { return shell_of(app).engine()->stopping.load(); });
      },
      kListen);
  EXPECT_TRUE(stopping);
  EXPECT_EQ(code, 0);
}

TEST_F(ShellWindowTest, ALinkToAnOutsideAddressDoesNotNavigateTheWindow) {
  // A real local server, so any request that left the window would be counted.
  testing::CountingServer outside;
  std::string after;
  run(
      [&](App& app) {
        WebKitWebView* view = loaded_view(app);
        testing::run_in_page(view, fmt::format(R"(
          const a = document.createElement('a');
          a.href = 'http://127.0.0.1:{}/away'; a.textContent = 'away';
          document.body.append(a); a.click();)",
                                               outside.port));
        testing::pump_until([&] { return testing::page_loaded(view); }, 3s);
        after = webkit_web_view_get_uri(view);
      },
      kListen);
  EXPECT_EQ(after, "quorvix://localhost/");
  EXPECT_EQ(outside.hits, 0);
}

// Uses the real desktop against a notice service on the session bus, without starting the program.
TEST(DesktopNotice, ReachesTheNoticeServiceWithTheBodyEscaped) {
  testing::FakeNoticeService service;
  auto desktop = system_desktop();
  std::atomic<bool> sent = false;
  // The notice is sent from a second thread while the main one keeps turning its loop.
  std::thread sender([&] {
    desktop->notify("Ranks <moved>", "<b>up</b> & \"down\"");
    sent = true;
  });
  // Waits for both ends, the call's return and the notice's arrival, which may come in either
  // order.
  EXPECT_TRUE(testing::pump_until([&] { return sent && !service.seen.empty(); }, 30s));
  sender.join();
  ASSERT_EQ(service.seen.size(), 1u);
  EXPECT_EQ(service.seen[0].app, "Quorvix");
  EXPECT_EQ(service.seen[0].summary, "Ranks <moved>");
  // Notice bodies may hold markup, so the text is escaped to appear as written; the summary is
  // plain text and goes through unchanged.
  EXPECT_EQ(service.seen[0].body, "&lt;b&gt;up&lt;/b&gt; &amp; &quot;down&quot;");
}

// The system's folder dialog, asked by the page as the program ends: only once the program has
// begun to stop its page commands, after its run loop has ended.
class FolderDialogAtTheEnd final : public testing::FakeDesktop {
 public:
  DialogAnswer pick_folder() override {
    asked = true;
    // Bounded, so that a stop that never comes fails the expectation instead of blocking this
    // thread for good.
    EXPECT_EQ(end.wait_for(60s), std::future_status::ready);
    answered = system_->pick_folder();
    return *answered;
  }
  std::atomic<bool> asked{false};
  std::shared_future<void> end;
  std::optional<DialogAnswer> answered;  // read once the program has ended

 private:
  std::shared_ptr<Desktop> system_ = system_desktop();
};

TEST_F(ShellWindowTest, AFileDialogAskedAsTheProgramEndsIsAnsweredAsCancelledAndTheProgramEnds) {
  auto dialogs = std::make_shared<FolderDialogAtTheEnd>();
  // Takes the place of the desktop that SetUp() put in, and must do so before run() moves the
  // parts.
  parts_.shell.desktop = dialogs;
  std::promise<void> ending;
  dialogs->end = ending.get_future().share();
  const int code = run(
      [&](App& app) {
        WebKitWebView* view = loaded_view(app);
        // Told when the program stops its page commands.
        ASSERT_TRUE(shell_of(app).commands().spawn([&ending](std::stop_token stop) {
          std::mutex mutex;
          std::condition_variable_any never;
          std::unique_lock lock(mutex);
          never.wait(lock, stop, [] { return false; });
          ending.set_value();
        }));
        // Returns 0 without awaiting the command, whose answer can't come before the program ends;
        // awaiting it would block the test here.
        testing::run_in_page(view, "window.quorvixShell.invoke('choose_folder'); return 0;");
        EXPECT_TRUE(testing::pump_until([&] { return dialogs->asked.load(); }));
      },
      kListen);
  EXPECT_EQ(code, 0);
  ASSERT_TRUE(dialogs->answered.has_value());
  // Cancelled means an answer without a path, not an error.
  EXPECT_EQ(*dialogs->answered, DialogAnswer(std::nullopt));
}

TEST(FileDialogs, ADialogStillOpenWhenTheProgramEndsIsAnsweredAsCancelled) {
  // No program is started here, so GTK has to be set up by the test itself.
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  auto desktop = system_desktop();
  std::optional<DialogAnswer> answer;
  // pick_folder() returns only when the dialog is answered, so it needs its own thread while this
  // one runs the loop that shows the dialog.
  std::thread asker([&] { answer = desktop->pick_folder(); });
  // Any visible top-level window counts as the dialog being open. The list is the caller's to
  // free, the widgets in it are not.
  EXPECT_TRUE(testing::pump_until([] {
    GList* shown = gtk_window_list_toplevels();
    bool any = false;
    for (GList* w = shown; w; w = w->next) any = any || gtk_widget_get_visible(GTK_WIDGET(w->data));
    g_list_free(shown);
    return any;
  }));
  // Must come before the join: nobody answers the dialog, so the asking thread would otherwise
  // wait forever.
  cancel_open_dialogs();
  asker.join();
  // Three layers are checked in turn: the thread stored an answer, the answer is not an error, and
  // it holds no folder.
  ASSERT_TRUE(answer.has_value());
  ASSERT_TRUE(answer->has_value());
  EXPECT_EQ(**answer, std::nullopt);
}

}  // namespace
}  // namespace quorvix::desktop
