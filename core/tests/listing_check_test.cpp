/*
 * Tests check_listing, which takes a store, the texts of a listing by field id, and the keywords
 * to aim for. Its result has three parts that are tested in turn: the length of each field against
 * the store's limit, the words repeated across App Store fields, and the keywords covered or
 * missing. The last test pins the JSON form of the whole result.
 */
#include "core/listing_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvix::core {
namespace {

using Texts = std::vector<std::string>;

std::string repeat(std::string_view piece, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += piece;
  return out;
}

// The reference points into the given check, so that check must outlive it. An unknown id throws,
// which fails the test instead of comparing against some other field.
const FieldLength& field(const ListingCheck& check, std::string_view id) {
  for (const FieldLength& f : check.fields) {
    if (f.id == id) return f;
  }
  throw std::out_of_range(std::string(id));
}

TEST(ListingCheck, ListsEveryFieldOfTheStore) {
  // "title" is a Play field, so for the App Store it adds nothing to the result. Fields without a
  // text are still listed, with length 0, and the order is the store's own, not that of the input.
  const ListingCheck ios =
      check_listing(StoreKind::Ios, {{"description", "Hello"}, {"title", "x"}}, {});
  std::vector<std::string> ids;
  for (const FieldLength& f : ios.fields) ids.push_back(f.id);
  EXPECT_EQ(ids, (Texts{"name", "subtitle", "keywords", "promo", "description", "whats_new"}));
  EXPECT_EQ(field(ios, "description").length, 5u);
  EXPECT_EQ(field(ios, "name").length, 0u);
  EXPECT_EQ(field(ios, "keywords").limit, 100u);

  const ListingCheck play = check_listing(StoreKind::Play, {}, {});
  ids.clear();
  for (const FieldLength& f : play.fields) ids.push_back(f.id);
  EXPECT_EQ(ids, (Texts{"title", "short", "full", "whats_new"}));
}

// A character above U+FFFF takes two UTF-16 units, so 15 emoji fill the 30 of a name exactly and
// 16 make 32, which is over. Reaching the limit is still allowed. The same id can have another
// limit in the other store: 501 units of whats_new are too many for Play but not for the App
// Store.
TEST(ListingCheck, CountsUtf16UnitsAgainstTheLimit) {
  struct Case {
    StoreKind store;
    std::string_view id;
    std::string text;
    std::size_t length;
    bool over;
  } cases[] = {
      {StoreKind::Ios, "name", std::string(30, 'a'), 30, false},
      {StoreKind::Ios, "name", std::string(31, 'a'), 31, true},
      {StoreKind::Ios, "name", repeat("😀", 15), 30, false},
      {StoreKind::Ios, "name", repeat("😀", 16), 32, true},
      {StoreKind::Ios, "subtitle", repeat("é", 30), 30, false},
      {StoreKind::Ios, "subtitle", repeat("e\u0301", 16), 32, true},  // decomposed accents count
      {StoreKind::Ios, "promo", "  padded  ", 10, false},             // measured as given
      {StoreKind::Play, "whats_new", std::string(501, 'a'), 501, true},
      {StoreKind::Ios, "whats_new", std::string(501, 'a'), 501, false},
      {StoreKind::Play, "short", std::string(80, 'a'), 80, false},
  };
  for (const auto& c : cases) {
    const ListingCheck check = check_listing(c.store, {{std::string(c.id), c.text}}, {});
    EXPECT_EQ(field(check, c.id).length, c.length) << c.id << " " << c.text;
    EXPECT_EQ(field(check, c.id).over, c.over) << c.id << " " << c.text;
  }
}

TEST(ListingCheck, ReportsWordsRepeatedAcrossAppStoreFields) {
  const ListingFields texts = {{"name", "Photo Editor"},
                               {"subtitle", "Edit your photos"},
                               {"keywords", "photo,editor,filter,a,a"}};
  // Only equal words count as repeated: "photos" in the subtitle is not "photo", and "Edit" is not
  // "editor". The "a" that stands twice in the keywords is not reported, since it occurs in one
  // field only.
  const ListingCheck ios = check_listing(StoreKind::Ios, texts, {});
  ASSERT_EQ(ios.repeated.size(), 2u);
  EXPECT_EQ(ios.repeated[0].word, "photo");
  EXPECT_EQ(ios.repeated[0].fields, (Texts{"name", "keywords"}));
  EXPECT_EQ(ios.repeated[1].word, "editor");
  EXPECT_EQ(ios.repeated[1].fields, (Texts{"name", "keywords"}));

  const ListingCheck three = check_listing(
      StoreKind::Ios, {{"name", "Focus"}, {"subtitle", "FOCUS timer"}, {"keywords", "focus"}}, {});
  ASSERT_EQ(three.repeated.size(), 1u);
  EXPECT_EQ(three.repeated[0].fields, (Texts{"name", "subtitle", "keywords"}));

  // Three cases without a report: a repeat inside a single field, a repeat in the description,
  // which takes no part in this check, and a repeat between Play fields.
  EXPECT_TRUE(check_listing(StoreKind::Ios, {{"keywords", "photo,photo"}}, {}).repeated.empty());
  EXPECT_TRUE(check_listing(StoreKind::Ios, {{"name", "photo"}, {"description", "photo"}}, {})
                  .repeated.empty());
  EXPECT_TRUE(check_listing(StoreKind::Play, {{"title", "photo"}, {"short", "photo"}}, {})
                  .repeated.empty());
}

TEST(ListingCheck, TellsWhichKeywordsTheIndexedFieldsCover) {
  const ListingFields texts = {{"name", "Photo Editor"},
                               {"subtitle", "Edit your photos"},
                               {"keywords", "photo,editor,filter,a,a"}};
  const Texts keywords = {"photo editors", "filters", "video"};
  const ListingCheck ios = check_listing(StoreKind::Ios, texts, keywords);
  // Coverage is looser than the repeat check, as singular and plural match each other: "photo
  // editors" is covered by "Photo Editor" and "filters" by "filter".
  EXPECT_EQ(ios.covered, (Texts{"photo editors", "filters"}));
  EXPECT_EQ(ios.missing, Texts{"video"});

  const ListingCheck empty = check_listing(StoreKind::Ios, texts, {});
  EXPECT_TRUE(empty.covered.empty());
  EXPECT_TRUE(empty.missing.empty());
  // Without any texts each keyword is missing, in the order given.
  EXPECT_EQ(check_listing(StoreKind::Ios, {}, keywords).missing, keywords);

  // Only indexed fields count; compact keywords reach across field and comma boundaries.
  const ListingCheck play = check_listing(
      StoreKind::Play, {{"title", "写真"}, {"short", "編集,動画"}, {"whats_new", "video"}},
      Texts{"写真編集", "編集動画", "video"});
  // 写真編集 is found only by joining the end of the title to the start of the short text, and 編集動画
  // only by reading across the comma. "video" stands in whats_new, which is not indexed, so it
  // stays missing.
  EXPECT_EQ(play.covered, (Texts{"写真編集", "編集動画"}));
  EXPECT_EQ(play.missing, Texts{"video"});
}

TEST(ListingCheck, WritesJsonInFixedKeyOrder) {
  const ListingCheck check =
      check_listing(StoreKind::Play, {{"title", "Sleep"}}, Texts{"sleep", "calm"});
  // ordered_json keeps the keys in the order they were added, where plain nlohmann::json would
  // sort them and hide a change of order.
  EXPECT_EQ(nlohmann::ordered_json(check).dump(),
            R"({"fields":[{"id":"title","length":5,"limit":30,"over":false},)"
            R"({"id":"short","length":0,"limit":80,"over":false},)"
            R"({"id":"full","length":0,"limit":4000,"over":false},)"
            R"({"id":"whats_new","length":0,"limit":500,"over":false}],)"
            R"("repeated":[],"covered":["sleep"],"missing":["calm"]})");
  // Play reports no repeated words, so the form of that list needs an App Store check.
  const ListingCheck ios =
      check_listing(StoreKind::Ios, {{"name", "Sleep"}, {"keywords", "sleep"}}, {});
  EXPECT_EQ(nlohmann::ordered_json(ios)["repeated"].dump(),
            R"([{"word":"sleep","fields":["name","keywords"]}])");
}

}  // namespace
}  // namespace quorvix::core
