#include "stores/rules.h"

#include <gtest/gtest.h>

#include "stores/json_pointer.h"

namespace quorvix::stores {
namespace {

using nlohmann::json;

TEST(Rules, Defaults) {
  Rules rules = default_rules();
  EXPECT_EQ(rules.version, 1u);
  EXPECT_EQ(rules.apple_script_id, "serialized-server-data");
  EXPECT_EQ(rules.apple_root, "/data/0/data");
  EXPECT_EQ(rules.play_root_key_test, "/1/2/0/0");
  EXPECT_EQ(rules.apple, default_apple_paths());
  EXPECT_EQ(rules.play, default_play_paths());
  EXPECT_EQ(rules.apple.whats_new, "/shelfMapping/mostRecentVersion/items/0");
  EXPECT_EQ(rules.apple.phone_shots, "/shelfMapping/product_media_phone_/items");
  EXPECT_EQ(rules.play.short_description, "/73/0/1");
  EXPECT_EQ(rules.play.updated, "/145/0/1/0");
}

TEST(Rules, ReadsPartialObjectsOverTheDefaults) {
  auto rules = read_rules(json::parse(R"({"appleRoot":"/data/1/data"})"));
  ASSERT_TRUE(rules);
  Rules expected;
  expected.apple_root = "/data/1/data";
  EXPECT_EQ(*rules, expected);

  rules =
      read_rules(json::parse(R"({"apple":{"title":"/name"},"play":{"short":"/9","developerId":"/8"},
                                     "version":4294967295,"futureKey":[1,2]})"));
  ASSERT_TRUE(rules);
  expected = Rules{};
  expected.version = 4294967295u;
  expected.apple.title = "/name";
  expected.play.short_description = "/9";
  expected.play.developer_id = "/8";
  EXPECT_EQ(*rules, expected);

  rules = read_rules(json::parse(R"({"apple":{"whatsNew":"/w","byDeveloper":"/b","title":1e3}})"));
  EXPECT_FALSE(rules);  // a wrong type anywhere fails the whole set
  EXPECT_EQ(read_rules(json::object()), default_rules());
}

TEST(Rules, WrongTypesFailWithAMessage) {
  struct Case {
    std::string_view json, message;
  } cases[] = {
      {R"({"appleScriptId":5})", "invalid type for \"appleScriptId\": expected a string"},
      {R"({"appleRoot":null})", "invalid type for \"appleRoot\": expected a string"},
      {R"({"version":4294967296})",
       "invalid type for \"version\": expected an unsigned 32-bit integer"},
      {R"({"version":-1})", "invalid type for \"version\": expected an unsigned 32-bit integer"},
      {R"({"version":1.5})", "invalid type for \"version\": expected an unsigned 32-bit integer"},
      {R"({"version":"1"})", "invalid type for \"version\": expected an unsigned 32-bit integer"},
      {R"({"apple":[]})", "invalid type for \"apple\": expected an object"},
      {R"({"play":{"tags":118}})", "invalid type for \"play.tags\": expected a string"},
      {R"([])", "expected an object"},
      {R"("rules")", "expected an object"},
  };
  for (const Case& c : cases) {
    auto rules = read_rules(json::parse(c.json));
    ASSERT_FALSE(rules) << c.json;
    EXPECT_EQ(rules.error(), c.message) << c.json;
  }
}

TEST(JsonPointer, ResolvesWithoutThrowing) {
  json doc = json::parse(R"({"data":[{"data":{"title":"Habit","a/b":1,"m~n":2,"":3}}],
                              "list":[10,20,30],"n":null})");
  struct Case {
    std::string_view pointer;
    std::optional<json> expected;  // none: no node
  } cases[] = {
      {"/data/0/data/title", json("Habit")},
      {"/data/0/data/a~1b", json(1)},
      {"/data/0/data/m~0n", json(2)},
      {"/data/0/data/", json(3)},
      {"/list/2", json(30)},
      {"/n", json(nullptr)},
      {"/list/3", std::nullopt},
      {"/list/-", std::nullopt},
      {"/list/01", std::nullopt},
      {"/list/+1", std::nullopt},
      {"/list/1e0", std::nullopt},
      {"/list/99999999999999999999999", std::nullopt},
      {"/data/0/data/title/x", std::nullopt},
      {"/data/x", std::nullopt},
      {"/missing", std::nullopt},
      {"/data/0/data/m~2n", std::nullopt},  // a bad escape
      {"/data/0/data/m~", std::nullopt},
      {"data", std::nullopt},  // no leading slash
  };
  for (const Case& c : cases) {
    const json* node = resolve_pointer(doc, c.pointer);
    if (c.expected) {
      ASSERT_NE(node, nullptr) << c.pointer;
      EXPECT_EQ(*node, *c.expected) << c.pointer;
    } else {
      EXPECT_EQ(node, nullptr) << c.pointer;
    }
  }
  EXPECT_EQ(resolve_pointer(doc, ""), &doc);
}

}  // namespace
}  // namespace quorvix::stores
