#include "mcp/http_front.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/ascii.h"

namespace quorvix::mcp {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kHeadLimit = 65'536;
constexpr std::size_t kReadChunk = 65'536;
// Chunk framing beyond the data (sizes, extensions, line ends): a body of one-byte chunks
// is legal, but its framing is bounded too.
constexpr std::size_t kFramingFactor = 8;
constexpr auto kDrainTime = std::chrono::milliseconds(1'000);
constexpr std::size_t kDrainLimit = 16u << 20;
constexpr auto kWriteTime = std::chrono::seconds(5);

// The methods the HTTP layer parses; it refuses any other before a handler sees it.
constexpr std::array<std::string_view, 10> kKnownMethods = {
    "GET", "HEAD", "POST", "PUT", "DELETE", "CONNECT", "OPTIONS", "TRACE", "PATCH", "PRI"};

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

struct HeadLine {
  std::string_view name, value;
};

// The request line's parts and the header lines of a head (its text before the empty line).
struct Head {
  std::string_view method, target, version;
  std::vector<HeadLine> lines;
};

std::optional<Head> parse_head(std::string_view head) {
  Head out;
  std::size_t end = head.find("\r\n");
  std::string_view request_line = head.substr(0, end);
  std::size_t sp1 = request_line.find(' ');
  std::size_t sp2 = sp1 == std::string_view::npos ? sp1 : request_line.find(' ', sp1 + 1);
  if (sp2 == std::string_view::npos) return std::nullopt;
  out.method = request_line.substr(0, sp1);
  out.target = request_line.substr(sp1 + 1, sp2 - sp1 - 1);
  out.version = request_line.substr(sp2 + 1);
  while (end != std::string_view::npos) {
    std::size_t next = head.find("\r\n", end + 2);
    std::string_view line = head.substr(end + 2, next == head.npos ? head.npos : next - end - 2);
    end = next;
    if (line.empty()) continue;
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    out.lines.push_back({line.substr(0, colon), trim(line.substr(colon + 1))});
  }
  return out;
}

// Hex digits of a chunk size, up to ";" or the line end; none for anything else.
std::optional<std::size_t> chunk_size(std::string_view line) {
  line = trim(line.substr(0, line.find(';')));
  if (line.empty() || line.size() > 15) return std::nullopt;
  std::size_t n = 0;
  for (char c : line) {
    int digit = c >= '0' && c <= '9'   ? c - '0'
                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                       : -1;
    if (digit < 0) return std::nullopt;
    n = n * 16 + static_cast<std::size_t>(digit);
  }
  return n;
}

RequestFrame frame_chunked(std::string_view bytes, std::size_t at, std::size_t body_limit) {
  using State = RequestFrame::State;
  const std::size_t body_start = at;
  const std::size_t framing_limit = body_limit + body_limit / kFramingFactor + kHeadLimit;
  std::size_t data = 0;
  while (true) {
    std::size_t line_end = bytes.find("\r\n", at);
    if (line_end == std::string_view::npos) {
      return {bytes.size() - body_start > framing_limit ? State::TooLarge : State::More, 0};
    }
    auto size = chunk_size(bytes.substr(at, line_end - at));
    if (!size) return {State::Bad, 0};
    if (*size > body_limit - data) return {State::TooLarge, 0};
    data += *size;
    at = line_end + 2;
    if (*size == 0) break;
    if (bytes.size() < at + *size + 2) {
      return {bytes.size() - body_start > framing_limit ? State::TooLarge : State::More, 0};
    }
    if (bytes.substr(at + *size, 2) != "\r\n") return {State::Bad, 0};
    at += *size + 2;
    if (at - body_start > framing_limit) return {State::TooLarge, 0};
  }
  // Trailer lines, then the empty line that ends the body.
  while (true) {
    std::size_t line_end = bytes.find("\r\n", at);
    if (line_end == std::string_view::npos) {
      return {bytes.size() - at > kHeadLimit ? State::TooLarge : State::More, 0};
    }
    bool empty = line_end == at;
    at = line_end + 2;
    if (empty) return {State::Whole, at};
  }
}

// The head asks "Expect: 100-continue".
bool asks_to_continue(std::string_view bytes) {
  auto head = parse_head(bytes.substr(0, bytes.find("\r\n\r\n")));
  if (!head) return false;
  return std::ranges::any_of(head->lines, [](const HeadLine& line) {
    return core::ascii_iequal(line.name, "expect") &&
           core::ascii_iequal(line.value, "100-continue");
  });
}

// A shared text for a refusal that the front gives itself; the connection closes after it.
std::string refusal(int status) {
  std::string_view reason = status == 413   ? "Payload Too Large"
                            : status == 431 ? "Request Header Fields Too Large"
                                            : "Bad Request";
  return fmt::format(
      "HTTP/1.1 {} {}\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: "
      "{}\r\nConnection: close\r\n\r\n{}",
      status, reason, reason.size(), reason);
}

// Sends all of it on a non-blocking socket, waiting for room up to the write time-out.
bool send_all(int fd, std::string_view bytes) {
  const auto deadline = Clock::now() + kWriteTime;
  while (!bytes.empty()) {
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return false;
      pollfd p{fd, POLLOUT, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) return false;
      continue;
    }
    return false;
  }
  return true;
}

// One request already read whole, for the HTTP layer: reads come from memory, writes go to
// the connection.
class HeldRequest : public httplib::Stream {
 public:
  HeldRequest(int fd, std::string_view bytes) : fd_(fd), bytes_(bytes) {}

  bool is_readable() const override { return !bytes_.empty(); }
  bool is_writable() const override { return !failed_; }
  ssize_t read(char* ptr, size_t size) override {
    std::size_t n = std::min(size, bytes_.size());
    std::copy_n(bytes_.data(), n, ptr);
    bytes_.remove_prefix(n);
    return static_cast<ssize_t>(n);
  }
  ssize_t write(const char* ptr, size_t size) override {
    if (failed_ || !send_all(fd_, {ptr, size})) {
      failed_ = true;
      return -1;
    }
    return static_cast<ssize_t>(size);
  }
  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    address(::getpeername, ip, port);
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    address(::getsockname, ip, port);
  }
  socket_t socket() const override { return fd_; }
  bool failed() const { return failed_; }

 private:
  template <class Get>
  void address(Get get, std::string& ip, int& port) const {
    sockaddr_in addr{};
    socklen_t size = sizeof(addr);
    if (get(fd_, reinterpret_cast<sockaddr*>(&addr), &size) != 0) return;
    std::array<char, INET_ADDRSTRLEN> text{};
    ::inet_ntop(AF_INET, &addr.sin_addr, text.data(), text.size());
    ip = text.data();
    port = ntohs(addr.sin_port);
  }

  int fd_;
  std::string_view bytes_;
  bool failed_ = false;
};

}  // namespace

RequestFrame frame_request(std::string_view bytes, std::size_t body_limit) {
  using State = RequestFrame::State;
  std::size_t head_end = bytes.find("\r\n\r\n");
  if (head_end == std::string_view::npos) {
    return {bytes.size() > kHeadLimit ? State::HeadTooLarge : State::More, 0};
  }
  if (head_end + 4 > kHeadLimit) return {State::HeadTooLarge, 0};
  auto head = parse_head(bytes.substr(0, head_end));
  if (!head) return {State::Bad, 0};
  std::optional<std::string_view> length, coding;
  for (const HeadLine& line : head->lines) {
    if (core::ascii_iequal(line.name, "content-length")) {
      if (length && *length != line.value) return {State::Bad, 0};
      length = line.value;
    } else if (core::ascii_iequal(line.name, "transfer-encoding")) {
      if (coding) return {State::Bad, 0};
      coding = line.value;
    }
  }
  const std::size_t body_at = head_end + 4;
  // The HTTP layer reads a body as chunked exactly when it says "chunked", so the front
  // frames it the same way and refuses any other coding it could not frame.
  if (coding) {
    if (!core::ascii_iequal(*coding, "chunked")) return {State::Bad, 0};
    return frame_chunked(bytes, body_at, body_limit);
  }
  std::size_t size = 0;
  if (length) {
    if (length->empty() || length->size() > 18) {
      return {length->empty() ? State::Bad : State::TooLarge, 0};
    }
    for (char c : *length) {
      if (c < '0' || c > '9') return {State::Bad, 0};
      size = size * 10 + static_cast<std::size_t>(c - '0');
    }
  }
  if (size > body_limit) return {State::TooLarge, 0};
  if (bytes.size() - body_at < size) return {State::More, 0};
  return {State::Whole, body_at + size};
}

struct HttpFront::Impl {
  struct Connection {
    int fd = -1;
    std::string bytes;  // received, not yet served
    Clock::time_point since;
    Clock::time_point deadline;
    bool head_in = false;
    bool draining = false;
    std::size_t drained = 0;
  };
  using Held = std::unique_ptr<Connection>;

  struct Job {
    Held connection;
    std::string request;
  };

  // Workers made as they are needed, up to a bound.
  class Lane {
   public:
    Lane(std::size_t most, std::function<void(Job)> run) : most_(most), run_(std::move(run)) {}

    void push(Job job) {
      {
        std::scoped_lock lock(mutex_);
        if (!stopped_) {
          jobs_.push_back(std::move(job));
          if (jobs_.size() > idle_ && threads_.size() < most_) {
            threads_.emplace_back([this] { work(); });
          }
        }
      }
      arrived_.notify_one();
      if (job.connection) ::close(job.connection->fd);
    }

    void shutdown() {
      std::deque<Job> left;
      {
        std::scoped_lock lock(mutex_);
        stopped_ = true;
        left.swap(jobs_);
      }
      arrived_.notify_all();
      for (Job& job : left) ::close(job.connection->fd);
      for (std::thread& t : threads_) t.join();
      threads_.clear();
    }

   private:
    void work() {
      while (true) {
        Job job;
        {
          std::unique_lock lock(mutex_);
          ++idle_;
          arrived_.wait(lock, [&] { return stopped_ || !jobs_.empty(); });
          --idle_;
          if (stopped_) return;
          job = std::move(jobs_.front());
          jobs_.pop_front();
        }
        run_(std::move(job));
      }
    }

    std::size_t most_;
    std::function<void(Job)> run_;
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<Job> jobs_;
    std::vector<std::thread> threads_;
    std::size_t idle_ = 0;
    bool stopped_ = false;
  };

  Impl(HttpFront& http, FrontOptions given)
      : server(http),
        options(std::move(given)),
        calls(std::max<std::size_t>(options.workers, 1),
              [this](Job job) { serve(std::move(job)); }),
        waits(std::max<std::size_t>(options.waiting_workers, 1),
              [this](Job job) { serve(std::move(job)); }) {}

  HttpFront& server;
  FrontOptions options;
  int listener = -1;
  int wake = -1;
  std::thread loop;
  std::atomic<bool> stopping{false};
  std::atomic<bool> running{false};

  std::vector<Held> waiting;  // the loop's own

  std::mutex mutex;
  std::vector<Held> returned;  // served, waiting for their next request
  std::set<int> in_flight;

  Lane calls;
  Lane waits;

  void signal() {
    std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(wake, &one, sizeof(one));
  }

  void close_connection(Held& c) {
    if (c && c->fd >= 0) ::close(c->fd);
    c.reset();
  }

  void wait_for_next(Held c) {
    c->since = Clock::now();
    c->deadline = c->since + options.head_time;
    c->head_in = false;
    waiting.push_back(std::move(c));
  }

  // Refuses the request and reads what still comes for a moment, so that the client sees
  // the answer rather than a reset.
  void refuse(Connection& c, int status) {
    send_all(c.fd, refusal(status));
    ::shutdown(c.fd, SHUT_WR);
    c.draining = true;
    c.bytes.clear();
    c.deadline = Clock::now() + kDrainTime;
  }

  // Looks at what the connection holds: hands a whole request to a worker (true), refuses,
  // or waits for more.
  bool advance(Held& c) {
    if (c->draining) return false;
    RequestFrame frame = frame_request(c->bytes, options.body_limit);
    using State = RequestFrame::State;
    if (!c->head_in && c->bytes.find("\r\n\r\n") != std::string::npos) {
      c->head_in = true;
      c->deadline = Clock::now() + options.body_time;
      // A client that asks first is told to send the body it announced, unless it is refused
      // below; the HTTP layer never sees the question, since the body is here by then.
      if (frame.state == State::More && asks_to_continue(c->bytes)) {
        send_all(c->fd, "HTTP/1.1 100 Continue\r\n\r\n");
      }
    }
    switch (frame.state) {
      case State::More:
        return false;
      case State::TooLarge:
        refuse(*c, 413);
        return false;
      case State::HeadTooLarge:
        refuse(*c, 431);
        return false;
      case State::Bad:
        refuse(*c, 400);
        return false;
      case State::Whole:
        break;
    }
    Job job{std::move(c), {}};
    job.request = job.connection->bytes.substr(0, frame.size);
    job.connection->bytes.erase(0, frame.size);
    bool long_wait = false;
    if (options.waits) {
      const std::string_view request = job.request;
      if (auto head = parse_head(request.substr(0, request.find("\r\n\r\n")))) {
        std::string_view path = head->target.substr(0, head->target.find('?'));
        long_wait = options.waits(head->method, path);
      }
    }
    (long_wait ? waits : calls).push(std::move(job));
    return true;
  }

  // Reads what has arrived; false when the connection is done with.
  bool receive(Connection& c) {
    std::array<char, kReadChunk> buffer;
    while (true) {
      ssize_t n = ::recv(c.fd, buffer.data(), buffer.size(), 0);
      if (n > 0) {
        if (c.draining) {
          c.drained += static_cast<std::size_t>(n);
          if (c.drained > kDrainLimit) return false;
          continue;
        }
        c.bytes.append(buffer.data(), static_cast<std::size_t>(n));
        // Enough to frame or refuse; the rest waits in the socket for the next round.
        if (c.bytes.size() > options.body_limit + kHeadLimit) return true;
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
      return false;  // closed by the client, or failed
    }
  }

  void accept_all() {
    while (true) {
      int fd = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) return;
      // An answer's head and body go out in separate writes; without this each waits for
      // the client's delayed acknowledgement.
      int yes = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof(yes));
      std::size_t held;
      {
        std::scoped_lock lock(mutex);
        held = waiting.size() + in_flight.size() + returned.size();
      }
      if (held >= options.most_connections && !waiting.empty()) {
        // The connection that has waited longest makes room: no number of idle ones keeps a
        // new caller out.
        auto oldest = std::ranges::min_element(waiting, {}, [](const Held& c) { return c->since; });
        close_connection(*oldest);
        waiting.erase(oldest);
      }
      auto c = std::make_unique<Connection>();
      c->fd = fd;
      wait_for_next(std::move(c));
    }
  }

  void run_loop() {
    std::vector<pollfd> fds;
    while (!stopping) {
      {
        std::vector<Held> back;
        {
          std::scoped_lock lock(mutex);
          back.swap(returned);
        }
        for (Held& c : back) {
          wait_for_next(std::move(c));
          // A request that came in the same packets as the last one is served now.
          if (!waiting.back()->bytes.empty()) {
            Held& last = waiting.back();
            if (advance(last)) waiting.pop_back();
          }
        }
      }
      fds.clear();
      fds.push_back({listener, POLLIN, 0});
      fds.push_back({wake, POLLIN, 0});
      Clock::time_point next = Clock::now() + std::chrono::seconds(60);
      for (const Held& c : waiting) {
        fds.push_back({c->fd, POLLIN, 0});
        next = std::min(next, c->deadline);
      }
      const auto wait =
          std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now()).count();
      const int ready =
          ::poll(fds.data(), fds.size(), static_cast<int>(std::max<std::int64_t>(wait, 0)) + 1);
      if (ready < 0 && errno != EINTR) break;
      if (stopping) break;
      if (fds[1].revents != 0) {
        std::uint64_t count;
        [[maybe_unused]] auto n = ::read(wake, &count, sizeof(count));
      }
      const auto now = Clock::now();
      // Connections first (their places in `fds` follow `waiting`), then the new ones.
      std::vector<Held> still;
      still.reserve(waiting.size());
      for (std::size_t i = 0; i < waiting.size(); ++i) {
        Held& c = waiting[i];
        if (fds[i + 2].revents != 0) {
          if (!receive(*c)) {
            close_connection(c);
            continue;
          }
          if (advance(c)) continue;
        }
        if (now >= c->deadline) {
          close_connection(c);
          continue;
        }
        still.push_back(std::move(c));
      }
      waiting.swap(still);
      if (fds[0].revents != 0) accept_all();
    }
    for (Held& c : waiting) close_connection(c);
    waiting.clear();
  }

  // Fills in what the HTTP layer's head reader leaves out: a header sent with an empty value
  // is a header all the same.
  static void keep_empty_headers(std::string_view request, httplib::Request& req) {
    auto head = parse_head(request.substr(0, request.find("\r\n\r\n")));
    if (!head) return;
    for (const HeadLine& line : head->lines) {
      std::string name(line.name);
      if (line.value.empty() && !req.has_header(name.c_str())) req.headers.emplace(name, "");
    }
    // The whole body is here already; a "100 Continue" now would only confuse the client.
    req.headers.erase("Expect");
  }

  // A request with a method the HTTP layer would refuse before any handler: the handler for
  // other methods answers it, and the connection closes.
  bool serve_other_method(int fd, const Head& head) {
    httplib::Request req;
    httplib::Response res;
    req.method = std::string(head.method);
    req.target = std::string(head.target);
    req.version = std::string(head.version);
    req.path = httplib::detail::decode_url(
        std::string(head.target.substr(0, head.target.find('?'))), false);
    for (const HeadLine& line : head.lines) {
      req.headers.emplace(std::string(line.name), std::string(line.value));
    }
    res.status = 400;
    if (other_methods) other_methods(req, res);
    std::string out = fmt::format("HTTP/1.1 {} Answer\r\n", res.status);
    for (const auto& [name, value] : res.headers) out += fmt::format("{}: {}\r\n", name, value);
    out += fmt::format("Content-Length: {}\r\nConnection: close\r\n\r\n", res.body.size());
    out += res.body;
    send_all(fd, out);
    return false;
  }

  void serve(Job job) {
    Held c = std::move(job.connection);
    {
      std::scoped_lock lock(mutex);
      if (stopping) {
        close_connection(c);
        return;
      }
      in_flight.insert(c->fd);
    }
    bool keep = false;
    auto head = parse_head(std::string_view(job.request).substr(0, job.request.find("\r\n\r\n")));
    if (head && std::ranges::find(kKnownMethods, head->method) == kKnownMethods.end()) {
      keep = serve_other_method(c->fd, *head);
    } else {
      HeldRequest stream(c->fd, job.request);
      bool closed = false;
      bool served = server.process_request(stream, stopping, closed, [&job](httplib::Request& req) {
        keep_empty_headers(job.request, req);
      });
      keep = served && !closed && !stream.failed();
    }
    {
      std::scoped_lock lock(mutex);
      in_flight.erase(c->fd);
      if (keep && !stopping) {
        returned.push_back(std::move(c));
      }
    }
    if (c) {
      close_connection(c);
    } else {
      signal();
    }
  }

  httplib::Server::Handler other_methods;
  std::stop_source stop_source;
};

HttpFront::HttpFront(FrontOptions options)
    : impl_(std::make_unique<Impl>(*this, std::move(options))) {}

HttpFront::~HttpFront() { stop(); }

int HttpFront::bind_port(const std::string& host, int port, int backlog) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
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
  // The HTTP layer takes a server without its own listener for one that is shutting down,
  // and would write no body that a content provider gives.
  svr_sock_ = fd;
  return ntohs(addr.sin_port);
}

void HttpFront::start() {
  Impl& s = *impl_;
  if (s.listener < 0 || s.loop.joinable()) return;
  s.wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  s.running = true;
  s.loop = std::thread([&s] {
    s.run_loop();
    s.running = false;
  });
}

void HttpFront::stop() {
  Impl& s = *impl_;
  {
    std::scoped_lock lock(s.mutex);
    if (s.stopping.exchange(true)) return;
    s.stop_source.request_stop();
    // Bodies that content providers are writing stop too.
    svr_sock_ = INVALID_SOCKET;
    // Answers in flight are cut: their handlers finish, but nothing waits on the client.
    for (int fd : s.in_flight) ::shutdown(fd, SHUT_RDWR);
  }
  if (s.loop.joinable()) {
    s.signal();
    s.loop.join();
  }
  s.calls.shutdown();
  s.waits.shutdown();
  {
    std::scoped_lock lock(s.mutex);
    for (Impl::Held& c : s.returned) s.close_connection(c);
    s.returned.clear();
  }
  if (s.listener >= 0) ::close(s.listener);
  if (s.wake >= 0) ::close(s.wake);
  s.listener = s.wake = -1;
  s.running = false;
}

bool HttpFront::serving() const { return impl_->running; }

std::stop_token HttpFront::stopping() const { return impl_->stop_source.get_token(); }

void HttpFront::set_other_method_handler(Handler handler) {
  impl_->other_methods = std::move(handler);
}

}  // namespace quorvix::mcp
