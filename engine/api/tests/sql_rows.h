#pragma once

// Setting up and counting rows with plain SQL in the request tests.

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>

#include "db/db.h"

namespace quorvix::engine::api {

inline void exec_sql(db::Db& db, std::string_view sql) {
  auto ran = db.write([&](db::Writer& w) { return w->exec_script(sql); });
  ASSERT_TRUE(ran) << db::debug_text(ran.error()) << "\n" << sql;
}

// The one number the statement answers; -1 when it fails.
inline std::int64_t count_sql(db::Db& db, std::string_view sql) {
  auto n = db.read([&](db::Connection& c) { return c.query_one<std::int64_t>(sql); });
  return n.value_or(-1);
}

}  // namespace quorvix::engine::api
