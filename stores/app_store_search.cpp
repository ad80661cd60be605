#include "stores/app_store_search.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <utility>

#include "core/countries.h"
#include "stores/hosts.h"
#include "stores/text.h"

namespace quorvix::stores {
namespace {

using nlohmann::json;

struct Genre {
  std::string_view id;
  std::string_view name;
};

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

const json* member(const json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// The key's value when it is a non-empty string.
std::optional<std::string> text_of(const json& object, std::string_view key) {
  const json* value = member(object, key);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  const auto& text = value->get_ref<const std::string&>();
  if (text.empty()) return std::nullopt;
  return text;
}

std::optional<uint64_t> count_of(const json& object, std::string_view key) {
  const json* value = member(object, key);
  if (value == nullptr) return std::nullopt;
  if (value->is_number_unsigned()) return value->get<uint64_t>();
  if (value->is_number_integer() && value->get<int64_t>() >= 0) {
    return static_cast<uint64_t>(value->get<int64_t>());
  }
  return std::nullopt;
}

std::vector<std::string> strings_of(const json& object, std::string_view key) {
  std::vector<std::string> out;
  const json* list = member(object, key);
  if (list == nullptr || !list->is_array()) return out;
  for (const json& item : *list) {
    if (item.is_string()) out.push_back(item.get<std::string>());
  }
  return out;
}

// An optional "+" and decimal digits only, fitting 64 bits.
std::optional<uint64_t> read_size(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || !std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string ascii_lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

std::vector<core::Category> categories_of(const json& element) {
  std::vector<std::string> ids = strings_of(element, "genreIds");
  std::vector<std::string> names = strings_of(element, "genres");
  std::vector<core::Category> out;
  for (size_t i = 0; i < std::min(ids.size(), names.size()); ++i) {
    out.push_back(category_of_genre(ids[i], names[i]));
  }
  if (auto primary = count_of(element, "primaryGenreId")) {
    std::string id = std::to_string(*primary);
    std::ranges::stable_partition(out, [&](const core::Category& c) { return c.id == id; });
  }
  return out;
}

bool is_app_kind(const json& element) {
  const json* kind = member(element, "kind");
  if (kind == nullptr || !kind->is_string()) return true;
  const auto& text = kind->get_ref<const std::string&>();
  return text == "software" || text == "mac-software";
}

std::string json_message(const nlohmann::json::exception& e) {
  // The library puts its own tag in front ("[json.exception.parse_error.101] "); the rest
  // already names the line and column.
  std::string_view text = e.what();
  if (text.starts_with('[')) {
    if (auto close = text.find("] "); close != std::string_view::npos)
      text.remove_prefix(close + 2);
  }
  return std::string(text);
}

bool is_digits(std::string_view text) {
  return std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

StoreResult<std::vector<core::AppInfo>> fetch_apps(const Fetcher& fetcher,
                                                   const std::string& address,
                                                   std::stop_token stop) {
  auto answer = store_get(fetcher, address, Source::AppleSearch, {}, std::move(stop));
  if (!answer) return std::unexpected(std::move(answer.error()));
  return parse_search_answer(*answer);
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

bool is_store_id(std::string_view text) { return !text.empty() && is_digits(text); }

StoreResult<std::vector<core::AppInfo>> search(const Fetcher& fetcher, std::string_view term,
                                               std::string_view country, core::Platform platform,
                                               std::stop_token stop) {
  auto code = store_country_code(country);
  if (!code) return std::unexpected(code.error());
  std::string query =
      "/search?term=" + form_encode(term) + "&entity=" + std::string(entity_of(platform)) +
      "&country=" + std::string(*code) + "&limit=200" + std::string(lang_param(*code));
  return fetch_apps(fetcher, search_host_address(query), std::move(stop));
}

StoreResult<std::vector<core::AppInfo>> lookup(const Fetcher& fetcher,
                                               std::span<const std::string> ids,
                                               std::string_view country, std::stop_token stop) {
  auto code = store_country_code(country);
  if (!code) return std::unexpected(code.error());
  std::string joined;
  for (const std::string& id : ids) {
    if (!is_store_id(id)) continue;
    if (!joined.empty()) joined += ',';
    joined += id;
  }
  if (joined.empty()) return std::vector<core::AppInfo>{};
  std::string query =
      "/lookup?id=" + joined + "&country=" + std::string(*code) + std::string(lang_param(*code));
  return fetch_apps(fetcher, search_host_address(query), std::move(stop));
}

StoreResult<std::vector<core::AppInfo>> developer_apps(const Fetcher& fetcher,
                                                       std::string_view developer_id,
                                                       std::string_view country,
                                                       std::stop_token stop) {
  auto code = store_country_code(country);
  if (!code) return std::unexpected(code.error());
  if (!is_store_id(developer_id)) return std::unexpected(StoreError::not_found());
  std::string query = "/lookup?id=" + form_encode(developer_id) +
                      "&entity=software&country=" + std::string(*code) + "&limit=200" +
                      std::string(lang_param(*code));
  return fetch_apps(fetcher, search_host_address(query), std::move(stop));
}

core::Category category_of_genre(std::string_view id, std::string_view name) {
  for (const Genre& genre : kGenres) {
    if (genre.id == id) return {std::string(id), std::string(genre.name)};
  }
  return {std::string(id), std::string(name)};
}

std::optional<core::AppInfo> parse_lookup_app(const json& element) {
  if (!element.is_object() || !is_app_kind(element)) return std::nullopt;
  const json* track_id = member(element, "trackId");
  if (track_id == nullptr || !track_id->is_number_integer()) return std::nullopt;
  if (!track_id->is_number_unsigned() && track_id->get<int64_t>() < 0) return std::nullopt;
  auto name = text_of(element, "trackName");
  if (!name) return std::nullopt;

  core::AppInfo app;
  app.store = core::StoreKind::Ios;
  app.key = track_id->is_number_unsigned() ? std::to_string(track_id->get<uint64_t>())
                                           : std::to_string(track_id->get<int64_t>());
  app.name = std::move(*name);
  app.developer = text_of(element, "artistName").value_or("");
  if (auto id = count_of(element, "artistId")) app.developer_id = std::to_string(*id);
  for (std::string_view key : {"artworkUrl512", "artworkUrl100", "artworkUrl60"}) {
    if (auto art = text_of(element, key)) {
      app.icon = icon_url(*art);
      break;
    }
  }
  if (auto url = text_of(element, "trackViewUrl")) app.url = url->substr(0, url->find('?'));
  const json* price = member(element, "price");
  if (price != nullptr && price->is_number() && price->get<double>() == 0) {
    app.price = "Free";
  } else {
    app.price = text_of(element, "formattedPrice");
  }
  if (const json* rating = member(element, "averageUserRating"); rating && rating->is_number()) {
    app.rating = rating->get<double>();
  }
  app.ratings = count_of(element, "userRatingCount");
  app.categories = categories_of(element);
  app.version = text_of(element, "version");
  app.updated = text_of(element, "currentVersionReleaseDate");
  app.released = text_of(element, "releaseDate");
  app.description = text_of(element, "description");
  app.whats_new = text_of(element, "releaseNotes");
  for (const std::string& shot : strings_of(element, "screenshotUrls")) {
    app.screenshots.push_back(screenshot_url(shot));
  }
  for (const std::string& shot : strings_of(element, "ipadScreenshotUrls")) {
    app.ipad_screenshots.push_back(screenshot_url(shot));
  }
  for (std::string& code : strings_of(element, "languageCodesISO2A")) {
    app.languages.push_back(ascii_lower(std::move(code)));
  }
  if (auto size = text_of(element, "fileSizeBytes")) app.size_bytes = read_size(*size);
  app.bundle_id = text_of(element, "bundleId");
  app.min_os = text_of(element, "minimumOsVersion");
  app.age = text_of(element, "trackContentRating");
  if (!app.age) app.age = text_of(element, "contentAdvisoryRating");
  return app;
}

StoreResult<nlohmann::json> parse_json_answer(std::string_view text) {
  try {
    return json::parse(text);
  } catch (const json::exception& e) {
    return std::unexpected(StoreError::unreadable(json_message(e)));
  }
}

StoreResult<std::vector<core::AppInfo>> parse_search_answer(std::string_view text) {
  auto doc = parse_json_answer(text);
  if (!doc) return std::unexpected(std::move(doc.error()));
  const json* results = member(*doc, "results");
  if (results == nullptr || !results->is_array()) {
    return std::unexpected(StoreError::unreadable("no results field"));
  }
  std::vector<core::AppInfo> apps;
  apps.reserve(results->size());
  for (const json& element : *results) {
    if (auto app = parse_lookup_app(element)) apps.push_back(std::move(*app));
  }
  if (apps.empty() && results->size() >= kEmptyAnswerLimit) {
    return std::unexpected(StoreError::unreadable("no app in the results"));
  }
  return apps;
}

}  // namespace quorvix::stores
