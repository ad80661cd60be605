/*
 * Sends page messages as JSON text through handle_message and checks the answers that come back.
 * CountingShell has no engine and fakes around it, for what is decided before a request reaches
 * one; EngineShell opens a real engine on a temporary folder. The helper run waits for the
 * callback, so a test reads as one message and its result. Tests that need to hold or count
 * requests swap the dispatcher through parts() before they send anything.
 */
#include "apps/desktop/commands.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <atomic>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "apps/desktop/tests/fake_desktop.h"
#include "engine/api/written_answer.h"
#include "engine/open_engine.h"
#include "engine/settings/secrets.h"
#include "testing/temp_folder.h"
#include "testing/threads.h"

namespace quorvix::desktop {
namespace {

using engine::ApiError;
using engine::ApiErrorKind;
using nlohmann::json;

// Registration that records what it was asked and can be made to fail.
class FakeAutostart : public Autostart {
 public:
  std::expected<void, std::string> enable() override {
    // Logged before the failure is decided, so a refused attempt still shows in the log while the
    // registration stays as it was.
    log.push_back("enable");
    if (fail) return std::unexpected("no autostart folder");
    on = true;
    return {};
  }
  std::expected<bool, std::string> enabled() override {
    // Asking is logged too, which lets a test tell a removal that asked first from one that did
    // not.
    log.push_back("enabled?");
    return on;
  }
  std::expected<void, std::string> disable() override {
    log.push_back("disable");
    on = false;
    return {};
  }
  std::vector<std::string> log;
  bool on = false;
  bool fail = false;
};

// A shell without an engine whose dispatcher only counts.
struct CountingShell {
  // The members below have initializers that run before this body, so both fakes exist when they
  // are handed to the shell. The dispatcher captures this, so the fixture must stay where it was
  // built.
  CountingShell() {
    ShellParts parts;
    parts.autostart = autostart;
    // Never the machine's own browser: links fail as with no program for them.
    desktop->fail_open = true;
    parts.desktop = desktop;
    parts.dispatch = [this](engine::Engine&, std::string_view method, std::string_view text) {
      ++dispatched;
      seen.push_back(std::string(method) + " " + std::string(text));
      // The plain JSON result converts to a PageAnswer with no kept text.
      return engine::ApiResult<json>(json{{"fine", true}});
    };
    shell = std::make_unique<Shell>(std::move(parts));
  }
  std::shared_ptr<FakeAutostart> autostart = std::make_shared<FakeAutostart>();
  std::shared_ptr<testing::FakeDesktop> desktop = std::make_shared<testing::FakeDesktop>();
  std::unique_ptr<Shell> shell;
  std::atomic<int> dispatched{0};
  std::vector<std::string> seen;
};

// Runs one page message to its answer (a task's answer is waited for).
CommandResult run(Shell& shell, std::string_view message) {
  // The callback borrows this promise, which lives until get returns below. A message that is
  // never answered would hang the test here rather than fail it.
  std::promise<CommandResult> answered;
  auto future = answered.get_future();
  handle_message(shell, message, [&](CommandResult result) { answered.set_value(result); });
  return future.get();
}

// A real engine on a temporary folder, as the program opens it.
struct EngineShell {
  // Only the autostart is replaced, so that no test changes the user's own entry. The dispatcher
  // is left empty and becomes page_dispatcher(), which takes requests to the real engine.
  EngineShell() {
    auto opened = engine::open_engine(
        tmp / "data", engine::EngineParts{std::make_shared<engine::MemorySecretStore>()});
    // An ASSERT returns from its function and cannot be used in a constructor, so a failed opening
    // is only noted. The shell then has no engine, and engine calls answer with an error.
    EXPECT_TRUE(opened);
    ShellParts parts;
    parts.autostart = autostart;
    shell = std::make_unique<Shell>(std::move(parts));
    if (opened) shell->set_engine(*opened);
  }
  ~EngineShell() {
    // The engine is stopped before any member goes. Members are destroyed from the last to the
    // first, so the folder, declared first, outlives the shell.
    if (auto e = shell->engine()) engine::stop_engine(*e);
  }
  quorvix::testing::TempFolder tmp;
  std::shared_ptr<FakeAutostart> autostart = std::make_shared<FakeAutostart>();
  std::unique_ptr<Shell> shell;
};

using quorvix::testing::NoNewThreads;
using quorvix::testing::threads_running;

// The one answer for a call that cannot be run now, whether the queue is full or no thread will
// start.
const json kBusy = {{"code", "INTERNAL"}, {"message", "Quorvix is busy. Try again in a moment."}};

TEST(ErrorToJson, WritesTheKeysInOrderAndLeavesOutWhatIsMissing) {
  struct Case {
    ApiError error;
    std::string json;
  } cases[] = {
      {ApiError::with_message(ApiErrorKind::NotFound, "Gone."),
       R"({"code":"NOT_FOUND","message":"Gone."})"},
      {ApiError::with_message(ApiErrorKind::Internal, "No.", "why"),
       R"({"code":"INTERNAL","message":"No.","detail":"why"})"},
      {ApiError{ApiErrorKind::StoreSlowed, "Slow.", "429", 1766000000},
       R"({"code":"STORE_SLOWED","message":"Slow.","detail":"429","retryAt":1766000000})"},
      {ApiError{ApiErrorKind::StoreSlowed, "Slow.", std::nullopt, 5},
       R"({"code":"STORE_SLOWED","message":"Slow.","retryAt":5})"},
  };
  // Compared as text, since comparing JSON values would not notice the order of keys. Message
  // comes before detail here, which an object with sorted keys would write the other way round.
  for (const auto& c : cases) EXPECT_EQ(error_to_json(c.error).dump(), c.json);
  // The reason goes into the detail, and the message stays the same general sentence.
  EXPECT_EQ(error_to_json(command_failed("disk gone")).dump(),
            R"({"code":"INTERNAL","message":"That did not work.","detail":"disk gone"})");
}

TEST(CommandTable, MatchesTheNamesExactly) {
  // The order counts as well: entry i must bear name i, and looking that name up must give the
  // address of the same entry, not of a copy.
  const std::vector<std::string_view> names = {"call",
                                               "zoom",
                                               "rescue",
                                               "restart",
                                               "open_csv",
                                               "open_link",
                                               "save_file",
                                               "next_page",
                                               "tray_shown",
                                               "show_folder",
                                               "look_update",
                                               "reveal_saved",
                                               "close_window",
                                               "update_ready",
                                               "choose_folder",
                                               "update_refused",
                                               "ask_notifications"};
  // Stops the test when the sizes differ, so that the loop never reads past the end of the table.
  ASSERT_EQ(commands().size(), names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(commands()[i].name, names[i]);
    EXPECT_EQ(find_command(names[i]), &commands()[i]);
  }
  // Near misses in case, a space on either side, a name cut short and an empty one: none may
  // match.
  for (std::string_view other :
       {"Call", "CALL", "call ", " call", "cal", "", "plugin:event|listen"}) {
    EXPECT_EQ(find_command(other), nullptr) << other;
  }
  EXPECT_EQ(find_command("call")->runs, Runs::Task);
  EXPECT_EQ(find_command("zoom")->runs, Runs::Inline);
}

// These errors are bare JSON strings, not objects with a code and message. The name is looked up
// as written, so "call " with its space is quoted back with the space.
TEST(CommandMessages, RefuseWithPlainTextWhatTheFrameworkCannotRun) {
  CountingShell counting;
  struct Case {
    std::string message;
    std::string text;
  } cases[] = {
      {R"({"cmd":"Call","args":{"method":"status","args":{}}})", R"(command "Call" not found)"},
      {R"({"cmd":"call ","args":{"method":"status","args":{}}})", R"(command "call " not found)"},
      {R"({"cmd":"call","args":{"method":"status"}})", R"(command call: "args" is missing)"},
      {R"({"cmd":"call","args":{"args":{}}})", R"(command call: "method" is missing)"},
      {R"({"cmd":"call","args":{"method":5,"args":{}}})",
       R"(command call: "method" is not a text)"},
      {R"({"args":{}})", "the message names no command"},
      {R"(not json)", "the message names no command"},
  };
  for (const auto& c : cases) {
    auto result = run(*counting.shell, c.message);
    ASSERT_FALSE(result) << c.message;
    EXPECT_EQ(result.error().value, json(c.text)) << c.message;
  }
  EXPECT_EQ(counting.dispatched, 0);
}

TEST(CommandMessages, AnswerInTheReplyForm) {
  CountingShell counting;
  // Arguments may be left out, or be null as in the next message. Null is also the answer of
  // update_ready here, since no update was set as ready.
  EXPECT_EQ(reply_text(run(*counting.shell, R"({"cmd":"ask_notifications"})")),
            R"({"ok":true,"value":true})");
  EXPECT_EQ(reply_text(run(*counting.shell, R"({"cmd":"update_ready","args":null})")),
            R"({"ok":true,"value":null})");
  // The error is itself a string inside the reply, so the quotes around the name are escaped once
  // more.
  EXPECT_EQ(reply_text(run(*counting.shell, R"({"cmd":"nope"})")),
            R"({"ok":false,"error":"command \"nope\" not found"})");
  // The fake desktop fails to open the link, so this error comes from running the command and has
  // the object form, unlike the unknown name above.
  const auto later = run(*counting.shell, R"({"cmd":"open_link","args":{"url":"https://x.test"}})");
  ASSERT_FALSE(later);
  EXPECT_EQ(later.error().value["code"], "INTERNAL");
  EXPECT_EQ(later.error().value["message"], "That did not work.");
}

// An answer the engine wrote as text goes into the reply as the value's dump would.
TEST(CommandMessages, WrittenAnswersGoIntoTheReplyAsTheirValues) {
  // Holds what a second way of writing could get wrong: a letter outside ASCII, quotes inside a
  // text, a null and an empty object.
  const json value = {{"rows", {{{"text", "caf\u00e9 \"q\""}, {"n", nullptr}}}},
                      {"apps", json::object()}};
  const CommandResult written = engine::api::written_answer(value.dump());
  EXPECT_EQ(reply_text(written), reply_text(CommandResult(value)));
}

// The kept text of a written answer is shared into the reply, not copied into the value.
TEST(CommandMessages, KeptTextsGoIntoTheReplyAsTheirValues) {
  EngineShell fixture;
  auto engine = fixture.shell->engine();
  ASSERT_TRUE(engine);
  auto first = page_dispatcher()(*engine, "library", "{}");
  auto second = page_dispatcher()(*engine, "library", "{}");
  ASSERT_TRUE(first && second);
  ASSERT_TRUE(first->kept);
  // The same pointer, not just equal text: both answers share one stored string.
  EXPECT_EQ(first->kept.get(), second->kept.get());
  ASSERT_NE(engine::api::written_text(*first), nullptr);
  // The value still marks the answer as a written one, but its own text is empty because the kept
  // text carries the content.
  EXPECT_EQ(engine::api::written_text(*first)->size(), 0u);
  // Parsed before the next line moves the answer away together with its kept text.
  const json value = json::parse(*first->kept);
  EXPECT_EQ(reply_text(CommandResult(std::move(*first))), reply_text(CommandResult(value)));
}

// With nothing stored the general error is given; once an error is stored, that one is given
// instead.
TEST(Call, WithoutAnEngineAnswersTheStoredErrorOrDataDamaged) {
  CountingShell counting;
  auto none = run(*counting.shell, R"({"cmd":"call","args":{"method":"status","args":{}}})");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().value.dump(),
            R"({"code":"DATA_DAMAGED","message":"The data file could not be opened."})");
  counting.shell->broken.set(ApiError::of(ApiErrorKind::DataTooNew));
  // The engine is looked for before the method is, so even a method that does not exist gets the
  // stored error and not NOT_FOUND.
  for (std::string_view method : {"status", "boot", "settings.set", "no.such"}) {
    auto stored =
        run(*counting.shell,
            fmt::format(R"({{"cmd":"call","args":{{"method":"{}","args":{{}}}}}})", method));
    ASSERT_FALSE(stored);
    EXPECT_EQ(
        stored.error().value.dump(),
        R"({"code":"DATA_TOO_NEW","message":"This data was made by a newer Quorvix. Update the app first."})");
  }
  EXPECT_EQ(counting.dispatched, 0);
  // The settings.set call did not get as far as the autostart either.
  EXPECT_TRUE(counting.autostart->log.empty());
}

TEST(Call, RefusesArgumentsNestedTooDeepBeforeTheEngineSeesThem) {
  EngineShell fixture;
  std::atomic<int> dispatched = 0;
  // Replaced after the shell was built, so the dispatcher must be read at each call and not copied
  // when the shell starts.
  fixture.shell->parts().dispatch = [&](engine::Engine&, std::string_view, std::string_view) {
    ++dispatched;
    return engine::ApiResult<json>(json(nullptr));
  };
  // Gives arrays inside each other, so nested(3) is [[[]]]. One level above the limit is refused
  // before dispatch, and exactly the limit goes through.
  auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  auto deep = run(*fixture.shell, R"({"cmd":"call","args":{"method":"status","args":)" +
                                      nested(kMaxArgsDepth + 1) + "}}");
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().value["code"], "VALIDATION_FAILED");
  EXPECT_EQ(dispatched, 0);
  auto deepest = run(*fixture.shell, R"({"cmd":"call","args":{"method":"status","args":)" +
                                         nested(kMaxArgsDepth) + "}}");
  EXPECT_TRUE(deepest);
  EXPECT_EQ(dispatched, 1);
  std::string deep_object;
  // The same with objects: two rounds would give {"a":{"a":1}}, a depth of two. It is sent to
  // next_page to show that the limit holds for a command other than call.
  for (std::size_t i = 0; i < kMaxArgsDepth + 1; ++i) deep_object += R"({"a":)";
  deep_object += "1" + std::string(kMaxArgsDepth + 1, '}');
  auto other = run(*fixture.shell, R"({"cmd":"next_page","args":)" + deep_object + "}");
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().value["code"], "VALIDATION_FAILED");
}

TEST(Call, CarriesTheRequestToTheRealEngine) {
  EngineShell fixture;
  auto status = run(*fixture.shell, R"({"cmd":"call","args":{"method":"status","args":{}}})");
  ASSERT_TRUE(status) << status.error().value.dump();
  EXPECT_TRUE(status->is_object());

  // An unknown method is the engine's to refuse, with a code, whereas an unknown command is
  // refused earlier with plain text.
  auto unknown = run(*fixture.shell, R"({"cmd":"call","args":{"method":"no.such","args":{}}})");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().value["code"], "NOT_FOUND");

  // The text as written reaches the dispatcher, so a filter key given twice is refused.
  auto twice = run(*fixture.shell, R"({"cmd":"call","args":{"method":"app.reviews","args":)"
                                   R"({"app":1,"filter":{"stars":[1],"stars":[2]}}}})");
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error().value["code"], "VALIDATION_FAILED");
  // A parsed JSON object keeps one value for a key, so the repeat can only be noticed in the text
  // itself.
  EXPECT_EQ(twice.error().value["detail"], "the key \"stars\" is given twice in the review filter");
}

// The page's commands run on a few workers, however many come at once: each is answered, by
// the engine or with a clear error when no worker is free.
TEST(Call, ThousandsAtOnceRunOnAFewThreadsAndEachIsAnswered) {
  EngineShell fixture;
  // Holds every worker inside the dispatcher until all calls are sent. Otherwise workers would
  // finish in between, take more from the queue and make the number of accepted calls depend on
  // timing.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> dispatched = 0;
  fixture.shell->parts().dispatch = [&](engine::Engine&, std::string_view, std::string_view) {
    released.wait();
    ++dispatched;
    return engine::ApiResult<PageAnswer>(json{{"fine", true}});
  };
  constexpr int kCalls = 3000;
  std::mutex mutex;
  std::vector<CommandResult> answers;
  std::promise<void> all_answered;
  const std::size_t before = threads_running();
  for (int i = 0; i < kCalls; ++i) {
    handle_message(*fixture.shell, R"({"cmd":"call","args":{"method":"status","args":{}}})",
                   [&](CommandResult result) {
                     // Answers may arrive on several threads at once. The size is checked under
                     // the same lock as the push, so exactly one callback sees the full count and
                     // sets the promise, which would throw if set twice.
                     std::lock_guard lock(mutex);
                     answers.push_back(std::move(result));
                     if (answers.size() == kCalls) all_answered.set_value();
                   });
  }
  // Counted before the release, while the workers are still blocked and so still running.
  const std::size_t during = threads_running();
  release.set_value();
  all_answered.get_future().wait();

  EXPECT_LE(during, before + kCommandLimits.workers);
  int fine = 0;
  for (const CommandResult& answer : answers) {
    if (answer) {
      EXPECT_EQ(static_cast<const json&>(*answer), (json{{"fine", true}}));
      ++fine;
    } else {
      EXPECT_EQ(answer.error().value, kBusy);
    }
  }
  // Those that found a worker or a place in the queue ran; the rest were told at once.
  EXPECT_EQ(fine, static_cast<int>(kCommandLimits.workers + kCommandLimits.waiting));
  // No call answered as busy had reached the dispatcher.
  EXPECT_EQ(dispatched, fine);
  // Later calls find the workers again.
  EXPECT_TRUE(run(*fixture.shell, R"({"cmd":"call","args":{"method":"status","args":{}}})"));
}

// A thread that cannot start is an answer, never an exception on the main loop.
TEST(Call, WithNoThreadToRunOnAnswersAClearError) {
  // Built before threads are forbidden, so that opening the engine is not what fails.
  EngineShell fixture;
  CommandResult answer;
  {
    NoNewThreads none;
    // Where the limit has no effect the call would simply succeed, so there is nothing to check.
    if (!NoNewThreads::in_force()) GTEST_SKIP() << "this machine starts the thread all the same";
    std::promise<CommandResult> answered;
    EXPECT_NO_THROW(handle_message(*fixture.shell,
                                   R"({"cmd":"call","args":{"method":"status","args":{}}})",
                                   [&](CommandResult r) { answered.set_value(std::move(r)); }));
    answer = answered.get_future().get();
  }
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().value, kBusy);
  // The limit ended with the block above, and the same shell must then run a call: one failed
  // start may not leave its workers unusable.
  EXPECT_TRUE(run(*fixture.shell, R"({"cmd":"call","args":{"method":"status","args":{}}})"));
}

// Far more than the page ever sends is refused before anything reads it.
TEST(CommandMessages, RefuseOneAbove16MiBBeforeReadingIt) {
  CountingShell counting;
  const std::string head = R"({"cmd":"open_link","args":{"url":"https://x.test/?q=)";
  const std::string tail = R"("}})";
  auto message = [&](std::size_t size) {
    // Fills the middle so that the whole message has exactly the size asked for. The head is 52
    // bytes and the tail 3, so a size of 100 takes 45 letters.
    return head + std::string(size - head.size() - tail.size(), 'a') + tail;
  };
  // Exactly the limit is still read and run. It fails only because the fake desktop opens nothing,
  // and the recorded link proves that it got that far.
  auto largest = run(*counting.shell, message(kMaxMessageBytes));
  ASSERT_FALSE(largest);
  EXPECT_EQ(largest.error().value["message"], "That did not work.");  // it was opened
  EXPECT_EQ(counting.desktop->opened.size(), 1u);
  auto larger = run(*counting.shell, message(kMaxMessageBytes + 1));
  ASSERT_FALSE(larger);
  EXPECT_EQ(larger.error().value, (json{{"code", "VALIDATION_FAILED"},
                                        {"message", "That request is larger than 16 MB."}}));
  // Still the one link from before, so the larger message never reached its command.
  EXPECT_EQ(counting.desktop->opened.size(), 1u);
  // Also what is not even a message is refused for its size first.
  EXPECT_EQ(run(*counting.shell, std::string(kMaxMessageBytes + 1, '{')).error().value,
            larger.error().value);
}

// Turning it on registers without asking, even when already registered. Turning it off asks first
// and removes only what is there, so the log is "enabled?" and then "disable", or "enabled?"
// alone. A value of the wrong type leaves the registration alone.
TEST(Call, RegistersTheStartWithTheComputerBeforeTheSettingsChange) {
  struct Case {
    std::string patch;
    bool registered_before;
    bool fail;
    std::vector<std::string> log;
    bool registered_after;
    std::string code;  // of a failure; empty for success
  } cases[] = {
      {R"({"startWithComputer":true})", false, false, {"enable"}, true, ""},
      {R"({"startWithComputer":true})", true, false, {"enable"}, true, ""},
      {R"({"startWithComputer":true})", false, true, {"enable"}, false, "INTERNAL"},
      {R"({"startWithComputer":false})", true, false, {"enabled?", "disable"}, false, ""},
      {R"({"startWithComputer":false})", false, false, {"enabled?"}, false, ""},
      {R"({"startWithComputer":"yes"})", false, false, {}, false, "VALIDATION_FAILED"},
      // Made even when the rest of the patch then fails.
      {R"({"startWithComputer":true,"keepRunning":"no"})",
       false,
       false,
       {"enable"},
       true,
       "VALIDATION_FAILED"},
  };
  for (const auto& c : cases) {
    // A new engine and a new log for each case, so that no setting or entry carries over.
    EngineShell fixture;
    fixture.autostart->on = c.registered_before;
    fixture.autostart->fail = c.fail;
    auto result = run(*fixture.shell,
                      R"({"cmd":"call","args":{"method":"settings.set","args":)" + c.patch + "}}");
    EXPECT_EQ(fixture.autostart->log, c.log) << c.patch;
    EXPECT_EQ(fixture.autostart->on, c.registered_after) << c.patch;
    if (c.code.empty()) {
      // The error is read only when there is one, since asking a successful result for its error
      // is undefined.
      EXPECT_TRUE(result) << c.patch << " " << (result ? "" : result.error().value.dump());
    } else {
      ASSERT_FALSE(result) << c.patch;
      EXPECT_EQ(result.error().value["code"], c.code) << c.patch;
    }
    if (c.fail) {
      EXPECT_EQ(result.error().value["detail"], "no autostart folder");
      // A failed registration stops the change, so the stored setting does not claim a start that
      // the computer does not know of.
      EXPECT_EQ(fixture.shell->engine()->settings.copy().start_with_computer, false);
    }
  }
}

}  // namespace
}  // namespace quorvix::desktop
