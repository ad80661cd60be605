/*
 * Checks that translations are saved per stored keyword, that one failing pair cancels the whole
 * call, and that next_text walks a statement to its end. The fixture stores two keywords, and
 * rows() flattens the translations table into one string, so a single comparison covers keyword,
 * language, text and author.
 */
#include "db/library/translations.h"
#include "core/try.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/test_db.h"

namespace quorvix::db {
namespace {

using Pairs = std::vector<TranslationPair>;

class TranslationsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    t_.exec(
        "INSERT INTO keywords (id,text,norm) VALUES (1,'Foto Bearbeiten','foto bearbeiten'),"
        "(2,'kamera','kamera');");
  }
  std::int64_t save(Pairs pairs, std::string_view by) {
    auto n = save_translation(t_.db(), pairs, "en", by);
    EXPECT_TRUE(n) << debug_text(n.error());
    return n.value_or(-1);
  }
  // The inner query sorts first, so the joined string has a steady order. group_concat over no
  // rows is NULL, which coalesce turns into an empty string; a failed read gives "<error>" and so
  // differs from an empty table.
  std::string rows() {
    return t_
        ->read([](Connection& c) {
          return c.query_one<std::string>(
              "SELECT coalesce(group_concat(keyword_id||'|'||lang||'|'||text||'|'||by,';'),'') "
              "FROM (SELECT * FROM translations ORDER BY keyword_id,lang)");
        })
        .value_or("<error>");
  }
  testing::TestDb t_;
};

TEST_F(TranslationsTest, CountsRowsWrittenAndReplacesTextAndAuthor) {
  EXPECT_EQ(save({}, "DeepL"), 0);
  EXPECT_EQ(rows(), "");

  // The doubled space and the small b still find "Foto Bearbeiten" by its normal form.
  EXPECT_EQ(save({{"Foto  bearbeiten", "  photo editing \u3000"}}, "DeepL"), 1);
  EXPECT_EQ(rows(), "1|en|photo editing|DeepL");

  // Three pairs but two rows: "unbekannt" is not stored and is skipped, while the empty text for
  // "Kamera" is saved as a row.
  EXPECT_EQ(
      save({{"foto bearbeiten", "edit photos"}, {"unbekannt", "unknown"}, {"Kamera", ""}}, "Aide"),
      2);
  EXPECT_EQ(rows(), "1|en|edit photos|Aide;2|en||Aide");
  EXPECT_EQ(t_->read([](Connection& c) {
                return c.query_one<std::int64_t>("SELECT count(*) FROM keywords");
              }).value_or(-1),
            2);  // no keyword is made here
}

TEST_F(TranslationsTest, FailingPairUndoesTheWholeCall) {
  t_.exec(
      "CREATE TRIGGER refuse BEFORE INSERT ON translations WHEN new.text='bad' BEGIN "
      "SELECT RAISE(ABORT,'no'); END;");
  // The good pair comes first on purpose of the check: its row is already written when the second
  // fails, and must vanish too.
  auto n = save_translation(t_.db(), Pairs{{"kamera", "camera"}, {"foto bearbeiten", "bad"}}, "en",
                            "DeepL");
  ASSERT_FALSE(n);
  EXPECT_EQ(n.error().kind, DbErrorKind::Sql);
  EXPECT_EQ(rows(), "");
}

TEST_F(TranslationsTest, NextTextStepsThroughRows) {
  auto texts = t_->read([](Connection& c) -> DbResult<std::vector<std::string>> {
    QUORVIX_TRY_LET(st, c.prepare("SELECT text FROM keywords ORDER BY id"));
    std::vector<std::string> out;
    for (;;) {
      QUORVIX_TRY_LET(next, next_text(st));
      // An empty optional is the normal end of the rows, not an error.
      if (!next) return out;
      out.push_back(std::move(*next));
    }
  });
  ASSERT_TRUE(texts);
  EXPECT_EQ(*texts, (std::vector<std::string>{"Foto Bearbeiten", "kamera"}));
}

}  // namespace
}  // namespace quorvix::db
