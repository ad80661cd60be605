/*
 * Runs three start-up decisions through tables of cases: which switches the arguments hold,
 * whether the program starts without showing its window, and who paints the web page. The quiet
 * start is decided from the arguments together with a marker file in the data folder, the painting
 * from a device folder together with two environment variables. The cases that need a folder make
 * one of their own, so no marker or device file carries over to the next.
 */
#include "apps/desktop/setup.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "apps/desktop/switches.h"
#include "apps/desktop/window.h"
#include "testing/scoped_env.h"
#include "testing/temp_folder.h"

namespace quorvix::desktop {
namespace {

TEST(Switches, MatchWholeArgumentsWithCaseAnywhere) {
  struct Case {
    std::vector<std::string> args;
    bool mcp, quiet;
  } cases[] = {
      {{"quorvix"}, false, false},
      {{"quorvix", "--mcp"}, true, false},
      {{"--mcp"}, true, false},  // the program's own path counts too
      {{"quorvix", "--quiet", "--mcp"}, true, true},
      {{"quorvix", "--MCP"}, false, false},
      {{"quorvix", "--mcp=x"}, false, false},
      {{"quorvix", "-mcp", "mcp", "--mcp "}, false, false},
      {{"quorvix", "--quiet"}, false, true},
      {{"quorvix", "--Quiet", "--quiet=1"}, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(has_switch(c.args, kMcpSwitch), c.mcp) << c.args.back();
    EXPECT_EQ(has_switch(c.args, kQuietSwitch), c.quiet) << c.args.back();
  }
}

TEST(QuietStart, TheMarkerOrTheSwitchMakesItQuietAndTheMarkerIsAlwaysUsedUp) {
  struct Case {
    bool marker;
    bool quiet_switch;
    bool quiet;
  } cases[] = {
      {false, false, false},
      {false, true, true},
      {true, false, true},
      {true, true, true},
  };
  for (const auto& c : cases) {
    testing::TempFolder tmp;
    // The stream is a temporary, closed at the end of the statement, so the empty marker is on
    // disk before quiet_start looks for it.
    if (c.marker) std::ofstream(tmp / "open-quietly") << "";
    std::vector<std::string> args = {"quorvix"};
    if (c.quiet_switch) args.push_back("--quiet");
    EXPECT_EQ(quiet_start(tmp.path(), args), c.quiet) << c.marker << c.quiet_switch;
    // Holds for the case with marker and switch together too: the marker must go even when the
    // switch alone would have decided, or the next plain start would be quiet as well.
    EXPECT_FALSE(std::filesystem::exists(tmp / "open-quietly"));
    // The next start shows the window again unless it is told otherwise.
    EXPECT_FALSE(quiet_start(tmp.path(), std::vector<std::string>{"quorvix"}));
  }
}

TEST(WebPainting, ThePageIsPaintedAndHandedOverByTheProcessorOnlyWhereNoGraphicsDeviceIs) {
  constexpr const char* kCpu = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";
  constexpr const char* kBuffers = "WEBKIT_DISABLE_DMABUF_RENDERER";
  struct Case {
    const char* what;
    std::vector<std::string> devices;  // in the device folder; none: no such folder
    bool folder;
    const char* cpu_set;      // in the environment before
    const char* buffers_set;  // in the environment before
    const char* cpu;          // after, nullptr for unset
    const char* buffers;      // after, nullptr for unset
    bool device;              // what it answers
  } cases[] = {
      {"no device folder", {}, false, nullptr, nullptr, "1", "1", false},
      {"a card without a render node", {"card0"}, true, nullptr, nullptr, "1", "1", false},
      {"a render node", {"card0", "renderD128"}, true, nullptr, nullptr, nullptr, nullptr, true},
      {"the user's own choices", {}, false, "0", "0", "0", "0", false},
  };
  // getenv gives null for an unset variable; the word "unset" keeps that apart from the value "0",
  // which the last case expects to find untouched.
  const auto value = [](const char* name) {
    const char* set = std::getenv(name);
    return std::string(set ? set : "unset");
  };
  for (const auto& c : cases) {
    quorvix::testing::TempFolder home;
    const auto dri = home / "dri";
    if (c.folder) std::filesystem::create_directory(dri);
    for (const auto& device : c.devices) std::ofstream(dri / device).put('\n');
    // Both variables are prepared before the call because their earlier values count: a "0"
    // already there stays, while without a render node an unset one becomes "1". The answer is
    // about the device alone, so it is false in both cases.
    const quorvix::testing::ScopedEnv cpu(kCpu, c.cpu_set);
    const quorvix::testing::ScopedEnv buffers(kBuffers, c.buffers_set);
    EXPECT_EQ(choose_web_painting(dri), c.device) << c.what;
    EXPECT_EQ(value(kCpu), c.cpu ? c.cpu : "unset") << c.what;
    EXPECT_EQ(value(kBuffers), c.buffers ? c.buffers : "unset") << c.what;
  }
}

}  // namespace
}  // namespace quorvix::desktop
