/*
 * Pins down how pasted text is told apart as a store link, a plain app name or nothing, along with
 * two helpers that read query values and country codes. Inputs go through parse_store_link, and
 * describe() flattens the optional variant it returns into one string, so a table row can hold the
 * whole expected result. Query values and countries are compared directly as optionals, which
 * keeps an empty value apart from a missing one. The tests share no state, so their order doesn't
 * matter.
 */
#include "stores/store_links.h"

#include <gtest/gtest.h>

namespace quorvix::stores {
namespace {

using core::StoreKind;

// An empty optional gives "nothing", a name is put in quotes so that leftover blanks would show,
// and a link becomes store, key and country, with "-" for no country. A Play link to com.a.b in gb
// reads "play com.a.b gb".
std::string describe(const std::optional<LinkOrName>& got) {
  if (!got) return "nothing";
  // get_if yields null when the other alternative is held, so std::get below is reached only with
  // a StoreLink and doesn't throw.
  if (auto* name = std::get_if<AppName>(&*got)) return "name \"" + name->text + "\"";
  const auto& link = std::get<StoreLink>(*got);
  return std::string(link.store == StoreKind::Ios ? "ios " : "play ") + link.key + " " +
         link.country.value_or("-");
}

TEST(StoreLinks, ReadsEveryFormOfLink) {
  // Near misses sit beside matches to mark the limits. When a path holds two ids the last one
  // counts, an unknown country drops only the country and not the link, and a bare number of 5 or
  // 13 digits falls back to a name.
  struct Case {
    std::string_view in;
    std::string_view want;  // as describe() writes it
  } cases[] = {
      // App Store addresses, with and without the country.
      {"https://apps.apple.com/us/app/habit-garden/id1234567890", "ios 1234567890 us"},
      {"https://apps.apple.com/gb/app/habit-garden/id123456789?l=fr", "ios 123456789 gb"},
      {"https://apps.apple.com/DE/app/x/id123456789", "ios 123456789 de"},
      {"https://apps.apple.com/app/habit-garden/id123456789", "ios 123456789 -"},
      {"https://apps.apple.com/zz/app/x/id123456789", "ios 123456789 -"},   // not in the table
      {"https://apps.apple.com/usa/app/x/id123456789", "ios 123456789 -"},  // not two letters
      {"https://www.apps.apple.com/us/app/x/id123456789", "ios 123456789 us"},
      {"https://itunes.apple.com/us/app/x/id123456789?mt=8", "ios 123456789 us"},
      {"https://apps.apple.com/us/app/x/id111111111/id222222222", "ios 222222222 us"},
      {"https://apps.apple.com/us/app/x/id12345/", "nothing"},
      {"https://apps.apple.com/us/app/habit-garden", "nothing"},
      {"itms-apps://apps.apple.com/us/app/x/id123456789", "ios 123456789 us"},
      {"apps.apple.com/fr/app/x/id123456789", "ios 123456789 fr"},
      {"https://APPS.APPLE.COM/us/app/x/id123456789", "ios 123456789 us"},
      {"https://apps.apple.com/de/app/café-für-dich/id123456789", "ios 123456789 de"},
      {"https://apps.apple.com/us/app/habit garden/id123456789#reviews", "ios 123456789 us"},
      // Google Play addresses.
      {"https://play.google.com/store/apps/details?id=com.greenleaf.habits&hl=de&gl=DE",
       "play com.greenleaf.habits de"},
      {"https://play.google.com/store/apps/details?id=com.greenleaf.habits",
       "play com.greenleaf.habits -"},
      {"https://play.google.com/store/apps/details?gl=zz&id=com.a.b", "play com.a.b -"},
      {"play.google.com/store/apps/details?id=com.a.b&gl=gb", "play com.a.b gb"},
      {"https://play.google.com/store/apps/details?hl=en", "nothing"},
      {"https://play.google.com/store/apps/details?id=not-a-package", "nothing"},
      {"https://play.google.com/store/apps/details?id=com.a.b%26x", "nothing"},
      // Ids, with and without "id".
      {"123456789", "ios 123456789 -"},
      {" id123456789\n", "ios 123456789 -"},
      {"1234567890123", "name \"1234567890123\""},
      {"12345", "name \"12345\""},
      {"id", "name \"id\""},
      // Package names.
      {"com.greenleaf.habits", "play com.greenleaf.habits -"},
      {"greenleaf.habits", "name \"greenleaf.habits\""},  // one dot only
      {"com.green leaf.habits", "name \"com.green leaf.habits\""},
      // Plain names.
      {"  Habit Garden\u00a0", "name \"Habit Garden\""},
      {"Habit Garden :// Planner", "name \"Habit Garden :// Planner\""},
      // Other hosts, and nothing at all.
      {"https://example.com/us/app/x/id123456789", "nothing"},
      {"Habit://Garden", "nothing"},
      {"https://apps.apple.com.evil.example/us/app/x/id123456789", "nothing"},
      {"https://evil.example/?id=com.a.b&x=play.google.com", "nothing"},
      {"", "nothing"},
      {" \t\u2003", "nothing"},
  };
  for (auto [in, want] : cases) EXPECT_EQ(describe(parse_store_link(in)), want) << in;
}

// Of a repeated key the first value counts, and text after "#" isn't part of the query. A key
// without "=" gives an empty string, while a missing key or an unreadable address gives nullopt.
TEST(StoreLinks, ReadsQueryValuesAsFormData) {
  struct Case {
    std::string_view address, key;
    std::optional<std::string> want;
  } cases[] = {
      {"https://x.example/p?id=a.b&id=c.d", "id", "a.b"},
      {"https://x.example/p?&&q=two+words%21&", "q", "two words!"},
      {"https://x.example/p?flag&q=1", "flag", ""},
      {"https://x.example/p?a%20b=c", "a b", "c"},
      {"https://x.example/p?q=%zz", "q", "%zz"},
      {"https://x.example/p?q=1#id=2", "id", std::nullopt},
      {"https://x.example/p", "q", std::nullopt},
      {"not an address", "q", std::nullopt},
  };
  for (const auto& [address, key, want] : cases) {
    EXPECT_EQ(query_value(address, key), want) << address;
  }
}

// Upper case is accepted but the answer is in lower case; a code outside the table and an empty
// one both give nullopt.
TEST(StoreLinks, KnowsCountriesOfTheTable) {
  EXPECT_EQ(known_country_code("GB"), "gb");
  EXPECT_EQ(known_country_code("de"), "de");
  EXPECT_EQ(known_country_code("zz"), std::nullopt);
  EXPECT_EQ(known_country_code(""), std::nullopt);
}

}  // namespace
}  // namespace quorvix::stores
