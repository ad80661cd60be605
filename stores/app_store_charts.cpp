#include "stores/app_store_charts.h"

#include <charconv>
#include <system_error>
#include <utility>

#include "core/csv.h"
#include "stores/app_store_search.h"
#include "stores/hosts.h"
#include "stores/text.h"

namespace quorvix::stores {
namespace {

using nlohmann::json;

const json* member(const json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

const std::string* string_at(const json* node) {
  return node != nullptr && node->is_string() ? &node->get_ref<const std::string&>() : nullptr;
}

// The "label" string of a member.
const std::string* label_of(const json& entry, std::string_view key) {
  const json* node = member(entry, key);
  return node == nullptr ? nullptr : string_at(member(*node, "label"));
}

// A string from the "attributes" of a member.
const std::string* attribute_of(const json& entry, std::string_view key, std::string_view name) {
  const json* node = member(entry, key);
  const json* attributes = node == nullptr ? nullptr : member(*node, "attributes");
  return attributes == nullptr ? nullptr : string_at(member(*attributes, name));
}

// Read without the locale, which may use a decimal comma.
bool is_zero_amount(std::string_view amount) {
  if (!core::reads_as_number(amount)) return false;
  if (amount.starts_with('+')) amount.remove_prefix(1);
  double value = 1;
  auto [end, ec] = std::from_chars(amount.data(), amount.data() + amount.size(), value);
  return ec == std::errc{} && end == amount.data() + amount.size() && value == 0;
}

}  // namespace

std::string_view chart_feed_name(Chart chart) {
  switch (chart) {
    case Chart::Free:
      return "topfreeapplications";
    case Chart::Paid:
      return "toppaidapplications";
    case Chart::Grossing:
      return "topgrossingapplications";
  }
  return "topfreeapplications";
}

std::optional<core::AppInfo> parse_chart_entry(const json& entry) {
  const std::string* id = attribute_of(entry, "id", "im:id");
  const std::string* name = label_of(entry, "im:name");
  if (id == nullptr || name == nullptr) return std::nullopt;

  core::AppInfo app;
  app.store = core::StoreKind::Ios;
  app.key = *id;
  app.name = *name;
  if (const std::string* artist = label_of(entry, "im:artist")) app.developer = *artist;
  if (const json* images = member(entry, "im:image"); images && images->is_array()) {
    if (!images->empty()) {
      if (const std::string* image = string_at(member(images->back(), "label"))) {
        app.icon = icon_url(*image);
      }
    }
  }
  const std::string* amount = attribute_of(entry, "im:price", "amount");
  if (amount != nullptr && is_zero_amount(*amount)) {
    app.price = "Free";
  } else if (const std::string* price = label_of(entry, "im:price")) {
    app.price = *price;
  }
  if (const std::string* bundle = attribute_of(entry, "id", "im:bundleId")) app.bundle_id = *bundle;
  if (const std::string* released = label_of(entry, "im:releaseDate")) app.released = *released;
  const std::string* genre = attribute_of(entry, "category", "im:id");
  const std::string* genre_name = attribute_of(entry, "category", "label");
  if (genre != nullptr && genre_name != nullptr) {
    app.categories.push_back(category_of_genre(*genre, *genre_name));
  }
  return app;
}

StoreResult<std::vector<core::AppInfo>> top_chart(const Fetcher& fetcher, Chart chart,
                                                  std::optional<std::string_view> genre,
                                                  std::string_view country, std::stop_token stop) {
  auto code = store_country_code(country);
  if (!code) return std::unexpected(code.error());
  std::string address = "https://" + std::string(kAppleSearchHost) + "/" + std::string(*code) +
                        "/rss/" + std::string(chart_feed_name(chart)) + "/limit=100";
  if (genre && is_store_id(*genre)) address += "/genre=" + std::string(*genre);
  address += "/json";
  auto answer = store_get(fetcher, address, Source::AppleFeeds, {}, std::move(stop));
  if (!answer) return std::unexpected(std::move(answer.error()));
  return parse_chart(*answer);
}

StoreResult<std::vector<core::AppInfo>> parse_chart(std::string_view text) {
  auto doc = parse_json_answer(text);
  if (!doc) return std::unexpected(std::move(doc.error()));
  const json* feed = member(*doc, "feed");
  if (feed == nullptr) return std::unexpected(StoreError::unreadable("no feed"));
  std::vector<core::AppInfo> apps;
  const json* entries = member(*feed, "entry");
  if (entries == nullptr || entries->is_null()) return apps;
  if (!entries->is_array()) {
    if (auto app = parse_chart_entry(*entries)) apps.push_back(std::move(*app));
    return apps;
  }
  apps.reserve(entries->size());
  for (const json& entry : *entries) {
    if (auto app = parse_chart_entry(entry)) apps.push_back(std::move(*app));
  }
  return apps;
}

}  // namespace quorvix::stores
