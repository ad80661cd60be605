// The file, folder, window and application commands with a fake desktop and host, the
// event watcher with a set clock, and the picture scheme with a fake fetch.

#include <glib.h>
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include <fmt/format.h>

#include "apps/desktop/commands.h"
#include "apps/desktop/event_watch.h"
#include "apps/desktop/file_commands.h"
#include "apps/desktop/file_text.h"
#include "apps/desktop/picture_scheme.h"
#include "apps/desktop/tests/fake_desktop.h"
#include "apps/desktop/window_commands.h"
#include "engine/open_engine.h"
#include "engine/settings/secrets.h"
#include "engine/upkeep/backups.h"
#include "testing/temp_folder.h"

namespace quorvix::desktop {
namespace {

using nlohmann::json;

// A window side that records what it was asked.
class FakeHost : public WindowHost {
 public:
  bool has_window() override { return window; }
  std::expected<void, std::string> set_zoom(double factor) override {
    zooms.push_back(factor);
    return {};
  }
  void show_window() override { ++shown; }
  // Clears window besides counting, so has_window answers false from here on.
  void destroy_window() override {
    window = false;
    ++destroyed;
  }
  void exit(int code) override { exits.push_back(code); }
  void restart() override { ++restarts; }
  // The lock covers writing only; GoToPage reads emitted without it, once go_to_page has returned.
  void emit(const json& payload) override {
    std::lock_guard lock(mutex);
    emitted.push_back(payload);
  }
  bool window = true;
  int shown = 0, destroyed = 0, restarts = 0;
  std::vector<double> zooms;
  std::vector<int> exits;
  std::mutex mutex;
  std::vector<json> emitted;
};

// A shell with a fake desktop and host, a set monotonic clock, and a real engine when asked.
struct TestShell {
  // The callbacks hold this, so a TestShell has to stay where it was built. Without with_engine,
  // engine() stays null, which is how the tests get a program whose data could not be opened. The
  // data folder is set before open_engine, which takes it from the shell.
  explicit TestShell(bool with_engine = false) {
    ShellParts parts;
    parts.desktop = desktop;
    parts.monotonic = [this] { return now_ms.load(); };
    parts.picture_fetch = [this](
                              engine::Engine&,
                              std::string_view address) -> std::expected<std::string, std::string> {
      // Noted before the refusal, so fetched counts the attempts that fail as well as those that
      // bring a picture.
      fetched.push_back(std::string(address));
      if (!picture) return std::unexpected("refused");
      return *picture;
    };
    shell = std::make_unique<Shell>(std::move(parts));
    shell->data_dir = tmp / "data";
    shell->host = &host;
    if (with_engine) {
      auto opened = engine::open_engine(
          shell->data_dir, engine::EngineParts{std::make_shared<engine::MemorySecretStore>()});
      EXPECT_TRUE(opened);
      if (opened) shell->set_engine(*opened);
    }
  }
  // Runs before any member is destroyed, so the engine stops while its data folder still exists.
  // The members then go in reverse order: the shell first, the host and desktop it uses after it,
  // and the folder last.
  ~TestShell() {
    if (auto e = shell->engine()) engine::stop_engine(*e);
  }

  // Blocks until the command has answered, on whichever thread that happens, which is why the
  // promise may live on the stack. A command that never answers hangs the test here; one that
  // answers twice makes set_value throw.
  CommandResult run(std::string_view message) {
    std::promise<CommandResult> answered;
    auto future = answered.get_future();
    handle_message(*shell, message, [&](CommandResult result) { answered.set_value(result); });
    return future.get();
  }
  CommandResult run(std::string_view cmd, const json& args) {
    return run(json{{"cmd", cmd}, {"args", args}}.dump());
  }
  // The command started; its answer comes later.
  std::future<CommandResult> start(std::string_view cmd, const json& args) {
    // Shared with the callback because start returns before the answer comes; a promise on the
    // stack would be gone by then.
    auto answered = std::make_shared<std::promise<CommandResult>>();
    auto future = answered->get_future();
    handle_message(*shell, json{{"cmd", cmd}, {"args", args}}.dump(),
                   [answered](CommandResult result) { answered->set_value(std::move(result)); });
    return future;
  }

  quorvix::testing::TempFolder tmp;
  std::shared_ptr<testing::FakeDesktop> desktop = std::make_shared<testing::FakeDesktop>();
  FakeHost host;
  // Moved by hand, so that a limit such as 600 seconds is tested without waiting. It is atomic
  // because commands and the watcher may read it from other threads.
  std::atomic<std::int64_t> now_ms{1'000'000};
  std::optional<std::string> picture;
  std::vector<std::string> fetched;
  std::unique_ptr<Shell> shell;
};

// Gives "" both for a success and for an error that is plain text, so an empty code alone does not
// prove that the command succeeded.
std::string code_of(const CommandResult& result) {
  if (result || !result.error().value.is_object()) return "";
  return result.error().value.value("code", "");
}

// Builds strings from numbers because a literal turned into a std::string ends at its first zero
// byte, and UTF-16 text is full of those. Values above 127 keep their bit pattern in the cast.
std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out += static_cast<char>(v);
  return out;
}

// A byte order mark picks the encoding, and then damage becomes U+FFFD instead of an error.
// Without a mark, bytes that are valid UTF-8 are read as such (C3 A9 gives é), and otherwise each
// byte becomes one character: 41 E9 42 gives AéB, and the cut mark EF BB gives ï».
TEST(DecodeFileText, TheMarkDecidesAndNothingFails) {
  // The surrogate pair worked out: 3D D8 00 DE in little-endian order is D83D DE00, so 0x10000 +
  // 0x3D * 0x400 + 0x200 = 0x1F600. In the row with 00 D8 41 00 the unit D800 has no partner and
  // becomes U+FFFD, while the A after it is kept.
  struct Case {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {bytes({0xFF, 0xFE}), ""},
      {bytes({0xFE, 0xFF, 0x00}), ""},
      {bytes({0xFE, 0xFF, 0x00, 0x48, 0x00, 0x69}), "Hi"},
      {bytes({0xFF, 0xFE, 0x48, 0x00, 0x69, 0x00}), "Hi"},
      {bytes({0xFF, 0xFE, 0x48, 0x00, 0x69, 0x00, 0x41}), "Hi"},  // odd byte dropped
      {bytes({0xFF, 0xFE, 0x00, 0xD8, 0x41, 0x00}), "\uFFFDA"},   // unpaired surrogate
      {bytes({0xFF, 0xFE, 0x3D, 0xD8, 0x00, 0xDE}), "\U0001F600"},
      {bytes({0xEF, 0xBB, 0xBF, 0x48, 0x69}), "Hi"},
      {bytes({0xEF, 0xBB, 0xBF, 0x48, 0xFF}), "H\uFFFD"},
      {bytes({0xEF, 0xBB}), "\u00EF\u00BB"},
      {bytes({0xE9}), "\u00E9"},
      {bytes({0xC3, 0xA9}), "\u00E9"},
      {bytes({0x41, 0xE9, 0x42}), "A\u00E9B"},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_file_text(c.in), c.out) << json(c.out).dump();
}

TEST(SaveFile, CleansTheNameWritesOneMarkAndLetsBytesWin) {
  // Slash, colon and backslash each become a dash; the space and the é stay, so names in other
  // languages survive.
  EXPECT_EQ(save_name("a/b:c\\d é.csv"), "a-b-c-d é.csv");
  TestShell t;
  const auto target = t.tmp / "out.csv";
  t.desktop->answer = std::optional<std::filesystem::path>(target);
  auto read = [&] {
    std::ifstream in(target, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  // Text is written with one UTF-8 mark in front, also when it already starts with U+FEFF, and a
  // missing text leaves a file of the mark alone. With bytes present the text is ignored and no
  // mark is added, since three extra bytes would spoil a binary file.
  struct Case {
    json args;
    std::string file;
  } cases[] = {
      {{{"name", "x"}, {"text", "\uFEFFHi"}}, "\xEF\xBB\xBFHi"},
      {{{"name", "x"}, {"text", "Hi"}}, "\xEF\xBB\xBFHi"},
      {{{"name", "x"}}, "\xEF\xBB\xBF"},
      {{{"name", "x"}, {"text", "ignored"}, {"bytes", {137, 80, 0, 255}}},
       bytes({137, 80, 0, 255})},
  };
  for (const auto& c : cases) {
    auto saved = t.run("save_file", c.args);
    ASSERT_TRUE(saved) << c.args.dump();
    EXPECT_EQ(*saved, target.string());
    EXPECT_EQ(read(), c.file) << c.args.dump();
  }
  EXPECT_EQ(t.desktop->proposed.front(), "x");
  // 256 does not fit in a byte; it has to be refused, not wrapped round to 0.
  EXPECT_FALSE(t.run("save_file", {{"name", "x"}, {"bytes", {256}}}));
  // Cancelled: null and nothing written or listed.
  t.desktop->answer = std::optional<std::filesystem::path>();
  EXPECT_EQ(t.run("save_file", {{"name", "y"}, {"text", "z"}}).value(), json(nullptr));
  // The four cases saved to one path and count as four entries, so the list keeps repeats. The
  // refused 256 and the cancelled dialog added none.
  EXPECT_EQ(t.shell->saved_files.copy().size(), 4u);
}

TEST(SaveFile, OpensInTheDocumentsFolderThenWhereTheLastFileWent) {
  TestShell t;
  // The user's folders of this test, read by the desktop's rules (XDG user dirs).
  const auto home = t.tmp / "home", config = t.tmp / "config";
  std::filesystem::create_directories(config);
  // Has to come before the first g_get_user_config_dir and g_get_home_dir below, which keep what
  // they read first. Both variables stay changed for the rest of the process.
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  // GLib reads these once per process; ctest runs each test in a process of its own.
  if (std::filesystem::path(g_get_user_config_dir()) != config ||
      std::filesystem::path(g_get_home_dir()) != home) {
    GTEST_SKIP() << "the user's folders were read before this test: run it alone";
  }
  // The temporary stream closes at the end of its statement, so the file is complete before GLib
  // reads it again. GLib itself puts the home folder in place of $HOME.
  auto documents_are = [&](const std::string& folder) {
    std::ofstream(config / "user-dirs.dirs") << "XDG_DOCUMENTS_DIR=\"$HOME/" << folder << "\"\n";
    g_reload_user_special_dirs_cache();
  };
  const auto papers = home / "Papers", out = t.tmp / "out";
  std::filesystem::create_directories(papers);
  std::filesystem::create_directories(out);
  // Returns the folder the dialog was opened in, not the one the file went to, so each call shows
  // the effect of the one before it. No value stands for a cancelled dialog, which still succeeds.
  auto save_to = [&](const std::optional<std::filesystem::path>& file) {
    t.desktop->answer = file;
    EXPECT_TRUE(t.run("save_file", {{"name", "x.csv"}, {"text", "a"}}));
    return t.desktop->folders.back();
  };

  // No documents folder named: the home folder.
  EXPECT_EQ(save_to(std::nullopt), home);
  documents_are("Papers");
  // This save is offered Papers but goes to out, and that is why the next one is offered out.
  EXPECT_EQ(save_to(out / "a.csv"), papers);
  // Then where the last file went, while that folder is there.
  EXPECT_EQ(save_to(out / "b.csv"), out);
  // The remembered folder is now gone, so the next dialog falls back to the documents folder. That
  // save goes to Papers, which is then both the documents folder and the last one used.
  std::filesystem::remove_all(out);
  EXPECT_EQ(save_to(papers / "c.csv"), papers);
  EXPECT_EQ(save_to(std::nullopt), papers);
  // A documents folder that is not there: the home folder.
  TestShell fresh;
  // The folder is named in the settings but never made. It takes a new shell to see this, because
  // t would still offer the folder of its last save.
  documents_are("Gone");
  fresh.desktop->answer = std::optional<std::filesystem::path>();
  EXPECT_EQ(fresh.run("save_file", {{"name", "x.csv"}}).value(), json(nullptr));
  EXPECT_EQ(fresh.desktop->folders.back(), home);
}

TEST(RevealSaved, ShowsOnlyWhatThisRunSaved) {
  TestShell t;
  const auto target = t.tmp / "kept.csv";
  t.desktop->answer = std::optional<std::filesystem::path>(target);
  ASSERT_TRUE(t.run("save_file", {{"name", "kept.csv"}, {"text", "a"}}));
  EXPECT_TRUE(t.run("reveal_saved", {{"path", target.string()}}));
  EXPECT_EQ(t.desktop->revealed, std::vector<std::filesystem::path>{target});
  // Neither path was saved through this shell: one lies beside the saved file, so sharing its
  // folder is not enough, and the other is a system file.
  for (const std::string& other : {(t.tmp / "other.csv").string(), std::string("/etc/passwd")}) {
    auto refused = t.run("reveal_saved", {{"path", other}});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().value.value("detail", ""), "not a file saved here");
  }
  // Still the one entry from the allowed call: a refusal comes before the desktop is asked to show
  // anything.
  EXPECT_EQ(t.desktop->revealed.size(), 1u);
}

TEST(OpenCsv, ReadsTheChosenFileAndRefusesOneAbove20MB) {
  TestShell t;
  const auto file = t.tmp / "words.csv";
  std::ofstream(file, std::ios::binary) << bytes({0xFF, 0xFE, 0x48, 0x00, 0x69, 0x00});
  t.desktop->answer = std::optional<std::filesystem::path>(file);
  EXPECT_EQ(t.run("open_csv", json::object()).value(),
            (json{{"name", "words.csv"}, {"text", "Hi"}}));
  // Growing the file fills it with zero bytes, so a file of exactly the limit is made without
  // writing it out. That size is still read; one byte more is refused.
  std::filesystem::resize_file(file, kMaxOpenBytes);
  EXPECT_TRUE(t.run("open_csv", json::object()));
  std::filesystem::resize_file(file, kMaxOpenBytes + 1);
  auto big = t.run("open_csv", json::object());
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().value,
            (json{{"code", "VALIDATION_FAILED"}, {"message", "The file is larger than 20 MB."}}));
  // A dialog that fails is an INTERNAL error with the desktop's text as its detail, while a dialog
  // the user cancels is a success with null.
  t.desktop->answer = std::unexpected("channel closed");
  auto closed = t.run("open_csv", json::object());
  EXPECT_EQ(code_of(closed), "INTERNAL");
  EXPECT_EQ(closed.error().value.value("detail", ""), "channel closed");
  t.desktop->answer = std::optional<std::filesystem::path>();
  EXPECT_EQ(t.run("open_csv", json::object()).value(), json(nullptr));
}

// A dialog holds its command until the user answers it: while one is open every other dialog
// is refused at once, and the page's requests are answered.
TEST(FileDialogs, OneIsOpenAtATimeAndRequestsGoOnBesideIt) {
  // The engine is open here because the status call sent beside the dialog has to succeed.
  TestShell t(true);
  std::promise<void> answer_it, shown;
  std::once_flag once;
  t.desktop->hold = answer_it.get_future().share();
  // A promise can be set only once and a second set_value throws, so call_once covers showing
  // being called again for the folder dialog at the end.
  t.desktop->showing = [&] { std::call_once(once, [&] { shown.set_value(); }); };
  // However the test ends, the dialog gets its answer, so that nothing waits on it.
  struct Answer {
    std::promise<void>& it;
    // On the normal path the promise is already set, and the exception that set_value then throws
    // is swallowed. When an ASSERT leaves early, this runs before t is destroyed, as it was
    // declared later, so the held dialog is released before the engine is stopped.
    ~Answer() {
      try {
        it.set_value();
      } catch (const std::future_error&) {
      }
    }
  } answer_at_end{answer_it};
  auto first = t.start("open_csv", json::object());
  // Until the first dialog is really open, one of the commands below could take its place and the
  // wrong one would be refused.
  shown.get_future().wait();

  const json another = {{"code", "INTERNAL"},
                        {"message", "Another file dialog is open. Finish with it first."}};
  const std::pair<std::string_view, json> dialogs[] = {
      {"open_csv", json::object()},
      {"save_file", {{"name", "x.csv"}, {"text", "a"}}},
      {"choose_folder", json::object()},
  };
  // All 120 commands are started before any answer is read, so they are pending together with the
  // status call while the first dialog is held.
  std::vector<std::future<CommandResult>> refused;
  for (int i = 0; i < 40; ++i) {
    for (const auto& [cmd, args] : dialogs) refused.push_back(t.start(cmd, args));
  }
  auto status = t.start("call", {{"method", "status"}, {"args", json::object()}});
  for (auto& answer : refused) {
    // Waits with a limit instead of calling get at once, so a command that hangs behind the dialog
    // fails the test and does not block it for good.
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    auto result = answer.get();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().value, another);
  }
  ASSERT_EQ(status.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  EXPECT_TRUE(status.get());
  // Only the first dialog reached the desktop; the others were turned away before it was asked.
  EXPECT_EQ(t.desktop->asked, std::vector<std::string>{"csv"});
  EXPECT_TRUE(t.desktop->proposed.empty());

  // Once the user answers, the next dialog opens.
  answer_it.set_value();
  // The fake desktop was given no file to answer with, so the released dialog counts as cancelled.
  // The hold is a shared future that is now ready, so the next dialog does not wait on it.
  EXPECT_EQ(first.get().value(), json(nullptr));
  EXPECT_EQ(t.run("choose_folder", json::object()).value(), json(nullptr));
  EXPECT_EQ(t.desktop->asked, (std::vector<std::string>{"csv", "folder"}));
}

TEST(ShowFolder, OpensDataAndLogsWithoutTheEngineButNotBackups) {
  TestShell t;
  // Stands for a start that failed. Showing the backups needs the engine and has to pass on this
  // very error, while logs and data must open all the same, since that is when the user needs
  // them.
  t.shell->broken.set(engine::ApiError::with_message(engine::ApiErrorKind::DataTooNew, "Newer."));
  EXPECT_TRUE(t.run("show_folder", {{"which", "logs"}}));
  // The test never makes this folder, so the command has to create it before opening it.
  EXPECT_TRUE(std::filesystem::is_directory(t.shell->data_dir / "logs"));
  EXPECT_TRUE(t.run("show_folder", {{"which", "data"}}));
  EXPECT_TRUE(t.run("show_folder", {{"which", "anything"}}));
  // Joined as plain text, which equals the real address as long as the temporary path holds
  // nothing that needs percent-encoding.
  const std::string data_uri = "file://" + t.shell->data_dir.string();
  // The third entry comes from "anything": a name that is not known opens the data folder and is
  // no error.
  EXPECT_EQ(t.desktop->opened, (std::vector<std::string>{data_uri + "/logs", data_uri, data_uri}));
  auto backups = t.run("show_folder", {{"which", "backups"}});
  ASSERT_FALSE(backups);
  EXPECT_EQ(backups.error().value, (json{{"code", "DATA_TOO_NEW"}, {"message", "Newer."}}));
  EXPECT_EQ(t.desktop->opened.size(), 3u);
  t.desktop->fail_open = true;
  EXPECT_EQ(code_of(t.run("show_folder", {{"which", "data"}})), "INTERNAL");
}

TEST(Rescue, AnUnlistedPathIsNotFoundAndChangesNothing) {
  TestShell t;
  std::filesystem::create_directories(t.shell->data_dir / "backups");
  std::ofstream(t.shell->data_dir / "quorvix.db") << "damaged";
  auto listed = t.run("rescue", json::object());
  ASSERT_TRUE(listed);
  // An empty backups folder gives an empty list, not an error.
  EXPECT_EQ(*listed, json::array());
  auto refused = t.run("rescue", {{"path", (t.tmp / "elsewhere.db").string()}});
  EXPECT_EQ(code_of(refused), "NOT_FOUND");
  std::ifstream in(t.shell->data_dir / "quorvix.db");
  std::string kept;
  in >> kept;
  EXPECT_EQ(kept, "damaged");
  // The two entries are the backups folder and the data file, so the refused rescue left no
  // half-made copy or moved-aside file behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(t.shell->data_dir),
                          std::filesystem::directory_iterator()),
            2);
}

TEST(Rescue, RestoresNothingWhileTheEngineIsOpen) {
  TestShell t(true);
  auto made = engine::make_backup(*t.shell->engine(), "");
  ASSERT_TRUE(made) << made.error().code();
  const auto data_file = t.shell->data_dir / "quorvix.db";
  auto names = [&] {
    std::vector<std::string> out;
    for (const auto& entry : std::filesystem::directory_iterator(t.shell->data_dir)) {
      out.push_back(entry.path().filename().string());
    }
    // The order in which a directory is read is not specified, so two listings can be compared
    // only once sorted.
    std::ranges::sort(out);
    return out;
  };
  // A file put in place of another under the same name has a different inode, so this shows a swap
  // that the names alone would miss. 0 means the file could not be read.
  auto inode = [&] {
    struct stat st {};
    return ::stat(data_file.c_str(), &st) == 0 ? st.st_ino : 0;
  };
  const auto names_before = names();
  const auto inode_before = inode();

  auto listed = t.run("rescue", json::object());
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ((*listed)[0]["path"], *made);
  // The path comes from the list itself, so the open engine is the only reason left to refuse it.
  // Replacing the file now would leave the engine writing to one that no longer has a name.
  auto refused = t.run("rescue", {{"path", *made}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().value,
            (json{{"code", "VALIDATION_FAILED"},
                  {"message",
                   "The data is open, so a backup cannot be put in place now. Restore it "
                   "in Settings, Data and backup; it is put in place at the next start."}}));
  EXPECT_EQ(names(), names_before);
  EXPECT_EQ(inode(), inode_before);
  // The engine goes on with the file it has open.
  EXPECT_TRUE(t.shell->engine()->db->write(
      [](db::Writer& w) { return w->execute("INSERT INTO settings VALUES ('note','kept')"); }));
}

TEST(Zoom, IsKeptBetweenPoint8And2) {
  TestShell t;
  for (double to : {0.5, 3.0, 1.25}) EXPECT_TRUE(t.run("zoom", {{"to", to}}));
  // 0.5 is raised to 0.8 and 3.0 lowered to 2.0, while 1.25 passes unchanged; a value out of range
  // is no error.
  EXPECT_EQ(t.host.zooms, (std::vector<double>{0.8, 2.0, 1.25}));
  EXPECT_FALSE(t.run("zoom", {{"to", "big"}}).error().value.is_object());  // plain text
  // From here on the number is valid, so the error comes from the missing window; it is plain text
  // too, not an object with a code.
  t.host.window = false;
  EXPECT_TRUE(t.run("zoom", {{"to", 1}}).error().value.is_string());
}

TEST(OpenLink, OpensOnlyHttpsAndMailto) {
  // An empty code stands for success and an empty opened for nothing opened. In the row with
  // %61ttach the field names are decoded before they are compared: %61ttach is attach and is
  // dropped, %73ubject is subject and is kept. The nameless =y and the empty piece between the two
  // ampersands go too, and the last subject stays without a value.
  struct Case {
    std::string url, code, opened;
  } cases[] = {
      {"http://example.com/", "FORBIDDEN", ""},
      {"HTTPS://Example.com/a", "", "https://example.com/a"},
      {"mailto:help@quorvix.app", "", "mailto:help@quorvix.app"},
      // A mail keeps its own fields, whatever their letter case, and nothing else.
      {"mailto:help@example.com?attach=~/.ssh/id_ed25519", "", "mailto:help@example.com"},
      {"mailto:help@example.com?subject=Hi&Attachment=%2Fetc%2Fpasswd&BODY=a%20b&x-attach=1", "",
       "mailto:help@example.com?subject=Hi&BODY=a%20b"},
      {"mailto:a@example.com?To=b@example.com&cc=c@example.com&bcc=d@example.com&attach", "",
       "mailto:a@example.com?To=b@example.com&cc=c@example.com&bcc=d@example.com"},
      {"mailto:?%61ttach=/etc/passwd&%73ubject=x&=y&&subject", "", "mailto:?subject=x&subject"},
      // What is written encoded stays so: a field's value never becomes another field.
      {"mailto:x@example.com?subject=a%26attach%3D/etc/passwd", "",
       "mailto:x@example.com?subject=a%26attach%3D/etc/passwd"},
      {"https://example.com/?q=a%26b&r=1", "", "https://example.com/?q=a%26b&r=1"},
      {"MAILTO:help@example.com?body=x&in-reply-to=%3Cid%3E", "", "mailto:help@example.com?body=x"},
      {"file:///etc/passwd", "FORBIDDEN", ""},
      {"javascript:alert(1)", "FORBIDDEN", ""},
      {"not an address", "INTERNAL", ""},
  };
  for (const auto& c : cases) {
    // A new shell for each row, so opened holds what this one link led to.
    TestShell t;
    auto result = t.run("open_link", {{"url", c.url}});
    EXPECT_EQ(code_of(result), c.code) << c.url;
    if (c.code == "FORBIDDEN") {
      EXPECT_EQ(result.error().value,
                (json{{"code", "FORBIDDEN"}, {"message", "That link cannot be opened."}}));
    }
    if (c.code == "INTERNAL") {
      EXPECT_TRUE(result.error().value.contains("detail"));
    }
    EXPECT_EQ(t.desktop->opened,
              c.opened.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.opened})
        << c.url;
  }
}

TEST(NextPage, AnswersTheRememberedPageOnceWithin600Seconds) {
  TestShell t;
  const json page = {{"to", "/app/7/keywords"}};
  t.shell->next.set(NextPage{page, t.now_ms});
  // 599'999 ms is the last age that is still answered. The second call gets null at the same time
  // on the clock, because the first one took the page away.
  t.now_ms += 599'999;
  EXPECT_EQ(t.run("next_page", json::object()).value(), page);
  EXPECT_EQ(t.run("next_page", json::object()).value(), json(nullptr));
  t.shell->next.set(NextPage{page, t.now_ms});
  // Exactly 600 seconds is already too old, so the limit itself is not included.
  t.now_ms += 600'000;
  EXPECT_EQ(t.run("next_page", json::object()).value(), json(nullptr));
  EXPECT_EQ(t.run("update_ready", json::object()).value(), json(nullptr));
  EXPECT_EQ(t.run("ask_notifications", json::object()).value(), json(true));
}

TEST(UpdateRefused, AnswersTheUpdateThatCouldNotInstallOrNull) {
  TestShell t;
  EXPECT_EQ(t.run("update_refused", json::object()).value(), json(nullptr));
  t.shell->refused.set(RefusedUpdate{"0.2.0", "/usr/local/bin/quorvix",
                                     "the program's folder is not this user's own"});
  // The answer carries the version and the program's path only; the reason stays in the shell and
  // is not sent to the page.
  EXPECT_EQ(t.run("update_refused", json::object()).value(),
            (json{{"version", "0.2.0"}, {"program", "/usr/local/bin/quorvix"}}));
}

TEST(CloseWindow, StoresTheAnswerThenClosesOrExits) {
  {
    // Without an engine the answer cannot be stored, so the command fails and the window must
    // stay; otherwise it would close with the user's choice lost.
    TestShell broken;
    EXPECT_EQ(code_of(broken.run("close_window", {{"keep", true}})), "DATA_DAMAGED");
    EXPECT_EQ(broken.host.destroyed, 0);
  }
  TestShell t(true);
  t.shell->tray_shown = true;
  EXPECT_EQ(t.run("tray_shown", json::object()).value(), json(true));
  ASSERT_TRUE(t.run("close_window", {{"keep", true}}));
  auto settings = t.shell->engine()->settings.copy();
  EXPECT_TRUE(settings.keep_running);
  EXPECT_TRUE(settings.close_asked);
  EXPECT_EQ(t.host.destroyed, 1);
  // keep false ends the program with code 0 and stores that choice too. It does so although the
  // window is already gone from the call before.
  ASSERT_TRUE(t.run("close_window", {{"keep", false}}));
  EXPECT_FALSE(t.shell->engine()->settings.copy().keep_running);
  EXPECT_EQ(t.host.exits, std::vector<int>{0});
  // A missing keep is an error and not taken as either answer, as both have lasting effects.
  EXPECT_FALSE(t.run("close_window", json::object()));

  // No tray icon to come back through: the answer is kept, and the program ends.
  t.shell->tray_shown = false;
  EXPECT_EQ(t.run("tray_shown", json::object()).value(), json(false));
  ASSERT_TRUE(t.run("close_window", {{"keep", true}}));
  EXPECT_TRUE(t.shell->engine()->settings.copy().keep_running);
  // The count is still the 1 from the first close: here the program exits instead of hiding a
  // window that nothing could bring back.
  EXPECT_EQ(t.host.destroyed, 1);
  EXPECT_EQ(t.host.exits, (std::vector<int>{0, 0}));
}

// The watcher's passes with the clock set by the test.
struct WatchFixture {
  WatchFixture() {
    WatchParts parts;
    parts.emit = [this](const json& p) {
      emitted.push_back(p);
      // Raised after the event is stored, so a thread that reads a count of 513 knows that 513
      // events are in place.
      ++count;
    };
    parts.notify = [this](const std::string& a, const std::string& b) {
      notices.emplace_back(a, b);
    };
    parts.refresh_tray = [this] {
      ++refreshes;
      return tray;
    };
    watcher.emplace(*t.shell, std::move(parts));
  }
  // Counts from the start of the fixture, not from the last call, so a test can also set the clock
  // back.
  void at(std::int64_t ms) { t.now_ms = start + ms; }
  TestShell t;
  // Taken from t, so it has to be declared after it.
  std::int64_t start = t.now_ms;
  std::vector<json> emitted;
  std::vector<std::pair<std::string, std::string>> notices;
  std::atomic<std::size_t> count{0};
  int refreshes = 0;
  bool tray = true;
  // Declared last and so destroyed first, while the shell and the fields its callbacks write to
  // still exist.
  std::optional<EventWatcher> watcher;
};

TEST(EventWatcher, RefreshesTheTrayAtMostAsOftenAsTheEventsAsk) {
  WatchFixture w;
  // Five seconds in, a progress event still leaves the tray alone: it is the type that counts
  // here, not the time. The clock then goes back to 2'000 for the first event that does refresh.
  w.at(5'000);
  w.watcher->pass(json{{"type", "progress"}});
  EXPECT_EQ(w.refreshes, 0);
  w.at(2'000);
  w.watcher->pass(json{{"type", "finished"}});
  EXPECT_EQ(w.refreshes, 1);
  w.at(2'500);
  w.watcher->pass(json{{"type", "library"}});  // within a second of the last
  EXPECT_EQ(w.refreshes, 1);
  w.at(62'000);
  w.watcher->pass(std::nullopt);  // a quiet minute: one refresh, nothing to the page
  EXPECT_EQ(w.refreshes, 2);
  // The three events all reached the page, also the library one that was too early to refresh the
  // tray; only the pass without an event sent nothing.
  EXPECT_EQ(w.emitted.size(), 3u);
  // Without a tray icon every due pass tries again.
  w.tray = false;
  w.at(90'000);
  w.watcher->pass(std::nullopt);
  w.watcher->pass(std::nullopt);
  // Two more, although the clock stood still between the two passes: a refresh that answers false
  // does not start a new wait.
  EXPECT_EQ(w.refreshes, 4);
}

TEST(EventWatcher, NoticesRememberTheProductPageOfAWholeNumber) {
  struct Case {
    json product;  // null: the key is missing
    bool kept;
  } cases[] = {{42, true}, {json(nullptr), false}, {4.5, false}, {"42", false}};
  for (const auto& c : cases) {
    WatchFixture w;
    json event = {{"type", "notify"}, {"title", "Ranks moved"}, {"body", "<b>up</b>"}};
    // With a null product the key is left out, which is a different event from one that holds
    // null.
    if (!c.product.is_null()) event["productId"] = c.product;
    w.watcher->pass(event);
    auto next = w.t.shell->next.copy();
    EXPECT_EQ(next.has_value(), c.kept) << c.product;
    if (next) {
      EXPECT_EQ(next->page, (json{{"to", "/app/42/keywords"}}));
    }
    ASSERT_EQ(w.notices.size(), 1u);
    EXPECT_EQ(w.notices[0], (std::pair<std::string, std::string>{"Ranks moved", "<b>up</b>"}));
    // The notice is made from the event, and the page still receives the event itself, with its
    // markup and any unusable product number as they were.
    EXPECT_EQ(w.emitted, std::vector<json>{event});  // unchanged
  }
  WatchFixture w;
  // A title that is not text and a missing body both become "" and do not stop the notice. Its
  // page for product 3 is then replaced by the one for product 5, as only the latest is
  // remembered.
  w.watcher->pass(json{{"type", "notify"}, {"title", 5}, {"productId", 3}});
  w.watcher->pass(json{{"type", "notify"}, {"body", "b"}, {"productId", 5}});
  EXPECT_EQ(w.notices[0].first, "");
  EXPECT_EQ(w.t.shell->next.copy()->page, (json{{"to", "/app/5/keywords"}}));
}

TEST(EventWatcher, AReceiverThatFellBehindGetsOneLibraryThenWhatIsHeld) {
  WatchFixture w;
  engine::EventChannel channel;
  // Subscribed before anything is sent, so all 600 events were meant for this receiver and the
  // early ones count as missed.
  auto receiver = channel.subscribe();
  for (int i = 0; i < 600; ++i) channel.send(json{{"type", "progress"}, {"n", i}});
  std::stop_source stop;
  std::jthread run([&] { w.watcher->run(receiver, stop.get_token()); });
  while (w.count < 513) std::this_thread::yield();
  // Asked for only after 513 events have come through, so that stopping does not cut the run
  // short. The join has to come before emitted is read, since that vector has no lock.
  stop.request_stop();
  run.join();
  // The channel keeps the newest 512 for the receiver: 600 - 512 = 88 are lost, n 0 to 87. One
  // library event takes their place, telling the page to read everything anew, and n 88 to 599
  // follow, which makes 1 + 512 = 513.
  ASSERT_EQ(w.emitted.size(), 513u);
  EXPECT_EQ(w.emitted[0], (json{{"type", "library"}}));
  EXPECT_EQ(w.emitted[1]["n"], 88);
  EXPECT_EQ(w.emitted[512]["n"], 599);
}

TEST(GoToPage, RemembersThePageShowsTheWindowAndSendsThePageThere) {
  TestShell t;
  const json page = {{"to", "/settings/general"}};
  go_to_page(*t.shell, page);
  EXPECT_EQ(t.host.shown, 1);
  // The page is both sent to the window and kept for next_page, so a window that is opened only
  // now, and loads too late for the event, can still ask where to go.
  EXPECT_EQ(t.host.emitted, std::vector<json>{(json{{"type", "go"}, {"page", page}})});
  EXPECT_EQ(t.run("next_page", json::object()).value(), page);
}

struct PictureFixture {
  // t is built before this body runs, so what the engine logs while opening is not in log.
  PictureFixture() : t(true) {
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(log);
    spdlog::set_default_logger(std::make_shared<spdlog::logger>("test", sink));
  }
  // The sink holds a reference to log, so the default logger is replaced before log is destroyed;
  // a later message would otherwise write to a stream that is gone.
  ~PictureFixture() { spdlog::set_default_logger(std::make_shared<spdlog::logger>("none")); }
  std::ostringstream log;
  TestShell t;
};

const std::string kPng = bytes({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 1, 2, 3});

TEST(PictureScheme, FetchesOnceThenAnswersFromTheCache) {
  PictureFixture f;
  f.t.picture = kPng;
  const std::string uri = "picture://localhost/?u=https%3A%2F%2Fis1-ssl.mzstatic.com%2Fa.png";
  const auto first = serve_picture(*f.t.shell, uri);
  EXPECT_EQ(first.status, 200);
  EXPECT_EQ(first.type, "image/png");
  EXPECT_EQ(first.body, kPng);
  std::vector<std::filesystem::path> files;
  for (const auto& e :
       std::filesystem::recursive_directory_iterator(f.t.shell->data_dir / "pictures")) {
    if (e.is_regular_file()) files.push_back(e.path());
  }
  ASSERT_EQ(files.size(), 1u);
  // The file name is 32 lower-case hex digits, and the file lies in a folder named after the first
  // two of them, which spreads the pictures over many small folders.
  const std::string name = files[0].filename().string();
  EXPECT_EQ(name.size(), 32u);
  EXPECT_EQ(name.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(files[0].parent_path().filename().string(), name.substr(0, 2));
  // The name is made from the decoded address, not from the picture request as it was written.
  EXPECT_EQ(files[0],
            picture_cache_path(f.t.shell->data_dir, "https://is1-ssl.mzstatic.com/a.png"));
  // From here a fetch would be refused, so the second 200 can come only from the cache.
  f.t.picture.reset();
  const auto second = serve_picture(*f.t.shell, uri);
  EXPECT_EQ(second.status, 200);
  EXPECT_EQ(second.body, kPng);
  EXPECT_EQ(f.t.fetched.size(), 1u);
}

TEST(PictureScheme, LeavesUnknownBytesUncachedAndRefusedFetches404) {
  PictureFixture f;
  f.t.picture = "<html>error</html>";
  // Asked twice to show that bytes of no known picture type are fetched anew each time. An error
  // page kept in the cache would hide the real picture later on.
  for (int i = 0; i < 2; ++i) {
    const auto answer = serve_picture(*f.t.shell, "picture://localhost/?u=x");
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.type, "application/octet-stream");
  }
  EXPECT_EQ(f.t.fetched.size(), 2u);
  EXPECT_FALSE(std::filesystem::exists(f.t.shell->data_dir / "pictures"));
  f.t.picture.reset();
  // Without u the address is empty, yet it is still passed to the fetch, whose refusal makes the
  // 404.
  const auto refused = serve_picture(*f.t.shell, "picture://localhost/");
  EXPECT_EQ(refused.status, 404);
  EXPECT_EQ(refused.body, "");
  EXPECT_EQ(f.t.fetched.back(), "");
}

TEST(PictureScheme, AnUnwritableCacheStillAnswersAndWarnsOncePerRequest) {
  PictureFixture f;
  f.t.picture = kPng;
  // A plain file where the cache folder belongs makes every attempt to write there fail, also for
  // a user whom folder permissions would not stop.
  std::ofstream(f.t.shell->data_dir / "pictures") << "not a folder";
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(serve_picture(*f.t.shell, "picture://localhost/?u=p").status, 200);
  const std::string log = f.log.str();
  std::size_t warnings = 0;
  // Counts each place where the prefix occurs. Two requests must give two warnings, so a request
  // does not warn for every step that fails, and the second is not silenced by the first.
  for (std::size_t at = log.find("picture: "); at != std::string::npos;
       at = log.find("picture: ", at + 1)) {
    ++warnings;
  }
  EXPECT_EQ(warnings, 2u) << log;
  EXPECT_NE(log.find("[warning]"), std::string::npos);
}

TEST(PictureScheme, ReadsTheFirstUAndDecodesPlusAsASpace) {
  // A bare + is a space while %2B is a real plus, so a+b gives "a b" and a%2Bb gives "a+b". The
  // name has to be exactly u, so uu does not count, and a broken escape such as %zz stays as
  // written.
  struct Case {
    std::string uri, address;
  } cases[] = {
      {"picture://localhost/?u=a&u=b", "a"}, {"picture://localhost/?x=1&u=a%2Bb", "a+b"},
      {"picture://localhost/?u=a+b", "a b"}, {"picture://localhost/?uu=a", ""},
      {"picture://localhost/", ""},          {"picture://localhost/?u", ""},
      {"picture://localhost/?u=%zz", "%zz"},
  };
  for (const auto& c : cases) EXPECT_EQ(picture_address(c.uri), c.address) << c.uri;
  // The type is read from the first bytes. WebP needs 12 of them: RIFF, four bytes that may be
  // anything, then WEBP; with the last letter missing the type is unknown.
  struct Type {
    std::string bytes, type;
  } types[] = {
      {bytes({0xFF, 0xD8, 0xFF}), "image/jpeg"},
      {"GIF89a", "image/gif"},
      {"RIFF1234WEBP", "image/webp"},
      {"RIFF1234WEB", "application/octet-stream"},
      {bytes({0x89, 'P', 'N'}), "application/octet-stream"},
  };
  for (const auto& c : types) EXPECT_EQ(picture_content_type(c.bytes), c.type) << c.type;
}

TEST(PictureScheme, WithoutTheEngineEveryPictureIs404) {
  PictureFixture f;
  f.t.picture = kPng;
  // The same request with the engine open succeeds, so the 404 below is due to the missing engine
  // and not to the address.
  EXPECT_EQ(serve_picture(*f.t.shell, "picture://localhost/?u=p").status, 200);
  TestShell broken;
  broken.picture = kPng;
  EXPECT_EQ(serve_picture(*broken.shell, "picture://localhost/?u=p").status, 404);
  // The request was turned away before the fetch, although a picture was ready for it.
  EXPECT_TRUE(broken.fetched.empty());
}

TEST(ReleaseDbMemory, IdleConnectionsGiveBackTheirCacheAndBusyOnesKeepIt) {
  TestShell t(true);
  auto& db = *t.shell->engine()->db;
  // Asks SQLite how many bytes of page cache this one connection holds; the last argument 0 leaves
  // its counters as they are.
  auto cache_of = [](db::Connection& conn) {
    int used = 0, high = 0;
    sqlite3_db_status(conn.raw(), SQLITE_DBSTATUS_CACHE_USED, &used, &high, 0);
    return used;
  };
  auto busy = db.read_connection();  // reader 1, held through the release
  // Reading the schema table brings at least one page into the cache, so there is something that
  // could be given back.
  ASSERT_TRUE(busy->exec_script("SELECT count(*) FROM sqlite_master"));
  const int busy_before = cache_of(*busy);
  EXPECT_GT(busy_before, 0);
  int idle_before = 0;
  {
    auto idle = db.read_connection();  // reader 2, let go before the release
    // Reader 1 is held, so the pool has to hand out another. The number is checked because the
    // sizes before and after can be compared only on the same connection.
    ASSERT_EQ(idle.index(), 2);
    ASSERT_TRUE(idle->exec_script("SELECT count(*) FROM sqlite_master"));
    idle_before = cache_of(*idle);
  }
  // The busy reader is not counted: it is skipped, not waited for, and its cache stays exactly as
  // large as it was.
  EXPECT_EQ(db.release_idle_memory(), 3);  // two readers and the writer
  EXPECT_EQ(cache_of(*busy), busy_before);
  auto idle = db.read_connection();
  ASSERT_EQ(idle.index(), 2);
  EXPECT_LT(cache_of(*idle), idle_before);
}

}  // namespace
}  // namespace quorvix::desktop
