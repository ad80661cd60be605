#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "db/db.h"

namespace quorvix::testing {

// The first column of the first row of the query as text; empty for no row or NULL.
inline std::string sql_text(db::Db& db, std::string_view sql) {
  const std::string cast = fmt::format("SELECT CAST(({}) AS TEXT)", sql);
  auto got =
      db.read([&](db::Connection& c) { return c.query_one<std::optional<std::string>>(cast); });
  EXPECT_TRUE(got) << db::debug_text(got.error());
  return got ? got->value_or("") : "";
}

}  // namespace quorvix::testing
