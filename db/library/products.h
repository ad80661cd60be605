#pragma once

// The user's products: creating, editing, linking store apps, ordering, countries and
// deleting with an undo entry.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/store_kind.h"
#include "db/day.h"
#include "db/db.h"
#include "db/error.h"

namespace quorvix::db {

// The tables that share the position rule; each maps to one constant statement.
enum class PositionTable { Products, Folders, Rivals };

// The two columns that hold a product's or a rival's store apps.
enum class AppColumn { Ios, Play };

constexpr AppColumn app_column(core::StoreKind store) {
  return store == core::StoreKind::Play ? AppColumn::Play : AppColumn::Ios;
}

// One more than the largest position in the whole table; 1 for an empty table.
DbResult<std::int64_t> next_position(Connection& conn, PositionTable table);

// A name the user gives, trimmed of white space at both ends; Invalid "Give it a name."
// when nothing is left.
DbResult<std::string> given_name(std::string_view name);

struct NewProduct {
  std::string kind;  // "app", "unreleased" or "idea"
  std::string name;
  std::string tagline;
  std::string note;
  std::optional<std::int64_t> ios;     // apps row of the App Store app
  std::optional<std::int64_t> play;    // apps row of the Google Play app
  std::vector<std::string> countries;  // codes in any letter case
};

// Adds the product at the end of the order with its countries, and watches its apps.
// Refused when either app already belongs to an app product.
DbResult<std::int64_t> add_product(Db& db, const NewProduct& product, std::int64_t now);

struct AddedProduct {
  std::int64_t id = 0;
  std::optional<std::int64_t> undo;  // the entry written for an author other than "you"
};

// The same, by an author: one other than "you" gets the undo entry that removes the
// product again ("Added {name}"), written in the same transaction as the product.
DbResult<AddedProduct> add_product_by(Db& db, const NewProduct& product, std::string_view by,
                                      std::int64_t now);

// Absent tagline or note keep the stored one. A missing product changes nothing.
DbResult<void> edit_product(Db& db, std::int64_t product_id, std::string_view name,
                            std::optional<std::string_view> tagline,
                            std::optional<std::string_view> note);

DbResult<void> pause_product(Db& db, std::int64_t product_id, bool paused);

// An idea becomes unreleased; other kinds stay as they are.
DbResult<void> promote_idea(Db& db, std::int64_t product_id);

// Puts the app in the column of its store and makes the product an app; a product that
// was not an app yet takes the app's short name and tagline. Refused when another app
// product has the app already.
DbResult<void> link_product_app(Db& db, std::int64_t product_id, std::int64_t app_id,
                                std::int64_t now);

// Only a product that keeps its App Store app loses its Google Play app.
DbResult<void> unlink_play_app(Db& db, std::int64_t product_id);

// Renumbers every product 0, 1, ... with the moved one just before `before` (last when
// absent or not a product) and sets its folder (none takes it out of its folder). NotFound
// when the product is not there.
DbResult<void> move_product(Db& db, std::int64_t product_id, std::optional<std::int64_t> folder_id,
                            std::optional<std::int64_t> before);

// Inside the caller's transaction: adds the countries in order, each once, at the next
// positions. Invalid at the first text that is no App Store country.
DbResult<void> add_product_country(Writer& w, std::int64_t product_id,
                                   std::span<const std::string> countries);
DbResult<void> add_product_countries(Db& db, std::int64_t product_id,
                                     std::span<const std::string> countries);

// Removes the country (any letter case) with the product's keywords there, and the
// queued searches nothing tracks any more; answers the undo id. A product keeps at least
// one country; a country it does not have is NotFound. The entry names `author`.
DbResult<std::int64_t> remove_product_country(Db& db, std::int64_t product_id,
                                              std::string_view country, std::string_view author,
                                              std::int64_t now);

// The product's App Store app, none when it has none; NotFound for no product.
DbResult<std::optional<std::int64_t>> product_ios_app(Connection& conn, std::int64_t product_id);

// Deletes the product and everything on it; the undo entry brings back every row but its
// alert events and followed developers.
DbResult<std::int64_t> delete_product(Db& db, std::int64_t product_id, std::int64_t now);

}  // namespace quorvix::db
