/*
 * Runs the chart job against a fake store feed and checks what it stores, announces and hands to
 * the chart alerts. Each test registers a feed answer with chart(), runs the job through
 * run_chart() and reads the tables back as text. Rating counts come from the fixture's lookup
 * answers, so list() decides which apps have a known count. The tests move the fixture's clock
 * where the outcome hangs on the day.
 */
#include "engine/runner/chart_job.h"

#include <gtest/gtest.h>

#include "engine/runner/tests/jobs_fixture.h"

namespace quorvix::engine {
namespace {

using testing::JobsFixture;

// One feed entry; without a release date the field is left out of the feed altogether.
struct Charted {
  std::string key;
  std::optional<std::string> released = std::nullopt;
};

// Nests the entries the way the job reads the feed. No entries still give a valid feed with an
// empty entry list.
std::string chart_body(const std::vector<Charted>& entries) {
  nlohmann::json list = nlohmann::json::array();
  for (const Charted& entry : entries) {
    nlohmann::json item = {{"im:name", {{"label", "App " + entry.key}}},
                           {"id", {{"attributes", {{"im:id", entry.key}}}}}};
    if (entry.released) item["im:releaseDate"] = {{"label", *entry.released}};
    list.push_back(std::move(item));
  }
  return nlohmann::json{{"feed", {{"entry", list}}}}.dump();
}

// The sum stays within an int, and the keys have ten digits for the small indexes used here.
std::string key_of(int i) { return std::to_string(1'800'000'000 + i); }

class ChartJobTest : public JobsFixture {
 protected:
  // The feed's name in the path and the job's kind are separate words: kind free reads
  // topfreeapplications. A test has to register the feed that its kind leads to.
  void chart(std::string_view feed, std::string_view category, const std::vector<Charted>& entries,
             int status = 200) {
    server_.on("GET", fmt::format("/us/rss/{}/limit=100/genre={}/json", feed, category),
               quorvix::testing::Response::text(chart_body(entries), status));
  }
  static std::vector<Charted> keys(int n) {
    std::vector<Charted> entries;
    for (int i = 0; i < n; ++i) entries.push_back({key_of(i), std::nullopt});
    return entries;
  }
  JobResult run_chart(std::string_view kind, std::string_view category) {
    return run("chart", {{"kind", kind}, {"category", category}, {"country", "us"}});
  }
  // A NULL median reads as none, which tells a missing median from a stored number.
  std::string median(std::string_view kind, std::string_view category) {
    return text(
        fmt::format("SELECT coalesce(median,'none') FROM charts WHERE kind='{}' AND category='{}'",
                    kind, category));
  }
  std::string ids(std::vector<int> indexes) {
    std::vector<std::string> out;
    for (int i : indexes) out.push_back(std::to_string(app_row(key_of(i))));
    return fmt::format("{}", fmt::join(out, ","));
  }
};

TEST_F(ChartJobTest, TheMedianNeedsMoreThanHalfOfTheCountsKnown) {
  struct Case {
    std::string category;
    int entries;
    int known;
    std::string median;
  } cases[] = {
      {"6007", 100, 51, "260"},
      {"6007", 100, 50, "260"},  // no median: the stored one stays
      {"6013", 4, 4, "30"},
      {"6014", 4, 2, "none"},
  };
  for (const Case& c : cases) {
    // Without this the 51 counts of the first case would still be known in the second, which needs
    // exactly 50.
    listed_.clear();
    for (int i = 0; i < c.known; ++i) {
      list(key_of(i), {.ratings = static_cast<std::uint64_t>((i + 1) * 10)});
    }
    chart("topfreeapplications", c.category, keys(c.entries));
    ASSERT_TRUE(run_chart("free", c.category)) << c.category;
    EXPECT_EQ(median("free", c.category), c.median) << c.category << " " << c.known;
  }
  // Each entry is the app's row id and its count, in chart order, with null for an unknown count.
  // Two known of four is exactly half, so the counts are stored but no median is.
  EXPECT_EQ(text("SELECT apps FROM charts WHERE category='6014'"),
            fmt::format("[[{},10],[{},20],[{},null],[{},null]]", app_row(key_of(0)),
                        app_row(key_of(1)), app_row(key_of(2)), app_row(key_of(3))));
  // Four runs made four lookups, so even the 100 apps of one chart went out in a single request.
  EXPECT_EQ(lookups(), 4);
  EXPECT_EQ(events().back(),
            (nlohmann::json{{"type", "chart"}, {"country", "us"}, {"category", "6014"}}));
}

TEST_F(ChartJobTest, CountsComeFromOneLookupExceptForGrossingOrAFailedLookup) {
  // These counts would give a median of 100. The grossing chart never asks for them, so its
  // entries hold null and the 99 stored beforehand stays.
  for (int i = 0; i < 3; ++i) list(key_of(i), {.ratings = 100});
  exec("INSERT INTO charts VALUES ('us','grossing','6007',0,'[]',99)");
  chart("topgrossingapplications", "6007", keys(3));
  ASSERT_TRUE(run_chart("grossing", "6007"));
  EXPECT_EQ(lookups(), 0);
  EXPECT_EQ(text("SELECT apps FROM charts WHERE kind='grossing'"),
            fmt::format("[[{},null],[{},null],[{},null]]", app_row(key_of(0)), app_row(key_of(1)),
                        app_row(key_of(2))));
  EXPECT_EQ(median("grossing", "6007"), "99");

  // A failed lookup costs the chart only its counts: the job still succeeds and stores the places.
  lookup_status_ = 500;
  chart("toppaidapplications", "6007", keys(3));
  ASSERT_TRUE(run_chart("paid", "6007"));
  EXPECT_EQ(text("SELECT apps LIKE '%,null]]' FROM charts WHERE kind='paid'"), "1");
  EXPECT_EQ(median("paid", "6007"), "none");

  // An unknown kind reads the free feed but is stored under its own name. An empty chart is
  // recorded as an empty list, not skipped.
  chart("topfreeapplications", "6008", {});
  ASSERT_TRUE(run_chart("something", "6008"));
  EXPECT_EQ(text("SELECT apps FROM charts WHERE kind='something'"), "[]");
  EXPECT_EQ(text("SELECT apps FROM chart_days WHERE kind='something'"), "[]");

  // When the feed itself fails the job fails with it, and no check is recorded for the category.
  chart("topfreeapplications", "6009", keys(2), 503);
  auto failed = run_chart("free", "6009");
  ASSERT_FALSE(failed);
  EXPECT_EQ(std::get<stores::StoreError>(failed.error()).kind, stores::StoreErrorKind::Http);
  EXPECT_EQ(text("SELECT count(*) FROM chart_checks WHERE category='6009'"), "0");
}

TEST_F(ChartJobTest, DaysKeepTheReleaseDateAndSixtyDaysBack) {
  const std::int64_t day = today();
  // One row lies just outside the 60 days kept and one on the edge. The row of category 6015 is
  // just as old but belongs to another chart, which this run must leave alone.
  exec(
      fmt::format("INSERT INTO chart_days VALUES ('us','free','6007',{0},'[]'),"
                  "('us','free','6007',{1},'[]'),('us','free','6015',{0},'[]')",
                  day - 61, day - 60));
  chart("topfreeapplications", "6007",
        {{key_of(0), "2023-11-02T08:00:00-07:00"},
         {key_of(1), "2023-11"},
         {key_of(2), std::nullopt},
         {key_of(3), "2023-11-0\xC3\xA9x"}});
  ASSERT_TRUE(run_chart("free", "6007"));
  EXPECT_EQ(text("SELECT group_concat(day - " + std::to_string(day) +
                 ") FROM (SELECT day FROM chart_days WHERE category='6007' ORDER BY day)"),
            "-60,0");
  EXPECT_EQ(text("SELECT count(*) FROM chart_days WHERE category='6015'"), "1");
  EXPECT_EQ(
      text(fmt::format("SELECT apps FROM chart_days WHERE category='6007' AND day={}", day)),
      fmt::format(R"([[{},"2023-11-02"],[{},"2023-11"],[{},null],[{},"2023-11-0éx"]])",
                  app_row(key_of(0)), app_row(key_of(1)), app_row(key_of(2)), app_row(key_of(3))));
}

TEST_F(ChartJobTest, AWatchedPlaceIsKnownOnTheFirstDayAndOnceSeen) {
  // The rows must exist before the job runs, as the watched table refers to apps by row id.
  const std::int64_t x = app_row(key_of(10));
  const std::int64_t y = app_row(key_of(11));
  exec(fmt::format("INSERT INTO watched VALUES ({},0),({},0)", x, y));
  const std::vector<Charted> days[] = {
      {{key_of(0)}, {key_of(1)}, {key_of(10)}},
      {{key_of(0)}, {key_of(1)}, {key_of(11)}, {key_of(2)}, {key_of(10)}},
      {{key_of(0)}, {key_of(1)}, {key_of(11)}},
  };
  // On day 0 there is no earlier check, so x counts as known. On day 1 y is new at place 3 while x
  // was seen before; on day 2 y is known and x, gone from the chart, is not reported.
  const std::vector<ChartPlace> expected[] = {
      {{x, 3, true}},
      {{y, 3, false}, {x, 5, true}},
      {{y, 3, true}},
  };
  for (std::size_t d = 0; d < std::size(days); ++d) {
    chart("topfreeapplications", "6007", days[d]);
    ASSERT_TRUE(run_chart("free", "6007")) << d;
    ASSERT_EQ(chart_calls_.size(), d + 1);
    EXPECT_EQ(chart_calls_.back(), expected[d]) << "day " << d;
    now_ += 86'400;
  }
  // A second check on the same day replaces the day's places and keeps its one check row.
  now_ -= 86'400;
  chart("topfreeapplications", "6007", {{key_of(11)}});
  ASSERT_TRUE(run_chart("free", "6007"));
  EXPECT_EQ(chart_calls_.back(), (std::vector<ChartPlace>{{y, 1, true}}));
  EXPECT_EQ(text("SELECT count(*) FROM chart_checks"), "3");
  EXPECT_EQ(text(fmt::format("SELECT group_concat(app_id||':'||rank) FROM chart_ranks WHERE day={}",
                             today())),
            fmt::format("{}:1", y));
  // Only watched apps are kept here: one on the first day, two on the second and one on the third.
  EXPECT_EQ(text("SELECT count(*) FROM chart_ranks"), "4");
}

TEST(ReleaseDay, CutsAnRfc3339TimeToItsDate) {
  EXPECT_EQ(release_day("2023-11-02T08:00:00Z"), "2023-11-02");
  EXPECT_EQ(release_day("2023-11-02"), "2023-11-02");
  // Nine ASCII bytes and a two-byte é: a cut at ten would leave broken UTF-8, so the text is
  // returned whole.
  EXPECT_EQ(release_day("2023-11-0\xC3\xA9"), "2023-11-0\xC3\xA9");
  // Kinds are matched by case, so Paid is unknown and falls back to Free.
  EXPECT_EQ(chart_of_kind("Paid"), stores::Chart::Free);
  EXPECT_EQ(chart_of_kind("grossing"), stores::Chart::Grossing);
}

}  // namespace
}  // namespace quorvix::engine
