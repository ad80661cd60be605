#pragma once

// One request and its answer inside the HTTP server, and what all the requests of one server
// share. Internal to the server's files.

#include <microhttpd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "mcp/http_server.h"

namespace quorvix::mcp {

using Clock = std::chrono::steady_clock;

// Workers made at start, up to a bound; requests wait for one while their connection is
// suspended, so the wait is counted within the connection limit. The worker idle for the
// shortest time takes the next job: its caches and its allocator's memory are still warm,
// where handing jobs round all of them made each cheap call pay for faults and misses.
class Workers {
 public:
  void start(std::size_t count);
  void push(std::function<void()> job);
  // Jobs not yet begun are dropped; those at work are waited for.
  void stop();

 private:
  struct Idle {
    std::condition_variable woken;
    std::function<void()> job;
  };
  void work();

  std::mutex mutex_;
  std::deque<std::function<void()>> jobs_;  // while no worker is idle
  std::vector<Idle*> idle_;                 // the most recently idle last
  std::vector<std::thread> threads_;
  bool stopped_ = false;
};

// What every exchange of one server shares, alive as long as any exchange is.
struct Shared {
  std::mutex mutex;  // the fields below, and each exchange's stage and answer
  bool stopping = false;
  std::set<Exchange*> suspended;
  std::stop_source stop;
  Workers workers;  // here, so that a reply kept past the server's end hands over to no one

  std::size_t budget = 0;
  std::atomic<std::size_t> held{0};  // body bytes held at this moment

  bool reserve(std::size_t bytes);
};

// Where an exchange stands. Its connection is suspended in the stages Parked and Working
// only, and watched there for its client's end, which the library does not see meanwhile.
enum class Stage {
  Taking,      // its head is read and its body comes
  OnLoop,      // its handler runs on the loop that read it
  HandedOver,  // its loop handler gave it to a worker; the loop suspends it when it returns
  Parked,      // its reply is kept for later by a loop handler: its client's end cuts it
  Working,     // on a worker, or waiting for one: its client's end stops its call
  Answered,    // its answer waits for the loop to queue it
  Ended,       // its answer was queued, or it was cut without one
};

struct Exchange {
  std::shared_ptr<Shared> shared;
  MHD_Connection* connection = nullptr;
  int fd = -1;
  HttpRequest request;
  HttpRoute route;
  std::optional<std::size_t> length;  // none for a chunked body
  const char* body_start = nullptr;   // in the library's buffer, for a chunked body
  std::atomic<std::size_t> reserved{0};
  Clock::time_point body_deadline;
  // Under shared->mutex.
  Stage stage = Stage::Taking;
  // Set with the answer, for the connection watcher, which reads it without that lock.
  std::atomic<bool> settled{false};
  std::optional<HttpAnswer> answer;

  // For an exchange that goes on a worker: its call's stop, set by its client's end and by
  // the server's stop.
  struct Relay {
    std::stop_source* to;
    void operator()() const { to->request_stop(); }
  };
  std::stop_source stop{std::nostopstate};
  std::optional<std::stop_callback<Relay>> server_stop;

  // Gives the exchange a stop of its own; under shared->mutex.
  void own_stop() {
    if (stop.stop_possible()) return;
    stop = std::stop_source();
    server_stop.emplace(shared->stop.get_token(), Relay{&stop});
  }
  void release() { shared->held -= reserved.exchange(0); }
  ~Exchange() {
    server_stop.reset();
    release();
  }
};

// The answers the server gives of its own.
HttpAnswer plain_answer(int status, std::string_view text);
const HttpAnswer& too_large();       // 413
const HttpAnswer& head_too_large();  // 431
const HttpAnswer& busy();            // 503, with Retry-After
// The answer's bytes, for writing straight to a socket that closes after them.
std::string closing_answer(const HttpAnswer& answer);

// Ends a suspended request without an answer: resumed, its connection closes. Under
// shared->mutex.
void cut_suspended(Exchange& x);

}  // namespace quorvix::mcp
