#include <benchmark/benchmark.h>

#include <array>
#include <string>

#include <fmt/format.h>

#include "bench/bench_db.h"
#include "core/countries.h"
#include "db/library/library.h"

namespace {

using namespace quorvix::db;
using quorvix::bench::BenchDb;

constexpr int kProducts = 200;
constexpr int kCountries = 10;
constexpr int kRivals = 20;

// Each product has its App Store app, ten countries and twenty rivals with App Store apps.
void fill_library(BenchDb& b) {
  const auto countries = quorvix::core::all_countries();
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
  b.exec(sql);
}

void BM_LoadLibrary(benchmark::State& state) {
  BenchDb b;
  fill_library(b);
  for (auto _ : state) {
    auto library = load_library(*b.db);
    if (!library) {
      state.SkipWithError(library.error().text.c_str());
      break;
    }
    benchmark::DoNotOptimize(library->products.data());
  }
  state.SetItemsProcessed(state.iterations() * kProducts);
}
BENCHMARK(BM_LoadLibrary)->Unit(benchmark::kMillisecond);

}  // namespace
