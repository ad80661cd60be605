/*
 * Checks the bytes that keywords_csv and history_csv write: the byte order mark, the header, the
 * quoting, the line ends and the choice of rows. The keyword tests build a KeywordTable in memory,
 * while the history tests fill a TestDb with SQL and read it through HistoryCsvTest::csv. The
 * larger outputs are compared with stored fixtures, the smaller ones with text written out beside
 * the input. The last check is written in local time, so a test that expects one sets the zone
 * first with ScopedTz.
 */
#include "db/views/exports.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "testing/scoped_tz.h"
#include "testing/test_db.h"

namespace quorvix::db {
namespace {

// The UTF-8 byte order mark. An export begins with it even when no row follows, so the expected
// texts built here start with it too.
constexpr std::string_view kBom = "\xEF\xBB\xBF";

std::string fixture(std::string_view name) {
  // Binary mode keeps the \r\n line ends as stored. Text mode translates them on some platforms,
  // and the comparison would then fail.
  std::ifstream in(
      std::string(QUORVIX_SOURCE_DIR) + "/db/views/tests/fixtures/" + std::string(name),
      std::ios::binary);
  // A missing fixture fails here with its name but does not stop the test, which goes on with an
  // empty string.
  EXPECT_TRUE(in) << name;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

using testing::ScopedTz;

App app(std::int64_t id, std::string name) {
  App a;
  a.id = id;
  a.key = std::to_string(id);
  a.name = std::move(name);
  return a;
}

// Sets only the cells the cases share. The rest keep their defaults, which is why rows below print
// iphone as the store and an empty last check.
KeywordRow row(std::int64_t id, std::string text, std::string country, RankState rank) {
  KeywordRow r;
  r.id = id;
  r.text = std::move(text);
  r.country = std::move(country);
  r.rank = rank;
  return r;
}

// Every kind of rank and popularity, lists with missing entries, cells that need quoting or
// an apostrophe, and a country the table does not know.
KeywordTable sample_table() {
  KeywordTable t;
  t.apps = {{10, app(10, "Snapseed")}, {11, app(11, "Photo, Editor")}, {12, app(12, "=Calc")}};
  t.tags = {{1, "brand", 2}, {2, "long tail", 1}};

  KeywordRow a = row(1, "fotobearbeitung", "de", RankState::ranked(3, 200));
  a.translation = "photo editing";
  a.change = -3;
  a.popularity = {PopularityState::Known, 42};
  a.difficulty = Difficulty{57, 40.5, 16.0};
  a.total = 200;
  // App 99 and, below, tag 9 are not in the table, so both lists have a gap in the middle. Names
  // follow the order of these lists: tag 2 comes before tag 1.
  a.top = {10, 99, 11, 12};
  a.tags = {2, 9, 1};
  a.note = "Has, a comma";
  a.checked_at = 1'700'000'000;  // 2023-11-14 22:13:20 UTC

  KeywordRow b = row(2, "=cmd", "zz", RankState::never_checked());
  b.platform = core::Platform::Ipad;
  b.note = "=1+1";

  KeywordRow c = row(3, "say \"cheese\"", "us", RankState::failed(7));
  c.change = 3;
  c.popularity = {PopularityState::None, 0};
  c.total = 50;
  c.difficulty = Difficulty{0, 0, 0};
  c.checked_at = 1'700'000'059;
  c.note = "line\nbreak";

  KeywordRow d = row(4, "-5", "gb", RankState::failed(std::nullopt));
  d.platform = core::Platform::Mac;
  d.popularity = {PopularityState::NotCovered, 0};

  KeywordRow e = row(5, "notes", "us", RankState::not_in_results(180));
  e.total = 180;
  e.change = 0;
  e.popularity = {PopularityState::Waiting, 0};
  e.checked_at = 1'700'003'600;

  t.rows = {a, b, c, d, e};
  return t;
}

// Fourteen columns, so a row has thirteen separators, which helps when counting the empty cells in
// the expected lines.
constexpr std::string_view kKeywordsHeader =
    "App,Keyword,Translation,Country,Store,Rank,Change,Popularity,Difficulty,Results,Top apps,"
    "Tags,Note,Last check\r\n";

TEST(KeywordsCsv, WritesTheTableAsTheScreenShowsIt) {
  ScopedTz utc("UTC");
  EXPECT_EQ(keywords_csv(sample_table(), "Notes; Pro", std::nullopt), fixture("keywords.csv"));
}

TEST(KeywordsCsv, WritesOnlyTheRowsAskedFor) {
  ScopedTz utc("UTC");
  const std::string header = std::string(kBom) + std::string(kKeywordsHeader);
  const KeywordTable t = sample_table();
  // An empty list asks for no rows and gives the header alone, unlike std::nullopt, which asks for
  // all of them. An id that no row has is passed over. The ids come as 5, 2, but the rows are
  // written in table order, 2 then 5.
  const std::vector<std::int64_t> none, unknown = {99}, some = {5, 2};
  EXPECT_EQ(keywords_csv(t, "P", none), header);
  EXPECT_EQ(keywords_csv(t, "P", unknown), header);
  EXPECT_EQ(keywords_csv(t, "P", some),
            header +
                "P,'=cmd,,zz,ipad,Not checked yet,,,,,,,'=1+1,\r\n"
                "P,notes,,United States,iphone,Not in results,0,,,180,,,,2023-11-14 23:13\r\n");
  EXPECT_EQ(keywords_csv(KeywordTable{}, "P", std::nullopt), header);
}

// The separator depends on how many names were found, not on whether the text so far is empty. In
// {99, 12, 99, 11} the unknown 99s drop out, app 12 gives an empty name and app 11 gives B, which
// makes " | B".
TEST(KeywordsCsv, JoinsEveryFoundNameOfTheLists) {
  struct Case {
    std::vector<std::int64_t> top, tags;
    std::string_view apps, tag_names;
  } cases[] = {
      {{10, 11}, {1, 2}, "A | B", "x | y"},
      {{12, 11}, {3, 2}, " | B", " | y"},  // an empty name still takes its place
      {{11, 12}, {2, 3}, "B | ", "y | "},
      {{99, 12, 99, 11}, {9, 3, 9, 2}, " | B", " | y"},
      {{99}, {9}, "", ""},
  };
  for (const Case& c : cases) {
    KeywordTable t;
    t.apps = {{10, app(10, "A")}, {11, app(11, "B")}, {12, app(12, "")}};
    t.tags = {{1, "x", 1}, {2, "y", 2}, {3, "", 3}};
    t.rows = {row(1, "k", "us", RankState::never_checked())};
    t.rows[0].top = c.top;
    t.rows[0].tags = c.tags;
    EXPECT_EQ(keywords_csv(t, "P", std::nullopt),
              std::string(kBom) + std::string(kKeywordsHeader) +
                  fmt::format("P,k,,United States,iphone,Not checked yet,,,,,{},{},,\r\n", c.apps,
                              c.tag_names))
        << c.apps;
  }
}

TEST(KeywordsCsv, WritesTheLastCheckInTheLocalZone) {
  ScopedTz berlin("Europe/Berlin");
  KeywordTable t;
  t.rows = {row(1, "a", "de", RankState::never_checked())};
  // This is 22:13:20 UTC, and Berlin is one hour ahead in November, so the cell reads 23:13.
  t.rows[0].checked_at = 1'700'000'000;
  const std::string header = std::string(kBom) + std::string(kKeywordsHeader);
  EXPECT_EQ(keywords_csv(t, "P", std::nullopt),
            header + "P,a,,Germany,iphone,Not checked yet,,,,,,,,2023-11-14 23:13\r\n");
  // No calendar date can be written for so many seconds. The cell stays empty and the rest of the
  // row is still written.
  t.rows[0].checked_at = std::numeric_limits<std::int64_t>::max();
  EXPECT_EQ(keywords_csv(t, "P", std::nullopt),
            header + "P,a,,Germany,iphone,Not checked yet,,,,,,,,\r\n");
}

class HistoryCsvTest : public ::testing::Test {
 protected:
  // On an error the test is marked as failed and the text becomes empty. That cannot pass for an
  // export without rows, which still holds the mark and the header.
  std::string csv(std::optional<std::int64_t> product) {
    auto text = history_csv(t_.db(), product);
    EXPECT_TRUE(text) << debug_text(text.error());
    return text.value_or("");
  }
  testing::TestDb t_;
};

constexpr std::string_view kHistoryHeader =
    "App,Keyword,Country,Store,Day,Rank,Results,Difficulty\r\n";

TEST_F(HistoryCsvTest, WritesEveryCheckOfTheTrackedKeywords) {
  // Product 1 has a watched App Store app (from day 19701), product 2 none, product 3 an
  // app that is not watched. Country "zz" is no App Store country.
  t_.exec(R"(
    INSERT INTO apps (id,store,key,name,seen_at) VALUES (10,'ios','10','Notes',0),(11,'ios','11','Plain',0);
    INSERT INTO watched VALUES (10,19701);
    INSERT INTO products (id,kind,name,ios_app,position,created_at) VALUES
      (1,'app','Notes, Pro',10,0,0),(2,'idea','Other',NULL,1,0),(3,'app','Plain',11,2,0);
    INSERT INTO keywords VALUES (1,'Say "hi"','say "hi"'),(2,'=sum','=sum'),(3,'notes','notes');
    INSERT INTO queries VALUES (1,1,'de','iphone'),(2,2,'zz','ipad'),(3,3,'us','mac');
    INSERT INTO tracked (product_id,query_id,added_at) VALUES (1,1,0),(1,2,0),(1,3,0),(2,3,0),(3,3,0);
    INSERT INTO checks VALUES (1,19700,200,42,1,x''),(1,19701,180,NULL,1,x''),(1,19702,190,40,1,x''),
      (2,19702,5,7,1,x''),(3,19701,50,3,1,x'');
    INSERT INTO ranks VALUES (1,10,19701,3),(3,10,19701,1),(3,11,19701,2);
    INSERT INTO keywords VALUES (4,'untracked','untracked');
    INSERT INTO queries VALUES (4,4,'us','iphone');
    INSERT INTO checks VALUES (4,19701,9,9,1,x'');
  )");
  EXPECT_EQ(csv(std::nullopt), fixture("history.csv"));
  // Day 19701 is 2023-12-10. Query 3 has ranks for apps 10 and 11 on that day, but product 2 has
  // no app, so its rank cell is empty. The results, 50, and the difficulty, 3, come from the check
  // itself.
  EXPECT_EQ(csv(2), std::string(kBom) + std::string(kHistoryHeader) +
                        "Other,notes,United States,mac,2023-12-10,,50,3\r\n");
  // An unknown product is no error; it simply has no lines.
  EXPECT_EQ(csv(99), std::string(kBom) + std::string(kHistoryHeader));
}

TEST_F(HistoryCsvTest, WithoutChecksIsTheHeaderAlone) {
  EXPECT_EQ(csv(std::nullopt), std::string(kBom) + std::string(kHistoryHeader));
}

// The total is stored as the text 'many' where a number is read. One such cell makes history_csv
// return an error instead of an export with a missing line.
TEST_F(HistoryCsvTest, AnUnreadableCellGivesNoText) {
  t_.exec(R"(
    INSERT INTO products (id,kind,name,created_at) VALUES (1,'app','P',0);
    INSERT INTO keywords VALUES (1,'a','a');
    INSERT INTO queries VALUES (1,1,'us','iphone');
    INSERT INTO tracked (product_id,query_id,added_at) VALUES (1,1,0);
    INSERT INTO checks VALUES (1,19700,'many',NULL,1,x'');
  )");
  EXPECT_FALSE(history_csv(t_.db(), std::nullopt));
}

}  // namespace
}  // namespace quorvix::db
