#include "engine/settings/settings.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace quorvix::engine {
namespace {

TEST(Settings, ReadsTheStoredTextByItsRules) {
  EXPECT_EQ(read_settings("{}").value(), default_settings());
  EXPECT_EQ(read_settings(" \n{\"theme\":{\"a\":1,\"a\":2}}\t").value(), default_settings());

  auto s = read_settings(
      R"({"appsEvery":-3,"backupFolder":null,"aiPort":80,"checkAt":"7:5","country":"DE",)"
      R"("alerts":{"rules":{"top":{"value":3},"top":{"value":4,"email":true}},"when":"day"},)"
      R"("playConsent":{"kind":"own","version":1,"at":"2025-01-01T00:00:00Z","extra":0}})");
  ASSERT_TRUE(s) << s.error().text();
  EXPECT_EQ(s->apps_every, -3);
  EXPECT_FALSE(s->backup_folder);
  EXPECT_EQ(s->ai_port, 80);
  EXPECT_EQ(s->alerts.rules.size(), 1u);
  EXPECT_EQ(s->alerts.rules["top"], (Rule{4.0, false, true, false}));  // a repeated rule: the later
  EXPECT_EQ(s->alerts.when, "day");
  ASSERT_TRUE(s->play_consent);
  EXPECT_EQ(s->play_consent->version, 1u);

  auto empty_rules = read_settings(R"({"alerts":{"rules":{}}})");
  ASSERT_TRUE(empty_rules);
  EXPECT_TRUE(empty_rules->alerts.rules.empty());
  EXPECT_EQ(read_settings(R"({"alerts":{}})")->alerts, default_alert_rules());

  // Escapes, surrogate pairs and raw UTF-8 all give the same text.
  auto text = read_settings(R"({"checkAt":"\u00e9\ud83d\ude00\n\/\"","country":"é😀"})");
  ASSERT_TRUE(text) << text.error().text();
  EXPECT_EQ(text->check_at, "é😀\n/\"");
  EXPECT_EQ(text->country, "é😀");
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
      // Numbers beyond what the key holds, or beyond a double.
      {R"({"appsEvery":1e400})", "number out of range"},
      {R"({"alerts":{"rules":{"top":{"value":-1e999}}}})", "number out of range"},
      {R"({"appsEvery":9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"aiPort":99999999999999999999})", "invalid type: floating point `1e+20`, expected u16"},
      {R"({"playConsent":{"kind":"own","version":4294967296,"at":""}})",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"playConsent":{"kind":"own","version":1,"version":1,"at":""}})",
       "duplicate field `version`"},
      {R"({"alerts":{"rules":{"top":{"email":true,"email":false}}}})", "duplicate field `email`"},
      // Nothing may follow the value, a NUL byte included; a byte-order mark is no space.
      {std::string("{}\0junk", 7), "trailing characters at line 1 column 2"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 0"},
      {R"({"country":"\ud800"})", "lone leading surrogate in hex escape at line 1 column 18"},
      {"{\"country\":\"\xC3\"}", "invalid unicode code point at line 1 column 11"},
  };
  for (const auto& [text, message] : cases) {
    auto r = read_settings(text);
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(r.error().text(), message) << text;
  }
  EXPECT_TRUE(read_settings("{\"x\":" + std::string(127, '[') + std::string(127, ']') + "}"));
}

TEST(Settings, SkipsWhatIsUnknownWhateverItHolds) {
  // Unknown keys may hold numbers no double holds; underflow reads as zero.
  auto s = read_settings(
      R"({"theme":1e400,"x":[-1e400,{"y":1e999}],"alerts":{"rules":{"rating":{"value":1e-400}}}})");
  ASSERT_TRUE(s) << s.error().text();
  EXPECT_EQ(s->alerts.rules.at("rating").value, 0.0);
  EXPECT_EQ(read_settings(R"({"theme":1e400})").value(), default_settings());
}

TEST(Settings, StoredTextOfTheDefaults) {
  EXPECT_EQ(settings_text(default_settings()),
            R"({"checkAt":"06:00","appsEvery":1,"rivalsEvery":1,"ideasEvery":7,"catchUp":true,)"
            R"("onBattery":false,"sharedResults":true,"backupDaily":true,"backupFolder":null,)"
            R"("startWithComputer":false,"keepRunning":true,"closeAsked":false,"country":"us",)"
            R"("translateWithAi":true,"autoUpdate":true,"crashReports":false,"remoteAlerts":true,)"
            R"("aiOn":true,"aiRead":true,"aiWrite":true,"aiRemove":false,"aiPort":4790,)"
            R"("onboarded":false,"alerts":{"rules":{)"
            R"("chart":{"value":100.0,"computer":true,"email":false,"telegram":false},)"
            R"("left":{"value":0.0,"computer":true,"email":false,"telegram":false},)"
            R"("move":{"value":5.0,"computer":true,"email":false,"telegram":false},)"
            R"("passed":{"value":0.0,"computer":true,"email":false,"telegram":false},)"
            R"("rating":{"value":0.1,"computer":true,"email":false,"telegram":false},)"
            R"("review":{"value":2.0,"computer":true,"email":false,"telegram":false},)"
            R"("rival":{"value":0.0,"computer":true,"email":false,"telegram":false},)"
            R"("suggest":{"value":0.0,"computer":true,"email":false,"telegram":false},)"
            R"("top":{"value":10.0,"computer":true,"email":false,"telegram":false}},"when":"now"},)"
            R"("playRanks":"off","playConsent":null,"playProxy":null})");
  EXPECT_EQ(settings_json(default_settings()).size(), 27u);
}

TEST(Settings, StoredTextReadsBackToTheSameRecord) {
  Settings odd;
  odd.check_at = "23:59";
  odd.apps_every = std::numeric_limits<std::int64_t>::min();
  odd.ideas_every = std::numeric_limits<std::int64_t>::max();
  odd.backup_folder = "/home/ünïcode/\"quoted\"\tand\x01control";
  odd.country = "\xF0\x9F\x98\x80";
  odd.ai_port = 65535;
  odd.alerts.rules = {{"a", Rule{1.0 / 3, true, true, true}},
                      {"b", Rule{-0.5, false, false, true}},
                      {"c", Rule{1e300, false, true, false}},
                      {"d", Rule{5e-324, false, false, false}}};
  odd.alerts.when = "whenever";
  odd.play_ranks = "proxy";
  odd.play_consent = PlayConsent{"notice", 4294967295u, "2025-01-01T00:00:00Z"};
  odd.play_proxy = "";
  for (const Settings& s : {default_settings(), odd}) {
    auto back = read_settings(settings_text(s));
    ASSERT_TRUE(back) << back.error().text();
    EXPECT_EQ(*back, s) << settings_text(s);
  }
  EXPECT_EQ(play_consent_json(*odd.play_consent).dump(),
            R"({"kind":"notice","version":4294967295,"at":"2025-01-01T00:00:00Z"})");
}

TEST(Settings, NormalisingPutsValuesInRange) {
  Settings s;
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
  EXPECT_EQ(n.country, "de");  // the table's own code
  EXPECT_EQ(n.ai_port, 4790);
  s.ai_port = 1024;
  EXPECT_EQ(normalise_settings(s).ai_port, 1024);
  EXPECT_EQ(n.alerts.when, "now");
  EXPECT_EQ(n.alerts.rules.size(), 9u);
  EXPECT_EQ(n.alerts.rules["top"], (Rule{10, true, false, false}));
  EXPECT_EQ(n.alerts.rules["move"].value, 9);
  EXPECT_FALSE(n.alerts.rules.contains("custom"));

  for (auto [in, out] : {std::pair{"24:00", "06:00"},
                         {"7:30", "07:30"},
                         {"0:0", "00:00"},
                         {"07:60", "06:00"},
                         {"-1:00", "06:00"},
                         {" 7:30", "06:00"},
                         {"06:00:00", "06:00"},
                         {"23:59", "23:59"},
                         {"x", "06:00"},
                         {"123:00", "06:00"}}) {
    s.check_at = in;
    EXPECT_EQ(normalise_settings(s).check_at, out) << in;
  }
  for (auto [in, out] : {std::pair{"zz", "us"}, {"Gb", "gb"}, {"", "us"}, {"usa", "us"}}) {
    s.country = in;
    EXPECT_EQ(normalise_settings(s).country, out) << in;
  }
}

TEST(Settings, PlayRanksFollowConsentAndProxy) {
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
    if (*consent != '\0') s.play_consent = PlayConsent{consent, version, "2025-01-01T00:00:00Z"};
    if (proxy) s.play_proxy = "";
    EXPECT_EQ(normalise_settings(s).play_ranks, kept) << asked << " " << consent << " " << proxy;
  }
}

}  // namespace
}  // namespace quorvix::engine
