#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "db/library/library.h"
#include "engine/api/answers.h"
#include "engine/api/dispatch.h"
#include "engine/api/helpers.h"
#include "engine/api/tests/api_fixture.h"
#include "engine/runner/status.h"
#include "engine/server/client.h"
#include "engine/settings/settings_table.h"

namespace quorvix::engine::api {
namespace {

using nlohmann::json;

// The library and boot as they were answered before their texts were kept: JSON values
// built from a library read by a second handle on the file that keeps nothing.
class LibraryText : public ApiTest {
 protected:
  json fresh_library() {
    fresh_->drop_caches();
    auto library = db::load_library(*fresh_);
    EXPECT_TRUE(library);
    return library ? library_json(*library) : json();
  }
  json fresh_boot() {
    auto runner = runner_status(engine(), {});
    EXPECT_TRUE(runner);
    auto config = read_setting_json(db(), setting_key::kConfig);
    return json{{"version", kClientVersion},
                {"os", "linux"},
                {"settings", settings_answer(engine().settings.copy())},
                {"library", fresh_library()},
                {"status", runner ? runner_status_json(*runner) : json()},
                {"countries", countries_json()},
                {"config", config ? std::move(*config) : json(nullptr)},
                {"dataPath", db().path().string()}};
  }
  std::string text_of(std::string_view method) {
    auto answer = dispatch(engine(), Caller::page(), method, json::object());
    EXPECT_TRUE(answer) << method;
    return answer ? answer_text(*answer) : std::string();
  }

  std::unique_ptr<db::Db> fresh_;
};

// Random changes of everything the library shows — products of each kind with and without
// apps, renames, pauses, countries, folders and moves, competitors, keywords, app records
// renamed by a later fetch, undo, settings — and after each, the "library" and "boot" texts
// are byte for byte the texts of the values built afresh.
TEST_F(LibraryText, AnswersAsFreshValuesAfterEveryChange) {
  auto opened = db::Db::open(db().path());
  ASSERT_TRUE(opened);
  fresh_ = std::move(*opened);
  std::mt19937_64 random(45);
  auto pick = [&](std::int64_t low, std::int64_t high) {
    return std::uniform_int_distribution<std::int64_t>(low, high)(random);
  };
  std::vector<std::int64_t> apps;
  for (int i = 0; i < 8; ++i) {
    apps.push_back(store_app(i % 2 ? core::StoreKind::Play : core::StoreKind::Ios,
                             fmt::format("{}", 700 + i), fmt::format("App \"{}\" \xC3\xA9", i)));
  }
  auto any = [&](std::string_view sql) -> json {
    auto id = db().read([&](db::Connection& c) { return c.query_optional<std::int64_t>(sql); });
    return id && *id ? json(**id) : json(0);
  };
  const std::vector<std::string> countries = {"us", "de", "fr"};
  for (int step = 0; step < 150; ++step) {
    const json product = any("SELECT id FROM products ORDER BY random() LIMIT 1");
    const json folder = any("SELECT id FROM folders ORDER BY random() LIMIT 1");
    const std::string& country = countries[static_cast<std::size_t>(pick(0, 2))];
    const std::int64_t kind = pick(0, 13);
    // Failures are part of the run: a change of something gone is refused and changes nothing.
    switch (kind) {
      case 0:
      case 1: {
        json args = {{"name", fmt::format("P{} \"x\"", step)}, {"countries", {country}}};
        if (pick(0, 2) != 0) args[pick(0, 1) ? "ios" : "play"] = apps[pick(0, 7)];
        if (pick(0, 3) == 0) args["kind"] = "idea";
        (void)call("product.add", args);
        break;
      }
      case 2:
        (void)call("product.rename", {{"id", product}, {"name", fmt::format("R{}", step)}});
        break;
      case 3:
        (void)call("product.pause", {{"id", product}, {"on", pick(0, 1) == 1}});
        break;
      case 4:
        (void)call("product.countries", {{"id", product}, {"add", {country}}});
        break;
      case 5:
        if (pick(0, 2) == 0) (void)call("product.delete", {{"id", product}});
        break;
      case 6:
        (void)call("folder.add", {{"name", fmt::format("F{}", step)}});
        break;
      case 7:
        (void)call("product.move", {{"id", product}, {"folder", folder}});
        break;
      case 8:
        (void)call("rival.add", {{"product", product}, {"app", apps[pick(0, 7)]}});
        break;
      case 9:
        (void)call("rival.delete",
                   {{"id", any("SELECT id FROM rivals ORDER BY random() LIMIT 1")}});
        break;
      case 10:
        (void)call("keywords.add", {{"product", product},
                                    {"text", fmt::format("k{}, tide", pick(0, 9))},
                                    {"countries", {country}}});
        break;
      case 11:
        (void)call("keywords.delete",
                   {{"ids", {any("SELECT id FROM tracked ORDER BY random() LIMIT 1")}}});
        break;
      case 12:
        (void)store_app(core::StoreKind::Ios, fmt::format("{}", 700 + 2 * pick(0, 3)),
                        fmt::format("Renamed {}", step));
        break;
      default:
        if (pick(0, 1) == 0) {
          (void)call("undo", {{"id", any("SELECT max(id) FROM undo_log")}});
        } else {
          (void)call("settings.set", {{"country", country}});
        }
        break;
    }
    SCOPED_TRACE(fmt::format("step {} kind {}", step, kind));
    const std::string want_library =
        fresh_library().dump(-1, ' ', false, json::error_handler_t::replace);
    ASSERT_EQ(text_of("library"), want_library);
    ASSERT_EQ(text_of("library"), want_library);  // the kept text, read again
    ASSERT_EQ(text_of("boot"), fresh_boot().dump(-1, ' ', false, json::error_handler_t::replace));
  }
  EXPECT_GT(fresh_library()["products"].size(), 2u);
}

}  // namespace
}  // namespace quorvix::engine::api
