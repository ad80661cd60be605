// The window as a person meets it: the embedded page in the real web view, the commands
// from the page's own scripts, the page's policy, foreign pages, a damaged data file and a
// whole check from the page's requests to the ranks the fake store served.

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "apps/desktop/app.h"
#include "apps/desktop/identity.h"
#include "apps/desktop/log_files.h"
#include "apps/desktop/tests/fake_parts.h"
#include "apps/desktop/tests/gui_support.h"
#include "apps/desktop/tests/test_pages.h"
#include "engine/runner/tests/runner_fixture.h"
#include "testing/scoped_env.h"
#include "testing/temp_folder.h"

namespace quorvix::desktop {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// Runs the whole desktop program in-process for a test, with a fake store, a compressed clock and
// a temporary home folder in place of the real ones. A test first changes parts_ (pages,
// dispatcher, allowed origins), then calls run, whose body gets the live App and drives the web
// view by running scripts in the page or by reading the title the page sets. Results are mostly
// carried out of the body in local variables and compared after the program has ended. The lambdas
// capture those locals by reference, so they have to be declared before run is called.
class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both folders have to be redirected before run starts the program, so that its data and
    // settings land under the test's own folder and not in the home of whoever runs the tests.
    setenv("XDG_DATA_HOME", (tmp_ / "share").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (tmp_ / "config").c_str(), 1);
  }

  // Where the program keeps its data under the redirected share folder. A test can plant a file
  // here before run to decide what the program finds at its start.
  std::filesystem::path data_dir() const { return tmp_ / "share" / "app.quorvix.app"; }

  // Runs the program with the parts; the body runs once the set-up is done.
  int run(std::function<void(App&)> body, std::vector<std::string> args = {"quorvix"}) {
    // The fake launch parts are filled in when the test has brought no secrets of its own. Only
    // launch is replaced, so a dispatcher or pages set earlier stay as they are.
    if (!parts_.shell.launch.engine.secrets) {
      parts_.shell.launch = testing::fake_launch_parts(store_, time_);
    }
    // The body is called from inside the program once set-up is done, and quitting straight after
    // it is what lets run_main return. An ASSERT that fails in the body leaves just the body, so
    // the quit still happens.
    parts_.after_setup = [body = std::move(body)](App& app) {
      body(app);
      quit_app(app, 0);
    };
    // The parts are moved away here, so a test calls run once, and a change made to parts_
    // afterwards reaches nothing.
    return run_main(std::move(args), std::move(parts_));
  }

  // Waits for the window's page to be loaded.
  static WebKitWebView* loaded_view(App& app) {
    WebKitWebView* view = window_of(app).view();
    EXPECT_NE(view, nullptr);
    EXPECT_TRUE(testing::pump_until([&] { return testing::page_loaded(view); }));
    return view;
  }

  // The address is awaited before the load, because the page being left may still count as loaded
  // and would end the second wait at once.
  static void go(WebKitWebView* view, const std::string& uri) {
    webkit_web_view_load_uri(view, uri.c_str());
    testing::pump_until([&] { return webkit_web_view_get_uri(view) == uri; });
    EXPECT_TRUE(testing::pump_until([&] { return testing::page_loaded(view); }));
  }

  // Test pages report through their title: it stays at another text until the script sets "done "
  // followed by its result. The five characters of the prefix are cut off, so "done {"a":1}" comes
  // back as {"a":1}. The title pointer can be null before a page has set one, which is read as
  // empty.
  static std::string title_when_done(WebKitWebView* view) {
    std::string title;
    EXPECT_TRUE(testing::pump_until([&] {
      const char* t = webkit_web_view_get_title(view);
      title = t ? t : "";
      return title.starts_with("done ");
    })) << title;
    return title.size() > 5 ? title.substr(5) : title;
  }

  // Members are destroyed in reverse order: the parts go first, then the clock and the store they
  // were built from, and the folder last, when nothing here still needs its files.
  quorvix::testing::TempFolder tmp_;
  quorvix::testing::FakeStoreServer store_{stores::store_test_hosts()};
  quorvix::testing::CompressedTime time_;
  AppParts parts_;
};

TEST_F(WindowTest, ShowsTheBuiltPageUnderTheAppOrigin) {
  std::string root_children, title, boot, styles;
  // The page's content is collected here but judged after the run, since what it should be depends
  // on whether the interface has been built.
  int code = run([&](App& app) {
    WebKitWebView* view = loaded_view(app);
    EXPECT_EQ(std::string(webkit_web_view_get_uri(view)), "quorvix://localhost/");
    EXPECT_EQ(std::string(gtk_window_get_title(window_of(app).window())), "Quorvix");
    int width = 0, height = 0;
    gtk_window_get_size(window_of(app).window(), &width, &height);
    EXPECT_EQ(width, 1440);
    EXPECT_EQ(height, 900);
    // A loaded document is not yet a drawn one: the page's script fills the root element later.
    // Answers from run_in_page are JSON text, so no children reads as "0" and a string result
    // carries its own quotes.
    testing::pump_until(
        [&] {
          root_children = testing::run_in_page(
              view, "return document.getElementById('root')?.childElementCount ?? 0");
          return root_children != "0";
        },
        20s);
    title = testing::run_in_page(view, "return document.title");
    // The fonts' ready promise is awaited first, or a font still loading would be reported as
    // missing. Rules are summed over all style sheets, so one empty sheet does no harm.
    styles = testing::run_in_page(view, R"(
      await document.fonts.ready;
      return { rules: [...document.styleSheets].reduce((n, s) => n + s.cssRules.length, 0) > 0,
               font: [...document.fonts].some((f) => f.status === 'loaded') };)");
    boot = testing::run_in_page(view,
                                "return Object.keys(await quorvixShell.invoke('call', {method: "
                                "'boot', args: {}})).length > 0");
    EXPECT_EQ(testing::run_in_page(view, "return typeof window.quorvixShell.listen"),
              "\"function\"");
    testing::screenshot(view, "desktop-window.png");
    // Past the first steps the page shows its frame.
    testing::run_in_page(
        view,
        "await quorvixShell.invoke('call', {method: 'settings.set', args: {onboarded: true}})");
    // The onboarded setting was stored by the call above; reloading makes the page start again and
    // read it.
    webkit_web_view_reload(view);
    testing::pump_until([&] { return testing::page_loaded(view); });
    testing::pump_until(
        [&] {
          return testing::run_in_page(view, "return !!document.querySelector('#root .d-splash')") ==
                 "false";
        },
        20s);
    testing::screenshot(view, "desktop-frame.png");
    // Showing it again builds no second window.
    GtkWindow* first = window_of(app).window();
    window_of(app).show();
    EXPECT_EQ(window_of(app).window(), first);
  });
  EXPECT_EQ(code, 0);
  // Without a built interface in the source tree these three checks are skipped, while the origin,
  // window size, commands and boot are still checked.
  if (std::filesystem::exists(std::filesystem::path(QUORVIX_SOURCE_DIR) / "ui/dist/index.html")) {
    EXPECT_NE(root_children, "0");
    EXPECT_EQ(title, "\"Quorvix\"");
    EXPECT_EQ(styles, R"({"rules":true,"font":true})");
  }
  EXPECT_EQ(boot, "true");
}

// As a user's program runs: the test runner's display settings turn layers off for every view.
TEST_F(WindowTest, WithoutAGraphicsDeviceThePageIsDrawnInOneLayer) {
  const quorvix::testing::ScopedEnv buffers("WEBKIT_DISABLE_DMABUF_RENDERER", nullptr);
  // Starts as something other than NEVER, so on a machine without a graphics device a body that
  // never ran cannot pass the check below.
  WebKitHardwareAccelerationPolicy policy = WEBKIT_HARDWARE_ACCELERATION_POLICY_ON_DEMAND;
  const int code = run([&](App& app) {
    WebKitWebView* view = loaded_view(app);
    policy = webkit_settings_get_hardware_acceleration_policy(webkit_web_view_get_settings(view));
    testing::pump_until(
        [&] {
          return testing::run_in_page(view, "return !!document.querySelector('h1')") == "true";
        },
        20s);
    // The welcome's tiles, drawn once they are all in.
    testing::run_in_page(view, R"(
      await Promise.all(document.getAnimations()
        .filter((a) => a.effect?.getTiming().iterations !== Infinity).map((a) => a.finished));)");
    // The script above waits for the finite animations alone: the finished promise of an endless
    // one never resolves, and waiting for it would hang the step.
    testing::screenshot(view, "desktop-window-one-layer.png");
  });
  EXPECT_EQ(code, 0);
  // The expected policy depends on the machine running the test. With a device, either of the
  // policies that allow layers passes.
  if (has_graphics_device()) {
    EXPECT_NE(policy, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  } else {
    EXPECT_EQ(policy, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
}

TEST_F(WindowTest, ThePagesOwnScriptReachesTheCommands) {
  // The settle helper turns a refusal into a value, so one failed call does not stop the script
  // before it sets the title. The four calls are a good one, an unknown method, a command in the
  // wrong case and one without args.
  testing::TestPages page({
      {"/index.html",
       "<!doctype html><html><head><title>waiting</title>"
       "<script type=\"module\" src=\"/t.js\"></script></head><body><div "
       "id=root></div></body></html>"},
      {"/t.js", R"(
        const shell = window.quorvixShell;
        const settle = (p) => p.then((value) => ({ value }), (error) => ({ error }));
        const results = {
          status: await settle(shell.invoke('call', { method: 'status', args: {} })),
          unknown: await settle(shell.invoke('call', { method: 'no.such', args: {} })),
          casing: await settle(shell.invoke('Call', { method: 'status', args: {} })),
          noArgs: await settle(shell.invoke('call', { method: 'status' })),
        };
        const shown = document.createElement('pre');
        shown.textContent = JSON.stringify(results, null, 2);
        document.body.append(shown);
        document.title = 'done ' + JSON.stringify({
          statusIsObject: typeof results.status.value === 'object' && !!results.status.value,
          unknown: results.unknown.error,
          casing: typeof results.casing.error,
          noArgs: results.noArgs.error,
        });
      )"},
  });
  // Replaces what the quorvix scheme serves, so the test page runs under the app's own origin and
  // is treated as the app's page.
  parts_.window.pages = {{"quorvix", page.table()}};
  std::string title;
  run([&](App& app) {
    title = title_when_done(window_of(app).view());
    testing::screenshot(window_of(app).view(), "desktop-test-page.png");
  });
  // Parsing with exceptions off gives a discarded value for broken text, so the assertion below
  // can fail with the title printed.
  const json seen = json::parse(title, nullptr, false);
  ASSERT_TRUE(seen.is_object()) << title;
  EXPECT_EQ(seen["statusIsObject"], true);
  // Errors come in two shapes: a method that is refused answers with an object holding a code,
  // while a command that is misnamed or malformed is refused with a plain string.
  EXPECT_EQ(seen["unknown"]["code"], "NOT_FOUND");
  EXPECT_EQ(seen["casing"], "string");
  EXPECT_EQ(seen["noArgs"], "command call: \"args\" is missing");
}

TEST_F(WindowTest, ThePolicyBlocksAnInlineScriptAndAPictureFromOutside) {
  testing::CountingServer outside;
  const std::string picture = fmt::format("http://127.0.0.1:{}/p.png", outside.port);
  testing::TestPages page({
      {"/index.html",
       "<!doctype html><html><head><title>waiting</title>"
       "<script>window.inlineRan = true;</script>"
       "<script type=\"module\" src=\"/t.js\"></script></head><body>"
       "<img id=outside src=\"" +
           picture + "\"></body></html>"},
      {"/t.js", R"(
        const img = document.getElementById('outside');
        await new Promise((done) => (img.complete ? done() : (img.onerror = img.onload = done)));
        document.title = 'done ' + JSON.stringify({
          inline: window.inlineRan === true, picture: img.naturalWidth, module: true });
      )"},
  });
  parts_.window.pages = {{"quorvix", page.table()}};
  std::string title;
  run([&](App& app) { title = title_when_done(window_of(app).view()); });
  // The module flag shows that the page's own script did run, so the missing inline flag is due to
  // the policy and not to scripts being off altogether.
  EXPECT_EQ(title, R"({"inline":false,"picture":0,"module":true})");
  // A width of 0 would also come from a picture that was fetched but could not be decoded; no hits
  // on the server shows that the request was never sent.
  EXPECT_EQ(outside.hits, 0);
}

TEST_F(WindowTest, AForeignPageInTheViewCannotReachTheCommands) {
  testing::CountingServer outside;
  std::atomic<int> dispatched = 0;
  // Counts each call and passes it on to the real dispatcher, so the page gets its usual answers.
  // The counter is atomic so that it holds whichever thread a call is dispatched on.
  parts_.shell.dispatch = [&](engine::Engine& e, std::string_view method, std::string_view text) {
    ++dispatched;
    return page_dispatcher()(e, method, text);
  };
  testing::TestPages foreign(std::map<std::string, std::string>{
      {"/index.html", "<!doctype html><title>elsewhere</title>"}});
  // The app's own page here is a quiet one, so every request counted is one of the test's.
  testing::TestPages own(
      std::map<std::string, std::string>{{"/index.html", "<!doctype html><title>own</title>"}});
  parts_.window.pages = {{"quorvix", own.table()}, {"elsewhere", foreign.table()}};
  // Lets the view navigate to the foreign page. Otherwise the navigation itself would be refused
  // and the commands' own check of the calling page would not be reached.
  parts_.window.allowed_origins = {"elsewhere://localhost"};
  std::string shim, posted, app_call;
  std::string after_outside, after_file, after_window_open;
  run([&](App& app) {
    WebKitWebView* view = loaded_view(app);
    app_call = testing::run_in_page(
        view, "return typeof (await quorvixShell.invoke('call', {method: 'status', args: {}}))");
    go(view, "elsewhere://localhost/");
    shim = testing::run_in_page(view, "return typeof window.quorvixShell");
    // Posts to the raw message handler, going round the missing shim, so the refusal has to come
    // from the program's side and not from the page lacking a function.
    posted = testing::run_in_page(
        view,
        "return JSON.parse(await window.webkit.messageHandlers.quorvix.postMessage("
        "JSON.stringify({cmd: 'call', args: {method: 'status', args: {}}})))");
    // Navigations elsewhere and new windows are refused.
    go(view, "quorvix://localhost/");
    // Starts from the app's page again, so a refused navigation shows as an unchanged address.
    webkit_web_view_load_uri(view, fmt::format("http://127.0.0.1:{}/", outside.port).c_str());
    testing::pump_until([&] { return testing::page_loaded(view); });
    after_outside = webkit_web_view_get_uri(view);
    // A file dropped on the view would open as a file address.
    webkit_web_view_load_uri(view, "file:///etc/hostname");
    testing::pump_until([&] { return testing::page_loaded(view); });
    after_file = webkit_web_view_get_uri(view);
    // Two ways out tried from script: a new window for /x and a change of location to /y. Separate
    // paths on one server, so either would add to its hits.
    testing::run_in_page(view, fmt::format("window.open('http://127.0.0.1:{}/x'); "
                                           "location.href = 'http://127.0.0.1:{}/y';",
                                           outside.port, outside.port));
    testing::pump_until([&] { return testing::page_loaded(view); });
    after_window_open = webkit_web_view_get_uri(view);
  });
  EXPECT_EQ(app_call, "\"object\"");
  EXPECT_EQ(shim, "\"undefined\"");
  // The refusal is an ordinary reply with ok set to false, which is why the script can parse it
  // without catching anything.
  EXPECT_EQ(posted, R"({"ok":false,"error":"the commands answer the app's own page only"})");
  EXPECT_EQ(dispatched, 1);  // the app page's own call only
  EXPECT_EQ(after_outside, "quorvix://localhost/");
  EXPECT_EQ(after_file, "quorvix://localhost/");
  EXPECT_EQ(after_window_open, "quorvix://localhost/");
  EXPECT_EQ(outside.hits, 0);
}

TEST_F(WindowTest, ADamagedDataFileLeavesThePageWithEveryCallAnsweringDataDamaged) {
  std::filesystem::create_directories(data_dir());
  // The file has to be in place before the program starts and opens it. 8192 bytes of the letter x
  // have the size of a database but none of its structure.
  std::ofstream(data_dir() / "quorvix.db") << std::string(8192, 'x');
  std::vector<std::string> answers;
  run([&](App& app) {
    EXPECT_EQ(shell_of(app).engine(), nullptr);
    WebKitWebView* view = loaded_view(app);
    // The unknown method is in the list on purpose: with a working engine it answers NOT_FOUND,
    // but here the damaged data is reported before the name matters.
    for (std::string method : {"boot", "status", "settings.set", "no.such"}) {
      answers.push_back(testing::run_in_page(
          view, "try { await quorvixShell.invoke('call', {method: '" + method +
                    "', args: {}}); return 'answered'; } catch (e) { return e; }"));
    }
    testing::screenshot(view, "desktop-damaged-data.png");
  });
  for (const std::string& answer : answers) {
    EXPECT_EQ(json::parse(answer, nullptr, false).value("code", ""), "DATA_DAMAGED") << answer;
  }
}

TEST_F(WindowTest, ThePagesRequestsAddAProductAndKeywordsAndShowTheRanksTheStoreServed) {
  // The product is app 1003: fourth of five for the first keyword, alone for the second and absent
  // for the third. That covers a middle rank, a first rank and no rank.
  const std::map<std::string, std::vector<std::uint64_t>> answers = {
      {"habit tracker", {1000, 1001, 1002, 1003, 1004}},
      {"streaks", {1003}},
      {"mood diary", {1007}},
  };
  // A term that is not in the table gets an empty result list, not an error. The handler refers to
  // the table, which therefore has to outlive the run.
  store_.on("GET", "/search", [&](const quorvix::testing::SeenRequest& request) {
    const auto found = answers.find(engine::testing::query_param(request, "term"));
    return quorvix::testing::Response::text(engine::testing::search_body(
        found != answers.end() ? found->second : std::vector<std::uint64_t>{}));
  });
  json ranks;
  run([&](App& app) {
    WebKitWebView* view = loaded_view(app);
    // Adds the product the way the page would: search, pick app 1003 from the results, add it,
    // then add three keywords in one comma-separated text. The product's id comes back as JSON
    // text, so it can be pasted into the next script as it stands.
    const std::string found = testing::run_in_page(view, R"(
      const call = (method, args) => quorvixShell.invoke('call', { method, args });
      const apps = await call('find', { text: 'habit tracker', country: 'us' });
      const mine = apps.find((a) => a.app.key === '1003');
      const product = await call('product.add', { ios: mine.app.id, countries: ['us'] });
      await call('keywords.add', {
        product: product.id, text: 'habit tracker, streaks, mood diary', countries: ['us'] });
      return product.id;)");
    ASSERT_FALSE(found.starts_with("error")) << found;
    // The checks run in the background, so the table is asked for again until none of the three
    // rows is never_checked. An answer that is not an object counts as not ready yet and is
    // retried.
    EXPECT_TRUE(testing::pump_until(
        [&] {
          const std::string table = testing::run_in_page(
              view,
              "return await quorvixShell.invoke('call', {method: 'keywords', args: {product: " +
                  found + ", country: 'us'}})");
          ranks = json::parse(table, nullptr, false);
          if (!ranks.is_object()) return false;
          int checked = 0;
          // Adds 1 for each row whose state has moved on, so the sum reaches 3 once every keyword
          // has been checked.
          for (const json& row : ranks["rows"]) checked += row["rank"]["state"] != "never_checked";
          return checked == 3;
        },
        120s))
        << ranks.dump();
    testing::screenshot(view, "desktop-after-checks.png");
  });
  std::map<std::string, json> by_text;
  // Rows are looked up by keyword, so the order in which the table lists them does not matter.
  for (const json& row : ranks["rows"]) by_text[row["text"]] = row["rank"];
  // The list 1000, 1001, 1002, 1003, 1004 puts the product in fourth place of five.
  EXPECT_EQ(by_text["habit tracker"], (json{{"state", "ranked"}, {"rank", 4}, {"total", 5}}));
  EXPECT_EQ(by_text["streaks"], (json{{"state", "ranked"}, {"rank", 1}, {"total", 1}}));
  // The store served one other app, 1007, so the total is 1 and the answer has no rank field at
  // all.
  EXPECT_EQ(by_text["mood diary"], (json{{"state", "not_in_results"}, {"total", 1}}));
}

}  // namespace
}  // namespace quorvix::desktop
