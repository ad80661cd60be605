/*
 * Checks how tracked keywords are translated through DeepL, from the choice of host to what is
 * stored and logged, with fake hosts in its place. A test tracks keywords in the database or
 * through the API, puts a key in the in-memory secret store and runs translate_missing directly or
 * in the background. Background work must be joined with stop_and_join before its final outcome is
 * read, or a check could run ahead of it. The outcome is read back from the requests the fake saw,
 * the translations table, the library events and the log lines.
 */
#include "engine/research/deepl.h"
#include "core/try.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "db/library/keywords.h"
#include "db/library/products.h"
#include "engine/api/tests/api_fixture.h"
#include "engine/research/tests/deepl_cases.h"
#include "testing/fake_deepl_server.h"
#include "testing/log_capture.h"
#include "testing/temp_folder.h"

namespace quorvix::engine::research {
namespace {

using nlohmann::json;
using quorvix::testing::FakeDeeplServer;
using quorvix::testing::Response;
using quorvix::testing::SeenRequest;

// Both keys share all but the ending, so a different host can only come from ":fx", and a search
// for the first eight characters finds either key.
constexpr std::string_view kPaidKey = "0b1c2d3e-4f50-6172-8394-a5b6c7d8e9f0";
constexpr std::string_view kFreeKey = "0b1c2d3e-4f50-6172-8394-a5b6c7d8e9f0:fx";

// An engine whose fetcher reaches the fake DeepL hosts.
class DeeplTest : public api::ApiTest {
 protected:
  void SetUp() override {
    stores::FetcherOptions options;
    // Connections meant for DeepL's host names go to the fake, and its certificate authority lets
    // TLS accept it, so the code under test keeps using its ordinary addresses.
    options.http.connect_to = deepl_.connect_to_entries();
    options.http.ca_pem = deepl_.ca_pem();
    auto fetcher = stores::Fetcher::create(options);
    ASSERT_TRUE(fetcher);
    open(*fetcher);
    auto id =
        db::add_product(db(), db::NewProduct{"app", "Habits", "", "", {}, {}, {"de"}}, api::kNow);
    ASSERT_TRUE(id);
    product_ = *id;
  }

  MemorySecretStore& secrets() {
    // The cast checks nothing; it holds only while the engine runs on a MemorySecretStore.
    return static_cast<MemorySecretStore&>(engine().secrets->store());
  }

  void track(const std::vector<std::string>& texts, std::vector<std::string> countries) {
    // Goes straight to the database, past "keywords.add", so tracking starts no translation by
    // itself. A failed assertion leaves only this helper, not the test that called it.
    auto added = db::add_tracked_keywords(db(), product_, texts, countries, core::Platform::Iphone,
                                          "you", api::kNow);
    ASSERT_TRUE(added);
  }

  // keyword text -> stored English translation, in keyword order.
  std::vector<std::pair<std::string, std::string>> translations() {
    std::vector<std::pair<std::string, std::string>> out;
    auto read = db().read([&](db::Connection& c) -> db::DbResult<void> {
      QUORVIX_TRY_LET(
          st, c.prepare(
                  "SELECT k.text, x.text FROM translations x JOIN keywords k ON k.id=x.keyword_id "
                  "WHERE x.lang='en' AND x.by='DeepL' ORDER BY k.id"));
      while (true) {
        QUORVIX_TRY_LET(more, st.step());
        if (!more) return {};
        out.emplace_back(st.get<std::string>(0).value(), st.get<std::string>(1).value());
      }
    });
    EXPECT_TRUE(read);
    return out;
  }

  std::size_t library_events() {
    // Counts what has gathered so far, so the totals add up over several runs.
    auto types = event_types();
    return static_cast<std::size_t>(std::ranges::count(types, "library"));
  }

  FakeDeeplServer deepl_;
  std::int64_t product_ = 0;
};

TEST_F(DeeplTest, WithoutAKeyNothingIsAskedOrLogged) {
  track({"hund"}, {"de"});
  quorvix::testing::LogCapture log;
  spawn_translate(engine());
  // Joined first: an empty request list means something only once the background task has ended.
  engine().tasks.stop_and_join();
  EXPECT_TRUE(deepl_.requests().empty());
  EXPECT_TRUE(log.lines().empty());
  EXPECT_FALSE(deepl_key_set(secrets()));
  // A secret store that cannot be read counts as one without a key. The comparison with 0 passes
  // only when the result holds a value, so an error would fail it.
  secrets().fail_reads(true);
  EXPECT_EQ(translate_missing(engine()), 0);
  EXPECT_FALSE(deepl_key_set(secrets()));
}

TEST_F(DeeplTest, KeysEndingInFxGoToTheFreeHost) {
  // Only the exact lower-case ending with its colon selects the free host; neither letter case nor
  // a trailing space is evened out.
  EXPECT_EQ(deepl_base("abc:fx"), kDeeplFreeBase);
  EXPECT_EQ(deepl_base("abc:FX"), kDeeplPaidBase);
  EXPECT_EQ(deepl_base("fx"), kDeeplPaidBase);
  EXPECT_EQ(deepl_base("abc:fx "), kDeeplPaidBase);

  track({"hund"}, {"de"});
  ASSERT_TRUE(secrets().write("deepl", kFreeKey));
  ASSERT_EQ(translate_missing(engine()), 1);
  // "hund" has its translation by now, so the second run sends "katze" alone and each key accounts
  // for exactly one request.
  track({"katze"}, {"de"});
  ASSERT_TRUE(secrets().write("deepl", kPaidKey));
  ASSERT_EQ(translate_missing(engine()), 1);

  auto seen = deepl_.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].host, "api-free.deepl.com");
  EXPECT_EQ(seen[0].header("authorization"), fmt::format("DeepL-Auth-Key {}", kFreeKey));
  EXPECT_EQ(seen[1].host, "api.deepl.com");
  EXPECT_EQ(seen[1].header("authorization"), fmt::format("DeepL-Auth-Key {}", kPaidKey));
  for (const SeenRequest& request : seen) {
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/v2/translate");
    EXPECT_EQ(request.header("content-type"), "application/json");
    json body = json::parse(request.body);
    EXPECT_EQ(body["target_lang"], "EN-US");
    // Without a source language DeepL detects it from the text.
    EXPECT_FALSE(body.contains("source_lang"));
    // The key travels in the header alone.
    EXPECT_EQ(request.target.find("fx"), std::string::npos);
    EXPECT_EQ(request.body.find(kPaidKey.substr(0, 8)), std::string::npos);
  }
}

TEST_F(DeeplTest, BatchesOfFiftyEachFollowedByALibraryEvent) {
  std::vector<std::string> texts;
  for (int i = 0; i < 120; ++i) texts.push_back(fmt::format("wort {:03}", i));
  // A text tracked in two countries is one keyword to translate: 120 texts make 120 rows, not 240.
  track(texts, {"de", "fr"});
  // Tracked in an English store too, or no longer tracked anywhere: never sent.
  track({"app"}, {"de", "gb"});
  ASSERT_TRUE(secrets().write("deepl", kPaidKey));
  clear_events();

  // The third batch fails: the first two stay stored, each announced once.
  int calls = 0;
  // The counter runs on over both runs: the third request fails and ends the first run, the fourth
  // belongs to the second and is answered.
  deepl_.on_translate([&](const std::vector<std::string>& batch, const SeenRequest&) {
    if (++calls == 3) return Response::text("busy", 500);
    std::vector<std::string> english;
    for (const std::string& text : batch) english.push_back("en " + text);
    return quorvix::testing::translations_response(english);
  });
  auto failed = translate_missing(engine());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "DeepL could not answer. Try again later.");
  EXPECT_EQ(translations().size(), 100u);
  EXPECT_EQ(library_events(), 2u);

  // The next run picks up where the last one stopped.
  auto done = translate_missing(engine());
  ASSERT_TRUE(done) << fmt_api_error(done.error());
  // The result counts this run alone: 120 keywords less the 100 already stored.
  EXPECT_EQ(*done, 20);
  EXPECT_EQ(library_events(), 3u);

  // The fake lists a batch it refused too, so four are seen: 50, 50, the refused 20 and the same
  // 20 again.
  auto batches = deepl_.batches();
  ASSERT_EQ(batches.size(), 4u);
  EXPECT_EQ(batches[0].size(), 50u);
  EXPECT_EQ(batches[1].size(), 50u);
  EXPECT_EQ(batches[2].size(), 20u);  // the failed one
  EXPECT_EQ(batches[3].size(), 20u);
  EXPECT_EQ(batches[0].front(), "wort 000");
  EXPECT_EQ(batches[1].front(), "wort 050");
  EXPECT_EQ(batches[3].back(), "wort 119");
  auto stored = translations();
  ASSERT_EQ(stored.size(), 120u);
  // Each answer carries its own keyword, so this row shows that answers are matched to keywords by
  // position.
  EXPECT_EQ(stored[7], (std::pair<std::string, std::string>{"wort 007", "en wort 007"}));
  EXPECT_TRUE(std::ranges::none_of(stored, [](const auto& row) { return row.first == "app"; }));

  // Nothing is left: no further request.
  EXPECT_EQ(translate_missing(engine()), 0);
  EXPECT_EQ(deepl_.batches().size(), 4u);
}

TEST_F(DeeplTest, AddingKeywordsStartsTheTranslationWhenAKeyIsStored) {
  // Goes through the API because the addition itself has to start the translation, which track
  // does not do.
  auto call_add = [&](std::string_view text) {
    return call("keywords.add", {{"text", text}, {"product", product_}, {"countries", {"de"}}});
  };
  ASSERT_TRUE(call_add("hund"));
  ASSERT_TRUE(secrets().write("deepl", kPaidKey));
  ASSERT_TRUE(call_add("katze"));
  engine().tasks.stop_and_join();
  // One run, which took both: the first addition had no key to start one.
  EXPECT_EQ(deepl_.batches(), (std::vector<std::vector<std::string>>{{"hund", "katze"}}));
  EXPECT_EQ(translations().size(), 2u);
}

TEST_F(DeeplTest, AddingKeywordsWhileTheKeyringPromptsWaitsNotForIt) {
  // The test keeps its own hold on the store, so it can answer the prompt after the engine has
  // taken it over.
  auto store = std::make_shared<MemorySecretStore>();
  ASSERT_TRUE(store->write("deepl", kPaidKey));
  store->set_prompt(MemorySecretStore::Prompt::Up);
  stores::FetcherOptions options;
  options.http.connect_to = deepl_.connect_to_entries();
  options.http.ca_pem = deepl_.ca_pem();
  auto fetcher = stores::Fetcher::create(options);
  ASSERT_TRUE(fetcher);
  // Declared before the engine, so it is destroyed after it.
  quorvix::testing::TempFolder folder;
  auto opened =
      open_engine(folder / "data", EngineParts{store, [] { return api::kNow; }, *fetcher});
  ASSERT_TRUE(opened);
  Engine& prompting = **opened;
  auto product = db::add_product(
      *prompting.db, db::NewProduct{"app", "Habits", "", "", {}, {}, {"de"}}, api::kNow);
  ASSERT_TRUE(product);
  auto added = api::dispatch(prompting, Caller::page(), "keywords.add",
                             {{"text", "hund"}, {"product", *product}, {"countries", {"de"}}});
  ASSERT_TRUE(added);  // while the prompt is up
  EXPECT_TRUE(deepl_.batches().empty());
  // Answered before the join, so the background task can read the key and send the batch expected
  // below.
  store->set_prompt(MemorySecretStore::Prompt::Answered);
  prompting.tasks.stop_and_join();
  EXPECT_EQ(deepl_.batches(), (std::vector<std::vector<std::string>>{{"hund"}}));
}

TEST_F(DeeplTest, AnEchoIsStoredEmptyAndTranslationsTrimmed) {
  track({"Straße", "ΣΟΦΙΑ", "hund"}, {"de"});
  ASSERT_TRUE(secrets().write("deepl", kPaidKey));
  deepl_.on_translate([](const std::vector<std::string>&, const SeenRequest&) {
    // The keyword itself in other letter case, a lower-case sigma at the end, a padded one.
    return quorvix::testing::translations_response({"STRASSE", "σοφια", "  dog \n"});
  });
  // The echo counts as well: it gets a row with an empty text, so three keywords give 3.
  ASSERT_EQ(translate_missing(engine()), 3);
  auto stored = translations();
  ASSERT_EQ(stored.size(), 3u);
  EXPECT_EQ(stored[0].second, "STRASSE");  // not the same text in lower case
  // In lower case the keyword equals the answer, which makes it an echo.
  EXPECT_EQ(stored[1].second, "");
  EXPECT_EQ(stored[2].second, "dog");
}

TEST_F(DeeplTest, FailuresEndTheRunStoreNothingAndLogOnlyCodeAndMessage) {
  track({"hund", "katze", "maus"}, {"de"});
  ASSERT_TRUE(secrets().write("deepl", kPaidKey));
  quorvix::testing::LogCapture log;

  std::vector<DeeplCase> cases = deepl_status_cases();
  // The translation's own reading of a 200 answer.
  cases.push_back({quorvix::testing::translations_response({"mouse", "cat"}),
                   "DeepL answered something unexpected.", std::nullopt});
  // The case above has two translations for three keywords; here an object stands where a list
  // belongs, and the next answer has no translations at all.
  cases.push_back({Response::text(R"({"translations":{}})", 200),
                   "DeepL answered something unexpected.", std::nullopt});
  cases.push_back(
      {Response::text(R"({})", 200), "DeepL answered something unexpected.", std::nullopt});
  for (const DeeplCase& c : cases) {
    // The answer is captured by reference, which holds because each turn sets a new handler before
    // it translates.
    deepl_.on_translate(
        [&](const std::vector<std::string>&, const SeenRequest&) { return c.answer; });
    auto failed = translate_missing(engine());
    ASSERT_FALSE(failed) << c.message;
    EXPECT_EQ(failed.error().code(), "DEEPL");
    EXPECT_EQ(failed.error().message, c.message);
    // The detail is compared where a case names one. For an unreachable service it only has to be
    // there, whatever its wording.
    if (c.detail) {
      EXPECT_EQ(failed.error().detail, c.detail);
    }
    if (c.message == "DeepL could not be reached.") {
      EXPECT_TRUE(failed.error().detail);
    }
  }
  // Checked after the whole loop: no failed answer left a row, so all three keywords were still
  // open in each turn.
  EXPECT_TRUE(translations().empty());
  EXPECT_EQ(library_events(), 0u);

  // No answer at all: nothing listens where the hosts point.
  {
    stores::FetcherOptions options;
    // Mapping the paid host is enough, as the key written below is the paid one.
    options.http.connect_to = {
        fmt::format("api.deepl.com:443:127.0.0.1:{}", quorvix::testing::refused_port())};
    options.http.ca_pem = deepl_.ca_pem();
    open(*stores::Fetcher::create(options));
    // secrets() now reads from the engine just opened, so the key is written to that one's store.
    ASSERT_TRUE(secrets().write("deepl", kPaidKey));
    auto failed = translate_missing(engine());
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message, "DeepL could not be reached.");
    EXPECT_EQ(failed.error().detail, "no connection");
  }

  // In the background only the log line tells, as "translate: CODE: message".
  spawn_translate(engine());
  engine().tasks.stop_and_join();
  auto lines = log.lines();
  EXPECT_TRUE(std::ranges::any_of(lines, [](const std::string& line) {
    // The line break right after the message shows that the detail "no connection" does not follow
    // it on the same line.
    return line.starts_with("info translate: DEEPL: DeepL could not be reached.\n");
  }));
  // The capture began before the first failure, so these lines cover the direct runs too. Looking
  // for the first eight characters also catches a shortened key.
  for (const std::string& line : lines) {
    EXPECT_EQ(line.find(kPaidKey), std::string::npos) << line;
    EXPECT_EQ(line.find(kPaidKey.substr(0, 8)), std::string::npos) << line;
  }
}

}  // namespace
}  // namespace quorvix::engine::research
