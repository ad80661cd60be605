#pragma once

#include <optional>
#include <string_view>

namespace quorvix::core {

// Which store an app or a listing belongs to: "ios" or "play".
enum class StoreKind { Ios, Play };

constexpr std::string_view store_kind_text(StoreKind store) {
  return store == StoreKind::Ios ? "ios" : "play";
}

// Exact match of "ios" or "play"; anything else is none.
constexpr std::optional<StoreKind> store_kind_from(std::string_view text) {
  if (text == "ios") return StoreKind::Ios;
  if (text == "play") return StoreKind::Play;
  return std::nullopt;
}

}  // namespace quorvix::core
