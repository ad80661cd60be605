#include "apps/bridge/bridge_server.h"

#include <charconv>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <stop_token>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include <httplib.h>
#include <spdlog/spdlog.h>
#include <nlohmann/json.hpp>

#include "apps/bridge/request_checks.h"
#include "engine/api/args.h"
#include "engine/api/dispatch.h"
#include "engine/api/error_json.h"
#include "engine/api/request_text.h"
#include "engine/caller.h"
#include "engine/settings/secrets.h"
#include "mcp/http_front.h"
#include "stores/pictures.h"

namespace quorvix::bridge {

namespace fs = std::filesystem;
using engine::ApiError;
using engine::ApiErrorKind;
using nlohmann::json;

namespace {

// Events kept for the next poll while none is waiting; older ones give way.
constexpr std::size_t kKeptEvents = 512;

// The largest argument is a text of kMaxTextBytes; as JSON, every byte of it may take two.
constexpr std::size_t kBodyLimit = 2 * engine::api::kMaxTextBytes + 65'536;

mcp::FrontOptions front_options() {
  mcp::FrontOptions options;
  options.body_limit = kBodyLimit;
  // Waiting long polls have workers of their own, so they never hold those that answer calls.
  options.waits = [](std::string_view method, std::string_view path) {
    return method == "GET" && path == "/engine/events";
  };
  return options;
}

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

void answer_json(httplib::Response& res, int status, const json& body) {
  res.status = status;
  res.set_header("Cache-Control", "no-store");
  res.set_content(engine::api::answer_text(body), "application/json");
}

void answer_json(httplib::Response& res, int status, const nlohmann::ordered_json& body) {
  res.status = status;
  res.set_header("Cache-Control", "no-store");
  res.set_content(body.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace),
                  "application/json");
}

void refuse(httplib::Response& res, int status, std::string message) {
  answer_json(res, status,
              engine::api::error_to_json(
                  ApiError::with_message(ApiErrorKind::Forbidden, std::move(message))));
}

std::optional<std::string> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream out;
  out << in.rdbuf();
  return std::move(out).str();
}

}  // namespace

struct BridgeServer::State {
  OpenedEngine opened;
  BridgeOptions options;
  std::string token = engine::random_token();
  mcp::HttpFront server{front_options()};
  int port = 0;
  std::jthread pump;

  std::mutex mutex;
  std::condition_variable_any arrived;
  std::deque<json> events;  // for polls without a place: each event goes to one of them
  // The same events kept for polls that name their place ("after"), so that a page's poll
  // never loses an event to a poll of a page that has gone and whose wait has not yet ended.
  std::deque<json> kept;
  std::uint64_t kept_from = 0;  // the place of kept.front()
  std::stop_source stopping;

  State(OpenedEngine opened_engine, BridgeOptions given)
      : opened(std::move(opened_engine)), options(std::move(given)) {}

  // Every /engine/ request: the token of this start must come with it, and not from another
  // page of the same site (another port of 127.0.0.1 gets the cookie too, and a plain GET
  // from it carries no Origin).
  bool admitted(const httplib::Request& req, httplib::Response& res) {
    if (req.has_header("Sec-Fetch-Site") &&
        req.get_header_value("Sec-Fetch-Site") != "same-origin") {
      refuse(res, 403, "This bridge answers its own page only.");
      return false;
    }
    const std::string cookies = req.get_header_value("Cookie");
    auto cookie = cookie_value(cookies, kTokenCookie);
    if (!cookie || !same_token(*cookie, token)) {
      refuse(res, 403, "This request does not come from the bridge's page.");
      return false;
    }
    return true;
  }

  void call(const httplib::Request& req, httplib::Response& res) {
    if (!admitted(req, res)) return;
    if (!is_json_type(req.get_header_value("Content-Type"))) {
      refuse(res, 415, "Engine calls are sent as application/json.");
      return;
    }
    std::string why;
    auto body = read_call_body(req.body, why);
    if (!body) {
      answer_json(res, 400, engine::api::error_to_json(engine::validation_error(why)));
      return;
    }
    if (!opened) {
      answer_json(res, status_of(opened.error()), engine::api::error_to_json(opened.error()));
      return;
    }
    engine::api::KeptText kept;
    engine::api::DispatchContext context;
    context.kept = &kept;
    auto answer = engine::api::dispatch_text(**opened, engine::Caller::page(), body->method,
                                             body->args_text, context);
    if (!answer) {
      answer_json(res, status_of(answer.error()), engine::api::error_to_json(answer.error()));
      return;
    }
    if (!kept) {
      answer_json(res, 200, *answer);
      return;
    }
    // The kept text goes out as it is, shared rather than copied into the answer.
    res.status = 200;
    res.set_header("Cache-Control", "no-store");
    res.set_content_provider(
        kept->size(), "application/json",
        [kept](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
          return sink.write(kept->data() + offset, length);
        });
  }

  void poll(const httplib::Request& req, httplib::Response& res) {
    if (!admitted(req, res)) return;
    if (req.has_param("after")) return poll_after(req.get_param_value("after"), res);
    json batch = json::array();
    {
      std::unique_lock lock(mutex);
      arrived.wait_for(lock, stopping.get_token(), options.hold, [&] { return !events.empty(); });
      while (!events.empty()) {
        batch.push_back(std::move(events.front()));
        events.pop_front();
      }
    }
    answer_json(res, 200, batch);
  }

  // The events after a place, which the poll before answered in "x-next-event"; "now" answers
  // at once with no events and the place to go on from.
  void poll_after(const std::string& after, httplib::Response& res) {
    std::uint64_t from = 0;
    const bool now = after == "now";
    if (!now &&
        std::from_chars(after.data(), after.data() + after.size(), from).ec != std::errc{}) {
      answer_json(res, 400,
                  engine::api::error_to_json(engine::ApiError::of(
                      engine::ApiErrorKind::ValidationFailed, "after is not a place")));
      return;
    }
    json batch = json::array();
    std::uint64_t next = 0;
    {
      std::unique_lock lock(mutex);
      const auto end = [&] { return kept_from + kept.size(); };
      if (!now) {
        arrived.wait_for(lock, stopping.get_token(), options.hold, [&] { return end() > from; });
        for (std::uint64_t at = std::max(from, kept_from); at < end(); ++at) {
          batch.push_back(kept[at - kept_from]);
        }
      }
      next = end();
    }
    res.set_header("x-next-event", std::to_string(next));
    answer_json(res, 200, batch);
  }

  void picture(const httplib::Request& req, httplib::Response& res) {
    if (!admitted(req, res)) return;
    if (!opened) {
      answer_json(res, status_of(opened.error()), engine::api::error_to_json(opened.error()));
      return;
    }
    auto bytes = stores::fetch_picture(*(*opened)->fetcher, req.get_param_value("u"));
    if (!bytes) {
      answer_json(res, 502,
                  engine::api::error_to_json(engine::store_error_to_api(std::move(bytes.error()))));
      return;
    }
    res.set_header("Cache-Control", "max-age=86400");
    res.set_content(*bytes, std::string(picture_type(*bytes)));
  }

  // The built page; a path that names no file is a route of the page, answered with its
  // document, which carries the token.
  void page(const httplib::Request& req, httplib::Response& res) {
    std::error_code error;
    fs::path root = fs::weakly_canonical(options.page_dir, error);
    fs::path file = fs::weakly_canonical(root / fs::path(req.path).relative_path(), error);
    auto [inside, rest] = std::mismatch(root.begin(), root.end(), file.begin(), file.end());
    if (error || inside != root.end() || !fs::is_regular_file(file, error)) {
      file = root / "index.html";
    }
    auto text = read_file(file);
    if (!text) {
      res.status = 404;
      res.set_content("The page is not built: run make page.", "text/plain; charset=utf-8");
      return;
    }
    auto type = kFileTypes.find(file.extension().string());
    if (file.filename() == "index.html") {
      res.set_header("Set-Cookie",
                     fmt::format("{}={}; Path=/; HttpOnly; SameSite=Strict", kTokenCookie, token));
      res.set_header("Cache-Control", "no-store");
    }
    res.set_content(*text, type == kFileTypes.end() ? "application/octet-stream" : type->second);
  }

  void pump_events(engine::EventReceiver& receiver, std::stop_token stop) {
    while (!stop.stop_requested()) {
      auto event =
          receiver.recv_until(std::chrono::steady_clock::now() + std::chrono::seconds(1), stop);
      if (!event) continue;
      std::scoped_lock lock(mutex);
      kept.push_back(*event);
      if (kept.size() > kKeptEvents) {
        kept.pop_front();
        ++kept_from;
      }
      events.push_back(std::move(*event));
      if (events.size() > kKeptEvents) events.pop_front();
      arrived.notify_all();
    }
  }
};

BridgeServer::BridgeServer(OpenedEngine engine, BridgeOptions options)
    : state_(std::make_unique<State>(std::move(engine), std::move(options))) {}

BridgeServer::~BridgeServer() { stop(); }

bool BridgeServer::start() {
  auto& s = *state_;
  // Every request, page files included: a Host other than this bridge's may be a foreign
  // name rebound to 127.0.0.1, and a foreign Origin is another site's page.
  s.server.set_pre_routing_handler([&s](const httplib::Request& req, httplib::Response& res) {
    res.set_header("X-Content-Type-Options", "nosniff");
    if (!host_allowed(req.get_header_value("Host"), s.port)) {
      refuse(res, 403, "This bridge answers under its own address only.");
      return httplib::Server::HandlerResponse::Handled;
    }
    const std::string origin = req.get_header_value("Origin");
    if (!origin_allowed(
            req.has_header("Origin") ? std::optional<std::string_view>(origin) : std::nullopt,
            s.port)) {
      refuse(res, 403, "This bridge answers its own page only.");
      return httplib::Server::HandlerResponse::Handled;
    }
    // On this computer compressing an answer costs far more than sending it (a second for
    // the page script); the request is the server's own, so its header can go.
    const_cast<httplib::Request&>(req).headers.erase("Accept-Encoding");
    return httplib::Server::HandlerResponse::Unhandled;
  });
  s.server.set_payload_max_length(kBodyLimit);
  s.server.Post("/engine/call", [&s](const auto& req, auto& res) { s.call(req, res); });
  s.server.Get("/engine/events", [&s](const auto& req, auto& res) { s.poll(req, res); });
  s.server.Get("/engine/picture", [&s](const auto& req, auto& res) { s.picture(req, res); });
  s.server.Get("/engine/.*", [&s](const auto& req, auto& res) {
    if (s.admitted(req, res)) refuse(res, 404, "There is no such engine address.");
  });
  s.server.Get(".*", [&s](const auto& req, auto& res) { s.page(req, res); });

  s.port = s.server.bind_port("127.0.0.1", s.options.port);
  if (s.port <= 0) return false;
  if (s.opened) {
    // Subscribed here, before anything is served, so that no event sent after start is lost.
    s.pump = std::jthread([&s, receiver = (*s.opened)->events.subscribe()](
                              std::stop_token stop) mutable { s.pump_events(receiver, stop); });
  }
  s.server.start();
  return true;
}

void BridgeServer::stop() {
  auto& s = *state_;
  {
    std::scoped_lock lock(s.mutex);
    s.stopping.request_stop();
  }
  s.arrived.notify_all();
  if (s.pump.joinable()) {
    s.pump.request_stop();
    s.pump.join();
  }
  s.server.stop();
}

int BridgeServer::port() const { return state_->port; }
const std::string& BridgeServer::token() const { return state_->token; }

}  // namespace quorvix::bridge
