/*
 * Exercises adding, moving, editing, linking and deleting products and folders, along with the
 * undo entries some of these calls write. Each test has its own fixture and database, so ids count
 * from 1 and appear as literals. A test calls a library function, then reads the tables back by
 * SQL or as text rows in which a bar follows every column. Many refused calls are followed by a
 * check that the rows are as before. Calls that can be taken back yield an undo id, which
 * apply_undo uses to restore or remove rows.
 */
#include "db/library/products.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "db/library/folders.h"
#include "db/library/tests/library_fixture.h"
#include "db/undo.h"
#include "testing/clock.h"

namespace quorvix::db {
namespace {

using quorvix::testing::wall_now;

using testing::count_rows;
using testing::table_rows;

// Gives a record with one country and no app set; tests change the fields they care about before
// adding it.
NewProduct named(std::string name, std::string kind = "app") {
  NewProduct p;
  p.kind = std::move(kind);
  p.name = std::move(name);
  p.countries = {"us"};
  return p;
}

class Products : public ::testing::Test {
 protected:
  // Loads the app rows first, because tests link products to apps by the literal ids 1 to 4.
  void SetUp() override { t.exec(testing::kApps); }

  // (id, position, colour) in listing order.
  std::vector<std::tuple<std::int64_t, std::int64_t, std::int64_t>> order() {
    return *t->read(
        [](Connection& c)
            -> DbResult<std::vector<std::tuple<std::int64_t, std::int64_t, std::int64_t>>> {
          std::vector<std::tuple<std::int64_t, std::int64_t, std::int64_t>> rows;
          // The id settles the order of rows with equal positions, so the listing is the same on
          // each read.
          auto st = c.prepare("SELECT id,position,colour FROM products ORDER BY position,id");
          while (*st->step()) rows.push_back(*st->row<std::int64_t, std::int64_t, std::int64_t>());
          return rows;
        });
  }
  std::vector<std::int64_t> ids() {
    std::vector<std::int64_t> out;
    for (auto [id, position, colour] : order()) out.push_back(id);
    return out;
  }
  std::tuple<std::string, std::string, std::string> name_of(std::int64_t id) {
    return *t->read([&](Connection& c) {
      return c.query_one<std::string, std::string, std::string>(
          "SELECT kind,name,tagline FROM products WHERE id=?1", id);
    });
  }
  static void expect_invalid(const DbResult<void>& r, std::string_view text) {
    // The assertion leaves the helper when the call succeeded, since error() may be read only on a
    // result without a value.
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, DbErrorKind::Invalid);
    EXPECT_EQ(r.error().text, text);
  }
  quorvix::testing::TestDb t;
};

// Strips the value type from a result and keeps its error, so that expect_invalid can take results
// that carry an id as well as those that carry nothing.
template <class T>
DbResult<void> drop(const DbResult<T>& r) {
  if (!r) return std::unexpected(r.error());
  return {};
}

TEST_F(Products, TakePositionsAndColoursFromTheInsertAndRenumberOnMove) {
  for (int i = 0; i < 7; ++i)
    ASSERT_TRUE(add_product(t.db(), named("P" + std::to_string(i)), wall_now()));
  using Row = std::tuple<std::int64_t, std::int64_t, std::int64_t>;
  // Positions start at 1 in an empty table, and the colour is the position modulo 6: position 6
  // gives colour 0 and position 7 gives colour 1.
  EXPECT_EQ(order(),
            (std::vector<Row>{
                {1, 1, 1}, {2, 2, 2}, {3, 3, 3}, {4, 4, 4}, {5, 5, 5}, {6, 6, 0}, {7, 7, 1}}));

  // A move renumbers the list from 0, so product 7 gets position 0 and product 6 ends at position
  // 6. Colours are not worked out again and stay with their products.
  ASSERT_TRUE(move_product(t.db(), 7, std::nullopt, 1));
  EXPECT_EQ(order(),
            (std::vector<Row>{
                {7, 0, 1}, {1, 1, 1}, {2, 2, 2}, {3, 3, 3}, {4, 4, 4}, {5, 5, 5}, {6, 6, 0}}));
  auto eighth = add_product(t.db(), named("P7"), wall_now());
  ASSERT_TRUE(eighth);
  // The highest position is now 6, so the new product gets 7 and colour 7 modulo 6, which is 1.
  // Its id is 8, which would give 2, so the colour follows the position and not the id.
  EXPECT_EQ(std::get<1>(order().back()), 7);
  EXPECT_EQ(std::get<2>(order().back()), 1);

  // Next positions are shared over all folders too.
  auto folder = add_folder(t.db(), "F");
  ASSERT_TRUE(folder);
  // The one folder has position 1, so the next is 2; the empty rivals table starts at 1. Each
  // table counts for itself.
  EXPECT_EQ(*t->read([](Connection& c) { return next_position(c, PositionTable::Folders); }), 2);
  EXPECT_EQ(*t->read([](Connection& c) { return next_position(c, PositionTable::Rivals); }), 1);
}

TEST_F(Products, MoveBeforeAnotherOrLast) {
  for (int i = 0; i < 4; ++i)
    ASSERT_TRUE(add_product(t.db(), named("P" + std::to_string(i)), wall_now()));
  // The cases run one after another on the same list, so each expected order is the start of the
  // next case. Moving 4 before 2 turns 1,2,3,4 into 1,4,2,3; moving 1 to the end then gives
  // 4,2,3,1. Reordering or removing a case changes what the later ones must expect.
  struct Case {
    std::int64_t moved;
    std::optional<std::int64_t> before;
    std::vector<std::int64_t> then;
  } cases[] = {
      {4, 2, {1, 4, 2, 3}},
      {1, 1, {4, 2, 3, 1}},             // before itself: last
      {2, 99, {4, 3, 1, 2}},            // before no product: last
      {4, std::nullopt, {3, 1, 2, 4}},  // no before: last
      {4, 3, {4, 3, 1, 2}},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(move_product(t.db(), c.moved, std::nullopt, c.before));
    EXPECT_EQ(ids(), c.then) << c.moved;
  }
  std::vector<std::int64_t> positions;
  for (auto [id, position, colour] : order()) positions.push_back(position);
  // After five moves the positions are still 0 to 3, without gaps or duplicates.
  EXPECT_EQ(positions, (std::vector<std::int64_t>{0, 1, 2, 3}));
}

TEST_F(Products, MoveSetsTheFolderAndAMissingFolderChangesNothing) {
  ASSERT_TRUE(add_product(t.db(), named("A"), wall_now()));
  ASSERT_TRUE(add_product(t.db(), named("B"), wall_now()));
  auto folder = add_folder(t.db(), "  Work ");
  ASSERT_TRUE(folder);
  // Without a product to stand before, product 1 also goes to the end of the listing, which is why
  // the ids read 2,1 further down.
  ASSERT_TRUE(move_product(t.db(), 1, *folder, std::nullopt));
  EXPECT_EQ(count_rows(t, "SELECT count(*) FROM products WHERE folder_id IS NOT NULL"), 1);
  EXPECT_EQ(table_rows(t, "folders"), (std::vector<std::string>{"1|Work|1|"}));

  auto refused = move_product(t.db(), 2, 99, 1);
  ASSERT_FALSE(refused);
  // The missing folder shows up as an Sql error, whereas a missing app in link_product_app gives
  // NotFound. Callers that tell errors apart by kind need to know the difference.
  EXPECT_EQ(refused.error().kind, DbErrorKind::Sql);
  EXPECT_EQ(ids(), (std::vector<std::int64_t>{2, 1}));

  // A null folder means no folder, not "leave it as it is": product 1 leaves Work. A caller that
  // only wants to reorder inside a folder has to pass that folder again.
  ASSERT_TRUE(move_product(t.db(), 1, std::nullopt, std::nullopt));
  EXPECT_EQ(count_rows(t, "SELECT count(*) FROM products WHERE folder_id IS NOT NULL"), 0);
}

TEST_F(Products, NamesAreTrimmedAndNeverEmpty) {
  ASSERT_TRUE(add_product(t.db(), named("Keep"), wall_now()));
  ASSERT_TRUE(add_folder(t.db(), "Keep"));
  // Trimming covers Unicode blanks as well as ASCII ones: the last string holds an ideographic
  // space, a no-break space and a newline, and still counts as empty. Adding and renaming share
  // one message, for products and folders alike.
  for (std::string_view blank : {"", "   ", "\u3000\u00A0\n"}) {
    expect_invalid(drop(add_product(t.db(), named(std::string(blank)), wall_now())),
                   "Give it a name.");
    expect_invalid(edit_product(t.db(), 1, blank, std::nullopt, std::nullopt), "Give it a name.");
    expect_invalid(drop(add_folder(t.db(), blank)), "Give it a name.");
    expect_invalid(rename_folder(t.db(), 1, blank), "Give it a name.");
  }
  NewProduct p = named("\u2003 Tide \t");
  p.tagline = " Harbour  ";
  p.note = " as typed ";
  auto id = add_product(t.db(), p, wall_now());
  ASSERT_TRUE(id);
  EXPECT_EQ(name_of(*id),
            (std::tuple<std::string, std::string, std::string>{"app", "Tide", "Harbour"}));

  // A null tagline leaves the stored one alone, so "Harbour" survives while the name is trimmed to
  // "Tides".
  ASSERT_TRUE(edit_product(t.db(), *id, " Tides ", std::nullopt, std::nullopt));
  EXPECT_EQ(std::get<2>(name_of(*id)), "Harbour");
  ASSERT_TRUE(edit_product(t.db(), *id, "Tides", " new ", "n"));
  // An edit trims the name but stores a given tagline as typed, here with its blanks. Adding a
  // product does trim it, as " Harbour  " showed above.
  EXPECT_EQ(name_of(*id),
            (std::tuple<std::string, std::string, std::string>{"app", "Tides", " new "}));
  ASSERT_TRUE(rename_folder(t.db(), 1, " Home "));
  EXPECT_EQ(table_rows(t, "folders"), (std::vector<std::string>{"1|Home|1|"}));
  // The products are "Keep" and the Tide record; the blank names added no rows.
  EXPECT_EQ(count_rows(t, "SELECT count(*) FROM products"), 2);
}

TEST_F(Products, AddsCountriesOnceInOrderAndRefusesUnknownOnes) {
  NewProduct p = named("Tide");
  p.countries = {"US", "gb", "US"};
  auto id = add_product(t.db(), p, wall_now());
  ASSERT_TRUE(id);
  // Codes are stored in lower case and the second "US" is dropped. Positions follow the order
  // given, so us has 0 and gb has 1, though gb is listed first here.
  EXPECT_EQ(table_rows(t, "product_countries"), (std::vector<std::string>{"1|gb|1|", "1|us|0|"}));

  const std::vector<std::string> more = {"de", "Gb"};
  ASSERT_TRUE(add_product_countries(t.db(), *id, more));
  // "Gb" is already there under its lower case code and is passed over; de takes the next position
  // after 0 and 1.
  EXPECT_EQ(count_rows(t, "SELECT position FROM product_countries WHERE country='de'"), 2);

  p.countries = {"us", "xx"};
  auto refused = add_product(t.db(), p, wall_now());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text, "There is no store for \u201Cxx\u201D.");
  EXPECT_EQ(count_rows(t, "SELECT count(*) FROM products"), 1);

  const std::vector<std::string> bad = {"fr", "XX"};
  // The list is taken whole or not at all: fr is a known store, but the unknown code after it
  // keeps fr out too, and the three rows stay. The message quotes the code as the caller typed it.
  auto refused_more = add_product_countries(t.db(), *id, bad);
  ASSERT_FALSE(refused_more);
  EXPECT_EQ(refused_more.error().text, "There is no store for \u201CXX\u201D.");
  EXPECT_EQ(count_rows(t, "SELECT count(*) FROM product_countries"), 3);

  // A product without countries is allowed here.
  p.countries = {};
  ASSERT_TRUE(add_product(t.db(), p, wall_now()));
}

TEST_F(Products, AddWatchesItsAppsAndRefusesAnAppOfAnotherProduct) {
  NewProduct tide = named("Tide");
  tide.ios = 1;
  tide.play = 2;
  ASSERT_TRUE(add_product(t.db(), tide, 86'400 * 10));
  // Adding the product put both of its apps on the watch list in the same call.
  EXPECT_EQ(table_rows(t, "watched").size(), 2u);

  // Either app of the record is tested, against both columns.
  for (auto [ios, play] :
       {std::pair<std::optional<std::int64_t>, std::optional<std::int64_t>>{1, {}},
        {{}, 2},
        {3, 2},
        {2, {}}}) {
    // In the last pair app 2 is offered as the ios app although Tide holds it as its Play app, and
    // it is still refused. In the third pair the unused app 3 does not help, because app 2 beside
    // it is taken.
    NewProduct again = named("Again");
    again.ios = ios;
    again.play = play;
    auto refused = add_product(t.db(), again, wall_now());
    // The message names the product that already has the app, not the one being added.
    expect_invalid(drop(refused), "Tide is already in your apps.");
  }
  EXPECT_EQ(count_rows(t, "SELECT count(*) FROM products"), 1);
}

TEST_F(Products, LinkTakesTheShortNameOnceAndMakesAnApp) {
  auto idea = add_product(t.db(), named("My idea", "idea"), wall_now());
  ASSERT_TRUE(idea);
  ASSERT_TRUE(link_product_app(t.db(), *idea, 1, wall_now()));
  // The first link replaces the typed name and the empty tagline with texts from the app, and the
  // kind goes from idea to app.
  EXPECT_EQ(name_of(*idea), (std::tuple<std::string, std::string, std::string>{"app", "Tide Clock",
                                                                               "Harbour Times"}));
  ASSERT_TRUE(link_product_app(t.db(), *idea, 2, wall_now()));
  // The product is already an app by now, so the second link leaves name and tagline alone.
  EXPECT_EQ(name_of(*idea), (std::tuple<std::string, std::string, std::string>{"app", "Tide Clock",
                                                                               "Harbour Times"}));
  // The call passes just an app id, yet app 1 lands in ios_app and app 2 in play_app, so the
  // column is chosen from the app itself.
  EXPECT_EQ(count_rows(t, "SELECT count(*) FROM products WHERE ios_app=1 AND play_app=2"), 1);
  EXPECT_EQ(count_rows(t, "SELECT count(*) FROM watched"), 2);
  ASSERT_TRUE(link_product_app(t.db(), *idea, 1, wall_now()));  // its own app again

  auto unreleased = add_product(t.db(), named("Soon", "unreleased"), wall_now());
  ASSERT_TRUE(unreleased);
  // An app another product has, in either column, is refused and nothing changes.
  expect_invalid(link_product_app(t.db(), *unreleased, 1, wall_now()),
                 "Tide Clock is already in your apps.");
  expect_invalid(link_product_app(t.db(), *unreleased, 2, wall_now()),
                 "Tide Clock is already in your apps.");
  // Kind and name are compared as well as the error, because a link that goes through would have
  // changed both.
  EXPECT_EQ(name_of(*unreleased),
            (std::tuple<std::string, std::string, std::string>{"unreleased", "Soon", ""}));

  ASSERT_TRUE(link_product_app(t.db(), *unreleased, 3, wall_now()));
  EXPECT_EQ(name_of(*unreleased), (std::tuple<std::string, std::string, std::string>{
                                      "app", "Luna", "Moon Phase Calendar"}));

  // The first pair has a product that does not exist with app 4, the second a real product with an
  // app that does not exist.
  for (auto [product, app] : {std::pair<std::int64_t, std::int64_t>{99, 4}, {*idea, 99}}) {
    auto missing = link_product_app(t.db(), product, app, wall_now());
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, DbErrorKind::NotFound);
  }
  // The failed link to product 99 must not leave app 4 on the watch list.
  EXPECT_EQ(count_rows(t, "SELECT count(*) FROM watched WHERE app_id=4"), 0);
}

TEST_F(Products, UnlinkPauseAndPromoteChangeOnlyWhatTheySay) {
  NewProduct play_only = named("Play", "app");
  play_only.play = 2;
  ASSERT_TRUE(add_product(t.db(), play_only, wall_now()));
  // Product 1 has no other app, so the call succeeds but keeps play_app at 2. Success alone does
  // not tell a caller that the app was unlinked.
  ASSERT_TRUE(unlink_play_app(t.db(), 1));
  EXPECT_EQ(count_rows(t, "SELECT play_app FROM products WHERE id=1"), 2);

  NewProduct both = named("Both");
  both.ios = 1;
  ASSERT_TRUE(add_product(t.db(), both, wall_now()));
  ASSERT_TRUE(link_product_app(t.db(), 2, 4, wall_now()));  // replaces the App Store app
  // With a second app written straight into the row, product 2 has one in each column, so
  // unlinking can clear play_app and leave ios_app at 4.
  t.exec("UPDATE products SET play_app=3 WHERE id=2");
  ASSERT_TRUE(unlink_play_app(t.db(), 2));
  EXPECT_EQ(
      count_rows(t, "SELECT count(*) FROM products WHERE id=2 AND play_app IS NULL AND ios_app=4"),
      1);

  ASSERT_TRUE(add_product(t.db(), named("Idea", "idea"), wall_now()));
  ASSERT_TRUE(promote_idea(t.db(), 3));
  // Promotion turns the idea, product 3, into "unreleased". Product 2 is an app already; the call
  // succeeds and its kind stays "app".
  ASSERT_TRUE(promote_idea(t.db(), 2));
  ASSERT_TRUE(pause_product(t.db(), 3, true));
  EXPECT_EQ(name_of(3),
            (std::tuple<std::string, std::string, std::string>{"unreleased", "Idea", ""}));
  EXPECT_EQ(std::get<0>(name_of(2)), "app");
  EXPECT_EQ(count_rows(t, "SELECT paused FROM products WHERE id=3"), 1);
  // Pausing a product that does not exist counts as success, so the result cannot be used to test
  // whether it exists.
  ASSERT_TRUE(pause_product(t.db(), 99, true));

  auto bad_kind = add_product(t.db(), named("X", "plan"), wall_now());
  ASSERT_FALSE(bad_kind);
  // An unknown kind comes back as an Sql error, without the Invalid kind and message that an empty
  // name gets.
  EXPECT_EQ(bad_kind.error().kind, DbErrorKind::Sql);

  // The lookup has three outcomes to keep apart: an app id, an empty optional for a product
  // without an ios app, and NotFound for a product that does not exist.
  auto ios = t->read([](Connection& c) { return product_ios_app(c, 2); });
  EXPECT_EQ(*ios, 4);
  ios = t->read([](Connection& c) { return product_ios_app(c, 1); });
  EXPECT_EQ(*ios, std::nullopt);
  ios = t->read([](Connection& c) { return product_ios_app(c, 99); });
  EXPECT_EQ(ios.error().kind, DbErrorKind::NotFound);
}

// Adds two products that share a query and a set of search jobs, so that removing a country has
// rows it must take and rows it must leave.
class ProductCountries : public Products {
 protected:
  std::string ids_in(std::string_view table) {
    std::string ids;
    for (const std::string& row : table_rows(t, table)) {
      // Takes the text before the first bar, which is the first column, so rows starting "4|" and
      // "5|" give "4,5".
      ids += (ids.empty() ? "" : ",") + row.substr(0, row.find('|'));
    }
    return ids;
  }
  // The base SetUp has to be called by hand, since this override replaces it and the app rows
  // would be missing. Product 1 then has us and gb, product 2 just us. Job 1 is the sole job of
  // run 1, jobs 2 and 3 share run 2, and jobs 4 and 5 have no run.
  void SetUp() override {
    Products::SetUp();
    NewProduct p = named("Tide");
    p.countries = {"us", "gb"};
    ASSERT_TRUE(add_product(t.db(), p, wall_now()));
    NewProduct other = named("Other");
    other.countries = {"us"};
    ASSERT_TRUE(add_product(t.db(), other, wall_now()));
    // Queries 1-3 in us on every device, 4 in gb; product 2 also tracks query 3; query 5
    // is tracked by nobody and has a research search queued.
    t.exec(
        "INSERT INTO keywords VALUES (1,'tide','tide'),(2,'wave','wave');"
        "INSERT INTO queries VALUES (1,1,'us','iphone'),(2,1,'us','ipad'),(3,1,'us','mac'),"
        "(4,1,'gb','iphone'),(5,2,'us','iphone');"
        "INSERT INTO tracked (id,product_id,query_id,note,added_at) VALUES (1,1,1,'n',5),"
        "(2,1,2,'',5),(3,1,3,'',5),(4,1,4,'',5),(5,2,3,'',5);"
        "INSERT INTO runs (id,started) VALUES (1,0),(2,0);"
        "INSERT INTO jobs (id,kind,key,source,payload,priority,state,created_at,run_id,query_id)"
        " VALUES (1,'search','search:1','apple_search','{}',0,'queued',0,1,1),"
        "(2,'search','search:2','apple_search','{}',0,'running',0,2,2),"
        "(3,'search','search:3','apple_search','{}',0,'queued',0,2,3),"
        "(4,'search','search:4','apple_search','{}',0,'queued',0,NULL,4),"
        "(5,'search','search:5','apple_search','{}',0,'queued',0,NULL,5)");
  }
};

TEST_F(ProductCountries, RemovingTheCountryInAnyCaseTakesItsKeywordsAndQueuedSearches) {
  auto undo_id = remove_product_country(t.db(), 1, "US", "you", 1000);
  ASSERT_TRUE(undo_id) << debug_text(undo_id.error());
  EXPECT_EQ(table_rows(t, "product_countries"), (std::vector<std::string>{"1|gb|1|", "2|us|0|"}));
  // Rows 1 to 3 were product 1's keywords in us. Row 4 is in gb, and row 5 is product 2's own
  // tracking of query 3, which is also why job 3 stays queued.
  EXPECT_EQ(ids_in("tracked"), "4,5");
  // The queued search of query 1 went; the running one, the still tracked ones and the
  // research search of another query stay.
  EXPECT_EQ(ids_in("jobs"), "2,3,4,5");
  // Run 1 has nothing left and is closed; run 2 still has a job.
  EXPECT_EQ(table_rows(t, "runs"),
            (std::vector<std::string>{"1|0|1000|0|0|0|0|0|", "2|0|NULL|0|0|0|0|0|"}));

  auto entries = undo_entries(t.db());
  ASSERT_TRUE(entries);
  ASSERT_EQ(entries->size(), 1u);
  EXPECT_EQ(entries->front().id, *undo_id);
  // The label uses the store's name, although the caller passed the code "US".
  EXPECT_EQ(entries->front().label, "Removed United States");
  EXPECT_EQ(entries->front().by, "you");

  ASSERT_TRUE(apply_undo(t.db(), *undo_id));
  EXPECT_EQ(table_rows(t, "product_countries"),
            (std::vector<std::string>{"1|gb|1|", "1|us|0|", "2|us|0|"}));
  // The whole row returns with its old id, note and time. The setup insert names no author, so
  // "you" is the column's default.
  EXPECT_EQ(table_rows(t, "tracked").front(), "1|1|1|n|5|you|");
  EXPECT_EQ(count_rows(t, "SELECT count(*) FROM tracked"), 5);
}

TEST_F(ProductCountries, RemovalRefusesTheLastCountryAndCountriesItDoesNotHave) {
  struct Case {
    std::int64_t product;
    std::string_view country;
    DbErrorKind kind;
  } cases[] = {
      {2, "us", DbErrorKind::Invalid},  // its only country
      {1, "xx", DbErrorKind::NotFound},
      {1, "de", DbErrorKind::NotFound},  // a store, but not one of the product's
      {99, "us", DbErrorKind::Invalid},
  };
  // Product 99 has no countries and is refused as Invalid, just like product 2 with its single
  // one. NotFound is for a product with countries to spare that lacks the one named.
  for (const Case& c : cases) {
    auto refused = remove_product_country(t.db(), c.product, c.country, "you", wall_now());
    ASSERT_FALSE(refused) << c.country;
    EXPECT_EQ(refused.error().kind, c.kind) << c.country;
  }
  EXPECT_EQ(remove_product_country(t.db(), 2, "us", "you", wall_now()).error().text,
            "Keep at least one country.");
  // A refusal leaves no undo entry and touches neither keywords nor jobs.
  EXPECT_EQ(count_rows(t, "SELECT count(*) FROM undo_log"), 0);
  EXPECT_EQ(count_rows(t, "SELECT count(*) FROM tracked"), 5);
  EXPECT_EQ(count_rows(t, "SELECT count(*) FROM jobs"), 5);
}

TEST_F(Products, AnAuthorsProductComesWithItsUndoEntryOrNotAtAll) {
  NewProduct tide = named("  Tide ");
  tide.ios = 1;
  auto mine = add_product_by(t.db(), named("Mine"), "you", wall_now());
  ASSERT_TRUE(mine);
  // Products added by "you" get no undo entry, while those of another author such as "Aide" do.
  EXPECT_EQ(mine->undo, std::nullopt);
  EXPECT_EQ(count_rows(t, "SELECT count(*) FROM undo_log"), 0);

  // The entry cannot be written: the product, its countries and its watched app go too.
  t.exec("CREATE TRIGGER refuse BEFORE INSERT ON undo_log BEGIN SELECT RAISE(ABORT,'full'); END;");
  // The trigger makes the insert into undo_log fail, and the error reaches the caller as Sql.
  // Product and entry have to be written in one transaction for the checks below to hold.
  auto refused = add_product_by(t.db(), tide, "Aide", wall_now());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, DbErrorKind::Sql);
  // The trigger must go before the next add by "Aide", which would fail in the same way.
  t.exec("DROP TRIGGER refuse");
  EXPECT_EQ(ids(), std::vector<std::int64_t>{mine->id});
  EXPECT_EQ(table_rows(t, "product_countries").size(), 1u);  // Mine's
  EXPECT_TRUE(table_rows(t, "watched").empty());

  auto theirs = add_product_by(t.db(), tide, "Aide", wall_now());
  ASSERT_TRUE(theirs);
  auto entries = undo_entries(t.db());
  ASSERT_EQ(entries->size(), 1u);
  EXPECT_EQ(theirs->undo, entries->front().id);
  EXPECT_EQ(entries->front().label, "Added Tide");
  EXPECT_EQ(entries->front().by, "Aide");
  // Taking back an addition removes the product, so only "Mine" is left.
  ASSERT_TRUE(apply_undo(t.db(), *theirs->undo));
  EXPECT_EQ(ids(), std::vector<std::int64_t>{mine->id});
}

TEST_F(Products, DeletingAndTakingBackRestoresTheWholeTree) {
  NewProduct p = named("Tide");
  p.ios = 1;
  p.countries = {"us", "gb"};
  ASSERT_TRUE(add_product(t.db(), p, wall_now()));
  ASSERT_TRUE(add_product(t.db(), named("Other"), wall_now()));
  t.exec(
      "INSERT INTO rivals (id,product_id,name,ios_app,position,created_at) VALUES "
      "(1,1,'Moon',3,1,9);"
      "INSERT INTO rivals (id,product_id,name,play_app,position,created_at) VALUES (2,1,'T',2,2,9);"
      "INSERT INTO keywords VALUES (1,'tide','tide'),(2,'moon','moon');"
      "INSERT INTO queries VALUES (1,1,'us','iphone'),(2,2,'gb','ipad');"
      "INSERT INTO tracked (id,product_id,query_id,note,added_at,added_by) VALUES "
      "(1,1,1,'note',5,'you'),(2,1,2,'',6,'Aide'),(3,2,1,'',7,'you');"
      "INSERT INTO tags (id,product_id,name) VALUES (1,1,'brand'),(2,2,'other');"
      "INSERT INTO keyword_tags VALUES (1,1),(1,2),(2,1);"
      "INSERT INTO annotations (id,product_id,keyword_id,day,text) VALUES (1,1,1,100,'launch');"
      "INSERT INTO drafts (id,product_id,store,lang,fields,saved_at) VALUES "
      "(1,1,'ios','en','{\"name\":\"Tide\"}',3);"
      "INSERT INTO draft_versions (id,product_id,store,lang,at,fields) VALUES "
      "(1,1,'ios','en',3,'{\"name\":\"Tide\"}');"
      "INSERT INTO alert_events (key,at,rule,product_id,event) VALUES ('k',1,'r',1,'{}');"
      "INSERT INTO developers (store,id,name,product_id,at) VALUES ('ios','9','Dev',1,1)");
  const std::string_view tables[] = {"products",      "product_countries", "rivals",      "tracked",
                                     "tags",          "keyword_tags",      "annotations", "drafts",
                                     "draft_versions"};
  // The snapshots cover whole tables, so they also show that the rows of "Other" come through both
  // the deletion and the undo unchanged.
  std::vector<std::vector<std::string>> before;
  for (auto table : tables) before.push_back(table_rows(t, table));

  auto undo_id = delete_product(t.db(), 1, 500);
  ASSERT_TRUE(undo_id);
  EXPECT_EQ(count_rows(t, "SELECT count(*) FROM products"), 1);
  // Of the three rows the one for tag 2 stays, because that tag belongs to the other product.
  EXPECT_EQ(count_rows(t, "SELECT count(*) FROM keyword_tags"), 1);
  EXPECT_EQ(undo_entries(t.db())->front().label, "Deleted Tide");

  ASSERT_TRUE(apply_undo(t.db(), *undo_id));
  for (std::size_t i = 0; i < std::size(tables); ++i) {
    EXPECT_EQ(table_rows(t, tables[i]), before[i]) << tables[i];
  }
  // Alert events and the developer row go with the product, but the undo does not bring them back.
  EXPECT_EQ(count_rows(t, "SELECT count(*) FROM alert_events"), 0);
  EXPECT_EQ(count_rows(t, "SELECT count(*) FROM developers"), 0);

  auto missing = delete_product(t.db(), 99, wall_now());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, DbErrorKind::NotFound);
}

TEST_F(Products, DeletingAFolderAndTakingItBackReturnsItsProducts) {
  ASSERT_TRUE(add_product(t.db(), named("A"), wall_now()));
  ASSERT_TRUE(add_product(t.db(), named("B"), wall_now()));
  auto folder = add_folder(t.db(), "Work");
  ASSERT_TRUE(folder);
  ASSERT_TRUE(move_product(t.db(), 1, *folder, std::nullopt));
  // Taken after the move, so the snapshot holds the folder link and the positions that the undo
  // has to restore.
  const auto products = table_rows(t, "products");

  auto undo_id = delete_folder(t.db(), *folder, wall_now());
  ASSERT_TRUE(undo_id);
  // Deleting a folder keeps its products and clears their folder_id.
  EXPECT_EQ(count_rows(t, "SELECT count(*) FROM products WHERE folder_id IS NOT NULL"), 0);
  EXPECT_EQ(undo_entries(t.db())->front().label, "Deleted a folder");
  ASSERT_TRUE(apply_undo(t.db(), *undo_id));
  EXPECT_EQ(table_rows(t, "products"), products);
  EXPECT_EQ(table_rows(t, "folders"), (std::vector<std::string>{"1|Work|1|"}));

  auto nothing = delete_folder(t.db(), 99, wall_now());
  // Deleting a folder that does not exist succeeds, whereas delete_product gives NotFound for a
  // missing product.
  ASSERT_TRUE(nothing);
  EXPECT_EQ(count_rows(t, "SELECT count(*) FROM undo_log"), 2);
}

}  // namespace
}  // namespace quorvix::db
