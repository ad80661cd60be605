#pragma once

#include <string_view>

namespace quorvix::stores {

// The store hosts by role.
inline constexpr std::string_view kAppleSearchHost = "itunes.apple.com";
inline constexpr std::string_view kAppleHintsHost = "search.itunes.apple.com";
inline constexpr std::string_view kAppleWebHost = "apps.apple.com";
inline constexpr std::string_view kPlayHost = "play.google.com";

// Pictures come from every host under the App Store picture domain and from
// the one Google Play picture host.
inline constexpr std::string_view kApplePictureDomain = "mzstatic.com";
inline constexpr std::string_view kPlayPictureHost = "play-lh.googleusercontent.com";

// The maker's web address, named in the user agent.
inline constexpr std::string_view kMakerAddress = "https://quorvix.app";

}  // namespace quorvix::stores
