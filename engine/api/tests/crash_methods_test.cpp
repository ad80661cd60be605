#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "engine/api/tests/server_methods_fixture.h"
#include "engine/crash/crash_hook.h"
#include "engine/crash/crash_report.h"
#include "engine/settings/settings_update.h"
#include "engine/task_group.h"
#include "testing/log_capture.h"

namespace quorvix::engine::api {
namespace {

using nlohmann::json;
using quorvix::testing::error_response;
using quorvix::testing::json_response;
using quorvix::testing::MakerRequest;

class CrashMethods : public ServerMethods {
 protected:
  void reports_on() {
    ASSERT_TRUE(update_settings(*engine_, Caller::page(), json{{"crashReports", true}}));
  }
  void leave(const std::string& text) {
    std::ofstream(dir_ / kCrashFile, std::ios::binary) << text;
  }
  std::optional<std::string> left() { return read_crash_file(dir_); }
};

TEST_F(CrashMethods, OfferedOnlyWhileReportsAreOnAndTheFileReads) {
  leave(R"({"message":"m"})");
  EXPECT_EQ(ok("crash"), nullptr);
  reports_on();
  EXPECT_EQ(ok("crash"), json({{"message", "m"}}));
  leave("not json");
  EXPECT_EQ(ok("crash"), nullptr);
  EXPECT_EQ(left(), "not json");  // offering never changes the file
}

TEST_F(CrashMethods, ATaskThatThrowsIsRecordedByTheHookAndOffered) {
  reports_on();
  install_crash_hook(dir_);
  {
    quorvix::testing::LogCapture log;
    TaskGroup group;
    ASSERT_TRUE(
        group.spawn([](std::stop_token) { throw std::runtime_error("no /home/ann/x.db"); }));
    group.stop_and_join();
    EXPECT_EQ(log.lines(), std::vector<std::string>{"error crash at task: no …/x.db\n"});
    // The program goes on: the engine still answers.
    EXPECT_EQ(ok("crash")["message"], "no …/x.db (task)");
  }
  remove_crash_hook();
  EXPECT_EQ(ok("crash")["stack"], "");
}

TEST_F(CrashMethods, ANoteIsScrubbedAndCut) {
  auto no_stack = call("crash.note", {{"message", "m"}});
  ASSERT_FALSE(no_stack);
  EXPECT_TRUE(no_stack.error().detail.value_or("").starts_with("stack: "));
  EXPECT_FALSE(left());

  EXPECT_EQ(
      ok("crash.note", {{"message", std::string(1000, 'a')}, {"stack", "at /home/ann/q.cpp"}}),
      nullptr);
  json report = json::parse(*left());
  EXPECT_EQ(report["message"], std::string(480, 'a'));
  EXPECT_EQ(report["stack"], "at …/q.cpp");
  EXPECT_EQ(report["os"], "linux " + os_version());
}

TEST_F(CrashMethods, TheReportSentIsMadeAgainFromItsFourFields) {
  reports_on();
  server_.on("POST", "/v1/crash-reports", json_response("{}"));
  // As another program, or an older version, might have left it.
  const std::string message =
      "open /home/ann/notes.txt for ann@example.com " + std::string(600, 'x');
  leave(json{{"appVersion", "0.1.9"},
             {"message", message},
             {"os", "windows 10.0.19045 ann-laptop"},
             {"stack", 42},
             {"token", "secret"}}
            .dump());

  EXPECT_EQ(ok("crash.answer", {{"send", true}}), nullptr);
  auto sent = seen("/v1/crash-reports");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_TRUE(sent[0].signature_ok);
  json body = json::parse(sent[0].seen.body);
  EXPECT_EQ(body, (json{{"appVersion", "0.1.9"},
                        {"message", crash_report(message, "")["message"]},
                        {"os", "linux " + os_version()},
                        {"stack", ""}}));
  EXPECT_TRUE(body["message"].get<std::string>().starts_with("open …/notes.txt for … xxx"));
  EXPECT_EQ(body["message"].get<std::string>().size(), 480u + 2 * 2);  // two "…" of 3 bytes
  EXPECT_FALSE(left());
}

TEST_F(CrashMethods, AFailedSendKeepsTheReport) {
  reports_on();
  leave(R"({"appVersion":"0.1.12","message":"m","os":"linux","stack":"s"})");
  auto no_send = call("crash.answer");
  ASSERT_FALSE(no_send);
  EXPECT_TRUE(no_send.error().detail.value_or("").starts_with("send: "));

  server_.on("POST", "/v1/crash-reports", error_response(403, "FORBIDDEN", "Not now."));
  auto refused = call("crash.answer", {{"send", true}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code(), "FORBIDDEN");

  offline();
  auto down = call("crash.answer", {{"send", true}});
  ASSERT_FALSE(down);
  EXPECT_EQ(down.error().code(), "SERVER_UNAVAILABLE");
  EXPECT_TRUE(left());
}

TEST_F(CrashMethods, DiscardedUnsentWhenNotToBeSentOrNotAReport) {
  struct Case {
    bool reports_on, send;
    std::string text;
  } cases[] = {
      {false, false, R"({"message":"m"})"},
      {true, false, R"({"message":"m"})"},
      {false, true, R"({"message":"m"})"},  // reports off: nothing is offered, so none goes
      {true, true, "not json"},
      {true, true, "[1,2]"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(update_settings(*engine_, Caller::page(), json{{"crashReports", c.reports_on}}));
    leave(c.text);
    EXPECT_EQ(ok("crash.answer", {{"send", c.send}}), nullptr) << c.text;
    EXPECT_FALSE(left()) << c.text;
  }
  EXPECT_TRUE(server_.requests().empty());
  EXPECT_EQ(ok("crash.answer", {{"send", false}}), nullptr);  // none left is no error
}

TEST_F(CrashMethods, AReportWrittenWhileSendingStays) {
  reports_on();
  leave(R"({"message":"first"})");
  const std::string second = R"({"message":"second"})";
  server_.on("POST", "/v1/crash-reports", [&](const MakerRequest&) {
    leave(second);  // the program crashed again meanwhile
    return json_response("{}");
  });
  EXPECT_EQ(ok("crash.answer", {{"send", true}}), nullptr);
  EXPECT_EQ(json::parse(seen("/v1/crash-reports")[0].seen.body)["message"], "first");
  EXPECT_EQ(left(), second);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "crash.json.answered"));
}

TEST(RemoveCrashFile, OnlyTheTextThatWasRead) {
  quorvix::testing::TempFolder tmp;
  auto write = [&](std::string_view text) { std::ofstream(tmp / kCrashFile) << text; };
  write("a");
  remove_crash_file(tmp.path(), "b");
  EXPECT_EQ(read_crash_file(tmp.path()), "a");
  remove_crash_file(tmp.path(), "a");
  EXPECT_FALSE(read_crash_file(tmp.path()));
  remove_crash_file(tmp.path(), "a");  // nothing there is no error
  EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));
}

TEST_F(CrashMethods, TheOutboxCountsEveryWaitingItem) {
  EXPECT_EQ(ok("outbox"), json({{"waiting", 0}}));
  ASSERT_TRUE(
      db::enqueue_outbox(*engine_->db, "pool", json::object(), "p1", engine::testing::kNow + 99));
  ASSERT_TRUE(db::retry_outbox(*engine_->db, std::vector<std::int64_t>{queued()[0].id},
                               engine::testing::kNow + 9999));
  EXPECT_EQ(ok("outbox"), json({{"waiting", 1}}));  // also when not due
}

}  // namespace
}  // namespace quorvix::engine::api
