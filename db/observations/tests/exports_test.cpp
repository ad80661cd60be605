/*
 * Tests the CSV text of the rank history against a stored file and against short expected strings.
 * Each test fills its own database with SQL and calls history_csv through csv(), with a product id
 * or with none for all products. Comparisons cover the whole text, so the leading mark, the
 * header, the CRLF line ends and the row order all count.
 */
#include "db/observations/exports.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "db/tests/test_db.h"

namespace quorvix::db {
namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

// Binary mode keeps the CRLF line ends as they are on every platform, and the stream buffer
// iterators do not skip blanks, so the comparison is byte for byte.
std::string fixture(std::string_view name) {
  std::ifstream in(
      std::string(QUORVIX_SOURCE_DIR) + "/db/observations/tests/fixtures/" + std::string(name),
      std::ios::binary);
  EXPECT_TRUE(in) << name;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class HistoryCsvTest : public ::testing::Test {
 protected:
  // A failed export is reported here and gives "", which cannot equal an expected text, since
  // those begin with kBom.
  std::string csv(std::optional<std::int64_t> product) {
    auto text = history_csv(t_.db(), product);
    EXPECT_TRUE(text) << debug_text(text.error());
    return text.value_or("");
  }
  testing::TestDb t_;
};

constexpr std::string_view kHistoryHeader =
    "App,Keyword,Country,Store,Day,Rank,Results,Difficulty\r\n";

// The data holds a comma, double quotes and a leading "=" in names and keywords, a check without a
// difficulty, and a checked query that nobody tracks. Query 3 is tracked by all three products, so
// its one check has to be told apart by product.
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
  // Day 19701 is written as 2023-12-10. The rank stays empty because product 2 has no app, even
  // though ranks holds places of other apps for the same query and day.
  EXPECT_EQ(csv(2), std::string(kBom) + std::string(kHistoryHeader) +
                        "Other,notes,United States,mac,2023-12-10,,50,3\r\n");
  // An id without a product is not an error; it gives the header alone.
  EXPECT_EQ(csv(99), std::string(kBom) + std::string(kHistoryHeader));
}

TEST_F(HistoryCsvTest, WithoutChecksIsTheHeaderAlone) {
  EXPECT_EQ(csv(std::nullopt), std::string(kBom) + std::string(kHistoryHeader));
}

// The text 'many' stands where the number of results belongs. The export must fail as a whole and
// not leave out the row, which would look like a complete history.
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
