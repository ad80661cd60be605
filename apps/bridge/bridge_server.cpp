#include "apps/bridge/bridge_server.h"

#include <atomic>
#include <charconv>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include <spdlog/spdlog.h>
#include <nlohmann/json.hpp>

#include "apps/bridge/request_checks.h"
#include "db/db.h"
#include "engine/api/args.h"
#include "engine/api/dispatch.h"
#include "engine/api/error_json.h"
#include "engine/api/request_text.h"
#include "engine/caller.h"
#include "engine/settings/secrets.h"
#include "mcp/http_server.h"
#include "stores/pictures.h"

namespace quorvix::bridge {

namespace fs = std::filesystem;
using engine::ApiError;
using engine::ApiErrorKind;
using nlohmann::json;

namespace {

using mcp::HttpAnswer;
using mcp::HttpReply;
using mcp::HttpRequest;
using mcp::HttpRoute;
using Clock = std::chrono::steady_clock;

// Events kept for the next poll while none is waiting; older ones give way.
constexpr std::size_t kKeptEvents = 512;

// The largest argument is a text of kMaxTextBytes; as JSON, every byte of it may take two.
constexpr std::size_t kBodyLimit = 2 * engine::api::kMaxTextBytes + 65'536;

const std::map<std::string, std::string, std::less<>> kFileTypes = {
    {".html", "text/html; charset=utf-8"},
    {".js", "text/javascript; charset=utf-8"},
    {".css", "text/css; charset=utf-8"},
    {".svg", "image/svg+xml"},
    {".woff2", "font/woff2"},
    {".png", "image/png"},
    {".json", "application/json"},
    {".ico", "image/x-icon"},
};

int status_of(const ApiError& error) {
  switch (error.kind) {
    case ApiErrorKind::ValidationFailed:
      return 400;
    case ApiErrorKind::NotFound:
      return 404;
    case ApiErrorKind::Conflict:
      return 409;
    default:
      return 500;
  }
}

// Every answer of the bridge, page files included.
HttpAnswer answer_of(int status, std::shared_ptr<const std::string> body, std::string type) {
  HttpAnswer answer{status, std::move(type), {}, std::move(body)};
  answer.headers.emplace_back("X-Content-Type-Options", "nosniff");
  return answer;
}

HttpAnswer json_answer(int status, std::string text) {
  HttpAnswer answer =
      answer_of(status, std::make_shared<const std::string>(std::move(text)), "application/json");
  answer.headers.emplace_back("Cache-Control", "no-store");
  return answer;
}

HttpAnswer json_answer(int status, const json& body) {
  return json_answer(status, engine::api::answer_text(body));
}

HttpAnswer json_answer(int status, const nlohmann::ordered_json& body) {
  return json_answer(status,
                     body.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

HttpAnswer error_answer(const ApiError& error) {
  return json_answer(status_of(error), engine::api::error_to_json(error));
}

HttpAnswer refusal(int status, std::string message) {
  return json_answer(status, engine::api::error_to_json(ApiError::with_message(
                                 ApiErrorKind::Forbidden, std::move(message))));
}

// Ranges are copies of their part of a file: all that are held at once, waiting to be written,
// stay within this. Past it a range is answered with the whole file, which is shared.
constexpr std::size_t kRangeBytes = 32u << 20;

std::optional<std::string> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return std::nullopt;
  const std::streamoff size = in.tellg();
  if (size < 0 || !in.seekg(0)) return std::nullopt;
  std::string bytes(static_cast<std::size_t>(size), '\0');
  in.read(bytes.data(), size);
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return bytes;
}

// The page's files as read from disk, each held once for every answer that sends it at the
// moment: a slow reader holds no copy of its own. A file is read again once nobody holds it,
// or when it changed on disk.
class PageFiles {
 public:
  // None when the file cannot be read.
  std::shared_ptr<const std::string> bytes(const fs::path& file) {
    std::error_code error;
    const auto written = fs::last_write_time(file, error);
    const auto size = fs::file_size(file, error);
    if (error) return nullptr;
    // Read under the lock, so that readers who come together share the one read.
    std::scoped_lock lock(mutex_);
    Kept& kept = kept_[file];
    if (auto held = kept.bytes.lock(); held && kept.written == written && kept.size == size) {
      return held;
    }
    auto text = read_file(file);
    if (!text) return nullptr;
    auto held = std::make_shared<const std::string>(std::move(*text));
    kept = {written, size, held};
    return held;
  }

  // A copy of part of a file, or none when the copies held already reach kRangeBytes.
  std::shared_ptr<const std::string> part(std::string_view bytes) {
    std::size_t now = range_bytes_->load();
    do {
      if (bytes.size() > kRangeBytes - std::min(now, kRangeBytes)) return nullptr;
    } while (!range_bytes_->compare_exchange_weak(now, now + bytes.size()));
    // The count outlives the bridge if an answer does.
    return std::shared_ptr<const std::string>(new std::string(bytes),
                                              [count = range_bytes_](const std::string* copy) {
                                                *count -= copy->size();
                                                delete copy;
                                              });
  }

 private:
  struct Kept {
    fs::file_time_type written;
    std::uintmax_t size = 0;
    std::weak_ptr<const std::string> bytes;
  };
  std::mutex mutex_;
  std::map<fs::path, Kept> kept_;
  std::shared_ptr<std::atomic<std::size_t>> range_bytes_ =
      std::make_shared<std::atomic<std::size_t>>(0);
};

// The one range of a "Range" value ("bytes=a-b", "bytes=a-", "bytes=-n") within `size`:
// none to send the whole file (no range, several, or one that cannot be read), or an empty
// pair for a range that lies past the end.
std::optional<std::pair<std::size_t, std::size_t>> one_range(std::string_view value,
                                                             std::size_t size) {
  constexpr std::string_view kUnit = "bytes=";
  if (!value.starts_with(kUnit)) return std::nullopt;
  value.remove_prefix(kUnit.size());
  const std::size_t dash = value.find('-');
  if (dash == std::string_view::npos || value.find(',') != std::string_view::npos) {
    return std::nullopt;
  }
  // A number, none for no digits; a text that is no number fails the whole range.
  bool bad = false;
  auto number = [&bad](std::string_view digits) -> std::optional<std::size_t> {
    std::size_t n = 0;
    if (digits.empty()) return std::nullopt;
    if (std::from_chars(digits.data(), digits.data() + digits.size(), n).ptr !=
        digits.data() + digits.size()) {
      bad = true;
      return std::nullopt;
    }
    return n;
  };
  const auto first = number(value.substr(0, dash));
  const auto last = number(value.substr(dash + 1));
  if (bad || (!first && !last)) return std::nullopt;
  if (!first) {  // the last n bytes
    if (*last == 0) return std::pair<std::size_t, std::size_t>{};
    return std::pair{size - std::min(*last, size), size};
  }
  if (last && *last < *first) return std::nullopt;
  if (*first >= size) return std::pair<std::size_t, std::size_t>{};
  return std::pair{*first, last && *last < size ? *last + 1 : size};
}

}  // namespace

struct BridgeServer::State {
  // A long poll waiting for events, on a suspended connection and no worker.
  struct Poll {
    HttpReply reply;
    std::optional<std::uint64_t> from;  // the place it named, if any
    Clock::time_point until;
  };

  OpenedEngine opened;
  BridgeOptions options;
  std::string token = engine::random_token();
  std::unique_ptr<mcp::HttpServer> server;
  int port = 0;
  PageFiles files;
  std::jthread pump;

  std::mutex mutex;
  std::deque<json> events;  // for polls without a place: each event goes to one of them
  // The same events kept for polls that name their place ("after"), so that a page's poll
  // never loses an event to a poll of a page that has gone and whose wait has not yet ended.
  std::deque<json> kept;
  std::uint64_t kept_from = 0;  // the place of kept.front()
  std::deque<Poll> waiting;     // oldest first
  std::size_t most_polls = 1;   // parked at once: a share of the server's places, set at start
  bool stopping = false;

  State(OpenedEngine opened_engine, BridgeOptions given)
      : opened(std::move(opened_engine)), options(std::move(given)) {}

  // Every /engine/ request: the token of this start must come with it, and not from another
  // page of the same site (another port of 127.0.0.1 gets the cookie too, and a plain GET
  // from it carries no Origin).
  std::optional<HttpAnswer> not_admitted(const HttpRequest& req) const {
    if (auto site = req.header("Sec-Fetch-Site"); site && *site != "same-origin") {
      return refusal(403, "This bridge answers its own page only.");
    }
    const std::string cookies = req.header("Cookie").value_or("");
    auto cookie = cookie_value(cookies, kTokenCookie);
    if (!cookie || !same_token(*cookie, token)) {
      return refusal(403, "This request does not come from the bridge's page.");
    }
    return std::nullopt;
  }

  // Decided from the head, on the server's loop: refusals at once, pictures and page files on
  // the workers, quick engine calls on the loop and the others on the workers, long polls
  // parked without one.
  HttpRoute route(const HttpRequest& req) {
    // Every request, page files included: a Host other than this bridge's may be a foreign
    // name rebound to 127.0.0.1, and a foreign Origin is another site's page.
    if (!host_allowed(req.header("Host").value_or(""), port)) {
      return HttpRoute::refuse(refusal(403, "This bridge answers under its own address only."),
                               kBodyLimit);
    }
    const auto origin = req.header("Origin");
    if (!origin_allowed(origin ? std::optional<std::string_view>(*origin) : std::nullopt, port)) {
      return HttpRoute::refuse(refusal(403, "This bridge answers its own page only."), kBodyLimit);
    }
    HttpRoute route;
    if (!req.path.starts_with("/engine/")) {
      if (req.method != "GET" && req.method != "HEAD") {
        return HttpRoute::refuse(answer_of(404, nullptr, {}), kBodyLimit);
      }
      route.serve = [this](HttpRequest&& r, HttpReply reply) { reply.send(page(r)); };
      return route;
    }
    if (auto refused = not_admitted(req)) return HttpRoute::refuse(std::move(*refused), kBodyLimit);
    route.admitted = true;
    if (req.method == "POST" && req.path == "/engine/call") {
      if (!is_json_type(req.header("Content-Type").value_or(""))) {
        return HttpRoute::refuse(refusal(415, "Engine calls are sent as application/json."),
                                 kBodyLimit);
      }
      route.body_limit = kBodyLimit;
      route.runs = HttpRoute::Runs::Loop;
      route.serve = [this](HttpRequest&& r, HttpReply reply) { call(r.body, std::move(reply)); };
    } else if (req.method == "GET" && req.path == "/engine/events") {
      route.runs = HttpRoute::Runs::Loop;
      route.serve = [this](HttpRequest&& r, HttpReply reply) { poll(r, std::move(reply)); };
    } else if (req.method == "GET" && req.path == "/engine/picture") {
      route.serve = [this](HttpRequest&& r, HttpReply reply) { reply.send(picture(r)); };
    } else {
      return HttpRoute::refuse(refusal(404, "There is no such engine address."), kBodyLimit);
    }
    return route;
  }

  // Read on the loop and answered there when a reader is free at once and the method is quick
  // now; anything else goes on on a worker, where waiting holds no other connection.
  void call(const std::string& text, HttpReply reply) {
    std::string why;
    auto body = read_call_body(text, why);
    if (!body) {
      return reply.send(
          json_answer(400, engine::api::error_to_json(engine::validation_error(why))));
    }
    if (!opened) return reply.send(error_answer(opened.error()));
    const engine::api::Method* method = engine::api::find_method(body->method);
    if (method == nullptr) return reply.send(dispatch(*body, reply.stopping()));  // its error
    if (method->quick) {
      std::optional<HttpAnswer> answer;
      if (db::Db::HeldReader reader(*(*opened)->db);
          reader && engine::api::quick_now(*method, **opened)) {
        answer = dispatch(*body, reply.stopping());
      }
      if (answer) return reply.send(std::move(*answer));
    }
    reply.hand_over([this, body = std::move(*body)](HttpReply later) {
      later.send(dispatch(body, later.stopping()));
    });
  }

  // `cancel`: the client's end or the server's stop, which ends what the method waits on.
  HttpAnswer dispatch(const CallBody& body, std::stop_token cancel) {
    engine::api::KeptText kept;
    engine::api::DispatchContext context;
    context.cancel = std::move(cancel);
    context.kept = &kept;
    auto answer = engine::api::dispatch_text(**opened, engine::Caller::page(), body.method,
                                             body.args_text, context);
    if (!answer) return error_answer(answer.error());
    if (!kept) return json_answer(200, *answer);
    // The kept text goes out as it is, shared rather than copied into the answer.
    HttpAnswer out = answer_of(200, kept, "application/json");
    out.headers.emplace_back("Cache-Control", "no-store");
    return out;
  }

  // On the loop: answers at once when there is something to say, else parks the reply until
  // an event comes or the hold ends.
  void poll(const HttpRequest& req, HttpReply reply) {
    std::optional<std::uint64_t> from;
    const auto after = req.query_value("after");
    std::scoped_lock lock(mutex);
    const std::uint64_t end = kept_from + kept.size();
    if (after) {
      if (*after == "now") return reply.send(after_answer(json::array(), end));
      std::uint64_t place = 0;
      if (std::from_chars(after->data(), after->data() + after->size(), place).ec != std::errc{}) {
        return reply.send(
            json_answer(400, engine::api::error_to_json(engine::ApiError::of(
                                 ApiErrorKind::ValidationFailed, "after is not a place"))));
      }
      from = place;
    }
    Poll waiter{std::move(reply), from, Clock::now() + options.hold};
    if (deliver(waiter)) return;
    if (stopping || options.hold.count() <= 0) return answer_now(waiter);
    // Parked polls keep their connections, which calls need too: past a share of the
    // server's places the oldest is answered now, and asks again.
    std::erase_if(waiting, [](const Poll& p) { return p.reply.gone(); });
    if (waiting.size() >= most_polls) {
      answer_now(waiting.front());
      waiting.pop_front();
    }
    waiting.push_back(std::move(waiter));
  }

  HttpAnswer after_answer(json batch, std::uint64_t next) {
    HttpAnswer answer = json_answer(200, batch);
    answer.headers.emplace_back("x-next-event", std::to_string(next));
    return answer;
  }

  // Answers the poll when events wait for it; under the mutex.
  bool deliver(Poll& poll) {
    const std::uint64_t end = kept_from + kept.size();
    if (poll.from) {
      if (end <= *poll.from) return false;
      json batch = json::array();
      for (std::uint64_t at = std::max(*poll.from, kept_from); at < end; ++at) {
        batch.push_back(kept[at - kept_from]);
      }
      poll.reply.send(after_answer(std::move(batch), end));
      return true;
    }
    if (events.empty()) return false;
    json batch = json::array();
    while (!events.empty()) {
      batch.push_back(std::move(events.front()));
      events.pop_front();
    }
    poll.reply.send(json_answer(200, batch));
    return true;
  }

  // The hold ended with nothing new; under the mutex.
  void answer_now(Poll& poll) {
    if (poll.from) {
      poll.reply.send(after_answer(json::array(), kept_from + kept.size()));
    } else {
      poll.reply.send(json_answer(200, json::array()));
    }
  }

  HttpAnswer picture(const HttpRequest& req) {
    if (!opened) return error_answer(opened.error());
    auto bytes = stores::fetch_picture(*(*opened)->fetcher, req.query_value("u").value_or(""));
    if (!bytes) {
      return json_answer(
          502, engine::api::error_to_json(engine::store_error_to_api(std::move(bytes.error()))));
    }
    const std::string type(picture_type(*bytes));
    HttpAnswer answer =
        answer_of(200, std::make_shared<const std::string>(std::move(*bytes)), type);
    answer.headers.emplace_back("Cache-Control", "max-age=86400");
    return answer;
  }

  // The built page; a path that names no file is a route of the page, answered with its
  // document, which carries the token. At most one range of a file is sent, and while the
  // ranges held reach their bound, the whole file.
  HttpAnswer page(const HttpRequest& req) {
    std::error_code error;
    fs::path root = fs::weakly_canonical(options.page_dir, error);
    fs::path file = fs::weakly_canonical(root / fs::path(req.path).relative_path(), error);
    auto [inside, rest] = std::mismatch(root.begin(), root.end(), file.begin(), file.end());
    if (error || inside != root.end() || !fs::is_regular_file(file, error)) {
      file = root / "index.html";
    }
    auto text = files.bytes(file);
    if (!text) {
      return answer_of(404,
                       std::make_shared<const std::string>("The page is not built: run make page."),
                       "text/plain; charset=utf-8");
    }
    auto type = kFileTypes.find(file.extension().string());
    const std::string content_type =
        type == kFileTypes.end() ? "application/octet-stream" : type->second;
    const std::size_t size = text->size();
    std::optional<std::pair<std::size_t, std::size_t>> range;
    if (auto asked = req.header("Range")) range = one_range(*asked, size);
    HttpAnswer answer;
    if (range && range->first == range->second) {
      answer = answer_of(416, nullptr, {});
      answer.headers.emplace_back("Content-Range", fmt::format("bytes */{}", size));
      return answer;
    }
    std::shared_ptr<const std::string> part;
    if (range) {
      part = files.part(std::string_view(*text).substr(range->first, range->second - range->first));
    }
    if (part) {
      answer = answer_of(206, std::move(part), content_type);
      answer.headers.emplace_back(
          "Content-Range", fmt::format("bytes {}-{}/{}", range->first, range->second - 1, size));
    } else {
      answer = answer_of(200, std::move(text), content_type);
    }
    if (file.filename() == "index.html") {
      answer.headers.emplace_back(
          "Set-Cookie",
          fmt::format("{}={}; Path=/; HttpOnly; SameSite=Strict", kTokenCookie, token));
      answer.headers.emplace_back("Cache-Control", "no-store");
    }
    return answer;
  }

  // Takes the engine's events and answers the polls they are for; ends the polls whose hold
  // is over.
  void pump_events(engine::EventReceiver& receiver, std::stop_token stop) {
    while (!stop.stop_requested()) {
      auto wake = Clock::now() + std::chrono::seconds(1);
      {
        std::scoped_lock lock(mutex);
        for (const Poll& p : waiting) wake = std::min(wake, p.until);
      }
      auto event = receiver.recv_until(wake, stop);
      std::scoped_lock lock(mutex);
      if (event) {
        kept.push_back(*event);
        if (kept.size() > kKeptEvents) {
          kept.pop_front();
          ++kept_from;
        }
        events.push_back(std::move(*event));
        if (events.size() > kKeptEvents) events.pop_front();
      }
      const auto now = Clock::now();
      std::deque<Poll> still;
      for (Poll& p : waiting) {
        if (deliver(p)) continue;
        if (now >= p.until) {
          answer_now(p);
          continue;
        }
        still.push_back(std::move(p));
      }
      waiting.swap(still);
    }
  }
};

BridgeServer::BridgeServer(OpenedEngine engine, BridgeOptions options)
    : state_(std::make_unique<State>(std::move(engine), std::move(options))) {}

BridgeServer::~BridgeServer() { stop(); }

bool BridgeServer::start() {
  auto& s = *state_;
  s.server = std::make_unique<mcp::HttpServer>(
      s.options.http, [&s](const HttpRequest& head) { return s.route(head); });
  s.port = s.server->bind_port("127.0.0.1", s.options.port);
  if (s.port <= 0) return false;
  if (s.opened) {
    // Subscribed here, before anything is served, so that no event sent after start is lost.
    s.pump = std::jthread([&s, receiver = (*s.opened)->events.subscribe()](
                              std::stop_token stop) mutable { s.pump_events(receiver, stop); });
  }
  s.server->start();
  std::scoped_lock lock(s.mutex);
  s.most_polls = std::max<std::size_t>(1, s.server->connection_limit() / 4);
  return true;
}

void BridgeServer::stop() {
  auto& s = *state_;
  {
    std::scoped_lock lock(s.mutex);
    s.stopping = true;
  }
  if (s.pump.joinable()) {
    s.pump.request_stop();
    s.pump.join();
  }
  // Waiting polls are cut with their connections.
  if (s.server) s.server->stop();
  std::scoped_lock lock(s.mutex);
  s.waiting.clear();
}

int BridgeServer::port() const { return state_->port; }
const std::string& BridgeServer::token() const { return state_->token; }

}  // namespace quorvix::bridge
