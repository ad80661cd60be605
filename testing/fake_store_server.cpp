/*
 * Runs an HTTPS server whose answers come from a table of handlers keyed by method and path. Every
 * routed request passes through State::serve, which records it, looks up its handler, waits out
 * any delay and then sends the body, either compressed as asked or as streamed filler. The
 * server's threads and the test's thread share the State, so its mutex guards the table, the
 * record and the stop flag, while the counters read outside it are atomic. Set-up failures abort
 * the test program instead of throwing.
 */
#include "testing/fake_store_server.h"

#include <brotli/encode.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>

#include "testing/test_certificate.h"

namespace quorvix::testing {
namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "fake store server: %s\n", what);
  std::abort();
}

bool same_name(std::string_view a, std::string_view b) {
  // Names of different lengths never match, so "x-time" does not find "x-time-zone".
  return std::ranges::equal(a, b,
                            [](char x, char y) { return std::tolower(x) == std::tolower(y); });
}

constexpr size_t kFillerPiece = 64 * 1024;

}  // namespace

Response Response::text(std::string body, int status) {
  Response r;
  r.status = status;
  r.body = std::move(body);
  return r;
}

Response Response::redirect(std::string location, int status) {
  Response r;
  r.status = status;
  r.headers.emplace_back("Location", std::move(location));
  return r;
}

// A missing header and one sent with an empty value both give an empty string.
std::string SeenRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (same_name(key, name)) return value;
  }
  return {};
}

// Kept behind a pointer so its address stays fixed: the routes, the listening thread and the
// filler provider hold a raw pointer to it. The destructor joins the thread before the State goes
// away.
struct FakeStoreServer::State {
  std::vector<std::string> hosts;
  TestCertificate certificate;
  std::unique_ptr<httplib::SSLServer> server;
  std::thread thread;
  int port = 0;

  mutable std::mutex mutex;
  std::condition_variable stopped;
  bool stopping = false;
  std::map<std::pair<std::string, std::string>, Handler> handlers;
  std::vector<SeenRequest> seen;
  std::atomic<uint64_t> filler_sent{0};
  std::atomic<bool> listen_ended{false};

  void serve(const httplib::Request& req, httplib::Response& res);
};

void FakeStoreServer::State::serve(const httplib::Request& req, httplib::Response& res) {
  SeenRequest seen_request{req.method, req.get_header_value("Host"), req.path, req.target, {}, {}};
  for (const auto& [key, value] : req.headers) seen_request.headers.emplace_back(key, value);
  seen_request.body = req.body;

  Handler handler;
  {
    std::lock_guard lock(mutex);
    // Recorded before the handler runs, so a handler that calls requests() finds its own request
    // there. The handler is copied out and called without the lock, which also lets it call on().
    seen.push_back(seen_request);
    auto it = handlers.find({req.method, req.path});
    if (it != handlers.end()) handler = it->second;
  }
  Response answer = handler ? handler(seen_request) : Response::text("no fixture", 404);

  if (answer.delay.count() > 0) {
    std::unique_lock lock(mutex);
    // Waiting on the condition instead of sleeping lets the destructor cut a long delay short.
    stopped.wait_for(lock, answer.delay, [&] { return stopping; });
  }

  res.status = answer.status;
  for (const auto& [key, value] : answer.headers) res.headers.emplace(key, value);

  // Every body goes through a content provider, so the server never compresses it itself.
  if (answer.filler_bytes > 0) {
    // The filler is made piece by piece, so a huge body never sits in memory whole. For 150000
    // bytes the pieces are 65536, 65536 and 18928. A failed write returns false, which ends the
    // transfer, and its piece is not counted.
    uint64_t total = answer.filler_bytes;
    res.set_content_provider(
        static_cast<size_t>(total), answer.content_type,
        [this, total](size_t offset, size_t, httplib::DataSink& sink) {
          size_t piece = static_cast<size_t>(std::min<uint64_t>(kFillerPiece, total - offset));
          std::string bytes(piece, 'x');
          if (!sink.write(bytes.data(), bytes.size())) return false;
          filler_sent += piece;
          return true;
        });
    return;
  }
  std::string body;
  switch (answer.encoding) {
    case Encoding::Identity:
      body = std::move(answer.body);
      break;
    case Encoding::Gzip:
      body = gzip(answer.body);
      res.headers.emplace("Content-Encoding", "gzip");
      break;
    case Encoding::Brotli:
      body = brotli(answer.body);
      res.headers.emplace("Content-Encoding", "br");
      break;
  }
  // Only an unencoded empty body gets here, since gzip and Brotli write some bytes even for empty
  // input.
  if (body.empty()) {
    res.set_content("", answer.content_type);
    return;
  }
  // The provider runs after this function has returned, so it shares ownership of the body instead
  // of referring to a local.
  auto shared = std::make_shared<std::string>(std::move(body));
  res.set_content_provider(shared->size(), answer.content_type,
                           [shared](size_t offset, size_t length, httplib::DataSink& sink) {
                             size_t piece = std::min(length, kFillerPiece);
                             return sink.write(shared->data() + offset, piece);
                           });
}

FakeStoreServer::FakeStoreServer(std::vector<std::string> hosts)
    : state_(std::make_unique<State>()) {
  // A client that hangs up mid-answer must not end the test program.
  std::signal(SIGPIPE, SIG_IGN);
  state_->hosts = std::move(hosts);
  state_->certificate = make_test_certificate(state_->hosts);
  state_->server = std::make_unique<httplib::SSLServer>(state_->certificate.cert.get(),
                                                        state_->certificate.key.get());
  if (!state_->server->is_valid()) fail("the TLS set-up failed");
  State* state = state_.get();
  auto route = [state](const httplib::Request& req, httplib::Response& res) {
    state->serve(req, res);
  };
  state_->server->set_tcp_nodelay(true);
  state_->server->Get(".*", route);
  state_->server->Post(".*", route);
  state_->server->Delete(".*", route);
  // Binding happens before the thread starts, so the port is known and fixed by the time the
  // constructor returns.
  state_->port = state_->server->bind_to_any_port("127.0.0.1");
  if (state_->port <= 0) fail("no port to listen on");
  state_->thread = std::thread([state] {
    state->server->listen_after_bind();
    state->listen_ended = true;
  });
  // A stop before the accept loop runs would be lost, so wait for it.
  while (!state_->server->is_running()) {
    // If listening ends at once, is_running() would never turn true; this flag keeps the wait from
    // looping forever.
    if (state_->listen_ended) fail("the server did not start");
    std::this_thread::yield();
  }
}

FakeStoreServer::~FakeStoreServer() {
  {
    // The flag is set under the lock so a delayed answer cannot miss it between testing the flag
    // and starting to wait. The delays are woken before stop() and join(), as the join has to wait
    // for answers still in progress.
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
  }
  state_->stopped.notify_all();
  state_->server->stop();
  if (state_->thread.joinable()) state_->thread.join();
}

void FakeStoreServer::on(std::string method, std::string path, Response response) {
  on(std::move(method), std::move(path),
     [response = std::move(response)](const SeenRequest&) { return response; });
}

void FakeStoreServer::on(std::string method, std::string path, Handler handler) {
  std::lock_guard lock(state_->mutex);
  // Assignment replaces an earlier handler for the same key. A request already being answered
  // keeps the copy it took.
  state_->handlers[{std::move(method), std::move(path)}] = std::move(handler);
}

int FakeStoreServer::port() const { return state_->port; }

std::vector<std::string> FakeStoreServer::connect_to_entries() const {
  std::vector<std::string> entries;
  for (const std::string& host : state_->hosts) {
    entries.push_back(host + ":443:127.0.0.1:" + std::to_string(state_->port));
  }
  return entries;
}

// The certificate is not changed after construction, so no lock is needed; the reference is valid
// as long as the server lives.
const std::string& FakeStoreServer::ca_pem() const { return state_->certificate.ca_pem; }

std::vector<SeenRequest> FakeStoreServer::requests() const {
  std::lock_guard lock(state_->mutex);
  return state_->seen;
}

uint64_t FakeStoreServer::body_bytes_sent() const { return state_->filler_sent.load(); }

int refused_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) fail("no socket");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 asks the system for a free port, which getsockname then reports.
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    fail("no free port");
  }
  // Bound but not listening: connections to it are refused while it stays bound.
  static std::vector<int> held;
  static std::mutex held_mutex;
  std::lock_guard lock(held_mutex);
  // The descriptor is kept for the rest of the process. Closing it would free the port for another
  // socket, which might listen there. Each call holds one more.
  held.push_back(fd);
  return ntohs(addr.sin_port);
}

std::string gzip(std::string_view body) {
  z_stream stream{};
  // Adding 16 to the window bits, here the maximum of 15, makes zlib write a gzip header and
  // trailer instead of its own format.
  if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) !=
      Z_OK) {
    fail("gzip");
  }
  // deflateBound gives the worst-case size, so a single deflate call with Z_FINISH can complete
  // the stream; any result but Z_STREAM_END is a failure.
  std::string out(deflateBound(&stream, body.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data()));
  stream.avail_in = static_cast<uInt>(body.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  if (deflate(&stream, Z_FINISH) != Z_STREAM_END) fail("gzip");
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

std::string brotli(std::string_view body) {
  // The size goes in as the buffer's capacity and comes back as the number of bytes written, to
  // which the string is then cut.
  size_t size = BrotliEncoderMaxCompressedSize(body.size());
  std::string out(size, '\0');
  if (!BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, body.size(),
                             reinterpret_cast<const uint8_t*>(body.data()), &size,
                             reinterpret_cast<uint8_t*>(out.data()))) {
    fail("brotli");
  }
  out.resize(size);
  return out;
}

}  // namespace quorvix::testing
