/*
 * Runs reach jobs, which find how few letters of a keyword must be typed before the store suggests
 * it, and hints jobs, which store one list of suggestions. A reach job asks for the whole word
 * first and, if that shows the keyword, searches by halves among its shorter prefixes. It uses
 * lists stored within the day in place of requests. The result goes into reach, and the alert hook
 * gets it next to an earlier day's reading. The fake suggester is steered by from_ and notes what
 * it was asked.
 */
#include "engine/runner/reach_job.h"

#include <gtest/gtest.h>

#include <set>

#include "db/observations/reach.h"
#include "db/observations/suggestions.h"
#include "engine/runner/hints_job.h"
#include "engine/runner/play_search_job.h"
#include "engine/runner/run_job.h"
#include "engine/runner/tests/runner_fixture.h"
#include "testing/log_capture.h"
#include "testing/scoped_tz.h"

namespace quorvix::engine {
namespace {

using quorvix::testing::Response;
using quorvix::testing::SeenRequest;
using testing::RunnerFixture;

constexpr std::string_view kHintsPath = "/WebObjects/MZSearchHints.woa/wa/hints";
// Twenty characters, with spaces after the 10th and the 14th.
constexpr std::string_view kWord = "meditation for sleep";

// Terms are put in as they stand, so they must not hold characters that mean something in XML.
std::string plist(const std::vector<std::string>& terms) {
  std::string body = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>hints</key><array>";
  for (const std::string& term : terms) {
    body += "<dict><key>term</key><string>" + term + "</string></dict>";
  }
  return body + "</array></dict></plist>";
}

// The store as a suggester that shows the keyword, in another case and spacing, second
// in the list once at least `from` characters of it are typed (0: never), and counts what
// it is asked.
class ReachJobTest : public RunnerFixture {
 protected:
  void SetUp() override {
    RunnerFixture::SetUp();
    server_.on("GET", std::string(kHintsPath), [this](const SeenRequest& request) {
      const std::string term = testing::query_param(request, "term");
      // The handler and the test both use asked_, so each takes this lock.
      std::lock_guard lock(hints_mutex_);
      asked_.push_back(term);
      // An entry that is not the keyword comes first, so a correct reading gives place 2 and a
      // mere "found" would not pass for it.
      std::vector<std::string> list = {term + " app"};
      if (from_ > 0 && term.size() >= from_ && kWord.starts_with(term)) {
        // Matches kWord only after case and spacing are evened out.
        list.push_back("Meditation  For SLEEP");
      }
      return Response::text(plist(list));
    });
    RunnerHooks hooks;
    hooks.suggest_alerts = [this](Engine&, std::string_view keyword, std::string_view country,
                                  std::optional<std::int64_t> before,
                                  std::optional<std::int64_t> now) -> db::DbResult<void> {
      alerts_.push_back({std::string(keyword), std::string(country), before, now});
      return {};
    };
    runner_ = std::make_shared<Runner>(*engine_, stores::make_store_adapters(*fetcher_).queued,
                                       std::move(hooks));
  }

  JobResult reach(std::string_view word, std::string_view country = "us") {
    db::Job job = taken_job(1, "reach");
    job.payload = {{"word", word}, {"country", country}};
    return run_job(*runner_, job);
  }
  // Hands over the terms and empties the list, so each call covers only the requests since the one
  // before.
  std::vector<std::string> asked() {
    std::lock_guard lock(hints_mutex_);
    return std::exchange(asked_, {});
  }
  // The newest day's reading as "letters place", with a dash for a value that is null.
  std::string reading(std::string_view word = kWord) {
    return text(fmt::format(
        "SELECT coalesce(letters,'-')||' '||coalesce(place,'-') FROM reach WHERE norm='{}' "
        "ORDER BY day DESC LIMIT 1",
        word));
  }

  struct Alert {
    std::string keyword, country;
    std::optional<std::int64_t> before, now;
    bool operator==(const Alert&) const = default;
  };

  // Readings are kept by day, so the zone is fixed to keep the day's edges the same on each
  // machine.
  quorvix::testing::ScopedTz tz_{"UTC"};
  std::mutex hints_mutex_;
  std::size_t from_ = 0;  // in bytes, which for this ASCII word are its characters
  std::vector<std::string> asked_;
  std::vector<Alert> alerts_;
};

// char_ends gives the byte at which each character ends: the four take 1, 2, 3 and 4 bytes, so the
// ends are 1, 3, 6 and 10. candidate_lengths counts characters and leaves out the whole word. "ab
// cd" loses 3, which ends in the space, and 5, which is the word itself. The 30-character word
// shows that prefixes stop at 25.
TEST(ReachCandidates, CountScalarValuesAndSkipPrefixesEndingInASpace) {
  EXPECT_EQ(char_ends("añ€😀"), (std::vector<std::size_t>{1, 3, 6, 10}));
  struct Case {
    std::string_view word;
    std::vector<std::size_t> lengths;
  } cases[] = {
      {"a", {}},
      {"ab cd", {1, 2, 4}},
      {"ñandú", {1, 2, 3, 4}},
      {"abcdefghijklmnopqrstuvwxyz0123",
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25}},
  };
  for (const Case& c : cases) EXPECT_EQ(candidate_lengths(c.word), c.lengths) << c.word;
}

TEST_F(ReachJobTest, FindsTheFewestLettersAndNeverAsksAPrefixEndingInASpace) {
  std::size_t most = 0;
  // Goes through every threshold, from 0, where the word is not suggested at all, to 20, where
  // only the whole word shows it.
  for (std::size_t from = 0; from <= kWord.size(); ++from) {
    now_ += 2 * 86'400;  // yesterday's lists are stale
    from_ = from;
    ASSERT_TRUE(reach(kWord)) << from;
    const std::vector<std::string> terms = asked();
    ASSERT_FALSE(terms.empty());
    EXPECT_EQ(terms.front(), kWord) << "the whole word comes first";
    for (const std::string& term : terms) EXPECT_FALSE(term.ends_with(' ')) << term;
    if (from == 0) {
      EXPECT_EQ(terms.size(), 1u) << "no prefixes for a word never suggested";
      EXPECT_EQ(reading(), "- -");
      continue;
    }
    // Typing up to a space shows it only once the next letter is typed.
    const std::size_t letters =
        from == 11 || from == 15 ? from + 1 : std::max<std::size_t>(from, 1);
    EXPECT_EQ(reading(), fmt::format("{} 2", letters)) << from;
    most = std::max(most, terms.size());
    if (from == 7) {
      // The figure for a 20-character keyword suggested from its 7th character.
      EXPECT_EQ(terms.size(), 5u);
    }
  }
  // The whole word and a binary search over 17 candidates.
  EXPECT_LE(most, 6u);
  // One event for each of the 21 rounds, including the one without a suggestion.
  EXPECT_EQ(count_of(events(), "keywords"), static_cast<int>(kWord.size()) + 1);
}

TEST_F(ReachJobTest, StoredListsOfTheDayNarrowTheSearch) {
  from_ = 3;
  const std::int64_t now = now_.load();
  const std::vector<std::string> shows = {"medi", std::string(kWord)};
  const std::vector<std::string> lacks = {"me too"};
  ASSERT_TRUE(db::save_suggestions(db(), "us", "medi", shows, now - 100));
  ASSERT_TRUE(db::save_suggestions(db(), "us", "me", lacks, now - 100));
  // Exactly a day old, so already outside the limit, while the two lists above are 100 seconds
  // old.
  ASSERT_TRUE(db::save_suggestions(db(), "us", "m", lacks, now - 86'400));  // too old to use
  ASSERT_TRUE(reach(kWord));
  // Only "med" lies between what "me" lacks and what "medi" shows.
  EXPECT_EQ(asked(), (std::vector<std::string>{std::string(kWord), "med"}));
  EXPECT_EQ(reading(), "3 2");

  // The same job again that day asks nothing: every list it needs is stored.
  ASSERT_TRUE(reach(kWord));
  EXPECT_TRUE(asked().empty());
}

// A reading made earlier the same day does not count as "before", so running a job twice in a day
// raises nothing.
TEST_F(ReachJobTest, AlertsCompareOnlyWithAnEarlierDaysReading) {
  from_ = 5;
  ASSERT_TRUE(reach(kWord));  // no reading before
  ASSERT_TRUE(reach(kWord));  // the newest reading is today's
  EXPECT_TRUE(alerts_.empty());

  // Another word is needed, because kWord already has a reading for today.
  const std::string other = "sleep sounds";
  ASSERT_TRUE(db::save_reach(db(), "us", other, std::nullopt, now_.load() - 86'400));
  from_ = 0;
  ASSERT_TRUE(reach(other));
  ASSERT_EQ(alerts_.size(), 1u);
  // The hook is called even when neither day has a suggestion. Whether a pair is worth an alert is
  // left to the hook.
  EXPECT_EQ(alerts_[0], (Alert{other, "us", std::nullopt, std::nullopt}));

  now_ += 86'400;
  from_ = 5;
  ASSERT_TRUE(reach(kWord));
  ASSERT_EQ(alerts_.size(), 2u);
  // The same holds for 5 letters on both days: an unchanged reading is handed over too.
  EXPECT_EQ(alerts_[1], (Alert{std::string(kWord), "us", 5, 5}));
}

TEST_F(ReachJobTest, AStoreErrorKeepsTheListsFetchedAndWritesNoReading) {
  from_ = 3;
  int served = 0;
  server_.on("GET", std::string(kHintsPath), [&](const SeenRequest& request) {
    // The whole word and the first prefix are answered, the third request fails.
    if (++served > 2) return Response::text("", 503);
    return Response::text(plist({testing::query_param(request, "term"), std::string(kWord)}));
  });
  auto failed = reach(kWord);
  ASSERT_FALSE(failed);
  EXPECT_EQ(std::get<stores::StoreError>(failed.error()), stores::StoreError::http(503));
  // Lists are stored as they arrive, not at the end, so a later try the same day can start from
  // these two.
  EXPECT_EQ(text("SELECT count(*) FROM suggestions"), "2");
  EXPECT_EQ(text("SELECT count(*) FROM reach"), "0");
  EXPECT_EQ(count_of(events(), "keywords"), 0);
}

// The list stored ten seconds ago would spare a reach job the request, but a hints job asks all
// the same. The empty answer then replaces the stored list.
TEST_F(ReachJobTest, AHintsJobAlwaysAsksAndStoresEvenAnEmptyList) {
  const std::vector<std::string> stored = {"habit tracker"};
  ASSERT_TRUE(db::save_suggestions(db(), "de", "hab", stored, now_.load() - 10));
  server_.on("GET", std::string(kHintsPath), [&](const SeenRequest& request) {
    // The country is sent in this header, of which only the first six characters are compared.
    EXPECT_EQ(request.header("X-Apple-Store-Front").substr(0, 6), "143443");
    return Response::text(plist({}));
  });
  db::Job job = taken_job(1, "hints");
  job.payload = {{"start", "hab"}, {"country", "de"}};
  ASSERT_TRUE(run_job(*runner_, job));
  EXPECT_EQ(server_.requests().size(), 1u);
  EXPECT_EQ(text("SELECT list FROM suggestions WHERE country='de' AND start='hab'"), "[]");
  auto sent = events();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].dump(), R"({"country":"de","type":"suggestions"})");
}

TEST_F(ReachJobTest, AnUnknownCountryFailsTheJobWithALogLineAndSendsNothing) {
  const std::int64_t q = query("habit", "us");
  // A playsearch job takes its country from the query's row and not from the payload, so the odd
  // value has to be written there.
  exec(fmt::format("UPDATE queries SET country='us&gl=x' WHERE id={}", q));
  struct Case {
    std::string_view kind;
    nlohmann::json payload;
    std::optional<std::int64_t> query_id;
  } cases[] = {
      {"reach", {{"word", "habit"}, {"country", "zz"}}, std::nullopt},
      {"hints", {{"start", "hab"}, {"country", "us&term=x"}}, std::nullopt},
      {"hints", {{"start", "hab"}, {"country", 7}}, std::nullopt},
      {"playsearch", nlohmann::json::object(), q},
  };
  for (const Case& c : cases) {
    // Made anew for each case, so the single line expected below belongs to that case.
    quorvix::testing::LogCapture log;
    db::Job job = taken_job(1, std::string(c.kind), c.query_id);
    job.payload = c.payload;
    auto failed = run_job(*runner_, job);
    ASSERT_FALSE(failed) << c.kind;
    // A country that is not text, such as 7, ends the same way as an unknown one: as not found,
    // and before a request is made.
    EXPECT_EQ(std::get<stores::StoreError>(failed.error()), stores::StoreError::not_found());
    ASSERT_EQ(log.lines().size(), 1u) << c.kind;
    EXPECT_NE(log.lines()[0].find("refused: the country"), std::string::npos) << log.lines()[0];
  }
  EXPECT_TRUE(server_.requests().empty());
  EXPECT_TRUE(events().empty());
}

}  // namespace
}  // namespace quorvix::engine
