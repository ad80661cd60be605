// The program's start with the desktop's own credential store: a keyring that prompts and
// nobody answers, and a desktop with no Secret Service at all. Either way the window comes at
// once, each secret of the start leaves one "keychain: " line, and the program runs on with
// values for this run.

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "apps/desktop/log_files.h"
#include "apps/desktop/tests/app_control.h"
#include "apps/desktop/tests/gui_support.h"
#include "apps/desktop/tests/page_kit.h"
#include "apps/desktop/tests/program.h"
#include "apps/desktop/tests/x_stack.h"
#include "engine/settings/secrets.h"
#include "testing/temp_folder.h"

// Last: Xlib's macros would clash with the names above.
#include <X11/Xlib.h>

namespace quorvix::desktop {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::Program;

// A session bus of the test's own with no service files, so nothing answers for the Secret
// Service; everything of this process and the program started from it uses it.
class BusWithoutServices {
 public:
  explicit BusWithoutServices(const fs::path& folder) {
    fs::create_directories(folder);
    const fs::path config = folder / "session.conf";
    std::ofstream(config) << "<busconfig><type>session</type><listen>unix:dir=" << folder.string()
                          << "</listen><auth>EXTERNAL</auth><policy context='default'>"
                             "<allow send_destination='*' eavesdrop='true'/>"
                             "<allow eavesdrop='true'/><allow own='*'/></policy></busconfig>";
    int out[2];
    if (pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(out[0]);
      const std::string print = "--print-address=" + std::to_string(out[1]);
      const std::string file = "--config-file=" + config.string();
      execlp("dbus-daemon", "dbus-daemon", "--nofork", file.c_str(), print.c_str(), nullptr);
      _exit(127);
    }
    close(out[1]);
    std::string address;
    char c = 0;
    while (read(out[0], &c, 1) == 1 && c != '\n') address += c;
    close(out[0]);
    if (!address.empty()) setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    ready_ = !address.empty();
  }
  ~BusWithoutServices() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  BusWithoutServices(const BusWithoutServices&) = delete;
  BusWithoutServices& operator=(const BusWithoutServices&) = delete;
  bool ready() const { return ready_; }

 private:
  pid_t pid_ = -1;
  bool ready_ = false;
};

bool name_owned(const char* name) {
  auto reply =
      testing::call_on_bus("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                           "NameHasOwner", g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"), 10s);
  if (!reply) return false;
  gboolean owned = FALSE;
  g_variant_get(*reply, "(b)", &owned);
  g_variant_unref(*reply);
  return owned != FALSE;
}

class KeyringStartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    display_ = XOpenDisplay(nullptr);
    ASSERT_NE(display_, nullptr);
    // The program's own store, as a user's program has it.
    setenv("QUORVIX_TEST_SECRETS", "desktop", 1);
  }
  void TearDown() override {
    unsetenv("QUORVIX_TEST_SECRETS");
    if (display_) XCloseDisplay(display_);
  }

  fs::path data() const { return tmp_ / "share" / "app.quorvix.app"; }

  // Starts the program and answers how long it took until its window was on screen.
  std::chrono::duration<double> start_until_window(std::unique_ptr<Program>& program) {
    const auto started = std::chrono::steady_clock::now();
    program = std::make_unique<Program>(tmp_.path(), std::vector<std::string>{});
    EXPECT_TRUE(
        testing::pump_until([&] { return !testing::stack(display_).quorvix.empty(); }, 30s));
    return std::chrono::steady_clock::now() - started;
  }

  // The start went on without the store: its window with a page that reaches the engine,
  // the AI connection's address, and one "keychain: " line per secret of the start.
  void expect_ran_on(Program& program, const std::string& shot) {
    testing::PageDriver page = testing::program_page();
    ASSERT_TRUE(
        page.until("location.protocol === 'quorvix:' && document.readyState === "
                   "'complete' && !!window.quorvixShell",
                   120s))
        << page.last();
    EXPECT_EQ(page.eval("return typeof (await kit.call('boot')).settings.keepRunning"),
              "\"boolean\"");
    page.eval("return await kit.settle()");
    EXPECT_TRUE(testing::program_screenshot(shot));
    EXPECT_TRUE(fs::exists(data() / "mcp-address"));
    EXPECT_TRUE(program.running());
    EXPECT_EQ(program.stop(), 0);

    std::ifstream log(data() / "logs" / log_file_name(std::chrono::system_clock::now()));
    std::string line;
    std::vector<std::string> keychain;
    while (std::getline(log, line)) {
      if (line.find(" keychain: ") != std::string::npos) keychain.push_back(line);
    }
    std::string all;
    for (const auto& l : keychain) all += l + "\n";
    ASSERT_EQ(keychain.size(), 2u) << all;
    EXPECT_NE(all.find("WARN"), std::string::npos) << all;
  }

  quorvix::testing::TempFolder tmp_;
  Display* display_ = nullptr;
};

TEST_F(KeyringStartTest, AKeyringThatPromptsAndIsNotAnsweredHoldsNothingBack) {
  // The keyring of the desktop, started by the bus on the first call, with no login keyring
  // yet: storing the first secret asks for a new keyring's password on the display.
  const std::string home = (tmp_ / "home").string(), share = (tmp_ / "share").string();
  fs::create_directories(home);
  GVariantBuilder env;
  g_variant_builder_init(&env, G_VARIANT_TYPE("a{ss}"));
  g_variant_builder_add(&env, "{ss}", "HOME", home.c_str());
  g_variant_builder_add(&env, "{ss}", "XDG_DATA_HOME", share.c_str());
  auto updated = testing::call_on_bus("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                      "org.freedesktop.DBus", "UpdateActivationEnvironment",
                                      g_variant_new("(a{ss})", &env), nullptr, 10s);
  ASSERT_TRUE(updated.has_value());
  g_variant_unref(*updated);

  std::unique_ptr<Program> program;
  const auto took = start_until_window(program);
  std::cout << "window after " << took.count() << " s\n";
  EXPECT_LT(took, 15s);
  // It was the keyring's prompt that the start went past.
  EXPECT_TRUE(name_owned("org.gnome.keyring.SystemPrompter"));
  expect_ran_on(*program, "window-keyring-prompt-light.png");
}

TEST_F(KeyringStartTest, NoSecretServiceAtAllHoldsNothingBack) {
  BusWithoutServices bus(tmp_ / "bus");
  ASSERT_TRUE(bus.ready());
  std::unique_ptr<Program> program;
  const auto took = start_until_window(program);
  std::cout << "window after " << took.count() << " s\n";
  EXPECT_LT(took, 15s);
  EXPECT_FALSE(name_owned("org.freedesktop.secrets"));
  expect_ran_on(*program, "window-keyring-none-light.png");
}

TEST(KeyringBound, AStoreThatNeverAnswersFailsWithinTheBoundAndThenAtOnce) {
  // A Secret Service that takes every call and answers none, like one whose prompt never
  // shows: its own connection drops each call it is sent.
  GDBusConnection* silent = g_dbus_connection_new_for_address_sync(
      g_getenv("DBUS_SESSION_BUS_ADDRESS"),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
  ASSERT_NE(silent, nullptr);
  g_dbus_connection_add_filter(
      silent,
      [](GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer) -> GDBusMessage* {
        if (!incoming ||
            g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
          return message;
        }
        g_object_unref(message);
        return nullptr;
      },
      nullptr, nullptr);
  GVariant* owned = g_dbus_connection_call_sync(
      silent, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "RequestName", g_variant_new("(su)", "org.freedesktop.secrets", 4u), G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
  ASSERT_NE(owned, nullptr);
  guint32 reply = 0;
  g_variant_get(owned, "(u)", &reply);
  g_variant_unref(owned);
  ASSERT_EQ(reply, 1u);  // the primary owner

  engine::SecretServiceStore store(300ms);
  auto started = std::chrono::steady_clock::now();
  const auto read = store.read("ai-token");
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error(), "the keyring did not answer within 300 ms");
  // The next calls do not wait for it again.
  started = std::chrono::steady_clock::now();
  const auto written = store.write("device", "value");
  EXPECT_LT(std::chrono::steady_clock::now() - started, 100ms);
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error(), read.error());
  g_object_unref(silent);
}

}  // namespace
}  // namespace quorvix::desktop
