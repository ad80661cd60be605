/*
 * Checks how products are read back with their folders, countries, rivals, apps and keyword
 * counts, how many SQL statements such a load takes, how ranks are summed up per product, and how
 * an added product is logged for undo. Rows are inserted by hand as SQL, so the readers are tested
 * apart from the library's writers. The LibraryRead tests share one set of rows, written anew into
 * a database of their own before each test; the other two tests build theirs inline. Expected
 * values follow from those rows, so a change to an insert usually needs a change to the checks.
 */
#include "db/library/library.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>

#include "db/library/tests/library_fixture.h"
#include "db/undo.h"
#include "testing/clock.h"

namespace quorvix::db {
namespace {

using core::Platform;
using testing::count_rows;

// The rows put ids, insert order and positions at odds with each other, so that a reader sorting
// by the wrong one fails. Folder 2 comes before folder 1 by position, rival 4 is inserted before
// rival 3 at the same position, and 'us' before 'fr' likewise.
class LibraryRead : public ::testing::Test {
 protected:
  void SetUp() override {
    // Apps go in first because the products and rivals below refer to them by id.
    t.exec(testing::kApps);
    t.exec(
        "INSERT INTO folders (id,name,position) VALUES (1,'Later',2),(2,'First',1);"
        "INSERT INTO products (id,kind,name,tagline,note,ios_app,play_app,folder_id,position,"
        "paused,colour,created_at) VALUES "
        "(1,'app','Tide','Harbour','n',1,2,2,1,1,1,100),"
        "(2,'idea','Empty','','',NULL,NULL,NULL,2,0,2,200),"
        "(3,'app','Play only','','',NULL,2,NULL,3,0,3,300);"
        "INSERT INTO product_countries VALUES (1,'us',0),(1,'gb',1),(1,'de',2),(3,'us',0),"
        "(3,'fr',0);"
        "INSERT INTO rivals (id,product_id,name,ios_app,play_app,position,created_at) VALUES "
        "(1,1,'Moon',3,NULL,2,0),(2,1,'Sun',NULL,NULL,1,0),(4,3,'Zed',NULL,NULL,3,0),"
        "(3,3,'Tide',1,2,3,0);"
        "INSERT INTO keywords VALUES (1,'tide','tide'),(2,'clock','clock');"
        "INSERT INTO queries VALUES (1,1,'us','iphone'),(2,1,'gb','ipad'),(3,2,'us','iphone');"
        "INSERT INTO tracked (product_id,query_id,added_at) VALUES (1,1,0),(1,2,0),(1,3,0),"
        "(3,1,0)");
  }
  quorvix::testing::TestDb t;
};

TEST_F(LibraryRead, ReadsProductsWithTheirListsAndApps) {
  auto library = load_library(t.db());
  ASSERT_TRUE(library) << debug_text(library.error());
  EXPECT_EQ(library->folders, (std::vector<Folder>{{2, "First"}, {1, "Later"}}));
  ASSERT_EQ(library->products.size(), 3u);

  const Product& tide = library->products[0];
  EXPECT_EQ(tide.id, 1);
  EXPECT_EQ(tide.kind, "app");
  EXPECT_EQ(tide.tagline, "Harbour");
  EXPECT_EQ(tide.note, "n");
  EXPECT_EQ(tide.folder_id, 2);
  EXPECT_TRUE(tide.paused);
  EXPECT_EQ(tide.colour, 1);
  EXPECT_EQ(tide.created_at, 100);
  EXPECT_EQ(tide.countries, (std::vector<std::string>{"us", "gb", "de"}));
  // "tide" in two countries on two devices counts once.
  EXPECT_EQ(tide.keywords, 2);
  // Sorted in a copy, so the check does not depend on the order in which the devices are listed.
  std::vector<Platform> platforms = tide.platforms;
  std::ranges::sort(platforms);
  EXPECT_EQ(platforms, (std::vector<Platform>{Platform::Iphone, Platform::Ipad}));
  ASSERT_TRUE(tide.ios && tide.play);
  EXPECT_EQ(*tide.ios, (App{1, core::StoreKind::Ios, "111", "Tide Clock: Harbour Times", "Harbour",
                            "https://i/1.png", "Weather"}));
  EXPECT_EQ(tide.play->store, core::StoreKind::Play);
  ASSERT_EQ(tide.rivals.size(), 2u);
  // Sun has position 1 and Moon position 2, although Moon has the lower id. Sun has no app in
  // either store and must still be listed.
  EXPECT_EQ(tide.rivals[0], (Rival{2, 1, "Sun", std::nullopt, std::nullopt}));
  EXPECT_EQ(tide.rivals[1].name, "Moon");
  EXPECT_EQ(tide.rivals[1].ios->key, "333");
  EXPECT_FALSE(tide.rivals[1].play);

  // An idea without countries, rivals, keywords, apps or folder must stay in the list, with empty
  // values in place of the missing rows.
  const Product& empty = library->products[1];
  EXPECT_TRUE(empty.countries.empty());
  EXPECT_TRUE(empty.platforms.empty());
  EXPECT_TRUE(empty.rivals.empty());
  EXPECT_EQ(empty.keywords, 0);
  EXPECT_FALSE(empty.ios);
  EXPECT_FALSE(empty.play);
  EXPECT_FALSE(empty.folder_id);

  // Reading one product must give the same value as its entry in the whole library.
  auto one = product(t.db(), 3);
  ASSERT_TRUE(one);
  EXPECT_EQ(*one, library->products[2]);
  // Ties in position go by id for rivals and by code for countries.
  ASSERT_EQ(one->rivals.size(), 2u);
  EXPECT_EQ(one->rivals[0].id, 3);
  EXPECT_EQ(one->rivals[1].id, 4);
  EXPECT_EQ(one->countries, (std::vector<std::string>{"fr", "us"}));
  // The two readers treat an unknown id differently: product fails with NotFound, while
  // load_products succeeds with an empty list.
  EXPECT_EQ(product(t.db(), 99).error().kind, DbErrorKind::NotFound);
  auto none = t->read([](Connection& c) { return load_products(c, 99); });
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

TEST_F(LibraryRead, ListsProductsOfOnePositionById) {
  // Products 1 and 3 now share position 1 and product 2 keeps position 2, which gives 1, 3, 2.
  // Product 1 being in a folder makes no difference to the order.
  t.exec("UPDATE products SET position=1 WHERE id=3");
  auto library = load_library(t.db());
  ASSERT_TRUE(library);
  std::vector<std::int64_t> ids;
  for (const Product& p : library->products) ids.push_back(p.id);
  EXPECT_EQ(ids, (std::vector<std::int64_t>{1, 3, 2}));
}

TEST_F(LibraryRead, FailsAsAWholeOnAnUnreadableApp) {
  // SQLite stores the text as it is, and the read then cannot turn it into a number. Products 1
  // and 2 are still readable, but the load must fail rather than return a list without product 3.
  t.exec("UPDATE products SET colour='blue' WHERE id=3");
  auto library = load_library(t.db());
  ASSERT_FALSE(library);
  EXPECT_EQ(library.error().kind, DbErrorKind::Sql);
}

// Has the signature sqlite3_trace_v2 asks for. The second parameter is the pointer given at
// registration, here the test's counter.
int count_statements(unsigned, void* count, void*, void*) {
  ++*static_cast<int*>(count);
  return 0;
}

TEST_F(LibraryRead, ReadsWithAFixedNumberOfStatements) {
  // The library always reads on the first free reader: count what runs there.
  int statements = 0;
  {
    Db::ReadGuard reader = t->read_connection();
    // The trace is set on this one connection. If loads ran on another reader, the counter would
    // stay at 0, so the index is checked first. The guard's scope ends before the load so that the
    // reader is free again, while the trace stays set.
    ASSERT_EQ(reader.index(), 1);
    sqlite3_trace_v2(reader->raw(), SQLITE_TRACE_STMT, count_statements, &statements);
  }
  // Five reads, with the look at the file's data version and the read transaction round them.
  ASSERT_TRUE(load_library(t.db()));
  // One look at the data version, two statements for the transaction and five reads make 8.
  EXPECT_EQ(statements, 8);

  // The recursion counts from 10 to 60 and adds 51 products, 54 with the three from the fixture.
  // Every product also gets one more country and rival, so a reader that ran a query per product
  // would go far above 8.
  t.exec(
      "WITH RECURSIVE n(v) AS (SELECT 10 UNION ALL SELECT v+1 FROM n WHERE v<60) "
      "INSERT INTO products (kind,name,position,created_at) SELECT 'app','P'||v,v,0 FROM n;"
      "INSERT INTO product_countries SELECT id,'it',0 FROM products;"
      "INSERT INTO rivals (product_id,name,position,created_at) SELECT id,'R',id,0 FROM products");
  statements = 0;
  auto library = load_library(t.db());
  ASSERT_TRUE(library);
  EXPECT_EQ(library->products.size(), 54u);
  EXPECT_EQ(statements, 8);
  // Unchanged since: the kept copy, after the look at the data version alone.
  statements = 0;
  ASSERT_TRUE(load_library(t.db()));
  EXPECT_EQ(statements, 1);
  {
    // The callback holds the address of a local variable, while the database belongs to the
    // fixture and outlives the test body. The trace has to be removed before that variable is
    // gone.
    Db::ReadGuard reader = t->read_connection();
    sqlite3_trace_v2(reader->raw(), 0, nullptr, nullptr);
  }
}

TEST(ProductSummaries, CountRanksOnTheLastCheckDay) {
  quorvix::testing::TestDb t;
  t.exec(testing::kApps);
  // Product 1 tracks all seven queries, which cover six keywords because 'a' occurs twice. On day
  // 10 its app has rank 1 once, ranks 2 and 10, rank 11, and no rank in queries 4 and 5; query 6
  // has no check. That gives the last five numbers of its summary: 1, 2, 1, 2, 1. App 3 also ranks
  // in query 1, and this must not count for product 1.
  t.exec(
      "INSERT INTO products (id,kind,name,ios_app,play_app,position,created_at) VALUES "
      "(1,'app','Tide',1,NULL,2,0),(2,'app','Play only',NULL,2,1,0),"
      "(3,'idea','Idea',NULL,NULL,3,0),(4,'app','Nothing',3,NULL,4,0);"
      "INSERT INTO keywords VALUES (1,'a','a'),(2,'b','b'),(3,'c','c'),(4,'d','d'),(5,'e','e'),"
      "(6,'f','f');"
      // Queries 1-6 in us on iphone; 7 is keyword a in gb on ipad.
      "INSERT INTO queries VALUES (1,1,'us','iphone'),(2,2,'us','iphone'),(3,3,'us','iphone'),"
      "(4,4,'us','iphone'),(5,5,'us','iphone'),(6,6,'us','iphone'),(7,1,'gb','ipad');"
      "INSERT INTO tracked (product_id,query_id,added_at) SELECT 1,id,0 FROM queries;"
      "INSERT INTO tracked (product_id,query_id,added_at) VALUES (2,1,0),(2,6,0),(3,1,0);"
      // Checked: 1 (rank 1), 2 (rank 10), 3 (rank 11), 4 (absent), 5 (rank 1 only on an
      // earlier day), 7 (rank 2); 6 never checked.
      "INSERT INTO latest (query_id,at,total,apps,top) SELECT id,0,50,x'',''"
      " FROM queries WHERE id<>6;"
      "INSERT INTO checks (query_id,day,total,formula,top) SELECT id,10,50,1,x''"
      " FROM queries WHERE id<>6;"
      "INSERT INTO checks (query_id,day,total,formula,top) VALUES (5,9,50,1,x'');"
      "INSERT INTO ranks VALUES (1,1,10,1),(2,1,10,10),(3,1,10,11),(5,1,9,1),(7,1,10,2),"
      "(1,3,10,1)");

  // An empty filter leaves that side open. Without a country or platform, product 4 is listed with
  // zeros although it tracks nothing; with one, products without a matching query drop out. The
  // idea is left out even when asked for by id and although it tracks a query. Rows follow product
  // position, hence 2, 1, 4.
  struct Case {
    std::optional<std::int64_t> product;
    std::optional<std::string_view> country;
    std::optional<Platform> platform;
    std::vector<ProductSummary> expect;
  } cases[] = {
      {std::nullopt,
       std::nullopt,
       std::nullopt,
       {{2, 2, 1, 0, 0, 0, 1, 1}, {1, 6, 2, 1, 2, 1, 2, 1}, {4, 0, 0, 0, 0, 0, 0, 0}}},
      {1, std::nullopt, std::nullopt, {{1, 6, 2, 1, 2, 1, 2, 1}}},
      {std::nullopt, "gb", std::nullopt, {{1, 1, 1, 0, 1, 0, 0, 0}}},
      {std::nullopt, "us", Platform::Iphone, {{2, 2, 1, 0, 0, 0, 1, 1}, {1, 6, 1, 1, 1, 1, 2, 1}}},
      {std::nullopt, std::nullopt, Platform::Mac, {}},
      {3, std::nullopt, std::nullopt, {}},
  };
  for (const Case& c : cases) {
    auto summaries = product_summaries(t.db(), c.product, c.country, c.platform);
    ASSERT_TRUE(summaries) << debug_text(summaries.error());
    EXPECT_EQ(*summaries, c.expect) << c.product.value_or(0) << " " << c.country.value_or("");
  }
}

TEST(LogAddedProduct, WritesAnEntryThatRemovesTheProduct) {
  quorvix::testing::TestDb t;
  t.exec(
      "INSERT INTO products (id,kind,name,created_at) VALUES (1,'app','Tide',0);"
      "INSERT INTO product_countries VALUES (1,'us',0)");
  // The product already exists: the call writes just the undo entry, not the product.
  auto undo_id = log_added_product(t.db(), 1, "Aide", quorvix::testing::wall_now());
  ASSERT_TRUE(undo_id);
  auto entries = undo_entries(t.db());
  EXPECT_EQ(entries->front().label, "Added Tide");
  EXPECT_EQ(entries->front().by, "Aide");
  // Applying the entry must take the country row away along with the product.
  ASSERT_TRUE(apply_undo(t.db(), *undo_id));
  EXPECT_EQ(count_rows(t, "SELECT count(*) FROM products"), 0);
  EXPECT_EQ(count_rows(t, "SELECT count(*) FROM product_countries"), 0);

  EXPECT_EQ(log_added_product(t.db(), 1, "Aide", quorvix::testing::wall_now()).error().kind,
            DbErrorKind::NotFound);
  // The one row left is the entry applied above, which stays in the log. The refused call added
  // none.
  EXPECT_EQ(count_rows(t, "SELECT count(*) FROM undo_log"), 1);
}

}  // namespace
}  // namespace quorvix::db
