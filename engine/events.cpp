/*
 * Passes events from senders to receivers through one shared ring guarded by its mutex. send
 * writes slot next % 512 and advances next; each receiver keeps its own next_ and has caught up
 * when the two are equal. Receivers share ownership of the ring, so one may outlive its channel.
 */
#include "engine/events.h"

#include <utility>

namespace quorvix::engine {

void EventChannel::send(EngineEvent event) {
  {
    std::lock_guard lock(ring_->mutex);
    if (ring_->receivers == 0) return;
    ring_->slots[ring_->next % kEventSlots] = std::move(event);
    ++ring_->next;
  }
  ring_->arrived.notify_all();
}

EventReceiver EventChannel::subscribe() {
  std::lock_guard lock(ring_->mutex);
  ++ring_->receivers;
  return EventReceiver(ring_, ring_->next);
}

EventReceiver::EventReceiver(std::shared_ptr<detail::EventRing> ring, std::uint64_t next)
    : ring_(std::move(ring)), next_(next) {}

EventReceiver::EventReceiver(EventReceiver&& other) noexcept
    : ring_(std::move(other.ring_)), next_(other.next_), lost_(other.lost_) {}

EventReceiver::~EventReceiver() {
  // A moved-from receiver has no ring and must not lower the count a second time.
  if (!ring_) return;
  std::lock_guard lock(ring_->mutex);
  --ring_->receivers;
}

std::optional<EngineEvent> EventReceiver::take_locked() {
  if (next_ == ring_->next) return std::nullopt;
  // With the ring's next at 600 and next_ at 50, 38 events are lost and reading goes on from 88.
  if (ring_->next - next_ > kEventSlots) {
    // The oldest ones were written over: go on from the oldest still held.
    lost_ += ring_->next - kEventSlots - next_;
    next_ = ring_->next - kEventSlots;
  }
  return ring_->slots[next_++ % kEventSlots];
}

std::optional<EngineEvent> EventReceiver::try_recv() {
  std::lock_guard lock(ring_->mutex);
  return take_locked();
}

std::optional<EngineEvent> EventReceiver::recv_until(std::chrono::steady_clock::time_point deadline,
                                                     std::stop_token stop) {
  std::unique_lock lock(ring_->mutex);
  ring_->arrived.wait_until(lock, stop, deadline, [&] { return next_ != ring_->next; });
  return take_locked();
}

}  // namespace quorvix::engine
