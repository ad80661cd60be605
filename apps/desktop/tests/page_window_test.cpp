// The whole page inside the program's own window, with the engine's stores at the shared test
// store: the first-start steps to a first tracked keyword with its ranks, a desktop
// notice followed by the page it is about, and the main screens in the light and the dark
// look over data made through the engine's writers.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "apps/bridge/history_maker.h"
#include "apps/desktop/app.h"
#include "apps/desktop/tests/fake_notices.h"
#include "apps/desktop/tests/gui_support.h"
#include "apps/desktop/tests/page_kit.h"
#include "testing/db_files.h"
#include "testing/temp_folder.h"
#include "testing/test_store.h"

namespace quorvix::desktop {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
using testing::PageDriver;

// Runs the program inside the test process, on a temporary folder and the test store. A test hands
// its steps to `run`, which returns once the program has quit; values to check afterwards live in
// the test's own variables. An ASSERT inside the steps leaves only that lambda, so the code after
// `run` still executes and must cope with values that were not filled in.
class PageWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Set before the program starts, so its data and settings land in the temporary folder and not
    // in those of the person running the tests.
    setenv("XDG_DATA_HOME", (tmp_ / "share").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (tmp_ / "config").c_str(), 1);
  }

  // Must match the folder the program derives from XDG_DATA_HOME, because some tests write data
  // here before the program starts.
  std::filesystem::path data_dir() const { return tmp_ / "share" / "app.quorvix.app"; }

  // Runs the program with the embedded page; the body runs once the set-up is done.
  int run(std::function<void(App&)> body) {
    parts_.shell.launch = store_.launch_parts();
    // The quit follows the body however the body returns, including by a failed ASSERT; without it
    // `run_main` would not come back.
    parts_.after_setup = [body = std::move(body)](App& app) {
      body(app);
      quit_app(app, 0);
    };
    // The parts are moved away here, so `run` can be used once per test; each test gets a fresh
    // fixture.
    return run_main({"quorvix"}, std::move(parts_));
  }

  static WebKitWebView* loaded_view(App& app) {
    WebKitWebView* view = window_of(app).view();
    EXPECT_NE(view, nullptr);
    // The EXPECT above does not stop on a null view, so the condition checks it again before
    // asking about the page.
    EXPECT_TRUE(testing::pump_until([&] { return view && testing::page_loaded(view); }));
    return view;
  }

  // The window's page as it is now: a new window brings a new view.
  static PageDriver page_of(App& app) {
    // The view is looked up at each call, not kept. The driver holds a reference to the app and
    // must not outlive the body given to `run`.
    return PageDriver([&app](const std::string& body) {
      WebKitWebView* view = window_of(app).view();
      return view ? testing::run_in_page(view, body) : std::string("error: no window");
    });
  }

  static void go(App& app, const std::string& path) {
    WebKitWebView* view = loaded_view(app);
    webkit_web_view_load_uri(view, MainWindow::app_uri(path).c_str());
    // Until the new load has begun, the old page still counts as loaded and `loaded_view` would
    // return at once with it. The result is not checked, since a quick load can begin and end
    // between two looks; that costs only the 5 seconds.
    testing::pump_until([&] { return webkit_web_view_is_loading(view); }, 5s);
    loaded_view(app);
  }

  // The window's page in the light and then the dark look, as window-NAME-LOOK.png.
  static void shoot(App& app, const std::string& name) {
    PageDriver page = page_of(app);
    for (const std::string look : {"light", "dark"}) {
      // Forces the look through the root element's attribute and waits for fonts and animations,
      // so the picture does not catch a half-finished change.
      page.eval("document.documentElement.dataset.theme = '" + look +
                "'; return await kit.settle();");
      testing::screenshot(window_of(app).view(), "window-" + name + "-" + look + ".png");
    }
    // Takes the forced look off again, so that the steps after the pictures do not run under it.
    page.eval("delete document.documentElement.dataset.theme; return true;");
  }

  quorvix::testing::TempFolder tmp_;
  quorvix::testing::TestStore store_;
  AppParts parts_;
};

TEST_F(PageWindowTest, TheFirstStepsLeadFromAnEmptyFolderToATrackedKeywordWithItsRanks) {
  json library, settings, table;
  // Filled inside the program's run and checked after it has ended.
  std::string path, picked, continue_disabled, share_before;
  bool rows_shown = false;
  run([&](App& app) {
    loaded_view(app);
    PageDriver page = page_of(app);
    // The question after the first check is not what this test is about.
    page.eval("localStorage.setItem('quorvix-asked', '1'); return true;");
    ASSERT_TRUE(page.until("kit.find('heading', 'Real ranks, straight from the App Store')"))
        << page.last();
    shoot(app, "first-steps-welcome");
    ASSERT_TRUE(page.until("kit.click('button', 'Get started')"));
    ASSERT_TRUE(page.until("kit.find('radio', /I have an app/)"));
    ASSERT_TRUE(page.until("kit.click('button', 'Continue')"));

    ASSERT_TRUE(page.until("kit.find('heading', 'Add your app')"));
    continue_disabled = page.eval("return kit.find('button', 'Continue').disabled");
    ASSERT_TRUE(page.until("kit.fill('Search for an app', 'sleep')"));
    // Gives undefined or null while the list has no option yet, which `until` counts as not there.
    const std::string first_option =
        "kit.all('option', kit.find('listbox', 'Apps'))[0]?.querySelector('button')";
    ASSERT_TRUE(page.until(first_option)) << page.last();
    picked = page.eval(
        "return kit.all('option', kit.find('listbox', 'Apps'))[0].querySelector('b').textContent");
    ASSERT_TRUE(page.until("(" + first_option + ").click() ?? true"));
    shoot(app, "first-steps-app");
    ASSERT_TRUE(page.until("kit.click('button', 'Continue')"));

    ASSERT_TRUE(page.until("kit.find('heading', 'Pick your countries')"));
    ASSERT_TRUE(page.until("kit.has('1 country. Ten keywords will take about 1 min to check.')"));
    // A reload keeps the step and the product made.
    webkit_web_view_reload(window_of(app).view());
    // As in `go`, waits for the reload to begin, so that the heading found next belongs to the
    // reloaded page and not to the old one.
    testing::pump_until([&] { return webkit_web_view_is_loading(window_of(app).view()); }, 5s);
    loaded_view(app);
    ASSERT_TRUE(page.until("kit.find('heading', 'Pick your countries')"));
    // With exceptions off, an "error: …" answer becomes a discarded value instead of throwing, and
    // the is_object check further down catches it.
    library = json::parse(page.eval("return await kit.call('library')"), nullptr, false);
    ASSERT_TRUE(page.until("kit.click('button', 'Continue')"));

    ASSERT_TRUE(page.until("kit.find('heading', 'Choose your keywords')"));
    ASSERT_TRUE(page.until("kit.fill('Keywords', 'sleep sounds, white noise')"));
    // Filling only puts the text in the field; Enter turns it into keywords, the comma separating
    // the two that the next line waits for.
    ASSERT_TRUE(page.until("kit.press('Keywords', 'Enter')"));
    ASSERT_TRUE(page.until("kit.has('2 keywords in 1 country, less than a minute.')"))
        << page.last();
    shoot(app, "first-steps-words");
    ASSERT_TRUE(page.until("kit.click('button', 'Continue')"));

    ASSERT_TRUE(page.until("kit.find('heading', 'How it works')"));
    // On at first, as the setting is; the person turns it off.
    share_before =
        page.eval("return kit.find('switch', 'Share my results too').getAttribute('aria-checked')");
    ASSERT_TRUE(page.until("kit.click('switch', 'Share my results too')"));
    ASSERT_TRUE(page.until("kit.click('button', 'Start checking')"));

    // Checked before products[0] is read. The id's JSON text then serves both in the path and as a
    // literal in the script.
    ASSERT_TRUE(library.is_object() && library["products"].size() == 1) << library.dump();
    const std::string id = library["products"][0]["id"].dump();
    EXPECT_TRUE(page.until("location.pathname === '/app/" + id + "/keywords'"));
    path = page.eval("return location.pathname");
    settings = json::parse(page.eval("return (await kit.call('boot')).settings"), nullptr, false);

    const std::string read_table = "return await kit.call('keywords', { product: " + id +
                                   ", country: 'us', platform: 'iphone' })";
    // Reads the table again until both keywords are ranked. An answer that is no object or has
    // fewer rows counts as not yet, and the last table heard is kept for the failure message.
    EXPECT_TRUE(testing::pump_until(
        [&] {
          table = json::parse(page.eval(read_table), nullptr, false);
          if (!table.is_object() || table["rows"].size() != 2) return false;
          for (const json& row : table["rows"]) {
            if (row["rank"]["state"] != "ranked") return false;
          }
          return true;
        },
        180s))
        << table.dump();
    rows_shown = true;
    for (const json& row : table["rows"]) {
      // The accessible name of a row, for example "white noise, rank 4" for rank 4. Dumping it as
      // JSON below gives a quoted and escaped string that is also valid in the script.
      const std::string name =
          fmt::format("{}, rank {}", row["text"].get<std::string>(), row["rank"].value("rank", 0));
      // After one row is missing, the && skips the remaining waits, each of which could take the
      // full two minutes.
      rows_shown = rows_shown && page.until("kit.find('row', " + json(name).dump() + ")");
    }
    shoot(app, "first-steps-done");
  });
  EXPECT_EQ(continue_disabled, "true");
  // The answer is JSON text, so an empty name would still be two quotation marks; more than 2
  // characters means there is a name between them.
  EXPECT_GT(picked.size(), 2u);
  ASSERT_TRUE(library.is_object());
  EXPECT_FALSE(library["products"][0]["ios"].is_null()) << library.dump();
  // The default is the opposite of what is expected, here and for sharedResults, so a missing
  // setting fails the check instead of passing it.
  EXPECT_EQ(settings.value("onboarded", false), true) << settings.dump();
  EXPECT_EQ(share_before, "\"true\"");
  EXPECT_EQ(settings.value("sharedResults", true), false) << settings.dump();
  EXPECT_TRUE(rows_shown);
}

TEST_F(PageWindowTest, ANoticeInTheBackgroundSendsTheWindowToItsPageWhenItComesForward) {
  // Stands before the program starts and outlives it, so what it has seen can be read after the
  // run.
  testing::FakeNoticeService notices;
  std::string id, path_before, path_after;
  bool other_active = false;
  run([&](App& app) {
    loaded_view(app);
    PageDriver page = page_of(app);
    // Adds the first app found for "sleep" as a product and marks the first steps as done, so that
    // the overview opens instead of them. The returned id is a number, which the event below
    // needs.
    id = page.eval(R"(
      const found = await kit.call('find', { text: 'sleep', country: 'us' });
      const product = await kit.call('product.add', { ios: found[0].app.id, countries: ['us'] });
      await kit.call('settings.set', { onboarded: true });
      localStorage.setItem('quorvix-asked', '1');
      return product.id;)");
    ASSERT_FALSE(id.starts_with("error")) << id;
    go(app, "/overview");
    ASSERT_TRUE(page.until("kit.has('Your keywords')")) << page.last();

    // Another window in front, then the notice about the product that the engine's alerts
    // send after a check.
    GtkWidget* other = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(other), "Elsewhere");
    gtk_window_set_default_size(GTK_WINDOW(other), 400, 300);
    gtk_widget_show_all(other);
    gtk_window_present(GTK_WINDOW(other));
    // Waits for both sides of the change: the other window has the focus and the program's window
    // has lost it. Otherwise the notice could arrive while the program still counts as in front.
    other_active = testing::pump_until([&] {
      return gtk_window_is_active(GTK_WINDOW(other)) &&
             !gtk_window_is_active(window_of(app).window());
    });
    shell_of(app).engine()->events.send(json{{"type", "notify"},
                                             {"title", "sleep sounds is in the top 10"},
                                             {"body", "Now at 3 in the United States"},
                                             {"productId", std::stoll(id)}});
    EXPECT_TRUE(testing::pump_until([&] { return !notices.seen.empty(); }));
    // Read after the notice has come but before the window is brought forward: the notice alone
    // must leave the page on /overview.
    path_before = page.eval("return location.pathname");

    // As the tray's "Open Quorvix" and a second start do.
    // Without a window manager a present can be lost while the display is busy: ask again
    // until the window has the focus.
    auto asked = std::chrono::steady_clock::now();
    EXPECT_TRUE(testing::pump_until([&] {
      if (gtk_window_is_active(window_of(app).window())) return true;
      // At most one request a second. As `asked` starts at the current time, the first request
      // also waits a second.
      if (std::chrono::steady_clock::now() - asked > std::chrono::seconds(1)) {
        window_of(app).show();
        asked = std::chrono::steady_clock::now();
      }
      return false;
    }));
    EXPECT_TRUE(page.until("location.pathname === '/app/" + id + "/keywords'")) << page.last();
    path_after = page.eval("return location.pathname");
    shoot(app, "notice-page");
    gtk_widget_destroy(other);
  });
  EXPECT_TRUE(other_active);
  // The engine's own checks of the new product may send alerts of their own meanwhile; the
  // event sent here is shown once, by the program.
  std::string seen;
  std::vector<testing::FakeNoticeService::Seen> sent;
  // Gathers every notice as text for the failure message and picks out those that match the event
  // sent above.
  for (const auto& notice : notices.seen) {
    seen += notice.app + ": " + notice.summary + " / " + notice.body + "\n";
    if (notice.summary == "sleep sounds is in the top 10" &&
        notice.body == "Now at 3 in the United States") {
      sent.push_back(notice);
    }
  }
  // An ASSERT, because sent[0] is read next.
  ASSERT_EQ(sent.size(), 1u) << seen;
  EXPECT_EQ(sent[0].app, "Quorvix");
  EXPECT_EQ(path_before, "\"/overview\"");
  EXPECT_EQ(path_after, "\"/app/" + id + "/keywords\"");
}

TEST_F(PageWindowTest, TheMainScreensInTheLightAndTheDarkLook) {
  // The data is written before `run`, so the program finds it in its folder when it starts.
  ASSERT_EQ(bridge::make_history(data_dir(), store_.launch_parts().engine,
                                 {.keywords = 40, .days = 30, .reviews = 300}),
            "");
  struct Screen {
    std::string name, path, shown;  // shown: an expression that holds once it has its data
  };
  // Screens that do not appear are collected instead of ending the test, so one failure does not
  // hide the others and each screen still gets its pictures.
  std::vector<std::string> missing;
  run([&](App& app) {
    loaded_view(app);
    PageDriver page = page_of(app);
    const std::string id = page.eval(R"(
      await kit.call('settings.set', { onboarded: true });
      localStorage.setItem('quorvix-asked', '1');
      return (await kit.call('library')).products.find((p) => p.name === 'Sleep Well').id;)");
    ASSERT_FALSE(id.starts_with("error")) << id;
    const Screen screens[] = {
        {"keywords", "/app/" + id + "/keywords", "kit.all('row').length > 20"},
        {"overview", "/overview", "kit.has('Sleep Well') && kit.has('Moved up')"},
        {"research", "/research?q=habit%20tracker",
         "document.querySelector('.d-research-table tbody tr')"},
        {"reviews", "/app/" + id + "/reviews", "document.querySelector('article.d-review')"},
        {"settings", "/settings/general", "kit.find('heading', /General/)"},
        {"settings-data", "/settings/data", "kit.has('Data and backup')"},
    };
    for (const Screen& screen : screens) {
      // Each screen is loaded afresh by its address, so none depends on the state the one before
      // it left.
      go(app, screen.path);
      if (!page.until(screen.shown)) missing.push_back(screen.name + ": " + page.last());
      shoot(app, screen.name);
    }
  });
  EXPECT_EQ(missing, std::vector<std::string>{});
}

// The desktop's light or dark preference as GTK gives it to the web view.
void prefer_dark(bool dark) {
  // This setting belongs to the whole process, not to one window, so whoever turns it on must turn
  // it off again.
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", dark ? TRUE : FALSE,
               nullptr);
}

TEST_F(PageWindowTest, TheLookFollowsTheDesktopsPreferenceAndEveryScreenFitsTheWindowsSizes) {
  ASSERT_EQ(bridge::make_history(data_dir(), store_.launch_parts().engine,
                                 {.keywords = 40, .days = 30, .reviews = 50}),
            "");
  struct Size {
    int width, height;
  };
  struct Screen {
    std::string name, path, shown;
  };
  std::vector<std::string> misfits, looks;
  // The same check as the page's Chromium tests run.
  const std::string misfits_check = quorvix::testing::read_file(
      std::filesystem::path(QUORVIX_SOURCE_DIR) / "ui/tests/misfits.js");
  run([&](App& app) {
    loaded_view(app);
    PageDriver page = page_of(app);
    // Returns both ids in one string, product first, so that a single call to the page is enough.
    const std::string ids = page.eval(R"(
      await kit.call('settings.set', { onboarded: true });
      localStorage.setItem('quorvix-asked', '1');
      const product = (await kit.call('library')).products.find((p) => p.name === 'Sleep Well').id;
      const table = await kit.call('keywords', { product, country: 'us', platform: 'iphone' });
      return `${product}/${table.rows.find((r) => r.text === 'sleep tracker app').queryId}`;)");
    ASSERT_FALSE(ids.starts_with("error")) << ids;
    // The answer is JSON text with its quotation marks. For "7/42" the slash is at 2 and the size
    // is 6: the product is substr(1, 1), which is 7, and the query is substr(3, 2), which is 42.
    const std::string product = ids.substr(1, ids.find('/') - 1);
    const std::string query = ids.substr(ids.find('/') + 1, ids.size() - ids.find('/') - 2);
    const Screen screens[] = {
        {"keywords-panel", "/app/" + product + "/keywords?q=" + query,
         "kit.has('Across your countries')"},
        {"overview", "/overview", "kit.has('Moved up')"},
        {"research", "/research?q=habit%20tracker",
         "document.querySelector('.d-research-table tbody tr')"},
        {"keyword-page", "/app/" + product + "/keyword/" + query,
         "kit.find('heading', 'Top apps today')"},
    };
    for (const Size size : {Size{1440, 900}, Size{1180, 720}}) {
      gtk_window_resize(window_of(app).window(), size.width, size.height);
      // The resize is only a request, so the page itself is asked until it has exactly the wanted
      // inner size; measuring earlier would judge the old layout.
      const std::string fits = fmt::format("window.innerWidth === {} && window.innerHeight === {}",
                                           size.width, size.height);
      if (!page.until(fits, 20s)) misfits.push_back(fmt::format("{}: {}", fits, page.last()));
      for (const Screen& screen : screens) {
        go(app, screen.path);
        const std::string at = fmt::format("{} at {}x{}", screen.name, size.width, size.height);
        if (!page.until(screen.shown)) misfits.push_back(at + " not shown: " + page.last());
        // Fonts and running animations can move things, so the layout is measured only once they
        // are done.
        page.eval("return await kit.settle();");
        // The file holds a function expression, which is wrapped in parentheses and called. It
        // answers with a list, so "[]" means that nothing was out of place.
        const std::string found = page.eval("return (" + misfits_check + ")();");
        if (found != "[]") misfits.push_back(at + ": " + found);
        // The preference as the desktop changes it, while the page is open.
        for (const bool dark : {false, true}) {
          prefer_dark(dark);
          // The light look is the absence of the attribute, not the value 'light'. This test takes
          // its pictures without `shoot`, which would set the attribute itself and hide whether
          // the page followed the desktop.
          const std::string theme = dark ? "document.documentElement.dataset.theme === 'dark'"
                                         : "document.documentElement.dataset.theme === undefined";
          if (!page.until(theme, 20s))
            looks.push_back(at + (dark ? " stays light" : " stays dark"));
          page.eval("return await kit.settle();");
          testing::screenshot(window_of(app).view(),
                              fmt::format("window-{}-{}x{}-{}.png", screen.name, size.width,
                                          size.height, dark ? "dark" : "light"));
        }
        // Back to light, so the next screen is measured in the same look as the first and no later
        // test in this process inherits the dark preference.
        prefer_dark(false);
      }
    }
  });
  // Comparing with an empty list makes a failure print every entry, with the screen and size it
  // belongs to.
  EXPECT_EQ(misfits, std::vector<std::string>{});
  EXPECT_EQ(looks, std::vector<std::string>{});
}

}  // namespace
}  // namespace quorvix::desktop
