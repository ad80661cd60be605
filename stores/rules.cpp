/*
 * Builds a Rules value from a JSON object, using tables that pair a JSON key with the string
 * member it fills. read_rules starts from the defaults, then takes the version, the top-level
 * texts, and last the nested "apple" and "play" objects. Both levels end in read_texts, which does
 * the type check and the copy. The first wrong type ends the read with a message, so a caller gets
 * complete rules or none. The texts are not checked as JSON pointers here.
 */
#include "stores/rules.h"

#include <array>
#include <limits>
#include <string_view>

namespace quorvix::stores {
namespace {

template <class T>
struct TextKey {
  std::string_view key;
  std::string T::*field;
};

// The count must equal the number of rows: too small does not compile, but too large does, and
// leaves entries with an empty key and a null member pointer.
constexpr std::array<TextKey<ApplePaths>, 11> kAppleKeys = {{
    {"title", &ApplePaths::title},
    {"tagline", &ApplePaths::tagline},
    {"icon", &ApplePaths::icon},
    {"description", &ApplePaths::description},
    {"ratings", &ApplePaths::ratings},
    {"whatsNew", &ApplePaths::whats_new},
    {"information", &ApplePaths::information},
    {"phoneShots", &ApplePaths::phone_shots},
    {"padShots", &ApplePaths::pad_shots},
    {"similar", &ApplePaths::similar},
    {"byDeveloper", &ApplePaths::by_developer},
}};

constexpr std::array<TextKey<PlayPaths>, 16> kPlayKeys = {{
    {"title", &PlayPaths::title},
    {"installs", &PlayPaths::installs},
    {"rating", &PlayPaths::rating},
    {"stars", &PlayPaths::stars},
    {"ratings", &PlayPaths::ratings},
    {"developer", &PlayPaths::developer},
    {"developerId", &PlayPaths::developer_id},
    {"description", &PlayPaths::description},
    {"short", &PlayPaths::short_description},
    {"shots", &PlayPaths::shots},
    {"category", &PlayPaths::category},
    {"icon", &PlayPaths::icon},
    {"tags", &PlayPaths::tags},
    {"version", &PlayPaths::version},
    {"whatsNew", &PlayPaths::whats_new},
    {"updated", &PlayPaths::updated},
}};

constexpr std::array<TextKey<Rules>, 3> kRuleKeys = {{
    {"appleScriptId", &Rules::apple_script_id},
    {"appleRoot", &Rules::apple_root},
    {"playRootKeyTest", &Rules::play_root_key_test},
}};

std::string wrong_type(std::string_view key, std::string_view expected) {
  return "invalid type for \"" + std::string(key) + "\": expected " + std::string(expected);
}

// Copies each text key that is present; the others keep their defaults.
template <class T, size_t N>
std::expected<void, std::string> read_texts(const nlohmann::json& object,
                                            const std::array<TextKey<T>, N>& keys,
                                            std::string_view where, T& out) {
  // Walks the table rather than the object, which is why unknown keys go unnoticed. Fields set
  // before a failing key stay set in `out`, so the caller must drop it on failure, as read_rules
  // does.
  for (const TextKey<T>& key : keys) {
    auto it = object.find(key.key);
    if (it == object.end()) continue;
    if (!it->is_string()) {
      // With where "apple." and key "title" the message names "apple.title".
      return std::unexpected(wrong_type(std::string(where) + std::string(key.key), "a string"));
    }
    out.*key.field = it->template get_ref<const std::string&>();
  }
  return {};
}

template <class T, size_t N>
std::expected<void, std::string> read_paths(const nlohmann::json& rules, std::string_view key,
                                            const std::array<TextKey<T>, N>& keys, T& out) {
  auto it = rules.find(key);
  // A missing object keeps its defaults, but an explicit null is present and fails as not an
  // object.
  if (it == rules.end()) return {};
  if (!it->is_object()) return std::unexpected(wrong_type(key, "an object"));
  return read_texts(*it, keys, std::string(key) + ".", out);
}

}  // namespace

Rules default_rules() { return {}; }
ApplePaths default_apple_paths() { return {}; }
PlayPaths default_play_paths() { return {}; }

std::expected<Rules, std::string> read_rules(const nlohmann::json& value) {
  if (!value.is_object()) return std::unexpected(std::string("expected an object"));
  Rules rules;
  if (auto it = value.find("version"); it != value.end()) {
    // The range is checked in 64 bits before narrowing, since 4294967296 cast to 32 bits would
    // become 0. Parsed -1 and 1.0 fail the unsigned test, and so does a json value built from a
    // signed C++ int.
    if (!it->is_number_unsigned() || it->get<uint64_t>() > std::numeric_limits<uint32_t>::max()) {
      return std::unexpected(wrong_type("version", "an unsigned 32-bit integer"));
    }
    rules.version = static_cast<uint32_t>(it->get<uint64_t>());
  }
  if (auto read = read_texts(value, kRuleKeys, "", rules); !read) {
    return std::unexpected(read.error());
  }
  if (auto read = read_paths(value, "apple", kAppleKeys, rules.apple); !read) {
    return std::unexpected(read.error());
  }
  if (auto read = read_paths(value, "play", kPlayKeys, rules.play); !read) {
    return std::unexpected(read.error());
  }
  return rules;
}

}  // namespace quorvix::stores
