/*
 * Drives server_call and server_request against the fixture's scripted server, then looks at both
 * ends: the value or error that the caller gets, and the requests that the server saw. A test
 * registers its answers before it makes the call, since the call runs to its end before returning.
 * The cases cover signing, the single resend after a clock error, the mapping of answers to errors
 * and retry times, and paths refused before sending. The last test checks the SHA-256 helper on
 * its own.
 */
#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include <fmt/chrono.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "engine/digest.h"
#include "engine/server/request.h"
#include "engine/tests/maker_fixture.h"

namespace quorvix::engine {
namespace {

using json = nlohmann::json;
using quorvix::testing::error_response;
using quorvix::testing::json_response;
using quorvix::testing::Response;
using testing::kNow;

// Formats Unix seconds as an HTTP date. The time is broken down in UTC, which is what makes the
// fixed GMT suffix true: 0 gives "Thu, 01 Jan 1970 00:00:00 GMT".
std::string http_date(std::int64_t t) {
  std::time_t time = static_cast<std::time_t>(t);
  return fmt::format("{:%a, %d %b %Y %H:%M:%S} GMT", fmt::gmtime(time));
}

class ServerRequests : public testing::MakerFixture {};

TEST_F(ServerRequests, TheServerVerifiesTheSignatureWithAndWithoutABody) {
  server_.on("POST", "/v1/alerts/send", json_response(R"({"ok":true})"));
  server_.on("GET", "/v1/tickets", json_response("[]"));
  auto engine = open_maker();

  // The keys are given out of order on purpose: json objects keep their keys sorted, so the body
  // expected below starts with "a", and "b" comes before "y" inside it.
  auto posted =
      server_call(*engine, ServerRequest{"POST", "/v1/alerts/send",
                                         json{{"z", 1}, {"a", {{"y", 2}, {"b", 3}}}}, "idem-7"});
  ASSERT_TRUE(posted) << posted.error().message;
  EXPECT_EQ(*posted, json({{"ok", true}}));
  auto got = server_call(*engine, ServerRequest{"GET", "/v1/tickets", {}, {}});
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, json::array());

  auto post = seen("/v1/alerts/send");
  ASSERT_EQ(post.size(), 1u);
  EXPECT_TRUE(post[0].signature_ok);
  EXPECT_EQ(post[0].seen.body, R"({"a":{"b":3,"y":2},"z":1})");
  EXPECT_EQ(post[0].seen.header("content-type"), "application/json");
  EXPECT_EQ(post[0].seen.header("idempotency-key"), "idem-7");
  EXPECT_EQ(post[0].seen.header("x-app-version"), "0.1.12");
  // The header carries milliseconds while the engine's clock counts seconds, hence the factor of
  // 1000.
  EXPECT_EQ(post[0].seen.header("x-time"), std::to_string(kNow * 1000));
  EXPECT_EQ(post[0].seen.header("x-signature").size(), 86u);

  auto get = seen("/v1/tickets");
  ASSERT_EQ(get.size(), 1u);
  EXPECT_TRUE(get[0].signature_ok);
  EXPECT_TRUE(get[0].seen.body.empty());
  // A request without a body or key must not carry these two headers; a header that was not sent
  // reads as an empty string.
  EXPECT_EQ(get[0].seen.header("content-type"), "");
  EXPECT_EQ(get[0].seen.header("idempotency-key"), "");
}

TEST_F(ServerRequests, ASignatureOverOtherBytesDoesNotVerify) {
  auto engine = open_maker();
  // The body here is "{}", but the signature below is made over "{ }". Both are the same JSON
  // value, so this shows that the check covers the exact bytes and not the parsed content.
  quorvix::testing::SeenRequest forged{"POST", "", "/v1/tickets", "/v1/tickets", {}, "{}"};
  forged.headers = {{"x-device", quorvix::testing::key_text(device_key_)},
                    {"x-time", "1000"},
                    {"x-signature", engine->device_key.copy()->sign(
                                        signed_text("POST", "/v1/tickets", "1000", "{ }"))}};
  EXPECT_FALSE(server_.check(forged).signature_ok);
  // Nothing but the body changes, so the earlier refusal can only have come from the body's bytes.
  forged.body = "{ }";
  EXPECT_TRUE(server_.check(forged).signature_ok);
}

TEST_F(ServerRequests, A401WithTheServerClockFarOffIsSentOnceMore) {
  // ahead is how many seconds the server's Date lies past kNow, sends the number of requests
  // expected, and offset the clock correction kept afterwards. A gap of 60 seconds is still
  // tolerated; 61 in either direction stores the signed gap and sends once more.
  struct Case {
    std::int64_t ahead;
    std::size_t sends;
    std::int64_t offset;
  } cases[] = {{61, 2, 61}, {60, 1, 0}, {-61, 2, -61}};
  for (auto [ahead, sends, offset] : cases) {
    // The server is shared by the cases, so each one gets its own path and its own request count.
    // Adding 100 keeps the number positive: -61 becomes /v1/clock/39.
    std::string path = fmt::format("/v1/clock/{}", ahead + 100);
    Response refused = error_response(401, "UNAUTHORIZED", "The clock is off.");
    refused.headers.emplace_back("Date", http_date(kNow + ahead));
    // The first request is refused and a second would succeed. With a gap of 60 the second answer
    // stays unused and the caller gets the 401 as an error.
    server_.script("GET", path, {refused, json_response("{}")});
    // The case with a gap of 60 expects an offset of 0 right after a case that ended with 61, so
    // each case needs an engine that starts without a correction.
    auto engine = open_maker();
    auto answer = server_call(*engine, ServerRequest{"GET", path, {}, {}});
    auto requests = seen(path);
    ASSERT_EQ(requests.size(), sends) << ahead;
    EXPECT_EQ(engine->clock_offset.load(), offset) << ahead;
    EXPECT_EQ(answer.has_value(), sends == 2) << ahead;
    if (sends == 2) {
      // The resend has to be signed again with the corrected time. For a gap of 61 its x-time is
      // (kNow + 61) * 1000, and the signature must match that new time.
      EXPECT_EQ(requests[1].seen.header("x-time"), std::to_string((kNow + ahead) * 1000));
      EXPECT_TRUE(requests[1].signature_ok);
    }
  }
}

TEST_F(ServerRequests, AnUnsignedOrUndated401IsNotResent) {
  Response dated = error_response(401, "UNAUTHORIZED", "No.");
  // An hour is far past the tolerated gap, so a signed call would be sent again on this answer.
  // /v1/config is asked through server_request with std::nullopt and stays at one request.
  // /v1/undated is signed, but its answer has no Date to work out a correction from.
  dated.headers.emplace_back("Date", http_date(kNow + 3600));
  server_.on("GET", "/v1/config", dated);
  server_.on("GET", "/v1/undated", error_response(401, "UNAUTHORIZED", "No."));
  auto engine = open_maker();
  EXPECT_FALSE(server_request(*engine, ServerRequest{"GET", "/v1/config", {}, {}}, std::nullopt));
  EXPECT_FALSE(server_call(*engine, ServerRequest{"GET", "/v1/undated", {}, {}}));
  EXPECT_EQ(seen("/v1/config").size(), 1u);
  EXPECT_EQ(seen("/v1/undated").size(), 1u);
  EXPECT_EQ(engine->clock_offset.load(), 0);
}

TEST_F(ServerRequests, AnswersMapToValuesOrErrors) {
  // Takes the response by value, so the header goes onto a copy that is then returned into the
  // table.
  auto with_header = [](Response r, std::string name, std::string value) {
    r.headers.emplace_back(std::move(name), std::move(value));
    return r;
  };
  // The longest wait that is accepted, 604,800 seconds. The two huge Retry-After values below are
  // cut to it, so they end at kNow + kWeek and cannot overflow the sum.
  constexpr std::int64_t kWeek = 7 * 86'400;
  // A case with a value expects success; the others expect the error fields, where an unset
  // retry_at means that no retry time may be given. A Retry-After header in seconds beats the
  // body, so 30 wins over 120. A header holding a date is passed over for the body's 120, and a
  // fraction such as 1.5 gives no time at all. An error code that is a number is replaced, yet its
  // message is kept.
  struct Case {
    std::string name;
    Response answer;
    std::optional<json> value = {};
    std::string code = {};
    std::string message = {};
    std::optional<std::string> detail = {};
    std::optional<std::int64_t> retry_at = {};
  } cases[] = {
      {"empty200", Response::text("", 200), json(nullptr)},
      {"empty204", Response::text("", 204), json(nullptr)},
      {"json", json_response("[1]"), json::array({1})},
      {"portal",
       Response::text("<html>Sign in to the hotel network</html>", 200),
       {},
       "SERVER_UNAVAILABLE",
       "We could not reach Quorvix. Your checks go on as usual."},
      {"html500",
       Response::text("<html>oops</html>", 500),
       {},
       "SERVER_UNAVAILABLE",
       "Quorvix could not answer. Try again later."},
      {"refusal",
       error_response(409, "CONFLICT", "Already there."),
       {},
       "CONFLICT",
       "Already there.",
       "req-1"},
      {"numbercode",
       json_response(R"({"error":{"code":7,"message":"Seven."}})", 400),
       {},
       "SERVER_UNAVAILABLE",
       "Seven."},
      {"notobject",
       json_response(R"({"error":"nope"})", 400),
       {},
       "SERVER_UNAVAILABLE",
       "Quorvix could not answer. Try again later."},
      {"headerwins",
       with_header(json_response(R"({"error":{"code":"X","retryAfter":120}})", 429), "Retry-After",
                   "30"),
       {},
       "SERVER_UNAVAILABLE",
       "Quorvix could not answer. Try again later.",
       {},
       kNow + 30},
      {"datefallsback",
       with_header(json_response(R"({"error":{"retryAfter":120}})", 429), "Retry-After",
                   http_date(kNow + 999)),
       {},
       "SERVER_UNAVAILABLE",
       "Quorvix could not answer. Try again later.",
       {},
       kNow + 120},
      {"fraction",
       json_response(R"({"error":{"retryAfter":1.5}})", 429),
       {},
       "SERVER_UNAVAILABLE",
       "Quorvix could not answer. Try again later."},
      {"huge",
       with_header(json_response("{}", 503), "Retry-After", "+9223372036854775807"),
       {},
       "SERVER_UNAVAILABLE",
       "Quorvix could not answer. Try again later.",
       {},
       kNow + kWeek},
      {"hugebody",
       json_response(R"({"error":{"retryAfter":99999999999999}})", 503),
       {},
       "SERVER_UNAVAILABLE",
       "Quorvix could not answer. Try again later.",
       {},
       kNow + kWeek},
      {"redirect",
       Response::redirect("https://elsewhere.example/v1/x"),
       {},
       "SERVER_UNAVAILABLE",
       "Quorvix could not answer. Try again later."},
  };
  for (const Case& c : cases) server_.on("POST", "/v1/case/" + c.name, c.answer);
  auto engine = open_maker();
  for (const Case& c : cases) {
    // The case's name is part of the path, so each call meets its own answer.
    auto got =
        server_call(*engine, ServerRequest{"POST", "/v1/case/" + c.name, json{{"a", 1}}, {}});
    if (c.value) {
      ASSERT_TRUE(got) << c.name << " " << got.error().message;
      EXPECT_EQ(*got, *c.value) << c.name;
      continue;
    }
    ASSERT_FALSE(got) << c.name;
    EXPECT_EQ(got.error().code(), c.code) << c.name;
    EXPECT_EQ(got.error().message, c.message) << c.name;
    // Among the failing cases only "portal" has this message: a 200 whose body is not JSON is
    // treated like a failed connection. Its detail is left uncompared; the others must match
    // exactly, including having none.
    if (c.code != "SERVER_UNAVAILABLE" ||
        c.message != "We could not reach Quorvix. Your checks go on as usual.") {
      EXPECT_EQ(got.error().detail, c.detail) << c.name;
    }
    EXPECT_EQ(got.error().retry_at, c.retry_at) << c.name;
  }
  // The redirect ends as an error and its path is not asked a second time.
  EXPECT_EQ(seen("/v1/case/redirect").size(), 1u);
}

TEST_F(ServerRequests, PathsOutsideTheApiAreRefusedUnsent) {
  auto engine = open_maker();
  // The list holds another version prefix, a climb out with "..", a path that starts like a host,
  // and characters that could change how a URL is split.
  for (std::string path : {"/v2/x", "/v1/../admin", "/v1/a b", "/v1/a@b", "/v1/a#b", "/v1/a\\b",
                           "/v1/a\nb", "//elsewhere/v1/"}) {
    auto got = server_call(*engine, ServerRequest{"GET", path, {}, {}});
    ASSERT_FALSE(got) << path;
    EXPECT_EQ(got.error().code(), "VALIDATION_FAILED") << path;
  }
  // Covers opening the engine too: a request sent by open_maker would also show up here.
  EXPECT_TRUE(server_.requests().empty());
  // The counterpart to the refusals: a query string with "?" and "=" is accepted.
  EXPECT_TRUE(server_path_ok("/v1/pool/app/123/keywords?country=us"));
}

TEST_F(ServerRequests, NoConnectionIsServerUnavailableWithoutTheAddress) {
  auto fetcher = stores::Fetcher::create();
  ASSERT_TRUE(fetcher);
  // The first entry points the API host's port 443 at a local port that refuses connections, so
  // the call fails while connecting and never leaves the machine.
  ServerOptions options{
      {fmt::format("api.quorvix.app:443:127.0.0.1:{}", quorvix::testing::refused_port())},
      server_.ca_pem(),
      config_signer_.public_text()};
  auto engine = open_engine(dir_, EngineParts{secrets_, [] { return kNow; }, *fetcher, options});
  ASSERT_TRUE(engine);
  auto got = server_call(**engine, ServerRequest{"GET", "/v1/tickets", {}, {}});
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().code(), "SERVER_UNAVAILABLE");
  EXPECT_EQ(got.error().message, "We could not reach Quorvix. Your checks go on as usual.");
  ASSERT_TRUE(got.error().detail);
  // A detail must be present, but the host name has to be kept out of it.
  EXPECT_EQ(got.error().detail->find("quorvix.app"), std::string::npos) << *got.error().detail;
  EXPECT_FALSE(got.error().retry_at);
}

TEST(Sha256Hex, DigestsBytesAsLowerHex) {
  // Empty input is not a special case: it has a digest of 64 hex digits like other input.
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
}  // namespace quorvix::engine
