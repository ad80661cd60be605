/*
 * Tries the store table first and falls back to the database's key, marked as not known.
 */
#include "engine/research/store_country.h"

#include "db/library/keywords.h"
#include "stores/store_links.h"

namespace quorvix::engine {

StoreCountry store_country(std::string_view country) {
  if (auto code = stores::known_country_code(country)) return {std::move(*code), true};
  return {db::country_key(country), false};
}

}  // namespace quorvix::engine
