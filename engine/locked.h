#pragma once

#include <mutex>
#include <shared_mutex>
#include <utility>

namespace quorvix::engine {

// A value behind a read-write lock: readers take a copy, a change replaces it whole.
template <class T>
class Locked {
 public:
  Locked() = default;
  explicit Locked(T value) : value_(std::move(value)) {}

  T copy() const {
    std::shared_lock lock(mutex_);
    return value_;
  }

  void set(T value) {
    std::unique_lock lock(mutex_);
    value_ = std::move(value);
  }

  // Runs f on the value under the write lock, for one look-up or change.
  template <class F>
  decltype(auto) with(F&& f) {
    std::unique_lock lock(mutex_);
    return std::forward<F>(f)(value_);
  }

 private:
  mutable std::shared_mutex mutex_;
  T value_{};
};

}  // namespace quorvix::engine
