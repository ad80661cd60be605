#include "engine/research/keyword_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/unicode.h"

namespace quorvix::engine::research {
namespace {

using Cells = std::vector<std::string>;

ImportFile parsed(std::string_view text, std::optional<Columns> columns = std::nullopt) {
  auto file = parse_import_file(text, columns, "us");
  EXPECT_TRUE(file) << text << ": " << (file ? "" : file.error().message);
  return file ? *file : ImportFile{};
}

std::vector<std::string> keywords_of(const ImportFile& file) {
  std::vector<std::string> out;
  for (const auto& entry : file.entries) out.push_back(entry.keyword);
  return out;
}

TEST(KeywordFile, ChoosesTheDelimiterFromTheFirstNonBlankLine) {
  struct Case {
    std::string_view text;
    char delimiter;
  } cases[] = {
      {"a,b;c", ','},           // a tie with the comma goes to the comma
      {"a;b;c|d|e", '|'},       // a tie among the others goes to the later one
      {"a;b\tc", '\t'},         // tab beats semicolon
      {"a;b;c\td|e", ';'},      // the highest count wins
      {"plain words", ','},     // none of the four
      {"", ','},                // no line at all
      {"  \r\n\n a;b\n", ';'},  // blank lines are passed over
      {"\"a;b;c\",d", ','},     // inside quotes nothing counts
      {"\"a\"\"b;c\";d", ';'},  // every quote switches; the ; between them is outside
      {"x|y\r\nz,w,v", '|'},    // only the first line counts
      {"a;b\rc,d,e", ';'},      // CR alone ends the first line of a text without LF
  };
  for (auto [text, delimiter] : cases) EXPECT_EQ(import_delimiter(text), delimiter) << text;
}

TEST(KeywordFile, ReadsQuotesLineEndsAndCellsAsWritten) {
  struct Case {
    std::string_view text;
    std::vector<Cells> sample;
  } cases[] = {
      // A quoted delimiter stays in its cell; two quotes inside give one.
      {"Keyword,Note\n\"a, b\",\"say \"\"hi\"\"\"\n", {{"a, b", "say \"hi\""}}},
      // A quote after other characters is an ordinary character; text after a closing
      // quote joins the cell.
      {"Keyword,Note\nab\"c,\"ab\"c\n", {{"ab\"c", "abc"}}},
      // CR LF reads as LF; a lone CR between words disappears.
      {"Keyword,Note\r\none,two\r\nthr\ree,four\r\n", {{"one", "two"}, {"three", "four"}}},
      // A quoted line break is part of the cell; an unclosed quote runs to the end.
      {"Keyword,Note\n\"two\nlines\",x\n\"open,to the end\nstill",
       {{"two\nlines", "x"}, {"open,to the end\nstill"}}},
      // Cells are trimmed; rows of empty cells are dropped.
      {"Keyword;Note\n  padded  ; \t\n ; \n\n", {{"padded", ""}}},
  };
  for (const auto& c : cases) EXPECT_EQ(parsed(c.text).sample, c.sample) << c.text;
}

// Older spreadsheet programs end lines with CR alone: in a text without LF, CR ends a row.
TEST(KeywordFile, ReadsLinesEndedByCarriageReturnAlone) {
  struct Case {
    std::string_view text;
    Cells header;
    std::vector<Cells> sample;
  } cases[] = {
      {"Keyword,Country\rhabit,us\rsleep,de\r",
       {"Keyword", "Country"},
       {{"habit", "us"}, {"sleep", "de"}}},
      {"habit tracker\rsleep log\r\rstep counter",
       {"Keyword"},
       {{"habit tracker"}, {"sleep log"}, {"step counter"}}},
      // Inside quotes CR stays part of the cell.
      {"Keyword;Note\r\"two\rlines\";x\rthree;y",
       {"Keyword", "Note"},
       {{"two\rlines", "x"}, {"three", "y"}}},
  };
  for (const auto& c : cases) {
    auto file = parsed(c.text);
    EXPECT_EQ(file.header, c.header) << c.text;
    EXPECT_EQ(file.sample, c.sample) << c.text;
    EXPECT_TRUE(file.bad.empty()) << c.text;
  }
  // Lines are counted at CR too, quoted ones included.
  auto file = parsed("Keyword,Country\r\"a\rb\",us\r\rsleep,Narnia\r");
  ASSERT_EQ(file.bad.size(), 1u);
  EXPECT_EQ(file.bad[0].line, 5);
}

// A cell that is not valid UTF-8 refuses its row: stored, it would be a keyword that no answer
// can carry. What the reader gives back (header, sample, bad text) is valid text.
TEST(KeywordFile, RefusesRowsThatAreNotValidText) {
  struct Case {
    std::string_view row;
    std::string_view shown;  // the bad row's text
  } cases[] = {
      {"hab\xFFit,us,,", "hab\uFFFDit, us, , "},        // in the keyword
      {"habit,u\xC3,,", "habit, u\uFFFD, , "},          // in the country
      {"habit,us,t\xE2\x82,", "habit, us, t\uFFFD, "},  // a cut-off sequence in the tags
      {"habit,us,,\xED\xA0\x80", "habit, us, , \uFFFD\uFFFD\uFFFD"},  // a surrogate in the note
  };
  for (auto [row, shown] : cases) {
    auto file = parsed(fmt::format("Keyword,Country,Tags,Note\n{}\nsleep,us,,\n", row));
    EXPECT_EQ(file.bad, (std::vector<BadRow>{{2, std::string(shown), "Not valid text"}})) << row;
    EXPECT_EQ(keywords_of(file), Cells{"sleep"}) << row;
    ASSERT_FALSE(file.sample.empty());
    for (const auto& cell : file.sample.front()) EXPECT_TRUE(core::is_valid_utf8(cell)) << row;
  }
  auto header = parsed("Keyword,Vol\xFFume\nsleep,1\n");
  EXPECT_EQ(header.header, (Cells{"Keyword", "Vol\uFFFDume"}));
  EXPECT_EQ(keywords_of(header), Cells{"sleep"});
}

TEST(KeywordFile, FindsRolesFromTheHeader) {
  struct Case {
    std::string_view first_line;
    Columns columns;
    Cells header;
  } cases[] = {
      {"Search Term,Country", {0, 1, {}, {}}, {"Search Term", "Country"}},
      {"Keyword difficulty,Keyword", {1, {}, {}, {}}, {"Keyword difficulty", "Keyword"}},
      {"My keywords,Volume", {0, {}, {}, {}}, {"My keywords", "Volume"}},
      {"Search term;Market;Labels", {0, {}, 2, {}}, {"Search term", "Market", "Labels"}},
      {"\xEF\xBB\xBF  KEYWORD ,Storefront,tag,Comments",
       {0, 1, 2, 3},
       {"KEYWORD", "Storefront", "tag", "Comments"}},
      // One cell may serve two roles.
      {"keyword tags,x", {0, {}, 0, {}}, {"keyword tags", "x"}},
      // No role word and several cells: still the header, with no keyword column.
      {"alpha,beta", {}, {"alpha", "beta"}},
      // No role word and one cell: a plain list.
      {"habit tracker", {0, {}, {}, {}}, {"Keyword"}},
  };
  for (const auto& c : cases) {
    auto file = parsed(fmt::format("{}\nrow one,us\n", c.first_line));
    EXPECT_EQ(file.columns, c.columns) << c.first_line;
    EXPECT_EQ(file.header, c.header) << c.first_line;
  }
}

TEST(KeywordFile, APlainListMakesEveryLineAKeyword) {
  auto file = parsed("habit tracker\nsleep log\n\nstep counter\n");
  EXPECT_EQ(file.header, Cells{"Keyword"});
  EXPECT_EQ(keywords_of(file), (Cells{"habit tracker", "sleep log", "step counter"}));
  EXPECT_EQ(file.rows, 3);
  EXPECT_EQ(file.countries, Cells{"us"});
}

TEST(KeywordFile, SortsRowsIntoGoodRepeatedAndBad) {
  const std::string long_keyword(101, 'k');
  std::string accented;  // 100 characters of two bytes each: not too long
  for (int i = 0; i < 100; ++i) accented += "\xC3\xA9";
  const std::string text = fmt::format(
      "Keyword,Country\n"
      "Habit  Tracker,us\n"            // line 2
      "habit tracker,\n"               // no country cell: the default us, so a repeat
      "habit tracker,UK\n"             // another country: good
      "Habit Tracker,Great Britain\n"  // gb again: repeated
      "\n"                             // line 6, blank
      ",us\n"                          // line 7: no keyword
      "{},us\n"                        // line 8: too long
      "{},us\n"                        // line 9
      "sleep,Narnia\n"                 // line 10
      "\"two\nlines\",Atlantis\n"      // line 11, ends on 12
      "\u200B,us\n"                    // line 13: nothing left in normal form
      "step,gb\n",                     // line 14
      long_keyword, accented);
  auto file = parsed(text);
  EXPECT_EQ(file.rows, 11);
  EXPECT_EQ(file.good, 4);
  EXPECT_EQ(file.repeated, 2);
  EXPECT_EQ(file.keywords, 3);  // habit tracker, the é keyword, step
  EXPECT_EQ(file.countries, (Cells{"gb", "us"}));
  EXPECT_EQ(file.rows, file.good + file.repeated + static_cast<std::int64_t>(file.bad.size()));
  const std::vector<BadRow> bad = {
      {7, ", us", "No keyword in this row"},
      {8, std::string(80, 'k'), "Longer than 100 characters"},
      {10, "sleep, Narnia", "No App Store for \u201CNarnia\u201D"},
      {11, "two\nlines, Atlantis", "No App Store for \u201CAtlantis\u201D"},
      {13, "\u200B, us", "No keyword in this row"},
  };
  EXPECT_EQ(file.bad, bad);
  ASSERT_EQ(file.entries.size(), 4u);
  EXPECT_EQ(file.entries[0].keyword, "Habit  Tracker");
  EXPECT_EQ(file.entries[1].countries, Cells{"gb"});
  EXPECT_EQ(file.entries[3].countries, Cells{"gb"});
}

TEST(KeywordFile, HeaderlessBadRowsNameTheirOwnLine) {
  auto file = parsed("\n\n\xE2\x80\x8B\nfine\n");
  ASSERT_EQ(file.bad.size(), 1u);
  EXPECT_EQ(file.bad[0].line, 3);
  EXPECT_EQ(file.good, 1);
}

TEST(KeywordFile, ReadsTagsAndNotes) {
  std::string twelve;
  for (int i = 1; i <= 12; ++i) twelve += fmt::format("t{},", i);
  const std::string long_tag(45, 't');
  const std::string note(2'100, 'n');
  auto file =
      parsed(fmt::format("Keyword\tTags\tNotes\n"
                         "one\ta, b;c|d,,\t  my note \n"
                         "two\t{}\t{}\n"
                         "three\t {} , x\t\n",
                         twelve, note, long_tag));
  ASSERT_EQ(file.entries.size(), 3u);
  EXPECT_EQ(file.entries[0].tags, (Cells{"a", "b", "c", "d"}));
  EXPECT_EQ(file.entries[0].note, "my note");
  EXPECT_EQ(file.entries[1].tags.size(), 10u);
  EXPECT_EQ(file.entries[1].tags.back(), "t10");
  EXPECT_EQ(file.entries[1].note, std::string(2'000, 'n'));
  // A tag too long to keep is cut, not left to fail the import later.
  EXPECT_EQ(file.entries[2].tags, (Cells{std::string(40, 't'), "x"}));
  EXPECT_EQ(file.entries[2].note, "");
}

TEST(KeywordFile, GivenColumnsReplaceEveryFoundRole) {
  auto file = parsed("Keyword,Country,Tags,Note\nalpha,gb,t,n\n", Columns{0, {}, {}, {}});
  EXPECT_EQ(file.columns, (Columns{0, {}, {}, {}}));
  ASSERT_EQ(file.entries.size(), 1u);
  EXPECT_EQ(file.entries[0].countries, Cells{"us"});
  EXPECT_TRUE(file.entries[0].tags.empty());
  EXPECT_EQ(file.entries[0].note, "");

  // A header without a role word refuses every row until the columns are given.
  auto refused = parsed("alpha,beta\none,two\n");
  EXPECT_EQ(refused.bad.size(), 1u);
  auto given = parsed("alpha,beta\none,two\n", Columns{1, {}, {}, {}});
  EXPECT_EQ(keywords_of(given), Cells{"two"});
}

TEST(KeywordFile, RefusesEmptyFilesAndMoreThanTwentyThousandRows) {
  for (std::string_view text : {"", "  \r\n\t\n , \n"}) {
    auto file = parse_import_file(text, std::nullopt, "us");
    ASSERT_FALSE(file) << text;
    EXPECT_EQ(file.error().code(), "VALIDATION_FAILED");
    EXPECT_EQ(file.error().message, "The file is empty.");
  }
  std::string text = "Keyword\n";
  for (int i = 0; i < 20'000; ++i) text += fmt::format("k{}\n\n", i);
  auto most = parse_import_file(text, std::nullopt, "us");
  ASSERT_TRUE(most);
  EXPECT_EQ(most->good, 20'000);
  EXPECT_EQ(most->sample.size(), 5u);
  text += "one more\n";
  auto refused = parse_import_file(text, std::nullopt, "us");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "That is more than 20,000 rows. Split the file.");
  EXPECT_FALSE(refused.error().detail);
}

}  // namespace
}  // namespace quorvix::engine::research
