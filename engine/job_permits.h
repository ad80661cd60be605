#pragma once

#include <cstddef>
#include <optional>
#include <semaphore>

namespace quorvix::engine {

// At most this many jobs are carried out at once over all sources.
inline constexpr std::ptrdiff_t kJobsAtOnce = 3;

using JobPermits = std::counting_semaphore<kJobsAtOnce>;

// One permit held for the life of the guard.
class JobPermit {
 public:
  // Waits for a free permit.
  explicit JobPermit(JobPermits& permits) : permits_(&permits) { permits_->acquire(); }

  // A permit when one is free at once.
  static std::optional<JobPermit> try_take(JobPermits& permits) {
    if (!permits.try_acquire()) return std::nullopt;
    return JobPermit(permits, Held{});
  }

  JobPermit(JobPermit&& other) noexcept : permits_(other.permits_) { other.permits_ = nullptr; }
  JobPermit& operator=(JobPermit&&) = delete;
  JobPermit(const JobPermit&) = delete;
  JobPermit& operator=(const JobPermit&) = delete;
  ~JobPermit() {
    if (permits_ != nullptr) permits_->release();
  }

 private:
  struct Held {};
  JobPermit(JobPermits& permits, Held) : permits_(&permits) {}

  JobPermits* permits_;
};

}  // namespace quorvix::engine
