/*
 * Runs the store adapters against a fake server and a clock that moves only when told, to check
 * which path each operation requests, which limiter it charges and when it may start. The fixture
 * builds one Fetcher and from it the queued and burst adapters, so both spend slots of the same
 * limiters. Tests set time.now back to start to make requests arrive at the same moment, then read
 * the waits from time.sleeps or a limiter's next(). GoogleTest builds a new fixture for every
 * test, so slots don't carry over.
 */
#include "stores/store_source.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>

#include "stores/tests/support.h"
#include "testing/fake_store_server.h"

namespace quorvix::stores {
namespace {

using testing::Response;
using testing::SeenRequest;

std::string fixture(std::string_view name) { return read_fixture(name); }

// How many records an answer holds (of its part `part`); 0 for a failure.
template <class T, class F = std::identity>
size_t count(const StoreResult<T>& result, F part = {}) {
  // An empty list also counts as 0, so a check for more than 0 catches both a failure and an
  // answer without records. A member pointer such as &core::AppPage::similar picks the list out of
  // a result that isn't one itself.
  return result ? std::size(std::invoke(part, *result)) : 0;
}

// The fake stores answer every operation from the fixtures of the readers.
class StoreSourceTest : public ::testing::Test {
 protected:
  StoreSourceTest() {
    server.on("GET", "/search", Response::text(fixture("app_store/search.json")));
    // Lookups by id and by developer share one path, so the handler picks the fixture by the
    // query: a target with entity=software gets the developer's list.
    server.on("GET", "/lookup", [](const SeenRequest& request) {
      bool developer = request.target.find("entity=software") != std::string::npos;
      return Response::text(
          fixture(developer ? "app_store/developer.json" : "app_store/lookup.json"));
    });
    server.on("GET", "/us/app/id1600000001", Response::text(fixture("app_store/page.html")));
    server.on("GET", "/store/apps/details", Response::text(fixture("play/details.html")));
    server.on("GET", "/WebObjects/MZSearchHints.woa/wa/hints",
              Response::text(fixture("app_store/hints.plist")));
    server.on("GET", "/us/rss/topfreeapplications/limit=100/json",
              Response::text(fixture("app_store/chart.json")));
    server.on("GET", "/us/rss/customerreviews/page=1/id=1600000001/sortby=mostrecent/json",
              Response::text(fixture("app_store/reviews.json")));
    server.on("GET", "/icon-habits=w256", Response::text("\x89PNG picture"));
  }

  // When each limiter lets its next request start, the lookup limiter last.
  std::vector<MonoTime> limiter_times() const {
    // The order gives the indexes their meaning: first the sources as kSources lists them, then
    // the lookup limiter at kSources.size(). Reading next() must not take a slot, or two calls in
    // a row would differ.
    std::vector<MonoTime> times;
    for (const core::SourceInfo& info : core::kSources)
      times.push_back(fetcher.limiter(info.source).next());
    times.push_back(fetcher.lookup_limiter().next());
    return times;
  }

  // Declaration order matters: the fetcher's hooks point to `time` and its options come from
  // `server`, so both are built before it and destroyed after it. The adapters are made from the
  // fetcher and follow it.
  testing::FakeStoreServer server{store_test_hosts()};
  FakeTime time;
  Fetcher fetcher = fetcher_for(server, time);
  StoreAdapters adapters = make_store_adapters(fetcher);
  const MonoTime start = time.now;
};

TEST_F(StoreSourceTest, EveryOperationReachesItsReaderAndItsLimiter) {
  const std::vector<std::string> ids = {"1600000001", "1600000002"};
  constexpr size_t kLookup = core::kSources.size();
  // One past the last index of limiter_times(), so it matches no entry and every limiter must stay
  // where it was.
  constexpr size_t kNone = core::kSources.size() + 1;
  struct Case {
    std::string_view name;
    std::function<size_t(const StoreSource&)> call;  // answers how many records came back
    std::string_view path;
    // Casting a Source to this index works only while kSources lists the sources in the order of
    // their enum values.
    size_t limiter;  // index into limiter_times()
  } cases[] = {
      {"search",
       [](const StoreSource& s) {
         return count(s.search("habit", "us", core::Platform::Iphone, {}));
       },
       "/search", static_cast<size_t>(Source::AppleSearch)},
      {"lookup", [&](const StoreSource& s) { return count(s.lookup(ids, "us", {})); }, "/lookup",
       kLookup},
      {"app_page",
       [](const StoreSource& s) {
         return count(s.app_page("1600000001", "us", {}), &core::AppPage::similar);
       },
       "/us/app/id1600000001", static_cast<size_t>(Source::ApplePage)},
      {"play_page",
       [](const StoreSource& s) {
         return count(s.play_page("com.greenleaf.habits", "us", {}), &PlayPage::reviews);
       },
       "/store/apps/details", static_cast<size_t>(Source::Play)},
      {"hints", [](const StoreSource& s) { return count(s.hints("habit", "us", {})); },
       "/WebObjects/MZSearchHints.woa/wa/hints", static_cast<size_t>(Source::AppleHints)},
      {"top_chart",
       [](const StoreSource& s) { return count(s.top_chart(Chart::Free, std::nullopt, "us", {})); },
       "/us/rss/topfreeapplications/limit=100/json", static_cast<size_t>(Source::AppleFeeds)},
      {"feed_reviews",
       [](const StoreSource& s) { return count(s.feed_reviews("1600000001", "us", 1, {})); },
       "/us/rss/customerreviews/page=1/id=1600000001/sortby=mostrecent/json",
       static_cast<size_t>(Source::AppleFeeds)},
      {"page_reviews",
       [](const StoreSource& s) { return count(s.page_reviews("1600000001", "us", {})); },
       "/us/app/id1600000001", static_cast<size_t>(Source::ApplePage)},
      {"picture",
       [](const StoreSource& s) {
         return count(s.picture("https://play-lh.googleusercontent.com/icon-habits=w256", {}));
       },
       "/icon-habits=w256", kNone},
      {"developer_apps",
       [](const StoreSource& s) { return count(s.developer_apps("1500000001", "us", {})); },
       "/lookup", kLookup},
  };
  for (const auto& adapter : {adapters.queued, adapters.burst}) {
    for (const Case& c : cases) {
      std::vector<MonoTime> before = limiter_times();
      size_t seen_before = server.requests().size();
      EXPECT_GT(c.call(*adapter), 0u) << c.name;
      auto seen = server.requests();
      // Stops the test on a mismatch, since back() on an empty list would be undefined.
      ASSERT_EQ(seen.size(), seen_before + 1) << c.name;
      EXPECT_EQ(seen.back().path, c.path) << c.name;
      std::vector<MonoTime> after = limiter_times();
      for (size_t i = 0; i < after.size(); ++i) {
        // Checks both directions at once: the expected limiter must have moved and the others must
        // not. For "lookup" the lookup entry changes while the AppleSearch entry stays put.
        EXPECT_EQ(after[i] != before[i], i == c.limiter) << c.name << " limiter " << i;
      }
    }
  }
}

TEST_F(StoreSourceTest, TheBurstAdapterStartsAheadOfTheQueue) {
  // Six requests queue up on the play limiter at the same moment: 8 a minute, 7.5 s apart.
  for (int i = 0; i < 6; ++i) {
    // Without this reset a sleep would move the clock on, and the next request would arrive later
    // than the others.
    time.now = start;
    ASSERT_TRUE(adapters.queued->play_page("com.greenleaf.habits", "gb", {}).has_value());
  }
  // The first request has the slot at 0, so the sixth starts at 5 * 7.5 = 37.5 s.
  EXPECT_DOUBLE_EQ(seconds(time.sleeps.back() - start), 37.5);

  // A request a user waits for takes the next slot (45 s) but may start four intervals earlier.
  time.now = start;
  auto page = adapters.burst->play_page("com.greenleaf.habits", "gb", {});
  ASSERT_TRUE(page.has_value());
  EXPECT_EQ(page->info.name, "Habit Garden: Daily Planner");
  // The seventh slot is at 6 * 7.5 = 45 s, less 4 * 7.5 = 30 s.
  EXPECT_DOUBLE_EQ(seconds(time.sleeps.back() - start), 15.0);

  // It still used a slot: the queue behind it moves back by one interval.
  time.now = start;
  ASSERT_TRUE(adapters.queued->play_page("com.greenleaf.habits", "gb", {}).has_value());
  // The eighth slot is at 7 * 7.5 = 52.5 s; had the burst request taken none, this would be 45 s.
  EXPECT_DOUBLE_EQ(seconds(time.sleeps.back() - start), 52.5);
  EXPECT_EQ(server.requests().size(), 8u);
}

TEST_F(StoreSourceTest, LookupsAndDeveloperAppsShareTheLookupLimiter) {
  const std::vector<std::string> ids = {"1600000001"};
  ASSERT_TRUE(adapters.queued->lookup(ids, "us", {}).has_value());
  time.now = start;
  ASSERT_TRUE(adapters.burst->developer_apps("1500000001", "us", {}).has_value());
  time.now = start;
  ASSERT_TRUE(adapters.queued->developer_apps("1500000001", "us", {}).has_value());

  // 8 a minute: the three took the slots at 0, 7.5 and 15 s, so the next is at 22.5 s.
  EXPECT_DOUBLE_EQ(seconds(fetcher.lookup_limiter().next() - start), 22.5);
  // Searches, on the same host and source, keep their own pace.
  EXPECT_EQ(fetcher.limiter(Source::AppleSearch).next(), start);
  time.now = start;
  ASSERT_TRUE(adapters.queued->search("habit", "us", core::Platform::Ipad, {}).has_value());
  EXPECT_DOUBLE_EQ(seconds(fetcher.limiter(Source::AppleSearch).next() - start), 6.0);
}

TEST_F(StoreSourceTest, AnAbandonedRequestSendsNothingAndKeepsItsSlot) {
  // A limiter whose sleep ends as soon as the caller stops waiting.
  LimiterHooks hooks = time.hooks();
  // The clock isn't moved here, so both searches are made at `start`; false reports that the wait
  // was cut short.
  hooks.sleep_until = [](MonoTime, std::stop_token stop) { return !stop.stop_requested(); };
  Fetcher stopping = shared_fetcher({.http = options_for(server), .limiter_hooks = hooks});
  SourceAdapter adapter(stopping, false);

  ASSERT_TRUE(adapter.search("habit", "us", core::Platform::Iphone, {}).has_value());
  std::stop_source gone;
  gone.request_stop();
  auto search = adapter.search("habit", "us", core::Platform::Iphone, gone.get_token());
  EXPECT_EQ(search, std::unexpected(StoreError::offline()));
  EXPECT_EQ(server.requests().size(), 1u);
  // Two slots of 6 s are used up, the second by the search that was never sent. Had it been given
  // back, next() would be at 6 s.
  EXPECT_DOUBLE_EQ(seconds(stopping.limiter(Source::AppleSearch).next() - start), 12.0);
}

TEST_F(StoreSourceTest, PlayRequestsAreCheckedBeforeTheyAreSent) {
  for (const auto& adapter : {adapters.queued, adapters.burst}) {
    EXPECT_EQ(adapter->play_page("com.bad-name", "us", {}),
              std::unexpected(StoreError::not_found()));
    EXPECT_EQ(adapter->play_page("com.greenleaf.habits", "xx", {}),
              std::unexpected(StoreError::not_found()));
  }
  EXPECT_TRUE(server.requests().empty());
  // The limiter hasn't moved either, so a refused package name or country costs no slot.
  EXPECT_EQ(fetcher.limiter(Source::Play).next(), start);
}

}  // namespace
}  // namespace quorvix::stores
