/*
 * Answers a search for apps by name or store link: it works out which apps count as the user's,
 * parses the text, checks the country, asks the store, saves what came back and returns it.
 * ask_store turns a name into a search, a Google Play link into one page read, and any other link
 * into lookups in up to three countries. The first failure ends the request.
 */
#include <set>
#include <string>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "core/try.h"
#include "db/library/apps.h"
#include "db/library/library.h"
#include "engine/api/helpers.h"
#include "engine/api/library_answers.h"
#include "engine/api/methods.h"
#include "stores/store_links.h"
#include "stores/store_source.h"

namespace quorvix::engine::api {

using nlohmann::json;

namespace {

// Applies to searches by name only; answers to a link are not cut.
inline constexpr std::size_t kFoundApps = 20;

// With a product, its competitors' apps; without, the apps of every product.
ApiResult<std::set<std::int64_t>> mine_set(db::Db& db, std::optional<std::int64_t> product) {
  if (product) {
    // A product that cannot be read fails the whole request rather than leaving the set empty.
    QUORVIX_TRY_LET(read, from_db(db::product(db, *product)));
    auto ids = rival_app_ids(read);
    return std::set<std::int64_t>(ids.begin(), ids.end());
  }
  QUORVIX_TRY_LET(library, from_db(db::load_library(db)));
  auto ids = own_app_ids(library.products);
  return std::set<std::int64_t>(ids.begin(), ids.end());
}

// A country reaches a store address only as the country table writes its code.
ApiResult<std::string> store_country(std::string_view text) {
  auto code = stores::known_country_code(text);
  if (!code)
    return std::unexpected(
        invalid_request(fmt::format("There is no store for \u201c{}\u201d.", text)));
  return std::move(*code);
}

// The chosen country, then the link's, then "us", each once.
std::vector<std::string> lookup_countries(std::string chosen,
                                          const std::optional<std::string>& from_link) {
  // Chosen "de" with a link from "fr" gives de, fr, us; chosen "us" with a link from "us" gives us
  // alone.
  std::vector<std::string> out = {chosen};
  if (auto other = none_if_equal(from_link, chosen)) out.push_back(std::move(*other));
  if (!find_us(out)) out.emplace_back("us");
  return out;
}

ApiResult<std::vector<core::AppInfo>> ask_store(const stores::StoreSource& store,
                                                const stores::LinkOrName& link,
                                                const std::string& country, std::stop_token stop) {
  auto failed = [](stores::StoreError error) {
    return std::unexpected(store_error_to_api(std::move(error)));
  };
  if (const auto* name = std::get_if<stores::AppName>(&link)) {
    auto found = store.search(name->text, country, core::Platform::Iphone, stop);
    if (!found) return failed(std::move(found.error()));
    if (found->size() > kFoundApps) found->resize(kFoundApps);
    return std::move(*found);
  }
  const auto& app = std::get<stores::StoreLink>(link);
  if (app.store == core::StoreKind::Play) {
    // The link's own country wins over the chosen one here, and no second country is tried.
    auto page = store.play_page(app.key, text_or(app.country, country), stop);
    if (!page) return failed(std::move(page.error()));
    return std::vector<core::AppInfo>{std::move(page->info)};
  }
  std::vector<std::string> ids = {app.key};
  // The first answer that holds an app ends the loop. An empty answer moves on to the next
  // country, but a failed one ends the request at once.
  for (const std::string& in : lookup_countries(country, app.country)) {
    auto found = store.lookup(ids, in, stop);
    if (!found) return failed(std::move(found.error()));
    if (!found->empty()) return std::move(*found);
  }
  // An app found in no country is a success with an empty list, not an error.
  return std::vector<core::AppInfo>{};
}

}  // namespace

ApiResult<json> find(Request& r) {
  QUORVIX_TRY_LET(text, arg_text(r.args, "text"));
  QUORVIX_TRY_LET(country, arg_text_or(r.args, "country", r.engine.settings.copy().country));
  QUORVIX_TRY_LET(product, arg_opt_i64(r.args, "product"));

  QUORVIX_TRY_LET(mine, mine_set(*r.engine.db, product));
  auto link = stores::parse_store_link(text);
  if (!link) return std::unexpected(invalid_request("Type a name or paste a store link."));
  QUORVIX_TRY_LET(code, store_country(country));
  // An engine without a fetcher is reported as offline. This comes after the argument checks, so a
  // bad text or country gives the same error either way.
  if (!r.engine.fetcher) return std::unexpected(store_error_to_api(stores::StoreError::offline()));

  const stores::StoreAdapters adapters = stores::make_store_adapters(*r.engine.fetcher);
  QUORVIX_TRY_LET(infos, ask_store(*adapters.burst, *link, code, r.stop));
  // Stored only once every store answer is in, so a dropped request stores nothing.
  QUORVIX_TRY_LET(apps, from_db(db::save_apps(*r.engine.db, infos, r.engine.clock())));
  return found_apps_json(infos, apps, mine);
}

}  // namespace quorvix::engine::api
