/*
 * Checks that a newly made TestDb is already at kSchemaVersion, without the test running any
 * script.
 */
#include "db/tests/test_db.h"

#include <gtest/gtest.h>

namespace quorvix::db::testing {
namespace {

TEST(TestDb, OpensAtTheCurrentVersion) {
  TestDb t;
  auto version = t->read([](Connection& c) { return c.user_version(); });
  ASSERT_TRUE(version);
  EXPECT_EQ(*version, kSchemaVersion);
}

}  // namespace
}  // namespace quorvix::db::testing
