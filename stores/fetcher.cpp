/*
 * Carries a store request from an address string to text or a StoreError. store_get parses the
 * address, checks it, waits for a limiter slot and hands over to answer_text, which sends the GET
 * and maps the status; read_answer takes the same last step with a client of the caller's choice
 * and no limiter. The state behind this lives in one Shared block that copies of a Fetcher point
 * to, with separate locks for the rules and the proxy route and an atomic for the speed.
 */
#include "stores/fetcher.h"

#include <fmt/format.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <shared_mutex>

#include "core/ascii.h"
#include "core/unicode.h"
#include "stores/hosts.h"
#include "stores/text.h"

namespace quorvix::stores {
namespace {

constexpr std::string_view kPlayDetailsPath = "/store/apps/details";
constexpr std::array<std::string_view, 3> kPlayDetailsKeys = {"id", "hl", "gl"};

// "retry-after" as whole seconds: visible ASCII only, an optional "+", then decimal digits.
std::optional<uint64_t> retry_seconds(std::string_view value) {
  // The date form of the header holds spaces, which are below 0x21, so it gives no value rather
  // than a wrong number. "+30" loses its sign and is read as 30.
  for (char c : value) {
    if (c < 0x21 || c > 0x7e) return std::nullopt;
  }
  if (value.starts_with('+')) value.remove_prefix(1);
  return core::parse_decimal(value);
}

bool is_success(uint16_t status) { return status >= 200 && status <= 299; }

StoreResult<std::string> answer_text(const HttpClient& client, const Url& url, const Headers& extra,
                                     const AddressRule& rule) {
  Headers headers = {{"Accept-Language", "en-US,en;q=0.8"}};
  headers.insert(headers.end(), extra.begin(), extra.end());
  // Bodies are read for 2xx answers only, so an error status is decided from the head alone.
  static const BodyRule kBody{&is_success, kAnswerCap, "the answer is too large"};
  StoreResult<HttpReply> reply = client.get(url, headers, rule, kBody);
  if (!reply) return std::unexpected(reply.error());
  uint16_t status = reply->status;
  // Both 403 and 429 count as being slowed down, so a 403 does not reach the Http case below. A
  // missing or unusable "retry-after" still gives Slowed, just without a time.
  if (status == 403 || status == 429) {
    std::optional<std::string_view> value = reply->header("retry-after");
    return std::unexpected(StoreError::slowed(value ? retry_seconds(*value) : std::nullopt));
  }
  if (status == 404 || status == 410) return std::unexpected(StoreError::not_found());
  if (!is_success(status)) return std::unexpected(StoreError::http(status));
  return core::lossy_utf8(reply->body);
}

}  // namespace

struct Fetcher::Shared {
  // Set once in create and not replaced by a method here, so client() reads it without a lock.
  std::shared_ptr<const HttpClient> client;
  std::array<std::unique_ptr<Limiter>, core::kSources.size()> limiters;
  std::unique_ptr<Limiter> lookup;
  mutable std::shared_mutex rules_mutex;
  Rules rules;
  std::atomic<double> speed{1.0};
  mutable std::shared_mutex proxy_mutex;
  PlayProxy play_proxy;
};

StoreResult<Fetcher> Fetcher::create(FetcherOptions options) {
  StoreResult<std::shared_ptr<const HttpClient>> client =
      build_http_client(std::move(options.http));
  if (!client) return std::unexpected(client.error());
  auto shared = std::make_shared<Shared>();
  shared->client = std::move(*client);
  // The slots are found by the enum value of the source. A source absent from kSources would leave
  // its slot null, and limiter() dereferences the slot without a test.
  for (const core::SourceInfo& info : core::kSources) {
    shared->limiters[static_cast<size_t>(info.source)] =
        std::make_unique<Limiter>(info.per_minute, options.limiter_hooks);
  }
  shared->lookup = std::make_unique<Limiter>(kLookupPerMinute, options.limiter_hooks);
  shared->rules = default_rules();
  return Fetcher(std::move(shared));
}

Fetcher Fetcher::with_burst(bool burst) const {
  Fetcher copy = *this;
  copy.burst_ = burst;
  return copy;
}

const HttpClient& Fetcher::client() const { return *shared_->client; }
const HttpClientOptions& Fetcher::http_options() const { return shared_->client->options(); }

Limiter& Fetcher::limiter(Source source) const {
  return *shared_->limiters[static_cast<size_t>(source)];
}
Limiter& Fetcher::lookup_limiter() const { return *shared_->lookup; }

Rules Fetcher::rules() const {
  std::shared_lock lock(shared_->rules_mutex);
  return shared_->rules;
}

void Fetcher::set_rules(Rules rules) {
  std::unique_lock lock(shared_->rules_mutex);
  // After the swap the parameter holds the old rules, which are destroyed once the lock is gone,
  // so readers do not wait for that.
  std::swap(shared_->rules, rules);
}

double Fetcher::speed() const { return shared_->speed.load(); }
void Fetcher::set_speed(double speed) { shared_->speed.store(speed); }

PlayProxy Fetcher::play_proxy() const {
  std::shared_lock lock(shared_->proxy_mutex);
  return shared_->play_proxy;
}

void Fetcher::set_play_proxy(PlayProxy route) {
  std::unique_lock lock(shared_->proxy_mutex);
  std::swap(shared_->play_proxy, route);
}  // the old route is released after the lock

Fetcher shared_fetcher(FetcherOptions options) {
  StoreResult<Fetcher> fetcher = Fetcher::create(std::move(options));
  if (!fetcher) {
    std::fputs(fmt::format("HTTP client: {}\n", store_error_technical(fetcher.error())).c_str(),
               stderr);
    std::abort();
  }
  return std::move(*fetcher);
}

std::optional<StoreError> check_store_address(const Url& url) {
  if (url.host() != kPlayHost) return std::nullopt;
  if (url.path() != kPlayDetailsPath) return StoreError::not_allowed();
  std::string_view query = "";
  std::optional<std::string> text = url.query();
  if (text) query = *text;
  // Walks the query piece by piece. "id=a&&hl=en" gives "id=a", an empty piece that is skipped,
  // and "hl=en", so it passes; "id=a&x=1" is refused at the key "x". A piece without "=" is taken
  // whole as the key. Keys are compared after decoding, and a missing or empty query passes.
  while (!query.empty()) {
    size_t amp = query.find('&');
    std::string_view piece = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
    if (piece.empty()) continue;
    std::string key = form_decode(piece.substr(0, piece.find('=')));
    if (std::ranges::find(kPlayDetailsKeys, key) == kPlayDetailsKeys.end()) {
      return StoreError::not_allowed();
    }
  }
  return std::nullopt;
}

StoreResult<std::string> read_answer(const HttpClient& client, std::string_view address,
                                     const Headers& extra) {
  StoreResult<Url> url = Url::parse(address);
  if (!url) return std::unexpected(url.error());
  // Without an address rule, redirect targets are held to https alone. check_store_address would
  // refuse each Google Play path but the details page.
  return answer_text(client, *url, extra, nullptr);
}

StoreResult<std::string> store_get(const Fetcher& fetcher, std::string_view address, Source source,
                                   const Headers& extra, std::stop_token stop) {
  StoreResult<Url> url = Url::parse(address);
  if (!url) return std::unexpected(url.error());
  // Refused addresses cost no slot. A closed Google Play address is NotAllowed whatever its
  // scheme.
  if (std::optional<StoreError> refused = check_store_address(*url)) {
    return std::unexpected(*refused);
  }
  if (url->scheme() != "https") {
    return std::unexpected(StoreError::unreadable(std::string(kNotHttps)));
  }
  // The path decides before the source does, so a lookup does not use up the slots of its source's
  // own limiter.
  Limiter& limiter = url->path() == "/lookup" ? fetcher.lookup_limiter() : fetcher.limiter(source);
  if (!limiter.wait(fetcher.speed(), fetcher.burst(), std::move(stop))) {
    return std::unexpected(StoreError::offline());
  }
  // The check goes along as the redirect rule, so a permitted address cannot lead on to a refused
  // one. Redirects run inside the one slot already taken.
  return answer_text(fetcher.client(), *url, extra, &check_store_address);
}

}  // namespace quorvix::stores
