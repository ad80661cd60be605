#include "apps/bridge/test_store.h"

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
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
std::string search_answer(std::string_view term) {
  unsigned sum = 0;
  for (unsigned char c : term) sum += c;
  nlohmann::json results = nlohmann::json::array();
  for (unsigned i = 0; i < kSearchApps; ++i) {
    const std::uint64_t id = kFirstSearchApp + (i + sum) % kSearchApps;
    results.push_back({{"kind", "software"},
                       {"trackId", id},
                       {"trackName", "App " + std::to_string(id)},
                       {"artistName", "Lantern Works"},
                       {"bundleId", "app.test." + std::to_string(id)}});
  }
  return nlohmann::json{{"resultCount", kSearchApps}, {"results", std::move(results)}}.dump();
}

TestStore::TestStore() : server(fake_hosts()) {
  server.on("GET", "/search", [](const testing::SeenRequest& request) {
    return testing::Response::text(search_answer(query_param(request.target, "term")));
  });
}

engine::LaunchParts TestStore::launch_parts() const {
  engine::LaunchParts parts;
  parts.engine.secrets = std::make_shared<engine::MemorySecretStore>();
  parts.engine.server.connect_to = server.connect_to_entries();
  parts.engine.server.ca_pem = server.ca_pem();
  parts.fetcher.http.connect_to = server.connect_to_entries();
  parts.fetcher.http.ca_pem = server.ca_pem();
  return parts;
}

}  // namespace quorvix::bridge
