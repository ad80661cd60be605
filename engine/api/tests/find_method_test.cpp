/*
 * Runs the find call against a local fake of the store's search service. Set-up points the
 * engine's fetcher at that server, whose handlers read the fixture's fields on each request, so a
 * test steers the store's answers by changing a field between calls. The lookup handler also
 * records the countries it was asked for, which lets the tests check the order of the requests and
 * where they stop.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <mutex>
#include <string>
#include <vector>

#include "db/library/apps.h"
#include "db/library/products.h"
#include "db/library/rivals.h"
#include "engine/api/tests/api_fixture.h"
#include "stores/fetcher.h"
#include "stores/hosts.h"
#include "testing/compressed_time.h"
#include "testing/fake_store_server.h"

namespace quorvix::engine::api {
namespace {

using nlohmann::json;

// Builds a store answer with consecutive ids, from first up to first + count - 1. A count of 0
// gives the well-formed answer of a store that doesn't know the app.
std::string apps_answer(int first, int count) {
  json results = json::array();
  for (int id = first; id < first + count; ++id) {
    results.push_back(json{{"kind", "software"},
                           {"trackId", id},
                           {"trackName", fmt::format("App {}", id)},
                           {"artistName", "Lantern Works"}});
  }
  return json{{"resultCount", count}, {"results", results}}.dump();
}

// The value of `name` in the request's query.
std::string param(const testing::SeenRequest& request, std::string_view name) {
  // The name is matched along with the "?" or "&" before it, so it can't match the tail of a
  // longer name. In "/lookup?id=5&country=de" the "&" is at 12, and adding 8 for "country=" and 1
  // for the "&" gives 21, where "de" starts.
  const std::string key = fmt::format("{}=", name);
  auto at = request.target.find("?" + key);
  if (at == std::string::npos) at = request.target.find("&" + key);
  if (at == std::string::npos) return "";
  at += key.size() + 1;
  // For the last parameter find returns npos, and the length is then larger than what remains, so
  // substr takes the rest. The value isn't percent-decoded.
  return request.target.substr(at, request.target.find('&', at) - at);
}

class FindMethod : public ApiTest {
 protected:
  void SetUp() override {
    server_.on("GET", "/search", [this](const testing::SeenRequest&) {
      return testing::Response::text(apps_answer(1000, search_count_), search_status_);
    });
    // Only the storefront named in known_in knows the app.
    server_.on("GET", "/lookup", [this](const testing::SeenRequest& request) {
      std::lock_guard lock(mutex_);
      const std::string country = param(request, "country");
      lookups_.push_back(country);
      return testing::Response::text(country == known_in_ ? apps_answer(123456789, 1)
                                                          : apps_answer(0, 0));
    });
    stores::HttpClientOptions http;
    // Connections meant for the store's host go to the fake server instead, and its own CA lets
    // the TLS check pass.
    http.connect_to = server_.connect_to_entries();
    http.ca_pem = server_.ca_pem();
    open(stores::shared_fetcher({.http = std::move(http), .limiter_hooks = time_.hooks()}));
  }

  // The engine's open connections go before the server, which would wait for them.
  void TearDown() override {
    // server_ and time_ belong to this derived class, so they would otherwise be destroyed before
    // the base class's engine_, which still uses them through the fetcher.
    receiver_.reset();
    engine_.reset();
  }

  // Hands over the countries asked for since the last call and empties the list, so each check
  // starts afresh.
  std::vector<std::string> lookups() {
    std::lock_guard lock(mutex_);
    auto out = lookups_;
    lookups_.clear();
    return out;
  }

  std::int64_t stored_apps() {
    auto n = db().read(
        [](db::Connection& c) { return c.query_one<std::int64_t>("SELECT count(*) FROM apps"); });
    // A failed read gives -1, which can't be mistaken for the empty table that a test expects.
    return n.value_or(-1);
  }

  testing::FakeStoreServer server_{{std::string(stores::kAppleSearchHost)}};
  testing::CompressedTime time_;
  std::mutex mutex_;
  std::vector<std::string> lookups_;
  // Matches no country code, so by default each lookup comes back empty.
  std::string known_in_ = "none";
  // More than the twenty that find keeps, so that the cut shows.
  int search_count_ = 50;
  int search_status_ = 200;
};

TEST_F(FindMethod, ASearchKeepsTheFirstTwentyAndStoresThem) {
  json found = ok("find", {{"text", "  habit tracker "}});
  ASSERT_EQ(found.size(), 20u);
  EXPECT_EQ(found[0]["app"]["key"], "1000");
  EXPECT_EQ(found[19]["app"]["key"], "1019");
  EXPECT_EQ(found[0]["info"]["name"], "App 1000");
  EXPECT_EQ(found[0]["mine"], false);
  EXPECT_EQ(stored_apps(), 20);
  // The stored id is what product.add takes.
  json product = ok("product.add", {{"ios", found[3]["app"]["id"]}});
  EXPECT_EQ(product["ios"]["key"], "1003");
  EXPECT_TRUE(event_types().size() >= 1);
}

TEST_F(FindMethod, AnAppStoreIdTriesTheCountriesInTurn) {
  // The chosen country is tried first, then the one in the link, then "us", each just once. With
  // "de" chosen, the link's "de" isn't asked again. An app found nowhere gives an empty list, not
  // an error.
  struct Case {
    std::string country;
    std::vector<std::string> tried;
  } cases[] = {
      {"de", {"de", "us"}},
      {"us", {"us", "de"}},
      {"fr", {"fr", "de", "us"}},
      {"US", {"us", "de"}},  // the table's own code, so "US" and "us" are one storefront
  };
  for (const Case& c : cases) {
    json found = ok(
        "find", {{"text", "https://apps.apple.com/de/app/x/id123456789"}, {"country", c.country}});
    EXPECT_TRUE(found.empty()) << c.country;
    EXPECT_EQ(lookups(), c.tried) << c.country;
  }
  known_in_ = "de";
  json found = ok("find", {{"text", "apps.apple.com/de/app/id123456789"}, {"country", "fr"}});
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0]["app"]["key"], "123456789");
  // The search stops at the first storefront that knows the app, so "us" isn't asked.
  EXPECT_EQ(lookups(), (std::vector<std::string>{"fr", "de"}));

  auto unknown = call("find", {{"text", "123456789"}, {"country", "zz&x=1"}});
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().code(), "VALIDATION_FAILED");
  // The bad country is refused before any request goes out, so its "&x=1" never reaches a query.
  EXPECT_TRUE(lookups().empty());
}

TEST_F(FindMethod, MineMarksOwnAppsOrTheProductsCompetitors) {
  known_in_ = "us";
  const json app = ok("find", {{"text", "123456789"}})[0]["app"];
  json own = ok("product.add", {{"ios", app["id"]}, {"name", "Mine"}});
  // Without a product, mine marks apps that belong to one of the user's products. With a product,
  // it marks that product's competitors instead, so the same app can be true in one call and false
  // in the other.
  EXPECT_EQ(ok("find", {{"text", "123456789"}})[0]["mine"], true);

  const std::int64_t other = ok("product.add", {{"name", "Other"}})["id"];
  json found = ok("find", {{"text", "habit"}});
  const std::int64_t rival_app = found[0]["app"]["id"];
  ok("rival.add", {{"product", other}, {"app", rival_app}});
  EXPECT_EQ(ok("find", {{"text", "habit"}, {"product", other}})[0]["mine"], true);
  EXPECT_EQ(ok("find", {{"text", "123456789"}, {"product", other}})[0]["mine"], false);
  EXPECT_EQ(ok("find", {{"text", "habit"}})[0]["mine"], false);
}

TEST_F(FindMethod, RefusalsAndStoreErrorsStoreNothing) {
  auto empty = call("find", {{"text", "   "}});
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().message, "Type a name or paste a store link.");
  // The product is read before the text is looked at.
  auto missing = call("find", {{"text", ""}, {"product", 99}});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code(), "NOT_FOUND");

  // The fake still sends a body with 50 apps under this status, so the empty table shows that a
  // failed answer's apps aren't stored.
  search_status_ = 503;
  auto failed = call("find", {{"text", "habit"}});
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().code(), "VALIDATION_FAILED");
  EXPECT_EQ(stored_apps(), 0);
}

}  // namespace
}  // namespace quorvix::engine::api
