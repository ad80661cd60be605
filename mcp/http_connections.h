#pragma once

// Every open connection of the HTTP server, watched on a thread of its own for what
// libmicrohttpd does not do.
//
// A head must come whole by its deadline: the library times out silence only, so a head sent
// a byte at a time could hold a connection for hours. At the connection limit, or when an
// accept finds no file, the oldest connection that has shown no credential makes room for
// the newest, so that callers without one cannot keep out a caller with one. And a suspended
// request ends when its client goes: "While a connection is suspended, MHD will not detect
// disconnects by the client" (microhttpd.h, MHD_suspend_connection).
//
// A connection is ended by shutting its socket; the library then closes it as the client's
// end. The library tells of a connection's end before it closes the socket, and both happen
// under `mutex_` here, so a socket is never shut once its number may be another's.

#include <microhttpd.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>

#include "mcp/http_exchange.h"

namespace quorvix::mcp {

class Connections {
 public:
  explicit Connections(Clock::duration head_time);
  ~Connections();
  Connections(const Connections&) = delete;
  Connections& operator=(const Connections&) = delete;

  void start(std::size_t limit);
  void stop();

  // A new connection, whose head is awaited from now on; past the limit, another makes room.
  void opened(MHD_Connection* c, int fd);
  void closed(MHD_Connection* c);
  // Ends every connection, and each that opens from now on, and waits up to `time` for the
  // library to close them all. The library's threads must handle no connection once it is
  // told to stop: a request line it refuses then makes it read a null answer.
  void end_all(Clock::duration time);
  // The answer went out: the next head is awaited. A connection that showed its credential
  // keeps that standing meanwhile. Where the client has ended its sending, the library is
  // told so once it has answered what it still holds (see the .cpp).
  void await(MHD_Connection* c, int fd);
  void head_came(MHD_Connection* c, bool admitted);
  // An accept found no file: the oldest connection without a credential makes room.
  void accept_failed();
  // The exchange's connection is suspended (Parked or Working): its client's end is watched
  // for. Under shared->mutex.
  void watch(const std::shared_ptr<Exchange>& x);
  // The connection ends after a refusal while its client may still be sending: its socket is
  // kept open past the library's close, read and dropped until the client ends or the bounds
  // are met.
  void linger(int fd);

 private:
  struct Entry {
    int fd = -1;
    std::uint64_t seq = 0;  // the order of opening
    std::optional<Clock::time_point> by;
    bool admitted = false;
    bool ended = false;  // shut, and about to close
  };
  struct Linger {
    Clock::time_point until;
    std::size_t dropped = 0;
  };

  void wake();
  void await_locked(Entry& entry);
  void end(Entry& entry);
  void make_room(MHD_Connection* newest);
  void drop_input(int fd);
  void start_watching(Clock::time_point now);
  void run(const std::stop_token& stop);

  Clock::duration head_time_;
  std::size_t limit_ = 0;
  int epoll_ = -1;
  int wake_ = -1;
  std::mutex mutex_;
  std::map<MHD_Connection*, Entry> entries_;
  std::unordered_map<std::uint64_t, std::weak_ptr<Exchange>> watched_;  // by seq
  // Suspended requests to watch from their time on, by seq: most are answered before it, and
  // cost no call into the kernel then.
  std::deque<std::pair<Clock::time_point, std::uint64_t>> to_watch_;
  std::map<int, Linger> lingering_;  // by the socket's own copy
  std::uint64_t last_seq_ = 0;
  std::size_t ending_ = 0;  // entries shut and not yet closed
  bool ending_all_ = false;
  std::condition_variable all_closed_;
  Clock::time_point next_wake_ = Clock::time_point::max();
  std::jthread thread_;
};

}  // namespace quorvix::mcp
