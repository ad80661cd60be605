#include "mcp/http_exchange.h"

#include <sys/epoll.h>

#include <algorithm>

#include <fmt/format.h>

namespace quorvix::mcp {

void Workers::start(std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) threads_.emplace_back([this] { work(); });
}

void Workers::push(std::function<void()> job) {
  std::unique_lock lock(mutex_);
  if (stopped_) return;
  if (idle_.empty()) {
    jobs_.push_back(std::move(job));
    return;
  }
  Idle* worker = idle_.back();
  idle_.pop_back();
  worker->job = std::move(job);
  lock.unlock();
  worker->woken.notify_one();
}

void Workers::stop() {
  std::deque<std::function<void()>> left;
  {
    std::scoped_lock lock(mutex_);
    stopped_ = true;
    left.swap(jobs_);
    for (Idle* worker : idle_) worker->woken.notify_one();
  }
  left.clear();
  for (std::thread& t : threads_) t.join();
  threads_.clear();
}

void Workers::work() {
  Idle self;
  while (true) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      if (!stopped_ && !jobs_.empty()) {
        job = std::move(jobs_.front());
        jobs_.pop_front();
      } else if (!stopped_) {
        idle_.push_back(&self);
        self.woken.wait(lock, [&] { return stopped_ || self.job; });
        job = std::move(self.job);
        self.job = nullptr;
      }
      if (stopped_) {
        std::erase(idle_, &self);
        lock.unlock();
        return;  // a job given just before the stop is dropped here, outside the lock
      }
    }
    job();
  }
}

HttpAnswer plain_answer(int status, std::string_view text) {
  return HttpAnswer::text(status, std::string(text), "text/plain; charset=utf-8");
}

const HttpAnswer& too_large() {
  static const HttpAnswer answer = plain_answer(413, "Payload Too Large");
  return answer;
}

const HttpAnswer& head_too_large() {
  static const HttpAnswer answer = plain_answer(431, "Request Header Fields Too Large");
  return answer;
}

const HttpAnswer& busy() {
  static const HttpAnswer answer = [] {
    HttpAnswer busy = plain_answer(503, "Too many requests at once; try again in a moment.");
    busy.headers.emplace_back("Retry-After", "1");
    return busy;
  }();
  return answer;
}

std::string closing_answer(const HttpAnswer& answer) {
  const std::string_view body = answer.body ? *answer.body : std::string_view();
  std::string out = fmt::format("HTTP/1.1 {} {}\r\nConnection: close\r\n", answer.status,
                                MHD_get_reason_phrase_for(static_cast<unsigned>(answer.status)));
  if (!answer.content_type.empty()) out += fmt::format("Content-Type: {}\r\n", answer.content_type);
  for (const auto& [name, value] : answer.headers) out += fmt::format("{}: {}\r\n", name, value);
  out += fmt::format("Content-Length: {}\r\n\r\n{}", body.size(), body);
  return out;
}

bool Shared::reserve(std::size_t bytes) {
  std::size_t now = held.load();
  do {
    if (bytes > budget || now > budget - bytes) return false;
  } while (!held.compare_exchange_weak(now, now + bytes));
  return true;
}

// "It is safe to resume a suspended connection at any time" (microhttpd.h,
// MHD_resume_connection); with the ITC that MHD_ALLOW_SUSPEND_RESUME sets up, "a resumed
// connection is immediately processed" (MHD_suspend_connection), and the library takes it up
// as ready to read and to write, so that an answer kept meanwhile goes out without waiting
// for the socket's next event (not stated in microhttpd.h; seen in 0.9.75's daemon.c).
void cut_suspended(Exchange& x) {
  x.stage = Stage::Ended;
  x.settled = true;
  x.shared->suspended.erase(&x);
  MHD_resume_connection(x.connection);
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
  return exchange_->stage == Stage::Ended;
}

// Without the lock: the exchange's own stop is made before its reply reaches the worker that
// holds it, or by the holder itself (hand_over).
std::stop_token HttpReply::stopping() const {
  if (!exchange_) return {};
  return exchange_->stop.stop_possible() ? exchange_->stop.get_token()
                                         : exchange_->shared->stop.get_token();
}

void HttpReply::send(HttpAnswer answer) {
  const std::shared_ptr<Exchange> x = std::move(exchange_);
  if (!x) return;
  x->release();  // the body is done with
  std::scoped_lock lock(x->shared->mutex);
  const Stage was = x->stage;
  if (was == Stage::Ended || was == Stage::Answered) return;
  x->answer = std::move(answer);
  x->stage = Stage::Answered;
  x->settled = true;
  // Not suspended: the loop that serves the request takes the answer when its handler ends.
  if (was != Stage::Parked && was != Stage::Working) return;
  x->shared->suspended.erase(x.get());
  MHD_resume_connection(x->connection);
}

void HttpReply::hand_over(std::function<void(HttpReply)> job) {
  if (!exchange_) return;
  Shared& shared = *exchange_->shared;
  bool on_worker = false;
  {
    std::scoped_lock lock(shared.mutex);
    // A body too large for the loop brought its request straight to a worker: go on here.
    on_worker = exchange_->stage == Stage::Working;
    if (!on_worker && exchange_->stage != Stage::OnLoop) return;
    if (!on_worker) {
      exchange_->stage = Stage::HandedOver;
      exchange_->own_stop();
    }
  }
  if (on_worker) return job(std::move(*this));
  shared.workers.push([job = std::move(job), reply = std::make_shared<HttpReply>(
                                                 std::move(*this))] { job(std::move(*reply)); });
}

}  // namespace quorvix::mcp
