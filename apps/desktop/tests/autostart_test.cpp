/*
 * Checks the autostart entry in two steps: first the escaping of the program's path alone, then an
 * entry's whole life in a temporary folder, from absent to written, replaced and removed.
 */
#include "apps/desktop/autostart.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "testing/temp_folder.h"

namespace quorvix::desktop {
namespace {

// Two layers of escaping add up. Quoting puts a backslash before a quote, dollar, backtick or
// backslash, then the entry's string form doubles each backslash: one backslash in a path ends as
// four, while a percent sign just doubles.
TEST(Autostart, QuotesAndEscapesTheProgramInItsExecLine) {
  struct Case {
    std::string program, exec;
  } cases[] = {
      {"/usr/bin/quorvix", R"("/usr/bin/quorvix" --quiet)"},
      {"/opt/my apps/quorvix", R"("/opt/my apps/quorvix" --quiet)"},
      {R"(/home/a"b/$HOME/`x`/q)", R"("/home/a\\"b/\\$HOME/\\`x\\`/q" --quiet)"},
      {R"(/tmp/back\slash/100%/q)", R"("/tmp/back\\\\slash/100%%/q" --quiet)"},
  };
  for (const auto& c : cases) EXPECT_EQ(autostart_exec_value(c.program), c.exec) << c.program;
}

TEST(Autostart, WritesAsksAndRemovesTheEntry) {
  testing::TempFolder tmp;
  XdgAutostart autostart(tmp / "config", "/usr/bin/quorvix");
  EXPECT_EQ(autostart.enabled(), false);
  ASSERT_TRUE(autostart.enable());
  EXPECT_EQ(autostart.enabled(), true);
  EXPECT_EQ(autostart.entry_file(), tmp / "config" / "autostart" / "Quorvix.desktop");
  std::ifstream in(autostart.entry_file());
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(),
            "[Desktop Entry]\nType=Application\nName=Quorvix\nExec=\"/usr/bin/quorvix\" --quiet\n"
            "X-GNOME-Autostart-enabled=true\nTerminal=false\n");
  ASSERT_TRUE(autostart.enable());  // again: replaced, not doubled
  ASSERT_TRUE(autostart.disable());
  EXPECT_EQ(autostart.enabled(), false);
  EXPECT_TRUE(autostart.disable());  // not there is no failure
  // Neither writing twice nor removing leaves a temporary file behind.
  EXPECT_FALSE(std::filesystem::exists(autostart.entry_file().string() + ".tmp"));
}

}  // namespace
}  // namespace quorvix::desktop
