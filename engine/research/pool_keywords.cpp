#include "engine/research/pool_keywords.h"

#include <span>

#include <nlohmann/json.hpp>

#include "engine/api/helpers.h"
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
  const std::string code = *stores::known_country_code(country);
  ServerRequest request{"GET", std::move(*path), {}, {}, kPoolKeywordsLimit};
  auto answer = server_call(engine, request);
  if (!answer || !answer->is_object()) return {index, {}};
  auto keywords = answer->find("keywords");
  if (keywords == answer->end() || !keywords->is_array()) return {index, {}};
  const auto& items = keywords->get_ref<const nlohmann::json::array_t&>();
  return {index, api::pool_keyword_rows(std::span<const nlohmann::json>(items), code)};
}

}  // namespace quorvix::engine
