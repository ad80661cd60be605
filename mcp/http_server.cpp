#include "mcp/http_server.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string_view>
#include <system_error>

#include "core/ascii.h"
#include "mcp/http_connections.h"
#include "mcp/http_exchange.h"
#include "mcp/http_head.h"

namespace quorvix::mcp {

namespace {

// The largest body that a request for the loop is served with there; a larger one's reading
// alone would hold the loop.
constexpr std::size_t kLoopBodyLimit = 64u << 10;

// A body's first hold; it then grows by doubling, up to its length or the route's limit.
constexpr std::size_t kFirstHold = 16u << 10;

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

struct HttpServer::Impl {
  explicit Impl(const HttpOptions& given)
      : options(given), connections(given.head_time, given.idle_time) {}

  HttpOptions options;
  Connections connections;
  HttpRouter router;
  std::shared_ptr<Shared> shared = std::make_shared<Shared>();
  MHD_Daemon* daemon = nullptr;  // most connections
  MHD_Daemon* large = nullptr;   // those whose head would not fit there
  int listener = -1;
  std::size_t limit = 0;
  std::atomic<bool> running{false};
  bool stopped = false;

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
  // library refuses before any handler sees it; its second bit tells of a query whose
  // arguments' records would not fit.
  static void* on_uri(void* cls, const char* uri, MHD_Connection* c) {
    auto& s = *static_cast<Impl*>(cls);
    const std::size_t length = std::strlen(uri);
    std::uintptr_t too_many = 0;
    if (!query_fits(s.memory_of(c), query_arguments(uri))) {
      // The library read the query's place before this call and makes the arguments'
      // records after it, reading them up to a NUL (0.9.75, parse_initial_message_line and
      // MHD_parse_arguments_): ended at once, the query makes none, and the request goes on
      // to its refusal rather than leave the library without an answer.
      char* query = const_cast<char*>(std::strchr(uri, '?'));
      query[1] = '\0';
      too_many = 2;
    }
    return reinterpret_cast<void*>((static_cast<std::uintptr_t>(length) << 2) | too_many | 1);
  }

  // The memory of the connection's daemon.
  std::size_t memory_of(MHD_Connection* c) const {
    const MHD_ConnectionInfo* info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_DAEMON);
    return info && info->daemon == large ? any_head_memory() : options.connection_memory;
  }

  static MHD_Result on_access(void* cls, MHD_Connection* c, const char* url, const char* method,
                              const char* version, const char* data, size_t* size, void** slot) {
    auto& s = *static_cast<Impl*>(cls);
    const auto tag = reinterpret_cast<std::uintptr_t>(*slot);
    if (tag == 0 || (tag & 1) != 0) {
      const std::size_t raw_target = tag == 0 ? std::strlen(url) : tag >> 2;
      *slot = nullptr;
      if ((tag & 2) != 0) {
        s.connections.linger(fd_of(c));  // a body may follow
        return queue(c, head_too_large(), true);
      }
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
    static_cast<Impl*>(cls)->connections.await(c, fd_of(c));
    const auto tag = reinterpret_cast<std::uintptr_t>(*slot);
    if (tag == 0 || (tag & 1) != 0) return;
    auto* holder = static_cast<std::shared_ptr<Exchange>*>(*slot);
    {
      // A reply that comes later goes nowhere.
      std::scoped_lock lock((*holder)->shared->mutex);
      (*holder)->stage = Stage::Ended;
    }
    delete holder;
    *slot = nullptr;
  }

  // The library's messages are not kept: some name a request's path.
  static void on_log(void*, const char*, va_list) {}

  MHD_Result begin(MHD_Connection* c, const char* url, const char* method, const char* version,
                   std::size_t raw_target, void** slot) {
    connections.head_came(c, false);
    std::vector<HeadField> fields;
    MHD_get_connection_values_n(c, MHD_HEADER_KIND, &collect_field, &fields);
    if (!head_is_clean(c, method, url, raw_target, version, fields)) {
      return queue(c, plain_answer(400, "Bad Request"), true);
    }
    std::vector<HeadField> query;
    MHD_get_connection_values_n(c, MHD_GET_ARGUMENT_KIND, &collect_field, &query);
    const std::size_t cookies =
        static_cast<std::size_t>(MHD_get_connection_values_n(c, MHD_COOKIE_KIND, nullptr, nullptr));
    std::size_t cookie_bytes = 0;
    const char* body_start = head_end(c, method);
    for (const HeadField& f : fields) {
      if (core::ascii_iequal(std::string_view(f.key, f.key_size), "cookie")) {
        cookie_bytes += f.value_size + 1;
      }
    }
    if (!head_fits(memory_of(c), static_cast<std::size_t>(body_start - method),
                   fields.size() + query.size() + cookies, cookie_bytes)) {
      // The library builds a queued answer's head in the connection's memory, where such a
      // head may have left too little: it would close the connection without a word.
      write_refusal(fd_of(c), head_too_large());
      return MHD_NO;
    }
    HttpRequest head;
    head.method = method;
    head.path = url;
    std::size_t lengths = 0;
    std::optional<std::size_t> length;
    std::optional<std::string> coding;
    for (const HeadField& f : fields) {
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
      return queue(c, plain_answer(400, "Bad Request"), true);
    }
    for (const HeadField& f : query) {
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
    if (!length) x->body_start = body_start;
    x->body_deadline = Clock::now() + options.body_time;
    *slot = new std::shared_ptr<Exchange>(std::move(x));
    return MHD_YES;
  }

  // Keeps the body as it comes, within the route's limit and the budget, which counts what is
  // held rather than what a body may bring. Past either, the refusal goes out at once; so it
  // does for a chunk whose declared size is past the limit, whatever of it has come.
  bool take_body(Exchange& x, const char* data, std::size_t size) {
    std::string& body = x.request.body;
    const std::size_t room = x.route.body_limit - body.size();
    if (size > room) return refuse_now(x, too_large());
    if (const auto declared = declared_chunk(x.body_start, data); declared && *declared > room) {
      return refuse_now(x, too_large());
    }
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

  // An answer that the library cannot queue (in the middle of a body, or for a head that
  // left it no room): written straight to the socket, which the library leaves alone while its
  // handler runs, and the connection ends. It is short; what does not fit into the socket at
  // once is dropped.
  void write_refusal(int fd, const HttpAnswer& answer) {
    const std::string out = closing_answer(answer);
    if (fd >= 0) ::send(fd, out.data(), out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    connections.linger(fd);
  }
  bool refuse_now(Exchange& x, const HttpAnswer& answer) {
    write_refusal(x.fd, answer);
    std::string().swap(x.request.body);
    x.release();
    return false;
  }

  MHD_Result finish(Exchange& x, const std::shared_ptr<Exchange>& held) {
    const bool on_loop =
        x.route.runs == HttpRoute::Runs::Loop && x.request.body.size() <= kLoopBodyLimit;
    {
      std::scoped_lock lock(shared->mutex);
      if (x.stage == Stage::Answered) return queue_kept(x);
      if (x.stage != Stage::Taking || shared->stopping) return MHD_NO;
      if (on_loop) {
        x.stage = Stage::OnLoop;
      } else {
        x.own_stop();
        suspend(held, Stage::Working);
      }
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
    if (x.stage == Stage::Answered) return queue_kept(x);
    if (x.stage == Stage::Ended || shared->stopping) return MHD_NO;
    suspend(held, x.stage == Stage::HandedOver ? Stage::Working : Stage::Parked);
    return MHD_YES;
  }

  // Under shared->mutex.
  static MHD_Result queue_kept(Exchange& x) {
    HttpAnswer answer = std::move(*x.answer);
    x.answer.reset();
    x.stage = Stage::Ended;
    return queue(x.connection, answer, false);
  }
  // Under shared->mutex, from the library's handler, the one place where the library lets a
  // connection be suspended (microhttpd.h, MHD_suspend_connection).
  void suspend(const std::shared_ptr<Exchange>& x, Stage stage) {
    x->stage = stage;
    shared->suspended.insert(x.get());
    MHD_suspend_connection(x->connection);
    connections.watch(x);
  }
};

HttpServer::HttpServer(HttpOptions options, HttpRouter router)
    : impl_(std::make_unique<Impl>(options)) {
  impl_->router = std::move(router);
  impl_->shared->budget = options.body_budget;
}

HttpServer::~HttpServer() {
  stop();
  if (impl_->listener >= 0) ::close(impl_->listener);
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

bool HttpServer::start() {
  Impl& s = *impl_;
  if (s.daemon) return true;
  if (s.listener < 0 || s.stopped) return false;
  // A quarter of the files left free stays for everything else the process opens.
  // Each of the library's threads holds two files of its own.
  const std::size_t loops = std::max<std::size_t>(s.options.loops, 1);
  const std::size_t free = free_files();
  const std::size_t usable = free > 2 * (loops + 1) ? free - 2 * (loops + 1) : 0;
  s.limit = std::max<std::size_t>(1, std::min(s.options.most_connections, usable * 3 / 4));
  s.shared->workers.start(std::max<std::size_t>(s.options.workers, 1));
  // The connections come from the server's own accepts (Connections), which keep to the
  // limit. Each of the library's loops may take every one of them, and those ended and not
  // yet closed: 0.9.75 keeps a loop's lock when a connection handed to it finds the loop at
  // its limit (daemon.c, new_connection_process_), and that loop then waits for it for good.
  // MHD_ALLOW_SUSPEND_RESUME brings the ITC that MHD_add_connection needs with the library's
  // threads (microhttpd.h, MHD_USE_ITC). The logger comes first, as
  // microhttpd.h asks (MHD_OPTION_EXTERNAL_LOGGER).
  const auto flags = MHD_USE_EPOLL_INTERNAL_THREAD | MHD_ALLOW_SUSPEND_RESUME | MHD_USE_ERROR_LOG;
  const auto start_daemon = [&](unsigned int extra_flags, std::size_t memory, std::size_t most,
                                auto... more) {
    return MHD_start_daemon(
        flags | extra_flags, 0, nullptr, nullptr, &Impl::on_access, &s, MHD_OPTION_EXTERNAL_LOGGER,
        &Impl::on_log, &s, MHD_OPTION_CONNECTION_LIMIT, static_cast<unsigned int>(most),
        MHD_OPTION_CONNECTION_TIMEOUT, static_cast<unsigned int>(s.options.idle_time.count()),
        MHD_OPTION_CONNECTION_MEMORY_LIMIT, memory, MHD_OPTION_NOTIFY_COMPLETED,
        &Impl::on_completed, &s, MHD_OPTION_URI_LOG_CALLBACK, &Impl::on_uri, &s,
        MHD_OPTION_NOTIFY_CONNECTION, &Impl::on_connection, &s, more..., MHD_OPTION_END);
  };
  // Neither daemon listens. microhttpd.h calls a thread pool without a listen socket
  // incompatible (MHD_USE_NO_LISTEN_SOCKET), but 0.9.75 runs one (daemon.c, MHD_start_daemon),
  // and MHD_add_connection spreads the connections over its loops. Quiescing a daemon just
  // started instead races its loops' own removal of the listener, which the library takes
  // for a fatal error.
  const std::size_t pool = std::min(loops, s.limit + 1);
  s.daemon = start_daemon(MHD_USE_NO_LISTEN_SOCKET, s.options.connection_memory,
                          pool * Connections::most_open(s.limit), MHD_OPTION_THREAD_POOL_SIZE,
                          static_cast<unsigned int>(pool));
  s.large = s.daemon ? start_daemon(MHD_USE_NO_LISTEN_SOCKET, any_head_memory(),
                                    2 * Connections::kMostLarge)
                     : nullptr;
  if (!s.large) {
    if (s.daemon) MHD_stop_daemon(s.daemon);
    s.daemon = nullptr;
    s.shared->workers.stop();
    s.stopped = true;
    return false;
  }
  s.connections.start(s.limit, s.listener, {s.daemon, s.options.connection_memory, s.large});
  s.running = true;
  return true;
}

void HttpServer::stop() {
  Impl& s = *impl_;
  {
    std::scoped_lock lock(s.shared->mutex);
    if (s.shared->stopping) return;
    s.shared->stopping = true;
    // "It is an API violation to call MHD_stop_daemon while having suspended connections"
    // (microhttpd.h, MHD_suspend_connection): each is resumed without an answer, and closes.
    while (!s.shared->suspended.empty()) cut_suspended(**s.shared->suspended.begin());
  }
  s.stopped = true;
  s.shared->stop.request_stop();
  if (s.daemon) {
    // Nobody new gets in, and every connection closes before the library's threads are told
    // to stop.
    s.connections.end_all(std::chrono::seconds(2));
    // The watcher hands nothing over once it is gone.
    s.connections.stop();
    MHD_stop_daemon(s.daemon);
    MHD_stop_daemon(s.large);
    s.daemon = nullptr;
    s.large = nullptr;
  }
  if (s.listener >= 0) {
    ::close(s.listener);
    s.listener = -1;
  }
  s.shared->workers.stop();
  s.running = false;
}

bool HttpServer::serving() const { return impl_->running; }

std::stop_token HttpServer::stopping() const { return impl_->shared->stop.get_token(); }

std::size_t HttpServer::connection_limit() const { return impl_->limit; }

}  // namespace quorvix::mcp
