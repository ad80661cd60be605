#pragma once

// An HTTP server whose connections wait in one poll loop rather than on a worker each: a
// request reaches a worker only once all of it has arrived, so idle and half-sent connections
// hold no worker, the head has a deadline, and body bytes are counted as they arrive whatever
// the framing. Requests are then served by the HTTP layer's own routing; requests that wait
// long (long polls) can have workers of their own.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>

#include <httplib.h>

namespace quorvix::mcp {

struct FrontOptions {
  std::size_t body_limit = 2'097'152;           // past it: 413, before any handler
  std::chrono::milliseconds head_time{5'000};   // a request's head, and an idle connection
  std::chrono::milliseconds body_time{30'000};  // the body, once the head is in
  std::size_t workers = 16;                     // most requests served at once
  std::size_t waiting_workers = 512;            // most requests of `waits` at once
  std::size_t most_connections = 1'000;         // the oldest waiting one gives way
  // Requests that wait long (method, path without the query) go to workers of their own.
  std::function<bool(std::string_view method, std::string_view path)> waits;
};

// How much of a buffer one request takes.
struct RequestFrame {
  enum class State { More, Whole, TooLarge, HeadTooLarge, Bad };
  State state = State::More;
  std::size_t size = 0;  // bytes of the whole request, when Whole
};

// Frames the request at the start of `bytes` (a head ended by an empty line, then a body by
// Content-Length or chunked), counting the body's bytes against the limit. Pure, so that
// every framing can be tried on its own.
RequestFrame frame_request(std::string_view bytes, std::size_t body_limit);

class HttpFront : public httplib::Server {
 public:
  explicit HttpFront(FrontOptions options);
  ~HttpFront() override;
  HttpFront(const HttpFront&) = delete;
  HttpFront& operator=(const HttpFront&) = delete;

  // Binds host:port (0: a free port) with the given backlog; the port, or -1.
  int bind_port(const std::string& host, int port, int backlog = 128);
  // Serves on threads of its own until stop.
  void start();
  // Closes the listener and every connection, cutting answers in flight; waits only for the
  // handlers that run at that moment. Safe to call more than once.
  void stop();
  bool serving() const;
  // Set when the server stops, so that handlers can end the work they wait on.
  std::stop_token stopping() const;
  // Answers requests with a method the HTTP layer does not know, which it would refuse
  // before any handler saw them; the connection closes after the answer.
  void set_other_method_handler(Handler handler);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace quorvix::mcp
