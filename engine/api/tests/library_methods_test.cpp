/*
 * Drives the product, folder and idea methods by name through the API fixture, against a real
 * database. A typical test stores an app record or adds a product, makes the call under test, then
 * reads "library" again to see what was kept. Steps that must succeed go through ok(), while
 * call() is used where the answer or its error is inspected. The recorded event types are compared
 * as whole lists, so an extra, missing or reordered event fails a test.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/app_info.h"
#include "db/library/apps.h"
#include "db/undo.h"
#include "engine/api/tests/api_fixture.h"

namespace quorvix::engine::api {
namespace {

using nlohmann::json;

class LibraryMethods : public ApiTest {
 protected:
  // Hides the fixture's method of the same name, so the call to the base has to stay qualified.
  std::int64_t store_app(core::StoreKind store, std::string key, std::string name) {
    return ApiTest::store_app(store, std::move(key), std::move(name), std::nullopt, "Acme Inc.");
  }

  // EXPECT_TRUE does not stop the function, so the same condition is tested again before front()
  // is read; a failed read or an empty list gives "".
  std::string last_undo_by() {
    auto entries = db::undo_entries(db());
    EXPECT_TRUE(entries && !entries->empty());
    return entries && !entries->empty() ? entries->front().by : "";
  }
};

TEST_F(LibraryMethods, ProductAddTakesItsDefaultsFromTheStoreName) {
  const std::int64_t app = store_app(core::StoreKind::Ios, "123", "Acme: Photo Editor");
  json product = ok("product.add", {{"ios", app}});
  // The store name is split at the colon: "Acme: Photo Editor" becomes the name "Acme" and the
  // tagline "Photo Editor". With no countries given, the product gets "us".
  EXPECT_EQ(product["name"], "Acme");
  EXPECT_EQ(product["tagline"], "Photo Editor");
  EXPECT_EQ(product["countries"], json({"us"}));
  EXPECT_EQ(product["ios"]["id"], app);
  // The planner's "progress" comes before "library".
  EXPECT_EQ(event_types(), (std::vector<std::string>{"progress", "library"}));

  const std::int64_t play =
      store_app(core::StoreKind::Play, "com.acme.draw", "Acme Draw: Sketch Pad");
  json named = ok("product.add", {{"play", play}, {"name", "Sketcher"}, {"countries", {"de"}}});
  // A given name replaces only the name; the tagline still comes from the part after the colon.
  EXPECT_EQ(named["name"], "Sketcher");
  EXPECT_EQ(named["tagline"], "Sketch Pad");
  EXPECT_EQ(named["countries"], json({"de"}));
}

TEST_F(LibraryMethods, ProductAddRefusals) {
  struct Case {
    json args;
    std::string code, message;
  } cases[] = {
      // The countries are checked before "kind" is read, so its wrong type never counts.
      {{{"name", "Habits"}, {"countries", json::array()}, {"kind", 5}},
       "VALIDATION_FAILED",
       "Choose at least one country."},
      {json::object(), "VALIDATION_FAILED", "Give it a name."},
      {{{"name", "Habits"}, {"countries", {"zz"}}}, "VALIDATION_FAILED", ""},
  };
  for (const Case& c : cases) {
    auto answer = call("product.add", c.args);
    // Has to be an ASSERT: error() may not be read from an answer that succeeded.
    ASSERT_FALSE(answer) << c.args;
    EXPECT_EQ(answer.error().code(), c.code) << c.args;
    // An empty message in the table means that only the code is compared, as for the unknown
    // country "zz".
    if (!c.message.empty()) {
      EXPECT_EQ(answer.error().message, c.message) << c.args;
    }
  }
  EXPECT_TRUE(ok("library")["products"].empty());
  EXPECT_TRUE(event_types().empty());
}

TEST_F(LibraryMethods, AChangeStandsWhenThePlanningAfterItFails) {
  // The planner cannot queue anything without its table; the product is added all the same.
  ASSERT_TRUE(db().write([](db::Writer& w) { return w->execute("DROP TABLE jobs"); }));
  const std::int64_t app = store_app(core::StoreKind::Ios, "123", "Habits");
  auto answer = call("product.add", {{"ios", app}});
  ASSERT_TRUE(answer) << fmt_api_error(answer.error());
  EXPECT_EQ((*answer)["name"], "Habits");
  // No "progress" here, unlike after an ordinary add: the planner failed before announcing
  // anything, yet the library change is still sent.
  EXPECT_EQ(event_types(), (std::vector<std::string>{"library"}));
  EXPECT_EQ(ok("library")["products"].size(), 1u);
}

TEST_F(LibraryMethods, DeletionsAnswerAnUndoByYouWhoeverAsks) {
  const std::int64_t product = ok("product.add", {{"name", "Habits"}})["id"];
  const std::int64_t folder = ok("folder.add", {{"name", "Work"}})["id"];
  ok("product.move", {{"id", product}, {"folder", folder}});
  EXPECT_EQ(ok("library")["products"][0]["folderId"], folder);

  const Caller ai = Caller::ai("Assistant");
  auto deleted = call("folder.delete", {{"id", folder}}, ai);
  ASSERT_TRUE(deleted);
  EXPECT_EQ(last_undo_by(), "you");
  // Deleting the folder keeps the product and only clears its folderId; the undo below links the
  // two again.
  EXPECT_TRUE(ok("library")["products"][0]["folderId"].is_null());
  ok("undo", {{"id", (*deleted)["undo"]}});
  EXPECT_EQ(ok("library")["products"][0]["folderId"], folder);

  auto gone = call("product.delete", {{"id", product}}, ai);
  ASSERT_TRUE(gone);
  EXPECT_EQ(last_undo_by(), "you");
  EXPECT_TRUE(ok("library")["products"].empty());
  ok("undo", {{"id", (*gone)["undo"]}});
  EXPECT_EQ(ok("library")["products"].size(), 1u);
}

TEST_F(LibraryMethods, RenameKeepsWhatIsNotGiven) {
  const std::int64_t id = ok("product.add", {{"name", "Habits"}, {"tagline", "Daily"}})["id"];
  ok("product.rename", {{"id", id}, {"name", "Habits 2"}});
  EXPECT_EQ(ok("library")["products"][0]["tagline"], "Daily");
  // An empty tagline is a value and clears the old one; only a missing key keeps it.
  ok("product.rename", {{"id", id}, {"name", "Habits 2"}, {"tagline", ""}});
  EXPECT_EQ(ok("library")["products"][0]["tagline"], "");
  auto pause = call("product.pause", {{"id", id}});
  ASSERT_FALSE(pause);
  EXPECT_EQ(pause.error().code(), "VALIDATION_FAILED");
}

TEST_F(LibraryMethods, IdeaSheetAndPromotion) {
  const std::int64_t id =
      ok("product.add", {{"name", "Garden"}, {"kind", "idea"}, {"countries", {"us"}}})["id"];
  // The product was added for "us" alone, but its sheet can be asked for "de" and comes back with
  // no rows.
  json sheet = ok("idea", {{"id", id}, {"country", "de"}});
  EXPECT_EQ(sheet["product"]["id"], id);
  EXPECT_TRUE(sheet["rows"].empty());
  EXPECT_TRUE(sheet["meet"].empty());

  auto missing = call("idea", {{"id", id + 1}, {"country", "us"}});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code(), "NOT_FOUND");

  // Drops the event of product.add, so that the list compared at the end holds only what
  // idea.toApp sent.
  clear_events();
  EXPECT_TRUE(ok("idea.toApp", {{"id", id}}).is_null());
  EXPECT_EQ(ok("library")["products"][0]["kind"], "unreleased");
  EXPECT_EQ(event_types(), (std::vector<std::string>{"library"}));
}

}  // namespace
}  // namespace quorvix::engine::api
