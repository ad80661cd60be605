/*
 * Checks that a newly constructed TestDb already reports the current schema version.
 */
#include "testing/test_db.h"

#include <gtest/gtest.h>

namespace quorvix::testing {
namespace {

TEST(TestDb, OpensAtTheCurrentVersion) {
  TestDb t;
  auto version = t->read([](db::Connection& c) { return c.user_version(); });
  // Ends the test on a failed read, before version is dereferenced.
  ASSERT_TRUE(version);
  EXPECT_EQ(*version, db::kSchemaVersion);
}

}  // namespace
}  // namespace quorvix::testing
