/*
 * Makes random edits to a test database and checks after each one that the library loaded through
 * one handle equals a library read with dropped caches. Three handles share the file: t makes most
 * of the changes and answers the checked loads, outside writes behind its back, and fresh supplies
 * the reference copy. Each of the 4 rounds starts a new database, saves 30 apps and takes 150
 * steps. A step makes one change at most, then loads both sides and compares products and folders,
 * so a mismatch shows up at the step that brought it out.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <random>
#include <string>
#include <vector>

#include "core/app_info.h"
#include "db/library/apps.h"
#include "db/library/folders.h"
#include "db/library/keywords.h"
#include "db/library/library.h"
#include "db/library/products.h"
#include "db/library/rivals.h"
#include "db/undo.h"
#include "testing/test_db.h"

namespace quorvix::db {
namespace {

constexpr std::int64_t kNow = 1'700'000'000;

// Random changes of every kind the library reads, by the library's writers, by hand-written
// SQL, by undo and by another handle on the file; after each, the library as this handle
// answers it must equal a fresh read.
TEST(LibraryCache, AnswersAsAFreshReadAfterEveryChange) {
  // The fixed seed repeats the draws made here, but ORDER BY random() in the SQL below uses
  // SQLite's own generator, so two runs can pick different rows.
  std::mt19937_64 random(34);
  // Both ends are included: pick(0, 4) reaches all five countries and pick(0, 29) all thirty apps.
  auto pick = [&](std::int64_t low, std::int64_t high) {
    return std::uniform_int_distribution<std::int64_t>(low, high)(random);
  };
  const std::vector<std::string> countries = {"us", "gb", "de", "fr", "jp"};
  const std::vector<std::string> words = {"tide", "clock", "moon", "sun", "harbour", "sea"};
  for (int round = 0; round < 4; ++round) {
    quorvix::testing::TestDb t;
    auto outside = t.open_again();
    auto fresh = t.open_again();
    ASSERT_TRUE(outside && fresh);
    std::vector<std::int64_t> apps;
    for (int i = 0; i < 30; ++i) {
      core::AppInfo info;
      info.store = i % 3 == 0 ? core::StoreKind::Play : core::StoreKind::Ios;
      info.key = i % 3 == 0 ? fmt::format("com.app{}", i) : fmt::format("{}", 1000 + i);
      info.name = fmt::format("App {}", i);
      info.developer = "Maker";
      auto saved = save_apps(t.db(), std::span(&info, 1), kNow);
      ASSERT_TRUE(saved);
      apps.push_back(saved->front().id);
    }
    // A failed read and an empty table both give nullopt, so one test of the id covers both.
    auto any = [&](std::string_view sql) -> std::optional<std::int64_t> {
      auto id = t->read([&](Connection& c) { return c.query_optional<std::int64_t>(sql); });
      return id ? *id : std::nullopt;
    };
    // Holds the id from the latest change that gave one; a later change overwrites it.
    std::optional<std::int64_t> undo;
    for (int step = 0; step < 150; ++step) {
      const std::int64_t now = kNow + step;
      const auto product = any("SELECT id FROM products ORDER BY random() LIMIT 1");
      const std::string country = countries[static_cast<std::size_t>(pick(0, 4))];
      switch (pick(0, 14)) {
        case 0:
        case 1: {
          NewProduct p;
          p.kind = pick(0, 2) == 0 ? "idea" : "app";
          p.name = fmt::format("Product {}", step);
          p.countries = {country};
          // The draw covers Play apps too. Results are ignored here and in most cases below,
          // because a refused change still leaves a state that both sides must agree on.
          if (p.kind == "app" && pick(0, 1) == 0)
            p.ios = apps[static_cast<std::size_t>(pick(0, 29))];
          (void)add_product(t.db(), p, now);
          break;
        }
        case 2:
          if (product) {
            auto added = add_rival(t.db(), *product, apps[static_cast<std::size_t>(pick(0, 29))],
                                   "you", now);
            if (added) undo = added->undo_id;
          }
          break;
        case 3:
          if (product) (void)add_product_countries(t.db(), *product, std::vector{country});
          break;
        case 4:
          if (product) (void)remove_product_country(t.db(), *product, country, "you", now);
          break;
        case 5:
          if (product) {
            const std::vector<std::string> texts = {words[static_cast<std::size_t>(pick(0, 5))]};
            auto added = add_tracked_keywords(
                t.db(), *product, texts, std::vector{country},
                pick(0, 1) == 0 ? core::Platform::Iphone : core::Platform::Ipad, "you", now);
            // An add can succeed without an undo entry, so the older id is kept in that case.
            if (added && added->undo) undo = added->undo;
          }
          break;
        case 6:
          if (auto tracked = any("SELECT id FROM tracked ORDER BY random() LIMIT 1")) {
            auto deleted = delete_tracked(t.db(), std::vector{*tracked}, "you", now);
            if (deleted) undo = *deleted;
          }
          break;
        case 7: {
          core::AppInfo info;
          info.store = core::StoreKind::Ios;
          // Gives 1001, 1004 and so on up to 1025, the keys of saved apps with i % 3 == 1. The
          // save therefore renames an existing App Store app, which products and rivals may
          // already show.
          info.key = fmt::format("{}", 1000 + 1 + 3 * pick(0, 8));
          info.name = fmt::format("Renamed {}", step);
          info.developer = fmt::format("Maker {}", step);
          (void)save_apps(t.db(), std::span(&info, 1), now);
          break;
        }
        case 8:
          if (product) {
            (void)move_product(t.db(), *product,
                               any("SELECT id FROM folders ORDER BY random() LIMIT 1"), pick(0, 3));
          }
          break;
        case 9: {
          auto folder = any("SELECT id FROM folders ORDER BY random() LIMIT 1");
          // With a folder at hand, half the draws delete it, a quarter rename it and a quarter add
          // another. Without one, the step adds a folder.
          if (folder && pick(0, 1) == 0) {
            auto deleted = delete_folder(t.db(), *folder, now);
            if (deleted) undo = *deleted;
          } else if (folder && pick(0, 1) == 0) {
            (void)rename_folder(t.db(), *folder, fmt::format("Folder {}", step));
          } else {
            (void)add_folder(t.db(), fmt::format("Folder {}", step));
          }
          break;
        }
        case 10:
          if (product) {
            auto deleted = delete_product(t.db(), *product, now);
            if (deleted) undo = *deleted;
          }
          break;
        case 11:
          // The exchange empties undo before the call, so an id is not applied a second time.
          if (undo) (void)apply_undo(t.db(), *std::exchange(undo, std::nullopt));
          break;
        case 12:
          // Goes around the library's own writers. The range -2 to 5 gives negative and equal
          // positions, so the order of tied countries is compared as well.
          t.exec(fmt::format("UPDATE product_countries SET position={} WHERE country='{}'",
                             pick(-2, 5), country));
          break;
        case 13:
          // Another process: only the file tells.
          ASSERT_TRUE(outside->write([&](Writer& w) {
            // Without a product the id falls back to 0, so the write still runs.
            return w->execute("UPDATE products SET name=?1 WHERE id=?2",
                              fmt::format("Outside {}", step), product.value_or(0));
          }));
          break;
        default:
          if (product) (void)pause_product(t.db(), *product, pick(0, 1) == 0);
      }
      // Must come after the change and before the load, or the reference could itself be an older
      // kept copy.
      fresh->drop_caches();
      auto want = load_library(*fresh);
      ASSERT_TRUE(want) << debug_text(want.error());
      // The first load may have to read the changed rows, the second can be answered from what the
      // first one kept. Both must match.
      for (int again = 0; again < 2; ++again) {
        auto got = load_library(t.db());
        ASSERT_TRUE(got) << debug_text(got.error());
        ASSERT_EQ(got->products, want->products) << "round " << round << " step " << step;
        ASSERT_EQ(got->folders, want->folders) << "round " << round << " step " << step;
      }
    }
  }
}

}  // namespace
}  // namespace quorvix::db
