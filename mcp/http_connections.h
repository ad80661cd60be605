#pragma once

// Every open connection of the HTTP server, from its accept on, watched on a thread of its
// own for what libmicrohttpd does not do.
//
// The server accepts its connections here and hands each to one of two of the library's
// daemons once its first head has come whole: most to the one whose connections take 32 KiB
// each from the heap, the few whose head's records would not leave room for the answer there
// to one that maps memory enough for any head. The library keeps a record of every field,
// cookie and query argument in the connection's memory, and maps fresh pages for each
// connection past 32 KiB, which would cost every connection a quarter or more of its speed.
//
// A head must come whole by its deadline: the library times out silence only, so a head sent
// a byte at a time could hold a connection for hours. At the connection limit, or when an
// accept finds no file, the oldest connection that has shown no credential makes room for
// the newest, so that callers without one cannot keep out a caller with one. And a suspended
// request ends when its client goes: "While a connection is suspended, MHD will not detect
// disconnects by the client" (microhttpd.h, MHD_suspend_connection).
//
// A connection of the library's is ended by shutting its socket; the library then closes it
// as the client's end. The library tells of a connection's end before it closes the socket,
// and both happen under `mutex_` here, so a socket is never shut once its number may be
// another's. A connection not yet handed over is this thread's alone, and closed here.

#include <microhttpd.h>
#include <sys/socket.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>

#include "mcp/http_exchange.h"

namespace quorvix::mcp {

class Connections {
 public:
  Connections(Clock::duration head_time, Clock::duration idle_time);
  ~Connections();
  Connections(const Connections&) = delete;
  Connections& operator=(const Connections&) = delete;

  // Where accepted connections go.
  struct Daemons {
    MHD_Daemon* small = nullptr;
    std::size_t small_memory = 0;  // each connection's
    MHD_Daemon* large = nullptr;   // its connections hold any head
  };
  // The most connections on the daemon for any head at once.
  static constexpr std::size_t kMostLarge = 64;
  // The most sockets open at once for a limit, those ended and not yet closed among them: the
  // accepts rest while 2 × limit are open, and a batch of accepts takes at most 64.
  static constexpr std::size_t most_open(std::size_t limit) { return 2 * limit + 64; }
  // Accepts on `listener` from now on.
  void start(std::size_t limit, int listener, Daemons daemons);
  void stop();

  // The library took up a connection handed to it (or one it accepted itself).
  void opened(MHD_Connection* c, int fd);
  void closed(MHD_Connection* c);
  // Accepts no more; ends every connection, and each that opens from now on, and waits up to
  // `time` for the library to close them all. The library's threads must handle no connection once
  // it is told to stop: a request line it refuses then makes it read a null answer.
  void end_all(Clock::duration time);
  // The answer went out: the next head is awaited. A connection that showed its credential
  // keeps that standing meanwhile. Where the client has ended its sending, the library is
  // told so once it has answered what it still holds (see the .cpp).
  void await(MHD_Connection* c, int fd);
  void head_came(MHD_Connection* c, bool admitted);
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
    std::uint64_t seq = 0;  // the order of accepting
    std::optional<Clock::time_point> by;
    bool admitted = false;
    bool ended = false;  // shut, and about to close
    bool large = false;  // on the daemon for any head
  };
  // A connection accepted and not yet handed to the library, this thread's alone.
  struct Pending {
    Entry entry;
    Clock::time_point head_by;  // the head's own deadline, whatever comes meanwhile
    sockaddr_storage address{};
    socklen_t address_size = 0;
    std::size_t seen = 0;  // bytes of its head seen at the last look
    int looks = 0;
    bool polled = false;  // in the epoll set
    bool every = false;   // for every new byte, not only the first
  };
  struct Linger {
    Clock::time_point until;
    std::size_t dropped = 0;
  };

  void wake();
  void await_locked(Entry& entry);
  void end(Entry& entry);
  // `newest` (a pending connection's socket) is spared.
  void make_room(int newest);
  std::size_t open_count() const;
  // Under mutex_: no connection is open, accepted, handed over or the library's.
  bool none_open() const { return entries_.empty() && pending_.empty() && handed_.empty(); }
  void accept_all();
  void look(int fd, std::uint32_t events);
  void hand_over(int fd, bool large);
  void refuse(int fd, const HttpAnswer& answer);
  void close_pending(int fd);
  void set_listening(bool on);
  void rest();
  void drop_input(int fd);
  void start_watching(Clock::time_point now);
  void scan(Clock::time_point now);
  void run(const std::stop_token& stop);

  Clock::duration head_time_;
  Clock::duration idle_time_;
  std::size_t limit_ = 0;
  int listener_ = -1;
  Daemons daemons_;
  int epoll_ = -1;
  int wake_ = -1;
  std::mutex mutex_;
  std::map<MHD_Connection*, Entry> entries_;
  std::map<int, Pending> pending_;  // by socket; this thread's, read under mutex_ elsewhere
  // Handed to the library and not yet taken up by it, by socket.
  std::map<int, Entry> handed_;
  std::size_t large_ = 0;  // connections on the daemon for any head
  bool listening_ = false;
  bool room_freed_ = false;  // a connection closed while an accept waited for a file
  std::optional<Clock::time_point> listen_again_;
  std::unordered_map<std::uint64_t, std::weak_ptr<Exchange>> watched_;  // by seq
  // Suspended requests to watch from their time on, by seq: most are answered before it, and
  // cost no call into the kernel then.
  std::deque<std::pair<Clock::time_point, std::uint64_t>> to_watch_;
  std::map<int, Linger> lingering_;  // by the socket's own copy
  std::string seen_;                 // a pending head as peeked
  std::uint64_t last_seq_ = 0;
  std::size_t ending_ = 0;  // entries shut and not yet closed
  bool ending_all_ = false;
  std::condition_variable all_closed_;
  Clock::time_point scan_at_ = Clock::time_point::max();  // the earliest deadline, or sooner
  Clock::time_point next_wake_ = Clock::time_point::max();
  std::jthread thread_;
};

}  // namespace quorvix::mcp
