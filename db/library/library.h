#pragma once

// The read side of the library: products with their apps, countries, devices and rivals,
// the folders, and how each app product's tracked keywords stand.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/norm.h"
#include "db/day.h"
#include "db/db.h"
#include "db/error.h"
#include "db/library/apps.h"

namespace quorvix::db {

struct Rival {
  std::int64_t id = 0;
  std::int64_t product_id = 0;
  std::string name;
  std::optional<App> ios;
  std::optional<App> play;

  bool operator==(const Rival&) const = default;
};

struct Product {
  std::int64_t id = 0;
  std::string kind;  // "app", "unreleased" or "idea"
  std::string name;
  std::string tagline;
  std::string note;
  std::optional<App> ios;
  std::optional<App> play;
  std::optional<std::int64_t> folder_id;
  bool paused = false;
  int colour = 0;                         // 0 to 5
  std::vector<std::string> countries;     // in the product's order
  std::vector<core::Platform> platforms;  // devices it tracks, each once, in no order
  std::vector<Rival> rivals;              // by position, then id
  std::int64_t keywords = 0;              // distinct tracked keywords
  std::int64_t created_at = 0;

  bool operator==(const Product&) const = default;
};

struct Folder {
  std::int64_t id = 0;
  std::string name;

  bool operator==(const Folder&) const = default;
};

struct Library {
  std::vector<Product> products;  // by position, then id
  std::vector<Folder> folders;    // by position, then id
};

// How an app product's tracked queries stand on each query's last check day.
struct ProductSummary {
  std::int64_t product_id = 0;
  std::int64_t keywords = 0;   // distinct keywords
  std::int64_t countries = 0;  // distinct countries
  std::int64_t first = 0;      // rank 1
  std::int64_t top = 0;        // rank 2 to 10
  std::int64_t ranked = 0;     // rank above 10
  std::int64_t out = 0;        // checked, not ranked
  std::int64_t waiting = 0;    // never checked

  bool operator==(const ProductSummary&) const = default;
};

// Every product, or the one with the id (an empty list when there is none), in four
// statements on the connection whatever the number of products.
DbResult<std::vector<Product>> load_products(Connection& conn,
                                             std::optional<std::int64_t> product_id);

// NotFound when there is no such product.
DbResult<Product> product(Db& db, std::int64_t product_id);

DbResult<Library> load_library(Db& db);
// The same library, shared read-only: while none of its tables changes, every read hands
// out the one kept library, so that what callers make of it can be kept beside it.
DbResult<std::shared_ptr<const Library>> shared_library(Db& db);

// App products only; a country or device filter leaves out products with nothing there.
DbResult<std::vector<ProductSummary>> product_summaries(Db& db,
                                                        std::optional<std::int64_t> product_id,
                                                        std::optional<std::string_view> country,
                                                        std::optional<core::Platform> platform);

// The undo entry that removes a product an AI tool added; answers its id.
DbResult<std::int64_t> log_added_product(Db& db, std::int64_t product_id, std::string_view author,
                                         std::int64_t now);

}  // namespace quorvix::db
