/*
 * Tests the country table built from the embedded JSON document, and the two ways to search it.
 * country() takes a code and is strict, while country_by_name() also takes names and aliases and
 * is lenient about case and white space. The counts and sums over the table pin its content, so an
 * edit of the document has to be matched here. The last test feeds parse_countries texts of its
 * own.
 */
#include "core/countries.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>

#include "embedded/countries_json.h"

namespace quorvix::core {
namespace {

// Gives the size of the list for an unknown code, so a result may be used as an index only for
// codes known to be listed.
std::size_t index_of(std::string_view code) {
  const auto all = all_countries();
  const auto it =
      std::find_if(all.begin(), all.end(), [&](const Country& c) { return c.code == code; });
  return static_cast<std::size_t>(it - all.begin());
}

TEST(Countries, ListsAll174InDocumentOrder) {
  EXPECT_EQ(embedded::countries_json.size(), 11740u);
  const auto all = all_countries();
  ASSERT_EQ(all.size(), 174u);
  EXPECT_EQ(nlohmann::ordered_json(all.front()).dump(),
            R"({"code":"al","name":"Albania","storefront":143575,"lang":"en"})");
  EXPECT_EQ(nlohmann::ordered_json(all.back()).dump(),
            R"({"code":"zw","name":"Zimbabwe","storefront":143605,"lang":"en"})");
  // The order follows the names, with Côte d’Ivoire between Costa Rica and Croatia. Sorting by
  // code would put ci before cr, and sorting the names by their bytes would put ô after every
  // ASCII letter.
  EXPECT_EQ(index_of("cr") + 1, index_of("ci"));
  EXPECT_EQ(index_of("ci") + 1, index_of("hr"));
  EXPECT_EQ(all[index_of("ci")].name, "Côte d\u2019Ivoire");

  std::set<std::string> codes;
  std::set<std::uint32_t> storefronts;
  std::map<std::string, int> langs;
  for (const Country& c : all) {
    codes.insert(c.code);
    storefronts.insert(c.storefront);
    ++langs[c.lang];
  }
  // As many distinct values as entries means that no code and no storefront number occurs twice.
  // The set is sorted, so its first and last elements are the lowest and highest number.
  EXPECT_EQ(codes.size(), 174u);
  EXPECT_EQ(storefronts.size(), 174u);
  EXPECT_EQ(*storefronts.begin(), 143441u);
  EXPECT_EQ(*storefronts.rbegin(), 143624u);
  // Has to come before the lookups below, because operator[] on a map adds a missing key and would
  // change the size.
  EXPECT_EQ(langs.size(), 31u);
  EXPECT_EQ(langs["en"], 132);
  EXPECT_EQ(langs["es"], 6);
  EXPECT_EQ(langs["zh-Hant"], 2);
}

TEST(Countries, CarriesTheStorefrontsAndLanguages) {
  struct Case {
    std::string_view code, name;
    std::uint32_t storefront;
    std::string_view lang;
  } cases[] = {
      {"us", "United States", 143441, "en"},     {"gb", "United Kingdom", 143444, "en"},
      {"de", "Germany", 143443, "de"},           {"jp", "Japan", 143462, "ja"},
      {"cn", "China", 143465, "zh-Hans"},        {"tw", "Taiwan", 143470, "zh-Hant"},
      {"tr", "Türkiye", 143480, "tr"},           {"xk", "Kosovo", 143624, "en"},
      {"kn", "St. Kitts & Nevis", 143548, "en"}, {"st", "São Tomé & Príncipe", 143598, "en"},
  };
  for (const auto& c : cases) {
    const Country* found = country(c.code);
    ASSERT_NE(found, nullptr) << c.code;
    EXPECT_EQ(found->name, c.name);
    EXPECT_EQ(found->storefront, c.storefront) << c.code;
    EXPECT_EQ(found->lang, c.lang) << c.code;
  }
}

TEST(Countries, LooksUpCodesIgnoringAsciiCaseOnly) {
  for (std::string_view code : {"de", "DE", "dE"}) {
    ASSERT_NE(country(code), nullptr) << code;
    EXPECT_EQ(country(code)->name, "Germany");
  }
  // White space is not trimmed and full-width letters are not folded here. "uk" is no code either,
  // as the United Kingdom is listed as gb; only the search by name finds it.
  for (std::string_view code : {" de", "de ", "deu", "d", "", "uk", "ＤＥ", "GER"}) {
    EXPECT_EQ(country(code), nullptr) << code;
  }
  EXPECT_EQ(country("ua")->name, "Ukraine");
}

// An empty code means that nothing may be found. The text must match a whole name, alias or code,
// so "United" finds nothing, and "&" is not taken for "and": "Trinidad & Tobago" is found,
// "Trinidad and Tobago" is not.
TEST(Countries, FindsByNameOrAlias) {
  struct Case {
    std::string_view text, code;
  } cases[] = {
      {"UK", "gb"},
      {" Great  Britain ", "gb"},
      {"United Kingdom", "gb"},
      {"Korea, Republic of", "kr"},
      {"south korea", "kr"},
      {"Turkey", "tr"},
      {"turkiye", "tr"},
      {"TÜRKIYE", "tr"},
      {"Czech Republic", "cz"},
      {"czechia", "cz"},
      {"USA", "us"},
      {"us", "us"},
      {"United States of America", "us"},
      {" DE ", "de"},
      {"côte d\u2019ivoire", "ci"},
      {"Trinidad & Tobago", "tt"},
      {"U.K.", ""},
      {"Korea (South)", ""},
      {"Cote d'Ivoire", ""},
      {"Trinidad and Tobago", ""},
      {"United", ""},
      {"", ""},
  };
  for (auto [text, code] : cases) {
    const Country* found = country_by_name(text);
    EXPECT_EQ(found ? found->code : "", code) << text;
  }
}

TEST(Countries, RefusesDocumentsThatDoNotRead) {
  // In order: a text cut short, an object where a list is needed, a negative number, a fraction,
  // and an entry without its language. The good entry after the loop shows that the form itself is
  // accepted.
  for (std::string_view doc : {
           R"([{"code":"us")",
           R"({"code":"us","name":"United States","storefront":143441,"lang":"en"})",
           R"([{"code":"us","name":"United States","storefront":-1,"lang":"en"}])",
           R"([{"code":"us","name":"United States","storefront":1.5,"lang":"en"}])",
           R"([{"code":"us","name":"United States","storefront":143441}])",
       }) {
    EXPECT_FALSE(parse_countries(doc).has_value()) << doc;
  }
  const auto one = parse_countries(R"([{"code":"us","name":"U","storefront":1,"lang":"en"}])");
  ASSERT_TRUE(one.has_value());
  EXPECT_EQ(one->at(0).storefront, 1u);
}

}  // namespace
}  // namespace quorvix::core
