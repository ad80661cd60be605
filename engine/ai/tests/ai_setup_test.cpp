/*
 * Runs the AI client set-up against a temporary folder and checks what it returns, what it leaves
 * on disk and which message a refusal carries. The fixture hands in an AiSetupEnv whose two
 * folders lie inside that temporary folder, so the user's own client settings stay out of reach. A
 * test first makes the client's folder, because its absence is taken to mean that the app was
 * never opened. It then plants a settings file or a link and calls connect_ai_client. Results are
 * compared as whole texts, so indentation and key order count too.
 */
#include "engine/ai/ai_setup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "testing/temp_folder.h"

namespace quorvix::engine {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, so a missing file shows up as a text
// mismatch and not as an error of its own.
std::string read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Replaces any former text. The unnamed stream is closed at the end of the statement, so the text
// is in the file before the next call reads it.
void write(const fs::path& file, std::string_view text) {
  std::ofstream(file, std::ios::binary) << text;
}

class AiSetup : public ::testing::Test {
 protected:
  // Names the two folders without making them; each test creates the one its client needs.
  AiSetupEnv env() const {
    return AiSetupEnv{(tmp_ / "config").string(), (tmp_ / "home").string(),
                      fs::path("/opt/quorvix/quorvix")};
  }
  fs::path cursor_file() const { return tmp_ / "home/.cursor/mcp.json"; }

  quorvix::testing::TempFolder tmp_;
};

// The exact bytes of a settings file that holds nothing else: two spaces per level, keys in sorted
// order and no newline at the end.
constexpr std::string_view kOnlyEntry = R"({
  "mcpServers": {
    "quorvix": {
      "args": [
        "--mcp"
      ],
      "command": "/opt/quorvix/quorvix"
    }
  }
})";

// An empty XDG value counts as unset and falls back to the home folder, but a relative one gives
// no file at all, even with a good home. Client names are matched by case, so "Cursor" is unknown.
TEST_F(AiSetup, SettingsFilesComeFromAbsoluteFoldersOnly) {
  const std::string home = (tmp_ / "home").string();
  const std::string config = (tmp_ / "config").string();
  struct Case {
    std::string_view client;
    std::optional<std::string> xdg, home;
    std::optional<fs::path> file;
  } cases[] = {
      {"claude-desktop", config, home, fs::path(config) / "Claude/claude_desktop_config.json"},
      {"claude-desktop", std::nullopt, home,
       fs::path(home) / ".config/Claude/claude_desktop_config.json"},
      {"claude-desktop", "", home, fs::path(home) / ".config/Claude/claude_desktop_config.json"},
      {"claude-desktop", "relative/config", home, std::nullopt},
      {"claude-desktop", std::nullopt, std::nullopt, std::nullopt},
      {"claude-desktop", std::nullopt, "home", std::nullopt},
      {"cursor", config, home, fs::path(home) / ".cursor/mcp.json"},
      {"cursor", config, std::nullopt, std::nullopt},
      {"cursor", config, "./home", std::nullopt},
      {"Cursor", config, home, std::nullopt},
  };
  for (const Case& c : cases) {
    AiSetupEnv env{c.xdg, c.home, fs::path("/opt/quorvix/quorvix")};
    EXPECT_EQ(ai_client_settings_file(c.client, env), c.file)
        << c.client << " " << c.xdg.value_or("-") << " " << c.home.value_or("-");
  }
  // Without a usable variable nothing is written relative to the working folder.
  auto refused = connect_ai_client("cursor", AiSetupEnv{std::nullopt, "home", fs::path("/x")});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "This app is not on this computer, or it was never opened.");
}

TEST_F(AiSetup, AMissingFileIsCreatedAndABlankOneTakenAsEmpty) {
  auto absent = connect_ai_client("cursor", env());
  ASSERT_FALSE(absent);  // no ".cursor" folder: the app was never opened
  EXPECT_EQ(absent.error().message, "This app is not on this computer, or it was never opened.");
  // A refusal must not create the folder, or the next attempt would take the app for one that had
  // been opened.
  EXPECT_FALSE(fs::exists(tmp_ / "home/.cursor"));

  fs::create_directories(tmp_ / "home/.cursor");
  auto made = connect_ai_client("cursor", env());
  ASSERT_TRUE(made) << made.error().message;
  EXPECT_EQ(made->file, cursor_file());
  EXPECT_FALSE(made->backup);
  EXPECT_EQ(read(cursor_file()), kOnlyEntry);

  // White space alone is no former text worth keeping: the result equals that of a new file, and
  // no copy is reported or made.
  write(cursor_file(), " \n\t ");
  auto blank = connect_ai_client("cursor", env());
  ASSERT_TRUE(blank);
  EXPECT_FALSE(blank->backup);
  EXPECT_EQ(read(cursor_file()), kOnlyEntry);
  EXPECT_FALSE(fs::exists(tmp_ / "home/.cursor/mcp.before-quorvix.json"));
  EXPECT_FALSE(fs::exists(tmp_ / "home/.cursor/mcp.quorvix-part"));
}

TEST_F(AiSetup, OtherServersStayAndTheOldTextIsCopiedAside) {
  fs::create_directories(tmp_ / "config/Claude");
  const fs::path file = tmp_ / "config/Claude/claude_desktop_config.json";
  const fs::path copy = tmp_ / "config/Claude/claude_desktop_config.before-quorvix.json";
  // One line with a newline at its end, so that a copy that had been parsed and written again
  // would differ from it. The old "quorvix" entry has an "env" that must vanish, since the entry
  // is replaced whole and not merged.
  const std::string former =
      R"({"theme":"dark","Zoom":2,"mcpServers":{"quorvix":{"command":"old","env":{"A":"1"}},"other":{"command":"x"}}})"
      "\n";
  write(file, former);
  auto first = connect_ai_client("claude-desktop", env());
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_EQ(first->backup, copy);
  EXPECT_EQ(read(copy), former);
  const std::string written = read(file);
  // Keys come out sorted by byte, which puts "Zoom" before "mcpServers"; the values of the other
  // keys are unchanged.
  EXPECT_EQ(written, R"({
  "Zoom": 2,
  "mcpServers": {
    "other": {
      "command": "x"
    },
    "quorvix": {
      "args": [
        "--mcp"
      ],
      "command": "/opt/quorvix/quorvix"
    }
  },
  "theme": "dark"
})");

  // A second set-up leaves one entry and the copy of the user's own text.
  auto second = connect_ai_client("claude-desktop", env());
  ASSERT_TRUE(second);
  // The earlier copy is still reported, although this call did not write it. Copying again would
  // have put the first set-up's output over the user's text.
  EXPECT_EQ(second->backup, copy);
  EXPECT_EQ(read(file), written);
  EXPECT_EQ(read(copy), former);
}

// Uses lstat, so a link would be judged itself and not its target. The mask drops the file type
// bits and leaves the permission bits, as in 0100640 to 0640.
mode_t mode_of(const fs::path& file) {
  struct stat st {};
  EXPECT_EQ(::lstat(file.c_str(), &st), 0) << file;
  return st.st_mode & 07777;
}

TEST_F(AiSetup, TheFileKeepsItsModeAndItsCopyShareIt) {
  fs::create_directories(tmp_ / "home/.cursor");
  const fs::path copy = tmp_ / "home/.cursor/mcp.before-quorvix.json";
  struct Case {
    std::optional<mode_t> before;  // none: no file yet
    mode_t after;
  } cases[] = {{0600, 0600}, {0640, 0640}, {0644, 0644}, {std::nullopt, 0600}};
  for (const Case& c : cases) {
    // Both files go before each case. A copy left from the 0600 case would be kept in the 0640
    // case and show the wrong mode.
    fs::remove(cursor_file());
    fs::remove(copy);
    if (c.before) {
      write(cursor_file(), R"({"mcpServers":{"other":{"env":{"KEY":"secret"}}}})");
      // chmod sets the mode exactly, whereas the mode of a newly written file depends on the
      // process's umask.
      ASSERT_EQ(::chmod(cursor_file().c_str(), *c.before), 0);
    }
    auto made = connect_ai_client("cursor", env());
    ASSERT_TRUE(made) << made.error().message;
    EXPECT_EQ(mode_of(cursor_file()), c.after) << std::oct << c.after;
    EXPECT_EQ(made->backup.has_value(), c.before.has_value());
    if (made->backup) {
      EXPECT_EQ(mode_of(*made->backup), c.after) << std::oct << c.after;
    }
  }
}

TEST_F(AiSetup, LinksAtTheCopyAndPartNamesAreNeverFollowed) {
  fs::create_directories(tmp_ / "home/.cursor");
  const fs::path folder = tmp_ / "home/.cursor";
  const fs::path victim = tmp_ / "victim";
  // A link at the copy's name makes the copy take the next name, with "-2". A link at the part
  // file's name leaves the copy's name as usual, and the set-up must still succeed.
  struct Case {
    std::string planted;  // the name a link to the victim sits at
    fs::path backup;
  } cases[] = {
      {"mcp.before-quorvix.json", folder / "mcp.before-quorvix-2.json"},
      {"mcp.quorvix-part", folder / "mcp.before-quorvix.json"},
  };
  for (const Case& c : cases) {
    // Clears the link and the copy of the round before, which would otherwise change the name that
    // the next copy gets.
    for (const auto& entry : fs::directory_iterator(folder)) fs::remove(entry.path());
    write(victim, "not yours");
    fs::create_symlink(victim, folder / c.planted);
    write(cursor_file(), "{}");
    auto made = connect_ai_client("cursor", env());
    ASSERT_TRUE(made) << made.error().message;
    EXPECT_EQ(made->backup, c.backup) << c.planted;
    EXPECT_EQ(read(victim), "not yours") << c.planted;
    // The link itself must also survive: it is neither replaced nor removed.
    EXPECT_TRUE(fs::is_symlink(folder / c.planted)) << c.planted;
    EXPECT_EQ(read(cursor_file()), kOnlyEntry) << c.planted;
    EXPECT_EQ(read(c.backup), "{}") << c.planted;
  }
}

TEST_F(AiSetup, FilesOfAnotherShapeAreLeftAsTheyAre) {
  fs::create_directories(tmp_ / "home/.cursor");
  // The first two texts are not valid JSON, because of a comment and a trailing comma. The other
  // three parse, but the root or "mcpServers" is not an object, which gives a different message.
  struct Case {
    std::string_view text, message;
  } cases[] = {
      {"{\"mcpServers\": {}, // mine\n}",
       "Its settings file has a mistake in it, so it was left as it is. Use \u201cAnother "
       "app\u201d instead."},
      {R"({"mcpServers": {},})",
       "Its settings file has a mistake in it, so it was left as it is. Use \u201cAnother "
       "app\u201d instead."},
      {R"([1, 2])", "Its settings file looks different than expected, so it was left as it is."},
      {R"({"mcpServers": []})",
       "Its settings file looks different than expected, so it was left as it is."},
      {R"({"mcpServers": "x"})",
       "Its settings file looks different than expected, so it was left as it is."},
  };
  for (const Case& c : cases) {
    write(cursor_file(), c.text);
    auto refused = connect_ai_client("cursor", env());
    ASSERT_FALSE(refused) << c.text;
    EXPECT_EQ(refused.error().code(), "VALIDATION_FAILED");
    EXPECT_EQ(refused.error().message, c.message) << c.text;
    EXPECT_FALSE(refused.error().detail);
    // A refusal leaves the file byte for byte as it was and makes no copy.
    EXPECT_EQ(read(cursor_file()), c.text);
    EXPECT_FALSE(fs::exists(tmp_ / "home/.cursor/mcp.before-quorvix.json"));
  }
  auto other = connect_ai_client("windsurf", env());
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().message, "This app is set up with a command.");

  // Bytes that are not UTF-8 are a read failure, not a JSON mistake.
  write(cursor_file(), "{\"a\":\"\xFF\"}");
  auto unreadable = connect_ai_client("cursor", env());
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error().code(), "INTERNAL");
}

}  // namespace
}  // namespace quorvix::engine
