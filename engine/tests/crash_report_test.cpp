/*
 * Pins down how private text is masked in a crash report and which paths write one. The scrubbing
 * tests compare text with text; the report tests write into a fresh temporary folder and read the
 * JSON back from there. The signal path works between install_crash_hook and remove_crash_hook and
 * refuses again after the removal.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <iterator>
#include <string>

#include <nlohmann/json.hpp>

#include "engine/crash/crash_hook.h"
#include "engine/crash/crash_report.h"
#include "testing/temp_folder.h"

namespace quorvix::engine {
namespace {

using json = nlohmann::json;

json read_report(const std::filesystem::path& dir) {
  std::ifstream in(dir / kCrashFile, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Exceptions are off: a missing or broken file gives a discarded value, for which is_object() is
  // false.
  return json::parse(text, nullptr, false);
}

// A long run of digits keeps its first five, so 1234567890 becomes 12345 while 12:34:56 stays. A
// path keeps its last part, ann@host without a dot is no address, and a quote that never closes
// swallows the rest of the text.
TEST(ScrubCrashText, MasksQuotesLongNumbersFoldersAndAddresses) {
  struct Case {
    std::string_view in, out;
  } cases[] = {
      {R"(open C:\Users\user1\AppData\x.db failed)", "open …/x.db failed"},
      {"at /home/user1/ now", "at …/ now"},
      {"/Users/ann/Library/q.sqlite", "…/q.sqlite"},
      {"mail ann@example.com\tor ann@host", "mail …\tor ann@host"},
      {"id 1234567890 at 12:34:56", "id 12345 at 12:34:56"},
      {R"(no file "secret plan.txt" here)", R"(no file "…" here)"},
      {"no file \u201Csecret plan\u201D here", "no file \u201C\u2026\u201D here"},
      {"run `rm -rf` now", "run `…` now"},
      {"it's Ann's", "it's Ann's"},
      {R"(open "never closed and 123)", R"(open ")"},
      {"", ""},
      {"a\u00A0b /home/x/y", "a\u00A0b …/y"},
  };
  for (auto [in, out] : cases) EXPECT_EQ(scrub_crash_text(in), out) << in;
}

TEST(ScrubCrashText, ScrubWordKeepsItsWhiteSpace) {
  EXPECT_EQ(scrub_word("ann@example.com\n"), "…\n");
  EXPECT_EQ(scrub_word("plain "), "plain ");
  EXPECT_EQ(scrub_word("/home/ann/a.txt "), "…/a.txt ");
}

TEST(CrashReport, TheFileHoldsTheScrubbedCutTexts) {
  quorvix::testing::TempFolder tmp;
  std::string message = "boom in /home/ann/secret.db " + std::string(600, 'm');
  std::string stack(9000, 's');
  // Scrubbing must come before the cut. The scrubbed opening has 20 characters, which leaves room
  // for 460 of the m's; cutting the raw text first would leave 28 + 452, and only 472 characters
  // after scrubbing.
  write_crash_report(tmp.path(), message, stack);
  json report = read_report(tmp.path());
  ASSERT_TRUE(report.is_object());
  EXPECT_EQ(report["appVersion"], "0.1.12");
  EXPECT_EQ(report["os"].get<std::string>().rfind("linux ", 0), 0u);
  std::string scrubbed = report["message"];
  EXPECT_EQ(scrubbed.rfind("boom in …/secret.db mmm", 0), 0u);
  EXPECT_EQ(scrubbed.size(), 480u + 2);  // 480 characters; "…" takes three bytes
  EXPECT_EQ(report["stack"].get<std::string>().size(), 7800u);

  // Characters, not bytes: two-byte letters keep 480 of them.
  std::string letters;
  for (int i = 0; i < 500; ++i) letters += "é";
  write_crash_report(tmp.path(), letters, "");
  EXPECT_EQ(read_report(tmp.path())["message"].get<std::string>().size(), 960u);
}

TEST(CrashReport, TheTerminatePathWritesTheMessageWithItsPlace) {
  quorvix::testing::TempFolder tmp;
  report_crash(tmp.path(), "bad \"thing\" 1234567", "terminate");
  json report = read_report(tmp.path());
  EXPECT_EQ(report["message"], "bad \"…\" 12345 (terminate)");
  EXPECT_EQ(report["stack"], "");
}

TEST(CrashHook, TheSignalPathWritesTheReportMadeAtInstall) {
  quorvix::testing::TempFolder tmp;
  install_crash_hook(tmp.path());
  // No signal is raised here: the writer is called directly, and a signal it does not cover gives
  // false.
  EXPECT_FALSE(write_signal_report(SIGUSR1));
  ASSERT_TRUE(write_signal_report(SIGSEGV));
  json report = read_report(tmp.path());
  EXPECT_EQ(report["message"], "fatal signal SIGSEGV (signal 11)");
  EXPECT_EQ(report["stack"], "");
  EXPECT_EQ(report["appVersion"], "0.1.12");
  remove_crash_hook();
  EXPECT_FALSE(write_signal_report(SIGSEGV));
}

}  // namespace
}  // namespace quorvix::engine
