/*
 * Runs the developer job against a fake store and checks how it compares the listed apps with the
 * remembered ones. Each call of check() sets what the store lists and runs one job, so a test is a
 * sequence in which every step builds on the apps stored by earlier ones. The results are read
 * from the recorded alert calls, the events and the developer's checked_at.
 */
#include "engine/runner/developer_job.h"

#include <gtest/gtest.h>

#include "engine/runner/tests/jobs_fixture.h"

namespace quorvix::engine {
namespace {

using testing::JobsFixture;

constexpr std::string_view kDeveloper = "1500000001";

class DeveloperJobTest : public JobsFixture {
 protected:
  void SetUp() override {
    JobsFixture::SetUp();
    exec(fmt::format("INSERT INTO developers (store,id,name,at) VALUES ('ios','{}','Lantern',0)",
                     kDeveloper));
  }
  // The lock ends before the job runs: the lookup handler takes the same mutex, and holding it
  // here would block the answer the job waits for.
  JobResult check(std::vector<std::string> keys) {
    {
      std::lock_guard lock(mutex_);
      developer_apps_[std::string(kDeveloper)] = std::move(keys);
    }
    return run("developer", {{"id", kDeveloper}, {"country", "us"}});
  }
  std::string checked_at() { return text("SELECT coalesce(checked_at,'never') FROM developers"); }
};

TEST_F(DeveloperJobTest, ComparesWithTheAppsRememberedAndTellsTheRules) {
  // An empty answer succeeds but does not count as a check: no time, alert or event.
  ASSERT_TRUE(check({}));
  EXPECT_EQ(checked_at(), "never");
  EXPECT_TRUE(developer_calls_.empty());
  EXPECT_TRUE(events().empty());

  ASSERT_TRUE(check({"1600000001", "1600000002"}));
  ASSERT_TRUE(check({"1600000001", "1600000002"}));
  ASSERT_EQ(developer_calls_.size(), 2u);
  EXPECT_TRUE(developer_calls_[1].new_apps.empty());
  EXPECT_TRUE(developer_calls_[1].gone_apps.empty());

  // App 1600000001 has left the list and 1600000003 has joined it, while 1600000002 is in both and
  // shows up on neither side.
  now_ += 3600;
  ASSERT_TRUE(check({"1600000002", "1600000003"}));
  ASSERT_EQ(developer_calls_.size(), 3u);
  EXPECT_EQ(developer_calls_[2].new_apps,
            (std::vector<db::DeveloperApp>{{"1600000003", "App 1600000003"}}));
  ASSERT_EQ(developer_calls_[2].gone_apps.size(), 1u);
  EXPECT_EQ(developer_calls_[2].gone_apps[0].key, "1600000001");
  EXPECT_EQ(checked_at(), std::to_string(now_.load()));
  EXPECT_EQ(events(),
            (std::vector<nlohmann::json>(3, {{"type", "developer"}, {"id", kDeveloper}})));

  // Empty answers and failures leave the remembered apps as they were.
  now_ += 3600;
  lookup_status_ = 500;
  auto failed = check({"1600000009"});
  ASSERT_FALSE(failed);
  EXPECT_EQ(std::get<stores::StoreError>(failed.error()).kind, stores::StoreErrorKind::Http);
  lookup_status_ = 200;
  ASSERT_TRUE(check({}));
  // The time is still that of the last answer with apps, an hour back.
  EXPECT_EQ(checked_at(), std::to_string(now_.load() - 3600));
  ASSERT_TRUE(check({"1600000002", "1600000003"}));
  EXPECT_TRUE(developer_calls_.back().new_apps.empty());
  EXPECT_TRUE(developer_calls_.back().gone_apps.empty());
}

TEST_F(DeveloperJobTest, ADeveloperIdOfDigitsOnlyReachesTheStore) {
  // The ids are refused before a request is made, as the empty request list below shows. Put into
  // a query as it stands, the second would add a parameter of its own.
  for (std::string_view id : {"", "15000&entity=x", "-1"}) {
    auto refused = run("developer", {{"id", id}, {"country", "us"}});
    ASSERT_FALSE(refused) << id;
    EXPECT_EQ(std::get<stores::StoreError>(refused.error()), stores::StoreError::not_found());
  }
  EXPECT_TRUE(server_.requests().empty());
}

}  // namespace
}  // namespace quorvix::engine
