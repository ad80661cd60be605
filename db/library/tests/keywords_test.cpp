/*
 * Exercises tracking keywords for a product: adding, copying, deleting, notes, and the reads built
 * on them. A text is folded to a norm that identifies a keyword, a keyword with a country and a
 * platform makes a query, and a tracked row ties a query to a product. Several products can share
 * a query, so deleting or undoing must leave alone what others still use. Adds and copies also
 * answer with the queries that have no result today, and many changes leave an undo entry, which
 * the tests apply to see what comes back.
 */
#include "db/library/keywords.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "db/undo.h"
#include "testing/test_db.h"

namespace quorvix::db {
namespace {

using core::Platform;
using Texts = std::vector<std::string>;
using Ids = std::vector<std::int64_t>;

// In UTC this is 22:13:20 on 14 November 2023. A fixed time lets tests place results a known
// distance before it.
constexpr std::int64_t kNow = 1'700'000'000;

// Two products are enough to show which effects stay within one product and which reach rows that
// both share.
class KeywordsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    t_.exec(
        "INSERT INTO products (id,kind,name,position,created_at) VALUES "
        "(1,'app','One',1,0),(2,'idea','Two',2,0);");
  }

  // A failed read gives -1, which no count can equal, so it shows up as a failed comparison and
  // not as a crash.
  std::int64_t count(std::string_view sql) {
    return t_->read([&](Connection& c) { return c.query_one<std::int64_t>(sql); }).value_or(-1);
  }
  std::string text(std::string_view sql) {
    return t_->read([&](Connection& c) { return c.query_one<std::string>(sql); })
        .value_or("<none>");
  }

  // Shortens the common call. A helper that returns a value cannot use ASSERT, so a failed add is
  // reported here and the test goes on with an empty result.
  AddedKeywords add(std::int64_t product, Texts texts, Texts countries,
                    Platform platform = Platform::Iphone, std::string_view by = "you",
                    std::int64_t now = kNow) {
    auto added = add_tracked_keywords(t_.db(), product, texts, countries, platform, by, now);
    EXPECT_TRUE(added) << debug_text(added.error());
    return added.value_or(AddedKeywords{});
  }

  // The newest entry comes first, so entries()[0] belongs to the last change made. A failed read
  // looks the same as an empty list.
  std::vector<UndoEntry> entries() {
    return undo_entries(t_.db()).value_or(std::vector<UndoEntry>{});
  }

  testing::TestDb t_;
};

TEST_F(KeywordsTest, KeywordHasOneToHundredCharactersInNormalForm) {
  const std::string hundred(100, 'a');
  struct Case {
    std::string text;
    std::string country;
    std::string error;  // empty: accepted
  } cases[] = {
      {"Photo  Editor ", "us", ""},
      {hundred, "us", ""},
      {hundred + "   ", "us", ""},
      {"a" + std::string(150, ' ') + "b", "us", ""},  // folds to "a b"
      {hundred + "a", "us", "A keyword has 1 to 100 characters."},
      {"   ", "us", "A keyword has 1 to 100 characters."},
      {"", "us", "A keyword has 1 to 100 characters."},
      {hundred + "a", "zz", "A keyword has 1 to 100 characters."},  // the length comes first
      {"photo", "ZZ", "There is no store for \u201cZZ\u201d."},
  };
  for (const Case& c : cases) {
    // The length is counted after folding: a hundred letters with three spaces behind them pass,
    // while spaces alone fold to nothing and are refused like an empty text.
    auto id = query_id_for(t_.db(), c.text, c.country, Platform::Iphone);
    if (c.error.empty()) {
      EXPECT_TRUE(id) << c.text;
    } else {
      ASSERT_FALSE(id) << c.text;
      EXPECT_EQ(id.error().kind, DbErrorKind::Invalid);
      // The sentence quotes the country as it was given, ZZ and not zz, although codes are stored
      // in lower case.
      EXPECT_EQ(id.error().text, c.error) << c.text;
    }
  }
}

TEST_F(KeywordsTest, CountryCodesAreStoredInLowerCase) {
  auto upper = query_id_for(t_.db(), "photo", "US", Platform::Iphone);
  auto lower = query_id_for(t_.db(), "photo", "us", Platform::Iphone);
  ASSERT_TRUE(upper && lower);
  EXPECT_EQ(*upper, *lower);

  AddedKeywords added = add(1, {"photo"}, {"US", "De"});
  // The look-ups above made the us query but tracked nothing, so both rows are new here while the
  // add makes just the de query, giving two in all.
  EXPECT_EQ(added.tracked.size(), 2u);
  EXPECT_EQ(count("SELECT count(*) FROM queries WHERE country IN ('us','de')"), 2);
  EXPECT_EQ(count("SELECT count(*) FROM queries"), 2);
  EXPECT_EQ(text("SELECT group_concat(country,',') FROM (SELECT country FROM product_countries "
                 "WHERE product_id=1 ORDER BY position)"),
            "us,de");
  EXPECT_EQ(added.queries, (Ids{*upper, added.queries[1]}));
}

TEST_F(KeywordsTest, SameNormReusesKeywordQueryAndRow) {
  AddedKeywords first = add(1, {"Photo  Editor "}, {"us"});
  EXPECT_EQ(first.tracked.size(), 1u);
  EXPECT_TRUE(first.already.empty());
  ASSERT_TRUE(first.undo);

  AddedKeywords second = add(1, {"photo editor"}, {"us"});
  EXPECT_TRUE(second.tracked.empty());
  // This is the text as given in this call, not the spelling stored with the keyword.
  EXPECT_EQ(second.already, Texts{"photo editor"});
  // Nothing was added, so there is nothing to take back and no undo entry.
  EXPECT_FALSE(second.undo);
  EXPECT_EQ(second.queries, first.queries);  // still no result today

  // The stored text is the first one given, trimmed at the end but with its capitals and inner
  // double space kept. Folding applies to the norm.
  EXPECT_EQ(text("SELECT text FROM keywords"), "Photo  Editor");
  EXPECT_EQ(count("SELECT count(*) FROM keywords"), 1);
  EXPECT_EQ(count("SELECT count(*) FROM queries"), 1);
  EXPECT_EQ(count("SELECT count(*) FROM tracked"), 1);

  nlohmann::ordered_json j = second;
  EXPECT_EQ(j.dump(), fmt::format(R"({{"tracked":[],"already":["photo editor"],"queries":[{}],)"
                                  R"("undo":null}})",
                                  second.queries[0]));
}

// Every query made, by an add, a copy or a look-up alone, waits for its first check; one that
// was there already is neither put in again nor put back once checked.
TEST_F(KeywordsTest, EveryQueryMadeIsAmongTheNeverCheckedUntilItIsChecked) {
  ASSERT_TRUE(query_id_for(t_.db(), "alone", "us", Platform::Iphone));
  AddedKeywords first = add(1, {"a", "b"}, {"us", "de"});
  // Queries come back text by text and, within a text, country by country, so the first is a in
  // us.
  const std::int64_t checked = first.queries[0];
  // The test never writes to never_checked itself: putting in a result is what must take the query
  // off that list.
  t_.exec(fmt::format("INSERT INTO latest (query_id,at,total,apps,top) VALUES ({},1,0,x'','[]')",
                      checked));
  // Of these nine pairs, a/us, a/de and alone/us exist already, so six queries are new. With the
  // five from before and one from the copy that makes the twelve below.
  add(1, {"a", "alone", "c"}, {"us", "de", "gb"});
  ASSERT_TRUE(copy_keywords(t_.db(), Ids{first.tracked[1]}, Texts{"fr"}, "you", kNow));
  // alone/us; a and b in us and de; a/gb, alone in de and gb, c in three; the copy's a/fr.
  EXPECT_EQ(count("SELECT count(*) FROM queries"), 12);
  // Both sides are sorted by id, so the joined texts match just when the two sets do.
  EXPECT_EQ(text("SELECT group_concat(query_id) FROM (SELECT query_id FROM never_checked "
                 "ORDER BY 1)"),
            text(fmt::format("SELECT group_concat(id) FROM (SELECT id FROM queries WHERE id<>{} "
                             "ORDER BY 1)",
                             checked)));
}

TEST_F(KeywordsTest, AddCountsTextsInLabelAndUndoRemovesOnlyNewRows) {
  add(1, {"a"}, {"us"}, Platform::Iphone, "you", kNow - 10);
  // Of four pairs, a/us is tracked already and three are new. The text a still counts as already
  // there although its de row is new, so the label counts b alone.
  AddedKeywords added = add(1, {"b", "a"}, {"us", "de"}, Platform::Iphone, "Aide");
  EXPECT_EQ(added.tracked.size(), 3u);
  EXPECT_EQ(added.already, Texts{"a"});
  EXPECT_EQ(added.queries.size(), 4u);
  ASSERT_TRUE(added.undo);

  auto list = entries();
  ASSERT_FALSE(list.empty());
  EXPECT_EQ(list[0].id, *added.undo);
  EXPECT_EQ(list[0].label, "Added 1 keyword");
  EXPECT_EQ(list[0].by, "Aide");
  EXPECT_EQ(count("SELECT count(*) FROM tracked WHERE added_by='Aide' AND added_at=1700000000"), 3);

  ASSERT_TRUE(apply_undo(t_.db(), *added.undo));
  // Undo takes back the three new rows and nothing more: the product keeps both countries, and the
  // four queries stay for later use.
  EXPECT_EQ(count("SELECT count(*) FROM tracked"), 1);  // the row made before stays
  EXPECT_EQ(count("SELECT count(*) FROM product_countries WHERE product_id=1"), 2);
  EXPECT_EQ(count("SELECT count(*) FROM queries"), 4);

  // Three new texts give the plural; repeats of one norm give one keyword row.
  AddedKeywords three = add(2, {"x", "y", "X "}, {"us"});
  // The text with a capital X folds to the norm of the first one, so it makes no row and is
  // reported as already there. Its query is still listed again, which gives three.
  EXPECT_EQ(three.tracked.size(), 2u);
  EXPECT_EQ(three.already, Texts{"X "});
  EXPECT_EQ(three.queries.size(), 3u);
  EXPECT_EQ(entries()[0].label, "Added 2 keywords");
}

TEST_F(KeywordsTest, ALongListGoesInWholeAndInOrder) {
  // More texts than one statement of rows holds, with texts and a query there already.
  add(1, {"kw 5"}, {"de"});
  // Product 2 tracks this query, so its keyword and query exist, yet product 1 must still get a
  // row of its own.
  add(2, {"kw 7"}, {"us"});
  Texts texts;
  for (int i = 0; i < 300; ++i) texts.push_back(fmt::format("kw {}", i));
  texts.push_back("KW 9");
  AddedKeywords added = add(1, texts, {"us", "de"});
  // This is not the order given, in which kw 5 comes first. In byte order the capital K sorts
  // before the small one.
  EXPECT_EQ(added.already, (Texts{"KW 9", "kw 5"}));
  // 300 texts in two countries make 600 pairs, less kw 5 in de, which was tracked before. The
  // repeated KW 9 adds none.
  ASSERT_EQ(added.tracked.size(), 599u);
  EXPECT_TRUE(std::ranges::is_sorted(added.tracked));
  EXPECT_EQ(count("SELECT count(*) FROM keywords"), 300);
  EXPECT_EQ(count("SELECT count(*) FROM queries"), 600);
  // Every row made names its text and country, in the order of the texts, then countries.
  std::vector<std::tuple<std::string, std::string>> want;
  for (int i = 0; i < 300; ++i) {
    for (const char* country : {"us", "de"}) {
      if (i != 5 || std::string_view(country) != "de") want.emplace_back(texts[i], country);
    }
  }
  // Starting at the first new id leaves out the kw 5 row made before this add. Ordering by id
  // shows the order in which rows were put in.
  auto made = t_->read([&](Connection& c) {
    auto st = c.prepare(
        "SELECT k.text,q.country FROM tracked t JOIN queries q ON q.id=t.query_id JOIN keywords k "
        "ON k.id=q.keyword_id WHERE t.product_id=1 AND t.id>=?1 ORDER BY t.id");
    if (!st) return std::vector<std::tuple<std::string, std::string>>{};
    (void)st->bind_all(added.tracked.front());
    // Rows are read until a step gives no row or fails; a failure therefore ends in a shorter
    // list, which the comparison below would show.
    std::vector<std::tuple<std::string, std::string>> rows;
    while (st->step().value_or(false)) rows.push_back(*st->row<std::string, std::string>());
    return rows;
  });
  EXPECT_EQ(made, want);
  // One search for each text and country, the repeated text's again.
  ASSERT_EQ(added.queries.size(), 602u);
  // The last text is at index 300 and repeats index 9. With two countries each, its queries at 600
  // and 601 are those at 18 and 19.
  EXPECT_EQ(added.queries[600], added.queries[18]);
  EXPECT_EQ(added.queries[601], added.queries[19]);
}

TEST_F(KeywordsTest, ACountryGivenTwiceIsTrackedOnce) {
  // The codes are folded before they are compared. Unlike a repeated text, a repeated country is
  // dropped without being reported as already there.
  AddedKeywords added = add(1, {"a"}, {"us", "US"});
  EXPECT_EQ(added.tracked.size(), 1u);
  EXPECT_TRUE(added.already.empty());
  EXPECT_EQ(added.queries.size(), 1u);
  EXPECT_EQ(entries()[0].label, "Added 1 keyword");
}

TEST_F(KeywordsTest, AddWithoutTextsOnlyAddsCountries) {
  AddedKeywords added = add(1, {}, {"gb", "us", "GB"});
  EXPECT_TRUE(added.tracked.empty() && added.already.empty() && added.queries.empty());
  // Countries added on their own leave no undo entry, so undo cannot take them back.
  EXPECT_FALSE(added.undo);
  // Countries keep the order in which they were first given, and GB is recognised as the gb before
  // it.
  EXPECT_EQ(text("SELECT group_concat(country,',') FROM (SELECT country FROM product_countries "
                 "WHERE product_id=1 ORDER BY position)"),
            "gb,us");
  EXPECT_TRUE(entries().empty());
}

TEST_F(KeywordsTest, FailedAddLeavesNothing) {
  struct Case {
    std::int64_t product;
    Texts texts, countries;
    DbErrorKind kind;
    std::string sentence;
  } cases[] = {
      {9, {"a"}, {"us"}, DbErrorKind::NotFound, ""},
      {1, {"a"}, {"us", "xx"}, DbErrorKind::Invalid, "There is no store for \u201cxx\u201d."},
      {1,
       {"a", std::string(101, 'b')},
       {"us"},
       DbErrorKind::Invalid,
       "A keyword has 1 to 100 characters."},
  };
  // The second and third cases put a good value before the bad one. An add that wrote as it went
  // would leave rows behind, so the tables are counted after each failure.
  for (const Case& c : cases) {
    auto added = add_tracked_keywords(t_.db(), c.product, c.texts, c.countries, Platform::Iphone,
                                      "you", kNow);
    ASSERT_FALSE(added);
    EXPECT_EQ(added.error().kind, c.kind);
    // An empty sentence means that the case fixes just the kind of error.
    if (!c.sentence.empty()) {
      EXPECT_EQ(added.error().text, c.sentence);
    }
    EXPECT_EQ(count("SELECT count(*) FROM tracked"), 0);
    EXPECT_EQ(count("SELECT count(*) FROM keywords"), 0);
    EXPECT_EQ(count("SELECT count(*) FROM product_countries"), 0);
    EXPECT_TRUE(entries().empty());
  }
}

TEST_F(KeywordsTest, QueriesListsThoseWithoutResultToday) {
  AddedKeywords first = add(1, {"today", "before", "never"}, {"us"});
  ASSERT_EQ(first.queries.size(), 3u);
  t_.exec(fmt::format(
      "INSERT INTO latest (query_id,at,total,apps,top) VALUES ({},{},1,X'',''),({},{},1,X'','')",
      first.queries[0], kNow - 60, first.queries[1], kNow - 2 * 86400));
  // Tracked already or not, a query checked today needs no search.
  AddedKeywords again = add(1, {"today", "before", "never"}, {"us"});
  // The result from a minute ago counts as today's, while the one from two days ago counts as
  // none, so its query is asked for again.
  EXPECT_EQ(again.queries, (Ids{first.queries[1], first.queries[2]}));
  // The two answers are independent: product 2 gets its new row even though the shared query needs
  // no search.
  AddedKeywords other = add(2, {"today"}, {"us"});
  EXPECT_TRUE(other.queries.empty());
  EXPECT_EQ(other.tracked.size(), 1u);
}

TEST_F(KeywordsTest, TodayIsTheLocalDay) {
  const char* old = std::getenv("TZ");
  // The text is copied because the pointer from getenv may no longer hold the old value once
  // setenv has run.
  const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
  ::setenv("TZ", "Asia/Tokyo", 1);
  // kNow is 07:13 on 15 November in Tokyo; 23:00 the evening before is the same UTC day.
  AddedKeywords first = add(1, {"evening", "morning"}, {"jp"});
  // Taking 8 hours and 13 minutes from 07:13 gives 23:00 on the day before, and taking one hour
  // gives 06:13 on the same day.
  t_.exec(fmt::format(
      "INSERT INTO latest (query_id,at,total,apps,top) VALUES ({},{},1,X'',''),({},{},1,X'','')",
      first.queries[0], kNow - (8 * 3600 + 13 * 60), first.queries[1], kNow - 3600));
  AddedKeywords again = add(1, {"evening", "morning"}, {"jp"});
  // The time zone belongs to the whole process, so it is put back before anything is checked. A
  // variable that was not set must be removed again, since an empty one is not the same.
  if (saved) {
    ::setenv("TZ", saved->c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  // Just the evening result is from another local day. Counted in UTC, both would fall on 14
  // November and no query would be listed.
  EXPECT_EQ(again.queries, Ids{first.queries[0]});
}

TEST_F(KeywordsTest, CopyMakesQueriesOnFirstRowsProductAndDevice) {
  AddedKeywords ipad = add(2, {"draw", "paint"}, {"us"}, Platform::Ipad);
  AddedKeywords phone = add(1, {"sketch"}, {"us"});
  // The first id decides where the copies go: sketch is tracked by product 1 on iPhone, but its
  // copy lands on product 2 and iPad with the other two.
  Ids ids{ipad.tracked[0], ipad.tracked[1], phone.tracked[0]};
  auto copied = copy_keywords(t_.db(), ids, Texts{"gb"}, "you", kNow);
  ASSERT_TRUE(copied) << debug_text(copied.error());
  EXPECT_EQ(copied->tracked.size(), 3u);
  EXPECT_EQ(count("SELECT count(*) FROM tracked t JOIN queries q ON q.id=t.query_id WHERE "
                  "t.product_id=2 AND q.country='gb' AND q.platform='ipad'"),
            3);
  EXPECT_EQ(entries()[0].label, "Added 3 keywords");

  auto again = copy_keywords(t_.db(), Ids{ipad.tracked[0]}, Texts{"gb"}, "you", kNow);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->already, Texts{"draw"});
  EXPECT_FALSE(again->undo);

  // One unknown id makes the whole copy fail. The count below shows that not even the query for
  // the known row was made.
  auto missing = copy_keywords(t_.db(), Ids{ipad.tracked[0], 999}, Texts{"fr"}, "you", kNow);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, DbErrorKind::NotFound);
  EXPECT_EQ(count("SELECT count(*) FROM queries WHERE country='fr'"), 0);

  auto none = copy_keywords(t_.db(), Ids{}, Texts{"fr"}, "you", kNow);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().text, "Nothing is selected.");
}

TEST_F(KeywordsTest, DeleteLabelsCountRowsAndUndoRestoresThem) {
  AddedKeywords added = add(1, {"a", "b"}, {"us"}, Platform::Iphone, "Aide");
  ASSERT_TRUE(set_keyword_note(t_.db(), added.tracked[0], "kept", "you", kNow));

  // Unlike a copy, a delete passes over ids that do not exist, and its label counts the rows that
  // were really removed.
  auto one = delete_tracked(t_.db(), Ids{added.tracked[0], 999}, "you", kNow);
  ASSERT_TRUE(one);
  EXPECT_EQ(entries()[0].label, "Deleted 1 keyword");
  EXPECT_EQ(count("SELECT count(*) FROM tracked"), 1);

  // A delete that finds nothing still succeeds and leaves an entry, and applying that entry
  // changes nothing.
  auto none = delete_tracked(t_.db(), Ids{998, 999}, "Cursor", kNow);
  ASSERT_TRUE(none);
  EXPECT_EQ(entries()[0].label, "Deleted 0 keywords");
  EXPECT_EQ(entries()[0].by, "Cursor");
  ASSERT_TRUE(apply_undo(t_.db(), *none));
  EXPECT_EQ(count("SELECT count(*) FROM tracked"), 1);

  ASSERT_TRUE(apply_undo(t_.db(), *one));
  // Undo puts back the same row, with its old id, note, author and time, and not a fresh one for
  // the same query.
  EXPECT_EQ(count(fmt::format("SELECT count(*) FROM tracked WHERE id={} AND note='kept' AND "
                              "added_by='Aide' AND added_at={}",
                              added.tracked[0], kNow)),
            1);

  auto empty = delete_tracked(t_.db(), Ids{}, "you", kNow);
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().text, "Nothing is selected.");
}

TEST_F(KeywordsTest, DeleteDropsOnlyQueuedSearchesOfUntrackedQueries) {
  AddedKeywords mine = add(1, {"alone", "shared", "busy"}, {"us"});
  add(2, {"shared"}, {"us"});
  auto research = query_id_for(t_.db(), "research", "us", Platform::Iphone);
  ASSERT_TRUE(research);
  // The queries follow the order of the texts given to the add, which is what ties these names to
  // the right ids.
  const auto [alone, shared, busy] = std::tuple(mine.queries[0], mine.queries[1], mine.queries[2]);
  // The doubled braces are how fmt writes a literal pair. Each job but the first has one reason to
  // stay: product 2 still tracks shared, busy is already running, research was never tracked and
  // so is not touched by this delete, and the last job is for hints and not a search.
  t_.exec(fmt::format(
      "INSERT INTO runs (id,started) VALUES (1,0);"
      "INSERT INTO jobs (kind,key,source,payload,priority,created_at,run_id,query_id,state) VALUES "
      "('search','search:{0}','apple_search','{{}}',0,0,1,{0},'queued'),"
      "('search','search:{1}','apple_search','{{}}',0,0,1,{1},'queued'),"
      "('search','search:{2}','apple_search','{{}}',0,0,1,{2},'running'),"
      "('search','search:{3}','apple_search','{{}}',0,0,NULL,{3},'queued'),"
      "('hints','hints:{0}','apple_hints','{{}}',0,0,NULL,{0},'queued');",
      alone, shared, busy, *research));
  ASSERT_TRUE(delete_tracked(t_.db(), mine.tracked, "you", kNow));
  EXPECT_EQ(text("SELECT group_concat(key,' ') FROM (SELECT key FROM jobs ORDER BY id)"),
            fmt::format("search:{} search:{} search:{} hints:{}", shared, busy, *research, alone));
  EXPECT_EQ(count("SELECT count(*) FROM runs WHERE finished IS NULL"), 1);  // jobs left in it
}

TEST_F(KeywordsTest, DeleteClosesRunLeftEmpty) {
  AddedKeywords mine = add(1, {"alone"}, {"us"});
  t_.exec(fmt::format(
      "INSERT INTO runs (id,started) VALUES (1,0);"
      "INSERT INTO jobs (kind,key,source,payload,priority,created_at,run_id,query_id) VALUES "
      "('search','search:{0}','apple_search','{{}}',0,0,1,{0});",
      mine.queries[0]));
  ASSERT_TRUE(delete_tracked(t_.db(), mine.tracked, "you", kNow));
  EXPECT_EQ(count("SELECT count(*) FROM jobs"), 0);
  // Dropping the last job of a run also ends the run, at the time given to the delete. Otherwise
  // it would stay open with nothing left to finish it.
  EXPECT_EQ(count("SELECT finished FROM runs WHERE id=1"), kNow);
}

TEST_F(KeywordsTest, NoteUndoOnlyForOtherAuthors) {
  AddedKeywords added = add(1, {"a"}, {"us"});
  const std::int64_t id = added.tracked[0];
  const std::size_t before = entries().size();

  // The wide space U+3000 is trimmed like a plain one. The call succeeds with an empty optional,
  // since a note changed by you gets no undo entry.
  auto mine = set_keyword_note(t_.db(), id, "  first\u3000", "you", kNow);
  ASSERT_TRUE(mine);
  EXPECT_EQ(*mine, std::nullopt);
  EXPECT_EQ(text("SELECT note FROM tracked"), "first");
  EXPECT_EQ(entries().size(), before);

  // The same change by anyone else answers with the id of a new undo entry, which carries that
  // author's name.
  auto theirs = set_keyword_note(t_.db(), id, "second", "Aide", kNow);
  ASSERT_TRUE(theirs);
  auto list = entries();
  ASSERT_EQ(list.size(), before + 1);
  EXPECT_EQ(*theirs, list[0].id);
  EXPECT_EQ(list[0].label, "Changed a keyword note");
  EXPECT_EQ(list[0].by, "Aide");
  ASSERT_TRUE(apply_undo(t_.db(), list[0].id));
  // Undo brings back the note that was there before the change and does not just clear it.
  EXPECT_EQ(text("SELECT note FROM tracked"), "first");

  ASSERT_TRUE(set_keyword_note(t_.db(), id, "   ", "you", kNow));
  EXPECT_EQ(text("SELECT note FROM tracked"), "");

  // Both kinds of author are tried because just one of them leads to an undo entry. A missing row
  // must fail for either.
  for (std::string_view by : {"you", "Aide"}) {
    auto missing = set_keyword_note(t_.db(), 999, "x", by, kNow);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, DbErrorKind::NotFound);
  }
  EXPECT_EQ(entries().size(), before);  // the one taken back is no longer listed
}

TEST_F(KeywordsTest, ReadsOfQueriesAndLatestLists) {
  AddedKeywords added = add(1, {"b", "a"}, {"us"}, Platform::Ipad);
  add(1, {"c"}, {"de"});
  auto q = tracked_query(t_.db(), Ids{added.tracked[1], 999, added.tracked[0], added.tracked[1]});
  ASSERT_TRUE(q);
  // The answer follows the ids as given: 999 is left out, and the id given twice yields its query
  // twice.
  EXPECT_EQ(*q, (Ids{added.queries[1], added.queries[0], added.queries[1]}));

  auto info = query_info(t_.db(), added.queries[1]);
  ASSERT_TRUE(info);
  EXPECT_EQ(*info, (QueryInfo{"a", "us", Platform::Ipad}));
  EXPECT_EQ(query_info(t_.db(), 999).error().kind, DbErrorKind::NotFound);

  auto of = tracked_queries_of(t_.db(), 1);
  ASSERT_TRUE(of);
  EXPECT_EQ(of->size(), 3u);
  EXPECT_TRUE(std::ranges::is_sorted(*of));
  auto all = all_tracked_queries(t_.db());
  ASSERT_TRUE(all);
  ASSERT_EQ(all->size(), 3u);
  // The list follows the order in which the rows were tracked: b, then a, then c.
  EXPECT_EQ((*all)[0], (TrackedQuery{1, added.queries[0], "b", "us", Platform::Ipad}));
  EXPECT_EQ((*all)[1].norm, "a");
  EXPECT_EQ((*all)[2].country, "de");
  EXPECT_EQ((*all)[2].platform, Platform::Iphone);
  // The country may be given in capitals. The norm c is missing because it is tracked in de.
  auto norms = tracked_norms(t_.db(), 1, "US");
  ASSERT_TRUE(norms);
  EXPECT_EQ(*norms, (std::unordered_set<std::string>{"a", "b"}));

  // Apps 5 (A), 7 (B) and 9 (X); the second list ends inside a number.
  t_.exec(
      fmt::format("INSERT INTO latest (query_id,at,total,apps,top,difficulty) VALUES "
                  "({},1,30,X'070905','[]',40),({},1,2,X'0580','[]',NULL)",
                  added.queries[0], added.queries[1]));
  auto apps = latest_apps(t_.db(), added.queries[1]);
  ASSERT_TRUE(apps);
  // The number that is cut off at the end is dropped, and the whole one before it is kept.
  EXPECT_EQ(*apps, (std::vector<std::uint64_t>{5}));
  // A query without a result gives an empty list, not the NotFound that query_info gives for the
  // same id.
  EXPECT_TRUE(latest_apps(t_.db(), 999).value().empty());

  const std::uint64_t asked[] = {5, 7, 8};
  auto places = latest_in_place(t_.db(), "us", Platform::Ipad, asked);
  ASSERT_TRUE(places);
  ASSERT_EQ(places->size(), 2u);
  // The rows may come in either order, so they are sorted before being compared.
  std::ranges::sort(*places, {}, &PlaceRow::query_id);
  // Places match the apps asked for one by one and count from 1: app 5 is third, app 7 first, and
  // app 8 is not in the list and so has none.
  EXPECT_EQ((*places)[0], (PlaceRow{added.queries[0], "b", 30, 40, {3, 1, std::nullopt}}));
  EXPECT_EQ((*places)[1], (PlaceRow{added.queries[1], "a", 2, std::nullopt, {1, {}, {}}}));
  // The platform must match as well: both stored results belong to iPad queries.
  EXPECT_TRUE(latest_in_place(t_.db(), "us", Platform::Iphone, asked).value().empty());
}

}  // namespace
}  // namespace quorvix::db
