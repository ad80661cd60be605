/*
 * Checks jobs from three sides: how the builders form them, which charts a stored app page leads
 * to, and what queueing a list does. A job's key is its identity, so add_job merges jobs with
 * equal keys into one plan entry, and a builder's key must hold whatever makes two jobs different.
 * The chart tests store a page, let chart_jobs_for_app fill a plan and compare its keys as one
 * string. The queue tests look at the jobs and runs tables and at the wakes and events that follow
 * a write.
 */
#include "engine/planning/job_builders.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/tests/check_fixture.h"

namespace quorvix::engine {
namespace {

using nlohmann::json;

// Payloads are compared as text, which works because nlohmann's json keeps object members sorted
// by name: "category" comes before "country" whatever the order of insertion. Only the two search
// kinds carry a query id, and their payload stays empty. The developer key leaves out the country,
// so one developer asked for in two countries is still a single job.
TEST(JobBuilders, EachJobHasItsKindKeySourceAndSortedPayload) {
  const std::vector<std::string> batch = {"11", "12"};
  struct Case {
    db::NewJob job;
    std::string_view kind, key, source, payload;
    std::optional<std::int64_t> query_id;
  } cases[] = {
      {search_job(7, 1), "search", "search:7", "apple_search", "{}", 7},
      {playsearch_job(42, 2), "playsearch", "playsearch:42", "play_search", "{}", 42},
      {reach_job("de", "photo editor", 3), "reach", "reach:de:photo editor", "apple_hints",
       R"({"country":"de","word":"photo editor"})", std::nullopt},
      {page_job("284882215", "us", 1), "page", "page:284882215:us", "apple_page",
       R"({"country":"us","key":"284882215"})", std::nullopt},
      {play_job("com.acme.app", "fr", 2), "play", "play:com.acme.app:fr", "play",
       R"({"country":"fr","key":"com.acme.app"})", std::nullopt},
      {reviews_job("284882215", "gb", 2), "reviews", "reviews:284882215:gb", "apple_feeds",
       R"({"country":"gb","key":"284882215"})", std::nullopt},
      {chart_job("grossing", "6014", "us", 2), "chart", "chart:grossing:6014:us", "apple_feeds",
       R"({"category":"6014","country":"us","kind":"grossing"})", std::nullopt},
      {developer_job("284417353", "jp"), "developer", "developer:284417353", "apple_search",
       R"({"country":"jp","id":"284417353"})", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.job.kind, c.kind) << c.key;
    EXPECT_EQ(c.job.key, c.key);
    EXPECT_EQ(source_name(c.job.source), c.source) << c.key;
    EXPECT_EQ(c.job.payload.dump(), c.payload) << c.key;
    EXPECT_EQ(c.job.query_id, c.query_id) << c.key;
  }
  // The caller gives no priority for a developer job; the builder sets 3 itself.
  EXPECT_EQ(developer_job("1", "us").priority, 3);
  EXPECT_EQ(search_job(7, 0).priority, 0);
}

// The key names the country and the first app, then adds a part that stands for the whole batch.
// Without that part, batches 11,12 and 11,13 would share a key and one of them would be lost in
// the plan.
TEST(JobBuilders, ALookupKeyCoversItsWholeBatch) {
  const std::vector<std::string> a = {"11", "12"}, b = {"11", "13"}, a_again = {"12", "11"};
  const db::NewJob job = lookup_job(a, "us", 1);
  EXPECT_EQ(job.kind, "lookup");
  EXPECT_EQ(job.source, core::Source::AppleSearch);
  EXPECT_EQ(job.payload.dump(), R"({"country":"us","keys":["11","12"]})");
  EXPECT_TRUE(job.key.starts_with("lookup:us:11:")) << job.key;
  EXPECT_EQ(job.key.find(' '), std::string::npos);
  EXPECT_NE(job.key, lookup_job(b, "us", 1).key);  // same first app, another batch
  EXPECT_NE(job.key, lookup_job(a, "de", 1).key);
  // "lookup:us:11:" is 13 characters long, and so is "lookup:us:12:". What follows is the batch
  // part, and it is equal for both orders of the same two apps.
  EXPECT_EQ(lookup_job(a_again, "us", 1).key.substr(13), job.key.substr(13));
}

// Priorities 2, 1 and 3 arrive in turn: the second lowers the entry to 1 and the third leaves it
// there. A lower number is the more urgent one.
TEST(JobBuilders, APlanKeepsTheFirstJobOfAKeyAtTheLowerPriority) {
  JobPlan plan;
  add_job(plan, page_job("1", "us", 2));
  add_job(plan, page_job("1", "us", 1));
  add_job(plan, page_job("1", "us", 3));
  ASSERT_EQ(plan.size(), 1u);
  EXPECT_EQ(plan.begin()->second.priority, 1);
}

class ChartJobs : public testing::CheckFixture {
 protected:
  // The app's stored page in the country, with the price and categories given.
  std::int64_t stored_page(std::optional<std::string> price, std::vector<std::string> categories,
                           std::string_view country = "us") {
    // Each call makes an app with a new key, 91, 92 and so on, so one test can store several
    // pages.
    const std::int64_t id = app("ios", fmt::format("9{}", ++apps_), "App");
    json info = {{"store", "ios"}, {"key", "9"}, {"name", "App"}, {"developer", ""}};
    // With no price given the member is left out altogether, not stored as null.
    if (price) info["price"] = *price;
    info["categories"] = json::array();
    for (const auto& category : categories) {
      info["categories"].push_back({{"id", category}, {"name", "c"}});
    }
    // The JSON goes into the SQL between single quotes, so no name, price or category passed in
    // may contain an apostrophe.
    exec(fmt::format("INSERT INTO pages (app_id,country,at,info) VALUES ({},'{}',0,'{}')", id,
                     country, info.dump()));
    return id;
  }

  // Gives the plan's keys in the plan's own sorted order, joined by spaces. The page country is
  // fixed to "us", whatever countries are asked for, and each job must have priority 2.
  std::string charts(std::int64_t app_id, std::vector<std::string> countries) {
    JobPlan plan;
    auto added = chart_jobs_for_app(*engine_, app_id, "us", countries, plan);
    EXPECT_TRUE(added);
    std::string keys;
    for (const auto& [key, job] : plan) {
      EXPECT_EQ(job.priority, 2);
      keys += (keys.empty() ? "" : " ") + key;
    }
    return keys;
  }

  int apps_ = 0;
};

// The first genre gives two charts in each of two countries and the other two genres give two
// charts each in us alone, so 4 + 4 = 8 keys.
TEST_F(ChartJobs, TheFirstGenreIsChartedEverywhereTheOthersInThePageCountry) {
  const auto id = stored_page(std::nullopt, {"6014", "7001", "6016"});
  EXPECT_EQ(charts(id, {"us", "de"}),
            "chart:free:6014:de chart:free:6014:us chart:free:6016:us chart:free:7001:us "
            "chart:grossing:6014:de chart:grossing:6014:us chart:grossing:6016:us "
            "chart:grossing:7001:us");
}

// "0,00 €" holds only zeros and counts as free, as does a price without digits or no price at all.
// In "10 kr" the 1 is enough to make it paid.
TEST_F(ChartJobs, APriceWithADigitOneToNineMeansThePaidChart) {
  struct Case {
    std::optional<std::string> price;
    std::string_view chart;
  } cases[] = {{"0,00 €", "free"},
               {"Free", "free"},
               {std::nullopt, "free"},
               {"$0.99", "paid"},
               {"10 kr", "paid"}};
  for (const Case& c : cases) {
    const auto id = stored_page(c.price, {"6014"});
    const std::string price_chart = fmt::format("chart:{}:6014:us", c.chart);
    const std::string grossing = "chart:grossing:6014:us";
    // The keys come sorted, and "free" sorts before "grossing" while "paid" sorts after it.
    EXPECT_EQ(charts(id, {"us"}),
              c.chart == "free" ? price_chart + " " + grossing : grossing + " " + price_chart)
        << c.price.value_or("none");
  }
}

// "60" is too short, "60140" too long and "5014" starts with the wrong digit, so only "7017"
// remains. An app without a stored page adds no charts, and that is no error.
TEST_F(ChartJobs, OnlyFourDigitGenresFromSixOrSevenAreCharted) {
  EXPECT_EQ(charts(stored_page("0", {"60", "60140", "5014", "36", "7017"}), {"us"}),
            "chart:free:7017:us chart:grossing:7017:us");
  EXPECT_EQ(charts(app("ios", "1", "No page"), {"us"}), "");
}

class QueueJobs : public testing::CheckFixture {
 protected:
};

// An empty list succeeds without a wake or an event. This differs from plan_jobs, which wakes and
// sends "progress" even when nothing is due.
TEST_F(QueueJobs, AnEmptyListDoesNothing) {
  ASSERT_TRUE(queue_jobs(*engine_, {}, RunKind::Manual));
  EXPECT_EQ(wakes(), 0u);
  EXPECT_TRUE(events().empty());
  EXPECT_EQ(text("SELECT count(*) FROM runs"), "0");
}

TEST_F(QueueJobs, JobsJoinTheRunTheirKindSaysThenWakeAndProgress) {
  const std::vector<db::NewJob> outside = {reviews_job("1", "us", 0)};
  ASSERT_TRUE(queue_jobs(*engine_, outside, RunKind::NoRun));
  EXPECT_EQ(text("SELECT count(*) FROM runs"), "0");
  EXPECT_EQ(jobs(), "reviews:1:us=0");
  EXPECT_EQ(wakes(), 1u);
  EXPECT_EQ(event_types(), std::vector<std::string>{"progress"});

  const std::vector<db::NewJob> by_hand = {chart_job("free", "6014", "us", 0)};
  ASSERT_TRUE(queue_jobs(*engine_, by_hand, RunKind::Manual));
  EXPECT_EQ(text("SELECT group_concat(manual) FROM runs"), "1");
  // Still one: the reviews job queued first stays outside any run.
  EXPECT_EQ(text("SELECT count(*) FROM jobs WHERE run_id IS NOT NULL"), "1");
}

TEST_F(QueueJobs, AFailedWriteQueuesNothingAndTellsNoOne) {
  // The trigger's message is the text SQLite itself gives for a full disk, and queue_jobs is
  // expected to report it as DiskFull.
  exec(
      "CREATE TRIGGER full BEFORE INSERT ON jobs BEGIN "
      "SELECT RAISE(ABORT, 'database or disk is full'); END;");
  const std::vector<db::NewJob> list = {page_job("1", "us", 1), page_job("2", "us", 1)};
  auto queued = queue_jobs(*engine_, list, RunKind::Planned);
  ASSERT_FALSE(queued);
  EXPECT_EQ(queued.error().kind, ApiErrorKind::DiskFull);
  EXPECT_EQ(jobs(), "");
  EXPECT_EQ(wakes(), 0u);
  EXPECT_TRUE(events().empty());
}

}  // namespace
}  // namespace quorvix::engine
