/*
 * Checks what recording one search answer does to the database: the latest answer, the day's check
 * and ranks, the history of result lists, the job behind the answer and the rank changes handed
 * back. A test builds a SearchAnswer, passes it through the fixture's record helper and reads the
 * tables back with scalar, latest or lists. Those readers rely on the one query the fixture
 * inserts having id 1. History rows take their meaning from the rows before them, so where a test
 * records several answers, both the order of the calls and the times in them matter.
 */
#include "db/observations/search_results.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "db/day.h"
#include "db/jobs.h"
#include "db/leb128.h"
#include "testing/test_db.h"

namespace quorvix::db {
namespace {

// The tests place their answers by offsets from this time. An offset of a minute must stay within
// the same stored day, while kDaySecs must reach the next one.
constexpr std::int64_t kAt = 1'700'000'000;
constexpr std::int64_t kDaySecs = 86'400;
constexpr std::int64_t kQuery = 1;

// Leaving out ratings or rating gives nullopt, which ends up as null in the stored top list. A
// count of 0 is a different input, although it adds the same 0.0 to the score.
core::AppInfo rec(std::string key, std::string name = "Some App",
                  std::optional<std::uint64_t> ratings = std::nullopt,
                  std::optional<double> rating = std::nullopt) {
  core::AppInfo info;
  info.key = std::move(key);
  info.name = std::move(name);
  info.ratings = ratings;
  info.rating = rating;
  return info;
}

// The ids run upwards without gaps: id_range(1000, 10) gives 1000 to 1009.
std::vector<std::uint64_t> id_range(std::uint64_t first, std::size_t n) {
  std::vector<std::uint64_t> ids(n);
  for (std::size_t i = 0; i < n; ++i) ids[i] = first + i;
  return ids;
}

// Records for the first `n` ids.
std::vector<core::AppInfo> records_for(std::span<const std::uint64_t> ids, std::size_t n) {
  // The key is the id in decimal, so a record and its entry in the id list name the same app. The
  // result is shorter than n when there are fewer ids.
  std::vector<core::AppInfo> out;
  for (std::size_t i = 0; i < n && i < ids.size(); ++i) out.push_back(rec(std::to_string(ids[i])));
  return out;
}

// The row of the latest table, decoded. The three score fields are null together when the answer
// carries too few records to be scored.
struct Latest {
  std::int64_t total;
  std::vector<std::uint64_t> apps;
  nlohmann::json top;
  std::optional<std::int64_t> difficulty;
  std::optional<double> from_ratings, from_names;
  std::string source;
};

// GoogleTest builds a new fixture object for each test, so no test sees rows that another one
// wrote.
class SearchResultsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    t_.exec(
        "INSERT INTO keywords VALUES (1,'Photo Editor','photo editor');"
        "INSERT INTO queries VALUES (1,1,'us','iphone');");
  }

  std::vector<RankChange> record(const SearchAnswer& answer,
                                 std::optional<std::int64_t> job = std::nullopt,
                                 std::int64_t query = kQuery) {
    // The last argument is the same for each call; what places an answer in time is its own `at`.
    // A failed call is reported here and then yields an empty change list, so the test carries on.
    auto changes = record_search_result(t_.db(), query, answer, job, kAt + 7 * kDaySecs);
    EXPECT_TRUE(changes) << debug_text(changes.error());
    return changes.value_or(std::vector<RankChange>{});
  }

  // An App Store app row, watched from the given day when there is one.
  std::int64_t app(std::string_view key, std::optional<std::int64_t> since = std::nullopt) {
    // The row id is assigned by the database and read back below, because rank changes and ranks
    // name apps by that id and not by the store key.
    t_.exec(fmt::format("INSERT INTO apps (store,key,name,seen_at) VALUES ('ios','{}','App {}',0)",
                        key, key));
    std::int64_t id =
        scalar(fmt::format("SELECT id FROM apps WHERE store='ios' AND key='{}'", key));
    // `since` is a day number as returned by day_of, not a time in seconds.
    if (since) t_.exec(fmt::format("INSERT INTO watched VALUES ({},{})", id, *since));
    return id;
  }

  std::int64_t scalar(const std::string& sql) {
    auto v = t_->read([&](Connection& c) { return c.query_one<std::int64_t>(sql); });
    // The streamed message is evaluated only when the check fails, so error() is not asked of a
    // result that holds a value. The caller then gets -1, which no expected value in these tests
    // equals.
    EXPECT_TRUE(v) << sql << ": " << debug_text(v.error());
    return v.value_or(-1);
  }

  Latest latest() {
    auto row = t_->read([](Connection& c) {
      return c.query_one<std::int64_t, Blob, std::string, std::optional<std::int64_t>,
                         std::optional<double>, std::optional<double>, std::string>(
          "SELECT total,apps,top,difficulty,from_ratings,from_names,source FROM latest "
          "WHERE query_id=1");
    });
    EXPECT_TRUE(row);
    // EXPECT_TRUE reports but does not return, so this guard is needed before the row is
    // dereferenced.
    if (!row) return {};
    auto& [total, apps, top, difficulty, from_ratings, from_names, source] = *row;
    return {total,
            read_id_list(apps).value(),
            nlohmann::json::parse(top),
            difficulty,
            from_ratings,
            from_names,
            source};
  }

  // Gives the stored text unparsed, because a JSON comparison treats 5.0 and 5 as equal and would
  // hide how a rating was written.
  std::string top_text() {
    return t_
        ->read([](Connection& c) {
          return c.query_one<std::string>("SELECT top FROM latest WHERE query_id=1");
        })
        .value_or("?");
  }

  // Each stored result list as (at, total, the list it stands for), resolved through the
  // empty-list rule.
  std::vector<std::tuple<std::int64_t, std::int64_t, std::vector<std::uint64_t>>> lists() {
    std::vector<std::tuple<std::int64_t, std::int64_t, std::vector<std::uint64_t>>> out;
    t_->read([&](Connection& c) -> DbResult<void> {
      // A second statement with the same filter and order supplies the totals, since
      // next_result_list_row hands back only the time and the blob. Both must be stepped once per
      // row to stay on the same one.
      auto totals = c.prepare("SELECT total FROM result_lists WHERE query_id=1 ORDER BY at");
      auto st = c.prepare("SELECT at,apps FROM result_lists WHERE query_id=1 ORDER BY at");
      EXPECT_TRUE(st && totals);
      std::vector<std::uint64_t> last_full;
      for (;;) {
        auto row = next_result_list_row(*st);
        EXPECT_TRUE(row) << debug_text(row.error());
        // A failed read and the end of the rows both leave the loop. The check above has already
        // reported the failure, while the end is a successful result holding nothing.
        if (!row || !*row) break;
        EXPECT_TRUE(totals->step().value_or(false));
        const std::int64_t total = totals->get<std::int64_t>(0).value();
        const auto& [at, apps] = **row;
        if (!apps.empty()) last_full = read_id_list(apps).value();
        // An empty blob has two meanings and the total tells them apart. With a total above 0 it
        // repeats the last full list; with total 0 the answer really had no apps, and last_full
        // stays as it was for later rows.
        out.emplace_back(at, total, total > 0 ? last_full : std::vector<std::uint64_t>{});
      }
      return {};
    });
    return out;
  }

  // Counts blobs stored empty, whether they repeat an earlier list or come from an answer without
  // ids.
  std::int64_t empty_lists() {
    return scalar("SELECT count(*) FROM result_lists WHERE length(apps)=0");
  }

  testing::TestDb t_;
};

TEST_F(SearchResultsTest, StoresTheWholeAnswerAndTheDaysTopTen) {
  SearchAnswer answer;
  answer.ids = id_range(1000, 200);
  answer.results = records_for(answer.ids, 25);
  answer.results[0].ratings = 120;
  answer.results[0].rating = 4.7;
  answer.results[1].rating = 5.0;
  // JSON has no way to write NaN, so this rating has to come back as null.
  answer.results[2].rating = std::nan("");
  // Apps past the tenth never count towards the score.
  for (std::size_t i = 10; i < 25; ++i) {
    answer.results[i].ratings = 1'000'000;
    answer.results[i].name = "Photo Editor";
  }
  answer.at = kAt;
  record(answer);

  Latest l = latest();
  EXPECT_EQ(l.total, 200);
  EXPECT_EQ(l.apps, answer.ids);
  EXPECT_EQ(l.source, "device");
  ASSERT_EQ(l.top.size(), 25u);
  // The latest top list names apps by row id, whereas the day's check further down keeps the
  // store's own ids.
  EXPECT_EQ(l.top[0][0], scalar("SELECT id FROM apps WHERE key='1000'"));
  EXPECT_TRUE(top_text().starts_with(
      fmt::format("[[{},120,4.7],[{},null,5.0],[{},null,null],", l.top[0][0].get<std::int64_t>(),
                  l.top[1][0].get<std::int64_t>(), l.top[2][0].get<std::int64_t>())))
      << top_text();
  // Only the first record has a ratings count, so it makes up the whole sum: 8 * log10(121) / 5 is
  // about 3.33, which rounds to the difficulty 3. Any of the million-rating apps counted by
  // mistake would add 8.
  const double first = 8 * std::log10(121.0) / 5;
  EXPECT_DOUBLE_EQ(l.from_ratings.value(), first);
  EXPECT_EQ(l.from_names, 0.0);
  EXPECT_EQ(l.difficulty, 3);

  const std::int64_t day = day_of(kAt);
  EXPECT_EQ(scalar(fmt::format("SELECT total FROM checks WHERE query_id=1 AND day={}", day)), 200);
  EXPECT_EQ(scalar(fmt::format("SELECT difficulty FROM checks WHERE day={}", day)), 3);
  EXPECT_EQ(scalar("SELECT formula FROM checks"), 1);
  auto top = t_->read([](Connection& c) { return c.query_one<Blob>("SELECT top FROM checks"); });
  EXPECT_EQ(read_id_list(top.value()).value(), id_range(1000, 10));
  // App rows come from the 25 records; the other 175 ids appear only in the id lists.
  EXPECT_EQ(scalar("SELECT count(*) FROM apps"), 25);
  EXPECT_EQ(scalar("SELECT total FROM result_lists"), 200);
}

// Five records for 200 ids are not enough to judge the first ten places, so the score is null
// rather than a low number. The records themselves are still stored.
TEST_F(SearchResultsTest, TooFewRecordsLeaveTheScoreEmpty) {
  SearchAnswer answer;
  answer.ids = id_range(1000, 200);
  answer.results = records_for(answer.ids, 5);
  answer.at = kAt;
  record(answer);
  Latest l = latest();
  EXPECT_EQ(l.difficulty, std::nullopt);
  EXPECT_EQ(l.from_ratings, std::nullopt);
  EXPECT_EQ(l.from_names, std::nullopt);
  EXPECT_EQ(scalar("SELECT difficulty IS NULL FROM checks"), 1);
  EXPECT_EQ(l.top.size(), 5u);
}

// A leading plus is accepted, so "+34" counts as 34, while "x1" and "-5" give no id and drop out
// of the list and the total. All four records are still stored as apps and in the top list.
TEST_F(SearchResultsTest, ReadsIdsFromTheKeysWhenTheAnswerHasNone) {
  SearchAnswer answer;
  answer.results = {rec("12"), rec("+34"), rec("x1"), rec("-5")};
  answer.at = kAt;
  record(answer);
  Latest l = latest();
  EXPECT_EQ(l.apps, (std::vector<std::uint64_t>{12, 34}));
  EXPECT_EQ(l.total, 2);
  EXPECT_EQ(l.top.size(), 4u);
  EXPECT_EQ(scalar("SELECT count(*) FROM apps WHERE key IN ('12','+34','x1','-5')"), 4);
  EXPECT_EQ(scalar("SELECT total FROM checks"), 2);
}

TEST_F(SearchResultsTest, ScoresRatingsAndNamesOfTheFirstTenApps) {
  struct Case {
    std::optional<std::uint64_t> ratings;
    double part;
  } cases[] = {{99'999, 8.0}, {9, 1.6}, {std::nullopt, 0.0}, {5'000'000, 8.0}, {0, 0.0}};
  // The part of one app is 8 * log10(ratings + 1) / 5, capped at 8. 99,999 ratings give 8 * 5 / 5
  // = 8, 9 ratings give 1.6, and five million stay at 8.
  for (const Case& c : cases) {
    std::vector<core::AppInfo> one = {rec("1", "Other", c.ratings)};
    auto score = difficulty_score("photo editor", one, 1);
    ASSERT_TRUE(score);
    EXPECT_NEAR(score->from_ratings, c.part, 1e-12) << c.ratings.value_or(0);
  }

  SearchAnswer answer;
  for (int i = 0; i < 5; ++i) {
    // The keyword is "photo editor", and a name with "Editors" still counts as a match. Each of
    // these five apps adds 8 for ratings and 2 for its name, hence 40 and 10.
    answer.results.push_back(rec(std::to_string(100 + i), "Photo Editors Pro", 99'999 + i));
  }
  for (int i = 0; i < 5; ++i) answer.results.push_back(rec(std::to_string(200 + i), "Camera"));
  answer.at = kAt;
  record(answer);
  Latest l = latest();
  EXPECT_EQ(l.from_ratings, 40.0);
  EXPECT_EQ(l.from_names, 10.0);
  EXPECT_EQ(l.difficulty, 50);

  // A sum of at most ten apps, not an average; nothing at all scores zero.
  EXPECT_EQ(difficulty_score("x", {}, 0), (DifficultyScore{0, 0.0, 0.0}));
  std::vector<core::AppInfo> three = {rec("1", "x", 99'999), rec("2", "x", 99'999),
                                      rec("3", "x", 99'999)};
  // The third argument equals the number of records, so a short list is scored here. Each app
  // gives 8 for ratings and 2 for the name "x", and three of them make 30.
  EXPECT_EQ(difficulty_score("x", three, 3)->value, 30);
  // 4.8 rounds to 5.
  std::vector<core::AppInfo> mixed = {rec("1", "a", 9), rec("2", "b", 99)};
  // 9 ratings give 1.6 and 99 give 3.2; neither name matches the keyword.
  EXPECT_EQ(difficulty_score("x", mixed, 2)->value, 5);
}

// A list equal to the one before it is stored as an empty blob with its real total, and a reader
// has to look back to the last full list. Order is part of the comparison: 6, 5, 7 is stored in
// full after 5, 6, 7.
TEST_F(SearchResultsTest, RepeatedAnswersStoreAnEmptyList) {
  SearchAnswer a;
  a.ids = {5, 6, 7};
  a.at = kAt;
  record(a);
  a.at = kAt + 60;
  record(a);
  SearchAnswer b;
  b.ids = {6, 5, 7};
  b.at = kAt + 120;
  record(b);
  EXPECT_EQ(scalar(fmt::format("SELECT length(apps) FROM result_lists WHERE at={}", kAt + 60)), 0);
  EXPECT_EQ(scalar(fmt::format("SELECT total FROM result_lists WHERE at={}", kAt + 60)), 3);
  EXPECT_GT(scalar(fmt::format("SELECT length(apps) FROM result_lists WHERE at={}", kAt + 120)), 0);
  using L = std::vector<std::uint64_t>;
  auto rows = lists();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(std::get<2>(rows[1]), (L{5, 6, 7}));
  EXPECT_EQ(std::get<2>(rows[2]), (L{6, 5, 7}));

  // An answer without ids is its own empty list and does not break the chain.
  SearchAnswer none;
  none.at = kAt + 180;
  record(none);
  b.at = kAt + 240;
  record(b);
  rows = lists();
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(std::get<1>(rows[3]), 0);
  EXPECT_EQ(std::get<2>(rows[4]), (L{6, 5, 7}));
  // The row is compared with the last list that had apps, at kAt + 120, and not with the answer
  // without ids in between. That is why it can be stored empty.
  EXPECT_EQ(scalar(fmt::format("SELECT length(apps) FROM result_lists WHERE at={}", kAt + 240)), 0);
}

// Answers that land at or before stored rows (a shared answer recorded twice, an older
// pool answer) keep every row standing for its own list.
TEST_F(SearchResultsTest, LateAnswersKeepEveryListItsOwn) {
  using L = std::vector<std::uint64_t>;
  auto answer = [](L ids, std::int64_t at) {
    SearchAnswer a;
    a.ids = std::move(ids);
    a.at = at;
    a.source = "shared";
    return a;
  };
  // The same answer twice: still a full list, not one that leans on itself.
  record(answer({1, 2, 3}, kAt));
  // The second call replaces the row with the same time. Were it compared with that row, it would
  // be stored empty with nothing before it to stand for.
  record(answer({1, 2, 3}, kAt));
  EXPECT_EQ(lists(), (decltype(lists()){{kAt, 3, L{1, 2, 3}}}));
  EXPECT_EQ(empty_lists(), 0);

  record(answer({1, 2, 3}, kAt + 100));  // empty: the same as at kAt
  ASSERT_EQ(empty_lists(), 1);

  // A different list slipped in between: the later row keeps meaning 1, 2, 3.
  record(answer({9, 8}, kAt + 50));
  // The row at kAt + 100 was stored empty and leaned on kAt. Left empty, it would now read as 9,
  // 8, so recording the row in between has to give it its own list.
  EXPECT_EQ(lists(),
            (decltype(lists()){
                {kAt, 3, L{1, 2, 3}}, {kAt + 50, 2, L{9, 8}}, {kAt + 100, 3, L{1, 2, 3}}}));

  // The first row replaced by another list: the rows after it keep theirs.
  record(answer({4}, kAt + 150));  // full
  record(answer({4}, kAt + 200));  // empty, leans on kAt + 150
  record(answer({7, 7}, kAt + 150));
  EXPECT_EQ(lists(), (decltype(lists()){{kAt, 3, L{1, 2, 3}},
                                        {kAt + 50, 2, L{9, 8}},
                                        {kAt + 100, 3, L{1, 2, 3}},
                                        {kAt + 150, 2, L{7, 7}},
                                        {kAt + 200, 1, L{4}}}));

  // An older answer equal to the list before it is stored empty and changes nothing after.
  record(answer({9, 8}, kAt + 60));
  EXPECT_EQ(scalar(fmt::format("SELECT length(apps) FROM result_lists WHERE at={}", kAt + 60)), 0);
  // The new row at kAt + 60 pushes the one at kAt + 100 to index 3.
  EXPECT_EQ(std::get<2>(lists()[3]), (L{1, 2, 3}));
}

// Covers an app that moves, one that arrives, one that leaves, one absent both times and one
// watched only after the first check. A standing is a place together with the total, so a new
// total alone counts as a change.
TEST_F(SearchResultsTest, ListsRankChangesOfWatchedApps) {
  const std::int64_t day0 = day_of(kAt);
  const std::int64_t in_both = app("101", day0);
  const std::int64_t arrives = app("102", day0);
  const std::int64_t leaves = app("103", day0);
  const std::int64_t never = app("104", day0);
  const std::int64_t late = app("105", day0 + 5);  // watched after the first check
  app("106");                                      // not watched
  // The same key exists in another store, so a key alone does not identify an app; this row must
  // not show up among the changes.
  t_.exec("INSERT INTO apps (store,key,name,seen_at) VALUES ('play','101','Play twin',0)");

  SearchAnswer first;
  // 101 appears twice. The first place counts, and the repeat still adds to the total of 4.
  first.ids = {103, 101, 900, 101};
  first.at = kAt;
  auto changes = record(first);
  // The first answer: every watched App Store app, none seen before.
  EXPECT_EQ(changes.size(), 5u);
  for (const RankChange& c : changes) EXPECT_EQ(c.before, RankState::never_checked());
  auto find = [](const std::vector<RankChange>& cs, std::int64_t id) -> const RankChange* {
    auto it =
        std::find_if(cs.begin(), cs.end(), [&](const RankChange& c) { return c.app_id == id; });
    return it == cs.end() ? nullptr : &*it;
  };
  ASSERT_TRUE(find(changes, in_both));
  EXPECT_EQ(find(changes, in_both)->now, RankState::ranked(2, 4));  // its first place
  EXPECT_EQ(find(changes, leaves)->now, RankState::ranked(1, 4));
  EXPECT_EQ(find(changes, never)->now, RankState::not_in_results(4));
  // Only apps that have a place get a row, here 101 and 103. Absence is worked out from the check
  // and its total.
  EXPECT_EQ(scalar("SELECT count(*) FROM ranks"), 2);

  SearchAnswer second;
  second.ids = {101, 102, 900, 901, 902};
  second.at = kAt + 7 * kDaySecs;
  changes = record(second);
  EXPECT_EQ(find(changes, in_both)->before, RankState::ranked(2, 4));
  EXPECT_EQ(find(changes, in_both)->now, RankState::ranked(1, 5));
  EXPECT_EQ(find(changes, arrives)->before, RankState::not_in_results(4));
  EXPECT_EQ(find(changes, arrives)->now, RankState::ranked(2, 5));
  EXPECT_EQ(find(changes, leaves)->now, RankState::not_in_results(5));
  // Absent both times: the total alone moved.
  EXPECT_EQ(find(changes, never)->before, RankState::not_in_results(4));
  EXPECT_EQ(find(changes, never)->now, RankState::not_in_results(5));
  // Watched only after the previous check: nothing was known then.
  EXPECT_EQ(find(changes, late)->before, RankState::never_checked());

  // Unchanged standings are not listed.
  second.at += kDaySecs;
  changes = record(second);
  EXPECT_TRUE(changes.empty());
}

// A later check on the same day takes over that day's row and ranks, but the result list history
// keeps both answers.
TEST_F(SearchResultsTest, ASecondCheckOfTheDayReplacesTheDay) {
  const std::int64_t a = app("101", 0);
  const std::int64_t b = app("102", 0);
  SearchAnswer yesterday;
  yesterday.ids = {101, 102};
  yesterday.at = kAt - kDaySecs;
  record(yesterday);
  SearchAnswer morning;
  morning.ids = {102, 101, 5};
  morning.at = kAt;
  record(morning);
  SearchAnswer evening;
  evening.ids = {101, 7, 8, 9};
  evening.at = kAt + 60;
  auto changes = record(evening);

  const std::int64_t day = day_of(kAt);
  EXPECT_EQ(scalar(fmt::format("SELECT count(*) FROM checks WHERE day={}", day)), 1);
  EXPECT_EQ(scalar(fmt::format("SELECT total FROM checks WHERE day={}", day)), 4);
  // 102 had a rank in the morning and is gone in the evening, so its row must go as well; only 101
  // is left.
  EXPECT_EQ(scalar(fmt::format("SELECT count(*) FROM ranks WHERE day={}", day)), 1);
  EXPECT_EQ(scalar(fmt::format("SELECT rank FROM ranks WHERE day={} AND app_id={}", day, a)), 1);
  // Compared with the morning's check, not yesterday's.
  ASSERT_EQ(changes.size(), 2u);
  // The order of the returned changes is not relied on. App a was inserted first and has the lower
  // row id.
  std::sort(changes.begin(), changes.end(),
            [](const RankChange& x, const RankChange& y) { return x.app_id < y.app_id; });
  EXPECT_EQ(changes[0], (RankChange{a, RankState::ranked(2, 3), RankState::ranked(1, 4)}));
  EXPECT_EQ(changes[1], (RankChange{b, RankState::ranked(1, 3), RankState::not_in_results(4)}));
  EXPECT_EQ(scalar("SELECT count(*) FROM result_lists"), 3);
}

TEST_F(SearchResultsTest, FinishesTheJobAndClearsTheFailure) {
  // Two jobs are queued in one run, so finishing the first leaves the run open.
  auto run = enqueue_jobs(
      t_.db(),
      std::vector<NewJob>{{"search", "search:1", core::Source::AppleSearch, {}, 1, kQuery},
                          {"search", "search:2", core::Source::AppleSearch, {}, 1, {}}},
      false, kAt);
  ASSERT_TRUE(run && *run);
  t_.exec(fmt::format("INSERT INTO failures VALUES (1,{},'The store did not answer.')", kAt));
  const std::int64_t job = scalar("SELECT id FROM jobs WHERE key='search:1'");

  SearchAnswer answer;
  answer.ids = {1};
  answer.source = "shared";
  answer.at = kAt;
  record(answer, job);
  EXPECT_EQ(scalar("SELECT count(*) FROM jobs WHERE key='search:1'"), 0);
  EXPECT_EQ(scalar("SELECT count(*) FROM failures"), 0);
  // Packs two counters into one number: 11 means one job done and one answer shared.
  EXPECT_EQ(scalar(fmt::format("SELECT done*10+shared FROM runs WHERE id={}", **run)), 11);
  EXPECT_EQ(scalar(fmt::format("SELECT finished IS NULL FROM runs WHERE id={}", **run)), 1);
  EXPECT_EQ(latest().source, "shared");
}

// The answer carries records and a job, so a partial write would show: app rows would appear or
// the job would be gone. With an unknown query neither may happen.
TEST_F(SearchResultsTest, UnknownQueryWritesNothing) {
  auto run = enqueue_jobs(
      t_.db(), std::vector<NewJob>{{"search", "search:9", core::Source::AppleSearch, {}, 1, {}}},
      false, kAt);
  ASSERT_TRUE(run);
  const std::int64_t job = scalar("SELECT id FROM jobs");
  SearchAnswer answer;
  answer.results = {rec("12"), rec("13")};
  answer.at = kAt;
  auto result = record_search_result(t_.db(), 9, answer, job, kAt);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, DbErrorKind::NotFound);
  for (std::string_view table : {"apps", "latest", "checks", "result_lists", "ranks"}) {
    EXPECT_EQ(scalar(fmt::format("SELECT count(*) FROM {}", table)), 0) << table;
  }
  EXPECT_EQ(scalar("SELECT count(*) FROM jobs"), 1);
}

// An empty blob is a valid row that the reader hands on as it is; resolving it is left to the
// caller. A text cell in the same column is an error, not the end of the rows.
TEST(ResultListRows, StopAtACellThatIsNotABlob) {
  testing::TestDb t;
  t.exec(
      "INSERT INTO keywords VALUES (1,'a','a'); INSERT INTO queries VALUES (1,1,'us','iphone');"
      "INSERT INTO result_lists VALUES (1,10,'device',1,x'05'),(1,20,'device',1,x''),"
      "(1,30,'device',1,'text');");
  t->read([](Connection& c) -> DbResult<void> {
    auto st = c.prepare("SELECT at,apps FROM result_lists WHERE query_id=?1 ORDER BY at");
    EXPECT_TRUE(st && st->bind(1, 1));
    auto r = next_result_list_row(*st);
    EXPECT_EQ(r.value(), (std::pair<std::int64_t, Blob>{10, Blob{5}}));
    r = next_result_list_row(*st);
    EXPECT_EQ(r.value(), (std::pair<std::int64_t, Blob>{20, Blob{}}));
    r = next_result_list_row(*st);
    EXPECT_FALSE(r);
    return {};
  });
}

}  // namespace
}  // namespace quorvix::db
