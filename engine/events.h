#pragma once

// The engine's event channel: a broadcast ring of the newest 512 events. Sending never
// waits for a receiver; an event sent while nobody listens is lost, and a receiver that
// falls more than 512 events behind skips to the newest 512.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <vector>

#include <nlohmann/json.hpp>

namespace quorvix::engine {

// {"type": ..., and the fields of that type}.
using EngineEvent = nlohmann::json;

inline constexpr std::size_t kEventSlots = 512;

namespace detail {
struct EventRing {
  std::mutex mutex;
  std::condition_variable_any arrived;
  std::vector<EngineEvent> slots = std::vector<EngineEvent>(kEventSlots);
  std::uint64_t next = 0;  // the sequence number of the next event sent
  std::size_t receivers = 0;
};
}  // namespace detail

class EventReceiver {
 public:
  EventReceiver(const EventReceiver&) = delete;
  EventReceiver& operator=(const EventReceiver&) = delete;
  EventReceiver(EventReceiver&& other) noexcept;
  EventReceiver& operator=(EventReceiver&&) = delete;
  ~EventReceiver();

  // The next event, or none when there is none yet.
  std::optional<EngineEvent> try_recv();

  // Waits for the next event until the deadline or a stop request.
  std::optional<EngineEvent> recv_until(std::chrono::steady_clock::time_point deadline,
                                        std::stop_token stop);

  // Events this receiver lost by falling behind.
  std::uint64_t lost() const { return lost_; }

 private:
  friend class EventChannel;
  EventReceiver(std::shared_ptr<detail::EventRing> ring, std::uint64_t next);
  std::optional<EngineEvent> take_locked();

  std::shared_ptr<detail::EventRing> ring_;
  std::uint64_t next_;
  std::uint64_t lost_ = 0;
};

class EventChannel {
 public:
  void send(EngineEvent event);

  // A receiver of the events sent from now on.
  EventReceiver subscribe();

 private:
  std::shared_ptr<detail::EventRing> ring_ = std::make_shared<detail::EventRing>();
};

}  // namespace quorvix::engine
