/*
 * Answers the page's requests from a table of packed files. A request path goes through
 * resolve_asset to one entry, unpack_asset yields its bytes, and content_type_for and page_policy
 * supply what is sent beside them. The lookups depend on the table being sorted by path.
 */
#include "apps/desktop/page_assets.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>

#include "apps/desktop/identity.h"

namespace quorvix::desktop {

namespace {

struct TypeOf {
  std::string_view extension;
  std::string_view type;
};

constexpr std::array kTypes = {
    TypeOf{".html", "text/html"},    TypeOf{".js", "text/javascript"},
    TypeOf{".css", "text/css"},      TypeOf{".json", "application/json"},
    TypeOf{".svg", "image/svg+xml"}, TypeOf{".png", "image/png"},
    TypeOf{".jpg", "image/jpeg"},    TypeOf{".webp", "image/webp"},
    TypeOf{".ico", "image/x-icon"},  TypeOf{".woff2", "font/woff2"},
    TypeOf{".woff", "font/woff"},    TypeOf{".txt", "text/plain"},
};

bool has_extension(std::string_view path) {
  const auto slash = path.rfind('/');
  // Only the last segment counts, so a dot in a folder name does not make a route look like a
  // file.
  const std::string_view last = path.substr(slash == std::string_view::npos ? 0 : slash + 1);
  return last.find('.') != std::string_view::npos;
}

}  // namespace

const PageAsset* find_asset(std::span<const PageAsset> table, std::string_view path) {
  auto it = std::lower_bound(table.begin(), table.end(), path,
                             [](const PageAsset& a, std::string_view p) { return a.path < p; });
  // lower_bound gives the first path not less than the wanted one, which may be a different path
  // or the end.
  return it != table.end() && it->path == path ? &*it : nullptr;
}

const PageAsset* resolve_asset(std::span<const PageAsset> table, std::string_view path) {
  std::string clean(path.substr(0, path.find_first_of("?#")));
  if (clean.empty() || clean.front() != '/') clean.insert(clean.begin(), '/');
  // Taken before "index.html" is added; otherwise "/settings/" would count as a file and never
  // fall back to the document.
  const bool a_file = has_extension(clean);
  if (clean.back() == '/') clean += "index.html";
  if (const auto* found = find_asset(table, clean)) return found;
  if (const auto* found = find_asset(table, clean + ".html")) return found;
  if (const auto* found = find_asset(table, clean + "/index.html")) return found;
  if (a_file) return nullptr;
  // "/keywords/42" gets here after its own path, "/keywords/42.html" and "/keywords/42/index.html"
  // all miss.
  return find_asset(table, "/index.html");
}

std::optional<std::string> unpack_asset(const PageAsset& asset) {
  std::string plain(asset.plain_size, '\0');
  std::size_t size = plain.size();
  const auto result = BrotliDecoderDecompress(asset.packed.size(),
                                              reinterpret_cast<const uint8_t*>(asset.packed.data()),
                                              &size, reinterpret_cast<uint8_t*>(plain.data()));
  // size goes in as the room available and comes back as the bytes written, so longer data fails
  // to decode and shorter data fails the comparison.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || size != asset.plain_size) return std::nullopt;
  return plain;
}

std::string_view content_type_for(std::string_view path) {
  for (const auto& [extension, type] : kTypes) {
    if (path.ends_with(extension)) return type;
  }
  return "application/octet-stream";
}

std::string page_policy(std::span<const PageAsset> table) {
  std::string policy;
  for (const auto& [name, sources] : kCspDirectives) {
    policy.append(name).append(" ").append(sources).append("; ");
  }
  // Comes last and without a closing "; ", so that the hashes below extend this directive.
  policy += "script-src 'self'";
  for (const PageAsset& asset : table) {
    if (!asset.path.ends_with(".js")) continue;
    policy.append(" 'sha256-").append(asset.sha256).append("'");
  }
  return policy;
}

}  // namespace quorvix::desktop
