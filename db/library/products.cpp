/*
 * Creates, edits, orders and deletes products, and manages their countries and store apps. The
 * functions that take a Db open their own write, while those that take a Writer or Connection run
 * inside the caller's, which lets add_product_by build on next_position and add_product_country.
 * Adding and linking share one check that a store app belongs to a single app product, and both
 * then have the app watched. The two removals copy the affected rows into an Undo before deleting
 * anything and return what write_undo gives for it.
 */
#include "db/library/products.h"
#include "core/try.h"

#include <algorithm>
#include <array>
#include <set>

#include <fmt/format.h>

#include "core/countries.h"
#include "core/short_name.h"
#include "core/unicode.h"
#include "db/jobs.h"
#include "db/library/apps.h"
#include "db/library/watched.h"
#include "db/undo.h"

namespace quorvix::db {

namespace {

// The author name for the user's own actions; add_product_by writes no undo entry for it.
constexpr std::string_view kYou = "you";

// Moves the error out so that it can be returned from a function with another value type. Call it
// only once the result has tested false, since a result holding a value has no error to take.
template <class T>
std::unexpected<DbError> fail(DbResult<T>& result) {
  return std::unexpected(std::move(result.error()));
}

// Indexed by AppColumn.
constexpr std::array<std::string_view, 2> kSetProductApp = {
    "UPDATE products SET ios_app=?2, kind='app' WHERE id=?1",
    "UPDATE products SET play_app=?2, kind='app' WHERE id=?1",
};

// The name of an app product that already has one of the apps (NULL matches nothing).
constexpr std::string_view kProductWithApp =
    "SELECT name FROM products WHERE kind='app' AND id<>?3 AND "
    "(ios_app IN (?1,?2) OR play_app IN (?1,?2)) ORDER BY position,id LIMIT 1";

// Pass the product being changed as except_product, so that linking an app it already has is not
// refused. A new product has no id yet and passes 0.
DbResult<void> refuse_app_of_another_product(Writer& w, std::optional<std::int64_t> ios,
                                             std::optional<std::int64_t> play,
                                             std::int64_t except_product) {
  auto taken = w->query_optional<std::string>(kProductWithApp, ios, play, except_product);
  if (!taken) return fail(taken);
  if (*taken)
    return std::unexpected(DbError::invalid(fmt::format("{} is already in your apps.", **taken)));
  return {};
}

}  // namespace

// The statements are indexed by the enum's value, so their order must match PositionTable. An
// empty table gives 1, and a highest position of 7 gives 8.
DbResult<std::int64_t> next_position(Connection& conn, PositionTable table) {
  static constexpr std::array<std::string_view, 3> kStatements = {
      "SELECT coalesce(max(position),0)+1 FROM products",
      "SELECT coalesce(max(position),0)+1 FROM folders",
      "SELECT coalesce(max(position),0)+1 FROM rivals",
  };
  return conn.query_one<std::int64_t>(kStatements[static_cast<std::size_t>(table)]);
}

// Refuses a name that is blank after trimming, and returns an owned copy because the trimmed view
// points into the caller's text.
DbResult<std::string> given_name(std::string_view name) {
  std::string_view trimmed = core::trim_white_space(name);
  if (trimmed.empty()) return std::unexpected(DbError::invalid("Give it a name."));
  return std::string(trimmed);
}

// Drops the undo id, which is empty for this author anyway.
DbResult<std::int64_t> add_product(Db& db, const NewProduct& product, std::int64_t now) {
  QUORVIX_TRY_LET(added, add_product_by(db, product, kYou, now));
  return added.id;
}

DbResult<AddedProduct> add_product_by(Db& db, const NewProduct& product, std::string_view by,
                                      std::int64_t now) {
  auto name = given_name(product.name);
  if (!name) return fail(name);
  return db.write([&](Writer& w) -> DbResult<AddedProduct> {
    // The check runs in the same write as the insert, so no other product can take the app in
    // between.
    if (product.ios || product.play) {
      if (auto r = refuse_app_of_another_product(w, product.ios, product.play, 0); !r)
        return fail(r);
    }
    auto position = next_position(*w, PositionTable::Products);
    if (!position) return fail(position);
    // Parameter 7 serves twice: the colour is the position modulo 6, so position 8 gets colour 2
    // and the colours repeat after six products.
    auto id = w->query_one<std::int64_t>(
        "INSERT INTO products (kind,name,tagline,note,ios_app,play_app,position,colour,created_at) "
        "VALUES (?1,?2,?3,?4,?5,?6,?7,?7%6,?8) RETURNING id",
        product.kind, *name, core::trim_white_space(product.tagline), product.note, product.ios,
        product.play, *position, now);
    if (!id) return fail(id);
    // Needs the new product's id, so it follows the insert. One unknown country makes the whole
    // add return an error.
    if (auto r = add_product_country(w, *id, product.countries); !r) return fail(r);
    for (const std::optional<std::int64_t>& app : {product.ios, product.play}) {
      if (!app) continue;
      if (auto r = watch_app(w, *app, now); !r) return fail(r);
    }
    AddedProduct added{.id = *id, .undo = std::nullopt};
    // An addition made by anyone else is recorded with its author, and the entry's id is handed
    // back to the caller.
    if (by != kYou) {
      Undo undo;
      undo_remove(undo, "products", {*id});
      QUORVIX_TRY_LET(entry,
                      write_undo(w, std::move(undo), fmt::format("Added {}", *name), by, now));
      added.undo = entry;
    }
    return added;
  });
}

// A tagline or note that is not given binds NULL and coalesce keeps the old text, while an empty
// string that is given replaces it. An unknown product id updates no row and still succeeds.
DbResult<void> edit_product(Db& db, std::int64_t product_id, std::string_view name,
                            std::optional<std::string_view> tagline,
                            std::optional<std::string_view> note) {
  auto trimmed = given_name(name);
  if (!trimmed) return fail(trimmed);
  return db.write([&](Writer& w) {
    return w->execute(
        "UPDATE products SET name=?2, tagline=coalesce(?3,tagline), note=coalesce(?4,note) "
        "WHERE id=?1",
        product_id, *trimmed, tagline, note);
  });
}

DbResult<void> pause_product(Db& db, std::int64_t product_id, bool paused) {
  return db.write([&](Writer& w) {
    return w->execute("UPDATE products SET paused=?2 WHERE id=?1", product_id, paused);
  });
}

// The condition on kind keeps a released or already promoted product from being set back; for
// those the call succeeds without a change.
DbResult<void> promote_idea(Db& db, std::int64_t product_id) {
  return db.write([&](Writer& w) {
    return w->execute("UPDATE products SET kind='unreleased' WHERE id=?1 AND kind='idea'",
                      product_id);
  });
}

DbResult<void> link_product_app(Db& db, std::int64_t product_id, std::int64_t app_id,
                                std::int64_t now) {
  return db.write([&](Writer& w) -> DbResult<void> {
    // The app is loaded first because its store decides which of the two columns is set.
    auto app = app_by_id_in(*w, app_id);
    if (!app) return fail(app);
    const AppColumn column = app_column(app->store);
    const core::ShortName names = core::short_name(app->name);
    // Read before the link statement, which sets kind to 'app'; read afterwards, it could no
    // longer tell whether the product was new to the store.
    auto kind = w->query_optional<std::string>("SELECT kind FROM products WHERE id=?1", product_id);
    if (!kind) return fail(kind);
    if (!*kind) return std::unexpected(DbError::not_found());
    // One store app belongs to one app product.
    if (auto r = refuse_app_of_another_product(w, app_id, std::nullopt, product_id); !r) return r;
    // The statement is picked by the AppColumn value, so the array order must follow that enum.
    if (auto r = w->execute(kSetProductApp[static_cast<std::size_t>(column)], product_id, app_id);
        !r) {
      return r;
    }
    // A product that was not yet an app takes over the store name, split into name and tagline.
    // One that was already an app keeps its own texts, for example when its second store is
    // linked.
    if (**kind != "app") {
      if (auto r = w->execute("UPDATE products SET name=?2, tagline=?3 WHERE id=?1", product_id,
                              names.name, names.rest);
          !r) {
        return r;
      }
    }
    return watch_app(w, app_id, now);
  });
}

// The condition requires an iOS app to remain, so a product known only by its Play app keeps it
// and the call still succeeds.
DbResult<void> unlink_play_app(Db& db, std::int64_t product_id) {
  return db.write([&](Writer& w) {
    return w->execute("UPDATE products SET play_app=NULL WHERE id=?1 AND ios_app IS NOT NULL",
                      product_id);
  });
}

// Takes the product out of the full order, puts it back before the given one and renumbers
// everything. With 1,2,3,4, moving 4 before 2 gives 1,4,2,3 at positions 0 to 3.
DbResult<void> move_product(Db& db, std::int64_t product_id, std::optional<std::int64_t> folder_id,
                            std::optional<std::int64_t> before) {
  return db.write([&](Writer& w) -> DbResult<void> {
    std::vector<std::int64_t> order;
    bool found = false;
    {
      // The inner block ends the statement before the updates start, so no open read is walking
      // products while its positions change.
      auto st = w->prepare("SELECT id FROM products ORDER BY position,id");
      if (!st) return fail(st);
      for (;;) {
        auto has_row = st->step();
        if (!has_row) return fail(has_row);
        if (!*has_row) break;
        auto id = st->get<std::int64_t>(0);
        if (!id) return fail(id);
        // The moved product is left out here and only noted as found, so that it appears once in
        // the new order.
        if (*id != product_id) order.push_back(*id);
        found = found || *id == product_id;
      }
    }
    if (!found) return std::unexpected(DbError::not_found());
    // A product that is not in the list, or the moved product itself, is not found, and the move
    // then goes to the end, as it does when none is given.
    auto at = before ? std::ranges::find(order, *before) : order.end();
    order.insert(at, product_id);
    // The order spans all folders, so products outside the target folder are renumbered as well.
    for (std::size_t i = 0; i < order.size(); ++i) {
      if (auto r = w->execute("UPDATE products SET position=?2 WHERE id=?1", order[i],
                              static_cast<std::int64_t>(i));
          !r) {
        return r;
      }
    }
    // Written on every move: no folder id takes the product out of its folder, so a caller that
    // only reorders must pass the current one.
    return w->execute("UPDATE products SET folder_id=?2 WHERE id=?1", product_id, folder_id);
  });
}

// Works through the list in order and stops at the first text that names no country.
DbResult<void> add_product_country(Writer& w, std::int64_t product_id,
                                   std::span<const std::string> countries) {
  for (const std::string& text : countries) {
    const core::Country* country = core::country(text);
    if (country == nullptr) {
      return std::unexpected(
          DbError::invalid(fmt::format("There is no store for \u201C{}\u201D.", text)));
    }
    // Stores the code from the country table, not the text as typed. The first country gets
    // position 0 and the next 1; one the product already has is skipped and keeps its place.
    if (auto r = w->execute(
            "INSERT INTO product_countries VALUES (?1,?2,(SELECT coalesce(max(position),-1)+1 "
            "FROM product_countries WHERE product_id=?1)) ON CONFLICT DO NOTHING",
            product_id, country->code);
        !r) {
      return r;
    }
  }
  return {};
}

DbResult<void> add_product_countries(Db& db, std::int64_t product_id,
                                     std::span<const std::string> countries) {
  return db.write([&](Writer& w) { return add_product_country(w, product_id, countries); });
}

DbResult<std::int64_t> remove_product_country(Db& db, std::int64_t product_id,
                                              std::string_view country_text,
                                              std::string_view author, std::int64_t now) {
  return db.write([&](Writer& w) -> DbResult<std::int64_t> {
    // Counted before the country is looked up, so a product with a single country gives this
    // message for any text, even an unknown one.
    auto count = w->query_one<std::int64_t>(
        "SELECT count(*) FROM product_countries WHERE product_id=?1", product_id);
    if (!count) return fail(count);
    if (*count <= 1) return std::unexpected(DbError::invalid("Keep at least one country."));
    const core::Country* country = core::country(country_text);
    if (country == nullptr) return std::unexpected(DbError::not_found());
    // The stored code, whatever letter case was given.
    const std::string& code = country->code;

    // A country the product does not have is not removed with an entry that restores nothing.
    auto has = w->query_optional<std::int64_t>(
        "SELECT 1 FROM product_countries WHERE product_id=?1 AND country=?2", product_id, code);
    if (!has) return fail(has);
    if (!*has) return std::unexpected(DbError::not_found());

    // Both snapshots must come before the deletes, because afterwards the rows are no longer there
    // to copy.
    Undo undo;
    if (auto r = undo_snapshot(w, undo, "product_countries", "product_id=?1 AND country=?2",
                               product_id, code);
        !r) {
      return fail(r);
    }
    // Tracked queries in this country go with it, so they are saved too and can be restored
    // together with the country row.
    if (auto r = undo_snapshot(w, undo, "tracked",
                               "product_id=?1 AND query_id IN "
                               "(SELECT id FROM queries WHERE country=?2)",
                               product_id, code);
        !r) {
      return fail(r);
    }
    // Collects the query ids the delete returns, each once, as the candidates for clearing queued
    // searches. Whether another product still tracks them is not checked here.
    std::set<std::int64_t> untracked;
    {
      auto st = w->prepare(
          "DELETE FROM tracked WHERE product_id=?1 AND query_id IN "
          "(SELECT id FROM queries WHERE country=?2) RETURNING query_id");
      if (!st) return fail(st);
      QUORVIX_TRY(st->bind_all(product_id, code));
      QUORVIX_TRY(each_row(*st, [&](Statement& row) -> DbResult<void> {
        auto query = row.get<std::int64_t>(0);
        if (!query) return fail(query);
        untracked.insert(*query);
        return {};
      }));
    }
    if (auto r = w->execute("DELETE FROM product_countries WHERE product_id=?1 AND country=?2",
                            product_id, code);
        !r) {
      return fail(r);
    }

    // Searches queued for the queries that nothing tracks any more go, and a run they
    // leave without jobs is closed, so that it does not stay open with nothing to do.
    QUORVIX_TRY(drop_untracked_searches(w, untracked, now));
    // The undo text uses the country's full name, not its code.
    return write_undo(w, std::move(undo), fmt::format("Removed {}", country->name), author, now);
  });
}

// A missing product is a not_found error, while a product without an iOS app succeeds with an
// empty value.
DbResult<std::optional<std::int64_t>> product_ios_app(Connection& conn, std::int64_t product_id) {
  auto row = conn.query_optional<std::optional<std::int64_t>>(
      "SELECT ios_app FROM products WHERE id=?1", product_id);
  if (!row) return fail(row);
  if (!*row) return std::unexpected(DbError::not_found());
  return **row;
}

DbResult<std::int64_t> delete_product(Db& db, std::int64_t product_id, std::int64_t now) {
  // Parents before the rows that refer to them: the order in which undo writes them back.
  struct Snapshot {
    // The condition is an SQL fragment in which ?1 is the product id; both views point to the
    // literals below.
    std::string_view table, condition;
  };
  // A table whose rows go away with a product needs an entry here, or undo cannot bring them back.
  // The keyword_tags rows are found through tags, so they can be selected only while the product's
  // tags still exist.
  static constexpr Snapshot kSnapshots[] = {
      {"products", "id=?1"},
      {"product_countries", "product_id=?1"},
      {"rivals", "product_id=?1"},
      {"tracked", "product_id=?1"},
      {"tags", "product_id=?1"},
      {"annotations", "product_id=?1"},
      {"drafts", "product_id=?1"},
      {"draft_versions", "product_id=?1"},
      {"keyword_tags", "tag_id IN (SELECT id FROM tags WHERE product_id=?1)"},
  };
  return db.write([&](Writer& w) -> DbResult<std::int64_t> {
    // Serves as the existence check and supplies the name for the undo text, which cannot be read
    // once the row is deleted.
    auto name = w->query_optional<std::string>("SELECT name FROM products WHERE id=?1", product_id);
    if (!name) return fail(name);
    if (!*name) return std::unexpected(DbError::not_found());
    Undo undo;
    // One failed snapshot stops the call before the delete, so a product is not removed with an
    // incomplete undo.
    for (const Snapshot& s : kSnapshots) {
      if (auto r = undo_snapshot(w, undo, s.table, s.condition, product_id); !r) return fail(r);
    }
    if (auto r = w->execute("DELETE FROM products WHERE id=?1", product_id); !r) return fail(r);
    return write_undo(w, std::move(undo), fmt::format("Deleted {}", **name), kYou, now);
  });
}

}  // namespace quorvix::db
