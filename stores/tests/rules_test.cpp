#include "stores/rules.h"

#include <gtest/gtest.h>

#include "core/json_text.h"
#include "stores/json_pointer.h"

namespace quorvix::stores {
namespace {

using nlohmann::json;

// Every default, written out, for the path sets alone and inside the whole set.
void expect_default_paths(const ApplePaths& apple, const PlayPaths& play) {
  const std::pair<const std::string&, std::string_view> paths[] = {
      {apple.title, "/title"},
      {apple.tagline, "/lockup/developerTagline"},
      {apple.icon, "/lockup/icon/template"},
      {apple.description, "/shelfMapping/description/items/0/paragraph/text"},
      {apple.ratings, "/shelfMapping/productRatings/items/0"},
      {apple.whats_new, "/shelfMapping/mostRecentVersion/items/0"},
      {apple.information, "/shelfMapping/information/items"},
      {apple.phone_shots, "/shelfMapping/product_media_phone_/items"},
      {apple.pad_shots, "/shelfMapping/product_media_pad_/items"},
      {apple.similar, "/shelfMapping/similarItems/items"},
      {apple.by_developer, "/shelfMapping/moreByDeveloper/items"},
      {play.title, "/0/0"},
      {play.installs, "/13/0"},
      {play.rating, "/51/0/1"},
      {play.stars, "/51/1"},
      {play.ratings, "/51/2/1"},
      {play.developer, "/68/0"},
      {play.developer_id, "/68/2"},
      {play.description, "/72/0/1"},
      {play.short_description, "/73/0/1"},
      {play.shots, "/78/0"},
      {play.category, "/79/0/0"},
      {play.icon, "/95/0/3/2"},
      {play.tags, "/118"},
      {play.version, "/140/0/0/0"},
      {play.whats_new, "/144/1/1"},
      {play.updated, "/145/0/1/0"},
  };
  for (const auto& [path, expected] : paths) EXPECT_EQ(path, expected);
}

TEST(Rules, Defaults) {
  Rules rules = default_rules();
  EXPECT_EQ(rules.version, 1u);
  EXPECT_EQ(rules.apple_script_id, "serialized-server-data");
  EXPECT_EQ(rules.apple_root, "/data/0/data");
  EXPECT_EQ(rules.play_root_key_test, "/1/2/0/0");
  expect_default_paths(rules.apple, rules.play);
  expect_default_paths(default_apple_paths(), default_play_paths());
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
  // A number beyond a double under a key the rules do not know is skipped like the key.
  EXPECT_EQ(read_rules(*core::parse_json(R"({"futureKey":1e400,"play":{"next":[-1e999]}})")),
            default_rules());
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
      {R"({"version":18446744073709551616})",
       "invalid type for \"version\": expected an unsigned 32-bit integer"},
      {R"({"version":1e400})", "invalid type for \"version\": expected an unsigned 32-bit integer"},
      {R"({"apple":{"title":-1e400}})", "invalid type for \"apple.title\": expected a string"},
      {R"({"apple":[]})", "invalid type for \"apple\": expected an object"},
      {R"({"play":{"tags":118}})", "invalid type for \"play.tags\": expected a string"},
      {R"([])", "expected an object"},
      {R"("rules")", "expected an object"},
  };
  for (const Case& c : cases) {
    auto text = core::parse_json(c.json);
    ASSERT_TRUE(text) << c.json;
    auto rules = read_rules(*text);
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
