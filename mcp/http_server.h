#pragma once

// The HTTP server of the MCP endpoint and of the page's bridge, on a few libmicrohttpd epoll
// loops, which get the connections the server accepts itself: one parser frames and routes
// each request. A route decides from the head alone, on
// the loop, whether to refuse at once or take the body. A taken request that never waits runs
// on the loop that read it and is answered there (or parks its reply for later); one that
// waits on outside work runs on a bounded pool of workers while its connection is suspended.
// The loops write every answer without blocking. Idle and half-sent connections hold no
// worker, all bodies held at once stay within one budget, and at the connection limit those
// that showed no credential make room for one that does.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvix::mcp {

using HttpFields = std::vector<std::pair<std::string, std::string>>;

// One request: its head, and its body once all of it has come.
struct HttpRequest {
  std::string method;
  std::string path;  // percent-decoded
  HttpFields headers;
  HttpFields query;  // percent-decoded
  std::string body;

  // The first header of that name, in any letter case.
  std::optional<std::string> header(std::string_view name) const;
  std::optional<std::string> query_value(std::string_view name) const;
};

struct HttpAnswer {
  int status = 200;
  std::string content_type;  // none for an empty body
  HttpFields headers;
  std::shared_ptr<const std::string> body;  // shared, so that a kept text goes out uncopied

  static HttpAnswer text(int status, std::string body, std::string content_type);
  static HttpAnswer empty(int status);
};

struct Exchange;

// The answer of one request, given once from any thread; a reply dropped unanswered
// answers 500. After the server stopped, an answer goes nowhere.
class HttpReply {
 public:
  explicit HttpReply(std::shared_ptr<Exchange> exchange);
  HttpReply(HttpReply&&) noexcept = default;
  HttpReply& operator=(HttpReply&&) noexcept;
  HttpReply(const HttpReply&) = delete;
  HttpReply& operator=(const HttpReply&) = delete;
  ~HttpReply();

  void send(HttpAnswer answer);
  // Goes on with the request on one of the server's workers, for a request on the loop that
  // finds, once it is read, that it takes long: `job` gets this reply there.
  void hand_over(std::function<void(HttpReply)> job);
  // Set when the request's client ends (its sending half, or the whole connection) while its
  // answer is worked on on a worker, and when the server stops: the work the answer waits on
  // ends, and its worker is free. An answer given after that still goes out.
  std::stop_token stopping() const;
  // The request ended without this answer (its client left, or the server stopped).
  bool gone() const;

 private:
  std::shared_ptr<Exchange> exchange_;
};

// What the server does with a request, decided from its head.
struct HttpRoute {
  enum class Runs { Worker, Loop };
  // Answered at once, before any body; a body declared past the limit is answered 413 first.
  std::optional<HttpAnswer> refusal;
  std::size_t body_limit = 0;  // past it: 413
  // On the loop only what never waits: it answers at once, keeps the reply for later, or
  // hands the reply over to a worker. A large body goes to a worker all the same.
  Runs runs = Runs::Worker;
  std::function<void(HttpRequest&&, HttpReply)> serve;
  // The request showed its credential: its connection is never closed to make room.
  bool admitted = false;

  static HttpRoute refuse(HttpAnswer answer, std::size_t body_limit);
};
using HttpRouter = std::function<HttpRoute(const HttpRequest& head)>;

struct HttpOptions {
  std::size_t loops = 16;  // the library's threads, each with its share of the connections
  std::size_t workers = 16;
  std::size_t most_connections = 1'000;  // also kept well below the open-file limit
  std::size_t body_budget = 32u << 20;   // all body bytes held at once; past it a body gets 503
  std::chrono::seconds idle_time{5};     // silence that closes a connection, in a head too
  // A whole head within this of the connection's start or of its last answer.
  std::chrono::milliseconds head_time{10'000};
  std::chrono::seconds body_time{30};  // a body's whole upload
  // A connection's head, the library's record of each of its fields, cookies and query
  // arguments, the cookies' copy and the answer's head. At most 32 KiB, the library takes it
  // from the heap; past that it maps fresh pages for each connection, which costs a quarter or
  // more of the calls made at once on connections of their own. A connection whose first head
  // (up to 16 KiB) would not leave room for the answer here goes to a loop whose connections
  // map memory enough for any such head; a later head of a connection here that does not fit
  // gets 431, as does every head past 16 KiB.
  std::size_t connection_memory = 32u << 10;
};

class HttpServer {
 public:
  HttpServer(HttpOptions options, HttpRouter router);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Binds host:port (0: a free port) with the given backlog; the port, or -1.
  int bind_port(const std::string& host, int port, int backlog = 128);
  // Serves on the library's loop thread and the workers. The first start in the process
  // raises its soft open-file limit to the hard one. False when nothing is bound, when the
  // library does not start, or after a stop: a server serves once.
  bool start();
  // Closes the listener and every connection, cutting answers in flight and suspended
  // requests; waits only for the handlers that run at that moment, whose stop is requested.
  // Safe to call more than once.
  void stop();
  bool serving() const;
  std::stop_token stopping() const;
  // The most connections served at once, once started.
  std::size_t connection_limit() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace quorvix::mcp
