// The program as a process: its window on the display, second starts and quiet starts, and a
// damaged data file, seen from outside through the X server and the session bus.

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "apps/desktop/log_files.h"
#include "apps/desktop/tests/gui_support.h"
#include "apps/desktop/tests/program.h"
#include "apps/desktop/tests/x_stack.h"
#include "testing/temp_folder.h"

// Last: Xlib's macros would clash with the names above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace quorvix::desktop {
namespace {

using namespace std::chrono_literals;
using testing::Program;
using testing::Stack;
using testing::stack;

bool bus_name_owned() {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return false;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", "app.quorvix.app"), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, -1,
      nullptr, nullptr);
  gboolean owned = FALSE;
  if (reply) {
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
  }
  g_object_unref(bus);
  return owned;
}

class ProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    display_ = testing::open_display();
    ASSERT_NE(display_, nullptr);
  }
  void TearDown() override {
    if (display_) XCloseDisplay(display_);
  }
  // Started and set up: a second quiet start has been answered by it.
  std::unique_ptr<Program> start(std::vector<std::string> args) {
    auto program = std::make_unique<Program>(tmp_.path(), std::move(args));
    EXPECT_TRUE(testing::pump_until(bus_name_owned));
    EXPECT_EQ(Program(tmp_.path(), {"--quiet"}).wait(), 0);
    return program;
  }
  std::size_t windows() { return stack(display_).quorvix.size(); }
  bool window_on_top() {
    const Stack s = stack(display_);
    return s.quorvix.size() == 1 && s.all.back() == s.quorvix.front();
  }

  quorvix::testing::TempFolder tmp_;
  Display* display_ = nullptr;
};

TEST_F(ProcessTest, StartsWithTheWindowAndASecondStartBringsItForward) {
  auto first = start({});
  EXPECT_TRUE(testing::pump_until([&] { return windows() == 1; }));
  EXPECT_TRUE(first->running());

  // Another window covers it; a second start raises the one window again.
  Window cover =
      XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1600, 1000, 0, 0, 0);
  XMapRaised(display_, cover);
  XSync(display_, False);
  EXPECT_TRUE(testing::pump_until([&] { return !window_on_top(); }));
  EXPECT_EQ(Program(tmp_.path(), {}).wait(), 0);
  EXPECT_TRUE(testing::pump_until([&] { return window_on_top(); }));

  // A quiet second start leaves it where it is.
  XRaiseWindow(display_, cover);
  XSync(display_, False);
  EXPECT_TRUE(testing::pump_until([&] { return !window_on_top(); }));
  EXPECT_EQ(Program(tmp_.path(), {"--quiet"}).wait(), 0);
  EXPECT_FALSE(window_on_top());
  EXPECT_EQ(windows(), 1u);
  XDestroyWindow(display_, cover);
  EXPECT_EQ(first->stop(), 0);
}

TEST_F(ProcessTest, AQuietStartShowsNothingUntilItIsStartedAgain) {
  struct Case {
    std::vector<std::string> args;
    bool marker;
  } cases[] = {{{"--quiet"}, false}, {{}, true}, {{"--quiet"}, true}};
  for (const auto& c : cases) {
    const auto folder = tmp_ / "share" / "app.quorvix.app";
    std::filesystem::create_directories(folder);
    if (c.marker) std::ofstream(folder / "open-quietly") << "";
    auto first = start(c.args);
    EXPECT_EQ(windows(), 0u);
    EXPECT_FALSE(std::filesystem::exists(folder / "open-quietly"));
    EXPECT_EQ(Program(tmp_.path(), {}).wait(), 0);
    EXPECT_TRUE(testing::pump_until([&] { return windows() == 1; }));
    EXPECT_EQ(first->stop(), 0);
    EXPECT_TRUE(testing::pump_until([&] { return !bus_name_owned(); }));
  }
}

TEST_F(ProcessTest, ADamagedDataFileLeavesOneEngineLineAndTheProgramRunning) {
  const auto folder = tmp_ / "share" / "app.quorvix.app";
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "quorvix.db") << std::string(8192, 'x');
  auto first = start({"--quiet"});
  EXPECT_TRUE(first->running());
  EXPECT_EQ(Program(tmp_.path(), {}).wait(), 0);  // the window with the page's rescue screen
  EXPECT_TRUE(testing::pump_until([&] { return windows() == 1; }));
  EXPECT_TRUE(first->running());
  EXPECT_EQ(first->stop(), 0);
  std::ifstream log(folder / "logs" / log_file_name(std::chrono::system_clock::now()));
  std::string line, engine_line;
  int engine_lines = 0;
  while (std::getline(log, line)) {
    if (line.find(" quorvix: engine: ") == std::string::npos) continue;
    ++engine_lines;
    engine_line = line;
  }
  EXPECT_EQ(engine_lines, 1);
  EXPECT_NE(engine_line.find("ERROR quorvix: engine: DATA_DAMAGED: "), std::string::npos)
      << engine_line;
}

TEST(ProcessEntry, TheAiSwitchRunsTheBridgeAndNoWindow) {
  // With its input at an end the bridge relays nothing and ends at once with 0; a window
  // would never end by itself.
  for (std::vector<std::string> args :
       {std::vector<std::string>{"--mcp"}, std::vector<std::string>{"--quiet", "--mcp"}}) {
    std::string command = std::string(QUORVIX_TEST_APP);
    for (const auto& a : args) command += " " + a;
    command += " </dev/null 2>&1";
    FILE* out = popen(command.c_str(), "r");
    ASSERT_NE(out, nullptr);
    std::string text;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, out)) text += buffer;
    const int status = pclose(out);
    EXPECT_EQ(WEXITSTATUS(status), 0) << text;
    EXPECT_EQ(text, "");
  }
}

}  // namespace
}  // namespace quorvix::desktop
