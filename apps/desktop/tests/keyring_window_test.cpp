// The program's start with the desktop's own credential store: a locked keyring whose prompt
// a person answers or dismisses, locked within one log-in or since the keyring's daemon was
// started again over its folder, a Secret Service that never answers, and a desktop with none
// at all. The window and the page come at once whatever the keyring does; the AI connection
// waits for its token, which lasts from one start to the next once the keyring was unlocked,
// and a dismissed prompt or a missing store leaves values for this run with one "keychain: "
// line per secret, and the stored entries as they were, until the keyring opens during the
// run: the stored token then comes back and lets the AI client's end in. A removal asks to
// unlock and is never answered as done when it was not, and a quit while the prompt is up
// ends the program at once and leaves the keyring's daemon running.

#include <fcntl.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <httplib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "apps/desktop/log_files.h"
#include "apps/desktop/tests/app_control.h"
#include "apps/desktop/tests/gui_support.h"
#include "apps/desktop/tests/page_kit.h"
#include "apps/desktop/tests/program.h"
#include "apps/desktop/tests/x_stack.h"
#include "testing/temp_folder.h"

// Last: Xlib's macros would clash with the names above.
#include <X11/Xlib.h>

namespace quorvix::desktop {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::Program;

// A session bus of the test's own; everything of this process and the program started from it
// uses it until it ends. Without services nothing answers for the Secret Service; with them
// the bus starts the desktop's own (the keyring's prompter), with the test's home folders.
class SessionBus {
 public:
  SessionBus(const fs::path& folder, bool services) {
    fs::create_directories(folder);
    const fs::path config = folder / "session.conf";
    if (!services) {
      std::ofstream(config) << "<busconfig><type>session</type><listen>unix:dir=" << folder.string()
                            << "</listen><auth>EXTERNAL</auth><policy context='default'>"
                               "<allow send_destination='*' eavesdrop='true'/>"
                               "<allow eavesdrop='true'/><allow own='*'/></policy></busconfig>";
    }
    int out[2];
    if (pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(out[0]);
      setenv("HOME", (folder / "home").c_str(), 1);
      setenv("XDG_DATA_HOME", (folder / "share").c_str(), 1);
      const std::string print = "--print-address=" + std::to_string(out[1]);
      const std::string file = services ? "--session" : "--config-file=" + config.string();
      execlp("dbus-daemon", "dbus-daemon", "--nofork", file.c_str(), print.c_str(), nullptr);
      _exit(127);
    }
    close(out[1]);
    std::string address;
    char c = 0;
    while (read(out[0], &c, 1) == 1 && c != '\n') address += c;
    close(out[0]);
    if (const char* before = std::getenv("DBUS_SESSION_BUS_ADDRESS")) before_ = before;
    if (!address.empty()) setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    ready_ = !address.empty();
  }
  ~SessionBus() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    if (before_) setenv("DBUS_SESSION_BUS_ADDRESS", before_->c_str(), 1);
  }
  SessionBus(const SessionBus&) = delete;
  SessionBus& operator=(const SessionBus&) = delete;
  bool ready() const { return ready_; }

 private:
  pid_t pid_ = -1;
  bool ready_ = false;
  std::optional<std::string> before_;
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

// Starts the keyring's daemon with the home folders under `folder` and these options, with
// `password` on its input (with "--unlock": the login keyring's, made when it is new).
// Answers its process, or -1.
pid_t start_keyring_daemon(const fs::path& folder, std::vector<std::string> options,
                           const std::string& password) {
  const fs::path home = folder / "home", share = folder / "share";
  fs::create_directories(home);
  fs::create_directories(share);
  int in[2];
  if (pipe(in) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    close(in[0]);
    close(in[1]);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_DATA_HOME", share.c_str(), 1);
    std::vector<char*> argv{const_cast<char*>("gnome-keyring-daemon")};
    for (std::string& option : options) argv.push_back(option.data());
    argv.push_back(nullptr);
    execvp("gnome-keyring-daemon", argv.data());
    _exit(127);
  }
  close(in[0]);
  const bool sent =
      write(in[1], password.data(), password.size()) == static_cast<ssize_t>(password.size());
  close(in[1]);
  return sent ? pid : -1;
}

// A login keyring made with a password and then locked, as a desktop that logs in on its own
// leaves it: the program's first call asks for the password through the desktop's prompter
// on the test's display.
class LockedLoginKeyring {
 public:
  static constexpr const char* kPassword = "login password";

  explicit LockedLoginKeyring(const fs::path& folder) {
    // Makes the login keyring with the password, and serves it once it went to the background.
    const pid_t pid = start_keyring_daemon(folder, {"--unlock", "--components=secrets"}, kPassword);
    int status = 0;
    made_ = pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
            WEXITSTATUS(status) == 0 &&
            testing::pump_until([] { return name_owned("org.freedesktop.secrets"); }, 10s) &&
            lock();
  }
  bool made() const { return made_; }

  bool lock() {
    GVariantBuilder objects;
    g_variant_builder_init(&objects, G_VARIANT_TYPE("ao"));
    g_variant_builder_add(&objects, "o", "/org/freedesktop/secrets/aliases/default");
    auto locked = testing::call_on_bus(
        "org.freedesktop.secrets", "/org/freedesktop/secrets", "org.freedesktop.Secret.Service",
        "Lock", g_variant_new("(ao)", &objects), G_VARIANT_TYPE("(aoo)"), 10s);
    if (!locked) return false;
    g_variant_unref(*locked);
    return true;
  }

 private:
  bool made_ = false;
};

// A log-in of its own: a new session bus and the keyring's daemon on it over the keyring
// folder, as after a reboot. The first one makes the login keyring, open, with the password;
// a later one finds it on disk and serves it locked. Ending it stops the daemon, then the bus.
class KeyringLogin {
 public:
  static constexpr const char* kPassword = LockedLoginKeyring::kPassword;

  KeyringLogin(const fs::path& folder, int number, bool first) : bus_(folder, true) {
    if (!bus_.ready()) return;
    // A control folder of each log-in's own, as the daemon keeps its sockets there.
    const fs::path control = folder / ("control-" + std::to_string(number));
    fs::create_directories(control);
    fs::permissions(control, fs::perms::owner_all);  // the daemon takes no other
    std::vector<std::string> options = {"--foreground", "--components=secrets",
                                        "--control-directory=" + control.string()};
    if (first) options.push_back("--unlock");
    daemon_ = start_keyring_daemon(folder, options, first ? kPassword : "");
    ready_ = daemon_ > 0 &&
             testing::pump_until([] { return name_owned("org.freedesktop.secrets"); }, 10s);
    // A connection of the test's own, so that its secret session lasts from call to call.
    connection_ = g_dbus_connection_new_for_address_sync(
        g_getenv("DBUS_SESSION_BUS_ADDRESS"),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    ready_ = ready_ && connection_ != nullptr;
  }
  ~KeyringLogin() {
    if (connection_) g_object_unref(connection_);
    if (daemon_ > 0) {
      kill(daemon_, SIGTERM);
      waitpid(daemon_, nullptr, 0);
    }
  }
  KeyringLogin(const KeyringLogin&) = delete;
  KeyringLogin& operator=(const KeyringLogin&) = delete;
  bool ready() const { return ready_; }

  // The daemon still runs and answers a call.
  bool alive() {
    auto answer = call("/org/freedesktop/secrets", "org.freedesktop.DBus.Properties", "Get",
                       g_variant_new("(ss)", "org.freedesktop.Secret.Service", "Collections"),
                       G_VARIANT_TYPE("(v)"));
    if (answer) g_variant_unref(*answer);
    if (daemon_ > 0 && waitpid(daemon_, nullptr, WNOHANG) == daemon_) daemon_ = -1;
    return answer.has_value() && daemon_ > 0;
  }

  // Stores an entry as the program's earlier versions did, schema name and all; the keyring
  // must be open.
  bool store(const std::string& account, const std::string& value) {
    auto session = plain_session();
    if (!session) return false;
    GVariantBuilder attributes, properties;
    g_variant_builder_init(&attributes, G_VARIANT_TYPE("a{ss}"));
    g_variant_builder_add(&attributes, "{ss}", "service", "app.quorvix.app");
    g_variant_builder_add(&attributes, "{ss}", "account", account.c_str());
    g_variant_builder_add(&attributes, "{ss}", "xdg:schema", "app.quorvix.app");
    g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&properties, "{sv}", "org.freedesktop.Secret.Item.Label",
                          g_variant_new_string(("app.quorvix.app " + account).c_str()));
    g_variant_builder_add(&properties, "{sv}", "org.freedesktop.Secret.Item.Attributes",
                          g_variant_builder_end(&attributes));
    auto made = call("/org/freedesktop/secrets/aliases/default",
                     "org.freedesktop.Secret.Collection", "CreateItem",
                     g_variant_new("(a{sv}(o@ay@ays)b)", &properties, session->c_str(), bytes(""),
                                   bytes(value), "text/plain", TRUE),
                     G_VARIANT_TYPE("(oo)"));
    if (!made) return false;
    const gchar* prompt = nullptr;
    g_variant_get(*made, "(&o&o)", nullptr, &prompt);
    const bool stored = std::string(prompt) == "/";  // no prompt: the keyring was open
    g_variant_unref(*made);
    return stored;
  }

  // The values of these entries as the keyring holds them; the keyring must be open.
  std::map<std::string, std::string> entries(const std::vector<std::string>& accounts) {
    std::map<std::string, std::string> out;
    auto session = plain_session();
    if (!session) return out;
    for (const std::string& account : accounts) {
      GVariantBuilder attributes;
      g_variant_builder_init(&attributes, G_VARIANT_TYPE("a{ss}"));
      g_variant_builder_add(&attributes, "{ss}", "service", "app.quorvix.app");
      g_variant_builder_add(&attributes, "{ss}", "account", account.c_str());
      auto found = call("/org/freedesktop/secrets", "org.freedesktop.Secret.Service", "SearchItems",
                        g_variant_new("(a{ss})", &attributes), G_VARIANT_TYPE("(aoao)"));
      if (!found) continue;
      GVariant* unlocked = g_variant_get_child_value(*found, 0);
      auto secrets = call("/org/freedesktop/secrets", "org.freedesktop.Secret.Service",
                          "GetSecrets", g_variant_new("(@aoo)", unlocked, session->c_str()),
                          G_VARIANT_TYPE("(a{o(oayays)})"));
      g_variant_unref(*found);
      if (!secrets) continue;
      GVariant* map = g_variant_get_child_value(*secrets, 0);
      if (g_variant_n_children(map) == 1) {
        GVariant* secret = nullptr;
        g_variant_get_child(map, 0, "{&o@(oayays)}", nullptr, &secret);
        GVariant* value = g_variant_get_child_value(secret, 2);
        gsize size = 0;
        const auto* data = static_cast<const char*>(g_variant_get_fixed_array(value, &size, 1));
        out[account] = std::string(data, size);
        g_variant_unref(value);
        g_variant_unref(secret);
      }
      g_variant_unref(map);
      g_variant_unref(*secrets);
    }
    return out;
  }

 private:
  static GVariant* bytes(const std::string& text) {
    return g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, text.data(), text.size(), 1);
  }

  // A session that carries secrets as they are, which this loopback bus allows.
  std::optional<std::string> plain_session() {
    auto opened =
        call("/org/freedesktop/secrets", "org.freedesktop.Secret.Service", "OpenSession",
             g_variant_new("(sv)", "plain", g_variant_new_string("")), G_VARIANT_TYPE("(vo)"));
    if (!opened) return std::nullopt;
    const gchar* path = nullptr;
    g_variant_get(*opened, "(v&o)", nullptr, &path);
    std::string session(path);
    g_variant_unref(*opened);
    return session;
  }

  // A call to the keyring, which answers at once while it is open.
  std::optional<GVariant*> call(const char* path, const char* interface, const char* method,
                                GVariant* params, const GVariantType* reply) {
    GVariant* answer =
        g_dbus_connection_call_sync(connection_, "org.freedesktop.secrets", path, interface, method,
                                    params, reply, G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, nullptr);
    if (!answer) return std::nullopt;
    return answer;
  }

  SessionBus bus_;
  pid_t daemon_ = -1;
  GDBusConnection* connection_ = nullptr;
  bool ready_ = false;
};

// The prompter's window while it is on screen, else 0.
Window prompt_window(Display* display) {
  for (Window window : testing::stack(display).all) {
    XClassHint hint{};
    if (!XGetClassHint(display, window, &hint)) continue;
    const bool prompter = hint.res_name && std::string(hint.res_name) == "gcr-prompter";
    XFree(hint.res_name);
    XFree(hint.res_class);
    if (prompter) return window;
  }
  return 0;
}

// Runs xdotool with these arguments, as a person's keyboard on the test's display.
bool xdotool(std::vector<std::string> args) {
  const pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> argv{const_cast<char*>("xdotool")};
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    execvp("xdotool", argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The keys a person presses in the prompt: the password and Return, or Escape.
bool press_in_prompt(Window prompt, const std::optional<std::string>& password) {
  if (!xdotool({"windowfocus", "--sync", std::to_string(prompt)})) return false;
  if (!password) return xdotool({"key", "Escape"});
  return xdotool({"type", "--delay", "20", *password}) && xdotool({"key", "Return"});
}

// The status of an MCP ping with this token at the address the program published.
int mcp_ping(const std::string& address, const std::string& token) {
  const std::string prefix = "http://127.0.0.1:";
  if (!address.starts_with(prefix)) return 0;
  const int port = std::stoi(address.substr(prefix.size()));
  httplib::Client client("127.0.0.1", port);
  auto answer = client.Post("/mcp", {{"authorization", "Bearer " + token}},
                            R"({"jsonrpc":"2.0","id":1,"method":"ping"})", "application/json");
  return answer ? answer->status : 0;
}

// The AI client's end, the program started with "--mcp", with its input and output on pipes of
// the test's own and the home folders of the test's temporary folder.
class McpEnd {
 public:
  explicit McpEnd(const fs::path& home) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      for (int fd : {in[0], in[1], out[0], out[1]}) close(fd);
      setenv("XDG_DATA_HOME", (home / "share").c_str(), 1);
      setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
      execl(QUORVIX_TEST_APP, QUORVIX_TEST_APP, "--mcp", nullptr);
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    in_ = in[1];
    out_ = out[0];
    fcntl(out_, F_SETFL, fcntl(out_, F_GETFL) | O_NONBLOCK);
  }
  ~McpEnd() {
    if (in_ >= 0) close(in_);  // its input ends, and so does it
    if (out_ >= 0) close(out_);
    if (pid_ > 0 &&
        !testing::pump_until([&] { return waitpid(pid_, nullptr, WNOHANG) == pid_; }, 10s)) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  McpEnd(const McpEnd&) = delete;
  McpEnd& operator=(const McpEnd&) = delete;

  bool send(const std::string& line) {
    const std::string text = line + "\n";
    return write(in_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  }
  // The next line it answers; none when none came in time.
  std::optional<std::string> answer(std::chrono::seconds limit = 60s) {
    std::optional<std::string> line;
    testing::pump_until(
        [&] {
          char c = 0;
          while (read(out_, &c, 1) == 1) {
            if (c == '\n') {
              line = std::move(heard_);
              heard_.clear();
              return true;
            }
            heard_ += c;
          }
          return false;
        },
        limit);
    return line;
  }

 private:
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1;
  std::string heard_;
};

std::string file_text(const fs::path& file) {
  std::ifstream in(file);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class KeyringStartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    display_ = testing::open_display();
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

  // The page is loaded and reaches the engine.
  void expect_page_answers(testing::PageDriver& page) {
    ASSERT_TRUE(
        page.until("location.protocol === 'quorvix:' && document.readyState === "
                   "'complete' && !!window.quorvixShell",
                   120s))
        << page.last();
    EXPECT_EQ(page.eval("return typeof (await kit.call('boot')).settings.keepRunning"),
              "\"boolean\"");
    EXPECT_EQ(page.eval("return typeof (await kit.call('status'))"), "\"object\"");
  }

  // The lines of today's log that speak of the keyring.
  std::vector<std::string> keychain_lines() const {
    std::ifstream log(data() / "logs" / log_file_name(std::chrono::system_clock::now()));
    std::string line;
    std::vector<std::string> keychain;
    while (std::getline(log, line)) {
      if (line.find(" keychain: ") != std::string::npos) keychain.push_back(line);
    }
    return keychain;
  }

  // What a "keychain: " line says of one secret.
  struct Line {
    const char* secret;
    const char* says;
  };
  static constexpr Line kUnread[] = {{"ai-token", "could not be read"},
                                     {"device", "could not be read"}};
  // A keyring with nothing in it yet, whose first write the person refused.
  static constexpr Line kUnstored[] = {{"ai-token", "could not be stored"},
                                       {"device", "not asked for"}};

  // The start went on without the store: its window with a page that reaches the engine,
  // the AI connection's address, and one "keychain: " line per secret of the start.
  void expect_ran_on(Program& program, const std::string& shot) {
    testing::PageDriver page = testing::program_page();
    expect_page_answers(page);
    page.eval("return await kit.settle()");
    EXPECT_TRUE(testing::program_screenshot(shot));
    EXPECT_TRUE(testing::pump_until([&] { return fs::exists(data() / "mcp-address"); }, 60s));
    EXPECT_TRUE(program.running());
    EXPECT_EQ(program.stop(), 0);
    expect_one_line_per_secret(kUnread);
  }

  // Today's log holds these "keychain: " lines, one per secret, in this order.
  void expect_one_line_per_secret(std::span<const Line> expected) {
    const auto keychain = keychain_lines();
    std::string all;
    for (const auto& l : keychain) all += l + "\n";
    ASSERT_EQ(keychain.size(), expected.size()) << all;
    for (std::size_t i = 0; i < expected.size(); ++i) {
      EXPECT_NE(keychain[i].find(std::string(" keychain: ") + expected[i].secret + " "),
                std::string::npos)
          << all;
      EXPECT_NE(keychain[i].find(expected[i].says), std::string::npos) << all;
      EXPECT_NE(keychain[i].find("WARN"), std::string::npos) << all;
    }
  }

  // Starts the program and dismisses its prompt: the AI connection takes a token for this run,
  // a read answers at once without asking again (a prompt would hold the answer back), and the
  // run ends with one "keychain: " line per secret. Answers the token of the run.
  std::string expect_dismissal_gives_run_values(const std::string& shot,
                                                std::span<const Line> lines) {
    std::unique_ptr<Program> started;
    const std::string token = start_through_prompt(started, std::nullopt, shot);
    EXPECT_FALSE(token.empty());
    Program& program = *started;
    testing::PageDriver page = testing::program_page();
    EXPECT_EQ(page.eval("return (await kit.call('deepl')).has"), "false");
    EXPECT_EQ(prompt_window(display_), 0u);
    EXPECT_TRUE(program.running());
    EXPECT_EQ(program.stop(), 0);
    expect_one_line_per_secret(lines);
    return token;
  }

  // Starts the program on the locked keyring: its window and its page come while the prompt
  // waits, and the AI connection only once the prompt was answered (with the password) or
  // dismissed (none). Answers the token the AI connection takes.
  std::string start_through_prompt(std::unique_ptr<Program>& program,
                                   const std::optional<std::string>& password,
                                   const std::string& shot) {
    program = std::make_unique<Program>(tmp_.path(), std::vector<std::string>{});
    Window prompt = 0;
    EXPECT_TRUE(testing::pump_until(
        [&] {
          prompt = prompt_window(display_);
          return prompt != 0 && !testing::stack(display_).quorvix.empty();
        },
        60s))
        << "the window and the keyring's prompt are not both on screen";
    if (prompt == 0) return {};
    testing::PageDriver page = testing::program_page();
    expect_page_answers(page);
    page.eval("return await kit.settle()");
    EXPECT_TRUE(testing::program_screenshot(shot));
    EXPECT_EQ(page.eval("return (await kit.call('ai')).address"), "null");
    EXPECT_FALSE(fs::exists(data() / "mcp-address"));
    EXPECT_EQ(prompt_window(display_), prompt) << "the prompt went away unanswered";

    EXPECT_TRUE(press_in_prompt(prompt, password));
    EXPECT_TRUE(testing::pump_until([&] { return fs::exists(data() / "mcp-address"); }, 60s));
    EXPECT_TRUE(testing::pump_until([&] { return prompt_window(display_) == 0; }, 30s));
    const std::string token = page.eval("return (await kit.call('ai')).token");
    EXPECT_EQ(token.size(), 45u) << token;  // 43 characters in quotes
    const std::string plain = token.size() > 2 ? token.substr(1, token.size() - 2) : token;
    const std::string address = file_text(data() / "mcp-address");
    EXPECT_EQ(mcp_ping(address, plain), 200) << address;
    EXPECT_EQ(mcp_ping(address, "not" + plain), 401) << address;
    return plain;
  }

  // What the keyring holds for the program: its own secrets, the DeepL key and the proxy's
  // password.
  static inline const std::vector<std::string> kEntries = {"ai-token", "device", "deepl",
                                                           "play-proxy"};

  // The first log-in, on a keyring made open: the program's first start stores its token and
  // device seed beside a DeepL key and a proxy's password stored earlier. Answers the entries.
  std::map<std::string, std::string> first_login() {
    KeyringLogin login(tmp_ / "keyring", 1, true);
    EXPECT_TRUE(login.ready());
    EXPECT_TRUE(login.store("deepl", "stored-earlier:fx"));
    EXPECT_TRUE(login.store("play-proxy", "the proxy's password"));
    std::unique_ptr<Program> program;
    start_until_window(program);
    EXPECT_TRUE(testing::pump_until([&] { return fs::exists(data() / "mcp-address"); }, 60s));
    EXPECT_EQ(program->stop(), 0);
    auto stored = login.entries(kEntries);
    EXPECT_EQ(stored.size(), kEntries.size());
    EXPECT_TRUE(keychain_lines().empty());
    return stored;
  }

  // A later log-in finds the keyring locked; the program's start asks to unlock it and the
  // person types the password. The stored token comes back and lets an AI client in, the
  // DeepL key is found, and every entry is as it was.
  void expect_unlock_keeps(const std::map<std::string, std::string>& stored, int login_number,
                           const std::string& shot) {
    KeyringLogin login(tmp_ / "keyring", login_number, false);
    ASSERT_TRUE(login.ready());
    std::unique_ptr<Program> program;
    const std::string token = start_through_prompt(program, KeyringLogin::kPassword, shot);
    EXPECT_EQ(token, stored.at("ai-token"));
    EXPECT_EQ(mcp_ping(file_text(data() / "mcp-address"), stored.at("ai-token")), 200);
    testing::PageDriver page = testing::program_page();
    EXPECT_EQ(page.eval("return (await kit.call('deepl')).has"), "true");
    EXPECT_EQ(prompt_window(display_), 0u);  // asked once
    EXPECT_EQ(program->stop(), 0);
    EXPECT_EQ(login.entries(kEntries), stored);
  }

  // Waits until the program's window and the keyring's prompt are both on screen; answers the
  // prompt's window, or 0.
  Window prompt_beside_window() {
    Window prompt = 0;
    testing::pump_until(
        [&] {
          prompt = prompt_window(display_);
          return prompt != 0 && !testing::stack(display_).quorvix.empty();
        },
        60s);
    return prompt;
  }

  // Asks the program to remove the DeepL key, as Settings does: the keyring asks to unlock,
  // and the person answers with the password or dismisses it (none). Answers what the page
  // heard: the answer as JSON, or "error: " and the error's message.
  std::string remove_deepl(testing::PageDriver& page, const std::optional<std::string>& password) {
    page.eval(
        "window.removal = undefined; kit.call('deepl.set', { key: '' }).then("
        "(v) => { window.removal = JSON.stringify(v); }, "
        "(e) => { window.removal = 'error: ' + (e?.message ?? JSON.stringify(e)); }); "
        "return true;");
    Window prompt = 0;
    EXPECT_TRUE(testing::pump_until([&] { return (prompt = prompt_window(display_)) != 0; }, 30s))
        << "the removal did not ask to unlock";
    if (prompt != 0) {
      EXPECT_TRUE(press_in_prompt(prompt, password));
    }
    EXPECT_TRUE(page.until("window.removal !== undefined", 60s)) << page.last();
    EXPECT_TRUE(testing::pump_until([&] { return prompt_window(display_) == 0; }, 30s));
    const std::string heard = page.eval("return window.removal");
    return heard.size() > 2 ? heard.substr(1, heard.size() - 2) : heard;
  }

  quorvix::testing::TempFolder tmp_;
  Display* display_ = nullptr;
};

TEST_F(KeyringStartTest, AnAnsweredPromptKeepsTheTokenFromOneStartToTheNext) {
  LockedLoginKeyring keyring(tmp_ / "keyring");
  ASSERT_TRUE(keyring.made());
  std::unique_ptr<Program> program;
  const std::string first = start_through_prompt(program, LockedLoginKeyring::kPassword,
                                                 "window-keyring-prompt-light.png");
  EXPECT_TRUE(program->running());
  EXPECT_EQ(program->stop(), 0);
  EXPECT_TRUE(keychain_lines().empty());

  // The next login: locked again, and answered again.
  ASSERT_TRUE(keyring.lock());
  const std::string second = start_through_prompt(program, LockedLoginKeyring::kPassword,
                                                  "window-keyring-prompt-again-light.png");
  EXPECT_FALSE(first.empty());
  EXPECT_EQ(second, first);
  EXPECT_EQ(program->stop(), 0);
  EXPECT_TRUE(keychain_lines().empty());
}

TEST_F(KeyringStartTest, AnAnsweredUnlockAfterARestartFindsEveryStoredSecret) {
  const auto stored = first_login();
  ASSERT_EQ(stored.size(), kEntries.size());
  expect_unlock_keeps(stored, 2, "window-keyring-restart-light.png");
  expect_unlock_keeps(stored, 3, "window-keyring-restart-again-light.png");
  EXPECT_TRUE(keychain_lines().empty());
}

TEST_F(KeyringStartTest, ADismissedUnlockAfterARestartLeavesTheStoredSecrets) {
  const auto stored = first_login();
  ASSERT_EQ(stored.size(), kEntries.size());
  {
    KeyringLogin login(tmp_ / "keyring", 2, false);
    ASSERT_TRUE(login.ready());
    const Line lines[] = {kUnread[0], kUnread[1], {"deepl", "could not be read"}};
    const std::string token =
        expect_dismissal_gives_run_values("window-keyring-restart-dismissed-light.png", lines);
    EXPECT_NE(token, stored.at("ai-token"));
  }
  // Nothing was written over the locked entries: the next unlock finds them all.
  expect_unlock_keeps(stored, 3, "window-keyring-restart-answered-light.png");
  EXPECT_EQ(keychain_lines().size(), 3u);
}

TEST_F(KeyringStartTest, AQuitWhileThePromptIsUpEndsAtOnceAndLeavesTheKeyringRunning) {
  const auto stored = first_login();
  ASSERT_EQ(stored.size(), kEntries.size());
  // Asked to end, or its window closed, before the person answered the prompt.
  struct Case {
    const char* how;
    bool close_window;
  } cases[] = {{"a TERM signal", false}, {"closing the window", true}};
  int number = 2;
  for (const Case& c : cases) {
    ASSERT_TRUE(testing::pump_until([&] { return prompt_window(display_) == 0; }, 30s));
    KeyringLogin login(tmp_ / "keyring", number++, false);
    ASSERT_TRUE(login.ready()) << c.how;
    Program program(tmp_.path(), {});
    ASSERT_NE(prompt_beside_window(), 0u) << c.how;
    if (c.close_window) {
      testing::PageDriver page = testing::program_page();
      expect_page_answers(page);
      ASSERT_EQ(page.eval("await kit.call('settings.set', { onboarded: true }); return true;"),
                "true");
      testing::ask_to_close(display_, testing::stack(display_).quorvix.front());
    } else {
      kill(program.pid(), SIGTERM);
    }
    const auto asked = std::chrono::steady_clock::now();
    // Well past the moment it ends, and well short of a wait for the prompt.
    EXPECT_EQ(program.wait(10s), 0) << c.how << ": the program did not end";
    std::cout << c.how << ": ended after "
              << std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count()
              << " s\n";
    EXPECT_TRUE(login.alive()) << c.how << ": the keyring's daemon is gone";
  }
  // Nothing was lost: the next log-in's unlock finds every entry.
  ASSERT_TRUE(testing::pump_until([&] { return prompt_window(display_) == 0; }, 30s));
  expect_unlock_keeps(stored, number, "window-keyring-after-quit-light.png");
}

TEST_F(KeyringStartTest, ARemovalInADismissedRunAsksToUnlockAndIsNeverClaimedWhenNotDone) {
  auto stored = first_login();
  ASSERT_EQ(stored.size(), kEntries.size());
  {
    KeyringLogin login(tmp_ / "keyring", 2, false);
    ASSERT_TRUE(login.ready());
    std::unique_ptr<Program> program;
    start_through_prompt(program, std::nullopt, "window-keyring-remove-dismissed-light.png");
    testing::PageDriver page = testing::program_page();
    // Dismissed, the removal says so, and the next one asks again.
    const std::string refused = remove_deepl(page, std::nullopt);
    EXPECT_TRUE(refused.starts_with("error: ")) << refused;
    // Answered, the key is removed.
    EXPECT_EQ(remove_deepl(page, KeyringLogin::kPassword), R"({\"has\":false})");
    EXPECT_EQ(page.eval("return (await kit.call('deepl')).has"), "false");
    EXPECT_EQ(program->stop(), 0);
    stored.erase("deepl");
    EXPECT_EQ(login.entries(kEntries), stored);
  }
  // The next log-in's unlock does not bring it back, and leaves everything else as it was.
  KeyringLogin login(tmp_ / "keyring", 3, false);
  ASSERT_TRUE(login.ready());
  std::unique_ptr<Program> program;
  EXPECT_EQ(
      start_through_prompt(program, KeyringLogin::kPassword, "window-keyring-removed-light.png"),
      stored.at("ai-token"));
  testing::PageDriver page = testing::program_page();
  EXPECT_EQ(page.eval("return (await kit.call('deepl')).has"), "false");
  EXPECT_EQ(program->stop(), 0);
  EXPECT_EQ(login.entries(kEntries), stored);
}

TEST_F(KeyringStartTest, TheAiClientsEndIsLetInOnceTheKeyringOpensDuringTheRun) {
  const auto stored = first_login();
  ASSERT_EQ(stored.size(), kEntries.size());
  KeyringLogin login(tmp_ / "keyring", 2, false);
  ASSERT_TRUE(login.ready());
  std::unique_ptr<Program> program;
  const std::string run_token =
      start_through_prompt(program, std::nullopt, "window-keyring-mcp-dismissed-light.png");
  EXPECT_NE(run_token, stored.at("ai-token"));
  const std::string initialize =
      R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"clientInfo":)"
      R"({"name":"claude-code","version":"1"}}})";
  {
    // The client's end asks to unlock by itself, and the person answers.
    McpEnd end(tmp_.path());
    ASSERT_TRUE(end.send(initialize));
    Window prompt = 0;
    ASSERT_TRUE(testing::pump_until([&] { return (prompt = prompt_window(display_)) != 0; }, 60s))
        << "the client's end did not ask to unlock";
    ASSERT_TRUE(press_in_prompt(prompt, KeyringLogin::kPassword));
    const auto answer = end.answer();
    ASSERT_TRUE(answer.has_value());
    EXPECT_NE(answer->find(R"("serverInfo")"), std::string::npos) << *answer;
  }
  // Settings shows the stored token, which lets clients in, and a later end gets in without
  // anybody being asked.
  testing::PageDriver page = testing::program_page();
  EXPECT_TRUE(page.until("(await kit.call('ai')).token === '" + stored.at("ai-token") + "'", 30s))
      << page.last();
  EXPECT_EQ(mcp_ping(file_text(data() / "mcp-address"), stored.at("ai-token")), 200);
  {
    McpEnd end(tmp_.path());
    ASSERT_TRUE(end.send(initialize));
    const auto answer = end.answer();
    ASSERT_TRUE(answer.has_value());
    EXPECT_NE(answer->find(R"("serverInfo")"), std::string::npos) << *answer;
    EXPECT_EQ(prompt_window(display_), 0u);
  }
  // The AI connection's settings.
  ASSERT_EQ(page.eval("await kit.call('settings.set', { onboarded: true }); return true;"), "true");
  page.eval("setTimeout(() => location.assign('/settings/ai'), 0); return true;");
  EXPECT_TRUE(page.until("location.pathname === '/settings/ai' && kit.has('Connection is on')"))
      << page.last();
  page.eval("return await kit.settle()");
  EXPECT_TRUE(testing::program_screenshot("window-keyring-opened-later-light.png"));
  EXPECT_EQ(program->stop(), 0);
  EXPECT_EQ(login.entries(kEntries), stored);
}

TEST_F(KeyringStartTest, ADismissedPromptGivesValuesForThisRun) {
  LockedLoginKeyring keyring(tmp_ / "keyring");
  ASSERT_TRUE(keyring.made());
  expect_dismissal_gives_run_values("window-keyring-dismissed-light.png", kUnstored);
}

TEST_F(KeyringStartTest, ADismissedPromptForANewKeyringGivesValuesForThisRun) {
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

  expect_dismissal_gives_run_values("window-keyring-new-dismissed-light.png", kUnstored);
}

TEST_F(KeyringStartTest, NoSecretServiceAtAllHoldsNothingBack) {
  SessionBus bus(tmp_ / "bus", false);
  ASSERT_TRUE(bus.ready());
  std::unique_ptr<Program> program;
  const auto took = start_until_window(program);
  std::cout << "window after " << took.count() << " s\n";
  EXPECT_LT(took, 15s);
  EXPECT_FALSE(name_owned("org.freedesktop.secrets"));
  expect_ran_on(*program, "window-keyring-none-light.png");
}

TEST_F(KeyringStartTest, ASecretServiceThatNeverAnswersHoldsNothingBack) {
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

  std::unique_ptr<Program> program;
  start_until_window(program);
  testing::PageDriver page = testing::program_page();
  expect_page_answers(page);
  // Closing does not wait for the keyring either: its call is given up.
  EXPECT_EQ(program->stop(), 0);
  g_object_unref(silent);
}

}  // namespace
}  // namespace quorvix::desktop
