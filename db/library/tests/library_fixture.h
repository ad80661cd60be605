#pragma once

// Rows and read-outs shared by the library tests.

#include <sqlite3.h>

#include <string>
#include <string_view>
#include <vector>

#include "testing/test_db.h"

namespace quorvix::db::testing {

// Apps 1 and 3 are App Store apps, 2 a Google Play app.
inline constexpr std::string_view kApps =
    "INSERT INTO apps (id,store,key,name,developer,icon,category,seen_at) VALUES "
    "(1,'ios','111','Tide Clock: Harbour Times','Harbour','https://i/1.png','Weather',0),"
    "(2,'play','com.tide','Tide Clock - Tides','Harbour',NULL,NULL,0),"
    "(3,'ios','333','Moon Phase Calendar - Luna','Luna Ltd',NULL,'Utilities',0),"
    "(4,'ios','444','Sun','Sol',NULL,NULL,0)";

// Every row of the table as text, in primary key order, for comparing whole tables.
inline std::vector<std::string> table_rows(quorvix::testing::TestDb& t, std::string_view table) {
  return t->read([&](Connection& c) {
    std::vector<std::string> rows;
    std::string sql = "SELECT * FROM " + std::string(table) + " ORDER BY 1,2";
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(c.raw(), sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << sqlite3_errmsg(c.raw());
      return rows;
    }
    while (sqlite3_step(st) == SQLITE_ROW) {
      std::string row;
      for (int i = 0; i < sqlite3_column_count(st); ++i) {
        const unsigned char* text = sqlite3_column_text(st, i);
        row += text == nullptr ? "NULL" : reinterpret_cast<const char*>(text);
        row += '|';
      }
      rows.push_back(std::move(row));
    }
    sqlite3_finalize(st);
    return rows;
  });
}

inline std::int64_t count_rows(quorvix::testing::TestDb& t, std::string_view sql) {
  auto n = t->read([&](Connection& c) { return c.query_one<std::int64_t>(sql); });
  EXPECT_TRUE(n) << debug_text(n.error()) << "\n" << sql;
  return n ? *n : -1;
}

}  // namespace quorvix::db::testing
