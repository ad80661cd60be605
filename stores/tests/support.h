/*
 * Gives the store tests readable failure messages, fixture texts, a clock they control and clients
 * wired to the fake server. fetcher_for joins the last two: the server supplies the connection
 * entries and certificate, and FakeTime supplies the limiter hooks, so limiters don't really wait.
 * The FakeTime passed in must stay in place and outlive the Fetcher, because the hooks keep a
 * pointer to it.
 */
#pragma once

#include <chrono>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "stores/fetcher.h"
#include "stores/hosts.h"
#include "testing/fake_store_server.h"

namespace quorvix::stores {

// GoogleTest finds PrintTo by argument-dependent lookup, so it belongs in the namespace of
// StoreError.
inline void PrintTo(const StoreError& error, std::ostream* out) {
  *out << store_error_technical(error);
}

template <class T>
void PrintTo(const StoreResult<T>& result, std::ostream* out) {
  if (!result) {
    *out << "error " << store_error_technical(result.error());
  } else if constexpr (std::is_same_v<T, std::string>) {
    *out << "\"" << (result->size() > 200 ? result->substr(0, 200) + "..." : *result) << "\"";
  } else {
    *out << "a value";
  }
}

// The text of a fixture, by its path under stores/tests/fixtures/.
inline std::string read_fixture(std::string_view path) {
  std::ifstream in(std::string(QUORVIX_SOURCE_DIR) + "/stores/tests/fixtures/" + std::string(path));
  std::stringstream text;
  // A file that can't be opened adds nothing, so the result is an empty string and not an error.
  text << in.rdbuf();
  return text.str();
}

// Time for the limiters that moves only when a sleep "ends" (at once).
struct FakeTime {
  MonoTime now = MonoTime{} + std::chrono::hours(1000);
  double uniform = 0.5;  // a jitter factor of exactly 1
  std::vector<MonoTime> sleeps;

  LimiterHooks hooks() {
    return {.now = [this] { return now; },
            .sleep_until =
                [this](MonoTime until, std::stop_token) {
                  // Recorded before the comparison, so a time already past is listed too; the
                  // sleep itself never sets the clock back.
                  sleeps.push_back(until);
                  if (until > now) now = until;
                  return true;
                },
            .uniform = [this] { return uniform; }};
  }
};

inline std::vector<std::string> store_test_hosts() {
  return {std::string(kAppleSearchHost), std::string(kAppleHintsHost),
          std::string(kAppleWebHost),    std::string(kPlayHost),
          "is1-ssl.mzstatic.com",        std::string(kPlayPictureHost)};
}

// Client options that reach the fake server over TLS for the store hosts.
inline HttpClientOptions options_for(const testing::FakeStoreServer& server) {
  HttpClientOptions options;
  options.connect_to = server.connect_to_entries();
  options.ca_pem = server.ca_pem();
  return options;
}

inline Fetcher fetcher_for(const testing::FakeStoreServer& server, FakeTime& time,
                           HttpClientOptions options) {
  // Only the connection entries and the certificate are overwritten; the caller's other options
  // stay.
  options.connect_to = server.connect_to_entries();
  options.ca_pem = server.ca_pem();
  return shared_fetcher({.http = std::move(options), .limiter_hooks = time.hooks()});
}

inline Fetcher fetcher_for(const testing::FakeStoreServer& server, FakeTime& time) {
  return fetcher_for(server, time, {});
}

inline double seconds(MonoClock::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace quorvix::stores
