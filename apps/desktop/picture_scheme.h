#pragma once

// The "picture" scheme: store pictures for the page from a disk cache under the data
// folder's "pictures", fetched once through the engine's store picture fetch.

#include <webkit2/webkit2.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "apps/desktop/shell.h"

namespace quorvix::desktop {

inline constexpr std::string_view kPictureScheme = "picture";
inline constexpr std::string_view kPictureMaxAge = "max-age=604800";

// From the first bytes: jpeg, png, gif, webp, else "application/octet-stream".
std::string_view picture_content_type(std::string_view bytes);

// The value of the first query pair whose key is exactly "u" ("+" as a space, then
// percent-decoded); empty when there is none or the address does not read.
std::string picture_address(std::string_view uri);

// The cache file of an address: "pictures/<first two>/<32 hex of SHA-256>".
std::filesystem::path picture_cache_path(const std::filesystem::path& data_dir,
                                         std::string_view address);

struct PictureAnswer {
  int status = 404;
  std::string body;
  std::string type;  // of a 200
};

// One request, on the calling thread: the cached file, or the fetch stored in the cache.
PictureAnswer serve_picture(Shell& shell, std::string_view uri);

// Registers the scheme on the context: each request is answered from a task of the shell.
void register_picture_scheme(Shell& shell, WebKitWebContext* context);

}  // namespace quorvix::desktop
