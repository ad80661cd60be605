#pragma once

// Rivals: the competitors the user follows for a product, each with its store apps.

#include <cstdint>
#include <string_view>

#include "db/day.h"
#include "db/db.h"
#include "db/error.h"
#include "db/library/library.h"

namespace quorvix::db {

struct AddedRival {
  std::int64_t rival_id = 0;
  std::int64_t undo_id = 0;
};

struct RivalOfProduct {
  Rival rival;
  Product product;
};

// Adds the app as a rival of the product, named by its short name, and watches it.
// `author` is who the undo entry names: "you" or the AI client.
DbResult<AddedRival> add_rival(Db& db, std::int64_t product_id, std::int64_t app_id,
                               std::string_view author, std::int64_t now);

// Puts the app in the rival's column of its store and watches it.
DbResult<void> link_rival_app(Db& db, std::int64_t rival_id, std::int64_t app_id, std::int64_t now);

// Answers the undo id of the entry that names `author`; the rival's apps stay watched.
DbResult<std::int64_t> delete_rival(Db& db, std::int64_t rival_id, std::string_view author,
                                    std::int64_t now);

// The rival with the product that follows it.
DbResult<RivalOfProduct> rival(Db& db, std::int64_t rival_id);

}  // namespace quorvix::db
