#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

namespace quorvix::stores {

// The cases of a failed store request, in their fixed order.
enum class StoreErrorKind {
  Slowed,
  Offline,
  Timeout,
  Http,
  Unreadable,
  NotFound,
  NotAllowed,
  ProxyDown
};

struct StoreError {
  StoreErrorKind kind = StoreErrorKind::Offline;
  std::optional<uint64_t> retry_after = {};  // Slowed: the store's "retry-after" in whole seconds
  uint16_t status = 0;                       // Http: the status code
  std::string text = {};                     // Unreadable: why the answer could not be used

  static StoreError slowed(std::optional<uint64_t> retry_after = std::nullopt);
  static StoreError offline();
  static StoreError timeout();
  static StoreError http(uint16_t status);
  static StoreError unreadable(std::string text);
  static StoreError not_found();
  static StoreError not_allowed();
  static StoreError proxy_down();

  bool operator==(const StoreError&) const = default;
};

template <class T>
using StoreResult = std::expected<T, StoreError>;

// The one plain sentence of the error, as messages and stored failures show it.
std::string store_error_text(const StoreError& error);

// The form written to the log: the case name with its data.
std::string store_error_technical(const StoreError& error);

}  // namespace quorvix::stores
