/*
 * Checks the prompts by direct calls to list_prompts, get_prompt and prompt_arg, which need no
 * engine, and then through a running endpoint. The expected texts are literal, so a change of
 * wording in a pinned line has to be made here as well. lines_of cuts a prompt into lines so that
 * a test can pin one by its index.
 */
#include <gtest/gtest.h>

#include <string>

#include "mcp/prompts.h"
#include "mcp/tests/mcp_fixture.h"

namespace quorvix::mcp::testing {
namespace {

// Reads the first message only. A text with n newlines gives n + 1 entries: "a\nb" gives two, and
// a closing newline would add an empty last one.
std::vector<std::string> lines_of(const json& prompt) {
  std::string text = prompt["messages"][0]["content"]["text"];
  std::vector<std::string> out;
  for (std::size_t start = 0;;) {
    std::size_t end = text.find('\n', start);
    out.push_back(text.substr(start, end - start));
    if (end == std::string::npos) return out;
    start = end + 1;
  }
}

TEST(Prompts, ListsTheFourWithTheirArguments) {
  json list = list_prompts();
  ASSERT_EQ(list.size(), 4u);
  const char* names[] = {"aso_plan", "weekly_report", "competitor_review", "complaints"};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(list[i]["name"], names[i]);
    EXPECT_FALSE(list[i].contains("text"));
    // dump writes object keys in sorted order, so the expected text does not depend on the order
    // in which an entry was filled.
    EXPECT_EQ(
        list[i]["arguments"].dump(),
        R"([{"description":"The app's name or its id from list_apps","name":"app","required":true},{"description":"Two letter country code; the app's first country when left out","name":"country","required":false}])");
  }
}

TEST(Prompts, FillsTheAppAndTheCountry) {
  json plan = *get_prompt("aso_plan", nullptr);
  EXPECT_EQ(plan["description"],
            "Look at where the app ranks, find the keywords within reach, and draft new store "
            "text.");
  EXPECT_FALSE(plan.contains("title"));
  EXPECT_EQ(plan["messages"][0]["role"], "user");
  auto lines = lines_of(plan);
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_EQ(lines[0],
            "Do an ASO pass for my app in its first country with Quorvix. Use only the numbers "
            "Quorvix gives; when popularity is null, say Apple gives none, never guess one.");
  EXPECT_EQ(lines[6],
            "6. Ask me which version I want, then save it with save_draft and a short reason, "
            "and set_note with today's day: \"ASO change planned\".");

  // The country's place is filled either way, with "de" or with "its first country"; the words
  // after it stay the same.
  EXPECT_EQ(lines_of(*get_prompt("complaints", {{"app", "Habit"}, {"country", "de"}}))[1],
            "1. review_topics for Habit with stars [1, 2] (country de if I gave one).");
  EXPECT_EQ(lines_of(*get_prompt("complaints", {{"app", "Habit"}}))[1],
            "1. review_topics for Habit with stars [1, 2] (country its first country if I gave "
            "one).");
  // Names match exactly: neither upper case nor a trailing space finds the prompt.
  EXPECT_FALSE(get_prompt("ASO_PLAN", nullptr));
  EXPECT_FALSE(get_prompt("aso_plan ", nullptr));
}

// A value that is not a text, or is blank once trimmed, gives the fallback; any other is trimmed
// and cut to 80 characters. Cut at 80 bytes, the 90 two-byte letters would keep only 40.
TEST(Prompts, ReadsAnArgumentOnlyWhenItIsAText) {
  const std::string eighty_e(80, 'e');
  struct Case {
    json args;
    std::string app;
  } cases[] = {
      {nullptr, "my app"},
      {json::array({"x"}), "my app"},
      {{{"app", "   "}}, "my app"},
      {{{"app", 12}}, "my app"},
      {{{"app", nullptr}}, "my app"},
      {{{"app", "  Habit Tracker \n"}}, "Habit Tracker"},
      {{{"app", std::string(100, 'e')}}, eighty_e},
      // Characters, not bytes: 90 two-byte letters keep 80.
      {{{"app",
         [] {
           std::string s;
           for (int i = 0; i < 90; ++i) s += "\xc3\xa9";
           return s;
         }()}},
       [] {
         std::string s;
         for (int i = 0; i < 80; ++i) s += "\xc3\xa9";
         return s;
       }()},
  };
  for (const Case& c : cases) EXPECT_EQ(prompt_arg(c.args, "app", "my app"), c.app) << c.args;
}

class PromptsOverHttp : public McpFixture {};

// No initialize comes first, so both methods must answer without a session.
TEST_F(PromptsOverHttp, AnswersListAndGet) {
  json list = rpc({{"jsonrpc", "2.0"}, {"id", 1}, {"method", "prompts/list"}});
  EXPECT_EQ(list["result"]["prompts"].size(), 4u);
  json got = rpc({{"jsonrpc", "2.0"},
                  {"id", 2},
                  {"method", "prompts/get"},
                  {"params", {{"name", "weekly_report"}, {"arguments", {{"app", "Habit"}}}}}});
  EXPECT_EQ(lines_of(got["result"])[0],
            "Write a short weekly report for Habit in its first country with Quorvix.");
}

}  // namespace
}  // namespace quorvix::mcp::testing
