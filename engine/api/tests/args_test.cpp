/*
 * Pins down how the argument readers treat each JSON form: what is read, what is refused, and what
 * falls back to a default. Most refusals go through expect_fails, which checks the shared code and
 * message and that the detail begins with the argument's key. Readers of required values refuse a
 * missing key, while optional ones answer a default or nothing.
 */
#include "engine/api/args.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace quorvix::engine::api {
namespace {

using nlohmann::json;

// The detail begins with the key; the message is the shared one unless said otherwise.
void expect_fails(const ApiError& e, std::string_view key, std::string_view context) {
  EXPECT_EQ(e.code(), "VALIDATION_FAILED") << context;
  EXPECT_EQ(e.message, "Something in that request was not right.") << context;
  // An ASSERT in a helper leaves only the helper. It guards the dereference below, but the calling
  // test runs on.
  ASSERT_TRUE(e.detail) << context;
  EXPECT_TRUE(e.detail->starts_with(std::string(key) + ": ")) << context << " " << *e.detail;
}

TEST(ArgReaders, IntegersAreWholeJsonIntegersInRange) {
  struct Case {
    std::string_view json_text;
    // Empty where the reader must refuse the value.
    std::optional<std::int64_t> read;
  } cases[] = {
      {"5", 5},
      {"-5", -5},
      {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
      {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
      {"9223372036854775808", std::nullopt},  // one above the signed range
      {"5.0", std::nullopt},
      {"3e0", std::nullopt},
      {"\"5\"", std::nullopt},
      {"null", std::nullopt},
      {"true", std::nullopt},
  };
  for (const auto& c : cases) {
    // Parsing from text keeps the kind of number the JSON had: 5.0 and 3e0 become floats and are
    // refused although their value is whole, and 9223372036854775808 becomes an unsigned number
    // that does not fit.
    json args = {{"id", json::parse(c.json_text)}};
    auto got = arg_i64(args, "id");
    if (c.read) {
      ASSERT_TRUE(got) << c.json_text;
      EXPECT_EQ(*got, *c.read);
    } else {
      ASSERT_FALSE(got) << c.json_text;
      expect_fails(got.error(), "id", c.json_text);
    }
  }
  // Missing reads like null, and the sentence says so.
  auto missing = arg_i64(json::object(), "id");
  ASSERT_FALSE(missing);
  EXPECT_EQ(*missing.error().detail, "id: null found where a 64-bit integer was expected");
}

TEST(ArgReaders, TextsUpToTwoMillionBytes) {
  // Exactly kMaxTextBytes still passes and one byte more fails. That error has its own message and
  // no detail, so expect_fails cannot check it.
  json args = {{"text", std::string(kMaxTextBytes, 'a')}};
  ASSERT_TRUE(arg_text(args, "text"));
  args["text"] = std::string(kMaxTextBytes + 1, 'a');
  auto longer = arg_text(args, "text");
  ASSERT_FALSE(longer);
  EXPECT_EQ(longer.error().message, "That text is too long.");
  EXPECT_FALSE(longer.error().detail);
  args["text"] = 5;
  expect_fails(arg_text(args, "text").error(), "text", "number as text");
  // The optional text has no limit and keeps an empty text.
  args["text"] = "";
  EXPECT_EQ(arg_opt_text(args, "text").value(), std::optional<std::string>(""));
  args["tagline"] = 5;
  expect_fails(arg_opt_text(args, "tagline").error(), "tagline", "optional text");
}

TEST(ArgReaders, NamesInTheirUsualJsonForms) {
  struct Case {
    json value;
    std::optional<core::StoreKind> store;
  } stores[] = {
      {"ios", core::StoreKind::Ios},
      {"play", core::StoreKind::Play},
      {json{{"play", nullptr}}, core::StoreKind::Play},
      {"IOS", std::nullopt},
      {" ios", std::nullopt},
      {json{{"ios", 1}}, std::nullopt},
      {json{{"ios", nullptr}, {"play", nullptr}}, std::nullopt},
      {json::object(), std::nullopt},
      {nullptr, std::nullopt},  // required
      {1, std::nullopt},
  };
  // A name may also come as an object with that name as its one key and null as the value. Another
  // value, a second key or an empty object is refused, and so are other letter cases and added
  // spaces.
  for (const auto& c : stores) {
    auto got = arg_store(json{{"store", c.value}});
    if (c.store) {
      ASSERT_TRUE(got) << c.value.dump();
      EXPECT_EQ(*got, *c.store);
    } else {
      ASSERT_FALSE(got) << c.value.dump();
      expect_fails(got.error(), "store", c.value.dump());
    }
  }
  EXPECT_EQ(arg_platform(json{{"platform", json{{"mac", nullptr}}}}).value(), core::Platform::Mac);
  // A null platform reads as iPhone, whereas a null store above is an error.
  EXPECT_EQ(arg_platform(json{{"platform", nullptr}}).value(), core::Platform::Iphone);
  EXPECT_FALSE(arg_platform(json{{"platform", "Mac"}}));
  // The detail lists the accepted names, so the caller can see what would have worked.
  EXPECT_NE(
      arg_platform(json{{"platform", "tv"}}).error().detail->find("\"iphone\", \"ipad\", \"mac\""),
      std::string::npos);
}

TEST(ArgReaders, ByIsTheCallersForAnAiClient) {
  const Caller page = Caller::page();
  EXPECT_EQ(arg_by(json::object(), page).value(), "you");
  EXPECT_EQ(arg_by(json{{"by", nullptr}}, page).value(), "you");
  // Only a missing or null "by" becomes "you"; an empty text is kept as given.
  EXPECT_EQ(arg_by(json{{"by", ""}}, page).value(), "");
  EXPECT_EQ(arg_by(json{{"by", "Assistant"}}, page).value(), "Assistant");
  expect_fails(arg_by(json{{"by", 5}}, page).error(), "by", "number as by");
  const Caller ai = Caller::ai("Helper");
  EXPECT_EQ(arg_by(json{{"by", "you"}}, ai).value(), "Helper");
  // For an AI client the argument is not even checked: the 5 that fails for the page is ignored
  // here.
  EXPECT_EQ(arg_by(json{{"by", 5}}, ai).value(), "Helper");
}

TEST(ArgReaders, ArgumentsThatAreNotAnObjectHoldNoKeys) {
  // Such arguments act like an empty object: optional readers give their defaults, and a required
  // one fails on its own key instead of on the arguments as a whole.
  for (const json& args : {json(nullptr), json::array({1, 2}), json("id"), json(3)}) {
    EXPECT_EQ(arg_by(args, Caller::page()).value(), "you") << args.dump();
    EXPECT_EQ(arg_platform(args).value(), core::Platform::Iphone);
    EXPECT_EQ(arg_or(args, "limit", 40).value(), 40);
    expect_fails(arg_i64(args, "id").error(), "id", args.dump());
  }
}

TEST(ArgReaders, ListsFailAsAWholeAndDefaultsApply) {
  EXPECT_EQ(arg_i64_list(json{{"ids", json::array()}}, "ids").value(), std::vector<std::int64_t>{});
  EXPECT_EQ(arg_i64_list(json{{"ids", {3, -1}}}, "ids").value(),
            (std::vector<std::int64_t>{3, -1}));
  // One item of the wrong type fails the whole list; the good items are not answered.
  expect_fails(arg_i64_list(json{{"ids", {1, "2"}}}, "ids").error(), "ids", "text item");
  expect_fails(arg_i64_list(json::object(), "ids").error(), "ids", "missing list");
  // A missing optional list reads as no value, not as an empty list.
  EXPECT_FALSE(arg_opt_i64_list(json::object(), "ids").value());
  // An empty list counts as given and stays empty; only a missing one takes the default {"us"}.
  EXPECT_EQ(arg_countries(json{{"countries", json::array()}}, {"us"}).value(),
            std::vector<std::string>{});
  EXPECT_EQ(arg_countries(json::object(), {"us"}).value(), std::vector<std::string>{"us"});
  expect_fails(arg_countries(json{{"countries", {"de", 1}}}, {}).error(), "countries", "mixed");
  EXPECT_EQ(arg_apps(json{{"apps", nullptr}}).value(), std::vector<std::int64_t>{});
  EXPECT_EQ(arg_or(json{{"limit", nullptr}}, "limit", 40).value(), 40);
  // arg_or does not bound what it reads, so -5 comes through. A caller that needs a range sets it
  // itself, as search does with its clamp to 0..200.
  EXPECT_EQ(arg_or(json{{"limit", -5}}, "limit", 40).value(), -5);
  // A value of the wrong type is an error, not a reason to use the default.
  expect_fails(arg_or(json{{"limit", 5.0}}, "limit", 40).error(), "limit", "float limit");
  EXPECT_EQ(arg_opt_bool(json{{"on", nullptr}}, "on").value(), std::nullopt);
  expect_fails(arg_bool(json::object(), "on").error(), "on", "missing bool");
  // A null inside "fields" is refused, while an object without any fields is fine.
  expect_fails(arg_fields(json{{"fields", {{"title", nullptr}}}}).error(), "fields", "null field");
  EXPECT_TRUE(arg_fields(json{{"fields", json::object()}}).value().empty());
}

}  // namespace
}  // namespace quorvix::engine::api
