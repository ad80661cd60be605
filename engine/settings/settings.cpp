/*
 * Turns the settings record into JSON text and back, merges changes into such JSON, and brings a
 * decoded record into allowed values. One table, kFields, ties each top-level JSON key to a
 * decoder and an encoder for its Settings member; reading, writing and the check for repeated keys
 * all run on it. Text goes through the strict JSON reader to settings_from_value, which stops at
 * the first member that does not decode. Decoding checks types and integer widths but not meaning,
 * so a record that was read still has to pass through normalise_settings before its times,
 * intervals and modes can be relied on.
 */
#include "engine/settings/settings.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <exception>
#include <limits>
#include <span>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/countries.h"
#include "engine/settings/strict_json.h"

namespace quorvix::engine {

namespace {

using Json = nlohmann::ordered_json;
using Failure = std::optional<std::string>;

// Holds the threshold alone: the channels are the same for all default rules (computer on, email
// and telegram off) and are set where a Rule is built.
struct DefaultRule {
  std::string_view name;
  double value;
};
// These names also decide which rules survive normalise_settings: a name taken out here is dropped
// from a record on its next pass, and a new one is added with its threshold. The array size must
// match the list, since a larger one leaves entries with an empty name.
constexpr std::array<DefaultRule, 9> kDefaultRules = {{
    {"top", 10},
    {"move", 5},
    {"chart", 100},
    {"left", 0},
    {"rating", 0.1},
    {"review", 2},
    {"suggest", 0},
    {"passed", 0},
    {"rival", 0},
}};

// What was found, in the decoder's words.
std::string found(const Json& v) {
  // dump puts its own quotes round a string, so only numbers and booleans get backticks. It throws
  // on a string that is not UTF-8; settings_from_value catches that.
  switch (v.type()) {
    case Json::value_t::string:
      return fmt::format("string {}", v.dump());
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return fmt::format("integer `{}`", v.dump());
    case Json::value_t::number_float:
      return fmt::format("floating point `{}`", v.dump());
    case Json::value_t::boolean:
      return fmt::format("boolean `{}`", v.dump());
    case Json::value_t::null:
      return "null";
    case Json::value_t::array:
      return "sequence";
    default:
      return "map";
  }
}

// A number beyond the range of a double is read as an infinity (strict_json.h).
bool out_of_range(const Json& v) { return v.is_number_float() && !std::isfinite(v.get<double>()); }

std::string invalid_type(const Json& v, std::string_view expected) {
  // Tested first because dump writes an infinity as null: 1e999 would otherwise be reported as
  // floating point `null`.
  if (out_of_range(v)) return "number out of range";
  return fmt::format("invalid type: {}, expected {}", found(v), expected);
}

// For a value of the right JSON type that does not fit: 70000 for the port gives "invalid value:
// integer `70000`, expected u16".
std::string invalid_value(const Json& v, std::string_view expected) {
  return fmt::format("invalid value: {}, expected {}", found(v), expected);
}

// The decode overloads share one contract: an empty Failure means success, a text says what was
// wrong. The scalar ones leave `out` untouched on failure, but those for Rule and Alerts may leave
// it partly filled, so the caller has to drop the record then.
Failure decode(const Json& v, bool& out) {
  if (!v.is_boolean()) return invalid_type(v, "a boolean");
  out = v.get<bool>();
  return {};
}

Failure decode(const Json& v, std::string& out) {
  if (!v.is_string()) return invalid_type(v, "a string");
  out = v.get<std::string>();
  return {};
}

Failure decode(const Json& v, std::optional<std::string>& out) {
  if (v.is_null()) {
    out.reset();
    return {};
  }
  std::string text;
  if (auto f = decode(v, text)) return f;
  out = std::move(text);
  return {};
}

// A whole JSON number within [low, high]; a fraction or exponent is the wrong type.
template <class T>
Failure decode_integer(const Json& v, T& out, std::string_view name) {
  // nlohmann counts an unsigned number as an integer too, so this branch comes first: a value
  // above the int64 maximum, fetched as int64, would turn negative.
  if (v.is_number_unsigned()) {
    auto u = v.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) {
      return invalid_value(v, name);
    }
    out = static_cast<T>(u);
    return {};
  }
  if (v.is_number_integer()) {
    auto i = v.get<std::int64_t>();
    // in_range compares by value across signedness, so -1 is refused for a u16 instead of wrapping
    // to 65535.
    if (!std::in_range<T>(i)) return invalid_value(v, name);
    out = static_cast<T>(i);
    return {};
  }
  return invalid_type(v, name);
}

Failure decode(const Json& v, std::int64_t& out) { return decode_integer(v, out, "i64"); }
Failure decode(const Json& v, std::uint16_t& out) { return decode_integer(v, out, "u16"); }
Failure decode(const Json& v, std::uint32_t& out) { return decode_integer(v, out, "u32"); }

Failure decode(const Json& v, double& out) {
  // Whole numbers pass as well: a threshold stored as 5 is read as 5.0.
  if (!v.is_number() || out_of_range(v)) return invalid_type(v, "f64");
  out = v.get<double>();
  return {};
}

Failure decode(const Json& v, Rule& out) {
  if (!v.is_object()) return invalid_type(v, "struct Rule");
  // Members missing from a stored rule become 0 and false, not the values of kDefaultRules:
  // {"email":true} under "top" gives threshold 0 with the computer channel off.
  out = Rule{};
  for (const auto& [key, member] : v.items()) {
    Failure f;
    if (key == "value") f = decode(member, out.value);
    if (key == "computer") f = decode(member, out.computer);
    if (key == "email") f = decode(member, out.email);
    if (key == "telegram") f = decode(member, out.telegram);
    if (f) return f;
  }
  return {};
}

Failure decode(const Json& v, Alerts& out) {
  if (!v.is_object()) return invalid_type(v, "struct Alerts");
  out = default_alert_rules();
  for (const auto& [key, member] : v.items()) {
    if (key == "when") {
      if (auto f = decode(member, out.when)) return f;
    } else if (key == "rules") {
      if (!member.is_object()) return invalid_type(member, "a map");
      // A "rules" object replaces the default rules as a whole, so the result holds just the names
      // it lists; normalise_settings later fills in the absent ones.
      out.rules.clear();
      for (const auto& [name, rule] : member.items()) {
        if (auto f = decode(rule, out.rules[name])) return f;
      }
    }
  }
  return {};
}

Failure decode(const Json& v, std::optional<PlayConsent>& out) {
  if (v.is_null()) {
    out.reset();
    return {};
  }
  if (!v.is_object()) return invalid_type(v, "struct PlayConsent");
  // Filled apart from `out`, so a consent that fails to decode never replaces the old one.
  PlayConsent consent;
  for (const auto& [key, member] : v.items()) {
    Failure f;
    if (key == "kind") f = decode(member, consent.kind);
    if (key == "version") f = decode(member, consent.version);
    if (key == "at") f = decode(member, consent.at);
    if (f) return f;
  }
  // Unlike the other records, a consent has no defaults: all three members must be there. A wrong
  // type is reported before a missing member.
  for (std::string_view key : {"kind", "version", "at"}) {
    if (!v.contains(key)) return fmt::format("missing field `{}`", key);
  }
  out = std::move(consent);
  return {};
}

Json encode(bool v) { return v; }
Json encode(const std::string& v) { return v; }
Json encode(std::int64_t v) { return v; }
Json encode(std::uint16_t v) { return static_cast<std::uint64_t>(v); }
// An unset optional is written as null, which decode turns back into unset.
Json encode(const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); }
Json encode(const std::optional<PlayConsent>& v) {
  return v ? play_consent_json(*v) : Json(nullptr);
}

Json encode(const Alerts& alerts) {
  Json rules = Json::object();
  for (const auto& [name, rule] : alerts.rules) {
    // A double always writes with a fraction or an exponent (10.0, 0.1, 1e+20), in the
    // shortest form that reads back.
    rules[name] = Json{{"value", rule.value},
                       {"computer", rule.computer},
                       {"email", rule.email},
                       {"telegram", rule.telegram}};
  }
  return Json{{"rules", std::move(rules)}, {"when", alerts.when}};
}

// Plain function pointers let members of different types share one constexpr table.
struct Field {
  std::string_view key;
  Failure (*decode)(const Json&, Settings&);
  Json (*encode)(const Settings&);
};

// The type of the member picks the decode overload at compile time. An overload for a new field
// type has to stand above this template to be found.
template <auto Member>
Failure decode_field(const Json& v, Settings& s) {
  return decode(v, s.*Member);
}

template <auto Member>
Json encode_field(const Settings& s) {
  return encode(s.*Member);
}

template <auto Member>
constexpr Field field(std::string_view key) {
  return {key, decode_field<Member>, encode_field<Member>};
}

// The order here is the order of keys in the written text. A missing entry would still compile but
// leave a last Field with null function pointers, which settings_json would call.
constexpr std::array<Field, 27> kFields = {{
    field<&Settings::check_at>("checkAt"),
    field<&Settings::apps_every>("appsEvery"),
    field<&Settings::rivals_every>("rivalsEvery"),
    field<&Settings::ideas_every>("ideasEvery"),
    field<&Settings::catch_up>("catchUp"),
    field<&Settings::on_battery>("onBattery"),
    field<&Settings::shared_results>("sharedResults"),
    field<&Settings::backup_daily>("backupDaily"),
    field<&Settings::backup_folder>("backupFolder"),
    field<&Settings::start_with_computer>("startWithComputer"),
    field<&Settings::keep_running>("keepRunning"),
    field<&Settings::close_asked>("closeAsked"),
    field<&Settings::country>("country"),
    field<&Settings::translate_with_ai>("translateWithAi"),
    field<&Settings::auto_update>("autoUpdate"),
    field<&Settings::crash_reports>("crashReports"),
    field<&Settings::remote_alerts>("remoteAlerts"),
    field<&Settings::ai_on>("aiOn"),
    field<&Settings::ai_read>("aiRead"),
    field<&Settings::ai_write>("aiWrite"),
    field<&Settings::ai_remove>("aiRemove"),
    field<&Settings::ai_port>("aiPort"),
    field<&Settings::onboarded>("onboarded"),
    field<&Settings::alerts>("alerts"),
    field<&Settings::play_ranks>("playRanks"),
    field<&Settings::play_consent>("playConsent"),
    field<&Settings::play_proxy>("playProxy"),
}};

// The member names of the records whose members may not repeat, by where they stand.
bool record_member(std::span<const std::string> path, std::string_view key) {
  auto among = [&](std::initializer_list<std::string_view> names) {
    return std::ranges::find(names, key) != names.end();
  };
  // Top-level names come from kFields, while the nested lists below are written by hand and have
  // to grow with Alerts, PlayConsent and Rule.
  if (path.empty()) {
    return std::ranges::any_of(kFields, [&](const Field& f) { return f.key == key; });
  }
  if (path.size() == 1 && path[0] == "alerts") return among({"rules", "when"});
  if (path.size() == 1 && path[0] == "playConsent") return among({"kind", "version", "at"});
  // For "value" in {"alerts":{"rules":{"top":{"value":10}}}} the path is alerts, rules, top. With
  // a path of two names the key is a rule's name, which is not held to be unique here.
  if (path.size() == 3 && path[0] == "alerts" && path[1] == "rules") {
    return among({"value", "computer", "email", "telegram"});
  }
  return false;
}

// The record itself nests four objects deep (settings, alerts, rules, one rule), so the limit
// bears only on unknown or wrongly shaped members.
constexpr std::size_t kMaxDepth = 128;

}  // namespace

Alerts default_alert_rules() {
  Alerts alerts;
  for (const auto& rule : kDefaultRules) {
    alerts.rules[std::string(rule.name)] = Rule{rule.value, true, false, false};
  }
  return alerts;
}

Settings default_settings() { return Settings{}; }

Json play_consent_json(const PlayConsent& consent) {
  return Json{{"kind", consent.kind},
              {"version", static_cast<std::uint64_t>(consent.version)},
              {"at", consent.at}};
}

Json settings_json(const Settings& settings) {
  Json out = Json::object();
  for (const Field& field : kFields) out[std::string(field.key)] = field.encode(settings);
  return out;
}

// Rule values must be finite to survive the round trip: dump writes an infinity or NaN as null,
// which the decoder for a double refuses.
std::string settings_text(const Settings& settings) {
  // Replacing bytes that are not UTF-8 keeps the writer from throwing; every text the
  // decoders make is UTF-8 already.
  return settings_json(settings).dump(-1, ' ', false, Json::error_handler_t::replace);
}

void merge_json(Json& target, const nlohmann::json& patch) {
  // An empty patch object changes nothing in an object but replaces any other target with {}.
  if (!target.is_object() || !patch.is_object()) {
    target = patch;
    return;
  }
  // An ordered object finds a key by walking its members, so the target's keys are indexed
  // once: a patch of n keys then costs n lookups, not n walks. The room for every new member
  // is reserved first, so that the indexed keys never move.
  auto& members = target.get_ref<Json::object_t&>();
  // Short keys keep their characters inside the string object, so a reallocation would leave the
  // string_views in the index dangling.
  members.reserve(members.size() + patch.size());
  std::unordered_map<std::string_view, std::size_t> at;
  at.reserve(members.size());
  for (std::size_t i = 0; i < members.size(); ++i) at.emplace(members.begin()[i].first, i);
  for (const auto& [key, value] : patch.items()) {
    if (auto it = at.find(key); it != at.end()) {
      // The merge works in place: the patch {"alerts":{"when":"day"}} changes "when" and leaves
      // the rules as they were.
      merge_json(members.begin()[it->second].second, value);
    } else {
      // Appending directly skips the ordered object's own search for the key. New members follow
      // the old ones, in the sorted order of the patch.
      members.emplace_back(key, Json(value));  // a patch holds each key once
    }
  }
}

std::string SettingsError::text() const {
  if (line == 0) return message;
  return fmt::format("{} at line {} column {}", message, line, column);
}

// The try covers the whole body, so exceptions from building an error message end up as a
// SettingsError too.
std::expected<Settings, SettingsError> settings_from_value(const Json& value) try {
  if (!value.is_object()) {
    return std::unexpected(SettingsError{invalid_type(value, "struct Settings")});
  }
  Settings settings;
  for (const auto& [key, member] : value.items()) {
    auto field = std::ranges::find(kFields, std::string_view(key), &Field::key);
    if (field == kFields.end()) continue;
    // One bad member fails the whole record; the fields decoded so far are discarded.
    if (auto f = field->decode(member, settings)) return std::unexpected(SettingsError{*f});
  }
  return settings;
} catch (const std::exception& e) {
  return std::unexpected(SettingsError{fmt::format("the settings do not read: {}", e.what())});
}

std::expected<Settings, SettingsError> read_settings(std::string_view text) {
  StrictJsonOptions options;
  options.max_depth = kMaxDepth;
  options.repeated_key = [](std::span<const std::string> path,
                            std::string_view key) -> std::optional<std::string> {
    if (!record_member(path, key)) return std::nullopt;
    return fmt::format("duplicate field `{}`", key);
  };
  try {
    auto value = read_strict_json(text, options);
    if (!value) {
      return std::unexpected(SettingsError{std::move(value.error().message), value.error().line,
                                           value.error().column});
    }
    return settings_from_value(*value);
  } catch (const std::exception& e) {
    // A stored row must never end the program: whatever throws is a text that does not read.
    return std::unexpected(SettingsError{fmt::format("the settings do not read: {}", e.what())});
  }
}

std::optional<std::pair<int, int>> clock_time(std::string_view text) {
  auto colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  auto number = [](std::string_view part) -> std::optional<int> {
    // Two digits at most, which also keeps n from overflowing. "6:5" gives 6 and 5; "1:2:3" fails,
    // as the part after the first colon is "2:3".
    if (part.empty() || part.size() > 2) return std::nullopt;
    int n = 0;
    for (char c : part) {
      if (c < '0' || c > '9') return std::nullopt;
      n = n * 10 + (c - '0');
    }
    return n;
  };
  auto h = number(text.substr(0, colon));
  auto m = number(text.substr(colon + 1));
  if (!h || !m || *h > 23 || *m > 59) return std::nullopt;
  return std::pair{*h, *m};
}

namespace {

// Reduces the asked mode to what the consent and the proxy allow. Without a usable consent, or
// with an unknown mode, the result is "off".
std::string play_ranks_kept(const Settings& s) {
  const std::string& asked = s.play_ranks;
  const bool proxy = s.play_proxy.has_value();
  std::string_view consent;
  // Version 0 counts as no consent, as does a kind other than these two.
  if (s.play_consent && s.play_consent->version != 0 &&
      (s.play_consent->kind == "own" || s.play_consent->kind == "notice")) {
    consent = s.play_consent->kind;
  }
  if (consent.empty() || (asked != "own" && asked != "proxy" && asked != "proxy_then_own")) {
    return "off";
  }
  if (asked == "proxy") return proxy ? "proxy" : "off";
  // A "notice" consent never yields the own connection: even an asked "own" becomes "proxy" when a
  // proxy is set, and "off" when none is.
  if (consent == "notice") return proxy ? "proxy" : "off";
  // Consent to the own connection.
  if (asked == "own") return "own";
  // What is left is "proxy_then_own" with "own" consent; without a proxy just the second half
  // remains.
  return proxy ? "proxy_then_own" : "own";
}

}  // namespace

// Works on its own copy and replaces bad values without reporting them. A second pass changes
// nothing more.
Settings normalise_settings(Settings s) {
  for (std::int64_t* every : {&s.apps_every, &s.rivals_every, &s.ideas_every}) {
    *every = std::clamp<std::int64_t>(*every, 1, 30);
  }
  // Rewritten with two digits each, so "6:5" is kept as "06:05", while "24:00" falls back to the
  // default.
  if (auto t = clock_time(s.check_at)) {
    s.check_at = fmt::format("{:02}:{:02}", t->first, t->second);
  } else {
    s.check_at = "06:00";
  }
  // Kept as the table's own lower-case code: every reader compares codes exactly.
  const core::Country* known = core::country(s.country);
  s.country = known != nullptr ? known->code : "us";
  // Only the lower bound needs a test, as the 16-bit type already ends at 65535.
  if (s.ai_port < 1024) s.ai_port = 4790;
  s.play_ranks = play_ranks_kept(s);
  if (s.alerts.when != "now" && s.alerts.when != "day" && s.alerts.when != "week") {
    s.alerts.when = "now";
  }
  // Rebuilt from the table, so the result holds exactly its names. A stored rule is kept whole,
  // its threshold unchecked; an absent one gets the default.
  std::map<std::string, Rule> rules;
  for (const auto& rule : kDefaultRules) {
    std::string name(rule.name);
    auto kept = s.alerts.rules.find(name);
    rules[name] =
        kept != s.alerts.rules.end() ? kept->second : Rule{rule.value, true, false, false};
  }
  s.alerts.rules = std::move(rules);
  return s;
}

}  // namespace quorvix::engine
