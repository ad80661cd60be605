#pragma once

// The program's identity and the security policy its page runs under; fixed when the program
// is built.

#include <array>
#include <string_view>

#include "engine/data_folder.h"

namespace quorvix::desktop {

inline constexpr std::string_view kProductName = "Quorvix";
inline constexpr std::string_view kAppId = engine::kAppId;  // also names the data folder
inline constexpr std::string_view kVersion = "0.1.12";
inline constexpr std::string_view kDescription = "ASO on your own computer";
inline constexpr std::string_view kPackageName = "quorvix";

// The page's own origin: the embedded assets under the app scheme.
inline constexpr std::string_view kAppScheme = "quorvix";
inline constexpr std::string_view kAppOrigin = "quorvix://localhost";
inline constexpr std::string_view kAppStartUri = "quorvix://localhost/";
// The page's development server, allowed in development builds only.
inline constexpr std::string_view kDevOrigin = "http://localhost:1420";

struct CspDirective {
  std::string_view name;
  std::string_view sources;
};

inline constexpr std::array kCspDirectives = {
    CspDirective{"default-src", "'self'"},
    CspDirective{"connect-src", "ipc: http://ipc.localhost"},
    CspDirective{"font-src", "'self' data:"},
    CspDirective{"img-src", "'self' data: blob: picture: http://picture.localhost"},
    CspDirective{"style-src", "'self' 'unsafe-inline'"},
    CspDirective{"base-uri", "'none'"},
    CspDirective{"form-action", "'none'"},
    CspDirective{"frame-src", "'none'"},
    CspDirective{"object-src", "'none'"},
};

}  // namespace quorvix::desktop
