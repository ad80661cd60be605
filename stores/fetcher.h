#pragma once

#include <memory>
#include <stop_token>
#include <string>
#include <string_view>

#include "core/source.h"
#include "stores/error.h"
#include "stores/http_client.h"
#include "stores/limiter.h"
#include "stores/rules.h"
#include "stores/url.h"

namespace quorvix::stores {

using core::Source;

inline constexpr size_t kAnswerCap = 12'582'912;  // 12 MiB of decoded bytes

// The Google Play route: a client through the user's proxy, and whether the
// computer's own connection may be used.
struct PlayProxy {
  std::shared_ptr<const HttpClient> client = {};
  bool own = false;
  bool proxy_only = false;
};

struct FetcherOptions {
  HttpClientOptions http = {};  // time-outs; in tests the host map and the test CA
  LimiterHooks limiter_hooks = real_limiter_hooks();
};

// The shared state of every store request: the client, a limiter per source
// and one for lookups, the page-layout rules, the speed factor and the Google
// Play route. Copies share all of it except the burst flag.
class Fetcher {
 public:
  static StoreResult<Fetcher> create(FetcherOptions options = {});

  // A copy over the same state whose requests run in burst mode or not.
  Fetcher with_burst(bool burst) const;
  bool burst() const { return burst_; }

  const HttpClient& client() const;
  // The options of the shared client, the base of a proxied one.
  const HttpClientOptions& http_options() const;

  Limiter& limiter(Source source) const;
  Limiter& lookup_limiter() const;

  Rules rules() const;  // a copy of the current rules
  void set_rules(Rules rules);
  double speed() const;  // the speed factor as set, not clamped
  void set_speed(double speed);
  PlayProxy play_proxy() const;  // the client handle is shared, not rebuilt
  void set_play_proxy(PlayProxy route);

 private:
  struct Shared;
  explicit Fetcher(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
  std::shared_ptr<Shared> shared_;
  bool burst_ = false;
};

// The fetcher of a running program. A client that cannot be built ends the
// program with "HTTP client" and the error.
Fetcher shared_fetcher(FetcherOptions options = {});

// The road of a store request: refuses addresses the program may not visit,
// waits for the limiter ("/lookup" paths use the lookup limiter) and reads the
// answer as text. `stop` ends the wait early, with Offline (nothing was sent).
StoreResult<std::string> store_get(const Fetcher& fetcher, std::string_view address, Source source,
                                   const Headers& extra = {}, std::stop_token stop = {});

// Sends one GET and reads the answer as text (see the status rules in the
// source). Used by store_get and, with the route's client, for Google Play
// searches.
StoreResult<std::string> read_answer(const HttpClient& client, std::string_view address,
                                     const Headers& extra = {});

// NotAllowed for a Google Play address that is not a details page with only
// the keys "id", "hl" and "gl"; every other address passes.
std::optional<StoreError> check_store_address(const Url& url);

}  // namespace quorvix::stores
