#pragma once

#include <string_view>

namespace quorvix::core {

// Which store an app or a listing belongs to: "ios" or "play".
enum class StoreKind { Ios, Play };

constexpr std::string_view store_kind_text(StoreKind store) {
  return store == StoreKind::Ios ? "ios" : "play";
}

}  // namespace quorvix::core
