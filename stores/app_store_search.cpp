/*
 * Turns App Store search, id lookup and developer listing into GET requests and reads their JSON
 * answers into app records. The three request functions first resolve the country to a table code,
 * then build a path and query, and share one fetch step that ends in `parse_search_answer`. That
 * parser takes the elements of "results" one by one, skips those that are not apps and copies the
 * rest into records that own their text. No state is kept between calls; the genre and platform
 * tables are constants.
 */
#include "stores/app_store_search.h"
#include "core/try.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <utility>

#include "core/ascii.h"
#include "core/countries.h"
#include "stores/app_store_json.h"
#include "stores/hosts.h"
#include "stores/text.h"

namespace quorvix::stores {
namespace {

struct Genre {
  std::string_view id;
  std::string_view name;
};

// The id identifies a genre, not the name: "Music" stands under both 6011 and 7011, "Sports" under
// 6004 and 7016. A listed name replaces the one in the answer, so it reads the same in every
// storefront language.
constexpr std::array kGenres = {
    Genre{"6000", "Business"},
    Genre{"6001", "Weather"},
    Genre{"6002", "Utilities"},
    Genre{"6003", "Travel"},
    Genre{"6004", "Sports"},
    Genre{"6005", "Social Networking"},
    Genre{"6006", "Reference"},
    Genre{"6007", "Productivity"},
    Genre{"6008", "Photo & Video"},
    Genre{"6009", "News"},
    Genre{"6010", "Navigation"},
    Genre{"6011", "Music"},
    Genre{"6012", "Lifestyle"},
    Genre{"6013", "Health & Fitness"},
    Genre{"6014", "Games"},
    Genre{"6015", "Finance"},
    Genre{"6016", "Entertainment"},
    Genre{"6017", "Education"},
    Genre{"6018", "Books"},
    Genre{"6020", "Medical"},
    Genre{"6021", "Magazines & Newspapers"},
    Genre{"6022", "Catalogs"},
    Genre{"6023", "Food & Drink"},
    Genre{"6024", "Shopping"},
    Genre{"6026", "Developer Tools"},
    Genre{"6027", "Graphics & Design"},
    Genre{"7001", "Action"},
    Genre{"7002", "Adventure"},
    Genre{"7003", "Casual"},
    Genre{"7004", "Board"},
    Genre{"7005", "Card"},
    Genre{"7006", "Casino"},
    Genre{"7009", "Family"},
    Genre{"7011", "Music"},
    Genre{"7012", "Puzzle"},
    Genre{"7013", "Racing"},
    Genre{"7014", "Role Playing"},
    Genre{"7015", "Simulation"},
    Genre{"7016", "Sports"},
    Genre{"7017", "Strategy"},
    Genre{"7018", "Trivia"},
    Genre{"7019", "Word"},
};

struct Entity {
  core::Platform platform;
  std::string_view entity;
};

// Values for the "entity" query parameter. The iPhone row must stay first, because `entity_of`
// falls back to row 0 for a platform without a row.
constexpr std::array kEntities = {
    Entity{core::Platform::Iphone, "software"},
    Entity{core::Platform::Ipad, "iPadSoftware"},
    Entity{core::Platform::Mac, "macSoftware"},
};

std::string_view entity_of(core::Platform platform) {
  for (const Entity& e : kEntities) {
    if (e.platform == platform) return e.entity;
  }
  return kEntities[0].entity;
}

// An answer with this many elements and no app is a layout change, not an empty result.
constexpr size_t kEmptyAnswerLimit = 6;

// True for empty text as well, so callers that need at least one digit test for emptiness
// themselves.
bool is_digits(std::string_view text) {
  return std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

// The key's value when it is a non-empty string.
std::optional<std::string> text_of(JsonNode object, std::string_view key) {
  auto text = json_string(json_member(object, key));
  if (!text || text->empty()) return std::nullopt;
  return std::string(*text);
}

// A missing key or a value that is not an array gives an empty list, and items that are not
// strings are skipped. The results are views that own nothing, so callers copy what they keep
// while the parsed document is still alive.
std::vector<std::string_view> strings_of(JsonNode object, std::string_view key) {
  std::vector<std::string_view> out;
  auto list = json_array(json_member(object, key));
  if (!list) return out;
  for (JsonNode item : *list) {
    if (auto text = json_string(item)) out.push_back(*text);
  }
  return out;
}

// An optional "+" and decimal digits only, fitting 64 bits.
std::optional<uint64_t> read_size(std::string_view text) {
  // `std::from_chars` does not accept a leading "+", so it is removed here. Only one is: "+12"
  // gives 12, while "++12" fails the digit test.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || !is_digits(text)) return std::nullopt;
  uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Overflow is reported through `ec`: 18446744073709551615 is the largest value read, and one
  // more gives none instead of a wrapped number.
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::vector<core::Category> categories_of(JsonNode element) {
  std::vector<std::string_view> ids = strings_of(element, "genreIds");
  std::vector<std::string_view> names = strings_of(element, "genres");
  std::vector<core::Category> out;
  // Ids and names are paired by position up to the shorter list, so three ids with two names give
  // two categories.
  for (size_t i = 0; i < std::min(ids.size(), names.size()); ++i) {
    out.push_back(category_of_genre(ids[i], names[i]));
  }
  if (auto primary = json_count(json_member(element, "primaryGenreId"))) {
    std::string id = std::to_string(*primary);
    // Moves the primary genre to the front and keeps the order of the others: 6014, 7012, 6016
    // with primary 6016 becomes 6016, 6014, 7012. A primary id that is not in the list changes
    // nothing.
    std::ranges::stable_partition(out, [&](const core::Category& c) { return c.id == id; });
  }
  return out;
}

// An element without a "kind" string passes; the id and name checks in `parse_lookup_app` then
// decide.
bool is_app_kind(JsonNode element) {
  auto kind = json_string(json_member(element, "kind"));
  return !kind || *kind == "software" || *kind == "mac-software";
}

// One element of "results" as an app, or none when it is not an app.
std::optional<core::AppInfo> parse_lookup_app(JsonNode element) {
  if (!element.is_object() || !is_app_kind(element)) return std::nullopt;
  auto track_id = json_count(json_member(element, "trackId"));
  auto name = text_of(element, "trackName");
  if (!track_id || !name) return std::nullopt;

  core::AppInfo app;
  app.store = core::StoreKind::Ios;
  app.key = std::to_string(*track_id);
  app.name = std::move(*name);
  app.developer = text_of(element, "artistName").value_or("");
  if (auto id = json_count(json_member(element, "artistId"))) {
    app.developer_id = std::to_string(*id);
  }
  // Tried from the largest size down. `text_of` treats an empty string as missing, so an empty
  // entry falls through to the next size.
  for (std::string_view key : {"artworkUrl512", "artworkUrl100", "artworkUrl60"}) {
    if (auto art = text_of(element, key)) {
      app.icon = icon_url(*art);
      break;
    }
  }
  // Drops the query part, so "id12?uo=4" ends as "id12". Without a "?", `find` returns npos and
  // `substr` keeps the whole address.
  if (auto url = text_of(element, "trackViewUrl")) app.url = url->substr(0, url->find('?'));
  // An empty optional never equals 0.0, so a record without a price is not called free; it takes
  // the store's formatted text, or stays without a price.
  if (json_number(json_member(element, "price")) == 0.0) {
    app.price = "Free";
  } else {
    app.price = text_of(element, "formattedPrice");
  }
  app.rating = json_number(json_member(element, "averageUserRating"));
  app.ratings = json_count(json_member(element, "userRatingCount"));
  app.categories = categories_of(element);
  app.version = text_of(element, "version");
  app.updated = text_of(element, "currentVersionReleaseDate");
  app.released = text_of(element, "releaseDate");
  app.description = text_of(element, "description");
  app.whats_new = text_of(element, "releaseNotes");
  for (std::string_view shot : strings_of(element, "screenshotUrls")) {
    app.screenshots.push_back(screenshot_url(shot));
  }
  for (std::string_view shot : strings_of(element, "ipadScreenshotUrls")) {
    app.ipad_screenshots.push_back(screenshot_url(shot));
  }
  for (std::string_view code : strings_of(element, "languageCodesISO2A")) {
    app.languages.push_back(core::ascii_lower(code));
  }
  if (auto size = text_of(element, "fileSizeBytes")) app.size_bytes = read_size(*size);
  app.bundle_id = text_of(element, "bundleId");
  app.min_os = text_of(element, "minimumOsVersion");
  app.age = text_of(element, "trackContentRating");
  if (!app.age) app.age = text_of(element, "contentAdvisoryRating");
  return app;
}

StoreResult<std::vector<core::AppInfo>> fetch_apps(const Fetcher& fetcher,
                                                   const std::string& address,
                                                   std::stop_token stop) {
  QUORVIX_TRY_LET(answer, store_get(fetcher, address, Source::AppleSearch, {}, std::move(stop)));
  return parse_search_answer(answer);
}

std::string search_host_address(std::string_view path_and_query) {
  return "https://" + std::string(kAppleSearchHost) + std::string(path_and_query);
}

}  // namespace

StoreResult<std::string_view> store_country_code(std::string_view country) {
  const core::Country* found = core::country(country);
  if (found == nullptr) return std::unexpected(StoreError::not_found());
  return found->code;
}

// The emptiness test is needed because `is_digits` accepts empty text.
bool is_store_id(std::string_view text) { return !text.empty() && is_digits(text); }

StoreResult<std::vector<core::AppInfo>> search(const Fetcher& fetcher, std::string_view term,
                                               std::string_view country, core::Platform platform,
                                               std::stop_token stop) {
  QUORVIX_TRY_LET(code, store_country_code(country));
  // The term is the only free text in the query, so it is encoded; otherwise an "&" in it would
  // start another parameter.
  std::string query =
      "/search?term=" + form_encode(term) + "&entity=" + std::string(entity_of(platform)) +
      "&country=" + std::string(code) + "&limit=200" + std::string(lang_param(code));
  return fetch_apps(fetcher, search_host_address(query), std::move(stop));
}

StoreResult<std::vector<core::AppInfo>> lookup(const Fetcher& fetcher,
                                               std::span<const std::string> ids,
                                               std::string_view country, std::stop_token stop) {
  QUORVIX_TRY_LET(code, store_country_code(country));
  std::string joined;
  for (const std::string& id : ids) {
    if (!is_store_id(id)) continue;
    // The comma depends on what has been joined, not on the position in `ids`, so "12", "x", "34"
    // gives "12,34" even though an id was dropped.
    if (!joined.empty()) joined += ',';
    joined += id;
  }
  // The country has already been checked, so an unknown one is NotFound even when no id is left.
  if (joined.empty()) return std::vector<core::AppInfo>{};
  std::string query =
      "/lookup?id=" + joined + "&country=" + std::string(code) + std::string(lang_param(code));
  return fetch_apps(fetcher, search_host_address(query), std::move(stop));
}

StoreResult<std::vector<core::AppInfo>> developer_apps(const Fetcher& fetcher,
                                                       std::string_view developer_id,
                                                       std::string_view country,
                                                       std::stop_token stop) {
  QUORVIX_TRY_LET(code, store_country_code(country));
  if (!is_store_id(developer_id)) return std::unexpected(StoreError::not_found());
  std::string query = "/lookup?id=" + form_encode(developer_id) +
                      "&entity=software&country=" + std::string(code) + "&limit=200" +
                      std::string(lang_param(code));
  return fetch_apps(fetcher, search_host_address(query), std::move(stop));
}

core::Category category_of_genre(std::string_view id, std::string_view name) {
  // An exact text match on the id: 6014 becomes "Games" whatever name was passed, while an id
  // outside the table keeps the given name.
  for (const Genre& genre : kGenres) {
    if (genre.id == id) return {std::string(id), std::string(genre.name)};
  }
  return {std::string(id), std::string(name)};
}

StoreResult<std::vector<core::AppInfo>> parse_search_answer(std::string_view text) {
  QUORVIX_TRY_LET(doc, JsonAnswer::parse(text));
  auto results = json_array(json_member(doc.root(), "results"));
  if (!results) {
    return std::unexpected(StoreError::unreadable("no results field"));
  }
  std::vector<core::AppInfo> apps;
  size_t elements = 0;
  for (JsonNode element : *results) {
    // Counts every element, apps or not. Five elements without an app give an empty list, six give
    // an error, and a single readable app among them is enough for success.
    ++elements;
    if (auto app = parse_lookup_app(element)) apps.push_back(std::move(*app));
  }
  if (apps.empty() && elements >= kEmptyAnswerLimit) {
    return std::unexpected(StoreError::unreadable("no app in the results"));
  }
  return apps;
}

}  // namespace quorvix::stores
