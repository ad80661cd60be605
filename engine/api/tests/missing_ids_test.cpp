/*
 * Checks how the API answers requests that name a missing record or an unknown product kind. The
 * calls run from a table or list, and outcome() turns each answer into one line of text, so that
 * code, message and detail are compared together.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/library/keywords.h"

#include "engine/api/tests/api_fixture.h"

namespace quorvix::engine::api {
namespace {

using nlohmann::json;

class MissingIds : public ApiTest {};

// "CODE: message (detail)", or the answer when there was no error.
std::string outcome(const ApiResult<json>& answer) {
  // The prefix keeps a success from matching an expected error, and the failure output then shows
  // what was answered.
  if (answer) return "answered " + answer->dump();
  const ApiError& e = answer.error();
  return fmt_api_error(e) + (e.detail ? " (" + *e.detail + ")" : "");
}

// An id that names nothing is the caller's mistake, never the database's: every change that
// refers to it answers NOT_FOUND and writes nothing.
TEST_F(MissingIds, ChangesNamingAnIdThatIsGoneAnswerNotFound) {
  const std::int64_t product = ok("product.add", {{"name", "Habits"}})["id"];
  std::vector<std::string> texts = {"habit"}, countries = {"us"};
  // These tracked ids are real, so in the "tag.set" case only the deleted tag can be what is
  // missing.
  auto added = db::add_tracked_keywords(db(), product, texts, countries, core::Platform::Iphone,
                                        "you", kNow);
  ASSERT_TRUE(added);
  const std::int64_t tag = ok("tag.add", {{"product", product}, {"name", "core"}})["id"];
  // Deleted at once, which leaves an id that did exist, unlike kGone, which was never given out.
  ok("tag.delete", {{"id", tag}});
  constexpr std::int64_t kGone = 987'654;
  const json fields = {{"title", "Habits"}};
  // Where a call takes two ids, some cases pair a real one with a missing one, so that each
  // reference is checked by itself.
  struct Case {
    std::string method;
    json args;
  } cases[] = {
      {"draft.save", {{"product", kGone}, {"store", "ios"}, {"lang", "en-US"}, {"fields", fields}}},
      {"note.add", {{"product", kGone}, {"day", "2025-06-01"}, {"text", "launch"}}},
      {"note.add",
       {{"product", product}, {"keyword", kGone}, {"day", "2025-06-01"}, {"text", "launch"}}},
      {"product.countries", {{"id", kGone}, {"add", {"de"}}}},
      {"product.move", {{"id", product}, {"folder", kGone}}},
      {"product.move", {{"id", kGone}}},
      {"rival.add", {{"product", kGone}, {"app", kGone}}},
      {"rival.add", {{"product", product}, {"app", kGone}}},
      {"tag.add", {{"product", kGone}, {"name", "core"}}},
      {"tag.set", {{"tag", tag}, {"ids", added->tracked}, {"on", true}}},
  };
  for (const Case& c : cases) {
    // The expected text ends without a parenthesis, so the error must carry no detail.
    EXPECT_EQ(outcome(call(c.method, c.args)), "NOT_FOUND: That is not here any more.")
        << c.method << " " << c.args;
  }
}

TEST_F(MissingIds, AProductKindOutsideTheThreeIsAnArgumentError) {
  // Kinds are matched exactly: "App" fails on its capital letter, and "" is refused instead of
  // counting as not given.
  for (std::string kind : {"game", "App", ""}) {
    EXPECT_EQ(outcome(call("product.add", {{"name", "Habits"}, {"kind", kind}})),
              "VALIDATION_FAILED: Something in that request was not right. (kind: unknown name \"" +
                  kind + "\", expected one of \"app\", \"unreleased\", \"idea\")")
        << kind;
  }
  EXPECT_EQ(ok("library")["products"].size(), 0u);
}

}  // namespace
}  // namespace quorvix::engine::api
