/*
 * Exercises the calls that read, save and mark listing drafts, and the one that measures listing
 * text against store limits. The fixture inserts product 1, and the drafts saved here belong to
 * it. A save replaces the current draft for its store and language, while versions pile up beside
 * it and come back newest first. The copy checks pass their text in the call itself and save no
 * draft beforehand.
 */
#include <gtest/gtest.h>

#include <string>

#include "db/library/drafts.h"
#include "engine/api/tests/api_fixture.h"

namespace quorvix::engine::api {
namespace {

using nlohmann::json;

class DraftMethods : public ApiTest {
 protected:
  void SetUp() override {
    // The base set-up comes first because exec() writes through db().
    ApiTest::SetUp();
    exec("INSERT INTO products (id,kind,name,created_at) VALUES (1,'app','Habits',0)");
  }

  // Returns void because ASSERT_TRUE needs a void function. A failure leaves this helper but not
  // the calling test, and the SQL text is printed with it.
  void exec(std::string_view sql) {
    ASSERT_TRUE(db().write([&](db::Writer& w) { return w->exec_script(sql); })) << sql;
  }

  json draft_of(std::string_view store = "ios", std::string_view lang = "en") {
    return ok("draft", {{"product", 1}, {"store", store}, {"lang", lang}});
  }

  // Saves under product 1 in English. The answer is handed back unchecked, so that a test can
  // expect either success or a refusal.
  ApiResult<json> save(json fields, json keep = nullptr, std::string_view store = "ios") {
    json args{{"product", 1}, {"store", store}, {"lang", "en"}, {"fields", std::move(fields)}};
    // A null keep is left out of the arguments altogether, so the tests can tell an absent keep
    // from an explicit false.
    if (!keep.is_null()) args["keep"] = keep;
    return call("draft.save", std::move(args));
  }

  std::size_t versions() { return draft_of()["versions"].size(); }
};

TEST_F(DraftMethods, ANeverSavedDraftIsEmptyWithNullSavedAt) {
  // The draft is saved for Play and then read for iOS. The iOS answer is empty, yet langs still
  // lists the Play draft, because langs spans the stores of the product.
  ASSERT_TRUE(save({{"title", "Habits"}}, nullptr, "play"));
  EXPECT_EQ(draft_of().dump(), R"({"draft":{"fields":{},"lang":"en","savedAt":null,"store":"ios"},)"
                               R"("langs":[["play","en"]],"versions":[]})");
  // A product without any draft is not looked up: an empty answer, not an error.
  EXPECT_EQ(ok("draft", {{"product", 99}, {"store", "play"}, {"lang", "de"}})["langs"],
            json::array());
}

TEST_F(DraftMethods, KeepsAVersionOnlyWhenAskedAndTheFieldsChanged) {
  const json fields{{"title", "Habit Tracker"}, {"name", "Habits"}};
  // Saving without keep, or with keep set to false, updates the draft and adds no version.
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(save(fields));
  ASSERT_TRUE(save(fields, false));
  EXPECT_EQ(versions(), 0u);
  // The draft already holds these same fields, yet the first of the two saves makes a version. So
  // the fields are compared with the latest version, not with the draft. The second save finds
  // them equal and adds nothing, which leaves one version.
  for (int i = 0; i < 2; ++i) EXPECT_EQ(save(fields, true).value(), (json{{"savedAt", kNow}}));
  EXPECT_EQ(versions(), 1u);
  ASSERT_TRUE(save({{"name", "Habits!"}}, true));

  const json answer = draft_of();
  EXPECT_EQ(answer["draft"].dump(),
            R"({"fields":{"name":"Habits!"},"lang":"en","savedAt":1750000000,"store":"ios"})");
  ASSERT_EQ(answer["versions"].size(), 2u);
  // Both versions carry the same clock time, so newest first can't rest on the time alone.
  EXPECT_EQ(answer["versions"][0]["fields"], (json{{"name", "Habits!"}}));
  // Name comes before title, as in every answer object.
  EXPECT_EQ(answer["versions"][1].dump(),
            R"({"at":1750000000,"by":"you","fields":{"name":"Habits","title":"Habit Tracker"},)"
            R"("id":1,"reason":"","state":"saved"})");
}

TEST_F(DraftMethods, SavesFieldsUpTo100000BytesOfJson) {
  // {"name":"…"} takes 11 bytes around the text.
  ASSERT_TRUE(save({{"name", std::string(100'000 - 11, 'a')}}));
  // Gives the stored draft a time that no save would write. If the refused save below touched the
  // row, savedAt would read kNow instead of 5.
  exec("UPDATE drafts SET saved_at=5");
  // 99,990 letters and 11 bytes of JSON make 100,001, one byte over the limit. Passing keep as
  // true also shows that a refused save leaves no version behind.
  auto refused = save({{"name", std::string(100'001 - 11, 'a')}}, true);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code(), "VALIDATION_FAILED");
  EXPECT_EQ(refused.error().message, "That text is too long.");
  EXPECT_EQ(refused.error().detail, std::nullopt);
  EXPECT_EQ(draft_of()["draft"]["savedAt"], 5);  // the stored draft stays as it was
  EXPECT_EQ(versions(), 0u);

  // A value of the wrong type is refused with a detail that starts with the argument's name,
  // unlike the length refusal, which has no detail.
  auto number = save({{"name", 3}});
  ASSERT_FALSE(number);
  EXPECT_EQ(number.error().code(), "VALIDATION_FAILED");
  EXPECT_TRUE(number.error().detail.value_or("").starts_with("fields: ")) << *number.error().detail;
}

TEST_F(DraftMethods, MarksOnlyVersionsThatAreNotSaved) {
  ASSERT_TRUE(save({{"name", "Kept"}}, true));  // version 1, saved
  // Written straight through the database layer, because draft.save with keep makes versions in
  // the state "saved", which can't be marked.
  auto suggested = db::suggest_draft_version(db(), 1, core::StoreKind::Ios, "en", {{"name", "Try"}},
                                             "shorter", "AI", kNow);
  ASSERT_TRUE(suggested);
  auto mark = [&](std::int64_t id, std::string_view state) {
    return call("draft.mark", {{"id", id}, {"state", state}});
  };
  auto states = [&] {
    std::vector<std::string> out;
    const json answer = draft_of();
    for (const json& v : answer["versions"]) out.push_back(v["state"].get<std::string>());
    return out;
  };

  // A successful mark answers null. The newer suggestion is listed before the saved version.
  EXPECT_EQ(mark(*suggested, "used").value(), nullptr);
  EXPECT_EQ(states(), (std::vector<std::string>{"used", "saved"}));

  // The first two cases send a valid state, so it is the id that gets refused: a saved version
  // answers just like an id that doesn't exist. The last two send the suggestion's own id, so the
  // state is at fault, and "Used" shows that case matters.
  struct Case {
    std::int64_t id;
    std::string_view state, code, message;
  } refused[] = {
      {1, "dismissed", "NOT_FOUND", "That is not here any more."},  // a saved version
      {999, "used", "NOT_FOUND", "That is not here any more."},
      {*suggested, "saved", "VALIDATION_FAILED",
       "A version can be marked used, dismissed or suggested."},
      {*suggested, "Used", "VALIDATION_FAILED",
       "A version can be marked used, dismissed or suggested."},
  };
  for (const Case& c : refused) {
    auto answer = mark(c.id, c.state);
    ASSERT_FALSE(answer) << c.id << " " << c.state;
    EXPECT_EQ(answer.error().code(), c.code) << c.state;
    EXPECT_EQ(answer.error().message, c.message) << c.state;
  }
  EXPECT_EQ(states(), (std::vector<std::string>{"used", "saved"}));

  // A used version can still be dismissed. Once dismissed, it no longer appears in the draft's
  // answer.
  EXPECT_EQ(mark(*suggested, "dismissed").value(), nullptr);
  EXPECT_EQ(states(), (std::vector<std::string>{"saved"}));
}

TEST_F(DraftMethods, CopyCheckCountsUtf16UnitsAgainstEachLimit) {
  auto check = [&](json fields, json tracked = json::array(), std::string_view store = "ios") {
    return ok("copy.check",
              {{"store", store}, {"fields", std::move(fields)}, {"tracked", tracked}});
  };
  // An emoji outside the Basic Multilingual Plane counts two.
  const std::string emoji_name = "\U0001F3C3" + std::string(28, 'a');
  // Two units for the emoji and 28 letters make 30, exactly the limit, which isn't over. Counting
  // UTF-8 bytes would give 32, and counting code points 29.
  json answer = check({{"name", emoji_name}});
  ASSERT_EQ(answer["fields"].size(), 6u);
  EXPECT_EQ(answer["fields"][0].dump(), R"({"id":"name","length":30,"limit":30,"over":false})");
  // Fields that weren't sent are still listed, with length 0.
  for (std::size_t i = 1; i < 6; ++i) EXPECT_EQ(answer["fields"][i]["length"], 0) << i;
  EXPECT_EQ(answer["covered"], json::array());
  EXPECT_EQ(answer["missing"], json::array());
  EXPECT_EQ(check({{"name", std::string(31, 'a')}})["fields"][0]["over"], true);

  // The order of the fields is part of the answer, so it is compared as a list for each store.
  std::vector<std::string> ids;
  for (const json& f : answer["fields"]) ids.push_back(f["id"].get<std::string>());
  EXPECT_EQ(ids, (std::vector<std::string>{"name", "subtitle", "keywords", "promo", "description",
                                           "whats_new"}));
  ids.clear();
  const json play = check(json::object(), json::array(), "play");
  for (const json& f : play["fields"]) ids.push_back(f["id"].get<std::string>());
  EXPECT_EQ(ids, (std::vector<std::string>{"title", "short", "full", "whats_new"}));
}

TEST_F(DraftMethods, CopyCheckTellsRepeatsAndCoverageWithPlurals) {
  const json tracked{"habit tracker", "daily goal", "sleep"};
  json ios = ok("copy.check", {{"store", "ios"},
                               {"fields",
                                {{"name", "Habit Trackers"},
                                 {"subtitle", "Daily habit goals"},
                                 {"description", "sleep better"}}},
                               {"tracked", tracked}});
  // "tracker" is covered by "Trackers" in the name. "daily goal" is covered by "Daily habit
  // goals", although another word stands between the two and "goals" is plural.
  EXPECT_EQ(ios["covered"], (json{"habit tracker", "daily goal"}));
  EXPECT_EQ(ios["missing"], (json{"sleep"}));  // the description is not indexed
  EXPECT_EQ(ios["repeats"].dump(), R"([{"fields":["name","subtitle"],"word":"habit"}])");

  json play = ok("copy.check", {{"store", "play"},
                                {"fields", {{"title", "Habit habit"}, {"short", "Habit"}}},
                                {"tracked", json{"habits", "sleep"}}});
  // "habit" occurs twice in the title and once in the short text, yet no repeat is reported here.
  EXPECT_EQ(play["repeats"], json::array());
  // Braces around one string build a JSON array of one element, not a plain string.
  EXPECT_EQ(play["covered"], (json{"habits"}));  // the plural of a word of the title
  EXPECT_EQ(play["missing"], (json{"sleep"}));

  // The tracked list must be sent, even when it would be empty.
  auto refused = call("copy.check", {{"store", "ios"}, {"fields", json::object()}});
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().detail.value_or("").starts_with("tracked: "));
}

}  // namespace
}  // namespace quorvix::engine::api
