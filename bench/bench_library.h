#pragma once

#include <cstdlib>
#include <string>

#include <fmt/format.h>

#include "core/countries.h"
#include "db/db.h"

namespace quorvix::bench {

inline constexpr int kProducts = 200;
inline constexpr int kCountries = 10;
inline constexpr int kRivals = 20;

// Each product has its App Store app, ten countries and twenty rivals with App Store apps.
inline void fill_library(db::Db& db) {
  const auto countries = core::all_countries();
  std::string sql;
  for (int p = 1; p <= kProducts; ++p) {
    sql += fmt::format(
        "INSERT INTO apps (id,store,key,name,developer,icon,category,seen_at) VALUES "
        "({0},'ios','{0}','Product {0}: Tagline','Maker','https://i/{0}.png','Weather',0);"
        "INSERT INTO products (id,kind,name,tagline,ios_app,position,colour,created_at) "
        "VALUES ({0},'app','Product {0}','Tagline',{0},{0},{0}%6,0);",
        p);
    for (int c = 0; c < kCountries; ++c) {
      sql += fmt::format("INSERT INTO product_countries VALUES ({},'{}',{});", p,
                         countries[static_cast<std::size_t>(c)].code, c);
    }
    for (int r = 0; r < kRivals; ++r) {
      const int app = 100'000 + p * kRivals + r;
      sql += fmt::format(
          "INSERT INTO apps (id,store,key,name,developer,icon,category,seen_at) VALUES "
          "({0},'ios','{0}','Rival {0}','Rival Maker','https://i/{0}.png','Weather',0);"
          "INSERT INTO rivals (product_id,name,ios_app,position,created_at) "
          "VALUES ({1},'Rival {0}',{0},{0},0);",
          app, p);
    }
  }
  // A benchmark cannot go on when its set-up fails.
  if (!db.write([&](db::Writer& w) { return w->exec_script(sql); })) std::abort();
}

}  // namespace quorvix::bench
