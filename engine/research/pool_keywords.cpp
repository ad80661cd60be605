/*
 * Asks the server which keywords one app ranks for in one country and boils the JSON answer down
 * to (keyword, rank) pairs. pool_app_keywords gets its path from pool_keywords_path, sends the
 * request under a time limit, and hands the "keywords" array to pool_keyword_rows for filtering.
 * Where a step yields nothing usable, it stops there with an empty list beside the caller's index.
 */
#include "engine/research/pool_keywords.h"

#include <span>

#include <nlohmann/json.hpp>

#include "engine/server/request.h"
#include "stores/app_store_search.h"
#include "stores/store_links.h"
#include "stores/text.h"

namespace quorvix::engine {

std::optional<std::string> pool_keywords_path(std::string_view app_key, std::string_view country) {
  auto code = stores::known_country_code(country);
  if (!code || !stores::is_store_id(app_key)) return std::nullopt;
  return "/v1/pool/app/" + stores::form_encode(app_key) +
         "/keywords?country=" + stores::form_encode(*code);
}

std::pair<std::size_t, PoolKeywords> pool_app_keywords(Engine& engine, std::size_t index,
                                                       std::string_view app_key,
                                                       std::string_view country) {
  auto path = pool_keywords_path(app_key, country);
  if (!path) return {index, {}};
  // A path exists only if this same lookup succeeded, so the dereference holds. Rows are compared
  // with the table's code, not with the caller's spelling.
  const std::string code = *stores::known_country_code(country);
  ServerRequest request{"GET", std::move(*path), {}, {}, kPoolKeywordsLimit};
  auto answer = server_call(engine, request);
  if (!answer || !answer->is_object()) return {index, {}};
  auto keywords = answer->find("keywords");
  if (keywords == answer->end() || !keywords->is_array()) return {index, {}};
  const auto& items = keywords->get_ref<const nlohmann::json::array_t&>();
  return {index, pool_keyword_rows(std::span<const nlohmann::json>(items), code)};
}

std::vector<std::pair<std::string, std::int64_t>> pool_keyword_rows(
    std::span<const nlohmann::json> keywords, std::string_view country) {
  std::vector<std::pair<std::string, std::int64_t>> rows;
  for (const nlohmann::json& element : keywords) {
    if (!element.is_object()) continue;
    auto in = element.find("country");
    if (in == element.end() || !in->is_string() || in->get_ref<const std::string&>() != country)
      continue;
    auto keyword = element.find("keyword");
    if (keyword == element.end() || !keyword->is_string()) continue;
    auto rank = element.find("rank");
    if (rank == element.end()) continue;
    if (rank->is_number_unsigned()) {
      // nlohmann::json parses non-negative integers as unsigned, so 9223372036854775808 (one above
      // INT64_MAX) reaches this test and is dropped; converted, it would turn negative. A fraction
      // such as 3.0 fails the integer test below.
      if (rank->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) continue;
    } else if (!rank->is_number_integer()) {
      continue;
    }
    rows.emplace_back(keyword->get<std::string>(), rank->get<std::int64_t>());
  }
  return rows;
}

}  // namespace quorvix::engine
