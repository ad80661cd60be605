#pragma once

// The user's settings record, stored whole as the JSON text of the settings row "settings".

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

namespace quorvix::engine {

// One alert rule: its threshold and its delivery channels.
struct Rule {
  double value = 0;
  bool computer = false;
  bool email = false;
  bool telegram = false;
  bool operator==(const Rule&) const = default;
};

struct Alerts {
  std::map<std::string, Rule> rules;  // by name, in byte order
  std::string when = "now";           // "now", "day" or "week"
  bool operator==(const Alerts&) const = default;
};

// The consent the user gave for Google Play checks.
struct PlayConsent {
  std::string kind;  // "own" or "notice"
  std::uint32_t version = 0;
  std::string at;  // RFC 3339
  bool operator==(const PlayConsent&) const = default;
};

// The nine default rules and "now"; a new map on every call.
Alerts default_alert_rules();

// The fields in the order of the stored text; each JSON key is the field's camelCase name.
struct Settings {
  std::string check_at = "06:00";
  std::int64_t apps_every = 1;
  std::int64_t rivals_every = 1;
  std::int64_t ideas_every = 7;
  bool catch_up = true;
  bool on_battery = false;
  bool shared_results = true;
  bool backup_daily = true;
  std::optional<std::string> backup_folder;
  bool start_with_computer = false;
  bool keep_running = true;
  bool close_asked = false;
  std::string country = "us";
  bool translate_with_ai = true;
  bool auto_update = true;
  bool crash_reports = false;
  bool remote_alerts = true;
  bool ai_on = true;
  bool ai_read = true;
  bool ai_write = true;
  bool ai_remove = false;
  std::uint16_t ai_port = 4790;
  bool onboarded = false;
  Alerts alerts = default_alert_rules();
  std::string play_ranks = "off";
  std::optional<PlayConsent> play_consent;
  std::optional<std::string> play_proxy;
  bool operator==(const Settings&) const = default;
};

Settings default_settings();

// A decoding failure: the decoder's message, with the place for syntax errors.
struct SettingsError {
  std::string message;
  std::size_t line = 0;
  std::size_t column = 0;
  // The message, then " at line L column C" when the line is known.
  std::string text() const;
};

// The record as one JSON object with all 27 keys in declaration order; none is null.
nlohmann::ordered_json settings_json(const Settings& settings);

// The stored text of the row "settings": settings_json written compactly.
std::string settings_text(const Settings& settings);

// {"kind", "version", "at"} in this order.
nlohmann::ordered_json play_consent_json(const PlayConsent& consent);

// Merges a change into a value: objects member by member at every depth; any other value
// of the patch, null included, replaces the old one.
void merge_json(nlohmann::ordered_json& target, const nlohmann::json& patch);

// Decodes the stored text: exactly one JSON object of the settings' form, white space
// around it allowed; missing keys take their defaults, unknown keys are skipped. Never
// throws: a row that does not read must not keep the program from starting.
std::expected<Settings, SettingsError> read_settings(std::string_view text);

// The same rules for an already parsed value.
std::expected<Settings, SettingsError> settings_from_value(const nlohmann::ordered_json& value);

// Puts every value into its allowed range; never fails.
Settings normalise_settings(Settings settings);

// Hours and minutes of a "%H:%M" clock time (one or two digits each, the whole text).
std::optional<std::pair<int, int>> clock_time(std::string_view text);

}  // namespace quorvix::engine
