/*
 * Checks the small functions that API methods share: reading ids and texts, turning errors and
 * records into JSON, and keeping settings and the last use by an AI client. The plain tests call
 * functions on values alone. Those on Helpers run against an engine with a database, a clock they
 * can move and a log of the events sent, because there the effect matters as much as the answer.
 * Several compare whole dumped texts, which fixes the names, the order and the nulls of the JSON
 * at once.
 */
#include "engine/api/helpers.h"
#include "engine/research/pool_keywords.h"
#include "engine/server/request.h"

#include <gtest/gtest.h>

#include <fstream>

#include "engine/api/answers.h"
#include "engine/api/tests/api_fixture.h"
#include "engine/settings/settings_table.h"
#include "engine/settings/settings_update.h"

namespace quorvix::engine::api {
namespace {

using nlohmann::json;

TEST(PathId, OnlyShortIdsOfLettersDigitsAndDashes) {
  // 62 letters and a dash make 63 bytes, the longest id accepted; one more byte is refused. The
  // accented letter fails too, being two bytes outside ASCII.
  const std::string longest = std::string(62, 'a') + "-";
  EXPECT_EQ(path_id(longest).value(), longest);
  EXPECT_EQ(path_id("Ab-09").value(), "Ab-09");
  for (const std::string& bad : {longest + "b", std::string(), std::string("a/b"),
                                 std::string(".."), std::string("a b"), std::string("\xC3\xA9")}) {
    auto got = path_id(bad);
    ASSERT_FALSE(got) << bad;
    EXPECT_EQ(got.error().code(), "NOT_FOUND");
    EXPECT_EQ(got.error().message, "That is not here any more.");
  }
}

TEST(Head24, AtMost24BytesOnACharacterBoundary) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {std::string(43, 'x'), std::string(24, 'x')},
      {"short", "short"},  // shorter texts come back whole
      {"", ""},
      // A two-byte character across byte 24 is left out rather than cut in two.
      {std::string(23, 'a') + "\xC3\xA9" + "zz", std::string(23, 'a')},
      {std::string(22, 'a') + "\xC3\xA9" + "zz", std::string(22, 'a') + "\xC3\xA9"},
  };
  // With 23 letters in front, the two-byte character would end at byte 25, so the cut falls back
  // to 23. With 22 it ends exactly at 24 and stays.
  for (const auto& c : cases) EXPECT_EQ(head24(c.in), c.out) << c.in;
  // Seven bytes of prefix and 24 of the head give 31, however long the key is.
  EXPECT_EQ(("ticket-" + std::string(head24(std::string(43, 'k')))).size(), 31u);
}

TEST(EngineErrorToApi, EachVariantThroughItsMapping) {
  EXPECT_EQ(engine_error_to_api({db::DbError{db::DbErrorKind::NotFound, "gone"}}).code(),
            "NOT_FOUND");
  stores::StoreError offline = stores::StoreError::offline();
  EXPECT_EQ(engine_error_to_api({offline}).code(), "OFFLINE");
  // The debug text opens with the name of the variant that the error holds, here the store's.
  EXPECT_TRUE(debug_text({offline}).starts_with("Store("));
}

using Helpers = ApiTest;

TEST_F(Helpers, PlayConsentOfTheTwoKinds) {
  // Kinds are matched exactly. A refusal leaves the setting unset and sends no event, which is why
  // a single "settings" event is expected at the end.
  auto refused = set_play_consent(engine(), "Own");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "Unknown permission.");
  EXPECT_FALSE(engine().settings.copy().play_consent);
  ASSERT_TRUE(set_play_consent(engine(), "notice"));
  auto consent = engine().settings.copy().play_consent;
  ASSERT_TRUE(consent);
  EXPECT_EQ(consent->kind, "notice");
  EXPECT_EQ(consent->version, 1u);
  // This is kNow, 1750000000, written in UTC with its offset.
  EXPECT_EQ(consent->at, "2025-06-15T15:06:40+00:00");
  EXPECT_EQ(event_types(), std::vector<std::string>{"settings"});
}

TEST_F(Helpers, PendingCrashOnlyWhenReportsAreOnAndTheFileReads) {
  { std::ofstream(dir_ / "crash.json") << R"({"at":1})"; }
  // The stream above lives in its own braces, so the file is flushed and closed before it is read
  // here. The file is there, yet the answer is null until the setting for crash reports is turned
  // on.
  EXPECT_TRUE(pending_crash(engine()).is_null());
  ASSERT_TRUE(update_settings(engine(), Caller::page(), json{{"crashReports", true}}));
  EXPECT_EQ(pending_crash(engine()), (json{{"at", 1}}));
  { std::ofstream(dir_ / "crash.json") << "not json"; }
  // A file that does not parse counts as no crash rather than as an error.
  EXPECT_TRUE(pending_crash(engine()).is_null());
}

TEST_F(Helpers, AiChangeThenLibrary) {
  emit_ai_change(engine(), "Helper", "started a full check", std::nullopt);
  emit_ai_change(engine(), "Helper", "added 3 keywords", 7);
  // The events are drained before they are counted, and the list is read under its mutex. Two
  // changes make four events, because a "library" event follows each change.
  drain_events();
  std::lock_guard lock(events_->mutex);
  ASSERT_EQ(events_->seen.size(), 4u);
  EXPECT_EQ(events_->seen[0].dump(),
            R"({"text":"Helper started a full check","type":"ai-change","undo":null})");
  EXPECT_EQ(events_->seen[1].dump(), R"({"type":"library"})");
  // The undo id travels with the change; without one the field is null, not left out.
  EXPECT_EQ(events_->seen[2]["undo"], 7);
}

TEST_F(Helpers, AiSeenIsKeptEvenWhenItsRowCannotBeWritten) {
  record_ai_seen(engine(), "Assistant", "connected");
  EXPECT_EQ(get_setting(db(), setting_key::kAiSeen), R"(["Assistant","connected",1750000000])");
  EXPECT_EQ(engine().ai_seen.copy(), (AiSeen{"Assistant", "connected", kNow}));
  EXPECT_EQ(event_types(), std::vector<std::string>{"ai"});

  // The trigger stops updates only, so the first call must already have put the row there. The
  // second call then fails to write, yet memory and the event still carry the new status.
  ASSERT_TRUE(db().write([](db::Writer& w) {
    return w->exec_script(
        "CREATE TRIGGER no_update BEFORE UPDATE ON settings BEGIN "
        "SELECT RAISE(ABORT, 'database or disk is full'); END;");
  }));
  clock_now_ = kNow + 60;  // a write is due again
  record_ai_seen(engine(), "Assistant", "used keywords");
  EXPECT_EQ(get_setting(db(), setting_key::kAiSeen), R"(["Assistant","connected",1750000000])");
  EXPECT_EQ(engine().ai_seen.copy()->status, "used keywords");
  EXPECT_EQ(event_types(), (std::vector<std::string>{"ai", "ai"}));
}

// A tool call records the client's use every time: the row is written at the first call of a
// run and then at most once a minute, and what it lacks is written when the engine stops.
TEST_F(Helpers, AiSeenRowIsWrittenAtMostOnceAMinuteAndWhenTheEngineStops) {
  // A missing row reads as an empty text, so a step that should have written one fails on the
  // comparison.
  const auto row = [&] { return get_setting(db(), setting_key::kAiSeen).value_or(""); };
  const std::string first = R"(["Cursor","connected",1750000000])";
  const std::string at_60 = R"(["Cursor","used c",1750000060])";
  struct Step {
    std::int64_t later;  // seconds after kNow
    std::string_view status;
    bool due;
    std::string row;  // after the call
  } steps[] = {
      {0, "connected", true, first},  // the first call of the run
      {30, "used a", false, first},   // within the minute: memory alone
      {59, "used b", false, first},
      {60, "used c", true, at_60},  // a minute on
      {100, "used d", false, at_60},
      {20, "used e", true, R"(["Cursor","used e",1750000020])"},  // the clock went back
      {50, "used f", false, R"(["Cursor","used e",1750000020])"},
  };
  // The minute runs from the last write, not from the last use: 59 is too soon after 0, 60 is due,
  // and 100 is only 40 seconds after 60. At 20 the clock stands before the last write, which
  // counts as due at once; otherwise nothing would be written until 120. From there 50 is again
  // only 30 seconds on.
  for (const Step& s : steps) {
    clock_now_ = kNow + s.later;
    // Asked before the call is recorded, because recording may write the row and start a new
    // minute.
    EXPECT_EQ(ai_seen_write_due(engine()), s.due) << s.status;
    record_ai_seen(engine(), "Cursor", s.status);
    EXPECT_EQ(row(), s.row) << s.status;
    EXPECT_EQ(engine().ai_seen.copy(), (AiSeen{"Cursor", std::string(s.status), kNow + s.later}));
  }
  // Kept in memory alone even when due.
  clock_now_ = kNow + 200;
  // 200 is 180 seconds after the last write, so this call would write if it were allowed to. As it
  // does not, the write stays due afterwards.
  record_ai_seen(engine(), "Cursor", "used g", AiSeenWrite::Never);
  EXPECT_EQ(row(), R"(["Cursor","used e",1750000020])");
  EXPECT_TRUE(ai_seen_write_due(engine()));

  // The last one reaches the row when the engine stops, and "ai" answers it after the next
  // start, when this run has seen no client yet.
  open();
  EXPECT_EQ(row(), R"(["Cursor","used g",1750000200])");
  EXPECT_EQ(ok("ai")["last"], (json{{"at", kNow + 200}, {"client", "Cursor"}, {"text", "used g"}}));
}

TEST_F(Helpers, SettingRowsAsJson) {
  // A row that is missing and one whose text does not parse both read as nothing, so a caller
  // cannot tell them apart by this function.
  EXPECT_FALSE(read_setting_json(db(), "channels"));
  ASSERT_TRUE(save_setting(db(), "channels", json::array({1, "a"})));
  EXPECT_EQ(get_setting(db(), "channels"), R"([1,"a"])");
  EXPECT_EQ(read_setting_json(db(), "channels"), json::array({1, "a"}));
  // The broken text goes in through the raw writer, since the JSON one could only store valid
  // text.
  ASSERT_TRUE(db().write([](db::Writer& w) -> db::DbResult<void> {
    auto put = put_setting(w, "channels", "{broken");
    if (!put) return std::unexpected(put.error());
    return {};
  }));
  EXPECT_FALSE(read_setting_json(db(), "channels"));
}

TEST(AnswerRecords, AbsentValuesAreNullAndKeysSorted) {
  // The developer is an empty text and stays "" in the answer, while the absent icon and category
  // become null.
  db::App play_app{5, core::StoreKind::Play, "com.x", "X", "", std::nullopt, std::nullopt};
  db::Product p;
  p.id = 1;
  p.kind = "idea";
  p.name = "Idea";
  p.platforms = {core::Platform::Ipad};
  p.rivals = {db::Rival{2, 1, "Rival", std::nullopt, play_app}};
  json out = product_json(p);
  EXPECT_TRUE(out["ios"].is_null());
  EXPECT_TRUE(out["folderId"].is_null());
  EXPECT_EQ(out["platforms"], json::array({"ipad"}));
  EXPECT_EQ(out["rivals"][0].dump(),
            R"({"id":2,"ios":null,"name":"Rival","play":{"category":null,"developer":"",)"
            R"("icon":null,"id":5,"key":"com.x","name":"X","store":"play"},"productId":1})");
  // The JSON library keeps object keys sorted, so the whole dumps here do not depend on the order
  // in which fields are set.
  EXPECT_EQ(out.begin().key(), "colour");
  EXPECT_EQ(library_json({}).dump(), R"({"folders":[],"products":[]})");

  RunnerStatus finished;
  // The six numbers are, in order, started, finished, total, done, failed and shared, as the dump
  // below shows.
  finished.progress.run = db::Run{100, 200, 3, 2, 1, 0};
  json status = runner_status_json(finished);
  EXPECT_EQ(status["progress"].dump(),
            R"({"done":2,"failed":1,"finished":200,"running":false,"shared":0,"started":100,)"
            R"("total":3,"waitingPages":0})");
}

TEST(SharedOperations, TextStepsOfFind) {
  // The comparison minds case: "US" is not "us" and is kept. The search for "us" in a list is just
  // as strict and trims nothing, so " us" is not found.
  EXPECT_EQ(none_if_equal("US", "us"), "US");
  EXPECT_EQ(none_if_equal("us", "us"), std::nullopt);
  EXPECT_EQ(none_if_equal(std::nullopt, "us"), std::nullopt);
  struct Case {
    std::vector<std::string> countries;
    bool found;
  } cases[] = {
      {{"de", "us"}, true}, {{"US"}, false}, {{" us"}, false}, {{"usa"}, false}, {{}, false}};
  for (const auto& c : cases) EXPECT_EQ(find_us(c.countries), c.found) << c.countries.size();
  // An empty text is a value that was given, so the default does not replace it.
  EXPECT_EQ(text_or(std::string(), "us"), "");
  EXPECT_EQ(text_or(std::nullopt, "us"), "us");
}

TEST(SharedOperations, WritersAndIdLists) {
  EXPECT_EQ(stars_json({4, 0, -1, 0, 2}).dump(), "[4,0,-1,0,2]");
  EXPECT_EQ(int_list_json({}).dump(), "[]");
  // The largest unsigned 64-bit number must come out digit for digit, neither turned negative nor
  // rounded as a floating-point number would be.
  EXPECT_EQ(int_list_json({18'446'744'073'709'551'615u}).dump(), "[18446744073709551615]");
  EXPECT_EQ(strings_json({}).dump(), "[]");
  EXPECT_EQ(platform_json(core::Platform::Ipad), "ipad");
  EXPECT_EQ(path_json("").value(), "");
  EXPECT_EQ(path_json("/tmp/Ünïcode dir").value(), "/tmp/Ünïcode dir");
  // The byte FF occurs in no UTF-8 text. It is refused here because the JSON library by default
  // throws when it has to dump such a string.
  EXPECT_EQ(path_json("/tmp/\xFF").error(), "path contains invalid UTF-8 characters");

  const std::int64_t ids[] = {5, 9};
  auto jobs = search_jobs(ids);
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_EQ(jobs[0].key, "search:5");
  EXPECT_EQ(jobs[1].key, "search:9");
  EXPECT_EQ(jobs[1].query_id, 9);
  EXPECT_TRUE(search_jobs({}).empty());

  db::KeywordRow row;
  row.query_id = 7;
  EXPECT_EQ(row_query_ids(std::vector{row}), std::vector<std::int64_t>{7});

  auto app = [](std::int64_t id) {
    db::App out;
    out.id = id;
    return out;
  };
  db::Product play_only;
  play_only.play = app(3);
  db::Product idea;
  db::Product both;
  both.ios = app(1);
  both.play = app(2);
  db::Rival rival;
  rival.ios = app(8);
  both.rivals.push_back(rival);
  // Ids follow the order of the products, the App Store before Play within one. The idea has no
  // app and adds nothing, and the rival's app 8 is left to the function below.
  EXPECT_EQ(own_app_ids(std::vector{play_only, idea, both}), (std::vector<std::int64_t>{3, 1, 2}));
  EXPECT_TRUE(own_app_ids({}).empty());
  EXPECT_EQ(rival_app_ids(both), std::vector<std::int64_t>{8});
}

TEST(SharedOperations, PoolRowsKeepOnlyWellFormedElementsOfTheCountry) {
  const std::vector<json> elements = {
      json::parse(R"({"country":"de","keyword":"x","rank":-3,"other":1})"),
      json::parse(R"({"country":"DE","keyword":"y","rank":1})"),
      json::parse(R"({"country":"de","keyword":"y","rank":1.5})"),
      json::parse(R"({"country":"de","keyword":"y","rank":1e3})"),
      json::parse(R"({"country":"de","keyword":"y"})"),
      json::parse(R"({"country":"de","keyword":5,"rank":1})"),
      json::parse(R"({"country":"de","keyword":"big","rank":9223372036854775808})"),
      json::parse(R"({"country":"de","keyword":"max","rank":9223372036854775807})"),
      json::parse(R"(["de","x",1])"),
  };
  using Pairs = std::vector<std::pair<std::string, std::int64_t>>;
  // Only two elements pass. The country must match in case, the keyword must be a text and the
  // rank an integer: 1e3 is read as a floating-point number and drops out although it is whole.
  // 9223372036854775808 is one more than a signed 64-bit number holds, so it is dropped rather
  // than wrapped. Negative ranks and extra fields do no harm.
  EXPECT_EQ(pool_keyword_rows(elements, "de"),
            (Pairs{{"x", -3}, {"max", 9'223'372'036'854'775'807}}));
  EXPECT_TRUE(pool_keyword_rows(elements, "fr").empty());
}

TEST(SharedOperations, InternalErrorKeepsTheFailureText) {
  // A success passes through unchanged; only a failure is turned into an API error, with its text
  // as the message and no detail.
  EXPECT_TRUE(internal_error({}));
  auto failed = internal_error(std::unexpected(std::string("no credential store")));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().code(), "INTERNAL");
  EXPECT_EQ(failed.error().message, "no credential store");
  EXPECT_EQ(failed.error().detail, std::nullopt);
  EXPECT_EQ(not_found_with("There is no x.").message, "There is no x.");
}

}  // namespace
}  // namespace quorvix::engine::api
