#pragma once

// The page's built files, compiled into the program as Brotli arrays, and how one request of
// the web view for the app origin is answered from them.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quorvix::desktop {

struct PageAsset {
  std::string_view path;    // "/index.html", "/assets/index-….js"
  std::string_view packed;  // Brotli
  std::size_t plain_size;   // bytes once unpacked
  std::string_view sha256;  // Base64 of the plain bytes' digest
};

// The embedded files, sorted by path (made at build time).
std::span<const PageAsset> page_assets();

// The asset of exactly this path in a table sorted by path, or none.
const PageAsset* find_asset(std::span<const PageAsset> table, std::string_view path);

// The asset a request path gets: the path without query and fragment, "index.html" after a
// trailing "/", then the path, the path with ".html", with "/index.html", and last the
// document for a route of the page. A missing file (a last segment with an extension) gets
// none, so a lost script is not answered with the document.
const PageAsset* resolve_asset(std::span<const PageAsset> table, std::string_view path);

// The plain bytes, or none when they do not unpack to their recorded size.
std::optional<std::string> unpack_asset(const PageAsset& asset);

// By extension; "application/octet-stream" for anything unknown.
std::string_view content_type_for(std::string_view path);

// The policy sent with the document: the configured directives and "script-src" with
// "'self'" and the hashes of the table's scripts.
std::string page_policy(std::span<const PageAsset> table);

}  // namespace quorvix::desktop
