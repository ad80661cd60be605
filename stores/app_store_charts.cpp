/*
 * Fetches one top chart as JSON and turns its entries into app records. top_chart builds the feed
 * address from a country code, the chart's feed name and an optional genre, then hands the answer
 * to parse_chart, which works just as well on text obtained elsewhere. The entry fields go through
 * helpers that give none for a missing or differently typed node, so a lost optional field leaves
 * a gap instead of failing the chart.
 */
#include "stores/app_store_charts.h"
#include "core/try.h"

#include <charconv>
#include <system_error>
#include <utility>

#include "core/csv.h"
#include "stores/app_store_json.h"
#include "stores/app_store_search.h"
#include "stores/hosts.h"
#include "stores/text.h"

namespace quorvix::stores {
namespace {

// The "label" string of a member.
std::optional<std::string_view> label_of(JsonNode entry, std::string_view key) {
  return json_string(json_member(json_member(entry, key), "label"));
}

// A string from the "attributes" of a member.
std::optional<std::string_view> attribute_of(JsonNode entry, std::string_view key,
                                             std::string_view name) {
  return json_string(json_member(json_member(json_member(entry, key), "attributes"), name));
}

// Read without the locale, which may use a decimal comma.
bool is_zero_amount(std::string_view amount) {
  if (!core::reads_as_number(amount)) return false;
  // std::from_chars accepts a minus sign but no plus sign, so "+0.00" would fail without this
  // step.
  if (amount.starts_with('+')) amount.remove_prefix(1);
  double value = 1;
  auto [end, ec] = std::from_chars(amount.data(), amount.data() + amount.size(), value);
  // The whole text has to be consumed and be exactly zero: "0.00" passes, "0.99" does not. An
  // amount too small for a double, such as 1e-999, ends in a range error and so does not count as
  // zero.
  return ec == std::errc{} && end == amount.data() + amount.size() && value == 0;
}

// Walks the list to its end, keeping the latest item; none for a missing node, another kind or an
// empty list.
std::optional<JsonNode> last_element(std::optional<JsonNode> node) {
  std::optional<JsonNode> last;
  auto list = json_array(node);
  if (!list) return last;
  for (JsonNode item : *list) last = item;
  return last;
}

// One feed entry as an app, or none when it has no id or no name.
std::optional<core::AppInfo> parse_chart_entry(JsonNode entry) {
  auto id = attribute_of(entry, "id", "im:id");
  auto name = label_of(entry, "im:name");
  if (!id || !name) return std::nullopt;

  core::AppInfo app;
  app.store = core::StoreKind::Ios;
  app.key = std::string(*id);
  app.name = std::string(*name);
  app.developer = std::string(label_of(entry, "im:artist").value_or(""));
  if (auto image =
          json_string(json_member(last_element(json_member(entry, "im:image")), "label"))) {
    app.icon = icon_url(*image);
  }
  auto amount = attribute_of(entry, "im:price", "amount");
  // A zero amount wins over whatever the label says; otherwise the label is kept as the feed
  // writes it.
  if (amount && is_zero_amount(*amount)) {
    app.price = "Free";
  } else if (auto price = label_of(entry, "im:price")) {
    app.price = std::string(*price);
  }
  if (auto bundle = attribute_of(entry, "id", "im:bundleId")) app.bundle_id = std::string(*bundle);
  if (auto released = label_of(entry, "im:releaseDate")) app.released = std::string(*released);
  auto genre = attribute_of(entry, "category", "im:id");
  auto genre_name = attribute_of(entry, "category", "label");
  if (genre && genre_name) app.categories.push_back(category_of_genre(*genre, *genre_name));
  return app;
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
  // Reached only by a value outside the enumerators, such as one made by a cast.
  return "topfreeapplications";
}

StoreResult<std::vector<core::AppInfo>> top_chart(const Fetcher& fetcher, Chart chart,
                                                  std::optional<std::string_view> genre,
                                                  std::string_view country, std::stop_token stop) {
  QUORVIX_TRY_LET(code, store_country_code(country));
  std::string address = "https://" + std::string(kAppleSearchHost) + "/" + std::string(code) +
                        "/rss/" + std::string(chart_feed_name(chart)) + "/limit=100";
  // With genre "123" the path ends in "/limit=100/genre=123/json".
  if (genre && is_store_id(*genre)) address += "/genre=" + std::string(*genre);
  address += "/json";
  QUORVIX_TRY_LET(answer, store_get(fetcher, address, Source::AppleFeeds, {}, std::move(stop)));
  return parse_chart(answer);
}

StoreResult<std::vector<core::AppInfo>> parse_chart(std::string_view text) {
  QUORVIX_TRY_LET(doc, JsonAnswer::parse(text));
  auto feed = json_member(doc.root(), "feed");
  if (!feed) return std::unexpected(StoreError::unreadable("no feed"));
  std::vector<core::AppInfo> apps;
  auto entries = json_member(feed, "entry");
  if (!entries || entries->is_null()) return apps;
  auto list = json_array(entries);
  // An entry that is no list is tried as a single app, so a lone object gives a chart of one.
  if (!list) {
    if (auto app = parse_chart_entry(*entries)) apps.push_back(std::move(*app));
    return apps;
  }
  for (JsonNode entry : *list) {
    // Entries without an id or name are skipped and later ones move up: if the second of three is
    // dropped, the third lands at index 1.
    if (auto app = parse_chart_entry(entry)) apps.push_back(std::move(*app));
  }
  return apps;
}

}  // namespace quorvix::stores
