/*
 * Runs https requests through libcurl and returns a reply or a StoreError. build_http_client sets
 * up a State with the options and a curl share object; get and send then call exchange, which
 * makes a fresh easy handle per transfer and collects the answer in a Transfer through on_header
 * and on_body. The callbacks may stop a transfer on purpose, so exchange looks at the Transfer
 * flags before it trusts curl's result code. get follows redirects itself, one exchange per hop
 * under a single deadline, so that each target can be checked before anything is sent to it.
 */
#include "stores/http_client.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <mutex>

#include "core/ascii.h"
#include "stores/hosts.h"

namespace quorvix::stores {
namespace {

using Clock = std::chrono::steady_clock;

struct SlistFree {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistFree>;

struct EasyFree {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};

bool global_init() {
  // The static runs curl's global set-up once, even when several threads arrive together. A
  // failure is remembered as well: later calls return false without another try.
  static const bool ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return ok;
}

bool append(Slist& list, const std::string& line) {
  // On failure curl returns null and leaves the old list as it was, so the list keeps its
  // ownership and is freed as usual.
  curl_slist* grown = curl_slist_append(list.get(), line.c_str());
  if (grown == nullptr) return false;
  (void)list.release();
  // For a list that is not empty, curl returns the same head pointer as before. Ownership is given
  // up first because reset would otherwise free the very list it is about to hold.
  list.reset(grown);
  return true;
}

std::string_view trim(std::string_view text) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

bool is_redirect(uint16_t status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The state of one transfer, filled by curl's callbacks.
struct Transfer {
  const BodyRule* rule = nullptr;
  HttpReply reply;
  bool head_done = false;
  bool body_skipped = false;  // stopped on purpose after the head
  bool too_large = false;
};

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  size_t length = size * count;
  std::string_view line(data, length);
  // Trailer lines arrive through this same callback after the body. Taking them in would add
  // headers to a head that was already judged.
  if (t.head_done) return length;  // trailers
  if (line.starts_with("HTTP/")) {
    // A new head: an interim answer (1xx) may come before the final one.
    t.reply.headers.clear();
    size_t space = line.find(' ');
    unsigned status = 0;
    // Reads the digits after the first space: "HTTP/1.1 404 Not Found" gives 4, 40, 404. The stop
    // above 999 keeps the number at four digits at most, which fits in 16 bits. A line without a
    // space leaves the status 0.
    for (size_t i = space == std::string_view::npos ? line.size() : space + 1;
         i < line.size() && std::isdigit(static_cast<unsigned char>(line[i])); ++i) {
      status = status * 10 + static_cast<unsigned>(line[i] - '0');
      if (status > 999) break;
    }
    t.reply.status = static_cast<uint16_t>(status);
    return length;
  }
  if (trim(line).empty()) {
    // The blank line ends an interim head such as 100 or 103, and the final head is still to come.
    // Setting head_done here would make that final head look like trailers.
    if (t.reply.status < 200) return length;
    t.head_done = true;
    // A redirect is followed only with a "location", so its body is of no use. One without it
    // falls to the body rule like other statuses.
    bool follow = is_redirect(t.reply.status) && t.reply.header("location");
    if (follow || !t.rule->wanted(t.reply.status)) {
      t.body_skipped = true;
      // Returning less than the line's length makes curl fail the transfer with a write error.
      // body_skipped tells exchange that this was intended.
      return 0;  // ends the transfer: the body is not read
    }
    return length;
  }
  size_t colon = line.find(':');
  if (colon == std::string_view::npos) return length;
  std::string name = core::ascii_lower(trim(line.substr(0, colon)));
  t.reply.headers.emplace_back(std::move(name), std::string(trim(line.substr(colon + 1))));
  return length;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  size_t length = size * count;
  if (t.body_skipped) return 0;
  // Pieces arrive already decoded, so the cap bounds the unpacked size, not the bytes sent. With a
  // cap of 10 and 8 bytes held, a piece of 2 is accepted and a piece of 3 stops the transfer.
  if (t.reply.body.size() + length > t.rule->cap) {
    t.too_large = true;
    return 0;  // abandons the answer at the first piece past the cap
  }
  t.reply.body.append(data, length);
  return length;
}

}  // namespace

std::optional<std::string_view> HttpReply::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    // The comparison is exact and works because on_header stores names in lower case. The returned
    // view points into this reply and is valid only as long as the reply's headers are.
    if (key == name) return value;
  }
  return std::nullopt;
}

std::string_view user_agent() {
  // A static string keeps the returned view valid for later calls and gives curl the closing zero
  // byte it needs.
  static const std::string agent =
      fmt::format("Quorvix/{} (desktop app; +{})", QUORVIX_VERSION, kMakerAddress);
  return agent;
}

StoreError classify_http_error(int curl_code, bool answered) {
  auto code = static_cast<CURLcode>(curl_code);
  if (code == CURLE_OPERATION_TIMEDOUT) return StoreError::timeout();
  // Failures of reaching the store and of sending to it: no answer came.
  static constexpr std::array kNoConnection = {
      CURLE_COULDNT_RESOLVE_PROXY,
      CURLE_COULDNT_RESOLVE_HOST,
      CURLE_COULDNT_CONNECT,
      CURLE_WEIRD_SERVER_REPLY,
      CURLE_HTTP2,
      CURLE_SSL_CONNECT_ERROR,
      CURLE_GOT_NOTHING,
      CURLE_SEND_ERROR,
      CURLE_RECV_ERROR,
      CURLE_PEER_FAILED_VERIFICATION,
      CURLE_SSL_ISSUER_ERROR,
      CURLE_SSL_PINNEDPUBKEYNOTMATCH,
      CURLE_SSL_INVALIDCERTSTATUS,
      CURLE_HTTP2_STREAM,
      CURLE_HTTP3,
      CURLE_QUIC_CONNECT_ERROR,
      CURLE_PROXY,
      CURLE_PARTIAL_FILE,
      CURLE_AGAIN,
      CURLE_INTERFACE_FAILED,
      CURLE_USE_SSL_FAILED,
      CURLE_SEND_FAIL_REWIND,
  };
  // The same code means different things before and after the head: CURLE_RECV_ERROR without an
  // answer is Offline, while after the head it is Unreadable, since the store was reached. A
  // time-out is Timeout in both cases.
  if (!answered && std::ranges::find(kNoConnection, code) != kNoConnection.end()) {
    return StoreError::offline();
  }
  if (code == CURLE_UNSUPPORTED_PROTOCOL) return StoreError::unreadable(std::string(kNotHttps));
  // curl's generic texts never hold the address.
  return StoreError::unreadable(curl_easy_strerror(code));
}

struct HttpClient::State {
  HttpClientOptions options;
  CURLSH* share = nullptr;
  // One mutex for each kind of shared data, indexed by curl's own enum. The access kind is
  // ignored, so a shared lock is exclusive too.
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;
  Slist connect_to;

  ~State() {
    // Cleaning up the share may call the lock functions. The mutexes are members, so they still
    // exist while the destructor body runs.
    if (share != nullptr) curl_share_cleanup(share);
  }

  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<State*>(user)->locks[static_cast<size_t>(data)].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* user) {
    static_cast<State*>(user)->locks[static_cast<size_t>(data)].unlock();
  }

  StoreResult<HttpReply> exchange(const Url& url, const Headers& headers, const BodyRule& rule,
                                  Clock::time_point deadline,
                                  const std::optional<std::string>& post_body = std::nullopt,
                                  bool proxy_status = false) const;
};

StoreResult<std::shared_ptr<const HttpClient>> build_http_client(HttpClientOptions options) {
  if (!global_init())
    return std::unexpected(StoreError::unreadable("the HTTP client did not start"));
  // Owned from the start, so each early return below also releases the share and the list.
  auto state = std::make_unique<HttpClient::State>();
  state->options = std::move(options);
  state->share = curl_share_init();
  if (state->share == nullptr) {
    return std::unexpected(StoreError::unreadable("the HTTP client did not start"));
  }
  for (curl_lock_data data :
       {CURL_LOCK_DATA_DNS, CURL_LOCK_DATA_SSL_SESSION, CURL_LOCK_DATA_CONNECT}) {
    if (CURLSHcode rc = curl_share_setopt(state->share, CURLSHOPT_SHARE, data); rc != CURLSHE_OK) {
      return std::unexpected(StoreError::unreadable(curl_share_strerror(rc)));
    }
  }
  curl_share_setopt(state->share, CURLSHOPT_LOCKFUNC, &HttpClient::State::lock);
  curl_share_setopt(state->share, CURLSHOPT_UNLOCKFUNC, &HttpClient::State::unlock);
  // curl keeps this raw pointer for the lock functions. It stays valid because only the unique_ptr
  // moves into the client; the State itself remains at its address.
  curl_share_setopt(state->share, CURLSHOPT_USERDATA, state.get());
  for (const std::string& entry : state->options.connect_to) {
    if (!append(state->connect_to, entry)) {
      return std::unexpected(StoreError::unreadable("out of memory"));
    }
  }
  // The constructor is private, so make_shared cannot reach it; this function can, as a friend.
  return std::shared_ptr<const HttpClient>(new HttpClient(std::move(state)));
}

HttpClient::HttpClient(std::unique_ptr<State> state) : state_(std::move(state)) {}
// Defined here because the unique_ptr needs the complete State to destroy it, and the header only
// declares that type.
HttpClient::~HttpClient() = default;

const HttpClientOptions& HttpClient::options() const { return state_->options; }

StoreResult<HttpReply> HttpClient::State::exchange(const Url& url, const Headers& headers,
                                                   const BodyRule& rule, Clock::time_point deadline,
                                                   const std::optional<std::string>& post_body,
                                                   bool proxy_status) const {
  // Rounded up so that a remainder of 0.3 ms becomes 1 ms. Zero must not reach curl, where a
  // time-out of 0 means no limit.
  auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  if (left.count() <= 0) return std::unexpected(StoreError::timeout());

  std::unique_ptr<CURL, EasyFree> easy(curl_easy_init());
  if (!easy) return std::unexpected(StoreError::unreadable("out of memory"));
  CURL* h = easy.get();

  // curl keeps the pointer to this list and does not copy it, so the list must live until the
  // transfer has ended.
  Slist header_list;
  bool ok = append(header_list, "Accept: */*");
  for (const auto& [name, value] : headers) {
    // "Name;" is how curl sends a header with an empty value.
    ok = ok && append(header_list, value.empty() ? name + ";" : name + ": " + value);
  }
  if (!ok) return std::unexpected(StoreError::unreadable("out of memory"));

  Transfer transfer;
  transfer.rule = &rule;

  curl_easy_setopt(h, CURLOPT_CURLU, url.handle());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  // curl must not follow redirects itself, as get checks the scheme and the address rule of each
  // target first.
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  // Keeps curl from using signals for its time-outs, which would disturb a program with several
  // threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_USERAGENT, user_agent().data());  // ends in a zero byte
  curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "gzip,br");
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, header_list.get());
  // Connecting may not outlast the whole request: with 15000 ms allowed and 9000 ms left, the
  // limit is 9000 ms.
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>(std::min(options.connect_timeout, left).count()));
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
  curl_easy_setopt(h, CURLOPT_SHARE, share);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
  if (connect_to) curl_easy_setopt(h, CURLOPT_CONNECT_TO, connect_to.get());
  if (!options.ca_pem.empty()) {
    curl_blob blob{const_cast<char*>(options.ca_pem.data()), options.ca_pem.size(), CURL_BLOB_COPY};
    curl_easy_setopt(h, CURLOPT_CAINFO_BLOB, &blob);
    // Clears the certificate directory, so that only the given PEM certificates count.
    curl_easy_setopt(h, CURLOPT_CAPATH, static_cast<char*>(nullptr));
  }
  // Without this the proxy's answer to CONNECT would pass through on_header, its blank line would
  // set head_done, and the store's own head would be dropped as trailers.
  curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  if (options.proxy) {
    curl_easy_setopt(h, CURLOPT_PROXY, options.proxy->url.c_str());
    curl_easy_setopt(h, CURLOPT_NOPROXY, "");  // this proxy for every host
    if (options.proxy->username) {
      curl_easy_setopt(h, CURLOPT_PROXYUSERNAME, options.proxy->username->c_str());
    }
    if (options.proxy->password) {
      curl_easy_setopt(h, CURLOPT_PROXYPASSWORD, options.proxy->password->c_str());
    }
  } else if (connect_to) {
    curl_easy_setopt(h, CURLOPT_PROXY, "");  // mapped hosts are reached directly
  }
  if (post_body) {
    // curl reads the body from the caller's string without copying it. Setting it turns the
    // request into a POST, and the explicit size lets the body hold zero bytes or be empty.
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, post_body->data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(post_body->size()));
  }

  CURLcode rc = curl_easy_perform(h);
  // The two deliberate stops come before the look at rc, since curl reports both as write errors.
  // A skipped body is a complete reply, not a failure.
  if (transfer.too_large) return std::unexpected(StoreError::unreadable(rule.too_large));
  if (transfer.head_done && transfer.body_skipped) return std::move(transfer.reply);
  if (rc != CURLE_OK && proxy_status && options.proxy && !transfer.head_done) {
    long connect_code = 0;
    curl_easy_getinfo(h, CURLINFO_HTTP_CONNECTCODE, &connect_code);
    // A proxy that refuses the tunnel, with 407 for instance, becomes a reply with that status. A
    // 2xx code means the tunnel was opened and something failed later, so that case goes on to the
    // classification below.
    if (connect_code >= 300 && connect_code <= 999) {
      transfer.reply.status = static_cast<uint16_t>(connect_code);
      transfer.reply.from_proxy = true;
      return std::move(transfer.reply);
    }
  }
  if (rc != CURLE_OK) return std::unexpected(classify_http_error(rc, transfer.head_done));
  // Without a finished head the parsed status may be missing or belong to an interim answer, so
  // curl's own value replaces it.
  if (!transfer.head_done) {
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    transfer.reply.status = static_cast<uint16_t>(status);
  }
  return std::move(transfer.reply);
}

StoreResult<HttpReply> HttpClient::send(const Url& url, const Headers& headers,
                                        const std::optional<std::string>& post_body,
                                        const BodyRule& body) const {
  if (url.scheme() != "https")
    return std::unexpected(StoreError::unreadable(std::string(kNotHttps)));
  // The true asks for a refused tunnel as a reply; get leaves it out, so there the same refusal
  // ends as a StoreError.
  return state_->exchange(url, headers, body, Clock::now() + state_->options.timeout, post_body,
                          true);
}

StoreResult<HttpReply> HttpClient::get(const Url& url, const Headers& headers,
                                       const AddressRule& rule, const BodyRule& body) const {
  // Fixed once for the whole chain: if the first hop takes 40 of 45 seconds, the remaining hops
  // share 5.
  Clock::time_point deadline = Clock::now() + state_->options.timeout;
  Url current = url;
  for (int redirects = 0;; ++redirects) {
    if (current.scheme() != "https") {
      return std::unexpected(StoreError::unreadable(std::string(kNotHttps)));
    }
    StoreResult<HttpReply> reply = state_->exchange(current, headers, body, deadline);
    if (!reply) return reply;
    std::optional<std::string_view> location = reply->header("location");
    if (!is_redirect(reply->status) || !location) return reply;
    // The count is tested after a redirect has arrived, so with a limit of 4 there are up to five
    // exchanges, and a redirect in the fifth answer is the error.
    if (redirects == kMaxRedirects) {
      return std::unexpected(StoreError::unreadable("too many redirects"));
    }
    // Resolved against the current address, so a relative "location" works. The view still points
    // into reply, which lives until the end of this pass.
    StoreResult<Url> next = current.resolve(*location);
    if (!next) return std::unexpected(next.error());
    if (next->scheme() != "https") {
      return std::unexpected(StoreError::unreadable(std::string(kNotHttps)));
    }
    // An empty rule lets every https target pass. The first address is not put to the rule here;
    // checking it is left to the caller.
    if (rule) {
      if (std::optional<StoreError> refused = rule(*next)) return std::unexpected(*refused);
    }
    current = std::move(*next);
  }
}

}  // namespace quorvix::stores
