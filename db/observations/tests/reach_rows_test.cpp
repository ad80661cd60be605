/*
 * Steps a prepared query over reach rows through next_reach_row, checking order, nulls and the
 * error on a value of the wrong type.
 */
#include "db/observations/reach_rows.h"
#include "core/try.h"

#include <gtest/gtest.h>

#include <vector>

#include "testing/test_db.h"

namespace quorvix::db {
namespace {

// next_reach_row yields an empty optional at the end of the rows, which ends the loop; an error
// leaves at once and drops the rows gathered so far.
DbResult<std::vector<Reach>> read_all(Connection& c) {
  QUORVIX_TRY_LET(
      st,
      c.prepare(
          "SELECT day,letters,place FROM reach WHERE country=?1 AND norm=?2 ORDER BY day DESC"));
  if (auto b = st.bind_all("us", "tide"); !b) return std::unexpected(b.error());
  std::vector<Reach> rows;
  for (;;) {
    QUORVIX_TRY_LET(row, next_reach_row(st));
    if (!row) return rows;
    rows.push_back(*row);
  }
}

TEST(ReachRows, StepsNewestFirstAndStopsAtABadValue) {
  testing::TestDb t;
  t.exec(
      "INSERT INTO reach VALUES ('us','tide',100,3,2),('us','tide',99,NULL,NULL),"
      "('us','other',101,1,1)");
  auto rows = t->read(read_all);
  ASSERT_TRUE(rows);
  EXPECT_EQ(*rows, (std::vector<Reach>{{100, 3, 2}, {99, std::nullopt, std::nullopt}}));

  // Day 98 sorts last, so two good rows are read before the bad one, and the result is still an
  // error.
  t.exec("INSERT INTO reach VALUES ('us','tide',98,'three',1)");
  rows = t->read(read_all);
  ASSERT_FALSE(rows);
  EXPECT_EQ(rows.error().kind, DbErrorKind::Sql);
}

}  // namespace
}  // namespace quorvix::db
