#pragma once

#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorvix::core {

// One App Store country.
struct Country {
  std::string code;  // ISO 3166 alpha-2, lower case
  std::string name;  // English name as the App Store shows it
  std::uint32_t storefront = 0;
  std::string lang;  // main language of the country's store
};

// The country with that code, ASCII letters in any case and nothing else
// forgiven; none (nullptr) for a code that is not an App Store country.
const Country* country(std::string_view code);

// The country that an import file names: a code, the English name or a common
// alias, compared in normal form.
const Country* country_by_name(std::string_view text);

// All 174 countries, ordered by English name.
std::span<const Country> all_countries();

// Keys "code", "name", "storefront", "lang" in this order; found by
// nlohmann::ordered_json's conversions.
void to_json(nlohmann::ordered_json& j, const Country& country);

// Reads a countries document; the built-in one is read once, on first use.
std::expected<std::vector<Country>, std::string> parse_countries(std::string_view document);

}  // namespace quorvix::core
