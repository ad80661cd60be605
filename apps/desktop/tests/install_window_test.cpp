// The install into the user's own folders (scripts/install, which `make install` runs) in a
// temporary home: the program, a menu entry that desktop-file-validate accepts and the icons
// at three sizes; the program started from its menu entry as the desktop starts it, in a
// folder where it can update itself; and the uninstall that takes it all away but the data.

#include <gio/gdesktopappinfo.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <fmt/format.h>

#include "apps/desktop/tests/app_control.h"
#include "apps/desktop/tests/gui_support.h"
#include "apps/desktop/tests/x_stack.h"
#include "testing/db_files.h"
#include "testing/temp_folder.h"

// Last: Xlib's macros would clash with the names above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace quorvix::desktop {
namespace {

using namespace std::chrono_literals;
using quorvix::testing::read_file;

int run(const std::string& command) { return std::system(command.c_str()); }

// The value of a key of the menu entry's main group.
std::string entry_value(const std::filesystem::path& entry, const std::string& key) {
  std::istringstream lines(read_file(entry));
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with(key + "=")) return line.substr(key.size() + 1);
  }
  return {};
}

// What the window manager reads of the program's window: its class, which the desktop
// matches with the entry's StartupWMClass, and whether it carries an icon.
struct WindowFacts {
  std::string res_class;
  bool icon = false;
};

std::optional<WindowFacts> window_facts() {
  Display* display = testing::open_display();
  if (!display) return std::nullopt;
  std::optional<WindowFacts> facts;
  for (Window window : testing::stack(display).quorvix) {
    WindowFacts found;
    XClassHint hint{};
    if (XGetClassHint(display, window, &hint)) {
      found.res_class = hint.res_class ? hint.res_class : "";
      XFree(hint.res_name);
      XFree(hint.res_class);
    }
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_ICON", False), 0, 4,
                           False, XA_CARDINAL, &type, &format, &items, &after, &data) == Success) {
      found.icon = items > 0;
      if (data) XFree(data);
    }
    facts = found;
  }
  XCloseDisplay(display);
  return facts;
}

TEST(Install, PutsQuorvixInTheMenuStartsFromThereAndUninstallsCleanly) {
  quorvix::testing::TempFolder tmp;
  const auto home = tmp / "home";
  const auto prefix = home / ".local";
  std::filesystem::create_directories(home);
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_DATA_HOME", (home / ".local" / "share").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);

  // As `make install` does it, into the default prefix of this home.
  ASSERT_EQ(run(fmt::format("'{}/scripts/install' '{}' >/dev/null", QUORVIX_SOURCE_DIR,
                            QUORVIX_TEST_APP)),
            0);
  const auto program = prefix / "bin" / "quorvix";
  const auto entry = prefix / "share" / "applications" / "app.quorvix.app.desktop";
  EXPECT_EQ(read_file(program), read_file(QUORVIX_TEST_APP));
  ASSERT_TRUE(std::filesystem::exists(entry));
  EXPECT_EQ(run(fmt::format("desktop-file-validate '{}'", entry.string())), 0)
      << "desktop-file-validate is missing or refuses the entry";
  for (const int size : {32, 128, 256}) {
    const auto icon = prefix / "share" / "icons" / "hicolor" / fmt::format("{0}x{0}", size) /
                      "apps" / "app.quorvix.app.png";
    GError* error = nullptr;
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(icon.c_str(), &error);
    ASSERT_NE(pixbuf, nullptr) << icon << ": " << (error ? error->message : "");
    EXPECT_EQ(gdk_pixbuf_get_width(pixbuf), size);
    EXPECT_EQ(gdk_pixbuf_get_height(pixbuf), size);
    g_object_unref(pixbuf);
  }
  // Where the program may replace itself: the folder is the user's alone.
  struct stat info {};
  ASSERT_EQ(::stat(program.parent_path().c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, ::getuid());
  EXPECT_EQ(info.st_mode & 022, 0u);

  // Started as the desktop's menu starts it: from the entry, found by its name in the menu.
  GDesktopAppInfo* app = g_desktop_app_info_new("app.quorvix.app.desktop");
  ASSERT_NE(app, nullptr) << "the menu does not find the entry";
  EXPECT_STREQ(g_app_info_get_name(G_APP_INFO(app)), "Quorvix");
  GError* error = nullptr;
  EXPECT_TRUE(g_app_info_launch(G_APP_INFO(app), nullptr, nullptr, &error))
      << (error ? error->message : "");
  g_object_unref(app);
  std::optional<std::uint32_t> pid;
  ASSERT_TRUE(testing::pump_until(
      [&] {
        const auto owner = testing::app_owner();
        if (owner) pid = testing::pid_of(*owner);
        return pid.has_value();
      },
      180s));
  std::error_code ec;
  EXPECT_EQ(std::filesystem::read_symlink(fmt::format("/proc/{}/exe", *pid), ec), program);
  EXPECT_TRUE(testing::pump_until([] { return testing::program_window_shown(); }, 180s));
  EXPECT_TRUE(testing::pump_until(
      [] {
        return testing::run_in_program(
                   "return document.readyState === 'complete' && "
                   "!!document.querySelector('h1,h2')") == "true";
      },
      180s));
  EXPECT_TRUE(testing::program_screenshot("window-installed-start-light.png"));
  std::optional<WindowFacts> facts;
  EXPECT_TRUE(testing::pump_until([&] { return (facts = window_facts()).has_value(); }));
  if (facts) {
    EXPECT_EQ(facts->res_class, entry_value(entry, "StartupWMClass"));
    EXPECT_TRUE(facts->icon);
  }
  ::kill(static_cast<pid_t>(*pid), SIGTERM);
  EXPECT_TRUE(testing::pump_until([] { return !testing::app_owner(); }, 60s));

  // `make uninstall` for the same prefix: everything of the install goes, the data stays.
  ASSERT_EQ(run(fmt::format("make -s -C '{}' uninstall PREFIX='{}' >/dev/null", QUORVIX_SOURCE_DIR,
                            prefix.string())),
            0);
  std::vector<std::string> left;
  for (const auto& file : std::filesystem::recursive_directory_iterator(prefix)) {
    const std::string path = file.path().string();
    if (file.is_regular_file() && path.find("app.quorvix.app") != std::string::npos &&
        path.find("/share/app.quorvix.app/") == std::string::npos) {
      left.push_back(path);
    }
  }
  EXPECT_TRUE(left.empty()) << left.front();
  EXPECT_FALSE(std::filesystem::exists(program));
  EXPECT_TRUE(std::filesystem::exists(prefix / "share" / "app.quorvix.app" / "logs"));
}

}  // namespace
}  // namespace quorvix::desktop
