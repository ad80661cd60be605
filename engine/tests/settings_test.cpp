/*
 * Tests the two steps that stored settings go through. read_settings parses the text and is strict
 * about types but not about ranges, so values such as -3 days come through unchanged.
 * normalise_settings then returns a copy with out-of-range values clamped or replaced by defaults,
 * and settles which source of Play ranks is allowed. Code that needs usable values has to apply
 * both, in that order.
 */
#include "engine/settings.h"

#include <gtest/gtest.h>

#include <string>

namespace quorvix::engine {
namespace {

TEST(Settings, ReadsTheStoredTextByItsRules) {
  EXPECT_EQ(read_settings("{}").value(), default_settings());
  // White space around the record is accepted, and an unknown field is skipped whole, even with a
  // key repeated inside it.
  EXPECT_EQ(read_settings(" \n{\"theme\":{\"a\":1,\"a\":2}}\t").value(), default_settings());

  // Fields left out take their defaults, a null backupFolder reads as unset, and the unknown
  // "extra" in playConsent is ignored.
  auto s = read_settings(
      R"({"appsEvery":-3,"backupFolder":null,"aiPort":80,"checkAt":"7:5","country":"DE",)"
      R"("alerts":{"rules":{"top":{"value":3},"top":{"value":4,"email":true}},"when":"day"},)"
      R"("playConsent":{"kind":"own","version":1,"at":"2025-01-01T00:00:00Z","extra":0}})");
  ASSERT_TRUE(s) << s.error().text();
  EXPECT_EQ(s->apps_every, -3);
  EXPECT_FALSE(s->backup_folder);
  EXPECT_EQ(s->ai_port, 80);
  EXPECT_EQ(s->alerts.rules.size(), 1u);
  // The later rule replaces the earlier one whole, and flags it does not name are false.
  EXPECT_EQ(s->alerts.rules["top"], (Rule{4.0, false, true, false}));  // a repeated rule: the later
  EXPECT_EQ(s->alerts.when, "day");
  ASSERT_TRUE(s->play_consent);
  EXPECT_EQ(s->play_consent->version, 1u);

  // An empty rules map is kept as empty, while alerts without a rules field get the default rules.
  auto empty_rules = read_settings(R"({"alerts":{"rules":{}}})");
  ASSERT_TRUE(empty_rules);
  EXPECT_TRUE(empty_rules->alerts.rules.empty());
  EXPECT_EQ(read_settings(R"({"alerts":{}})")->alerts, default_alert_rules());
}

TEST(Settings, RefusesTextThatIsNotASettingsRecord) {
  struct Case {
    std::string text;
    std::string message;
  } cases[] = {
      {R"({"aiPort":65536})", "invalid value: integer `65536`, expected u16"},
      {R"({"aiPort":-1})", "invalid value: integer `-1`, expected u16"},
      {R"({"aiPort":1.5})", "invalid type: floating point `1.5`, expected u16"},
      {R"({"appsEvery":1.0})", "invalid type: floating point `1.0`, expected i64"},
      {R"({"checkAt":null})", "invalid type: null, expected a string"},
      {R"({"catchUp":"yes"})", "invalid type: string \"yes\", expected a boolean"},
      {R"({"alerts":null})", "invalid type: null, expected struct Alerts"},
      {R"({"alerts":{"rules":[]}})", "invalid type: sequence, expected a map"},
      {R"({"alerts":{"rules":{"top":{"value":null}}}})", "invalid type: null, expected f64"},
      {R"({"playConsent":{"kind":"own","at":"x"}})", "missing field `version`"},
      {R"({"checkAt":"06:00","checkAt":"07:00"})", "duplicate field `checkAt`"},
      {R"({"alerts":{"when":"day","when":"now"}})", "duplicate field `when`"},
      {R"([1,2])", "invalid type: sequence, expected struct Settings"},
      {R"({} {})", "trailing characters at line 1 column 3"},
      {"{\n\"a\":", "EOF while parsing a value at line 2 column 4"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {std::string(129, '[') + std::string(129, ']'), "recursion limit exceeded"},
  };
  for (const auto& [text, message] : cases) {
    auto r = read_settings(text);
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(r.error().text(), message) << text;
  }
  // The object and 127 arrays make 128 levels, the deepest nesting accepted; the 129 arrays above
  // go one too far. The limit holds inside unknown fields as well.
  EXPECT_TRUE(read_settings("{\"x\":" + std::string(127, '[') + std::string(127, ']') + "}"));
}

TEST(Settings, NormalisingPutsValuesInRange) {
  Settings s;
  // The day counts are clamped to the range 1 to 30: -3 becomes 1 and 31 becomes 30. A port that
  // is too low is not clamped but replaced, so 1023 becomes 4790.
  s.apps_every = -3;
  s.rivals_every = 31;
  s.check_at = "7:5";
  s.country = "DE";
  s.ai_port = 1023;
  s.alerts.when = "hourly";
  s.alerts.rules.erase("top");
  s.alerts.rules["move"].value = 9;
  s.alerts.rules["custom"] = Rule{1, true, true, true};
  Settings n = normalise_settings(s);
  EXPECT_EQ(n.apps_every, 1);
  EXPECT_EQ(n.rivals_every, 30);
  EXPECT_EQ(n.ideas_every, 7);
  EXPECT_EQ(n.check_at, "07:05");
  EXPECT_EQ(n.country, "DE");
  EXPECT_EQ(n.ai_port, 4790);
  EXPECT_EQ(n.alerts.when, "now");
  // The erased "top" rule comes back with its default and "custom" is dropped, which keeps the
  // fixed set of nine. A known rule's changed value, such as 9 for "move", survives.
  EXPECT_EQ(n.alerts.rules.size(), 9u);
  EXPECT_EQ(n.alerts.rules["top"], (Rule{10, true, false, false}));
  EXPECT_EQ(n.alerts.rules["move"].value, 9);
  EXPECT_FALSE(n.alerts.rules.contains("custom"));

  // A time needs a valid hour and minute and nothing more; otherwise it falls back to 06:00. 23:59
  // is the last one accepted, and 24:00 is already refused.
  for (auto [in, out] : {std::pair{"24:00", "06:00"},
                         {"06:00:00", "06:00"},
                         {"23:59", "23:59"},
                         {"x", "06:00"},
                         {"123:00", "06:00"}}) {
    s.check_at = in;
    EXPECT_EQ(normalise_settings(s).check_at, out) << in;
  }
  // An unknown country falls back to us, whereas "DE" above was kept with its capitals.
  s.country = "zz";
  EXPECT_EQ(normalise_settings(s).country, "us");
}

TEST(Settings, PlayRanksFollowConsentAndProxy) {
  // Consent of kind "own" allows both sources, "notice" just the proxy, and version 0 or another
  // kind allows none. What was asked for is then cut to what is possible: own with notice becomes
  // proxy if there is one, else off, and proxy_then_own without a proxy becomes own.
  struct Case {
    const char* asked;
    const char* consent;  // "" for none
    std::uint32_t version;
    bool proxy;
    const char* kept;
  } cases[] = {
      {"own", "own", 1, false, "own"},
      {"own", "notice", 1, true, "proxy"},
      {"own", "notice", 1, false, "off"},
      {"proxy_then_own", "own", 1, true, "proxy_then_own"},
      {"proxy_then_own", "own", 1, false, "own"},
      {"proxy_then_own", "notice", 1, true, "proxy"},
      {"proxy_then_own", "notice", 1, false, "off"},
      {"proxy", "own", 1, true, "proxy"},
      {"proxy", "notice", 1, false, "off"},
      {"own", "own", 0, true, "off"},
      {"own", "", 0, true, "off"},
      {"own", "other", 1, true, "off"},
      {"sometimes", "own", 1, true, "off"},
  };
  for (auto [asked, consent, version, proxy, kept] : cases) {
    Settings s;
    s.play_ranks = asked;
    // An empty kind in the table leaves play_consent unset, which tests missing consent and not a
    // record with an empty kind.
    if (*consent != '\0') s.play_consent = PlayConsent{consent, version, "2025-01-01T00:00:00Z"};
    if (proxy) s.play_proxy = "";
    EXPECT_EQ(normalise_settings(s).play_ranks, kept) << asked << " " << consent << " " << proxy;
  }
}

}  // namespace
}  // namespace quorvix::engine
