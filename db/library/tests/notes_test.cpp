/*
 * Checks adding, editing and deleting notes on a product, and which of these leave an undo entry.
 * Each test starts from one product and one keyword, changes notes through the library, then reads
 * the row back by plain SQL and looks at the undo log. Applying an entry must bring the table back
 * to where it was before the change.
 */
#include "db/library/notes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/undo.h"
#include "testing/test_db.h"

namespace quorvix::db {
namespace {

constexpr std::int64_t kNow = 1'700'000'000;

class NotesTest : public ::testing::Test {
 protected:
  // Notes refer to a product and, if given, a keyword; an add naming a missing one is refused, so
  // both rows must exist first.
  void SetUp() override {
    t_.exec(
        "INSERT INTO products (id,kind,name,created_at) VALUES (1,'app','A',0);"
        "INSERT INTO keywords (id,text,norm) VALUES (1,'photo','photo');");
  }
  // Gives nullopt for a missing row and for a failed read alike. In the unpacking below, the first
  // star opens the result and the second the optional row, and the names must keep the order of
  // the SELECT.
  std::optional<Note> note(std::int64_t id) {
    auto row = t_->read([&](Connection& c) {
      return c.query_optional<std::int64_t, std::int64_t, std::optional<std::int64_t>, std::int64_t,
                              std::string, std::string>(
          "SELECT id,product_id,keyword_id,day,text,by FROM annotations WHERE id=?1", id);
    });
    if (!row || !*row) return std::nullopt;
    auto& [i, product, keyword, day, text, by] = **row;
    return Note{i, product, keyword, day, text, by};
  }
  std::vector<UndoEntry> entries() {
    return undo_entries(t_.db()).value_or(std::vector<UndoEntry>{});
  }
  testing::TestDb t_;
};

TEST_F(NotesTest, AddTrimsAndWritesUndoOnlyForOtherAuthors) {
  // The text ends in an ideographic space, so trimming has to know more than ASCII blanks.
  auto mine = add_note(t_.db(), 1, std::nullopt, 19'700, "  new title \u3000", "you", kNow);
  ASSERT_TRUE(mine) << debug_text(mine.error());
  EXPECT_EQ(note(mine->id), (Note{mine->id, 1, std::nullopt, 19'700, "new title", "you"}));
  EXPECT_EQ(mine->undo, std::nullopt);
  EXPECT_TRUE(entries().empty());

  auto theirs = add_note(t_.db(), 1, 1, 19'701, "price change", "Aide", kNow);
  ASSERT_TRUE(theirs);
  auto list = entries();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].label, "Added a note");
  EXPECT_EQ(list[0].by, "Aide");
  EXPECT_EQ(theirs->undo, list[0].id);
  // Taking back the second note must leave the first one alone.
  ASSERT_TRUE(apply_undo(t_.db(), list[0].id));
  EXPECT_FALSE(note(theirs->id));
  EXPECT_TRUE(note(mine->id));
}

TEST_F(NotesTest, RefusalsLeaveNothing) {
  struct Case {
    std::int64_t product;
    std::optional<std::int64_t> keyword;
    std::string text;
    DbErrorKind kind;
  } cases[] = {
      {1, std::nullopt, " \t ", DbErrorKind::Invalid},
      {9, std::nullopt, "x", DbErrorKind::Sql},  // no such product
      {1, 9, "x", DbErrorKind::Sql},             // no such keyword
  };
  for (const Case& c : cases) {
    // The author is one whose notes get an undo entry, so an empty log afterwards shows that none
    // was written for a failed add.
    auto added = add_note(t_.db(), c.product, c.keyword, 1, c.text, "Aide", kNow);
    ASSERT_FALSE(added);
    EXPECT_EQ(added.error().kind, c.kind);
    if (c.kind == DbErrorKind::Invalid) {
      EXPECT_EQ(added.error().text, "Write something first.");
    }
  }
  // The table starts empty, so a note that slipped through would have got id 1.
  EXPECT_FALSE(note(1));
  EXPECT_TRUE(entries().empty());
}

TEST_F(NotesTest, EditChangesDayAndTextOfAnExistingNote) {
  auto added = add_note(t_.db(), 1, 1, 10, "first", "you", kNow);
  ASSERT_TRUE(added);
  const auto id = std::optional<std::int64_t>(added->id);
  ASSERT_TRUE(edit_note(t_.db(), *id, 12, " second "));
  // The day, the text and nothing else have changed; the new text is trimmed like an added one.
  EXPECT_EQ(note(*id), (Note{*id, 1, 1, 12, "second", "you"}));

  auto blank = edit_note(t_.db(), *id, 13, "   ");
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error().text, "Write something first.");
  EXPECT_EQ(edit_note(t_.db(), 999, 13, "x").error().kind, DbErrorKind::NotFound);
  // The refused edit carried day 13 and blank text, and must not have reached the row.
  EXPECT_EQ(note(*id)->text, "second");
  EXPECT_TRUE(entries().empty());
}

TEST_F(NotesTest, DeleteAndTakeBackRestoresTheSameNote) {
  auto added = add_note(t_.db(), 1, 1, 10, "release", "Aide", kNow);
  ASSERT_TRUE(added);
  const auto id = std::optional<std::int64_t>(added->id);
  // A full copy taken before the delete, so that the comparison after the undo covers the id, day
  // and author too.
  const Note before = *note(*id);
  auto undo = delete_note(t_.db(), *id, kNow);
  ASSERT_TRUE(undo);
  EXPECT_FALSE(note(*id));
  EXPECT_EQ(entries()[0].label, "Deleted a note");
  // The note was by Aide, but the entry names the one who deletes, and delete_note takes no
  // author.
  EXPECT_EQ(entries()[0].by, "you");
  ASSERT_TRUE(apply_undo(t_.db(), *undo));
  EXPECT_EQ(note(*id), before);

  // A missing note still gives an entry, which restores nothing.
  auto missing = delete_note(t_.db(), 999, kNow);
  ASSERT_TRUE(missing);
  EXPECT_TRUE(apply_undo(t_.db(), *missing));
}

}  // namespace
}  // namespace quorvix::db
