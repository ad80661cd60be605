/*
 * Turns settings JSON into a Settings record and, as a separate step, brings a record into its
 * allowed values. read_settings parses the text while watching for deep nesting and repeated
 * names, which the finished tree no longer shows, then settings_from_value runs the decoder that
 * kFields gives for each member. Unknown members are passed over and absent ones keep their
 * defaults. A decoder returns nothing on success or a message, and the first message ends the
 * read. Decoding checks types and integer widths; normalise_settings handles ranges and choices.
 */
#include "engine/settings.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <set>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/countries.h"

namespace quorvix::engine {

namespace {

using Json = nlohmann::ordered_json;
using Failure = std::optional<std::string>;

struct DefaultRule {
  std::string_view name;
  double value;
};
// Serves both as the default values and as the list of rule names that normalise_settings keeps.
// The array size must match the entries, since a larger one would add rules with empty names.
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

// The wrong kind of value is told apart from a number that does not fit: for a u16, "x" is an
// invalid type and 70000 an invalid value.
std::string invalid_type(const Json& v, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", found(v), expected);
}

std::string invalid_value(const Json& v, std::string_view expected) {
  return fmt::format("invalid value: {}, expected {}", found(v), expected);
}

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
  // An explicit null clears the value, while a member left out never gets here and keeps its
  // default.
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
  // The parser marks whole numbers from 0 up as unsigned and negative ones as signed, so both
  // branches are needed. This one comes first because is_number_integer is true for both. 1e3 and
  // 5.0 are floating point and end as an invalid type.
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
  // Whole numbers pass too, so 5 is read as 5.0.
  if (!v.is_number()) return invalid_type(v, "f64");
  out = v.get<double>();
  return {};
}

Failure decode(const Json& v, Rule& out) {
  if (!v.is_object()) return invalid_type(v, "struct Rule");
  // Starts afresh, so members left out take the defaults of Rule and not what the target held
  // before.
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
  // Alerts without "rules" keep the full default set.
  out = default_alert_rules();
  for (const auto& [key, member] : v.items()) {
    if (key == "when") {
      if (auto f = decode(member, out.when)) return f;
    } else if (key == "rules") {
      if (!member.is_object()) return invalid_type(member, "a map");
      // A given "rules" replaces the defaults and is not merged with them. With only "top" in it,
      // one rule is left here, and normalise_settings adds the other eight.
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
  // Filled aside, so a failure leaves the target unchanged.
  PlayConsent consent;
  for (const auto& [key, member] : v.items()) {
    Failure f;
    if (key == "kind") f = decode(member, consent.kind);
    if (key == "version") f = decode(member, consent.version);
    if (key == "at") f = decode(member, consent.at);
    if (f) return f;
  }
  // All three members are required. This runs after the types are checked, so a wrong type is
  // reported before a missing member.
  for (std::string_view key : {"kind", "version", "at"}) {
    if (!v.contains(key)) return fmt::format("missing field `{}`", key);
  }
  out = std::move(consent);
  return {};
}

struct Field {
  std::string_view key;
  Failure (*decode)(const Json&, Settings&);
};

// Makes one plain function per member, all of the same signature, so that a constant table can
// hold them. The type of the member picks the decode overload; one for a built-in type must be
// declared above this template.
template <auto Member>
Failure decode_field(const Json& v, Settings& s) {
  return decode(v, s.*Member);
}

// The one list of known top-level names, also used by record_member to find repeats. The size must
// match the entries, or the rest would have a null decoder.
constexpr std::array<Field, 27> kFields = {{
    {"checkAt", decode_field<&Settings::check_at>},
    {"appsEvery", decode_field<&Settings::apps_every>},
    {"rivalsEvery", decode_field<&Settings::rivals_every>},
    {"ideasEvery", decode_field<&Settings::ideas_every>},
    {"catchUp", decode_field<&Settings::catch_up>},
    {"onBattery", decode_field<&Settings::on_battery>},
    {"sharedResults", decode_field<&Settings::shared_results>},
    {"backupDaily", decode_field<&Settings::backup_daily>},
    {"backupFolder", decode_field<&Settings::backup_folder>},
    {"startWithComputer", decode_field<&Settings::start_with_computer>},
    {"keepRunning", decode_field<&Settings::keep_running>},
    {"closeAsked", decode_field<&Settings::close_asked>},
    {"country", decode_field<&Settings::country>},
    {"translateWithAi", decode_field<&Settings::translate_with_ai>},
    {"autoUpdate", decode_field<&Settings::auto_update>},
    {"crashReports", decode_field<&Settings::crash_reports>},
    {"remoteAlerts", decode_field<&Settings::remote_alerts>},
    {"aiOn", decode_field<&Settings::ai_on>},
    {"aiRead", decode_field<&Settings::ai_read>},
    {"aiWrite", decode_field<&Settings::ai_write>},
    {"aiRemove", decode_field<&Settings::ai_remove>},
    {"aiPort", decode_field<&Settings::ai_port>},
    {"onboarded", decode_field<&Settings::onboarded>},
    {"alerts", decode_field<&Settings::alerts>},
    {"playRanks", decode_field<&Settings::play_ranks>},
    {"playConsent", decode_field<&Settings::play_consent>},
    {"playProxy", decode_field<&Settings::play_proxy>},
}};

// The member names of the records whose members may not repeat, by where they stand.
bool record_member(const std::vector<std::string>& path, std::string_view key) {
  auto among = [&](std::initializer_list<std::string_view> names) {
    return std::ranges::find(names, key) != names.end();
  };
  if (path.empty()) {
    return std::ranges::any_of(kFields, [&](const Field& f) { return f.key == key; });
  }
  if (path.size() == 1 && path[0] == "alerts") return among({"rules", "when"});
  if (path.size() == 1 && path[0] == "playConsent") return among({"kind", "version", "at"});
  // "value" inside alerts, rules, "top" is a record member and may not repeat. "top" itself is a
  // key of a map, so its repeat falls through to false.
  if (path.size() == 3 && path[0] == "alerts" && path[1] == "rules") {
    return among({"value", "computer", "email", "telegram"});
  }
  return false;
}

constexpr std::size_t kMaxDepth = 128;

std::pair<std::size_t, std::size_t> place_of(std::string_view text, std::size_t byte) {
  std::size_t line = 1, column = 0;
  for (std::size_t i = 0; i < std::min(byte, text.size()); ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 0;
    } else {
      ++column;
    }
  }
  return {line, column};
}

}  // namespace

Alerts default_alert_rules() {
  Alerts alerts;
  for (const auto& rule : kDefaultRules) {
    alerts.rules[std::string(rule.name)] = Rule{rule.value, true, false, false};
  }
  return alerts;
}

Settings default_settings() { return Settings{}; }

std::string SettingsError::text() const {
  // Lines count from 1, so 0 marks an error found without a position, such as a wrong type.
  if (line == 0) return message;
  return fmt::format("{} at line {} column {}", message, line, column);
}

std::expected<Settings, SettingsError> settings_from_value(const Json& value) {
  if (!value.is_object()) {
    return std::unexpected(SettingsError{invalid_type(value, "struct Settings")});
  }
  Settings settings;
  for (const auto& [key, member] : value.items()) {
    auto field = std::ranges::find(kFields, std::string_view(key), &Field::key);
    // An unknown name is no error, so a record with extra members still loads.
    if (field == kFields.end()) continue;
    if (auto f = field->decode(member, settings)) return std::unexpected(SettingsError{*f});
  }
  return settings;
}

std::expected<Settings, SettingsError> read_settings(std::string_view text) {
  // The frames of the objects and arrays being read, each with its key in its parent.
  struct Frame {
    bool object;
    std::string key;
    // The keys met so far in this object, for finding repeats.
    std::set<std::string> seen;
    // The key read last; an object or array that opens next takes it as its own.
    std::string pending;
  };
  std::vector<Frame> frames;
  std::optional<std::string> failure;
  auto watch = [&](int, Json::parse_event_t event, Json& parsed) {
    switch (event) {
      case Json::parse_event_t::object_start:
      case Json::parse_event_t::array_start: {
        std::string key;
        if (!frames.empty()) key = frames.back().object ? frames.back().pending : "[]";
        frames.push_back({event == Json::parse_event_t::object_start, std::move(key), {}, {}});
        // 128 open levels pass and the 129th fails. The first failure found is the one kept.
        if (frames.size() > kMaxDepth && !failure) failure = "recursion limit exceeded";
        break;
      }
      case Json::parse_event_t::object_end:
      case Json::parse_event_t::array_end:
        if (!frames.empty()) frames.pop_back();
        break;
      case Json::parse_event_t::key: {
        Frame& top = frames.back();
        top.pending = parsed.get<std::string>();
        // A second "country" at the top gives "duplicate field `country`"; a repeated name that
        // record_member does not know is let through.
        if (!top.seen.insert(top.pending).second && !failure) {
          std::vector<std::string> path;
          // Starts at 1 because the outermost frame has no key.
          for (std::size_t i = 1; i < frames.size(); ++i) path.push_back(frames[i].key);
          if (frames.front().object && record_member(path, top.pending)) {
            failure = fmt::format("duplicate field `{}`", top.pending);
          }
        }
        break;
      }
      default:
        break;
    }
    // False would drop values from the tree. The parse runs on after a failure, so a syntax error
    // further down is reported in its place.
    return true;
  };

  Json value;
  try {
    value = Json::parse(text.begin(), text.end(), watch);
  } catch (const Json::parse_error& e) {
    // The reader counts bytes from 1 up to the one it stopped at, so one less is the offset of
    // that byte.
    auto [line, column] = place_of(text, e.byte == 0 ? 0 : e.byte - 1);
    std::string_view what = e.what();
    // The reader's own text may quote the input; the message names only the kind of fault.
    std::string message =
        what.find("unexpected end of input") != std::string_view::npos ? "EOF while parsing a value"
        : what.find("expected end of input") != std::string_view::npos ? "trailing characters"
                                                                       : "syntax error";
    return std::unexpected(SettingsError{std::move(message), line, column});
  }
  if (failure) return std::unexpected(SettingsError{*failure});
  return settings_from_value(value);
}

namespace {

// "%H:%M" with one or two digits each; the whole text.
std::optional<std::pair<int, int>> clock_time(std::string_view text) {
  auto colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  auto number = [](std::string_view part) -> std::optional<int> {
    // Two digits at most also keep the sum small. "06:00:00" fails here, as the part after the
    // first colon is too long.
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

std::string play_ranks_kept(const Settings& s) {
  const std::string& asked = s.play_ranks;
  const bool proxy = s.play_proxy.has_value();
  std::string_view consent;
  // Consent counts only with a version other than 0 and one of these two kinds; anything else
  // turns the ranks off.
  if (s.play_consent && s.play_consent->version != 0 &&
      (s.play_consent->kind == "own" || s.play_consent->kind == "notice")) {
    consent = s.play_consent->kind;
  }
  if (consent.empty() || (asked != "own" && asked != "proxy" && asked != "proxy_then_own")) {
    return "off";
  }
  // Either kind of consent is enough for the proxy, but without a configured one nothing is left
  // to use.
  if (asked == "proxy") return proxy ? "proxy" : "off";
  // A notice never allows the own connection: "own" and "proxy_then_own" become "proxy", or "off"
  // without one.
  if (consent == "notice") return proxy ? "proxy" : "off";
  // Consent to the own connection.
  if (asked == "own") return "own";
  // Only "proxy_then_own" gets this far; without a proxy its second half remains.
  return proxy ? "proxy_then_own" : "own";
}

}  // namespace

Settings normalise_settings(Settings s) {
  // Out-of-range intervals move to the nearest limit: 0 becomes 1 and 45 becomes 30.
  for (std::int64_t* every : {&s.apps_every, &s.rivals_every, &s.ideas_every}) {
    *every = std::clamp<std::int64_t>(*every, 1, 30);
  }
  if (auto t = clock_time(s.check_at)) {
    // Written back with two digits each, so "6:5" becomes "06:05".
    s.check_at = fmt::format("{:02}:{:02}", t->first, t->second);
  } else {
    s.check_at = "06:00";
  }
  if (core::country(s.country) == nullptr) s.country = "us";
  // Ports below 1024 are reserved for privileged processes on Unix-like systems; 0 is replaced
  // too.
  if (s.ai_port < 1024) s.ai_port = 4790;
  s.play_ranks = play_ranks_kept(s);
  if (s.alerts.when != "now" && s.alerts.when != "day" && s.alerts.when != "week") {
    s.alerts.when = "now";
  }
  // Rebuilt from the default names: rules with other names are dropped, missing ones take their
  // default, and kept ones stay as they are.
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
