#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace quorvix::core {

// The six store sources in their fixed order; each has its own worker and limiter.
enum class Source { AppleSearch, ApplePage, AppleFeeds, AppleHints, Play, PlaySearch };

struct SourceInfo {
  Source source;
  std::string_view id;     // stored as text, for example in a job
  std::string_view label;  // shown to the user
  double per_minute;       // requests per minute at speed 1.0
};

inline constexpr std::array kSources = {
    SourceInfo{Source::AppleSearch, "apple_search", "App Store search", 10},
    SourceInfo{Source::ApplePage, "apple_page", "App Store pages", 5},
    SourceInfo{Source::AppleFeeds, "apple_feeds", "App Store charts and reviews", 12},
    SourceInfo{Source::AppleHints, "apple_hints", "App Store suggestions", 15},
    SourceInfo{Source::Play, "play", "Google Play", 8},
    SourceInfo{Source::PlaySearch, "play_search", "Google Play search", 6},
};

constexpr const SourceInfo& source_info(Source source) {
  return kSources[static_cast<size_t>(source)];
}
constexpr std::string_view source_id(Source source) { return source_info(source).id; }
constexpr std::string_view source_label(Source source) { return source_info(source).label; }

// The source whose id is exactly `id`.
constexpr std::optional<Source> source_from_id(std::string_view id) {
  for (const SourceInfo& info : kSources) {
    if (info.id == id) return info.source;
  }
  return std::nullopt;
}

}  // namespace quorvix::core
