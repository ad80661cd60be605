/*
 * Drives the fetcher against a fake store server and a fake clock. A test registers answers by
 * path, fetches through store_get or read_answer, then compares the result with the requests the
 * server saw and the slots the limiters gave out. The request count matters as much as the error,
 * since it shows whether an address was refused before or after anything was sent. Tests that need
 * other client options build a second fetcher against the same fixture.
 */
#include "stores/fetcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "stores/hosts.h"
#include "stores/tests/support.h"
#include "testing/fake_store_server.h"

namespace quorvix::stores {
namespace {

using testing::Encoding;
using testing::FakeStoreServer;
using testing::Response;

const std::string kWeb = "https://" + std::string(kAppleWebHost);
const std::string kPlay = "https://" + std::string(kPlayHost);

class FetcherTest : public ::testing::Test {
 protected:
  // The order of these members matters: fetcher is built from server and time, so both must be
  // declared before it, and they outlive it on destruction.
  FakeStoreServer server{store_test_hosts()};
  FakeTime time;
  Fetcher fetcher = fetcher_for(server, time);

  // The source chooses the limiter, not the address rules: a Google Play address fetched under the
  // default source still meets the Google Play check.
  StoreResult<std::string> get(const std::string& address, Source source = Source::ApplePage) {
    return store_get(fetcher, address, source);
  }
  // Matches on path rather than target, the field that carries the query, so one call covers a
  // page whatever its parameters.
  size_t requests_to(std::string_view path) const {
    size_t n = 0;
    for (const auto& r : server.requests()) n += r.path == path;
    return n;
  }
};

Response with_header(int status, std::string name, std::string value) {
  Response r = Response::text("refused", status);
  r.headers.emplace_back(std::move(name), std::move(value));
  return r;
}

// 403 and 429 both mean slowed, with or without Retry-After, and 404 and 410 both mean not found.
// The wait is kept only when the header is a whole number of seconds: +120 gives 120, while a sign
// of minus, a fraction, a date or a non-ASCII digit gives none. 18446744073709551616 is 2^64, one
// more than 64 unsigned bits hold, so it also gives none. A 302 that names no target is reported
// as a plain status.
TEST_F(FetcherTest, StatusesBecomeStoreErrors) {
  struct Case {
    std::string path;
    Response response;
    StoreResult<std::string> expected;
  } cases[] = {
      {"/ok", Response::text("hello"), "hello"},
      {"/empty", Response::text("", 204), ""},
      {"/s120", with_header(429, "Retry-After", "120"), std::unexpected(StoreError::slowed(120))},
      {"/s403", with_header(403, "Retry-After", "+120"), std::unexpected(StoreError::slowed(120))},
      {"/sneg", with_header(429, "Retry-After", "-5"), std::unexpected(StoreError::slowed())},
      {"/sdec", with_header(429, "Retry-After", "1.5"), std::unexpected(StoreError::slowed())},
      {"/sdate", with_header(429, "Retry-After", "Wed, 21 Oct 2015 07:28:00 GMT"),
       std::unexpected(StoreError::slowed())},
      {"/sbig", with_header(429, "Retry-After", "18446744073709551616"),
       std::unexpected(StoreError::slowed())},
      {"/sutf", with_header(429, "Retry-After", "12\xC2\xB3"),
       std::unexpected(StoreError::slowed())},
      {"/snone", Response::text("", 403), std::unexpected(StoreError::slowed())},
      {"/gone404", Response::text("", 404), std::unexpected(StoreError::not_found())},
      {"/gone410", Response::text("", 410), std::unexpected(StoreError::not_found())},
      {"/e500", Response::text("oops", 500), std::unexpected(StoreError::http(500))},
      {"/e304", Response::text("", 304), std::unexpected(StoreError::http(304))},
      {"/e302", Response::text("", 302), std::unexpected(StoreError::http(302))},
      {"/e400", Response::text("", 400), std::unexpected(StoreError::http(400))},
  };
  for (const Case& c : cases) server.on("GET", c.path, c.response);
  for (const Case& c : cases) EXPECT_EQ(get(kWeb + c.path), c.expected) << c.path;
}

// The first header decides even when it can't be read: "later" yields no wait, and the 60 behind
// it is not used as a fallback.
TEST_F(FetcherTest, FirstRetryAfterCounts) {
  Response r = with_header(429, "Retry-After", "later");
  r.headers.emplace_back("Retry-After", "60");
  server.on("GET", "/two", r);
  EXPECT_EQ(get(kWeb + "/two"), std::unexpected(StoreError::slowed()));
}

TEST_F(FetcherTest, SendsTheClientHeaders) {
  server.on("GET", "/ok", Response::text("fine"));
  // The extra header belongs to this one call and travels along with the fixed set checked below.
  ASSERT_TRUE(store_get(fetcher, kWeb + "/ok", Source::ApplePage,
                        {{"X-Apple-Store-Front", "143441-1,29"}}));
  auto seen = server.requests().back();
  EXPECT_EQ(seen.header("user-agent"), user_agent());
  EXPECT_EQ(seen.header("accept"), "*/*");
  // These are the two encodings the decoding test exercises; offering another one here would need
  // a decoder for it.
  EXPECT_EQ(seen.header("accept-encoding"), "gzip,br");
  EXPECT_EQ(seen.header("accept-language"), "en-US,en;q=0.8");
  EXPECT_EQ(seen.header("x-apple-store-front"), "143441-1,29");
  EXPECT_EQ(seen.host, kAppleWebHost);
  // The whole string is pinned, version number included, so a new version has to change this line
  // too.
  EXPECT_EQ(user_agent(), "Quorvix/0.1.12 (desktop app; +https://quorvix.app)");
}

TEST_F(FetcherTest, DecodesGzipAndBrotli) {
  // The accented letter is two bytes in UTF-8, so the comparison also shows that decoded bytes
  // come through unchanged.
  std::string text = "{\"results\":[\"caf\xC3\xA9\"]}";
  for (auto [path, encoding] :
       {std::pair{"/gz", Encoding::Gzip}, std::pair{"/br", Encoding::Brotli}}) {
    Response r = Response::text(text);
    r.encoding = encoding;
    server.on("GET", path, r);
    EXPECT_EQ(get(kWeb + path), text) << path;
  }
}

TEST_F(FetcherTest, CapsDecodedAnswersAtTwelveMebibytes) {
  const StoreResult<std::string> too_large =
      std::unexpected(StoreError::unreadable("the answer is too large"));
  // The cap is inclusive: exactly kAnswerCap bytes pass, and a single byte more turns the answer
  // into an error instead of a shortened text.
  server.on("GET", "/cap", Response::text(std::string(kAnswerCap, 'a')));
  server.on("GET", "/over", Response::text(std::string(kAnswerCap + 1, 'a')));
  Response zipped = Response::text(std::string(kAnswerCap + 1, 'a'));
  zipped.encoding = Encoding::Gzip;  // small on the wire, too large decoded
  server.on("GET", "/zipped", zipped);

  StoreResult<std::string> cap = get(kWeb + "/cap");
  ASSERT_TRUE(cap);
  EXPECT_EQ(cap->size(), kAnswerCap);
  EXPECT_EQ(get(kWeb + "/over"), too_large);
  EXPECT_EQ(get(kWeb + "/zipped"), too_large);
}

TEST_F(FetcherTest, ReadsInvalidUtf8Lossily) {
  // 0xFF can't start a character and becomes one U+FFFD, the bytes EF BF BD. E2 82 is the start of
  // a three-byte character cut short, and the pair becomes one replacement, not two.
  server.on("GET", "/bytes", Response::text("ok \xFF then \xE2\x82 end"));
  EXPECT_EQ(get(kWeb + "/bytes"), "ok \xEF\xBF\xBD then \xEF\xBF\xBD end");
}

TEST_F(FetcherTest, ATimeOutIsTimeout) {
  Response slow = Response::text("late");
  slow.delay = std::chrono::milliseconds(600);
  server.on("GET", "/slow", slow);
  // The limit belongs to the client options, hence a second fetcher. The 600 ms delay is well past
  // its 250 ms limit.
  Fetcher quick = fetcher_for(server, time, {.timeout = std::chrono::milliseconds(250)});
  EXPECT_EQ(store_get(quick, kWeb + "/slow", Source::ApplePage),
            std::unexpected(StoreError::timeout()));
}

TEST_F(FetcherTest, ABrokenBodyIsUnreadable) {
  Response r = Response::text("this is not gzip");
  // Only the header claims gzip; the body stays plain text, so the failure comes from decoding and
  // not from the status.
  r.headers.emplace_back("Content-Encoding", "gzip");
  server.on("GET", "/broken", r);
  StoreResult<std::string> got = get(kWeb + "/broken");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind, StoreErrorKind::Unreadable);
  // The exact reason is left open, but it must not contain the host name.
  EXPECT_EQ(got.error().text.find(kAppleWebHost), std::string::npos) << got.error().text;
}

TEST_F(FetcherTest, ARefusedConnectionIsOffline) {
  HttpClientOptions options;
  // Redirects the connection, not the address: the URL keeps its host name while the client dials
  // a local port that refuses it.
  options.connect_to = {std::string(kAppleWebHost) +
                        ":443:127.0.0.1:" + std::to_string(testing::refused_port())};
  Fetcher refused = shared_fetcher({.http = options, .limiter_hooks = time.hooks()});
  EXPECT_EQ(store_get(refused, kWeb + "/ok", Source::ApplePage),
            std::unexpected(StoreError::offline()));
}

TEST_F(FetcherTest, AnUntrustedCertificateIsOffline) {
  FakeStoreServer other{store_test_hosts()};
  HttpClientOptions options = options_for(server);
  // The client still connects to server but trusts only the authority of other, so the TLS
  // handshake fails before any request is written. That counts as offline, like a refused
  // connection.
  options.ca_pem = other.ca_pem();
  Fetcher untrusting = shared_fetcher({.http = options, .limiter_hooks = time.hooks()});
  server.on("GET", "/ok", Response::text("fine"));
  EXPECT_EQ(store_get(untrusting, kWeb + "/ok", Source::ApplePage),
            std::unexpected(StoreError::offline()));
  EXPECT_EQ(requests_to("/ok"), 0u);
}

TEST_F(FetcherTest, RefusedAddressesCostNoSlotAndSendNothing) {
  struct Case {
    std::string address;
    StoreError expected;
  } cases[] = {
      {"http://" + std::string(kAppleWebHost) + "/ok",
       StoreError::unreadable(std::string(kNotHttps))},
      {"not an address", StoreError::unreadable("Bad scheme")},
      {"https://", StoreError::unreadable("No host part in the URL")},
      {kPlay + "/store/search?q=habit", StoreError::not_allowed()},
      // The Google Play check comes first; only a details page meets the scheme check.
      {"http://" + std::string(kPlayHost) + "/store/search?q=habit", StoreError::not_allowed()},
      {"http://" + std::string(kPlayHost) + "/store/apps/details?id=a.b",
       StoreError::unreadable(std::string(kNotHttps))},
  };
  // Reading next takes no slot, so the same value after six refusals shows that the address checks
  // run before the limiter.
  MonoTime next = fetcher.limiter(Source::ApplePage).next();
  for (const Case& c : cases) EXPECT_EQ(get(c.address), std::unexpected(c.expected)) << c.address;
  EXPECT_EQ(fetcher.limiter(Source::ApplePage).next(), next);
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(FetcherTest, GooglePlayOnlyServesDetailsPages) {
  server.on("GET", "/store/apps/details", Response::text("details"));
  server.on("GET", "/store/search", Response::text("search"));
  // The path must match exactly and undecoded, so a trailing slash or detail%73 is refused. Only
  // the keys id, hl and gl may appear, in any order, repeated or absent, and empty pairs are
  // ignored. Keys are decoded first: i%64 becomes id and passes, while id+ becomes id with a
  // trailing space and fails.
  struct Case {
    std::string address;
    bool allowed;
  } cases[] = {
      {"/store/apps/details?id=com.habit&hl=en&gl=us", true},
      {"/store/apps/details?gl=us&id=a&id=b&hl=de", true},
      {"/store/apps/details", true},
      {"/store/apps/details?", true},
      {"/store/apps/details?id=a&&hl=en&", true},
      {"/store/apps/details?i%64=a", true},  // keys are read as form data
      {"/store/apps/details?id=a&hl=en&gl=us&x=1", false},
      {"/store/apps/details?id=a&showAllReviews=true", false},
      {"/store/apps/details?id+=a", false},
      {"/store/apps/details/", false},
      {"/store/apps/detail%73?id=a", false},
      {"/store/search?q=habit", false},
      {"/", false},
  };
  for (const Case& c : cases) {
    // Allowed cases add requests as the loop goes on, so a refusal is judged against the count
    // just before it.
    size_t before = server.requests().size();
    StoreResult<std::string> got = get(kPlay + c.address, Source::Play);
    if (c.allowed) {
      EXPECT_EQ(got, "details") << c.address;
    } else {
      EXPECT_EQ(got, std::unexpected(StoreError::not_allowed())) << c.address;
      EXPECT_EQ(server.requests().size(), before) << c.address;
    }
  }
  // The host is compared in its normal form.
  EXPECT_EQ(get("https://PLAY.Google.COM./store/search?q=a", Source::Play),
            std::unexpected(StoreError::not_allowed()));
}

TEST_F(FetcherTest, FollowsAtMostFourRedirects) {
  // Each hop points to the next by a relative address, so starting at hop N takes 6 - N redirects
  // to arrive.
  for (int i = 1; i <= 5; ++i) {
    server.on("GET", "/hop" + std::to_string(i),
              Response::redirect("/hop" + std::to_string(i + 1)));
  }
  server.on("GET", "/hop6", Response::text("arrived"));
  server.on("GET", "/moved", Response::redirect(kWeb + "/hop3", 301));
  EXPECT_EQ(get(kWeb + "/hop2"), "arrived");  // four redirects
  // The path is moved, hop3, hop4, hop5, hop6: four redirects again, this time starting with a 301
  // to an absolute address.
  EXPECT_EQ(get(kWeb + "/moved"), "arrived");
  EXPECT_EQ(get(kWeb + "/hop1"), std::unexpected(StoreError::unreadable("too many redirects")));
}

TEST_F(FetcherTest, RedirectTargetsMeetTheSameRules) {
  // All three starting pages share one path, so the answer is chosen by the full target, query
  // included.
  server.on("GET", "/store/apps/details", [](const testing::SeenRequest& r) {
    if (r.target == "/store/apps/details?id=a") {
      return Response::redirect("/store/apps/details?id=a&hl=en");  // still a details page
    }
    if (r.target == "/store/apps/details?id=b") return Response::redirect("/store/search?q=b");
    if (r.target == "/store/apps/details?id=c") {
      return Response::redirect("/store/apps/details?id=c&extra=1");
    }
    return Response::text("details");
  });
  server.on("GET", "/to-play", Response::redirect(kPlay + "/store/search?q=x"));
  server.on("GET", "/to-http", Response::redirect("http://" + std::string(kAppleWebHost) + "/ok"));
  // These pages would answer if asked, so a check missed on a redirect shows up as a successful
  // fetch and a nonzero count below.
  server.on("GET", "/store/search", Response::text("search"));
  server.on("GET", "/ok", Response::text("ok"));

  EXPECT_EQ(get(kPlay + "/store/apps/details?id=a", Source::Play), "details");
  EXPECT_EQ(get(kPlay + "/store/apps/details?id=b", Source::Play),
            std::unexpected(StoreError::not_allowed()));
  EXPECT_EQ(get(kPlay + "/store/apps/details?id=c", Source::Play),
            std::unexpected(StoreError::not_allowed()));
  // The chain starts on an Apple host under an Apple source, yet the target is judged by its own
  // host.
  EXPECT_EQ(get(kWeb + "/to-play"), std::unexpected(StoreError::not_allowed()));
  EXPECT_EQ(get(kWeb + "/to-http"),
            std::unexpected(StoreError::unreadable(std::string(kNotHttps))));
  EXPECT_EQ(requests_to("/store/search"), 0u);
  EXPECT_EQ(requests_to("/ok"), 0u);
}

TEST_F(FetcherTest, LookupsWaitOnTheLookupLimiter) {
  server.on("GET", "/lookup", Response::text("{}"));
  server.on("GET", "/search", Response::text("{}"));
  const std::string host = "https://" + std::string(kAppleSearchHost);
  MonoTime start = time.now;
  ASSERT_TRUE(get(host + "/lookup?id=1", Source::AppleSearch));
  // Lookups have their own limiter although they share host and source with searches, so only this
  // second lookup has to sleep.
  ASSERT_TRUE(get(host + "/lookup?id=2", Source::AppleSearch));
  ASSERT_TRUE(get(host + "/search?term=a", Source::AppleSearch));
  // Lookups at 8 a minute are 7.5 s apart; the search limiter was still fresh.
  ASSERT_EQ(time.sleeps.size(), 1u);
  EXPECT_DOUBLE_EQ(seconds(time.sleeps[0] - start), 7.5);
  EXPECT_DOUBLE_EQ(seconds(fetcher.lookup_limiter().next() - start), 15.0);
  // Measured from the present clock, since the search took its slot at that moment. Six seconds
  // apart means ten searches a minute.
  EXPECT_DOUBLE_EQ(seconds(fetcher.limiter(Source::AppleSearch).next() - time.now), 6.0);
}

TEST_F(FetcherTest, CopiesShareAllButTheBurstFlag) {
  Fetcher burst = fetcher.with_burst(true);
  EXPECT_TRUE(burst.burst());
  EXPECT_FALSE(fetcher.burst());
  EXPECT_EQ(&burst.limiter(Source::Play), &fetcher.limiter(Source::Play));
  EXPECT_EQ(&burst.client(), &fetcher.client());
  // Rules and speed are set through the copy and read through the original, which shows that both
  // refer to one shared state.
  Rules rules;
  rules.apple_root = "/moved";
  burst.set_rules(rules);
  burst.set_speed(0.5);
  EXPECT_EQ(fetcher.rules().apple_root, "/moved");
  EXPECT_EQ(fetcher.speed(), 0.5);
  // A fetcher created separately still has the default rules, so the sharing is among copies and
  // not global.
  EXPECT_EQ(Fetcher::create({}).value().rules(), default_rules());
}

TEST_F(FetcherTest, ReadAnswerSkipsTheLimiterAndThePlayRule) {
  server.on("GET", "/store/search", Response::text("search page"));
  // This same address is refused by store_get; read_answer gets only the client, so it has no
  // limiter to wait on.
  EXPECT_EQ(read_answer(fetcher.client(), kPlay + "/store/search?q=habit"), "search page");
  EXPECT_TRUE(time.sleeps.empty());
  // An unused limiter offers its next slot at the current time, so equality means that no slot was
  // taken.
  EXPECT_EQ(fetcher.limiter(Source::PlaySearch).next(), time.now);
}

TEST_F(FetcherTest, ThreadsShareOneClient) {
  for (int i = 0; i < 8; ++i) {
    server.on("GET", "/t" + std::to_string(i), Response::text("answer " + std::to_string(i)));
  }
  // Eight threads make six fetches each, 48 in all. Every thread expects its own text, so an
  // answer delivered to the wrong thread lowers the count. Calling read_answer keeps the limiter
  // from spacing them out.
  std::atomic<int> good{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&, i] {
      for (int k = 0; k < 6; ++k) {
        good += read_answer(fetcher.client(), kWeb + "/t" + std::to_string(i)) ==
                "answer " + std::to_string(i);
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(good.load(), 48);
}

TEST_F(FetcherTest, AStoppedWaitSendsNothing) {
  server.on("GET", "/ok", Response::text("ok"));
  std::stop_source stop;
  stop.request_stop();
  FetcherOptions options{.http = options_for(server)};  // the real sleep, which a stop ends
  Fetcher real = shared_fetcher(options);
  // The first fetch uses up the free slot, so the second has to wait. Without it the stopped token
  // would never meet a sleep.
  ASSERT_TRUE(store_get(real, kWeb + "/ok", Source::ApplePage));
  // A wait cut short is reported as offline, and the single request counted below is the first
  // fetch.
  EXPECT_EQ(store_get(real, kWeb + "/ok", Source::ApplePage, {}, stop.get_token()),
            std::unexpected(StoreError::offline()));
  EXPECT_EQ(requests_to("/ok"), 1u);
}

}  // namespace
}  // namespace quorvix::stores
