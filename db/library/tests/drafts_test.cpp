/*
 * Exercises working drafts and their version history for one product. A draft is found by product,
 * store and language, and a save replaces it, while versions pile up beside it from kept saves and
 * from suggestions. Suggestions can change state and saved versions cannot, which is why several
 * tests mix the two kinds. Most calls take the time as an argument, so expected times can be
 * written as plain numbers.
 */
#include "db/library/drafts.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/clock.h"
#include "testing/test_db.h"

namespace quorvix::db {
namespace {

using core::StoreKind;

class Drafts : public ::testing::Test {
 protected:
  void SetUp() override {
    t.exec("INSERT INTO products (id,kind,name,created_at) VALUES (1,'app','Tide',0)");
  }
  // Counts the rows of the whole table in whatever state, whereas draft_versions() leaves
  // dismissed ones out and stops at a hundred.
  std::int64_t versions_stored() {
    return *t->read([](Connection& c) {
      return c.query_one<std::int64_t>("SELECT count(*) FROM draft_versions");
    });
  }
  testing::TestDb t;
};

TEST_F(Drafts, KeepsAVersionOnlyWhenTheFieldsDifferFromTheNewestSavedOne) {
  const DraftFields first = {{"name", "Tide Clock"}, {"subtitle", "Harbour times"}};
  // A save answers with the time it was given, here 100, and not with the id of a version.
  ASSERT_EQ(save_draft(t.db(), 1, StoreKind::Ios, "en-US", first, true, 100), 100);
  ASSERT_TRUE(save_draft(t.db(), 1, StoreKind::Ios, "en-US", first, true, 101));
  EXPECT_EQ(versions_stored(), 1);

  // A suggestion in between plays no part in the comparison.
  ASSERT_TRUE(suggest_draft_version(t.db(), 1, StoreKind::Ios, "en-US", {{"name", "Tides"}},
                                    "shorter", "Aide", 102));
  ASSERT_TRUE(save_draft(t.db(), 1, StoreKind::Ios, "en-US", first, true, 103));
  // The newest row is now the suggestion, but the newest saved one still equals these fields. The
  // count is therefore the first save plus the suggestion, with nothing added by the save at 103.
  EXPECT_EQ(versions_stored(), 2);

  DraftFields changed = first;
  changed["subtitle"] = "Harbour tides";
  ASSERT_TRUE(save_draft(t.db(), 1, StoreKind::Ios, "en-US", changed, true, 104));
  // Without keep only the working draft moves.
  ASSERT_TRUE(save_draft(t.db(), 1, StoreKind::Ios, "en-US", {{"name", "Other"}}, false, 105));
  EXPECT_EQ(versions_stored(), 3);

  auto working = draft(t.db(), 1, StoreKind::Ios, "en-US");
  ASSERT_TRUE(working && *working);
  // A save replaces the whole set of fields and does not merge: the subtitle from the save at 104
  // is gone.
  EXPECT_EQ(**working, (Draft{StoreKind::Ios, "en-US", {{"name", "Other"}}, 105}));

  auto versions = draft_versions(t.db(), 1, StoreKind::Ios, "en-US");
  ASSERT_TRUE(versions);
  ASSERT_EQ(versions->size(), 3u);
  // Newest first, at 104, 102 and 100. The saves at 101, 103 and 105 left no version.
  EXPECT_EQ((*versions)[0].fields, changed);
  EXPECT_EQ((*versions)[0].at, 104);
  EXPECT_EQ((*versions)[1].state, "suggested");
  EXPECT_EQ((*versions)[1].by, "Aide");
  EXPECT_EQ((*versions)[1].reason, "shorter");
  EXPECT_EQ((*versions)[2].by, "you");
  EXPECT_EQ((*versions)[2].state, "saved");
  EXPECT_EQ((*versions)[2].fields, first);

  auto stored = t->read([](Connection& c) {
    return c.query_one<std::string>("SELECT fields FROM draft_versions ORDER BY id LIMIT 1");
  });
  EXPECT_EQ(*stored, R"({"name":"Tide Clock","subtitle":"Harbour times"})");

  // The store is part of what identifies a draft. Having none is a success with an empty optional,
  // not an error.
  auto none = draft(t.db(), 1, StoreKind::Play, "en-US");
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
}

TEST_F(Drafts, RefusesFieldsOverOneHundredThousandBytes) {
  // {"name":"…"} is 11 bytes around the text.
  const std::string exactly(kDraftFieldsMaxBytes - 11, 'x');
  // The shorter text brings the JSON to exactly the limit, which is still accepted. This one goes
  // a single byte over.
  const std::string over = exactly + "x";
  ASSERT_TRUE(save_draft(t.db(), 1, StoreKind::Ios, "en", {{"name", exactly}}, true, 1));
  ASSERT_TRUE(suggest_draft_version(t.db(), 1, StoreKind::Ios, "en", {{"name", exactly}}, "", "AI",
                                    testing::wall_now()));

  for (bool suggested : {false, true}) {
    auto refused = suggested
                       ? suggest_draft_version(t.db(), 1, StoreKind::Ios, "en", {{"name", over}},
                                               "", "AI", testing::wall_now())
                       : save_draft(t.db(), 1, StoreKind::Ios, "en", {{"name", over}}, true,
                                    testing::wall_now());
    ASSERT_FALSE(refused) << suggested;
    EXPECT_EQ(refused.error().kind, DbErrorKind::Invalid);
    EXPECT_EQ(refused.error().text, "That text is too long.");
  }
  // The two versions come from the accepted calls above. The time 1 shows that the refused save
  // did not touch the working draft either.
  EXPECT_EQ(versions_stored(), 2);
  EXPECT_EQ((*draft(t.db(), 1, StoreKind::Ios, "en"))->saved_at, 1);
}

TEST_F(Drafts, MovesSuggestionsButNeverSavedVersions) {
  auto saved =
      save_draft(t.db(), 1, StoreKind::Ios, "en", {{"name", "A"}}, true, testing::wall_now());
  auto suggested = suggest_draft_version(t.db(), 1, StoreKind::Ios, "en", {{"name", "B"}}, "why",
                                         "AI", testing::wall_now());
  ASSERT_TRUE(saved && suggested);

  // Dismissing hides the version but keeps its row, since the same id can be marked used further
  // down.
  ASSERT_TRUE(set_draft_version_state(t.db(), *suggested, "dismissed"));
  // The saved version stays, and neither it nor a missing one is answered as marked.
  for (std::int64_t untouched : {1, 999}) {
    // Id 1 is the saved version, the first row put into a fresh table. The value in saved is a
    // time and cannot serve as the id here.
    auto refused = set_draft_version_state(t.db(), untouched, "dismissed");
    ASSERT_FALSE(refused) << untouched;
    EXPECT_EQ(refused.error().kind, DbErrorKind::NotFound);
  }
  auto listed = draft_versions(t.db(), 1, StoreKind::Ios, "en");
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ((*listed)[0].state, "saved");

  ASSERT_TRUE(set_draft_version_state(t.db(), *suggested, "used"));
  EXPECT_EQ(draft_versions(t.db(), 1, StoreKind::Ios, "en")->front().state, "used");

  // A suggestion cannot be turned into a saved version this way, and the match is exact in case.
  // An unknown state is Invalid, while an id that cannot be marked is NotFound.
  for (std::string_view state : {"saved", "Used", ""}) {
    auto refused = set_draft_version_state(t.db(), *suggested, state);
    ASSERT_FALSE(refused) << state;
    EXPECT_EQ(refused.error().kind, DbErrorKind::Invalid);
    EXPECT_EQ(refused.error().text, "A version can be marked used, dismissed or suggested.");
  }
}

TEST_F(Drafts, ListsTheNewestHundredVersions) {
  // Each name differs from the one before, so all 150 saves leave a version. The newest hundred
  // are then 149 down to 50. Saves may share one clock value, so the expected order cannot rest on
  // the time alone.
  for (int i = 0; i < 150; ++i) {
    ASSERT_TRUE(save_draft(t.db(), 1, StoreKind::Ios, "en", {{"name", std::to_string(i)}}, true,
                           testing::wall_now()));
  }
  auto listed = draft_versions(t.db(), 1, StoreKind::Ios, "en");
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 100u);
  EXPECT_EQ(listed->front().fields.at("name"), "149");
  EXPECT_EQ(listed->back().fields.at("name"), "50");
}

TEST_F(Drafts, ListsLanguagesMostRecentlySavedFirst) {
  // Neither save keeps a version and both have empty fields, yet the languages are listed, so the
  // working drafts are enough for that.
  ASSERT_TRUE(save_draft(t.db(), 1, StoreKind::Ios, "en-US", {}, false, 10));
  ASSERT_TRUE(save_draft(t.db(), 1, StoreKind::Play, "de-DE", {}, false, 20));
  auto langs = draft_langs(t.db(), 1);
  ASSERT_TRUE(langs);
  EXPECT_EQ(*langs, (std::vector<std::pair<std::string, std::string>>{{"play", "de-DE"},
                                                                      {"ios", "en-US"}}));

  nlohmann::ordered_json j = Draft{StoreKind::Play, "de-DE", {{"name", "N"}}, 20};
  EXPECT_EQ(j.dump(), R"({"store":"play","lang":"de-DE","fields":{"name":"N"},"savedAt":20})");
  j = DraftVersion{3, 4, "you", "saved", "", {}};
  EXPECT_EQ(j.dump(), R"({"id":3,"at":4,"by":"you","state":"saved","reason":"","fields":{}})");
}

TEST_F(Drafts, FailsOnStoredFieldsThatDoNotRead) {
  // Both texts are valid JSON of the wrong shape: an array in place of an object, and a number in
  // place of a text. Reading must fail with Json and not return empty fields.
  t.exec(
      "INSERT INTO drafts (product_id,store,lang,fields,saved_at) VALUES (1,'ios','en','[1]',0);"
      "INSERT INTO draft_versions (product_id,store,lang,at,fields) VALUES (1,'ios','en',0,"
      "'{\"name\":1}')");
  auto working = draft(t.db(), 1, StoreKind::Ios, "en");
  ASSERT_FALSE(working);
  EXPECT_EQ(working.error().kind, DbErrorKind::Json);
  auto versions = draft_versions(t.db(), 1, StoreKind::Ios, "en");
  ASSERT_FALSE(versions);
  EXPECT_EQ(versions.error().kind, DbErrorKind::Json);
}

TEST_F(Drafts, WritesNothingForAProductThatDoesNotExist) {
  // The failure comes from the database itself, hence the kind Sql and not NotFound. The count of
  // 0 shows that no version is left behind without its draft.
  auto saved =
      save_draft(t.db(), 7, StoreKind::Ios, "en", {{"name", "A"}}, true, testing::wall_now());
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().kind, DbErrorKind::Sql);
  EXPECT_EQ(versions_stored(), 0);
}

}  // namespace
}  // namespace quorvix::db
