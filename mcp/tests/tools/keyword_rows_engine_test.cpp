#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/app_info.h"
#include "db/library/apps.h"
#include "db/library/translations.h"
#include "db/library/watched.h"
#include "db/observations/search_results.h"
#include "engine/api/dispatch.h"
#include "engine/api/written_answer.h"
#include "mcp/tests/mcp_fixture.h"
#include "mcp/tools/keyword_tools.h"

namespace quorvix::mcp::testing {
namespace {

constexpr std::int64_t kNow = 1'750'000'000;
constexpr std::int64_t kDay = 86'400;

// list_keywords and get_overview through the engine read the kept table's rows and the
// overview's records; through any other call they read the JSON answers. Over a real engine
// with tags, translations, ranks that moved in every direction, top apps and rows never
// checked, both must shape the same result.
class KeywordRowsOnEngine : public McpFixture {
 protected:
  void SetUp() override {
    McpFixture::SetUp();
    std::vector<core::AppInfo> infos;
    for (int i = 1; i <= 8; ++i) {
      core::AppInfo info;
      info.key = fmt::format("{}", 900 + i);
      info.name = i == 3 ? "Caf\xC3\xA9 \"Noir\"" : fmt::format("App {}", i);
      info.developer = "Maker";
      infos.push_back(info);
    }
    auto saved = db::save_apps(*engine_->db, infos, kNow);
    ASSERT_TRUE(saved);
    auto added =
        page("product.add",
             {{"name", "Garden"}, {"ios", saved->front().id}, {"countries", {"us", "de"}}});
    product_ = added["id"];
    page("keywords.add", {{"product", product_},
                          {"text", "sleep, rain sounds, calm, Focus, white noise, tide"},
                          {"countries", {"us", "de"}}});
    json rows = page("keywords", {{"product", product_}})["rows"];
    ASSERT_EQ(rows.size(), 12U);
    const std::int64_t tag_a = page("tag.add", {{"product", product_}, {"name", "Night"}})["id"];
    const std::int64_t tag_b = page("tag.add", {{"product", product_}, {"name", "calm"}})["id"];
    page("tag.set",
         {{"tag", tag_a}, {"ids", {rows[0]["id"], rows[3]["id"], rows[7]["id"]}}, {"on", true}});
    page("tag.set", {{"tag", tag_b}, {"ids", {rows[3]["id"], rows[4]["id"]}}, {"on", true}});
    const db::TranslationPair pair{"rain sounds", "Regen"};
    ASSERT_TRUE(db::save_translation(*engine_->db, std::span(&pair, 1), "en", "you"));
    const std::int64_t own = saved->front().id;
    ASSERT_TRUE(
        engine_->db->write([&](db::Writer& w) { return db::watch_app(w, own, kNow - 30 * kDay); }));
    // Checks of most queries ten days ago and today, placing the product's app at varied
    // places, or not at all: moves into and out of the top ten, up, down and out. The
    // other apps of the answers are varied too, so that top lists differ.
    for (std::size_t i = 0; i + 2 < rows.size(); ++i) {
      for (const std::int64_t at : {kNow - 10 * kDay, kNow - 3600}) {
        db::SearchAnswer answer;
        answer.at = at;
        const std::size_t shift = at == kNow - 3600 ? i : i * 5 + 3;
        const std::size_t own_place = (shift * 3) % 15;  // 14: not in the answer
        for (std::size_t n = 0; n < 14; ++n) {
          if (n == own_place) {
            answer.results.push_back(infos[0]);
          } else {
            answer.results.push_back(infos[1 + (n + shift) % 7]);
          }
        }
        ASSERT_TRUE(
            db::record_search_result(*engine_->db, rows[i]["queryId"], answer, std::nullopt, at));
      }
    }
  }

  json page(std::string_view method, json args) {
    auto answer = engine::api::dispatch(*engine_, engine::Caller::page(), method, std::move(args));
    EXPECT_TRUE(answer) << method << " " << (answer ? "" : answer.error().message);
    return answer ? engine::api::answer_value(std::move(*answer)) : json();
  }

  std::int64_t product_ = 0;
};

TEST_F(KeywordRowsOnEngine, KeptRowsShapeWhatTheWrittenAnswerShapes) {
  const json library = engine_call(*engine_, "Cursor")("library", json()).value();
  const json cases[] = {
      {{"app", product_}},
      {{"app", product_}, {"country", "DE"}},
      {{"app", product_}, {"tag", "night"}},
      {{"app", product_}, {"tag", "CALM"}},
      {{"app", product_}, {"tag", "nothing"}},
      {{"app", product_}, {"offset", 3}, {"limit", 2}},
      {{"app", product_}, {"offset", 40}},
      {{"app", product_}, {"device", "iPad"}},
      {{"app", product_ + 100}},
      {{"app", "x"}},
  };
  const EngineCall kept = engine_call(*engine_, "Cursor");
  ASSERT_NE(kept.target<EngineCaller>(), nullptr);
  // The same calls, but not recognisably the engine's: the written answer is read back.
  const EngineCall read_back = [&](std::string_view method, json args) {
    return kept(method, std::move(args));
  };
  ASSERT_EQ(read_back.target<EngineCaller>(), nullptr);
  int shaped = 0;
  for (const json& args : cases) {
    SCOPED_TRACE(args.dump());
    const ToolResult want = list_keywords(read_back, args, library);
    const ToolResult got = list_keywords(kept, args, library);
    ASSERT_EQ(got.has_value(), want.has_value());
    if (!want) {
      EXPECT_EQ(got.error(), want.error());
      continue;
    }
    EXPECT_EQ(got->dump(), want->dump());
    shaped += static_cast<int>((*got)["rows"].size());
  }
  // The cases reach rows with tags, ranks and first apps, not only empty pages.
  EXPECT_GT(shaped, 15);
}

TEST_F(KeywordRowsOnEngine, OverviewRecordsShapeWhatTheOverviewAnswerShapes) {
  const json library = engine_call(*engine_, "Cursor")("library", json()).value();
  const EngineCall kept = engine_call(*engine_, "Cursor");
  const EngineCall read_back = [&](std::string_view method, json args) {
    return kept(method, std::move(args));
  };
  const json cases[] = {
      {{"app", product_}},
      {{"app", product_}, {"days", 30}},
      {{"app", product_}, {"days", 1}},
      {json::object()},
      {{"app", "x"}},
      {{"app", product_ + 100}},
  };
  int moves = 0;
  for (const json& args : cases) {
    SCOPED_TRACE(args.dump());
    const ToolResult want = get_overview(read_back, args, library);
    const ToolResult got = get_overview(kept, args, library);
    ASSERT_EQ(got.has_value(), want.has_value());
    if (!want) {
      EXPECT_EQ(got.error(), want.error());
      continue;
    }
    EXPECT_EQ(got->dump(), want->dump());
    for (const char* list : {"entered_top_10", "up", "down", "left_top_10", "left_the_results"}) {
      moves += static_cast<int>((*got)[list].size());
    }
  }
  EXPECT_GT(moves, 5);
}

// The kept rows are read as the AI client: a product that is not there is the request's
// own error, as through dispatch.
TEST_F(KeywordRowsOnEngine, RefusesAsTheRequestDoes) {
  const EngineCall kept = engine_call(*engine_, "Cursor");
  const json library = {
      {"products",
       {{{"id", 77}, {"name", "Gone"}, {"countries", {"us"}}, {"rivals", json::array()}}}}};
  const ToolResult got = list_keywords(kept, {{"app", 77}}, library);
  ASSERT_FALSE(got);
  const ToolResult direct =
      kept("keywords", {{"product", 77}, {"country", "us"}, {"platform", "iphone"}});
  ASSERT_FALSE(direct);
  EXPECT_EQ(got.error(), direct.error());
  EXPECT_TRUE(got.error().starts_with("NOT_FOUND: ")) << got.error();
}

}  // namespace
}  // namespace quorvix::mcp::testing
