#include "mcp/http_connections.h"

#include "mcp/http_head.h"

#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <vector>

namespace quorvix::mcp {

namespace {

// After a refusal, what a client still sends is read and dropped for a while, so that it
// sees the answer rather than a reset; within these bounds.
constexpr std::size_t kLingerBytes = 16u << 20;
constexpr std::size_t kMostLingering = 64;
constexpr auto kLingerTime = std::chrono::seconds(5);
constexpr std::uint64_t kLingerTag = std::uint64_t{1} << 63;
constexpr std::uint64_t kListenTag = std::uint64_t{1} << 62;
constexpr std::uint64_t kPendingTag = std::uint64_t{1} << 61;
// Looks at a head that has not come whole before its connection goes to the daemon for any
// head all the same: each look copies what came so far.
constexpr int kMostLooks = 8;
// After an accept found no file, when to try again if no connection closed meanwhile.
constexpr auto kAcceptPause = std::chrono::milliseconds(100);
// How long a suspended request runs before its client's end is watched for.
constexpr auto kWatchDelay = std::chrono::milliseconds(20);

// Whether the client has ended its sending half, with nothing of it left unread.
bool sending_ended(int fd) {
  char byte = 0;
  return fd >= 0 && ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}

}  // namespace

Connections::Connections(Clock::duration head_time, Clock::duration idle_time)
    : head_time_(head_time), idle_time_(idle_time), seen_(kMostHead + 1, '\0') {
  epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
  wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.u64 = 0;
  ::epoll_ctl(epoll_, EPOLL_CTL_ADD, wake_, &event);
}

Connections::~Connections() {
  stop();
  for (const auto& [fd, linger] : lingering_) ::close(fd);
  ::close(wake_);
  ::close(epoll_);
}

void Connections::start(std::size_t limit, int listener, Daemons daemons) {
  limit_ = limit;
  listener_ = listener;
  daemons_ = daemons;
  {
    std::scoped_lock lock(mutex_);
    set_listening(true);
  }
  thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
}

void Connections::stop() {
  if (!thread_.joinable()) return;
  thread_.request_stop();
  wake();
  thread_.join();
}

void Connections::opened(MHD_Connection* c, int fd) {
  std::scoped_lock lock(mutex_);
  Entry& entry = entries_[c];
  if (auto it = handed_.find(fd); it != handed_.end()) {
    entry = it->second;
    handed_.erase(it);
  } else {
    entry.fd = fd;
    entry.seq = ++last_seq_;
    await_locked(entry);
  }
  if (ending_all_) end(entry);
}

void Connections::closed(MHD_Connection* c) {
  std::scoped_lock lock(mutex_);
  if (auto it = entries_.find(c); it != entries_.end()) {
    watched_.erase(it->second.seq);
    ending_ -= it->second.ended;
    large_ -= it->second.large;
    entries_.erase(it);
  }
  if (listen_again_) {
    room_freed_ = true;
    wake();
  }
  if (none_open()) all_closed_.notify_all();
}

void Connections::end_all(Clock::duration time) {
  std::unique_lock lock(mutex_);
  ending_all_ = true;
  for (auto& [c, entry] : entries_) end(entry);
  wake();  // the accepts stop, and the pending connections close, on the watcher's thread
  all_closed_.wait_for(lock, time, [&] { return none_open(); });
}

// The library reads a request's last bytes and the client's end of sending in one go, and
// sees that end only at the socket's next event, which then never comes: the connection would
// wait out the idle time. Shutting the socket for reading is that event. It is made here, on
// the loop, once an answer is out: the library goes on with any request it still holds
// before it waits on the socket again, and answers each, closing after the last.
void Connections::await(MHD_Connection* c, int fd) {
  {
    std::scoped_lock lock(mutex_);
    auto it = entries_.find(c);
    if (it == entries_.end()) return;
    await_locked(it->second);
  }
  // Outside the lock, which every loop takes: the socket stays this loop's until the library
  // closes it, on this thread.
  if (sending_ended(fd)) ::shutdown(fd, SHUT_RD);
}

void Connections::head_came(MHD_Connection* c, bool admitted) {
  std::scoped_lock lock(mutex_);
  if (auto it = entries_.find(c); it != entries_.end()) {
    it->second.by.reset();
    it->second.admitted = admitted;
  }
}

void Connections::watch(const std::shared_ptr<Exchange>& x) {
  std::scoped_lock lock(mutex_);
  auto it = entries_.find(x->connection);
  if (it == entries_.end()) return;
  watched_[it->second.seq] = x;
  const auto due = Clock::now() + kWatchDelay;
  to_watch_.emplace_back(due, it->second.seq);
  if (due < next_wake_) {
    next_wake_ = due;
    wake();
  }
}

// Under mutex_. A registration left behind by an answered request does no harm: the socket's
// close takes it away, and an event of it finds no suspended request.
void Connections::start_watching(Clock::time_point now) {
  while (!to_watch_.empty() && to_watch_.front().first <= now) {
    const std::uint64_t seq = to_watch_.front().second;
    to_watch_.pop_front();
    auto it = watched_.find(seq);
    if (it == watched_.end()) continue;
    const auto x = it->second.lock();
    if (!x || x->settled) continue;
    epoll_event event{};
    event.events = EPOLLRDHUP | EPOLLONESHOT;
    event.data.u64 = seq;
    if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, x->fd, &event) != 0 && errno == EEXIST) {
      ::epoll_ctl(epoll_, EPOLL_CTL_MOD, x->fd, &event);
    }
  }
}

void Connections::linger(int fd) {
  std::scoped_lock lock(mutex_);
  if (fd < 0 || lingering_.size() >= kMostLingering) return;
  const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return;
  epoll_event event{};
  event.events = EPOLLIN | EPOLLRDHUP;
  event.data.u64 = kLingerTag | static_cast<std::uint64_t>(copy);
  if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, copy, &event) != 0) {
    ::close(copy);
    return;
  }
  const auto until = Clock::now() + kLingerTime;
  lingering_[copy] = {until, 0};
  scan_at_ = std::min(scan_at_, until);
  if (until < next_wake_) {
    next_wake_ = until;
    wake();
  }
}

void Connections::wake() {
  const std::uint64_t one = 1;
  [[maybe_unused]] const auto n = ::write(wake_, &one, sizeof(one));
}

void Connections::await_locked(Entry& entry) {
  entry.by = Clock::now() + head_time_;
  scan_at_ = std::min(scan_at_, *entry.by);
  // Later than every deadline already known, unless none was.
  if (*entry.by < next_wake_) {
    next_wake_ = *entry.by;
    wake();
  }
}

void Connections::end(Entry& entry) {
  if (entry.fd >= 0) ::shutdown(entry.fd, SHUT_RDWR);
  ending_ += !entry.ended;
  entry.ended = true;
  entry.by.reset();
}

// Ends the oldest connection that shows no credential, one awaiting its head (a pending one
// among them) before one whose answer is under way. Only where every connection showed its
// credential does the oldest of those that wait, answered, for their next head go; one whose
// request is under way never does, nor the pending `newest`. Under mutex_, on this thread.
void Connections::make_room(int newest) {
  Entry* waiting = nullptr;
  Entry* other = nullptr;
  Entry* idle = nullptr;
  for (auto& [c, entry] : entries_) {
    if (entry.ended || (entry.admitted && !entry.by)) continue;
    Entry*& best = entry.admitted ? idle : entry.by ? waiting : other;
    if (!best || entry.seq < best->seq) best = &entry;
  }
  int pending = -1;
  for (auto& [fd, p] : pending_) {
    if (fd == newest || (waiting && waiting->seq < p.entry.seq)) continue;
    waiting = &p.entry;
    pending = fd;
  }
  Entry* oldest = waiting ? waiting : other ? other : idle;
  if (oldest && pending >= 0 && oldest == &pending_.at(pending).entry) {
    close_pending(pending);
  } else if (oldest) {
    end(*oldest);
  }
}

std::size_t Connections::open_count() const {
  return entries_.size() + pending_.size() + handed_.size() - ending_;
}

// Under mutex_. Each listener event takes a batch, so that the looks at heads come between.
void Connections::set_listening(bool on) {
  if (on == listening_ || listener_ < 0) return;
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.u64 = kListenTag;
  ::epoll_ctl(epoll_, on ? EPOLL_CTL_ADD : EPOLL_CTL_DEL, listener_, &event);
  listening_ = on;
}

// Under mutex_: the listener rests until a connection closes, or a while.
void Connections::rest() {
  set_listening(false);
  room_freed_ = false;
  listen_again_ = Clock::now() + kAcceptPause;
}

void Connections::accept_all() {
  {
    // Sockets ended make room only once the library closes them: past twice the limit, the
    // accepts rest until it has.
    std::scoped_lock lock(mutex_);
    if (entries_.size() + pending_.size() + handed_.size() >= 2 * limit_) return rest();
  }
  for (int i = 0; i < 64; ++i) {
    Pending p;
    p.address_size = sizeof(p.address);
    const int fd = ::accept4(listener_, reinterpret_cast<sockaddr*>(&p.address), &p.address_size,
                             SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        // The oldest connection without a credential makes room, as at the connection
        // limit; one ended and not yet closed is room enough, or a burst would end every
        // connection. The listener rests until a connection closes.
        std::scoped_lock lock(mutex_);
        if (ending_ == 0) make_room(-1);
        rest();
      }
      return;
    }
    const auto now = Clock::now();
    {
      std::scoped_lock lock(mutex_);
      if (ending_all_) {
        ::close(fd);
        continue;
      }
      p.entry.fd = fd;
      p.entry.seq = ++last_seq_;
      p.head_by = now + head_time_;
      p.entry.by = std::min(p.head_by, now + idle_time_);
      scan_at_ = std::min(scan_at_, *p.entry.by);
      pending_.emplace(fd, p);
      if (open_count() > limit_) make_room(fd);
    }
    look(fd, 0);
  }
}

// On this thread, without the lock: a pending connection changes nowhere else.
void Connections::look(int fd, std::uint32_t events) {
  auto it = pending_.find(fd);
  if (it == pending_.end()) return;
  Pending& p = it->second;
  const ssize_t n = ::recv(fd, seen_.data(), seen_.size(), MSG_PEEK | MSG_DONTWAIT);
  if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
    std::scoped_lock lock(mutex_);
    return close_pending(fd);
  }
  const auto seen = static_cast<std::size_t>(std::max<ssize_t>(n, 0));
  HeadFit fit = seen > 0 ? head_fit({seen_.data(), seen}, daemons_.small_memory) : HeadFit::Wait;
  if (fit == HeadFit::Wait && (events & (EPOLLRDHUP | EPOLLHUP | EPOLLERR)) != 0) {
    // The client ended before its head came whole.
    std::scoped_lock lock(mutex_);
    return close_pending(fd);
  }
  if (fit == HeadFit::Wait && seen > 0 && ++p.looks > kMostLooks) fit = HeadFit::Large;
  if (fit == HeadFit::Wait) {
    if (seen > p.seen) {
      p.seen = seen;
      std::scoped_lock lock(mutex_);
      p.entry.by = std::min(p.head_by, Clock::now() + idle_time_);
    }
    // Edge-triggered, since the bytes stay unread and only new ones are news. Most heads come
    // whole with their first bytes: for the first, once, so that the hand-over has nothing
    // to take away.
    if (!p.polled || !p.every) {
      epoll_event event{};
      event.events = EPOLLIN | EPOLLRDHUP | EPOLLET | (p.polled ? 0u : EPOLLONESHOT);
      event.data.u64 = kPendingTag | static_cast<std::uint64_t>(fd);
      if (::epoll_ctl(epoll_, p.polled ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, fd, &event) == 0) {
        p.every = p.polled;
        p.polled = true;
      }
    }
    return;
  }
  if (fit == HeadFit::TooLarge) return refuse(fd, head_too_large());
  hand_over(fd, fit == HeadFit::Large);
}

// "The given client socket will be managed (and closed!) by MHD after this call", "closed in
// any case" where it fails; with the library's own threads MHD_USE_ITC makes "the freshly
// added connection immediately processed" (microhttpd.h, MHD_add_connection).
void Connections::hand_over(int fd, bool large) {
  Pending& p = pending_.at(fd);
  if (p.every) ::epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
  p.polled = p.every = false;
  const sockaddr_storage address = p.address;
  const socklen_t address_size = p.address_size;
  bool full = false;
  {
    std::scoped_lock lock(mutex_);
    if (ending_all_) return close_pending(fd);
    full = large && large_ >= kMostLarge;
    if (!full) {
      Entry entry = p.entry;
      entry.by = p.head_by;
      entry.large = large;
      handed_[fd] = entry;
      large_ += large;
      pending_.erase(fd);
    }
  }
  // Each connection there maps memory of its own: past their bound, a newcomer asks again.
  if (full) return refuse(fd, busy());
  MHD_Daemon* daemon = large ? daemons_.large : daemons_.small;
  if (MHD_add_connection(daemon, fd, reinterpret_cast<const sockaddr*>(&address), address_size) !=
      MHD_YES) {
    std::scoped_lock lock(mutex_);
    if (auto it = handed_.find(fd); it != handed_.end()) {
      large_ -= it->second.large;
      handed_.erase(it);
    }
  }
}

void Connections::refuse(int fd, const HttpAnswer& answer) {
  const std::string out = closing_answer(answer);
  ::send(fd, out.data(), out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  // The end of the answer, which the lingering copy of the socket would hold back.
  ::shutdown(fd, SHUT_WR);
  linger(fd);
  std::scoped_lock lock(mutex_);
  close_pending(fd);
}

// Under mutex_, on this thread.
void Connections::close_pending(int fd) {
  auto it = pending_.find(fd);
  if (it == pending_.end()) return;
  // A lingering copy of the socket would keep its registration alive past the close.
  if (it->second.polled) ::epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
  pending_.erase(it);
  // Bytes left unread would make the close a reset, which a client may take for a fault.
  for (std::size_t dropped = 0; dropped < kLingerBytes;) {
    const ssize_t n = ::recv(fd, seen_.data(), seen_.size(), MSG_DONTWAIT);
    if (n <= 0) break;
    dropped += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (listen_again_) room_freed_ = true;
  if (none_open()) all_closed_.notify_all();
}

// Reads what a lingering client sent; closes it at its end or past the bounds.
void Connections::drop_input(int fd) {
  auto it = lingering_.find(fd);
  if (it == lingering_.end()) return;
  std::array<char, 16384> sink{};
  const ssize_t n = ::recv(fd, sink.data(), sink.size(), MSG_DONTWAIT);
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
  if (n > 0 && (it->second.dropped += static_cast<std::size_t>(n)) <= kLingerBytes) return;
  ::close(fd);
  lingering_.erase(it);
}

// Under mutex_: ends what is past its deadline, and finds the next deadline. Only when one
// is due: on a busy server, scanning every connection at each wake would hold the lock that
// every loop takes for each request.
void Connections::scan(Clock::time_point now) {
  scan_at_ = Clock::time_point::max();
  for (auto& [c, entry] : entries_) {
    if (!entry.by) continue;
    if (*entry.by <= now) {
      end(entry);
    } else {
      scan_at_ = std::min(scan_at_, *entry.by);
    }
  }
  std::vector<int> late;
  for (const auto& [fd, p] : pending_) {
    if (*p.entry.by <= now) {
      late.push_back(fd);
    } else {
      scan_at_ = std::min(scan_at_, *p.entry.by);
    }
  }
  for (const int fd : late) close_pending(fd);
  // One the library never took up (it closed the socket on a failure of its own).
  std::erase_if(handed_, [&](const auto& item) {
    if (*item.second.by > now) {
      scan_at_ = std::min(scan_at_, *item.second.by);
      return false;
    }
    large_ -= item.second.large;
    return true;
  });
  std::erase_if(lingering_, [&](const auto& item) {
    if (item.second.until > now) {
      scan_at_ = std::min(scan_at_, item.second.until);
      return false;
    }
    ::close(item.first);
    return true;
  });
}

void Connections::run(const std::stop_token& stop) {
  std::array<epoll_event, 64> events{};
  while (!stop.stop_requested()) {
    int wait_ms = 0;
    {
      std::scoped_lock lock(mutex_);
      const auto now = Clock::now();
      if (ending_all_) {
        set_listening(false);
        listen_again_.reset();
        while (!pending_.empty()) close_pending(pending_.begin()->first);
      } else if (listen_again_ && (room_freed_ || *listen_again_ <= now)) {
        set_listening(true);
        listen_again_.reset();
      }
      if (now >= scan_at_) scan(now);
      start_watching(now);
      next_wake_ = scan_at_;
      if (!to_watch_.empty()) next_wake_ = std::min(next_wake_, to_watch_.front().first);
      if (listen_again_) next_wake_ = std::min(next_wake_, *listen_again_);
      wait_ms = static_cast<int>(std::clamp<std::int64_t>(
          std::chrono::ceil<std::chrono::milliseconds>(next_wake_ - now).count(), 0, 3'600'000));
    }
    const int n = ::epoll_wait(epoll_, events.data(), static_cast<int>(events.size()), wait_ms);
    std::vector<std::shared_ptr<Exchange>> gone;
    std::vector<std::pair<int, std::uint32_t>> looks;
    bool accepting = false;
    {
      std::scoped_lock lock(mutex_);
      for (int i = 0; i < n; ++i) {
        const std::uint64_t tag = events[i].data.u64;
        if (tag == 0) {
          std::uint64_t count = 0;
          [[maybe_unused]] const auto read = ::read(wake_, &count, sizeof(count));
        } else if ((tag & kLingerTag) != 0) {
          drop_input(static_cast<int>(tag & ~kLingerTag));
        } else if (tag == kListenTag) {
          accepting = listening_;
        } else if ((tag & kPendingTag) != 0) {
          const std::uint32_t what = events[i].events;
          looks.emplace_back(static_cast<int>(tag & ~kPendingTag), what);
        } else if (auto it = watched_.find(tag); it != watched_.end()) {
          if (auto x = it->second.lock()) gone.push_back(std::move(x));
          watched_.erase(it);
        }
      }
    }
    for (const auto& [fd, what] : looks) look(fd, what);
    if (accepting) accept_all();
    // A request kept on the loop ends with its client; one on a worker has its call stopped,
    // and answers once that call ends: a client that only ended its sending still reads it.
    for (const auto& x : gone) {
      bool working = false;
      {
        std::scoped_lock lock(x->shared->mutex);
        if (x->stage == Stage::Parked) cut_suspended(*x);
        working = x->stage == Stage::Working;
      }
      // Outside the lock: what waits on the stop may answer at once.
      if (working) x->stop.request_stop();
    }
  }
  std::scoped_lock lock(mutex_);
  while (!pending_.empty()) close_pending(pending_.begin()->first);
}

}  // namespace quorvix::mcp
