#include "engine/api/dispatch.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

#include <atomic>
#include <set>
#include <sstream>
#include <thread>

#include "db/library/keywords.h"
#include "db/library/products.h"
#include "engine/api/tests/api_fixture.h"

namespace quorvix::engine::api {
namespace {

using nlohmann::json;

// Keeps what spdlog's default logger writes while the guard lives.
class LogCapture {
 public:
  LogCapture() : sink_(std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(16)) {
    previous_ = spdlog::default_logger();
    auto logger = std::make_shared<spdlog::logger>("capture", sink_);
    logger->set_pattern("%l %v");
    spdlog::set_default_logger(logger);
  }
  ~LogCapture() { spdlog::set_default_logger(previous_); }
  // Without the line ends the formatter adds.
  std::vector<std::string> lines() {
    auto out = sink_->last_formatted();
    for (auto& line : out) {
      if (line.ends_with('\n')) line.pop_back();
    }
    return out;
  }

 private:
  std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink_;
  std::shared_ptr<spdlog::logger> previous_;
};

// Every object of the value, at every depth, has its keys in byte order.
bool keys_sorted(const json& value) {
  if (value.is_array()) return std::ranges::all_of(value, keys_sorted);
  if (!value.is_object()) return true;
  std::string last;
  bool first = true;
  for (const auto& [key, item] : value.items()) {
    if (!first && key <= last) return false;
    first = false;
    last = key;
    if (!keys_sorted(item)) return false;
  }
  return true;
}

using Dispatch = ApiTest;

TEST_F(Dispatch, NamesMatchByteForByte) {
  LogCapture log;
  struct Case {
    std::string_view name, message;
  } cases[] = {
      {"", "There is no \u201c\u201d."},
      {"Status", "There is no \u201cStatus\u201d."},
      {" status", "There is no \u201c status\u201d."},
      {"status ", "There is no \u201cstatus \u201d."},
  };
  for (const auto& c : cases) {
    auto answer = call(c.name);
    ASSERT_FALSE(answer) << c.name;
    EXPECT_EQ(answer.error().code(), "NOT_FOUND");
    EXPECT_EQ(answer.error().message, c.message);
    EXPECT_FALSE(answer.error().detail);
  }
  EXPECT_TRUE(call("status"));
  // One info line per unknown name, and none for the request that worked.
  EXPECT_EQ(log.lines().size(), std::size(cases));
  EXPECT_EQ(log.lines()[1], "info method=Status NOT_FOUND: There is no \u201c\u2026\u201d. ");
}

TEST_F(Dispatch, UnknownNameIsLoggedWithControlBytesEscaped) {
  LogCapture log;
  ASSERT_FALSE(call("status\n\x1b[2Jinfo forged line"));
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(log.lines()[0].find('\n'), std::string::npos);
  EXPECT_NE(log.lines()[0].find("method=status\\x0a\\x1b[2Jinfo"), std::string::npos)
      << log.lines()[0];
}

TEST_F(Dispatch, ArgsThatAreNullOrNotAnObject) {
  LogCapture log;
  for (const json& args : {json(nullptr), json::array({1}), json("x")}) {
    EXPECT_TRUE(call("status", args)) << args.dump();
    auto undo = call("undo", args);
    ASSERT_FALSE(undo);
    EXPECT_EQ(undo.error().code(), "VALIDATION_FAILED");
    EXPECT_TRUE(undo.error().detail->starts_with("id: ")) << *undo.error().detail;
  }
  // A bad argument is answered without a log line.
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(Dispatch, TheFirstBadArgumentInReadingOrderWins) {
  auto answer = call("search", json{{"limit", "many"}, {"text", 5}});
  ASSERT_FALSE(answer);
  EXPECT_TRUE(answer.error().detail->starts_with("text: "));
  answer = call("search", json{{"limit", "many"}, {"text", "x"}});
  ASSERT_FALSE(answer);
  EXPECT_TRUE(answer.error().detail->starts_with("limit: "));
}

TEST_F(Dispatch, AnswerKeysAreInByteOrder) {
  for (std::string_view method : {"boot", "status", "status.sources", "checks.coverage"}) {
    json answer = ok(method);
    EXPECT_TRUE(keys_sorted(answer)) << method << " " << answer.dump();
  }
  // The settings and countries are written in field order elsewhere; here they are sorted.
  json boot = ok("boot");
  EXPECT_EQ(boot["settings"].begin().key(), "aiOn");
  EXPECT_EQ(boot["countries"][0].begin().key(), "code");
  EXPECT_EQ(boot["library"].dump(), R"({"folders":[],"products":[]})");
}

TEST_F(Dispatch, EveryNameIsInTheTableOnce) {
  std::set<std::string_view> names;
  for (const Method& m : methods()) {
    EXPECT_TRUE(names.insert(m.name).second) << m.name;
    EXPECT_EQ(find_method(m.name), &m);
  }
  // A name outside the table is absent, never answered with a stand-in.
  EXPECT_EQ(find_method("overview.all"), nullptr);
}

// A server answers a quick method on the thread that reads its requests: nothing in it may
// wait there.
TEST_F(Dispatch, NoQuickMethodWaitsOrTakesLong) {
  int quick = 0;
  for (const Method& m : methods()) {
    if (!m.quick) continue;
    ++quick;
    EXPECT_FALSE(m.waits || m.slow) << m.name;
  }
  EXPECT_GT(quick, 0);
}

TEST_F(Dispatch, TheTableHoldsEveryNameWithAHandler) {
  const std::set<std::string_view> expected = {"boot",
                                               "status",
                                               "status.sources",
                                               "status.countries",
                                               "changes",
                                               "undo",
                                               "settings.set",
                                               "pause",
                                               "search",
                                               "check.all",
                                               "check.product",
                                               "check.tracked",
                                               "check.queries",
                                               "checks.failed",
                                               "checks.coverage",
                                               "library",
                                               "product.add",
                                               "product.rename",
                                               "product.pause",
                                               "product.link",
                                               "product.unlinkPlay",
                                               "product.countries",
                                               "product.removeCountry",
                                               "product.delete",
                                               "product.move",
                                               "folder.add",
                                               "folder.rename",
                                               "folder.delete",
                                               "idea",
                                               "idea.toApp",
                                               "find",
                                               "rival.add",
                                               "rival.link",
                                               "rival.delete",
                                               "developers",
                                               "developer.watch",
                                               "developer.unwatch",
                                               "keywords",
                                               "keywords.add",
                                               "keywords.delete",
                                               "keywords.copy",
                                               "keyword.detail",
                                               "keyword.history",
                                               "keyword.day",
                                               "keyword.results",
                                               "keyword.note",
                                               "tags",
                                               "tag.add",
                                               "tag.set",
                                               "tag.rename",
                                               "tag.delete",
                                               "note.add",
                                               "note.edit",
                                               "note.delete",
                                               "overview",
                                               "starters",
                                               "research",
                                               "hints",
                                               "compare",
                                               "popular",
                                               "discover",
                                               "suggest.tail",
                                               "suggest.trends",
                                               "suggest.brands",
                                               "suggest.lists",
                                               "spread",
                                               "shared",
                                               "sides",
                                               "happenings",
                                               "play.ranks",
                                               "page",
                                               "page.changes",
                                               "app.charts",
                                               "app.ratings",
                                               "app.ratingDays",
                                               "app.reviews",
                                               "app.reviewsWaiting",
                                               "app.readReviews",
                                               "topics",
                                               "topics.langs",
                                               "topic.add",
                                               "topic.delete",
                                               "charts",
                                               "charts.movers",
                                               "draft",
                                               "draft.save",
                                               "draft.mark",
                                               "copy.check",
                                               "events",
                                               "alerts.sample",
                                               "channels",
                                               "channel.add",
                                               "channel.confirm",
                                               "channel.remove",
                                               "channel.test",
                                               "backups",
                                               "backup.now",
                                               "backup.restore",
                                               "data.delete",
                                               "export.keywords",
                                               "export.history",
                                               "export.chart",
                                               "export.rivals",
                                               "import.preview",
                                               "import.run",
                                               "tickets",
                                               "tickets.read",
                                               "ticket.new",
                                               "ticket.reply",
                                               "ticket.close",
                                               "crash",
                                               "crash.note",
                                               "crash.answer",
                                               "outbox",
                                               "play.consent",
                                               "play.proxy",
                                               "deepl",
                                               "deepl.set",
                                               "ai",
                                               "ai.setup",
                                               "ai.newToken"};
  ASSERT_EQ(expected.size(), 121u);
  std::set<std::string_view> names;
  for (const Method& m : methods()) {
    EXPECT_NE(m.handler, nullptr) << m.name;
    names.insert(m.name);
  }
  EXPECT_EQ(names, expected);
}

// Text stored before it was checked, or a store's bytes, may not be valid UTF-8: its answer is
// still written, with U+FFFD in place of what is no text.
TEST_F(Dispatch, AnswerTextReplacesBytesThatAreNoText) {
  struct Case {
    json answer;
    std::string_view text;
  } cases[] = {
      {json("hab\xFFit"), "\"hab\uFFFDit\""},
      {json{{"k\xC3", {1, "t\xE2\x82"}}}, "{\"k\uFFFD\":[1,\"t\uFFFD\"]}"},
      {json{{"fine", "caf\u00E9"}}, "{\"fine\":\"caf\u00E9\"}"},
  };
  for (const auto& c : cases) EXPECT_EQ(answer_text(c.answer), c.text) << c.text;

  auto product =
      db::add_product(db(), db::NewProduct{"app", "Habits", "", "", {}, {}, {"us"}}, kNow);
  ASSERT_TRUE(product);
  std::vector<std::string> texts = {"hab\xFFit"}, countries = {"us"};
  ASSERT_TRUE(db::add_tracked_keywords(db(), *product, texts, countries, core::Platform::Iphone,
                                       "you", kNow));
  for (std::string_view method : {"keywords", "export.keywords"}) {
    const json answer = ok(method, {{"product", *product}, {"country", "us"}});
    EXPECT_NE(answer_text(answer).find("hab\uFFFDit"), std::string::npos) << method;
  }
}

// A method that reads an argument the request names: its failure names the key.
ApiResult<json> reads_the_named_key(Request& r) {
  return r.args.at(r.args.at("key").get<std::string>());
}

TEST_F(Dispatch, FailedRequestsAreLoggedScrubbed) {
  const Method reader{"reader", reads_the_named_key};
  struct Case {
    std::string method;
    json args;
    std::string secret, kept;
  } cases[] = {
      {"/home/ann/notes.db", json::object(), "/home/ann", "method=\u2026/notes.db NOT_FOUND"},
      {"ann@example.com", json::object(), "ann@example.com", "method=\u2026 NOT_FOUND"},
      {"reader", {{"key", "/home/ann/x.db"}}, "/home/ann", "key \u2026/x.db' not found"},
      {"reader", {{"key", "C:\\Users\\ann\\x.db"}}, "ann", "key \u2026/x.db' not found"},
  };
  for (const Case& c : cases) {
    LogCapture log;
    auto answer = c.method == "reader" ? run_method(reader, engine(), Caller::page(), c.args)
                                       : call(c.method, c.args);
    ASSERT_FALSE(answer) << c.method;
    ASSERT_EQ(log.lines().size(), 1u) << c.method;
    const std::string line = log.lines()[0];
    EXPECT_EQ(line.find(c.secret), std::string::npos) << line;
    EXPECT_NE(line.find(c.kept), std::string::npos) << line;
  }
}

// A method whose answer cannot be read out of JSON.
ApiResult<json> reads_a_text_as_a_number(Request& r) { return r.args.at("n").get<std::int64_t>(); }

TEST_F(Dispatch, AJsonConversionFailureIsAnsweredAndLoggedOnce) {
  LogCapture log;
  const Method broken{"broken", reads_a_text_as_a_number};
  auto answer = run_method(broken, engine(), Caller::page(), json{{"n", "five"}});
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().code(), "VALIDATION_FAILED");
  EXPECT_EQ(answer.error().message, "Something in that request was not right.");
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_TRUE(log.lines()[0].starts_with("info method=broken VALIDATION_FAILED: "))
      << log.lines()[0];
}

// A method that waits until its request is dropped.
ApiResult<json> wait_for_stop(Request& r) {
  const auto caller_thread = r.args.at("thread").get<std::string>();
  std::ostringstream here;
  here << std::this_thread::get_id();
  while (!r.stop.stop_requested()) std::this_thread::yield();
  return json{{"sameThread", here.str() == caller_thread}};
}

TEST_F(Dispatch, WaitingMethodsRunOffTheCallersThreadAndEndWhenDropped) {
  const Method waiting{"wait", wait_for_stop, true};
  std::stop_source drop;
  std::atomic<bool> answered = false;
  std::optional<ApiResult<json>> answer;
  std::jthread caller([&] {
    std::ostringstream me;
    me << std::this_thread::get_id();
    answer.emplace(run_method(waiting, engine(), Caller::page(), json{{"thread", me.str()}},
                              DispatchContext{drop.get_token(), {}}));
    answered = true;
  });
  EXPECT_FALSE(answered.load());
  drop.request_stop();
  caller.join();
  ASSERT_TRUE(answer && *answer);
  EXPECT_EQ((**answer)["sameThread"], false);
}

}  // namespace
}  // namespace quorvix::engine::api
