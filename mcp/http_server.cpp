#include "mcp/http_server.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>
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

#include "core/ascii.h"

namespace quorvix::mcp {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kDropLimit = 16u << 20;

// What every exchange of one server shares, alive as long as any exchange is.
struct Shared {
  std::mutex mutex;  // the fields below, and each exchange's answer, suspension and cut
  bool stopping = false;
  std::set<Exchange*> suspended;
  std::stop_source stop;

  std::size_t budget = 0;
  std::atomic<std::size_t> held{0};  // body bytes reserved at this moment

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

}  // namespace

struct Exchange {
  std::shared_ptr<Shared> shared;
  MHD_Connection* connection = nullptr;
  HttpRequest request;
  HttpRoute route;
  std::size_t received = 0;  // body bytes that came, kept or not
  bool keep_body = false;
  bool over_limit = false;
  bool running = false;
  std::atomic<std::size_t> reserved{0};
  Clock::time_point body_deadline;
  // Under shared->mutex.
  bool suspended = false;
  bool cut = false;
  std::optional<HttpAnswer> answer;

  void release() { shared->held -= reserved.exchange(0); }
  ~Exchange() { release(); }
};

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

std::stop_token HttpReply::stopping() const {
  return exchange_ ? exchange_->shared->stop.get_token() : std::stop_token();
}

void HttpReply::send(HttpAnswer answer) {
  const std::shared_ptr<Exchange> x = std::move(exchange_);
  if (!x) return;
  x->release();  // the body is done with
  std::scoped_lock lock(x->shared->mutex);
  if (x->cut || x->answer || !x->suspended) return;
  x->answer = std::move(answer);
  x->suspended = false;
  x->shared->suspended.erase(x.get());
  MHD_resume_connection(x->connection);
}

namespace {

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

// Connections whose head has not all come, with the time it must come by. libmicrohttpd
// times out silence only, so a head sent a byte at a time could hold a connection for hours:
// past its deadline the socket is shut, and the library closes the connection as the client's
// end. The library tells of a connection's end before it closes the socket, and both happen
// under `mutex` here, so a socket is never shut once its number may be another's.
class HeadDeadlines {
 public:
  explicit HeadDeadlines(Clock::duration time) : time_(time) {}

  void start() {
    thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
  }
  void stop() {
    if (!thread_.joinable()) return;
    thread_.request_stop();
    changed_.notify_all();
    thread_.join();
  }
  // A head is awaited from now on (a new connection, or one whose answer went out).
  void await(MHD_Connection* c, int fd) {
    {
      std::scoped_lock lock(mutex_);
      auto it = fd >= 0 ? entries_.try_emplace(c).first : entries_.find(c);
      if (it == entries_.end()) return;  // a request that ended with its connection
      if (fd >= 0) it->second.fd = fd;
      it->second.by = Clock::now() + time_;
      changed_flag_ = true;
    }
    changed_.notify_all();
  }
  void head_came(MHD_Connection* c) {
    std::scoped_lock lock(mutex_);
    if (auto it = entries_.find(c); it != entries_.end()) it->second.by.reset();
  }
  void closed(MHD_Connection* c) {
    std::scoped_lock lock(mutex_);
    entries_.erase(c);
  }

 private:
  struct Entry {
    int fd = -1;
    std::optional<Clock::time_point> by;
  };

  void run(const std::stop_token& stop) {
    std::unique_lock lock(mutex_);
    while (!stop.stop_requested()) {
      auto next = Clock::now() + std::chrono::hours(1);
      const auto now = Clock::now();
      for (auto& [c, entry] : entries_) {
        if (!entry.by) continue;
        if (*entry.by <= now) {
          if (entry.fd >= 0) ::shutdown(entry.fd, SHUT_RDWR);
          entry.by.reset();
        } else {
          next = std::min(next, *entry.by);
        }
      }
      changed_.wait_until(lock, stop, next, [this] { return changed_flag_; });
      changed_flag_ = false;
    }
  }

  Clock::duration time_;
  std::mutex mutex_;
  std::condition_variable_any changed_;
  std::map<MHD_Connection*, Entry> entries_;
  bool changed_flag_ = false;
  std::jthread thread_;
};

struct HttpServer::Impl {
  explicit Impl(const HttpOptions& given) : options(given), heads(given.head_time) {}

  HttpOptions options;
  HeadDeadlines heads;
  HttpRouter router;
  std::shared_ptr<Shared> shared = std::make_shared<Shared>();
  Workers workers;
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
      const MHD_ConnectionInfo* info =
          MHD_get_connection_info(c, MHD_CONNECTION_INFO_CONNECTION_FD);
      s.heads.await(c, info ? info->connect_fd : -1);
    } else {
      s.heads.closed(c);
    }
  }

  static void on_completed(void* cls, MHD_Connection* c, void** slot, MHD_RequestTerminationCode) {
    // The next request's head is awaited from here.
    static_cast<Impl*>(cls)->heads.await(c, -1);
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
    heads.head_came(c);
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
    const bool chunked = coding.has_value();
    const bool over = length && *length > route.body_limit;
    // A body a little too large is read and dropped, so that a client still sending it sees
    // the refusal rather than a reset; a larger one is refused at once.
    if (over && *length - route.body_limit > kDropLimit) return queue(c, too_large(), true);
    if (route.refusal && !chunked && !over) {
      return queue(c, *route.refusal, length.value_or(0) > 0);
    }

    auto x = std::make_shared<Exchange>();
    x->shared = shared;
    x->connection = c;
    x->request = std::move(head);
    x->route = std::move(route);
    x->body_deadline = Clock::now() + options.body_time;
    x->over_limit = over;
    if (!x->route.refusal && !over) {
      // The whole limit for a body of unknown length, so that it can never outgrow its share.
      const std::size_t want = chunked ? x->route.body_limit : length.value_or(0);
      if (want > 0) {
        if (!shared->reserve(want)) {
          HttpAnswer busy = plain(503, "Too many requests at once; try again in a moment.");
          busy.headers.emplace_back("Retry-After", "1");
          return queue(c, busy, true);
        }
        x->reserved = want;
        if (!chunked) x->request.body.reserve(want);
      }
      x->keep_body = true;
    }
    *slot = new std::shared_ptr<Exchange>(std::move(x));
    return MHD_YES;
  }

  // Counts the body's bytes as they come, keeping them only for a request to be served.
  bool take_body(Exchange& x, const char* data, std::size_t size) {
    x.received += size;
    if (x.received > x.route.body_limit) {
      if (!x.over_limit) {
        x.over_limit = true;
        std::string().swap(x.request.body);
        x.release();
      }
    } else if (x.keep_body) {
      x.request.body.append(data, size);
    }
    return Clock::now() <= x.body_deadline;
  }

  MHD_Result finish(Exchange& x, const std::shared_ptr<Exchange>& held) {
    {
      std::scoped_lock lock(shared->mutex);
      if (x.answer) {
        HttpAnswer answer = std::move(*x.answer);
        x.answer.reset();
        return queue(x.connection, answer, false);
      }
      if (x.cut || x.running) return MHD_NO;
    }
    if (x.over_limit) return queue(x.connection, too_large(), true);
    if (x.route.refusal) return queue(x.connection, *x.route.refusal, false);
    {
      std::scoped_lock lock(shared->mutex);
      if (shared->stopping) return MHD_NO;
      x.running = true;
      x.suspended = true;
      shared->suspended.insert(&x);
      MHD_suspend_connection(x.connection);
    }
    HttpReply reply(held);
    if (x.route.runs == HttpRoute::Runs::Loop) {
      x.route.serve(std::move(x.request), std::move(reply));
    } else {
      workers.push([serve = x.route.serve, request = std::move(x.request),
                    reply = std::make_shared<HttpReply>(std::move(reply))]() mutable {
        serve(std::move(request), std::move(*reply));
      });
    }
    return MHD_YES;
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
  s.limit = std::max<std::size_t>(1, std::min(s.options.most_connections, free_files() * 3 / 4));
  s.workers.start(std::max<std::size_t>(s.options.workers, 1));
  s.daemon = MHD_start_daemon(
      MHD_USE_EPOLL_INTERNAL_THREAD | MHD_ALLOW_SUSPEND_RESUME, 0, nullptr, nullptr,
      &Impl::on_access, &s, MHD_OPTION_LISTEN_SOCKET, s.listener, MHD_OPTION_CONNECTION_LIMIT,
      static_cast<unsigned int>(s.limit), MHD_OPTION_CONNECTION_TIMEOUT,
      static_cast<unsigned int>(s.options.idle_time.count()), MHD_OPTION_CONNECTION_MEMORY_LIMIT,
      s.options.connection_memory, MHD_OPTION_NOTIFY_COMPLETED, &Impl::on_completed, &s,
      MHD_OPTION_URI_LOG_CALLBACK, &Impl::on_uri, &s, MHD_OPTION_NOTIFY_CONNECTION,
      &Impl::on_connection, &s, MHD_OPTION_END);
  if (!s.daemon) {
    s.workers.stop();
    return;
  }
  s.heads.start();
  s.running = true;
}

void HttpServer::stop() {
  Impl& s = *impl_;
  {
    std::scoped_lock lock(s.shared->mutex);
    if (s.shared->stopping) return;
    s.shared->stopping = true;
    // Suspended requests end with the connection: resumed without an answer, they close.
    for (Exchange* x : s.shared->suspended) {
      x->cut = true;
      x->suspended = false;
      MHD_resume_connection(x->connection);
    }
    s.shared->suspended.clear();
  }
  s.shared->stop.request_stop();
  if (s.daemon) MHD_stop_daemon(s.daemon);  // closes the listener and every connection
  s.heads.stop();
  s.workers.stop();
  s.running = false;
}

bool HttpServer::serving() const { return impl_->running; }

std::stop_token HttpServer::stopping() const { return impl_->shared->stop.get_token(); }

std::size_t HttpServer::connection_limit() const { return impl_->limit; }

}  // namespace quorvix::mcp
