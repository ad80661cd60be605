#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "apps/bridge/bridge_server.h"
#include "apps/bridge/history_maker.h"
#include "apps/bridge/request_checks.h"
#include "db/library/pages.h"
#include "engine/api/args.h"
#include "engine/api/dispatch.h"
#include "engine/api/written_answer.h"
#include "engine/launch/launch.h"
#include "engine/planning/check_run.h"
#include "stores/app_store_charts.h"
#include "stores/app_store_hints.h"
#include "stores/app_store_page.h"
#include "stores/app_store_search.h"
#include "stores/fetcher.h"
#include "stores/hosts.h"
#include "stores/limiter.h"
#include "stores/play_details.h"
#include "stores/rules.h"
#include "stores/store_source.h"
#include "stores/text.h"
#include "testing/head_shapes.h"
#include "testing/loopback.h"
#include "testing/open_connection.h"
#include "testing/temp_folder.h"
#include "testing/test_db.h"
#include "testing/test_store.h"
#include "testing/whole_answers.h"

namespace quorvix::bridge {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
using testing::app_page_answer;
using testing::chart_answer;
using testing::hints_answer;
using testing::kFirstSearchApp;
using testing::kPlayPicturePath;
using testing::kSearchApps;
using testing::lookup_answer;
using testing::moved_days;
using testing::search_answer;
using testing::TestStore;

TEST(BridgeChecks, HostAndOriginNameThisBridgeOnly) {
  struct Case {
    std::string_view host;
    bool ok;
  } hosts[] = {{"127.0.0.1:4100", true},
               {"localhost:4100", true},
               {"LOCALHOST:4100", true},
               {"127.0.0.1:4101", false},
               {"evil.example:4100", false},
               {"127.0.0.1", false},
               {"", false}};
  for (auto c : hosts) EXPECT_EQ(host_allowed(c.host, 4100), c.ok) << c.host;
  EXPECT_TRUE(origin_allowed(std::nullopt, 4100));
  EXPECT_TRUE(origin_allowed("http://127.0.0.1:4100", 4100));
  EXPECT_TRUE(origin_allowed("http://localhost:4100", 4100));
  EXPECT_FALSE(origin_allowed("http://evil.example", 4100));
  EXPECT_FALSE(origin_allowed("null", 4100));
  EXPECT_FALSE(origin_allowed("https://127.0.0.1:4100", 4100));
}

TEST(BridgeChecks, ReadsCookiesTokensAndContentTypes) {
  EXPECT_EQ(cookie_value("a=1; quorvix-bridge=tok ; b=2", "quorvix-bridge"), "tok");
  EXPECT_EQ(cookie_value("xquorvix-bridge=tok", "quorvix-bridge"), std::nullopt);
  EXPECT_TRUE(same_token("abc", "abc"));
  EXPECT_FALSE(same_token("abd", "abc"));
  EXPECT_FALSE(same_token("", ""));
  EXPECT_TRUE(is_json_type("application/json"));
  EXPECT_TRUE(is_json_type("Application/JSON; charset=utf-8"));
  EXPECT_FALSE(is_json_type("text/plain"));
  EXPECT_FALSE(is_json_type("application/x-www-form-urlencoded"));
  EXPECT_FALSE(is_json_type(""));
}

TEST(BridgeChecks, KeepsTheArgumentsAsTheyWereSent) {
  struct Case {
    std::string_view body;
    std::optional<std::string_view> method, args;
  } cases[] = {
      {R"({"method":"boot"})", "boot", "{}"},
      {R"({"method":"x","args":{"filter":{"a":1,"a":2}}})", "x", R"({"filter":{"a":1,"a":2}})"},
      {R"( { "args" : [1, "}\"]"] , "method" : "y" } )", "y", R"([1, "}\"]"])"},
      {R"({"method":"z","args":null})", "z", "null"},
      {R"({"\u0061rgs":{"b":true},"method":"w"})", "w", R"({"b":true})"},
      {R"({"args":{}})", std::nullopt, std::nullopt},
      {R"([1])", std::nullopt, std::nullopt},
      {R"({"method":)", std::nullopt, std::nullopt},
      // The parser skips a byte-order mark; the arguments would be lost, so it is refused.
      {"\xEF\xBB\xBF{\"method\":\"app\",\"args\":{\"id\":1}}", std::nullopt, std::nullopt},
      // One rule for every reader: nothing after the value, a NUL byte included.
      {std::string_view("{\"method\":\"status\",\"args\":{}}\0junk", 34), std::nullopt,
       std::nullopt},
      {R"({"method":"status"} x)", std::nullopt, std::nullopt},
  };
  for (auto c : cases) {
    std::string why;
    auto call = read_call_body(c.body, why);
    ASSERT_EQ(call.has_value(), c.method.has_value()) << c.body;
    if (!call) continue;
    EXPECT_EQ(call->method, *c.method);
    EXPECT_EQ(call->args_text, *c.args);
  }
}

TEST(BridgeChecks, LooksAtTheDepthBeforeParsing) {
  // Deeper than the engine's reader takes: refused before anything is built (ten million
  // brackets took seconds and hundreds of megabytes to build).
  const auto nested = [](std::size_t depth) {
    return R"({"method":"x","args":)" + std::string(depth, '[') + std::string(depth, ']') + "}";
  };
  std::string why;
  EXPECT_FALSE(read_call_body(nested(129), why));
  EXPECT_EQ(why, "The body is not a JSON object.");
  EXPECT_FALSE(read_call_body(R"({"method":"x","args":)" + std::string(10'000'000, '['), why));
  EXPECT_TRUE(read_call_body(nested(127), why));
}

TEST(BridgeTestMode, ReadsMovedDaysAndTurnsTheSearchByThem) {
  struct Case {
    std::string_view line;
    std::optional<std::int64_t> days;
  } cases[] = {{"days -14", -14},
               {"days 0", 0},
               {"days 3", 3},
               {"days", std::nullopt},
               {"days x", std::nullopt},
               {"days 2 ", std::nullopt},
               {"days 99999", std::nullopt},
               {"hours 2", std::nullopt}};
  for (auto c : cases) EXPECT_EQ(moved_days(c.line), c.days) << c.line;

  auto first_id = [](std::int64_t moved) {
    return json::parse(search_answer("ab", moved))["results"][0]["trackId"].get<std::uint64_t>();
  };
  // "ab" sums to 195, 3 past a multiple of the eight apps.
  EXPECT_EQ(first_id(0), kFirstSearchApp + 3);
  EXPECT_EQ(first_id(1), kFirstSearchApp + 4);
  EXPECT_EQ(first_id(-3), kFirstSearchApp);
  EXPECT_EQ(first_id(-4), kFirstSearchApp + 7);
}

TEST(BridgeTestMode, TheEnginesClockFollowsTheMovedDays) {
  TestStore store;
  auto parts = store.launch_parts();
  const std::int64_t wall = engine::system_clock()();
  store.days_moved->store(-20);
  EXPECT_NEAR(static_cast<double>(parts.engine.clock()), static_cast<double>(wall - 20 * 86'400),
              5);
  store.days_moved->store(0);
  EXPECT_NEAR(static_cast<double>(parts.engine.clock()), static_cast<double>(wall), 5);
}

// The store's own readers take the test mode's answers, and the moved days change them.
TEST(BridgeTestMode, ServesPagesLookupsAndChartsThatTheStoreReadersTake) {
  const std::uint64_t id = kFirstSearchApp + 2;
  auto page =
      stores::parse_app_page(app_page_answer(id, -14), std::to_string(id), stores::default_rules());
  ASSERT_TRUE(page.has_value());
  auto later =
      stores::parse_app_page(app_page_answer(id, 0), std::to_string(id), stores::default_rules());
  ASSERT_TRUE(later.has_value());
  EXPECT_EQ(page->info.name, "App " + std::to_string(id));
  EXPECT_LT(page->info.ratings.value_or(0), later->info.ratings.value_or(0));
  EXPECT_NE(page->info.version, later->info.version);
  EXPECT_EQ(page->info.screenshots.size(), 5U);

  auto looked_up = stores::parse_search_answer(lookup_answer(std::to_string(id) + ",12,x", 0));
  ASSERT_TRUE(looked_up.has_value());
  ASSERT_EQ(looked_up->size(), 1U);
  EXPECT_EQ((*looked_up)[0].categories.at(0).id, "6007");

  auto free_today = stores::parse_chart(chart_answer("topfreeapplications", 0));
  auto free_before = stores::parse_chart(chart_answer("topfreeapplications", -1));
  ASSERT_TRUE(free_today.has_value() && free_before.has_value());
  ASSERT_EQ(free_today->size(), kSearchApps);
  EXPECT_NE((*free_today)[0].key, (*free_before)[0].key);
}

// A competitor's first page comes after its lookup: the two say the same of the app, so the
// page store finds no change, as the real store's lookup and page would give none.
TEST(BridgeTestMode, AFirstPageAfterItsLookupChangesNothing) {
  const std::uint64_t id = kFirstSearchApp + 5;
  const std::string key = std::to_string(id);
  auto looked_up = stores::parse_search_answer(lookup_answer(key, 0));
  ASSERT_TRUE(looked_up.has_value());
  ASSERT_EQ(looked_up->size(), 1U);
  auto page = stores::parse_app_page(app_page_answer(id, 0), key, stores::default_rules());
  ASSERT_TRUE(page.has_value());

  testing::TestDb db;
  const std::int64_t now = 1'780'000'000;
  auto first = db::save_page(db.db(), "us", (*looked_up)[0], nullptr, now);
  ASSERT_TRUE(first.has_value());
  auto read = db::save_page(db.db(), "us", page->info, &*page, now + 5);
  ASSERT_TRUE(read.has_value());
  for (const core::PageDiff& change : read->changes) {
    ADD_FAILURE() << change.what << ": " << change.before.value_or("none") << " -> "
                  << change.after.value_or("none");
  }
}

TEST(BridgeTestMode, TheStoreReadersReachItsPagesLookupsAndCharts) {
  TestStore store;
  auto fetcher = stores::Fetcher::create(store.launch_parts().fetcher);
  ASSERT_TRUE(fetcher.has_value());
  const std::string key = std::to_string(kFirstSearchApp + 2);
  auto page = stores::app_page(*fetcher, key, "us", {});
  ASSERT_TRUE(page.has_value()) << page.error().text;
  EXPECT_EQ(page->info.name, "App " + key);
  const std::string keys[] = {key};
  auto looked_up = stores::lookup(*fetcher, keys, "gb", {});
  ASSERT_TRUE(looked_up.has_value()) << looked_up.error().text;
  EXPECT_EQ(looked_up->size(), 1U);
  auto chart = stores::top_chart(*fetcher, stores::Chart::Free, "6007", "us", {});
  ASSERT_TRUE(chart.has_value()) << chart.error().text;
  EXPECT_EQ(chart->size(), kSearchApps);

  auto play = stores::play_page(*fetcher, "app.test.play", "us", {});
  ASSERT_TRUE(play.has_value()) << play.error().text;
  EXPECT_EQ(play->info.name, "Play app.test.play");
  EXPECT_EQ(play->info.subtitle, "Plan the day on Android");
  EXPECT_EQ(play->info.installs, "10,000+");
  EXPECT_EQ(play->info.ratings, 1000U);
  EXPECT_EQ(play->info.developer, "Lantern Works");
  ASSERT_EQ(play->info.screenshots.size(), 5U);
  EXPECT_TRUE(play->info.updated.has_value());
}

// A bridge over a real engine on a temporary folder, the stores played by the fake server.
class BridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ofstream(page_ / "index.html") << "<!doctype html><title>page</title>";
    std::filesystem::create_directories(page_ / "assets");
    std::ofstream(page_ / "assets" / "app.js") << "console.log(1)";
    start(25s);
  }
  void TearDown() override {
    server_.reset();
    if (engine_) engine::stop_engine(**engine_);
  }

  void start(std::chrono::milliseconds hold, const mcp::HttpOptions& http = {}) {
    if (!engine_) engine_ = engine::launch_engine(data_.path(), store_.launch_parts());
    ASSERT_TRUE(engine_.has_value());
    server_ = std::make_unique<BridgeServer>(*engine_, BridgeOptions{0, page_.path(), hold, http});
    ASSERT_TRUE(server_->start());
    port_ = server_->port();
  }

  httplib::Client client() {
    httplib::Client c("127.0.0.1", port_);
    c.set_read_timeout(30, 0);
    return c;
  }
  httplib::Headers own(httplib::Headers more = {}) {
    more.emplace("Cookie", fmt::format("{}={}", kTokenCookie, server_->token()));
    return more;
  }
  httplib::Result call(std::string body, httplib::Headers headers) {
    return client().Post("/engine/call", headers, body, "application/json");
  }

  testing::TempFolder data_, page_;
  TestStore store_;
  OpenedEngine engine_ = std::unexpected(engine::ApiError{});
  std::unique_ptr<BridgeServer> server_;
  int port_ = 0;
};

TEST_F(BridgeTest, ServesThePageWithTheTokenAndFallsBackToItsDocument) {
  auto c = client();
  auto doc = c.Get("/app/3/keywords");
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->status, 200);
  EXPECT_EQ(doc->body, "<!doctype html><title>page</title>");
  EXPECT_EQ(doc->get_header_value("Set-Cookie"),
            fmt::format("quorvix-bridge={}; Path=/; HttpOnly; SameSite=Strict", server_->token()));
  auto script = c.Get("/assets/app.js");
  ASSERT_TRUE(script);
  EXPECT_EQ(script->body, "console.log(1)");
  EXPECT_EQ(script->get_header_value("Content-Type"), "text/javascript; charset=utf-8");
  EXPECT_FALSE(script->has_header("Set-Cookie"));
  // A path that climbs out of the page folder gets the document, never the file.
  auto out = c.Get("/../../../../etc/passwd");
  ASSERT_TRUE(out);
  EXPECT_EQ(out->body, "<!doctype html><title>page</title>");
}

TEST_F(BridgeTest, AnswersEngineCallsAndTheirErrors) {
  auto boot = call(R"({"method":"boot","args":{}})", own());
  ASSERT_TRUE(boot);
  EXPECT_EQ(boot->status, 200);
  EXPECT_TRUE(json::parse(boot->body).contains("settings"));

  auto added =
      call(R"({"method":"product.add","args":{"name":"Focus","countries":["us"]}})", own());
  ASSERT_TRUE(added);
  EXPECT_EQ(added->status, 200) << added->body;
  EXPECT_EQ(json::parse(added->body)["name"], "Focus");

  auto unknown = call(R"({"method":"no.such","args":{}})", own());
  ASSERT_TRUE(unknown);
  EXPECT_GE(unknown->status, 400);
  auto error = json::parse(unknown->body);
  EXPECT_TRUE(error["code"].is_string());
  EXPECT_TRUE(error["message"].is_string());

  auto bad = call("not json", own());
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->status, 400);
  EXPECT_EQ(json::parse(bad->body)["code"], "VALIDATION_FAILED");
}

TEST_F(BridgeTest, SendsAWrittenAnswerWhole) {
  auto added =
      call(R"({"method":"product.add","args":{"name":"Focus","countries":["us"]}})", own());
  ASSERT_TRUE(added);
  const json product = json::parse(added->body)["id"];
  ASSERT_TRUE(call(json{{"method", "keywords.add"},
                        {"args", {{"product", product}, {"text", "habit, focus timer"}}}}
                       .dump(),
                   own()));
  // The keywords and the library are written answers, sent from the text the engine keeps.
  for (const json& body : {json{{"method", "keywords"}, {"args", {{"product", product}}}},
                           json{{"method", "library"}, {"args", json::object()}}}) {
    auto answer = call(body.dump(), own());
    ASSERT_TRUE(answer) << body;
    EXPECT_EQ(answer->status, 200) << body;
    auto direct = engine::api::dispatch(**engine_, engine::Caller::page(),
                                        body["method"].get<std::string>(), body["args"]);
    ASSERT_TRUE(direct);
    EXPECT_EQ(answer->body, engine::api::answer_text(*direct)) << body;
  }
}

TEST_F(BridgeTest, RefusesWhatDoesNotComeFromItsOwnPage) {
  auto c = client();
  std::string boot = R"({"method":"boot"})";
  struct Case {
    std::string what;
    httplib::Result result;
    int status;
  } cases[] = {
      {"no token", call(boot, {}), 403},
      {"another token", call(boot, {{"Cookie", "quorvix-bridge=guess"}}), 403},
      {"foreign origin", call(boot, own({{"Origin", "http://evil.example"}})), 403},
      {"another page of the site", c.Get("/engine/events", own({{"Sec-Fetch-Site", "same-site"}})),
       403},
      {"rebound host", call(boot, own({{"Host", "evil.example:" + std::to_string(port_)}})), 403},
      {"rebound host, page", c.Get("/", {{"Host", "evil.example"}}), 403},
      {"another type", c.Post("/engine/call", own(), boot, "text/plain"), 415},
      {"form", c.Post("/engine/call", own(), boot, "application/x-www-form-urlencoded"), 415},
      {"events without token", c.Get("/engine/events"), 403},
      {"picture without token", c.Get("/engine/picture?u=x"), 403},
  };
  for (auto& k : cases) {
    ASSERT_TRUE(k.result) << k.what;
    EXPECT_EQ(k.result->status, k.status) << k.what;
    EXPECT_EQ(json::parse(k.result->body)["code"], "FORBIDDEN") << k.what;
  }
  // The page itself, with its own origin, is let through.
  auto same = call(boot, own({{"Origin", fmt::format("http://localhost:{}", port_)}}));
  ASSERT_TRUE(same);
  EXPECT_EQ(same->status, 200);
}

TEST_F(BridgeTest, LongPollHandsOverTheEngineEventsInOrder) {
  // The engine's own start-up events (progress, a store check) may come in between: only the
  // marked ones are this test's.
  (*engine_)->events.send({{"type", "library"}, {"mark", 1}});
  (*engine_)->events.send({{"type", "keyword"}, {"mark", 2}});
  auto c = client();
  json seen = json::array();
  for (int poll = 0; poll < 50 && seen.size() < 2; ++poll) {
    auto got = c.Get("/engine/events", own());
    ASSERT_TRUE(got);
    ASSERT_EQ(got->status, 200);
    for (auto& e : json::parse(got->body)) {
      if (e.contains("mark")) seen.push_back(e);
    }
  }
  EXPECT_EQ(seen, json::parse(R"([{"type":"library","mark":1},{"type":"keyword","mark":2}])"));
}

TEST_F(BridgeTest, AnswersACallWhilePollsWaitAndConnectionsHang) {
  const std::string cookie = fmt::format("Cookie: {}={}\r\n", kTokenCookie, server_->token());
  const std::string host = fmt::format("Host: 127.0.0.1:{}\r\n", port_);
  std::vector<testing::OpenConnection> held;
  for (int i = 0; i < 200; ++i) {
    held.emplace_back(port_, "GET /engine/events HTTP/1.1\r\n" + host + cookie + "\r\n");
  }
  for (int i = 0; i < 200; ++i) held.emplace_back(port_, "");
  for (int i = 0; i < 200; ++i) held.emplace_back(port_, "POST /engine/call HTTP/1.1\r\nHo");
  auto c = client();
  c.set_read_timeout(5, 0);
  auto status =
      c.Post("/engine/call", own(), R"({"method":"status","args":{}})", "application/json");
  ASSERT_TRUE(status);
  EXPECT_EQ(status->status, 200);
}

TEST_F(BridgeTest, TakesNoMoreBodyThanTheLargestArgumentNeeds) {
  // A keyword text of the largest size, one keyword a line, is taken.
  std::string words;
  while (words.size() < engine::api::kMaxTextBytes - 10) words += "habit tracker\n";
  json add = {{"method", "keywords.add"}, {"args", {{"product", 999}, {"text", words}}}};
  auto taken = call(add.dump(), own());
  ASSERT_TRUE(taken);
  EXPECT_NE(taken->status, 413);
  auto large = call(std::string(5'000'000, ' '), own());
  ASSERT_TRUE(large);
  EXPECT_EQ(large->status, 413);
}

// Each page names its place in the stream: a poll of another page, or of one that has gone and
// whose wait has not ended, takes none of its events.
TEST_F(BridgeTest, LongPollsThatNameTheirPlaceEachGetEveryEvent) {
  auto c = client();
  auto start = c.Get("/engine/events?after=now", own());
  ASSERT_TRUE(start);
  ASSERT_EQ(start->status, 200);
  EXPECT_EQ(start->body, "[]");
  const std::string place = start->get_header_value("x-next-event");
  ASSERT_FALSE(place.empty());
  (*engine_)->events.send({{"type", "library"}, {"mark", 1}});
  const auto marked = [&](const std::string& after) {
    json seen = json::array();
    std::string at = after;
    for (int poll = 0; poll < 50 && seen.empty(); ++poll) {
      auto got = client().Get("/engine/events?after=" + at, own());
      if (!got || got->status != 200) return json(nullptr);
      for (auto& e : json::parse(got->body)) {
        if (e.contains("mark")) seen.push_back(e);
      }
      at = got->get_header_value("x-next-event");
    }
    return seen;
  };
  const json expected = json::parse(R"([{"type":"library","mark":1}])");
  EXPECT_EQ(marked(place), expected);
  EXPECT_EQ(marked(place), expected);  // the other page's poll from the same place
  auto bad = c.Get("/engine/events?after=soon", own());
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->status, 400);
}

TEST_F(BridgeTest, LongPollAnswersAnEmptyListWhenNothingHappens) {
  server_.reset();
  start(0ms);
  // The engine's own start-up may still send an event or two: once those are taken, a poll
  // with nothing queued answers at once with an empty list.
  std::string body;
  for (int i = 0; i < 50 && body != "[]"; ++i) {
    auto got = client().Get("/engine/events", own());
    ASSERT_TRUE(got);
    EXPECT_EQ(got->status, 200);
    body = got->body;
  }
  EXPECT_EQ(body, "[]");
}

TEST_F(BridgeTest, FetchesPicturesThroughTheStorePictureRoad) {
  std::string png("\x89PNG\r\n\x1a\n0000", 12);
  testing::Response picture;
  picture.body = png;
  picture.content_type = "image/png";
  store_.server.on("GET", "/image/thumb/a.png/100x100bb.png", picture);
  auto c = client();
  auto got = c.Get(
      "/engine/"
      "picture?u=https%3A%2F%2Fis1-ssl.mzstatic.com%2Fimage%2Fthumb%2Fa.png%2F100x100bb.png",
      own());
  ASSERT_TRUE(got);
  EXPECT_EQ(got->status, 200);
  EXPECT_EQ(got->body, png);
  EXPECT_EQ(got->get_header_value("Content-Type"), "image/png");
  EXPECT_EQ(got->get_header_value("X-Content-Type-Options"), "nosniff");
  // Only the store picture hosts are fetched.
  auto other = c.Get("/engine/picture?u=https%3A%2F%2Fexample.com%2Fa.png", own());
  ASSERT_TRUE(other);
  EXPECT_EQ(other->status, 502);
}

// The test mode's answers read with the stores' own readers, and its pictures in the sizes
// the page asks for.
TEST_F(BridgeTest, TestModeServesFullRecordsSuggestionsAndPictures) {
  auto records = stores::parse_search_answer(lookup_answer("1700000002,not-an-id,42"));
  ASSERT_TRUE(records);
  ASSERT_EQ(records->size(), 1u);
  const core::AppInfo& app = records->front();
  EXPECT_EQ(app.key, "1700000002");
  EXPECT_EQ(app.screenshots.size(), 5u);
  EXPECT_EQ(app.languages, (std::vector<std::string>{"en", "de", "fr", "ja"}));
  EXPECT_EQ(app.size_bytes, 84215808u);
  ASSERT_EQ(app.categories.size(), 2u);
  EXPECT_EQ(app.categories.front().name, "Productivity");
  EXPECT_EQ(app.categories.back().name, "Health & Fitness");

  auto hints = stores::parse_hints(hints_answer("habit"));
  ASSERT_TRUE(hints);
  ASSERT_EQ(hints->size(), 7u);
  EXPECT_EQ(hints->front(), "habit");
  EXPECT_EQ((*hints)[1], "habit app");
  EXPECT_EQ(hints->back(), "best habit");

  auto c = client();
  auto shot = c.Get(
      "/engine/picture?u=" + stores::form_encode("https://is1-ssl.mzstatic.com/image/thumb/Test/v4/"
                                                 "1700000002/shot1.png/200x433bb.jpg"),
      own());
  ASSERT_TRUE(shot);
  EXPECT_EQ(shot->status, 200);
  EXPECT_EQ(shot->get_header_value("Content-Type"), "image/png");
  EXPECT_TRUE(shot->body.starts_with("\x89PNG"));

  auto play_shot =
      c.Get("/engine/picture?u=" +
                stores::form_encode("https://" + std::string(stores::kPlayPictureHost) +
                                    std::string(kPlayPicturePath) + "/shot2=w200"),
            own());
  ASSERT_TRUE(play_shot);
  EXPECT_EQ(play_shot->status, 200);
  EXPECT_TRUE(play_shot->body.starts_with("\x89PNG"));
}

// The engine's daily look for a well-known app is answered as a store that works answers it,
// so that the page shows no broken App Store search over the test mode.
TEST_F(BridgeTest, TheKnownAppCheckFindsTheStoreWorking) {
  auto found = stores::parse_search_answer(search_answer(engine::kKnownAppKeyword));
  ASSERT_TRUE(found);
  const auto within = std::min(engine::kKnownAppWithin, found->size());
  EXPECT_TRUE(std::any_of(found->begin(), found->begin() + within,
                          [](const core::AppInfo& a) { return a.key == engine::kKnownAppKey; }));

  // The check itself, through the engine's store readers, on its own day.
  engine::Engine& e = **engine_;
  ASSERT_TRUE(e.fetcher.has_value());
  auto store = std::make_shared<stores::SourceAdapter>(*e.fetcher, false);
  engine::check_run_task(e, {store, {}});
  auto status = call(R"({"method":"status","args":{}})", own());
  ASSERT_TRUE(status);
  ASSERT_EQ(status->status, 200) << status->body;
  EXPECT_EQ(json::parse(status->body)["broken"], json::array());
}

// Everything a pipe from the child brings until it closes or `done` says enough, within the
// time.
std::string read_pipe(int fd, std::chrono::seconds within,
                      const std::function<bool(const std::string&)>& done) {
  std::string got;
  const auto deadline = std::chrono::steady_clock::now() + within;
  pollfd waiting{fd, POLLIN, 0};
  std::array<char, 4096> buffer{};
  while (!done(got)) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || ::poll(&waiting, 1, static_cast<int>(left.count())) <= 0) break;
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n <= 0) break;
    got.append(buffer.data(), static_cast<std::size_t>(n));
  }
  return got;
}

// Whoever starts the bridge reads its address from the first line of its standard output; the
// log goes to standard error, also what is logged before the address (here the deletion that a
// marker in the data folder asks for).
TEST(BridgeProgram, PrintsItsAddressFirstAndLogsToStandardError) {
  testing::TempFolder data, page;
  std::ofstream(page / "index.html") << "<!doctype html>";
  std::ofstream(data / "delete") << "";
  int out[2];
  int err[2];
  ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(err, O_CLOEXEC), 0);
  const std::string program = QUORVIX_BRIDGE_PROGRAM;
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    ::dup2(err[1], STDERR_FILENO);
    ::execl(program.c_str(), program.c_str(), "--data", data.path().c_str(), "--page",
            page.path().c_str(), "--fake-store", nullptr);
    ::_exit(127);
  }
  ASSERT_GT(child, 0);
  ::close(out[1]);
  ::close(err[1]);
  const std::string first =
      read_pipe(out[0], 60s, [](const std::string& got) { return got.find('\n') != got.npos; });
  ::kill(child, SIGTERM);
  const std::string log = read_pipe(err[0], 60s, [](const std::string&) { return false; });
  int status = 0;
  ::waitpid(child, &status, 0);
  ::close(out[0]);
  ::close(err[0]);
  const std::string line = first.substr(0, first.find('\n'));
  EXPECT_TRUE(line.starts_with("http://127.0.0.1:") && line.ends_with('/')) << first;
  EXPECT_NE(log.find("open: the data was deleted as asked"), std::string::npos) << log;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(BridgeBroken, AnswersEveryCallWithTheOpeningError) {
  testing::TempFolder page;
  std::ofstream(page / "index.html") << "x";
  engine::ApiError damaged = engine::ApiError::of(engine::ApiErrorKind::DataDamaged);
  OpenedEngine broken = std::unexpected(damaged);
  BridgeServer server(broken, {0, page.path(), 0ms, {}});
  ASSERT_TRUE(server.start());
  httplib::Client c("127.0.0.1", server.port());
  auto got =
      c.Post("/engine/call", {{"Cookie", fmt::format("{}={}", kTokenCookie, server.token())}},
             R"({"method":"boot"})", "application/json");
  ASSERT_TRUE(got);
  EXPECT_EQ(got->status, 500);
  EXPECT_EQ(json::parse(got->body), json({{"code", "DATA_DAMAGED"}, {"message", damaged.message}}));
}

}  // namespace
}  // namespace quorvix::bridge

namespace quorvix::bridge {
namespace {

// The made data is what the engine answers afterwards: every keyword checked on each day,
// ranks where the answers put the product's app, and the checks left paused.
TEST(BridgeHistory, MakesCheckedKeywordsThroughTheEngine) {
  testing::TempFolder data;
  TestStore store;
  ASSERT_EQ(make_history(data.path(), store.launch_parts().engine, {.keywords = 30, .days = 3}),
            "");
  auto engine = engine::open_engine(data.path(), store.launch_parts().engine);
  ASSERT_TRUE(engine.has_value());
  EXPECT_TRUE((*engine)->paused);
  auto call = [&](std::string_view method, nlohmann::json args) {
    auto answer = engine::api::dispatch(**engine, engine::Caller::page(), method, std::move(args));
    EXPECT_TRUE(answer.has_value()) << method;
    // The keyword table comes as written text: read back to look inside.
    return engine::api::answer_value(answer.value_or(nlohmann::json()));
  };
  const auto products = call("library", nlohmann::json::object())["products"];
  ASSERT_EQ(products.size(), 1u);
  EXPECT_FALSE(products[0]["ios"].is_null());
  EXPECT_FALSE(products[0]["play"].is_null());
  EXPECT_EQ(products[0]["rivals"].size(), 2u);
  const auto id = products[0]["id"];
  const auto us = call("keywords", {{"product", id}, {"country", "us"}});
  ASSERT_EQ(us["rows"].size(), 30u);
  int ranked = 0;
  for (const auto& row : us["rows"]) {
    EXPECT_FALSE(row["checkedAt"].is_null()) << row["text"];
    EXPECT_EQ(row["checking"], false) << row["text"];
    ranked += row["rank"]["state"] == "ranked";
    EXPECT_EQ(row["trend"].size(), 30u);
  }
  EXPECT_EQ(ranked, 27);  // every tenth keyword's answers leave the app out
  EXPECT_EQ(us["rows"][0]["text"], "sleep tracker app");
  EXPECT_EQ(us["rows"][0]["rank"]["rank"], 1);
  EXPECT_EQ(call("keywords", {{"product", id}, {"country", "gb"}})["rows"].size(), 20u);
  engine::stop_engine(**engine);
}

// Made reviews are stored by the workers' writer: the engine lists, counts and filters them.
TEST(BridgeHistory, MakesReviewsThroughTheReviewWriter) {
  testing::TempFolder data;
  TestStore store;
  ASSERT_EQ(make_history(data.path(), store.launch_parts().engine, {.reviews = 1'200}), "");
  auto engine = engine::open_engine(data.path(), store.launch_parts().engine);
  ASSERT_TRUE(engine.has_value());
  auto call = [&](std::string_view method, nlohmann::json args) {
    auto answer = engine::api::dispatch(**engine, engine::Caller::page(), method, std::move(args));
    EXPECT_TRUE(answer.has_value()) << method;
    // The library comes as written text: read back to look inside.
    return engine::api::answer_value(answer.value_or(nlohmann::json()));
  };
  const auto product = call("library", nlohmann::json::object())["products"][0];
  const auto app = product["ios"]["id"];
  const auto all = call("app.reviews", {{"app", app}, {"filter", {{"limit", 5}}}});
  EXPECT_EQ(all["total"], 1'200);
  EXPECT_EQ(all["rows"].size(), 5u);
  // Saved 500 a fetch, one country after the other.
  EXPECT_EQ(call("app.reviews", {{"app", app}, {"filter", {{"country", "gb"}}}})["total"], 500);
  EXPECT_EQ(call("app.reviews", {{"app", app}, {"filter", {{"country", "de"}}}})["total"], 200);
  const auto low = call("app.reviews", {{"app", app}, {"filter", {{"stars", {1}}}}});
  EXPECT_GT(low["total"].get<int>(), 0);
  for (const auto& row : low["rows"]) EXPECT_EQ(row["stars"], 1);
  const auto rival = product["rivals"][0]["ios"]["id"];
  EXPECT_EQ(call("app.reviews", {{"app", rival}, {"filter", nlohmann::json::object()}})["total"],
            300);
  engine::stop_engine(**engine);
}

}  // namespace
}  // namespace quorvix::bridge

namespace quorvix::bridge {
namespace {

using quorvix::testing::answers_in;
using quorvix::testing::connect_loopback;
using quorvix::testing::exchange_raw;

// The bridge as a hostile local process meets it: raw bytes on loopback sockets.
class BridgeLimits : public BridgeTest {
 protected:
  std::string own_head(std::string_view method, std::string_view target) const {
    return fmt::format("{} {} HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nCookie: {}={}\r\n", method, target,
                       port_, kTokenCookie, server_->token());
  }
  std::string status_call(std::string_view extra = {}, bool close = true) const {
    const std::string body = R"({"method":"status","args":{}})";
    return own_head("POST", "/engine/call") +
           fmt::format("Content-Type: application/json\r\n{}{}Content-Length: {}\r\n\r\n{}", extra,
                       close ? "Connection: close\r\n" : "", body.size(), body);
  }
  // A status call on a new connection, answered within `within`.
  bool answers_within(std::chrono::milliseconds within) const {
    const std::string raw = exchange_raw(port_, status_call(), false, within);
    return raw.starts_with("HTTP/1.1 200");
  }
};

TEST_F(BridgeLimits, AnswersCallsWhileLongPollsInOtherFormsWait) {
  const std::string host = fmt::format("Host: 127.0.0.1:{}\r\n", port_);
  const std::string cookie = fmt::format("Cookie: {}={}\r\n", kTokenCookie, server_->token());
  const std::string forms[] = {
      "HEAD /engine/events HTTP/1.1\r\n", "GET /engine/%65vents HTTP/1.1\r\n",
      "GET  /engine/events HTTP/1.1\r\n", "GET\t/engine/events HTTP/1.1\r\n",
      "GET /engine/events?after=99999 HTTP/1.1\r\n"};
  std::vector<testing::OpenConnection> held;
  for (const std::string& form : forms) {
    for (int i = 0; i < 20; ++i) held.emplace_back(port_, form + host + cookie + "\r\n");
  }
  EXPECT_TRUE(answers_within(5s));
}

// Answered, and closed long before the idle time (5 s): nothing more can come.
TEST_F(BridgeLimits, AnswersARequestWhoseSenderEndsRightAfterIt) {
  int answered = 0;
  int closed = 0;
  for (int i = 0; i < 40; ++i) {
    bool ended = false;
    answered +=
        exchange_raw(port_, status_call({}, false), true, 2s, &ended).starts_with("HTTP/1.1 200");
    closed += ended;
  }
  EXPECT_EQ(answered, 40);
  EXPECT_EQ(closed, 40);
}

TEST_F(BridgeLimits, ServesAtMostOneRangeOfAPageFile) {
  std::ofstream(page_ / "assets" / "big.js") << std::string(1u << 20, 'a');
  std::string ranges = "Range: bytes=0-";
  for (int i = 0; i < 500; ++i) ranges += ",0-";
  const std::string many = exchange_raw(
      port_, own_head("GET", "/assets/big.js") + ranges + "\r\nConnection: close\r\n\r\n");
  ASSERT_FALSE(many.empty());
  EXPECT_LE(many.size(), (1u << 20) + 1024);
  EXPECT_TRUE(many.starts_with("HTTP/1.1 200")) << many.substr(0, 200);
  const std::string one = exchange_raw(
      port_, own_head("GET", "/assets/app.js") + "Range: bytes=2-5\r\nConnection: close\r\n\r\n");
  EXPECT_TRUE(one.starts_with("HTTP/1.1 206")) << one;
  EXPECT_TRUE(one.ends_with("\r\n\r\nnsol")) << one;
  EXPECT_NE(one.find("Content-Range: bytes 2-5/14"), std::string::npos) << one;
  const auto ranged = [&](std::string_view range) {
    return exchange_raw(port_, own_head("GET", "/assets/app.js") + "Range: " + std::string(range) +
                                   "\r\nConnection: close\r\n\r\n");
  };
  EXPECT_TRUE(ranged("bytes=-3").ends_with("\r\n\r\n(1)"));
  EXPECT_TRUE(ranged("bytes=11-99").ends_with("\r\n\r\n(1)"));
  const std::string past = ranged("bytes=20-");
  EXPECT_TRUE(past.starts_with("HTTP/1.1 416")) << past;
  EXPECT_NE(past.find("Content-Range: bytes */14"), std::string::npos) << past;
  EXPECT_TRUE(ranged("bytes=x-3").starts_with("HTTP/1.1 200"));
  // No range of an engine call.
  const std::string call = exchange_raw(port_, status_call("Range: bytes=0-0,0-0\r\n"));
  EXPECT_TRUE(call.starts_with("HTTP/1.1 200")) << call.substr(0, 200);
}

TEST_F(BridgeLimits, AnswersCallsWhileClientsLeavePageFilesUnread) {
  std::ofstream(page_ / "assets" / "big.js") << std::string(4u << 20, 'a');
  const std::string get = own_head("GET", "/assets/big.js") + "\r\n";
  std::vector<int> readers;
  for (int i = 0; i < 24; ++i) {
    const int fd = quorvix::testing::connect_loopback(port_, 2048);
    if (fd < 0) continue;
    quorvix::testing::send_all(fd, get + get);
    readers.push_back(fd);
  }
  EXPECT_TRUE(answers_within(3s));
  for (int fd : readers) ::close(fd);
}

// Calls that may wait (for a reader, for the keyring) or take long, among kept connections that
// ask for refusals and page files: every fourth of the connections carries one of the calls, so
// that however they fell to the server's loops, some loop holds both kinds.
class BridgeLoops : public BridgeLimits {
 protected:
  void SetUp() override {
    auto parts = store_.launch_parts();
    parts.engine.secrets = secrets_;
    engine_ = engine::launch_engine(data_.path(), std::move(parts));
    BridgeLimits::SetUp();
    for (int i = 0; i < 64; ++i) kept_.emplace_back(port_, std::string());
    ASSERT_TRUE(others_answered(true));
  }

  static bool carries_call(std::size_t i) { return i % 16 == 0; }

  // On each kept connection that carries no call (on all with `all`), a call that cannot be
  // read (refused on the loop) or a page file (read on a worker), each answered.
  bool others_answered(bool all = false) {
    const std::string unread = own_head("POST", "/engine/call") +
                               "Content-Type: application/json\r\nContent-Length: 1\r\n\r\n{";
    const std::string page = own_head("GET", "/assets/app.js") + "\r\n";
    std::vector<int> fds;
    std::vector<std::string_view> expected;
    for (std::size_t i = 0; i < kept_.size(); ++i) {
      if (!all && carries_call(i)) continue;
      const bool file = i % 2 == 0;
      quorvix::testing::send_all(kept_[i].fd(), file ? page : unread);
      fds.push_back(kept_[i].fd());
      expected.push_back(file ? "console.log(1)" : R"("code":"VALIDATION_FAILED")");
    }
    const auto got = quorvix::testing::whole_answers(fds, 10s);
    int answered = 0;
    for (std::size_t i = 0; i < got.size(); ++i) {
      answered += got[i].find(expected[i]) != std::string::npos;
    }
    EXPECT_EQ(answered, static_cast<int>(fds.size()));
    return answered == static_cast<int>(fds.size());
  }

  std::shared_ptr<engine::MemorySecretStore> secrets_ =
      std::make_shared<engine::MemorySecretStore>();
  std::vector<testing::OpenConnection> kept_;
};

TEST_F(BridgeLoops, ServesTheOtherConnectionsOfALoopWhileACallWaits) {
  struct Case {
    std::string_view method;
    std::string_view args;
    bool keyring;  // else every reader is held
  } cases[] = {
      {"overview", "{}", false},
      {"library", "{}", false},
      {"status", "{}", false},  // its counts kept by the call before the readers are held
      {"deepl", "{}", true},
      {"ai.newToken", "{}", true},
      {"settings.set", R"({"playProxy":"http://bob:secret@127.0.0.1:3128"})", true},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(exchange_raw(port_, status_call()).starts_with("HTTP/1.1 200"));
    std::array<std::optional<db::Db::ReadGuard>, 3> readers;
    if (c.keyring) {
      secrets_->set_prompt(engine::MemorySecretStore::Prompt::Up);
    } else {
      for (auto& reader : readers) reader.emplace((*engine_)->db->read_connection());
    }
    const std::string body = fmt::format(R"({{"method":"{}","args":{}}})", c.method, c.args);
    const std::string call =
        own_head("POST", "/engine/call") +
        fmt::format("Content-Type: application/json\r\nContent-Length: {}\r\n\r\n{}", body.size(),
                    body);
    std::vector<int> calls;
    for (std::size_t i = 0; i < kept_.size(); ++i) {
      if (!carries_call(i)) continue;
      quorvix::testing::send_all(kept_[i].fd(), call);
      calls.push_back(kept_[i].fd());
    }
    // The second round comes after each loop has surely read what was sent to it.
    const bool first = others_answered();
    const bool second = others_answered();
    EXPECT_TRUE(first && second) << c.method;
    secrets_->set_prompt(engine::MemorySecretStore::Prompt::Answered);
    for (auto& reader : readers) reader.reset();
    for (const std::string& got : quorvix::testing::whole_answers(calls, 20s)) {
      EXPECT_TRUE(got.starts_with("HTTP/1.1 200")) << c.method << ": " << got;
    }
  }
}

// This process's resident memory, in bytes.
std::size_t resident_bytes() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmRSS:")) return std::stoul(line.substr(6)) * 1024;
  }
  return 0;
}

// Readers that take in little and leave their answers unread hold the bridge's answers for
// as long as they like: the file's bytes are held once for all of them, and ranges, which
// are copies, only up to a bound.
TEST_F(BridgeLimits, HoldsAPageFileOnceForAllItsSlowReaders) {
  constexpr std::size_t kFile = 6u << 20;
  std::ofstream(page_ / "assets" / "big.js") << std::string(kFile, 'a');
  const std::size_t before = resident_bytes();
  std::vector<int> readers;
  for (int i = 0; i < 120; ++i) {
    const int fd = quorvix::testing::connect_loopback(port_, 2048);
    ASSERT_GE(fd, 0);
    readers.push_back(fd);
    quorvix::testing::send_all(
        fd, own_head("GET", "/assets/big.js") + (i % 2 == 0 ? "Range: bytes=1-\r\n" : "") + "\r\n");
  }
  // Each head has come: every answer is made and waits to be written.
  int answered = 0;
  for (const std::string& got : quorvix::testing::first_bytes(readers, 60s)) {
    answered += got.starts_with("HTTP/1.1 200") || got.starts_with("HTTP/1.1 206");
  }
  const std::size_t grown = resident_bytes() - std::min(before, resident_bytes());
  for (int fd : readers) ::close(fd);
  EXPECT_EQ(answered, 120);
  // 120 copies would be 720 MiB.
  EXPECT_LT(grown, 16 * kFile) << grown / (1u << 20) << " MiB";
  EXPECT_TRUE(answers_within(5s));
}

TEST_F(BridgeLimits, RefusesBareLineEndsAndControlBytesInTheHead) {
  const std::string body = R"({"method":"status","args":{}})";
  const std::string tail =
      fmt::format("Content-Type: application/json\r\nContent-Length: {}\r\n", body.size());
  struct Case {
    std::string name, bytes;
  } cases[] = {
      {"a bare LF ending a line",
       own_head("POST", "/engine/call") + "X-A: 1\n" + tail + "\r\n" + body},
      {"a lone CR in a value",
       own_head("POST", "/engine/call") + "X-A: 1\r2\r\n" + tail + "\r\n" + body},
      {"a NUL in a value", own_head("POST", "/engine/call") +
                               std::string("X-A: 1\0"
                                           "2\r\n",
                                           10) +
                               tail + "\r\n" + body},
      {"a blank before a colon",
       own_head("POST", "/engine/call") + "X-A : 1\r\n" + tail + "\r\n" + body},
  };
  for (const Case& c : cases) {
    const std::string raw = exchange_raw(port_, c.bytes);
    EXPECT_TRUE(raw.starts_with("HTTP/1.1 400")) << c.name << ": " << raw.substr(0, 200);
    EXPECT_EQ(answers_in(raw), 1) << c.name;
  }
}

TEST_F(BridgeLimits, HoldsNoMoreBodiesThanItsBudget) {
  const std::size_t size = 3u << 20;
  std::vector<int> held;
  for (int i = 0; i < 40; ++i) {
    const int fd = connect_loopback(port_);
    quorvix::testing::send_all(
        fd, own_head("POST", "/engine/call") +
                fmt::format("Content-Type: application/json\r\nContent-Length: {}\r\n\r\n", size));
    quorvix::testing::send_all(fd, std::string(size - 1, ' '));
    held.push_back(fd);
  }
  int busy = 0;
  for (const std::string& got : quorvix::testing::first_bytes(held, 2s)) {
    busy += got.starts_with("HTTP/1.1 503");
  }
  for (int fd : held) ::close(fd);
  EXPECT_GE(busy, 20);
  EXPECT_TRUE(answers_within(5s));
}

// A refusal decided from the head goes out at once and ends the connection, however much of
// the body is still to come.
TEST_F(BridgeLimits, AnswersARefusalFromTheHeadAtOnce) {
  const std::string foreign = fmt::format(
      "POST /engine/call HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nContent-Type: application/json\r\n",
      port_);
  const std::string own = own_head("POST", "/engine/call") + "Content-Type: application/json\r\n";
  struct Case {
    std::string name, bytes;
    int status;
  } cases[] = {
      {"a chunked call without the cookie",
       foreign + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n", 403},
      {"a length past the limit without the cookie", foreign + "Content-Length: 5000000\r\n\r\nxx",
       413},
      {"a length past the limit with the cookie", own + "Content-Length: 5000000\r\n\r\nxx", 413},
      // Declared past the limit, and only two bytes of it sent: refused from the size alone.
      {"a chunk size of 16 digits with the cookie",
       own + "Transfer-Encoding: chunked\r\n\r\nffffffffffffffff\r\nxx", 413},
      {"a chunk size of 15 digits with the cookie",
       own + "Transfer-Encoding: chunked\r\n\r\nfffffffffffffff\r\nxx", 413},
      {"a chunk of 8 MiB with the cookie", own + "Transfer-Encoding: chunked\r\n\r\n800000\r\nxx",
       413},
  };
  for (const Case& c : cases) {
    const std::string raw = exchange_raw(port_, c.bytes, false, 20s);
    EXPECT_TRUE(raw.starts_with(fmt::format("HTTP/1.1 {}", c.status)))
        << c.name << ": " << raw.substr(0, 200);
  }
}

// Slow uploads with the cookie hold what they sent, not the most a call may bring.
TEST_F(BridgeLimits, CountsTheBodiesItHoldsNotTheirLimits) {
  std::vector<testing::OpenConnection> slow;
  for (int i = 0; i < 12; ++i) {
    slow.emplace_back(port_, own_head("POST", "/engine/call") +
                                 "Content-Type: application/json\r\nExpect: 100-continue\r\n"
                                 "Transfer-Encoding: chunked\r\n\r\n");
  }
  for (const testing::OpenConnection& upload : slow) {
    ASSERT_TRUE(upload.receive_within(10s).starts_with("HTTP/1.1 100"));
    quorvix::testing::send_all(upload.fd(), "1\r\n \r\n");
  }
  EXPECT_TRUE(answers_within(10s));
}

// Long polls cannot take every place: a poll whose client has gone gives its place up, and
// past a share of the places the oldest poll is answered early. Nothing else frees a place
// here: the idle time is far off and the hold longer than the wait for the call.
TEST_F(BridgeLimits, LongPollsLeaveRoomForCalls) {
  mcp::HttpOptions http;
  http.most_connections = 32;
  http.idle_time = 120s;
  http.head_time = 120s;
  server_.reset();
  start(60s, http);
  const std::string poll = own_head("GET", "/engine/events") + "\r\n";
  for (int i = 0; i < 64; ++i) {
    const testing::OpenConnection leaving(port_, poll);
  }
  EXPECT_TRUE(answers_within(10s));
  std::vector<testing::OpenConnection> staying;
  for (int i = 0; i < 48; ++i) staying.emplace_back(port_, poll);
  EXPECT_TRUE(answers_within(10s));
}

// The page's document with every head up to 16 KiB, however many fields or cookies it holds
// (a browser's cookies for 127.0.0.1 among them), and 431 for every larger head: never a
// close without an answer.
TEST_F(BridgeLimits, AnswersEveryHeadUpTo16KiB) {
  const std::string start = fmt::format("GET / HTTP/1.1\r\nHost: 127.0.0.1:{}\r\n", port_);
  for (const quorvix::testing::HeadShape& shape : quorvix::testing::kHeadShapes) {
    for (std::size_t size = 1'000; size < 17'500; size += 73) {
      const std::string request =
          start + quorvix::testing::head_fields(shape, size) + "Connection: close\r\n\r\n";
      const std::string raw = exchange_raw(port_, request);
      const std::string_view expected = request.size() <= 16'384 ? "HTTP/1.1 200" : "HTTP/1.1 431";
      EXPECT_TRUE(raw.starts_with(expected))
          << shape.what << ", " << request.size() << ": " << raw.substr(0, 60);
      if (!raw.starts_with("HTTP/1.1 200") && !raw.starts_with("HTTP/1.1 431")) break;
    }
  }
}

// Calls that wait on the stores end when their clients leave, and free the workers: a page
// file, served on a worker, comes at once after them.
TEST_F(BridgeLimits, StopsTheCallsOfClientsThatLeft) {
  // An engine whose store requests keep the store's own pace: each suggestion waits seconds
  // for its turn, one after the other.
  server_.reset();
  engine::stop_engine(**engine_);
  testing::TempFolder paced_data;
  auto parts = store_.launch_parts();
  parts.fetcher.limiter_hooks = stores::real_limiter_hooks();
  engine_ = engine::launch_engine(paced_data.path(), std::move(parts));
  start(25s);
  // Each asks for other words, so that none is answered from what an earlier one found.
  const auto hints = [&](int i) {
    const std::string body =
        fmt::format(R"({{"method":"hints","args":{{"text":"sleep {}","country":"us"}}}})", i);
    return own_head("POST", "/engine/call") +
           fmt::format("Content-Type: application/json\r\nContent-Length: {}\r\n\r\n{}",
                       body.size(), body);
  };
  {
    std::vector<testing::OpenConnection> leaving;
    for (int i = 0; i < 70; ++i) leaving.emplace_back(port_, hints(i));
    // The first answers say that the calls are at work; then every client leaves.
    std::vector<pollfd> answered;
    for (const auto& c : leaving) answered.push_back({c.fd(), POLLIN, 0});
    ASSERT_GT(::poll(answered.data(), answered.size(), 10'000), 0);
  }
  // The workers would each wait on the store's pace for seconds, one call after the other.
  const std::string raw = exchange_raw(
      port_, own_head("GET", "/assets/app.js") + "Connection: close\r\n\r\n", false, 10s);
  EXPECT_TRUE(raw.starts_with("HTTP/1.1 200")) << raw.substr(0, 100);
  // Done with before its folder goes.
  server_.reset();
  engine::stop_engine(**engine_);
  engine_ = std::unexpected(engine::ApiError{});
}

}  // namespace
}  // namespace quorvix::bridge
