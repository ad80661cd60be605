#include "mcp/http_connections.h"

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
// How long a suspended request runs before its client's end is watched for.
constexpr auto kWatchDelay = std::chrono::milliseconds(20);

// Whether the client has ended its sending half, with nothing of it left unread.
bool sending_ended(int fd) {
  char byte = 0;
  return fd >= 0 && ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}

}  // namespace

Connections::Connections(Clock::duration head_time) : head_time_(head_time) {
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

void Connections::start(std::size_t limit) {
  limit_ = limit;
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
  entry.fd = fd;
  entry.seq = ++last_seq_;
  await_locked(entry);
  if (ending_all_) {
    end(entry);
  } else if (entries_.size() - ending_ > limit_) {
    make_room(c);
  }
}

void Connections::closed(MHD_Connection* c) {
  std::scoped_lock lock(mutex_);
  if (auto it = entries_.find(c); it != entries_.end()) {
    watched_.erase(it->second.seq);
    ending_ -= it->second.ended;
    entries_.erase(it);
  }
  if (entries_.empty()) all_closed_.notify_all();
}

void Connections::end_all(Clock::duration time) {
  std::unique_lock lock(mutex_);
  ending_all_ = true;
  for (auto& [c, entry] : entries_) end(entry);
  all_closed_.wait_for(lock, time, [&] { return entries_.empty(); });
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

// Every loop tries the waiting accept again, and fails, until the library has closed the
// connection ended for it: one ended and not yet closed is room enough, or a burst would end
// every connection, the newcomer's too once it is in.
void Connections::accept_failed() {
  std::scoped_lock lock(mutex_);
  if (ending_ == 0) make_room(nullptr);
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
  if (!to_watch_.empty()) next_wake_ = std::min(next_wake_, to_watch_.front().first);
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

// Ends the oldest connection that shows no credential, one awaiting its head before one
// whose answer is under way. Only where every connection showed its credential does the
// oldest of those that wait, answered, for their next head go; one whose request is under way
// never does, nor `newest`.
void Connections::make_room(MHD_Connection* newest) {
  Entry* waiting = nullptr;
  Entry* other = nullptr;
  Entry* idle = nullptr;
  for (auto& [c, entry] : entries_) {
    if (c == newest || entry.ended || (entry.admitted && !entry.by)) continue;
    Entry*& best = entry.admitted ? idle : entry.by ? waiting : other;
    if (!best || entry.seq < best->seq) best = &entry;
  }
  if (Entry* oldest = waiting ? waiting : other ? other : idle) end(*oldest);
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

void Connections::run(const std::stop_token& stop) {
  std::array<epoll_event, 64> events{};
  while (!stop.stop_requested()) {
    int wait_ms = 0;
    {
      std::scoped_lock lock(mutex_);
      const auto now = Clock::now();
      next_wake_ = now + std::chrono::hours(1);
      for (auto& [c, entry] : entries_) {
        if (!entry.by) continue;
        if (*entry.by <= now) {
          end(entry);
        } else {
          next_wake_ = std::min(next_wake_, *entry.by);
        }
      }
      start_watching(now);
      std::erase_if(lingering_, [&](const auto& item) {
        if (item.second.until > now) {
          next_wake_ = std::min(next_wake_, item.second.until);
          return false;
        }
        ::close(item.first);
        return true;
      });
      wait_ms =
          static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(next_wake_ - now).count());
    }
    const int n = ::epoll_wait(epoll_, events.data(), static_cast<int>(events.size()), wait_ms);
    std::vector<std::shared_ptr<Exchange>> gone;
    {
      std::scoped_lock lock(mutex_);
      for (int i = 0; i < n; ++i) {
        if (events[i].data.u64 == 0) {
          std::uint64_t count = 0;
          [[maybe_unused]] const auto read = ::read(wake_, &count, sizeof(count));
        } else if ((events[i].data.u64 & kLingerTag) != 0) {
          drop_input(static_cast<int>(events[i].data.u64 & ~kLingerTag));
        } else if (auto it = watched_.find(events[i].data.u64); it != watched_.end()) {
          if (auto x = it->second.lock()) gone.push_back(std::move(x));
          watched_.erase(it);
        }
      }
    }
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
}

}  // namespace quorvix::mcp
