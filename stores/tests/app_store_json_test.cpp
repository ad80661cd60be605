/*
 * Checks which JSON texts JsonAnswer reads or refuses, with what message, and that a number beyond
 * the range of a double shows up as null while its neighbours stay readable.
 */
#include "stores/app_store_json.h"

#include <gtest/gtest.h>

#include <string>

namespace quorvix::stores {
namespace {

std::string nested(size_t levels, std::string_view inside) {
  return std::string(levels, '[') + std::string(inside) + std::string(levels, ']');
}

TEST(JsonAnswer, TakesWhatTheFastReaderRefusesOnlyWhereTheTreeReaderAgrees) {
  // Explicit lengths keep the NUL bytes: {"a":1} takes 7 bytes, so the NUL is column 8, and the 4
  // letters behind it make 12. 1023 arrays around a number are read, 1024 are too deep.
  struct Case {
    std::string text;
    std::string error;  // empty: read
  } cases[] = {
      {R"({"a":1e400,"b":2})", ""},
      {R"({"a":18446744073709551616})", ""},
      {nested(1023, "18446744073709551616"), ""},
      {nested(1024, "18446744073709551616"), "too deep"},
      {nested(1024, "1"), "too deep"},
      {std::string("{\"a\":1}\0junk", 12), "trailing characters at line 1 column 8"},
      {std::string("{}\0", 3), "trailing characters at line 1 column 3"},
      {std::string("[\"\0\"]", 5), "control character"},
      {"[1e400x]", "number overflow"},
  };
  for (const Case& c : cases) {
    auto doc = JsonAnswer::parse(c.text);
    if (c.error.empty()) {
      EXPECT_TRUE(doc) << c.text.substr(0, 40) << ": " << doc.error().text;
    } else {
      ASSERT_FALSE(doc) << c.text.substr(0, 40);
      EXPECT_NE(doc.error().text.find(c.error), std::string::npos) << doc.error().text;
    }
  }
  auto doc = JsonAnswer::parse(R"({"a":-1e400,"b":2})");
  ASSERT_TRUE(doc);
  EXPECT_TRUE(json_member(doc->root(), "a")->is_null()) << "a number beyond a double is no number";
  EXPECT_EQ(json_count(json_member(doc->root(), "b")), 2u);
}

}  // namespace
}  // namespace quorvix::stores
