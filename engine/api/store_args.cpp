/*
 * Each check answers an empty success or a ready API error, so a handler can return the failure as
 * it is.
 */
#include "engine/api/store_args.h"

#include <fmt/format.h>

#include "db/observations/charts.h"
#include "engine/api/helpers.h"
#include "engine/runner/payload_checks.h"
#include "stores/app_store_search.h"

namespace quorvix::engine::api {

ApiResult<void> check_table_country(std::string_view country) {
  if (table_country(country)) return {};
  // The message quotes what head24 makes of the argument, not the raw argument.
  return std::unexpected(
      invalid_request(fmt::format("There is no store for \u201c{}\u201d.", head24(country))));
}

ApiResult<void> check_category(std::string_view category) {
  if (category.empty() || stores::is_store_id(category)) return {};
  return std::unexpected(invalid_request("That is not a store category."));
}

ApiResult<void> check_days(std::int64_t days) { return from_db(db::check_period_days(days)); }

}  // namespace quorvix::engine::api
