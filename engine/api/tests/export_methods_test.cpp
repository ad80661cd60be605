/*
 * Checks the CSV texts and file names that the export calls answer with. The first tests feed rows
 * straight to the CSV builders and the file name cleaner, with no database. The fixture tests then
 * store products, pages, keywords and charts, call the export methods and compare the name and
 * text that come back. The names that carry a date depend on the local day, so the fixture fixes
 * the time zone.
 */
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include <fmt/format.h>

#include "db/library/apps.h"
#include "db/library/keywords.h"
#include "db/library/pages.h"
#include "db/library/products.h"
#include "db/library/rivals.h"
#include "engine/api/csv_exports.h"
#include "engine/api/export_name.h"
#include "engine/api/tests/api_fixture.h"
#include "testing/scoped_tz.h"

namespace quorvix::engine::api {
namespace {

using nlohmann::json;

// The UTF-8 byte order mark that the expected texts start with; spreadsheet programs use it to
// recognise the encoding. It is wrapped in std::string where it is joined, as a string_view has no
// + with a literal.
constexpr std::string_view kBom = "\xEF\xBB\xBF";
// In seconds, the unit of kNow.
constexpr std::int64_t kDay = 86'400;

core::AppInfo info(std::string key, std::string name,
                   core::StoreKind store = core::StoreKind::Ios) {
  core::AppInfo app;
  app.store = store;
  app.key = std::move(key);
  app.name = std::move(name);
  app.developer = "Dev";
  return app;
}

// Leaves the developer unset, which shows up as an empty column in the chart lines.
db::App app_row(std::string key, std::string name) {
  db::App app;
  app.key = std::move(key);
  app.name = std::move(name);
  return app;
}

// An empty chart still gives the header line. "=Calc" gains a leading apostrophe so that a
// spreadsheet shows it as text instead of running it as a formula. Quotes inside a value are
// doubled, a comma puts the value in quotes, and an unknown rating count stays empty rather than
// becoming 0.
TEST(CsvExports, ChartLinesInPlaceOrder) {
  EXPECT_EQ(chart_csv({}), std::string(kBom) + "Place,App,Developer,App ID,Ratings\r\n");
  std::vector<db::ChartApp> entries = {
      {1, app_row("123", "=Calc"), 1'200},
      {2, app_row("com.games.puzzle", "Games, Puzzle"), std::nullopt},
  };
  entries[0].app.developer = "Me \"and\" you";
  EXPECT_EQ(chart_csv(entries), std::string(kBom) +
                                    "Place,App,Developer,App ID,Ratings\r\n"
                                    "1,'=Calc,\"Me \"\"and\"\" you\",123,1200\r\n"
                                    "2,\"Games, Puzzle\",,com.games.puzzle,\r\n");
}

TEST(CsvExports, CompetitorLinesUseTheAppStorePageFirst) {
  const std::string header =
      std::string(kBom) +
      "App,Subtitle,Average,Ratings,New ratings in 30 days,Version,Updated,Categories\r\n";
  EXPECT_EQ(rivals_csv({}), header);

  core::AppInfo page = info("1", "Mine");
  page.subtitle = "Track habits";
  page.rating = 4.5;
  page.ratings = 1'234;
  page.version = "2.1";
  page.updated = "2025-06-01";
  page.categories = {{"6014", "Games"}, {"7012", "Puzzle"}};
  core::AppInfo play = info("com.x", "Play name", core::StoreKind::Play);
  play.rating = 4;
  play.ratings = 99'999;
  play.subtitle = "from play";
  // Copied before the categories are added, so the first row's Play page has none and can't be the
  // source of "Games, Puzzle".
  core::AppInfo round = play;
  round.categories = {{"x", "Tools"}};

  // The first row has both pages, and its values come from the App Store one: 1234 ratings, not
  // 99999. The second has just the Play page and falls back to it. The third has neither, but
  // keeps its name and its change of -3, which gets no apostrophe despite the leading minus. The
  // App column is taken from the stored app, hence "=Play rival" and not "Play name".
  std::vector<CompetitorCsvRow> rows = {
      {app_row("1", "Mine"), page, play, 12},
      {app_row("com.x", "=Play rival"), std::nullopt, round, std::nullopt},
      {app_row("3", "Never stored"), std::nullopt, std::nullopt, -3},
  };
  EXPECT_EQ(rivals_csv(std::move(rows)),
            header +
                "Mine,Track habits,4.50,1234,12,2.1,2025-06-01,\"Games, Puzzle\"\r\n"
                "'=Play rival,from play,4.00,99999,,,,Tools\r\n"
                "Never stored,,,,-3,,,\r\n");
}

TEST(CsvExports, FileNamesAreOneSafeComponent) {
  // Separators, reserved characters and control characters each become an underscore, and leading
  // dots and spaces are dropped. So "../../etc" loses its first two dots and turns into "_.._etc".
  // A name with nothing left becomes "export.csv".
  struct Case {
    std::string_view in, out;
  } cases[] = {
      {"Habits keywords 2025-06-15.csv", "Habits keywords 2025-06-15.csv"},
      {"a/b\\c: d*?\"<>|.csv", "a_b_c_ d______.csv"},
      {"../../etc/passwd competitors us.csv", "_.._etc_passwd competitors us.csv"},
      {"..", "export.csv"},
      {" .hidden.csv", "hidden.csv"},
      {"tab\there\nnew.csv", "tab_here_new.csv"},
  };
  for (auto [in, out] : cases) EXPECT_EQ(export_file_name(in), out) << in;
  const std::string long_name = std::string(300, 'x') + "\xC3\xA9 keywords.csv";
  // 254 letters, a two-byte letter and ".csv" make 260 bytes. The limit is 255 and the extension
  // is kept whole, so 251 bytes remain for the stem.
  const std::string cut = export_file_name(std::string(254, 'y') + "\xC3\xA9" + ".csv");
  EXPECT_EQ(cut, std::string(251, 'y') + ".csv");
  EXPECT_LE(export_file_name(long_name).size(), 255u);
  EXPECT_TRUE(export_file_name(long_name).ends_with(".csv"));
}

class ExportMethods : public ApiTest {
 protected:
  // A function that returns a value can't use ASSERT, so a failure is recorded with EXPECT and 0
  // is returned in place of an id.
  std::int64_t product(std::string name, std::optional<std::int64_t> ios = std::nullopt) {
    auto id = db::add_product(db(), db::NewProduct{"app", std::move(name), "", "", ios, {}, {"us"}},
                              kNow);
    EXPECT_TRUE(id);
    return id.value_or(0);
  }
  // Stores a page for the "us" storefront as seen at the given time. Two calls with different
  // times build the history that the growth column needs.
  std::int64_t save(const core::AppInfo& app, std::int64_t at = kNow) {
    auto saved = db::save_page(db(), "us", app, nullptr, at);
    EXPECT_TRUE(saved);
    return saved ? saved->app_id : 0;
  }
  // kNow is 15:06 on 2025-06-15 in UTC. In a zone nine hours ahead it would already be the 16th,
  // and the expected file names would not match.
  quorvix::testing::ScopedTz tz_{"Etc/UTC"};
};

TEST_F(ExportMethods, KeywordsAndHistoryAnswerANameAndTheText) {
  const std::int64_t id = product("My/App");
  json empty = ok("export.keywords", {{"product", id}});
  EXPECT_EQ(empty["name"], "My_App keywords 2025-06-15.csv");
  EXPECT_TRUE(empty["text"].get<std::string>().starts_with(std::string(kBom) + "App,Keyword,"));
  // The single line break is the one that ends the header, so there are no keyword lines.
  EXPECT_EQ(std::ranges::count(empty["text"].get<std::string>(), '\n'), 1);

  const std::vector<std::string> texts = {"alpha", "beta", "gamma"}, us = {"us"};
  ASSERT_TRUE(db::add_tracked_keywords(db(), id, texts, us, core::Platform::Iphone, "you", kNow));
  // The ids count from 1 in the order the texts were added, so 3 and 1 are gamma and alpha. The
  // lines still come out with alpha first, whatever the order of the ids. The slash is replaced in
  // the file name but stays in the text.
  json only = ok("export.keywords", {{"product", id}, {"ids", {3, 1}}, {"country", "us"}});
  const std::string text = only["text"];
  EXPECT_LT(text.find("\r\nMy/App,alpha,"), text.find("\r\nMy/App,gamma,"));
  EXPECT_EQ(text.find(",beta,"), std::string::npos);

  auto missing = call("export.keywords", {{"product", id + 9}});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code(), "NOT_FOUND");

  // Unlike the keyword export, history for an unknown product isn't an error: it answers with a
  // general name and just the header.
  json history = ok("export.history", {{"product", id + 9}});
  EXPECT_EQ(history["name"], "Quorvix history 2025-06-15.csv");
  EXPECT_EQ(history["text"],
            std::string(kBom) + "App,Keyword,Country,Store,Day,Rank,Results,Difficulty\r\n");
}

TEST_F(ExportMethods, ChartOfAStoredListOnly) {
  const std::int64_t first = save(info("111", "First"));
  const std::int64_t second = save(info("222", "Second, the"));
  // The list is stored as JSON pairs of app id and rating count. The place isn't stored: it
  // follows from the position in the list. The apps are saved first because the pairs need their
  // ids.
  ASSERT_TRUE(db().write([&](db::Writer& w) {
    return w->execute("INSERT INTO charts VALUES ('us','free','6014',?1,?2,NULL)", kNow,
                      fmt::format("[[{},500],[{},null]]", first, second));
  }));
  json chart = ok("export.chart", {{"country", "us"}, {"kind", "free"}, {"category", "6014"}});
  EXPECT_EQ(chart, (json{{"name", "Top free us 6014.csv"},
                         {"text", std::string(kBom) + "Place,App,Developer,App ID,Ratings\r\n"
                                                      "1,First,Dev,111,500\r\n"
                                                      "2,\"Second, the\",Dev,222,\r\n"}}));
  // Each case differs from the stored chart in just one part: country, kind or category.
  for (auto [country, kind, category] :
       {std::tuple{"gb", "free", "6014"}, std::tuple{"us", "paid", "6014"},
        std::tuple{"us", "free", "6000"}}) {
    auto none =
        call("export.chart", {{"country", country}, {"kind", kind}, {"category", category}});
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().code(), "NOT_FOUND");
  }
}

TEST_F(ExportMethods, RivalsOwnAppFirstThenEachCompetitor) {
  core::AppInfo mine = info("111", "Mine");
  mine.rating = 4;
  mine.ratings = 100;
  // The older page must lie within the last 30 days to count. 130 ratings now minus 100 twenty
  // days ago gives the 30 in the line below.
  save(mine, kNow - 20 * kDay);
  mine.ratings = 130;
  const std::int64_t own = save(mine);
  const std::int64_t id = product("Habits", own);
  json alone = ok("export.rivals", {{"product", id}, {"country", "us"}});
  EXPECT_EQ(alone["name"], "Habits competitors us.csv");
  const std::string header =
      std::string(kBom) +
      "App,Subtitle,Average,Ratings,New ratings in 30 days,Version,Updated,Categories\r\n";
  EXPECT_EQ(alone["text"], header + "Mine,,4.00,130,30,,,\r\n");

  // Saved as an app without a page, so the competitor's line has a name and nothing else.
  auto rival_app = db::save_apps(db(), std::vector<core::AppInfo>{info("222", "=Theirs")}, kNow);
  ASSERT_TRUE(rival_app);
  ASSERT_TRUE(db::add_rival(db(), id, rival_app->front().id, "you", kNow));
  json both = ok("export.rivals", {{"product", id}, {"country", "us"}, {"platform", "ipad"}});
  EXPECT_EQ(both["text"], header + "Mine,,4.00,130,30,,,\r\n'=Theirs,,,,,,,\r\n");

  auto missing = call("export.rivals", {{"product", id + 5}, {"country", "us"}});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code(), "NOT_FOUND");
}

}  // namespace
}  // namespace quorvix::engine::api
