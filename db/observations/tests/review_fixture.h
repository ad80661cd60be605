#pragma once

// Rows and read-outs shared by the review tests.

#include <fmt/format.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "testing/test_db.h"

namespace quorvix::db::testing {

// Apps 1 and 3 are App Store apps, 2 a Google Play app.
inline constexpr std::string_view kReviewApps =
    "INSERT INTO apps (id,store,key,name,developer,icon,category,seen_at) VALUES "
    "(1,'ios','111','Photo Lab','Lab Co','https://i/1.png','Photo',0),"
    "(2,'play','com.photo','Photo Lab - Editor','Lab Co',NULL,NULL,0),"
    "(3,'ios','333','Snap Pro','Snap Ltd',NULL,NULL,0)";

struct ReviewRow {
  std::int64_t id = 0;
  std::int64_t app_id = 1;
  std::string_view country = "us";
  std::int64_t stars = 5;
  std::string_view title = "";
  std::string_view body = "";
  std::int64_t at = 0;
  std::string_view version = "";  // empty: NULL
  std::string_view lang = "en";
};

// Texts go in as SQL literals; the fixtures hold no quote characters.
inline void add_reviews(quorvix::testing::TestDb& t, const std::vector<ReviewRow>& rows) {
  std::string sql;
  for (const ReviewRow& r : rows) {
    sql += fmt::format(
        "INSERT INTO reviews (id,app_id,country,key,stars,title,body,version,at,lang,seen_at) "
        "VALUES ({},{},'{}','k{}',{},'{}','{}',{},{},'{}',0);\n",
        r.id, r.app_id, r.country, r.id, r.stars, r.title, r.body,
        r.version.empty() ? std::string("NULL") : fmt::format("'{}'", r.version), r.at, r.lang);
  }
  t.exec(sql);
}

// The ids of the reviews that carry the topic, in id order.
inline std::vector<std::int64_t> marked(quorvix::testing::TestDb& t, std::string_view topic) {
  return t->read([&](Connection& c) {
    std::vector<std::int64_t> ids;
    auto st = c.prepare("SELECT review_id FROM review_topics WHERE topic=?1 ORDER BY 1");
    EXPECT_TRUE(st && st->bind(1, topic));
    while (st && st->step().value_or(false)) ids.push_back(st->get<std::int64_t>(0).value());
    return ids;
  });
}

inline std::int64_t count_of(quorvix::testing::TestDb& t, std::string_view sql) {
  auto n = t->read([&](Connection& c) { return c.query_one<std::int64_t>(sql); });
  EXPECT_TRUE(n) << debug_text(n.error()) << "\n" << sql;
  return n ? *n : -1;
}

}  // namespace quorvix::db::testing
