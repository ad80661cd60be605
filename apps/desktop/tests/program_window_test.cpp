// The test build of the program as a child process, its page driven through its control on
// the session bus: a restore from the data settings brings the program back on the restored
// data, and closing to the tray keeps it running until the tray's open item brings the
// window back.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "apps/desktop/tests/app_control.h"
#include "apps/desktop/tests/fake_tray_host.h"
#include "apps/desktop/tests/gui_support.h"
#include "apps/desktop/tests/page_kit.h"
#include "apps/desktop/tests/program.h"
#include "apps/desktop/tests/x_stack.h"
#include "testing/temp_folder.h"

// Last: Xlib's macros would clash with the names above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace quorvix::desktop {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
using testing::PageDriver;
using testing::Program;

// The top-level windows named "Quorvix" that are on screen.
std::vector<Window> program_windows(Display* display) { return testing::stack(display).quorvix; }

class ProgramWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    display_ = testing::open_display();
    ASSERT_NE(display_, nullptr);
  }
  void TearDown() override {
    if (display_) XCloseDisplay(display_);
  }

  // Started, with its page loaded and answering through the control.
  std::unique_ptr<Program> start() {
    auto program = std::make_unique<Program>(tmp_.path(), std::vector<std::string>{});
    EXPECT_TRUE(page_ready());
    return program;
  }

  bool page_ready() {
    return testing::pump_until(
        [&] {
          return page_.eval(
                     "return location.protocol === 'quorvix:' && "
                     "document.readyState === 'complete' && !!window.quorvixShell") == "true";
        },
        180s);
  }

  // Loads the page at the path and waits for the new document.
  bool open_page(const std::string& path) {
    page_.eval("window.leaving = true; setTimeout(() => location.assign('" + path +
               "'), 0); return true;");
    return page_.until("!window.leaving && location.pathname === '" + path +
                       "' && document.readyState === 'complete' && !!window.quorvixShell");
  }

  std::size_t windows() { return program_windows(display_).size(); }

  quorvix::testing::TempFolder tmp_;
  Display* display_ = nullptr;
  PageDriver page_ = testing::program_page();
};

// The product names of the library, in order.
const char* kNames = "return (await kit.call('library')).products.map((p) => p.name)";

TEST_F(ProgramWindowTest, ARestoreFromTheDataSettingsRestartsTheProgramOnTheRestoredData) {
  auto program = start();
  const std::string made = page_.eval(R"(
    const found = await kit.call('find', { text: 'sleep', country: 'us' });
    await kit.call('product.add', { ios: found[0].app.id, countries: ['us'] });
    await kit.call('settings.set', { onboarded: true });
    localStorage.setItem('quorvix-asked', '1');
    await kit.call('backup.now');
    await kit.call('product.add', { kind: 'unreleased', name: 'Made after the backup', countries: ['us'] });
    return (await kit.call('backups')).list.length;)");
  ASSERT_EQ(made, "1");
  const json before = json::parse(page_.eval(kNames), nullptr, false);
  ASSERT_TRUE(before.is_array() && before.size() == 2) << before.dump();
  EXPECT_EQ(before[1], "Made after the backup");
  const auto owner = testing::app_owner();
  ASSERT_TRUE(owner.has_value());

  ASSERT_TRUE(open_page("/settings/data"));
  ASSERT_TRUE(page_.until("kit.click('button', 'Restore')")) << page_.last();
  ASSERT_TRUE(page_.until("kit.find('button', 'Restore and restart')")) << page_.last();
  page_.eval("return await kit.settle()");
  EXPECT_TRUE(testing::program_screenshot("window-restore-ask-light.png"));
  // Clicked once this call has answered: the program goes soon after.
  page_.eval("setTimeout(() => kit.click('button', 'Restore and restart'), 0); return true;");

  // The same process comes back as a new application on the bus.
  EXPECT_TRUE(testing::pump_until(
      [&] {
        const auto now = testing::app_owner();
        return now && *now != *owner;
      },
      180s));
  const auto after_owner = testing::app_owner();
  ASSERT_TRUE(after_owner.has_value());
  EXPECT_EQ(testing::pid_of(*after_owner), static_cast<std::uint32_t>(program->pid()));
  ASSERT_TRUE(page_ready());
  json after;
  EXPECT_TRUE(testing::pump_until([&] {
    after = json::parse(page_.eval(kNames), nullptr, false);
    return after.is_array();
  }));
  EXPECT_EQ(after, json::array({before[0]})) << after.dump();
  // What there was before the restore is kept as a backup.
  EXPECT_EQ(page_.eval("return (await kit.call('backups')).list.filter((b) => "
                       "b.path.includes('(before restoring)')).length"),
            "1");
  EXPECT_TRUE(program->running());
  EXPECT_TRUE(testing::pump_until([&] { return windows() == 1; }));
  EXPECT_EQ(program->stop(), 0);
}

TEST_F(ProgramWindowTest, ClosingToTheTrayKeepsItRunningAndTheTraysOpenItemBringsTheWindowBack) {
  testing::FakeTrayHost tray;
  auto program = start();
  ASSERT_EQ(page_.eval("await kit.call('settings.set', { onboarded: true }); return true;"),
            "true");
  // The page reads the finished first steps at its start.
  ASSERT_TRUE(open_page("/overview"));
  ASSERT_TRUE(page_.until("kit.find('heading', 'Overview')")) << page_.last();
  ASSERT_TRUE(testing::pump_until([&] { return !tray.items.empty(); }));
  std::vector<std::pair<int, std::string>> menu;
  ASSERT_TRUE(testing::pump_until([&] {
    menu = tray.menu(tray.items.front());
    return !menu.empty();
  }));

  // The first close asks; the answer "Keep it running" closes the window to the tray.
  ASSERT_TRUE(testing::pump_until([&] { return windows() == 1; }));
  testing::ask_to_close(display_, program_windows(display_).front());
  ASSERT_TRUE(page_.until("kit.find('button', 'Keep it running')")) << page_.last();
  page_.eval("return await kit.settle()");
  EXPECT_TRUE(testing::program_screenshot("window-ask-close-light.png"));
  page_.eval("setTimeout(() => kit.click('button', 'Keep it running'), 0); return true;");
  EXPECT_TRUE(testing::pump_until([&] { return windows() == 0; }));
  EXPECT_FALSE(testing::program_window_shown());
  EXPECT_TRUE(program->running());

  // A close from now on goes straight to the tray; the tray's item opens it again.
  EXPECT_TRUE(testing::pump_until([&] { return tray.click(tray.items.front(), "Open Quorvix"); }));
  EXPECT_TRUE(testing::pump_until([&] { return windows() == 1; }));
  EXPECT_TRUE(page_ready());
  EXPECT_TRUE(testing::program_window_shown());
  testing::ask_to_close(display_, program_windows(display_).front());
  EXPECT_TRUE(testing::pump_until([&] { return windows() == 0; }));
  EXPECT_TRUE(program->running());
  EXPECT_TRUE(testing::pump_until([&] { return tray.click(tray.items.front(), "Open Quorvix"); }));
  EXPECT_TRUE(testing::pump_until([&] { return windows() == 1; }));
  EXPECT_TRUE(page_ready());
  EXPECT_EQ(program->stop(), 0);
  std::vector<std::string> labels;
  for (const auto& [id, label] : menu) labels.push_back(label);
  EXPECT_NE(std::find(labels.begin(), labels.end(), "Open Quorvix"), labels.end());
  EXPECT_NE(std::find(labels.begin(), labels.end(), "Quit Quorvix"), labels.end());
}

// What the general settings say of closing the window.
const char* kKeepRunningText =
    "return kit.has('Lives in the tray, next to the clock') ? 'tray' : "
    "kit.has('This desktop shows no tray, so closing the window quits Quorvix') ? 'none' : ''";

TEST_F(ProgramWindowTest, WithoutATrayHostClosingQuitsAndNoTextPromisesATray) {
  auto program = start();
  ASSERT_EQ(page_.eval("await kit.call('settings.set', { onboarded: true }); return true;"),
            "true");
  ASSERT_TRUE(open_page("/settings/general"));
  ASSERT_TRUE(page_.until("kit.find('heading', 'General')")) << page_.last();
  EXPECT_TRUE(page_.until("(() => { " + std::string(kKeepRunningText) + " })() === 'none'"))
      << page_.last();
  // The switch shows the setting as it is; only its text says what a close does here.
  EXPECT_EQ(page_.eval("return kit.find('switch', 'Keep running when the window is closed')"
                       "?.getAttribute('aria-checked')"),
            "\"true\"");
  page_.eval("return await kit.settle()");
  EXPECT_TRUE(testing::program_screenshot("window-no-tray-settings-light.png"));

  // The first close after the first steps asks nothing of a tray: the program ends.
  ASSERT_TRUE(testing::pump_until([&] { return windows() == 1; }));
  testing::ask_to_close(display_, program_windows(display_).front());
  EXPECT_EQ(program->wait(), 0);
}

TEST_F(ProgramWindowTest, ATrayHostThatComesLaterBringsTheTrayAndItsQuestionBack) {
  auto program = start();
  ASSERT_EQ(page_.eval("await kit.call('settings.set', { onboarded: true }); return true;"),
            "true");
  ASSERT_TRUE(open_page("/settings/general"));
  EXPECT_TRUE(page_.until("(() => { " + std::string(kKeepRunningText) + " })() === 'none'"))
      << page_.last();

  testing::FakeTrayHost tray;
  ASSERT_TRUE(testing::pump_until([&] { return !tray.items.empty(); }));
  EXPECT_TRUE(page_.until("(() => { " + std::string(kKeepRunningText) + " })() === 'tray'"))
      << page_.last();
  page_.eval("return await kit.settle()");
  EXPECT_TRUE(testing::program_screenshot("window-tray-settings-light.png"));

  ASSERT_TRUE(testing::pump_until([&] { return windows() == 1; }));
  testing::ask_to_close(display_, program_windows(display_).front());
  ASSERT_TRUE(page_.until("kit.find('button', 'Keep it running')")) << page_.last();
  EXPECT_TRUE(program->running());
  EXPECT_EQ(program->stop(), 0);
}

}  // namespace
}  // namespace quorvix::desktop
