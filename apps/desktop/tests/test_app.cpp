// The program as the tests start it: the same shell, its engine's outside world at the test
// store (every store host and the maker's server on 127.0.0.1), and a control on the session
// bus for the tests that drive its window from outside. With QUORVIX_TEST_SECRETS=desktop its
// secrets go to the desktop's Secret Service, as the program's do; else they stay in memory.

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string_view>

#include "apps/desktop/app.h"
#include "apps/desktop/switches.h"
#include "apps/desktop/tests/test_control.h"
#include "testing/test_store.h"

int main(int argc, char** argv) {
  quorvix::testing::TestStore store;
  quorvix::desktop::AppParts parts;
  parts.shell.launch = store.launch_parts();
  // The update tests' own feed and release key, in place of the maker's.
  const auto given = [](const char* name) -> std::string {
    const char* value = std::getenv(name);
    return value ? value : "";
  };
  auto& update = parts.shell.update;
  update.public_key = given("QUORVIX_TEST_UPDATE_KEY");
  update.feed_base = given("QUORVIX_TEST_UPDATE_FEED");
  if (auto entry = given("QUORVIX_TEST_UPDATE_CONNECT"); !entry.empty())
    update.connect_to = {entry};
  if (auto ca = given("QUORVIX_TEST_UPDATE_CA"); !ca.empty()) {
    std::ostringstream pem;
    pem << std::ifstream(ca).rdbuf();
    update.ca_pem = pem.str();
  }
  const char* secrets = std::getenv("QUORVIX_TEST_SECRETS");
  if (secrets && std::string_view(secrets) == "desktop")
    parts.shell.launch.engine.secrets = nullptr;
  parts.after_setup = [](quorvix::desktop::App& app) {
    quorvix::desktop::testing::serve_test_control(app);
  };
  return quorvix::desktop::run_main(quorvix::desktop::arguments_of(argc, argv), std::move(parts));
}
