/*
 * Runs page and play jobs against a fake store server and checks what they fetch, store and
 * report. An App Store page job fetches the page first, then asks the lookup if the stored page is
 * missing or a day old, and stores the lookup's record before the page. A Play job reads the
 * details page and its reviews. The fixture's counters and recorded hook calls (lookups(),
 * page_calls_, review_calls_) show which steps ran, and they add up over a test, so some checks
 * compare a count before and after.
 */
#include "engine/runner/page_job.h"

#include <gtest/gtest.h>

#include "db/library/pages.h"
#include "engine/runner/tests/jobs_fixture.h"
#include "stores/tests/support.h"

namespace quorvix::engine {
namespace {

using testing::JobsFixture;

// Used both as the job's key and as the id in the page addresses set up below, so the two must
// agree.
constexpr std::string_view kKey = "1600000001";

class PageJobTest : public JobsFixture {
 protected:
  // The four countries share one page, so differences between runs come from what is stored and
  // not from the answer.
  void SetUp() override {
    JobsFixture::SetUp();
    const std::string page = stores::read_fixture("app_store/page.html");
    for (const char* country : {"us", "gb", "de", "fr"}) {
      server_.on("GET", fmt::format("/{}/app/id{}", country, kKey),
                 quorvix::testing::Response::text(page));
    }
    server_.on("GET", "/store/apps/details",
               quorvix::testing::Response::text(stores::read_fixture("play/details.html")));
  }
};

TEST_F(PageJobTest, TopsUpWithTheLookupOnlyWhenThePagesRowIsADayOld) {
  list(std::string(kKey), {.rating = 4.5, .ratings = 3120});
  // Not stored yet: the lookup runs and its record is stored before the page.
  ASSERT_TRUE(run("page", {{"key", kKey}, {"country", "us"}}));
  EXPECT_EQ(lookups(), 1);
  // The count of 3120 is the one given to list() above, which shows that the lookup's record was
  // stored and belongs to the same app as the page.
  EXPECT_EQ(text("SELECT count||' '||(page_at IS NOT NULL) FROM ratings, pages "
                 "WHERE ratings.app_id=pages.app_id AND pages.country='us'"),
            "3120 1");

  // The two sides of the limit: a page 86,399 seconds old needs no lookup, one of 86,400 does.
  // Each case has its own country and so its own stored page.
  struct Case {
    const char* country;
    std::int64_t age;
    int lookups;
  } cases[] = {{"gb", 86'399, 0}, {"de", 86'400, 1}};
  // Read only now, because the run above is what stored the app.
  const db::App app = db::app_by_key(db(), kKey).value().value();
  for (const Case& c : cases) {
    ASSERT_TRUE(db::save_page(db(), c.country, testing::app_info(std::string(kKey)), nullptr,
                              now_.load() - c.age));
    const int before = lookups();
    ASSERT_TRUE(run("page", {{"key", kKey}, {"country", c.country}})) << c.country;
    EXPECT_EQ(lookups() - before, c.lookups) << c.country;
    // The page is stored afresh in both cases, so the time moves to now even when the lookup was
    // skipped.
    EXPECT_EQ(db::page_fetched_at(db(), app.id, c.country), now_.load()) << c.country;
  }

  // A lookup that answers no app still leaves the page stored.
  listed_.clear();
  ASSERT_TRUE(run("page", {{"key", kKey}, {"country", "fr"}}));
  EXPECT_EQ(db::page_fetched_at(db(), app.id, "fr"), now_.load());

  // One call for each of the four runs. The two pages saved directly by the loop add none.
  ASSERT_EQ(page_calls_.size(), 4u);
  for (const auto& call : page_calls_) {
    EXPECT_EQ(call.app_id, app.id);
    EXPECT_EQ(call.before, std::nullopt);
    EXPECT_EQ(call.now, std::nullopt);
  }
  EXPECT_EQ(count_of(events(), "apps"), 4);
}

TEST_F(PageJobTest, ThePageFetchFailingStoresNothing) {
  // Takes the place of the answer SetUp gave for this address.
  server_.on("GET", fmt::format("/us/app/id{}", kKey), quorvix::testing::Response::text("", 503));
  auto failed = run("page", {{"key", kKey}, {"country", "us"}});
  ASSERT_FALSE(failed);
  EXPECT_EQ(std::get<stores::StoreError>(failed.error()).kind, stores::StoreErrorKind::Http);
  // The page is fetched before the lookup is asked, so a failed fetch ends the job with no second
  // request and no half-stored app.
  EXPECT_EQ(lookups(), 0);
  EXPECT_EQ(text("SELECT count(*) FROM pages"), "0");
  EXPECT_TRUE(events().empty());
}

TEST_F(PageJobTest, PlayPageReviewsRaiseAlertsOnlyAfterTheFirstStoredOnes) {
  const nlohmann::json payload = {{"key", "com.greenleaf.habits"}, {"country", "gb"}};
  ASSERT_TRUE(run("play", payload));
  EXPECT_EQ(text("SELECT count(*) FROM reviews"), "3");
  // With no review stored before, the three would all count as new, so the first run stores them
  // silently.
  EXPECT_TRUE(review_calls_.empty());
  ASSERT_EQ(page_calls_.size(), 1u);
  EXPECT_EQ(page_calls_[0].before, std::nullopt);

  // Two of them come back as new on a later check.
  exec(
      "DELETE FROM review_topics WHERE review_id IN (SELECT id FROM reviews ORDER BY id LIMIT 2);"
      "DELETE FROM reviews WHERE id IN (SELECT id FROM reviews ORDER BY id LIMIT 2)");
  ASSERT_TRUE(run("play", payload));
  EXPECT_EQ(text("SELECT count(*) FROM reviews"), "3");
  // One review was still stored, so this is no longer a first run. The two that return are handed
  // over in one call.
  EXPECT_EQ(review_calls_.size(), 1u);
  EXPECT_EQ(events(), (std::vector<nlohmann::json>(2, {{"type", "apps"}, {"country", "gb"}})));
}

// The key becomes part of an address, so a key with a slash or a question mark is refused, as is a
// country that is missing, unknown or in capitals. This happens before the first request.
TEST_F(PageJobTest, RefusedPayloadsAskNothing) {
  struct Case {
    const char* kind;
    nlohmann::json payload;
  } cases[] = {
      {"page", {{"key", "16000/../1"}, {"country", "us"}}},
      {"page", {{"key", kKey}, {"country", "xx"}}},
      {"page", {{"key", kKey}}},
      {"play", {{"key", "com.greenleaf.habits?x=1"}, {"country", "gb"}}},
      {"play", {{"key", "com.greenleaf.habits"}, {"country", "GB"}}},
  };
  for (const Case& c : cases) {
    auto refused = run(c.kind, c.payload);
    ASSERT_FALSE(refused) << c.payload.dump();
    EXPECT_EQ(std::get<stores::StoreError>(refused.error()), stores::StoreError::not_found());
  }
  EXPECT_TRUE(server_.requests().empty());
  EXPECT_TRUE(events().empty());
}

TEST(PageNeedsLookup, FreshForLessThanADay) {
  EXPECT_TRUE(page_needs_lookup(std::nullopt, 100'000));
  // With now at 100,000 a page fetched at 13,601 is 86,399 seconds old and still fresh. One
  // fetched at 13,600 is exactly a day old and needs the lookup.
  EXPECT_FALSE(page_needs_lookup(100'000 - 86'399, 100'000));
  EXPECT_TRUE(page_needs_lookup(100'000 - 86'400, 100'000));
}

}  // namespace
}  // namespace quorvix::engine
