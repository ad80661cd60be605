/*
 * Tests parse_json, which reads one JSON value and gives either the value or a message with a
 * position or a reason.
 */
#include "core/json_text.h"

#include <gtest/gtest.h>

#include <string>

namespace quorvix::core {
namespace {

using nlohmann::json;

// A double ends near 1.8e308, so 1E+309 becomes null while the largest double is kept. Size is
// judged by value, not by exponent: 0e999 is still zero, and digits inside a string are left
// alone.
TEST(ParseJson, ReadsNumbersBeyondADoubleAsNull) {
  const std::string huge(400, '7');
  struct Case {
    std::string text, read;
  } cases[] = {
      {R"({"a":1e400,"b":[1E+309,-1e999,2]})", R"({"a":null,"b":[null,null,2]})"},
      {"[" + huge + ",-" + huge + ".5]", "[null,null]"},
      {"1e400", "null"},
      {"[1.7976931348623157e308]", "[1.7976931348623157e+308]"},
      {"[1e-400,0e999,-0.0e400]", "[0.0,0.0,-0.0]"},
      {R"({"s":"1e400 \" 1e400","t":"\\","n":1e400})",
       R"({"n":null,"s":"1e400 \" 1e400","t":"\\"})"},
      {" [\n1e400 ,\t2e400]", "[null,null]"},
  };
  for (const Case& c : cases) {
    auto read = parse_json(c.text);
    ASSERT_TRUE(read) << c.text << ": " << read.error();
    EXPECT_EQ(read->dump(), c.read) << c.text;
  }
}

// The NUL cases pass an explicit length so that the byte reaches the parser. After {} it is
// reported at column 3, as trailing text.
TEST(ParseJson, RefusesWhatIsNotOneJsonValue) {
  struct Case {
    std::string text, message;
  } cases[] = {
      {std::string("{}\0junk", 7), "trailing characters at line 1 column 3"},
      {std::string("[1,\n2]\0", 7), "trailing characters at line 2 column 3"},
      {std::string("[\"a\0\"]", 6), "control character U+0000"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {"{} {}", "line 1, column 4"},
      {"[01e400]", "line 1"},
      {"[1e400x]", "number overflow"},
      {"[1e400", "unexpected end of input"},
      {"", "unexpected end of input"},
  };
  for (const Case& c : cases) {
    auto read = parse_json(c.text);
    ASSERT_FALSE(read) << c.text;
    EXPECT_NE(read.error().find(c.message), std::string::npos) << c.text << ": " << read.error();
    // The JSON library starts its own messages with this prefix, which must not reach the caller.
    EXPECT_FALSE(read.error().starts_with("[json.exception")) << read.error();
  }
}

}  // namespace
}  // namespace quorvix::core
