#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "engine/alerts/alert_rules.h"
#include "engine/open_engine.h"
#include "testing/temp_folder.h"

namespace {

using namespace quorvix;
using db::RankState;

constexpr int kProducts = 10;  // each with one rival: 20 watched apps
constexpr std::uint32_t kResults = 200;

struct RankBench {
  RankBench() {
    auto opened = engine::open_engine(
        tmp / "data", engine::EngineParts{std::make_shared<engine::MemorySecretStore>(),
                                          [this] { return now.load(); }});
    if (!opened) std::abort();
    eng = *opened;
    std::string sql =
        "INSERT INTO keywords (id,text,norm) VALUES (1,'habit','habit');"
        "INSERT INTO queries (id,keyword_id,country,platform) VALUES (1,1,'us','iphone');";
    for (int p = 1; p <= kProducts; ++p) {
      const int own = p, theirs = 100 + p;
      sql += fmt::format(
          "INSERT INTO apps (id,store,key,name,seen_at) VALUES ({0},'ios','{0}','App {0}',0),"
          "({1},'ios','{1}','Rival {1}',0);"
          "INSERT INTO products (id,kind,name,ios_app,position,created_at) "
          "VALUES ({2},'app','Product {2}',{0},{2},0);"
          "INSERT INTO product_countries VALUES ({2},'us',0);"
          "INSERT INTO rivals (product_id,name,ios_app,position,created_at) "
          "VALUES ({2},'Rival {1}',{1},0,0);"
          "INSERT INTO tracked (product_id,query_id,added_at) VALUES ({2},1,0);",
          own, theirs, p);
      // Each product enters the top and is passed by its rival.
      changes.push_back({own, RankState::ranked(12, kResults), RankState::ranked(8, kResults)});
      changes.push_back({theirs, RankState::ranked(150, kResults), RankState::ranked(6, kResults)});
    }
    auto made = eng->db->write([&](db::Writer& w) { return w->exec_script(sql); });
    if (!made) std::abort();
  }
  ~RankBench() {
    if (eng) engine::stop_engine(*eng);
  }

  testing::TempFolder tmp;
  std::atomic<std::int64_t> now{1'750'000'000};
  std::shared_ptr<engine::Engine> eng;
  std::vector<db::RankChange> changes;
};

void run_rules(benchmark::State& state, RankBench& b, std::int64_t step) {
  for (auto _ : state) {
    b.now += step;
    auto raised = engine::rival_rank_alerts(*b.eng, 1, "habit", "us", b.changes);
    if (!raised) {
      state.SkipWithError(raised.error().text.c_str());
      break;
    }
  }
}

// Every call stores its 20 events (a new local day each time).
void BM_RankAlertsNewEvents(benchmark::State& state) {
  RankBench b;
  run_rules(state, b, 86'400);
}
BENCHMARK(BM_RankAlertsNewEvents)->Unit(benchmark::kMicrosecond);

// The same happenings seen again on the same day: every insert is ignored.
void BM_RankAlertsRepeated(benchmark::State& state) {
  RankBench b;
  run_rules(state, b, 0);
}
BENCHMARK(BM_RankAlertsRepeated)->Unit(benchmark::kMicrosecond);

}  // namespace
