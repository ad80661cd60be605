/*
 * Checks tags and notes on one product with two keywords, "habit" and "water", each tracked in two
 * countries. Tag tests set tags through single rows and read them back from the tag list and the
 * keyword table. They also watch the undo list, because merging and deleting can be undone while
 * adding, setting and plain renaming leave no entry there. The note test follows notes by the page
 * and by an AI client through adding, editing, deleting and restoring.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/day.h"
#include "db/library/keywords.h"
#include "db/library/products.h"
#include "db/undo.h"
#include "engine/api/tests/api_fixture.h"

namespace quorvix::engine::api {
namespace {

using nlohmann::json;

class TagMethods : public ApiTest {
 protected:
  void SetUp() override {
    ApiTest::SetUp();
    auto id = db::add_product(db(), db::NewProduct{"app", "Habits", "", "", {}, {}, {"us"}}, kNow);
    ASSERT_TRUE(id);
    product_ = *id;
    std::vector<std::string> texts = {"habit", "water"}, countries = {"us", "de"};
    auto added = db::add_tracked_keywords(db(), product_, texts, countries, core::Platform::Iphone,
                                          "you", kNow);
    ASSERT_TRUE(added);
    tracked_ = added->tracked;  // habit us, habit de, water us, water de
    clear_events();
  }

  json tag_list() { return ok("tags", {{"product", product_}}); }
  std::size_t undo_count() { return db::undo_entries(db())->size(); }

  std::int64_t product_ = 0;
  std::vector<std::int64_t> tracked_;
};

TEST_F(TagMethods, AddSetAndCount) {
  // Names are trimmed and compared without regard to letter case: " Health " is kept as "Health",
  // and adding "HEALTH" answers the id of the tag already there.
  const json id = ok("tag.add", {{"product", product_}, {"name", " Health "}})["id"];
  EXPECT_EQ(ok("tag.add", {{"product", product_}, {"name", "HEALTH"}})["id"], id);
  // One character over the limit of 40, and a name that is empty once trimmed.
  for (std::string name : {std::string(41, 'x'), std::string("   ")}) {
    auto bad = call("tag.add", {{"product", product_}, {"name", name}});
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message, "A tag has 1 to 40 characters.");
  }

  // A tag set on one country's row holds for the keyword everywhere; doing it twice is no error.
  for (int i = 0; i < 2; ++i) {
    EXPECT_TRUE(ok("tag.set", {{"tag", id}, {"ids", {tracked_[0]}}, {"on", true}}).is_null());
  }
  json table = ok("keywords", {{"product", product_}, {"country", "de"}});
  EXPECT_EQ(table["rows"][0]["tags"], json({id}));
  // The count is of keywords, not rows: "habit" is tracked in two countries but counts once.
  EXPECT_EQ(tag_list().dump(),
            json::array({{{"count", 1}, {"id", id}, {"name", "Health"}}}).dump());

  // "water" never had this tag; taking it off is no error either.
  EXPECT_TRUE(ok("tag.set", {{"tag", id}, {"ids", {tracked_[2]}}, {"on", false}}).is_null());
  // Without "on" the request is refused; it does not fall back to switching the tag on or off.
  auto no_on = call("tag.set", {{"tag", id}, {"ids", {tracked_[2]}}});
  ASSERT_FALSE(no_on);
  EXPECT_EQ(no_on.error().code(), "VALIDATION_FAILED");
  EXPECT_EQ(undo_count(), 1u);  // only the keywords' own entry
  EXPECT_TRUE(event_types().empty());
}

TEST_F(TagMethods, RenameOntoAnotherTagMergesWithAnUndo) {
  const json health = ok("tag.add", {{"product", product_}, {"name", "Health"}})["id"];
  const json drink = ok("tag.add", {{"product", product_}, {"name", "Drink"}})["id"];
  ok("tag.set", {{"tag", health}, {"ids", {tracked_[0]}}, {"on", true}});
  ok("tag.set", {{"tag", drink}, {"ids", {tracked_[2]}}, {"on", true}});

  // Another letter case of its own name is a plain rename.
  const std::size_t before = undo_count();
  ok("tag.rename", {{"id", drink}, {"name", "drink"}});
  EXPECT_EQ(undo_count(), before);

  // "HEALTH" matches the other tag, so drink is merged into it. Health keeps its id and its
  // spelling, and its count goes from 1 to 2 as "water" joins "habit".
  EXPECT_TRUE(ok("tag.rename", {{"id", drink}, {"name", "HEALTH"}}).is_null());
  json merged = tag_list();
  ASSERT_EQ(merged.size(), 1u);
  EXPECT_EQ(merged[0]["id"], health);
  EXPECT_EQ(merged[0]["count"], 2);
  auto entries = db::undo_entries(db());
  EXPECT_EQ(entries->front().label, "Merged the tag drink");
  ok("undo", {{"id", entries->front().id}});
  json back = tag_list();
  ASSERT_EQ(back.size(), 2u);
  // Undo restores the name held just before the merge, the lower-case "drink" from the plain
  // rename, and its one keyword.
  EXPECT_EQ(back[0]["name"], "drink");
  EXPECT_EQ(back[0]["count"], 1);

  auto unnamed = call("tag.rename", {{"id", health}, {"name", "  "}});
  ASSERT_FALSE(unnamed);
  EXPECT_EQ(unnamed.error().message, "Give it a name.");

  // The answer carries the id of the undo entry, so the deletion can be taken back without
  // searching the undo list.
  json deleted = ok("tag.delete", {{"id", health}});
  EXPECT_EQ(tag_list().size(), 1u);
  ok("undo", {{"id", deleted["undo"]}});
  EXPECT_EQ(tag_list().size(), 2u);
}

TEST_F(TagMethods, NotesHaveAnUndoOnlyForAiAuthors) {
  const std::string day = db::day_text(db::day_of(kNow));
  const std::size_t before = undo_count();
  json mine = ok("note.add", {{"product", product_}, {"day", day}, {"text", "  launched  "}});
  EXPECT_EQ(undo_count(), before);
  EXPECT_TRUE(mine["undo"].is_null()) << mine;
  // The "by" sent here has no effect; the entry is in the name of the caller.
  auto theirs =
      call("note.add", {{"product", product_}, {"day", day}, {"text", "new icon"}, {"by", "you"}},
           Caller::ai("Assistant"));
  ASSERT_TRUE(theirs);
  auto entries = db::undo_entries(db());
  EXPECT_EQ(entries->front().label, "Added a note");
  EXPECT_EQ(entries->front().by, "Assistant");
  EXPECT_EQ((*theirs)["undo"], entries->front().id);

  // The date is checked before the text is read.
  struct Case {
    // The first case has two faults, a day that February does not have and a text that is a
    // number. The message about the date shows which check comes first.
    json args;
    std::string message;
  } cases[] = {
      {{{"product", product_}, {"day", "2025-02-30"}, {"text", 5}}, "That is not a date."},
      {{{"product", product_}, {"day", day}, {"text", "   "}}, "Write something first."},
  };
  for (const Case& c : cases) {
    auto answer = call("note.add", c.args);
    ASSERT_FALSE(answer) << c.args;
    EXPECT_EQ(answer.error().message, c.message) << c.args;
  }

  EXPECT_TRUE(ok("note.edit", {{"id", mine["id"]}, {"day", day}, {"text", "shipped"}}).is_null());
  json deleted = ok("note.delete", {{"id", mine["id"]}});
  // Unlike adding, deleting a note leaves an undo entry for the page as well.
  EXPECT_EQ(db::undo_entries(db())->front().by, "you");
  ok("undo", {{"id", deleted["undo"]}});
  json history = ok("keyword.history", {{"query", 1}, {"product", product_}, {"days", 1}});
  ASSERT_FALSE(history["markers"].empty());
  // The note comes back with its edited text, not the "launched" it was added with.
  EXPECT_EQ(history["markers"][0]["text"], "shipped");
}

}  // namespace
}  // namespace quorvix::engine::api
