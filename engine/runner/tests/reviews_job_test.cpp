/*
 * Runs the reviews job against a fake store feed and checks what it stores, requests, announces
 * and alerts. A table case adds an app row, sets the server's answers for that app's feed pages,
 * runs the job through the fixture, then compares the database, the request log and the events
 * with the expected counts. The cases use app ids of their own, because earlier rows and requests
 * stay and are told apart only by that id.
 */
#include "engine/runner/reviews_job.h"

#include <gtest/gtest.h>

#include "db/observations/reviews.h"
#include "engine/runner/tests/jobs_fixture.h"
#include "stores/app_store_reviews.h"
#include "stores/tests/support.h"

namespace quorvix::engine {
namespace {

using testing::JobsFixture;

// Joins the app id's digits after the sixth with page and index, two digits each: app 1710000001,
// page 1, index 3 gives 00010103. Two digits are enough for the 11 pages of up to 45 reviews used
// here. An id shorter than six characters would make substr throw.
std::string review_key(std::string_view app, int page, int i) {
  return fmt::format("{}{:02}{:02}", app.substr(6), page, i);
}

// A feed page of one-star reviews, so that every new one is one the review rule sees.
std::string feed_body(std::string_view app, int page, int n) {
  nlohmann::json entries = nlohmann::json::array();
  // The first entry describes the app and has no review fields, so a page of n reviews has n + 1
  // entries and an empty page still has one.
  entries.push_back({{"im:name", {{"label", "App"}}}});
  for (int i = 0; i < n; ++i) {
    entries.push_back({{"id", {{"label", review_key(app, page, i)}}},
                       {"im:rating", {{"label", "1"}}},
                       {"title", {{"label", fmt::format("p{} r{}", page, i)}}},
                       {"content", {{"label", "It crashes."}}},
                       {"updated", {{"label", "2026-01-04T10:00:00-07:00"}}}});
  }
  return nlohmann::json{{"feed", {{"entry", entries}}}}.dump();
}

stores::StoreReview old_review(std::string key) {
  stores::StoreReview review;
  review.key = std::move(key);
  review.title = "old";
  review.stars = 1;
  return review;
}

class ReviewsJobTest : public JobsFixture {
 protected:
  std::string feed_path(std::string_view app, int page, std::string_view form = "json") {
    return fmt::format("/us/rss/customerreviews/page={}/id={}/sortby=mostrecent/{}", page, app,
                       form);
  }
  // Stores the first `n` reviews of the app's feed page 1 as if an earlier job had.
  void stored_before(std::int64_t app_id, std::string_view app, int n) {
    std::vector<stores::StoreReview> reviews;
    for (int i = 0; i < n; ++i) {
      // Indexes count down from 44, the end of a full page: n = 42 stores 44 to 3 and leaves 0, 1
      // and 2 as the new ones.
      reviews.push_back(old_review(review_key(app, 1, 44 - i)));
    }
    // An app with earlier reviews needs at least one row even when none of page 1 is stored; this
    // key matches no feed review.
    if (n == 0) reviews.push_back(old_review("older"));
    ASSERT_TRUE(db::save_reviews(db(), app_id, "us", reviews, now_.load() - 86'400));
  }
};

TEST_F(ReviewsJobTest, ReadsPagesUntilOneIsShortOrReachesStoredReviews) {
  enum class Before { None, Some, Page1 };
  struct Case {
    std::string_view name;
    std::vector<int> pages;  // reviews on feed pages 1, 2, ...; -1 fails
    bool had_before;
    int stored_of_page1;  // page 1's oldest reviews stored before
    int pages_read;
    int new_reviews;
    int events;
    // With earlier reviews there is one call for each page read, even a page with nothing new; a
    // first job makes none.
    int alert_calls;
    bool ok = true;
  } cases[] = {
      {"first job, 45 45 12", {45, 45, 12, 45}, false, 0, 3, 102, 3, 0},
      {"first job, full pages", std::vector<int>(11, 45), false, 0, 10, 450, 10, 0},
      {"later, 3 new", {45, 45}, true, 42, 1, 3, 1, 1},
      {"later, all new", {45, 10}, true, 0, 2, 55, 2, 2},
      {"later, none new", {45, 45}, true, 45, 1, 0, 0, 1},
      {"page 2 fails", {45, -1}, false, 0, 2, 45, 1, 0, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string app = fmt::format("17100000{:02}", ++n);
    const std::int64_t app_id = app_row(app);
    if (c.had_before) stored_before(app_id, app, c.stored_of_page1);
    // Counted before the run, since stored_before may already have added rows.
    const std::int64_t stored =
        std::stoll(text(fmt::format("SELECT count(*) FROM reviews WHERE app_id={}", app_id)));
    for (std::size_t p = 0; p < c.pages.size(); ++p) {
      const int page = static_cast<int>(p + 1);
      server_.on("GET", feed_path(app, page),
                 c.pages[p] < 0
                     ? quorvix::testing::Response::text("", 500)
                     : quorvix::testing::Response::text(feed_body(app, page, c.pages[p])));
    }
    review_calls_.clear();
    // Drops events left from the case before, so the counts below belong to this run.
    events();
    auto result = run("reviews", {{"key", app}, {"country", "us"}});
    EXPECT_EQ(result.has_value(), c.ok) << c.name;
    EXPECT_EQ(requests_to("/id=" + app + "/"), c.pages_read) << c.name;
    EXPECT_EQ(
        std::stoll(text(fmt::format("SELECT count(*) FROM reviews WHERE app_id={}", app_id))) -
            stored,
        c.new_reviews)
        << c.name;
    auto got = events();
    EXPECT_EQ(count_of(got, "reviews"), c.events) << c.name;
    if (!got.empty()) {
      EXPECT_EQ(got[0], (nlohmann::json{{"type", "reviews"}, {"appId", app_id}}));
    }
    EXPECT_EQ(review_calls_.size(), static_cast<std::size_t>(c.alert_calls)) << c.name;
    std::size_t alerted = 0;
    for (const auto& call : review_calls_) alerted += call.size();
    EXPECT_EQ(alerted, c.had_before ? static_cast<std::size_t>(c.new_reviews) : 0u) << c.name;
  }
}

TEST_F(ReviewsJobTest, AnEmptyFirstPageFallsBackToThePageReviews) {
  const std::string page = stores::read_fixture("app_store/page.html");
  const std::size_t shown = stores::parse_page_reviews(page).size();
  // Without a review in the page both cases would expect 0 and could not be told apart.
  ASSERT_GT(shown, 0u);
  struct Case {
    std::string app;
    bool page_ok;
    std::size_t stored;
  } cases[] = {{"1720000001", true, shown}, {"1720000002", false, 0}};
  for (const Case& c : cases) {
    const std::int64_t app_id = app_row(c.app);
    server_.on("GET", feed_path(c.app, 1),
               quorvix::testing::Response::text(feed_body(c.app, 1, 0)));
    server_.on("GET", feed_path(c.app, 1, "xml"), quorvix::testing::Response::text("<feed/>"));
    server_.on("GET", "/us/app/id" + c.app,
               c.page_ok ? quorvix::testing::Response::text(page)
                         : quorvix::testing::Response::text("", 500));
    // The job succeeds even when the app page answers 500; it then stores nothing.
    ASSERT_TRUE(run("reviews", {{"key", c.app}, {"country", "us"}})) << c.app;
    EXPECT_EQ(text(fmt::format("SELECT count(*) FROM reviews WHERE app_id={}", app_id)),
              std::to_string(c.stored));
    EXPECT_EQ(requests_to("page=2/id=" + c.app), 0);
  }
}

TEST_F(ReviewsJobTest, AnAppNotStoredIsNotFetched) {
  // No app row exists for this key, so the job ends well without a request. The country with a
  // space is refused as an error, also before the store is asked.
  ASSERT_TRUE(run("reviews", {{"key", "1730000001"}, {"country", "us"}}));
  auto refused = run("reviews", {{"key", "1730000001"}, {"country", "u s"}});
  ASSERT_FALSE(refused);
  EXPECT_TRUE(server_.requests().empty());
  EXPECT_TRUE(events().empty());
}

}  // namespace
}  // namespace quorvix::engine
