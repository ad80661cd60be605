/*
 * Builds one table from the embedded JSON on first use and answers lookups by code or by name from
 * it. A name is normalised and passed through the aliases, then tried as a code, and last compared
 * with the names normalised in advance. The pointers and the span handed out refer to that table,
 * which is not changed once built, so callers need not free or copy anything.
 */
#include "core/countries.h"
#include "core/try.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <utility>

#include "core/ascii.h"
#include "core/json_text.h"
#include "core/norm.h"
#include "embedded/countries_json.h"

namespace quorvix::core {

namespace {

// Compared with the output of keyword_norm, so a key has to be written in that form to match; the
// value has to be a code that country() finds.
constexpr std::array<std::pair<std::string_view, std::string_view>, 10> kAliases = {{
    {"uk", "gb"},
    {"great britain", "gb"},
    {"usa", "us"},
    {"united states of america", "us"},
    {"korea", "kr"},
    {"south korea", "kr"},
    {"korea, republic of", "kr"},
    {"turkey", "tr"},
    {"turkiye", "tr"},
    {"czech republic", "cz"},
}};

struct Table {
  std::vector<Country> countries;
  std::vector<std::string> name_norms;  // keyword_norm of each name, same order
};

// The static is initialised once, even when several threads arrive together. A bad embedded
// document ends the process here, so callers get no error to handle.
const Table& table() {
  static const Table t = [] {
    auto parsed = parse_countries(embedded::countries_json);
    if (!parsed) {
      std::fprintf(stderr, "countries.json is valid: %s\n", parsed.error().c_str());
      std::abort();
    }
    Table built{std::move(*parsed), {}};
    built.name_norms.reserve(built.countries.size());
    for (const Country& c : built.countries) built.name_norms.push_back(keyword_norm(c.name));
    return built;
  }();
  return t;
}

}  // namespace

std::expected<std::vector<Country>, std::string> parse_countries(std::string_view document) {
  QUORVIX_TRY_LET(doc, parse_json(document));
  // at() throws on a missing key and get() on a wrong type; the handler below turns both into an
  // error, so one bad entry fails the whole document.
  try {
    if (!doc.is_array()) return std::unexpected("the document is not an array");
    std::vector<Country> out;
    out.reserve(doc.size());
    for (const auto& entry : doc) {
      const auto& storefront = entry.at("storefront");
      // Checked before the read below, which would cut a larger number without an error:
      // 4294967296 would become 0.
      if (!storefront.is_number_unsigned() || storefront.get<std::uint64_t>() > UINT32_MAX) {
        return std::unexpected("storefront " + storefront.dump() + " is not a storefront number");
      }
      out.push_back(Country{entry.at("code").get<std::string>(),
                            entry.at("name").get<std::string>(), storefront.get<std::uint32_t>(),
                            entry.at("lang").get<std::string>()});
    }
    return out;
  } catch (const std::exception& e) {
    return std::unexpected(std::string(json_error_text(e.what())));
  }
}

const Country* country(std::string_view code) {
  for (const Country& c : table().countries) {
    if (ascii_iequal(c.code, code)) return &c;
  }
  return nullptr;
}

const Country* country_by_name(std::string_view text) {
  std::string n = keyword_norm(text);
  for (const auto& [alias, code] : kAliases) {
    if (n == alias) {
      n = code;
      break;
    }
  }
  // Codes are tried before names, which also resolves an alias: "uk" has become "gb" by now.
  if (const Country* c = country(n)) return c;
  const Table& t = table();
  for (std::size_t i = 0; i < t.countries.size(); ++i) {
    if (t.name_norms[i] == n) return &t.countries[i];
  }
  return nullptr;
}

std::span<const Country> all_countries() { return table().countries; }

void to_json(nlohmann::ordered_json& j, const Country& country) {
  j = {{"code", country.code},
       {"name", country.name},
       {"storefront", country.storefront},
       {"lang", country.lang}};
}

}  // namespace quorvix::core
