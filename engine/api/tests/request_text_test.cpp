#include <gtest/gtest.h>

#include <string>

#include "engine/api/request_text.h"
#include "engine/api/tests/api_fixture.h"

namespace quorvix::engine::api {
namespace {

using nlohmann::json;

std::string nested(std::size_t levels) {
  return std::string(levels, '[') + std::string(levels, ']');
}

// "refused: detail" or "read: the value", for one table of texts.
std::string outcome(std::string_view text) {
  auto args = read_request_args(text);
  if (args) return "read: " + args->dump();
  EXPECT_EQ(args.error().code(), "VALIDATION_FAILED") << text;
  EXPECT_EQ(args.error().message, "Something in that request was not right.") << text;
  return "refused: " + args.error().detail.value_or("");
}

// Every transport hands its raw argument text to read_request_args, so these refusals hold
// for all of them.
TEST(RequestText, RefusesTextNestedTooDeepOrFollowedByANulOrARepeatedColumn) {
  using namespace std::string_literals;
  struct Case {
    std::string text;
    std::string outcome;
  } cases[] = {
      {R"({"x":)" + nested(127) + "}", R"(read: {"x":)" + nested(127) + "}"},
      {R"({"x":)" + nested(128) + "}", "refused: recursion limit exceeded at line 1 column 133"},
      {"\n" + nested(200'000), "refused: recursion limit exceeded at line 2 column 129"},
      // Brackets in a text are no nesting.
      {R"({"x":")" + std::string(300, '[') + R"("})",
       R"(read: {"x":")" + std::string(300, '[') + R"("})"},
      {R"({"x":"\"[[[","y":[]})", R"(read: {"x":"\"[[[","y":[]})"},
      // Nothing may follow the value, a NUL byte no more than anything else.
      {R"({"filter":{"limit":1}})"s + '\0' + "anything",
       "refused: trailing characters at line 1 column 23"},
      {"{}\n"s + '\0', "refused: trailing characters at line 2 column 1"},
      // A key of "columns" given twice.
      {R"({"columns":{"keyword":0,"note":2,"keyword":1}})",
       "refused: columns: duplicate field `keyword`"},
      {R"({"columns":{"keyword":0,"country":1}})",
       R"(read: {"columns":{"country":1,"keyword":0}})"},
      {R"({"columns":[0,0]})", R"(read: {"columns":[0,0]})"},
      // Only the top-level arguments are watched.
      {R"({"x":{"columns":{"a":1,"a":2}}})", R"(read: {"x":{"columns":{"a":2}}})"},
      {R"({"filter":{"sort":"oldest","sort":"newest"}})",
       "refused: the key \"sort\" is given twice in the review filter"},
  };
  for (const Case& c : cases) EXPECT_EQ(outcome(c.text), c.outcome) << c.text.substr(0, 80);
}

using RequestTextMethods = ApiTest;

TEST_F(RequestTextMethods, DeepOrRepeatedArgumentsAreRefusedBeforeAnyMethodReadsThem) {
  struct Case {
    std::string method, text, detail;
  } cases[] = {
      // About 200 kB that once ended the program in a copy of the argument object.
      {"settings.set", R"({"x":)" + nested(100'000) + "}",
       "recursion limit exceeded at line 1 column 133"},
      {"import.preview", R"({"text":"habit","country":"us","columns":{"keyword":0,"keyword":1}})",
       "columns: duplicate field `keyword`"},
  };
  for (const Case& c : cases) {
    auto answer = dispatch_text(engine(), Caller::ai("Assistant"), c.method, c.text);
    ASSERT_FALSE(answer) << c.method;
    EXPECT_EQ(answer.error().code(), "VALIDATION_FAILED") << c.method;
    EXPECT_EQ(answer.error().detail, c.detail) << c.method;
  }
  // The settings stay as they were and still answer.
  EXPECT_TRUE(dispatch_text(engine(), Caller::page(), "settings.set", R"({"x":[[1]]})"));
}

}  // namespace
}  // namespace quorvix::engine::api
