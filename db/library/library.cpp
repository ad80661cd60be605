/*
 * Gathers products with their apps, rivals, countries and devices, plus the folders, from SQLite
 * and assembles them in memory. load_products first fills three maps keyed by product id, then
 * walks the product rows and moves each one's parts out of those maps. The whole library goes
 * through shared_library, which hands out one const object kept as an attachment of the database;
 * load_library copies that object. product and product_summaries go to the database on each call,
 * the latter counting rank bands in SQL. The one write is the undo entry of log_added_product.
 */
#include "db/library/library.h"
#include "core/try.h"

#include <algorithm>
#include <array>
#include <memory>
#include <mutex>
#include <tuple>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>

#include "db/kept_read.h"
#include "db/undo.h"

namespace quorvix::db {

namespace {

// Passes an error on from a result of one type to a function that returns another. The error is
// moved out, so the result must not be read afterwards.
template <class T>
std::unexpected<DbError> fail(DbResult<T>& result) {
  return std::unexpected(std::move(result.error()));
}

// The rival and country lists come unsorted and are put in order per product in memory:
// sorting the wide rival rows in SQLite cost more than the rest of the read.
constexpr std::string_view kRivals =
    "SELECT r.id,r.product_id,r.name,r.position,"
    "a.id,a.store,a.key,a.name,a.developer,a.icon,a.category,"
    "b.id,b.store,b.key,b.name,b.developer,b.icon,b.category "
    "FROM rivals r LEFT JOIN apps a ON a.id=r.ios_app LEFT JOIN apps b ON b.id=r.play_app "
    "WHERE ?1 IS NULL OR r.product_id=?1";

// Has no product filter: a call for one product still reads every row, and give_parts picks the
// group it needs.
constexpr std::string_view kCountries = "SELECT product_id,position,country FROM product_countries";

// DISTINCT keeps a device from being listed twice: fifty keywords tracked on one device for a
// product give one row.
constexpr std::string_view kDevices =
    "SELECT DISTINCT t.product_id,q.platform FROM tracked t JOIN queries q ON q.id=t.query_id";

// The column order is a contract with load_products: ten product cells at 0 to 9, the App Store
// app from 10 and the Google Play app from 17. The subquery counts keywords, not queries, so one
// keyword tracked in three countries adds 1. A NULL ?1 selects all products.
constexpr std::string_view kProducts =
    "SELECT p.id,p.kind,p.name,p.tagline,p.note,p.folder_id,p.paused,p.colour,p.created_at,"
    "(SELECT count(DISTINCT q.keyword_id) FROM tracked t JOIN queries q ON q.id=t.query_id "
    "WHERE t.product_id=p.id),"
    "a.id,a.store,a.key,a.name,a.developer,a.icon,a.category,"
    "b.id,b.store,b.key,b.name,b.developer,b.icon,b.category "
    "FROM products p LEFT JOIN apps a ON a.id=p.ios_app LEFT JOIN apps b ON b.id=p.play_app "
    "WHERE ?1 IS NULL OR p.id=?1 ORDER BY p.position,p.id";

// Ranks are those of the product's ios_app on the last day each query was checked. A comparison
// with a NULL rank gives NULL, which sum skips, and a sum of nothing but NULL is NULL, hence the
// coalesce to 0. Five tracked queries with ranks 1, 7 and 34, one checked without a rank and one
// without a row in latest give 1 each for first, top, ranked, out and waiting. A product that
// tracks nothing has a NULL country and platform, so either filter drops it, while without filters
// it stays with zeros.
constexpr std::string_view kSummaries =
    "SELECT p.id,count(DISTINCT q.keyword_id),count(DISTINCT q.country),"
    "coalesce(sum(r.rank=1),0),coalesce(sum(r.rank BETWEEN 2 AND 10),0),"
    "coalesce(sum(r.rank>10),0),coalesce(sum(r.rank IS NULL AND l.at IS NOT NULL),0),"
    "coalesce(sum(t.id IS NOT NULL AND l.query_id IS NULL),0) "
    "FROM products p LEFT JOIN tracked t ON t.product_id=p.id "
    "LEFT JOIN queries q ON q.id=t.query_id LEFT JOIN latest l ON l.query_id=q.id "
    "LEFT JOIN ranks r ON r.query_id=q.id AND r.app_id=p.ios_app "
    "AND r.day=(SELECT max(day) FROM checks WHERE query_id=q.id) "
    "WHERE p.kind='app' AND (?1 IS NULL OR p.id=?1) AND (?2 IS NULL OR q.country=?2) "
    "AND (?3 IS NULL OR q.platform=?3) "
    "GROUP BY p.id ORDER BY p.position";

// What load_library reads. A write of any of them moves the library's generation.
constexpr std::array<std::string_view, 7> kLibraryTables = {
    "folders", "products", "product_countries", "rivals", "apps", "tracked", "queries",
};

// The library as last read, kept for the screens and checks that ask for it again and again.
struct LibraryCache : KeptRead<std::shared_ptr<const Library>> {};

// Folders and products are read on the same connection, and the first failing statement ends the
// read, so a half-filled library is not returned.
DbResult<Library> read_library(Connection& c) {
  Library library;
  QUORVIX_TRY_LET(st, c.prepare("SELECT id,name FROM folders ORDER BY position,id"));
  QUORVIX_TRY(each_row(st, [&](const Statement& row) -> DbResult<void> {
    QUORVIX_TRY_LET(cells, (row.row<std::int64_t, std::string>()));
    library.folders.push_back({std::get<0>(cells), std::move(std::get<1>(cells))});
    return {};
  }));
  QUORVIX_TRY_LET(products, load_products(c, std::nullopt));
  library.products = std::move(products);
  return library;
}

// The apps of a row: App Store app from `first`, Google Play app right after it.
DbResult<void> read_apps(const Statement& row, int first, std::optional<App>& ios,
                         std::optional<App>& play) {
  // An app takes seven columns, id to category, so the second starts at first + 7: 4 and 11 in a
  // rival row, 10 and 17 in a product row. Both are parsed before either output is set, so a
  // failure leaves the outputs as they were.
  auto a = optional_app(row, first);
  if (!a) return fail(a);
  auto b = optional_app(row, first + 7);
  if (!b) return fail(b);
  ios = std::move(*a);
  play = std::move(*b);
  return {};
}

// Per product, in row order: (position, id, rival) and (position, code), put in order when
// the products are read.
using RivalsByProduct =
    std::unordered_map<std::int64_t, std::vector<std::tuple<std::int64_t, std::int64_t, Rival>>>;
using CountriesByProduct =
    std::unordered_map<std::int64_t, std::vector<std::pair<std::int64_t, std::string>>>;
using PlatformsByProduct = std::unordered_map<std::int64_t, std::vector<core::Platform>>;

// Groups the rivals by owner in whatever order the rows arrive, keeping position and id beside
// each one for the later sort.
DbResult<RivalsByProduct> read_rivals(Connection& conn, std::optional<std::int64_t> product_id) {
  RivalsByProduct rivals;
  QUORVIX_TRY_LET(st, conn.prepare(kRivals));
  QUORVIX_TRY(st.bind(1, product_id));
  QUORVIX_TRY(each_row(st, [&](const Statement& row) -> DbResult<void> {
    QUORVIX_TRY_LET(head, (row.row<std::int64_t, std::int64_t, std::string, std::int64_t>()));
    auto& [id, owner, name, position] = head;
    // The reference points into the group's vector and holds until that vector next grows.
    // read_apps fills the apps in place before the next row is added.
    Rival& rival = std::get<2>(
        rivals[owner].emplace_back(position, id, Rival{id, owner, std::move(name), {}, {}}));
    return read_apps(row, 4, rival.ios, rival.play);
  }));
  return rivals;
}

// The position is stored first in each pair, so that comparing pairs orders by position and then
// by code.
DbResult<CountriesByProduct> read_countries(Connection& conn) {
  CountriesByProduct countries;
  QUORVIX_TRY_LET(st, conn.prepare(kCountries));
  QUORVIX_TRY(each_row(st, [&](const Statement& row) -> DbResult<void> {
    QUORVIX_TRY_LET(cells, (row.row<std::int64_t, std::int64_t, std::string>()));
    auto& [owner, position, code] = cells;
    countries[owner].emplace_back(position, std::move(code));
    return {};
  }));
  return countries;
}

DbResult<PlatformsByProduct> read_platforms(Connection& conn) {
  PlatformsByProduct platforms;
  QUORVIX_TRY_LET(st, conn.prepare(kDevices));
  QUORVIX_TRY(each_row(st, [&](const Statement& row) -> DbResult<void> {
    QUORVIX_TRY_LET(cells, (row.row<std::int64_t, std::string>()));
    // A platform text that maps to no known device is skipped and does not fail the read; the
    // product then lists one device fewer.
    if (auto platform = core::platform_from_text(std::get<1>(cells))) {
      platforms[std::get<0>(cells)].push_back(*platform);
    }
    return {};
  }));
  return platforms;
}

// Hands the product its rivals, countries and devices, each in its order.
void give_parts(Product& p, RivalsByProduct& rivals, CountriesByProduct& countries,
                PlatformsByProduct& platforms) {
  // The parts are moved out of the maps, so a product id can be served once per set of maps. A
  // product without a group keeps its empty list.
  if (auto it = rivals.find(p.id); it != rivals.end()) {
    auto& group = it->second;
    // Rows usually come in order already: new rivals take the next position.
    auto key = [](const auto& e) { return std::pair(std::get<0>(e), std::get<1>(e)); };
    // The key leaves the rival out of the comparison, since Rival defines equality but no order.
    // Entries (2, 5), (1, 9) and (1, 4) as position and id come out as ids 4, 9, 5.
    if (!std::ranges::is_sorted(group, {}, key)) std::ranges::sort(group, {}, key);
    p.rivals.reserve(group.size());
    for (auto& e : group) p.rivals.push_back(std::move(std::get<2>(e)));
  }
  if (auto it = countries.find(p.id); it != countries.end()) {
    auto& group = it->second;
    if (!std::ranges::is_sorted(group)) std::ranges::sort(group);  // position, code
    p.countries.reserve(group.size());
    for (auto& e : group) p.countries.push_back(std::move(e.second));
  }
  if (auto it = platforms.find(p.id); it != platforms.end()) p.platforms = std::move(it->second);
}

}  // namespace

DbResult<std::vector<Product>> load_products(Connection& conn,
                                             std::optional<std::int64_t> product_id) {
  // All three maps must be complete before the product statement runs, because each product row
  // takes its parts as it is read.
  QUORVIX_TRY_LET(rivals, read_rivals(conn, product_id));
  QUORVIX_TRY_LET(countries, read_countries(conn));
  QUORVIX_TRY_LET(platforms, read_platforms(conn));

  std::vector<Product> products;
  QUORVIX_TRY_LET(st, conn.prepare(kProducts));
  QUORVIX_TRY(st.bind(1, product_id));
  QUORVIX_TRY(each_row(st, [&](const Statement& row) -> DbResult<void> {
    // The types follow the first ten columns of kProducts one for one; a column added there shifts
    // this list and the 10 passed to read_apps.
    QUORVIX_TRY_LET(
        cells, (row.row<std::int64_t, std::string, std::string, std::string, std::string,
                        std::optional<std::int64_t>, bool, int, std::int64_t, std::int64_t>()));
    auto& [id, kind, name, tagline, note, folder, paused, colour, created_at, keywords] = cells;
    Product p;
    p.id = id;
    p.kind = std::move(kind);
    p.name = std::move(name);
    p.tagline = std::move(tagline);
    p.note = std::move(note);
    p.folder_id = folder;
    p.paused = paused;
    p.colour = colour;
    p.created_at = created_at;
    p.keywords = keywords;
    QUORVIX_TRY(read_apps(row, 10, p.ios, p.play));
    give_parts(p, rivals, countries, platforms);
    products.push_back(std::move(p));
    return {};
  }));
  return products;
}

DbResult<Product> product(Db& db, std::int64_t product_id) {
  return db.read([&](Connection& c) -> DbResult<Product> {
    auto products = load_products(c, product_id);
    if (!products) return fail(products);
    // An id without a row is no error to load_products, which answers an empty list; here it
    // becomes NotFound.
    if (products->empty()) return std::unexpected(DbError::not_found());
    return std::move(products->front());
  });
}

DbResult<Library> load_library(Db& db) {
  QUORVIX_TRY_LET(library, shared_library(db));
  // The kept library is const and shared, so this returns a full copy the caller may change.
  // Callers that only read avoid that cost with shared_library.
  return *library;
}

DbResult<std::shared_ptr<const Library>> shared_library(Db& db) {
  return read_kept(db, db.attachment<LibraryCache>(), kLibraryTables,
                   [](Connection& c) -> DbResult<std::shared_ptr<const Library>> {
                     // Builds a new library object on each run and leaves earlier ones alone, so a
                     // caller still holding an older pointer keeps a consistent view.
                     QUORVIX_TRY_LET(read, read_library(c));
                     return std::make_shared<const Library>(std::move(read));
                   });
}

DbResult<std::vector<ProductSummary>> product_summaries(Db& db,
                                                        std::optional<std::int64_t> product_id,
                                                        std::optional<std::string_view> country,
                                                        std::optional<core::Platform> platform) {
  // Stays empty when no device is asked for; it is then bound as NULL, which switches off that
  // test in kSummaries, as with the other two filters.
  std::optional<std::string_view> device;
  if (platform) device = core::platform_text(*platform);
  return db.read([&](Connection& c) -> DbResult<std::vector<ProductSummary>> {
    auto st = c.prepare(kSummaries);
    if (!st) return fail(st);
    if (auto b = st->bind_all(product_id, country, device); !b) return fail(b);
    std::vector<ProductSummary> summaries;
    if (auto r = each_row(
            *st,
            [&](const Statement& row) -> DbResult<void> {
              auto cells = row.row<std::int64_t, std::int64_t, std::int64_t, std::int64_t,
                                   std::int64_t, std::int64_t, std::int64_t, std::int64_t>();
              if (!cells) return fail(cells);
              // The names follow the column order of kSummaries and the field order of
              // ProductSummary, as the row is filled by position.
              auto& [id, keywords, countries, first, top, ranked, out, waiting] = *cells;
              summaries.push_back({id, keywords, countries, first, top, ranked, out, waiting});
              return {};
            });
        !r) {
      return fail(r);
    }
    return summaries;
  });
}

DbResult<std::int64_t> log_added_product(Db& db, std::int64_t product_id, std::string_view author,
                                         std::int64_t now) {
  // Read before the write begins: the entry's label needs the name, and a missing product ends
  // here with NotFound and no entry written.
  auto added = product(db, product_id);
  if (!added) return fail(added);
  return db.write([&](Writer& w) {
    Undo undo;
    undo_remove(undo, "products", {product_id});
    return write_undo(w, std::move(undo), fmt::format("Added {}", added->name), author, now);
  });
}

}  // namespace quorvix::db
