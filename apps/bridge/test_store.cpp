#include "apps/bridge/test_store.h"

#include <charconv>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "engine/settings/secrets.h"
#include "stores/hosts.h"
#include "stores/text.h"

namespace quorvix::bridge {

namespace {

std::vector<std::string> fake_hosts() {
  std::vector<std::string> hosts = {
      std::string(stores::kAppleSearchHost), std::string(stores::kAppleHintsHost),
      std::string(stores::kAppleWebHost),    std::string(stores::kPlayHost),
      std::string(stores::kPlayPictureHost), "api.quorvix.app"};
  for (int i = 1; i <= 5; ++i) hosts.push_back("is" + std::to_string(i) + "-ssl.mzstatic.com");
  return hosts;
}

// The value of the query parameter, form-decoded; empty when it is missing.
std::string query_param(std::string_view target, std::string_view name) {
  const std::string key = std::string(name) + "=";
  auto start = target.find('?');
  while (start != std::string_view::npos) {
    ++start;
    auto end = target.find('&', start);
    std::string_view part = target.substr(start, end - start);
    if (part.starts_with(key)) return stores::form_decode(part.substr(key.size()));
    start = end;
  }
  return {};
}

}  // namespace

// The same eight apps for every search, turned by the sum of the term's bytes, so that each
// keyword has its own order and a test can tell which rank the store served.
std::string search_answer(std::string_view term, std::int64_t days_moved) {
  std::int64_t sum = days_moved;
  for (unsigned char c : term) sum += c;
  sum = ((sum % kSearchApps) + kSearchApps) % kSearchApps;
  nlohmann::json results = nlohmann::json::array();
  for (unsigned i = 0; i < kSearchApps; ++i) {
    const std::uint64_t id = kFirstSearchApp + (i + static_cast<std::uint64_t>(sum)) % kSearchApps;
    results.push_back({{"kind", "software"},
                       {"trackId", id},
                       {"trackName", "App " + std::to_string(id)},
                       {"artistName", "Lantern Works"},
                       {"bundleId", "app.test." + std::to_string(id)}});
  }
  return nlohmann::json{{"resultCount", kSearchApps}, {"results", std::move(results)}}.dump();
}

std::optional<std::int64_t> moved_days(std::string_view line) {
  constexpr std::string_view kWord = "days ";
  if (!line.starts_with(kWord)) return std::nullopt;
  std::string_view number = line.substr(kWord.size());
  std::int64_t days = 0;
  auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), days);
  // A few years either way is all a test needs; more would be a typing slip.
  if (ec != std::errc{} || end != number.data() + number.size() || days < -3650 || days > 3650)
    return std::nullopt;
  return days;
}

TestStore::TestStore() : server(fake_hosts()) {
  server.on("GET", "/search", [moved = days_moved](const testing::SeenRequest& request) {
    return testing::Response::text(
        search_answer(query_param(request.target, "term"), moved->load()));
  });
}

engine::LaunchParts TestStore::launch_parts() const {
  engine::LaunchParts parts;
  parts.engine.secrets = std::make_shared<engine::MemorySecretStore>();
  parts.engine.clock = [moved = days_moved, wall = engine::system_clock()] {
    return wall() + moved->load() * 86'400;
  };
  parts.engine.server.connect_to = server.connect_to_entries();
  parts.engine.server.ca_pem = server.ca_pem();
  parts.fetcher.http.connect_to = server.connect_to_entries();
  parts.fetcher.http.ca_pem = server.ca_pem();
  return parts;
}

}  // namespace quorvix::bridge
