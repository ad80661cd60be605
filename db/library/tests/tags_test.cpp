/*
 * Checks how tags are made, listed, put on keywords, renamed, merged, deleted and toggled, and
 * which of these steps can be undone. Callers pass ids of tracked rows, but a tag sits on the
 * keyword behind the row, so many tests use two rows of one keyword to tell the difference. Tags
 * belong to one product and are matched by trimmed name in any case. Tests set up state through
 * the fixture's helpers, act once or twice, then compare the whole tag list or the undo entries,
 * newest first.
 */
#include "db/library/tags.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "db/undo.h"
#include "testing/test_db.h"

namespace quorvix::db {
namespace {

using Ids = std::vector<std::int64_t>;
using Tags = std::vector<Tag>;

// A fixed time for the undo entries, so no test depends on the clock.
constexpr std::int64_t kNow = 1'700'000'000;

// Product 1 tracks keyword 1 in us, de and gb (rows 11, 12, 13) and keyword 2 in us (row 14);
// product 2 tracks keyword 1 in us (row 21).
class TagsTest : public ::testing::Test {
 protected:
  // Parents go in before the rows that refer to them: products and keywords, then queries, then
  // tracked.
  void SetUp() override {
    t_.exec(
        "INSERT INTO products (id,kind,name,created_at) VALUES (1,'app','A',0),(2,'app','B',0);"
        "INSERT INTO keywords (id,text,norm) VALUES (1,'photo','photo'),(2,'video','video');"
        "INSERT INTO queries (id,keyword_id,country,platform) VALUES (1,1,'us','iphone'),"
        "(2,1,'de','iphone'),(3,1,'gb','iphone'),(4,2,'us','iphone');"
        "INSERT INTO tracked (id,product_id,query_id,added_at) VALUES (11,1,1,0),(12,1,2,0),"
        "(13,1,3,0),(14,1,4,0),(21,2,1,0);");
  }

  std::int64_t tag(std::int64_t product, std::string_view name) {
    auto id = add_tag(t_.db(), product, name);
    // The streamed text is evaluated only when the check fails, so error() is not touched on
    // success. The check does not stop the test; the caller goes on with id 0.
    EXPECT_TRUE(id) << debug_text(id.error());
    return id.value_or(0);
  }
  Tags tags(std::int64_t product = 1) { return product_tags(t_.db(), product).value_or(Tags{}); }
  std::int64_t count(std::string_view sql) {
    // A failed read gives -1, which no count can equal, so it shows up as a failed comparison.
    return t_->read([&](Connection& c) { return c.query_one<std::int64_t>(sql); }).value_or(-1);
  }
  std::vector<UndoEntry> entries() {
    return undo_entries(t_.db()).value_or(std::vector<UndoEntry>{});
  }

  testing::TestDb t_;
};

TEST_F(TagsTest, AddFindsNameInAnyCase) {
  const std::int64_t brand = tag(1, "brand");
  // Finding a tag keeps its first spelling: the list below still says "brand". The same name under
  // product 2 is another tag.
  EXPECT_EQ(tag(1, "  Brand "), brand);
  EXPECT_NE(tag(2, "Brand"), brand);
  EXPECT_EQ(tags(), (Tags{{brand, "brand", 0}}));

  // Both names sit right at the limit of 40. The Cyrillic letter takes two bytes in UTF-8, so that
  // name has 80 bytes and passes only because characters are counted.
  const std::string forty(40, 'x');
  std::string cyrillic;
  for (int i = 0; i < 40; ++i) cyrillic += "\u0436";
  EXPECT_TRUE(add_tag(t_.db(), 1, cyrillic));
  EXPECT_TRUE(add_tag(t_.db(), 1, forty));
  // One character over the limit in each script, then a name of white space alone; U+3000 is
  // trimmed like a plain space, which leaves zero characters.
  for (std::string bad : {cyrillic + "\u0436", forty + "x", std::string(" \u3000 ")}) {
    auto refused = add_tag(t_.db(), 1, bad);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text, "A tag has 1 to 40 characters.");
  }
  // Adding a tag this way writes no undo entry, unlike toggle_tag.
  EXPECT_TRUE(entries().empty());
}

TEST_F(TagsTest, ListedCaseInsensitivelyWithTrackedCounts) {
  const std::int64_t cherry = tag(1, "cherry");
  const std::int64_t banana = tag(1, "Banana");
  const std::int64_t apple = tag(1, "apple");
  ASSERT_TRUE(set_keyword_tag(t_.db(), apple, Ids{11}, true));
  EXPECT_EQ(count("SELECT count(*) FROM keyword_tags"), 1);  // on the keyword, once
  // Byte order would put "Banana" first, since capitals sort before small letters, and creation
  // order would start with cherry.
  EXPECT_EQ(tags(), (Tags{{apple, "apple", 1}, {banana, "Banana", 0}, {cherry, "cherry", 0}}));
  // ordered_json keeps the keys in the order they were written, so the exact string can be
  // compared.
  nlohmann::ordered_json j = tags()[0];
  EXPECT_EQ(j.dump(), fmt::format(R"({{"id":{},"name":"apple","count":1}})", apple));

  // Untracked everywhere it counts 0 but stays; tracked again it counts without re-tagging.
  t_.exec("DELETE FROM tracked WHERE id IN (11,12,13)");
  // Product 2 still tracks keyword 1 through row 21, but only the tag's own product is counted.
  EXPECT_EQ(tags()[0].count, 0);
  // Query 2 is keyword 1 in de, while the tag was set through the us row; the link on the keyword
  // covers both.
  t_.exec("INSERT INTO tracked (id,product_id,query_id,added_at) VALUES (15,1,2,0)");
  EXPECT_EQ(tags()[0].count, 1);
}

TEST_F(TagsTest, SetOnAndOffActsOnTheKeyword) {
  const std::int64_t id = tag(1, "seo");
  // Rows 12 and 14 stand for keywords 1 and 2, and the unknown row 999 is passed over without an
  // error, hence a count of 2.
  ASSERT_TRUE(set_keyword_tag(t_.db(), id, Ids{12, 14, 999}, true));
  EXPECT_EQ(tags()[0].count, 2);
  ASSERT_TRUE(set_keyword_tag(t_.db(), id, Ids{13}, false));  // another row of keyword 1
  EXPECT_EQ(tags()[0].count, 1);
  // An empty list succeeds and changes nothing.
  ASSERT_TRUE(set_keyword_tag(t_.db(), id, Ids{}, false));
  EXPECT_EQ(tags()[0].count, 1);
}

TEST_F(TagsTest, RenameChangesCaseOrMergesWithUndo) {
  const std::int64_t seo = tag(1, "Seo");
  const std::int64_t brand = tag(1, "Brand");
  // Seo holds keywords 1 and 2, Brand only keyword 1. The overlap matters for the merge below: the
  // union is 2, not 3.
  ASSERT_TRUE(set_keyword_tag(t_.db(), seo, Ids{11, 14}, true));
  ASSERT_TRUE(set_keyword_tag(t_.db(), brand, Ids{11}, true));

  // The name matches the tag itself in another case, so this is a plain rename and not a merge.
  ASSERT_TRUE(rename_tag(t_.db(), seo, "SEO", kNow));
  EXPECT_EQ(tags()[1].name, "SEO");
  // A rename takes 60 characters, although a new tag may have no more than 40.
  ASSERT_TRUE(rename_tag(t_.db(), seo, std::string(60, 's'), kNow));
  ASSERT_TRUE(rename_tag(t_.db(), seo, "Seo", kNow));
  EXPECT_TRUE(entries().empty());

  // Trimmed and compared in any case, the name meets Brand. The tag being renamed disappears, the
  // one already there keeps its id and spelling and takes over the keywords.
  ASSERT_TRUE(rename_tag(t_.db(), seo, " brand ", kNow));
  EXPECT_EQ(tags(), (Tags{{brand, "Brand", 2}}));
  auto list = entries();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].label, "Merged the tag Seo");
  EXPECT_EQ(list[0].by, "you");

  ASSERT_TRUE(apply_undo(t_.db(), list[0].id));
  // Seo returns with its old id and both keywords, while Brand keeps keyword 2 from the merge.
  EXPECT_EQ(tags(), (Tags{{brand, "Brand", 2}, {seo, "Seo", 2}}));

  auto blank = rename_tag(t_.db(), seo, "  ", kNow);
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error().text, "Give it a name.");
  EXPECT_EQ(rename_tag(t_.db(), 999, "x", kNow).error().kind, DbErrorKind::NotFound);
}

TEST_F(TagsTest, DeleteWithUndoBringsKeywordsBack) {
  const std::int64_t id = tag(1, "seo");
  ASSERT_TRUE(set_keyword_tag(t_.db(), id, Ids{11, 14}, true));
  auto undo = delete_tag(t_.db(), id, kNow);
  ASSERT_TRUE(undo);
  EXPECT_TRUE(tags().empty());
  EXPECT_EQ(count("SELECT count(*) FROM keyword_tags"), 0);
  EXPECT_EQ(entries()[0].label, "Deleted the tag seo");
  ASSERT_TRUE(apply_undo(t_.db(), *undo));
  // The tag comes back under the same id, with its links to both keywords.
  EXPECT_EQ(tags(), (Tags{{id, "seo", 2}}));
  EXPECT_EQ(delete_tag(t_.db(), 999, kNow).error().kind, DbErrorKind::NotFound);
}

TEST_F(TagsTest, ToggleOnAndOffEachWithUndo) {
  // On for a new name makes the tag; taking it back removes the tag whole.
  auto made = toggle_tag(t_.db(), 1, " Fresh ", Ids{11}, true, "Aide", kNow);
  ASSERT_TRUE(made) << debug_text(made.error());
  ASSERT_EQ(tags().size(), 1u);
  const std::int64_t fresh = tags()[0].id;
  EXPECT_EQ(tags()[0], (Tag{fresh, "Fresh", 1}));
  EXPECT_EQ(entries()[0].label, "Added the tag Fresh");
  EXPECT_EQ(entries()[0].by, "Aide");
  ASSERT_TRUE(apply_undo(t_.db(), *made));
  EXPECT_TRUE(tags().empty());
  EXPECT_EQ(count("SELECT count(*) FROM keyword_tags"), 0);

  // On and off for an existing tag; each taken back returns the keyword set before it.
  const std::int64_t seo = tag(1, "seo");
  ASSERT_TRUE(set_keyword_tag(t_.db(), seo, Ids{11}, true));
  auto on = toggle_tag(t_.db(), 1, "SEO", Ids{14}, true, "Aide", kNow);
  ASSERT_TRUE(on);
  EXPECT_EQ(tags()[0].count, 2);
  // Rows 11 and 14 cover both keywords. The count drops to 0, but the tag itself stays in the
  // list.
  auto off = toggle_tag(t_.db(), 1, "seo", Ids{11, 14}, false, "Aide", kNow);
  ASSERT_TRUE(off);
  EXPECT_EQ(tags()[0].count, 0);
  EXPECT_EQ(entries()[0].label, "Took off the tag seo");
  // Undone newest first: taking back the off gives 2 again, then taking back the on leaves just
  // keyword 1, as before both.
  ASSERT_TRUE(apply_undo(t_.db(), *off));
  EXPECT_EQ(tags()[0].count, 2);
  ASSERT_TRUE(apply_undo(t_.db(), *on));
  EXPECT_EQ(tags(), (Tags{{seo, "seo", 1}}));
}

TEST_F(TagsTest, FailedToggleLeavesNothing) {
  const std::size_t before = entries().size();
  // Off never makes a tag, so an unknown name is an error here, whereas on would have created it.
  auto missing = toggle_tag(t_.db(), 1, "nope", Ids{11}, false, "Aide", kNow);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, DbErrorKind::NotFound);

  auto too_long = toggle_tag(t_.db(), 1, std::string(41, 'x'), Ids{11}, true, "Aide", kNow);
  ASSERT_FALSE(too_long);
  EXPECT_EQ(too_long.error().text, "A tag has 1 to 40 characters.");

  // A product that is not there breaks the foreign key: no tag and no entry stay.
  auto no_product = toggle_tag(t_.db(), 9, "new", Ids{11}, true, "Aide", kNow);
  ASSERT_FALSE(no_product);
  EXPECT_EQ(no_product.error().kind, DbErrorKind::Sql);

  // Setting the rows fails after the tag was made and the entry written: both go with it.
  t_.exec(
      "CREATE TRIGGER refuse BEFORE INSERT ON keyword_tags BEGIN SELECT RAISE(ABORT,'no'); END;");
  auto refused = toggle_tag(t_.db(), 1, "new", Ids{11}, true, "Aide", kNow);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, DbErrorKind::Sql);
  // Dropped before the last toggle, which has to insert into keyword_tags again.
  t_.exec("DROP TRIGGER refuse");

  EXPECT_EQ(count("SELECT count(*) FROM tags"), 0);
  EXPECT_EQ(entries().size(), before);

  // A long name that a rename gave an existing tag is still found.
  const std::int64_t id = tag(1, "x");
  ASSERT_TRUE(rename_tag(t_.db(), id, std::string(60, 'y'), kNow));
  // The 40 character limit holds for names that must be made; these 60 letters match an existing
  // tag in another case, so they pass.
  EXPECT_TRUE(toggle_tag(t_.db(), 1, std::string(60, 'Y'), Ids{11}, true, "Aide", kNow));
}

}  // namespace
}  // namespace quorvix::db
