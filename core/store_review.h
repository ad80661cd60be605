#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quorvix::core {

// One customer review as a store reader gives it and the observations store saves it.
struct StoreReview {
  std::string key;  // the store's id of the review
  std::string title;
  std::string body;
  std::string at;  // date and time as the store wrote it
  std::optional<std::string> version;
  std::uint32_t votes = 0;
  std::uint8_t stars = 0;  // 1 to 5

  bool operator==(const StoreReview&) const = default;
};

}  // namespace quorvix::core
