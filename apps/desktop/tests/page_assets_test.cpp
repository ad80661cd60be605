/*
 * Checks how a request is turned into one of the page's files, how a packed file is restored, and
 * which policy the page is given. Most tests work on a small made-up table, shared through
 * `pages`, while the last one compares the table built into the program with the build folder on
 * disk. Requests go through `resolve_asset`, which may fall back to the document, whereas
 * `find_asset` takes only an exact path.
 */
#include "apps/desktop/page_assets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "apps/desktop/tests/test_pages.h"

namespace quorvix::desktop {
namespace {

const testing::TestPages& pages() {
  // Built at the first call and kept until the process ends, so pointers into its table stay valid
  // in every test.
  static const testing::TestPages made({
      {"/index.html", "<!doctype html><div id=root></div>"},
      {"/assets/index-AbCd1234.js", "console.log('page')"},
      {"/assets/index-AbCd1234.css", "body{}"},
      {"/assets/gb-wls-Zz9.svg", "<svg/>"},
      {"/help/index.html", "<p>help</p>"},
      {"/about.html", "<p>about</p>"},
  });
  return made;
}

TEST(PageAssets, RoutesOfThePageGetTheDocumentAndAMissingFileNothing) {
  struct Case {
    std::string request;
    std::string served;  // empty: not found
  } cases[] = {
      {"/", "/index.html"},
      {"/index.html", "/index.html"},
      {"/app/5/keywords", "/index.html"},
      {"/app/5/keywords?tab=ranks#row", "/index.html"},
      {"/settings/", "/index.html"},
      {"/assets/index-AbCd1234.js", "/assets/index-AbCd1234.js"},
      {"/assets/index-AbCd1234.js?v=1", "/assets/index-AbCd1234.js"},
      {"/about", "/about.html"},
      {"/help", "/help/index.html"},
      {"/help/", "/help/index.html"},
      {"/assets/missing-00000000.js", ""},
      {"/favicon.ico", ""},
  };
  for (const auto& c : cases) {
    const PageAsset* served = resolve_asset(pages().table(), c.request);
    // A null result is written as the empty string, so found and not-found cases share one
    // comparison. Unknown paths without a file extension get /index.html, while a missing .js or
    // .ico file gets nothing.
    EXPECT_EQ(served ? std::string(served->path) : "", c.served) << c.request;
  }
  EXPECT_EQ(find_asset(pages().table(), "/INDEX.html"), nullptr);
}

TEST(PageAssets, UnpackToTheirBytesWithTheirTypes) {
  const PageAsset* script = find_asset(pages().table(), "/assets/index-AbCd1234.js");
  ASSERT_NE(script, nullptr);
  EXPECT_EQ(unpack_asset(*script), "console.log('page')");
  // A copy, so cutting it leaves the shared table whole. Half of the packed bytes must give
  // nullopt, not the first part of the text.
  PageAsset cut = *script;
  cut.packed = cut.packed.substr(0, cut.packed.size() / 2);
  EXPECT_EQ(unpack_asset(cut), std::nullopt);
  struct Case {
    std::string path, type;
  } cases[] = {{"/index.html", "text/html"},
               {"/a.js", "text/javascript"},
               {"/a.css", "text/css"},
               {"/f.woff2", "font/woff2"},
               {"/gb.svg", "image/svg+xml"},
               {"/x.png", "image/png"},
               {"/x.bin", "application/octet-stream"}};
  for (const auto& c : cases) EXPECT_EQ(content_type_for(c.path), c.type) << c.path;
}

TEST(PageAssets, ThePolicyAddsTheScriptsHashesToTheConfiguredDirectives) {
  const std::string policy = page_policy(pages().table());
  // The table has a single script, so exactly one hash follows 'self' in script-src; the
  // stylesheet and the pictures add none.
  EXPECT_EQ(policy,
            "default-src 'self'; connect-src ipc: http://ipc.localhost; font-src 'self' data:; "
            "img-src 'self' data: blob: picture: http://picture.localhost; style-src 'self' "
            "'unsafe-inline'; base-uri 'none'; form-action 'none'; frame-src 'none'; object-src "
            "'none'; script-src 'self' 'sha256-" +
                std::string(find_asset(pages().table(), "/assets/index-AbCd1234.js")->sha256) +
                "'");
}

// The embedded table is the page's build folder, file for file, byte for byte.
TEST(PageAssets, TheEmbeddedTableHoldsThePagesBuild) {
  const std::filesystem::path dist = std::filesystem::path(QUORVIX_SOURCE_DIR) / "ui" / "dist";
  const auto table = page_assets();
  // Stands before the skip, so the order is checked even where the page has not been built.
  EXPECT_TRUE(std::ranges::is_sorted(table, {}, &PageAsset::path));
  if (!std::filesystem::exists(dist / "index.html")) GTEST_SKIP() << "the page is not built";
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dist)) {
    if (!entry.is_regular_file()) continue;
    ++files;
    // Table paths start with a slash and use forward slashes, so the path relative to the build
    // folder is brought into that form.
    const std::string path = "/" + entry.path().lexically_relative(dist).generic_string();
    const PageAsset* asset = find_asset(table, path);
    ASSERT_NE(asset, nullptr) << path;
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    EXPECT_EQ(unpack_asset(*asset), bytes.str()) << path;
    // Packing may make a tiny file larger, but by at most 63 bytes.
    EXPECT_LT(asset->packed.size(), asset->plain_size + 64) << path;
  }
  // The loop shows that each file on disk is in the table; equal counts then rule out entries left
  // from files that are gone.
  EXPECT_EQ(table.size(), files);
  EXPECT_EQ(resolve_asset(table, "/app/5/keywords"), find_asset(table, "/index.html"));
}

}  // namespace
}  // namespace quorvix::desktop
