/*
 * Tests both directions of the app record's JSON form: parse_app_info reads it and
 * app_info_to_json writes it. The refused texts come first, with the message or position expected,
 * then the looser forms the reader takes, then the exact text the writer makes. Many inputs grow
 * from one minimal Play record, to which with() adds keys and nested() adds depth. The round-trip
 * test joins the two directions by writing, reading and writing again, comparing both the record
 * and the bytes.
 */
#include "core/app_info.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace quorvix::core {
namespace {

// Has no closing brace, so it is JSON only after with() has finished it. The three required keys
// are already in it, so a refusal of a text built on it comes from what was added.
constexpr std::string_view kBase = R"({"store":"play","key":"com.example.app","name":"Example")";

// The base record with `extra` added before its closing brace.
std::string with(std::string_view extra) { return std::string(kBase) + std::string(extra) + "}"; }

// An unknown key whose value nests `levels` arrays, inside the record's own level.
std::string nested(size_t levels) {
  // The record's own object counts as one level: nested(126) is 127 deep and is read, nested(127)
  // is 128 deep and is refused.
  return with(",\"x\":" + std::string(levels, '[') + std::string(levels, ']'));
}

// A message only has to occur somewhere in the error text, so a case may leave out the position.
// Two rules are easy to break here: a number too big for a double is refused under a key the
// record uses, even a count, and a NUL byte after the record is trailing text, not the end of the
// input.
TEST(AppInfo, StrictReadRefuses) {
  // The texts are std::string because two of them hold a NUL byte; converting a plain literal
  // would stop at that byte, so those cases give a length or a count.
  struct Case {
    std::string name, text, message;
  } cases[] = {
      {"no store", R"({"key":"1","name":"n"})", "missing field `store`"},
      {"no key", R"({"store":"ios","name":"n"})", "missing field `key`"},
      {"no name", R"({"store":"ios","key":"1"})", "missing field `name`"},
      {"store named first", R"({"name":"n"})", "missing field `store`"},
      {"other store", R"({"store":"android","key":"1","name":"n"})",
       "unknown variant `android`, expected `ios` or `play`"},
      {"name twice", with(R"(,"name":"Again")"), "duplicate field `name`"},
      {"category id twice", with(R"(,"categories":[{"id":"1","id":"2"}])"), "duplicate field `id`"},
      {"depth 128", nested(127), "recursion limit exceeded"},
      {"fraction in a count", with(R"(,"ratings":12.5)"),
       "invalid type: floating point `12.5`, expected u64"},
      {"exponent in a count", with(R"(,"sizeBytes":1e3)"), "expected u64"},
      {"negative count", with(R"(,"ratings":-1)"), "invalid value: integer `-1`, expected u64"},
      {"four stars", with(R"(,"stars":[1,2,3,4])"),
       "invalid length 4, expected an array of length 5"},
      {"six stars", with(R"(,"stars":[1,2,3,4,5,6])"), "expected an array of length 5"},
      {"fraction in stars", with(R"(,"stars":[1,2,3,4,5.5])"), "expected u64"},
      {"null list", with(R"(,"tags":null)"), "invalid type: null, expected a sequence"},
      {"number in a text list", with(R"(,"screenshots":["a",2])"), "expected a string"},
      {"null name", R"({"store":"ios","key":"1","name":null})",
       "invalid type: null, expected a string"},
      {"null developer", with(R"(,"developer":null)"), "expected a string"},
      {"iap as text", with(R"(,"iap":"yes")"), "expected a boolean"},
      {"rating as text", with(R"(,"rating":"4.5")"), "expected f64"},
      {"category as number", with(R"(,"categories":[5])"),
       "invalid type: integer `5`, expected struct Category"},
      {"category of three", with(R"(,"categories":[["1","Games","x"]])"),
       "expected struct Category with 2 elements"},
      {"record as text", R"("app")", "expected struct AppInfo"},
      {"array of two", R"(["ios","1"])", "expected struct AppInfo with 28 elements"},
      {"followed by an object", with("") + "{}", "trailing characters"},
      {"not JSON", R"({"store":"ios",})", "line 1"},
      {"byte-order mark", "\xEF\xBB\xBF" + with(""), "expected value"},
      {"rating beyond a double", with(R"(,"rating":1e400)"), "number out of range at line 1"},
      {"count beyond a double", with(R"(,"ratings":-1e999)"), "number out of range"},
      {"star beyond a double", with(R"(,"stars":[1,2,3,4,)" + std::string(400, '9') + "])"),
       "number out of range"},
      {"category id beyond a double", with(R"(,"categories":[[1e400,"Games"]])"),
       "number out of range"},
      {"record beyond a double", "1e400", "number out of range"},
      {"a NUL byte and more", with("") + std::string("\0{}", 3), "trailing characters"},
      {"a NUL byte at the end", with("") + std::string(1, '\0'), "trailing characters"},
  };
  for (const auto& c : cases) {
    auto read = parse_app_info(c.text);
    ASSERT_FALSE(read.has_value()) << c.name;
    EXPECT_NE(read.error().text.find(c.message), std::string::npos)
        << c.name << ": " << read.error().text;
  }
}

TEST(AppInfo, ErrorsCarryLineAndColumn) {
  auto read =
      parse_app_info("{\"store\":\"ios\",\n \"key\":\"1\",\n \"key\":\"2\",\"name\":\"n\"}");
  ASSERT_FALSE(read);
  // Lines and columns count from 1. The third line starts with a space, so the key's opening quote
  // is column 2, its letters are 3 to 5 and its closing quote is 6.
  EXPECT_EQ(read.error().line, 3u);
  EXPECT_EQ(read.error().column, 6u);  // just past the repeated key
  EXPECT_EQ(read.error().text, "duplicate field `key` at line 3 column 6");
}

TEST(AppInfo, ReadsWhatTheFormAllows) {
  EXPECT_TRUE(parse_app_info(nested(126))) << "depth 127";
  // The inner object names `a` twice, which would be refused for a key of the record or of a
  // category but passes inside a skipped value.
  EXPECT_TRUE(parse_app_info(with(R"(,"extra":{"a":{"a":1,"a":[null]}})")))
      << "unknown keys are skipped, whatever they hold";
  EXPECT_TRUE(parse_app_info(" \t" + with("") + "\r\n"));

  // A number beyond a double under a key the record ignores is skipped like any other value,
  // and leaves the nulls and the numbers after it as they are.
  auto read = parse_app_info(with(
      R"(,"extra":1e400,"more":[-1e999,{"x":1E+400}],"rating":null,"size":)" +
      std::string(400, '1') +
      R"(,"categories":[{"id":"6014","x":1e400,"name":"Games"}],"ratings":7,"version":"1e400")"));
  // `size` is not a key of the record (`sizeBytes` is), so its 400 digits are skipped too. The
  // quoted 1e400 must stay text, and the category must keep its name although a skipped number
  // stands before it.
  ASSERT_TRUE(read) << read.error().text;
  EXPECT_EQ(read->rating, std::nullopt);
  EXPECT_EQ(read->ratings, 7u);
  EXPECT_EQ(read->version, "1e400");
  EXPECT_EQ(read->categories, (std::vector<Category>{{"6014", "Games"}}));
  EXPECT_TRUE(parse_app_info(with(R"(,"rating":1e-400)"))) << "a tiny number reads as zero";

  // A category may be an object with its keys in either order, or an array read by position as id
  // and name. What is left out becomes empty text, so {} gives two empty strings and ["6016"] an
  // id without a name. A count takes -0 as 0, though -1 is refused.
  auto a = parse_app_info(
      with(R"(,"stars":null,"rating":4,"ratings":-0,"categories":[{},["6014","Games"],["6016"],)"
           R"({"name":"Music","id":"6011","more":[1]}],"iap":false)"));
  ASSERT_TRUE(a) << a.error().text;
  EXPECT_EQ(a->stars, std::nullopt);
  EXPECT_EQ(a->rating, 4.0);
  EXPECT_EQ(a->ratings, 0u);
  EXPECT_EQ(a->categories,
            (std::vector<Category>{{"", ""}, {"6014", "Games"}, {"6016", ""}, {"6011", "Music"}}));
  EXPECT_EQ(a->iap, false);

  // The largest 64-bit count must come through exactly; a detour through a double, with its 53
  // significant bits, would round it up to 2^64.
  auto counts = parse_app_info(with(R"(,"ratings":18446744073709551615,"stars":[5,4,3,2,1])"));
  ASSERT_TRUE(counts) << counts.error().text;
  EXPECT_EQ(counts->ratings, std::numeric_limits<uint64_t>::max());
  EXPECT_EQ(counts->stars, (std::array<uint64_t, 5>{5, 4, 3, 2, 1}));

  // A record may also be an array, read in the order in which the writer puts the keys, so null
  // lands on the subtitle and "Dev" on the developer. Elements missing at the end take their
  // defaults, but the first three are required.
  auto array = parse_app_info(R"(["ios","42","Array",null,"Dev"])");
  ASSERT_TRUE(array) << array.error().text;
  EXPECT_EQ(array->store, StoreKind::Ios);
  EXPECT_EQ(array->key, "42");
  EXPECT_EQ(array->developer, "Dev");
  EXPECT_TRUE(array->tags.empty());
}

TEST(AppInfo, MinimalRecordWritesAllKeys) {
  auto read = parse_app_info(with(""));
  ASSERT_TRUE(read) << read.error().text;
  EXPECT_EQ(read->store, StoreKind::Play);
  EXPECT_EQ(read->developer, "");
  EXPECT_EQ(read->subtitle, std::nullopt);

  auto written = app_info_to_json(*read);
  ASSERT_TRUE(written);
  // Comparing the whole text pins the order of the 28 keys, and that absent values are written as
  // null and empty lists as [] instead of being dropped.
  EXPECT_EQ(*written, R"({"store":"play","key":"com.example.app","name":"Example","subtitle":null,)"
                      R"("developer":"","developerId":null,"icon":null,"url":null,"price":null,)"
                      R"("rating":null,"ratings":null,"stars":null,"categories":[],"tags":[],)"
                      R"("version":null,"updated":null,"released":null,"description":null,)"
                      R"("whatsNew":null,"screenshots":[],"ipadScreenshots":[],"languages":[],)"
                      R"("sizeBytes":null,"installs":null,"bundleId":null,"minOs":null,"age":null,)"
                      R"("iap":null})");
}

// Gives each field a value, among them ones that are easily lost: text that is present but empty,
// a size of 0, quotes and a backslash. A field not set here is not exercised by the round trip.
AppInfo full_record() {
  AppInfo a;
  a.store = StoreKind::Ios;
  a.key = "1234567890";
  a.name = "Photo \"Pro\" \\ Ünïcode ✓ 😀";
  a.subtitle = "";
  a.developer = "Dev\tCo\n";
  a.developer_id = "987";
  a.icon = "https://example.com/icon.png";
  a.url = "https://example.com/app/id1234567890";
  a.price = "$1.99";
  a.rating = 4.0;
  a.ratings = 18446744073709551615u;
  a.stars = {{120, 8, 3, 1, 15}};
  a.categories = {{"6008", "Photo & Video"}, {"", ""}};
  a.tags = {"editor", ""};
  a.version = "2.1";
  a.updated = "2024-05-01";
  a.released = "2019-01-02";
  // The length is needed because the eighth character is a NUL; without it the text would end
  // after seven characters instead of twelve.
  a.description = std::string("ctrl \x01\x1f\0 end", 12);
  a.whats_new = "Fixes.";
  a.screenshots = {"s1", "s2"};
  a.ipad_screenshots = {"p1"};
  a.languages = {"EN", "DE"};
  a.size_bytes = 0;
  a.installs = "1,000,000+";
  a.bundle_id = "com.example.photo";
  a.min_os = "15.0";
  a.age = "4+";
  a.iap = true;
  return a;
}

TEST(AppInfo, WriteReadRoundTripIsByteIdentical) {
  AppInfo minimal;
  minimal.key = "1";
  minimal.name = "n";
  for (const AppInfo& record : {full_record(), minimal}) {
    auto first = app_info_to_json(record);
    ASSERT_TRUE(first) << first.error().text;
    auto read = parse_app_info(*first);
    ASSERT_TRUE(read) << read.error().text << "\n" << *first;
    // Comparing the two texts alone would not do: a value dropped by the first write would be
    // missing from both, and they would still match.
    EXPECT_EQ(*read, record);
    auto second = app_info_to_json(*read);
    ASSERT_TRUE(second);
    EXPECT_EQ(*second, *first);
  }
  auto text = app_info_to_json(full_record());
  EXPECT_NE(text->find(R"("developer":"Dev\tCo\n")"), std::string::npos);
  EXPECT_NE(text->find(R"("description":"ctrl \u0001\u001f\u0000 end")"), std::string::npos);
  EXPECT_NE(text->find(R"("stars":[120,8,3,1,15])"), std::string::npos);
  EXPECT_NE(
      text->find(R"("categories":[{"id":"6008","name":"Photo & Video"},{"id":"","name":""}])"),
      std::string::npos);
}

TEST(AppInfo, RatingIsShortestAndNeverAnInteger) {
  struct Case {
    double rating;
    std::string_view written;
  } cases[] = {
      {4.0, "4.0"},
      {4.5, "4.5"},
      {0.1, "0.1"},
      {4.718281828459045, "4.718281828459045"},
      {1e21, "1e+21"},
      {5e-324, "5e-324"},
      {-0.0, "-0.0"},
      {std::nan(""), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
  };
  for (auto [rating, written] : cases) {
    AppInfo a;
    a.rating = rating;
    auto text = app_info_to_json(a);
    ASSERT_TRUE(text);
    // The comma after the number makes the match exact; without it, 4.0 would also be found in
    // 4.01.
    EXPECT_NE(text->find(",\"rating\":" + std::string(written) + ","), std::string::npos)
        << written << " in " << *text;
    auto back = parse_app_info(*text);
    ASSERT_TRUE(back) << back.error().text;
    // JSON has no NaN or infinity, so these are written as null and come back as no rating. For
    // -0.0 the comparison cannot see the sign, since -0.0 equals 0.0; only the text match above
    // proves it.
    if (std::isfinite(rating)) {
      EXPECT_EQ(back->rating, rating) << written;
    } else {
      EXPECT_EQ(back->rating, std::nullopt) << written;
    }
  }
}

TEST(AppInfo, WriteRefusesInvalidUtf8) {
  AppInfo a;
  // 0xC3 opens a two-byte character and ( cannot continue one. A single ill-formed text fails the
  // whole write, and the error names its field.
  a.tags = {"ok", "bad \xC3("};
  auto text = app_info_to_json(a);
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().text, "`tags` is not valid UTF-8");
}

}  // namespace
}  // namespace quorvix::core
