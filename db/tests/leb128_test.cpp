/*
 * Checks the byte form of id lists both ways: write_id_list must give exactly the listed bytes,
 * and read_id_list must turn them back into the ids or refuse them with an error of kind Sql.
 */
#include "db/leb128.h"

#include <gtest/gtest.h>

#include <limits>

namespace quorvix::db {
namespace {

TEST(IdList, WritesAndReadsBack) {
  // Each byte carries seven bits, lowest first, with the high bit set while more follow: 300 is
  // 0x2C | 0x80, then 0x02. Four bytes hold 28 bits, so 1 << 28 is the first value to need five.
  struct Case {
    std::vector<std::uint64_t> ids;
    Blob bytes;
  } cases[] = {
      {{}, {}},
      {{5, 300}, {0x05, 0xAC, 0x02}},
      {{0, 127, 128}, {0x00, 0x7F, 0x80, 0x01}},
      {{1ull << 28}, {0x80, 0x80, 0x80, 0x80, 0x01}},
      {{(1ull << 28) - 1}, {0xFF, 0xFF, 0xFF, 0x7F}},
      {{std::numeric_limits<std::uint64_t>::max()},
       {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(write_id_list(c.ids), c.bytes);
    auto read = read_id_list(c.bytes);
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, c.ids);
  }
}

TEST(IdList, RefusesTruncatedAndOversizedNumbers) {
  // Nine bytes carry 63 bits, so a tenth can add only the value 1.
  const Blob bad[] = {
      {0x05, 0xAC},                                                  // ends inside 300
      {0x80},                                                        // a lone continuation
      {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02},  // 65 bits
      {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01},
  };
  for (const auto& bytes : bad) {
    auto read = read_id_list(bytes);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().kind, DbErrorKind::Sql);
  }
}

}  // namespace
}  // namespace quorvix::db
