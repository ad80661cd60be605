#include "apps/bridge/test_store.h"

#include <string>
#include <vector>

#include "engine/settings/secrets.h"
#include "stores/hosts.h"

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

}  // namespace

TestStore::TestStore() : server(fake_hosts()) {}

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
