/*
 * Checks the import of keyword files into a product, from the preview's counts to the rows, tags,
 * notes, undo entries and search jobs that applying it leaves behind. The fixture creates a
 * product, optionally with keywords already tracked, and the tests pass file text to
 * preview_import or apply_import and read the result back through the database API or plain SQL.
 * Applying writes keywords first, then notes, and queues searches at the end, so an error can come
 * back together with a count of keywords already added. The last test covers the building of jobs
 * alone.
 */
#include "engine/research/import.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "db/library/keywords.h"
#include "db/library/library.h"
#include "db/library/products.h"
#include "db/library/tags.h"
#include "db/views/keyword_table.h"
#include "engine/api/tests/api_fixture.h"
#include "testing/sql_text.h"

namespace quorvix::engine::research {
namespace {

using api::kNow;
using quorvix::testing::sql_text;

class Import : public api::ApiTest {
 protected:
  // The product starts in "de" by default, so importing us or gb rows also has to add countries to
  // it. A failed insert is recorded as a test failure and yields id 0.
  std::int64_t product(std::vector<std::string> countries = {"de"}) {
    auto id = db::add_product(
        db(), db::NewProduct{"app", "Habits", "", "", {}, {}, std::move(countries)}, kNow);
    EXPECT_TRUE(id);
    return id.value_or(0);
  }

  // The platform is part of what is tracked: the same text and country on iPhone and iPad are two
  // separate entries.
  void track(std::int64_t product_id, std::vector<std::string> texts, std::string country,
             core::Platform platform = core::Platform::Iphone) {
    std::vector<std::string> countries = {std::move(country)};
    ASSERT_TRUE(
        db::add_tracked_keywords(db(), product_id, texts, countries, platform, "you", kNow));
  }

  db::KeywordTable table(std::int64_t product_id) {
    auto got = db::keyword_table(db(), product_id, std::nullopt, core::Platform::Iphone, kNow);
    EXPECT_TRUE(got);
    return got ? *got : db::KeywordTable{};
  }

  std::string sql(std::string_view query) { return sql_text(db(), query); }
};

TEST_F(Import, PreviewCountsWhatTheProductAlreadyTracks) {
  const std::int64_t id = product();
  track(id, {"Habit Tracker"}, "us");
  // The first row differs from the tracked keyword in case and spacing only, so it matches in
  // normal form.
  const std::string text = "Keyword,Country\nhabit  TRACKER,us\nhabit tracker,gb\nsleep,us\n";

  auto plain =
      preview_import(engine(), std::nullopt, text, std::nullopt, "us", core::Platform::Iphone);
  ASSERT_TRUE(plain);
  // Without a product there is nothing to compare with, and the three rows differ among themselves
  // by text or country, so all are good.
  EXPECT_EQ(plain->good, 3);
  EXPECT_EQ(plain->repeated, 0);

  auto mine = preview_import(engine(), id, text, std::nullopt, "us", core::Platform::Iphone);
  ASSERT_TRUE(mine);
  // The us row of "habit tracker" is already tracked; its gb row and "sleep" remain, which makes
  // two keywords in two countries.
  EXPECT_EQ(mine->good, 2);
  EXPECT_EQ(mine->repeated, 1);
  EXPECT_EQ(mine->keywords, 2);
  EXPECT_EQ(mine->countries, (std::vector<std::string>{"gb", "us"}));

  auto ipad = preview_import(engine(), id, text, std::nullopt, "us", core::Platform::Ipad);
  ASSERT_TRUE(ipad);
  // The existing entry is for iPhone, so on iPad nothing repeats.
  EXPECT_EQ(ipad->good, 3);

  auto missing = preview_import(engine(), id + 1, text, std::nullopt, "us", core::Platform::Iphone);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code(), "NOT_FOUND");
}

TEST_F(Import, AddsTwelveHundredKeywordsInThreeChunks) {
  const std::int64_t id = product();
  std::string text = "Keyword\n";
  // At most 500 keywords go into one chunk, so 1,200 split into 500, 500 and 200, and each chunk
  // leaves its own undo entry.
  for (int i = 0; i < 1'200; ++i) text += fmt::format("keyword {}\n", i);
  auto applied = apply_import(engine(), id, text, std::nullopt, "us", core::Platform::Iphone);
  ASSERT_FALSE(applied.error) << applied.error->message;
  EXPECT_EQ(applied.added, 1'200);

  EXPECT_EQ(sql("SELECT group_concat(label || ' by ' || by, '; ') FROM "
                "(SELECT * FROM undo_log ORDER BY id)"),
            "Added 500 keywords by import; Added 500 keywords by import; "
            "Added 200 keywords by import");
  // One first search per new query, priority 1, in one manual run.
  EXPECT_EQ(sql("SELECT count(*) FROM jobs WHERE kind='search' AND priority=1 AND run_id IS NOT "
                "NULL AND key='search:'||query_id"),
            "1200");
  // The chunks divide the writing but not the run: all 1,200 searches share one run id.
  EXPECT_EQ(sql("SELECT count(DISTINCT run_id) FROM jobs"), "1");
}

TEST_F(Import, AddsCountriesFirstThenEachCountryInOrder) {
  const std::int64_t id = product();
  // "UK" is read as gb. Each row names its country, so the default "de" is not used, and gb and us
  // are added to the product's list.
  auto applied =
      apply_import(engine(), id, "Keyword,Country\nzeta,us\nalpha,gb\nbeta,us\ngamma,UK\n",
                   std::nullopt, "de", core::Platform::Iphone);
  ASSERT_FALSE(applied.error);
  EXPECT_EQ(applied.added, 4);
  auto stored = db::product(db(), id);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->countries, (std::vector<std::string>{"de", "gb", "us"}));
  // gb before us, each in file order.
  EXPECT_EQ(sql("SELECT group_concat(k.text, ',') FROM (SELECT * FROM tracked ORDER BY id) t "
                "JOIN queries q ON q.id=t.query_id JOIN keywords k ON k.id=q.keyword_id"),
            "alpha,gamma,zeta,beta");
}

TEST_F(Import, TagsJoinByNormalFormAndNotesReplace) {
  const std::int64_t id = product({"us"});
  track(id, {"habit tracker"}, "us");
  // The stored spelling "seo" wins over the file's "SEO"; for a new tag the first spelling in the
  // file wins, so "Brand" stays when "brand" follows.
  ASSERT_TRUE(db::add_tag(db(), id, "seo"));
  const std::string tracked_id = sql("SELECT id FROM tracked");
  ASSERT_TRUE(db::set_keyword_note(db(), std::stoll(tracked_id), "old", "you", kNow));

  // The header makes the semicolon the column delimiter, which leaves the comma and the bar free
  // to separate tags inside a cell.
  auto applied = apply_import(engine(), id,
                              "Keyword;Tags;Note\n"
                              "Habit Tracker;SEO|Brand;from the file\n"
                              "sleep log;seo , brand;\n"
                              "step counter;Brand New;\n",
                              std::nullopt, "us", core::Platform::Iphone);
  ASSERT_FALSE(applied.error) << applied.error->message;
  EXPECT_EQ(applied.added, 2);  // the tracked one is not counted

  auto tags = db::product_tags(db(), id);
  ASSERT_TRUE(tags);
  std::vector<std::pair<std::string, std::int64_t>> got;
  for (const auto& tag : *tags) got.emplace_back(tag.name, tag.count);
  // "Brand" and "seo" each sit on "habit tracker" and "sleep log". "Brand New" is a tag of its own
  // and not a match for "Brand".
  EXPECT_EQ(got, (std::vector<std::pair<std::string, std::int64_t>>{
                     {"Brand", 2}, {"Brand New", 1}, {"seo", 2}}));
  const auto rows = table(id).rows;
  ASSERT_EQ(rows.size(), 3u);
  // The file's note replaced "old" on the keyword that was already tracked.
  EXPECT_EQ(rows[0].note, "from the file");
  EXPECT_EQ(rows[1].note, "");
  // Every query of the file without a result today gets its first search, tracked or not.
  EXPECT_EQ(sql("SELECT count(*) FROM jobs WHERE kind='search' AND priority=1"), "3");
}

TEST_F(Import, RefusedRowsAndTheDefaultCountry) {
  const std::int64_t id = product();
  auto none = apply_import(engine(), id, "Keyword,Country\nx,Narnia\n,us\n", std::nullopt, "us",
                           core::Platform::Iphone);
  // An unknown country and an empty keyword refuse their rows, not the import: there is no error,
  // just nothing added and nothing queued.
  EXPECT_FALSE(none.error);
  EXPECT_EQ(none.added, 0);
  EXPECT_EQ(sql("SELECT count(*) FROM tracked"), "0");
  EXPECT_EQ(sql("SELECT count(*) FROM jobs"), "0");

  // A bad default country refuses the whole call before anything is written, and the preview
  // refuses it as well.
  for (std::string_view country : {"xx", "", "U S"}) {
    auto refused = apply_import(engine(), id, "Keyword\nalpha\n", std::nullopt, country,
                                core::Platform::Iphone);
    ASSERT_TRUE(refused.error) << country;
    EXPECT_EQ(refused.error->code(), "VALIDATION_FAILED");
    EXPECT_EQ(sql("SELECT count(*) FROM tracked"), "0") << country;
    auto preview = preview_import(engine(), std::nullopt, "alpha", std::nullopt, country,
                                  core::Platform::Iphone);
    EXPECT_FALSE(preview) << country;
  }
  // A code in capitals is the same country.
  auto upper =
      apply_import(engine(), id, "Keyword\nalpha\n", std::nullopt, "GB", core::Platform::Iphone);
  EXPECT_FALSE(upper.error);
  EXPECT_EQ(sql("SELECT country FROM queries"), "gb");
  EXPECT_EQ(sql("SELECT count(*) FROM tracked"), "1");
}

TEST_F(Import, AFailurePartWayKeepsWhatWasWrittenAndQueuesNothing) {
  const std::int64_t id = product({"us"});
  // A trigger stands in for a disk that fills up once the keywords are in.
  ASSERT_TRUE(db().write([](db::Writer& w) {
    // The trigger fires on updates of the note column, so inserting keywords still works and the
    // import fails at the later note step.
    return w->execute(
        "CREATE TRIGGER no_notes BEFORE UPDATE OF note ON tracked "
        "BEGIN SELECT RAISE(ABORT, 'no notes today'); END");
  }));
  auto applied = apply_import(engine(), id, "Keyword,Note\nalpha,first\nbeta,second\n",
                              std::nullopt, "us", core::Platform::Iphone);
  ASSERT_TRUE(applied.error);
  EXPECT_EQ(applied.error->code(), "INTERNAL");
  // The count is reported beside the error because the two keywords stay stored. No searches are
  // queued, since that step comes after the notes.
  EXPECT_EQ(applied.added, 2);
  EXPECT_EQ(sql("SELECT count(*) FROM tracked"), "2");
  EXPECT_EQ(sql("SELECT count(*) FROM jobs"), "0");
}

TEST(ImportJobs, OneFirstSearchPerQueryInOrder) {
  const std::vector<std::int64_t> ids = {7, 3, 7};
  auto jobs = import_search_jobs(ids);
  // The repeated id 7 keeps its own job: this function maps ids one to one, in order, and does not
  // remove duplicates.
  ASSERT_EQ(jobs.size(), 3u);
  EXPECT_EQ(jobs[0].key, "search:7");
  EXPECT_EQ(jobs[1].key, "search:3");
  EXPECT_EQ(jobs[0].kind, "search");
  EXPECT_EQ(jobs[0].priority, 1);
  EXPECT_EQ(jobs[0].query_id, 7);
  // The payload is an empty object, not null.
  EXPECT_EQ(jobs[0].payload, nlohmann::json::object());
}

}  // namespace
}  // namespace quorvix::engine::research
