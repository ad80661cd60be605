#include "mcp/http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <unordered_map>

#include <fmt/format.h>

#include "core/ascii.h"

namespace quorvix::mcp {

namespace {

using Clock = std::chrono::steady_clock;

// The largest body that a request for the loop is served with there; a larger one's reading
// alone would hold the loop.
constexpr std::size_t kLoopBodyLimit = 64u << 10;

// A body's first hold; it then grows by doubling, up to its length or the route's limit.
constexpr std::size_t kFirstHold = 16u << 10;

// After a refusal, what a client still sends is read and dropped for a while, so that it
// sees the answer rather than a reset; within these bounds.
constexpr std::size_t kLingerBytes = 16u << 20;
constexpr std::size_t kMostLingering = 64;
constexpr auto kLingerTime = std::chrono::seconds(5);
constexpr std::uint64_t kLingerTag = std::uint64_t{1} << 63;

// Workers made at start, up to a bound; requests wait for one while their connection is
// suspended, so the wait is counted within the connection limit.
class Workers {
 public:
  void start(std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) threads_.emplace_back([this] { work(); });
  }
  void push(std::function<void()> job) {
    {
      std::scoped_lock lock(mutex_);
      if (stopped_) return;
      jobs_.push_back(std::move(job));
    }
    arrived_.notify_one();
  }
  // Jobs not yet begun are dropped; those at work are waited for.
  void stop() {
    std::deque<std::function<void()>> left;
    {
      std::scoped_lock lock(mutex_);
      stopped_ = true;
      left.swap(jobs_);
    }
    arrived_.notify_all();
    left.clear();
    for (std::thread& t : threads_) t.join();
    threads_.clear();
  }

 private:
  void work() {
    while (true) {
      std::function<void()> job;
      {
        std::unique_lock lock(mutex_);
        arrived_.wait(lock, [&] { return stopped_ || !jobs_.empty(); });
        if (stopped_) return;
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      job();
    }
  }

  std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::thread> threads_;
  bool stopped_ = false;
};

// What every exchange of one server shares, alive as long as any exchange is.
struct Shared {
  std::mutex mutex;  // the fields below, and each exchange's answer, suspension and cut
  bool stopping = false;
  std::set<Exchange*> suspended;
  std::stop_source stop;
  int watch_fd = -1;  // the epoll set that watches parked connections for their client's end
  Workers workers;    // here, so that a reply kept past the server's end hands over to no one

  std::size_t budget = 0;
  std::atomic<std::size_t> held{0};  // body bytes held at this moment

  bool reserve(std::size_t bytes) {
    std::size_t now = held.load();
    do {
      if (bytes > budget || now > budget - bytes) return false;
    } while (!held.compare_exchange_weak(now, now + bytes));
    return true;
  }
};

HttpAnswer plain(int status, std::string_view text) {
  return HttpAnswer::text(status, std::string(text), "text/plain; charset=utf-8");
}

const HttpAnswer& too_large() {
  static const HttpAnswer answer = plain(413, "Payload Too Large");
  return answer;
}

const HttpAnswer& busy() {
  static const HttpAnswer answer = [] {
    HttpAnswer busy = plain(503, "Too many requests at once; try again in a moment.");
    busy.headers.emplace_back("Retry-After", "1");
    return busy;
  }();
  return answer;
}

}  // namespace

struct Exchange {
  std::shared_ptr<Shared> shared;
  MHD_Connection* connection = nullptr;
  int fd = -1;
  HttpRequest request;
  HttpRoute route;
  std::optional<std::size_t> length;  // none for a chunked body
  bool running = false;
  std::atomic<std::size_t> reserved{0};
  Clock::time_point body_deadline;
  // Under shared->mutex.
  bool suspended = false;
  bool parked = false;  // suspended on the loop, its end watched for
  // Goes on on a worker, so a client that ends its sending half still gets the answer.
  bool handed_over = false;
  bool cut = false;
  std::optional<HttpAnswer> answer;

  void release() { shared->held -= reserved.exchange(0); }
  ~Exchange() { release(); }
};

namespace {

// Ends a suspended request without an answer: resumed, its connection closes. Under
// shared->mutex.
void cut_suspended(Exchange& x) {
  x.cut = true;
  x.suspended = false;
  x.shared->suspended.erase(&x);
  MHD_resume_connection(x.connection);
}

}  // namespace

std::optional<std::string> HttpRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (core::ascii_iequal(key, name)) return value;
  }
  return std::nullopt;
}

std::optional<std::string> HttpRequest::query_value(std::string_view name) const {
  for (const auto& [key, value] : query) {
    if (key == name) return value;
  }
  return std::nullopt;
}

HttpAnswer HttpAnswer::text(int status, std::string body, std::string content_type) {
  return {
      status, std::move(content_type), {}, std::make_shared<const std::string>(std::move(body))};
}

HttpAnswer HttpAnswer::empty(int status) { return {status, {}, {}, nullptr}; }

HttpRoute HttpRoute::refuse(HttpAnswer answer, std::size_t body_limit) {
  HttpRoute route;
  route.refusal = std::move(answer);
  route.body_limit = body_limit;
  return route;
}

HttpReply::HttpReply(std::shared_ptr<Exchange> exchange) : exchange_(std::move(exchange)) {}

HttpReply& HttpReply::operator=(HttpReply&& other) noexcept {
  if (this != &other) {
    if (exchange_) send(HttpAnswer::empty(500));
    exchange_ = std::move(other.exchange_);
  }
  return *this;
}

HttpReply::~HttpReply() {
  if (exchange_) send(HttpAnswer::empty(500));
}

bool HttpReply::gone() const {
  if (!exchange_) return true;
  std::scoped_lock lock(exchange_->shared->mutex);
  return exchange_->cut;
}

std::stop_token HttpReply::stopping() const {
  return exchange_ ? exchange_->shared->stop.get_token() : std::stop_token();
}

void HttpReply::send(HttpAnswer answer) {
  const std::shared_ptr<Exchange> x = std::move(exchange_);
  if (!x) return;
  x->release();  // the body is done with
  std::scoped_lock lock(x->shared->mutex);
  if (x->cut || x->answer) return;
  x->answer = std::move(answer);
  // Not suspended: the loop that serves the request takes the answer when its handler ends.
  if (!x->suspended) return;
  if (x->parked) ::epoll_ctl(x->shared->watch_fd, EPOLL_CTL_DEL, x->fd, nullptr);
  x->suspended = false;
  x->shared->suspended.erase(x.get());
  MHD_resume_connection(x->connection);
}

void HttpReply::hand_over(std::function<void(HttpReply)> job) {
  if (!exchange_) return;
  Shared& shared = *exchange_->shared;
  {
    std::scoped_lock lock(shared.mutex);
    exchange_->handed_over = true;
  }
  shared.workers.push([job = std::move(job), reply = std::make_shared<HttpReply>(
                                                 std::move(*this))] { job(std::move(*reply)); });
}

namespace {

struct Field {
  const char* key;
  std::size_t key_size;
  const char* value;
  std::size_t value_size;
};

MHD_Result collect(void* cls, MHD_ValueKind, const char* key, size_t key_size, const char* value,
                   size_t value_size) {
  static_cast<std::vector<Field>*>(cls)->push_back({key, key_size, value, value ? value_size : 0});
  return MHD_YES;
}

// Head lines end only at CRLF, and a head holds no NUL and no lone CR. libmicrohttpd reads a
// head in place in the connection's buffer: it ends a line at its LF, whether a CR comes
// before it or not, and writes NULs over the line end, the colon and the blanks of the request
// line; a NUL sent inside a line cuts the field short there. So between one field's end and
// the next field's start lie exactly two bytes where the line ended in CRLF, one for a bare
// LF, and more where a NUL cut the line; the head's size as received closes the sum. A lone
// CR stays inside the value.
bool head_is_clean(MHD_Connection* c, const char* method, const char* url, std::size_t raw_target,
                   const char* version, const std::vector<Field>& fields) {
  const MHD_ConnectionInfo* info =
      MHD_get_connection_info(c, MHD_CONNECTION_INFO_REQUEST_HEADER_SIZE);
  if (!info) return false;
  const char* start = method;
  const char* end = start + info->header_size;
  const auto inside = [&](const char* p) { return p >= start && p <= end; };
  if (!inside(url) || !inside(version) || url != method + std::strlen(method) + 1 ||
      version != url + raw_target + 1) {
    return false;
  }
  const char* at = version + std::strlen(version);
  for (const Field& f : fields) {
    if (!inside(f.key) || !inside(f.value) || f.key != at + 2) return false;
    const char* colon = f.key + f.key_size;
    if (colon >= f.value) return false;
    for (const char* p = colon + 1; p < f.value; ++p) {
      if (*p != ' ' && *p != '\t') return false;
    }
    if (std::memchr(f.key, '\r', f.key_size) || std::memchr(f.value, '\r', f.value_size)) {
      return false;
    }
    at = f.value + f.value_size;
  }
  return at + 4 == end;
}

// Whether the client has ended its sending half. The library reads a request's last bytes and
// that end in one go and sees the end only at the socket's next event, which never comes: an
// answer given in the same turn must close the connection, or it waits out the idle time.
bool sending_ended(int fd) {
  char byte = 0;
  return fd >= 0 && ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}

int fd_of(MHD_Connection* c) {
  const MHD_ConnectionInfo* info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CONNECTION_FD);
  return info ? info->connect_fd : -1;
}

// The open-file limit, raised once to the hard limit, and the files open now.
std::size_t free_files() {
  static std::once_flag raised;
  std::call_once(raised, [] {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
    limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, rlim_t{1} << 20);
    ::setrlimit(RLIMIT_NOFILE, &limit);
  });
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  std::error_code error;
  std::size_t open = 0;
  for (auto it = std::filesystem::directory_iterator("/proc/self/fd", error);
       !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
    ++open;
  }
  const auto soft = static_cast<std::size_t>(std::min<rlim_t>(limit.rlim_cur, rlim_t{1} << 20));
  return soft > open ? soft - open : 0;
}

}  // namespace

// Every open connection, watched on a thread of its own for three things the library does not
// do. A head must come whole by its deadline: the library times out silence only, so a head
// sent a byte at a time could hold a connection for hours. At the connection limit, the oldest
// connection that has shown no credential makes room for the newest, so that callers without
// one cannot keep out a caller with one. And a parked request ends when its client goes, which
// the library does not see while the connection is suspended. A connection is ended by
// shutting its socket; the library then closes it as the client's end. The library tells of a
// connection's end before it closes the socket, and both happen under `mutex_` here, so a
// socket is never shut once its number may be another's.
class Connections {
 public:
  explicit Connections(Clock::duration head_time) : head_time_(head_time) {
    epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
    wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u64 = 0;
    ::epoll_ctl(epoll_, EPOLL_CTL_ADD, wake_, &event);
  }
  ~Connections() {
    stop();
    for (const auto& [fd, linger] : lingering_) ::close(fd);
    ::close(wake_);
    ::close(epoll_);
  }
  int epoll_fd() const { return epoll_; }

  void start(std::size_t limit) {
    limit_ = limit;
    thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
  }
  void stop() {
    if (!thread_.joinable()) return;
    thread_.request_stop();
    wake();
    thread_.join();
  }
  // A new connection, whose head is awaited from now on; past the limit, another makes room.
  void opened(MHD_Connection* c, int fd) {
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
  // Ends every connection, and each that opens from now on, and waits up to `time` for the
  // library to close them all. The library's threads must handle no connection once it is
  // told to stop: a request line it refuses then makes it read a null answer.
  void end_all(Clock::duration time) {
    std::unique_lock lock(mutex_);
    ending_all_ = true;
    for (auto& [c, entry] : entries_) end(entry);
    all_closed_.wait_for(lock, time, [&] { return entries_.empty(); });
  }
  // The next head is awaited (the answer went out): until it shows its credential, the
  // connection may make room.
  void await(MHD_Connection* c) {
    std::scoped_lock lock(mutex_);
    if (auto it = entries_.find(c); it != entries_.end()) {
      it->second.admitted = false;
      await_locked(it->second);
    }
  }
  void head_came(MHD_Connection* c, bool admitted) {
    std::scoped_lock lock(mutex_);
    if (auto it = entries_.find(c); it != entries_.end()) {
      it->second.by.reset();
      it->second.admitted = admitted;
    }
  }
  // The request waits on the loop until it is answered: its client's end cuts it. Under
  // shared->mutex, while the connection is suspended.
  void park(const std::shared_ptr<Exchange>& x) {
    std::scoped_lock lock(mutex_);
    auto it = entries_.find(x->connection);
    if (it == entries_.end()) return;
    parked_[it->second.seq] = x;
    epoll_event event{};
    event.events = EPOLLRDHUP | EPOLLONESHOT;
    event.data.u64 = it->second.seq;
    if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, x->fd, &event) != 0 && errno == EEXIST) {
      ::epoll_ctl(epoll_, EPOLL_CTL_MOD, x->fd, &event);
    }
    x->parked = true;
  }
  // The connection ends after a refusal while its client may still be sending: its socket is
  // kept open past the library's close, read and dropped until the client ends or the bounds
  // are met.
  void linger(int fd) {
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
  void closed(MHD_Connection* c) {
    std::scoped_lock lock(mutex_);
    if (auto it = entries_.find(c); it != entries_.end()) {
      parked_.erase(it->second.seq);
      ending_ -= it->second.ended;
      entries_.erase(it);
    }
    if (entries_.empty()) all_closed_.notify_all();
  }

 private:
  struct Entry {
    int fd = -1;
    std::uint64_t seq = 0;  // the order of opening
    std::optional<Clock::time_point> by;
    bool admitted = false;
    bool ended = false;  // shut, and about to close
  };

  void wake() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto n = ::write(wake_, &one, sizeof(one));
  }
  void await_locked(Entry& entry) {
    entry.by = Clock::now() + head_time_;
    // Later than every deadline already known, unless none was.
    if (*entry.by < next_wake_) {
      next_wake_ = *entry.by;
      wake();
    }
  }
  void end(Entry& entry) {
    if (entry.fd >= 0) ::shutdown(entry.fd, SHUT_RDWR);
    ending_ += !entry.ended;
    entry.ended = true;
    entry.by.reset();
  }
  // Ends the oldest connection that shows no credential, one awaiting its head before one
  // whose answer is under way; never `newest`.
  void make_room(MHD_Connection* newest) {
    Entry* waiting = nullptr;
    Entry* other = nullptr;
    for (auto& [c, entry] : entries_) {
      if (c == newest || entry.admitted || entry.ended) continue;
      Entry*& best = entry.by ? waiting : other;
      if (!best || entry.seq < best->seq) best = &entry;
    }
    if (Entry* oldest = waiting ? waiting : other) end(*oldest);
  }

  // Reads what a lingering client sent; closes it at its end or past the bounds.
  void drop_input(int fd) {
    auto it = lingering_.find(fd);
    if (it == lingering_.end()) return;
    std::array<char, 16384> sink{};
    const ssize_t n = ::recv(fd, sink.data(), sink.size(), MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
    if (n > 0 && (it->second.dropped += static_cast<std::size_t>(n)) <= kLingerBytes) return;
    ::close(fd);
    lingering_.erase(it);
  }

  void run(const std::stop_token& stop) {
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
        std::erase_if(lingering_, [&](const auto& item) {
          if (item.second.until > now) {
            next_wake_ = std::min(next_wake_, item.second.until);
            return false;
          }
          ::close(item.first);
          return true;
        });
        wait_ms = static_cast<int>(
            std::chrono::ceil<std::chrono::milliseconds>(next_wake_ - now).count());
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
          } else if (auto it = parked_.find(events[i].data.u64); it != parked_.end()) {
            if (auto x = it->second.lock()) gone.push_back(std::move(x));
            parked_.erase(it);
          }
        }
      }
      for (const auto& x : gone) {
        std::scoped_lock lock(x->shared->mutex);
        if (x->suspended && !x->cut) cut_suspended(*x);
      }
    }
  }

  Clock::duration head_time_;
  std::size_t limit_ = 0;
  int epoll_ = -1;
  int wake_ = -1;
  std::mutex mutex_;
  std::map<MHD_Connection*, Entry> entries_;
  std::unordered_map<std::uint64_t, std::weak_ptr<Exchange>> parked_;  // by seq
  struct Linger {
    Clock::time_point until;
    std::size_t dropped = 0;
  };
  std::map<int, Linger> lingering_;  // by the socket's own copy
  std::uint64_t last_seq_ = 0;
  std::size_t ending_ = 0;  // entries shut and not yet closed
  bool ending_all_ = false;
  std::condition_variable all_closed_;
  Clock::time_point next_wake_ = Clock::time_point::max();
  std::jthread thread_;
};

struct HttpServer::Impl {
  explicit Impl(const HttpOptions& given) : options(given), connections(given.head_time) {
    shared->watch_fd = connections.epoll_fd();
  }

  HttpOptions options;
  Connections connections;
  HttpRouter router;
  std::shared_ptr<Shared> shared = std::make_shared<Shared>();
  MHD_Daemon* daemon = nullptr;
  int listener = -1;
  std::size_t limit = 0;
  std::atomic<bool> running{false};

  static void free_body(void* kept) {
    delete static_cast<std::shared_ptr<const std::string>*>(kept);
  }

  // Queues the answer; with `close`, the connection ends after it.
  static MHD_Result queue(MHD_Connection* c, const HttpAnswer& answer, bool close) {
    MHD_Response* response = nullptr;
    if (answer.body && !answer.body->empty()) {
      auto* kept = new std::shared_ptr<const std::string>(answer.body);
      response = MHD_create_response_from_buffer_with_free_callback_cls(
          answer.body->size(), const_cast<char*>(answer.body->data()), &free_body, kept);
      if (!response) free_body(kept);
    } else {
      response = MHD_create_response_from_buffer(0, nullptr, MHD_RESPMEM_PERSISTENT);
    }
    if (!response) return MHD_NO;
    if (!answer.content_type.empty()) {
      MHD_add_response_header(response, "Content-Type", answer.content_type.c_str());
    }
    for (const auto& [name, value] : answer.headers) {
      MHD_add_response_header(response, name.c_str(), value.c_str());
    }
    if (close) MHD_add_response_header(response, "Connection", "close");
    const MHD_Result queued =
        MHD_queue_response(c, static_cast<unsigned int>(answer.status), response);
    MHD_destroy_response(response);
    return queued;
  }

  // The raw target's length travels from the URI callback to the first call of the request,
  // as an odd number in place of a pointer, so that nothing is made for a request that the
  // library refuses before any handler sees it.
  static void* on_uri(void*, const char* uri, MHD_Connection*) {
    return reinterpret_cast<void*>((static_cast<std::uintptr_t>(std::strlen(uri)) << 1) | 1);
  }

  static MHD_Result on_access(void* cls, MHD_Connection* c, const char* url, const char* method,
                              const char* version, const char* data, size_t* size, void** slot) {
    auto& s = *static_cast<Impl*>(cls);
    const auto tag = reinterpret_cast<std::uintptr_t>(*slot);
    if (tag == 0 || (tag & 1) != 0) {
      const std::size_t raw_target = tag == 0 ? std::strlen(url) : tag >> 1;
      *slot = nullptr;
      return s.begin(c, url, method, version, raw_target, slot);
    }
    Exchange& x = **static_cast<std::shared_ptr<Exchange>*>(*slot);
    if (*size > 0) {
      const bool in_time = s.take_body(x, data, *size);
      *size = 0;
      return in_time ? MHD_YES : MHD_NO;
    }
    return s.finish(x, *static_cast<std::shared_ptr<Exchange>*>(*slot));
  }

  static void on_connection(void* cls, MHD_Connection* c, void**,
                            MHD_ConnectionNotificationCode code) {
    auto& s = *static_cast<Impl*>(cls);
    if (code == MHD_CONNECTION_NOTIFY_STARTED) {
      s.connections.opened(c, fd_of(c));
    } else {
      s.connections.closed(c);
    }
  }

  static void on_completed(void* cls, MHD_Connection* c, void** slot, MHD_RequestTerminationCode) {
    // The next request's head is awaited from here.
    static_cast<Impl*>(cls)->connections.await(c);
    const auto tag = reinterpret_cast<std::uintptr_t>(*slot);
    if (tag == 0 || (tag & 1) != 0) return;
    auto* holder = static_cast<std::shared_ptr<Exchange>*>(*slot);
    {
      // A reply that comes later goes nowhere.
      std::scoped_lock lock((*holder)->shared->mutex);
      (*holder)->cut = true;
    }
    delete holder;
    *slot = nullptr;
  }

  MHD_Result begin(MHD_Connection* c, const char* url, const char* method, const char* version,
                   std::size_t raw_target, void** slot) {
    connections.head_came(c, false);
    std::vector<Field> fields;
    MHD_get_connection_values_n(c, MHD_HEADER_KIND, &collect, &fields);
    if (!head_is_clean(c, method, url, raw_target, version, fields)) {
      return queue(c, plain(400, "Bad Request"), true);
    }
    HttpRequest head;
    head.method = method;
    head.path = url;
    std::size_t lengths = 0;
    std::optional<std::size_t> length;
    std::optional<std::string> coding;
    for (const Field& f : fields) {
      head.headers.emplace_back(std::string(f.key, f.key_size), std::string(f.value, f.value_size));
      std::string& value = head.headers.back().second;
      while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.pop_back();
      if (core::ascii_iequal(head.headers.back().first, "content-length")) {
        ++lengths;
        length = static_cast<std::size_t>(std::strtoull(value.c_str(), nullptr, 10));
      } else if (core::ascii_iequal(head.headers.back().first, "transfer-encoding")) {
        if (coding) lengths = 2;
        coding = value;
      }
    }
    // One framing only: two lengths, a length beside a coding, or a coding other than
    // chunked would each leave the body's end in doubt.
    if (lengths > 1 || (coding && (length || !core::ascii_iequal(*coding, "chunked")))) {
      return queue(c, plain(400, "Bad Request"), true);
    }
    std::vector<Field> query;
    MHD_get_connection_values_n(c, MHD_GET_ARGUMENT_KIND, &collect, &query);
    for (const Field& f : query) {
      head.query.emplace_back(std::string(f.key, f.key_size), std::string(f.value, f.value_size));
    }

    HttpRoute route = router(head);
    // A refusal goes out at once, whatever of the body is still to come; the connection
    // then ends, since the rest of that body is never read. A length past the limit comes
    // first, so that such a body is never taken for a check.
    const bool body_follows = coding || length.value_or(0) > 0;
    if (body_follows && (route.refusal || (length && *length > route.body_limit))) {
      connections.linger(fd_of(c));
    }
    if (length && *length > route.body_limit) return queue(c, too_large(), true);
    if (route.refusal) return queue(c, *route.refusal, body_follows);
    connections.head_came(c, route.admitted);

    auto x = std::make_shared<Exchange>();
    x->shared = shared;
    x->connection = c;
    x->fd = fd_of(c);
    x->request = std::move(head);
    x->route = std::move(route);
    x->length = length;
    x->body_deadline = Clock::now() + options.body_time;
    *slot = new std::shared_ptr<Exchange>(std::move(x));
    return MHD_YES;
  }

  // Keeps the body as it comes, within the route's limit and the budget, which counts what is
  // held rather than what a body may bring. Past either, the refusal goes out at once.
  bool take_body(Exchange& x, const char* data, std::size_t size) {
    std::string& body = x.request.body;
    if (size > x.route.body_limit - body.size()) return refuse_now(x, too_large());
    if (body.size() + size > body.capacity()) {
      const std::size_t ceiling = x.length.value_or(x.route.body_limit);
      const std::size_t hold =
          std::min(ceiling, std::max({body.size() + size, 2 * body.capacity(), kFirstHold}));
      if (!shared->reserve(hold - x.reserved)) return refuse_now(x, busy());
      x.reserved = hold;
      body.reserve(hold);
    }
    body.append(data, size);
    return Clock::now() <= x.body_deadline;
  }

  // An answer in the middle of a body, which the library cannot queue there: written straight
  // to the socket, which the library leaves alone while its handler runs, and the connection
  // ends. It is short; what does not fit into the socket at once is dropped.
  bool refuse_now(Exchange& x, const HttpAnswer& answer) {
    const std::string_view body = answer.body ? *answer.body : std::string_view();
    std::string out = fmt::format("HTTP/1.1 {} {}\r\nConnection: close\r\n", answer.status,
                                  MHD_get_reason_phrase_for(static_cast<unsigned>(answer.status)));
    if (!answer.content_type.empty())
      out += fmt::format("Content-Type: {}\r\n", answer.content_type);
    for (const auto& [name, value] : answer.headers) out += fmt::format("{}: {}\r\n", name, value);
    out += fmt::format("Content-Length: {}\r\n\r\n{}", body.size(), body);
    if (x.fd >= 0) ::send(x.fd, out.data(), out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    connections.linger(x.fd);
    std::string().swap(x.request.body);
    x.release();
    return false;
  }

  MHD_Result finish(Exchange& x, const std::shared_ptr<Exchange>& held) {
    const bool on_loop =
        x.route.runs == HttpRoute::Runs::Loop && x.request.body.size() <= kLoopBodyLimit;
    {
      std::scoped_lock lock(shared->mutex);
      if (x.answer) return queue_kept(x);
      if (x.cut || x.running || shared->stopping) return MHD_NO;
      x.running = true;
      if (!on_loop) suspend(x);
    }
    if (!on_loop) {
      shared->workers.push([serve = x.route.serve, request = std::move(x.request),
                            reply = std::make_shared<HttpReply>(held)]() mutable {
        serve(std::move(request), std::move(*reply));
      });
      return MHD_YES;
    }
    // Served on the loop that read it: an answer given at once goes out with no suspension,
    // hand-over or wake-up; one still to come suspends the connection.
    x.route.serve(std::move(x.request), HttpReply(held));
    std::scoped_lock lock(shared->mutex);
    if (x.answer) return queue_kept(x, sending_ended(x.fd));
    if (x.cut || shared->stopping) return MHD_NO;
    suspend(x);
    if (!x.handed_over) connections.park(held);
    return MHD_YES;
  }

  // Under shared->mutex.
  static MHD_Result queue_kept(Exchange& x, bool close = false) {
    HttpAnswer answer = std::move(*x.answer);
    x.answer.reset();
    return queue(x.connection, answer, close);
  }
  void suspend(Exchange& x) {
    x.suspended = true;
    shared->suspended.insert(&x);
    MHD_suspend_connection(x.connection);
  }
};

HttpServer::HttpServer(HttpOptions options, HttpRouter router)
    : impl_(std::make_unique<Impl>(options)) {
  impl_->router = std::move(router);
  impl_->shared->budget = options.body_budget;
}

HttpServer::~HttpServer() {
  stop();
  if (impl_->listener >= 0 && !impl_->daemon) ::close(impl_->listener);
}

int HttpServer::bind_port(const std::string& host, int port, int backlog) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int yes = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  if (::inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1 ||
      ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
      ::listen(fd, backlog) != 0) {
    ::close(fd);
    return -1;
  }
  socklen_t size = sizeof(addr);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &size);
  impl_->listener = fd;
  return ntohs(addr.sin_port);
}

void HttpServer::start() {
  Impl& s = *impl_;
  if (s.listener < 0 || s.daemon) return;
  // A quarter of the files left free stays for everything else the process opens.
  // Each of the library's threads holds two files of its own.
  const std::size_t loops = std::max<std::size_t>(s.options.loops, 1);
  const std::size_t free = free_files();
  const std::size_t usable = free > 2 * loops ? free - 2 * loops : 0;
  s.limit = std::max<std::size_t>(1, std::min(s.options.most_connections, usable * 3 / 4));
  s.shared->workers.start(std::max<std::size_t>(s.options.workers, 1));
  s.connections.start(s.limit);
  s.daemon = MHD_start_daemon(
      MHD_USE_EPOLL_INTERNAL_THREAD | MHD_ALLOW_SUSPEND_RESUME, 0, nullptr, nullptr,
      &Impl::on_access, &s, MHD_OPTION_LISTEN_SOCKET, s.listener, MHD_OPTION_THREAD_POOL_SIZE,
      static_cast<unsigned int>(std::min(loops, s.limit + 1)),
      // One place past the limit: a newcomer there makes room, so that a full house of
      // callers with their credentials loses none of them.
      MHD_OPTION_CONNECTION_LIMIT, static_cast<unsigned int>(s.limit + 1),
      MHD_OPTION_CONNECTION_TIMEOUT, static_cast<unsigned int>(s.options.idle_time.count()),
      MHD_OPTION_CONNECTION_MEMORY_LIMIT, s.options.connection_memory, MHD_OPTION_NOTIFY_COMPLETED,
      &Impl::on_completed, &s, MHD_OPTION_URI_LOG_CALLBACK, &Impl::on_uri, &s,
      MHD_OPTION_NOTIFY_CONNECTION, &Impl::on_connection, &s, MHD_OPTION_END);
  if (!s.daemon) {
    s.shared->workers.stop();
    s.connections.stop();
    return;
  }
  s.running = true;
}

void HttpServer::stop() {
  Impl& s = *impl_;
  {
    std::scoped_lock lock(s.shared->mutex);
    if (s.shared->stopping) return;
    s.shared->stopping = true;
    // Suspended requests end with the connection: resumed without an answer, they close.
    while (!s.shared->suspended.empty()) cut_suspended(**s.shared->suspended.begin());
  }
  s.shared->stop.request_stop();
  if (s.daemon) {
    // Nobody new gets in, and every connection closes before the library's threads are told
    // to stop; then the library closes the listener.
    ::shutdown(s.listener, SHUT_RDWR);
    s.connections.end_all(std::chrono::seconds(2));
    MHD_stop_daemon(s.daemon);
  }
  s.connections.stop();
  s.shared->workers.stop();
  s.running = false;
}

bool HttpServer::serving() const { return impl_->running; }

std::stop_token HttpServer::stopping() const { return impl_->shared->stop.get_token(); }

std::size_t HttpServer::connection_limit() const { return impl_->limit; }

}  // namespace quorvix::mcp
