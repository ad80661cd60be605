/*
 * Runs Play search jobs and checks where the answer comes from: the shared pool, the user's proxy
 * or the own connection. A usable pool answer saves the page request; otherwise the route set by
 * route() decides which server is asked. play_search() calls run_job directly, so the tests see
 * the job's own result before a worker acts on it. An answer lands in play_lists, a failure the
 * job records itself in play_failures, and other errors are returned. The last test covers the
 * address check on its own.
 */
#include "engine/runner/play_search_job.h"

#include <gtest/gtest.h>

#include "db/outbox.h"
#include "engine/digest.h"
#include "engine/runner/run_job.h"
#include "engine/runner/search_job.h"
#include "engine/runner/tests/runner_fixture.h"

namespace quorvix::engine {
namespace {

using nlohmann::json;
using quorvix::testing::FakeStoreServer;
using quorvix::testing::Response;
using quorvix::testing::SeenRequest;
using stores::StoreError;
using testing::RunnerFixture;

// The own connection reaches server_; the "proxy" client reaches a second fake server that
// stands for the far side of the user's proxy.
class PlaySearchJobTest : public RunnerFixture {
 protected:
  // The fixture's runner is replaced by one with hooks that write into this object. Both servers
  // serve the same page, so only the request counts tell them apart.
  void SetUp() override {
    RunnerFixture::SetUp();
    server_.on("GET", "/store/search", Response::text(stores::read_fixture("play/search.html")));
    proxy_side_.on("GET", "/store/search",
                   Response::text(stores::read_fixture("play/search.html")));
    RunnerHooks hooks;
    // pool_answer_ is read when the call is made, so a test can change it between two runs.
    hooks.server_call = [this](const ServerRequest& request) -> std::expected<json, ApiError> {
      pool_requests_.push_back(request);
      return pool_answer_;
    };
    hooks.rank_alerts = [this](Engine&, std::int64_t, std::string_view keyword,
                               std::string_view country,
                               std::span<const db::PlayRankChange>) -> db::DbResult<void> {
      alerted_.push_back(std::string(keyword) + "/" + std::string(country));
      return {};
    };
    runner_ = std::make_shared<Runner>(*engine_, stores::make_store_adapters(*fetcher_).queued,
                                       std::move(hooks));
    route("own");
  }

  // Turns a route name into the fetcher's settings. "own" has no proxy client, "proxy" has one and
  // forbids the own connection, and "proxy_then_own" has both. Other names, such as "off", set
  // neither and leave no way to ask.
  void route(std::string_view ranks) {
    stores::PlayProxy play;
    play.own = ranks == "own" || ranks == "proxy_then_own";
    play.proxy_only = ranks == "proxy";
    if (ranks == "proxy" || ranks == "proxy_then_own") {
      stores::HttpClientOptions options = stores::options_for(proxy_side_);
      // Short, so that the proxy's answer after 1,500 milliseconds in the timeout test counts as
      // none.
      options.timeout = std::chrono::milliseconds(300);
      play.client = stores::build_http_client(options).value();
    }
    fetcher_->set_play_proxy(std::move(play));
  }
  // Changes one setting on a copy and puts the whole copy back, which keeps the others as they
  // were.
  void shared_results(bool on) {
    Settings settings = engine_->settings.copy();
    settings.shared_results = on;
    engine_->settings.set(settings);
  }

  JobResult play_search(std::int64_t query_id) {
    return run_job(*runner_, taken_job(1, "playsearch", query_id));
  }
  // Reads "at source total" for each stored list, joined with semicolons, or an empty text when
  // there is none.
  std::string answers(std::int64_t q) {
    return text(fmt::format(
        "SELECT group_concat(at||' '||source||' '||total, ';') FROM play_lists WHERE query_id={}",
        q));
  }
  std::string failure(std::int64_t q) {
    return text(fmt::format("SELECT reason FROM play_failures WHERE query_id={}", q));
  }
  // Counts search pages only, so other requests to the same server do not disturb the numbers.
  std::size_t page_requests(const FakeStoreServer& server) {
    std::size_t n = 0;
    for (const SeenRequest& r : server.requests()) n += r.path == "/store/search" ? 1 : 0;
    return n;
  }
  std::string outbox(std::string_view kind) {
    return text(fmt::format(
        "SELECT group_concat(idem||' '||payload, ';') FROM outbox WHERE kind='{}'", kind));
  }

  FakeStoreServer proxy_side_{stores::store_test_hosts()};
  // An empty object holds no results, so a test that turns sharing on without setting this still
  // reads the page itself.
  json pool_answer_ = json::object();
  std::vector<ServerRequest> pool_requests_;
  std::vector<std::string> alerted_;
};

// An answer is used if it is less than 86,400 seconds old and at most 300 seconds ahead. A date
// that cannot be read, a list with one entry that is not text, or a body of the wrong shape makes
// the whole answer unusable, and the job goes on to the page without failing.
TEST_F(PlaySearchJobTest, APoolAnswerStandsInOnlyWhileFreshAndWellFormed) {
  shared_results(true);
  const std::int64_t now = now_.load();
  auto at_text = [](std::int64_t at) { return utc_millis_text(at); };
  struct Case {
    std::string_view keyword;
    json answer;
    bool used;
  } cases[] = {
      {"habit", {{"results", {{{"at", at_text(now - 86'399)}, {"apps", {"a.b", "c.d"}}}}}}, true},
      {"streak", {{"results", {{{"at", at_text(now - 86'400)}, {"apps", {"a.b"}}}}}}, false},
      {"focus", {{"results", {{{"at", at_text(now + 300)}, {"apps", {"a.b"}}}}}}, true},
      // Dated ahead of any clock difference: refused, as App Store answers are.
      {"water", {{"results", {{{"at", at_text(now + 301)}, {"apps", {"a.b"}}}}}}, false},
      {"sleep", {{"results", json::array()}}, false},
      {"yoga", {{"results", {{{"at", "yesterday"}, {"apps", {"a.b"}}}}}}, false},
      {"diet", {{"results", {{{"at", at_text(now)}, {"apps", {"a.b", 7}}}}}}, false},
      {"walk", json::array(), false},
  };
  for (const Case& c : cases) {
    pool_answer_ = c.answer;
    const std::int64_t q = query(c.keyword);
    const std::size_t before = page_requests(server_);
    ASSERT_TRUE(play_search(q)) << c.keyword;
    // An answer that is used costs no page request, a refused one costs exactly one.
    EXPECT_EQ(page_requests(server_) - before, c.used ? 0u : 1u) << c.keyword;
    const std::string source = c.used ? "shared" : "device";
    EXPECT_TRUE(answers(q).find(" " + source + " ") != std::string::npos)
        << c.keyword << ": " << answers(q);
  }
  // The pool was asked once in each case, also where its answer was then refused.
  ASSERT_EQ(pool_requests_.size(), std::size(cases));
  EXPECT_EQ(pool_requests_[0].method, "POST");
  EXPECT_EQ(pool_requests_[0].path, "/v1/pool/play/lookup");
  EXPECT_EQ(pool_requests_[0].body->dump(), R"({"items":[{"country":"us","keyword":"habit"}]})");
  // The list keeps the time the pool gave and not the time of the job, so its age stays true. The
  // total of 2 is the number of apps in the answer.
  EXPECT_EQ(answers(query("habit")), fmt::format("{} shared 2", now - 86'399));
  // Only the pages read here are offered back to the pool.
  EXPECT_EQ(text("SELECT count(*) FROM outbox WHERE kind='playpool'"), "6");
}

// In both cases the job succeeds. With "proxy" the time-out is recorded as the query's failure and
// the own server sees nothing; with "proxy_then_own" the page is read once over the own
// connection.
TEST_F(PlaySearchJobTest, AProxyTimeOutFallsBackOnlyWhereTheRouteAllows) {
  proxy_side_.on("GET", "/store/search", [](const SeenRequest&) {
    Response slow = Response::text("late");
    slow.delay = std::chrono::milliseconds(1'500);
    return slow;
  });
  struct Case {
    std::string_view ranks, keyword;
    std::size_t own_requests;
    std::string_view failure, answers;
  } cases[] = {
      {"proxy", "habit", 0, kPlayProxyDownReason, ""},
      {"proxy_then_own", "streak", 1, "", "device 4"},
  };
  for (const Case& c : cases) {
    route(c.ranks);
    const std::int64_t q = query(c.keyword);
    const std::size_t before = page_requests(server_);
    ASSERT_TRUE(play_search(q)) << c.ranks;
    EXPECT_EQ(page_requests(server_) - before, c.own_requests) << c.ranks;
    EXPECT_EQ(failure(q), c.failure) << c.ranks;
    // Only the end is compared, which leaves out the time at the front: "device 4" is the source
    // and the total.
    EXPECT_TRUE(answers(q).ends_with(c.answers)) << c.ranks << ": " << answers(q);
  }
}

// A 429 is an answer from the store, unlike a time-out. Asking again over the own connection would
// get round the wait it demands, so the error is returned with its 120 seconds and nothing is
// recorded.
TEST_F(PlaySearchJobTest, AProxysTooManyRequestsNeverFallsBack) {
  route("proxy_then_own");
  Response refused = Response::text("", 429);
  refused.headers = {{"Retry-After", "120"}};
  proxy_side_.on("GET", "/store/search", refused);
  const std::int64_t q = query("habit");
  auto failed = play_search(q);
  ASSERT_FALSE(failed);
  EXPECT_EQ(std::get<StoreError>(failed.error()), StoreError::slowed(120));
  EXPECT_EQ(page_requests(server_), 0u);
  EXPECT_EQ(answers(q), "");
  EXPECT_EQ(failure(q), "");
}

TEST_F(PlaySearchJobTest, AsksWithTheCountryInUpperCaseAndThePlusForSpaces) {
  const std::int64_t q = query("habit tracker", "de");
  ASSERT_TRUE(play_search(q));
  ASSERT_EQ(page_requests(server_), 1u);
  // The capitals are for the address alone. The alert and the event below carry the country as
  // "de".
  EXPECT_EQ(server_.requests().back().target, "/store/search?q=habit+tracker&c=apps&hl=en&gl=DE");
  EXPECT_EQ(answers(q), fmt::format("{} device 4", now_.load()));
  EXPECT_EQ(alerted_, std::vector<std::string>{"habit tracker/de"});
  auto sent = events();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].dump(), R"({"country":"de","type":"keywords"})");
}

// A page that arrives but cannot be read is recorded against the query, and the job counts as
// done.
TEST_F(PlaySearchJobTest, APageWithoutResultsIsRecordedAsAFailureAndSucceeds) {
  server_.on("GET", "/store/search", Response::text("<html><body>nothing here</body></html>"));
  const std::int64_t q = query("habit");
  ASSERT_TRUE(play_search(q));
  EXPECT_EQ(failure(q), kPlayUnreadableReason);
  EXPECT_EQ(answers(q), "");
  EXPECT_TRUE(alerted_.empty());
  // A store that slows us down is the worker's to handle.
  server_.on("GET", "/store/search", Response::text("", 503));
  auto failed = play_search(q);
  ASSERT_FALSE(failed);
  EXPECT_EQ(std::get<StoreError>(failed.error()), StoreError::http(503));
}

TEST_F(PlaySearchJobTest, WithoutARouteNothingIsAskedOrRecorded) {
  route("off");
  const std::int64_t q = query("habit");
  ASSERT_TRUE(play_search(q));
  EXPECT_TRUE(server_.requests().empty());
  EXPECT_EQ(answers(q) + failure(q), "");
  EXPECT_TRUE(events().empty());

  // A query that does not exist is an error even without a route, so the missing route does not
  // hide it.
  auto missing = play_search(q + 100);
  ASSERT_FALSE(missing);
  EXPECT_EQ(std::get<db::DbError>(missing.error()).kind, db::DbErrorKind::NotFound);
}

TEST_F(PlaySearchJobTest, TheSameAnswerOfferedTwiceIsOnePoolItem) {
  shared_results(true);
  // The capitals and the double space are gone in the payload below, so spellings of one keyword
  // give the same item.
  const std::int64_t q = query("Habit  Tracker");
  ASSERT_TRUE(play_search(q));
  ASSERT_TRUE(play_search(q));
  const std::string payload =
      R"({"apps":["com.greenleaf.habits","com.loop.habits","com.quiet.dev","com.quoted.rating"],)"
      R"("at":"2026-01-05T08:00:00.000Z","country":"us","keyword":"habit tracker"})";
  // The item's key is made from the first 32 hex digits of the payload's hash. The clock stands
  // still between the two runs, so payload and key are equal and the second offer adds no row.
  const std::string item = "playpool-" + sha256_hex(payload).substr(0, 32) + " " + payload;
  EXPECT_EQ(outbox("playpool"), item);

  shared_results(false);
  // A new time would give a new payload and key, so an offer made with sharing off would show up
  // as a second item.
  now_ += 60;
  ASSERT_TRUE(play_search(q));
  EXPECT_EQ(outbox("playpool"), item);
}

// The address must have the exact host and path, the four names and no others, and c must be apps.
TEST(PlaySearchAddress, OnlyTheSearchPageWithItsFourNamesPasses) {
  const std::string play = "https://play.google.com";
  struct Case {
    std::string address;
    bool allowed;
  } cases[] = {
      {play + "/store/search?q=a+b&c=apps&hl=en&gl=DE", true},
      {play + "/store/search?q=a&c=movies&hl=en&gl=DE", false},
      {play + "/store/search?q=a&c=apps&hl=en&gl=DE&x=1", false},
      {play + "/store/apps/details?id=a", false},
      {"https://play.google.com.evil/store/search?q=a", false},
  };
  for (const Case& c : cases) {
    // The check's result is true when the address is refused, hence the negation.
    EXPECT_EQ(!check_play_search_address(c.address), c.allowed) << c.address;
  }
  const core::Country* de = core::country("de");
  ASSERT_NE(de, nullptr);
  // The & and = of the word are escaped, so it cannot add a second gl, and its space becomes a
  // plus.
  EXPECT_EQ(play_search_address("a&gl=x b", *de),
            play + "/store/search?q=a%26gl%3Dx+b&c=apps&hl=en&gl=DE");
  // Passes for the same reason: the escaped c=movies is part of the word, and the only c read as a
  // parameter is apps.
  EXPECT_FALSE(check_play_search_address(play_search_address("a&c=movies", *de)));
}

}  // namespace
}  // namespace quorvix::engine
