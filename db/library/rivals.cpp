/*
 * Adds, links, deletes and looks up a product's rivals. Adding and deleting build an Undo, store
 * it with write_undo in the transaction that makes the change and hand its id back; linking writes
 * no undo entry. The store of the app selects the ios_app or play_app column through statement
 * arrays indexed by AppColumn, so their order has to match that enum. Lookup goes from the rival's
 * row to its owner, loads that product and picks the rival out of it.
 */
#include "db/library/rivals.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "core/short_name.h"
#include "db/library/apps.h"
#include "db/library/products.h"
#include "db/library/watched.h"
#include "db/undo.h"

namespace quorvix::db {

namespace {

// Moves the error out so that a lambda can return it under its own result type. Call it on a
// failed result only, since a result that holds a value has no error to move.
template <class T>
std::unexpected<DbError> fail(DbResult<T>& result) {
  return std::unexpected(std::move(result.error()));
}

// Statements that name the column of the app's store, indexed by AppColumn.
constexpr std::array<std::string_view, 2> kRivalHasApp = {
    "SELECT 1 FROM rivals WHERE product_id=?1 AND ios_app=?2",
    "SELECT 1 FROM rivals WHERE product_id=?1 AND play_app=?2",
};
constexpr std::array<std::string_view, 2> kProductHasApp = {
    "SELECT 1 FROM products WHERE id=?1 AND ios_app=?2",
    "SELECT 1 FROM products WHERE id=?1 AND play_app=?2",
};
constexpr std::array<std::string_view, 2> kInsertRival = {
    "INSERT INTO rivals (product_id,name,ios_app,position,created_at) "
    "VALUES (?1,?2,?3,?4,?5) RETURNING id",
    "INSERT INTO rivals (product_id,name,play_app,position,created_at) "
    "VALUES (?1,?2,?3,?4,?5) RETURNING id",
};
// The other store's column is left alone, so linking a Play app to a rival with an App Store app
// keeps both.
constexpr std::array<std::string_view, 2> kSetRivalApp = {
    "UPDATE rivals SET ios_app=?2 WHERE id=?1",
    "UPDATE rivals SET play_app=?2 WHERE id=?1",
};

}  // namespace

DbResult<AddedRival> add_rival(Db& db, std::int64_t product_id, std::int64_t app_id,
                               std::string_view author, std::int64_t now) {
  return db.write([&](Writer& w) -> DbResult<AddedRival> {
    auto app = app_by_id_in(*w, app_id);
    if (!app) return fail(app);
    const auto column = static_cast<std::size_t>(app_column(app->store));
    const std::string name = core::short_name(app->name).name;

    // Two tests follow: the first for a query that failed, the second for a row that was found.
    auto already = w->query_optional<std::int64_t>(kRivalHasApp[column], product_id, app_id);
    if (!already) return fail(already);
    if (*already) {
      return std::unexpected(DbError::invalid(fmt::format("{} is already a competitor.", name)));
    }
    auto own = w->query_optional<std::int64_t>(kProductHasApp[column], product_id, app_id);
    if (!own) return fail(own);
    if (*own) return std::unexpected(DbError::invalid("That is this app itself."));

    // Positions run over the whole table: if the largest in use is 4, under whichever product,
    // this rival gets 5 and sorts after the product's earlier ones.
    auto position = next_position(*w, PositionTable::Rivals);
    if (!position) return fail(position);
    auto id =
        w->query_one<std::int64_t>(kInsertRival[column], product_id, name, app_id, *position, now);
    if (!id) return fail(id);
    if (auto r = watch_app(w, app_id, now); !r) return fail(r);

    Undo undo;
    undo_remove(undo, "rivals", {*id});
    auto undo_id =
        write_undo(w, std::move(undo), fmt::format("Added {} as a competitor", name), author, now);
    if (!undo_id) return fail(undo_id);
    return AddedRival{*id, *undo_id};
  });
}

DbResult<void> link_rival_app(Db& db, std::int64_t rival_id, std::int64_t app_id,
                              std::int64_t now) {
  return db.write([&](Writer& w) -> DbResult<void> {
    auto app = app_by_id_in(*w, app_id);
    if (!app) return fail(app);
    const auto column = static_cast<std::size_t>(app_column(app->store));
    if (auto r = w->execute(kSetRivalApp[column], rival_id, app_id); !r) return r;
    return watch_app(w, app_id, now);
  });
}

DbResult<std::int64_t> delete_rival(Db& db, std::int64_t rival_id, std::string_view author,
                                    std::int64_t now) {
  return db.write([&](Writer& w) -> DbResult<std::int64_t> {
    // Read before the delete because the undo label needs the name; no row means there is nothing
    // to delete, so no entry is written.
    auto name = w->query_optional<std::string>("SELECT name FROM rivals WHERE id=?1", rival_id);
    if (!name) return fail(name);
    if (!*name) return std::unexpected(DbError::not_found());
    Undo undo;
    // The snapshot has to come before the DELETE, while the row is still there to copy.
    if (auto r = undo_snapshot(w, undo, "rivals", "id=?1", rival_id); !r) return fail(r);
    if (auto r = w->execute("DELETE FROM rivals WHERE id=?1", rival_id); !r) return fail(r);
    return write_undo(w, std::move(undo), fmt::format("Removed {}", **name), author, now);
  });
}

DbResult<RivalOfProduct> rival(Db& db, std::int64_t rival_id) {
  return db.read([&](Connection& c) -> DbResult<RivalOfProduct> {
    auto owner =
        c.query_optional<std::int64_t>("SELECT product_id FROM rivals WHERE id=?1", rival_id);
    if (!owner) return fail(owner);
    if (!*owner) return std::unexpected(DbError::not_found());
    auto products = load_products(c, **owner);
    if (!products) return fail(products);
    if (products->empty()) return std::unexpected(DbError::not_found());
    Product& p = products->front();
    auto it = std::ranges::find(p.rivals, rival_id, &Rival::id);
    if (it == p.rivals.end()) return std::unexpected(DbError::not_found());
    // A copy, because the product returned beside it keeps this rival in its own list.
    Rival found = *it;
    return RivalOfProduct{std::move(found), std::move(p)};
  });
}

}  // namespace quorvix::db
