/*
 * Publishes signed settings documents on a test server and checks what refresh_config does with
 * them. A document has to pass its signature check, parse, and carry a higher version than the
 * stored one; then it is stored, its speed and rules reach the fetcher, and an event goes out. The
 * document is kept under kConfig, and the signed form under kConfigSigned, which is verified again
 * when the engine opens. Tests therefore call publish before refresh_config, and reopen the engine
 * to see what survives a restart.
 */
#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "engine/server/remote_config.h"
#include "engine/settings/settings_table.h"
#include "engine/tests/maker_fixture.h"
#include "stores/rules.h"
#include "testing/log_capture.h"

namespace quorvix::engine {
namespace {

using json = nlohmann::json;
using quorvix::testing::error_response;
using quorvix::testing::json_response;

class RemoteConfig : public testing::MakerFixture {
 protected:
  void SetUp() override {
    engine_ = open_maker();
    ASSERT_TRUE(engine_);
  }

  // Publishes the payload text with a signature over `signed_text` (the payload by default).
  void publish(const std::string& payload, std::optional<std::string> signature = {}) {
    // The payload travels as a JSON string, not as a nested object. The signature covers its exact
    // characters, and writing it out again as an object could change spacing or key order.
    server_.on("GET", "/v1/config",
               json_response(json{{"payload", payload},
                                  {"signature", signature.value_or(config_signer_.sign(payload))}}
                                 .dump()));
  }

  // Gives -1 while no document is stored, which tells "nothing taken" apart from the versions used
  // here.
  std::int64_t stored_version() {
    auto text = get_setting(*engine_->db, setting_key::kConfig);
    return text ? config_version(json::parse(*text)) : -1;
  }

  // Reads the rules in use by the fetcher, which can differ from those in the stored document.
  stores::Rules rules() { return engine_->fetcher->rules(); }

  std::shared_ptr<Engine> engine_;
};

TEST_F(RemoteConfig, ANewerSignedDocumentIsAppliedStoredAndAnnounced) {
  // Subscribing has to come before the refresh, because the channel keeps nothing for receivers
  // that join later.
  auto events = engine_->events.subscribe();
  publish(R"({"version":1,"speed":0.5,"rules":{"appleRoot":"/r"},"extra":true})");
  ASSERT_TRUE(refresh_config(*engine_));
  EXPECT_EQ(rules().apple_root, "/r");
  EXPECT_EQ(engine_->fetcher->speed(), 0.5);
  // The stored text has its keys sorted, unlike the published one, and still holds the unknown
  // member "extra".
  EXPECT_EQ(get_setting(*engine_->db, setting_key::kConfig),
            R"({"extra":true,"rules":{"appleRoot":"/r"},"speed":0.5,"version":1})");
  auto event = events.try_recv();
  ASSERT_TRUE(event);
  EXPECT_EQ(*event, json({{"type", "config"}}));
  auto request = seen("/v1/config");
  ASSERT_EQ(request.size(), 1u);
  EXPECT_EQ(request[0].seen.header("x-signature"), "");  // the document carries its own
}

// Version 3 with speed 2 is taken first, as the state that must survive. The first four cases
// break the signature of an otherwise acceptable version 9; the others are signed correctly and
// fail on their version or on parsing.
TEST_F(RemoteConfig, DocumentsThatDoNotVerifyOrAreNotNewerChangeNothing) {
  publish(R"({"version":3,"speed":2})");
  ASSERT_TRUE(refresh_config(*engine_));
  const std::string good = R"({"version":9,"speed":4})";
  struct Case {
    std::string name;
    std::string payload;
    std::string signature;
    std::string code;  // empty: the step succeeds
  } cases[] = {
      {"padded", good, config_signer_.sign(good) + "==", "FORBIDDEN"},
      {"tampered", R"({"version":9, "speed":4})", config_signer_.sign(good), "FORBIDDEN"},
      {"short", good, config_signer_.sign(good).substr(0, 80), "FORBIDDEN"},
      {"alphabet", good, "+" + config_signer_.sign(good).substr(1), "FORBIDDEN"},
      {"same", R"({"version":3,"speed":8})", "", ""},
      {"older", R"({"version":2,"speed":8})", "", ""},
      {"textversion", R"({"version":"12","speed":8})", "", ""},
      {"notjson", "{version", "", "VALIDATION_FAILED"},
  };
  for (const Case& c : cases) {
    // An empty signature in the table makes publish sign the payload properly, so those cases test
    // the content alone.
    publish(c.payload, c.signature.empty() ? std::nullopt : std::optional(c.signature));
    auto done = refresh_config(*engine_);
    EXPECT_EQ(done ? "" : std::string(done.error().code()), c.code) << c.name;
    if (!done && c.code == "FORBIDDEN") {
      EXPECT_EQ(done.error().message, "The settings from our server were not signed.");
    }
    EXPECT_EQ(stored_version(), 3) << c.name;
    // The documents that parse carry speed 4 or 8, so applying any of them would show here.
    EXPECT_EQ(engine_->fetcher->speed(), 2.0) << c.name;
  }
}

// A 404, an answer without a payload and a payload that isn't text all mean there is nothing to
// take, so the refresh succeeds and stores nothing. A 503 says nothing about whether a document
// exists and is reported as a failure.
TEST_F(RemoteConfig, NoDocumentIsNoError) {
  for (auto answer : {error_response(404, "NOT_FOUND", "None."), json_response("{}"),
                      json_response(R"({"payload":1,"signature":"x"})")}) {
    server_.on("GET", "/v1/config", answer);
    EXPECT_TRUE(refresh_config(*engine_));
    EXPECT_EQ(stored_version(), -1);
  }
  server_.on("GET", "/v1/config", error_response(503, "SERVER_UNAVAILABLE", "Down."));
  EXPECT_FALSE(refresh_config(*engine_));
}

TEST_F(RemoteConfig, RulesAreReplacedWholeOrKeptWhenTheyDoNotRead) {
  publish(R"({"version":1,"rules":{"appleRoot":"/r","apple":{"title":"/t"}}})");
  ASSERT_TRUE(refresh_config(*engine_));
  EXPECT_EQ(rules().apple.title, "/t");

  publish(R"({"version":2,"rules":{"play":{"short":"/s","nofield":5}}})");
  ASSERT_TRUE(refresh_config(*engine_));
  // The expected rules start from the defaults, not from version 1: "/r" and "/t" must be gone,
  // since new rules aren't merged into the old ones. The unknown "nofield" is passed over.
  stores::Rules expected = stores::default_rules();
  expected.play.short_description = "/s";
  EXPECT_EQ(rules(), expected);

  // Capturing starts after the earlier refreshes, so the first line belongs to version 3.
  quorvix::testing::LogCapture log;
  // A title that is a number makes the whole rules part unreadable. The earlier rules stay, yet
  // the speed is applied and the version stored, so the same document won't be taken again.
  publish(R"({"version":3,"speed":1.5,"rules":{"apple":{"title":5}}})");
  ASSERT_TRUE(refresh_config(*engine_));
  EXPECT_EQ(rules(), expected);
  EXPECT_EQ(engine_->fetcher->speed(), 1.5);
  EXPECT_EQ(stored_version(), 3);
  ASSERT_FALSE(log.lines().empty());
  EXPECT_EQ(log.lines().front().rfind("warning rules: ", 0), 0u) << log.lines().front();
}

TEST_F(RemoteConfig, AppliedRulesComeBackAfterAReopen) {
  publish(R"({"version":5,"speed":0.25,"rules":{"appleRoot":"/again"}})");
  ASSERT_TRUE(refresh_config(*engine_));
  // Drops the fixture's engine before opening another, so the values read next come from the
  // database and not from memory.
  engine_.reset();

  engine_ = open_maker();
  ASSERT_TRUE(engine_);
  EXPECT_EQ(rules().apple_root, "/again");
  EXPECT_EQ(engine_->fetcher->speed(), 0.25);
  ASSERT_TRUE(refresh_config(*engine_));  // the same version is not taken again
  EXPECT_EQ(stored_version(), 5);
}

// Changes the kept payload but leaves its signature, so verification at the next start fails and
// the engine falls back to the default rules. The copy under kConfig still says "/again", which
// shows that it isn't what gets applied.
TEST_F(RemoteConfig, AStoredDocumentThatNoLongerVerifiesIsNotApplied) {
  publish(R"({"version":5,"rules":{"appleRoot":"/again"}})");
  ASSERT_TRUE(refresh_config(*engine_));
  json kept = json::parse(*get_setting(*engine_->db, setting_key::kConfigSigned));
  kept["payload"] = R"({"version":5,"rules":{"appleRoot":"/evil"}})";
  ASSERT_TRUE(engine_->db->write(
      [&](db::Writer& w) { return put_setting(w, setting_key::kConfigSigned, kept.dump()); }));
  engine_.reset();

  engine_ = open_maker();
  ASSERT_TRUE(engine_);
  EXPECT_EQ(rules(), stores::default_rules());
}

// A number beyond the range of a double reads as null, as in every other document the program
// reads: the document is taken, and such a value is skipped where a number is wanted.
TEST_F(RemoteConfig, NumbersBeyondADoubleReadAsNull) {
  // Taken before any document arrives, because none of the cases may change the speed.
  const double speed = engine_->fetcher->speed();
  struct Case {
    std::string payload;
    std::int64_t version;  // stored afterwards
  } cases[] = {
      {R"({"version":9,"x":1e400})", 9},
      {R"({"version":1e400,"speed":3})", 9},  // no version of its own: not newer
      {R"({"version":10,"speed":-1e400,"rules":{"appleRoot":"/big"},"y":[1E999]})", 10},
  };
  // The cases build on each other. The first stores version 9; the second has its version read as
  // null, so 9 stays and speed 3 is ignored; the third is taken as version 10, with its rules
  // applied and its speed skipped.
  for (const Case& c : cases) {
    publish(c.payload);
    auto done = refresh_config(*engine_);
    EXPECT_TRUE(done) << c.payload << ": " << (done ? "" : done.error().detail.value_or(""));
    EXPECT_EQ(stored_version(), c.version) << c.payload;
    EXPECT_EQ(engine_->fetcher->speed(), speed) << c.payload;
  }
  EXPECT_EQ(rules().apple_root, "/big");
  engine_.reset();
  engine_ = open_maker();
  ASSERT_TRUE(engine_);
  EXPECT_EQ(rules().apple_root, "/big");  // the stored document is applied at the next start
}

// The key is handed over when the engine opens, hence the reopening. The bad text leaves the key
// list empty, and a document with a correct signature is then refused like an unsigned one.
TEST_F(RemoteConfig, AKeyThatDoesNotDecodeRefusesEveryDocument) {
  engine_.reset();
  engine_ = open_maker("not a key");
  ASSERT_TRUE(engine_);
  EXPECT_TRUE(engine_->server.server_keys.empty());
  publish(R"({"version":1})");
  auto done = refresh_config(*engine_);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().code(), "FORBIDDEN");
}

}  // namespace
}  // namespace quorvix::engine
