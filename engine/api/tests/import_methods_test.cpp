/*
 * Checks the import of keywords from pasted text, from reading the choice of columns to what ends
 * up in the database. A preview parses the text and answers with counts and samples but writes
 * nothing. A run needs the columns spelled out, then writes keywords, tags and notes, queues
 * searches and tells the page. The last test makes a write fail halfway to show which of these
 * steps still happen.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "db/library/keywords.h"
#include "db/library/products.h"
#include "engine/api/import_answers.h"
#include "engine/api/tests/api_fixture.h"
#include "testing/sql_text.h"

namespace quorvix::engine::api {
namespace {

using nlohmann::json;
using quorvix::testing::sql_text;
using research::Columns;

class ImportMethods : public ApiTest {
 protected:
  // EXPECT is used because ASSERT cannot stand in a function that returns a value; after a failure
  // the test goes on with id 0.
  std::int64_t product() {
    auto id = db::add_product(db(), db::NewProduct{"app", "Habits", "", "", {}, {}, {"us"}}, kNow);
    EXPECT_TRUE(id);
    return id.value_or(0);
  }
};

// Columns holds keyword, country, tags and note in that order, and a list is read by the same
// positions: [2, null, 1] is keyword 2, no country, tags 1. Names that are not known are ignored,
// but a fifth list entry is refused. So is 1.0, because only integers count, even where the value
// is whole.
TEST(ImportColumns, ReadsObjectsAndListsAndRefusesTheRest) {
  struct Case {
    json value;
    std::optional<Columns> read;  // none: refused
  } cases[] = {
      {json{{"keyword", 0}}, Columns{0, {}, {}, {}}},
      {json{{"keyword", 3}, {"country", nullptr}, {"tags", 1}, {"note", 2}, {"other", "x"}},
       Columns{3, {}, 1, 2}},
      {json::array({2, nullptr, 1}), Columns{2, {}, 1, {}}},
      {json::array(), Columns{}},
      {json::object(), Columns{}},
      {json{{"keyword", -1}}, std::nullopt},
      {json{{"keyword", 1.5}}, std::nullopt},
      {json{{"keyword", 1.0}}, std::nullopt},
      {json{{"keyword", "0"}}, std::nullopt},
      {json{{"tags", true}}, std::nullopt},
      {json::array({0, 1, 2, 3, 4}), std::nullopt},
      {json::array({0, -2}), std::nullopt},
      {json("keyword"), std::nullopt},
      {json(4), std::nullopt},
  };
  for (const auto& c : cases) {
    const json args = {{"columns", c.value}};
    auto required = arg_columns(args);
    auto optional = arg_opt_columns(args);
    if (c.read) {
      ASSERT_TRUE(required) << c.value.dump();
      EXPECT_EQ(*required, *c.read) << c.value.dump();
      // Two layers: the outer one says that the argument could be read, the inner one that columns
      // were given.
      ASSERT_TRUE(optional && *optional) << c.value.dump();
      EXPECT_EQ(**optional, *c.read);
    } else {
      ASSERT_FALSE(required) << c.value.dump();
      EXPECT_EQ(required.error().code(), "VALIDATION_FAILED");
      EXPECT_EQ(required.error().message, "Something in that request was not right.");
      EXPECT_TRUE(required.error().detail->starts_with("columns: ")) << *required.error().detail;
      // Both forms must refuse a bad value with the same error; they differ only on a missing or
      // null one.
      EXPECT_EQ(optional.error(), required.error());
    }
  }
  // Missing or null: none for the optional form, refused by the required one.
  for (const json& args : {json::object(), json{{"columns", nullptr}}, json(nullptr)}) {
    auto optional = arg_opt_columns(args);
    ASSERT_TRUE(optional);
    EXPECT_FALSE(*optional);
    auto required = arg_columns(args);
    ASSERT_FALSE(required);
    EXPECT_TRUE(required.error().detail->starts_with("columns: null")) << *required.error().detail;
  }
}

TEST_F(ImportMethods, PreviewAnswersTheParseWithRepeatsOfTheProduct) {
  const std::int64_t id = product();
  const std::vector<std::string> texts = {"habit tracker"}, us = {"us"};
  ASSERT_TRUE(db::add_tracked_keywords(db(), id, texts, us, core::Platform::Iphone, "you", kNow));
  std::string text = "Keyword,Country,Tags\nHabit Tracker,us,a\n,us,\n";
  for (int i = 0; i < 10; ++i) text += fmt::format("word {},gb,\n", i);

  json preview = ok("import.preview", {{"product", id}, {"text", text}, {"country", "us"}});
  EXPECT_EQ(preview, json::parse(R"({
    "bad": [{"line": 3, "text": ", us, ", "why": "No keyword in this row"}],
    "columns": {"country": 1, "keyword": 0, "note": null, "tags": 2},
    "countries": ["gb", "us"],
    "good": 10,
    "header": ["Keyword", "Country", "Tags"],
    "keywords": 11,
    "repeated": 1,
    "rows": 12,
    "sample": [["Habit Tracker", "us", "a"], ["", "us", ""], ["word 0", "gb", ""],
               ["word 1", "gb", ""], ["word 2", "gb", ""]]
  })"));
  // A preview must leave no trace: no event, and only the keyword tracked beforehand is in the
  // table.
  EXPECT_TRUE(event_types().empty());
  EXPECT_EQ(sql_text(db(), "SELECT count(*) FROM tracked"), "1");

  // Given columns: only the keyword column, so every row takes the default country.
  json given =
      ok("import.preview", {{"text", text}, {"country", "de"}, {"columns", json::array({0})}});
  // The text still names "us" and "gb", but with no country column chosen those cells are not
  // read.
  EXPECT_EQ(given["countries"], json::array({"de"}));
  EXPECT_EQ(given["columns"],
            json::parse(R"({"keyword":0,"country":null,"tags":null,"note":null})"));
}

TEST_F(ImportMethods, RunWritesKeywordsTagsNotesAndJobsThenTellsThePage) {
  const std::int64_t id = product();
  const std::string text = "Keyword;Tags;Note\nhabit tracker;SEO;mine\nsleep log;seo;\n";
  // A run does not guess the columns as a preview does, so leaving them out is refused before
  // anything is written.
  auto missing = call("import.run", {{"product", id}, {"text", text}, {"country", "us"}});
  ASSERT_FALSE(missing);
  EXPECT_EQ(*missing.error().detail,
            "columns: null found where an object or a list of "
            "columns was expected");

  json added = ok("import.run", {{"product", id},
                                 {"text", text},
                                 {"country", "us"},
                                 {"columns", {{"keyword", 0}, {"tags", 1}, {"note", 2}}}});
  EXPECT_EQ(added, (json{{"added", 2}}));
  // "SEO" and "seo" are one tag, kept in its first spelling and linked to both keywords.
  EXPECT_EQ(sql_text(db(), "SELECT group_concat(name) FROM tags"), "SEO");
  EXPECT_EQ(sql_text(db(), "SELECT count(*) FROM keyword_tags"), "2");
  // group_concat skips nulls, so the bar at the end shows that the second note is an empty text
  // and not null.
  EXPECT_EQ(sql_text(db(), "SELECT group_concat(note, '|') FROM tracked"), "mine|");
  EXPECT_EQ(sql_text(db(), "SELECT count(*) FROM jobs WHERE kind='search'"), "2");
  auto types = event_types();
  // One event of each kind for the whole run, however many rows it has.
  EXPECT_EQ(std::count(types.begin(), types.end(), "library"), 1);
  EXPECT_EQ(std::count(types.begin(), types.end(), "progress"), 1);

  // A refused text writes nothing and tells nobody.
  clear_events();
  // The columns are valid here, so the refusal can only come from the blank text.
  auto empty =
      call("import.run",
           {{"product", id}, {"text", " \n"}, {"country", "us"}, {"columns", json::array({0})}});
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().message, "The file is empty.");
  EXPECT_TRUE(event_types().empty());
}

TEST_F(ImportMethods, AFailedRunTellsThePageNothingAndQueuesNoSearches) {
  // A trigger stands in for a write that fails once the keywords are in.
  struct Case {
    std::string_view step, trigger;
  } cases[] = {
      {"a note", "BEFORE UPDATE OF note ON tracked"},
      {"a tag", "BEFORE INSERT ON tags"},
  };
  for (const Case& c : cases) {
    // A new product for each case keeps the count of tracked rows below to this run alone. The
    // jobs are counted over the whole table, which must stay empty through both cases.
    const std::int64_t id = product();
    ASSERT_TRUE(db().write([&](db::Writer& w) {
      return w->exec_script(fmt::format(
          "DROP TRIGGER IF EXISTS fails; CREATE TRIGGER fails {} BEGIN SELECT RAISE(ABORT, "
          "'not today'); END",
          c.trigger));
    }));
    clear_events();
    // The list stands for keyword 0, no country, tags 2 and note 1, as the header has the note
    // before the tags. Only alpha has a note and a tag to trip the trigger.
    auto failed = call("import.run", {{"product", id},
                                      {"text", "Keyword,Note,Tags\nalpha,first,new tag\nbeta,,\n"},
                                      {"country", "us"},
                                      {"columns", json::array({0, nullptr, 2, 1})}});
    ASSERT_FALSE(failed) << c.step;
    EXPECT_EQ(failed.error().code(), "INTERNAL") << c.step;
    // What was written before the failure stays, but the run is no success to announce.
    EXPECT_EQ(sql_text(db(), fmt::format("SELECT count(*) FROM tracked WHERE product_id={}", id)),
              "2")
        << c.step;
    EXPECT_TRUE(event_types().empty()) << c.step;
    EXPECT_EQ(sql_text(db(), "SELECT count(*) FROM jobs"), "0") << c.step;
  }
}

}  // namespace
}  // namespace quorvix::engine::api
