/*
 * Reads the arguments of a "keywords" request and fetches the kept keyword table as rows. The row
 * reader does its work inside run_as_method under that method's name, and parses with the same
 * keywords_asked that the "keywords" handler uses, so both accept the same arguments.
 */
#include "engine/api/keyword_rows.h"

#include <string_view>

#include "core/try.h"
#include "engine/api/args.h"
#include "engine/api/dispatch.h"

namespace quorvix::engine::api {

using nlohmann::json;

namespace {
constexpr std::string_view kKeywords = "keywords";
}  // namespace

ApiResult<KeywordsAsked> keywords_asked(const json& args) {
  KeywordsAsked asked;
  QUORVIX_TRY_LET(product, arg_i64(args, "product"));
  QUORVIX_TRY_LET(country, arg_opt_text(args, "country"));
  QUORVIX_TRY_LET(platform, arg_platform(args));
  asked.product = product;
  asked.country = std::move(country);
  asked.platform = platform;
  return asked;
}

ApiResult<std::shared_ptr<const db::KeywordTable>> keyword_rows(Engine& engine,
                                                                const Caller& caller,
                                                                const json& args) {
  return run_as_method(kKeywords, engine, caller,
                       [&]() -> ApiResult<std::shared_ptr<const db::KeywordTable>> {
                         // Null arguments are read as an object without keys. Being static, it
                         // lets the choice bind by reference, without copying args.
                         static const json kNoArgs = json::object();
                         QUORVIX_TRY_LET(asked, keywords_asked(args.is_null() ? kNoArgs : args));
                         // This view points into asked.country, so asked has to stay alive until
                         // the table call returns.
                         std::optional<std::string_view> in;
                         if (asked.country) in = *asked.country;
                         return from_db(db::shared_keyword_table(*engine.db, asked.product, in,
                                                                 asked.platform, engine.clock()));
                       });
}

}  // namespace quorvix::engine::api
