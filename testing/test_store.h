#pragma once

// The bridge's test mode: a fake store server on 127.0.0.1 that stands for every store
// host and the maker's server, and the launch parts that send the engine's traffic there.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/launch/launch.h"
#include "testing/fake_store_server.h"

namespace quorvix::testing {

inline constexpr unsigned kSearchApps = 8;
inline constexpr std::uint64_t kFirstSearchApp = 1700000001;

// The App Store search answer that the test mode serves for a term. The order turns one
// place further for every day the clock was moved, so that checks on moved days see moves.
std::string search_answer(std::string_view term, std::int64_t days_moved = 0);

// The App Store page of one of the search apps: its ratings grow every day and its version
// changes every week of moved days, so that checks on moved days record new ratings and
// releases.
std::string app_page_answer(std::uint64_t id, std::int64_t days_moved);
// The App Store lookup answer for comma-separated ids: full records of the test apps, in the
// category Productivity, their ratings and version moving with the days as the pages do.
std::string lookup_answer(std::string_view ids, std::int64_t days_moved = 0);
// The App Store's suggestions while the term is typed: the term, five longer ones after it
// and one before it.
std::string hints_answer(std::string_view term);
// The value of a query parameter of a request target, form-decoded; empty when it is missing.
std::string query_param(std::string_view target, std::string_view name);
// The Google Play details page of a package: its name, short description, installs, ratings and
// five screenshots, in the places the page reader looks for them.
std::string play_page_answer(std::string_view package);
inline constexpr std::string_view kPlayPicturePath = "/test/play";
// A top chart of the eight search apps, turned like the search by the moved days.
std::string chart_answer(std::string_view feed, std::int64_t days_moved);

// A line of the test mode's standard input, "days N": the clock moved N days from now.
std::optional<std::int64_t> moved_days(std::string_view line);

struct TestStore {
  FakeStoreServer server;
  // Days that the engine's clock is moved from the wall clock; shared with the clock.
  std::shared_ptr<std::atomic<std::int64_t>> days_moved =
      std::make_shared<std::atomic<std::int64_t>>(0);

  TestStore();
  // Memory secrets, the moved clock, the host map and the server's CA for the stores and
  // the maker's server.
  engine::LaunchParts launch_parts() const;
};

}  // namespace quorvix::testing
