/*
 * Sends one ServerRequest over HTTPS with libcurl and turns the answer into JSON or an ApiError.
 * server_call takes the device id from the engine's key and passes it to server_request, which
 * builds the headers, signs them and calls send. send fills a Reply through the two curl
 * callbacks, and server_request then judges its status and body. A 401 to a signed request may
 * correct engine.clock_offset, which later signed requests share, and run the loop once more.
 */
#include "engine/server/request.h"

#include "engine/digest.h"

#include <curl/curl.h>
#include <sodium.h>

#include <algorithm>
#include <charconv>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/unicode.h"

namespace quorvix::engine {

namespace {

using json = nlohmann::json;

constexpr std::string_view kNoAnswer = "Quorvix could not answer. Try again later.";

struct Reply {
  long status = 0;
  std::vector<std::pair<std::string, std::string>> headers;  // names in lower case
  std::string body;
  bool too_large = false;

  // The comparison is exact, so ask in lower case; the first of repeated headers wins. The view
  // points into this Reply and must not outlive it.
  std::optional<std::string_view> header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
      if (key == name) return value;
    }
    return std::nullopt;
  }
};

std::string trim(std::string_view text) {
  auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  auto last = text.find_last_not_of(" \t\r\n");
  return std::string(text.substr(first, last - first + 1));
}

// curl hands over one header line per call, without a terminating null: "Retry-After: 120\r\n" is
// kept as "retry-after" and "120". A line without a colon, such as the blank one ending the head,
// is passed over.
size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* reply = static_cast<Reply*>(user);
  std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    reply->headers.clear();  // a new answer head (after a 100 Continue)
  } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
    std::string name(line.substr(0, colon));
    std::ranges::transform(name, name.begin(), [](unsigned char c) { return std::tolower(c); });
    reply->headers.emplace_back(std::move(name), trim(line.substr(colon + 1)));
  }
  return size * count;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* reply = static_cast<Reply*>(user);
  // Checked before the append, so the body never grows past the cap; exactly the cap still fits.
  // It counts bytes after curl has unpacked them, which an announced length does not bound.
  if (reply->body.size() + size * count > kServerAnswerCap) {
    reply->too_large = true;
    return 0;  // ends the transfer
  }
  reply->body.append(data, size * count);
  return size * count;
}

struct CurlFree {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct ListFree {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using List = std::unique_ptr<curl_slist, ListFree>;

void append(List& list, const std::string& line) {
  // curl returns the head of the list, the same pointer once the list has an entry. Ownership is
  // therefore released before the reset, which would otherwise free the list just grown. On null
  // the old list stays owned.
  curl_slist* grown = curl_slist_append(list.get(), line.c_str());
  if (grown) {
    (void)list.release();
    list.reset(grown);
  }
}

// The client's error text without the address or the host name in it.
std::string without_address(std::string text, std::string_view url, std::string_view host) {
  // The URL goes first because it contains the host and would no longer match once that was
  // replaced. An empty part is skipped, since it would match everywhere and the loop would not
  // end.
  for (std::string_view part : {url, host}) {
    if (part.empty()) continue;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at)) {
      text.replace(at, part.size(), "…");
    }
  }
  return text;
}

std::string_view host_of(std::string_view base) {
  // The scheme is cut first, as its own colon would otherwise end the host.
  if (auto scheme = base.find("://"); scheme != std::string_view::npos) {
    base.remove_prefix(scheme + 3);
  }
  return base.substr(0, base.find_first_of(":/"));
}

// Any HTTP status counts as success here; the error text is for transport failures and oversized
// answers. curl keeps pointers to the header list and the body, so both must live until the
// transfer ends.
std::expected<Reply, std::string> send(const ServerClient& client, const std::string& url,
                                       std::string_view method, const List& headers,
                                       const std::string* body, std::chrono::milliseconds limit) {
  std::unique_ptr<CURL, CurlFree> curl(curl_easy_init());
  if (!curl) return std::unexpected(std::string("the HTTP client could not start"));
  Reply reply;
  char error[CURL_ERROR_SIZE] = {};
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  // The signature headers must never follow a redirect to another host.
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(c, CURLOPT_USERAGENT, client.user_agent.c_str());
  std::chrono::milliseconds connect = client.connect_timeout;
  std::chrono::milliseconds total = client.total_timeout;
  // A request's limit can only shorten the client's: 2000 ms against a total of 10000 gives 2000,
  // while 20000 leaves 10000.
  if (limit.count() > 0) {
    connect = std::min(connect, limit);
    total = std::min(total, limit);
  }
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connect.count()));
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(total.count()));
  // The empty string offers each encoding curl was built with and lets curl unpack the answer
  // before on_body sees it.
  curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &reply);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &reply);
  // This stops early when the server announces a larger size; on_body catches answers that
  // announce none.
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kServerAnswerCap));
  List connect_to;
  if (!client.connect_to.empty()) {
    for (const std::string& entry : client.connect_to) append(connect_to, entry);
    curl_easy_setopt(c, CURLOPT_CONNECT_TO, connect_to.get());
    // An empty name turns proxies off, including one set in the environment, so the connect-to
    // entries decide where the connection goes.
    curl_easy_setopt(c, CURLOPT_PROXY, "");
  }
  curl_blob ca{};
  if (!client.ca_pem.empty()) {
    ca.data = const_cast<char*>(client.ca_pem.data());
    ca.len = client.ca_pem.size();
    ca.flags = CURL_BLOB_COPY;
    curl_easy_setopt(c, CURLOPT_CAINFO_BLOB, &ca);
  }
  if (method == "POST") {
    curl_easy_setopt(c, CURLOPT_POST, 1L);
  } else if (method != "GET") {
    // curl copies this string, so the temporary is enough. With a body, curl prepares a POST and
    // this name replaces only the verb.
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, std::string(method).c_str());
  }
  if (body) {
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, body->data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
  } else if (method == "POST") {
    // Without explicit empty fields curl would read the body of a POST from its read callback, by
    // default standard input.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, "");
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
  }
  CURLcode code = curl_easy_perform(c);
  // Looked at before the code, because the abort in on_body also comes back as a curl write error.
  if (reply.too_large) return std::unexpected(std::string("the answer was too large"));
  if (code != CURLE_OK) {
    std::string text = error[0] ? std::string(error) : std::string(curl_easy_strerror(code));
    return std::unexpected(without_address(std::move(text), url, host_of(client.base_url)));
  }
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &reply.status);
  return reply;
}

bool visible_ascii(std::string_view text) {
  return std::ranges::all_of(text, [](char c) { return c >= 0x20 && c < 0x7f; });
}

// A decimal integer with an optional sign that fits 64 bits.
std::optional<std::int64_t> decimal(std::string_view text) {
  if (!visible_ascii(text) || text.empty()) return std::nullopt;
  // from_chars accepts a minus sign but not a plus.
  if (text.front() == '+') text.remove_prefix(1);
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be used, so "120s" or the date form of Retry-After gives none.
  if (ec != std::errc{} || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
  std::int64_t out = 0;
  // An overflow needs two operands of the same sign, so the sign of b alone picks the limit.
  if (__builtin_add_overflow(a, b, &out)) {
    return b > 0 ? std::numeric_limits<std::int64_t>::max()
                 : std::numeric_limits<std::int64_t>::min();
  }
  return out;
}

ApiErrorKind kind_of_code(std::string_view code) {
  for (const ApiErrorCode& entry : kApiErrorCodes) {
    if (entry.code == code) return entry.kind;
  }
  return ApiErrorKind::ServerUnavailable;
}

// Reads "code", "message", "requestId" and "retryAfter" from the answer's "error" object. Each one
// missing or of the wrong type falls back by itself, so a null value from a body that was not JSON
// still gives a full error.
ApiError refusal(const json& value, std::int64_t now, std::optional<std::int64_t> retry_header) {
  const json* error = nullptr;
  if (value.is_object()) {
    if (auto it = value.find("error"); it != value.end() && it->is_object()) error = &*it;
  }
  auto text = [&](const char* key) -> std::optional<std::string> {
    if (!error) return std::nullopt;
    auto it = error->find(key);
    if (it == error->end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  ApiError out =
      ApiError::with_message(kind_of_code(text("code").value_or("SERVER_UNAVAILABLE")),
                             text("message").value_or(std::string(kNoAnswer)), text("requestId"));
  // The Retry-After header wins; the body's number is used only without it.
  std::optional<std::int64_t> retry = retry_header;
  if (!retry && error) {
    auto it = error->find("retryAfter");
    if (it != error->end() && it->is_number_integer() &&
        (it->is_number_unsigned()
             ? it->get<std::uint64_t>() <=
                   static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
             : true)) {
      retry = it->get<std::int64_t>();
    }
  }
  // Seconds become a time on the local clock, between now and seven days on: 1000000 is cut to
  // 604800 and -5 becomes 0.
  if (retry) out.retry_at = saturating_add(now, std::clamp<std::int64_t>(*retry, 0, kMaxRetrySecs));
  return out;
}

// Milliseconds; the clock gives whole seconds, so the millisecond part is 0.
std::string header_time(std::int64_t now, std::int64_t offset) {
  // The upper bound keeps the multiplication by 1000 within 64 bits. A clock of 1000 with an
  // offset of -40 gives "960000".
  std::int64_t secs = std::clamp<std::int64_t>(saturating_add(now, offset), 0,
                                               std::numeric_limits<std::int64_t>::max() / 1000);
  return fmt::format("{}", secs * 1000);
}

}  // namespace

ApiError server_unavailable(std::string detail) {
  return ApiError::of(ApiErrorKind::ServerUnavailable, std::move(detail));
}

bool server_path_ok(std::string_view path) {
  if (!path.starts_with("/v1/")) return false;
  if (path.find("..") != std::string_view::npos) return false;
  return std::ranges::none_of(path, [](char c) {
    auto u = static_cast<unsigned char>(c);
    // "?" and "%" pass, so a path may carry a query and the escapes made by path_segment.
    return u <= 0x20 || u == 0x7f || u >= 0x80 || c == '@' || c == '\\' || c == '#';
  });
}

// A slash becomes "%2F", so the text cannot open a further segment, and "é" becomes "%C3%A9" from
// its two UTF-8 bytes. Dots stay, so a ".." is left for server_path_ok to refuse.
std::string path_segment(std::string_view text) {
  std::string out;
  for (char c : text) {
    auto u = static_cast<unsigned char>(c);
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (letter || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~') {
      out += c;
    } else {
      out += fmt::format("%{:02X}", u);
    }
  }
  return out;
}

std::string signed_text(std::string_view method, std::string_view path, std::string_view time,
                        std::string_view body) {
  return fmt::format("{}\n{}\n{}\n{}", method, path, time, sha256_hex(body));
}

std::expected<json, ApiError> server_request(Engine& engine, const ServerRequest& request,
                                             std::optional<std::string_view> device_id) {
  if (!server_path_ok(request.path)) {
    return std::unexpected(ApiError::of(ApiErrorKind::ValidationFailed, "not a server path"));
  }
  const ServerClient& client = engine.server;
  // Dumped once, so the bytes signed are the bytes sent, on both attempts.
  const std::string body = request.body ? request.body->dump() : std::string();
  const std::string url = client.base_url + request.path;
  // The loop has no bound of its own: the one continue below needs attempt 0, and the other paths
  // return.
  for (int attempt = 0;; ++attempt) {
    List headers;
    append(headers, fmt::format("x-app-version: {}", kClientVersion));
    if (device_id) {
      // Taken anew on each attempt, so the second signature uses the corrected offset. The same
      // string must go into the signature and into x-time.
      std::string time = header_time(engine.clock(), engine.clock_offset.load());
      auto signature = engine.device_key.with([&](const std::optional<DeviceKey>& key) {
        return key ? std::optional(key->sign(signed_text(request.method, request.path, time, body)))
                   : std::nullopt;
      });
      if (!signature) return std::unexpected(server_unavailable(std::string(kNoDeviceKey)));
      append(headers, fmt::format("x-device: {}", *device_id));
      append(headers, fmt::format("x-time: {}", time));
      append(headers, fmt::format("x-signature: {}", *signature));
    }
    if (request.idempotency_key) {
      append(headers, fmt::format("idempotency-key: {}", *request.idempotency_key));
    }
    if (request.body) append(headers, "content-type: application/json");
    append(headers, "Expect:");  // no 100-continue round trip
    auto reply = send(client, url, request.method, headers, request.body ? &body : nullptr,
                      request.time_limit);
    if (!reply) return std::unexpected(server_unavailable(std::move(reply.error())));

    // A refused signature may come from a wrong local clock, so the answer's Date is compared with
    // it. With a Date of 1000, a clock of 900 and an offset of 0, the gap is 100, so 100 is stored
    // and the request is signed again. Had the offset been 100 already, the gap would be 0 and the
    // 401 would stand as a refusal.
    if (reply->status == 401 && device_id && attempt == 0) {
      if (auto date = reply->header("date"); date && visible_ascii(*date)) {
        std::string date_text(*date);
        time_t server_time = curl_getdate(date_text.c_str(), nullptr);
        if (server_time != -1) {
          std::int64_t observed = static_cast<std::int64_t>(server_time) - engine.clock();
          std::int64_t current = engine.clock_offset.load();
          std::int64_t gap = observed > current ? observed - current : current - observed;
          if (gap >= kClockSlackSecs) {
            engine.clock_offset.exchange(observed);
            continue;
          }
        }
      }
    }

    std::optional<std::int64_t> retry_header;
    if (auto value = reply->header("retry-after")) retry_header = decimal(*value);

    json value = json::parse(core::lossy_utf8(reply->body), nullptr, false);
    const bool is_json = !value.is_discarded();
    // The discarded marker must not reach refusal or the caller; for an empty 2xx body this null
    // is the result.
    if (!is_json) value = nullptr;
    if (reply->status >= 200 && reply->status <= 299) {
      // A network's sign-in page answers 200 with HTML: that is no delivery.
      if (!is_json && !trim(reply->body).empty()) {
        return std::unexpected(server_unavailable("the answer was not JSON"));
      }
      return value;
    }
    return std::unexpected(refusal(value, engine.clock(), retry_header));
  }
}

std::expected<json, ApiError> server_call(Engine& engine, const ServerRequest& request) {
  auto device_id = engine.device_key.with([](const std::optional<DeviceKey>& key) {
    return key ? std::optional(key->device_id()) : std::nullopt;
  });
  // Until the keyring answered there is no key to sign with.
  if (!device_id) return std::unexpected(server_unavailable(std::string(kNoDeviceKey)));
  return server_request(engine, request, *device_id);
}

ServerCall server_caller(Engine& engine) {
  // The callable holds a reference, so it must not outlive the engine.
  return [&engine](const ServerRequest& request) { return server_call(engine, request); };
}

ApiResult<std::string> path_id(std::string_view id) {
  auto allowed = [](char c) {
    return c == '-' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  };
  // A malformed id gets the not-found error here, without a request. Accepted characters need no
  // escaping in a path.
  if (id.empty() || id.size() > 63) return std::unexpected(not_found_error());
  for (char c : id) {
    if (!allowed(c)) return std::unexpected(not_found_error());
  }
  return std::string(id);
}

}  // namespace quorvix::engine
