/*
 * Tests how csv_cell makes a text fit for a spreadsheet cell, and reads_as_number, which
 * recognises the signed numbers that need no guard.
 */
#include "core/csv.h"

#include <gtest/gtest.h>

namespace quorvix::core {
namespace {

// The apostrophe goes in first and the quotes around it after, so -5,5 becomes "'-5,5". A leading
// sign is left bare only if the whole text is a number: -3.5 stays, -1e does not.
TEST(CsvCell, GuardsFormulasAndQuotes) {
  struct Case {
    std::string_view in, out;
  } cases[] = {
      {"=SUM(A1)", "'=SUM(A1)"},
      {"@home", "'@home"},
      {"- list", "'- list"},
      {"-3.5", "-3.5"},
      {"+1e3", "+1e3"},
      {"-inf", "-inf"},
      {"+Infinity", "+Infinity"},
      {"NaN", "NaN"},
      {"-5,5", "\"'-5,5\""},
      {"-1e", "'-1e"},
      {"-.", "'-."},
      {"- 5", "'- 5"},
      {"photo editor", "photo editor"},
      {"photo, editor", "\"photo, editor\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"a;b", "\"a;b\""},
      {"two\nlines", "\"two\nlines\""},
      {"\tindented", "'\tindented"},
      {"\rreturn", "\"'\rreturn\""},
      {"", ""},
  };
  for (auto [in, out] : cases) EXPECT_EQ(csv_cell(in), out) << in;
}

TEST(CsvCell, NumbersReadOnlyAsAWhole) {
  for (std::string_view yes : {"0", "-3.5", "5.", ".5", "1E-7", "-nan", "INF"}) {
    EXPECT_TRUE(reads_as_number(yes)) << yes;
  }
  for (std::string_view no : {"", "-", "+", " 1", "1 ", "1,5", "e5", "0x10", "infinit", "--1"}) {
    EXPECT_FALSE(reads_as_number(no)) << no;
  }
}

}  // namespace
}  // namespace quorvix::core
